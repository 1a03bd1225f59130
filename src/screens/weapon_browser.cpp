/*
 * Runs a scrolling list of the weapon catalogue and opens a card for the line chosen. The first
 * run for a side counts the records and stores the count in shared state, and that count then
 * bounds the scrolling, the rows and the choice. RunWeaponDataBrowserFor holds the first visible
 * line and passes it to the drawing functions, which keep no position of their own. Rows are
 * loaded one at a time into the shared card slot, so whatever was in that slot before is lost with
 * each redraw. The two sides run the same loop and differ in widgets, strings, loader and the way
 * leftover input is cleared.
 */
#include "screens/weapon_browser.h"

#include <algorithm>

#include "platform/files.h"
#include "screen/input_wait.h"
#include "screen/list_window.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/zones.h"
#include "screens/screens_parts.h"
#include "screens/weapon_card.h"
#include "shell/file_access.h"
#include "shell/pages.h"
#include "shell/res_strings.h"
#include "world/weapons.h"
#include "world/world_state.h"

namespace dz {

namespace {

constexpr int kWindowColumn = 6, kWindowY = 30, kWindowWidth = 50;
constexpr int kRowsColumn = 9, kRowsY = 78;
constexpr int kAltitudeClasses = 6;

const WidgetPolicy& WidgetsOf(PanelSide side) { return side == PanelSide::kGame ? kMapWidgets : kGeneralWidgets; }

// Record n of the catalogue (header record 0 not counted), or false at the
// end of the file or on a failed read.
bool ReadCatalogueRecord(WorldState& w, FileHandle h, int n, uint8_t (&record)[kWeaponRecordSize]) {
  // Two ways to read: the world's own reader is given an offset worked out from n, while the file
  // handle just reads on from where it stands. The handle path ignores n, so calls must come in
  // the order 1, 2, 3, with the handle already past the header.
  if (w.readFile) return w.ReadFile(kWeaponFileName, WeaponRecordOffset(static_cast<uint32_t>(n)), record, kWeaponRecordSize);
  return ReadFileExact(h, record, kWeaponRecordSize) == 0;
}

void DrawThumb(int first, int count) {
  DrawScrollThumb(first, count, kWeaponBrowserLines, ClickZones().ClickZoneBase + kListZoneBar);
}

}  // namespace

WeaponBrowserState& TheWeaponBrowser() { return ScreensPart().weaponBrowser; }

int CountCatalogueWeapons(WorldState& w) {
  FileHandle h = kInvalidFileHandle;
  if (!w.readFile) {
    h = OpenDataFile(WithTrailingSlash(w.dataDirectory), kWeaponFileName, 0);
    if (h == kInvalidFileHandle) return -1;
    // Skips the header record. A failed seek counts as an empty catalogue, 0, and not as the -1 of
    // a file that does not open.
    if (FileSeek(h, static_cast<int32_t>(kWeaponRecordSize), 0) != kWeaponRecordSize) {
      FileClose(h);
      return 0;
    }
  }
  // A catalogue that ends without a zero record, or fills all 400
  // records, counts every record it holds.
  int n = 0;
  // The order of the loop's tests matters: the limit, then the read, then the first byte, which
  // means something only after a successful read. If record 4 is the first to begin with 0, the
  // count is 3.
  uint8_t record[kWeaponRecordSize];
  while (n < kWeaponCatalogueMax && ReadCatalogueRecord(w, h, n + 1, record) && record[0] != 0) ++n;
  // With the world's reader no file was opened, and the handle is still invalid.
  if (h != kInvalidFileHandle) FileClose(h);
  return n;
}

// With 40 weapons the last first line is 25: a page down from 15 stops at 25 and not 30, and a
// page up from 5 stops at 0. A result equal to first tells the caller that nothing has to be
// redrawn.
int WeaponListFirstAfter(int nav, int first, int count) {
  const int last = LastWeaponListFirst(count);
  switch (nav) {
    case kListZoneUp:
      return first >= 1 ? first - 1 : first;
    case kListZoneDown:
      return first < last ? first + 1 : first;
    case kListPageUp:
      return first >= 1 ? std::max(first - kWeaponBrowserLines, 0) : first;
    case kListPageDown:
      return std::min(first + kWeaponBrowserLines, last);
    default:
      return first;
  }
}

void DrawWeaponListRows(WorldState& w, PanelSide side, int column, int row, int first, int lines, int count) {
  const WeaponCardStrings& s = CardStrings(side);
  for (int k = 0; k < lines; ++k) {
    const int y = row + 21 * k, n = first + 1 + k;
    // Blanked before the record is loaded, so a line past the count or one whose load fails ends
    // up empty and shows nothing of the previous page.
    FillRectCells(column, y - 1, 45, 18, 0, kDrawSet);
    if (n < 1 || n > count || LoadCardWeapon(w, side, n, kCardSlot) != 0) continue;
    // A reference into the shared slot, good only until the next turn of the loop loads another
    // record there.
    const WeaponRecord& r = w.slots.slot[kCardSlot];
    DrawNumber(column, y, n, 3, kTextBold, 15);
    if (r.typeIndex < kUnitTypeCount) DrawFramedUnitIcon(column + 4, y, w.unitTypes.rows[r.typeIndex].icon, 15);
    DrawTextN(column + 7, y, reinterpret_cast<const char*>(r.shortName), 8, kTextPlain, 15);
    DrawNumber(column + 16, y, r.members, 2, kTextPlain, 15);
    DrawNumber(column + 19, y, r.memberStrength, 3, kTextPlain, 15);
    // The stored price is shown times ten: 250 appears as 2500.
    DrawNumberField(column + 23, y, 10u * r.price.get(), 6, kTextPlain, 15);
    // A class without a name of its own falls back to the first name, which keeps the string
    // number within the six.
    const int altitude = r.altitudeClass < kAltitudeClasses ? r.altitudeClass : 0;
    DrawTextAt(column + 30, y, LoadResString(s.altitude0 + altitude).c_str(), kTextPlain, 15);
    DrawNumber(column + 35, y, r.minutesPerHex, 3, kTextPlain, 15);
    DrawNumber(column + 39, y, r.packs[0].fuel.get(), 5, kTextPlain, 15);
  }
  RequestRedraw();
}

void OpenWeaponBrowserWindow(WorldState& w, PanelSide side, int count) {
  const WeaponCardStrings& s = CardStrings(side);
  OpenTitledListBoxWith(WidgetsOf(side), kWindowColumn, kWindowY, kWindowWidth, kWeaponBrowserLines);
  DrawTextAt(20, 34, LoadResString(s.title).c_str(), kTextBold, 15);
  DrawTextAt(9, 56, LoadResString(s.header).c_str(), kTextBold, 15);
  DrawWeaponListRows(w, side, kRowsColumn, kRowsY, 0, kWeaponBrowserLines, count);
  DrawThumb(0, count);
  RequestRedraw();
}

void CloseWeaponBrowserWindow() {
  CloseTitledListBox(kWindowColumn, kWindowY, kWindowWidth, kWeaponBrowserLines);
  RequestRedraw();
}

void ScrollWeaponList(WorldState& w, PanelSide side, int from, int to, int count) {
  // The old position comes first, then the new one; the caller must still pass the old first line
  // as from and change its own copy only afterwards.
  DrawThumb(from, count);
  DrawThumb(to, count);
  DrawWeaponListRows(w, side, kRowsColumn, kRowsY, to, kWeaponBrowserLines, count);
}

void RunWeaponDataBrowserFor(WorldState& w, PanelSide side) {
  const WidgetPolicy& p = WidgetsOf(side);
  // A reference into the shared state, so the assignment below is what keeps the count for the
  // next run. 0 stands for not yet counted, so an empty catalogue is counted again each time.
  uint16_t& count = TheWeaponBrowser().Count(side);
  if (count == 0) {
    const int n = CountCatalogueWeapons(w);
    // Leaves before any window is opened; the stored count stays 0 and the next run tries the file
    // again.
    if (n < 0) return;
    count = static_cast<uint16_t>(n);
  }
  OpenWeaponBrowserWindow(w, side, count);
  int first = 0;
  int hovered = -1;
  for (;;) {
    const int nav = RunPagedListNavWith(p, hovered);
    hovered = -1;
    if (nav == kListCancel) break;
    if (nav >= kListZoneFirstRow) {
      // Records are numbered from 1, hence the added one: with first at 15, the second row is
      // weapon 17. Rows below the last weapon open no card.
      const int n = first + nav - kListZoneFirstRow + 1;
      if (n <= count) ShowCatalogueWeaponCard(w, side, n);
      hovered = nav;  // the chosen line stays lit on the page under the card
      continue;
    }
    int wanted = first;
    if (nav == kListZoneBar) {
      // The drag leaves its thumb drawn where it ended: only the lines
      // follow.
      const int to = DragScrollThumbWith(p, first, count, kWeaponBrowserLines, kListZoneBar);
      // A negative result means no new position; a drag that ends on the same first line needs no
      // redraw either.
      if (to < 0) {
        AlertPause(1);
      } else if (to != first) {
        first = to;
        DrawWeaponListRows(w, side, kRowsColumn, kRowsY, first, kWeaponBrowserLines, count);
      }
    } else {
      wanted = WeaponListFirstAfter(nav, first, count);
      if (wanted != first) {
        ScrollWeaponList(w, side, first, wanted, count);
        first = wanted;
      }
    }
    // Reached after scrolling, but not after a card, which clears the leftover input itself before
    // it returns.
    if (side == PanelSide::kGame)
      FlushInput();
    else
      WaitButtonsReleased();
  }
  CloseWeaponBrowserWindow();
}

void RunWeaponDataBrowserInGame(WorldState& w) { RunWeaponDataBrowserFor(w, PanelSide::kGame); }
void RunWeaponDataBrowser(WorldState& w) { RunWeaponDataBrowserFor(w, PanelSide::kSetup); }

}  // namespace dz
