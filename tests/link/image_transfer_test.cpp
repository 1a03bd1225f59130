// The map and game image as the receiver stages it: every shipped map and
// saved games the headless runner wrote go through the image, the code, the
// blocks, the expansion and the take-over into a second set of tables that
// then equals the first; and what a receiver must refuse (lengths, blocks,
// sizes, headers, records, set-up records, full states) is refused before
// anything is taken over.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corps/gamefile_tables.h"
#include "game/game.h"
#include "game/headless.h"
#include "game/table_binding.h"
#include "link/setup/image_transfer.h"
#include "link/session/link_bytes.h"
#include "link/session/peer_handshake.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"

namespace dz::link {
namespace {

std::vector<uint8_t> LengthBytes(size_t n) {
  const uint8_t lo = static_cast<uint8_t>(n), hi = static_cast<uint8_t>(n >> 8);
  return {lo, lo, hi, hi};
}

// The coded bytes through the receiver's staging, block by block; empty
// when a block is not taken.
std::vector<uint8_t> ThroughBlocks(const std::vector<uint8_t>& coded) {
  ImageBlockReceiver r;
  if (r.Begin(LengthBytes(coded.size()).data()) != ImageRefusal::None) return {};
  for (size_t at = 0; at < coded.size(); at += kTransferBlockBytes) {
    const size_t n = r.NextBlockSize();
    const auto got = r.Take(coded.data() + at, n, BlockCheck(coded.data() + at, n));
    if (got != (at + n == coded.size() ? ImageBlockReceiver::Block::Last : ImageBlockReceiver::Block::Taken)) return {};
  }
  return r.Complete() ? r.Coded() : std::vector<uint8_t>{};
}

// Loads a map or a saved game into the current game's tables as the
// headless runner does.
void LoadInto(const HeadlessOptions& o) {
  std::string message;
  ASSERT_EQ(LoadHeadlessGame(o, message), 0) << message;
}

// The live tables' image equals the other tables' after the round trip.
void ExpectRoundTrip(ImageKind kind, const std::string& what) {
  SCOPED_TRACE(what);
  TableBinding& b = GameTables();
  const GameFileTables& live = b.files.live;
  const std::vector<uint8_t> image = BuildLinkImage(live, kind);
  ASSERT_EQ(image.size(), ImageBytes(kind));
  const std::vector<uint8_t> coded = CodeLinkImage(image);
  ASSERT_FALSE(coded.empty());
  EXPECT_LE(coded.size(), kCodedImageLimit);
  const std::vector<uint8_t> staged = ThroughBlocks(coded);
  ASSERT_EQ(staged, coded);
  const DecodedImage d = DecodeLinkImage(staged.data(), staged.size(), kind, b.files.WeaponCount());
  ASSERT_TRUE(d.ok()) << static_cast<int>(d.refusal);
  EXPECT_EQ(d.image, image);

  auto other = std::make_unique<GameFileStorage>();
  GameFileContext ctx;
  ctx.live = other->Bind();
  ASSERT_TRUE(TakeOverImage(d, ctx, false));
  EXPECT_EQ(BuildLinkImage(ctx.live, kind), image);
  EXPECT_EQ(std::memcmp(&other->units, live.units, sizeof other->units), 0);
  EXPECT_EQ(std::memcmp(other->map.terrain, live.map->terrain, kMapCells), 0);
  EXPECT_EQ(std::memcmp(&other->header, live.header, sizeof other->header), 0);
}

TEST(ImageTransfer, EveryShippedMapAndSavedGamesCrossThroughTheBlocksIntoEqualTables) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA", "MAP04.RQA"})) GTEST_SKIP() << "no shipped game folder";
  for (int map = 1; map <= 4; ++map) {
    Game g;
    HeadlessOptions o;
    o.dataDirectory = dz::test::ShippedGameDir();
    o.mapNumber = map;
    LoadInto(o);
    ExpectRoundTrip(ImageKind::kMap, "MAP0" + std::to_string(map));
  }
  // Saved games of games that ran a while (news, moved and fought units).
  dz::test::TempDir dir;
  for (int map : {1, 3}) {
    HeadlessOptions o;
    o.dataDirectory = dz::test::ShippedGameDir();
    o.mapNumber = map;
    o.allAutomatic = true;
    o.seed = static_cast<uint32_t>(map);
    o.minutes = 90;
    o.saveFile = dir.File("MAP4" + std::to_string(map) + ".RQA");
    {
      Game g;
      const HeadlessResult r = RunHeadless(o);
      ASSERT_EQ(r.status, 0) << r.message;
    }
    Game g;
    o.gameFile = o.saveFile;
    o.saveFile.clear();
    LoadInto(o);
    ExpectRoundTrip(ImageKind::kGame, "saved game of MAP0" + std::to_string(map));
  }
}

// A staged image of MAP01 to spoil.
struct Staged {
  std::vector<uint8_t> image, coded;
  uint16_t weapons = 0;
};
Staged StageMap01() {
  Staged s;
  HeadlessOptions o;
  o.dataDirectory = dz::test::ShippedGameDir();
  LoadInto(o);
  TableBinding& b = GameTables();
  s.image = BuildLinkImage(b.files.live, ImageKind::kMap);
  s.coded = CodeLinkImage(s.image);
  s.weapons = b.files.WeaponCount();
  return s;
}

TEST(ImageTransfer, TheReceiverRefusesLengthsAndBlocksThatDoNotFit) {
  struct Case {
    const char* what;
    std::vector<uint8_t> head;
    ImageRefusal refusal;
  };
  const Case cases[] = {
      {"doubled bytes differ", {10, 11, 3, 3}, ImageRefusal::LengthHeader},
      {"zero", {0, 0, 0, 0}, ImageRefusal::Length},
      {"one above the staging area", LengthBytes(kCodedImageLimit + 1), ImageRefusal::Length},
      {"far above it", LengthBytes(40000), ImageRefusal::Length},
      {"the staging area's size, on both sides", LengthBytes(kCodedImageLimit), ImageRefusal::None},
  };
  for (const Case& c : cases) {
    ImageBlockReceiver r;
    EXPECT_EQ(r.Begin(c.head.data()), c.refusal) << c.what;
  }
  // An image whose code passes the limit is not sent.
  std::vector<uint8_t> noise(kGameImageBytes);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  EXPECT_TRUE(CodeLinkImage(noise).empty());
  // 1000 bytes: blocks of 490, 490 and 20; a damaged one is not kept and
  // is taken when it comes again; nothing after the last.
  std::vector<uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  ImageBlockReceiver r;
  ASSERT_EQ(r.Begin(LengthBytes(1000).data()), ImageRefusal::None);
  EXPECT_EQ(r.Blocks(), 3u);
  // A block one byte short or long of the one expected is refused and
  // leaves the staging where it was.
  EXPECT_EQ(r.Take(bytes.data(), 489, BlockCheck(bytes.data(), 489)), ImageBlockReceiver::Block::Refused);
  EXPECT_EQ(r.Take(bytes.data(), 491, BlockCheck(bytes.data(), 491)), ImageBlockReceiver::Block::Refused);
  EXPECT_EQ(r.Take(bytes.data(), 0, 0), ImageBlockReceiver::Block::Refused);
  EXPECT_EQ(r.BlockIndex(), 0u);
  EXPECT_EQ(r.NextBlockSize(), 490u);
  EXPECT_EQ(r.Take(bytes.data(), 490, BlockCheck(bytes.data(), 490)), ImageBlockReceiver::Block::Taken);
  std::vector<uint8_t> damaged(bytes.begin() + 490, bytes.begin() + 980);
  damaged[17] ^= 0x40;
  EXPECT_EQ(r.Take(damaged.data(), 490, BlockCheck(bytes.data() + 490, 490)), ImageBlockReceiver::Block::Damaged);
  EXPECT_EQ(r.BlockIndex(), 1u);
  EXPECT_EQ(r.Take(bytes.data() + 490, 490, BlockCheck(bytes.data() + 490, 490)), ImageBlockReceiver::Block::Taken);
  EXPECT_EQ(r.NextBlockSize(), 20u);
  EXPECT_EQ(r.Take(bytes.data() + 980, 490, 0), ImageBlockReceiver::Block::Refused) << "longer than what is left";
  EXPECT_EQ(r.Take(bytes.data() + 980, 19, BlockCheck(bytes.data() + 980, 19)), ImageBlockReceiver::Block::Refused)
      << "shorter than what is left";
  EXPECT_FALSE(r.Complete());
  EXPECT_EQ(r.Take(bytes.data() + 980, 20, BlockCheck(bytes.data() + 980, 20)), ImageBlockReceiver::Block::Last);
  EXPECT_TRUE(r.Complete());
  EXPECT_EQ(r.Take(bytes.data(), 1, BlockCheck(bytes.data(), 1)), ImageBlockReceiver::Block::Refused)
      << "an image longer than announced";
  EXPECT_EQ(r.Coded(), bytes);
}

TEST(ImageTransfer, ImagesOfTheWrongSizeHeaderOrRecordsAreRefusedAndLeaveTheTablesAsTheyWere) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  Game g;
  const Staged s = StageMap01();
  auto recode = [](std::vector<uint8_t> image) { return CodeLinkImage(image); };
  struct Case {
    const char* what;
    std::vector<uint8_t> coded;
    ImageKind wanted;
    ImageRefusal refusal;
  };
  std::vector<uint8_t> asGame = s.image;
  asGame.resize(kGameImageBytes, 0);
  std::vector<uint8_t> gameHeader = s.image;
  gameHeader[4] = 'G';
  gameHeader[6] = 'M';
  std::vector<uint8_t> badUnit = s.image;
  // Unit 0 (army 1's first slot) claims army 3.
  badUnit[kImageOffUnits + 18] = 3;
  std::vector<uint8_t> badArmy = s.image;
  badArmy[kImageOffArmies + 64 + offsetof(ArmyRecord, status)] = 9;
  const Case cases[] = {
      {"the code cut short", std::vector<uint8_t>(s.coded.begin(), s.coded.begin() + s.coded.size() / 2),
       ImageKind::kMap, ImageRefusal::Expand},
      {"a game's size when a map was asked for", recode(asGame), ImageKind::kMap, ImageRefusal::ExpandedSize},
      {"a map's size when a game was asked for", s.coded, ImageKind::kGame, ImageRefusal::ExpandedSize},
      {"a game's header on a map", recode(gameHeader), ImageKind::kMap, ImageRefusal::Header},
      {"a unit in another army's slot", recode(badUnit), ImageKind::kMap, ImageRefusal::Records},
      {"an army of status 9", recode(badArmy), ImageKind::kMap, ImageRefusal::Records},
      {"a stream that is not a code", std::vector<uint8_t>(300, 0), ImageKind::kMap, ImageRefusal::ExpandedSize},
      {"the map itself", s.coded, ImageKind::kMap, ImageRefusal::None},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.coded.empty()) << c.what;
    const DecodedImage d = DecodeLinkImage(c.coded.data(), c.coded.size(), c.wanted, s.weapons);
    EXPECT_EQ(d.refusal, c.refusal) << c.what;
    // A refused image is never taken over.
    GameFileContext ctx;
    auto target = std::make_unique<GameFileStorage>();
    ctx.live = target->Bind();
    EXPECT_EQ(TakeOverImage(d, ctx, false), d.ok()) << c.what;
  }
}

TEST(ImageTransfer, SetupRecordsAndFullStatesPassTheirChecksOnlyFromWhoMaySendThem) {
  std::vector<uint8_t> army(64, 0);
  army[offsetof(ArmyRecord, status)] = kArmyActive;
  std::vector<uint8_t> badArmy = army;
  badArmy[offsetof(ArmyRecord, commander)] = 7;
  std::vector<uint8_t> player(48, 0);
  player[22] = 2;
  std::vector<uint8_t> badPlayer = player;
  badPlayer[23] = 5;
  std::vector<uint8_t> header(256, 0);
  std::memcpy(header.data(), "RQa-MAP-", 8);
  header[4] = 'M';
  header[6] = 'P';
  struct Case {
    const char* what;
    int kind;
    const std::vector<uint8_t>* bytes;
    bool damaged, fromMaster;
    int ownArmy;
    SetupRecordRefusal refusal;
  };
  const Case cases[] = {
      {"army record from the master", 2, &army, false, true, 2, SetupRecordRefusal::None},
      {"the partner's army record", 3, &army, false, false, 2, SetupRecordRefusal::None},
      {"the partner changing our army", 2, &army, false, false, 2, SetupRecordRefusal::Sender},
      {"a header from the partner", 0, &header, false, false, 1, SetupRecordRefusal::Sender},
      {"a header from the master", 0, &header, false, true, 1, SetupRecordRefusal::None},
      {"player record 1 from the partner", 5, &player, false, false, 1, SetupRecordRefusal::Sender},
      {"player record 2 from the partner", 6, &player, false, false, 1, SetupRecordRefusal::None},
      {"damaged", 3, &army, true, true, 1, SetupRecordRefusal::Damaged},
      {"kind 7", 7, &army, false, true, 1, SetupRecordRefusal::Kind},
      {"commander 7", 4, &badArmy, false, true, 1, SetupRecordRefusal::Record},
      {"ally 5", 6, &badPlayer, false, true, 1, SetupRecordRefusal::Record},
      {"an army record the size of a player record", 1, &player, false, true, 2, SetupRecordRefusal::Kind},
  };
  for (const Case& c : cases) {
    const uint16_t check = static_cast<uint16_t>(BlockCheck(c.bytes->data(), c.bytes->size()) + (c.damaged ? 1 : 0));
    EXPECT_EQ(CheckSetupRecord(c.kind, c.bytes->data(), c.bytes->size(), check, c.fromMaster, c.ownArmy).refusal,
              c.refusal)
        << c.what;
  }

  // A full state is for the machine whose corps its second player record
  // names.
  const uint8_t identity[22] = {'G', 'U', 'E', 'S', 'T'};
  std::vector<uint8_t> full(kFullStateBlockBytes, 0);
  GameFileHeader h{};
  std::memcpy(h.magic, "RQb-GAME", 8);
  std::memcpy(h.player[1].corpsName, identity, 16);
  StoreRecord(h, full.data());
  const uint8_t other[22] = {'O', 'T', 'H', 'E', 'R'};
  EXPECT_EQ(CheckFullState(full.data(), full.size(), other, 100), FullStateRefusal::NotForUs);
  EXPECT_EQ(CheckFullState(full.data(), full.size() - 1, identity, 100), FullStateRefusal::Length);
  // Its corps header must be this corps.
  EXPECT_EQ(CheckFullState(full.data(), full.size(), identity, 100), FullStateRefusal::Corps);
}

// Player records go to their army's entry, or without an army to the
// entry of the sender's slot; a finished army's record is only counted.
TEST(ImageTransfer, APlayerRecordGoesToItsArmysEntryOrItsSendersSlot) {
  struct Case {
    const char* what;
    uint8_t army;
    uint32_t done;
    int slot;
    int entry;  // -1: stored nowhere
  };
  const Case cases[] = {
      {"army 3 from slot 1", 3, 0, 1, 2},
      {"no army from slot 1", 0, 0, 1, 1},
      {"no army from slot 3", 0, 0, 3, 3},
      {"a finished army", 2, 1, 1, -1},
      {"army 9", 9, 0, 1, -1},
      {"no slot: the first free entry", 0, 0, -1, 0},
  };
  for (const Case& c : cases) {
    LinkPlayerTable table{};
    int received = 0;
    PeerHandshake h;
    h.players = &table;
    h.receivedRecords = &received;
    LinkPlayerRecord r{};
    std::memcpy(r.corpsName, "PARTNER", 7);
    r.army = c.army;
    r.armyDone = c.done;
    StorePlayerRecord(h, reinterpret_cast<const uint8_t*>(&r), c.slot);
    EXPECT_EQ(received, 1) << c.what;
    for (int e = 0; e < kLinkPlayerRecords; ++e)
      EXPECT_EQ(table.player[e].corpsName[0] != 0, e == c.entry) << c.what << " entry " << e;
  }
}

}  // namespace
}  // namespace dz::link
