/*
 * Keeps the map view's zoom and origin, moves the view, and converts between hexes and screen
 * pixels in both directions. A move writes the wanted origin first; drawing then copies it to the
 * shown origin, which the overview frame and the pixel conversions read. The frame is drawn by
 * XOR, so it has to be drawn again at its old place, or the overview repainted, before the shown
 * origin or the zoom changes. Moves round the origin row down to even, so that a row has the same
 * parity on screen as on the map.
 */
#include "world/mapview.h"

#include "world/world_parts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "screen/picture.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/input.h"
#include "shell/link_iface.h"
#include "shell/pages.h"
#include "shell/res_strings.h"
#include "world/map_input.h"
#include "world/overview.h"
#include "world/renderer.h"

namespace dz {

// In the first three rows extent and origin limit add up to 64, 15 + 49 and 14 + 50 in the first,
// so the last origin puts the far edge of the view on the edge of the map.
const ViewZoomInfo kViewZoom[4] = {
    {15, 14, 6, 2, 32, 30, 49, 50},
    {30, 30, 14, 6, 62, 60, 34, 34},
    {60, 60, 30, 10, 122, 120, 4, 4},
    {128, 128, 64, 30, 128, 128, 0, 0},
};

MapView& TheMapView() { return WorldPart().mapView; }

// An out-of-range zoom becomes 0, which keeps the result usable as an index into kViewZoom.
int SanitizeZoom(int zoom) { return (zoom >= 0 && zoom < kMapZoomCount) ? zoom : 0; }

void ClampOrigin(int zoom, int& x, int& y) {
  const ViewZoomInfo& z = kViewZoom[SanitizeZoom(zoom)];
  x = std::clamp(x, 0, z.maxOriginX);
  // Rounding comes after the clamp and only lowers y, so the result stays within the limits: 7
  // becomes 6.
  y = std::clamp(y, 0, z.maxOriginY) & ~1;
}

namespace {

// Stops the palette animation for the life of an in-game drawing step.
struct AnimationPause {
  // Remembered so that the destructor restarts the animation only if the constructor stopped it.
  bool active;
  explicit AnimationPause(bool inGame) : active(inGame) {
    if (active) StopPaletteAnimation();
  }
  ~AnimationPause() {
    if (active) StartPaletteAnimation();
  }
};

void FillMapArea() {
  FillRectPixels(0, 21, 496, 400, 7, 0);
}

// Leaves the overview frame alone although it changes the shown origin; callers that show the
// frame erase it before and draw it after, as SetMapZoom does.
void RedrawView(bool inGame) {
  AnimationPause pause(inGame);
  MapView& v = TheMapView();
  v.zoom = SanitizeZoom(v.zoom);
  FillMapArea();
  v.shownX = v.wantedX;
  v.shownY = v.wantedY;
  RedrawMapAtZoom(v.zoom, v.shownX, v.shownY);
}

void ScrollView(bool inGame) {
  AnimationPause pause(inGame);
  MapView& v = TheMapView();
  // The first XOR draw removes the frame at the old shown origin, and the one at the end draws it
  // at the new origin. The redraw between them needs both origins, so shown is updated only after
  // it.
  DrawViewRectOnOverview();
  ScrollRedrawMapAtZoom(SanitizeZoom(v.zoom), v.wantedX, v.wantedY, v.shownX, v.shownY);
  v.shownX = v.wantedX;
  v.shownY = v.wantedY;
  DrawViewRectOnOverview();
}

// Returns 1 only when the in-game repeat limiter refuses the call. A code outside 2..9 or a view
// already at the edge returns 0 without drawing.
int ScrollByCode(int code, bool inGame) {
  MapView& v = TheMapView();
  if (inGame && !WorldUp().AcceptScrollRepeat()) return 1;
  if (code < 2 || code > 9) return 0;
  const ViewZoomInfo& z = kViewZoom[SanitizeZoom(v.zoom)];
  const int step = code >= 6 ? z.bigStep : z.smallStep;
  // Codes 2..5 take the small step and 6..9 the big one, in the same order of directions. Code 8
  // gives (8 - 2) % 4 = 2, a big step left.
  const int dir = (code - 2) % 4;  // 0 up, 1 down, 2 left, 3 right
  int x = v.wantedX, y = v.wantedY;
  switch (dir) {
    case 0:
      if (y <= 0) return 0;
      y = std::max(0, y - step);
      break;
    case 1:
      if (y + z.height >= kMapHeight) return 0;
      y = std::min(y + step, kMapHeight - z.height);
      break;
    case 2:
      if (x <= 0) return 0;
      x = std::max(0, x - step);
      break;
    default:
      if (x + z.width >= kMapWidth) return 0;
      // The last step is cut short at the edge: at zoom 0, x = 46 with step 6 would reach 52 but
      // stops at 64 - 15 = 49.
      x = std::min(x + step, kMapWidth - z.width);
      break;
  }
  v.wantedX = static_cast<int16_t>(x);
  v.wantedY = static_cast<int16_t>(y & ~1);
  ScrollView(inGame);
  return 0;
}

void EnsureRange(int x1, int y1, int x2, int y2, bool inGame) {
  MapView& v = TheMapView();
  if (v.PlayFlags() & kPlayViewerOpen) return;
  const int zoom = SanitizeZoom(v.zoom);
  // Side of the square in which both hexes must lie. At zoom 0 it is one less than the 15 columns
  // of the view.
  const int m = zoom == 0 ? 14 : zoom == 1 ? 30 : 60;
  auto inside = [&](int x, int y) {
    return x >= v.wantedX && x < v.wantedX + m && y >= v.wantedY && y < v.wantedY + m;
  };
  if (inside(x1, y1) && inside(x2, y2)) {
    AnimationPause pause(inGame);
    RedrawDirtyCellsAtZoom(zoom, v.shownX, v.shownY);
    return;
  }
  const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  int nx, ny;
  // Hexes too far apart for one view: centre on the second. Otherwise the spare room is split on
  // both sides; at zoom 0, columns 10 and 14 leave 14 - 4 = 10 spare, so nx = 10 - 5 = 5, then 4
  // after rounding.
  if (dx > m || dy > m) {
    nx = x2 - m / 2;
    ny = y2 - m / 2;
  } else {
    nx = std::min(x1, x2) - (m - dx) / 2;
    ny = std::min(y1, y2) - (m - dy) / 2;
  }
  nx &= ~1;
  ny &= ~1;
  // One origin limit for every move: the view table's.
  ClampOrigin(zoom, nx, ny);
  v.wantedX = static_cast<int16_t>(nx);
  v.wantedY = static_cast<int16_t>(ny);
  ScrollView(inGame);
}

}  // namespace

void RedrawMapView() { RedrawView(false); }
void RedrawMapViewInGame() { RedrawView(true); }

// Redraws at the shown origin without clearing the area first and without taking over a pending
// wanted origin.
void RedrawMapCellsInGame() {
  AnimationPause pause(true);
  const MapView& v = TheMapView();
  RedrawMapAtZoom(SanitizeZoom(v.zoom), v.shownX, v.shownY);
}

void RefreshMapView() {
  const MapView& v = TheMapView();
  RedrawDirtyCellsAtZoom(SanitizeZoom(v.zoom), v.shownX, v.shownY);
}
void RefreshMapViewInGame() {
  AnimationPause pause(true);
  RefreshMapView();
}

void ScrollMapView() { ScrollView(false); }
void ScrollMapViewInGame() { ScrollView(true); }

void DrawOverviewFrameAt(int zoom, int x, int y) {
  const ViewZoomInfo& z = kViewZoom[zoom >= 0 && zoom < 4 ? zoom : 0];
  // An overview hex is 2 x 2 pixels. Origin (10, 4) at zoom 0 gives a frame from (522, 32) to
  // (553, 61). A second call with the same arguments erases it.
  const int x0 = 502 + 2 * x, y0 = 24 + 2 * y;
  DrawBoxOutline(x0, y0, x0 + z.frameWidth - 1, y0 + z.frameHeight - 1, 15, kDrawXor);
  RequestRedraw();
}

void DrawViewRectOnOverview() {
  const MapView& v = TheMapView();
  DrawOverviewFrameAt(SanitizeZoom(v.zoom), v.shownX, v.shownY);
}

void RedrawMapAndOverview() {
  // The paint covers the frame except where it lies beside the overview;
  // clearing that margin instead of drawing the frame again to remove it
  // also works on a fresh screen, which has no frame yet.
  const MapRenderState& rs = MapRenderer();
  // Without a map nothing paints over the overview, so the old frame is removed by XOR here,
  // before RedrawMapView changes the shown origin.
  if (!rs.map) DrawViewRectOnOverview();
  RedrawMapView();
  if (rs.map) {
    PaintOverviewMapStaggered(63, 25, rs.map->terrain, 31);
    ClearOverviewFrameMargin(63, 25);
  }
  DrawViewRectOnOverview();
}

void SetMapZoom(int zoom) {
  MapView& v = TheMapView();
  if (zoom < 0 || zoom >= kMapZoomCount || zoom == v.zoom) return;
  // Must run before v.zoom changes, since the frame's size comes from the zoom. The origin is kept
  // where the new zoom allows it: (49, 50) at zoom 0 becomes (34, 34) at zoom 1.
  DrawViewRectOnOverview();
  v.zoom = zoom;
  int x = v.wantedX, y = v.wantedY;
  ClampOrigin(zoom, x, y);
  v.wantedX = static_cast<int16_t>(x);
  v.wantedY = static_cast<int16_t>(y);
  RedrawMapViewInGame();
  DrawViewRectOnOverview();
}

int ScrollMapByCodeInGame(int code) { return ScrollByCode(code, true); }
int ScrollMapByCode(int code) { return ScrollByCode(code, false); }

void CentreViewOnCell(int x, int y) {
  MapView& v = TheMapView();
  const int size = ViewSpan(SanitizeZoom(v.zoom));
  // Each axis is handled alone, and one that already shows the hex keeps its origin. With a span
  // of 14, hex 40 outside the view gives 40 - 7 = 33, then 32. The map is square, so kMapWidth
  // serves for rows too.
  auto centre = [&](int hex, int origin) {
    if (hex >= origin && hex < origin + size) return origin;
    return std::clamp(hex - size / 2, 0, kMapWidth - size) & ~1;
  };
  const int nx = centre(x, v.wantedX), ny = centre(y, v.wantedY);
  if (nx == v.wantedX && ny == v.wantedY) return;
  v.wantedX = static_cast<int16_t>(nx);
  v.wantedY = static_cast<int16_t>(ny);
  ScrollMapViewInGame();
}

void EnsureHexRangeVisibleInGame(int x1, int y1, int x2, int y2) { EnsureRange(x1, y1, x2, y2, true); }
void EnsureHexRangeVisible(int x1, int y1, int x2, int y2) { EnsureRange(x1, y1, x2, y2, false); }

// Only sets flags on the highlighted cells of the shown view; drawing them is left to a later
// refresh.
void MarkVisibleReachable() {
  const MapView& v = TheMapView();
  MapGrid* map = MapRenderer().map;
  if (!map) return;
  const int size = ViewSpan(SanitizeZoom(v.zoom));
  for (int y = v.shownY; y < v.shownY + size; ++y)
    for (int x = v.shownX; x < v.shownX + size; ++x) {
      if (!OnMapXY(x, y)) continue;
      uint8_t& f = map->flags[CellIndex(x, y)];
      if (f & kFlagHighlight) f |= kFlagRedraw;
    }
}

// Returns 0 only when this call sets the pending flag; -1 means that it was set already or that
// the cell is out of view.
int FlagRedrawIfCellInView(int x, int y) {
  MapView& v = TheMapView();
  uint8_t& flags = v.PlayFlags();
  if (flags & kPlayViewChangePending) return -1;
  const int size = ViewSpan(SanitizeZoom(v.zoom));
  const int u = x - v.shownX, d = y - v.shownY;
  if (u < 0 || u >= size || d < 0 || d >= size) return -1;
  flags |= kPlayViewChangePending;
  return 0;
}

int CellToScreen(int x, int y, int& px, int& py) {
  const MapView& v = TheMapView();
  const int zoom = SanitizeZoom(v.zoom);
  const int size = ViewSpan(zoom);
  // Relative to the shown origin, not the wanted one. Out of view, px and py are left unwritten.
  // At zoom 0, u = 2 and d = 1 give (94, 65).
  const int u = x - v.shownX, d = y - v.shownY;
  if (u < 0 || u >= size || d < 0 || d >= size) return -1;
  const bool odd = (d & 1) != 0;
  switch (zoom) {
    case 0:
      px = 32 * u + (odd ? 30 : 15);
      py = 24 * d + 41;
      break;
    case 1:
      px = 16 * u + (odd ? 24 : 16);
      py = 12 * d + 36;
      break;
    default:
      px = 8 * u + (odd ? 20 : 16);
      py = 6 * d + 36;
      break;
  }
  return 0;
}

bool HexMarkerPosition(int x, int y, int& column, int& row) {
  const MapView& v = TheMapView();
  const int zoom = SanitizeZoom(v.zoom);
  const int size = ViewSpan(zoom);
  const int u = x - v.shownX, d = y - v.shownY;
  if (u < 0 || u >= size || d < 0 || d >= size) return false;
  // Counts half hexes, so that the shift of odd rows becomes a whole unit. Half a hex is 2 text
  // columns at zoom 0, 1 at zoom 1, and half a column at the last zoom, where the division rounds
  // down.
  const int h = 2 * u + (d & 1);
  switch (zoom) {
    case 0:
      column = 2 * h + 2;
      row = 24 * d + 33;
      break;
    case 1:
      column = h + 2;
      row = 12 * d + 27;
      break;
    default:
      column = (4 * h + 18) / 8;
      row = 6 * d + 25;
      break;
  }
  // A hex in view can still be refused here when the marker would not fit on the page; column and
  // row are already written by then.
  return column >= 0 && column + 5 <= kTextColumns && row >= 0 && row + kMarkerArrowHeight <= kPageHeight;
}

namespace {
// Nonzero planes save the background before drawing, and a later call with 0 puts it back. Both
// calls must see the same hex, origin and zoom, because the rectangle is worked out anew each
// time.
int DrawMarker(int x, int y, int colourPlanes, bool inGame) {
  int column, row;
  if (!HexMarkerPosition(x, y, column, row)) return -1;
  AnimationPause pause(inGame);
  if (colourPlanes != 0) {
    SaveScreenRect(column, row, 5, kMarkerArrowHeight);
    PutPlaneGlyph(column, row, 0, colourPlanes);
  } else {
    RestoreScreenRect(column, row, 5, kMarkerArrowHeight);
    RequestRedraw();
  }
  return 0;
}
}  // namespace

int DrawHexMarkerInGame(int x, int y, int colourPlanes) { return DrawMarker(x, y, colourPlanes, true); }
int DrawHexMarker(int x, int y, int colourPlanes) { return DrawMarker(x, y, colourPlanes, false); }

void DrawCursorCoordinates() {
  const MapView& v = TheMapView();
  FillRectCells(71, 2, 8, 17, 0, 0);
  // A negative coordinate means no hex under the pointer, and the field is left blank.
  if (v.cursorX >= 0 && v.cursorY >= 0) {
    char text[16];
    std::snprintf(text, sizeof text, "X%2d,Y%2d", v.cursorX, v.cursorY);
    DrawTextAt(71, 2, text, kTextBold, 15);
  }
  RequestRedraw();
}

constexpr int kStrPickCoordinates = 2835;  // "X  ,Y"

// Polls until a highlighted hex is clicked or the prompt is ended. Returns -1 without a pick, 0
// for a hex where no unit is reported, else what FindUnitAtHex gives. Every exit leaves the loop
// by break, so the saved top strip is always restored.
int PickMapHex(const char* prompt) {
  WorldUpcalls& up = WorldUp();
  MapView& v = TheMapView();
  SaveScreenRect(0, 0, 80, 20);
  FillRectPixels(0, 0, 640, 20, 1, 0);
  DrawBoxOutline(0, 0, 639, 19, 6, kDrawSet);
  if (prompt) DrawTextCentredInWidth(1, 2, prompt, 80, 78, kTextBold, 6);
  FillRectCells(70, 2, 9, 17, 0, 0);
  DrawTextAt(71, 2, LoadResString(kStrPickCoordinates).c_str(), kTextBold, 15);
  RequestRedraw();

  int result = -1;
  // Differs from -1 and from map coordinates, so the first idle round draws the field.
  int16_t shown_x = -2, shown_y = -2;
  int shape = 0;
  for (;;) {
    const int code = PollInputKeysFirst();
    if (code == 0) {
      if (!up.TrackPickPointerShape(shape)) {
        const HostPoint p = Input().polledPointer;
        shape = (p.x >= kOverviewLeft && p.x <= kOverviewRight && p.y >= kOverviewTop &&
                 p.y <= kOverviewBottom)
                    ? kCursorOverview
                    : HexUnderMouse();
        SetCursorKindCached(shape);
      }
      // The cursor hex counts only over the map itself (shape 1, or 11 at
      // the smallest zoom).
      if (shape != 1 && shape != 11) {
        // Over the border the classifier may still have stored one valid coordinate, which must
        // not pass for a picked hex.
        v.cursorX = -1;
        v.cursorY = -1;
      }
      if (v.cursorX != shown_x || v.cursorY != shown_y) {
        shown_x = v.cursorX;
        shown_y = v.cursorY;
        FillRectCells(70, 2, 9, 17, 0, 0);
        if (shown_x >= 0 && shown_y >= 0) {
          char text[16];
          std::snprintf(text, sizeof text, "X%2d,Y%2d", shown_x, shown_y);
          DrawTextAt(71, 2, text, kTextBold, 15);
        } else {
          DrawTextAt(71, 2, LoadResString(kStrPickCoordinates).c_str(), kTextBold, 15);
        }
      }
      LinkSession& link = Link();
      if (link.IsLinkGame()) {
        if (link.LinkCodePending()) {
          link.HandleLinkCode(1);
          // Ends the prompt with -1 when the code is still pending after handling or the country
          // step is no longer done.
          if (link.LinkCodePending() || !up.CountryStepDone()) break;
        } else {
          link.PollLinkCodes();
        }
      }
      continue;
    }
    if (code == -1) break;
    if (code == kPollLeftClick) {
      // Border shapes 2..9 are at the same time the scroll codes. Waiting for the release makes
      // one press one step.
      if (shape >= 2 && shape <= 9) {
        ScrollMapByCode(shape);
        WaitButtonsReleased();
      } else if (shape == kCursorOverview) {
        DragOverviewViewportSetup();  // a preparation screen's pick
      } else if ((shape == 1 || shape == 11) && OnMapXY(v.cursorX, v.cursorY) &&
                 MapRenderer().map) {
        const uint8_t f = MapRenderer().map->flags[CellIndex(v.cursorX, v.cursorY)];
        if (f & kFlagHighlight) {
          SetCursorKindCached(0);
          // An army under fog yields 0, the same as an empty hex, so the pick does not reveal it.
          result = ((f & kFlagArmyMask) && !(f & kFlagFog)) ? up.FindUnitAtHex(v.cursorX, v.cursorY) : 0;
          break;
        }
        AlertPause(1);
      } else {
        AlertPause(1);
      }
      continue;
    }
    const bool small = (ReadModifierKeys() & kModShift) != 0;
    if (code == kKeyUp) ScrollMapByCode(small ? 2 : 6);
    else if (code == kKeyDown) ScrollMapByCode(small ? 3 : 7);
    else if (code == kKeyLeft) ScrollMapByCode(small ? 4 : 8);
    else if (code == kKeyRight) ScrollMapByCode(small ? 5 : 9);
    else if (code == kKeyHelp) up.OpenMenuHelp();
  }
  RestoreScreenRect(0, 0, 80, 20);
  SetCursorKindCached(0);
  RequestRedraw();
  return result;
}

// Works from its arguments alone: finds the row band and column, corrects them for the slanted hex
// tops, then derives the map hex and the pointer shape. Shape 0 means right of the map area or an
// unknown zoom.
PointerHex ClassifyPointer(int zoom, int originX, int originY, int px, int py, bool prepSide) {
  PointerHex r;
  if (px >= 496 || zoom < 0 || zoom > 2) return r;
  static const int kP[3] = {24, 12, 6}, kTop[3] = {25, 30, 30},
                   kS[3] = {8, 4, 2};
  const int p = kP[zoom], s = kS[zoom];
  // Just above kTop the quotient truncates to 0 and f is negative; the corner tests below then
  // move the point to row -1.
  int j = (py - kTop[zoom]) / p;
  const int f = (py - kTop[zoom]) % p;
  // Comparing with zero makes row -1 count as odd, where row % 2 is -1.
  auto odd_row = [](int row) { return (row % 2) != 0; };
  const bool odd = odd_row(j);
  int k, e;
  switch (zoom) {
    case 0:
      k = odd ? (px + 16) / 32 : (px + 32) / 32;
      e = odd ? (px + 16) % 32 : (px + 32) % 32;
      break;
    case 1:
      k = odd ? px / 16 : (px + 8) / 16;
      e = odd ? px % 16 : (px + 8) % 16;
      break;
    default:
      k = odd ? (px + 4) / 8 : (px + 8) / 8;
      e = odd ? (px + 4) % 8 : (px + 8) % 8;
      break;
  }
  // The top of a band is cut by slanted edges, and points above them belong to the row before. At
  // zoom 0, px = 40 and py = 75 give j = 2, f = 2, k = 2, h = 4; as 2 < 8 - 4, the hex is k = 1, j
  // = 1.
  const int h = e / 2;
  // The limits s - h and h - s have opposite signs, so for f >= 0 at most one test holds and both
  // branches agree. Above kTop both can hold, and the second branch then corrects twice, using the
  // parity of the new row.
  if (prepSide) {
    if (f < s - h) {
      if (!odd) k -= 1;
      j -= 1;
    } else if (f < h - s) {
      if (odd) k += 1;
      j -= 1;
    }
  } else {
    if (f < s - h) {
      if (!odd_row(j)) k -= 1;
      j -= 1;
    }
    if (f < h - s) {
      if (odd_row(j)) k += 1;
      j -= 1;
    }
  }
  r.column = k;
  r.row = j;

  static const int kColFirst[3] = {1, 1, 2}, kColLast[3] = {15, 30, 61}, kRowLast[3] = {14, 29, 59};
  // Column and row are resolved separately, so a point beyond one edge can still give the other
  // coordinate. At zoom 0 with origin 10, k = 3 is map column 12.
  if (k >= kColFirst[zoom] && k <= kColLast[zoom]) {
    const int hx = originX + k - kColFirst[zoom];
    if (OnMapXY(hx, 0)) {
      r.hasX = true;
      r.hexX = hx;
    } else {
      r.offMap = true;
    }
  }
  if (j >= 0 && j <= kRowLast[zoom]) {
    const int hy = originY + j;
    if (OnMapXY(0, hy)) {
      r.hasY = true;
      r.hexY = hy;
    } else {
      r.offMap = true;
    }
  }

  // Both ends are excluded: mid(k, 3, 11) holds for 4..10. The middle of an edge gives the
  // big-step shapes 6..9, its ends the small-step shapes 2..5.
  auto mid = [](int v, int lo, int hi) { return v > lo && v < hi; };
  if (zoom == 0) {
    if (j < 0)
      r.shape = mid(k, 3, 11) ? 6 : 2;
    else if (j > 14)
      r.shape = mid(k, 3, 11) ? 7 : 3;
    else if (k > 15)
      r.shape = mid(j, 3, 11) ? 9 : 5;
    else if (k < 1)
      r.shape = mid(j, 3, 11) ? 8 : 4;
    else
      r.shape = 1;
  } else if (zoom == 1) {
    // Here the left edge is tested before the rows, so the left corners scroll sideways; at zoom 0
    // the rows come first and corners scroll up or down.
    if (k < 1)
      r.shape = mid(j, 6, 22) ? 8 : 4;
    else if (j < 0)
      r.shape = mid(k, 6, 22) ? 6 : 2;
    else if (j > 29)
      r.shape = mid(k, 6, 22) ? 7 : 3;
    else if (k > 30)
      r.shape = mid(j, prepSide ? 3 : 6, 22) ? 9 : 5;
    else
      r.shape = 1;
  } else {
    if (k < 1)
      r.shape = 4;
    else if (j < 0)
      r.shape = 2;
    else if (j > 59)
      r.shape = 3;
    else if (k > 61)
      r.shape = 5;
    else
      r.shape = 11;
  }
  return r;
}

int ClassifyPointerToCursor(int px, int py, bool prepSide) {
  MapView& v = TheMapView();
  const PointerHex r = ClassifyPointer(SanitizeZoom(v.zoom), v.shownX, v.shownY, px, py, prepSide);
  // The cursor hex keeps its old value here, and below a coordinate that was not resolved does
  // too, so callers must look at the shape before using it.
  if (r.shape == 0) return 0;
  if (r.offMap) {
    v.cursorX = -1;
    v.cursorY = -1;
  } else {
    if (r.hasX) v.cursorX = static_cast<int16_t>(r.hexX);
    if (r.hasY) v.cursorY = static_cast<int16_t>(r.hexY);
  }
  return r.shape;
}

int HexUnderMouseAt(int px, int py) { return ClassifyPointerToCursor(px, py, true); }

}  // namespace dz
