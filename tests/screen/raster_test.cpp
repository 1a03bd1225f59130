/*
 * Runs the drawing routines on two in-memory pages and checks what they leave there. Many tests
 * take a Snapshot, edit it with Put to the result they expect, make the call and let Same compare
 * the whole page, so a pixel too many fails just as a missing one does. The pages store the game
 * colour plus the palette offset of 13: At takes the offset off and Put adds it, but a Snapshot
 * holds raw bytes. Pages, the call record and the backing store are global; SetUp resets the first
 * two but not the store, so a test must restore what it saves.
 */
#include "screen/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "screen/screen_fixture.h"

namespace dz::test {
namespace {

using Points = std::vector<std::pair<int, int>>;

class RasterTest : public ScreenTest {};

// ---------------------------------------------------------------------------
// Lines

struct LineCase {
  const char* name;
  int x0, y0, x1, y1;
  // Order does not matter here, since the points are only put into a snapshot. Ties depend on the
  // starting end: halfway between rows, at x = 1 of the line (0,0) to (4,2), the line stays on the
  // row it came from, so it gives (1,0) forward and (1,1) reversed.
  Points points;
};

TEST_F(RasterTest, LinesPlotExactlyTheirPoints) {
  const LineCase cases[] = {
      {"single point", 5, 5, 5, 5, {{5, 5}}},
      {"horizontal", 0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"vertical up", 7, 9, 7, 6, {{7, 9}, {7, 8}, {7, 7}, {7, 6}}},
      {"diagonal tie goes to x", 0, 0, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
      {"shallow", 0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {"shallow reversed", 4, 2, 0, 0, {{4, 2}, {3, 2}, {2, 1}, {1, 1}, {0, 0}}},
      {"steep", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {"far corner", 639, 399, 637, 399, {{639, 399}, {638, 399}, {637, 399}}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both pages are refilled for each case, since the line from the case before would otherwise
    // still be there when the snapshot is taken.
    FillBoth(5);
    auto expected = Snapshot();
    for (auto [x, y] : c.points) Put(expected, x, y, 9);
    DrawLine(c.x0, c.y0, c.x1, c.y1, 9, kDrawSet);
    EXPECT_TRUE(Same(expected));
  }
}

TEST_F(RasterTest, XorOutlineLeavesCornersAndXorFillTwiceRestores) {
  Checker(0);
  auto before = Snapshot();
  // XOR works on game colours, not on the stored bytes. A corner belongs to two sides, and 3 XORed
  // in twice cancels out, which is why the four corners are expected unchanged.
  DrawBoxOutline(10, 10, 20, 15, 3, kDrawXor);
  for (auto [x, y] : Points{{10, 10}, {20, 10}, {10, 15}, {20, 15}})
    EXPECT_EQ(Pages().DrawPage().At(x, y), before[ScreenPage::Offset(x, y)]) << x << "," << y;
  // Worked: 15 * 3 + 10 * 5 = 95, and 95 & 15 = 15, so the XOR with 3 must give 12. The same XOR
  // on the stored byte 28 would give 31, which At would read as 18.
  EXPECT_EQ(At(15, 10), ((15 * 3 + 10 * 5) & 15) ^ 3);
  EXPECT_EQ(At(10, 12), ((10 * 3 + 12 * 5) & 15) ^ 3);
  DrawBoxOutline(10, 10, 20, 15, 3, kDrawXor);
  EXPECT_TRUE(Same(before));

  FillRectPixels(100, 50, 200, 90, 6, 1);
  EXPECT_EQ(Changed(before), 100 * 40);  // XOR 6 changes every pixel
  // Only the low byte of the mode counts: 0x0201 has 1 there, so this is XOR again and undoes the
  // fill above.
  FillRectPixels(100, 50, 200, 90, 6, 0x0201);
  EXPECT_TRUE(Same(before));
}

TEST_F(RasterTest, SetOutlineDrawsFourSides) {
  auto expected = Snapshot();
  // The outline includes both of its end coordinates, unlike FillRectPixels, whose right and
  // bottom are exclusive. The one pixel inside, (2, 3), is not put, so it must keep the background
  // colour.
  for (int y = 2; y <= 4; ++y) Put(expected, 1, y, 7), Put(expected, 3, y, 7);
  for (int x = 1; x <= 3; ++x) Put(expected, x, 2, 7), Put(expected, x, 4, 7);
  DrawBoxOutline(1, 2, 3, 4, 7, kDrawSet);
  EXPECT_TRUE(Same(expected));
}

struct FillCase {
  const char* name;
  int x0, y0, x1, y1, mode;
  // Four zeros make an empty range: the loops then put nothing and the page must stay as it was.
  int left, top, right, bottom;  // expected pixels [left, right) x [top, bottom)
};

TEST_F(RasterTest, FillEdges) {
  const FillCase cases[] = {
      {"right and bottom exclusive", 10, 10, 13, 12, 0, 10, 10, 13, 12},
      {"bottom equal to top: top row", 10, 10, 13, 10, 0, 10, 10, 13, 11},
      {"bottom above top: top row", 10, 10, 13, 5, 0, 10, 10, 13, 11},
      {"right not right of left: none", 10, 10, 10, 20, 0, 0, 0, 0, 0},
      {"mode with low byte 0 sets", 0, 398, 640, 400, 0x300, 0, 398, 640, 400},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    FillBoth(5);
    auto expected = Snapshot();
    for (int y = c.top; y < c.bottom; ++y)
      for (int x = c.left; x < c.right; ++x) Put(expected, x, y, 12);
    FillRectPixels(c.x0, c.y0, c.x1, c.y1, 12, c.mode);
    EXPECT_TRUE(Same(expected));
  }
  FillBoth(5);
  auto expected = Snapshot();
  for (int y = 20; y < 23; ++y)
    for (int x = 16; x < 40; ++x) Put(expected, x, y, 12);
  // Column and width count cells of 8 pixels while top and height count pixel rows: column 2 and
  // width 3 cover x 16 to 39, and the rows are 20 to 22.
  FillRectCells(2, 20, 3, 3, 12, 0);
  EXPECT_TRUE(Same(expected));
}

// Rectangles that span the page's width (drawn as one run of back-to-back
// rows) and some that do not, on a checkered page: each fill against the
// pixels it should touch, with the colour it should give them.
TEST_F(RasterTest, WholeRowAndPartRowFillsGiveEachPixel) {
  // Some rectangles below reach off the page on purpose, so the clip assertions are off for this
  // test. TearDown puts back the setting that SetUp saved.
  SetClipAssertions(false);
  struct Rect {
    const char* name;
    int x0, y0, x1, y1;
  };
  const Rect rects[] = {
      {"whole page", 0, 0, 640, 400},     {"band from an odd row", 0, 37, 640, 250},
      {"one whole row", 0, 399, 640, 400}, {"two whole rows", 0, 10, 640, 12},
      {"three whole rows", 0, 11, 640, 14}, {"wider than the page", -8, 390, 700, 420},
      {"above the page", 0, -30, 640, -2}, {"inset by a cell", 8, 0, 632, 400},
      {"odd edges", 3, 5, 637, 9},
  };
  // The high and low byte of each word differ, so a fill that starts on the wrong row parity gives
  // wrong colours. The bands from rows 37 and 11 start on an odd row for this.
  const uint16_t w[4] = {0xF00F, 0x3C5A, 0x0FF0, 0xA5C3};
  auto pattern = [&](int x, int y) { return PatternColourAt(x, y, w[0], w[1], w[2], w[3]); };
  struct Fill {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; the rectangle
    // and the pattern words reach them as arguments.
    void (*draw)(const Rect&, const uint16_t*);
    int (*colour)(int old, int pat);
  };
  const Fill fills[] = {
      {"set", [](const Rect& r, const uint16_t*) { FillRectPixels(r.x0, r.y0, r.x1, r.y1, 11, 0); },
       [](int, int) { return 11; }},
      {"xor", [](const Rect& r, const uint16_t*) { FillRectPixels(r.x0, r.y0, r.x1, r.y1, 6, 1); },
       [](int old, int) { return old ^ 6; }},
      {"pattern", [](const Rect& r, const uint16_t* p) { PatternRectPixels(r.x0, r.y0, r.x1, r.y1, p[0], p[1], p[2], p[3]); },
       [](int, int pat) { return pat; }},
  };
  for (const Fill& f : fills)
    for (const Rect& r : rects) {
      SCOPED_TRACE(std::string(f.name) + ": " + r.name);
      Checker(Pages().drawPageIndex);
      auto expected = Snapshot();
      // The clamps describe the clipping that is expected: the rectangle from (-8, 390) to (700,
      // 420) leaves 10 rows of 640 pixels, and the one above the page leaves no rows at all.
      for (int y = std::max(r.y0, 0); y < std::min(r.y1, kPageHeight); ++y)
        for (int x = std::max(r.x0, 0); x < std::min(r.x1, kPageWidth); ++x)
          Put(expected, x, y, f.colour(At(x, y), pattern(x, y)));
      // The draw must come after the loop above, because the expected colours are worked out from
      // the old pixels that At reads from the live page.
      f.draw(r, w);
      EXPECT_TRUE(Same(expected));
    }
  // The cell forms: the pattern ANDed over whole rows, and a block cleared.
  for (const Rect& r : rects) {
    // The cell forms take whole columns of 8 pixels, and this part tests only rectangles inside
    // the page, so those with other edges are skipped.
    if (r.x0 % 8 || r.x1 % 8 || r.x0 < 0 || r.x1 > kPageWidth || r.y0 < 0 || r.y1 > kPageHeight) continue;
    SCOPED_TRACE(r.name);
    Checker(Pages().drawPageIndex);
    auto expected = Snapshot();
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x) Put(expected, x, y, At(x, y) & pattern(x, y));
    // Pixels become cells here: the rectangle inset by a cell, x 8 to 632, is column 1 with a
    // width of 78.
    PatternRectAnd(r.x0 / 8, r.y0, (r.x1 - r.x0) / 8, r.y1 - r.y0, w[0], w[1], w[2], w[3]);
    EXPECT_TRUE(Same(expected));
    // The AND has changed the page, so the checker is painted again. Cleared pixels must hold game
    // colour 0, which is the stored byte 13 and not a zero byte.
    Checker(Pages().drawPageIndex);
    expected = Snapshot();
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x) Put(expected, x, y, 0);
    ClearVramBlock(BlockAddress(r.x0 / 8, r.y0), (r.x1 - r.x0) / 8, r.y1 - r.y0);
    EXPECT_TRUE(Same(expected));
  }
}

// ---------------------------------------------------------------------------
// Patterns

TEST_F(RasterTest, PatternUsesRowParityAndPageGrid) {
  // Blue: even rows left half of each cell, odd rows right half.
  const uint16_t w0 = 0xF00F;
  EXPECT_EQ(PatternColourAt(0, 0, w0, 0, 0, 0), 1);
  EXPECT_EQ(PatternColourAt(4, 0, w0, 0, 0, 0), 0);
  EXPECT_EQ(PatternColourAt(0, 1, w0, 0, 0, 0), 0);
  // Column 12 is bit position 4 of its cell, counted from the left. Row 1 is odd and takes the low
  // byte 0x0F, where that bit is set; the high byte 0xF0 would give 0.
  EXPECT_EQ(PatternColourAt(12, 1, w0, 0, 0, 0), 1);
  // All four words: each gives its own bit.
  EXPECT_EQ(PatternColourAt(0, 0, 0x8000, 0x8000, 0, 0x8000), 1 | 2 | 8);
  EXPECT_EQ(PatternColourAt(7, 3, 0, 0x0001, 0x0001, 0), 2 | 4);

  // A rectangle started on an odd row uses the low bytes first.
  auto expected = Snapshot();
  for (int x = 8; x < 16; ++x) {
    Put(expected, x, 3, x < 12 ? 0 : 1);
    Put(expected, x, 4, x < 12 ? 1 : 0);
  }
  // The three zero words still matter: pixels where no word has a bit become colour 0 instead of
  // keeping the background 5.
  PatternRect(1, 3, 1, 2, w0, 0, 0, 0);
  EXPECT_TRUE(Same(expected));

  // Pixel-exact form keeps the page grid: x 13 of an even row is colour 0.
  FillBoth(5);
  expected = Snapshot();
  Put(expected, 11, 2, 1);
  Put(expected, 12, 2, 0);
  Put(expected, 13, 2, 0);
  // Bottom equal to top still draws one row. The pattern follows the page and not the rectangle: x
  // 11 is the fourth pixel of its cell and gets 1, while x 12 is the fifth and gets 0.
  PatternRectPixels(11, 2, 14, 2, w0, 0, 0, 0);
  EXPECT_TRUE(Same(expected));
}

TEST_F(RasterTest, PatternAndDithersWhatIsThere) {
  FillBoth(7);
  // Pattern colour 15 on even rows' left pixel, 0 elsewhere.
  PatternRectAnd(0, 0, 1, 2, 0x8000, 0x8000, 0x8000, 0x8000);
  EXPECT_EQ(At(0, 0), 7);
  EXPECT_EQ(At(1, 0), 0);
  EXPECT_EQ(At(0, 1), 0);
  EXPECT_EQ(At(8, 0), 7);  // outside the rectangle
}

TEST_F(RasterTest, PatternPlanesFillColourPlanes) {
  FillRectPatternPlanes(0, 0, 16, 2, 0x5, 0xFFFF);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(At(x, 1), 5);
  // 0xAA has its first bit set and its second clear. The clear pixel must become 0, so the 5 from
  // the earlier fill may not show through.
  FillRectPatternPlanes(0, 0, 8, 1, 0x2, 0xAA55);  // even rows 0xAA
  EXPECT_EQ(At(0, 0), 2);
  EXPECT_EQ(At(1, 0), 0);
}

// ---------------------------------------------------------------------------
// Blocks

TEST_F(RasterTest, BlockGetPutRoundTripInGameColours) {
  Checker(0);
  auto before = Snapshot();
  // One byte a pixel: the get and put calls count width in units of 16 pixels, so width 2 gives
  // rows of 32 bytes, and buf[32 + 5] is the sixth pixel of the second row, page pixel (29, 11).
  std::vector<uint8_t> buf(32 * 4);
  int a = BlockAddress(3, 10);
  GetVramBlock(buf.data(), a, 2, 4);
  EXPECT_EQ(buf[0], At(24, 10));
  EXPECT_EQ(buf[32 + 5], At(29, 11));
  // Wipes exactly the saved area, x 24 to 55 and rows 10 to 13, so the final comparison can pass
  // only if the put brings it all back.
  FillRectPixels(24, 10, 56, 14, 0, 0);
  PutVramBlock(buf.data(), a, 2, 4);
  EXPECT_TRUE(Same(before));
}

TEST_F(RasterTest, CopyAndOrCopyBetweenExplicitPages) {
  Checker(1);
  FillBoth(0);
  Checker(1);
  Pages().page[0].At(16, 20) = static_cast<uint8_t>(8 + 13);
  auto page1 = Snapshot(1);
  OrCopyVramBlock(BlockAddress(2, 20), BlockAddress(2, 20), 1, 1, 1, 0);
  // The checker gives (48 + 100) & 15 = 4 here, and 8 | 4 = 12. A plain copy would leave 4.
  EXPECT_EQ(At(16, 20, 0), 8 | ((16 * 3 + 20 * 5) & 15));
  EXPECT_EQ(At(17, 20, 0), (17 * 3 + 20 * 5) & 15);
  // Width 1 is 8 pixels for this call, x 16 to 23, so x 24 stays 0 although the source has 12
  // there.
  EXPECT_EQ(At(24, 20, 0), 0);
  EXPECT_TRUE(Same(page1, 1));
  CopyVramBlock(BlockAddress(0, 0), BlockAddress(10, 100), 2, 3, 1, 0);
  EXPECT_EQ(At(80, 100, 0), At(0, 0, 1));
  EXPECT_EQ(At(95, 102, 0), At(15, 2, 1));
  EXPECT_EQ(At(96, 102, 0), 0);
  // Page numbers other than 0 and 1 copy nothing.
  auto page0 = Snapshot(0);
  CopyVramBlock(0, 0, 1, 1, 2, 0);
  EXPECT_TRUE(Same(page0, 0));
}

TEST_F(RasterTest, PlaneClearEachPlaneAndUnknownNumber) {
  const std::pair<int, int> planes[] = {{kPlaneBlue, 14}, {kPlaneRed, 13}, {kPlaneGreen, 11},
                                        {kPlaneIntensity, 7}, {0x1234, 15}};
  // Each known plane takes its own bit out of 15, for example 15 - 4 = 11 for green, and the
  // unknown number takes none. Width 1 covers 16 pixels here, x 8 to 23.
  for (auto [plane, expect] : planes) {
    FillBoth(15);
    ClearVramPlaneBlock(plane, BlockAddress(1, 1), 1, 1);
    EXPECT_EQ(At(8, 1), expect) << std::hex << plane;
    EXPECT_EQ(At(23, 1), expect);
    EXPECT_EQ(At(24, 1), 15);
    EXPECT_EQ(At(8, 2), 15);
  }
  // The last case cleared nothing, so the page is still all 15. For this call width 1 is 8 pixels,
  // half of what the plane form clears.
  ClearVramBlock(BlockAddress(0, 0), 1, 1);
  EXPECT_EQ(At(7, 0), 0);
  EXPECT_EQ(At(8, 0), 15);
}

TEST_F(RasterTest, RedPlaneToBlueWorksOnPage1) {
  FillBoth(2);  // red only
  Pages().page[1].At(5, 5) = static_cast<uint8_t>(1 + 13);  // blue only
  SetDrawPage(0);
  // Works on page 1 although page 0 is the drawing page. Blue takes the value of red: 2 becomes 3,
  // and 1 becomes 0 because its red bit is clear.
  CopyRedPlaneToBlue();
  EXPECT_EQ(At(0, 0, 1), 3);
  EXPECT_EQ(At(5, 5, 1), 0);
  EXPECT_EQ(At(0, 0, 0), 2);
}

TEST_F(RasterTest, ColumnBlockMovesOverItself) {
  Checker(0);
  std::vector<int> rows(10);
  // The checker steps by 5 modulo 16 from row to row, so these ten colours all differ. A row
  // overwritten before it was read, which the overlapping move risks, would show up below.
  for (int i = 0; i < 10; ++i) rows[i] = At(8, 100 + i);
  // Down by 3: bottom rows first, upward.
  MoveColumnBlock(1, 109, 1, 112, 2, 10, 1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(At(8, 103 + i), rows[i]) << i;
  // And back up by 3: top rows first.
  MoveColumnBlock(1, 103, 1, 100, 2, 10, 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(At(8, 100 + i), rows[i]) << i;
}

// ---------------------------------------------------------------------------
// Pages

TEST_F(RasterTest, PageCopiesAndSelection) {
  FillBoth(0);
  Pages().page[1].At(3, 3) = static_cast<uint8_t>(9 + 13);
  SetDrawPage(1);
  CopyPageToOther(2);
  EXPECT_EQ(Pages().drawPageIndex, 0);
  EXPECT_EQ(At(3, 3, 0), 0);
  // The call above left page 0 selected even though it copied nothing, so page 1 is selected
  // again. Otherwise the next check of the index would prove nothing.
  SetDrawPage(1);
  CopyPageToOther(1);
  EXPECT_EQ(Pages().drawPageIndex, 0);
  EXPECT_EQ(At(3, 3, 0), 9);

  Pages().redrawRequested = false;
  ShowBlankPage1();
  EXPECT_EQ(Pages().drawPageIndex, 1);
  EXPECT_EQ(Pages().shownPageIndex, 1);
  EXPECT_EQ(At(3, 3, 1), 0);
  EXPECT_TRUE(Pages().redrawRequested);
  SetDrawAndShowPage(0x100);  // low byte 0
  EXPECT_EQ(Pages().drawPageIndex, 0);
  EXPECT_EQ(Pages().shownPageIndex, 0);

}

// ---------------------------------------------------------------------------
// Backing store

TEST_F(RasterTest, BackingStoreNestsLastInFirstOut) {
  Checker(0);
  auto original = Snapshot();
  size_t base = BackingStore().Used();
  SaveScreenRect(2, 10, 10, 50);
  FillRectCells(2, 10, 10, 50, 1, 0);
  auto afterFirst = Snapshot();
  // Overlaps the first rectangle, so this save holds some of the first fill's colour 1. Restoring
  // in the other order would put that colour back over the original pixels.
  SaveScreenRect(5, 30, 20, 60);
  EXPECT_EQ(BackingStore().Used(), base + 80 * 50 + 160 * 60);
  FillRectCells(5, 30, 20, 60, 2, 0);
  RestoreScreenRect(5, 30, 20, 60);
  EXPECT_TRUE(Same(afterFirst));
  RestoreScreenRect(2, 10, 10, 50);
  EXPECT_TRUE(Same(original));
  EXPECT_EQ(BackingStore().Used(), base);
}

TEST_F(RasterTest, BackingStoreHeightZeroOrBelowMovesNothing) {
  SaveScreenRect(0, 0, 10, 20);
  size_t used = BackingStore().Used();
  for (int h : {0, -5}) {
    SaveScreenRect(0, 0, 10, h);
    EXPECT_EQ(BackingStore().Used(), used);
    auto before = Snapshot();
    RestoreScreenRect(0, 0, 10, h);
    EXPECT_EQ(BackingStore().Used(), used);
    EXPECT_TRUE(Same(before));
  }
  // The calls with no height took nothing off the store, so the 20-row save is still on top and
  // this restore matches it.
  RestoreScreenRect(0, 0, 10, 20);
  EXPECT_EQ(BackingStore().Used(), 0u);
}

TEST_F(RasterTest, BackingStoreHoldsItsCapacityAndRefusesMore) {
  SetClipAssertions(false);
  EXPECT_EQ(BackingStore().Capacity(), kBackingStoreCapacity);
  Checker(0);
  auto original = Snapshot();
  // 3 whole pages do not fit: the third save is refused.
  SaveScreenRect(0, 0, 80, 300);  // 192000 bytes
  FillDrawPage(1);
  SaveScreenRect(0, 0, 80, 10);   // 6400 more: over the capacity
  // The page now has colour 2, while the refused save was asked for when it had colour 1. Had that
  // save been kept, its restore would bring back 1.
  FillDrawPage(2);
  SaveScreenRect(0, 0, 1, 1);     // refused too, keeping the order
  RestoreScreenRect(0, 0, 1, 1);
  RestoreScreenRect(0, 0, 80, 10);
  EXPECT_EQ(At(0, 0), 2);  // refused saves restore nothing
  // The two refused saves have been used up by their own restores, so this one reaches the first
  // save and brings back the checker.
  RestoreScreenRect(0, 0, 80, 300);
  EXPECT_EQ(At(0, 0), original[ScreenPage::Offset(0, 0)] - 13);
  EXPECT_EQ(At(0, 299), original[ScreenPage::Offset(0, 299)] - 13);
  EXPECT_EQ(BackingStore().Used(), 0u);
  // A restore without a save writes nothing.
  auto now = Snapshot();
  RestoreScreenRect(0, 0, 4, 4);
  EXPECT_TRUE(Same(now));
}

// ---------------------------------------------------------------------------
// Dissolves

TEST_F(RasterTest, DissolveOrVisitsAllButTheBottomLeftPixel) {
  FillBoth(0);
  // The source colours run from 1 to 15 and are never 0, so each visited pixel must change. At
  // (100, 100) the source is 6, and 8 | 6 = 14 still differs from 8.
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) Pages().page[1].At(x, y) = static_cast<uint8_t>(((x + y) % 15 + 1) + 13);
  Pages().page[0].At(100, 100) = static_cast<uint8_t>(8 + 13);
  auto source = Snapshot(1);
  DissolveOrPage(1, 0);
  EXPECT_TRUE(Same(source, 1));
  int unvisited = 0;
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) {
      int s = (x + y) % 15 + 1;
      int old = (x == 100 && y == 100) ? 8 : 0;
      int got = At(x, y, 0);
      if (got == old) {
        ++unvisited;
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 399);
      } else {
        EXPECT_EQ(got, old | s);
      }
    }
  EXPECT_EQ(unvisited, 1);
  EXPECT_EQ(Record().pumpsWithLink, 50);
}

TEST_F(RasterTest, DissolveOrFirstGroupsStayOnThePage) {
  // One pass from offsets 0 and 1: the groups at a = 0 and a = 1 cover
  // positions 0 and 0..1, the top-right pixels; nothing lands elsewhere.
  FillBoth(0);
  std::memset(Pages().page[1].pixels, 15 + 13, kPageBytes);
  DissolveOrPage(1, 0);
  EXPECT_EQ(At(639, 0, 0), 15);
  EXPECT_EQ(At(638, 0, 0), 15);
}

TEST_F(RasterTest, DissolveMaskMarksTenRowsLower) {
  FillBoth(3);
  for (int x = 0; x < kPageWidth; ++x) Pages().page[1].At(x, 5) = static_cast<uint8_t>(0 + 13);
  DissolveMaskPage(1, 0);
  for (int y = 0; y < kPageHeight; ++y) {
    // A source pixel that is not 0 sets 15 ten rows further down. Source row 5 is 0, so row 15
    // keeps its 3, and rows 0 to 9 have no source row ten above them.
    int expect = (y < 10 || y == 15) ? 3 : 15;
    for (int x : {0, 1, 319, 638, 639}) EXPECT_EQ(At(x, y, 0), expect) << x << "," << y;
  }
  EXPECT_EQ(Record().pumpsWithLink, 118);
}

// ---------------------------------------------------------------------------
// Palette

TEST_F(RasterTest, PaletteEntryFromGreenRedBlue) {
  SetPaletteEntry(5, 7, 12, 0);
  ASSERT_EQ(Record().colours.size(), 1u);
  EXPECT_EQ(Record().colours[0].index, 5);
  // The arguments after the index are green, red and blue from 0 to 15, and each is scaled by 17:
  // red 12 gives 204 and green 7 gives 119.
  EXPECT_EQ(Record().colours[0].rgb, (204u << 16) | (119u << 8) | 0u);
}

TEST_F(RasterTest, GamePaletteNightOrMonochrome) {
  // Static, so that the lambda can read it without a capture. It keeps its value between runs of
  // the test, hence the assignment that follows.
  static bool mono;
  mono = false;
  SetMonochromeDisplayQuery([] { return mono; });
  LoadGamePalette();
  ASSERT_EQ(Record().colours.size(), 16u);
  EXPECT_EQ(Record().colours[1].rgb, (0u << 16) | (5u * 17 << 8) | (10u * 17));
  EXPECT_EQ(Record().colours[15].rgb, 0xEEEEEEu);
  // Emptied so that the second load starts at element 0 again and its count is 16, not 32.
  Record().colours.clear();
  mono = true;
  LoadGamePalette();
  ASSERT_EQ(Record().colours.size(), 16u);
  EXPECT_EQ(Record().colours[2].rgb, 0xFF00FFu);
  EXPECT_EQ(Record().colours[6].rgb, 0x00FF00u);
  SetMonochromeDisplayQuery(nullptr);
  StopPaletteAnimation();
  StartPaletteAnimation();
  EXPECT_EQ(Record().cycling, (std::vector<bool>{false, true}));
}

// ---------------------------------------------------------------------------
// Clipping

TEST_F(RasterTest, WritesOffThePageAreDroppedAndTheRestIsDrawn) {
  SetClipAssertions(false);
  auto expected = Snapshot();
  for (int x = 630; x < 640; ++x) Put(expected, x, 399, 4);
  for (int y = 395; y < 400; ++y)
    for (int x = 0; x < 3; ++x) Put(expected, x, y, 4);
  DrawLine(630, 399, 700, 399, 4, kDrawSet);
  FillRectPixels(-5, 395, 3, 420, 4, 0);
  PatternRectPixels(-100, -100, -1, -1, 0xFFFF, 0, 0, 0);
  // Copies from page 0 to page 1, so page 0 must not change even though the source block runs off
  // the right and bottom edges.
  CopyVramBlock(BlockAddress(79, 399), BlockAddress(79, 0), 4, 4, 0, 1);
  // The block covers x 624 to 655 and rows 398 to 401, partly off the page. Saving and restoring
  // it at once must leave the part on the page, with the line's pixels, as it is.
  SaveScreenRect(78, 398, 4, 4);
  RestoreScreenRect(78, 398, 4, 4);
  EXPECT_TRUE(Same(expected));
}

// ---------------------------------------------------------------------------
// Icons and bytes

TEST_F(RasterTest, UnitAndCommandIcons) {
  uint8_t icon[32] = {};
  icon[0] = 0x80;  // top-left pixel
  // The icon is 16 by 16 with two bytes a row, so byte 31 is the right half of row 15 and its
  // lowest bit lands at (16 + 15, 20 + 15).
  icon[31] = 0x01;  // bottom-right pixel
  DrawArmyUnitIcon(2, 20, icon, 3);
  EXPECT_EQ(At(16, 20), 4);   // army 3: green
  EXPECT_EQ(At(17, 20), 0);
  EXPECT_EQ(At(31, 35), 4);
  EXPECT_EQ(At(15, 19), 15);  // the frame
  EXPECT_EQ(At(32, 36), 15);
  EXPECT_EQ(At(33, 36), 5);   // outside the frame
  const int armies[] = {15, 1, 2, 4, 6, 15, 15};
  for (int a = 0; a < 7; ++a) EXPECT_EQ(ArmyIconColour(a), armies[a]);

  std::vector<uint8_t> table(2 * kCommandIconBytes, 0);
  table[kCommandIconBytes] = 0x80;  // icon 1, top-left pixel
  SetCommandIconTable(table.data(), 2);
  // 33 & 31 = 1 picks the second icon. It covers 32 by 22 pixels from (80, 100), so (111, 121) is
  // its last pixel, in the background colour 2.
  DrawCommandIcon(10, 100, 1 + 32, 2);  // n & 31
  EXPECT_EQ(At(80, 100), 15);
  EXPECT_EQ(At(81, 100), 2);
  EXPECT_EQ(At(111, 121), 2);
  EXPECT_EQ(At(112, 121), 5);
  auto before = Snapshot();
  DrawCommandIcon(10, 100, 5, 2);  // past the table
  EXPECT_TRUE(Same(before));
  // The table is a local vector, so it is taken out of use before the vector is destroyed.
  SetCommandIconTable(nullptr, 0);
}

TEST_F(RasterTest, ByteRoutines) {
  uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {};
  // The count is cut to 16 bits: 0x10004 copies 4 bytes and returns 4, so b[4] stays 0. The fill
  // value below is cut to its low byte in the same way, 0x1FF to 0xFF.
  EXPECT_EQ(CopyBytes(a, b, 0x10004), 4);
  EXPECT_EQ(b[3], 4);
  EXPECT_EQ(b[4], 0);
  FillBytes(b, 0x1FF, 2);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[2], 3);
  FillBytes(b, 7, 40000);  // out of range: nothing
  EXPECT_EQ(b[0], 0xFF);
}

}  // namespace
}  // namespace dz::test
