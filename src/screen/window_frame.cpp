#include "screen/window_frame.h"

#include <algorithm>

#include "screen/raster.h"
#include "shell/pages.h"

namespace dz {

namespace {

// The map copy leaves a window where it was asked for, so part of it may lie
// past the right or bottom edge of the page; only the part on the page is
// drawn.

// Cells [column, column + width) x rows [y, y + height), cut to the page;
// as with the rectangle fills, the top row counts even when height <= 0.
bool CellsOnPage(int& column, int& y, int& width, int& height) {
  if (width <= 0) return false;
  height = std::max(height, 1);
  const int c1 = std::min(column + width, kTextColumns), y1 = std::min(y + height, kPageHeight);
  column = std::max(column, 0);
  y = std::max(y, 0);
  width = c1 - column;
  height = y1 - y;
  return width > 0 && height > 0;
}

void PatternCellsAnd(int column, int y, int width, int height, uint16_t d) {
  if (CellsOnPage(column, y, width, height)) PatternRectAnd(column, y, width, height, d, d, d, d);
}

// The pixels of a horizontal or vertical line between (x0, y0) and
// (x1, y1), both ends included, that lie on the page.
void EdgeOnPage(int x0, int y0, int x1, int y1, int colour, int mode) {
  const int xa = std::max(std::min(x0, x1), 0), xb = std::min(std::max(x0, x1), kPageWidth - 1);
  const int ya = std::max(std::min(y0, y1), 0), yb = std::min(std::max(y0, y1), kPageHeight - 1);
  if (xa <= xb && ya <= yb) DrawLine(xa, ya, xb, yb, colour, mode);
}

// As DrawBoxOutline: every corner is plotted twice, by both its edges.
void OutlineOnPage(int x0, int y0, int x1, int y1, int colour, int mode) {
  EdgeOnPage(x0, y0, x0, y1, colour, mode);
  EdgeOnPage(x1, y0, x1, y1, colour, mode);
  EdgeOnPage(x0, y0, x1, y0, colour, mode);
  EdgeOnPage(x0, y1, x1, y1, colour, mode);
}

}  // namespace

void DrawWindowFrameWith(const WidgetPolicy& p, int column, int y, int width, int height) {
  SaveScreenRect(column, y, width, height);
  const uint16_t d = p.shadowDither;
  // The shadow darkens what lies under its right column and bottom rows.
  PatternCellsAnd(column + width - 1, y + 5, 1, height - 6, d);
  PatternCellsAnd(column + 1, y + height - 7, width - 1, 6, d);
  int fc = column, fy = y, fw = width - 1, fh = height - 6;
  if (CellsOnPage(fc, fy, fw, fh)) FillRectCells(fc, fy, fw, fh, 1, kDrawSet);
  const int x0 = 8 * column, y0 = y, x1 = 8 * (column + width - 1), y1 = y + height - 7;
  OutlineOnPage(x0, y0, x1, y1, 0, kDrawSet);
  // Black, then XOR white: the corners are drawn twice and stay black.
  OutlineOnPage(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 0, kDrawSet);
  OutlineOnPage(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 15, kDrawXor);
  OutlineOnPage(x0 + 2, y0 + 2, x1 - 2, y1 - 2, 15, kDrawSet);
  OutlineOnPage(x0 + 3, y0 + 3, x1 - 3, y1 - 3, 0, kDrawSet);
}

void MapDrawWindowFrame(int column, int y, int width, int height) {
  DrawWindowFrameWith(kMapWidgets, column, y, width, height);
}

void DrawWindowFrame(int column, int y, int width, int height) {
  DrawWindowFrameWith(kGeneralWidgets, column, y, width, height);
}

}  // namespace dz
