#include "screens/file_list.h"

#include <cstring>

#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/list_window.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/window_frame.h"
#include "screen/zones.h"
#include "shell/pages.h"
#include "shell/res_strings.h"
#include "shell/wait_scope.h"

namespace dz {

namespace {

constexpr int kZoneUp = 10, kZoneDown = 11, kZoneBar = 12;
constexpr int kRowLeft = 26, kRowRight = 621;
// The rules between the columns (number, kind, map name, comment, date).
constexpr int kRuleX[] = {52, 92, 228, 492};
constexpr int kRuleTop = 46, kRuleColour = 7;

}  // namespace

int FileListWindow::BarZone() const { return ClickZones().ClickZoneBase + kZoneBar; }

void FileListWindow::DrawRules(int y0, int y1) const {
  for (int x : kRuleX) DrawLine(x, y0, x, y1, kRuleColour, kDrawSet);
}

void FileListWindow::Open() {
  DrawWindowFrameWith(*look_.widgets, 1, kFileListTop, 78, look_.windowRows);
  const int base = ClickZones().ClickZoneBase;
  ClearClickZones(base);
  DrawTextAt(look_.titleColumn, 26, LoadResString(look_.titleString).c_str(), kTextBold, 15);
  DrawTextAt(1, 60, LoadResString(look_.upString).c_str(), kTextPlain, 15);
  DrawTextAt(1, 224, LoadResString(look_.downString).c_str(), kTextPlain, 15);
  FillRectPixels(26, 46, 621, 55, 15, kDrawSet);
  DrawSmallText(32, 47, LoadResString(look_.headNoString).c_str(), 0);
  DrawSmallText(232, 47, LoadResString(look_.headCommentString).c_str(), 0);
  DrawSmallText(496, 47, LoadResString(look_.headDateString).c_str(), 0);
  // From the heading bar down through the last row.
  DrawRules(kRuleTop, RowTop(kFileListRows - 1) + kFileListRowHeight - 1);
  for (int r = 0; r < kFileListRows; ++r) SetClickZone(base + r, 26, RowTop(r), 620, RowTop(r) + 16);
  SetClickZone(base + kZoneUp, 12, 46, 22, 90);
  SetClickZone(base + kZoneDown, 12, 210, 22, 253);
  SetClickZone(base + kZoneBar, 12 + kZoneNoHighlight, 94, 22, 206);
  DrawScrollThumb(first_, entries_.Count(), kFileListRows, BarZone());
  DrawRows(0, kFileListRows);
}

void FileListWindow::Close() { RestoreScreenRect(1, kFileListTop, 78, look_.windowRows); }

void FileListWindow::DrawRows(int from, int to) {
  for (int r = from; r < to; ++r) {
    const int y = RowTop(r);
    FillRectPixels(kRowLeft, y, kRowRight, y + kFileListRowHeight, 0, kDrawSet);
    DrawRules(y, y + kFileListRowHeight - 1);
    entries_.DrawEntry(first_ + r, y);
  }
  RequestRedraw();
}

// Moves the thumb from the current first row to wanted.
void FileListWindow::MoveThumb(int wanted) {
  const int count = entries_.Count();
  DrawScrollThumb(first_, count, kFileListRows, BarZone());
  first_ = wanted;
  DrawScrollThumb(first_, count, kFileListRows, BarZone());
}

// Moves the first row to wanted (clamped) and redraws the rows.
void FileListWindow::Scroll(int wanted) {
  const int count = entries_.Count();
  const int top = count > kFileListRows ? count - kFileListRows : 0;
  if (wanted > top) wanted = top;
  if (wanted < 0) wanted = 0;
  if (wanted == first_) return;
  HighlightZoneChecked(zone_);
  MoveThumb(wanted);
  DrawRows(0, kFileListRows);
  HighlightZoneChecked(zone_);
}

namespace {

// Copies the pixels of list row from onto row to (the part a row clears),
// leaving the frame and the gaps between the rows.
void MoveRow(int fromTop, int toTop) {
  ScreenPage& pg = Pages().DrawPage();
  for (int i = 0; i < kFileListRowHeight; ++i)
    std::memmove(pg.Row(toTop + i) + kRowLeft, pg.Row(fromTop + i) + kRowLeft, kRowRight - kRowLeft);
}

}  // namespace

// One entry back or on: the nine rows that stay are moved and only the new
// row is drawn. The highlighted row is taken off before and put back after.
void FileListWindow::ScrollOne(int step) {
  HighlightZoneChecked(zone_);
  MoveThumb(first_ + step);
  if (step > 0) {
    for (int r = 1; r < kFileListRows; ++r) MoveRow(RowTop(r), RowTop(r - 1));
    DrawRows(kFileListRows - 1, kFileListRows);
  } else {
    for (int r = kFileListRows - 2; r >= 0; --r) MoveRow(RowTop(r), RowTop(r + 1));
    DrawRows(0, 1);
  }
  HighlightZoneChecked(zone_);
}

// Keypad 8 and 2: the highlight one row up or down; past the top or the
// bottom row the page follows by one entry, never past the first or the
// last entry.
void FileListWindow::StepRow(int step) {
  const bool onRow = zone_ >= 0 && zone_ < kFileListRows;
  int to = zone_;
  if (step < 0) {
    if (!onRow) return;
    if (zone_ == 0) {
      if (first_ > 0) ScrollOne(-1);
      return;
    }
    to = zone_ - 1;
  } else if (!onRow) {
    to = 0;
  } else {
    if (first_ + zone_ + 1 >= entries_.Count()) return;
    if (zone_ == kFileListRows - 1) {
      ScrollOne(1);
      return;
    }
    to = zone_ + 1;
  }
  HighlightZoneChecked(zone_);
  HighlightZoneChecked(to);
  zone_ = to;
}

int FileListWindow::Leave(int result) {
  HighlightZoneChecked(zone_);
  zone_ = -1;
  return result;
}

int FileListWindow::Run() {
  const WidgetPolicy& w = *look_.widgets;
  WaitScope scope;
  for (;;) {
    const int code = PollWidgetInput(w);
    if (code == 0) {
      zone_ = TrackZoneHoverWith(w, zone_, false);
      continue;
    }
    if (code == kPollRightClick || code == kKeyEsc) {
      AlertPause(1);
      return Leave(-1);
    }
    switch ((code >> 8) & 0xFF) {
      case 0x36:
        Scroll(first_ + kFileListRows);
        continue;
      case 0x37:
        Scroll(first_ - kFileListRows);
        continue;
      case 0x3A:
        Scroll(first_ - 1);
        continue;
      case 0x3D:
        Scroll(first_ + 1);
        continue;
      case 0x43:
        StepRow(-1);
        continue;
      case 0x4B:
        StepRow(1);
        continue;
      case 0x1C:
        break;
      default:
        continue;
    }
    const HostPoint p = Input().polledPointer;
    if (zone_ < 0 || HitTestZonesWith(w, p.x, p.y) != zone_) continue;
    if (zone_ == kZoneUp) {
      Scroll(first_ - 5);
      continue;
    }
    if (zone_ == kZoneDown) {
      Scroll(first_ + 5);
      continue;
    }
    const int count = entries_.Count();
    if (zone_ == kZoneBar) {
      if (count < kFileListRows) continue;
      // The drag leaves its thumb drawn at the new place; the thumb of the
      // old place is drawn again so that MoveThumb takes it off.
      const int to = DragScrollThumbWith(w, first_, count, kFileListRows, kZoneBar);
      if (to < 0) {
        AlertPause(1);
      } else if (to != first_) {
        DrawScrollThumb(to, count, kFileListRows, BarZone());
        DrawScrollThumb(first_, count, kFileListRows, BarZone());
        Scroll(to);
      }
      continue;
    }
    if (zone_ >= kFileListRows) continue;
    const int n = first_ + zone_;
    if (n >= count) continue;
    const int result = entries_.Choose(n);
    if (result >= 0) return Leave(result);
  }
}

}  // namespace dz
