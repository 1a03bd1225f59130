// The save screen: the slot list from the ten slot files, the default
// comment, and whole runs through the scripted host on the shipped first
// map — a save into a free slot, over an own saved game and beside a file
// of another program, the comment editor's keys, cancels, failed writes
// that keep the old file, and the saved game loading back to the same
// tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corps/gamefile_load.h"
#include "corps/save.h"
#include "game/game.h"
#include "game/play_scene.h"
#include "game/table_binding.h"
#include "platform/files.h"
#include "screens/save_screen.h"
#include "screens/setup_steps.h"
#include "shell/app.h"
#include "shell/link_iface.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"
#include "support/faulty_files.h"
#include "support/game_window.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "screen/raster.h"
#include "world/mapview.h"
#include "world/overview.h"
#include "world/world_state.h"
#include "world/renderer.h"

namespace dz {
namespace {

// What a slot file holds in a fixture.
enum class Slot { kGame, kMap, kForeign };

std::string ForeignBytes() { return "PK\x03\x04 not a game of ours"; }

std::string SlotName(int n) { return FormatSlotFileName("", n); }

// ---------------------------------------------------------------------------
// The slot list

std::string GameHeaderBytes() {
  GameFileHeader h{};
  std::memcpy(h.magic, kSaveMagic, 8);
  return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

TEST(SaveSlotList, ListsGamesAndMapsAndNeverOffersATakenNumber) {
  struct Case {
    const char* what;
    std::map<int, Slot> files;
    std::vector<int> entries;  // the list, 255 for NEW FILE
    int newNumber;             // the number NEW FILE gets, or -1
  };
  const Case cases[] = {
      {"an empty folder", {}, {255}, 40},
      {"games at 40 and 42, a map at 41",
       {{40, Slot::kGame}, {41, Slot::kMap}, {42, Slot::kGame}},
       {40 + 0x80, 41, 42 + 0x80, 255},
       43},
      {"a file of another program at 40 is not listed and not free",
       {{40, Slot::kForeign}, {41, Slot::kGame}},
       {41 + 0x80, 255},
       42},
      {"ten saved games: no NEW FILE",
       {{40, Slot::kGame}, {41, Slot::kGame}, {42, Slot::kGame}, {43, Slot::kGame}, {44, Slot::kGame},
        {45, Slot::kGame}, {46, Slot::kGame}, {47, Slot::kGame}, {48, Slot::kGame}, {49, Slot::kGame}},
       {40 + 0x80, 41 + 0x80, 42 + 0x80, 43 + 0x80, 44 + 0x80, 45 + 0x80, 46 + 0x80, 47 + 0x80, 48 + 0x80,
        49 + 0x80},
       -1},
      {"nine games and a foreign file: no number is free, so no NEW FILE",
       {{40, Slot::kGame}, {41, Slot::kGame}, {42, Slot::kGame}, {43, Slot::kGame}, {44, Slot::kForeign},
        {45, Slot::kGame}, {46, Slot::kGame}, {47, Slot::kGame}, {48, Slot::kGame}, {49, Slot::kGame}},
       {40 + 0x80, 41 + 0x80, 42 + 0x80, 43 + 0x80, 45 + 0x80, 46 + 0x80, 47 + 0x80, 48 + 0x80, 49 + 0x80},
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    for (const auto& [n, kind] : c.files) {
      const std::string bytes = kind == Slot::kGame  ? GameHeaderBytes()
                                : kind == Slot::kMap ? std::string("RQ01MAP1", 8) + std::string(248, '\0')
                                                     : ForeignBytes();
      ASSERT_TRUE(dir.Write(SlotName(n), bytes));
    }
    SaveSlotList list;
    ScanSaveSlots(dir.path(), DefaultGameFileSystem(), list);
    EXPECT_EQ(std::vector<int>(list.entry, list.entry + list.count), c.entries);
    EXPECT_EQ(list.FreeNumber(), c.newNumber);
    if (!c.entries.empty() && c.entries.back() == 255) {
      EXPECT_EQ(list.Number(list.count - 1), c.newNumber);
    }
  }
}

TEST(SaveSlotList, AnUnreadableEntryTakesItsSlot) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.File(SlotName(40)));
  SaveSlotList list;
  ScanSaveSlots(dir.path(), DefaultGameFileSystem(), list);
  EXPECT_EQ(std::vector<int>(list.entry, list.entry + list.count), std::vector<int>{255});
  EXPECT_EQ(list.FreeNumber(), 41);
}

// ---------------------------------------------------------------------------
// The default comment

std::string CommentOf(const GameFileHeader& h) {
  return std::string(reinterpret_cast<const char*>(h.comment), strnlen(reinterpret_cast<const char*>(h.comment), 32));
}

TEST(SaveComment, DayClockAndTheColoursOfBothPlayers) {
  struct Case {
    const char* what;
    int elapsedHours, minute, army1, army2;
    const char* comment;
  } cases[] = {
      {"day 3 at 14:05, red and green", 2 * 24 + 14, 5, 2, 3, "  3/14: 5 (PM) RED GREEN"},
      {"the first hour, blue alone", 0, 0, 1, 0, "  1/ 0: 0 (AM) BLUE"},
      {"11 o'clock is morning, 12 afternoon", 11, 59, 0, 4, "  1/11:59 (AM) YELLOW"},
      {"noon", 12, 0, 0, 0, "  1/12: 0 (PM)"},
      {"day 1000 keeps the lowest three digits", 999 * 24 + 1, 30, 4, 1, "000/ 1:30 (AM) YELLOW BLUE"},
      {"an army byte out of range names no colour", 30, 7, 9, 255, "  2/ 6: 7 (AM)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameFileHeader h{};
    std::memset(h.comment, 'x', sizeof h.comment);
    h.clock.elapsedHours = static_cast<uint16_t>(c.elapsedHours);
    h.clock.minute = static_cast<uint8_t>(c.minute);
    h.player[0].army = static_cast<uint8_t>(c.army1);
    h.player[1].army = static_cast<uint8_t>(c.army2);
    BuildSaveComment(h);
    EXPECT_EQ(CommentOf(h), c.comment);
    // The rest of the field is cleared.
    for (size_t i = std::strlen(c.comment); i < 32; ++i) EXPECT_EQ(h.comment[i], 0) << i;
  }
}

// ---------------------------------------------------------------------------
// Whole runs

// Pointer places: the middle of row r.
constexpr int kRowX = 300;
constexpr int RowY(int r) { return 58 + 20 * r + 7; }

// A file layer whose rename fails, or that reports no free space.
class FailingFiles : public GameFileSystem {
 public:
  bool noSpace = false;
  int64_t FreeBytes(const std::string& dir) override { return noSpace ? 0 : GameFileSystem::FreeBytes(dir); }

 protected:
  bool RenameFile(const std::string& from, const std::string& to) override {
    return noSpace && GameFileSystem::RenameFile(from, to);
  }
};

// A link that counts the save's calls.
class SavingLink final : public LinkSession {
 public:
  SavingLink() { SetLinkSession(this); }
  ~SavingLink() override { SetLinkSession(nullptr); }
  bool IsLinkGame() override { return true; }
  void GatherSaveData() override { ++gathered; }
  void SendSaveDone() override { ++done; }
  int gathered = 0, done = 0;
};

constexpr const char* kDefaultComment = "  3/14: 5 (PM) RED GREEN";

class SaveScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::ShippedGameHas({"MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
    test::OpenGameWindow(host);
    Shell().dataDirectory = test::ShippedGameDir();
    ASSERT_EQ(LoadInterimGame(GameTables(), 1), 0);
    GameFileHeader& h = Header();
    h.clock.elapsedHours = 2 * 24 + 14;
    h.clock.minute = 5;
    h.player[0].army = 2;
    h.player[1].army = 3;
  }
  void TearDown() override {
    TheMapView().Reset();
    MapRenderer().Reset();
  }

  GameFileContext& Files() { return GameTables().files; }
  // The live corps as player record 1 of the game on this map, so that
  // the load browser offers the game's saves.
  void MakeCorpsThePlayer() {
    UserCorpsHeader& corps = *Files().live.corps;
    std::memcpy(corps.corpsName, "SAVECORPS", 9);
    for (int i = 0; i < 6; ++i) corps.creationStamp[i] = static_cast<uint8_t>(11 + i);
    std::memcpy(Header().player[0].corpsName, corps.corpsName, 16);
    std::memcpy(Header().player[0].corpsStamp, corps.creationStamp, 6);
    std::memcpy(corps.sortieMapName, Header().mapName, 16);
    std::memcpy(corps.sortieStamp, Header().startStamp, 4);
    corps.sortieArmy = SettingsRecord(Files().live.settings).ownArmy;
  }
  GameFileHeader& Header() { return *Files().live.header; }

  void PutSlot(int n, Slot kind) {
    switch (kind) {
      case Slot::kGame:
        StampSaveHeader(Files());
        ASSERT_EQ(WriteGameSaveSlot(Files(), dir.path(), n), 0);
        break;
      case Slot::kMap: {
        std::string map;
        ASSERT_TRUE(ReadWholeFile(FindFileNoCase(test::ShippedGameDir(), "MAP01.RQA"), map));
        ASSERT_TRUE(dir.Write(SlotName(n), map));
        break;
      }
      case Slot::kForeign:
        ASSERT_TRUE(dir.Write(SlotName(n), ForeignBytes()));
        break;
    }
  }

  // Script steps, one every 300 ms.
  void ClickRow(int r) {
    host.AtMs(at += 300).MoveTo(kRowX, RowY(r));
    host.AtMs(at += 300).Click(0, kRowX, RowY(r));
  }
  void RightClick() { host.AtMs(at += 300).Click(1, kRowX, 300); }
  void Press(HostKey k) { host.AtMs(at += 300).Key(k); }
  void Type(const std::string& s) {
    for (char ch : s) host.AtMs(at += 100).Char(ch);
  }

  int Run(GameFileSystem& fs = DefaultGameFileSystem()) {
    host.quitAfterPolls = host.polls + 200000;
    int r = -2;
    try {
      r = SaveGameToSlot(Files(), dir.path(), fs);
    } catch (const QuitException&) {
    }
    return r;
  }

  std::string CommentInFile(int n) {
    const std::string f = dir.Read(SlotName(n));
    if (f.size() < 56) return "(no file)";
    return std::string(f.data() + 24, strnlen(f.data() + 24, 32));
  }

  test::TempDir dir;
  test::ScriptedHost host;
  int64_t at = 500;
};

TEST_F(SaveScreenTest, SavesIntoFreeOwnAndForeignFilledFoldersAndLeavesOtherFilesAlone) {
  struct Step {
    enum Kind { kClick, kType, kKey, kRight } kind;
    int row = 0;
    std::string text;
    HostKey key = HostKey::None;
  };
  auto click = [](int r) { return Step{Step::kClick, r, {}, HostKey::None}; };
  auto type = [](std::string s) { return Step{Step::kType, 0, std::move(s), HostKey::None}; };
  auto key = [](HostKey k) { return Step{Step::kKey, 0, {}, k}; };
  const Step right{Step::kRight, 0, {}, HostKey::None};
  const HostKey ret = HostKey::Return;
  struct Case {
    const char* what;
    std::map<int, Slot> files;
    std::vector<Step> steps;
    int result;
    int written;  // the slot written, or 0
    std::string comment;
  };
  const Case cases[] = {
      {"NEW FILE beside games and a map takes the lowest free number",
       {{40, Slot::kGame}, {41, Slot::kMap}, {42, Slot::kGame}}, {click(3), key(ret)}, 0, 43, kDefaultComment},
      {"the map slot is refused and the choice starts again",
       {{40, Slot::kGame}, {41, Slot::kMap}, {42, Slot::kGame}}, {click(1), click(3), key(ret)}, 0, 43,
       kDefaultComment},
      {"an own saved game is overwritten under its number",
       {{40, Slot::kGame}, {41, Slot::kMap}}, {click(0), type("X"), key(ret)}, 0, 40,
       std::string(kDefaultComment) + "X"},
      {"a file of another program is passed over",
       {{40, Slot::kForeign}, {41, Slot::kGame}}, {click(1), key(ret)}, 0, 42, kDefaultComment},
      {"an empty folder: the first slot", {}, {click(0), key(ret)}, 0, 40, kDefaultComment},
      {"typing past 32 bytes keeps the first 32", {}, {click(0), type("ABCDEFGHIJKL"), key(ret)}, 0, 40,
       std::string(kDefaultComment) + "ABCDEFGH"},
      {"Home then Help brings back the default comment", {},
       {click(0), key(HostKey::Home), type("QQ"), key(HostKey::Help), key(ret)}, 0, 40, kDefaultComment},
      {"Home, typing and Back Space", {},
       {click(0), key(HostKey::Home), type("ABC"), key(HostKey::Backspace), type(" d"), key(ret)}, 0, 40, "AB d"},
      {"left and right do nothing", {}, {click(0), key(HostKey::Home), type("A"), key(HostKey::Left), type("B"),
                                         key(HostKey::Right), key(ret)}, 0, 40, "AB"},
      {"a click ends the comment like Return", {}, {click(0), type("Z"), click(0)}, 0, 40,
       std::string(kDefaultComment) + "Z"},
      {"a cancelled comment writes nothing and the list comes back", {{41, Slot::kMap}},
       {click(1), key(HostKey::Escape), right}, -1, 0, ""},
      {"a right click in the comment cancels it too", {}, {click(0), right, right}, -1, 0, ""},
      {"Esc on the list cancels the command", {{40, Slot::kGame}}, {key(HostKey::Escape)}, -1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
    for (const auto& [n, kind] : c.files) PutSlot(n, kind);
    std::map<int, std::string> before;
    for (int n = kFirstSaveSlot; n <= kLastSaveSlot; ++n)
      if (dir.Exists(SlotName(n))) before[n] = dir.Read(SlotName(n));
    Header().player[0].army = 2;  // the previous case's save stamped record 1
    Header().player[1].army = 3;
    at = host.NowMs() + 300;
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case Step::kClick: ClickRow(s.row); break;
        case Step::kType: Type(s.text); break;
        case Step::kKey: Press(s.key); break;
        case Step::kRight: RightClick(); break;
      }
    }
    ASSERT_EQ(Run(), c.result);
    for (int n = kFirstSaveSlot; n <= kLastSaveSlot; ++n) {
      if (n == c.written) continue;
      if (before.count(n)) {
        EXPECT_EQ(dir.Read(SlotName(n)), before[n]) << "slot " << n << " changed";
      } else {
        EXPECT_FALSE(dir.Exists(SlotName(n))) << "slot " << n << " written";
      }
    }
    if (c.written) {
      EXPECT_EQ(ProbeSlotFile(dir.path(), c.written), 1);
      EXPECT_EQ(CommentInFile(c.written), c.comment);
      EXPECT_EQ(dir.Read(SlotName(c.written)).substr(8, 16),
                std::string(reinterpret_cast<const char*>(Header().mapName), 16));
    }
    host.AtMs(host.NowMs() + 100).MoveTo(600, 390);
  }
}

TEST_F(SaveScreenTest, AFailedWriteKeepsTheOldSaveAndIsNotASave) {
  struct Case {
    const char* what;
    bool noSpace;
  } cases[] = {
      // The file cannot be replaced: the choice starts again, Esc leaves.
      {"the replace fails", false},
      // Too little free space ends the command.
      {"no free space", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
    PutSlot(40, Slot::kGame);
    const std::string old = dir.Read(SlotName(40));
    Header().clock.elapsedHours = 999;
    FailingFiles fs;
    fs.noSpace = c.noSpace;
    at = host.NowMs() + 300;
    ClickRow(0);
    Press(HostKey::Return);
    for (int i = 0; i < 6; ++i) Press(HostKey::Escape);  // closes the message, then the list
    EXPECT_EQ(Run(fs), -1);
    EXPECT_EQ(dir.Read(SlotName(40)), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                        std::filesystem::directory_iterator()),
              1);
  }
}

// Whether the page shows the game's one-line box with the text of id: the
// text's pixels where the box draws them.
bool PageShowsMessage(int id) {
  ScreenPage& page = Pages().DrawPage();
  const std::vector<uint8_t> shown(page.pixels, page.pixels + kPageBytes);
  const std::string& text = LoadResString(id);
  const int column = 38 - static_cast<int>(text.size()) / 2;
  FillDrawPage(0);
  DrawTextAt(column + 2, 165, text.c_str(), 10, 15);
  const uint8_t white = GameColourToPalette(15);
  int inked = 0, missing = 0;
  for (int y = 160; y < 190; ++y)
    for (int x = 0; x < kPageWidth; ++x) {
      if (page.Row(y)[x] != white) continue;
      ++inked;
      if (shown[static_cast<size_t>(page.Row(y) - page.pixels) + x] != white) ++missing;
    }
  std::memcpy(page.pixels, shown.data(), kPageBytes);
  return inked > 0 && missing == 0;
}

// The player is told: the failure message stands on the screen after the
// write (after the free-space message when space is short).
TEST_F(SaveScreenTest, AFailedWriteIsTold) {
  struct Case {
    const char* what;
    bool noSpace;
  } cases[] = {{"the replace fails", false}, {"no free space", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PutSlot(40, Slot::kGame);
    FailingFiles fs;
    fs.noSpace = c.noSpace;
    at = host.NowMs() + 300;
    ClickRow(0);
    Press(HostKey::Return);
    if (c.noSpace) Press(HostKey::Escape);  // closes the free-space message
    host.AtMs(at + 400).Quit();
    EXPECT_EQ(Run(fs), -2);
    Shell().quitRequested = false;
    EXPECT_TRUE(PageShowsMessage(kStrSaveFailed));
    ResetBackingStore();
  }
}

// A write that fails for a known cause says which: the disk filled while
// the file was written, the folder is write-protected or gone.
TEST_F(SaveScreenTest, AFailedWriteNamesItsCause) {
  for (test::FileFault fault : {test::FileFault::kDiskFull, test::FileFault::kReadOnly, test::FileFault::kFolderGone}) {
    SCOPED_TRACE(static_cast<int>(fault));
    PutSlot(40, Slot::kGame);
    const std::string before = dir.Read(SlotName(40));
    test::FaultyFiles fs(fault);
    at = host.NowMs() + 300;
    ClickRow(0);
    Press(HostKey::Return);
    host.AtMs(at + 400).Quit();
    EXPECT_EQ(Run(fs), -2);
    Shell().quitRequested = false;
    EXPECT_TRUE(PageShowsMessage(test::FaultText(fault, kStrSaveFailed)));
    EXPECT_EQ(dir.Read(SlotName(40)), before);
    ResetBackingStore();
  }
}

TEST_F(SaveScreenTest, TheSavedGameLoadsBackToTheSameTables) {
  struct Case {
    const char* what;
    std::map<int, Slot> files;
    int row;   // clicked
    int slot;  // written
  } cases[] = {
      {"into an empty folder", {}, 0, 40},
      {"over an own saved game of an earlier hour", {{40, Slot::kGame}}, 0, 40},
      {"beside a file of another program", {{40, Slot::kForeign}}, 0, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
    Header().clock.elapsedHours = 2 * 24 + 14;
    for (const auto& [n, kind] : c.files) PutSlot(n, kind);
    // The world moves on after the old save.
    MakeCorpsThePlayer();
    Header().player[0].army = 2;
    Header().player[1].army = 3;
    Header().clock.minute = 5;
    Files().live.units->units[0].fuel = static_cast<uint16_t>(Files().live.units->units[0].fuel + 1);
    Files().live.actionQueue[0] ^= 1;

    SavingLink link;  // a two-player game gathers before and says done after
    at = host.NowMs() + 300;
    ClickRow(c.row);
    Press(HostKey::Return);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(link.gathered, 1);
    EXPECT_EQ(link.done, 1);

    auto saved = std::make_unique<GameFileStorage>();
    saved->CopyFrom(Files().live);
    // Another world in the live tables, then the load.
    std::memset(Files().live.map->terrain, 3, sizeof Files().live.map->terrain);
    std::memset(Files().live.units, 0, sizeof *Files().live.units);
    std::memset(Files().live.armies, 0, 4 * kArmyRecordBytes);
    std::memset(Files().live.actionQueue, 7, 200);
    std::memset(Files().live.header, 0, sizeof(GameFileHeader));
    // The load browser of the preparation screen lists the save (the only
    // file of the game in the folder) and loads it.
    SetupContext setup;
    setup.world = &GameWorld();
    setup.files = &Files();
    setup.dataDirectory = setup.userDirectory = dir.path();
    at = host.NowMs() + 300;
    ClickRow(0);
    ASSERT_EQ(LoadMapOrGameFromList(setup, -1), 0);
    EXPECT_EQ(ProbeSlotFile(dir.path(), c.slot), 1);
    auto loaded = std::make_unique<GameFileStorage>();
    loaded->CopyFrom(Files().live);

    EXPECT_EQ(0, std::memcmp(&loaded->header, &saved->header, sizeof saved->header));
    EXPECT_EQ(0, std::memcmp(loaded->armies, saved->armies, sizeof saved->armies));
    EXPECT_EQ(0, std::memcmp(loaded->map.terrain, saved->map.terrain, sizeof saved->map.terrain));
    for (int i = 0; i < kMapCells; ++i) {
      // The loader rebuilds the shown-unit bits from the units.
      ASSERT_EQ(loaded->map.flags[i] & 0x8F, saved->map.flags[i] & 0x8F) << "cell " << i;
    }
    EXPECT_EQ(0, std::memcmp(&loaded->units, &saved->units, sizeof saved->units));
    EXPECT_EQ(0, std::memcmp(&loaded->cities, &saved->cities, sizeof saved->cities));
    EXPECT_EQ(0, std::memcmp(loaded->actionQueue, saved->actionQueue, sizeof saved->actionQueue));
    EXPECT_EQ(0, std::memcmp(loaded->queueFlags, saved->queueFlags, sizeof saved->queueFlags));
    EXPECT_EQ(0, std::memcmp(loaded->newsLog, saved->newsLog, sizeof saved->newsLog));
    EXPECT_EQ(0, std::memcmp(loaded->chatLog, saved->chatLog, sizeof saved->chatLog));
    EXPECT_EQ(CommentOf(loaded->header), kDefaultComment);
    if (c.files.count(40) && c.files.at(40) == Slot::kForeign) {
      EXPECT_EQ(dir.Read(SlotName(40)), ForeignBytes());
    }
  }
}

// A voicing mark merges with the kana before it into one code, so on a
// full field it is kept when it merges and dropped when it would add a
// byte.
TEST_F(SaveScreenTest, AVoicingMarkOnAFullFieldMergesOrIsDropped) {
  const char kKa = static_cast<char>(0xB6);
  const char kMark = static_cast<char>(kKanaDakuten);
  struct Case {
    const char* what;
    std::string start;
    std::string want;
  } cases[] = {
      {"merged with the last kana of a full field", std::string(31, 'A') + kKa,
       std::string(31, 'A') + static_cast<char>(VoicedKanaCode(0xB6, kKanaDakuten))},
      {"after a letter on a full field it is dropped", std::string(32, 'A'), std::string(32, 'A')},
      {"after a letter with room it is kept", std::string(10, 'A'), std::string(10, 'A') + kMark},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    at = host.NowMs() + 300;
    host.AtMs(at += 100).Char(kMark);
    Press(HostKey::Return);
    uint8_t text[33] = {};
    std::memcpy(text, c.start.data(), c.start.size());
    host.quitAfterPolls = host.polls + 200000;
    EXPECT_EQ(EditSaveComment(29, 58, text, 32), static_cast<int>(c.want.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text)), c.want);
  }
}

// The game menu's save command opens the screen on the data folder.
// A press held on the row a moment, as a hand clicks: the editor starts
// after the release and takes the typed text (the release is no Return).
TEST_F(SaveScreenTest, AHeldClickOnTheRowLeavesTheCommentToType) {
  host.AtMs(at += 300).MoveTo(kRowX, RowY(0));
  host.AtMs(at += 300).Button(0, true);
  host.AtMs(at += 200).Button(0, false);
  Press(HostKey::Home);
  Type("MINE");
  Press(HostKey::Return);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(CommentInFile(40), "MINE");
}

TEST_F(SaveScreenTest, TheGameMenuCommandSavesIntoTheDataFolder) {
  Shell().dataDirectory = dir.path();
  ClickRow(0);
  Press(HostKey::Return);
  host.quitAfterPolls = host.polls + 200000;
  EXPECT_EQ(ExecuteGameCommand(7, 2), 0);
  EXPECT_EQ(ProbeSlotFile(dir.path(), 40), 1);
  EXPECT_EQ(CommentInFile(40), kDefaultComment);
}

// The screen as the player sees it, written as a PNG when DZ_WRITE_PNG
// names a folder: a game, a map, a game without a valid date, NEW FILE;
// then the comment being typed.
TEST_F(SaveScreenTest, ScreenPicture) {
  const char* out = std::getenv("DZ_WRITE_PNG");
  PutSlot(40, Slot::kGame);
  PutSlot(41, Slot::kMap);
  PutSlot(42, Slot::kGame);
  std::string third = dir.Read(SlotName(42));
  third[57] = 13;  // month 13: the date pattern as it stands
  third.replace(24, 32, std::string("before the river") + std::string(16, '\0'));
  ASSERT_TRUE(dir.Write(SlotName(42), third));
  SaveSlotList list;
  ScanSaveSlots(dir.path(), DefaultGameFileSystem(), list);
  ASSERT_EQ(list.count, 4);
  // The game screen behind it, in the day colours.
  LoadColourSet(DayNightColourSet(false, false));
  test::DrawGameScreen();
  DrawSaveScreen(list);
  if (out && *out) {
    std::filesystem::create_directories(out);
    EXPECT_TRUE(test::WritePagePng(Pages().DrawPage(), Pages().colourTable, std::string(out) + "/save_screen.png"));
  }
  // The NEW FILE row shows its label in colour 6.
  const ScreenPage& page = Pages().DrawPage();
  bool newFileColour = false;
  for (int y = RowY(3) - 7; y < RowY(3) + 10; ++y)
    for (int x = 96; x < 200; ++x)
      if (page.Row(y)[x] == 6 + Pages().paletteOffset) newFileColour = true;
  EXPECT_TRUE(newFileColour);

  at = host.NowMs() + 300;
  Type("Z");
  host.AtMs(at + 400).Quit();
  uint8_t text[33] = "comment";
  try {
    EditSaveComment(29, 58 + 20 * 3, text, 32);
  } catch (const QuitException&) {
  }
  Shell().quitRequested = false;
  if (out && *out) {
    EXPECT_TRUE(test::WritePagePng(Pages().DrawPage(), Pages().colourTable, std::string(out) + "/save_comment.png"));
  }
}

}  // namespace
}  // namespace dz
