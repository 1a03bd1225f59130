/*
 * Shows the logged news in full-screen lists, for the whole log or for one unit, and edits the
 * mask of hidden kinds. Both viewers gather log indices into a NewsList and hand it to
 * RunNewsList, which pages through it; for a unit, Shift leads to a trace on the overview map
 * instead. The lists hold indices, not events, so the log must not shift while one is open. The
 * log viewer filters with a private copy of the mask, while RunNewsFilterChooser changes the bound
 * one.
 */
#include "screens/news_viewers.h"

#include <algorithm>

#include "records/news_event.h"
#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/list_window.h"
#include "screen/menu_box.h"
#include "screen/message_box.h"
#include "screen/picture.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/zones.h"
#include "screens/news_log.h"
#include "shell/res_strings.h"
#include "world/mapview.h"
#include "world/overview.h"
#include "world/world_state.h"

namespace dz {

namespace {

constexpr int kListLines = 20;
// A step is half a page, so ten lines stay in view after it.
constexpr int kListStep = 10;

bool IsCancel(int code) { return code == kPollRightClick || code == kKeyEsc; }
bool ShiftHeld() { return (ReadModifierKeys() & kModShift) != 0; }

const NewsLogRecords* Log() { return TheNews().t.log; }

// Sets or clears PlayStateFlags bits for the life of a viewer.
class PlayFlagScope {
 public:
  explicit PlayFlagScope(uint8_t bits) : flags_(TheMapView().playStateFlags), bits_(bits) {
    if (flags_) {
      // Remembers which of the bits were already set, so that a scope inside another one does not
      // clear them when it ends.
      had_ = *flags_ & bits_;
      *flags_ |= bits_;
    }
  }
  ~PlayFlagScope() {
    // Only the scope's own bits go back to their old state; changes made to other bits in the
    // meantime are kept.
    if (flags_) *flags_ = static_cast<uint8_t>((*flags_ & ~bits_) | had_);
  }
  PlayFlagScope(const PlayFlagScope&) = delete;
  PlayFlagScope& operator=(const PlayFlagScope&) = delete;

 private:
  uint8_t* flags_;
  uint8_t bits_;
  uint8_t had_ = 0;
};

void DrawListFrame() {
  FillRectCells(2, 0, 78, 19, 1, kDrawSet);
  DrawBoxOutline(0, 0, 16, 399, 15, kDrawSet);
  DrawTextAt(0, 10, LoadResString(kStrListUp).c_str(), kTextPlain, 15);
  DrawTextAt(0, 370, LoadResString(kStrListDown).c_str(), kTextPlain, 15);
  // The two lines split the left strip into the up field, the bar and the down field. RunNewsList
  // sets its click zones to the same borders.
  DrawLine(0, 40, 16, 40, 15, kDrawSet);
  DrawLine(0, 360, 16, 360, 15, kDrawSet);
  DrawTextAt(7, 1, LoadResString(kStrListHeading).c_str(), kTextBoldShadow, 15);
}

// Draws only the text; when a state changes, the caller must clear the old one first.
void DrawFilterState(int row, bool hidden) {
  DrawTextAt(37, 68 + 20 * row, LoadResString(hidden ? kStrFilterHidden : kStrFilterShown).c_str(),
             kTextBoldShadow, 15);
}

const uint8_t* TypeIcon(int type) {
  const WorldState* w = TheNews().t.world;
  if (!w || type < 0 || type >= kUnitTypeCount) return nullptr;
  return w->unitTypes.rows[type].icon;
}

}  // namespace

// ---------------------------------------------------------------- lists

int ListShownNews(uint16_t mask, NewsList& list) {
  // Unused places hold -1, which DrawNewsListPage skips. The indices keep log order, oldest first.
  list.fill(-1);
  const NewsLogRecords* log = Log();
  int n = 0;
  for (int i = 0; log && i < kNewsLogEvents && log->events[i].kind != 0; ++i)
    if (!NewsKindHidden(mask, log->events[i].kind)) list[n++] = static_cast<int16_t>(i);
  return n;
}

int ListUnitNews(int unit, NewsList& list) {
  list.fill(-1);
  const NewsLogRecords* log = Log();
  int n = 0;
  for (int i = 0; log && i < kNewsLogEvents && log->events[i].kind != 0; ++i) {
    const NewsEvent& e = log->events[i];
    // The unit may stand on either side of an event, and one event enters the list once.
    if (e.unit == unit || e.otherUnit == unit) list[n++] = static_cast<int16_t>(i);
  }
  return n;
}

// Each byte is 0 for a unit without news, else its type plus one, so that type 0 can be told from
// none: type 4 is stored as 5. The oldest event that names a unit decides its type, since a filled
// place is not overwritten.
void BuildNewsUnitTable(uint8_t table[200]) {
  std::fill(table, table + kUnitCount, uint8_t{0});
  const NewsLogRecords* log = Log();
  for (int i = 0; log && i < kNewsLogEvents && log->events[i].kind != 0; ++i) {
    const NewsEvent& e = log->events[i];
    // Indices and types outside the tables never enter (an event that was
    // not checked on its way in cannot write past the table).
    if (e.unit < kUnitCount && table[e.unit] == 0 && e.unitType < kUnitTypeCount)
      table[e.unit] = static_cast<uint8_t>(e.unitType + 1);
    if (e.otherUnit < kUnitCount && table[e.otherUnit] == 0 && e.otherType < kUnitTypeCount)
      table[e.otherUnit] = static_cast<uint8_t>(e.otherType + 1);
  }
}

// ---------------------------------------------------------------- log list

void DrawNewsListPage(int first, const NewsList& list) {
  const NewsLogRecords* log = Log();
  for (int k = 0; k < kListLines; ++k) {
    const int y = 20 + 19 * k;
    // Every line is cleared even when no event follows, so a short last page leaves nothing of the
    // page before. The last line starts at 20 + 19 * 19 = 381 and fills the screen down to 399.
    FillRectCells(3, y, 77, 19, 0, kDrawSet);
    const int at = first + k;
    if (!log || at < 0 || at >= static_cast<int>(list.size())) continue;
    const int entry = list[static_cast<size_t>(at)];
    if (entry >= 0 && entry < kNewsLogEvents && log->events[entry].kind != 0)
      FormatNewsEntry(3, y + 2, entry, kNewsPartsAll);
  }
  RequestRedraw();
}

void RunNewsList(const NewsList& list, int n) {
  PlayFlagScope viewer(kPlayViewerOpen);
  ClickZoneState& zones = ClickZones();
  const int base = zones.ClickZoneBase;
  ShowBlankPage1();
  const int last = LastNewsListFirst(n);
  ClearClickZones(base);
  // The highlight colour is shared by all zones; it is set to 7 again on the way out.
  zones.ZoneHighlightColour = 15;
  DrawListFrame();
  SetClickZone(base + kListZoneBar, 2 + kZoneNoHighlight, 42, 14, 358);
  SetClickZone(base + kListZoneUp, 2, 2, 14, 38);
  SetClickZone(base + kListZoneDown, 2, 362, 14, 397);
  int first = 0;
  DrawNewsListPage(first, list);
  DrawScrollThumb(first, n, kListLines, base + kListZoneBar);
  int hover = -1;
  for (;;) {
    const int code = PollInput();
    // The hover is brought up to date before the code is looked at, so a click acts on the zone
    // now under the pointer.
    hover = MapTrackZoneHover(hover);
    if (code == 0) continue;
    if (IsCancel(code)) {
      // Waits until the closing click is released, so that the button is not still down when the
      // caller goes on.
      WaitButtonsReleased();
      ResetPagesToZero();
      zones.ZoneHighlightColour = 7;
      return;
    }
    int wanted = first;
    if (code == kPollLeftClick) {
      if (hover == kListZoneBar) {
        // A drag gives the new first line directly, or -1 when there is none to take, and skips
        // the stepping below.
        const int got = MapDragScrollThumb(first, n, kListLines, kListZoneBar);
        if (got == -1) {
          AlertPause(1);
        } else {
          first = got;
          DrawNewsListPage(first, list);
        }
        continue;
      }
      if (hover == kListZoneUp) wanted = std::max(first - kListStep, 0);
      if (hover == kListZoneDown) wanted = std::min(first + kListStep, last);
    } else if (code == kKeyUp) {
      wanted = std::max(first - (ShiftHeld() ? 2 * kListStep : kListStep), 0);
    } else if (code == kKeyDown) {
      wanted = std::min(first + (ShiftHeld() ? 2 * kListStep : kListStep), last);
    }
    if (wanted != first) {
      AlertPause(0);
      // This call still uses the old position and takes the old thumb off, so it must come before
      // first changes; the later one draws the new thumb.
      DrawScrollThumb(first, n, kListLines, base + kListZoneBar);
      first = wanted;
      DrawNewsListPage(first, list);
      DrawScrollThumb(first, n, kListLines, base + kListZoneBar);
    }
  }
}

void RunNewsLogViewer() {
  if (!NewsTablesBound()) return;
  // A copy: filtering from within this viewer leaves the bound mask as it was.
  uint16_t mask = *TheNews().t.hidden;
  for (;;) {
    NewsList list;
    const int n = ListShownNews(mask, list);
    // An empty list still reaches the Shift test below, so the filter can be opened even when
    // every kind is hidden.
    if (n == 0)
      MapShowMessageBox(kStrNoNews);
    else
      RunNewsList(list, n);
    // Shift held as the list closes: the filter on this viewer's own mask.
    if (!ShiftHeld()) return;
    mask = EditNewsFilter(mask);
  }
}

// ---------------------------------------------------------------- by unit

int NewsUnitCellAt(int x, int y) {
  // The origin lies one cell left of and above the grid, which starts at 76, 110. Division rounds
  // toward zero, so measuring from the grid itself would count points just outside as cell 0. The
  // point 130, 135 gives e = 3 and g = 2, which is cell 22.
  const int e = (x - 52) / 24;
  const int g = (y - 90) / 20;
  if (e < 1 || e > 20 || g < 1 || g > 10) return -1;
  return e - 1 + 20 * (g - 1);
}

void DrawNewsUnitHover(int cell, int x0, int y0, int width, int height) {
  if (cell < 0) return;
  const int gx = x0 + width * (cell % 20);
  const int gy = y0 + height * (cell / 20);
  // Drawn by XOR, so a second call with the same cell removes the mark.
  FillRectPixels(gx + 2, gy, gx + width - 4, gy + height - 2, 7, kDrawXor);
}

// Returns the chosen unit, whose number is also its cell, or -1 on cancel. Both ways out restore
// the saved rectangle.
int ChooseNewsUnit(const uint8_t table[200]) {
  SaveScreenRect(8, 100, 63, 220);
  DrawFrameBoxNoRefresh(8, 100, 61, 197, 1);
  for (int i = 0; i < kUnitCount; ++i) {
    // Three text columns are the 24 pixels of a cell, so the icons line up with NewsUnitCellAt:
    // unit 22 is drawn at column 16, x = 128, inside cell 22.
    const int column = 10 + 3 * (i % 20);
    const int y = 112 + 20 * (i / 20);
    const uint8_t* icon = table[i] ? TypeIcon(table[i] - 1) : nullptr;
    if (icon)
      DrawArmyUnitIcon(column, y, icon, i / kUnitsPerArmy + 1);
    else
      DrawBoxOutline(8 * column - 1, y - 1, 8 * column + 16, y + 16, 15, kDrawSet);
  }
  RequestRedraw();
  int hover = -1;
  for (;;) {
    const int code = PollInput();
    const HostPoint pt = Input().polledPointer;
    const int cell = NewsUnitCellAt(pt.x, pt.y);
    if (cell != hover) {
      DrawNewsUnitHover(hover, 76, 110, 24, 20);
      DrawNewsUnitHover(cell, 76, 110, 24, 20);
      hover = cell;
      RequestRedraw();
    }
    if (code == 0) continue;
    if (IsCancel(code)) {
      RestoreScreenRect(8, 100, 63, 220);
      RequestRedraw();
      return -1;
    }
    if (code != kPollLeftClick || hover < 0) continue;
    // A unit without news or without an icon cannot be chosen; the chooser stays open.
    if (table[hover] == 0 || !TypeIcon(table[hover] - 1)) {
      AlertPause(1);
      continue;
    }
    RestoreScreenRect(8, 100, 63, 220);
    RequestRedraw();
    return hover;
  }
}

void TraceNewsUnitOnOverview(const NewsList& list, int n) {
  const NewsTables& t = TheNews().t;
  SaveScreenRect(14, 80, 55, 320);
  FillRectPixels(112, 80, 441, 349, 0, kDrawSet);
  DrawBoxOutline(112, 80, 442, 350, 15, kDrawSet);
  if (t.world) PaintOverviewMapPatterned(117, 87, 5, 4, t.world->map.terrain, 31);
  bool havePrevious = false;
  int px0 = 0, py0 = 0;
  for (int k = 0; k < n && k < static_cast<int>(list.size()); ++k) {
    const int entry = list[static_cast<size_t>(k)];
    if (!t.log || entry < 0 || entry >= kNewsLogEvents) continue;
    const NewsEvent& e = t.log->events[entry];
    // A skipped event does not break the trace: the next line starts from the last hex that was
    // drawn.
    if (!OnMapXY(e.x, e.y)) continue;  // only hexes of the map are traced
    // A hex takes 5 by 4 pixels, and odd rows are set 3 pixels to the right. Hex 10, 7 gives 118 +
    // 50 + 3 = 171 and 88 + 28 = 116.
    const int px = 118 + 5 * e.x + ((e.y & 1) ? 3 : 0);
    const int py = 88 + 4 * e.y;
    DrawBoxOutline(px - 1, py - 1, px + 1, py + 1, 15, kDrawSet);
    if (havePrevious) DrawLine(px0, py0, px, py, 15, kDrawSet);
    havePrevious = true;
    px0 = px;
    py0 = py;
  }
  RequestRedraw();
  WaitClickOrTimeout(0);
  AlertPause(0);
  RestoreScreenRect(14, 80, 55, 320);
  RequestRedraw();
}

void RunUnitNewsViewer() {
  if (!NewsTablesBound()) return;
  uint8_t table[kUnitCount];
  // One table serves all rounds of the loop; closing a list or trace leads back to the unit
  // chooser, and only cancelling there ends the viewer.
  BuildNewsUnitTable(table);
  for (;;) {
    const int unit = ChooseNewsUnit(table);
    if (unit < 0) return;
    NewsList list;
    const int n = ListUnitNews(unit, list);
    if (n == 0) continue;
    if (ShiftHeld())
      TraceNewsUnitOnOverview(list, n);
    else
      RunNewsList(list, n);
  }
}

// ---------------------------------------------------------------- filter

uint16_t EditNewsFilter(uint16_t mask) {
  MapOpenMenuBox(20, 60, 30, 14);
  for (int k = 0; k < 14; ++k) {
    DrawTextAt(22, 68 + 20 * k, LoadResString(kStrFilterLabels + k).c_str(), kTextBoldShadow, 15);
    DrawFilterState(k, (mask >> k) & 1);
  }
  RequestRedraw();
  int d = -1;
  for (;;) {
    d = MapRunListSelection(d, 14);
    if (d < 0) {
      CloseMenuBox(20, 60, 30, 14);
      return mask;
    }
    // The highlight is taken off while the row is repainted and put back at the end of the round.
    HighlightZoneChecked(d);
    mask = static_cast<uint16_t>(mask ^ (1u << d));
    if (d < 13) {
      FillRectCells(37, 66 + 20 * d, 11, 18, 1, kDrawSet);
      DrawFilterState(d, (mask >> d) & 1);
    } else {
      // Bit 13 has just been flipped, and its new value is spread over the whole mask: all hidden
      // or all shown. Every row is then redrawn.
      mask = (mask & kNewsFilterAllBit) ? 0xFFFF : 0;
      for (int k = 0; k < 14; ++k) {
        FillRectCells(37, 66 + 20 * k, 11, 18, 1, kDrawSet);
        DrawFilterState(k, (mask >> k) & 1);
      }
    }
    RequestRedraw();
    FlushInput();
    HighlightZoneChecked(d);
  }
}

void RunNewsFilterChooser() {
  if (!NewsTablesBound()) return;
  uint16_t& hidden = *TheNews().t.hidden;
  // Writes to the bound mask, so pop-up strips and log lists opened later follow the new choice.
  hidden = EditNewsFilter(hidden);
}

}  // namespace dz
