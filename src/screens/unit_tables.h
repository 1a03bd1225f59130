// The game screen's views of the units: the table of the own units
// (部隊表) and of the discovered units (発見部隊表), paged lists of one line
// a unit whose chosen line names the unit the play screen jumps to; the
// distribution map (部隊分布図) with a box per shown unit; and the view
// callouts (ビュー部隊表), a labelled box for each visible unit in the
// map view joined to it by a fan of lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "screens/reference_tables.h"
#include "world/mapview.h"
#include "world/weapons.h"

namespace dz {

enum UnitTableStrings : int {
  kStrSizeNotPossible = 1934,  // "このサイズではできません。"
  kStrStateWaiting = 1940,     // then 1941 airborne, 1942 carried, 1943 to a target unit
  kStrStateAirborne = 1941,
  kStrStateCarried = 1942,
  kStrStateToTarget = 1943,
  kStrOwnUnitsTitle = 1950,
  kStrFoundUnitsTitle = 1951,
  kStrUnitTableHeader = 1952,
  kStrUnitTableEmptyLine = 1953,
  kStrUnitTableNumbers = 1954,  // " 0/ 0   0/  0   0%   0%"
  kStrStateMoving = 1955,
};

constexpr int kUnitTableLines = 15;
constexpr int kUnitTableOwn = 0;
constexpr int kUnitTableFound = 1;

// Unit references (index + 1) in the order listed, 0 after the last.
using UnitList = std::array<uint8_t, 200>;

// Kind 0: the own army's units with members (carried and launched ones
// too). Kind 1: the other armies' units with members that stand on the
// map on a hex whose flag shows a unit (allies' units included).
int BuildUnitList(const WorldState& w, int kind, UnitList& list);
// The last first line of a list of count entries.
inline int LastUnitTableFirst(int count) { return count > kUnitTableLines ? count - kUnitTableLines : 0; }

// The fuel and ammunition percentages of a line: of the capacity of the
// unit's pack (pack & 3); 100 when that capacity is 0.
int FuelPercent(const UnitRecord& u, const WeaponRecord& weapon);
int AmmoPercent(const UnitRecord& u, const WeaponRecord& weapon);
// The unit line's number part (template 1954 filled).
std::string UnitTableNumbers(const UnitRecord& u, const WeaponRecord& weapon);

// A state word of a unit and its colour.
struct UnitStateText {
  const char* text;
  int colour;
};
UnitStateText UnitStateOf(const UnitRecord& u);
void DrawUnitState(const UnitRecord& u, int column, int y);
// Five class letters of the carried units' types ('-' an empty slot).
std::string CargoLetters(const WorldState& w, const UnitRecord& u);
void DrawCargoLetters(const WorldState& w, int column, int y, const UnitRecord& u);
void DrawUnitTableRows(WorldState& w, int column, int y, int first, int count, const UnitList& list);

// Runs the table of kind; the reference of the chosen unit, or 0 when the
// table was left without a choice.
int RunUnitTable(const InfoTables& t, int kind);

// The distribution map: page pixel of the centre of the box of cell (x, y).
constexpr int DistributionX(int x, int y) { return 118 + 5 * x + 3 * (y & 1); }
constexpr int DistributionY(int y) { return 68 + 4 * y; }
// The map and its boxes over the screen (nothing saved).
void DrawVisibleUnitsOverview(const InfoTables& t);
void ShowVisibleUnitsOverview(const InfoTables& t);

// The view callouts: the page point a unit's fan starts from, for a cell
// (dx, dy) = (x - ox, y - oy) from the shown view origin at zoom 0 or 1.
struct CalloutPoint {
  int x = 0, y = 0;
};
CalloutPoint CalloutPointOf(int zoom, int dx, int dy);
// The units that get a callout at the view's zoom and origin, in index
// order; their number (0 also for a zoom without callouts).
int ListCalloutUnits(const WorldState& w, int zoom, int ox, int oy, UnitList& list);
// Starts a callout page (page 0 copied onto page 1, which is drawn on and
// shown, its right strip cleared) and draws list entries first onwards
// into it, at most nine; the number drawn.
int DrawCalloutPage(WorldState& w, const MapView& v, const UnitList& list, int first, int n);
// Shows the callouts; false when the zoom has none (the message shown).
bool ShowUnitCallouts(const InfoTables& t);

}  // namespace dz
