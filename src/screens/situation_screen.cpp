/*
 * Draws a table of army records, four columns by nine rows, over the page and puts the page back
 * after a wait. Control runs from ShowSituationScreenWith through DrawSituationTable to
 * DrawSituationCellWith for each army and row. What a cell shows is decided in SituationCellOf,
 * which draws nothing itself. The side passed down this path selects the string ids, the text and
 * wait routines and the masking rules. On the preparation side the unit counts in the army records
 * may be rewritten first, because the cells read them from there.
 */
#include "screens/situation_screen.h"

#include <cstring>

#include "screen/input_wait.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "shell/res_strings.h"

namespace dz {

namespace {

// The values follow the field order of SituationStrings. Row, status and commander ids are base
// plus index, so row 8 of the game side reads string 1878.
constexpr SituationStrings kGameStrings{1870, {1880, 1885, 1886}, 1890, 1895, 1905, 1906, 1907};
constexpr SituationStrings kSetupStrings{11291, {11301, 11302, 11303}, 11304, 11309, 11281, 11282, 11283};
constexpr uint16_t kDither = 0x55AA;

// A text column is 8 pixels wide. Army 1 starts at column 29, pixel 232, just right of the divider
// that DrawSituationTable draws at x 227, so this spacing and those lines must change together.
constexpr int CellColumn(int army) { return 12 + 17 * army; }
constexpr int CellTextY(int row) { return 27 + 24 * row; }
constexpr int RowTop(int row) { return 23 + 24 * row; }

// The name field holds up to 16 bytes and need not end in a zero, so the length is found before
// the string is built.
std::string ArmyName(const ArmyRecord& r) {
  int n = 0;
  while (n < 16 && r.name[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(r.name), static_cast<size_t>(n));
}

void CentredText(InfoSide side, int column, int y, int width, const char* text, TextAttr attr, int colour) {
  if (side == InfoSide::kGame)
    MapDrawCentredText(column, y, width, text, attr, colour);
  else
    DrawCentredLabel(column, y, width, text, attr, colour, 0);
}

bool TwoPlayer(const InfoTables& t) { return t.world && t.world->settings->linkMode != 0; }

}  // namespace

const SituationStrings& SituationStringsOf(InfoSide side) {
  return side == InfoSide::kGame ? kGameStrings : kSetupStrings;
}

int SituationGameKind(int linkMode) { return linkMode == 0 ? 0 : linkMode <= 2 ? 1 : 2; }

// A missing table or an army outside 0 to 3 gives the default cell, which draws as empty text or
// zeros.
SituationCell SituationCellOf(InfoSide side, const InfoTables& t, int army, int row) {
  SituationCell c;
  if (!t.armies || !t.world || army < 0 || army >= kArmyCount) return c;
  const SituationStrings& s = SituationStringsOf(side);
  const ArmyRecord& r = t.armies[army];
  const int number = army + 1;
  c.hidden = r.status != kArmyActive;
  // In a two-player game the preparation side masks funds, fuel, materials and units of an army
  // that has a commander and is not the own one. The bonus in row 8 stays readable.
  if (side == InfoSide::kSetup && TwoPlayer(t) && row >= 4 && row <= 7 && r.commander != 0 &&
      number != t.world->OwnArmy()) {
    c.hidden = true;
    c.zeroed = true;
  }
  switch (row) {
    case 0:
      if (r.status != kArmyNotDeployed) c.fillColour = ArmyIconColour(number);
      c.text = ArmyName(r);
      break;
    case 1:
      if (r.status <= kArmySurrendered) c.text = LoadResString(s.status + r.status);
      break;
    case 2:
      if (number == t.world->OwnArmy()) c.ditherPlanes = 3;
      if (r.commander <= 2) c.text = LoadResString(s.commander + r.commander);
      break;
    case 3:
      // The range test comes before the ally number is used as an index. An army that names itself
      // as ally is shown as having none.
      if (r.ally >= 1 && r.ally <= kArmyCount && r.ally != number) {
        c.ditherPlanes = ArmyIconColour(r.ally);
        c.text = ArmyName(t.armies[r.ally - 1]);
      } else {
        c.text = LoadResString(s.noAlly);
        c.textColour = 5;
      }
      break;
    case 4: c.value = r.funds.get(); break;
    case 5: c.value = r.fuel.get(); break;
    case 6: c.value = r.materials.get(); break;
    case 7:
      c.value = r.liveUnits;
      c.startValue = r.startUnits;
      break;
    case 8: c.value = r.bonus.get(); break;
    default: break;
  }
  // This runs after the switch so that it overrides the figures just read from the record.
  if (c.zeroed) c.value = c.startValue = 0;
  return c;
}

// This writes into the army records, not merely into the display. Start counts are set equal to
// live counts, which is why loaded saved games are left alone.
bool RecountSituationUnits(const InfoTables& t) {
  if (!t.world || !t.armies || !TwoPlayer(t) || t.loadedDataIsGame) return false;
  int count[kArmyCount + 1] = {};
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = t.world->unit(i);
    if (u.members != 0 && IsDeployedSlot(i) && u.army >= 1 && u.army <= kArmyCount) ++count[u.army];
  }
  for (int a = 1; a <= kArmyCount; ++a) {
    t.armies[a - 1].liveUnits = static_cast<uint8_t>(count[a]);
    t.armies[a - 1].startUnits = static_cast<uint8_t>(count[a]);
  }
  return true;
}

// Fill and dither go down before the text, which would otherwise be covered. The mask for hidden
// cells is not applied here, so a caller that redraws a single cell gets it unmasked.
void DrawSituationCellWith(InfoSide side, const InfoTables& t, int army, int row) {
  if (army < 0 || army >= kArmyCount || row < 0 || row >= kSituationRows) return;
  const SituationCell c = SituationCellOf(side, t, army, row);
  const int k = CellColumn(army), y = CellTextY(row);
  const int x0 = 8 * k - 3, y0 = 24 * row + 25, x1 = 8 * k + 129, y1 = 24 * row + 45;
  if (c.fillColour >= 0) FillRectPixels(x0, y0, x1 + 1, y1 + 1, c.fillColour, kDrawSet);
  if (c.ditherPlanes >= 0) FillRectPatternPlanes(x0, y0, x1 + 1, y1 + 1, c.ditherPlanes, kDither);
  if (row <= 3) {
    CentredText(side, k, y, 16, c.text.c_str(), row == 0 ? kTextBoldShadow : kTextBold, c.textColour);
  } else if (row == 7) {
    DrawWideNumber(k, y, c.value, 3, kTextBold, 15);
    DrawTextAt(k + 6, y, LoadResString(SituationStringsOf(side).slash).c_str(), kTextBold, 15);
    DrawWideNumber(k + 8, y, c.startValue, 3, kTextBold, 15);
  } else {
    DrawWideNumberLong(k, y, c.value, 7, kTextBold, 15);
  }
}

void DrawSituationCellInGame(const InfoTables& t, int army, int row) {
  DrawSituationCellWith(InfoSide::kGame, t, army, row);
}
void DrawSituationCell(const InfoTables& t, int army, int row) {
  DrawSituationCellWith(InfoSide::kSetup, t, army, row);
}

void DrawSituationTable(InfoSide side, const InfoTables& t) {
  if (!t.world || !t.armies) return;
  const SituationStrings& s = SituationStringsOf(side);
  FillRectCells(0, 0, 80, 240, 0, kDrawSet);
  PatternRect(0, 2, 80, 20, kDither, 0, 0, 0);
  DrawBoxOutline(0, 0, 636, 239, 5, kDrawSet);
  DrawLine(0, 22, 636, 22, 5, kDrawSet);
  DrawTextAt(34, 3, LoadResString(s.title).c_str(), kTextBold, 15);
  const int kind = SituationGameKind(t.world->settings->linkMode);
  DrawTextAt(65, 3, LoadResString(s.gameKind[kind]).c_str(), kTextBoldShadow, 15);
  for (int x : {91, 227, 363, 499}) DrawLine(x, 22, x, 239, 5, kDrawSet);
  // The recount has to come before the cell loop, since row 7 reads the counts it stores.
  if (side == InfoSide::kSetup) RecountSituationUnits(t);
  FillRectPixels(2, 24, 90, 239, 15, kDrawSet);
  for (int r = 0; r < kSituationRows; ++r) {
    const int y = RowTop(r);
    DrawBoxOutline(1, y + 1, 90, y + 23, 0, kDrawSet);
    DrawLine(1, y, 636, y, 5, kDrawSet);
    CentredText(side, 1, y + 5, 10, LoadResString(s.labels + r).c_str(), kTextBold, 0);
    for (int a = 0; a < kArmyCount; ++a) {
      DrawSituationCellWith(side, t, a, r);
      // The mask is combined with the finished cell, so it must follow the drawing.
      if (SituationCellOf(side, t, a, r).hidden)
        PatternRectAnd(CellColumn(a), y + 5, 16, 18, kDither, kDither, kDither, kDither);
    }
  }
  RequestRedraw();
}

void ShowSituationScreenWith(InfoSide side, const InfoTables& t) {
  if (!t.world || !t.armies) return;
  // The page is copied away before the table overwrites it, and the copy after the wait brings it
  // back.
  CopyPageToOther(0);
  DrawSituationTable(side, t);
  if (side == InfoSide::kGame)
    WaitClickOrTimeout(0);
  else
    WaitClickOrTimeoutPlain(0);
  CopyPageToOther(1);
  RequestRedraw();
}

void ShowSituationScreenInGame(const InfoTables& t) { ShowSituationScreenWith(InfoSide::kGame, t); }
void ShowSituationScreen(const InfoTables& t) { ShowSituationScreenWith(InfoSide::kSetup, t); }

}  // namespace dz
