// The map view: origin and zoom of the part of the map shown in the map area
// (x 0..495, y 21..399) of the game and preparation screens, the moves of
// the view (scroll codes, zoom, centring, keeping two hexes in sight), the
// choice of redraw pass, the view frame on the overview map and the pointer
// to hex conversion.
//
// The in-game set of operations stops the palette animation of colours 3
// and 11 around its drawing; the general set does not.
#pragma once

#include <cstdint>
#include <functional>

#include "world/tables.h"

namespace dz {

// View table by zoom 0..3 (zoom 3 is never selected).
struct ViewZoomInfo {
  int width;      // hexes; the origin keeps x + width <= 64
  int height;     // hexes; y + height <= 64
  int bigStep;
  int smallStep;
  int frameWidth;   // view frame on the overview map, pixels
  int frameHeight;
  int maxOriginX;   // 64 - width, at least 0
  int maxOriginY;
};
extern const ViewZoomInfo kViewZoom[4];
// Hexes inside the view per zoom for centring and visibility (15, 30, 60).
constexpr int ViewSpan(int zoom) { return zoom == 0 ? 15 : zoom == 1 ? 30 : 60; }

// PlayStateFlags bits this unit reads.
constexpr uint8_t kPlayViewChangePending = 0x04;
constexpr uint8_t kPlayViewerOpen = 0x10;

struct MapView {
  int zoom = 0;                  // 0 (32-pixel hexes), 1 (16), 2 (8)
  int16_t wantedX = 0, wantedY = 0;
  int16_t shownX = 0, shownY = 0;
  int16_t cursorX = -1, cursorY = -1;  // the hovered hex, -1 none

  // The play screen's PlayStateFlags; null reads as 0.
  uint8_t* playStateFlags = nullptr;

  uint8_t ownPlayFlags = 0;  // used while no PlayStateFlags are bound

  void Reset() { *this = MapView{}; }
  uint8_t& PlayFlags() { return playStateFlags ? *playStateFlags : ownPlayFlags; }
};
MapView& TheMapView();

// A zoom from outside (settings, saves): 0..2, anything else 0.
int SanitizeZoom(int zoom);
// Pulls (x, y) into the origin limits of a zoom and makes y even.
void ClampOrigin(int zoom, int& x, int& y);

// ---------------------------------------------------------------------------
// Redrawing

// Fills the map area with colour 7, shows the wanted origin, full redraw.
void RedrawMapView();
void RedrawMapViewInGame();
// Full redraw at the shown origin without clearing.
void RedrawMapCellsInGame();
// Dirty-cell pass at the shown origin.
void RefreshMapView();
void RefreshMapViewInGame();
// Frame off, scroll redraw from the shown to the wanted origin, frame on.
void ScrollMapView();
void ScrollMapViewInGame();
// Frame off, RedrawMapView, the staggered overview at column 63 row 25 with
// every owner's cities in colour 3, frame on.
void RedrawMapAndOverview();
// XORs (colour 15) the view frame on the overview map at the shown origin.
void DrawViewRectOnOverview();
// XORs the frame of a zoom with origin (x, y).
void DrawOverviewFrameAt(int zoom, int x, int y);

// ---------------------------------------------------------------------------
// Moving the view

void SetMapZoom(int zoom);
// Codes 2 up, 3 down, 4 left, 5 right (small step), 6..9 the same by the
// big step. The in-game form returns 1 when the repeat limiter refuses.
int ScrollMapByCodeInGame(int code);
int ScrollMapByCode(int code);
void CentreViewOnCell(int x, int y);
void EnsureHexRangeVisibleInGame(int x1, int y1, int x2, int y2);
void EnsureHexRangeVisible(int x1, int y1, int x2, int y2);
// Sets the redraw bit of every highlighted cell in the view.
void MarkVisibleReachable();
// -1 when a change is already pending or the hex is outside the view, else
// sets the pending bit and returns 0.
int FlagRedrawIfCellInView(int x, int y);

// ---------------------------------------------------------------------------
// Positions

// The marker point of a hex in the view: 0, or -1 when it lies outside.
int CellToScreen(int x, int y, int& px, int& py);

// The marker arrow beside a hex of the view, its tip at the hex's centre:
// colour planes not 0 save the 5-column, 19-row rectangle there and draw the
// arrow; 0 restores the rectangle. 0, or -1 when the hex is outside the
// view (both forms accept relative positions 0 to 14, 29 or 59 by zoom).
int DrawHexMarkerInGame(int x, int y, int colourPlanes);
int DrawHexMarker(int x, int y, int colourPlanes);
// Text column and row of the marker rectangle of a hex; false outside.
bool HexMarkerPosition(int x, int y, int& column, int& row);

// The cursor hex as "X%2d,Y%2d" in the box at text column 71, row 2.
void DrawCursorCoordinates();


// Shows the prompt (Shift-JIS) in a bar over the top 20 rows and lets the
// player pick a highlighted hex: 1 + the unit's index when a visible unit
// stands there, 0 for a highlighted hex without one, -1 when cancelled or
// when the link requires it.
int PickMapHex(const char* prompt);

// Result of turning a page position into a hex.
struct PointerHex {
  int shape = 0;      // 0 outside, 1 map, 2..9 edge scroll, 11 map at zoom 2
  int column = 0;     // view column and row after the slope tests
  int row = 0;
  bool hasX = false;  // the column is a shown column on the map
  bool hasY = false;  // the row is a shown row on the map
  // A shown column or row whose hex lies beyond the map edge (the cursor
  // hex then becomes none).
  bool offMap = false;
  int hexX = -1, hexY = -1;
};
// The two twins differ at zoom 1 on the right edge: the preparation side
// (prepSide true) gives 9 for rows 4..21, the game side for rows 7..21.
// A hex beyond the map edge never comes out: hasX / hasY stay false.
PointerHex ClassifyPointer(int zoom, int originX, int originY, int px, int py, bool prepSide);

// Preparation side: the hex under the polled pointer into the cursor hex;
// 1 (zooms 0, 1) or 11 (zoom 2) inside, 2..9 at the edges, 0 for x >= 496.
int HexUnderMouse();
// Classifies a page point over the map view and moves the cursor hex to it
// (none when it lies off the map); the result is the pointer shape.
int ClassifyPointerToCursor(int px, int py, bool prepSide);
int HexUnderMouseAt(int px, int py);

}  // namespace dz
