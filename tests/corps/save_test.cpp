/*
 * Checks that a game written as a numbered save or as a quick save reads back correctly, and that
 * refused or failed operations leave the earlier state alone. A typical case fills one CorpsWorld,
 * writes it to a temporary folder and loads the file into a second world whose differing values
 * show what really came from the file. Network cases also supply link buffers, because the tail of
 * such a save is taken from them and loading writes into them. Failure cases pass a file layer
 * that breaks at a chosen step. Copies used for comparison are taken after saving, since stamping
 * changes the header.
 */
#include <gtest/gtest.h>

#include "corps/corps_fixture.h"
#include "corps/gamefile_load.h"
#include "corps/rle.h"
#include "corps/save.h"

namespace dz {
namespace {

using testing::CorpsWorld;
using testing::TempDir;

// A file layer that reports a chosen free space and fails a chosen step.
class FaultyFiles : public GameFileSystem {
 public:
  enum class Fail { kNone, kCreate, kWrite, kSync, kRename };
  int64_t freeBytes = -2;  // -2: the real value
  Fail fail = Fail::kNone;
  size_t writeLimit = 0;   // kWrite: bytes that get written before the failure

  int64_t FreeBytes(const std::string& dir) override {
    return freeBytes == -2 ? GameFileSystem::FreeBytes(dir) : freeBytes;
  }

 protected:
  // Fails before the base class is called, so no temporary file exists and temp is left as the
  // caller passed it.
  int CreateTemp(const std::string& dir, std::string& temp) override {
    if (fail == Fail::kCreate) return -1;
    return GameFileSystem::CreateTemp(dir, temp);
  }
  // On the chosen failure up to writeLimit bytes really reach the file first. The save code then
  // has a partly filled temporary file to get rid of, as it would on a disk that fills up.
  bool WriteAll(int fd, const uint8_t* data, size_t size) override {
    if (fail == Fail::kWrite) {
      GameFileSystem::WriteAll(fd, data, std::min(size, writeLimit));
      return false;
    }
    return GameFileSystem::WriteAll(fd, data, size);
  }
  // The base sync is not reached when this step is the one set to fail.
  bool SyncFile(int fd) override { return fail != Fail::kSync && GameFileSystem::SyncFile(fd); }
  // Failing here stands for a stop at the last moment: the temporary file is complete but has not
  // yet taken the place of the old one.
  bool RenameFile(const std::string& a, const std::string& b) override {
    return fail != Fail::kRename && GameFileSystem::RenameFile(a, b);
  }
};

// Everything a save carries, for comparison.
struct Snapshot {
  GameFileStorage s;
  explicit Snapshot(const CorpsWorld& w) { s = *w.live; }
};

// Compares the tables byte by byte, leaving the header, settings and side data to the caller. The
// sight layer is compared on request, which the quick save test does and the numbered save test
// does not.
void ExpectSameTables(const GameFileStorage& a, const GameFileStorage& b, bool withSight) {
  EXPECT_EQ(0, std::memcmp(a.armies, b.armies, sizeof a.armies));
  EXPECT_EQ(0, std::memcmp(a.map.terrain, b.map.terrain, 4096));
  EXPECT_EQ(0, std::memcmp(a.map.flags, b.map.flags, 4096));
  if (withSight) {
    EXPECT_EQ(0, std::memcmp(a.map.sight, b.map.sight, 4096));
  }
  EXPECT_EQ(0, std::memcmp(&a.units, &b.units, sizeof a.units));
  EXPECT_EQ(0, std::memcmp(&a.cities, &b.cities, sizeof a.cities));
  EXPECT_EQ(0, std::memcmp(a.actionQueue, b.actionQueue, 200));
  EXPECT_EQ(0, std::memcmp(a.queueFlags, b.queueFlags, 200));
  EXPECT_EQ(0, std::memcmp(a.newsLog, b.newsLog, sizeof a.newsLog));
  EXPECT_EQ(0, std::memcmp(a.chatLog, b.chatLog, sizeof a.chatLog));
}

// The flag layer as the loader leaves it: bits 4-6 rebuilt from the units
// the local side sees.
void ApplyShownFlags(GameFileStorage& s) {
  // 0x8F keeps bit 7 and the low four bits. Clearing must come before the loop over the units,
  // because several units can share a cell and each may set the bit again.
  for (uint8_t& f : s.map.flags) f &= 0x8F;
  for (const UnitRecord& u : s.units.units)
    if (u.members && u.OnMap() && (u.seenBy & (ArmyBit(SettingsRecord(s.settings).ownArmy) | ArmyBit(SettingsRecord(s.settings).alliedArmy))))
      s.map.flags[u.CellIndex()] |= 0x40;
}

TEST(SaveGame, SaveThenLoadGivesBackTheSameTablesAndHeader) {
  TempDir dir;
  CorpsWorld w;
  w.FillGame();
  ASSERT_EQ(testing::StampAndSave(w.ctx, dir.path, 41), 0);
  // Copied after the save, then adjusted, because the loader rebuilds the shown bits instead of
  // keeping those in the file.
  GameFileStorage saved = *w.live;
  ApplyShownFlags(saved);
  const auto file = dir.Read("MAP41.RQA");
  EXPECT_EQ(0, std::memcmp(file.data(), kSaveMagic, 8));

  // Scramble the live tables, then load.
  CorpsWorld v;
  v.SetCorps("TESTCORPS", 7);
  // Terrain and own army get values that differ from the saved ones, so the matches below cannot
  // come from what the second world already held.
  std::memset(v.live->map.terrain, 3, 4096);
  SettingsRecord(v.live->settings).ownArmy = 3;
  ASSERT_EQ(LoadMapOrGameFile(v.ctx, dir.path, 41), 0);
  ExpectSameTables(*v.live, saved, false);
  EXPECT_EQ(0, std::memcmp(&v.live->header, &w.live->header, 256));
  EXPECT_EQ(SettingsRecord(v.live->settings).ownArmy, 1);
  EXPECT_EQ(v.live->side.localRecordNumber, 1);
  EXPECT_EQ(v.live->header.clock.elapsedHours.get(), 300);
  EXPECT_EQ(v.live->header.clock.hourOfDay, 11);
  EXPECT_EQ(ProbeSlotFile(dir.path, 41), 1);
}

// The stamp a save takes: the local date and time to the minute with the
// two bytes after it cleared, the link mode, and in the local player's
// record its army, ally, option bits, combat display and hidden news kinds;
// the other record is left alone.
TEST(SaveGame, TheStampFillsTheDateAndTheLocalPlayersRecord) {
  for (int local : {1, 2}) {
    SCOPED_TRACE(local);
    CorpsWorld w;
    GameFileHeader& h = w.live->header;
    // Three different fill patterns make a stamp that misses a byte, or writes into the wrong
    // record, show up in the comparisons.
    std::memset(h.saveDate, 0xAA, sizeof h.saveDate);
    std::memset(&h.player[0], 0x11, sizeof h.player[0]);
    std::memset(&h.player[1], 0x22, sizeof h.player[1]);
    // local is 1 or 2 while the array counts from 0, so 2 - local picks the other player: local 1
    // gives index 1 and local 2 gives index 0.
    const GamePlayerRecord other = h.player[2 - local];
    w.live->side.localRecordNumber = static_cast<uint8_t>(local);
    // The two bytes differ, so swapping them on the way into the header would be noticed.
    w.live->side.gameDispNews = 0x1A2B;
    GameSettings& s = SettingsRecord(w.live->settings);
    s.linkMode = 3;
    s.ownArmy = 2;
    s.alliedArmy = 4;
    w.live->settings[kSettingsOptionBits] = 0x35;
    w.live->settings[kSettingsCombatDisplay] = 0x06;
    StampSaveHeader(w.ctx);
    const uint8_t date[7] = {26, 12, 19, 14, 35, 0, 0};  // the fixture's clock, to the minute
    EXPECT_EQ(std::memcmp(h.saveDate, date, 7), 0);
    EXPECT_EQ(h.linkMode, 3);
    const GamePlayerRecord& p = h.player[local - 1];
    EXPECT_EQ(p.army, 2);
    EXPECT_EQ(p.allyArmy, 4);
    EXPECT_EQ(p.optionBits, 0x35);
    EXPECT_EQ(p.combatDisplay, 0x06);
    EXPECT_EQ(p.hiddenNews.get(), 0x1A2B);
    EXPECT_EQ(std::memcmp(&h.player[2 - local], &other, sizeof other), 0) << "the other record";
  }
}

// A loaded game shows the units on the map that the own army or its ally
// sees, and no other.
TEST(SaveGame, TheLoadedGameShowsTheUnitsTheOwnArmyOrItsAllySees) {
  TempDir dir;
  CorpsWorld w;
  w.FillGame();
  GameSettings& s = SettingsRecord(w.live->settings);
  s.ownArmy = 1;
  s.alliedArmy = 3;
  // With own army 1 and ally 3, a unit seen by armies 2 and 4 stays hidden, and so does one that
  // nobody sees.
  struct Case {
    int unit;
    uint8_t seenBy;
    bool shown;
  } cases[] = {
      {0, ArmyBit(1), true},
      {50, ArmyBit(3), true},  // by the ally only
      {51, ArmyBit(2), false},
      {120, static_cast<uint8_t>(ArmyBit(2) | ArmyBit(4)), false},
      {199, 0, false},
  };
  for (const Case& c : cases) {
    // A unit off the map has no cell to look at, so being on the map is a precondition for every
    // case.
    ASSERT_TRUE(w.Unit(c.unit).OnMap()) << c.unit;
    w.Unit(c.unit).seenBy = c.seenBy;
    // Units that must end up hidden get the shown bit in the file. A loader that copied the layer
    // without clearing it would fail here.
    w.live->map.flags[w.Unit(c.unit).CellIndex()] |= c.shown ? 0 : kFlagShown;  // stale on the saver's side
  }
  ASSERT_EQ(testing::StampAndSave(w.ctx, dir.path, 42), 0);
  CorpsWorld v;
  v.SetCorps("TESTCORPS", 7);
  ASSERT_EQ(LoadMapOrGameFile(v.ctx, dir.path, 42), 0);
  // The ally has to come back from the save first, since the unit seen by army 3 alone is shown on
  // its account.
  ASSERT_EQ(SettingsRecord(v.live->settings).alliedArmy, 3);
  for (const Case& c : cases) {
    const int cell = v.Unit(c.unit).CellIndex();
    EXPECT_EQ((v.live->map.flags[cell] & kFlagShown) != 0, c.shown) << "unit " << c.unit;
  }
}

TEST(SaveGame, QueuePositionAboveTheEmptyQueueMarkIsRefused) {
  CorpsWorld w;
  w.FillGame();
  struct Case {
    uint8_t queuePos;
    int result;
  } cases[] = {{201, 0}, {202, -1}, {255, -1}};
  // The image is built and read in memory, with no file involved. 201 is the highest position
  // accepted, and from 202 on the load gives -1.
  for (const Case& c : cases) {
    w.live->header.clock.queuePos = c.queuePos;
    std::vector<uint8_t> image;
    const size_t n = BuildGameSaveImage(w.ctx, image);
    ASSERT_GT(n, 0u);
    // The header is stored uncoded at the start of the image, so the position can be found by
    // adding the two struct offsets. This makes sure the bad value really reached the reader.
    ASSERT_EQ(image[offsetof(GameFileHeader, clock) + offsetof(GameClock, queuePos)], c.queuePos);
    CorpsWorld v;
    v.SetCorps("TESTCORPS", 7);
    GameFileStorage before = *v.live;
    EXPECT_EQ(ReadMapOrGameFile(v.ctx, image.data(), n), c.result) << int(c.queuePos);
    if (c.result != 0) {
      // A refusal must come before the live header is replaced.
      EXPECT_EQ(0, std::memcmp(&v.live->header, &before.header, sizeof before.header));
    }
  }
}

TEST(SaveGame, CodesSectionsOnlyWhenThatIsShorter) {
  TempDir dir;
  CorpsWorld w;
  w.FillGame();
  std::memset(w.live->map.terrain, 9, 4096);  // one terrain code everywhere
  // A flag layer whose coded form is exactly 4096 bytes long: literals, one
  // run of 6 (3 coded bytes) and the 3 extra bytes of the terminator.
  uint8_t flags[4096];
  // Two alternating values never form a pair, so each byte is coded as itself.
  for (int i = 0; i < 4096; ++i) flags[i] = static_cast<uint8_t>(i % 2 ? 0x21 : 0x12);
  // The run covers indexes 100 to 105, and its neighbours 0x21 and 0x12 do not extend it. That
  // leaves 4090 literals, 3 bytes for the run and 3 for the ending, which is 4096 in all.
  for (int i = 100; i < 106; ++i) flags[i] = 0x55;
  uint8_t probe[5000];
  const uint16_t codedLen = RunBlockCodec(0, 4096, 5000, flags, probe);
  ASSERT_EQ(codedLen, 4096);
  std::memcpy(w.live->map.flags, flags, 4096);
  ASSERT_EQ(testing::StampAndSave(w.ctx, dir.path, 40), 0);
  const auto file = dir.Read("MAP40.RQA");
  GameFileHeader h;
  LoadRecord(h, file.data());
  // 4096 equal bytes code to sixteen counts of 254 and one of 32, followed by the ending: 51 + 3 =
  // 54 bytes.
  EXPECT_EQ(h.sectionLength[0].get(), 54);
  EXPECT_EQ(h.sectionLength[1].get(), 0);  // equal length: stored raw
  // The flag layer follows directly after the 512 leading bytes and the 54 bytes of coded terrain.
  EXPECT_EQ(0, std::memcmp(file.data() + 512 + 54, flags, 4096));
  size_t expected = 512;
  // A section length of 0 means that the section is stored raw, so its size comes from
  // kSectionRawSize instead.
  for (int i = 0; i < 5; ++i) expected += h.sectionLength[i] ? h.sectionLength[i].get() : kSectionRawSize[i];
  EXPECT_EQ(file.size(), expected);
}

TEST(SaveGame, NetworkSaveHasNoSection4AndARawTail) {
  TempDir dir;
  CorpsWorld w;
  w.FillGame();
  // Army 3 with ally 4 is what the header's second player record must show further down.
  w.SetArmy(3, 1, 2, 4);
  SettingsRecord(w.live->settings).linkMode = 1;
  std::vector<uint8_t> news(kNetTailNewsBytes, 0), chats(kNetTailChatBytes, 0), links(kNetTailLinkBytes, 0);
  // The pattern repeats only after 256 bytes, so a news block written at a shifted position would
  // not compare equal.
  for (size_t i = 0; i < news.size(); ++i) news[i] = static_cast<uint8_t>(i * 7);
  w.ctx.link.armyNewsBlocks = news.data();
  w.ctx.link.armyChatLogs = chats.data();
  w.ctx.link.linkTable = links.data();
  ASSERT_EQ(testing::StampAndSave(w.ctx, dir.path, 42), 0);
  const auto file = dir.Read("MAP42.RQA");
  GameFileHeader h;
  LoadRecord(h, file.data());
  EXPECT_EQ(0, std::memcmp(h.magic, "RQb-GAME", 8));
  EXPECT_EQ(h.linkMode, 1);
  // For this section 0 means absent, not raw. The size sum below therefore stops after four
  // sections.
  EXPECT_EQ(h.sectionLength[4].get(), 0);
  EXPECT_EQ(h.player[0].army, 1);
  EXPECT_EQ(h.player[0].allyArmy, 2);
  EXPECT_EQ(h.player[1].army, 3);
  EXPECT_EQ(h.player[1].allyArmy, 4);
  size_t sections = 512;
  for (int i = 0; i < 4; ++i) sections += h.sectionLength[i] ? h.sectionLength[i].get() : kSectionRawSize[i];
  ASSERT_EQ(file.size(), sections + 34964);
  // The news blocks come first in the tail and are stored as they are.
  EXPECT_EQ(0, std::memcmp(file.data() + sections, news.data(), news.size()));
}

TEST(SaveGame, NetworkSaveLoadsBackOnTheMatchingLink) {
  TempDir dir;
  CorpsWorld w;
  w.FillGame();
  SettingsRecord(w.live->settings).linkMode = 1;
  std::vector<uint8_t> news(kNetTailNewsBytes, 0), chats(kNetTailChatBytes, 0), links(kNetTailLinkBytes, 0);
  // Army 1's block: its news log, chat, corps header.
  std::memcpy(news.data(), w.live->newsLog, kNewsLogBytes);
  // An army's block holds its news log, then its chat, then the 256 bytes of its corps header, so
  // the corps starts after both logs.
  std::memcpy(news.data() + kNewsLogBytes + kChatLogBytes, &w.live->corps, 256);
  std::memcpy(chats.data(), "own chat", 8);
  // Link records: army 1 (this corps), army 2 (the partner).
  auto fillLink = [&](int i, const uint8_t* name, const uint8_t* stamp, int army) {
    uint8_t* r = links.data() + i * kLinkPlayerRecordBytes;
    std::memcpy(r, name, 16);
    std::memcpy(r + 16, stamp, 6);
    r[22] = static_cast<uint8_t>(army);
    std::memcpy(r + kLinkRecGameStamp, w.live->header.startStamp, 4);
  };
  uint8_t peerName[16] = "PEER", peerStamp[6] = {1, 2, 3, 4, 5, 6};
  fillLink(0, w.live->corps.corpsName, w.live->corps.creationStamp, 1);
  fillLink(1, peerName, peerStamp, 2);
  w.SetArmy(2, 1, 2, 0);
  w.ctx.link.armyNewsBlocks = news.data();
  w.ctx.link.armyChatLogs = chats.data();
  w.ctx.link.linkTable = links.data();
  ASSERT_EQ(testing::StampAndSave(w.ctx, dir.path, 43), 0);

  CorpsWorld v;
  SettingsRecord(v.live->settings).linkMode = 1;
  std::vector<uint8_t> liveLinks = links;
  // The saved table has 0 for the player ids and the live one has 11 and 12. The load must bring
  // in the saved records without losing the ids of the running connection.
  liveLinks[kLinkRecPlayerId] = 11;
  liveLinks[kLinkPlayerRecordBytes + kLinkRecPlayerId] = 12;
  std::vector<uint8_t> vNews(kNetTailNewsBytes), vChats(kNetTailChatBytes);
  v.ctx.link.linkTable = liveLinks.data();
  v.ctx.link.armyNewsBlocks = vNews.data();
  v.ctx.link.armyChatLogs = vChats.data();
  // The loading side is connected, is the master and has both players present, which is the
  // situation in which it passes the loaded game on.
  v.services.isConnected = [] { return true; };
  v.services.isMaster = [] { return true; };
  v.services.countPresentPlayers = [] { return 2; };
  std::vector<int> sentTo;
  // Records the army in the second player record of the header being sent, which tells whom the
  // state was meant for.
  v.services.sendFullState = [&](const GameFileHeader& h, const uint8_t*, const uint8_t*) { sentTo.push_back(h.player[1].army); };
  ASSERT_EQ(LoadMapOrGameFile(v.ctx, dir.path, 43), 0) << (v.messages.empty() ? 0 : v.messages[0]);
  EXPECT_EQ(SettingsRecord(v.live->settings).ownArmy, 1);
  EXPECT_EQ(SettingsRecord(v.live->settings).partnerArmy, 2);
  EXPECT_EQ(0, std::memcmp(v.live->chatLog, "own chat", 8));
  EXPECT_EQ(0, std::memcmp(v.live->newsLog, w.live->newsLog, kNewsLogBytes));
  // One entry means that the state went out once, to the partner's army and not back to the own
  // one.
  EXPECT_EQ(sentTo, std::vector<int>{2});
  EXPECT_EQ(liveLinks[kLinkPlayerRecordBytes + kLinkRecPlayerId], 12);  // live ids copied into the saved table
  // The whole news tail, including the blocks of armies without a player, is back in the live
  // buffer.
  EXPECT_EQ(vNews, news);

  // Another partner on the link: refused with the stop box, tables unchanged.
  CorpsWorld x;
  SettingsRecord(x.live->settings).linkMode = 1;
  std::vector<uint8_t> otherLinks = links;
  // Changes the first letter of the partner's name from P to Q while the rest of the record stays
  // the same. One different byte is enough for the partner to count as someone else.
  otherLinks[kLinkPlayerRecordBytes] = 'Q';
  x.ctx.link.linkTable = otherLinks.data();
  x.services.isConnected = [] { return true; };
  x.services.countPresentPlayers = [] { return 2; };
  GameFileStorage before = *x.live;
  EXPECT_EQ(LoadMapOrGameFile(x.ctx, dir.path, 43), -1);
  ASSERT_EQ(x.stopBoxes.size(), 1u);
  EXPECT_EQ(x.stopBoxes[0].first, kStrPeerDiffers);
  // Compares the entire storage, so a load that is refused partway may not leave even one table
  // replaced.
  EXPECT_EQ(0, std::memcmp(x.live.get(), &before, sizeof before));
}

// A network save is offered on the link to either of its players: the
// loader makes the loading machine record 1 whichever record its corps had.
TEST(SaveGame, NetworkSaveIsListedAsLoadableForEitherOfItsPlayers) {
  TempDir dir;
  // Holds 16 bytes of name followed by 6 bytes of stamp, here zero. This is the layout in which
  // the two parts are copied below.
  const uint8_t peer[22] = {'P', 'E', 'E', 'R'};
  struct Case {
    const char* name;
    bool ownIsRecord1;
    int kind;
  } cases[] = {{"own corps in record 1", true, 6}, {"own corps in record 2", false, 6}};
  for (const auto& c : cases) {
    CorpsWorld w;
    w.FillGame();
    SettingsRecord(w.live->settings).linkMode = 1;
    GameFileHeader& h = w.live->header;
    // The flag swaps which record holds the own corps. Both cases expect kind 6, so the order of
    // the records must not affect the listing.
    GamePlayerRecord& own = h.player[c.ownIsRecord1 ? 0 : 1];
    GamePlayerRecord& other = h.player[c.ownIsRecord1 ? 1 : 0];
    std::memcpy(own.corpsName, w.live->corps.corpsName, 16);
    std::memcpy(own.corpsStamp, w.live->corps.creationStamp, 6);
    std::memcpy(other.corpsName, peer, 16);
    std::memcpy(other.corpsStamp, peer + 16, 6);
    // Both cases write slot 42, so the second replaces the first and the scan still finds one
    // file.
    ASSERT_EQ(testing::StampAndSave(w.ctx, dir.path, 42), 0) << c.name;

    CorpsWorld v;
    v.live->corps = w.live->corps;
    SettingsRecord(v.live->settings).linkMode = 1;
    // The first 22 bytes of the settings hold the name and stamp of the player on the other end.
    std::memcpy(v.live->settings, peer, 22);
    MapDirectoryEntry rows[kMapDirectoryRows];
    ASSERT_EQ(ScanMapFiles(v.ctx, dir.path, 1, 1, rows), 1) << c.name;
    EXPECT_EQ(rows[0].kind, c.kind) << c.name;
  }
}

// The save of the machine that was record 2: its corps is the header's
// second player. Loaded there as the link's master, that corps becomes
// record 1 and keeps its own army (2), the other corps record 2 with army 1,
// the armies' commanders follow, and the full state goes to army 1's player
// with that player in its record 2. Without a link it is refused.
TEST(SaveGame, NetworkSaveOfTheSecondPlayerLoadsWithEachCorpsOnItsOwnArmy) {
  TempDir dir;
  CorpsWorld w;
  w.FillGame();
  SettingsRecord(w.live->settings).linkMode = 2;
  // Puts the saving machine in the second record, the reverse of the earlier network tests. The
  // header and link table below follow that order, with the peer first.
  w.live->side.localRecordNumber = 2;
  SettingsRecord(w.live->settings).ownArmy = 2;
  // Army 1 starts out commanded by record 1 and army 2 by record 2. The load has to exchange these
  // two numbers when the corps change records.
  w.SetArmy(1, 1, 1, 0);
  w.SetArmy(2, 1, 2, 0);
  uint8_t peerName[16] = "PEER", peerStamp[6] = {1, 2, 3, 4, 5, 6};
  GameFileHeader& h = w.live->header;
  std::memcpy(h.player[0].corpsName, peerName, 16);
  std::memcpy(h.player[0].corpsStamp, peerStamp, 6);
  std::memcpy(h.player[1].corpsName, w.live->corps.corpsName, 16);
  std::memcpy(h.player[1].corpsStamp, w.live->corps.creationStamp, 6);
  std::vector<uint8_t> news(kNetTailNewsBytes, 0), chats(kNetTailChatBytes, 0), links(kNetTailLinkBytes, 0);
  // Army 2's block is this corps's.
  std::memcpy(news.data() + kNetTailNewsBytes / 4, w.live->newsLog, kNewsLogBytes);
  // The news tail has one quarter for each army, so army 2's block starts at a quarter of its
  // length. Within the block the corps header again follows the two logs.
  std::memcpy(news.data() + kNetTailNewsBytes / 4 + kNewsLogBytes + kChatLogBytes, &w.live->corps, 256);
  // The chat logs are laid out per army as well, which puts army 2's log one log length in.
  std::memcpy(chats.data() + kChatLogBytes, "own chat", 8);
  auto fillLink = [&](int i, const uint8_t* name, const uint8_t* stamp, int army) {
    uint8_t* r = links.data() + i * kLinkPlayerRecordBytes;
    std::memcpy(r, name, 16);
    std::memcpy(r + 16, stamp, 6);
    r[22] = static_cast<uint8_t>(army);
    std::memcpy(r + kLinkRecGameStamp, w.live->header.startStamp, 4);
  };
  fillLink(0, peerName, peerStamp, 1);
  fillLink(1, w.live->corps.corpsName, w.live->corps.creationStamp, 2);
  w.ctx.link.armyNewsBlocks = news.data();
  w.ctx.link.armyChatLogs = chats.data();
  w.ctx.link.linkTable = links.data();
  ASSERT_EQ(testing::StampAndSave(w.ctx, dir.path, 44), 0);

  CorpsWorld v;
  v.live->corps = w.live->corps;
  SettingsRecord(v.live->settings).linkMode = 1;
  std::vector<uint8_t> liveLinks = links;
  std::vector<uint8_t> vNews(kNetTailNewsBytes), vChats(kNetTailChatBytes);
  v.ctx.link.linkTable = liveLinks.data();
  v.ctx.link.armyNewsBlocks = vNews.data();
  v.ctx.link.armyChatLogs = vChats.data();
  v.services.isConnected = [] { return true; };
  v.services.isMaster = [] { return true; };
  v.services.countPresentPlayers = [] { return 2; };
  std::vector<GamePlayerRecord> sent;
  // Keeps a copy of the whole second record, so that both the name and the army of the receiver
  // can be checked after the load.
  v.services.sendFullState = [&](const GameFileHeader& f, const uint8_t*, const uint8_t*) { sent.push_back(f.player[1]); };
  ASSERT_EQ(LoadMapOrGameFile(v.ctx, dir.path, 44), 0) << (v.messages.empty() ? 0 : v.messages[0]);
  // The local corps moves from record 2 to record 1 but keeps army 2. Record numbers and army
  // numbers therefore no longer agree after this load.
  EXPECT_EQ(v.live->side.localRecordNumber, 1);
  EXPECT_EQ(SettingsRecord(v.live->settings).ownArmy, 2);
  EXPECT_EQ(SettingsRecord(v.live->settings).partnerArmy, 1);
  const GameFileHeader& got = v.live->header;
  EXPECT_EQ(0, std::memcmp(got.player[0].corpsName, w.live->corps.corpsName, 16));
  EXPECT_EQ(got.player[0].army, 2);
  EXPECT_EQ(0, std::memcmp(got.player[1].corpsName, peerName, 16));
  EXPECT_EQ(got.player[1].army, 1);
  // Army 1's entry is the first in the table and now names record 2, the peer. Army 2's entry, one
  // record further on, names record 1.
  EXPECT_EQ(v.live->armies[kArmyCommanderByte], 2);
  EXPECT_EQ(v.live->armies[kArmyRecordBytes + kArmyCommanderByte], 1);
  EXPECT_EQ(0, std::memcmp(v.live->chatLog, "own chat", 8));
  // Checked before sent[0] is read, because indexing an empty vector would be undefined.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(0, std::memcmp(sent[0].corpsName, peerName, 16));
  EXPECT_EQ(sent[0].army, 1);

  // The same file with no link: refused with the stop box, nothing changed.
  CorpsWorld x;
  // The corps is the one that made the save, so the missing link is what is left to cause the
  // refusal.
  x.live->corps = w.live->corps;
  std::vector<uint8_t> xLinks = links;
  x.ctx.link.linkTable = xLinks.data();
  GameFileStorage before = *x.live;
  EXPECT_EQ(LoadMapOrGameFile(x.ctx, dir.path, 44), -1);
  ASSERT_EQ(x.stopBoxes.size(), 1u);
  EXPECT_EQ(x.stopBoxes[0].first, kStrPeerDiffers);
  EXPECT_EQ(0, std::memcmp(x.live.get(), &before, sizeof before));
}

TEST(QuickSave, RoundTripKeepsEverythingAndTheSizeIsFixed) {
  TempDir dir;
  CorpsWorld w;
  w.FillGame();
  // The live header still carries a map's magic, yet the file must begin with the quick save's
  // own.
  std::memcpy(w.live->header.magic, "RQ00M0P0", 8);  // a freshly loaded map
  ASSERT_EQ(QuickSaveGame(w.ctx, dir.path), 0);
  const auto file = dir.Read("TMPGAME.RQA");
  ASSERT_EQ(file.size(), kQuickSaveSize);
  EXPECT_EQ(0, std::memcmp(file.data(), "RQq-GAME", 8));
  // Taken after the save, so that any header change made by saving is part of what the load must
  // return.
  GameFileStorage saved = *w.live;

  CorpsWorld v;
  v.live->corps = w.live->corps;
  v.live->side.localRecordNumber = 2;  // stale from an earlier game
  ASSERT_EQ(QuickLoad(v.ctx, dir.path), 0);
  // Unlike a numbered save, a quick save must bring back the sight layer too.
  ExpectSameTables(*v.live, saved, true);
  EXPECT_EQ(0, std::memcmp(&v.live->header, &saved.header, 256));
  EXPECT_EQ(v.live->side.setupProgressFlags, 255);
  EXPECT_EQ(v.live->side.localRecordNumber, 1);
  EXPECT_EQ(SettingsRecord(v.live->settings).ownArmy, 1);
}

TEST(QuickSave, RefusesOtherCorpsOtherGameAndMissingFile) {
  TempDir dir;
  CorpsWorld w;
  w.FillGame();
  CorpsWorld v;
  // No quick save has been written yet, so this load has to report the missing file.
  EXPECT_EQ(QuickLoad(v.ctx, dir.path), -1);
  EXPECT_EQ(v.messages, std::vector<int>{kStrNoQuickSave});

  // Saved while the local corps was record 2: refused with 11115.
  w.live->side.localRecordNumber = 2;
  // The corps is placed in the second record and the name in the first is blanked. The loading
  // world has the same corps, so the refusal comes from the record it sits in.
  std::memcpy(w.live->header.player[1].corpsName, w.live->corps.corpsName, 16);
  std::memcpy(w.live->header.player[1].corpsStamp, w.live->corps.creationStamp, 6);
  std::memset(w.live->header.player[0].corpsName, 0, 16);
  ASSERT_EQ(QuickSaveGame(w.ctx, dir.path), 0);
  v.live->corps = w.live->corps;
  v.messages.clear();
  EXPECT_EQ(QuickLoad(v.ctx, dir.path), -1);
  EXPECT_EQ(v.messages, std::vector<int>{kStrUserDataDiffers});

  // Another game start stamp: 11116.
  w.MakeGame(1);
  ASSERT_EQ(QuickSaveGame(w.ctx, dir.path), 0);
  v.live->corps = w.live->corps;
  // One flipped bit in the stamp makes the game differ while the corps itself still matches, so
  // the check on the corps passes and the one on the start date answers.
  v.live->corps.sortieStamp[0] ^= 1;
  v.messages.clear();
  EXPECT_EQ(QuickLoad(v.ctx, dir.path), -1);
  EXPECT_EQ(v.messages, std::vector<int>{kStrStartDateDiffers});

  // A truncated quick save is refused and changes nothing.
  auto bytes = dir.Read("TMPGAME.RQA");
  bytes.resize(40000);
  dir.Write("TMPGAME.RQA", bytes);
  // Undoes the flipped stamp bit, leaving the cut file as the reason for the refusal.
  v.live->corps = w.live->corps;
  GameFileStorage before = *v.live;
  EXPECT_EQ(QuickLoad(v.ctx, dir.path), -1);
  EXPECT_EQ(0, std::memcmp(v.live.get(), &before, sizeof before));
}

TEST(SaveFailures, KeepTheOldFileAndReportFailure) {
  // A numbered save returns -1 when space runs out and -2 when a file step fails, while a quick
  // save returns -1 for both. Lack of space also brings a message, whereas a failed file step is
  // reported by the result alone.
  struct Case {
    const char* name;
    bool quick;
    int64_t freeBytes;  // -2 real
    FaultyFiles::Fail fail;
    int result;
    int message;  // 0 none
  } cases[] = {
      {"save: no space", false, 1000, FaultyFiles::Fail::kNone, -1, kStrSaveNoSpace},
      {"save: cannot create", false, -2, FaultyFiles::Fail::kCreate, -2, 0},
      {"save: write fails half way", false, -2, FaultyFiles::Fail::kWrite, -2, 0},
      {"save: sync fails", false, -2, FaultyFiles::Fail::kSync, -2, 0},
      {"save: stopped before the rename", false, -2, FaultyFiles::Fail::kRename, -2, 0},
      {"quick: 40271 bytes free", true, 40271, FaultyFiles::Fail::kNone, -1, kStrQuickSaveNoSpace},
      {"quick: cannot create", true, -2, FaultyFiles::Fail::kCreate, -1, 0},
      {"quick: write fails half way", true, -2, FaultyFiles::Fail::kWrite, -1, 0},
      {"quick: stopped before the rename", true, -2, FaultyFiles::Fail::kRename, -1, 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    CorpsWorld w;
    w.FillGame();
    const std::string name = c.quick ? "TMPGAME.RQA" : "MAP44.RQA";
    // This first save uses the normal file layer and must succeed, because it creates the old file
    // that the failing save may not touch.
    ASSERT_EQ(c.quick ? QuickSaveGame(w.ctx, dir.path) : testing::StampAndSave(w.ctx, dir.path, 44), 0);
    const auto old = dir.Read(name);
    // With the clock and terrain changed, a new file would differ from the old one, so equal bytes
    // afterwards prove that the old one survived.
    w.live->header.clock.elapsedHours = 999;  // the new save differs
    std::memset(w.live->map.terrain, 1, 4096);
    FaultyFiles fs;
    fs.freeBytes = c.freeBytes;
    fs.fail = c.fail;
    // 300 bytes is far less than either kind of save, so the write stops with the file incomplete.
    fs.writeLimit = 300;
    const int r = c.quick ? QuickSaveGame(w.ctx, dir.path, fs) : testing::StampAndSave(w.ctx, dir.path, 44, fs);
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_EQ(dir.Read(name), old) << c.name;
    // One name in the folder means that the temporary file was removed after whichever step
    // failed.
    EXPECT_EQ(dir.List(), std::vector<std::string>{name}) << c.name << ": temporary file left behind";
    if (c.message) {
      EXPECT_EQ(w.messages, std::vector<int>{c.message}) << c.name;
    } else {
      EXPECT_TRUE(w.messages.empty()) << c.name;
    }
  }
}

// A folder that does not exist (or went away) is reported as missing, not
// as a full disk, and nothing is written.
TEST(SaveFailures, AMissingFolderIsNamedAsSuch) {
  TempDir dir;
  CorpsWorld w;
  w.FillGame();
  // dir.path ends with a separator, so this names a subfolder that was never created.
  const std::string gone = dir.path + "gone/";
  for (const bool quick : {false, true}) {
    SCOPED_TRACE(quick ? "quick save" : "save");
    w.messages.clear();
    EXPECT_EQ(quick ? QuickSaveGame(w.ctx, gone) : testing::StampAndSave(w.ctx, gone, 44), -1);
    EXPECT_EQ(w.messages, std::vector<int>{kStrSaveFolderMissing});
  }
  // The missing folder must not be created as a side effect of trying to save.
  EXPECT_TRUE(dir.List().empty());
}

TEST(SaveFailures, ExactFreeSpaceIsEnough) {
  TempDir dir;
  CorpsWorld w;
  w.FillGame();
  FaultyFiles fs;
  // Free space equal to the file size passes, so the check refuses when there is less than needed,
  // not when nothing would be left over.
  fs.freeBytes = kQuickSaveSize;
  EXPECT_EQ(QuickSaveGame(w.ctx, dir.path, fs), 0);
  std::vector<uint8_t> image;
  GameFileStorage copy = *w.live;
  CorpsWorld probe;
  *probe.live = copy;
  // The length is measured on a copy of the world, which keeps building the image from influencing
  // the one that is saved next. The real save has to need exactly this many bytes for the two
  // limits below to meet at its size.
  const size_t length = BuildGameSaveImage(probe.ctx, image);
  fs.freeBytes = static_cast<int64_t>(length);
  EXPECT_EQ(testing::StampAndSave(w.ctx, dir.path, 45, fs), 0);
  fs.freeBytes = static_cast<int64_t>(length) - 1;
  EXPECT_EQ(testing::StampAndSave(w.ctx, dir.path, 46, fs), -1);
  // The refused save must not leave a file in slot 46, and a slot without a file probes as -1.
  EXPECT_EQ(ProbeSlotFile(dir.path, 46), -1);
}

TEST(ProbeSlotFile, TellsSavesMapsAndForeignFiles) {
  TempDir dir;
  // Each file consists of its 8 magic bytes and nothing more, so the probe has to decide from
  // those. A quick save's magic counts as a save even under a slot name, and a wrong prefix gives
  // the same -1 as a missing file.
  dir.Write("MAP40.RQA", {'R', 'Q', 'a', '-', 'G', 'A', 'M', 'E'});
  dir.Write("MAP41.RQA", {'R', 'Q', '0', '1', 'M', 'A', 'P', '1'});
  dir.Write("MAP42.RQA", {'R', 'Q', 'q', '-', 'G', 'A', 'M', 'E'});
  dir.Write("MAP43.RQA", {'X', 'Y', 'a', '-', 'G', 'A', 'M', 'E'});
  dir.Write("map47.rqa", {'R', 'Q', 'a', '-', 'G', 'A', 'M', 'E'});
  EXPECT_EQ(ProbeSlotFile(dir.path, 40), 1);
  EXPECT_EQ(ProbeSlotFile(dir.path, 41), 0);
  EXPECT_EQ(ProbeSlotFile(dir.path, 42), 1);
  EXPECT_EQ(ProbeSlotFile(dir.path, 43), -1);
  EXPECT_EQ(ProbeSlotFile(dir.path, 44), -1);
  EXPECT_EQ(ProbeSlotFile(dir.path, 47), 1);  // found without regard to case
}

}  // namespace
}  // namespace dz
