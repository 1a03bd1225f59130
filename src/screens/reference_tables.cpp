/*
 * Draws the reference screens for unit types, land types, map income and deployment areas, each
 * shown until a click or a timeout and then taken away again. The two type tables use page 1 and
 * end by resetting the pages, while the income and deployment windows lie over the current screen
 * and restore the rectangle they covered. The side value picks the string numbers and the wait
 * routine, so game and setup share the drawing code. Without a world nothing is drawn; missing
 * tiles or army records only leave out their part.
 */
#include "screens/reference_tables.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "screen/input_wait.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/window_frame.h"
#include "screen/zones.h"
#include "screens/setup_steps.h"
#include "shell/res_strings.h"
#include "world/overview.h"
#include "world/renderer.h"

namespace dz {

namespace {

// Both tables run left to right in three cells a line, 26 columns apart, with the first line at
// pixel 22 below the title strip.
constexpr int kTitleColumn = 30;
constexpr int kTableTop = 22;
constexpr int kUnitRowStep = 20;
constexpr int kLandRowStep = 34;
constexpr int kCellColumns = 26;
// The lowest row a framed icon may start on: its frame ends 16 rows below.
constexpr int kLastIconRow = kPageHeight - 1 - 16;

const char* Str(InfoSide side, int gameId) { return LoadResString(ReferenceString(side, gameId)).c_str(); }

void Wait(InfoSide side, int halfSeconds) {
  if (side == InfoSide::kGame)
    WaitClickOrTimeout(halfSeconds);
  else
    WaitClickOrTimeoutPlain(halfSeconds);
}

// Page 1 blank and shown, the title on the strip along the top.
void OpenTablePage(const char* title) {
  // Blanking comes first, as it would wipe the strip and title.
  ShowBlankPage1();
  FillRectPixels(0, 0, kPageWidth, 20, 1, kDrawSet);
  DrawTextAt(kTitleColumn, 1, title, 10, 15);
  RequestRedraw();
}

// Bytes of a fixed-size name up to its first zero.
int FieldLength(const uint8_t* p, int n) {
  // A name that fills its whole field has no zero byte, so the search stops at n and callers pass
  // the length on instead of relying on a terminator.
  int k = 0;
  while (k < n && p[k] != 0) ++k;
  return k;
}

}  // namespace

int ReferenceString(InfoSide side, int gameId) {
  // Strings below kStrDeployUnitArea have a second set for the setup side at a fixed offset; from
  // that id on, both sides use the same number.
  if (side == InfoSide::kSetup && gameId < kStrDeployUnitArea) return gameId + kSetupReferenceStringOffset;
  return gameId;
}

// ---------------------------------------------------------------- unit types

bool UnitTypeShown(const UnitTypeRecord& r) { return r.classLetter != '-' && r.moveBits >= 0; }

// Collects table indexes without gaps, so hidden types leave no empty cell on the page. out needs
// room for every type.
int ListShownUnitTypes(const UnitTypeTable& t, int out[kUnitTypeCount]) {
  int n = 0;
  for (int i = 0; i < kUnitTypeCount; ++i)
    if (UnitTypeShown(t.rows[i])) out[n++] = i;
  return n;
}

CellPlace UnitTypeCellPlace(int n, int count) {
  // Rounds up to whole lines, so 7 types need 3; a count of 0 is treated as 1.
  const int rows = (std::max(count, 1) + 2) / 3;
  int step = kUnitRowStep;
  // Narrows the step only when the last line's icon would run off the page. Division rounds down,
  // which keeps that line at or above the limit, and the test for more than one line also prevents
  // dividing by zero.
  if (rows > 1 && kTableTop + step * (rows - 1) > kLastIconRow) step = (kLastIconRow - kTableTop) / (rows - 1);
  return {1 + kCellColumns * (n % 3), kTableTop + step * (n / 3)};
}

void DrawUnitTypeTablePage(InfoSide side, const InfoTables& t) {
  if (!t.world) return;
  OpenTablePage(Str(side, kStrUnitTypeTitle));
  int shown[kUnitTypeCount];
  const int count = ListShownUnitTypes(t.world->unitTypes, shown);
  for (int n = 0; n < count; ++n) {
    const UnitTypeRecord& r = t.world->unitTypes.rows[shown[n]];
    const CellPlace at = UnitTypeCellPlace(n, count);
    DrawFramedUnitIcon(at.column, at.y, r.icon, 15);
    DrawTextN(at.column + 3, at.y, reinterpret_cast<const char*>(r.name), FieldLength(r.name, 16), kTextPlain, 15);
    // Flag letters start 19 columns into the cell and close up: the column advances only for a
    // flag that is set. The letter strings and colours are indexed by f, so they must keep the
    // order of kTypeFlagOrder.
    int column = at.column + 19;
    for (int f = 0; f < 5; ++f) {
      if (!(r.abilityFlags & kTypeFlagOrder[f])) continue;
      DrawTextAt(column, at.y, Str(side, kStrTypeFlagLetters + f), kTextShadow, kTypeFlagColour[f]);
      column += 2;
    }
  }
  RequestRedraw();
}

void ShowUnitTypeTableWith(InfoSide side, const InfoTables& t) {
  if (!t.world) return;
  DrawUnitTypeTablePage(side, t);
  Wait(side, 50);
  ResetPagesToZero();
}

void ShowUnitTypeTableInGame(const InfoTables& t) { ShowUnitTypeTableWith(InfoSide::kGame, t); }
void ShowUnitTypeTable(const InfoTables& t) { ShowUnitTypeTableWith(InfoSide::kSetup, t); }

// ---------------------------------------------------------------- land types

bool LandTypeShown(const LandTypeRecord& r) { return !(r.name[0] == 0x8B && r.name[2] == 0x94); }

CellPlace LandTypeCellPlace(int n) { return {1 + kCellColumns * (n % 3), kTableTop + kLandRowStep * (n / 3)}; }

void DrawLandTypeTablePage(InfoSide side, const InfoTables& t) {
  if (!t.world) return;
  OpenTablePage(Str(side, kStrLandTypeTitle));
  int n = 0;
  for (int code = 0; code < kListedLandTypes; ++code) {
    const LandTypeRecord& r = t.world->landTypes.rows[code];
    if (!LandTypeShown(r)) continue;
    // n counts shown types only, while code stays the table index and tile number, so a skipped
    // type leaves no hole and later tiles still match their names.
    const CellPlace at = LandTypeCellPlace(n++);
    if (t.tiles) DrawLargeTerrainTile(*t.tiles, at.column, at.y, code + 256);
    DrawTextN(at.column + 5, at.y, reinterpret_cast<const char*>(r.name), FieldLength(r.name, 8), kTextPlain, 15);
    // The template goes down first because both numbers are drawn over it, at its columns 0 and 3.
    DrawTextAt(at.column + 14, at.y, Str(side, kStrLandTemplate), kTextShadowBit, 15);
    DrawNumber(at.column + 14, at.y, r.defencePercent, 2, kTextShadowBit, 15);
    DrawNumber(at.column + 17, at.y, r.camouflageLimit, 2, kTextShadowBit, 15);
  }
  RequestRedraw();
}

void ShowLandTypeTableWith(InfoSide side, const InfoTables& t) {
  if (!t.world) return;
  DrawLandTypeTablePage(side, t);
  Wait(side, 50);
  ResetPagesToZero();
}

void ShowLandTypeTableInGame(const InfoTables& t) { ShowLandTypeTableWith(InfoSide::kGame, t); }
void ShowLandTypeTable(const InfoTables& t) { ShowLandTypeTableWith(InfoSide::kSetup, t); }

// ---------------------------------------------------------------- income

void FormatNumberBackward(char* text, int value, int position) {
  // Writes digits from position towards the front, without leading zeros, and leaves other bytes
  // alone. 150 at position 2 fills bytes 0 to 2; a negative value is written as 0.
  unsigned v = static_cast<unsigned>(std::max(value, 0));
  do {
    // Digits that would fall before the text are dropped: 1234 at position 2 leaves 234.
    if (position < 0) return;
    text[position--] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
}

namespace {

// The income line's places: value (units digit at 2), count (at 9, three
// places), product (at 16, five places: bytes 12 to 15 are blanks).
constexpr int kValuePlace = 2;
constexpr int kCountPlace = 9;
constexpr int kAmountPlace = 16;
constexpr int kIncomeLineBytes = 20;

// The template into text with the amount's last five digits at byte 16.
void WriteAmount(char* text, int amount) { FormatNumberBackward(text, amount % 100000, kAmountPlace); }

// The first terrain code of a city kind, the income of one such city and the pixel line of its
// row.
struct IncomeRow {
  int code, value, y;
};
// The first three rows add up to funds, the fourth is materials and the fifth fuel. Each total's
// line lies 19 pixels below the last row it covers, such as 142 + 19 = 161, so the two sets of
// positions must move together.
constexpr IncomeRow kIncomeRows[5] = {{24, 150, 104}, {25, 50, 123}, {26, 10, 142}, {27, 100, 195}, {28, 100, 248}};

// The buffer has one byte more than is copied and starts as zeros, so the text stays terminated
// even when the string fills all 20 bytes.
void DrawTotal(InfoSide side, int lineY, int stringId, int amount) {
  DrawLine(320, lineY, 488, lineY, 15, kDrawXor);
  char text[kIncomeLineBytes + 1] = {};
  std::strncpy(text, Str(side, stringId), kIncomeLineBytes);
  WriteAmount(text, amount);
  DrawTextAt(43, lineY + 4, text, kTextBold, 15);
}

}  // namespace

// Fills text with the finished line and returns the product. text needs at least 20 bytes.
int CountCityIncomeWith(InfoSide side, const MapGrid& map, int code, int value, char* text) {
  int count = 0;
  for (int i = 0; i < kMapCells; ++i) {
    const int c = map.terrain[i] & kTerrainCodeMask;
    // A kind has five codes, 8 apart: code 24 also counts 32, 40, 48 and 56. The five rows start
    // at 24 to 28 and so never count the same cell. The first test is needed because a lower code
    // such as 16 differs by -8 and would pass the other two.
    if (c >= code && (c - code) % 8 == 0 && c - code <= 32) ++count;
  }
  std::memset(text, 0, kIncomeLineBytes);
  std::strncpy(text, Str(side, kStrIncomeLine), kIncomeLineBytes - 1);
  FormatNumberBackward(text, value, kValuePlace);
  // The line shows the last three digits of the count, but the product below uses the full count.
  FormatNumberBackward(text, count % 1000, kCountPlace);
  const int product = value * count;
  WriteAmount(text, product);
  return product;
}

int CountCityIncomeInGame(const MapGrid& map, int code, int value, char* text) {
  return CountCityIncomeWith(InfoSide::kGame, map, code, value, text);
}
int CountCityIncome(const MapGrid& map, int code, int value, char* text) {
  return CountCityIncomeWith(InfoSide::kSetup, map, code, value, text);
}

void DrawMapIncome(InfoSide side, const InfoTables& t) {
  if (!t.world) return;
  const MapGrid& map = t.world->map;
  FillRectPixels(40, 40, 505, 321, 0, kDrawSet);
  DrawBoxOutline(44, 44, 310, 310, 15, kDrawSet);
  DrawBoxOutline(313, 44, 500, 310, 15, kDrawSet);
  DrawMinimap(6, 48, map.terrain);
  const bool game = side == InfoSide::kGame;
  DrawBoxOutline(315, 46, 498, game ? 66 : 70, 15, kDrawSet);
  const char* title = Str(side, kStrIncomeTitle);
  DrawTextCentredInWidth(40, game ? 49 : 50, title, static_cast<int>(std::strlen(title)), 22, kTextBold, 15);
  DrawTextAt(43, 80, Str(side, kStrIncomeCaption), kTextPlain, 15);
  int funds = 0;
  for (int k = 0; k < 5; ++k) {
    const IncomeRow& row = kIncomeRows[k];
    if (t.tiles) DrawSmallTerrainTile(*t.tiles, 40, row.y, row.code);
    char text[kIncomeLineBytes + 1] = {};
    const int product = CountCityIncomeWith(side, map, row.code, row.value, text);
    DrawTextAt(43, row.y, text, kTextPlain, 15);
    // Four cities at 150, three at 50 and two at 10 give 600 + 150 + 20 = 770 funds. Materials and
    // fuel each come from a single row and take its product directly.
    if (k < 3) funds += product;
    if (k == 2) DrawTotal(side, 161, kStrIncomeFunds, funds);
    if (k == 3) DrawTotal(side, 214, kStrIncomeMaterials, product);
    if (k == 4) DrawTotal(side, 267, kStrIncomeFuel, product);
  }
  RequestRedraw();
}

void ShowMapIncomeWith(InfoSide side, const InfoTables& t) {
  if (!t.world) return;
  // Must come before drawing, and the restore must name the same rectangle.
  SaveScreenRect(5, 40, 63, 320);
  DrawMapIncome(side, t);
  Wait(side, 0);
  RestoreScreenRect(5, 40, 63, 320);
  RequestRedraw();
}

void ShowMapIncomeInGame(const InfoTables& t) { ShowMapIncomeWith(InfoSide::kGame, t); }
void ShowMapIncome(const InfoTables& t) { ShowMapIncomeWith(InfoSide::kSetup, t); }

// ---------------------------------------------------------------- deployment areas

bool DrawDeploymentAreas(const InfoTables& t) {
  if (!t.world) return false;
  WorldState& w = *t.world;
  // Unit zones go on the left map and facility zones on the right. The maps start 4 pixels inside
  // these edges, at 80 and 288, the same origins the zone boxes below use; change them together.
  constexpr int kMapLeft[2] = {76, 284};
  constexpr int kCaptionColumn[2] = {15, 42};
  constexpr int kCaption[2] = {kStrDeployUnitArea, kStrDeployFacilityArea};
  for (int m = 0; m < 2; ++m) {
    const int x0 = kMapLeft[m];
    // The second fill is inset by 2 pixels on every side, which leaves a 2-pixel border of colour
    // 15.
    FillRectPixels(x0, 70, x0 + 201, 271, 15, kDrawSet);
    FillRectPixels(x0 + 2, 72, x0 + 199, 269, 0, kDrawSet);
    PaintOverviewMapPatterned(x0 + 4, 74, 3, 3, w.map.terrain, 31);
    DrawTextAt(kCaptionColumn[m], 276, LoadResString(kCaption[m]).c_str(), kTextBoldShadow, 15);
  }
  const int army = w.OwnArmy();
  // The range test also protects the index army - 1 below. Until a country is chosen both maps
  // appear without boxes.
  const bool chosen = (t.setupFlags & kSetupCountry) && army >= 1 && army <= kArmyCount;
  if (chosen) {
    if (t.armies) {
      const ArmyRecord& r = t.armies[army - 1];
      // Shadowed: the first army's colour is the window's own.
      DrawTextCentredInWidth(27, 296, reinterpret_cast<const char*>(r.name), FieldLength(r.name, 16), 16,
                             kTextBoldShadow, ArmyIconColour(army));
    }
    const uint8_t unitBit = DeployUnitZoneBit(army), facilityBit = DeployFacilityZoneBit(army);
    for (int y = 0; y < kMapHeight; ++y)
      for (int x = 0; x < kMapWidth; ++x) {
        // A cell can carry both bits and is then marked on both maps.
        const uint8_t z = w.deployZones.cells[CellIndex(x, y)];
        if (z & unitBit) {
          const int bx = DeployBoxX(80, x, y), by = DeployBoxY(y);
          DrawBoxOutline(bx, by, bx + 2, by + 2, 11, kDrawXor);
        }
        if (z & facilityBit) {
          const int bx = DeployBoxX(288, x, y), by = DeployBoxY(y);
          DrawBoxOutline(bx, by, bx + 2, by + 2, 11, kDrawXor);
        }
      }
  }
  RequestRedraw();
  // Tells the caller whether zones were marked, which decides how long the window stays.
  return chosen;
}

void ShowDeploymentAreas(const InfoTables& t) {
  if (!t.world) return;
  DrawWindowFrame(8, 60, 55, 270);
  ClearClickZones(ClickZones().ClickZoneBase);
  const bool chosen = DrawDeploymentAreas(t);
  // Waits twice as long when there are zones to study.
  WaitClickOrTimeoutPlain(chosen ? 20 : 10);
  RestoreScreenRect(8, 60, 55, 270);
  RequestRedraw();
}

}  // namespace dz
