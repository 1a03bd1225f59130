/*
 * Draws three views of the units: a scrolling table, a distribution map and callouts beside the
 * map view. The table and the callouts both begin by walking the unit array in index order and
 * collecting one-byte references into a zero-filled list, and the drawing code turns each
 * reference back into an index and reads the live record. RunUnitTable owns the first visible line
 * and redraws the rows whenever it changes, while the callouts step through their list page by
 * page. The distribution map needs no list and draws straight from the unit array. Weapon data is
 * looked up per unit as it is drawn, so the lists hold nothing that could go stale except the
 * references themselves.
 */
#include "screens/unit_tables.h"

#include <algorithm>
#include <cstring>

#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/list_window.h"
#include "screen/message_box.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/zones.h"
#include "screens/command_panel.h"
#include "shell/res_strings.h"
#include "world/mapview.h"
#include "world/overview.h"

namespace dz {

namespace {

constexpr int kWindowColumn = 6;
constexpr int kWindowY = 30;
constexpr int kWindowWidth = 62;
constexpr int kLinesColumn = 9;
constexpr int kLinesY = 78;
constexpr int kLineStep = 21;

const char* Str(int id) { return LoadResString(id).c_str(); }

// The weapon of a unit line; a zeroed record with the unit's own type when
// the catalogue does not give it.
WeaponRecord WeaponOf(WorldState& w, const UnitRecord& u) {
  // A failed lookup may leave the record in any state, so it is cleared again before the type is
  // set. The zeroed capacities then make both percentages 100, and the empty name draws nothing.
  WeaponRecord r{};
  if (PeekWeaponRecord(w, u.weaponId.get(), r) != 0) {
    r = WeaponRecord{};
    r.typeIndex = u.typeIndex;
  }
  return r;
}

// Null for a type outside the table; the row drawing then leaves out the icon and goes on with the
// rest of the line.
const uint8_t* TypeIcon(const WorldState& w, int type) {
  return type >= 0 && type < kUnitTypeCount ? w.unitTypes.rows[type].icon : nullptr;
}

// A name that fills its field has no terminating zero, so the count stops at n. In a field of 8, a
// four-letter name gives 4 and an eight-letter one gives 8.
int FieldLength(const uint8_t* p, int n) {
  int k = 0;
  while (k < n && p[k] != 0) ++k;
  return k;
}

}  // namespace

// ---------------------------------------------------------------- lists

int BuildUnitList(const WorldState& w, int kind, UnitList& list) {
  // Clearing first leaves 0 behind the last reference, so nothing of an earlier, longer list
  // remains.
  list.fill(0);
  const int own = w.OwnArmy();
  int n = 0;
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = w.unit(i);
    if (u.members == 0) continue;
    // Own units are listed wherever they are. For the others OnMap() has to be tested before
    // CellIndex(), because the index is used at once to read the map flags.
    const bool listed = kind == kUnitTableOwn
                            ? u.army == own
                            : u.army != own && u.OnMap() && (w.map.flags[u.CellIndex()] & kFlagShown);
    if (listed) list[static_cast<size_t>(n++)] = UnitRefOf(i);
  }
  return n;
}

// ---------------------------------------------------------------- lines

int FuelPercent(const UnitRecord& u, const WeaponRecord& weapon) {
  // The mask keeps the pack index within 0 to 3 whatever the unit record holds. A capacity of 0 is
  // answered before the division.
  const int capacity = weapon.packs[u.pack & 3].fuel.get();
  if (capacity == 0) return 100;
  // Multiplying before dividing keeps the fraction until the end, and the result is rounded down:
  // 50 of 120 gives 5000 / 120 = 41.
  return static_cast<int>(u.fuel.get() * 100L / capacity);
}

// One figure for the whole unit: the rounds of the slots are added up before dividing. With 10 of
// 20 in one slot and 5 of 5 in another it is 15 * 100 / 25 = 60, so a full slot can hide an empty
// one.
int AmmoPercent(const UnitRecord& u, const WeaponRecord& weapon) {
  int have = 0, full = 0;
  for (int k = 0; k < kWeaponSlotsPerUnit; ++k) {
    have += u.ammo[k];
    full += weapon.packs[u.pack & 3].ammo[k];
  }
  if (full == 0) return 100;
  return have * 100 / full;
}

std::string UnitTableNumbers(const UnitRecord& u, const WeaponRecord& weapon) {
  std::string text = Str(kStrUnitTableNumbers);
  // The last field starts at 19 and takes 3 places, so the template must be at least 22 characters
  // long before the fields are written into it.
  if (text.size() < 22) text.resize(22, ' ');
  auto put = [&](size_t at, int places, int value) {
    // Values are cut to what their places can show, 99 or 999, so a strength of 1200 appears as
    // 999 and does not run into the next field. The places between the fields keep the template's
    // slashes and percent signs.
    FormatNumberPadded(&text[at], places, std::min(value, places == 2 ? 99 : 999));
  };
  put(0, 2, u.members);
  put(3, 2, weapon.members);
  put(6, 3, u.strength);
  put(10, 3, u.maxStrength);
  put(14, 3, FuelPercent(u, weapon));
  put(19, 3, AmmoPercent(u, weapon));
  return text;
}

// The order of the tests decides the word. A running action hides everything else, a set target
// means moving, and only without one are the airborne, carried and target unit cases looked at.
// Airborne comes before the off-map test, so a unit that meets both reads as airborne. Waiting
// alone has colour 4.
UnitStateText UnitStateOf(const UnitRecord& u) {
  if (u.action != 0) return {ActionStateName(u.action), 15};
  if (u.target == kRefNothing) {
    if (u.unitFlags & kUnitAirborne) return {Str(kStrStateAirborne), 15};
    if (u.x == kOffMap) return {Str(kStrStateCarried), 15};
    if (u.destUnit == kRefNothing) return {Str(kStrStateWaiting), 4};
    return {Str(kStrStateToTarget), 15};
  }
  return {Str(kStrStateMoving), 15};
}

void DrawUnitState(const UnitRecord& u, int column, int y) {
  const UnitStateText s = UnitStateOf(u);
  DrawTextAt(column, y, s.text, kTextPlain, s.colour);
}

// The string starts as dashes and is overwritten by slot, so a letter's place tells its slot:
// cargo in slots 0 and 2 gives a letter, a dash, a letter and two dashes. A type outside the table
// gives a question mark.
std::string CargoLetters(const WorldState& w, const UnitRecord& u) {
  std::string letters(kCargoSlots, '-');
  for (int k = 0; k < kCargoSlots; ++k) {
    const int i = UnitIndexOfRef(u.cargo[k]);
    if (i < 0) continue;
    const int type = w.unit(i).typeIndex;
    const uint8_t c = type < kUnitTypeCount ? w.unitTypes.rows[type].classLetter : '?';
    // Only a printable single byte stands in a one-column place.
    letters[static_cast<size_t>(k)] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return letters;
}

void DrawCargoLetters(const WorldState& w, int column, int y, const UnitRecord& u) {
  DrawTextAt(column, y, CargoLetters(w, u).c_str(), kTextShadowBit, 15);
}

void DrawUnitTableRows(WorldState& w, int column, int y0, int first, int count, const UnitList& list) {
  for (int k = 0; k < count; ++k) {
    const int y = y0 + kLineStep * k, e = first + k;
    // The line is blanked first because scrolling draws over the previous contents. The 18 pixel
    // rows cleared fit within the step of 21, so neighbouring lines are not touched.
    FillRectCells(column, y - 1, 57, 18, 0, kDrawSet);
    DrawNumber(column, y, e + 1, 3, kTextBold, 15);
    // The entry is checked against the list's size before it is read; -1 marks a line with nothing
    // to show.
    const int i = e >= 0 && e < static_cast<int>(list.size()) ? UnitIndexOfRef(list[static_cast<size_t>(e)]) : -1;
    // Members are read again here, so a listed unit that has lost them since is drawn as an empty
    // line. The line number already drawn stays.
    if (i < 0 || w.unit(i).members == 0) {
      DrawTextAt(column + 4, y, Str(kStrUnitTableEmptyLine), kTextPlain, 1);
      continue;
    }
    const UnitRecord& u = w.unit(i);
    const WeaponRecord weapon = WeaponOf(w, u);
    if (const uint8_t* icon = TypeIcon(w, weapon.typeIndex))
      DrawFramedUnitIcon(column + 4, y, icon, ArmyIconColour(u.army));
    DrawTextN(column + 7, y, reinterpret_cast<const char*>(weapon.shortName), FieldLength(weapon.shortName, 8),
              kTextPlain, 15);
    MapDrawGradeLetter(column + 16, y, u.experience);
    DrawTextAt(column + 19, y, UnitTableNumbers(u, weapon).c_str(), kTextPlain, 15);
    DrawUnitState(u, column + 43, y);
    DrawCargoLetters(w, column + 52, y, u);
  }
  RequestRedraw();
}

// ---------------------------------------------------------------- the table

int RunUnitTable(const InfoTables& t, int kind) {
  if (!t.world) return 0;
  WorldState& w = *t.world;
  UnitList list;
  const int count = BuildUnitList(w, kind, list);
  const int last = LastUnitTableFirst(count);
  MapOpenTitledListBox(kWindowColumn, kWindowY, kWindowWidth, kUnitTableLines);
  DrawTextAt(kind == kUnitTableFound ? 28 : 32, 34, Str(kind == kUnitTableFound ? kStrFoundUnitsTitle : kStrOwnUnitsTitle),
             kTextBold, 15);
  DrawTextAt(kLinesColumn, 56, Str(kStrUnitTableHeader), kTextBold, 15);
  int first = 0;
  DrawUnitTableRows(w, kLinesColumn, kLinesY, first, kUnitTableLines, list);
  // DrawScrollThumb takes the absolute zone number, with the base added, while MapDragScrollThumb
  // below is given the plain kListZoneBar.
  const int bar = ClickZones().ClickZoneBase + kListZoneBar;
  DrawScrollThumb(first, count, kUnitTableLines, bar);
  RequestRedraw();
  int chosen = 0, hovered = -1;
  for (;;) {
    const int nav = MapRunPagedListNav(hovered);
    hovered = -1;
    if (nav == kListCancel) break;
    int wanted = first;
    if (nav == kListZoneBar) {
      const int to = MapDragScrollThumb(first, count, kUnitTableLines, kListZoneBar);
      // A negative result means the drag gave no new position, so first and the rows stay as they
      // are.
      if (to < 0) {
        AlertPause(1);
      } else {
        // The drag moved the thumb itself.
        first = to;
        DrawUnitTableRows(w, kLinesColumn, kLinesY, first, kUnitTableLines, list);
        FlushInput();
      }
      continue;
    }
    if (nav == kListZoneUp && first > 0) wanted = first - 1;
    if (nav == kListZoneDown && first < last) wanted = first + 1;
    if (nav == kListPageUp && first > 0) wanted = std::max(first - kUnitTableLines, 0);
    if (nav == kListPageDown) wanted = first + kUnitTableLines < last ? first + kUnitTableLines : last;
    if (nav >= kListZoneFirstRow) {
      AlertPause(0);
      // The row zone counts from the first visible line: with first at 15, the third row is entry
      // 17. A row without a unit is ignored and the loop waits for the next input.
      const int e = first + nav - kListZoneFirstRow;
      const int i = e < static_cast<int>(list.size()) ? UnitIndexOfRef(list[static_cast<size_t>(e)]) : -1;
      if (i >= 0) {
        chosen = UnitRefOf(i);
        break;
      }
      continue;
    }
    if (wanted != first) {
      // The thumb is drawn once for the old first line and once for the new one, so the assignment
      // has to stay between the two calls.
      DrawScrollThumb(first, count, kUnitTableLines, bar);
      first = wanted;
      DrawScrollThumb(first, count, kUnitTableLines, bar);
      DrawUnitTableRows(w, kLinesColumn, kLinesY, first, kUnitTableLines, list);
      FlushInput();
    }
  }
  // The geometry must match that of the opening call.
  CloseTitledListBox(kWindowColumn, kWindowY, kWindowWidth, kUnitTableLines);
  RequestRedraw();
  return chosen;
}

// ---------------------------------------------------------------- distribution

void DrawVisibleUnitsOverview(const InfoTables& t) {
  if (!t.world) return;
  const WorldState& w = *t.world;
  FillRectPixels(112, 60, 443, 331, 0, kDrawSet);
  DrawBoxOutline(112, 60, 442, 330, 15, kDrawSet);
  // The origin (117, 67) and the cell size of 5 by 4 belong together with DistributionX and
  // DistributionY, whose centres lie one pixel inside; change them together or the boxes leave
  // their cells.
  PaintOverviewMapPatterned(117, 67, 5, 4, w.map.terrain, 31);
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = w.unit(i);
    // Here the own army's units also need the shown flag, and army 0 is left out. The map test
    // again guards the cell index.
    if (u.members == 0 || u.army == 0 || !u.OnMap() || !(w.map.flags[u.CellIndex()] & kFlagShown)) continue;
    // A unit at (10, 3) has its centre at 118 + 50 + 3 = 171 and 68 + 12 = 80, which gives a box
    // of 3 by 3 pixels around it.
    const int cx = DistributionX(u.x, u.y), cy = DistributionY(u.y);
    DrawBoxOutline(cx - 1, cy - 1, cx + 1, cy + 1, ArmyIconColour(u.army), kDrawSet);
  }
  RequestRedraw();
}

void ShowVisibleUnitsOverview(const InfoTables& t) {
  if (!t.world) return;
  // Saved before the map is drawn and restored below with the same rectangle. Column 14 is pixel
  // 112, the left edge of the map's frame.
  SaveScreenRect(14, 60, 55, 330);
  DrawVisibleUnitsOverview(t);
  WaitClickOrTimeout(0);
  AlertPause(0);
  RestoreScreenRect(14, 60, 55, 330);
  RequestRedraw();
}

// ---------------------------------------------------------------- callouts

namespace {

// These three set the page size: boxes start at 22, 62 and so on up to 342, because the next, 382,
// is past the limit. That makes nine.
constexpr int kCalloutTop = 22;
constexpr int kCalloutStep = 40;
constexpr int kCalloutLimit = 360;

void StartCalloutPage() {
  // Copying page 0 afresh removes the fans and boxes of the page before, and page 0 itself is
  // never drawn on.
  CopyPageToOther(0);
  SetDrawAndShowPage(1);
  FillRectPixels(498, 20, kPageWidth, kPageHeight, 0, kDrawSet);
  RequestRedraw();
}

void DrawCallout(WorldState& w, const UnitRecord& u, CalloutPoint p, int r) {
  // Ten lines run from the unit to neighbouring points left of the box, which together look like a
  // narrow wedge.
  for (int k = 3; k <= 12; ++k) DrawLine(p.x, p.y, 500, r + k, 15, kDrawSet);
  DrawBoxOutline(502, r, 639, r + 38, 15, kDrawSet);
  const WeaponRecord weapon = WeaponOf(w, u);
  const int colour = ArmyIconColour(u.army);
  DrawTextN(63, r + 2, reinterpret_cast<const char*>(weapon.shortName), FieldLength(weapon.shortName, 8), kTextBold,
            colour);
  DrawNumber(73, r + 2, u.members, 2, kTextPlain, colour);
  MapDrawGradeLetter(76, r + 2, u.experience);
  DrawNumber(65, r + 20, u.fuel.get(), 5, kTextPlain, 15);
}

}  // namespace

// Odd rows are shifted sideways by about half a cell. At zoom 0 the cell (2, 3) gives 64 + 30 = 94
// and 72 + 41 = 113; at zoom 1 it gives 32 + 24 = 56 and 36 + 36 = 72. Other zooms would fall into
// the second formula, so callers rule them out first.
CalloutPoint CalloutPointOf(int zoom, int dx, int dy) {
  const bool odd = (dy & 1) != 0;
  if (zoom == 0) return {32 * dx + (odd ? 30 : 15), 24 * dy + 41};
  return {16 * dx + (odd ? 24 : 16), 12 * dy + 36};
}

int ListCalloutUnits(const WorldState& w, int zoom, int ox, int oy, UnitList& list) {
  list.fill(0);
  if (zoom != 0 && zoom != 1) return 0;
  const int span = ViewSpan(zoom), own = w.OwnArmy();
  // An own army outside 1 to kArmyCount gives an empty mask, and then no unit passes the seenBy
  // test.
  const uint8_t friends = own >= 1 && own <= kArmyCount ? w.friendMasks.mask[own] : 0;
  int n = 0;
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = w.unit(i);
    if (u.members == 0 || !(u.seenBy & friends)) continue;
    const int dx = u.x - ox, dy = u.y - oy;
    if (dx < 0 || dx >= span || dy < 0 || dy >= span) continue;
    list[static_cast<size_t>(n++)] = UnitRefOf(i);
  }
  return n;
}

int DrawCalloutPage(WorldState& w, const MapView& v, const UnitList& list, int first, int n) {
  StartCalloutPage();
  int drawn = 0;
  // The count is tested before the list is read, and drawn advances together with the box
  // position, so it is also the offset of the next entry.
  for (int r = kCalloutTop; first + drawn < n && r <= kCalloutLimit; r += kCalloutStep, ++drawn) {
    const int i = UnitIndexOfRef(list[static_cast<size_t>(first + drawn)]);
    if (i < 0) break;
    const UnitRecord& u = w.unit(i);
    DrawCallout(w, u, CalloutPointOf(v.zoom, u.x - v.shownX, u.y - v.shownY), r);
  }
  RequestRedraw();
  return drawn;
}

bool ShowUnitCallouts(const InfoTables& t) {
  if (!t.world) return false;
  WorldState& w = *t.world;
  const MapView& v = TheMapView();
  if (v.zoom != 0 && v.zoom != 1) {
    MapShowMessageBox(kStrSizeNotPossible);
    return false;
  }
  UnitList list;
  const int n = ListCalloutUnits(w, v.zoom, v.shownX, v.shownY, list);
  // Nine callouts a page, each page until a click or five seconds.
  for (int first = 0; first < n;) {
    const int drawn = DrawCalloutPage(w, v, list, first, n);
    if (drawn == 0) break;
    first += drawn;
    WaitClickOrTimeout(10);
    if (first < n) AlertPause(0);
  }
  // Reached after the last page, and also when no unit qualified; that case still returns true,
  // since false is kept for a missing world or an unsuitable zoom.
  AlertPause(0);
  ResetPagesToZero();
  return true;
}

}  // namespace dz
