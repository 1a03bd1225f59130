// The map renderer: geometry of the three zooms, clipping, the three passes
// and the cell drawing rules, plus stored pages of a fixture map.
//
// Stored pages: tests/world/data/render_golden.txt holds one hash of the
// page's game colours per case. To regenerate after an intended change, run
//   DZ_UPDATE_GOLDEN=1 build/tests/test_world --gtest_filter='RenderGolden*'
// which rewrites the hash file and writes a PNG of each page next to it for
// review by eye (tests/world/data/golden_*.png; the writer stores them
// uncompressed, so shrink them before committing, for example with
// mogrify -define png:compression-level=9 tests/world/data/golden_*.png).
// A failing case writes its page to the test temp folder for comparison.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "render_fixture.h"
#include "screen/raster.h"
#include "support/page_png.h"
#include "world/mapview.h"
#include "world/overview.h"
#include "world/renderer.h"
#include "world/tilesheet.h"

namespace dz {
namespace {

int GameAt(int x, int y) { return PaletteToGameColour(Pages().DrawPage().At(x, y)); }

// A sheet whose terrain tile k is flat colour (k % 15) + 1 inside the hex
// and whose pieces are empty: every cell shows one colour.
void MakeFlatSheet(HexTileSheet& sheet) {
  std::memset(sheet.bytes, 0, sizeof sheet.bytes);
  for (int size = 0; size < 3; ++size) {
    const int pb = kTileSizes[size].planeBytes;
    for (int k = 0; k < 64; ++k) {
      const int c = (k % 15) + 1;
      uint8_t* t = sheet.Tile(size, k);
      for (int p = 0; p < 4; ++p)
        for (int i = 0; i < pb; ++i)
          t[p * pb + i] = (c & (1 << p)) ? static_cast<uint8_t>(~HexShapes().hexMask[size][i]) : 0;
    }
  }
}

int FlatColour(int code) { return (code % 15) + 1; }

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Pages().paletteOffset = 13;
    world_ = test::MakeFixtureWorld();
  }
  void TearDown() override { MapRenderer().Reset(); }
  void Fill(int colour) { std::memset(Pages().DrawPage().pixels, colour + 13, kPageBytes); }
  std::unique_ptr<test::FixtureWorld> world_;
};

// For every cell drawn with outline and marker, the pixel at its tile's
// centre turns back into that cell.
TEST_F(RenderTest, CentreOfEveryDrawnHexClassifiesBackToIt) {
  const int origins[][2] = {{0, 0}, {4, 6}, {49, 50}, {34, 34}, {20, 10}, {4, 4}};
  for (int zoom = 0; zoom < 3; ++zoom) {
    const int half = kTileSizes[zoom].pixels / 2;
    for (const auto& o : origins) {
      int ox = o[0], oy = o[1];
      ClampOrigin(zoom, ox, oy);
      int checked = 0;
      for (int y = 0; y < kMapHeight; ++y)
        for (int x = 0; x < kMapWidth; ++x) {
          int px, py;
          bool inner;
          if (!MapCellTilePosition(zoom, ox, oy, x, y, px, py, inner) || !inner) continue;
          const PointerHex h = ClassifyPointer(zoom, ox, oy, px + half, py + half, false);
          ASSERT_TRUE(h.hasX && h.hasY) << "zoom " << zoom << " hex " << x << "," << y;
          EXPECT_EQ(h.hexX, x) << "zoom " << zoom << " origin " << ox << "," << oy;
          EXPECT_EQ(h.hexY, y) << "zoom " << zoom << " origin " << ox << "," << oy;
          ++checked;
        }
      EXPECT_GT(checked, 100) << zoom;
    }
  }
}

// Nothing is drawn outside the map area of the zoom, at any origin.
TEST_F(RenderTest, FullRedrawStaysInsideTheMapArea) {
  const struct {
    int zoom, left, right, top, bottom;
  } areas[] = {{0, 0, 495, 21, 397}, {1, 8, 495, 21, 399}, {2, 8, 495, 30, 399}};
  for (const auto& a : areas) {
    for (int origin : {0, 4, 60}) {
      int ox = origin, oy = origin;
      ClampOrigin(a.zoom, ox, oy);
      Fill(9);
      RedrawMapAtZoom(a.zoom, ox, oy);
      int outside_changed = 0, inside_changed = 0;
      for (int y = 0; y < kPageHeight; ++y)
        for (int x = 0; x < kPageWidth; ++x) {
          const bool inside = x >= a.left && x <= a.right && y >= a.top && y <= a.bottom;
          const bool changed = GameAt(x, y) != 9;
          if (changed) (inside ? inside_changed : outside_changed)++;
        }
      EXPECT_EQ(outside_changed, 0) << "zoom " << a.zoom;
      EXPECT_GT(inside_changed, 100000) << "zoom " << a.zoom;
    }
  }
}

// At zoom 0 with origin (0, 0) the top row is map row -1 and odd rows begin
// with map x -1: both are drawn as terrain code 0.
TEST_F(RenderTest, OffMapCellsAtTheOriginDrawAsCodeZero) {
  MakeFlatSheet(world_->sheet);
  for (int i = 0; i < kMapCells; ++i) world_->map.terrain[i] = 3;
  Fill(9);
  RedrawMapLarge(0, 0);
  // Map row -1, column index 3: tile at x 32*3-16, top 2; rows 19.. shown.
  EXPECT_EQ(GameAt(3 * 32 - 16 + 16, 2 + 28), FlatColour(0));
  // Map row 1 (view row 2), column index 0: x -16, right half only.
  EXPECT_EQ(GameAt(4, 2 + 48 + 16), FlatColour(0));
  // Map (0, 0): column index 1 at x 0.
  EXPECT_EQ(GameAt(16, 26 + 16), FlatColour(3));
}

TEST_F(RenderTest, OutlineAndMarkerOnlyOnInnerCells) {
  MakeFlatSheet(world_->sheet);
  std::memset(world_->map.flags, 0, sizeof world_->map.flags);
  std::memset(&world_->units, 0, sizeof world_->units);
  for (int i = 0; i < kMapCells; ++i) world_->map.terrain[i] = 3;
  // Origin (0, 2): view row 0 is map row 1, clipped; view row 1 map row 2.
  world_->map.flags[CellIndex(3, 1)] = kFlagHighlight;
  world_->map.flags[CellIndex(3, 2)] = kFlagHighlight;
  Fill(9);
  RedrawMapLarge(0, 2);
  auto count14 = [](int y0, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = 0; x < 496; ++x) n += GameAt(x, y) == 14;
    return n;
  };
  EXPECT_EQ(count14(21, 25), 0);  // the clipped top row: no outline
  EXPECT_GT(count14(26, 57), 40);  // map row 2 has its outline
}

TEST_F(RenderTest, UnitOnFoggedCellShowsMarkerOverStipple) {
  MakeFlatSheet(world_->sheet);
  std::memset(world_->map.flags, 0, sizeof world_->map.flags);
  std::memset(&world_->units, 0, sizeof world_->units);
  for (int i = 0; i < kMapCells; ++i) world_->map.terrain[i] = 3;
  world_->map.flags[CellIndex(2, 2)] = kFlagFog;
  world_->PlaceUnit(60, 2, 0, 2, 2);  // army 2: red (colour 2)
  Fill(9);
  RedrawMapLarge(0, 0);
  int px, py;
  bool inner;
  ASSERT_TRUE(MapCellTilePosition(0, 0, 0, 2, 2, px, py, inner) && inner);
  // Stipple row 8 is 55555555: pixel 0 of the row is black, pixel 1 kept.
  EXPECT_EQ(GameAt(px, py + 8), 0);
  EXPECT_EQ(GameAt(px + 1, py + 8), FlatColour(3));
  // The icon (fixture type 0) row 9 is solid: marker colour 2 at (8.., 7+9).
  EXPECT_EQ(GameAt(px + 8 + 4, py + 7 + 9), 2);
  // The pixel above the icon's top row 3 (column 6) is its black outline.
  EXPECT_EQ(GameAt(px + 8 + 6, py + 7 + 2), 0);
}

TEST_F(RenderTest, TinyZoomIgnoresFog) {
  Fill(0);
  RedrawMapTiny(0, 0);
  std::vector<uint8_t> before(Pages().DrawPage().pixels, Pages().DrawPage().pixels + kPageBytes);
  for (int i = 0; i < kMapCells; ++i) world_->map.flags[i] ^= kFlagFog;
  Fill(0);
  RedrawMapTiny(0, 0);
  EXPECT_EQ(0, std::memcmp(before.data(), Pages().DrawPage().pixels, kPageBytes));
}

TEST_F(RenderTest, DirtyPassWithoutMarksDrawsNothingButRequestsRedraw) {
  for (int zoom = 0; zoom < 3; ++zoom) {
    Fill(9);
    Pages().redrawRequested = false;
    RedrawDirtyCellsAtZoom(zoom, 0, 0);
    EXPECT_TRUE(Pages().redrawRequested);
    int changed = 0;
    for (int i = 0; i < kPageBytes; ++i) changed += Pages().DrawPage().pixels[i] != 9 + 13;
    EXPECT_EQ(changed, 0) << zoom;
  }
}

// Changing the flags of two cells and marking them: the dirty pass gives the same page
// as a full redraw, touches only the tile boxes of the marked cells, and
// clears their marks.
TEST_F(RenderTest, DirtyPassRedrawsOnlyMarkedCells) {
  for (int zoom = 0; zoom < 3; ++zoom) {
    const int ox = 0, oy = 0;
    const int s = kTileSizes[zoom].pixels;
    RedrawMapAtZoom(zoom, ox, oy);
    std::vector<uint8_t> before(Pages().DrawPage().pixels, Pages().DrawPage().pixels + kPageBytes);
    const int cells[2][2] = {{5, 6}, {7, 9}};
    for (const auto& c : cells) {
      const int i = CellIndex(c[0], c[1]);
      // Flag changes only: a changed terrain would also change the joined
      // tiles of the neighbours, which the world passes mark themselves.
      world_->map.flags[i] ^= kFlagHighlight | (zoom == 2 ? 0 : kFlagFog);
      world_->map.flags[i] |= kFlagRedraw;
    }
    RedrawDirtyCellsAtZoom(zoom, ox, oy);
    for (const auto& c : cells) EXPECT_FALSE(world_->map.flags[CellIndex(c[0], c[1])] & kFlagRedraw);
    std::vector<uint8_t> dirty(Pages().DrawPage().pixels, Pages().DrawPage().pixels + kPageBytes);
    RedrawMapAtZoom(zoom, ox, oy);
    EXPECT_EQ(0, std::memcmp(dirty.data(), Pages().DrawPage().pixels, kPageBytes)) << zoom;
    // Changes lie inside the marked cells' tile boxes only.
    int boxes[2][2];
    for (int k = 0; k < 2; ++k) {
      bool inner;
      ASSERT_TRUE(MapCellTilePosition(zoom, ox, oy, cells[k][0], cells[k][1], boxes[k][0],
                                      boxes[k][1], inner));
    }
    int changed = 0;
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x) {
        const int off = ScreenPage::Offset(x, y);
        if (before[off] == dirty[off]) continue;
        ++changed;
        bool in_box = false;
        for (const auto& b : boxes)
          in_box |= x >= b[0] && x < b[0] + s && y >= b[1] && y < b[1] + s;
        EXPECT_TRUE(in_box) << "zoom " << zoom << " pixel " << x << "," << y;
      }
    EXPECT_GT(changed, 0) << zoom;
    // Put the cells back for the next zoom.
    world_ = test::MakeFixtureWorld();
  }
}

// Scroll redraw: an off-map cell is drawn only when its view position was on
// the map under the previous origin (zooms 0 and 1); redraw marks on the
// map are cleared.
TEST_F(RenderTest, ScrollRedrawDrawsOffMapCellsOnlyWhereTheMapWas) {
  MakeFlatSheet(world_->sheet);
  for (int i = 0; i < kMapCells; ++i) world_->map.terrain[i] = 3;
  const int px = 3 * 32 - 16 + 16, py = 2 + 22;  // map row -1 at origin (0, 0)
  Fill(9);
  ScrollRedrawMapLarge(0, 0, 0, 0);
  EXPECT_EQ(GameAt(px, py), 9);
  Fill(9);
  ScrollRedrawMapLarge(0, 0, 0, 2);
  EXPECT_EQ(GameAt(px, py), FlatColour(0));
  world_->map.flags[CellIndex(4, 4)] |= kFlagRedraw;
  world_->map.flags[CellIndex(60, 60)] |= kFlagRedraw;  // outside the view
  ScrollRedrawMapLarge(0, 0, 0, 2);
  EXPECT_FALSE(world_->map.flags[CellIndex(4, 4)] & kFlagRedraw);
  EXPECT_TRUE(world_->map.flags[CellIndex(60, 60)] & kFlagRedraw);
  RedrawMapLarge(0, 0);  // the full redraw leaves marks alone
  world_->map.flags[CellIndex(4, 4)] |= kFlagRedraw;
  RedrawMapLarge(0, 0);
  EXPECT_TRUE(world_->map.flags[CellIndex(4, 4)] & kFlagRedraw);
}

TEST_F(RenderTest, MarkerFindsTheFirstUnitAndSkipsBadTypes) {
  MakeFlatSheet(world_->sheet);
  std::memset(world_->map.flags, 0, sizeof world_->map.flags);
  std::memset(&world_->units, 0, sizeof world_->units);
  for (int i = 0; i < kMapCells; ++i) world_->map.terrain[i] = 3;
  world_->PlaceUnit(10, 1, 0, 3, 3);
  world_->units.units[10].typeIndex = 200;  // no such type: no marker
  Fill(9);
  RedrawMapLarge(0, 0);
  int px, py;
  bool inner;
  ASSERT_TRUE(MapCellTilePosition(0, 0, 0, 3, 3, px, py, inner));
  EXPECT_EQ(GameAt(px + 12, py + 16), FlatColour(3));
  // A cell that claims a unit with no unit standing there draws no marker.
  world_->map.flags[CellIndex(5, 5)] = kFlagShown | 1;
  RedrawMapLarge(0, 0);
  ASSERT_TRUE(MapCellTilePosition(0, 0, 0, 5, 5, px, py, inner));
  EXPECT_EQ(GameAt(px + 12, py + 16), FlatColour(3));
}

// A sheet changed in place (hex lines switched on, another sheet loaded)
// shows in the next pass and in a cell drawn on its own.
TEST_F(RenderTest, ChangedSheetShowsInTheNextDrawing) {
  RedrawMapSmall(4, 4);
  std::vector<uint8_t> plain(Pages().DrawPage().pixels, Pages().DrawPage().pixels + kPageBytes);
  DrawHexFramesIntoTiles(world_->sheet);
  RedrawMapSmall(4, 4);
  std::vector<uint8_t> framed(Pages().DrawPage().pixels, Pages().DrawPage().pixels + kPageBytes);
  EXPECT_NE(plain, framed);
  auto fresh = test::MakeFixtureWorld();
  DrawHexFramesIntoTiles(fresh->sheet);
  RedrawMapSmall(4, 4);
  EXPECT_EQ(0, std::memcmp(framed.data(), Pages().DrawPage().pixels, kPageBytes));

  world_->Bind();
  MakeFlatSheet(world_->sheet);
  Fill(9);
  MapRenderer().cellX = 3;
  MapRenderer().cellY = 3;
  DrawCellLarge(3, 100, 100, 0, 31, 0, 3, false);
  EXPECT_EQ(GameAt(116, 116), FlatColour(3));
}

// The minimap: 4-pixel cells from the overview patterns in colour bits 0 to
// 2, odd rows 2 pixels right; the intensity bit of the page stays.
TEST_F(RenderTest, MinimapCellsComeFromTheOverviewPatterns) {
  std::memset(world_->sheet.Overview(0), 0, 16);
  for (int k : {5, 9}) {
    uint8_t* pat = world_->sheet.Overview(k);
    std::memset(pat, 0, 16);
    for (int r = 0; r < 4; ++r) pat[0 * 4 + r] = pat[2 * 4 + r] = 0xF0;  // colour 5, left half
    if (k == 9) for (int r = 0; r < 4; ++r) pat[3 * 4 + r] = 0xF0;         // bit 3: ignored
  }
  uint8_t terrain[kMapCells] = {};
  terrain[CellIndex(3, 0)] = 5;
  terrain[CellIndex(3, 1)] = 9;
  Fill(8);
  DrawMinimap(10, 40, terrain);
  EXPECT_EQ(GameAt(80 + 12 + 1, 40 + 1), 8 | 5);      // (3, 0): x 92, rows 40..44
  EXPECT_EQ(GameAt(80 + 12 + 2 + 1, 44 + 1), 8 | 5);  // (3, 1): odd row, 2 right
  EXPECT_EQ(GameAt(80 + 8 + 1, 40 + 1), 8);           // code 0 pattern is black
  EXPECT_EQ(GameAt(80 + 256 + 4, 40), 8);              // right of the map: untouched
}

// ---------------------------------------------------------------------------
// Stored pages

uint64_t PageHash() {
  uint64_t h = 1469598103934665603ULL;
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) {
      h ^= static_cast<uint8_t>(GameAt(x, y));
      h *= 1099511628211ULL;
    }
  return h;
}

std::string GoldenPath(const std::string& name) {
  return std::string(DZ_SOURCE_DIR) + "/tests/world/data/" + name;
}

std::map<std::string, std::string> ReadGolden() {
  std::map<std::string, std::string> m;
  std::ifstream in(GoldenPath("render_golden.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, hash;
    if (fields >> name >> hash) m[name] = hash;
  }
  return m;
}

TEST(RenderGolden, FixtureMapAtEachZoom) {
  Pages().paletteOffset = 13;
  auto world = test::MakeFixtureWorld();
  LoadColourSet(kDayColourSet);
  const bool update = std::getenv("DZ_UPDATE_GOLDEN") != nullptr;
  const struct {
    const char* name;
    int zoom, x, y;
    bool lines;
  } cases[] = {
      {"zoom0", 0, 4, 4, false},   {"zoom1", 1, 2, 6, false}, {"zoom2", 2, 0, 0, false},
      {"zoom0_edge", 0, 49, 50, false}, {"zoom1_lines", 1, 10, 10, true},
  };
  auto golden = ReadGolden();
  std::ostringstream out;
  out << "# page hashes (FNV-1a over game colours) of the fixture map\n";
  for (const auto& c : cases) {
    if (c.lines) DrawHexFramesIntoTiles(world->sheet);
    MapView& v = TheMapView();
    v.Reset();
    v.zoom = c.zoom;
    v.wantedX = static_cast<int16_t>(c.x);
    v.wantedY = static_cast<int16_t>(c.y);
    FillDrawPage(0);
    DrawViewRectOnOverview();
    RedrawMapAndOverview();
    char hex[32];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(PageHash()));
    out << c.name << " " << hex << "\n";
    if (update) {
      test::WritePagePng(Pages().DrawPage(), Pages().colourTable,
                         GoldenPath(std::string("golden_") + c.name + ".png"));
    } else {
      EXPECT_EQ(golden[c.name], hex) << c.name << ": see the page written to "
                                     << ::testing::TempDir() << "render_" << c.name << ".png";
      if (golden[c.name] != hex)
        test::WritePagePng(Pages().DrawPage(), Pages().colourTable,
                           ::testing::TempDir() + "render_" + c.name + ".png");
    }
  }
  if (update) {
    std::ofstream f(GoldenPath("render_golden.txt"));
    f << out.str();
  }
  MapRenderer().Reset();
}

}  // namespace
}  // namespace dz
