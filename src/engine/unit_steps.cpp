// The action, move and decision steps of the served unit, with the rules
// the decision step uses: firing at will, the need for resupply and the
// second target.
#include "engine/unit_steps.h"

#include <cassert>

#include "engine/engine_state.h"
#include "engine/movement.h"
#include "engine/service.h"
#include "world/hex.h"
#include "world/unitops.h"
#include "world/world_state.h"

namespace dz {

namespace {

constexpr int kEmptyHexClass = 6;
constexpr int kFiringAtWillLimit = 10;

UnitRecord& Acting(WorldState& w, const EngineState& e) {
  assert(e.actingUnit >= 0 && e.actingUnit < kUnitCount);
  return w.unit(e.actingUnit);
}

// The mask keeps the class between 0 and 7, because it serves as an index into a weapon's attack
// values. An unknown type counts as class 0.
int TargetClassOf(const WorldState& w, const UnitRecord& u) {
  const int c = u.typeIndex < kUnitTypeCount ? w.unitTypes.rows[u.typeIndex].targetClass : 0;
  return c & 7;
}

bool SomeWeaponReady(const UnitRecord& u) {
  for (int i = 0; i < kWeaponSlotsPerUnit; ++i) {
    if (u.ammo[i] > 0 && u.reload[i] == 0) return true;
  }
  return false;
}

}  // namespace

// Also writes: for a target unit it copies that unit's present position into targetX and targetY,
// which EngageTarget then fires at. Gives -1 without a target or when either side is off the map.
int DistanceToTarget(const WorldState& w, UnitRecord& u) {
  if (u.target == kRefNothing) return -1;
  if (u.target != kRefHex) {
    const int t = UnitIndexOfRef(u.target);
    if (t < 0) return -1;
    u.targetX = w.unit(t).x;
    u.targetY = w.unit(t).y;
  }
  if (!OnMapXY(u.targetX, u.targetY) || !u.OnMap()) return -1;
  return HexDistance(u.x, u.y, u.targetX, u.targetY);
}

// Returns the first slot that fits, not the strongest weapon.
int UsableWeaponForRange(const WorldState& w, const UnitRecord& u, int d) {
  const WeaponRecord& rec = w.slots.slot[0];
  for (int i = 0; i < kWeaponSlotsPerUnit; ++i) {
    if (u.ammo[i] > 0 && u.reload[i] == 0 && rec.slotKind[i] != 0 && rec.attack[i][kEmptyHexClass] != 0 &&
        rec.range[i] >= d) {
      return i;
    }
  }
  return -1;
}

// Need bits (ServiceBits) of the acting unit below p percent, each only
// while its army can pay for it.
int UnitNeedsPercent(const WorldState& w, const EngineState& e, const UnitRecord& u, int p) {
  const ArmyRecord* army = e.Army(u.army);
  if (!army) return 0;
  int bits = 0;
  if (army->fuel >= 1) {
    // The division rounds down: 30 of 80 gives 37, which is below 40. A unit without a tank counts
    // as full and never asks for fuel.
    const int pct = u.maxFuel != 0 ? u.fuel * 100 / u.maxFuel : 100;
    if (pct < p) bits |= kServiceFuel;
  }
  if (army->materials > 10) {
    if (u.ammoSum != 0) {
      int sum = 0;
      for (int i = 0; i < kWeaponSlotsPerUnit; ++i) {
        if (!(w.slots.slot[0].slotFlags[i] & kSlotAmmoUncounted)) sum += u.ammo[i];
      }
      if (sum * 100 / u.ammoSum < p) bits |= kServiceAmmo;
    }
    const int pct = u.maxStrength != 0 ? u.strength * 100 / u.maxStrength : 100;
    // Missing strength asks for repair and replenishment together, as lost members lower it too.
    if (pct < p) bits |= kServiceRepair | kServiceReplenish;
  }
  return bits;
}

namespace {

// Firing at will: the enemy unit seen by the own army that the best weapon
// hits hardest, when the value is worth the unit's combat mode.
void AttackBestTargetInRange(WorldState& w, EngineState& e) {
  UnitRecord& u = Acting(w, e);
  // Destination kinds 3 (transport) and 7 (evade) hold fire; the kinds
  // above 8 hold nothing.
  if (u.destKind == kArriveTransport || u.destKind == kArriveEvade) return;
  if (u.combatMode == 0 || !u.OnMap() || u.action == kActionEngage) return;
  if (u.army < 1 || u.army > kArmyCount) return;
  const uint8_t ownBit = ArmyBit(u.army);
  int best = -1, bestWeapon = -1, bestValue = -1;
  for (int t = 0; t < kUnitCount; ++t) {
    const UnitRecord& tu = w.unit(t);
    if (tu.members == 0 || !tu.OnMap() || tu.army == 0 || IsFriendArmy(w, u.army, tu.army)) continue;
    // Enemies that the unit's own army does not see are left out.
    if (!(tu.seenBy & ownBit)) continue;
    const int d = HexDistance(u.x, u.y, tu.x, tu.y);
    const int weapon = e.decisions->BestWeaponAgainst(w, e, e.actingUnit, UnitRefOf(t), 0, d, kFiringAtWillLimit);
    if (weapon < 0 || weapon >= kWeaponSlotsPerUnit) continue;
    const int cls = TargetClassOf(w, tu);
    int value = w.slots.slot[0].attack[weapon][cls] * w.slots.slot[0].shots[weapon];
    // Distance 2 or more and class 7 each add half: attack 8 with 4 shots is 32, then 48 from
    // distance 2, then 72 against class 7.
    if (d >= 2) value = value * 3 / 2;
    if (cls == 7) value = value * 3 / 2;
    // On equal values the unit with the lowest index stays chosen.
    if (value > bestValue) {
      best = t;
      bestWeapon = weapon;
      bestValue = value;
    }
  }
  // A higher combat mode fires for less: mode 1 needs a value of 30, mode 2 needs 20, mode 3 needs
  // 10.
  if (best >= 0 && (4 - u.combatMode) * 10 <= bestValue) {
    const UnitRecord& tu = w.unit(best);
    e.decisions->StrikeAtCell(w, e, bestWeapon, UnitRefOf(best), tu.x, tu.y);
  }
}

void DecideResupply(WorldState& w, EngineState& e) {
  const UnitRecord& u = Acting(w, e);
  if (u.destKind == kArriveResupply || u.action != kActionNone || u.supplyMode == 0 || !u.OnMap()) return;
  const int s = u.supplyMode;
  // Two tries, the second for a more urgent need. With supply mode 2 the first asks below 50
  // percent and passes 8; if no destination is chosen, the second asks below 30 percent and passes
  // 99.
  int needs = UnitNeedsPercent(w, e, u, 10 * s + 30);
  if (needs != 0 && e.decisions->ChooseSupplyDestination(w, e, needs, 4 * s) == 0) return;
  needs = UnitNeedsPercent(w, e, u, 10 * s + 10);
  if (needs != 0) e.decisions->ChooseSupplyDestination(w, e, needs, 99);
}

void ChooseSecondTarget(WorldState& w, EngineState& e) {
  UnitRecord& u = Acting(w, e);
  if (u.combatMode < 2) return;
  if (u.destUnit == kRefNothing) {
    if (e.decisions->FirstReadyWeapon(w, e) >= 0) e.decisions->PickSecondTarget(w, e);
  } else if (u.destKind == kArriveAttack) {
    // When no weapon can be used against the attack destination, the route is cleared.
    if (e.decisions->BestWeaponAgainstUnit(w, e, e.actingUnit, u.destUnit, 0, 1, kFiringAtWillLimit) < 0) {
      ClearUnitRoute(u);
    }
  }
}

// A strike or a move can leave the acting unit without members, so the steps ask this before they
// go on with it.
bool Alive(const WorldState& w, const EngineState& e) { return w.unit(e.actingUnit).members != 0; }

// Action 7: fire at the target hex once a weapon reaches it.
int EngageTarget(WorldState& w, EngineState& e, UnitRecord& u) {
  const int m = e.decisions->MaxReadyWeaponRange(w, e);
  const int d = DistanceToTarget(w, u);
  // UsableWeaponForRange reads slot 0, so the acting unit's weapon has to be in it from here on.
  LoadActingUnitWeapon(w, e);
  if (m < 0 || d < 0) {
    u.orderKind = 0;
    u.action = kActionNone;
    u.target = kRefNothing;
    return -1;
  }
  // Out of reach, the unit changes form if it can, otherwise the action ends. Order and target are
  // kept, which lets RunUnitAction resume the engagement after the change.
  if (m < d) {
    if (CanTransformUnit(w, e.actingUnit) == 0) {
      u.action = kActionTransform;
      SetWait(u.actionWait, ActionMinutes(w));
    } else {
      u.action = kActionNone;
    }
    e.slotUnit[1] = -1;
    return -1;
  }
  const int weapon = UsableWeaponForRange(w, u, d);
  int result = -1;
  if (weapon >= 0) result = e.decisions->StrikeAtCell(w, e, weapon, u.target, u.targetX, u.targetY);
  if (weapon >= 0 && result == 0) {
    u.orderKind = 0;
    u.action = kActionNone;
    u.target = kRefNothing;
  } else {
    // The target stays set and the shot is tried again in 5 minutes.
    u.actionWait = 5;
  }
  return result;
}

}  // namespace

// An action left set with a new actionWait is tried again later; one set to kActionNone is over,
// and the route is then cleared. The handlers often set the next action themselves, so a case must
// not overwrite it blindly.
int RunUnitAction(WorldState& w, EngineState& e) {
  UnitRecord& u = Acting(w, e);
  if (u.action == kActionNone) return -1;
  LoadActingUnitWeapon(w, e);
  int result = -1;
  switch (u.action) {
    case kActionResupply:
      // On success the action stands as ResupplyStep left it, which may already be disembarking.
      if (ResupplyStep(w, e) < 0) u.action = kActionNone;
      break;
    case kActionCapture:
      CaptureCity(w, e);
      u.action = kActionNone;
      break;
    case kActionDisembark:
      if (!u.OnMap()) {
        if (DisembarkUnit(w, e) != 0) u.actionWait = 10;
      } else {
        // Already on the map: nothing to leave, the action is over.
        u.unitFlags &= static_cast<uint8_t>(~kUnitAirborne);
        u.action = kActionNone;
      }
      break;
    case kActionBoard: {
      const int carrier = BoardAdjacentCarrier(w, e);
      if (carrier < 0) {
        u.actionWait = 5;
      } else {
        // BoardCarrier has already switched the action to resupply, so only the news is left to
        // do.
        PostBoardedNews(w, e, carrier);
      }
      break;
    }
    case kActionUnload: {
      const int r = UnloadCargo(w, e);
      // With 0 or 3 waiting would free nobody else. With 1 or 2 a passenger is blocked by an
      // occupied cell, so unloading is tried again.
      if (r == 0 || r == 3) {
        u.orderKind = 0;
        u.action = kActionNone;
        u.target = kRefNothing;
      } else {
        u.actionWait = 5;
      }
      if (r == 0 || r == 1) PostUnitNews(w, e, kNewsUnloaded, e.actingUnit, u.army, u.members);
      break;
    }
    case kActionTransform:
      if (u.altWeaponId != 0) {
        TransformUnit(w, e.actingUnit);
        e.slotUnit[1] = -1;
        u.decideWait = 5;
      }
      // Without another form the action ends too, so it never hangs.
      if (u.orderKind == 7 && u.target != kRefNothing) {
        // The change of form was made to reach the target, so the engagement goes on 3 minutes
        // later.
        u.action = kActionEngage;
        u.actionWait = 3;
      } else {
        u.action = kActionNone;
      }
      break;
    case kActionEngage:
      result = EngageTarget(w, e, u);
      break;
    default:
      u.action = kActionNone;  // not an action: forget it
      break;
  }
  if (Alive(w, e) && u.action == kActionNone) ClearUnitRoute(u);
  // A change of form or an unloading alters the weapon or the work slots, so slot 0 is loaded
  // again for whatever runs next.
  LoadActingUnitWeapon(w, e);
  return result;
}

int UnitMoveStep(WorldState& w, EngineState& e) {
  if (LoadActingUnitWeapon(w, e) != 0) return -1;
  const int r = MoveAlongRoute(w, e);
  if (Alive(w, e)) e.decisions->AiCheckArrival(w, e);
  return r;
}

// Firing comes first and may cost the unit its members. Resupply and the second target are
// considered even while a move or action countdown runs; new orders and planning are not.
int UnitDecisionStep(WorldState& w, EngineState& e) {
  UnitRecord& u = Acting(w, e);
  if (LoadActingUnitWeapon(w, e) != 0) return -1;
  if (SomeWeaponReady(u)) AttackBestTargetInRange(w, e);
  if (!Alive(w, e)) return -1;
  LoadActingUnitWeapon(w, e);
  DecideResupply(w, e);
  ChooseSecondTarget(w, e);
  // Set before the early returns below, so the unit comes back for another decision even when
  // nothing else is decided.
  u.decideWait = kIdleDecideWait;
  if (u.moveWait != 0 || u.actionWait != 0) return -1;
  e.decisions->AiUnitStep(w, e);
  e.decisions->ChooseOrderBySettings(w, e);
  if (!Alive(w, e)) return -1;
  LoadActingUnitWeapon(w, e);
  if (u.destUnit != kRefNothing || u.target != kRefNothing) {
    // With a goal the route is planned anew and the move countdown started, which brings the unit
    // to UnitMoveStep.
    PlanAgain(u);
    SetWait(u.moveWait, TerrainMoveDelay(w, u));
    UpdateAirborneFlag(u);
  }
  return -1;
}

}  // namespace dz
