/*
 * Runs two modal list windows, one that buys a weapon into a unit record and one that pays to add
 * weapons to the purchasable list. Both draw their window once and then loop on RunPagedListNav:
 * scroll results go through Navigate and MoveList, row results are checked and acted on, and
 * cancel closes the window. A purchase changes the header and record passed in and leaves
 * committing them to the caller, while development works on a copy of the live header and commits
 * it after every weapon.
 */
#include "screens/purchase.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "screen/input_wait.h"
#include "screen/list_window.h"
#include "screen/message_box.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/zones.h"
#include "shell/pages.h"
#include "shell/res_strings.h"
#include "world/world_state.h"

namespace dz {

namespace {

enum : int {
  kStrPurchaseTitle = 11385,
  kStrPurchaseHeads = 11386,
  kStrOtherType = 11387,
  kStrSameWeapon = 11388,
  kStrReplace = 11389,
  kStrPurchaseEmpty = 11390,
  kStrListFull = 11391,
  kStrNothingToDevelop = 11392,
  kStrDevelopTitle = 11393,
  kStrDevelopHeads = 11394,
  kStrDeveloped = 11395,
  kStrListFullNow = 11396,
  kStrTimes = 11397,
};

// Columns are 8 pixels wide while tops are pixel rows. The row painters derive their right edge
// from these, for the purchase window 8 * (24 + 46) - 13 = 547, so moving a window also moves the
// strip its rows clear.
constexpr int kPurchaseColumn = 24, kPurchaseTop = 28, kPurchaseWidth = 46;
constexpr int kDevelopColumn = 20, kDevelopTop = 50, kDevelopWidth = 39;

void Say(int id) { ShowMessageBox(LoadResString(id).c_str()); }
// Navigation results and DragScrollThumb use zone numbers relative to the base; DrawScrollThumb
// wants the absolute one.
int BarZone() { return ClickZones().ClickZoneBase + kListZoneBar; }

// Clears all eight digit columns first, so that a shorter amount leaves no digits of the longer
// one before it.
void DrawFundsAt(int column, int y, int32_t funds) {
  FillRectCells(column, y - 1, 8, 17, 1, kDrawSet);
  DrawNumber(column, y, static_cast<int>(funds), 8, kTextBold, 15);
  RequestRedraw();
}

// One paged list: the first shown row after a navigation result, or -1
// when the result is not a move. count entries, rows a page.
int Navigate(int nav, int first, int count, int rows) {
  // The largest first row, 0 when the whole list fits. With 25 entries and 10 rows it is 15, so a
  // page down from 10 stops at 15 instead of 20.
  const int last = std::max(count - rows, 0);
  switch (nav) {
    case kListPageUp:
      return std::max(first - rows, 0);
    case kListPageDown:
      return std::min(first + rows, last);
    case kListZoneUp:
      return std::max(first - 1, 0);
    case kListZoneDown:
      return std::min(first + 1, last);
    case kListZoneBar: {
      const int to = DragScrollThumb(first, count, rows, kListZoneBar);
      // A failed drag still returns first, not -1, so the caller sees a move to the same place and
      // does not try the result as a row.
      if (to < 0) {
        AlertPause(1);
        return first;
      }
      // Undoes the drag's thumb at its new place and puts it back at the old one, because MoveList
      // expects to find it at first.
      DrawScrollThumb(to, count, rows, BarZone());
      DrawScrollThumb(first, count, rows, BarZone());
      return std::min(to, last);
    }
    default:
      return -1;
  }
}

// Drawing the thumb a second time at the same place removes it, so the old position must be drawn
// before first changes. Call this only while the thumb stands at first.
void MoveList(int& first, int to, int count, int rows) {
  DrawScrollThumb(first, count, rows, BarZone());
  first = to;
  DrawScrollThumb(first, count, rows, BarZone());
}

void DrawPurchaseWindow(SetupContext& c, const UserCorpsHeader& h, int first) {
  OpenTitledListBox(kPurchaseColumn, kPurchaseTop, kPurchaseWidth, kPurchaseRows);
  DrawTextAt(30, 32, LoadResString(kStrPurchaseTitle).c_str(), kTextBold, 15);
  DrawFundsAt(50, 32, h.funds.get());
  DrawTextAt(27, 54, LoadResString(kStrPurchaseHeads).c_str(), kTextPlain, 15);
  DrawPurchaseRows(c, h, 27, PurchaseRowTop(0), first, kPurchaseRows);
  DrawScrollThumb(first, kPurchasableWeapons, kPurchaseRows, BarZone());
}

}  // namespace

std::vector<uint8_t> ReadWeaponCatalogue(const SetupContext& c) {
  std::vector<uint8_t> cat;
  const std::string path = FindFileNoCase(c.dataDirectory, kWeaponFileName);
  if (path.empty() || !ReadWholeFile(path, cat, WeaponRecordOffset(kCatalogueRecords + 1))) cat.clear();
  return cat;
}

// Here row is the pixel line of the top row, not an index, and rows follow 21 pixels apart. Only
// the row number and the left edge of the cleared strip follow column; price, icon and name have
// fixed columns.
void DrawPurchaseRows(SetupContext& c, const UserCorpsHeader& h, int column, int row, int first, int rows) {
  WorldState& w = *c.world;
  for (int i = 0; i < rows; ++i) {
    const int y = row + 21 * i;
    const int n = first + i;
    FillRectPixels(8 * column - 4, y - 1, 8 * (kPurchaseColumn + kPurchaseWidth) - 13, y + 17, 0, kDrawSet);
    if (n < 0 || n >= kPurchasableWeapons) continue;
    DrawNumber(column, y, n + 1, 2, kTextPlain, 15);
    const int id = h.purchasable[n].get();
    WeaponRecord wr{};
    // Id 0 marks a free entry. The type index is tested before it is used on the unit type table,
    // and any failure shows the empty text instead.
    if (id == 0 || PeekWeaponRecord(w, id, wr) != 0 || wr.typeIndex >= kUnitTypeCount) {
      DrawTextAt(31, y, LoadResString(kStrPurchaseEmpty).c_str(), kTextPlain, 15);
      continue;
    }
    const int32_t price = PurchasePrice(wr);
    // Colour 2 marks a weapon the corps cannot pay for; a price equal to the funds still counts as
    // affordable.
    const int colour = h.funds.get() < price ? 2 : 15;
    DrawNumber(31, y, static_cast<int>(price), 6, kTextPlain, colour);
    DrawFramedUnitIcon(39, y, w.unitTypes.rows[wr.typeIndex].icon, colour);
    DrawTextN(42, y, reinterpret_cast<const char*>(wr.name), 24, kTextPlain, colour);
  }
  RequestRedraw();
}

int RunWeaponPurchase(SetupContext& c, UserCorpsHeader& h, UserUnitRecord& r, int& firstRow) {
  WorldState& w = *c.world;
  WeaponRecord current{};
  // A record with members already holds a weapon, so the purchase replaces it. That weapon goes
  // through slot 1 because each offered one is loaded into slot 0.
  const bool replacement = r.members != 0;
  if (replacement && LoadWeaponRecordMenu(w, r.weaponId.get(), 1) == 0) current = w.slots.slot[1];
  int first = std::clamp(firstRow, 0, kPurchasableWeapons - kPurchaseRows);
  DrawPurchaseWindow(c, h, first);
  // Both ways out pass here, so the scroll position is kept and the button that ended the list is
  // released before the caller reads input again.
  auto leave = [&](int result) {
    firstRow = first;
    CloseTitledListBox(kPurchaseColumn, kPurchaseTop, kPurchaseWidth, kPurchaseRows);
    WaitButtonsReleased();
    return result;
  };
  for (;;) {
    const int nav = RunPagedListNav(-1);
    if (nav == kListCancel) return leave(-1);
    const int to = Navigate(nav, first, kPurchasableWeapons, kPurchaseRows);
    if (to >= 0) {
      // A move to the same row redraws nothing but still goes back to waiting, since it was no row
      // click.
      if (to != first) {
        MoveList(first, to, kPurchasableWeapons, kPurchaseRows);
        DrawPurchaseRows(c, h, 27, PurchaseRowTop(0), first, kPurchaseRows);
      }
      continue;
    }
    const int row = nav - kListZoneFirstRow;
    if (row < 0 || row >= kPurchaseRows) continue;
    HighlightZoneChecked(nav);  // the list lights the row it returns
    const int id = h.purchasable[first + row].get();
    if (id == 0 || LoadWeaponRecordMenu(w, id, 0) != 0) continue;
    const WeaponRecord offered = w.slots.slot[0];
    switch (CheckPurchase(r, id, offered, replacement ? &current : nullptr, w.unitTypes, h.funds.get())) {
      case PurchaseCheck::kOtherClass:
        Say(kStrOtherType);
        continue;
      case PurchaseCheck::kSameWeapon:
        Say(kStrSameWeapon);
        continue;
      case PurchaseCheck::kNoFunds:
      case PurchaseCheck::kUnknown:
        AlertPause(1);
        continue;
      case PurchaseCheck::kOk:
        break;
    }
    // Asked only after the purchase passed its checks, and only when a weapon would be lost; any
    // answer but 0 returns to the list.
    if (replacement && ConfirmBox(LoadResString(kStrReplace).c_str(), 40, 170) != 0) continue;
    BuyIntoRecord(h, r, id, offered, w.unitTypes);
    return leave(0);
  }
}

// Works like DrawPurchaseRows, but colours by development cost against the live corps' funds. An
// entry of 0 keeps its row number and stays otherwise blank, which is how a weapon developed in
// this session looks.
void DrawDevelopmentRows(SetupContext& c, int column, int row, int first, int rows, const std::vector<int>& list) {
  WorldState& w = *c.world;
  const int32_t funds = c.Corps().funds.get();
  for (int i = 0; i < rows; ++i) {
    const int y = row + 21 * i;
    const int n = first + i;
    FillRectPixels(8 * column - 4, y - 1, 8 * (kDevelopColumn + kDevelopWidth) - 13, y + 17, 0, kDrawSet);
    if (n < 0 || n >= static_cast<int>(list.size())) continue;
    DrawNumber(column, y, n + 1, 3, kTextPlain, 15);
    WeaponRecord wr{};
    if (list[n] == 0 || PeekWeaponRecord(w, list[n], wr) != 0 || wr.typeIndex >= kUnitTypeCount) continue;
    const int colour = funds < DevelopmentCost(wr) ? 2 : 15;
    DrawFramedUnitIcon(27, y, w.unitTypes.rows[wr.typeIndex].icon, colour);
    DrawTextN(30, y, reinterpret_cast<const char*>(wr.shortName), 8, kTextPlain, colour);
    DrawNumber(40, y, static_cast<int>(DevelopmentCost(wr)), 6, kTextPlain, colour);
    DrawNumber(48, y, static_cast<int>(MemberPrice(wr)), 6, kTextPlain, colour);
    DrawTextAt(54, y, LoadResString(kStrTimes).c_str(), kTextPlain, colour);
    DrawNumber(55, y, wr.members, 2, kTextPlain, colour);
  }
  RequestRedraw();
}

void RunWeaponDevelopment(SetupContext& c) {
  UserCorpsHeader& live = c.Corps();
  // Looks for a free entry, id 0, in the purchasable list. Without one a developed weapon would
  // have no place, so this comes before any window opens.
  if (FindPurchasableWeapon(live, 0) < 0) {
    Say(kStrListFull);
    return;
  }
  const std::vector<uint8_t> cat = ReadWeaponCatalogue(c);
  const int type = FindCorpsWeaponType(live, cat);
  if (type == 0) return;
  std::vector<int> list = BuildDevelopmentList(live, cat, type);
  if (list.empty()) {
    Say(kStrNothingToDevelop);
    return;
  }
  // The count stays fixed for the whole session: developed entries are set to 0, not removed, so
  // row numbers and scroll range do not shift.
  const int count = static_cast<int>(list.size());
  OpenTitledListBox(kDevelopColumn, kDevelopTop, kDevelopWidth, kDevelopmentRows);
  DrawTextAt(22, 54, LoadResString(kStrDevelopTitle).c_str(), kTextBold, 15);
  DrawFundsAt(48, 54, live.funds.get());
  DrawTextAt(23, 76, LoadResString(kStrDevelopHeads).c_str(), kTextPlain, 15);
  int first = 0;
  DrawDevelopmentRows(c, 23, DevelopmentRowTop(0), first, kDevelopmentRows, list);
  DrawScrollThumb(first, count, kDevelopmentRows, BarZone());
  for (;;) {
    const int nav = RunPagedListNav(-1);
    if (nav == kListCancel) break;
    const int to = Navigate(nav, first, count, kDevelopmentRows);
    if (to >= 0) {
      if (to != first) {
        MoveList(first, to, count, kDevelopmentRows);
        DrawDevelopmentRows(c, 23, DevelopmentRowTop(0), first, kDevelopmentRows, list);
      }
      continue;
    }
    const int row = nav - kListZoneFirstRow;
    if (row < 0 || row >= kDevelopmentRows) continue;
    HighlightZoneChecked(nav);  // the list lights the row it returns
    const int n = first + row;
    WeaponRecord wr{};
    // A short list leaves clickable rows without an entry: with 6 entries, row 7 gives n = 7. The
    // count test must stand before list[n] is read.
    if (n >= count || list[n] == 0 || PeekWeaponRecord(*c.world, list[n], wr) != 0) {
      AlertPause(1);
      continue;
    }
    // The weapon and its cost go into a copy, so a refused add leaves the live header as it was.
    UserCorpsHeader h = live;
    if (!AddDevelopedWeapon(h, list[n], DevelopmentCost(wr))) {
      AlertPause(1);
      continue;
    }
    const CorpsCheck k = CommitCorpsChange(c.userDirectory, live, h, -1, nullptr, c.world->weaponCount);
    if (k != CorpsCheck::kOk) {
      Say(CorpsCheckMessage(k));
      break;
    }
    ShowMessageBoxTimed(LoadResString(kStrDeveloped).c_str(), 2, 4);
    DrawFundsAt(48, 54, live.funds.get());
    // The weapon just added may have taken the last free entry, in which case the window closes.
    if (FindPurchasableWeapon(live, 0) < 0) {
      Say(kStrListFullNow);
      break;
    }
    // Prevents developing the same weapon twice, as a click on a 0 entry is refused. The redraw
    // also recolours the other rows against the reduced funds.
    list[n] = 0;
    DrawDevelopmentRows(c, 23, DevelopmentRowTop(0), first, kDevelopmentRows, list);
  }
  CloseTitledListBox(kDevelopColumn, kDevelopTop, kDevelopWidth, kDevelopmentRows);
  WaitButtonsReleased();
}

}  // namespace dz
