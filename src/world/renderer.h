// The map renderer: draws a window of the 64 x 64 hex map into the drawing
// page at one of three zoom levels (32, 16 and 8 pixel hexes): terrain
// (plain, fogged or joined), highlight outlines and unit markers. Three
// passes per zoom: full redraw, scroll redraw (after the origin moved) and
// the dirty-cell pass. Also the minimap of 4-pixel overview cells.
//
// View geometry (pixels):
//   zoom 0: 17 rows (map y0-1 .. y0+15), pitch 24, first top 2; even map
//           rows from x 0, odd rows 16 further left; x 0..495, y 21..397.
//   zoom 1: 32 rows (y0-1 .. y0+30), pitch 12, first top 16; even rows from
//           x 8, odd rows 8 further left; x 8..495, y 21..399.
//   zoom 2: 60 rows (y0 .. y0+59), pitch 6, first top 30; even rows from
//           x 8, odd rows 4 further right.
// Outlines and markers are drawn on the inner rows and columns only (zoom 0
// rows and columns 1..15, zoom 1 1..30, zoom 2 every cell).
#pragma once

#include <cstdint>

#include "world/tables.h"
#include "world/tilesheet.h"

namespace dz {

constexpr int kMapZoomCount = 3;
// Army colours of unit markers, by army number & 7.
extern const uint8_t kArmyMarkerColours[8];

// The tables the renderer reads and the drawing state of the current cell.
struct MapRenderState {
  const HexTileSheet* sheet = nullptr;
  MapGrid* map = nullptr;
  const UnitTable* units = nullptr;
  const UnitTypeTable* unitTypes = nullptr;

  // Current cell: map position, view row and column index, page position.
  int cellX = 0, cellY = 0;
  int rowIndex = 0, columnIndex = 0;
  int screenX = 0, screenY = 0;

  void Reset() { *this = MapRenderState{}; }
};
MapRenderState& MapRenderer();

// Binds the tables (the scenes do this when they start; tests bind fixtures).
void BindMapRenderer(const HexTileSheet* sheet, MapGrid* map, const UnitTable* units,
                     const UnitTypeTable* unitTypes);

// Cell word: flag byte * 256 + terrain byte; 0 off the map.
uint16_t MapCellWord(const MapGrid& map, int x, int y);

// ---------------------------------------------------------------------------
// Passes. (x0, y0) is the view origin; the scroll passes also take the
// previous origin (x1, y1). Every pass requests a redraw at its end.

void RedrawMapLarge(int x0, int y0);
void RedrawMapSmall(int x0, int y0);
void RedrawMapTiny(int x0, int y0);
void ScrollRedrawMapLarge(int x0, int y0, int x1, int y1);
void ScrollRedrawMapSmall(int x0, int y0, int x1, int y1);
void ScrollRedrawMapTiny(int x0, int y0, int x1, int y1);
void RedrawDirtyCellsLarge(int x0, int y0);
void RedrawDirtyCellsSmall(int x0, int y0);
void RedrawDirtyCellsTiny(int x0, int y0);

// The same passes chosen by zoom (0..2; other zooms draw nothing).
void RedrawMapAtZoom(int zoom, int x0, int y0);
void ScrollRedrawMapAtZoom(int zoom, int x0, int y0, int x1, int y1);
void RedrawDirtyCellsAtZoom(int zoom, int x0, int y0);

// One cell at a page position (x, y is the tile's top-left). The current
// cell (MapRenderer().cellX/cellY) names the map cell for neighbours and
// units; rows r0..r1 and bytes b0..b1 of the tile are drawn; inner selects
// outline and marker.
void DrawCellLarge(uint16_t word, int x, int y, int r0, int r1, int b0, int b1, bool inner);
void DrawCellSmall(uint16_t word, int x, int y, int r0, int r1, int b0, int b1, bool inner);
void DrawCellTiny(uint16_t word, int x, int y);

// The word of the current cell (0 off the map).
uint16_t FetchCursorCell();
// Index of the first unit with members standing on the current cell, or -1.
int FindUnitOnCursorCell();

// Page position of the tile of map cell (x, y) at a zoom and view origin, as
// the full redraw places it; false when the cell is not among the drawn
// cells. inner tells whether outline and marker are drawn there.
bool MapCellTilePosition(int zoom, int x0, int y0, int x, int y, int& px, int& py, bool& inner);

// The whole map as 64 x 64 overview cells of 4 pixels (two per text column,
// odd rows 2 pixels right, rows 4 apart, 5 rows high) from the sheet's
// overview patterns, colour bits 0 to 2.
void DrawMinimap(int column, int y, const uint8_t* terrainLayer);

}  // namespace dz
