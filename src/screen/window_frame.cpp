#include "screen/window_frame.h"

#include "screen/raster.h"

namespace dz {

void DrawWindowFrameWith(const WidgetPolicy& p, int column, int y, int width, int height) {
  SaveScreenRect(column, y, width, height);
  const uint16_t d = p.shadowDither;
  // The shadow darkens what lies under its right column and bottom rows.
  PatternRectAnd(column + width - 1, y + 5, 1, height - 6, d, d, d, d);
  PatternRectAnd(column + 1, y + height - 7, width - 1, 6, d, d, d, d);
  FillRectCells(column, y, width - 1, height - 6, 1, kDrawSet);
  const int x0 = 8 * column, y0 = y, x1 = 8 * (column + width - 1), y1 = y + height - 7;
  DrawBoxOutline(x0, y0, x1, y1, 0, kDrawSet);
  // Black, then XOR white: the corners are drawn twice and stay black.
  DrawBoxOutline(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 0, kDrawSet);
  DrawBoxOutline(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 15, kDrawXor);
  DrawBoxOutline(x0 + 2, y0 + 2, x1 - 2, y1 - 2, 15, kDrawSet);
  DrawBoxOutline(x0 + 3, y0 + 3, x1 - 3, y1 - 3, 0, kDrawSet);
}

void MapDrawWindowFrame(int column, int y, int width, int height) {
  DrawWindowFrameWith(kMapWidgets, column, y, width, height);
}

void DrawWindowFrame(int column, int y, int width, int height) {
  DrawWindowFrameWith(kGeneralWidgets, column, y, width, height);
}

}  // namespace dz
