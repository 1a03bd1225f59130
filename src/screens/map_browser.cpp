// The ten-row browser of maps and saved games on the preparation screen.
#include <cstdio>
#include <cstring>

#include "corps/corps_slots.h"
#include "corps/gamefile_load.h"
#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/list_window.h"
#include "screen/message_box.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/window_frame.h"
#include "screen/zones.h"
#include "screens/setup_steps.h"
#include "shell/link_iface.h"
#include "shell/pages.h"
#include "shell/res_strings.h"
#include "shell/wait_scope.h"

namespace dz {

namespace {

constexpr int kRows = 10;
constexpr int kZoneUp = 10, kZoneDown = 11, kZoneBar = 12;
constexpr int RowTop(int r) { return 57 + 20 * r; }
constexpr int kRowHeight = 17;  // a row clears x 26 to 620 of 17 pixel rows
constexpr int kRowLeft = 26, kRowRight = 621;
// The window: rows 20 to 243 would end above the last list row (237 to
// 253) and leave it on the screen after the window closes, so the frame
// reaches down to row 259.
constexpr int kWindowTop = 20, kWindowRows = 240;

// The rules between the columns (number, kind, map name, comment, date),
// from the heading bar down through the last row.
constexpr int kRuleX[] = {52, 92, 228, 492};
constexpr int kRuleTop = 46, kRuleBottom = 253, kRuleColour = 7;

void DrawRules(int y0, int y1) {
  for (int x : kRuleX) DrawLine(x, y0, x, y1, kRuleColour, kDrawSet);
}

struct Browser {
  MapDirectoryEntry entries[kMapDirectoryRows] = {};
  int count = 0;
  int first = 0;
};

void DrawRows(const Browser& b, int from, int to) {
  for (int r = from; r < to; ++r) {
    const int y = RowTop(r);
    FillRectPixels(kRowLeft, y, kRowRight, y + kRowHeight, 0, kDrawSet);
    DrawRules(y, y + kRowHeight - 1);
    const int n = b.first + r;
    if (n >= b.count) continue;
    const MapDirectoryEntry& e = b.entries[n];
    const int colour = (e.kind & 8) ? 1 : 15;
    char num[16];
    std::snprintf(num, sizeof num, "%2d", n + 1);
    DrawTextAt(4, y, num, kTextPlain, colour);
    if (e.kind == 0) continue;
    const int kind = e.kind & 3;
    DrawTextAt(7, y, LoadResString(kind == 1 ? kStrBrowserMap : kind == 2 ? kStrBrowserGame : kStrBrowserNon).c_str(),
               kTextPlain, colour);
    DrawTextN(12, y, reinterpret_cast<const char*>(e.mapName), 16, kTextPlain, colour);
    DrawTextN(29, y, reinterpret_cast<const char*>(e.comment), 32, kTextPlain, colour);
    char date[24];
    std::snprintf(date, sizeof date, "%02d.%02d.%02d %02d:%02d", e.saveDate[0] % 100, e.saveDate[1] % 100,
                  e.saveDate[2] % 100, e.saveDate[3] % 100, e.saveDate[4] % 100);
    DrawTextAt(62, y, date, kTextPlain, colour);
  }
  RequestRedraw();
}

int BarZone() { return ClickZones().ClickZoneBase + kZoneBar; }

void DrawFrame(const Browser& b) {
  DrawWindowFrame(1, kWindowTop, 78, kWindowRows);
  const int base = ClickZones().ClickZoneBase;
  ClearClickZones(base);
  DrawTextAt(31, 26, LoadResString(kStrBrowserTitle).c_str(), kTextBold, 15);
  DrawTextAt(1, 60, LoadResString(kStrBrowserUp).c_str(), kTextPlain, 15);
  DrawTextAt(1, 224, LoadResString(kStrBrowserDown).c_str(), kTextPlain, 15);
  FillRectPixels(26, 46, 621, 55, 15, kDrawSet);
  DrawSmallText(32, 47, LoadResString(kStrBrowserHeadNo).c_str(), 0);
  DrawSmallText(232, 47, LoadResString(kStrBrowserHeadComment).c_str(), 0);
  DrawSmallText(496, 47, LoadResString(kStrBrowserHeadDate).c_str(), 0);
  DrawRules(kRuleTop, kRuleBottom);
  for (int r = 0; r < kRows; ++r) SetClickZone(base + r, 26, RowTop(r), 620, RowTop(r) + 16);
  SetClickZone(base + kZoneUp, 12, 46, 22, 90);
  SetClickZone(base + kZoneDown, 12, 210, 22, 253);
  SetClickZone(base + kZoneBar, 12 + kZoneNoHighlight, 94, 22, 206);
  DrawScrollThumb(b.first, b.count, kRows, BarZone());
  DrawRows(b, 0, kRows);
}

// Moves the thumb from the current first row to wanted.
void MoveThumb(Browser& b, int wanted) {
  DrawScrollThumb(b.first, b.count, kRows, BarZone());
  b.first = wanted;
  DrawScrollThumb(b.first, b.count, kRows, BarZone());
}

// Moves the first row to wanted (clamped) and redraws the rows.
void Scroll(Browser& b, int wanted, int zone) {
  const int top = b.count > kRows ? b.count - kRows : 0;
  if (wanted > top) wanted = top;
  if (wanted < 0) wanted = 0;
  if (wanted == b.first) return;
  HighlightZoneChecked(zone);
  MoveThumb(b, wanted);
  DrawRows(b, 0, kRows);
  HighlightZoneChecked(zone);
}

// Copies the pixels of browser row from onto row to (x 26 to 620, the
// part a row clears), leaving the frame and the gaps between the rows.
void MoveRow(int from, int to) {
  ScreenPage& pg = Pages().DrawPage();
  for (int i = 0; i < kRowHeight; ++i)
    std::memmove(pg.Row(RowTop(to) + i) + kRowLeft, pg.Row(RowTop(from) + i) + kRowLeft, kRowRight - kRowLeft);
}

// One entry back or on: the nine rows that stay are moved and only the
// new row is drawn. The highlighted row is taken off before and put back
// after.
void ScrollOne(Browser& b, int step, int zone) {
  HighlightZoneChecked(zone);
  MoveThumb(b, b.first + step);
  if (step > 0) {
    for (int r = 1; r < kRows; ++r) MoveRow(r, r - 1);
    DrawRows(b, kRows - 1, kRows);
  } else {
    for (int r = kRows - 2; r >= 0; --r) MoveRow(r, r + 1);
    DrawRows(b, 0, 1);
  }
  HighlightZoneChecked(zone);
}

// Keypad 8 and 2: the highlight one row up or down; past the top or the
// bottom row the page follows by one entry, never past the first or the
// last entry. Returns the highlighted zone.
int StepRow(Browser& b, int zone, int step) {
  const bool onRow = zone >= 0 && zone < kRows;
  if (step < 0) {
    if (!onRow) return zone;
    if (zone > 0) {
      HighlightZoneChecked(zone);
      HighlightZoneChecked(zone - 1);
      return zone - 1;
    }
    if (b.first > 0) ScrollOne(b, -1, zone);
    return zone;
  }
  if (!onRow) {
    HighlightZoneChecked(zone);
    HighlightZoneChecked(0);
    return 0;
  }
  if (b.first + zone + 1 >= b.count) return zone;
  if (zone < kRows - 1) {
    HighlightZoneChecked(zone);
    HighlightZoneChecked(zone + 1);
    return zone + 1;
  }
  ScrollOne(b, 1, zone);
  return zone;
}

// A file number, a map number plus 256 (a map while the corps is sortied),
// or -1.
int RunBrowser(Browser& b) {
  int zone = -1;
  WaitScope scope;
  for (;;) {
    const int code = PollInputKeysFirst();
    if (code == 0) {
      zone = TrackZoneHover(zone);
      continue;
    }
    if (code == kPollRightClick || code == kKeyEsc) {
      AlertPause(1);
      return -1;
    }
    switch ((code >> 8) & 0xFF) {
      case 0x36:
        Scroll(b, b.first + kRows, zone);
        continue;
      case 0x37:
        Scroll(b, b.first - kRows, zone);
        continue;
      case 0x3A:
        Scroll(b, b.first - 1, zone);
        continue;
      case 0x3D:
        Scroll(b, b.first + 1, zone);
        continue;
      case 0x43:
        zone = StepRow(b, zone, -1);
        continue;
      case 0x4B:
        zone = StepRow(b, zone, 1);
        continue;
      case 0x1C:
        break;
      default:
        continue;
    }
    const HostPoint p = Input().polledPointer;
    if (zone < 0 || HitTestZones(p.x, p.y) != zone) continue;
    if (zone == kZoneUp) {
      Scroll(b, b.first - 5, zone);
      continue;
    }
    if (zone == kZoneDown) {
      Scroll(b, b.first + 5, zone);
      continue;
    }
    if (zone == kZoneBar) {
      if (b.count < kRows) continue;
      // The drag leaves its thumb drawn at the new place; the thumb of
      // the old place is drawn again so that MoveThumb takes it off.
      const int to = DragScrollThumb(b.first, b.count, kRows, kZoneBar);
      if (to < 0) {
        AlertPause(1);
      } else if (to != b.first) {
        DrawScrollThumb(to, b.count, kRows, BarZone());
        DrawScrollThumb(b.first, b.count, kRows, BarZone());
        Scroll(b, to, zone);
      }
      continue;
    }
    if (zone >= kRows) continue;
    const int n = b.first + zone;
    if (n >= b.count) continue;
    const MapDirectoryEntry& e = b.entries[n];
    if (e.kind == 0) continue;
    if (!(e.kind & 8)) return e.number;
    if ((e.kind & 3) == 1) return e.number + 256;
  }
}

}  // namespace

int LoadMapOrGameFromList(SetupContext& c, int kindFilter) {
  Browser b;
  b.count = ScanMapFiles(*c.files, c.dataDirectory, 1, kindFilter, b.entries);
  if (b.count <= 0) {
    ShowMessageBox(LoadResString(kStrNoMapFiles).c_str());
    return -1;
  }
  DrawFrame(b);
  const int chosen = RunBrowser(b);
  RestoreScreenRect(1, kWindowTop, 78, kWindowRows);
  if (chosen < 0) return -1;
  int number = chosen;
  if (number >= 256) {
    // A map while the corps is sortied elsewhere: that sortie ends first.
    if (ConfirmBox(LoadResString(kStrCancelSortie).c_str(), 15, 150) != 0) return -1;
    if (Link().IsConnected()) Link().SendSetupRestart();
    if (ReturnSortiedUnits(c.userDirectory, c.Corps(), c.Flags(), 0) != 0) return -1;
    number -= 256;
  }
  if (LoadMapOrGameFile(*c.files, c.dataDirectory, number) != 0) {
    ShowMessageBox(LoadResString(kStrLoadFailed).c_str());
    return -1;
  }
  return 0;
}

}  // namespace dz
