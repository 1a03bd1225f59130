/*
 * Runs the command panel of one unit, both in the game and on the preparation screen.
 * BeginCommandPanel loads the unit's weapon data and draws the panel, a loop turns keys, clicks
 * and palette presses into icon choices or map targets, and the result code decides what is
 * redrawn or whether the panel closes. In the game a change is staged in a copy with a field mask,
 * sent to a link partner and then copied to the live record. On the preparation screen the same
 * staging macro writes the live record directly, and the loop sends the whole record afterwards.
 * Each staged change needs StageFromLive before it and ApplyStagedUnitChanges after it.
 */
#include "screens/command_panel.h"

#include <cstring>

#include "screen/command_routing.h"
#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/message_box.h"
#include "screen/raster.h"
#include "screen/zones.h"
#include "screens/command_panel_display.h"
#include "shell/pages.h"
#include "shell/res_strings.h"
#include "shell/view.h"
#include "shell/wait_scope.h"
#include "world/map_input.h"
#include "world/mapview.h"
#include "world/sight.h"
#include "world/unitops.h"
#include "world/weapons.h"
#include "world/world_state.h"

namespace dz {

namespace {

// PlayStateFlags bits of the panel.
constexpr uint8_t kPlayHoldWorld = 0x01;
constexpr uint8_t kPlayChooserShown = 0x10;
// Set while a command or information panel is up and cleared by the two opening functions at the
// end of this file.
constexpr uint8_t kPlayPanelOpen = 0x20;

// BeginCommandPanel loads the unit's weapon record into this slot, so PanelWeapon describes the
// panel's unit after that call and not before.
constexpr int kWeaponSlot = 2;
constexpr int kHeadquartersType = 55;
// Index into the second dimension of the attack table. Order 7 is offered when at least one of the
// five attacks has a value against this class.
constexpr int kStructureClass = 6;

const WeaponRecord& PanelWeapon(const CommandPanel& p) { return p.world->slots.slot[kWeaponSlot]; }

bool CarriesUnits(const UnitRecord& u) {
  for (uint8_t c : u.cargo)
    if (c != 0) return true;
  return false;
}

// The kind is both the icon position on the orders page and the order number. Kind 8 can be shown
// on the main page but is not offered here.
bool OrderOffered(const CommandPanel& p, int kind) {
  const UnitRecord& u = p.Unit();
  const WeaponRecord& r = PanelWeapon(p);
  switch (kind) {
    case 0:
    case 1:
    case 2:
      return true;
    case 3:
      return CarriesUnits(u);
    case 4:
      return r.boardClasses != 0;
    case 5:
    case 6:
      return u.altWeaponId.get() != 0;
    case 7:
      for (int k = 0; k < 5; ++k)
        if (r.attack[k][kStructureClass] != 0) return true;
      return false;
    default:
      return false;
  }
}

// The cost of terrain code at a cell for one form: 0 impassable; a road
// cell with no cost takes the form's road cost. Codes past the city types
// are the cities of each owner and cost as their type (as in the move-cost
// table).
int FormCost(const uint8_t cost[32], uint8_t roadCost, uint8_t terrain) {
  const int code = terrain & kTerrainCodeMask;
  // Code 35 lies past the table of 32 entries, so it reads entry kFirstCityCode + 3. A cost other
  // than 0 stands even on a road cell; the road cost steps in just where the form could not enter
  // otherwise.
  const int c = cost[code < 32 ? code : kFirstCityCode + (code & 7)];
  if (c == 0 && (terrain & kTerrainRoad)) return roadCost;
  return c;
}

bool StaleReference(const CommandPanel& p, uint8_t ref) {
  // References hold a unit index plus one. Zero names no unit and kRefNothing no target at all, so
  // neither can go stale, and both must be sorted out before the subtraction below.
  if (ref == 0 || ref == kRefNothing) return false;
  const UnitRecord& u = p.Unit();
  const uint8_t seen = p.world->unit(ref - 1).seenBy & 0x0F;
  // The unit's army and its friends share what they see. With seenBy 0x02 and a friend mask of
  // 0x05 no bit matches, and the reference is stale. An army number above 4 has an empty mask,
  // which makes each unit reference stale.
  const uint8_t friends = u.army <= 4 ? p.world->friendMasks.mask[u.army] : 0;
  return (seen & friends) == 0;
}

}  // namespace

// ---------------------------------------------------------------- names

const char* OrderName(int index) {
  if (index < 0 || index >= kOrderNameCount) return "";
  return LoadResString(kPanelStrOrderNames + index).c_str();
}

const char* ActionStateName(int action) {
  // Action 0 has no name and gives an empty string, as do numbers above 7.
  if (action <= 0 || action > 7) return "";
  return LoadResString(kPanelStrActionNames + action).c_str();
}

// ---------------------------------------------------------------- staging

void CopyStagedFields(const StagedUnitChanges& s, UnitRecord& live) {
  const UnitRecord& n = s.staged;
  // Only fields whose bit is set are copied. The staged record is a full copy taken earlier, so
  // writing all of it back would also overwrite fields this change does not concern.
  const uint16_t m = s.mask;
  if (m & kStageAction) live.action = n.action;
  if (m & kStageActionWait) live.actionWait = n.actionWait;
  if (m & kStageMoveWait) live.moveWait = n.moveWait;
  if (m & kStageDecideWait) live.decideWait = n.decideWait;
  if (m & kStageOrderKind) live.orderKind = n.orderKind;
  if (m & kStageTarget) live.target = n.target;
  if (m & kStageTargetX) live.targetX = n.targetX;
  if (m & kStageTargetY) live.targetY = n.targetY;
  if (m & kStageUnitFlags) live.unitFlags = n.unitFlags;
  if (m & kStageRouteStart) live.RouteSteps[0] = n.RouteSteps[0];
  // One bit covers both fields, so a change that stages just one of them also carries the other
  // from the copy. That is one reason the copy must be fresh from StageFromLive.
  if (m & kStageDestUnitKind) {
    live.destUnit = n.destUnit;
    live.destKind = n.destKind;
  }
  if (m & kStageDestX) live.destX = n.destX;
  if (m & kStageDestY) live.destY = n.destY;
  if (m & kStageSupplyMode) live.supplyMode = n.supplyMode;
  if (m & kStageCombatMode) live.combatMode = n.combatMode;
  if (m & kStageCaptureMode) live.captureMode = n.captureMode;
}

UnitRecord& CommandPanel::Unit() const { return world->unit(unit); }

// Refreshes the copy but leaves the mask alone. Call it before the first DZ_STAGE of a change: in
// the game the partner is handed this record along with the mask.
void StageFromLive(CommandPanel& p) { p.staged.staged = p.Unit(); }

void ApplyStagedUnitChanges(CommandPanel& p) {
  // On the preparation side DZ_STAGE sets no mask bits, so the call ends here and the shared code
  // can apply without asking for the side.
  if (p.staged.mask == 0) return;
  if (p.services->LinkGame()) p.services->SendUnitFields(p.unit, p.staged.mask, p.staged.staged);
  CopyStagedFields(p.staged, p.Unit());
  // The mask is emptied last, after both the send and the copy have used it, so that the next
  // change starts with no fields marked.
  p.staged.mask = 0;
}

// Writes one staged field group: game side into the copy, preparation side
// into the live record.
#define DZ_STAGE(p, field, value, bits)                              \
  do {                                                               \
    if ((p).side == PanelSide::kGame) {                              \
      (p).staged.staged.field = static_cast<uint8_t>(value);         \
      (p).staged.mask = static_cast<uint16_t>((p).staged.mask | (bits)); \
    } else {                                                         \
      (p).Unit().field = static_cast<uint8_t>(value);                \
    }                                                                \
  } while (0)

void DropStaleTargets(CommandPanel& p) {
  StageFromLive(p);
  // This is the live record. In the game the staging below does not touch it, so the second test
  // still reads the values from before the first.
  const UnitRecord& u = p.Unit();
  if (StaleReference(p, u.target)) {
    DZ_STAGE(p, target, kRefNothing, kStageTarget);
    DZ_STAGE(p, targetX, kRefNothing, kStageTargetX);
    DZ_STAGE(p, targetY, kRefNothing, kStageTargetY);
    // The first route step is reset along with the hex, here and for the destination. When both
    // references are stale this stages the same value twice, which does no more than the first
    // time.
    DZ_STAGE(p, RouteSteps[0], kRefNothing, kStageRouteStart);
  }
  if (StaleReference(p, u.destUnit)) {
    DZ_STAGE(p, destUnit, kRefNothing, kStageDestUnitKind);
    DZ_STAGE(p, destKind, 0, kStageDestUnitKind);
    DZ_STAGE(p, destX, kRefNothing, kStageDestX);
    DZ_STAGE(p, destY, kRefNothing, kStageDestY);
    DZ_STAGE(p, RouteSteps[0], kRefNothing, kStageRouteStart);
  }
  ApplyStagedUnitChanges(p);
}

// The result is 0 for a unit with cargo and -1 for one without, so it must not be read as a truth
// value.
int SelectedUnitCarriesUnits(const CommandPanel& p) { return CarriesUnits(p.Unit()) ? 0 : -1; }

// ---------------------------------------------------------------- icons

void FillCommandIcons(const CommandPanel& p, int page, uint8_t icons[kPanelIcons]) {
  const UnitRecord& u = p.Unit();
  const WeaponRecord& r = PanelWeapon(p);
  // Positions left empty are more than blank pictures: ExecuteCommandIcon refuses them with a
  // signal, so the choices a unit lacks are ruled out here.
  for (int i = 0; i < kPanelIcons; ++i) icons[i] = kIconEmpty;
  switch (page) {
    case kPanelMain:
      // The icons of a family are numbered in mode order, so mode 2 shows kIconSupply0 + 2. The
      // mask keeps a mode within its four icons.
      icons[0] = static_cast<uint8_t>(kIconSupply0 + (u.supplyMode & 3));
      icons[1] = static_cast<uint8_t>(kIconCombat0 + (u.combatMode & 3));
      icons[2] = static_cast<uint8_t>(kIconCapture0 + (u.captureMode & 3));
      // Order kinds 0 to 8 (8 the ram of a launched unit, icon 24).
      icons[3] = static_cast<uint8_t>(kIconOrder0 + (u.orderKind <= 8 ? u.orderKind : 0));
      icons[4] = (u.unitFlags & kUnitAutomatic) ? kIconAuto : kIconManual;
      icons[5] = kIconDisband;
      icons[6] = kIconWeaponCard;
      icons[7] = kIconLegend;
      break;
    case kPanelSupply:
      // A unit whose weapon has no supply source gets an empty page, and none of its four modes
      // can be chosen. The combat and capture pages depend in the same way on a weapon range and
      // on the capturing ability.
      if (r.supplySources != 0)
        for (int i = 0; i < 4; ++i) icons[i] = static_cast<uint8_t>(kIconSupply0 + i);
      break;
    case kPanelCombat: {
      bool ranged = false;
      for (uint8_t range : r.range) ranged = ranged || range != 0;
      if (ranged)
        for (int i = 0; i < 4; ++i) icons[i] = static_cast<uint8_t>(kIconCombat0 + i);
      break;
    }
    case kPanelCapture:
      // The type index is checked before it is used, because the ability flags are read straight
      // from the table row.
      if (u.typeIndex < kUnitTypeCount && (p.world->unitTypes.rows[u.typeIndex].abilityFlags & kTypeCaptures))
        for (int i = 0; i < 4; ++i) icons[i] = static_cast<uint8_t>(kIconCapture0 + i);
      break;
    case kPanelOrders:
      // Icons keep the position of their order kind, with gaps for those not offered, since
      // ExecuteOrdersPage takes the position as the order number.
      for (int i = 0; i < kPanelIcons; ++i)
        if (OrderOffered(p, i)) icons[i] = static_cast<uint8_t>(kIconOrder0 + i);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- choices

namespace {

// Returns 0 when the player agrees; callers treat any other answer as a refusal.
int Confirm(CommandPanel& p, int stringId, int column, int row) {
  ClickZoneState& z = ClickZones();
  // The zone base is raised while the question is up and lowered by the same amount afterwards, so
  // the panel's own zones answer again as before.
  const int raise = p.side == PanelSide::kGame ? 14 : 12;
  z.ClickZoneBase = static_cast<int16_t>(z.ClickZoneBase + raise);
  const char* text = LoadResString(stringId).c_str();
  const int answer = p.side == PanelSide::kGame ? MapConfirmBox(text, column, row) : ConfirmBox(text, column, row);
  z.ClickZoneBase = static_cast<int16_t>(z.ClickZoneBase - raise);
  return answer;
}

// Asks stringId with the line from (hx, hy) to the hex (tx, ty) shown and,
// on agreement, stages the changes clear() names and applies them before
// the line goes again: kPanelRowsChanged, or kPanelNothing when refused.
template <typename Clear>
int ConfirmClearOverLine(CommandPanel& p, int stringId, int hx, int hy, int tx, int ty, Clear clear) {
  // The markers filled when the line is shown are needed to take it away, so one object must serve
  // both calls.
  TargetMarkers m;
  ShowTargetLine(p, m, hx, hy, tx, ty);
  int result = kPanelNothing;
  if (Confirm(p, stringId, 64, 260) == 0) {
    StageFromLive(p);
    clear();
    ApplyStagedUnitChanges(p);
    result = kPanelRowsChanged;
  }
  // The line is taken away after either answer. The hexes were passed by value, so the old target
  // is still known here although clear() may just have overwritten it in the record.
  HideTargetLine(p, m, hx, hy, tx, ty);
  return result;
}

// The hex the markers use for the unit: its own or its carrier's.
void MarkerHex(const CommandPanel& p, int& x, int& y) {
  // When no map position is found, the coordinates in the unit's own record are used.
  if (!UnitMapPosition(*p.world, p.unit, x, y)) {
    x = p.Unit().x;
    y = p.Unit().y;
  }
}

int ExecuteMainPage(CommandPanel& p, int position) {
  // A reference to the live record, so it shows a change as soon as ApplyStagedUnitChanges has
  // run. Positions 0 to 3 do nothing here, as ChooseZone has already opened their pages.
  UnitRecord& u = p.Unit();
  const bool game = p.side == PanelSide::kGame;
  int hx = 0, hy = 0;
  MarkerHex(p, hx, hy);
  switch (position) {
    case 4: {
      StageFromLive(p);
      DZ_STAGE(p, unitFlags, u.unitFlags ^ kUnitAutomatic, kStageUnitFlags);
      ApplyStagedUnitChanges(p);
      // Read after the change was applied, so this is the new state of the flag. Panel icon and
      // palette button are both set from it and stay in step.
      const int icon = (u.unitFlags & kUnitAutomatic) ? kIconAuto : kIconManual;
      p.icons[4] = static_cast<uint8_t>(icon);
      DrawCommandIcon(kPanelColumn, 184, icon, 1);
      p.services->SetPaletteButton(4, icon, true);
      RequestRedraw();
      return kPanelChanged;
    }
    case 5: {
      // In the game a headquarters, or a unit that is not on the map, cannot be disbanded. The
      // preparation side has no such limit.
      if (game && (u.typeIndex == kHeadquartersType || !u.OnMap())) return kPanelNothing;
      if (Confirm(p, game ? kPanelStrDisbandQuestion : 2653, 63, 240) != 0) return kPanelNothing;
      if (game) {
        // The units it carries go with it; in a link game the partner is
        // told of each one, so that its world loses them too.
        bool had[kUnitCount];
        // DestroyCarriedUnits gives no list of what it removed, so the units alive beforehand are
        // noted. Whatever had members then and has none now was lost. With three units aboard, the
        // partner gets one removal for the carrier and three from the loop.
        for (int i = 0; i < kUnitCount; ++i) had[i] = p.world->unit(i).members != 0;
        DestroyUnit(*p.world, p.unit);
        if (p.services->LinkGame()) p.services->SendUnitRemoved(p.unit);
        DestroyCarriedUnits(*p.world, p.unit);
        if (p.services->LinkGame())
          for (int i = 0; i < kUnitCount; ++i)
            if (i != p.unit && had[i] && p.world->unit(i).members == 0) p.services->SendUnitRemoved(i);
      } else {
        TakeUnitOffMap(*p.world, p.unit);
        if (p.services->LinkGame()) p.services->SendUnitRemoved(p.unit);
        FreeCargoRecords(*p.world, p.unit);
      }
      return kPanelUnitGone;
    }
    case 6:
      p.services->ShowWeaponCard(p.unit);
      return kPanelNothing;
    case 7:
      p.services->ShowIconLegend(16, 80);
      return kPanelNothing;
    case kPanelZoneTargetRow:
      // A target of 0 passes this test: it stands for a hex without a known unit, and that can be
      // cleared as well.
      if (u.target == kRefNothing) return kPanelNothing;
      return ConfirmClearOverLine(p, game ? kPanelStrClearTarget : 2654, hx, hy, u.targetX, u.targetY, [&] {
        DZ_STAGE(p, target, kRefNothing, kStageTarget);
        DZ_STAGE(p, targetX, kRefNothing, kStageTargetX);
        DZ_STAGE(p, targetY, kRefNothing, kStageTargetY);
        DZ_STAGE(p, RouteSteps[0], kRefNothing, kStageRouteStart);
      });
    case kPanelZoneActionRow: {
      // A running action comes before the destination. The first click on the row asks to end the
      // action, and once none is left the next one asks to clear the destination.
      if (u.action != kActionNone) {
        if (Confirm(p, game ? kPanelStrClearAction : 2655, 64, 260) != 0) return kPanelNothing;
        StageFromLive(p);
        DZ_STAGE(p, action, 0, kStageAction);
        DZ_STAGE(p, actionWait, 0, kStageActionWait);
        DZ_STAGE(p, decideWait, game ? 4 : 1, kStageDecideWait);
        ApplyStagedUnitChanges(p);
        return kPanelRowsChanged;
      }
      if (u.destUnit == kRefNothing) return kPanelNothing;
      return ConfirmClearOverLine(p, game ? kPanelStrClearDestination : 2656, hx, hy, u.destX, u.destY, [&] {
        DZ_STAGE(p, destUnit, kRefNothing, kStageDestUnitKind);
        // On the preparation side the destination kind keeps its value; in the game it is staged
        // with the unit, as both share a mask bit.
        if (game) DZ_STAGE(p, destKind, 0, kStageDestUnitKind);
        DZ_STAGE(p, destX, kRefNothing, kStageDestX);
        DZ_STAGE(p, destY, kRefNothing, kStageDestY);
        DZ_STAGE(p, RouteSteps[0], kRefNothing, kStageRouteStart);
      });
    }
    default:
      return kPanelNothing;
  }
}

int ExecuteOrdersPage(CommandPanel& p, int position) {
  if (position > 7) return kPanelNothing;
  UnitRecord& u = p.Unit();
  // Position 5 is carried out at once as an action and leaves the unit's order kind as it was. The
  // other positions up to 7 are stored as the order.
  if (position == 5) {
    if (p.side != PanelSide::kGame) {
      ShowMessageBox(LoadResString(2657).c_str());  // the preparation screen's box
      return kPanelNothing;
    }
    // A result other than 0 means the change of form is refused. A unit that is not on the map
    // cannot start one either.
    if (CheckTransformWithMessage(*p.world, p.unit) != 0 || !u.OnMap()) return kPanelNothing;
    StageFromLive(p);
    const int minutes = PanelWeapon(p).minutesPerHex;
    DZ_STAGE(p, action, kActionTransform, kStageAction);
    // The change lasts as long as the weapon's minutes per hex, so 12 gives a wait of 12. A weapon
    // with 0 there gets 20, so the action still takes time.
    DZ_STAGE(p, actionWait, minutes != 0 ? minutes : 20, kStageActionWait);
    DZ_STAGE(p, moveWait, 0, kStageMoveWait);
    DZ_STAGE(p, decideWait, 0, kStageDecideWait);
    ApplyStagedUnitChanges(p);
    // The game loop answers this flag on its next idle pass by redrawing the unit's status panel.
    TheMapView().PlayFlags() |= kPlayFocusActed;
    return kPanelRowsChanged;
  }
  StageFromLive(p);
  DZ_STAGE(p, orderKind, position, kStageOrderKind);
  ApplyStagedUnitChanges(p);
  return kPanelChanged;
}

}  // namespace

int ExecuteCommandIcon(CommandPanel& p, int position) {
  if (position < 0) return kPanelNothing;
  // The test is limited to icon positions, because the target and action rows and other zones have
  // higher numbers and no entry in the icon array.
  if (position < kPanelIcons && p.icons[position] == kIconEmpty) {
    AlertPause(1);
    return kPanelNothing;
  }
  AlertPause(0);
  switch (p.page) {
    case kPanelMain:
      return ExecuteMainPage(p, position);
    case kPanelSupply:
    case kPanelCombat:
    case kPanelCapture: {
      // These pages have four modes, and the position is stored directly as the mode.
      if (position >= 4) return kPanelNothing;
      StageFromLive(p);
      if (p.page == kPanelSupply) DZ_STAGE(p, supplyMode, position, kStageSupplyMode);
      if (p.page == kPanelCombat) DZ_STAGE(p, combatMode, position, kStageCombatMode);
      if (p.page == kPanelCapture) DZ_STAGE(p, captureMode, position, kStageCaptureMode);
      ApplyStagedUnitChanges(p);
      return kPanelChanged;
    }
    case kPanelOrders:
      return ExecuteOrdersPage(p, position);
    default:
      return kPanelNothing;
  }
}

int SetMapTarget(CommandPanel& p, int x, int y) {
  WorldState& w = *p.world;
  if (!OnMapXY(x, y)) return kPanelNothing;
  int target = 0;
  // A unit is named as the target only on a shown hex; on a hidden one just the coordinates are
  // set, so the panel does not give away who stands there. The unit itself is not taken as its own
  // target.
  if (w.map.flags[CellIndex(x, y)] & kFlagShown) {
    const int found = FindUnitAtHex(w, x, y);
    if (found != 0 && found - 1 != p.unit) target = found;
  }
  if (p.side == PanelSide::kSetup) {
    // During preparation just the highlighted hexes can be chosen. Others give a signal and leave
    // the record and the panel as they are.
    if (!(w.map.flags[CellIndex(x, y)] & kFlagHighlight)) {
      AlertPause(1);
      return kPanelNothing;
    }
    UnitRecord& u = p.Unit();
    u.target = static_cast<uint8_t>(target);
    u.targetX = static_cast<uint8_t>(x);
    u.targetY = static_cast<uint8_t>(y);
    // A unit still aboard its carrier needs to get off to reach a target, so it starts doing so,
    // unless it already has an action.
    if (!u.OnMap() && u.action == kActionNone) {
      u.action = kActionDisembark;
      u.actionWait = 10;
    }
    AlertPause(0);
    return kPanelTargetSet;
  }
  AlertPause(0);
  StageFromLive(p);
  // s is the staged copy and u the live record. Tests on s see what this call has already staged,
  // while u keeps the old values until the changes are applied.
  UnitRecord& s = p.staged.staged;
  const UnitRecord& u = p.Unit();
  DZ_STAGE(p, target, target, kStageTarget);
  DZ_STAGE(p, targetX, x, kStageTargetX);
  DZ_STAGE(p, targetY, y, kStageTargetY);
  DZ_STAGE(p, RouteSteps[0], kRefNothing, kStageRouteStart);
  // Unlike on the preparation side, a carried unit with one of these move bits starts to disembark
  // even if another action was running.
  if (!u.OnMap() && (u.moveBits & 0x33)) {
    DZ_STAGE(p, action, kActionDisembark, kStageAction);
    DZ_STAGE(p, actionWait, 10, kStageActionWait);
  } else if (u.orderKind == 7) {
    // This replaces the target staged above: under order 7 the hex is kept and the unit on it is
    // left out.
    DZ_STAGE(p, target, 0, kStageTarget);
    if (u.action == kActionNone) {
      DZ_STAGE(p, action, kActionEngage, kStageAction);
      DZ_STAGE(p, actionWait, 5, kStageActionWait);
    }
  } else if (p.hasAltForm && u.OnMap()) {
    const uint8_t at = w.map.terrain[CellIndex(x, y)];
    const uint8_t own = w.map.terrain[CellIndex(u.x, u.y)];
    // k is the present form's cost at the target, h the other form's cost where the unit stands,
    // and t the other form's cost at the target. Zero means that the form cannot enter.
    const int k = FormCost(p.formCost, p.formRoadCost, at);
    const int h = FormCost(p.altCost, p.altRoadCost, own);
    const int t = FormCost(p.altCost, p.altRoadCost, at);
    // The unit changes form when that opens the target hex and the other form can also stand where
    // it is now. With k 0, h 3 and t 2 it starts at once and waits 3. With k 4 it keeps its form,
    // and order 0 becomes order 6.
    if (k == 0 && h != 0 && t != 0 && s.action != kActionTransform) {
      DZ_STAGE(p, action, kActionTransform, kStageAction);
      DZ_STAGE(p, actionWait, h, kStageActionWait);
    } else if (s.orderKind == 0) {
      DZ_STAGE(p, orderKind, 6, kStageOrderKind);
    }
  }
  ApplyStagedUnitChanges(p);
  return kPanelTargetSet;
}

// ---------------------------------------------------------------- running

void BeginCommandPanel(CommandPanel& p, WorldState& w, CommandPanelServices& s, PanelSide side, int unit) {
  // The whole panel is reset first, so no staged mask, hover zone or closed flag of an earlier use
  // carries over.
  p = CommandPanel{};
  p.world = &w;
  p.services = &s;
  p.side = side;
  p.unit = unit;
  p.cache.Invalidate();
  SetCommandIconTable(s.CommandIcons(), kCommandIconCount);
  ClickZones().ClickZoneBase = static_cast<int16_t>(p.ZoneBase());
  FillRectPixels(kPanelLeftPx, kPanelTop, kPanelRightPx, kPanelBottomPx, 15, kDrawSet);

  // The weapon data must be in its slot before the costs are copied below and before icons are
  // drawn, since both read it through PanelWeapon.
  if (side == PanelSide::kGame)
    LoadUnitWeaponData(w, unit, kWeaponSlot);
  else
    LoadUnitWeaponAndCosts(w, unit, kWeaponSlot);
  const WeaponRecord& r = PanelWeapon(p);
  std::memcpy(p.formCost, r.stepCost, sizeof p.formCost);
  p.formRoadCost = r.roadCost;
  const int alt = p.Unit().altWeaponId.get();
  if (alt != 0) {
    WeaponRecord altRecord{};
    // The other form is marked as present only when its record could be read. Otherwise
    // SetMapTarget proposes no change of form.
    if (PeekWeaponRecord(w, alt, altRecord) == 0) {
      std::memcpy(p.altCost, altRecord.stepCost, sizeof p.altCost);
      p.altRoadCost = altRecord.roadCost;
      p.hasAltForm = true;
    }
  }
  ShowUnitMoveRange(p);
  // Lost targets are dropped before the status panel is drawn, so that it does not show a unit the
  // army no longer sees.
  if (side == PanelSide::kGame) DropStaleTargets(p);

  FillRectCells(kPanelColumn, kPanelTop, 16, 130, 15, kDrawSet);
  DrawCommandPanelFrames(p);
  if (side == PanelSide::kGame) {
    UpdateUnitStatusPanel(p);
    s.DrawClockPanel();
  } else {
    DrawWholeStatusBlock(p);
  }
  p.page = kPanelMain;
  s.ShowPalette();
  DrawCommandIcons(p, kPanelMain);
  // Clears the input that opened the panel, so it is not taken as the first choice on it.
  FlushInput();
  SetCursorKindCached(0);
  RequestRedraw();
}

void EndCommandPanel(CommandPanel& p) {
  ClickZones().ClickZoneBase = 0;
  FillRectPixels(kPanelLeftPx, kPanelTop, kPanelRightPx, kPanelBottomPx, 15, kDrawSet);
  HideUnitMoveRange(p);
  p.services->HidePalette();
  // The input loops run until this is set, so closing from deep inside a choice ends them once
  // control returns.
  p.closed = true;
  RequestRedraw();
}

namespace {

void BackToMainPage(CommandPanel& p) {
  // The highlight is a toggle, so it is switched off while hover still names the icon, before the
  // new icons are drawn.
  if (p.hover >= 0 && p.hover < kPanelIcons) {
    MapToggleZoneHighlight(p.hover);
  }
  p.hover = -1;
  p.page = kPanelMain;
  DrawCommandIcons(p, kPanelMain);
}

void ActOnResult(CommandPanel& p, int result) {
  // The preparation loop reads this to decide whether the record goes to the partner. A removed
  // unit is left out, as its removal was sent by itself.
  if (result == kPanelChanged || result == kPanelRowsChanged || result == kPanelTargetSet) p.recordChanged = true;
  switch (result) {
    case kPanelUnitGone:
      EndCommandPanel(p);
      break;
    case kPanelChanged:
      p.hover = -1;
      break;
    case kPanelRowsChanged:
      DrawUnitOrderRow(p, kPanelColumn, kTargetRowY, 0);
      DrawUnitOrderRow(p, kPanelColumn, kActionRowY, 1);
      break;
    case kPanelTargetSet:
      DrawUnitOrderRow(p, kPanelColumn, kTargetRowY, 0);
      DrawUnitOrderRow(p, kPanelColumn, kActionRowY, 1);
      AlertPause(0);
      // Setting a target finishes the command: both rows are redrawn with the new target, then the
      // panel closes.
      EndCommandPanel(p);
      break;
    default:
      break;
  }
}

// Return on a zone of the panel.
void ChooseZone(CommandPanel& p, int zone) {
  if (p.page == kPanelMain && zone >= 0 && zone < 4) {
    if (p.hover >= 0) MapToggleZoneHighlight(p.hover);
    p.hover = -1;
    // The first four icons open the pages in the same order, so icon 2 opens page 3.
    p.page = zone + 1;
    DrawCommandIcons(p, p.page);
    // The polls read a held button as a click: without waiting for the
    // release, the press that opened the page would also choose the icon
    // under the pointer on it.
    FlushInput();
    return;
  }
  // Kept from before the choice, to tell afterwards whether it was made on a sub-page.
  const int page = p.page;
  int result = kPanelNothing;
  {
    // What comes while the order waits on the link for its turn is the
    // panel's next input, not emptied with the click that gave the order.
    HeldInputScope nextInput;
    result = ExecuteCommandIcon(p, zone);
    FlushInput();
  }
  // A choice that took effect leads back to the main page, while a refused one leaves the sub-page
  // open for another try. This comes before ActOnResult, which may set hover to -1 and so lose
  // track of the highlight still to be switched off.
  if (page != kPanelMain && result != kPanelNothing && !p.closed) BackToMainPage(p);
  ActOnResult(p, result);
}

}  // namespace

// Returns false once the panel has closed, and true as long as it stays open, even for input that
// had no effect.
bool HandlePanelInput(CommandPanel& p, int code) {
  const HostPoint pt = Input().polledPointer;
  p.hover = HighlightCommandIcon(p, p.hover);
  if (code == kPollRightClick || code == kKeyEsc || code == 0) {
    // Leaving works in two steps: from a sub-page back to the main page, and from there out of the
    // panel.
    if (p.page == kPanelMain) {
      EndCommandPanel(p);
      return false;
    }
    BackToMainPage(p);
    FlushInput();
    return true;
  }
  const bool shift = (ReadModifierKeys() & kModShift) != 0;
  switch (code) {
    // Scroll codes 2 to 5 go with Shift and 6 to 9 without, in the order up, down, left, right.
    case kKeyUp: ScrollMapByCodeInGame(shift ? 2 : 6); return true;
    case kKeyDown: ScrollMapByCodeInGame(shift ? 3 : 7); return true;
    case kKeyLeft: ScrollMapByCodeInGame(shift ? 4 : 8); return true;
    case kKeyRight: ScrollMapByCodeInGame(shift ? 5 : 9); return true;
    default: break;
  }
  if (code != kPollLeftClick) return true;
  const int zone = MapHitTestZones(pt.x, pt.y);
  if (zone == kPanelZoneMap) {
    const int kind = ClassifyMapPointer();
    // Kinds 1 and 11 choose the hex under the map cursor. Kinds 2 to 9 are passed on unchanged as
    // scroll codes, as with the arrow keys.
    if (kind == 1 || kind == 11) {
      const MapView& v = TheMapView();
      ActOnResult(p, SetMapTarget(p, v.cursorX, v.cursorY));
    } else if (kind >= 2 && kind <= 9) {
      ScrollMapByCodeInGame(kind);
    }
  } else if (zone == kPanelZoneOverview) {
    DragOverviewFrame();
  } else if (zone >= 0 && zone <= kPanelZoneTopStrip) {
    ChooseZone(p, zone);
  }
  return !p.closed;
}

void RunUnitCommandPanelInGame(WorldState& w, CommandPanelServices& s, int unit) {
  CommandPanel p;
  // Discards a palette choice left over from before, which the loop would otherwise carry out on
  // this unit.
  s.TakePaletteChoice();
  BeginCommandPanel(p, w, s, PanelSide::kGame, unit);
  HostPoint last = Input().polledPointer;
  while (!p.closed) {
    int code = WaitMapInputOrEvent();
    // A click that lands on the floating palette is the palette's.
    if (code == kPollLeftClick && s.PointInPalette(Input().polledPointer.x, Input().polledPointer.y)) code = 0;
    // The unit can be lost while the panel is open, as the world is not held in a link game.
    // Testing here, before any input is handled, keeps orders from going to an empty record.
    if (p.Unit().members == 0) {
      EndCommandPanel(p);
      break;
    }
    // A press on the floating palette chooses its icon position.
    if (const int choice = s.TakePaletteChoice(); choice >= 1 && choice <= kPanelIcons) {
      // Palette choices count from 1 and panel zones from 0, so choice 5 is zone 4.
      ChooseZone(p, choice - 1);
      continue;
    }
    if (code != 0) {
      HandlePanelInput(p, code);
      continue;
    }
    uint8_t& flags = TheMapView().PlayFlags();
    const HostPoint now = Input().polledPointer;
    // An idle pass does one of these jobs: changed sight first, then the status panel, then the
    // pointer. A flag passed over stays set for a later pass.
    if (flags & kPlaySightChanged) {
      UpdateEnemyDetection(w);
    } else if (flags & kPlayFocusActed) {
      // The status panel is drawn over the two rows. A lit row is switched off before and on again
      // after, or the toggle would no longer match what is on screen.
      const bool rowLit = p.hover == kPanelZoneTargetRow || p.hover == kPanelZoneActionRow;
      if (rowLit) MapToggleZoneHighlight(p.hover);
      UpdateUnitStatusPanel(p);
      if (rowLit) MapToggleZoneHighlight(p.hover);
      flags = static_cast<uint8_t>(flags & ~kPlayFocusActed);
    } else if (now.x != last.x || now.y != last.y) {
      UpdateMapCursor();
      p.hover = HighlightCommandIcon(p, p.hover);
    }
    last = now;
  }
}

namespace {

// Input on the preparation-side panel: the map is no zone there, so a click
// outside the panel's zones is read by the pointer shape.
void HandleSetupPanelInput(CommandPanel& p, int code, int kind) {
  // The hover zone is brought up to date before the input is handled, since going back a page or
  // opening one switches off the highlight that hover names.
  p.hover = HighlightCommandIcon(p, p.hover);
  if (code == kPollRightClick || code == kKeyEsc) {
    if (p.page == kPanelMain) {
      EndCommandPanel(p);
      return;
    }
    BackToMainPage(p);
    FlushInput();
    return;
  }
  const bool shift = (ReadModifierKeys() & kModShift) != 0;
  switch (code) {
    case kKeyUp: ScrollMapByCode(shift ? 2 : 6); return;
    case kKeyDown: ScrollMapByCode(shift ? 3 : 7); return;
    case kKeyLeft: ScrollMapByCode(shift ? 4 : 8); return;
    case kKeyRight: ScrollMapByCode(shift ? 5 : 9); return;
    default: break;
  }
  if (code != kPollLeftClick) return;
  const HostPoint pt = Input().polledPointer;
  // A hit on a panel zone wins over the pointer shape, so a click on an icon does not also set a
  // target or scroll.
  const int zone = MapHitTestZones(pt.x, pt.y);
  if (zone >= 0 && zone <= kPanelZoneTopStrip) {
    ChooseZone(p, zone);
    return;
  }
  if (kind == 1 || kind == 11) {
    const MapView& v = TheMapView();
    ActOnResult(p, SetMapTarget(p, v.cursorX, v.cursorY));
  } else if (kind == kCursorOverview) {
    DragOverviewViewportSetup();
  } else if (kind >= 2 && kind <= 9) {
    ScrollMapByCode(kind);
  }
}

}  // namespace

int UpdateSetupCursorShape() {
  const HostPoint at = Input().polledPointer;
  // The overview takes x 503 to 629 and y 25 to 151, and the map lies at x up to 496 and y from
  // 20. At (510, 100) the shape is the overview's; at (500, 100), between the two, it is 0.
  const int shape = at.x > 502 && at.x < 630 && at.y > 24 && at.y < 152 ? kCursorOverview
                    : at.x <= 496 && at.y >= 20                        ? ClassifyPointerToCursor(at.x, at.y, true)
                                                                       : 0;
  SetCursorKindCached(shape);
  return shape;
}

void RunUnitCommandPanel(WorldState& w, CommandPanelServices& s, int unit, int, int) {
  CommandPanel p;
  BeginCommandPanel(p, w, s, PanelSide::kSetup, unit);
  HostPoint last = Input().polledPointer;
  WaitScope scope;
  while (!p.closed) {
    const int code = PollInputKeysFirst();
    // Worked out on every pass, even without input, so the cursor follows the pointer and a click
    // is judged by the shape at that moment.
    const int kind = UpdateSetupCursorShape();
    if (code != 0) {
      // Only a change of the record goes to the partner (a removal has
      // gone already as such).
      p.recordChanged = false;
      HandleSetupPanelInput(p, code, kind);
      // Here the whole record is sent once per input that changed it, because staging on this side
      // wrote to the live record without a mask.
      if (p.recordChanged && s.LinkGame()) s.SendWholeUnitRecord(unit);
      continue;
    }
    uint8_t& flags = TheMapView().PlayFlags();
    if (flags & kPlaySightChanged) {
      RefreshMapView();
      // Cleared after the refresh; left set, it would redraw the view on every idle pass.
      flags = static_cast<uint8_t>(flags & ~kPlaySightChanged);
    }
    const HostPoint now = Input().polledPointer;
    if (now.x != last.x || now.y != last.y) p.hover = HighlightCommandIcon(p, p.hover);
    last = now;
  }
  RefreshMapView();
}

namespace {

// Both sides' panels open on the unit standing at the cursor hex, when that
// hex is shown: the unit's index, or -1 (commandPanelUnit then -1 too when
// the hex is shown). The cursor goes back to the arrow.
int UnitAtCursorHex(WorldState& w, int x, int y, int16_t& commandPanelUnit) {
  if (!OnMapXY(x, y) || !(w.map.flags[CellIndex(x, y)] & kFlagShown)) return -1;
  // Set to -1 before the search, so a shown but empty hex leaves no earlier unit selected.
  commandPanelUnit = -1;
  const int found = FindUnitAtHex(w, x, y);
  if (found == 0) return -1;
  if (Input().cachedCursorKind != 0) SetCursorKindCached(0);
  return found - 1;
}

// A unit of the own army whose type takes commands; any other unit only
// shows its information panel.
bool TakesOwnCommands(WorldState& w, int unit) {
  const UnitRecord& u = w.unit(unit);
  // The range test comes first, so a type number beyond the table counts as taking no commands and
  // no row is read for it.
  const bool noCommands =
      u.typeIndex >= kUnitTypeCount || (w.unitTypes.rows[u.typeIndex].abilityFlags & kTypeNoCommands);
  return u.army == w.OwnArmy() && !noCommands;
}

}  // namespace

int OpenUnitCommandPanel(WorldState& w, CommandPanelServices& s, int16_t& commandPanelUnit) {
  MapView& v = TheMapView();
  const int x = v.cursorX, y = v.cursorY;
  const int unit = UnitAtCursorHex(w, x, y, commandPanelUnit);
  if (unit < 0) return -1;
  uint8_t& flags = v.PlayFlags();
  flags = static_cast<uint8_t>((flags & ~kPlayFocusActed) | kPlayPanelOpen | kPlayChooserShown);
  commandPanelUnit = static_cast<int16_t>(unit);
  int commanded = -1;
  // The preparation side also asks whether the own army is commanded; if not, even an own unit
  // just shows its information.
  if (!TakesOwnCommands(w, unit) || !s.OwnArmyCommanded()) {
    s.ShowInformationPanel(unit);
  } else {
    const int chosen = s.ChooseCarriedUnit(unit);
    // The chooser may name the unit on the hex or one it carries. A result outside the unit range
    // opens no panel, and the function then returns -1.
    if (chosen >= 0 && chosen < kUnitCount) {
      commandPanelUnit = static_cast<int16_t>(chosen);
      MenuRoutingState& r = MenuRouting();
      // Held at 1 for as long as the panel runs and set back straight after.
      r.MenuCommandPending = 1;
      RunUnitCommandPanel(w, s, chosen, x, y);
      r.MenuCommandPending = 0;
      commanded = chosen;
    }
  }
  // The flags are read anew, and just the two panel bits are taken out, so bits set by others
  // while the panel was open survive.
  v.PlayFlags() = static_cast<uint8_t>(v.PlayFlags() & ~(kPlayPanelOpen | kPlayChooserShown));
  s.DrawSetupStatusPanel();
  WaitButtonsReleased();
  return commanded;
}

int OpenUnitCommandPanelInGame(WorldState& w, CommandPanelServices& s, int16_t& commandPanelUnit) {
  MapView& v = TheMapView();
  const int x = v.cursorX, y = v.cursorY;
  const int unit = UnitAtCursorHex(w, x, y, commandPanelUnit);
  if (unit < 0) return -1;
  MenuRouting().MenuCommandPending = 1;  // the Windows menu waits until the panel closes
  uint8_t& flags = v.PlayFlags();
  flags = static_cast<uint8_t>((flags & ~kPlayFocusActed) | kPlayPanelOpen);
  commandPanelUnit = static_cast<int16_t>(unit);
  int commanded = -1;
  if (!TakesOwnCommands(w, unit)) {
    s.ShowInformationPanel(unit);
  } else {
    // In the game the chooser bit is up just during the choice, while the preparation side keeps
    // it set until its panel has closed.
    flags |= kPlayChooserShown;
    const int chosen = s.ChooseCarriedUnit(unit);
    flags = static_cast<uint8_t>(flags & ~kPlayChooserShown);
    if (chosen >= 0 && chosen < kUnitCount) {
      commandPanelUnit = static_cast<int16_t>(chosen);
      // The world stands still behind the panel in a game without a link. In a link game it is not
      // held, so the panel loop has to watch for the loss of its unit.
      const bool hold = !s.LinkGame();
      if (hold) flags |= kPlayHoldWorld;
      RunUnitCommandPanelInGame(w, s, chosen);
      if (hold) v.PlayFlags() = static_cast<uint8_t>(v.PlayFlags() & ~kPlayHoldWorld);
      commanded = chosen;
    }
  }
  v.PlayFlags() = static_cast<uint8_t>(v.PlayFlags() & ~(kPlayPanelOpen | kPlayChooserShown));
  s.DrawClockPanel();
  s.DrawArmyResourcePanel();
  WaitButtonsReleased();
  // Input still waiting from the panel is dropped, so it does not act on the map after the panel
  // has gone.
  FlushInput();
  return commanded;
}

}  // namespace dz
