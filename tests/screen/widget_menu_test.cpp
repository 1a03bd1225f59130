// The game's own widgets driven by the scripted host: menu selection by keys
// and by the pointer, the confirm box, multi-line boxes, list navigation and
// the scroll thumb, each copy from one table, and the screen under every
// widget restored exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "records/game_settings.h"
#include "screen/list_window.h"
#include "screen/menu_box.h"
#include "screen/message_box.h"
#include "screen/raster.h"
#include "screen/zones.h"
#include "shell/app.h"
#include "shell/link_iface.h"
#include "shell/pages.h"
#include "shell/shell_state.h"
#include "shell/view.h"
#include "support/scripted_host.h"
#include "support/test_upcalls.h"
#include "widget_fixture.h"
#include "world/map_input.h"

namespace dz {
namespace {

using Copy = test::WidgetCopy;
const Copy kCopies[] = {{"map", &kMapWidgets}, {"general", &kGeneralWidgets}};

class WidgetTest : public ::testing::TestWithParam<Copy> {
 protected:
  void SetUp() override {
    test::ResetWidgetServices();
    SetLinkMode(0);
    host_.SetEventSink(&AppEventSink());
    host_.quitAfterPolls = 5000;
    Pages().drawPageIndex = 0;
    Pages().shownPageIndex = 0;
    test::PaintStructuredBackground(7, 5);
    before_ = test::PageSnapshot();
  }
  void TearDown() override {
    SetLinkMode(0);
  }
  void ExpectRestored() {
    EXPECT_TRUE(test::PageSnapshot() == before_) << "the screen under the widget was not restored";
    EXPECT_EQ(BackingStore().Used(), 0u);
  }
  const WidgetPolicy& P() const { return *GetParam().policy; }

  test::ScriptedHost host_;
  test::TestLink link;
  std::vector<int> before_;
};

// Menu at column 10, row 100, 20 columns, 4 rows: row k spans y 106 + 20k.
TEST_P(WidgetTest, MenuSelectionByKeys) {
  struct Case {
    std::vector<HostKey> keys;
    int start;
    int expected;
  } cases[] = {
      {{HostKey::Down, HostKey::Down, HostKey::Return}, -1, 1},
      {{HostKey::Up, HostKey::Return, HostKey::Down, HostKey::Return}, 0, 0},  // Up on row 0: none
      {{HostKey::Down, HostKey::Down, HostKey::Down, HostKey::Down, HostKey::Down, HostKey::Return}, -1, 3},
      {{HostKey::Escape}, 2, -1},
  };
  for (const Case& c : cases) {
    host_.MoveTo(600, 10);  // the pointer rests outside the menu
    int poll = host_.polls + 2;
    for (HostKey k : c.keys) host_.AtPoll(poll += 3).Key(k);
    const int col = OpenMenuBoxWith(P(), 10, 100, 20, 4);
    EXPECT_EQ(col, 10);
    HighlightZoneChecked(c.start);
    const int got = RunMenuSelectionWith(P(), c.start, 4);
    EXPECT_EQ(got, c.expected) << GetParam().name;
    CloseMenuBox(col, 100, 20, 4);
    ExpectRestored();
    while (PopKey(true).key != HostKey::None) {
    }
  }
}

TEST_P(WidgetTest, MenuSelectionByPointer) {
  const int col = OpenMenuBoxWith(P(), 10, 100, 20, 4);
  // The pointer rests on row 2 (146..165) before the click.
  host_.AtPoll(host_.polls + 2).MoveTo(100, 150);
  host_.AtPoll(host_.polls + 6).Click(0, 100, 150);
  EXPECT_EQ(RunMenuSelectionWith(P(), -1, 4), 2);
  CloseMenuBox(col, 100, 20, 4);
  ExpectRestored();
  // A right click cancels.
  const int col2 = OpenMenuBoxWith(P(), 10, 100, 20, 4);
  host_.AtPoll(host_.polls + 3).Click(1, 100, 130);
  EXPECT_EQ(RunMenuSelectionWith(P(), -1, 4), -1);
  CloseMenuBox(col2, 100, 20, 4);
  ExpectRestored();
}

// 12 columns at column 70 pass the right edge of the page: the general copy
// moves the menu back inside, the map copy leaves it and draws what is on
// the page.
TEST_P(WidgetTest, GeneralMenuMovesBackInsideThePage) {
  const int col = OpenMenuBoxWith(P(), 70, 50, 12, 2);
  EXPECT_EQ(col, P().map ? 70 : 68);
  EXPECT_EQ(ReadPixel(8 * col, 60), 0);  // the outer outline
  EXPECT_EQ(ReadPixel(8 * col + 4, 60), 1);  // the inside
  CloseMenuBox(col, 50, 12, 2);
  ExpectRestored();
}

TEST_P(WidgetTest, ConfirmBoxNeedsThePointerOnTheButton) {
  // Box at column 20, row 100: button active over x 176..210, y 128..147.
  host_.MoveTo(400, 300);
  host_.AtPoll(host_.polls + 4).Key(HostKey::Return);  // ignored: off the button
  host_.AtPoll(host_.polls + 8).MoveTo(190, 135);
  host_.AtPoll(host_.polls + 12).Key(HostKey::Return);
  EXPECT_EQ(ConfirmBoxWith(P(), "ABC", 20, 100), 0) << GetParam().name;
  ExpectRestored();
  host_.AtPoll(host_.polls + 4).Key(HostKey::Escape);
  EXPECT_EQ(ConfirmBoxWith(P(), "Are you sure?", 20, 100), -1);
  ExpectRestored();
}

TEST_P(WidgetTest, MultiLineBoxOpensAndCloses) {
  ShowMultiLineBoxWith(P(), "ONE|TWO^|");
  EXPECT_NE(test::PageSnapshot(), before_);
  CloseMultiLineBoxWith(P());
  ExpectRestored();
}

TEST_P(WidgetTest, ListNavigation) {
  struct Case {
    HostKey key;
    int expected;
  } cases[] = {{HostKey::Up, kListZoneUp},         {HostKey::Down, kListZoneDown},
               {HostKey::PageUp, kListPageUp},     {HostKey::PageDown, kListPageDown},
               {HostKey::Escape, kListCancel}};
  for (const Case& c : cases) {
    host_.MoveTo(600, 10);
    OpenTitledListBoxWith(P(), 10, 40, 30, 6);
    host_.AtPoll(host_.polls + 3).Key(c.key);
    EXPECT_EQ(RunPagedListNavWith(P(), -1), c.expected) << GetParam().name;
    CloseTitledListBox(10, 40, 30, 6);
    ExpectRestored();
    EXPECT_EQ(ClickZones().ZoneHighlightColour, 7);
  }
  // A click on a row: zone 3 + row. Titled rows: y 87 + 21k.
  OpenTitledListBoxWith(P(), 10, 40, 30, 6);
  host_.AtPoll(host_.polls + 2).MoveTo(200, 87 + 21 * 2 + 5);
  host_.AtPoll(host_.polls + 6).Click(0, 200, 87 + 21 * 2 + 5);
  EXPECT_EQ(RunPagedListNavWith(P(), -1), kListZoneFirstRow + 2);
  CloseTitledListBox(10, 40, 30, 6);
  ExpectRestored();
}

// Menus and lists are not sticky: a row the pointer has left is no longer
// current, so Return with the pointer outside every zone picks nothing and
// the row's highlight is gone.
TEST_P(WidgetTest, RowLeftByThePointerIsNotPickedByReturn) {
  struct Case {
    const char* widget;
    int rowY;  // a point inside row 2
  };
  for (const Case& c : {Case{"menu", 150}, Case{"list", 87 + 21 * 2 + 5}}) {
    SCOPED_TRACE(c.widget);
    const bool menu = std::strcmp(c.widget, "menu") == 0;
    host_.MoveTo(600, 10);
    if (menu)
      OpenMenuBoxWith(P(), 10, 100, 20, 4);
    else
      OpenTitledListBoxWith(P(), 10, 40, 30, 6);
    const std::vector<int> open = test::PageSnapshot();
    host_.AtPoll(host_.polls + 2).MoveTo(100, c.rowY);
    host_.AtPoll(host_.polls + 6).MoveTo(600, 10);
    host_.AtPoll(host_.polls + 10).Key(HostKey::Return);
    host_.AtPoll(host_.polls + 14).Key(HostKey::Escape);
    const int got = menu ? RunMenuSelectionWith(P(), -1, 4) : RunPagedListNavWith(P(), -1);
    EXPECT_EQ(got, menu ? -1 : kListCancel) << GetParam().name;
    EXPECT_TRUE(test::PageSnapshot() == open) << "the row the pointer left is still lit";
    if (menu)
      CloseMenuBox(10, 100, 20, 4);
    else
      CloseTitledListBox(10, 40, 30, 6);
    ExpectRestored();
    while (PopKey(true).key != HostKey::None) {
    }
  }
}

TEST_P(WidgetTest, GeneralCopyServesTheLinkAndLeavesOnAPendingCode) {
  SetLinkMode(1);
  int polls = 0, handled = 0;
  bool pending = false;
  link.pollLinkCodes = [&] {
    if (++polls == 3) pending = true;
  };
  link.linkCodePending = [&] { return pending; };
  link.handleLinkCode = [&](int busy) {  // leaves it pending
    ++handled;
    EXPECT_EQ(busy, 1);
  };
  host_.AtPoll(host_.polls + 40).Key(HostKey::Escape);
  const int col = OpenMenuBoxWith(P(), 10, 100, 20, 3);
  EXPECT_EQ(RunMenuSelectionWith(P(), -1, 3), -1);
  CloseMenuBox(col, 100, 20, 3);
  if (P().serveLink) {
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(polls, 3);
  } else {
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(polls, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(BothCopies, WidgetTest, ::testing::ValuesIn(kCopies),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- zones

TEST(ClickZoneTest, HitTestsHighlightsAndBase) {
  ClickZones().Reset();
  SetClickZone(0, 100, 50, 200, 70);
  SetClickZone(1, 1124, 80, 150, 90);
  EXPECT_EQ(MapHitTestZones(200, 70), 0);
  EXPECT_EQ(HitTestZones(200, 70), -1);
  EXPECT_EQ(HitTestZones(100, 85), 1);
  ClickZones().ClickZoneBase = 14;
  SetClickZone(14, 0, 0, 10, 10);
  SetClickZone(15, 0, 10, 10, 20);
  SetClickZone(16, 0, 20, 10, 30);
  EXPECT_EQ(HitTestZones(5, 25), 2);
  ClearClickZones(15);
  EXPECT_EQ(HitTestZones(5, 25), -1);
  ClickZones().Reset();
}

TEST(ClickZoneTest, HighlightTwiceRestoresAndMarkedZonesNeverLight) {
  Pages().drawPageIndex = 0;
  ClickZones().Reset();
  for (int x = 0; x < 40; ++x) WritePixel(x, 5, 3);
  SetClickZone(0, 0, 0, 40, 10);
  SetClickZone(1, 1024, 0, 40, 10);
  ToggleZoneHighlight(0);
  EXPECT_EQ(ReadPixel(39, 5), 3 ^ 7);
  ToggleZoneHighlight(0);
  EXPECT_EQ(ReadPixel(39, 5), 3);
  ToggleZoneHighlight(1);
  EXPECT_EQ(ReadPixel(39, 5), 3);
  ClickZones().Reset();
}

TEST(ScrollThumbTest, CoversTheShownEntriesAndXorsAway) {
  Pages().drawPageIndex = 0;
  ClickZones().Reset();
  for (int y = 0; y < 120; ++y) WritePixel(5, y, 0);
  SetClickZone(0, 1024 + 0, 0, 10, 100);
  DrawScrollThumb(8, 10, 4, 0);  // shows 2 of 10 entries: rows 80..99
  EXPECT_EQ(ReadPixel(5, 79), 0);
  EXPECT_EQ(ReadPixel(5, 80), 6);
  EXPECT_EQ(ReadPixel(5, 99), 6);
  EXPECT_EQ(ReadPixel(5, 100), 0);
  DrawScrollThumb(8, 10, 4, 0);
  EXPECT_EQ(ReadPixel(5, 80), 0);
  DrawScrollThumb(0, 0, 4, 0);
  EXPECT_EQ(ReadPixel(5, 0), 0);
  EXPECT_EQ(DragScrollThumb(0, 0, 4, 0), -1);
  // A bar of negative height (a list of three rows or fewer) draws nothing.
  SetClickZone(0, 1024 + 0, 60, 10, 40);
  DrawScrollThumb(1, 10, 2, 0);
  for (int y = 0; y < 120; ++y) EXPECT_EQ(ReadPixel(5, y), 0) << y;
  ClickZones().Reset();
}

TEST(MultiLineTest, LineCounts) {
  struct Case {
    const char* text;
    int lines;
  } cases[] = {
      {"abc|", 2},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 2},  // 45 bytes
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 2},       // exactly 40
      {"abcdefgh|ij", 2},
      {"1|2|3|4|5|6|7|8|9|10|11|12", 11},
      {"", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CountMultiLineLines(c.text), c.lines) << c.text;
}

}  // namespace
}  // namespace dz
