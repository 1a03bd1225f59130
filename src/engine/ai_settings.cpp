// The settings-driven decisions every unit takes by itself: supply points,
// cities to capture, a second target and patrol goals.
#include <cassert>

#include "engine/ai.h"
#include "engine/ai_util.h"
#include "engine/engine_state.h"
#include "engine/movement.h"
#include "engine/service.h"
#include "engine/unit_steps.h"
#include "platform/random.h"
#include "shell/link_iface.h"
#include "world/hex.h"
#include "world/routes.h"
#include "world/unitops.h"
#include "world/world_state.h"

namespace dz {

namespace {

constexpr uint8_t kMoveBitResupplyNextTo = 0x08;  // resupplies from a unit next to it at once
constexpr int kSupplyTruckType = 12;              // fuel
constexpr int kSupplyUnitTypeA = 31;              // fuel and ammunition
constexpr int kSupplyUnitTypeB = 44;
// Added to the distance of a supplier that already has a destination: a busy one 4 hexes away
// counts as 7 and loses to a free one at 6.
constexpr int kBusySupplierPenalty = 3;
constexpr int kResupplyStartWait = 10;
constexpr int kSecondTargetReach = 15;
// Lets a target count a little beyond weapon range, as the unit can move closer: a weapon of range
// 3 considers targets up to 8 hexes away, within the limit of kSecondTargetReach.
constexpr int kSecondTargetRangeSlack = 5;
constexpr int kGoalPicks = 40;

// The acting unit begins to resupply where it stands.
void StartResupplyNow(UnitRecord& u) {
  u.action = kActionResupply;
  u.actionWait = kResupplyStartWait;
  u.decideWait = 0;
  u.moveWait = 0;
  // The complement is computed as an int, hence the cast back to the byte that the record holds.
  u.unitFlags = static_cast<uint8_t>(u.unitFlags & ~kUnitAirborne);
  PlanAgain(u);
}

// ref is a unit reference, or kRefHex for a plain hex. With a unit the coordinates are a copy of
// its position at this moment and do not follow it when it moves.
void SetDestination(UnitRecord& u, int kind, uint8_t ref, int x, int y) {
  u.destKind = static_cast<uint8_t>(kind);
  u.destUnit = ref;
  u.destX = static_cast<uint8_t>(x);
  u.destY = static_cast<uint8_t>(y);
  PlanAgain(u);
}

// Whether a unit at (x, y) keeps the acting unit off that city: any unit,
// or with occupiedOk 0 only one with move bit 3.
bool CityCellTaken(WorldState& w, int x, int y, int occupiedOk) {
  // UnitOnCell gives a reference one above the unit index, with 0 for an empty cell, hence the ref
  // - 1 below.
  const int ref = UnitOnCell(w, x, y);
  if (ref == 0) return false;
  if (occupiedOk != 0) return true;
  return (w.unit(ref - 1).moveBits & kMoveBitResupplyNextTo) != 0;
}

}  // namespace

// distance is written just when a unit is found, and it includes the penalty for a busy supplier,
// so it can exceed the real hex distance. The result is a unit index or -1.
int NearestSupplyUnit(WorldState& w, EngineState& e, int type, int& distance) {
  const UnitRecord& u = ActingUnit(w, e);
  int best = -1, bestD = 0;
  if (u.army < 1 || u.army > kArmyCount) return -1;
  const int first = ArmyFirstUnit(u.army);
  for (int i = first; i < first + kDeployedPerArmy; ++i) {
    const UnitRecord& s = w.unit(i);
    if (s.members == 0 || s.typeIndex != type || !s.OnMap() || !u.OnMap()) continue;
    int d = HexDistance(u.x, u.y, s.x, s.y);
    // Skips the acting unit itself, which may be of the wanted type, and anything else at distance
    // 0.
    if (d <= 0) continue;
    if (s.destUnit != kRefNothing) d += kBusySupplierPenalty;
    if (best < 0 || d < bestD) {
      best = i;
      bestD = d;
    }
  }
  if (best >= 0) distance = bestD;
  return best;
}

// Returns 0 when the unit was given a destination or began to resupply, and -1 when nothing
// suitable lies in range. Cities, carriers and supply units are searched in turn against one
// shared best distance, and the orders are given at the end.
int ChooseSupplyDestination(WorldState& w, EngineState& e, int range, int needs, int occupiedOk) {
  if (needs == 0) return -1;
  UnitRecord& u = ActingUnit(w, e);
  if (u.army < 1 || u.army > kArmyCount || LoadActingUnitWeapon(w, e) != 0) return -1;
  // A copy, so the values used below stay the same even if a later call loads another record into
  // slot 0.
  const WeaponRecord rec = w.slots.slot[0];
  int ux = 0, uy = 0;
  if (!UnitMapPosition(w, e.actingUnit, ux, uy)) return -1;
  // Filled whether or not a city needs it: the decisions after this one
  // reuse the grid.
  FillGridForRange(w, e, range);

  // The low four bits are matched as they are for fuel and ammunition and shifted up by four for
  // repair and replenishment. With low 0x05 fuel alone gives 0x05, repair alone 0x50 and both
  // together 0x55.
  const int low = rec.supplySources & 0x0F;
  int classes = 0;
  if (needs & (kServiceFuel | kServiceAmmo)) classes |= low;
  if (needs & (kServiceRepair | kServiceReplenish)) classes |= low << 4;

  enum class Found { None, City, Carrier, Supplier };
  Found found = Found::None;
  int foundX = 0, foundY = 0, foundUnit = -1;
  // Starts at the range and shrinks with each find. A carrier may equal it while a supply unit
  // must beat it: with a city 6 hexes away, a carrier at 6 replaces the city but a truck at 6 does
  // not.
  int bestDistance = range;

  // Own cities and bases that serve the unit's classes: the cheapest to
  // reach within range, or the one it stands on.
  uint16_t bestCost = kCostUnreached;
  for (int c = 0; c < kCityMax; ++c) {
    const CityEntry& city = w.cities.entries[c];
    if (city.code == 0) break;
    if (!OnMapXY(city.x, city.y) || CityOwnerOfCode(city.code) != u.army) continue;
    if (!(w.landTypes.rows[city.code & kTerrainCodeMask].supplyClasses & classes)) continue;
    const int d = HexDistance(ux, uy, city.x, city.y);
    // A city under the unit ends the search at once, without the cost and occupancy tests. Those
    // would count the unit's own presence against the city.
    if (d == 0) {
      found = Found::City;
      foundX = city.x;
      foundY = city.y;
      bestDistance = 0;
      break;
    }
    if (d > range) continue;
    const uint16_t cost = w.routes.CostGrid[CellIndex(city.x, city.y)];
    // Cities compete by travel cost while the later searches compare hex distance, so both values
    // are kept for the chosen city.
    if (cost == kCostUnreached || cost >= bestCost) continue;
    if (CityCellTaken(w, city.x, city.y, occupiedOk)) continue;
    found = Found::City;
    foundX = city.x;
    foundY = city.y;
    bestCost = cost;
    bestDistance = d;
  }

  // A carrier that takes the unit aboard (it is resupplied there).
  if ((rec.boardClasses & 0x87) != 0 && (needs & (kServiceFuel | kServiceAmmo))) {
    const int first = ArmyFirstUnit(u.army);
    for (int i = first; i < first + kDeployedPerArmy; ++i) {
      if (i == e.actingUnit) continue;
      const UnitRecord& k = w.unit(i);
      // The carrier needs room for the unit's full size and must not be packed.
      if (k.members == 0 || !k.OnMap() || k.freeCapacity < rec.size || k.pack != 0) continue;
      if (!(k.carryClasses & rec.boardClasses)) continue;
      const int d = HexDistance(ux, uy, k.x, k.y);
      if (d > bestDistance) continue;
      found = Found::Carrier;
      foundUnit = i;
      bestDistance = d;
    }
  }

  // Supply units, each only when strictly nearer.
  auto trySupplier = [&](int type) {
    int d = 0;
    const int s = NearestSupplyUnit(w, e, type, d);
    if (s >= 0 && d < bestDistance) {
      found = Found::Supplier;
      foundUnit = s;
      bestDistance = d;
    }
  };
  if ((needs & kServiceFuel) && (rec.supplySources & 0x10)) trySupplier(kSupplyTruckType);
  if ((needs & (kServiceFuel | kServiceAmmo)) && (rec.supplySources & 0x40)) trySupplier(kSupplyUnitTypeA);
  if ((needs & (kServiceFuel | kServiceAmmo)) && (rec.supplySources & 0x80)) trySupplier(kSupplyUnitTypeB);

  switch (found) {
    case Found::Supplier: {
      UnitRecord& s = w.unit(foundUnit);
      // A unit with this move bit needs no meeting when the supplier is on the next hex, so
      // neither of the two gets a destination.
      if ((u.moveBits & kMoveBitResupplyNextTo) && u.OnMap() && HexDistance(u.x, u.y, s.x, s.y) == 1) {
        StartResupplyNow(u);
        return 0;
      }
      SetDestination(u, kArriveResupply, UnitRefOf(foundUnit), s.x, s.y);
      // A supplier that already has a destination keeps it, and the acting unit travels to it
      // alone.
      if (s.destUnit == kRefNothing) {
        // The supplier comes to meet the unit.
        SetDestination(s, kArriveMove, UnitRefOf(e.actingUnit), ux, uy);
        // The supplier is not the acting unit, yet its record has just changed, so the change is
        // reported here, by the master side.
        if (w.ReportsChanges() && Link().IsMaster()) ReportUnitChange(w, e, foundUnit, kUnitChanged);
      }
      return 0;
    }
    case Found::Carrier: {
      const UnitRecord& k = w.unit(foundUnit);
      SetDestination(u, kArriveBoard, UnitRefOf(foundUnit), k.x, k.y);
      return 0;
    }
    case Found::City:
      if (u.OnMap() && u.x == foundX && u.y == foundY) {
        StartResupplyNow(u);
      } else {
        SetDestination(u, kArriveResupply, kRefHex, foundX, foundY);
      }
      return 0;
    case Found::None:
      break;
  }
  return -1;
}

// A cheap test by distance alone, without a grid fill. 0 means that some enemy city is in range,
// not that it can be reached; ChooseEnemyCityInRange settles that.
int EnemyCityWithin(const WorldState& w, const EngineState& e, int range) {
  const UnitRecord& u = w.unit(e.actingUnit);
  if (!u.OnMap()) return -1;
  for (int c = 0; c < kCityMax; ++c) {
    const CityEntry& city = w.cities.entries[c];
    if (city.code == 0) break;
    if (!OnMapXY(city.x, city.y) || !IsEnemyCityOf(w, u.army, city.code)) continue;
    if (HexDistance(u.x, u.y, city.x, city.y) <= range) return 0;
  }
  return -1;
}

// Distances are measured from (x, y) but costs from the acting unit. ChooseOrderBySettings passes
// the unit's own position, so there the two agree.
int ChooseEnemyCityInRange(WorldState& w, EngineState& e, int x, int y, int range) {
  UnitRecord& u = ActingUnit(w, e);
  if (u.army < 1 || u.army > kArmyCount) return -1;
  FillGridForRange(w, e, range);
  const int first = ArmyFirstUnit(u.army);
  // Whether another unit of the army already goes to capture (cx, cy).
  auto claimed = [&](int cx, int cy) {
    for (int i = first; i < first + kDeployedPerArmy; ++i) {
      if (i == e.actingUnit) continue;
      const UnitRecord& o = w.unit(i);
      // Compares the capture destinations of the army's other units, so two of them do not set out
      // for the same city.
      if (o.members != 0 && o.destKind == kArriveCapture && o.destX == cx && o.destY == cy) return true;
    }
    return false;
  };
  int choice = -1;
  uint16_t bestCost = kCostUnreached;
  for (int c = 0; c < kCityMax; ++c) {
    const CityEntry& city = w.cities.entries[c];
    if (city.code == 0) break;
    if (!OnMapXY(city.x, city.y) || !IsEnemyCityOf(w, u.army, city.code)) continue;
    const int d = HexDistance(x, y, city.x, city.y);
    // A city exactly at (x, y) is taken at once, whatever its cost and whether or not it is
    // occupied or claimed.
    if (d == 0) {
      choice = c;
      break;
    }
    if (d > range) continue;
    const uint16_t cost = w.routes.CostGrid[CellIndex(city.x, city.y)];
    // Equal cost is accepted, so the later city in the table wins a tie, the reverse of
    // CheapestCity in the computer player.
    if (cost == kCostUnreached || cost > bestCost) continue;
    if (w.map.flags[CellIndex(city.x, city.y)] & kFlagArmyMask) continue;
    if (claimed(city.x, city.y)) continue;
    choice = c;
    bestCost = cost;
  }
  if (choice < 0) return -1;
  const CityEntry& city = w.cities.entries[choice];
  SetDestination(u, kArriveCapture, kRefHex, city.x, city.y);
  return 0;
}

int PickSecondTarget(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  if (u.army < 1 || u.army > kArmyCount || !u.OnMap() || LoadActingUnitWeapon(w, e) != 0) return -1;
  const WeaponRecord& rec = w.slots.slot[0];
  int best = -1, bestValue = 0;
  for (int t = 0; t < kUnitCount; ++t) {
    const UnitRecord& tu = w.unit(t);
    if (tu.members == 0 || !tu.OnMap() || tu.army == 0 || IsFriendArmy(w, u.army, tu.army)) continue;
    if (!SeenByFriends(w, tu, u.army)) continue;
    const int d = HexDistance(u.x, u.y, tu.x, tu.y);
    if (d > kSecondTargetReach) continue;
    const int cls = UnitTargetClass(w, tu);
    for (int i = 0; i < kWeaponSlotsPerUnit; ++i) {
      // A slot counts when it has ammunition, is not reloading and its ammunition is of the
      // counted sort.
      if (u.ammo[i] == 0 || u.reload[i] != 0 || (rec.slotFlags[i] & kSlotAmmoUncounted)) continue;
      const int a = rec.attack[i][cls];
      if (a == 0 || d > rec.range[i] + kSecondTargetRangeSlack) continue;
      // The value is that of a single slot, not the sum of all slots: 4 shots at attack 10 give
      // 40, or 60 against a headquarters.
      int value = rec.shots[i] * a;
      if (tu.typeIndex == kHeadquartersType) value = value * 3 / 2;
      if (value > bestValue) {
        best = t;
        bestValue = value;
      }
    }
  }
  // The bar falls as combatMode rises: at 2 the value must exceed 40, at 3 it must exceed 20. So
  // at 2 the 40 of an ordinary target is too little, while the 60 for a headquarters is enough.
  if (best < 0 || bestValue <= 80 - 20 * u.combatMode) return -1;
  const UnitRecord& tu = w.unit(best);
  SetDestination(u, kArriveAttack, UnitRefOf(best), tu.x, tu.y);
  return 0;
}

int RandomGoalNear(WorldState& w, EngineState& e, int x, int y) {
  UnitRecord& u = ActingUnit(w, e);
  FillGridFull(w, e);
  for (int i = 0; i < kGoalPicks; ++i) {
    // Each offset runs from -5 to 4, and the distance test below keeps the picks 2 to 4 hexes from
    // the centre.
    const int px = x + RandomBelow(10) - 5;
    const int py = y + RandomBelow(10) - 5;
    if (!OnMapXY(px, py)) continue;
    if (w.routes.CostGrid[CellIndex(px, py)] == kCostUnreached) return -1;
    const int d = HexDistance(x, y, px, py);
    if (d >= 2 && d <= 4) {
      SetDestination(u, kArrivePatrol, kRefHex, px, py);
      return 0;
    }
  }
  return -1;
}

void PickGoalNearTarget(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  // Just a unit that has a target but no destination gets a goal, so supply, capture and attack
  // destinations are not replaced.
  if (u.destUnit != kRefNothing || u.target == kRefNothing) return;
  int x = u.targetX, y = u.targetY;
  if (u.target != kRefHex) {
    // For a unit target its present position is used, not the stored target coordinates, which may
    // be out of date.
    const int t = UnitIndexOfRef(u.target);
    if (t < 0 || !w.unit(t).OnMap()) return;
    x = w.unit(t).x;
    y = w.unit(t).y;
  }
  if (!OnMapXY(x, y)) return;
  RandomGoalNear(w, e, x, y);
}

int ChooseOrderBySettings(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  if (u.action != kActionNone || u.army < 1 || u.army > kArmyCount) return -1;
  // Supply.
  if (const int s = u.supplyMode; s > 0) {
    // Needs are measured against a limit that grows with supplyMode, and so does the search range:
    // mode 1 passes 30 and searches 14 hexes, mode 3 passes 90 and searches 22.
    LoadActingUnitWeapon(w, e);
    const int needs = UnitNeedsPercent(w, e, u, 30 * s);
    // The first call rejects cities with any unit on them; the second, tried when nothing was
    // found, rejects just those held by a unit with move bit 3. Supply does not ask whether a
    // destination is already set, so it can replace one, unlike the two decisions after it.
    if (needs != 0 && (ChooseSupplyDestination(w, e, 4 * s + 10, needs, 1) == 0 ||
                       ChooseSupplyDestination(w, e, 4 * s + 10, needs, 0) == 0))
      return 0;
  }
  // Capture.
  if (const int m = u.captureMode; m > 0 && u.destUnit == kRefNothing) {
    // Stays -1 when captureMode is 1 and the target is more than 5 hexes away, which skips the
    // capture and keeps the unit on its way.
    int range = -1;
    if (m >= 2) {
      // Mode 2 looks 8 hexes around the unit, whatever its target.
      range = 4 * m;
    } else {
      const int d = DistanceToTarget(w, u);
      if (u.target == kRefNothing || d < 0) range = 5;
      else if (d <= 5) range = 6;
    }
    if (range > 0 && EnemyCityWithin(w, e, range) == 0 && ChooseEnemyCityInRange(w, e, u.x, u.y, range) == 0)
      return 0;
  }
  // Second target.
  if (u.combatMode > 1 && u.destUnit == kRefNothing && e.decisions->FirstReadyWeapon(w, e) >= 0 &&
      PickSecondTarget(w, e) == 0)
    return 0;
  return -1;
}

}  // namespace dz
