/*
 * Shows three temporary displays: a unit's details, a pick list of a carrier with its cargo, and a
 * legend of icons. Weapon data passes through shared slots in WorldState: a record is loaded into
 * a slot and then drawn from it, so a later load into that slot replaces it. Cargo bytes hold a
 * unit index plus one, and the code subtracts one before looking the unit up. The list and the
 * legend save the screen area beneath them and restore it, while the details panel blanks its area
 * when it closes.
 */
#include "screens/unit_info_panel.h"

#include <cstring>

#include "screen/input_wait.h"
#include "screen/menu_box.h"
#include "screen/picture.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/zones.h"
#include "screens/command_panel_display.h"
#include "shell/pages.h"
#include "shell/res_strings.h"
#include "world/mapview.h"
#include "world/weapons.h"
#include "world/world_state.h"

namespace dz {

namespace {

constexpr int kLastColumn = 79;
// Separate slots keep the chooser's loads from replacing the record the information panel draws
// from.
constexpr int kInfoSlot = 2, kChooserSlot = 3;
constexpr int kChooserZoneBase = 20;
constexpr int kChooserColumn = 20, kChooserY = 150;

bool GameSide(PanelSide side) { return side == PanelSide::kGame; }
const char* Str(int id) { return LoadResString(id).c_str(); }

void LoadWeapon(WorldState& w, PanelSide side, const UnitRecord& u, int slot) {
  if (GameSide(side))
    LoadWeaponRecord(w, u.weaponId.get(), slot);
  else
    LoadWeaponRecordMenu(w, u.weaponId.get(), slot);
}

// A type index outside the table draws no icon, which keeps the row lookup within bounds.
void DrawTypeIcon(const WorldState& w, int column, int y, const UnitRecord& u) {
  if (u.typeIndex < kUnitTypeCount)
    DrawFramedUnitIcon(column, y, w.unitTypes.rows[u.typeIndex].icon, ArmyIconColour(u.army));
}

// True for a reference to an existing unit that still has members. Reference 7 means unit index 6.
bool Carries(const WorldState& w, uint8_t ref) {
  return ref != kRefNone && ref <= kUnitCount && w.unit(ref - 1).members != 0;
}

}  // namespace

CargoIconPlaces LayOutCargoIcons(const UnitRecord& u, PanelSide side) {
  CargoIconPlaces c;
  int last = -1;
  // The position of the last used slot, not the number of units, decides the packing. On the
  // preparation side a single unit in the fourth slot already counts as packed.
  for (int k = 0; k < 5; ++k)
    if (u.cargo[k] != kRefNone) last = k;
  for (int k = 0; k < 5; ++k)
    if (u.cargo[k] != kRefNone) ++c.count;
  // The game side packs when the fifth slot is used, the preparation side
  // from the fourth; spaced rows show the counts.
  const bool packed = last >= (GameSide(side) ? 4 : 3);
  int step = GameSide(side) ? (packed ? 2 : 3) : (packed ? 3 : 4);
  bool counts = !packed;
  // A row whose last icon (2 columns) or count (2 columns, 2 right of its
  // icon) would pass the page's last column loses its counts, then packs
  // to 2 columns.
  auto fits = [&] {
    // Three units on the preparation side use step 4: the last icon is at 68 + 8 = 76 and its
    // count ends at 79, which just fits. Four on the game side use step 3: the last count would
    // end at 80, so the counts go, and the icons at 68, 71, 74 and 77 stay.
    if (c.count == 0) return true;
    const int lastIcon = kInfoCargoColumn + step * (c.count - 1);
    return (counts ? lastIcon + 3 : lastIcon + 1) <= kLastColumn;
  };
  if (!fits()) counts = false;
  // Five units on the preparation side get here with step 3, where the last icon would start at
  // column 80. Step 2 puts it at 76.
  if (!fits()) step = 2;
  int column = kInfoCargoColumn, n = 0;
  for (int k = 0; k < 5; ++k) {
    if (u.cargo[k] == kRefNone) continue;
    // Places are stored by order of occupied slots, not by slot number, so a reader has to skip
    // empty slots in the same way.
    c.iconColumn[n] = column;
    c.countColumn[n] = counts ? column + 2 : -1;
    ++n;
    column += step;
  }
  c.endColumn = c.count == 0 ? kInfoCargoColumn : column;
  return c;
}

void DrawUnitInfoPanel(WorldState& w, PanelSide side, int unit) {
  const UnitRecord& u = w.unit(unit);
  FillRectPixels(kPanelLeftPx, kPanelTop, kPanelRightPx + 1, kPanelBottomPx + 1, 15, kDrawSet);
  LoadWeapon(w, side, u, kInfoSlot);
  // This refers to the slot itself and is used down to the weapon lines, so nothing before them
  // may load another record into that slot.
  const WeaponRecord& r = w.slots.slot[kInfoSlot];

  int n = 0;
  while (n < 16 && u.name[n] != 0) ++n;
  DrawTextCentredInWidth(kPanelColumn, kInfoNameY, reinterpret_cast<const char*>(u.name), n, 16,
                         kTextBoldShadow | kTextAsTyped, 7);

  // Units lie in blocks of 50, so unit 57 is shown as number 7.
  DrawNumberPlain(kPanelColumn, kInfoTypeY, unit % 50, kTextShadowBit, 7);
  DrawTypeIcon(w, 66, kInfoTypeY, u);
  DrawTextN(69, kInfoTypeY, reinterpret_cast<const char*>(r.shortName), 8, kTextShadowBit, 7);

  DrawExperienceStars(side, kPanelColumn, kInfoStarsY, u.experience);

  char line[81];
  FillNumberTemplate(line, Str(kInfoStrMembersTemplate), u.members, r.members, u.strength, u.maxStrength);
  DrawTextAt(kPanelColumn, kInfoMembersY, line, kTextShadowBit, 7);
  const int maxFuel = u.maxFuel.get();
  // A maximum of zero is shown as 100 percent, which also avoids dividing by zero. Otherwise the
  // percentage is cut to a whole number: fuel 10 of 30 gives 33.
  FillNumberTemplate(line, Str(kInfoStrFuelTemplate), u.fuel.get(), maxFuel == 0 ? 100 : u.fuel.get() * 100 / maxFuel,
                     0, 0);
  DrawTextAt(kPanelColumn, kInfoFuelY, line, kTextShadowBit, 7);

  DrawTextAt(kPanelColumn, kInfoSightY, Str(kInfoStrSightLabel), kTextBoldShadow, 7);
  DrawNumber(65, kInfoSightY, u.sightDay, 2, kTextShadowBit, 7);
  DrawNumber(70, kInfoSightY, u.sightNight, 2, kTextShadowBit, 7);
  const uint8_t ability = u.typeIndex < kUnitTypeCount ? w.unitTypes.rows[u.typeIndex].abilityFlags : 0;
  if (ability & (kTypeGroundRecon | kTypeSubDetection)) {
    int column = 73;
    DrawTextAt(column, kInfoSightY, Str(kInfoStrDetect), kTextShadow, 7);
    column += 2;
    // The ground mark moves the next column from 75 to 77. Without it the submarine mark takes
    // column 75, leaving no gap.
    if (ability & kTypeGroundRecon) {
      DrawTextAt(column, kInfoSightY, Str(kInfoStrDetectGround), kTextShadow, 7);
      column += 2;
    }
    if (ability & kTypeSubDetection) DrawTextAt(column, kInfoSightY, Str(kInfoStrDetectSub), kTextShadow, 7);
  }

  DrawWeaponLines(side, u, r, kInfoWeaponHeaderY);

  DrawTextAt(kPanelColumn, kInfoCargoY, Str(kInfoStrCargo), 10, 7);
  const CargoIconPlaces c = LayOutCargoIcons(u, side);
  if (c.count == 0) DrawTextAt(kInfoCargoColumn, kInfoCargoY, Str(kInfoStrNoCargo), 10, 7);
  for (int k = 0, i = 0; k < 5; ++k) {
    if (u.cargo[k] == kRefNone) continue;
    if (u.cargo[k] <= kUnitCount) {
      const UnitRecord& carried = w.unit(u.cargo[k] - 1);
      DrawTypeIcon(w, c.iconColumn[i], kInfoCargoY, carried);
      if (c.countColumn[i] >= 0) DrawNumber(c.countColumn[i], kInfoCargoY, carried.members, 2, kTextShadowBit, 7);
    }
    // The index advances even when a reference is too large to draw, because the layout reserved a
    // place for it.
    ++i;
  }
  // The state line starts at the column where the cargo row ended. The airborne text moves 7
  // columns right if an action was drawn before it.
  int column = c.endColumn;
  if (u.action != kActionNone) {
    DrawTextAt(column, kInfoStateY, ActionStateName(u.action), kTextShadowBit, 7);
    column += 7;
  }
  if (u.unitFlags & kUnitAirborne) DrawTextAt(column, kInfoStateY, Str(kInfoStrAirborne), kTextShadowBit, 7);
  RequestRedraw();
}

void ShowUnitInfoPanel(WorldState& w, PanelSide side, int unit) {
  if (unit < 0 || unit >= kUnitCount) return;
  const UnitRecord& u = w.unit(unit);
  auto marker = GameSide(side) ? DrawHexMarkerInGame : DrawHexMarker;
  // The marker is drawn for a unit on the map, and a result of 0 is remembered so that the second
  // marker call is made just for that case.
  const bool marked = u.OnMap() && marker(u.x, u.y, 3) == 0;
  DrawUnitInfoPanel(w, side, unit);
  if (GameSide(side))
    WaitClickOrTimeout(0);
  else
    WaitClickServingLink(0);
  FillRectPixels(kPanelLeftPx, kPanelTop, kPanelRightPx + 1, kPanelBottomPx + 1, 15, kDrawSet);
  if (marked) marker(u.x, u.y, 0);
  RequestRedraw();
}

void DrawCarriedUnitRow(WorldState& w, PanelSide side, int unit, int column, int row) {
  const UnitRecord& u = w.unit(unit);
  // Each row reuses the same slot, so the name must be drawn before the next row is loaded.
  LoadWeapon(w, side, u, kChooserSlot);
  DrawTypeIcon(w, column + 1, row, u);
  DrawTextN(column + 4, row + 1, reinterpret_cast<const char*>(w.slots.slot[kChooserSlot].shortName), 8,
            kTextBoldShadow, 15);
  DrawNumber(column + 13, row + 1, u.members, 2, kTextShadowBit, 15);
}

int ChooseCarriedUnit(WorldState& w, PanelSide side, int unit) {
  const UnitRecord& r = w.unit(unit);
  int carried = 0;
  // Cargo references to units without members do not count, so a carrier holding nothing else is
  // returned without opening the box.
  for (uint8_t ref : r.cargo)
    if (Carries(w, ref)) ++carried;
  if (carried == 0) return unit;

  ClickZones().ClickZoneBase = kChooserZoneBase;
  ClearClickZones(kChooserZoneBase);
  SaveScreenRect(kChooserColumn, kChooserY, 25, 136);
  DrawFrameBox(kChooserColumn, kChooserY, 23, 113, 1);
  SetClickZone(kChooserZoneBase, 168, 158, 352, 176);
  DrawCarriedUnitRow(w, side, unit, 22, 160);
  DrawLine(163, 178, 357, 178, 15, kDrawSet);
  for (int k = 0; k < 5; ++k) {
    const int y = 182 + 20 * k;
    // Zone 20 is the carrier and zones 21 to 25 are the cargo slots. Empty slots get a zone and a
    // number too, which keeps row numbers tied to slot numbers.
    SetClickZone(kChooserZoneBase + 1 + k, 168, y - 2, 352, y + 16);
    DrawNumberPlain(22, y + 1, k + 1, kTextShadowBit, 15);
    if (!Carries(w, r.cargo[k])) continue;
    const int c = r.cargo[k] - 1;
    DrawCarriedUnitRow(w, side, c, 22, y);
    const uint8_t action = w.unit(c).action;
    // Any action other than these two is labelled as waiting.
    const int state = action == kActionResupply    ? kInfoStrChooserResupply
                      : action == kActionDisembark ? kInfoStrChooserDisembark
                                                   : kInfoStrChooserWaiting;
    DrawTextAt(38, y + 1, Str(state), kTextShadowBit, 15);
  }
  RequestRedraw();

  int chosen = -1;
  for (;;) {
    const int row = GameSide(side) ? MapRunListSelection(-1, 6) : RunMenuSelection(-1, 6);
    if (row < 0) break;
    if (row == 0) {
      chosen = unit;
      break;
    }
    // Picking an empty slot changes nothing and the selection runs again. Row 3 reads cargo[2] and
    // returns that reference minus one.
    if (Carries(w, r.cargo[row - 1])) {
      chosen = r.cargo[row - 1] - 1;
      break;
    }
  }
  // Each way out of the loop reaches this point, cancelling included, so the screen and the zone
  // base are put back in all cases. The rectangle must match the one saved above.
  RestoreScreenRect(kChooserColumn, kChooserY, 25, 136);
  ClickZones().ClickZoneBase = 0;
  RequestRedraw();
  return chosen;
}

void DrawIconLegend(int x, int y) {
  DrawFrameBox(x, y, 36, 259, 1);
  DrawTextAt(x + 1, y + 10, Str(kInfoStrLegendTitle), kTextBoldShadow, 15);
  for (int line = 0; line < 3; ++line) {
    const int row = y + 30 + 24 * line;
    // The icon numbers must run on without gaps, four to a line: the last icon of the third line
    // is kIconSupply0 + 11.
    for (int i = 0; i < 4; ++i) DrawCommandIcon(x + 1 + 4 * i, row, kIconSupply0 + 4 * line + i, 1);
    DrawTextAt(x + 18, row + 2, Str(kInfoStrLegendModes + line), kTextBoldShadow, 15);
  }
  // This order must match the strings from kInfoStrLegendEntries on, since both are indexed by e -
  // 8.
  const int extraIcons[5] = {kIconAuto, kIconManual, kIconDisband, kIconWeaponCard, kIconLegend};
  for (int e = 0; e < 13; ++e) {
    // Even entries go left and odd ones right, two to a row. Entry 12 stands alone at the left of
    // the seventh row, at y + 247.
    const int column = x + (e % 2 == 0 ? 1 : 19);
    const int row = y + 103 + 24 * (e / 2);
    const int icon = e < 8 ? kIconOrder0 + e : extraIcons[e - 8];
    const char* text = e < 8 ? OrderName(8 + e) : Str(kInfoStrLegendEntries + e - 8);
    DrawCommandIcon(column, row, icon, 1);
    DrawTextAt(column + 5, row + 2, text, kTextBoldShadow, 15);
  }
  RequestRedraw();
}

void ShowIconLegend(PanelSide side, int x, int y) {
  // The area is saved before drawing and restored with the same size. It is larger than the size
  // given to DrawFrameBox, so enlarging the legend means changing both calls here as well.
  SaveScreenRect(x, y, 38, 282);
  DrawIconLegend(x, y);
  if (GameSide(side))
    WaitClickOrTimeout(0);
  else
    WaitClickOrTimeoutPlain(0);
  RestoreScreenRect(x, y, 38, 282);
  RequestRedraw();
}

}  // namespace dz
