/*
 * Turns terrain bytes into small pictures of the map and picks the game's 16-colour sets. The
 * three map painters first call SetOverviewCityMask, which rewrites the colour table shared
 * through WorldPart, and then ask OverviewColourOf for the colour of each hex. The table keeps the
 * last mask, so a later direct call of OverviewColourOf answers for the owners of the most recent
 * paint. Pixels go to the current drawing page. The painters request a redraw themselves, while
 * ClearOverviewFrameMargin does not.
 */
#include "world/overview.h"

#include "world/map_input.h"
#include "world/world_parts.h"

#include "shell/pages.h"
#include "world/tables.h"

namespace dz {

namespace {

// Indexed by terrain code. No entry is 3, so that colour marks selected cities alone, and the road
// test in OverviewColourOf relies on this.
constexpr uint8_t kNaturalOverviewColours[24] = {0, 4, 5, 4, 5, 5, 5, 1, 4, 4, 6, 6,
                                                 2, 2, 6, 6, 7, 0, 0, 0, 0, 0, 0, 0};


// Takes a game colour, not a palette index. Pixels off the page are dropped, so callers may pass
// positions that cross its edge.
inline void Put(int x, int y, int colour) {
  if (OnPage(x, y)) Pages().DrawPage().At(x, y) = GameColourToPalette(colour);
}

}  // namespace

const Rgb4 kDayColourSet[16] = {
    {0, 0, 0},   {0, 6, 12},  {13, 4, 0},  {12, 0, 12}, {7, 10, 0},   {0, 9, 15},
    {13, 11, 0}, {9, 7, 6},   {15, 14, 11}, {15, 12, 9}, {15, 9, 7},  {15, 0, 15},
    {9, 2, 0},   {10, 13, 14}, {15, 15, 15}, {14, 14, 14},
};

OverviewColourTable::OverviewColourTable() {
  for (int i = 0; i < 24; ++i) colour[i] = kNaturalOverviewColours[i];
  for (int i = 24; i < 64; ++i) colour[i] = 7;
}

OverviewColourTable& OverviewColours() {
  OverviewColourTable& table = WorldPart().overviewColours;
  return table;
}

void SetOverviewCityMask(int ownerMask) {
  OverviewColourTable& t = OverviewColours();
  for (int i = 0; i < 24; ++i) t.colour[i] = kNaturalOverviewColours[i];
  for (int code = kFirstCityCode; code < 64; ++code) {
    // Eight codes belong to each owner: with the city codes starting at 24, code 33 gives (33 -
    // 24) / 8 = 1, so mask 2 colours it 3 and mask 1 leaves it 7.
    const int owner = (code - kFirstCityCode) / 8;
    t.colour[code] = (ownerMask & (1 << owner)) ? 3 : 7;
  }
}

int OverviewColourOf(uint8_t terrainByte) {
  const int c = OverviewColours().colour[terrainByte & kTerrainCodeMask];
  if ((terrainByte & kTerrainRoad) && c != 3) return 0;
  return c;
}

void PaintOverviewMap(int column, int y, const uint8_t* terrainLayer, int ownerMask) {
  if (!terrainLayer) return;
  SetOverviewCityMask(ownerMask);
  for (int my = 0; my < kMapHeight; ++my)
    for (int mx = 0; mx < kMapWidth; ++mx)
      Put(8 * column + mx, y + my, OverviewColourOf(terrainLayer[CellIndex(mx, my)]));
  RequestRedraw();
}

void PaintOverviewMapStaggered(int column, int y, const uint8_t* terrainLayer, int ownerMask) {
  if (!terrainLayer) return;
  SetOverviewCityMask(ownerMask);
  const int x0 = 8 * column;
  for (int my = 0; my < kMapHeight; ++my) {
    const int py = y + 2 * my;
    const int shift = (my & 1) ? 0 : 1;
    // Both page rows are blackened before the hex pixels go in, because those land on the first of
    // the two and would be wiped by a later clear.
    for (int px = 0; px < 128; ++px) {
      Put(x0 + px, py, 0);
      Put(x0 + px, py + 1, 0);
    }
    for (int mx = 0; mx < kMapWidth; ++mx)
      Put(x0 + 2 * mx + shift, py, OverviewColourOf(terrainLayer[CellIndex(mx, my)]));
  }
  RequestRedraw();
}

void ClearOverviewFrameMargin(int column, int y) {
  // The frame of origin (x, y) starts at (8 column - 2 + 2x, y - 1 + 2y) and
  // ends at most at the overview's right edge and one row below it.
  const int x0 = 8 * column;
  for (int px = x0 - 2; px < x0 + 128; ++px) {
    Put(px, y - 1, 0);
    Put(px, y + 128, 0);
  }
  for (int py = y - 1; py <= y + 128; ++py) {
    Put(x0 - 2, py, 0);
    Put(x0 - 1, py, 0);
  }
}

void PaintOverviewMapPatterned(int x, int y, int step, int rowStep, const uint8_t* terrainLayer,
                               int ownerMask) {
  if (!terrainLayer) return;
  SetOverviewCityMask(ownerMask);
  ScreenPage& page = Pages().DrawPage();
  for (int r = 0; r < kMapHeight; ++r) {
    const int py = y + 1 + r * rowStep;
    for (int k = 0; k < kMapWidth; ++k) {
      const int px = x + 1 + k * step + ((r & 1) ? step / 2 : 0);
      if (!OnPage(px, py)) continue;
      const int colour = OverviewColourOf(terrainLayer[CellIndex(k, r)]);
      uint8_t& b = page.At(px, py);
      // The XOR works on game colours, so the palette value is converted back first: 5 under a hex
      // of colour 3 becomes 6, and a hex of colour 0 leaves the pixel as it was.
      b = GameColourToPalette((PaletteToGameColour(b) ^ colour) & 15);
    }
  }
  RequestRedraw();
}

void ResetPalette16() {
  Rgb4 set[16];
  for (int i = 0; i < 16; ++i) {
    // Entry 8 has bit 3 but no colour bit, so it comes out black like entry 0.
    const uint8_t level = (i & 8) ? 15 : 12;
    set[i].b = (i & 1) ? level : 0;
    set[i].r = (i & 2) ? level : 0;
    set[i].g = (i & 4) ? level : 0;
  }
  LoadColourSet(set);
}

const Rgb4* DayNightColourSet(bool monochrome, bool night) {
  if (monochrome) return kMonochromeColourSet;
  return night ? kNightColourSet : kDayColourSet;
}

void SetDayNightPalette() {
  WorldUpcalls& up = WorldUp();
  const bool mono = up.MonochromeDisplay();
  const bool night = up.NightColours();
  LoadColourSet(DayNightColourSet(mono, night));
  RequestRedraw();
}

}  // namespace dz
