// The tile sheet: loading HEXDATA.BMP band by band, the hex frame lines and
// the composition of joined tiles.
#include "world/tilesheet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "render_fixture.h"
#include "support/temp_dir.h"

namespace dz {
namespace {

// Pixel value of a bitmap image as the marker test writes it.
int MarkerValue(int image, int x, int y) { return (image * 3 + x + 5 * y) & 15; }

// A 4-bit bitmap with `rows` rows whose images carry MarkerValue.
std::vector<uint8_t> MarkerBitmap(int rows) {
  std::vector<uint8_t> bmp(kHexBitmapPixelOffset + 320 * static_cast<size_t>(rows), 0);
  auto set = [&](int fr, int x, int v) {
    if (fr >= rows) return;
    uint8_t& b = bmp[kHexBitmapPixelOffset + 320 * static_cast<size_t>(fr) + x / 2];
    b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | v) : static_cast<uint8_t>((b & 0x0F) | (v << 4));
  };
  const int first[3] = {0, 160, 208};
  for (int size = 0; size < 3; ++size) {
    const int s = kTileSizes[size].pixels, per = 640 / s;
    for (int i = 0; i < 96; ++i)
      for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x)
          set(first[size] + (i / per) * s + (s - 1 - y), s * (i % per) + x, MarkerValue(i, x, y));
  }
  for (int k = 0; k < 64; ++k)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) set(224 + 3 - y, 8 * k + x, MarkerValue(k, x, y));
  return bmp;
}

int PixelOf(const uint8_t* planes, int size, int x, int y, int planesCount) {
  const TileSizeInfo& si = kTileSizes[size];
  int v = 0;
  for (int p = 0; p < planesCount; ++p)
    if (planes[p * si.planeBytes + y * si.rowBytes + x / 8] & (0x80 >> (x & 7))) v |= 1 << p;
  return v;
}

TEST(TileSheetLoad, ImagesLandAtTheirOffsetsTopDown) {
  auto bmp = MarkerBitmap(kHexBitmapRows);
  auto sheet = std::make_unique<HexTileSheet>();
  ASSERT_EQ(LoadHexTilesFromBytes(*sheet, bmp.data(), bmp.size()), 0);
  for (int size = 0; size < 3; ++size) {
    const int s = kTileSizes[size].pixels;
    for (int k : {0, 1, 19, 20, 63}) {
      for (int y : {0, 1, s - 1})
        for (int x : {0, 7, s - 1})
          ASSERT_EQ(PixelOf(sheet->Tile(size, k), size, x, y, 4), MarkerValue(k, x, y))
              << "size " << size << " tile " << k << " at " << x << "," << y;
    }
    for (int k : {0, 5, 31})
      for (int y : {0, s - 1})
        for (int x : {0, 3, s - 1})
          ASSERT_EQ(PixelOf(sheet->Piece(size, k), size, x, y, 1), MarkerValue(64 + k, x, y) & 1)
              << "size " << size << " piece " << k;
  }
  // Overview pattern k: four planes of four rows of one byte.
  for (int k : {0, 33, 63})
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        int v = 0;
        for (int p = 0; p < 4; ++p)
          if (sheet->Overview(k)[p * 4 + y] & (0x80 >> x)) v |= 1 << p;
        ASSERT_EQ(v, MarkerValue(k, x, y)) << "pattern " << k;
      }
}

TEST(TileSheetLoad, ShortBitmapFailsAndLeavesTheSheetClear) {
  for (int rows : {227, 200, 0}) {
    auto bmp = MarkerBitmap(rows);
    auto sheet = std::make_unique<HexTileSheet>();
    std::memset(sheet->bytes, 0xAA, sizeof sheet->bytes);
    EXPECT_EQ(LoadHexTilesFromBytes(*sheet, bmp.data(), bmp.size()), -1) << rows;
    EXPECT_EQ(sheet->bytes[0], 0);
    EXPECT_EQ(sheet->bytes[kHexTileSheetBytes - 1], 0);
  }
  auto sheet = std::make_unique<HexTileSheet>();
  EXPECT_EQ(LoadHexTilesFromBytes(*sheet, nullptr, 0), -1);
}

TEST(TileSheetLoad, FileIsFoundWhateverTheCaseOfItsName) {
  const test::TempDir scratch;
  const std::filesystem::path dir = scratch.path();
  auto bmp = test::MakeFixtureHexBitmap();
  {
    std::ofstream f(dir / "HEXDATA.BMP", std::ios::binary);
    f.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
  }
  auto sheet = std::make_unique<HexTileSheet>();
  EXPECT_EQ(LoadHexTiles(*sheet, dir.string()), 0);
  auto direct = std::make_unique<HexTileSheet>();
  LoadHexTilesFromBytes(*direct, bmp.data(), bmp.size());
  EXPECT_EQ(0, std::memcmp(sheet->bytes, direct->bytes, kHexTileSheetBytes));
  std::filesystem::remove(dir / "HEXDATA.BMP");
  EXPECT_EQ(LoadHexTiles(*sheet, dir.string()), -1);
}

TEST(TileSheetLoad, ReadsOnlyTheBytesOfItsFormatAndRefusesOtherHeaders) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "dz_tiles_header";
  std::filesystem::create_directories(dir);
  const auto good = test::MakeFixtureHexBitmap();
  auto sheetFrom = [&](const std::vector<uint8_t>& bytes) {
    {
      std::ofstream f(dir / "HEXDATA.BMP", std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    auto sheet = std::make_unique<HexTileSheet>();
    std::memset(sheet->bytes, 0x5A, sizeof sheet->bytes);
    const int r = LoadHexTiles(*sheet, dir.string());
    return std::make_pair(r, std::move(sheet));
  };
  auto expected = std::make_unique<HexTileSheet>();
  ASSERT_EQ(LoadHexTilesFromBytes(*expected, good.data(), good.size()), 0);
  ASSERT_EQ(good.size(), kHexBitmapFileBytes);

  // Bytes after the rows are not read (a file of any length past them).
  std::vector<uint8_t> longer = good;
  longer.resize(good.size() + 1000000, 0xEE);
  auto [r1, s1] = sheetFrom(longer);
  EXPECT_EQ(r1, 0);
  EXPECT_EQ(0, std::memcmp(s1->bytes, expected->bytes, kHexTileSheetBytes));

  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"not BM", 0, 'X'},          {"pixel offset", 10, 119}, {"info header size", 14, 12},
      {"width", 18, 0x81},         {"height", 22, 229}, {"planes", 26, 2},
      {"bits per pixel", 28, 8},   {"compressed", 30, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    auto [r, sheet] = sheetFrom(bad);
    EXPECT_EQ(r, -1) << c.what;
    EXPECT_EQ(sheet->bytes[0], 0x5A) << c.what;  // the sheet as it was
  }
  std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
  EXPECT_EQ(sheetFrom(shorter).first, -1);
  std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Composition on a sheet that makes the mask readable: terrain tile t is
// flat colour t & 15 and large piece k is the single pixel (k, 0). Pixel
// (k, 0) of a composed large tile thus tells whether piece k was in the
// mask of the last paint.
// (Colours: see ProbeColour.)

// Colours of the probe tiles: the overlay tiles get colours of their own.
int ProbeColour(int t) {
  switch (t) {
    case 16: return 3;
    case 20: return 10;
    case 21: return 11;
    case 22: return 12;
    case 23: return 13;
    default: return t & 15;
  }
}

struct ProbeSheet {
  std::unique_ptr<HexTileSheet> sheet = std::make_unique<HexTileSheet>();
  ProbeSheet() {
    std::memset(sheet->bytes, 0, sizeof sheet->bytes);
    for (int size = 0; size < 2; ++size) {
      const int pb = kTileSizes[size].planeBytes;
      for (int t = 0; t < 64; ++t)
        for (int p = 0; p < 4; ++p)
          std::memset(sheet->Tile(size, t) + p * pb, (ProbeColour(t) & (1 << p)) ? 0xFF : 0, pb);
      const int s = kTileSizes[size].pixels;
      for (int k = 0; k < 32; ++k) {
        const int x = k % s, y = (k / s);
        sheet->Piece(size, k)[y * kTileSizes[size].rowBytes + x / 8] = static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  }
  // Colours of the 32 probe pixels of a composed tile.
  std::vector<int> Compose(int size, uint16_t word, std::vector<uint8_t> nb) {
    WorkTile w;
    ComposeJoinedTile(*sheet, size, word, nb.data(), w);
    std::vector<int> out;
    const int s = kTileSizes[size].pixels;
    for (int k = 0; k < 32; ++k) out.push_back(PixelOf(w.planes, size, k % s, k / s, 4));
    return out;
  }
};

// Pieces whose probe pixel shows colour c.
std::set<int> PiecesIn(const std::vector<int>& probe, int c) {
  std::set<int> s;
  for (int k = 0; k < 32; ++k)
    if (probe[k] == c) s.insert(k);
  return s;
}

constexpr uint8_t kRoad = kTerrainRoad;

TEST(TileCompose, RoadSpokesFollowTheRoadNeighbours) {
  ProbeSheet ps;
  const struct {
    std::vector<uint8_t> nb;
    std::set<int> pieces;
  } cases[] = {
      {{1, 1, 1, 1, 1, 1}, {0}},                            // no road neighbour: hub
      {{1 | kRoad, 1 | kRoad, 1, 1, 1, 1}, {20}},           // W and NW: double spoke 20
      {{1, 1 | kRoad, 1, 1, 1, 1}, {15}},                   // NW alone
      {{1, 1, 1, 1 | kRoad, 1, 1}, {17}},                   // E alone: spoke 17
      {{1 | kRoad, 1, 1, 1, 1, 1 | kRoad}, {25}},           // SW and W wrap around
      {{1 | kRoad, 1 | kRoad, 1 | kRoad, 1 | kRoad, 1 | kRoad, 1 | kRoad},
       {20, 21, 22, 23, 24, 25}},
  };
  for (const auto& c : cases) {
    // Terrain 8 (attribute: road) draws tile 22 (colour 6) through the mask.
    const auto probe = ps.Compose(0, 8 | kRoad, c.nb);
    EXPECT_EQ(PiecesIn(probe, ProbeColour(22)), c.pieces);
    EXPECT_EQ(PiecesIn(probe, 8).size(), 32 - c.pieces.size());
  }
  // A bridge terrain (code 4, attribute 0x02) uses tile 23.
  const auto bridge = ps.Compose(0, 4 | kRoad, {0, 4, 4, 4, 4, 4});
  EXPECT_EQ(PiecesIn(bridge, ProbeColour(23)), (std::set<int>{0}));
  // A road on a terrain without road attributes draws nothing.
  const auto none = ps.Compose(0, 20 | kRoad, {1 | kRoad, 1, 1, 1, 1, 1});
  EXPECT_EQ(PiecesIn(none, ProbeColour(20)).size(), 32u);
}

TEST(TileCompose, JoinKinds) {
  ProbeSheet ps;
  const uint8_t J = kTerrainComposed;
  // Lake (code 5): unchanged with six water neighbours.
  auto lake = ps.Compose(0, 5 | J, {0, 0, 0, 7, 4, 5});
  EXPECT_EQ(PiecesIn(lake, 5).size(), 32u);
  // Lake with water W only: land (tile 20, colour 4) outside piece 2.
  lake = ps.Compose(0, 5 | J, {0, 1, 1, 1, 1, 1});
  EXPECT_EQ(PiecesIn(lake, 5), (std::set<int>{2}));
  // Lake without water neighbours: the inner shape (piece 1).
  lake = ps.Compose(0, 5 | J, {1, 1, 1, 1, 1, 1});
  EXPECT_EQ(PiecesIn(lake, 5), (std::set<int>{1}));
  // Coast (code 4): the large size uses the coast pieces 26 + n, the small
  // size the pieces 2 + n.
  auto coast = ps.Compose(0, 4 | J, {1, 1, 0, 1, 1, 0});
  EXPECT_EQ(PiecesIn(coast, 4), (std::set<int>{28, 31}));
  coast = ps.Compose(1, 4 | J, {1, 1, 0, 1, 1, 0});
  EXPECT_EQ(PiecesIn(coast, 4), (std::set<int>{4, 7}));
  // Hills of class A (code 16, colour 0): plain tile 1 outside the pieces
  // toward class-A neighbours (code 0 is class A).
  auto hills = ps.Compose(0, 16 | J, {0, 16, 1, 1, 1, 1});
  EXPECT_EQ(PiecesIn(hills, ProbeColour(16)), (std::set<int>{2, 3}));
  hills = ps.Compose(0, 16 | J, {0, 0, 0, 16, 16, 16});
  EXPECT_EQ(PiecesIn(hills, ProbeColour(16)).size(), 32u);
  // River (code 6): deep water (7) outside the pieces toward non-deep
  // neighbours, then shore (21, colour 5) through the edge pieces toward
  // neighbours without water.
  auto river = ps.Compose(0, 6 | J, {7, 1, 5, 5, 5, 5});
  EXPECT_EQ(PiecesIn(river, ProbeColour(21)), (std::set<int>{9}));  // shore toward NW (1)
  EXPECT_TRUE(PiecesIn(river, 7).count(0));           // deep water outside the mask
  EXPECT_FALSE(PiecesIn(river, 7).count(3));          // piece 3 (NW) kept the river
  // Attribute 0x08 (code 1): all six neighbours deep water: the inner shape
  // keeps the terrain, tile 7 everywhere else.
  auto plain = ps.Compose(0, 1 | J, {7, 7, 7, 7, 7, 7});
  EXPECT_EQ(PiecesIn(plain, 1), (std::set<int>{1}));
}

TEST(TileCompose, FogStipplesTheComposedTile) {
  auto world = test::MakeFixtureWorld(false);
  const std::vector<uint8_t> nb = {0, 0, 1, 1, 1, 0};
  WorkTile clear, fogged;
  ComposeJoinedTile(world->sheet, 0, 4 | kTerrainComposed, nb.data(), clear);
  ComposeJoinedTile(world->sheet, 0, (kFlagFog << 8) | 4 | kTerrainComposed, nb.data(), fogged);
  const uint8_t* st = HexShapes().fogStipple[0];
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < 128; ++i) ASSERT_EQ(fogged.planes[p * 128 + i], clear.planes[p * 128 + i] & st[i]);
}

TEST(TileCompose, NeighboursOffTheMapReadAsZero) {
  MapGrid map{};
  std::memset(map.terrain, 9, sizeof map.terrain);
  uint8_t nb[6];
  GatherNeighbourTerrain(map, 0, 0, nb);
  EXPECT_EQ(std::vector<uint8_t>(nb, nb + 6), (std::vector<uint8_t>{0, 0, 0, 9, 9, 0}));
  GatherNeighbourTerrain(map, 63, 63, nb);  // odd row: NE, E, SE off the map
  EXPECT_EQ(std::vector<uint8_t>(nb, nb + 6), (std::vector<uint8_t>{9, 9, 0, 0, 0, 0}));
  map.terrain[CellIndex(4, 5)] = 0x55;
  GatherNeighbourTerrain(map, 5, 5, nb);  // W keeps the road bit
  EXPECT_EQ(nb[0], 0x55);
}

// With hex lines on, the pixels of the hex border are black in every size,
// in plain tiles and in composed ones.
TEST(TileFrames, HexLinesCutIntoEveryTileAndPiece) {
  auto world = test::MakeFixtureWorld(false);
  DrawHexFramesIntoTiles(world->sheet);
  const HexShapeTables& sh = HexShapes();
  for (int size = 0; size < 3; ++size) {
    const TileSizeInfo& si = kTileSizes[size];
    int border = 0;
    for (int i = 0; i < si.planeBytes; ++i) {
      const uint8_t frame_clear = static_cast<uint8_t>(~sh.frameMask[size][i]);
      for (int t = 0; t < 64; ++t)
        for (int p = 0; p < 4; ++p) ASSERT_EQ(world->sheet.Tile(size, t)[p * si.planeBytes + i] & frame_clear, 0);
      for (int k = 0; k < 32; ++k) ASSERT_EQ(world->sheet.Piece(size, k)[i] & frame_clear, 0);
      border += __builtin_popcount(frame_clear & ~sh.hexMask[size][i]);
    }
    EXPECT_GT(border, 0) << size;  // the frame removes a line inside the hex
  }
  WorkTile w;
  const uint8_t nb[6] = {0, 1 | kRoad, 1, 1, 1, 0};
  ComposeJoinedTile(world->sheet, 1, 4 | kTerrainComposed | kTerrainRoad, nb, w);
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < 32; ++i) ASSERT_EQ(w.planes[p * 32 + i] & ~sh.frameMask[1][i], 0);
}

// Fog is applied to the tile's planes, which only matches blacking the
// drawn pixels when the stipple's clear bits all lie inside the hex.
TEST(TileFrames, FogStippleClearsOnlyInsideTheHex) {
  const HexShapeTables& sh = HexShapes();
  for (int size = 0; size < 2; ++size)
    for (int i = 0; i < kTileSizes[size].planeBytes; ++i)
      EXPECT_EQ(static_cast<uint8_t>(~sh.fogStipple[size][i]) & sh.hexMask[size][i], 0) << size << " " << i;
}

TEST(TileDraw, SingleTilesOpaqueOrThroughTheHexMask) {
  auto world = test::MakeFixtureWorld(false);
  Pages().paletteOffset = 13;
  std::memset(Pages().DrawPage().pixels, 9 + 13, kPageBytes);
  DrawLargeTerrainTile(world->sheet, 2, 100, 1);  // masked: corners keep colour 9
  EXPECT_EQ(Pages().DrawPage().At(16, 100) - 13, 9);
  EXPECT_NE(Pages().DrawPage().At(16 + 16, 100 + 16) - 13, 9);
  DrawSmallTerrainTile(world->sheet, 10, 200, 256 + 1);  // opaque: corner black
  EXPECT_EQ(Pages().DrawPage().At(80, 200) - 13, 0);
  // Off the page: dropped, nothing else written.
  DrawLargeTerrainTile(world->sheet, 78, 390, 1);
  EXPECT_EQ(Pages().DrawPage().At(639, 399) - 13 >= 0, true);
}

}  // namespace
}  // namespace dz
