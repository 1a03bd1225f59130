// The ten-row file list window on both sides (the general copy of the load
// browser, the map copy of the save screen) from one table, over a list of
// fourteen made-up entries: the keypad's one-entry scrolls draw what a
// whole page drawn there shows, a choice needs the pointer on the
// highlighted row with each copy's own zone edges, an entry that cannot be
// chosen keeps the window, and a cancel takes the highlight off.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "screen/raster.h"
#include "screen/widget_policy.h"
#include "screens/file_list.h"
#include "screens/save_screen.h"
#include "screens/setup_steps.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/scripted_host.h"

namespace dz {
namespace {

constexpr int kEntries = 14;

// Entry n is a bar n + 1 columns long; entries 3 and 7 cannot be chosen.
class Bars final : public FileListEntries {
 public:
  int Count() const override { return kEntries; }
  void DrawEntry(int n, int y) const override {
    if (n < kEntries) FillRectPixels(100, y + 4, 100 + 8 * (n + 1), y + 12, 15, kDrawSet);
  }
  int Choose(int n) const override { return n == 3 || n == 7 ? -1 : 100 + n; }
};

struct Side {
  const char* name;
  FileListLook look;
  bool farEdgeInRow;  // x 620, the row zones' far edge, lies in a row
};

void PrintTo(const Side& s, std::ostream* os) { *os << s.name; }

const Side kSides[] = {
    {"general copy", {&kGeneralWidgets, 240, 57, 31, kStrBrowserTitle, kStrBrowserUp, kStrBrowserDown,
                      kStrBrowserHeadNo, kStrBrowserHeadComment, kStrBrowserHeadDate}, false},
    {"map copy", {&kMapWidgets, 244, 58, 32, kStrSaveTitle, kStrSaveUp, kStrSaveDown, kStrSaveHeadNo,
                  kStrSaveHeadComment, kStrSaveHeadDate}, true},
};

class FileListTest : public ::testing::TestWithParam<Side> {
 protected:
  void SetUp() override {
    test::OpenGameWindow(host);
    ResetBackingStore();
  }
  int RowY(int r) const { return GetParam().look.firstRowTop + 20 * r + 7; }

  struct Step {
    HostKey key = HostKey::None;
    int x = -1, y = -1;  // a pointer move, or with click a click there
    bool click = false;
    bool quit = false;  // stops the run (result -2)
  };
  FileListWindow Fresh() const { return FileListWindow(GetParam().look, bars); }
  // Opens the window (unless told not to), plays the keys and pointer
  // steps (one every 300 ms) and runs it: its result, or -2 when a quit
  // step stopped it. The window is left open.
  int RunWith(FileListWindow& window, const std::vector<Step>& steps, bool open = true) {
    if (open) window.Open();
    int64_t at = host.NowMs() + 300;
    for (const Step& s : steps) {
      if (s.quit) host.AtMs(at).Quit();
      else if (s.key != HostKey::None) host.AtMs(at).Key(s.key);
      else if (s.click) host.AtMs(at).Click(0, s.x, s.y);
      else host.AtMs(at).MoveTo(s.x, s.y);
      at += 300;
    }
    host.quitAfterPolls = host.polls + 100000;
    int r = -2;
    try {
      r = window.Run();
    } catch (const QuitException&) {
    }
    Shell().quitRequested = false;
    return r;
  }
  std::vector<uint8_t> ListArea() const {
    const ScreenPage& pg = Pages().DrawPage();
    std::vector<uint8_t> area;
    for (int y = RowY(0) - 7; y < RowY(9) + 13; ++y) area.insert(area.end(), pg.Row(y) + 12, pg.Row(y) + 624);
    return area;
  }
  Step Key(HostKey k) const { return {k}; }
  Step Point(int row, int x = 200) const { return {HostKey::None, x, RowY(row)}; }
  Step Click(int row, int x = 200) const { return {HostKey::None, x, RowY(row), true}; }
  Step Quit() const { return {HostKey::None, -1, -1, false, true}; }

  test::ScriptedHost host;
  Bars bars;
};

TEST_P(FileListTest, KeypadScrollsMoveTheRowsAsTheWholePageWouldDrawThem) {
  const HostKey kp2 = HostKey::Keypad2, kp8 = HostKey::Keypad8, down = HostKey::Down;
  FileListWindow stepped = Fresh();
  EXPECT_EQ(RunWith(stepped, {Point(9), Key(kp2), Key(kp2), Key(kp2), Quit()}), -2);
  EXPECT_EQ(stepped.First(), 3);
  const std::vector<uint8_t> moved = ListArea();
  stepped.Close();
  FileListWindow paged = Fresh();
  EXPECT_EQ(RunWith(paged, {Point(9), Key(down), Key(down), Key(down), Quit()}), -2);
  EXPECT_EQ(paged.First(), 3);
  EXPECT_EQ(ListArea(), moved) << "three entries on";
  paged.Close();
  // Back again with keypad 8 on the top row, never past the first entry.
  EXPECT_EQ(RunWith(stepped, {Point(0), Key(kp8), Key(kp8), Key(kp8), Key(kp8), Click(0)}), 100);
  EXPECT_EQ(stepped.First(), 0);
  stepped.Close();
}

TEST_P(FileListTest, AChoiceNeedsThePointerOnTheHighlightedRow) {
  const Side& side = GetParam();
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int result;
  };
  const Case cases[] = {
      {"a click on a row", {Point(2), Click(2)}, 102},
      {"Return on the highlighted row", {Point(5), Key(HostKey::Return)}, 105},
      {"an entry that cannot be chosen keeps the window", {Point(3), Click(3), Point(4), Click(4)}, 104},
      {"Esc cancels", {Point(6), Key(HostKey::Escape)}, -1},
      // Last: on the map copy the click at the edge ends the run with steps
      // left over. Client x 621 is page x 620.
      {"the far edge of a row", {Point(1, 621), Click(1, 621), Point(2), Click(2)}, side.farEdgeInRow ? 101 : 102},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(side.name) + ": " + k.what);
    FileListWindow window = Fresh();
    EXPECT_EQ(RunWith(window, k.steps), k.result);
    window.Close();
    host.AtMs(host.NowMs() + 100).MoveTo(630, 390);  // the next case starts off the list
  }
}

// Leaving takes the highlight off, so a choice that starts again (the save
// screen after a refused slot) starts from a plain list.
TEST_P(FileListTest, LeavingTakesTheHighlightOff) {
  FileListWindow window = Fresh();
  window.Open();
  const std::vector<uint8_t> plain = ListArea();
  EXPECT_EQ(RunWith(window, {Point(4), Key(HostKey::Escape)}, false), -1);
  EXPECT_EQ(ListArea(), plain);
  EXPECT_EQ(RunWith(window, {Point(2), Click(2)}, false), 102);
  EXPECT_EQ(ListArea(), plain);
  window.Close();
}

INSTANTIATE_TEST_SUITE_P(BothSides, FileListTest, ::testing::ValuesIn(kSides),
                         [](const ::testing::TestParamInfo<Side>& i) { return i.index == 0 ? "General" : "Map"; });

}  // namespace
}  // namespace dz
