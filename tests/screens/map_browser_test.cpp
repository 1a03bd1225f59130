// The ten-row browser of maps and saved games through the scripted host on
// a folder of fifteen maps: the page and row keys, the keypad row moves
// that scroll by one entry at the top and bottom rows, and the scroll-bar
// thumb drag, each ending with a click that loads the map of the row.
// Then a corps sortied elsewhere: choosing a map asks first, a refusal
// changes nothing, an agreement calls the corps back before the load; and
// the cases where calling the corps back does nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "corps/corps_slots.h"
#include "corps/gamefile_load.h"
#include "game/game.h"
#include "game/title_scene.h"
#include "game/table_binding.h"
#include "platform/files.h"
#include "records/game_settings.h"
#include "screen/raster.h"
#include "screens/setup_steps.h"
#include "shell/app.h"
#include "shell/link_iface.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "support/setup_fixture.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "support/test_corps.h"
#include "world/mapview.h"
#include "world/renderer.h"
#include "world/weapons.h"

namespace dz {
namespace {

constexpr int kMaps = 15;

// Pointer places: the middle of browser row r, a place on the scroll bar.
constexpr int RowX() { return 200; }
constexpr int RowY(int r) { return 57 + 20 * r + 7; }
constexpr int kBarX = 17;

// The link of a network game as far as the browser uses it.
class CountingLink final : public LinkSession {
 public:
  CountingLink() { SetLinkSession(this); }
  ~CountingLink() override { SetLinkSession(nullptr); }
  bool IsConnected() override { return true; }
  void SendSetupRestart() override { ++restarts; }
  int restarts = 0;
};

// One scripted action every 300 ms.
struct Action {
  enum Kind { kKey, kPoint, kClickRow, kPressBar, kMoveBar, kRelease } kind;
  HostKey key = HostKey::None;
  int at = 0;  // a row, or a y of the scroll bar
};
Action Press(HostKey k) { return {Action::kKey, k, 0}; }
Action PointAt(int row) { return {Action::kPoint, HostKey::None, row}; }
Action ClickRow(int row) { return {Action::kClickRow, HostKey::None, row}; }
Action PressBar(int y) { return {Action::kPressBar, HostKey::None, y}; }
Action DragBar(int y) { return {Action::kMoveBar, HostKey::None, y}; }
constexpr Action kRelease{Action::kRelease, HostKey::None, 0};

class MapBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string game = test::ShippedGameDir();
    if (!test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"}))
      GTEST_SKIP() << "no shipped game folder in " << game;
    test::CopyShippedGame(dir.path());
    // Maps 1 to 15, all MAP01 named "N001" to "N015"; no other map or game.
    const std::string map1 = dir.Read(FindFileNoCase(dir.path(), "MAP01.RQA").substr(dir.path().size()));
    ASSERT_GT(map1.size(), 16u);
    for (int n = kFirstMapNumber; n <= kLastMapNumber; ++n) {
      const std::string found = FindFileNoCase(dir.path(), FormatMapFileName("", n));
      if (!found.empty()) std::filesystem::remove(found);
    }
    for (int n = 1; n <= kMaps; ++n) {
      std::string bytes = map1;
      char name[8];
      std::snprintf(name, sizeof name, "N%03d", n);
      bytes.replace(8, 4, name, 4);
      ASSERT_TRUE(dir.Write(FormatMapFileName("", n), bytes));
    }
    test::OpenGameWindow(host);
    Shell().gameDirectory = Shell().dataDirectory = Shell().userDirectory = dir.path();
    Shell().programDirectory = dir.path();
    host.quitAfterPolls = 200000;
    ASSERT_TRUE(test::BindSetupContext(c, dir.path(), dir.path()));
    std::memcpy(c.Header().mapName, "BEFORE", 6);
    MakeCorps();
  }
  void TearDown() override {
    TheMapView().Reset();
    MapRenderer().Reset();
  }
  // The working file of a corps with its headquarters; sortied to army 2
  // of "OLDMAP" with the headquarters deployed when sortied.
  void MakeCorps(bool sortied = false) {
    ASSERT_TRUE(test::WriteTestCorps(dir.path(), dir.path(), GameWorld().unitTypes, sortied, corps));
    c.Corps() = corps.header;
    c.Flags() = sortied ? 0x0F : (kSetupCorps | kSetupMode);
  }
  UserCorpsFile WorkingFile() {
    UserCorpsFile f{};
    EXPECT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
    return f;
  }
  std::string LoadedName() { return std::string(reinterpret_cast<const char*>(c.Header().mapName), 4); }

  // Runs the browser until it returns; a browser that never returns is
  // stopped by a quit after a bounded number of polls.
  int Run() {
    host.quitAfterPolls = host.polls + 100000;
    int r = -2;
    try {
      r = LoadMapOrGameFromList(c, -1);
    } catch (const QuitException&) {
    }
    return r;
  }

  void ClickAt(int64_t ms, int x, int y) {
    host.AtMs(ms).MoveTo(x, y);
    host.AtMs(ms + 300).Click(0, x, y);
  }
  void Play(const std::vector<Action>& actions) {
    for (const Action& a : actions) {
      at += 300;
      switch (a.kind) {
        case Action::kKey:
          host.AtMs(at).Key(a.key);
          break;
        case Action::kPoint:
          host.AtMs(at).MoveTo(RowX(), RowY(a.at));
          break;
        case Action::kClickRow:
          host.AtMs(at).MoveTo(RowX(), RowY(a.at));
          at += 300;
          host.AtMs(at).Click(0, RowX(), RowY(a.at));
          break;
        case Action::kPressBar:
          host.AtMs(at).MoveTo(kBarX, a.at);
          at += 300;
          host.AtMs(at).Button(0, true);
          break;
        case Action::kMoveBar:
          host.AtMs(at).MoveTo(kBarX, a.at);
          break;
        case Action::kRelease:
          host.AtMs(at).Button(0, false);
          break;
      }
    }
  }

  test::TempDir dir;
  test::ScriptedHost host;
  SetupContext c;
  UserCorpsFile corps;
  int64_t at = 500;
};

TEST_F(MapBrowserTest, KeysAndThumbDragMoveThePageAndTheClickLoadsTheRowsMap) {
  using Act = Action;
  const auto key = Press;
  const auto point = PointAt;
  const auto click = ClickRow;
  const auto press = PressBar;
  const auto drag = DragBar;
  const Act release = kRelease;
  const HostKey kp8 = HostKey::Keypad8, kp2 = HostKey::Keypad2;
  struct Case {
    const char* what;
    std::vector<Act> actions;
    int map;  // loaded, 1-based
  };
  const Case cases[] = {
      {"the first page", {click(9)}, 10},
      {"Page Up shows entries 6 to 15, never further",
       {key(HostKey::PageUp), key(HostKey::PageUp), click(9)}, 15},
      {"Page Down back, Up below the top row does nothing",
       {key(HostKey::PageUp), key(HostKey::PageDown), key(HostKey::Up), click(0)}, 1},
      {"Page Up then Up: one entry back", {key(HostKey::PageUp), key(HostKey::Up), click(0)}, 5},
      {"Down: one entry on", {key(HostKey::Down), key(HostKey::Down), click(0)}, 3},
      {"keypad 2 on the bottom row scrolls one entry a press", {point(9), key(kp2), key(kp2), click(9)}, 12},
      {"keypad 2 stops at the last entry",
       {point(9), key(kp2), key(kp2), key(kp2), key(kp2), key(kp2), key(kp2), key(kp2), click(9)}, 15},
      {"keypad 2 inside the page moves the highlight, not the page", {point(4), key(kp2), click(4)}, 5},
      {"keypad 8 on the top row scrolls one entry back",
       {key(HostKey::PageUp), point(0), key(kp8), key(kp8), click(0)}, 4},
      {"keypad 8 on the first entry does nothing", {point(0), key(kp8), click(0)}, 1},
      {"a thumb drag to the bottom shows the last page", {press(100), drag(200), release, click(0)}, 6},
      {"a thumb drag halfway", {press(100), drag(150), release, click(0)}, 3},
      {"a drag that does not move the thumb is cancelled", {press(100), release, click(0)}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    at = host.NowMs() + 300;
    std::memcpy(c.Header().mapName, "BEFO", 4);
    Play(k.actions);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(LoadedName(), (std::string("N0") + (k.map < 10 ? "0" : "") + std::to_string(k.map)));
    host.AtMs(host.NowMs() + 100).MoveTo(600, 390);  // the next case starts off the list
  }
}


// Scrolling by one entry with the keypad moves the nine rows that stay as
// a block: rows and thumb then look as when the page is drawn whole at
// that first entry.
TEST_F(MapBrowserTest, OneEntryScrollsLookLikeTheWholePageDrawnThere) {
  SetDefaultPalette16();  // the game's colours, for the picture below
  auto listAfter = [&](const std::vector<Action>& actions) {
    at = host.NowMs() + 300;
    ResetBackingStore();
    Play(actions);
    host.AtMs(at + 600).Quit();
    EXPECT_EQ(Run(), -2);
    Shell().quitRequested = false;
    const ScreenPage& pg = Pages().DrawPage();
    std::vector<uint8_t> area;
    for (int y = RowY(0) - 7; y < RowY(9) + 13; ++y) area.insert(area.end(), pg.Row(y) + 12, pg.Row(y) + 624);
    return area;
  };
  const HostKey kp8 = HostKey::Keypad8, kp2 = HostKey::Keypad2, down = HostKey::Down;
  EXPECT_EQ(listAfter({PointAt(9), Press(kp2), Press(kp2), Press(kp2)}),
            listAfter({PointAt(9), Press(down), Press(down), Press(down)}))
      << "three entries on";
  // DZ_WRITE_PNG names the folder for a picture of the list.
  if (const char* out = std::getenv("DZ_WRITE_PNG")) {
    std::filesystem::create_directories(out);
    test::WritePagePng(host.LastPage(), host.LastColours(), std::string(out) + "/map_browser.png");
  }
  EXPECT_EQ(listAfter({Press(HostKey::PageUp), PointAt(0), Press(kp8), Press(kp8)}),
            listAfter({PointAt(0), Press(down), Press(down), Press(down)}))
      << "two entries back from the last page";
}

// The window covers every row it draws: a cancelled browser leaves the page
// exactly as it found it, after a scroll too.
TEST_F(MapBrowserTest, ACancelledBrowserGivesBackThePageUnderIt) {
  ScreenPage& pg = Pages().DrawPage();
  auto pixels = [&] {
    std::vector<uint8_t> v;
    for (int y = 0; y < kPageHeight; ++y) v.insert(v.end(), pg.Row(y), pg.Row(y) + kPageWidth);
    return v;
  };
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) pg.Row(y)[x] = static_cast<uint8_t>(13 + (x / 7 + y / 5) % 16);
  const std::vector<uint8_t> before = pixels();
  at = host.NowMs() + 300;
  Play({Press(HostKey::PageUp), PointAt(9), Press(HostKey::Keypad2), Press(HostKey::Escape)});
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(pixels() == before);
}

// Map 1 is listed as not loadable while the corps is sortied elsewhere;
// choosing it asks, Esc leaves everything as it was, Return calls the corps
// back (working file, live header, set-up steps, the partners told) and
// loads the map.
TEST_F(MapBrowserTest, AMapWhileSortiedAsksAndOnAgreementEndsTheSortieBeforeLoading) {
  MakeCorps(true);
  const std::string before = dir.Read(kWorkingCorpsFile);
  CountingLink link;

  at = host.NowMs() + 300;
  Play({{Action::kClickRow, HostKey::None, 0}, {Action::kKey, HostKey::Escape, 0}});
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(dir.Read(kWorkingCorpsFile), before);
  EXPECT_EQ(c.Corps().sortieArmy, 2);
  EXPECT_EQ(c.Flags(), 0x0F);
  EXPECT_EQ(LoadedName(), "BEFO");
  EXPECT_EQ(link.restarts, 0);

  at = host.NowMs() + 300;
  Play({{Action::kClickRow, HostKey::None, 0}});
  ClickAt(at + 600, 150, 185);  // the confirm box's button (column 15, row 150)
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(LoadedName(), "N001");
  EXPECT_EQ(link.restarts, 1);
  EXPECT_EQ(c.Flags(), kSetupCorps | kSetupMode);
  const UserCorpsFile after = WorkingFile();
  const uint8_t zero[16] = {};
  const UserCorpsHeader* headers[] = {&after.header, &c.Corps()};
  for (const UserCorpsHeader* h : headers) {
    EXPECT_EQ(h->sortieArmy, 0);
    EXPECT_EQ(std::memcmp(h->sortieMapName, zero, 16), 0);
    EXPECT_EQ(std::memcmp(h->sortieStamp, zero, 4), 0);
    EXPECT_TRUE(SameCorpsIdentity(*h, corps.header.corpsName, corps.header.creationStamp));
    EXPECT_EQ(h->funds.get(), corps.header.funds.get());
  }
  EXPECT_EQ(after.units[0].deployedRef, 0);
  EXPECT_FALSE(UserUnitChecksumBad(after.units[0]));
  EXPECT_EQ(after.units[0].weaponId.get(), corps.units[0].weaponId.get());
}

TEST_F(MapBrowserTest, EndingASortieDoesNothingWithoutASortiedCorpsOfTheWorkingFile) {
  struct Case {
    const char* what;
    bool sortied;
    uint8_t setupFlags;
    bool otherStamp;  // the live corps has another creation stamp
    int flags;
    bool answer, agree;  // the confirmation: answered, and how
    int result;
  };
  const Case cases[] = {
      {"no corps chosen yet", true, 0, false, 0, false, false, -1},
      {"a waiting corps", false, 0x03, false, 0, false, false, -1},
      {"the working file of another corps", true, 0x0F, true, 0, false, false, -1},
      {"the confirmation refused", true, 0x0F, false, kReturnAsk, true, false, -1},
      {"the confirmation given", true, 0x0F, false, kReturnAsk, true, true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    MakeCorps(k.sortied);
    c.Flags() = k.setupFlags;
    if (k.otherStamp) c.Corps().creationStamp[4] ^= 1;
    const UserCorpsHeader live = c.Corps();
    const std::string before = dir.Read(kWorkingCorpsFile);
    // The confirm box at column 14, row 40: its button, or Esc.
    if (k.answer && k.agree) ClickAt(host.NowMs() + 1500, 145, 75);
    if (k.answer && !k.agree) host.AtMs(host.NowMs() + 1500).Key(HostKey::Escape);
    host.quitAfterPolls = host.polls + 100000;
    int r = -2;
    try {
      r = ReturnSortiedUnits(dir.path(), c.Corps(), c.Flags(), k.flags);
    } catch (const QuitException&) {
    }
    EXPECT_EQ(r, k.result);
    if (k.result == 0) {
      EXPECT_EQ(c.Corps().sortieArmy, 0);
      EXPECT_EQ(WorkingFile().header.sortieArmy, 0);
      EXPECT_EQ(c.Flags(), kSetupCorps | kSetupMode);
      continue;
    }
    EXPECT_EQ(dir.Read(kWorkingCorpsFile), before);
    EXPECT_EQ(std::memcmp(&c.Corps(), &live, sizeof live), 0);
    EXPECT_EQ(c.Flags(), k.setupFlags);
  }
}

}  // namespace
}  // namespace dz
