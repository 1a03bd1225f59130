/*
 * Draws list windows on the page, lays their click zones from ClickZoneBase, runs the input loop
 * over them and drags the scroll thumb. Opening saves the covered area and sets the highlight
 * colour to 15; closing restores the area and sets 7, so an open needs the close of the same form
 * with the same numbers. The thumb functions read the bar's zone from the table, so the window
 * must be open first. The thumb is drawn by XOR: a second identical call removes it.
 */
#include "screen/list_window.h"

#include "screen/input.h"
#include "screen/menu_box.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/zones.h"
#include "shell/res_strings.h"
#include "screen/input.h"
#include "screen/input_wait.h"

namespace dz {

namespace {

void ResetPointerShape() {
  // SetCursorKind leaves the cached kind alone; if it were not cleared here, SetCursorKindCached
  // would skip a later request for the old shape.
  if (Input().cachedCursorKind != 0) {
    Input().cachedCursorKind = 0;
    SetCursorKind(0);
  }
}

// The parts both forms share: body, shadow, zones and rules of the rows.
void DrawListCommon(int column, int y, int width, int n, bool titled, int upString, int downString) {
  const int x0 = 8 * column, xr = 8 * (column + width), x1 = xr - 11;
  // The shadow ends three rows below y1. With y = 40 and five titled rows, y1 is 40 + 105 + 48 =
  // 193 and the shadow ends at 196, within the 159 rows from 40 to 198 that are saved.
  const int y1 = titled ? y + 21 * n + 48 : y + 20 * n + 30;
  FillRectPixels(x0, y, x1, y1, 15, kDrawSet);
  FillRectPixels(x1 + 1, y + 3, x1 + 3, y1 + 3, 0, kDrawSet);
  FillRectPixels(x0 + 3, y1 + 1, x1 + 3, y1 + 3, 0, kDrawSet);
  const int base = ClickZones().ClickZoneBase;
  ClearClickZones(base);
  if (titled) {
    FillRectPixels(x0 + 2, y + 2, x1 - 2, y + 21, 1, kDrawSet);
    FillRectPixels(x0 + 19, y + 24, x1 - 2, y + 44, 1, kDrawSet);
    FillRectPixels(x0 + 19, y + 46, x1 - 2, y1 - 4, 0, kDrawSet);
    FillRectPixels(x0 + 2, y + 24, x0 + 16, y1 - 4, 0, kDrawSet);
    DrawLine(x0 + 2, y + 66, x0 + 17, y + 66, 15, kDrawSet);
    DrawLine(x0 + 2, y1 - 45, x0 + 17, y1 - 45, 15, kDrawSet);
    DrawTextAt(column, y + 36, LoadResString(upString).c_str(), kTextBold, 15);
    DrawTextAt(column, y1 - 30, LoadResString(downString).c_str(), kTextBold, 15);
    // The flag is added to the left edge itself, so whoever uses this x0 as a coordinate must take
    // it off first.
    SetClickZone(base + kListZoneBar, x0 + 3 + kZoneNoHighlight, y + 68, x0 + 15, y1 - 47);
    SetClickZone(base + kListZoneUp, x0 + 3, y + 25, x0 + 15, y + 64);
    SetClickZone(base + kListZoneDown, x0 + 3, y1 - 43, x0 + 15, y1 - 5);
    for (int k = 0; k < n; ++k) {
      SetClickZone(base + kListZoneFirstRow + k, x0 + 20, y + 47 + 21 * k, xr - 14, y + 64 + 21 * k);
      DrawLine(x0 + 19, y + 45 + 21 * k, xr - 12, y + 45 + 21 * k, 15, kDrawSet);
    }
  } else {
    FillRectPixels(x0 + 19, y + 2, x1 - 2, y1 - 4, 0, kDrawSet);
    FillRectPixels(x0 + 2, y + 2, x0 + 16, y + 42, 0, kDrawSet);
    FillRectPixels(x0 + 2, y + 46, x0 + 16, y1 - 46, 0, kDrawSet);
    FillRectPixels(x0 + 2, y1 - 42, x0 + 16, y1 - 2, 0, kDrawSet);
    DrawTextAt(column, y + 14, LoadResString(upString).c_str(), kTextBold, 15);
    DrawTextAt(column, y1 - 30, LoadResString(downString).c_str(), kTextBold, 15);
    SetClickZone(base + kListZoneBar, x0 + 3 + kZoneNoHighlight, y + 47, x0 + 15, y1 - 47);
    SetClickZone(base + kListZoneUp, x0 + 3, y + 3, x0 + 15, y + 41);
    SetClickZone(base + kListZoneDown, x0 + 3, y1 - 41, x0 + 15, y1 - 3);
    for (int k = 0; k < n; ++k) {
      SetClickZone(base + kListZoneFirstRow + k, x0 + 20, y + 26 + 20 * k, xr - 15, y + 44 + 20 * k);
      DrawLine(x0 + 19, y + 25 + 20 * k, xr - 13, y + 25 + 20 * k, 15, kDrawSet);
    }
  }
}

}  // namespace

void OpenListBox(int column, int y, int width, int n) {
  ClickZones().ZoneHighlightColour = 15;
  // Saved before drawing, or closing would bring the window itself back. The height of 20 * n + 34
  // just reaches the last shadow row, y + 20 * n + 33.
  SaveScreenRect(column, y, width, 20 * n + 34);
  DrawListCommon(column, y, width, n, false, 2830, 2831);
  ResetPointerShape();
}

void OpenTitledListBoxWith(const WidgetPolicy& p, int column, int y, int width, int n) {
  ClickZones().ZoneHighlightColour = 15;
  SaveScreenRect(column, y, width, 21 * n + 54);
  DrawListCommon(column, y, width, n, true, p.upArrowString, p.downArrowString);
  ResetPointerShape();
}

void OpenTitledListBox(int column, int y, int width, int n) {
  OpenTitledListBoxWith(kGeneralWidgets, column, y, width, n);
}
void MapOpenTitledListBox(int column, int y, int width, int n) {
  OpenTitledListBoxWith(kMapWidgets, column, y, width, n);
}

void CloseListBox(int column, int y, int width, int n) {
  RestoreScreenRect(column, y, width, 20 * n + 34);
  ClickZones().ZoneHighlightColour = 7;
}

void CloseTitledListBox(int column, int y, int width, int n) {
  RestoreScreenRect(column, y, width, 21 * n + 54);
  ClickZones().ZoneHighlightColour = 7;
}

void DrawScrollThumb(int first, int total, int visible, int zone) {
  if (total < 1 || zone < 0 || zone >= kClickZoneCount) return;
  const ClickZone& z = ClickZones().ClickZoneTable[zone];
  // A list of three rows or fewer has a bar of no height: nothing to draw.
  if (z.y1 <= z.y0) return;
  const int x0 = (z.x0 & kZoneNoHighlight) ? z.x0 - kZoneNoHighlight : z.x0;
  const unsigned span = static_cast<unsigned>(z.y1 - z.y0);
  int shown = total - first < visible ? total - first : visible;
  if (shown < 0) shown = 0;
  // For a bar from 100 to 200, 50 entries, 10 visible and first = 20, top is 140 and bottom 159.
  // With 1000 entries, 5 visible and first = 0, bottom is 99, above top, and nothing is drawn.
  const int top = z.y0 + static_cast<int>(static_cast<unsigned>(first) * span / static_cast<unsigned>(total));
  const int bottom =
      z.y0 + static_cast<int>(static_cast<unsigned>(first + shown) * span / static_cast<unsigned>(total)) - 1;
  if (bottom < top) return;
  FillRectPixels(x0, top, z.x1, bottom + 1, 6, kDrawXor);
}

int RunPagedListNavWith(const WidgetPolicy& p, int current) {
  HoverFollower hover;
  for (;;) {
    int code = PollWidgetInput(p);
    while (code == 0) {
      if (ServeLinkWhileIdle(p)) return kListCancel;
      current = hover.Track(p, current);
      code = PollWidgetInput(p);
    }
    const int high = (code >> 8) & 0xFF;
    // Takes the highlight off a row before a scrolling result is returned; an arrow zone is left
    // as it is.
    auto dropRowHighlight = [&] {
      if (current >= kListZoneFirstRow) HighlightZoneChecked(current);
    };
    switch (high) {
      case 0:
      case 255:
        WidgetLeaveAlert(p, true);
        return kListCancel;
      case 28:
        // A confirm with no zone chosen is ignored and the loop polls on.
        if (current < 0) break;
        if (current == kListZoneUp || current == kListZoneDown) HighlightZoneChecked(current);
        WidgetLeaveAlert(p, false);
        return current;
      case 58:
      case 67:
        dropRowHighlight();
        return kListZoneUp;
      case 61:
      case 75:
        dropRowHighlight();
        return kListZoneDown;
      case 0x36:
        dropRowHighlight();
        return kListPageUp;
      case 0x37:
        dropRowHighlight();
        return kListPageDown;
      default:
        break;
    }
  }
}

int RunPagedListNav(int current) { return RunPagedListNavWith(kGeneralWidgets, current); }
int MapRunPagedListNav(int current) { return RunPagedListNavWith(kMapWidgets, current); }

int DragScrollThumbWith(const WidgetPolicy& p, int first, int total, int visible, int zone) {
  if (total <= 0) return -1;
  const int index = ClickZones().ClickZoneBase + zone;
  if (zone < 0 || index < 0 || index >= kClickZoneCount) return -1;
  const ClickZone z = ClickZones().ClickZoneTable[index];
  const int x0 = (z.x0 & kZoneNoHighlight) ? z.x0 - kZoneNoHighlight : z.x0;
  // Lifts the confinement on every way out below.
  struct Release {
    ~Release() { ClipCursorToPageRect(0, 0, 639, 399); }
  } release;
  ClipCursorToPageRect(x0, z.y0, z.x1 - 1, z.y1 - 1);
  int drawn = first;
  bool havePrev = false;
  HostPoint prev{};
  for (;;) {
    int x = 0, y = 0;
    const int buttons = ReadMouse(x, y);
    Input().polledPointer = {x, y};
    if ((buttons & 3) == 0) return drawn == first ? -1 : drawn;
    // Leaving the bar gives the drag up: the moved thumb is XORed out and the one at first put
    // back, which relies on the caller having drawn it there.
    if (HitTestZonesWith(p, x, y) != zone) {
      if (drawn != first) {
        DrawScrollThumb(drawn, total, visible, index);
        DrawScrollThumb(first, total, visible, index);
      }
      return -1;
    }
    // The first round computes a position even without movement, so a press on the bar can move
    // the thumb at once.
    if (!havePrev || x != prev.x || y != prev.y) {
      havePrev = true;
      prev = {x, y};
      // Puts the middle of the thumb at the pointer. For a bar from 100 to 200 with 50 entries, 10
      // of them visible, y = 150 gives 5000 / 201 = 24, less 5 = 19. The factor 100 keeps
      // precision in the whole-number division, and the added 1 keeps the divisor from being 0 for
      // a very long list.
      int pos = (y - z.y0) * 100 / ((z.y1 - z.y0) * 100 / total + 1) - visible / 2;
      // The end is checked before 0, because a list shorter than the window makes total - visible
      // negative.
      if (visible + pos >= total) pos = total - visible;
      if (pos < 0) pos = 0;
      if (pos != drawn) {
        DrawScrollThumb(drawn, total, visible, index);
        DrawScrollThumb(pos, total, visible, index);
        drawn = pos;
      }
    }
  }
}

int DragScrollThumb(int first, int total, int visible, int zone) {
  return DragScrollThumbWith(kGeneralWidgets, first, total, visible, zone);
}
int MapDragScrollThumb(int first, int total, int visible, int zone) {
  return DragScrollThumbWith(kMapWidgets, first, total, visible, zone);
}

}  // namespace dz
