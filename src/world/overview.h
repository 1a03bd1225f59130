// The whole map in miniature (one colour per hex from its terrain, the
// cities and bases of chosen owners standing out in colour 3) and the
// game's day, night and monochrome colour sets.
#pragma once

#include <cstdint>

#include "screen/raster.h"

namespace dz {

// Game colour per terrain code 0..63; codes 24..63 are reset from the owner
// mask on every paint.
struct OverviewColourTable {
  OverviewColourTable();
  uint8_t colour[64];
};

OverviewColourTable& OverviewColours();

// Bit k (0..4) selects owner k (0 neutral, 1..4 the armies).
void SetOverviewCityMask(int ownerMask);
// Colour of a terrain byte with the table as it stands: a road is black
// unless its colour is 3.
int OverviewColourOf(uint8_t terrainByte);

// One pixel per hex, 64 x 64, top-left (8 column, y), opaque.
void PaintOverviewMap(int column, int y, const uint8_t* terrainLayer, int ownerMask);
// 128 x 128: each map row two page rows, hex k at x 2k + 1 (even rows) or
// 2k (odd rows) of the first, everything else black.
void PaintOverviewMapStaggered(int column, int y, const uint8_t* terrainLayer, int ownerMask);
// Blackens the ring around a staggered overview at (8 column, y) where the
// view frame may lie outside it (two columns left, a row above and below).
void ClearOverviewFrameMargin(int column, int y);
// XORs one pixel per hex: row r at y + 1 + r * rowStep, hex k at
// x + 1 + k * step (+ step / 2 on odd rows).
void PaintOverviewMapPatterned(int x, int y, int step, int rowStep, const uint8_t* terrainLayer,
                               int ownerMask);

extern const Rgb4 kDayColourSet[16];
// The plain 16-colour palette: each of blue, red, green 15 (bit 3 set) or
// 12 (clear) when its own bit is set, else 0.
void ResetPalette16();
// The colour set SetDayNightPalette picks: monochrome wins, then night.
const Rgb4* DayNightColourSet(bool monochrome, bool night);
// Sets the 16 colours from the monochrome, night or day set and requests a
// redraw. The queries tell the display setting and the play scene's night
// flag; without them the display is colour and it is day.
void SetDayNightPalette();

}  // namespace dz
