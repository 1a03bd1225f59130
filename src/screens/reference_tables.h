// The reference screens of the information menus: the table of unit types
// (兵器種類表), the table of land types (地形種類表), the map's income
// (収入の確認) and, on the preparation screen, the two deployment-zone maps
// of the own army (配置範囲図). Each shows its content, waits for a key, a
// click or its time-out and gives back the screen under it.
//
// Every screen but the deployment areas is one routine with a side: the
// game-screen copy and the preparation-screen copy differ in their string
// ids, the wait routine and the income title box only.
#pragma once

#include <cstdint>

#include "records/army_record.h"
#include "world/tilesheet.h"
#include "world/world_state.h"

namespace dz {

enum class InfoSide : uint8_t { kGame, kSetup };

// What the information screens read: the world (units, map, catalogues,
// deployment zones, own army and link mode), the four army records and
// the tile sheet; on the preparation side also its progress flags and
// whether the loaded data is a saved game rather than a map.
struct InfoTables {
  WorldState* world = nullptr;
  ArmyRecord* armies = nullptr;  // army n at index n - 1
  const HexTileSheet* tiles = nullptr;
  uint8_t setupFlags = 0;         // SetupProgressFlags
  bool loadedDataIsGame = false;  // LoadedDataIsGame gave 1
};

// String ids of the game side; the preparation side's are 60 higher.
enum ReferenceStrings : int {
  kStrUnitTypeTitle = 1920,
  kStrTypeFlagLetters = 1921,  // five letters, one per flag below
  kStrLandTypeTitle = 1926,
  kStrLandTemplate = 1927,     // "  %  h"
  kStrIncomeTitle = 1928,
  kStrIncomeCaption = 1929,    // "マップの収益"
  kStrIncomeLine = 1930,       // "  00 ×  0 =    00"
  kStrIncomeFunds = 1931,
  kStrIncomeMaterials = 1932,
  kStrIncomeFuel = 1933,
  kStrDeployUnitArea = 63700,
  kStrDeployFacilityArea = 63701,
};
constexpr int kSetupReferenceStringOffset = 60;
int ReferenceString(InfoSide side, int gameId);

// The flag bits of a unit type's byte 37 that get a letter, in order, and
// the letters' colours.
constexpr uint8_t kTypeFlagOrder[5] = {0x01, 0x02, 0x04, 0x10, 0x20};
constexpr int kTypeFlagColour[5] = {6, 6, 6, 4, 4};

// ---- unit type table

// Whether row type of the table is shown (class letter not '-', movement
// byte without bit 7).
bool UnitTypeShown(const UnitTypeRecord& r);
// Rows of the table that are shown, in order; their number.
int ListShownUnitTypes(const UnitTypeTable& t, int out[kUnitTypeCount]);
// Page place of the n-th shown type of count: three to a row, 20 rows
// apart; when more rows than fit in the page are shown, the rows close
// up so that the last icon frame still ends on the page.
struct CellPlace {
  int column = 0, y = 0;
};
CellPlace UnitTypeCellPlace(int n, int count);
// The table drawn on page 1, shown, without the wait.
void DrawUnitTypeTablePage(InfoSide side, const InfoTables& t);
void ShowUnitTypeTableWith(InfoSide side, const InfoTables& t);
void ShowUnitTypeTableInGame(const InfoTables& t);
void ShowUnitTypeTable(const InfoTables& t);

// ---- land type table

// Land types 0 to 30 are listed; a row whose name holds 0x8B at byte 0 and
// 0x94 at byte 2 is empty.
constexpr int kListedLandTypes = 31;
bool LandTypeShown(const LandTypeRecord& r);
CellPlace LandTypeCellPlace(int n);
void DrawLandTypeTablePage(InfoSide side, const InfoTables& t);
void ShowLandTypeTableWith(InfoSide side, const InfoTables& t);
void ShowLandTypeTableInGame(const InfoTables& t);
void ShowLandTypeTable(const InfoTables& t);

// ---- map income

// Writes the decimal digits of value backwards into text, the units digit
// at position, the tens digit before it and so on; never before text[0].
void FormatNumberBackward(char* text, int value, int position);
// Counts the cells of the terrain layer of city type code (24..31) under
// every owner, writes the line "  00 ×  0 =    00" with value, the count
// and value x count into text (at least 20 bytes) and returns the product.
// Products and counts too long for their places show their last digits:
// the count 3 places, the product 5.
int CountCityIncomeWith(InfoSide side, const MapGrid& map, int code, int value, char* text);
int CountCityIncomeInGame(const MapGrid& map, int code, int value, char* text);
int CountCityIncome(const MapGrid& map, int code, int value, char* text);
// The income window drawn over the screen (nothing saved).
void DrawMapIncome(InfoSide side, const InfoTables& t);
void ShowMapIncomeWith(InfoSide side, const InfoTables& t);
void ShowMapIncomeInGame(const InfoTables& t);
void ShowMapIncome(const InfoTables& t);

// ---- deployment areas (preparation side)

// The left top pixel of the zone box of cell (x, y) on the map whose
// overview starts at pixel x0 (80 the unit zone, 288 the facility zone).
constexpr int DeployBoxX(int x0, int x, int y) { return x0 + (y & 1) + 3 * x; }
constexpr int DeployBoxY(int y) { return 74 + 3 * y; }
// The two maps inside the window frame, with the zones once the country
// is chosen (then true).
bool DrawDeploymentAreas(const InfoTables& t);
void ShowDeploymentAreas(const InfoTables& t);

}  // namespace dz
