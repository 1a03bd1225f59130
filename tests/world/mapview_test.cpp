// The map view: scroll codes and their limits, zoom, centring, keeping two
// hexes in sight, the overview frame, pointer to hex and marker positions.
#include "world/mapview.h"

#include <gtest/gtest.h>

#include <vector>

#include "render_fixture.h"
#include "screen/raster.h"
#include "shell/pages.h"
#include "world/renderer.h"
#include "support/test_upcalls.h"

namespace dz {
namespace {

class MapViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Pages().paletteOffset = 13;
    world = test::MakeFixtureWorld();
  }
  void TearDown() override {
    TheMapView().Reset();
    MapRenderer().Reset();
  }
  void SetView(int zoom, int x, int y) {
    MapView& v = TheMapView();
    v.zoom = zoom;
    v.wantedX = v.shownX = static_cast<int16_t>(x);
    v.wantedY = v.shownY = static_cast<int16_t>(y);
  }
  std::vector<uint8_t> Page() const {
    return {Pages().DrawPage().pixels, Pages().DrawPage().pixels + kPageBytes};
  }
  std::unique_ptr<test::FixtureWorld> world;
};

TEST_F(MapViewTest, ScrollCodesMoveWithinTheLimits) {
  const struct {
    int zoom, x, y, code, wantX, wantY;
  } cases[] = {
      {0, 10, 10, 2, 10, 8},  {0, 10, 10, 6, 10, 4},  {0, 10, 4, 6, 10, 0},
      {0, 10, 48, 7, 10, 50}, {0, 10, 50, 3, 10, 50}, {0, 48, 10, 5, 49, 10},
      {0, 1, 10, 8, 0, 10},   {0, 20, 10, 9, 26, 10}, {1, 30, 30, 7, 30, 34},
      {1, 0, 0, 4, 0, 0},     {2, 0, 0, 9, 4, 0},     {2, 4, 4, 2, 4, 0},
      {0, 10, 10, 1, 10, 10}, {0, 10, 10, 10, 10, 10},
  };
  for (const auto& c : cases) {
    SetView(c.zoom, c.x, c.y);
    ScrollMapByCode(c.code);
    EXPECT_EQ(TheMapView().wantedX, c.wantX) << c.zoom << " " << c.x << "," << c.y << " " << c.code;
    EXPECT_EQ(TheMapView().wantedY, c.wantY) << c.zoom << " " << c.x << "," << c.y << " " << c.code;
    EXPECT_EQ(TheMapView().shownX, TheMapView().wantedX);
    EXPECT_EQ(TheMapView().shownY, TheMapView().wantedY);
  }
}

TEST_F(MapViewTest, ScrollUpAtTheTopDrawsNothing) {
  SetView(0, 10, 0);
  RedrawMapView();
  const auto before = Page();
  ScrollMapByCode(2);
  EXPECT_EQ(before, Page());
}

TEST_F(MapViewTest, InGameScrollAsksTheRepeatLimiter) {
  int asked = 0;
  bool accept = false;
  test::TestUpcalls upcalls;
  upcalls.acceptScrollRepeat = [&] {
    ++asked;
    return accept;
  };
  TheMapView().zoom = 0;
  TheMapView().wantedY = TheMapView().shownY = 10;
  EXPECT_EQ(ScrollMapByCodeInGame(2), 1);
  EXPECT_EQ(TheMapView().wantedY, 10);
  accept = true;
  EXPECT_EQ(ScrollMapByCodeInGame(2), 0);
  EXPECT_EQ(TheMapView().wantedY, 8);
  EXPECT_EQ(asked, 2);
}

TEST_F(MapViewTest, ZoomPullsTheOriginBackAndRedraws) {
  SetView(0, 20, 20);
  SetMapZoom(2);
  EXPECT_EQ(TheMapView().zoom, 2);
  EXPECT_EQ(TheMapView().wantedX, 4);
  EXPECT_EQ(TheMapView().wantedY, 4);
  EXPECT_EQ(TheMapView().shownX, 4);
  SetView(2, 4, 4);
  SetMapZoom(7);  // no such zoom: nothing changes
  EXPECT_EQ(TheMapView().zoom, 2);
  EXPECT_EQ(SanitizeZoom(3), 0);
  EXPECT_EQ(SanitizeZoom(-1), 0);
  EXPECT_EQ(SanitizeZoom(1), 1);
}

TEST_F(MapViewTest, CentringClampsAndRoundsToEven) {
  const struct {
    int zoom, x0, y0, hx, hy, wantX, wantY;
  } cases[] = {
      {0, 10, 10, 0, 0, 0, 0},   {0, 0, 0, 63, 63, 48, 48}, {0, 0, 0, 5, 5, 0, 0},
      {0, 0, 0, 30, 5, 22, 0},   {1, 0, 0, 40, 40, 24, 24}, {2, 0, 0, 63, 63, 4, 4},
  };
  for (const auto& c : cases) {
    SetView(c.zoom, c.x0, c.y0);
    CentreViewOnCell(c.hx, c.hy);
    EXPECT_EQ(TheMapView().wantedX, c.wantX) << c.hx << "," << c.hy;
    EXPECT_EQ(TheMapView().wantedY, c.wantY) << c.hx << "," << c.hy;
  }
}

TEST_F(MapViewTest, TwoFightingHexesStayInView) {
  // 20 columns apart at zoom 0: the view centres on the second hex.
  SetView(0, 0, 0);
  EnsureHexRangeVisible(10, 20, 30, 20);
  EXPECT_EQ(TheMapView().wantedX, 22);
  EXPECT_EQ(TheMapView().wantedY, 12);
  // Both inside: only the dirty-cell pass runs.
  world->map.flags[CellIndex(25, 14)] |= kFlagRedraw;
  EnsureHexRangeVisible(23, 13, 25, 14);
  EXPECT_EQ(TheMapView().wantedX, 22);
  EXPECT_FALSE(world->map.flags[CellIndex(25, 14)] & kFlagRedraw);
  // Near the east edge the origin keeps the view's own limit (49 at zoom 0).
  SetView(0, 0, 0);
  EnsureHexRangeVisible(60, 60, 63, 63);
  EXPECT_EQ(TheMapView().wantedX, 49);
  EXPECT_EQ(TheMapView().wantedY, 50);
  // Nothing while a viewer covers the map.
  uint8_t flags = kPlayViewerOpen;
  TheMapView().playStateFlags = &flags;
  SetView(0, 0, 0);
  EnsureHexRangeVisible(60, 60, 63, 63);
  EXPECT_EQ(TheMapView().wantedX, 0);
}

TEST_F(MapViewTest, OverviewFrameDrawnTwiceLeavesThePage) {
  for (int zoom = 0; zoom < 3; ++zoom) {
    SetView(zoom, 0, 0);
    RedrawMapAndOverview();
    const auto before = Page();
    DrawViewRectOnOverview();
    EXPECT_NE(before, Page());
    DrawViewRectOnOverview();
    EXPECT_EQ(before, Page());
  }
}

TEST_F(MapViewTest, ScrollMovesTheOverviewFrame) {
  SetView(0, 0, 0);
  FillDrawPage(0);
  DrawViewRectOnOverview();
  RedrawMapAndOverview();
  ScrollMapByCode(9);  // right by 6
  // The frame's left edge is now at 502 + 12; the old one is gone.
  EXPECT_EQ(PaletteToGameColour(Pages().DrawPage().At(514, 40)) ^ 0, 15 ^ 0);
  EXPECT_NE(PaletteToGameColour(Pages().DrawPage().At(502, 40)), 15);
}

TEST_F(MapViewTest, FreshScreenThenMovesLeaveOnlyTheFrameAtTheShownOrigin) {
  // A screen drawn from scratch (no frame on the page yet) and then moved
  // must look like one drawn from scratch at the new origin: no part of an
  // earlier frame stays in the overview box, also where the frame lies
  // outside the painted overview (left column, top and bottom rows).
  auto freshScreen = [&](int zoom, int x, int y) {
    SetView(zoom, x, y);
    FillDrawPage(0);
    FillRectPixels(497, 21, 640, 158, 15, kDrawSet);
    FillRectPixels(501, 23, 635, 155, 0, kDrawSet);
    RedrawMapAndOverview();
  };
  auto overviewBox = [] {
    std::vector<int> out;
    for (int y = 21; y < 158; ++y)
      for (int x = 497; x < 640; ++x) out.push_back(PaletteToGameColour(Pages().DrawPage().At(x, y)));
    return out;
  };
  const struct {
    int zoom, x, y;
    std::vector<int> codes;  // scroll codes, then a zoom change when >= 100
  } cases[] = {
      {0, 0, 0, {9, 7}},            // right, then down
      {0, 49, 50, {8, 6}},          // from the bottom-right corner
      {1, 0, 0, {9}},
      {2, 0, 0, {7}},
      {0, 0, 0, {101}},             // zoom change at the corner
      {2, 4, 4, {100, 8, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.zoom << " " << c.x << "," << c.y);
    freshScreen(c.zoom, c.x, c.y);
    for (int code : c.codes) {
      if (code >= 100)
        SetMapZoom(code - 100);
      else
        ScrollMapByCode(code);
    }
    const MapView v = TheMapView();
    ASSERT_TRUE(v.shownX != c.x || v.shownY != c.y || v.zoom != c.zoom);
    const auto moved = overviewBox();
    freshScreen(v.zoom, v.shownX, v.shownY);
    const auto fresh = overviewBox();
    int differ = 0, firstX = -1, firstY = -1;
    for (size_t i = 0; i < fresh.size(); ++i) {
      if (moved[i] == fresh[i]) continue;
      if (differ++ == 0) firstX = 497 + static_cast<int>(i) % 143, firstY = 21 + static_cast<int>(i) / 143;
    }
    EXPECT_EQ(differ, 0) << "first at (" << firstX << ", " << firstY << ")";
  }
  // A fresh screen at the corner has the whole frame: its top row and left
  // column lie outside the painted overview, on the box's black margin
  // (the corners are toggled twice by the outline and stay black).
  for (int zoom = 0; zoom < 3; ++zoom) {
    SCOPED_TRACE(zoom);
    freshScreen(zoom, 0, 0);
    const ViewZoomInfo& z = kViewZoom[zoom];
    for (int i = 1; i < z.frameWidth - 1; ++i) EXPECT_EQ(PaletteToGameColour(Pages().DrawPage().At(502 + i, 24)), 15) << i;
    for (int i = 1; i < z.frameHeight - 1; ++i) EXPECT_EQ(PaletteToGameColour(Pages().DrawPage().At(502, 24 + i)), 15) << i;
  }
}

TEST_F(MapViewTest, CellToScreenPlacesMarkerPoints) {
  SetView(0, 10, 10);
  int px, py;
  ASSERT_EQ(CellToScreen(10, 10, px, py), 0);
  EXPECT_EQ(px, 15);
  EXPECT_EQ(py, 41);
  ASSERT_EQ(CellToScreen(12, 11, px, py), 0);
  EXPECT_EQ(px, 64 + 30);
  EXPECT_EQ(py, 65);
  EXPECT_EQ(CellToScreen(25, 10, px, py), -1);
  EXPECT_EQ(CellToScreen(9, 10, px, py), -1);
  SetView(2, 0, 0);
  ASSERT_EQ(CellToScreen(59, 59, px, py), 0);
  EXPECT_EQ(px, 8 * 59 + 20);
  EXPECT_EQ(py, 6 * 59 + 36);
}

TEST_F(MapViewTest, FlagRedrawAndMarkReachable) {
  uint8_t flags = 0;
  TheMapView().playStateFlags = &flags;
  SetView(1, 0, 0);
  EXPECT_EQ(FlagRedrawIfCellInView(40, 5), -1);
  EXPECT_EQ(FlagRedrawIfCellInView(29, 29), 0);
  EXPECT_TRUE(flags & kPlayViewChangePending);
  EXPECT_EQ(FlagRedrawIfCellInView(5, 5), -1);  // already pending
  std::memset(world->map.flags, 0, sizeof world->map.flags);
  world->map.flags[CellIndex(3, 3)] = kFlagHighlight;
  world->map.flags[CellIndex(40, 40)] = kFlagHighlight;
  MarkVisibleReachable();
  EXPECT_TRUE(world->map.flags[CellIndex(3, 3)] & kFlagRedraw);
  EXPECT_FALSE(world->map.flags[CellIndex(40, 40)] & kFlagRedraw);
}

TEST_F(MapViewTest, HexMarkerSavesAndRestoresAndStaysOnThePage) {
  ResetBackingStore();
  for (int zoom = 0; zoom < 3; ++zoom) {
    const int span = ViewSpan(zoom);
    SetView(zoom, 0, 0);
    RedrawMapView();
    const auto before = Page();
    // The far corner of the view, and one past it.
    ASSERT_EQ(DrawHexMarker(span - 1, span - 1, 14), 0) << zoom;
    EXPECT_NE(before, Page());
    ASSERT_EQ(DrawHexMarker(span - 1, span - 1, 0), 0);
    EXPECT_EQ(before, Page());
    EXPECT_EQ(DrawHexMarker(span, 0, 14), -1) << zoom;
    EXPECT_EQ(DrawHexMarker(0, span, 14), -1) << zoom;
    EXPECT_EQ(DrawHexMarker(-1, 0, 14), -1) << zoom;
    int column, row;
    ASSERT_TRUE(HexMarkerPosition(span - 1, span - 1, column, row));
    EXPECT_LE(row + 19, 400);
    EXPECT_LE(column + 5, 80);
  }
  EXPECT_EQ(BackingStore().Used(), 0u);
  SetView(0, 10, 10);
  int column, row;
  ASSERT_TRUE(HexMarkerPosition(11, 11, column, row));
  EXPECT_EQ(column, 2 * 3 + 2);
  EXPECT_EQ(row, 24 + 33);
}

// Pointer to hex: both twins, every zoom.
TEST_F(MapViewTest, PointerClassificationTable) {
  const struct {
    int zoom, px, py;
    bool prep;
    int shape, hx, hy;  // -1: that coordinate not given
  } cases[] = {
      {0, 16, 42, false, 1, 0, 0},     {0, 32, 66, false, 1, 0, 1},
      {0, 200, 10, false, 6, -1, -1},  {0, 20, 10, false, 2, -1, -1},
      {0, 200, 395, false, 7, -1, -1}, {0, 490, 181, false, 9, -1, 6},
      {0, 4, 200, false, 8, -1, 7},    {0, 500, 200, false, 0, -1, -1},
      {1, 16, 36, false, 1, 0, 0},     {1, 492, 30 + 12 * 6 + 6, false, 5, -1, 6},
      {1, 492, 30 + 12 * 6 + 6, true, 9, -1, 6},
      {1, 492, 30 + 12 * 8 + 6, false, 9, -1, 8},
      {1, 492, 30 + 12 * 7 + 6, false, 1, 29, 7},  // odd rows end at column 30
      {2, 12, 34, false, 11, 0, 0},    {2, 2, 207, false, 4, -1, 29},
      {2, 300, 387, false, 11, 36, 59}, {2, 300, 395, false, 3, 36, -1},
  };
  for (const auto& c : cases) {
    const PointerHex r = ClassifyPointer(c.zoom, 0, 0, c.px, c.py, c.prep);
    EXPECT_EQ(r.shape, c.shape) << c.zoom << " " << c.px << "," << c.py;
    if (c.hx >= 0) {
      EXPECT_EQ(r.hexX, c.hx) << c.zoom << " " << c.px << "," << c.py;
    }
    if (c.hy >= 0) {
      EXPECT_EQ(r.hexY, c.hy) << c.zoom << " " << c.px << "," << c.py;
    }
  }
}

// On the upper slopes of a hex the pointer belongs to the row above.
TEST_F(MapViewTest, SlopesBelongToTheRowAbove) {
  // Zoom 0, view row 1 (odd): band from y 49; its first rows near the
  // hex's left edge lie in the row above.
  const PointerHex left = ClassifyPointer(0, 0, 0, 17, 49, false);
  EXPECT_EQ(left.hexY, 0);
  const PointerHex mid = ClassifyPointer(0, 0, 0, 32, 49, false);
  EXPECT_EQ(mid.hexY, 1);
  const PointerHex right = ClassifyPointer(0, 0, 0, 46, 49, false);
  EXPECT_EQ(right.hexY, 0);
  EXPECT_EQ(right.hexX, 1);
}

TEST_F(MapViewTest, HexUnderMouseSetsTheCursorOnlyOnTheMap) {
  SetView(0, 49, 50);
  TheMapView().cursorX = 3;
  TheMapView().cursorY = 4;
  EXPECT_EQ(HexUnderMouseAt(520, 200), 0);
  EXPECT_EQ(TheMapView().cursorX, 3);
  EXPECT_EQ(HexUnderMouseAt(100, 25 + 24 * 14 + 12), 1);  // map row 64
  EXPECT_EQ(TheMapView().cursorX, -1);
  EXPECT_EQ(TheMapView().cursorY, -1);
  EXPECT_EQ(HexUnderMouseAt(100, 25 + 24 * 2 + 12), 1);
  EXPECT_EQ(TheMapView().cursorY, 52);
}

}  // namespace
}  // namespace dz
