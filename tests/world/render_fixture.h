// Test fixtures for the map drawing: a tile-sheet bitmap in the HEXDATA.BMP
// format drawn from simple shapes, a small world (terrain, units, unit-type
// icons) and helpers to bind them to the renderer.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "world/hex.h"
#include "world/overview.h"
#include "world/renderer.h"
#include "world/tables.h"
#include "world/tilesheet.h"

namespace dz::test {

// Fixture tile colours per terrain code: base colour and accent colour.
struct FixtureTileColours {
  // Colours are 4-bit values; the accent is drawn over the base.
  uint8_t base, accent;
};
inline FixtureTileColours FixtureColoursOf(int code) {
  static const FixtureTileColours natural[24] = {
      {1, 5},  {4, 6},  {4, 12}, {4, 7},  {1, 5},  {5, 13}, {5, 13}, {1, 0},
      {4, 8},  {4, 10}, {6, 9},  {6, 10}, {12, 7}, {12, 14}, {6, 12}, {6, 7},
      {7, 12}, {8, 7},  {9, 7},  {13, 5}, {4, 6},  {8, 9},  {12, 12}, {7, 7},
  };
  // Codes from 24 up are cities, eight types for each owner. Code 45 gives (45 - 24) / 8 = 2, so
  // its accent is colour 2. The code must not be negative.
  if (code < 24) return natural[code];
  static const uint8_t owner_colour[5] = {7, 1, 2, 4, 6};
  return {4, owner_colour[((code - 24) / 8) % 5]};
}

// Bytes of a 4-bit 640 x 228 bitmap laid out as the tile sheet expects.
inline std::vector<uint8_t> MakeFixtureHexBitmap() {
  const int width = 640, height = kHexBitmapRows;
  // Two pixels share a byte, so 640 pixels take 320 bytes, already a multiple of 4 as BMP rows
  // must be.
  const int row_bytes = 320;
  std::vector<uint8_t> bmp(kHexBitmapPixelOffset + static_cast<size_t>(row_bytes) * height, 0);
  auto put16 = [&](size_t at, uint32_t v) {
    bmp[at] = v & 0xFF;
    bmp[at + 1] = (v >> 8) & 0xFF;
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = (v >> (8 * i)) & 0xFF;
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<uint32_t>(bmp.size()));
  put32(10, kHexBitmapPixelOffset);
  // Header fields not written here keep the zero from the vector; a zero compression field means
  // plain uncompressed pixels. The positive height means that rows are stored bottom up.
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  put16(26, 1);
  put16(28, 4);
  put32(34, static_cast<uint32_t>(row_bytes * height));
  put32(46, 16);
  // The palette follows the 14-byte file header and the 40-byte info header, hence 54. Entries are
  // stored blue, green, red, with the fourth byte left zero.
  for (int i = 0; i < 16; ++i) {
    const Rgb4& c = kDayColourSet[i];
    bmp[54 + 4 * i + 0] = static_cast<uint8_t>(c.b * 17);
    bmp[54 + 4 * i + 1] = static_cast<uint8_t>(c.g * 17);
    bmp[54 + 4 * i + 2] = static_cast<uint8_t>(c.r * 17);
  }
  // fr: file row (0 = bottom row of the bitmap).
  auto set_pixel = [&](int fr, int x, int v) {
    // The even pixel of a pair is the high half of the byte: x 5 goes to the low half of byte 2.
    // The other half must be kept, since neighbouring pixels are set in separate calls.
    uint8_t& b = bmp[kHexBitmapPixelOffset + static_cast<size_t>(fr) * row_bytes + x / 2];
    if (x & 1)
      b = static_cast<uint8_t>((b & 0xF0) | (v & 15));
    else
      b = static_cast<uint8_t>((b & 0x0F) | ((v & 15) << 4));
  };
  const HexShapeTables& shapes = HexShapes();
  // Each size begins where the bands of the one before end. At 32 pixels, 20 tiles fit across, so
  // 96 images need 5 bands and fill file rows 0 to 159.
  const int first_row[3] = {0, 160, 208};
  for (int size = 0; size < 3; ++size) {
    const int s = kTileSizes[size].pixels;
    const int rb = kTileSizes[size].rowBytes;
    const int per_band = 640 / s;
    const double scale = s / 32.0;
    // Steps from a hex centre to its six neighbours at 32-pixel size, going round from the left
    // with y pointing down. Entries n and n + 3 are opposite.
    const double dirs[6][2] = {{-32, 0}, {-16, -24}, {16, -24}, {32, 0}, {16, 24}, {-16, 24}};
    for (int img = 0; img < 96; ++img) {
      const int band = img / per_band;
      const int x0 = s * (img % per_band);
      for (int ty = 0; ty < s; ++ty)
        for (int tx = 0; tx < s; ++tx) {
          // A set mask bit means outside the hex, and those pixels stay 0. For tx 10 the test
          // reads byte 1 with mask 0x20.
          const bool inside =
              !(shapes.hexMask[size][ty * rb + tx / 8] & (0x80 >> (tx & 7)));
          int v = 0;
          if (inside) {
            // The centre lies between pixels, at 15.5 for a 32-pixel tile, which keeps the shapes
            // symmetrical.
            const double px = tx - (s / 2.0 - 0.5), py = ty - (s / 2.0 - 0.5);
            double t[6], perp[6];
            for (int n = 0; n < 6; ++n) {
              const double dx = dirs[n][0] * scale, dy = dirs[n][1] * scale;
              const double len2 = dx * dx + dy * dy;
              // t[n] is how far the pixel lies towards neighbour n, as a share of the distance to
              // its centre, so 0.5 is the shared edge. A point 8 pixels right of centre at size 32
              // has t[3] = 8 * 32 / 1024 = 0.25. perp[n] is the distance in pixels from that line.
              t[n] = (px * dx + py * dy) / len2;
              perp[n] = std::fabs(px * dy - py * dx) / std::sqrt(len2);
            }
            const double r = std::sqrt(px * px + py * py);
            const double hub = std::max(0.8, s * 0.12);
            const double road_w = std::max(0.6, s * 0.07);
            // Without t[n] >= 0 the spoke would run on through the centre to the opposite edge.
            // The hub belongs to each spoke so that spokes meet without a gap.
            auto spoke = [&](int n) { return (t[n] >= 0 && perp[n] <= road_w) || r <= hub; };
            if (img < 64) {
              const FixtureTileColours c = FixtureColoursOf(img);
              v = c.base;
              // About one pixel in eleven is a dot. Shifting by img * 5 keeps codes 0 and 4 apart
              // although both use colours 1 and 5.
              const bool dot = ((tx * 7 + ty * 13 + img * 5) % 11) == 0;
              if (img < 24 && dot) v = c.accent;
              if (img == 12 || img == 13) {  // mountain peak
                // A triangle with its tip 0.3 of the tile above the centre, widening downwards
                // until it is cut off 0.25 below.
                if (std::fabs(px) < (py + s * 0.3) * 0.6 && py > -s * 0.3 && py < s * 0.25)
                  v = c.accent;
              }
              if (img >= 24) {
                const int type = (img - 24) % 8;
                // The emblem shrinks with the type: at 32 pixels the half width goes from 9.6 for
                // type 0 to 4 for type 7. Types 0 to 2 are solid and the others a cross; the frame
                // in colour 15 comes last so that it covers both.
                const double half = s * (0.30 - 0.025 * type);
                const bool block = std::fabs(px) <= half && std::fabs(py) <= half;
                const bool cross = std::fabs(px) <= s * 0.08 || std::fabs(py) <= s * 0.08;
                if (type < 3 ? block : (block && cross)) v = c.accent;
                if (block && (std::fabs(px) > half - 1 || std::fabs(py) > half - 1)) v = 15;
              }
            } else {
              // Pieces after the first two come in groups of six, one per neighbour, so
              // subtracting the group's start gives the direction. Piece 25 joins spokes 5 and 0,
              // which is why the second index wraps.
              const int piece = img - 64;
              bool on = false;
              if (piece == 0) on = r <= hub;
              else if (piece == 1) {
                // Limiting the largest of the six projections leaves a small hexagon around the
                // centre.
                double m = t[0];
                for (int n = 1; n < 6; ++n) m = std::max(m, t[n]);
                on = m <= 0.28;
              } else if (piece < 8) on = t[piece - 2] >= 0.12;
              else if (piece < 14) on = t[piece - 8] >= 0.36;
              else if (piece < 20) on = spoke(piece - 14);
              else if (piece < 26) on = spoke(piece - 20) || spoke((piece - 20 + 1) % 6);
              else on = t[piece - 26] >= 0.05;
              v = on ? 1 : 0;
            }
          }
          // Tile rows count from the top but file rows from the bottom, so ty 0 goes to the
          // highest file row of the band.
          set_pixel(first_row[size] + band * s + (s - 1 - ty), x0 + tx, v);
        }
    }
  }
  // Overview patterns: 8 x 4 each, in the overview colour of the code.
  SetOverviewCityMask(0);
  // The mask set above is shared and stays 0 afterwards, so a test that needs another must set it
  // after building the fixture.
  for (int k = 0; k < 64; ++k) {
    int colour = OverviewColours().colour[k];
    if (k >= 24) colour = FixtureColoursOf(k).accent;
    for (int r = 0; r < 4; ++r)
      for (int x = 0; x < 8; ++x) set_pixel(224 + (3 - r), 8 * k + x, colour);
  }
  return bmp;
}

// A 16 x 16 icon from 16 strings of 16 characters ('#' set).
inline void SetIcon(uint8_t icon[32], const char* const rows[16]) {
  for (int r = 0; r < 16; ++r) {
    uint16_t v = 0;
    // The leftmost character is the top bit and the high byte is stored first: a '#' in column 9
    // sets 0x40 in the second byte. Each string needs 16 characters.
    for (int c = 0; c < 16; ++c)
      if (rows[r][c] == '#') v |= static_cast<uint16_t>(0x8000 >> c);
    icon[2 * r] = static_cast<uint8_t>(v >> 8);
    icon[2 * r + 1] = static_cast<uint8_t>(v);
  }
}

// The renderer works on these tables in place, so later changes to them show in the next drawing.
// The world must stay alive and at the same address while it is bound.
struct FixtureWorld {
  HexTileSheet sheet{};
  MapGrid map{};
  UnitTable units{};
  UnitTypeTable types{};

  // Binds the tables to the renderer.
  void Bind() { BindMapRenderer(&sheet, &map, &units, &types); }

  // Overwrites the slot without range checks. Flags are only added, so placing the same unit
  // elsewhere leaves the bits on its old cell.
  void PlaceUnit(int index, int army, int type, int x, int y) {
    UnitRecord& u = units.units[index];
    u.army = static_cast<uint8_t>(army);
    u.members = 4;
    u.typeIndex = static_cast<uint8_t>(type);
    u.x = static_cast<uint8_t>(x);
    u.y = static_cast<uint8_t>(y);
    uint8_t& f = map.flags[CellIndex(x, y)];
    f = static_cast<uint8_t>(f | ArmyBit(army) | kFlagShown);
  }
};

// Sets the join bit on every cell whose terrain composes with neighbours
// and has a neighbour of another terrain code.
inline void MarkJoinedCells(MapGrid& map) {
  for (int y = 0; y < kMapHeight; ++y)
    for (int x = 0; x < kMapWidth; ++x) {
      const int i = CellIndex(x, y);
      const int code = map.terrain[i] & kTerrainCodeMask;
      // Terrain that never joins is skipped whatever surrounds it.
      if (kTerrainJoinKind[code] == 0 && !(kTerrainAttributes[code] & kAttrJoinDeep)) continue;
      for (int n = 0; n < 6; ++n) {
        int nx, ny;
        HexNeighbour(x, y, n, nx, ny);
        // Beyond the map edge counts as code 0, so an edge cell of any other joining code is
        // marked even when its neighbours on the map match.
        const int other = OnMapXY(nx, ny) ? map.terrain[CellIndex(nx, ny)] & kTerrainCodeMask : 0;
        if (other != code) {
          map.terrain[i] |= kTerrainComposed;
          break;
        }
      }
    }
}

// An island map: sea, coasts, plains, forest, hills, mountains, a lake, a
// river, cities of every owner joined by roads.
inline void FillFixtureTerrain(MapGrid& map) {
  // The seed is fixed because the stored page hashes depend on this exact terrain. One more or one
  // fewer call to rnd shifts every later cell.
  uint32_t seed = 12345;
  auto rnd = [&]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int y = 0; y < kMapHeight; ++y)
    for (int x = 0; x < kMapWidth; ++x) {
      const double dx = (x - 31.5) / 31.0, dy = (y - 31.5) / 30.0;
      // The noise adds at most 99 / 900 = 0.11, which makes the shore ragged. At corner (0, 0) d
      // is at least 1.46, well inside code 7.
      const double d = std::sqrt(dx * dx + dy * dy) + (rnd() % 100) / 900.0;
      int code;
      if (d > 1.22)
        code = 7;
      else if (d > 1.06)
        code = 0;
      else {
        const int r = rnd() % 100;
        code = r < 55 ? 1 : r < 70 ? 2 : r < 78 ? 3 : r < 84 ? 8 : r < 90 ? 9 : 10;
        // The two regions reuse r, so they draw no extra random number and leave the rest of the
        // sequence unchanged.
        if (x > 40 && y < 24) code = (r < 40) ? 12 : (r < 70 ? 16 : 13);
        if (x < 20 && y > 40) code = (r < 50) ? 14 : 15;
      }
      map.terrain[CellIndex(x, y)] = static_cast<uint8_t>(code);
    }
  // Coast: land next to sea.
  std::vector<uint8_t> copy(map.terrain, map.terrain + kMapCells);
  for (int y = 0; y < kMapHeight; ++y)
    for (int x = 0; x < kMapWidth; ++x) {
      const int code = copy[CellIndex(x, y)];
      // Only a neighbour of code 0 makes a coast; bordering code 7 alone does not.
      if (code == 0 || code == 7) continue;
      for (int n = 0; n < 6; ++n) {
        int nx, ny;
        HexNeighbour(x, y, n, nx, ny);
        if (OnMapXY(nx, ny) && (copy[CellIndex(nx, ny)] == 0)) {
          map.terrain[CellIndex(x, y)] = 4;
          break;
        }
      }
    }
  // A lake and a river.
  for (int y = 28; y <= 31; ++y)
    for (int x = 20; x <= 23; ++x) map.terrain[CellIndex(x, y)] = 5;
  // The column switches between 30 and 31 every four rows: rows 10 and 11 use 30, rows 12 to 15
  // use 31.
  for (int y = 10; y <= 40; ++y) map.terrain[CellIndex(30 + (y / 4) % 2, y)] = 6;
  // Cities: (x, y, owner, type).
  const int cities[][4] = {{12, 12, 1, 0}, {16, 14, 1, 1}, {48, 12, 2, 0}, {46, 16, 2, 3},
                           {12, 50, 3, 0}, {16, 48, 3, 2}, {50, 50, 4, 0}, {46, 46, 4, 4},
                           {32, 32, 0, 0}, {26, 20, 0, 1}, {38, 44, 0, 5}};
  // This replaces the whole cell, road bit included, so the roads have to be laid afterwards.
  for (const auto& c : cities) map.terrain[CellIndex(c[0], c[1])] = static_cast<uint8_t>(CityCode(c[2], c[3]));
  // Roads: straight runs between some cities.
  auto road = [&](int x0, int y0, int x1, int y1) {
    int x = x0, y = y0;
    // Goes along the column first and then along the row: (12, 12) to (32, 32) turns at (12, 32).
    // The loop stops before marking the last cell, which the line after it does.
    while (x != x1 || y != y1) {
      map.terrain[CellIndex(x, y)] |= kTerrainRoad;
      if (y != y1) y += (y1 > y) ? 1 : -1;
      else x += (x1 > x) ? 1 : -1;
    }
    map.terrain[CellIndex(x, y)] |= kTerrainRoad;
  };
  road(12, 12, 32, 32);
  road(32, 32, 48, 12);
  road(32, 32, 12, 50);
  road(32, 32, 50, 50);
  road(12, 12, 16, 14);
  // Runs last because it compares the final codes of neighbouring cells.
  MarkJoinedCells(map);
}

inline void FillFixtureTypes(UnitTypeTable& types) {
  // UnitOnFoggedCellShowsMarkerOverStipple relies on this shape: row 3 is the topmost and row 9 is
  // solid.
  static const char* const tank[16] = {
      "................", "................", "................", "......####......",
      ".....######.....", "..############..", "..###########...", "..############..",
      ".##############.", "################", "#.##.##.##.##.##", ".##############.",
      "..############..", "................", "................", "................"};
  static const char* const plane[16] = {
      ".......##.......", ".......##.......", "......####......", "......####......",
      ".....######.....", "...##########...", ".##############.", "################",
      ".......##.......", ".......##.......", ".......##.......", "......####......",
      ".....######.....", "................", "................", "................"};
  static const char* const ship[16] = {
      "................", "................", "........#.......", "........#.......",
      ".......###......", "......#####.....", "....#########...", "................",
      "################", ".##############.", "..############..", "...##########...",
      "................", "................", "................", "................"};
  for (int t = 0; t < kUnitTypeCount; ++t) {
    UnitTypeRecord& r = types.rows[t];
    SetIcon(r.icon, t % 3 == 0 ? tank : t % 3 == 1 ? plane : ship);
    r.classLetter = 'B';
  }
}

inline void FillFixtureUnits(FixtureWorld& w) {
  // Columns are slot, army, type, x and y. Each army's slots start at 50 * (army - 1), so army 3
  // begins at 100.
  const int placed[][5] = {{0, 1, 0, 14, 13}, {1, 1, 1, 10, 15}, {2, 1, 2, 18, 16},
                           {50, 2, 0, 45, 14}, {51, 2, 1, 50, 18}, {100, 3, 0, 14, 47},
                           {101, 3, 2, 18, 52}, {150, 4, 0, 47, 49}, {151, 4, 1, 52, 46},
                           {3, 1, 0, 6, 6},   {4, 1, 0, 24, 26}};
  for (const auto& p : placed) w.PlaceUnit(p[0], p[1], p[2], p[3], p[4]);
}

// Fog over the east part, a highlighted range near (8, 8).
inline void FillFixtureFlags(MapGrid& map) {
  // Units of armies 2 and 4 stand in this fog. Flags are only added here and in PlaceUnit, so the
  // order of the two does not matter.
  for (int y = 0; y < kMapHeight; ++y)
    for (int x = 40; x < kMapWidth; ++x) map.flags[CellIndex(x, y)] |= kFlagFog;
  for (int y = 4; y <= 10; ++y)
    for (int x = 4; x <= 9; ++x)
      if (HexDistance(6, 7, x, y) <= 2) map.flags[CellIndex(x, y)] |= kFlagHighlight;
}

inline std::unique_ptr<FixtureWorld> MakeFixtureWorld(bool withUnitsAndFlags = true) {
  auto w = std::make_unique<FixtureWorld>();
  const std::vector<uint8_t> bmp = MakeFixtureHexBitmap();
  LoadHexTilesFromBytes(w->sheet, bmp.data(), bmp.size());
  FillFixtureTerrain(w->map);
  FillFixtureTypes(w->types);
  if (withUnitsAndFlags) {
    FillFixtureFlags(w->map);
    FillFixtureUnits(*w);
  }
  // Building a second world takes the renderer away from the first; a test that returns to the
  // first must call its Bind again.
  w->Bind();
  return w;
}

}  // namespace dz::test
