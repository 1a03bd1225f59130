/*
 * Draws menu boxes with one click zone per row and runs the loop that moves the highlight by
 * pointer or keys until a row is chosen or the menu is left. The loop works on the zones that
 * opening writes from ClickZoneBase, so the box must be opened first. Closing needs the numbers
 * the box was drawn with, as it restores that same rectangle.
 */
#include "screen/menu_box.h"

#include "screen/input.h"
#include "screen/raster.h"
#include "screen/window_frame.h"
#include "screen/zones.h"
#include "screen/input.h"
#include "screen/input_wait.h"

namespace dz {

namespace {

void ResetPointerShape() {
  if (Input().cachedCursorKind != 0) {
    Input().cachedCursorKind = 0;
    SetCursorKind(0);
  }
}

void WriteRowZones(int column, int y, int width, int n, int firstTop, int pitch) {
  const int base = ClickZones().ClickZoneBase;
  ClearClickZones(base);
  // With firstTop 6 and pitch 20, row 2 covers y + 46 to y + 65 and row 3 starts at y + 66; pitch
  // 21 leaves one pixel row free for a rule.
  for (int k = 0; k < n; ++k)
    SetClickZone(base + k, 8 * column + 4, y + firstTop + pitch * k, 8 * (column + width) - 12,
                 y + firstTop + 19 + pitch * k);
}

}  // namespace

int HoverFollower::Track(const WidgetPolicy& p, int current, bool sticky) {
  const HostPoint pt = Input().polledPointer;
  // A pointer at rest changes nothing, so it does not pull the highlight back from a row chosen by
  // key.
  if (seen_ && pt.x == x_ && pt.y == y_) return current;
  seen_ = true;
  x_ = pt.x;
  y_ = pt.y;
  return TrackZoneHoverWith(p, current, sticky);
}

int OpenMenuBoxWith(const WidgetPolicy& p, int column, int y, int width, int n) {
  if (!p.map) {
    // Moves the box left until it ends at the last column; the caller must draw and close with the
    // returned column.
    if (column + width >= kTextColumns) column = kTextColumns - width;
    ResetPointerShape();
  }
  ClickZones().ZoneHighlightColour = 7;
  DrawWindowFrameWith(p, column, y, width, 20 * n + 18);
  WriteRowZones(column, y, width, n, 6, 20);
  return column;
}

void MapOpenMenuBox(int column, int y, int width, int n) { OpenMenuBoxWith(kMapWidgets, column, y, width, n); }
int OpenMenuBox(int column, int y, int width, int n) { return OpenMenuBoxWith(kGeneralWidgets, column, y, width, n); }

void CloseMenuBox(int column, int y, int width, int n) { RestoreScreenRect(column, y, width, 20 * n + 18); }

void OpenRuledMenuBox(int column, int y, int width, int n) {
  ClickZones().ZoneHighlightColour = 7;
  DrawWindowFrame(column, y, width, 21 * n + 37);
  const int xl = 8 * column + 4, xr = 8 * (column + width) - 12;
  DrawLine(xl, y + 25, xr, y + 25, 0, kDrawSet);
  DrawLine(8 * column + 2, y + 26, 8 * (column + width) - 10, y + 26, 15, kDrawSet);
  for (int k = 0; k < n; ++k) DrawLine(xl, y + 27 + 21 * k, xr, y + 27 + 21 * k, 0, kDrawSet);
  WriteRowZones(column, y, width, n, 28, 21);
}

void CloseRuledMenuBox(int column, int y, int width, int n) { RestoreScreenRect(column, y, width, 21 * n + 37); }

int RunMenuSelectionWith(const WidgetPolicy& p, int current, int count) {
  HoverFollower hover;
  for (;;) {
    int code = PollWidgetInput(p);
    while (code == 0) {
      if (ServeLinkWhileIdle(p)) return -1;
      current = hover.Track(p, current);
      code = PollWidgetInput(p);
    }
    const int high = (code >> 8) & 0xFF;
    switch (high) {
      case 0:
      case 255:
        WidgetLeaveAlert(p, true);
        return -1;
      case 28:
        if (current >= 0) {
          WidgetLeaveAlert(p, false);
          return current;
        }
        break;
      case 58:
      case 67:
        // The first call takes the highlight off and the second puts it on the new row. Up from
        // row 0 leads to -1, no row, where a confirm is ignored.
        HighlightZoneChecked(current);
        if (current >= 0) --current;
        HighlightZoneChecked(current);
        break;
      case 61:
      case 75:
        HighlightZoneChecked(current);
        // From -1 this goes to row 0; at the last row current stays, and the two highlight calls
        // cancel out.
        if (current < count - 1) ++current;
        HighlightZoneChecked(current);
        break;
      default:
        break;
    }
  }
}

int MapRunListSelection(int current, int count) { return RunMenuSelectionWith(kMapWidgets, current, count); }
int RunMenuSelection(int current, int count) { return RunMenuSelectionWith(kGeneralWidgets, current, count); }

}  // namespace dz
