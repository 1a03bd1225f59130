/*
 * Moves the acting unit one hex per call toward its goal and then carries out what its order asks
 * for. MoveAlongRoute drives the sequence: it reads the arrival code, takes the step, reports the
 * change and hands code and result to ExecuteArrivalOrder, which splits into arrival and
 * on-the-way actions. A step uses the stored route or plans a new one through the world's cost
 * grid, and settles occupied hexes by asking the blocker to yield or by setting a wait. The
 * routines share work slot 0 and MoveCostTable, which must hold the acting unit's weapon data
 * before a step begins.
 */
#include "engine/movement.h"

#include <algorithm>
#include <cassert>

#include "engine/engine_state.h"
#include "engine/service.h"
#include "world/hex.h"
#include "world/routes.h"
#include "world/sight.h"
#include "world/unitops.h"
#include "world/world_state.h"

namespace dz {

namespace {

// The range check is an assert, absent when NDEBUG is defined, so actingUnit must be set before
// calling.
UnitRecord& Acting(WorldState& w, const EngineState& e) {
  assert(e.actingUnit >= 0 && e.actingUnit < kUnitCount);
  return w.unit(e.actingUnit);
}

bool IsAirUnit(const UnitRecord& u) { return (u.moveBits & 0x03) != 0; }

// Coordinates of a goal reference: a hex (ref 0) or a unit (1..200).
bool GoalFromRef(const WorldState& w, uint8_t ref, uint8_t rx, uint8_t ry, UnitGoal& g) {
  // The stored coordinates are the fallback: a goal unit that is off the map leaves them in place,
  // so the goal stays at its last noted hex.
  g.x = rx;
  g.y = ry;
  g.unit = -1;
  if (ref != kRefHex) {
    g.unit = UnitIndexOfRef(ref);
    if (g.unit < 0) return false;
    const UnitRecord& t = w.unit(g.unit);
    if (t.OnMap()) {
      g.x = t.x;
      g.y = t.y;
    }
  }
  return OnMapXY(g.x, g.y);
}

}  // namespace

bool SeenByFriends(const WorldState& w, const UnitRecord& t, int army) {
  if (army < 1 || army > kArmyCount) return false;
  return (t.seenBy & w.friendMasks.mask[army] & kSightArmyMask) != 0;
}

bool IsFriendArmy(const WorldState& w, int a, int b) {
  if (a < 1 || a > kArmyCount) return false;
  return (w.friendMasks.mask[a] & ArmyBit(b)) != 0;
}

// The army bits are tested first, so a cell without them is answered without a search for the
// unit.
int UnitOnCell(WorldState& w, int x, int y) {
  if (!OnMapXY(x, y) || !(w.map.flags[CellIndex(x, y)] & kFlagArmyMask)) return 0;
  return FindUnitAtHex(w, x, y);
}

void ReportChange(const WorldState& w, EngineState& e, EngineChange change, int value) {
  if (w.ReportsChanges()) e.services->Report(change, value, 0);
}

void ReportUnitChange(const WorldState& w, EngineState& e, int unit, int code) {
  if (w.ReportsChanges()) e.services->Report(EngineChange::UnitRecord, unit, code);
}

// The viewing army is tested before the partner, so one call posts at most one event. Values are
// cut to 8 bits: 256 would arrive as 0.
void PostUnitNews(WorldState& w, EngineState& e, int kind, int unit, int army, int valueA, int valueB,
                  int otherUnit, int otherValueA, int otherValueB) {
  const bool viewing = w.IsViewingArmy(army);
  const bool partner = !viewing && w.ReportsChanges() && army != 0 && army == w.PeerArmy();
  if (!viewing && !partner) return;
  const UnitRecord& u = w.unit(unit);
  NewsEvent ev{};
  ev.kind = static_cast<uint8_t>(kind);
  ev.hours = e.clock->elapsedHours.get();
  ev.minute = e.clock->minute;
  // A carried unit's news happens where its carrier stands.
  int x = kOffMap, y = kOffMap;
  UnitMapPosition(w, unit, x, y);
  ev.x = static_cast<int8_t>(x);
  ev.y = static_cast<int8_t>(y);
  ev.unit = static_cast<uint8_t>(unit);
  ev.unitType = u.typeIndex;
  ev.valueA = static_cast<uint8_t>(valueA);
  ev.valueB = static_cast<uint8_t>(valueB);
  ev.otherUnit = otherUnit >= 0 ? static_cast<uint8_t>(otherUnit) : kNewsNoUnit;
  ev.otherType = otherUnit >= 0 ? w.unit(otherUnit).typeIndex : 0;
  ev.otherValueA = static_cast<uint8_t>(otherValueA);
  ev.otherValueB = static_cast<uint8_t>(otherValueB);
  e.services->PostNewsEvent(ev, partner);
}

// A destination takes precedence over a target. If the destination proves invalid the result is
// false, with no second try at the target.
bool UnitGoalOf(const WorldState& w, const UnitRecord& u, UnitGoal& goal) {
  if (u.destUnit != kRefNothing) {
    goal.destination = true;
    return GoalFromRef(w, u.destUnit, u.destX, u.destY, goal);
  }
  goal.destination = false;
  if (u.target != kRefNothing) return GoalFromRef(w, u.target, u.targetX, u.targetY, goal);
  return false;
}

// The offset of 10 keeps the two sets of codes apart: destKind 2 gives 2 (attack), while orderKind
// 7 without a destination gives 17 (fire at hex).
int ArrivalCodeOf(const UnitRecord& u) {
  if (u.destUnit != kRefNothing) return u.destKind;
  if (u.target != kRefNothing) return u.orderKind + 10;
  return -1;
}

// On failure slotUnit[0] becomes -1, so the slot is not taken for the acting unit's weapon.
int LoadActingUnitWeapon(WorldState& w, EngineState& e) {
  if (LoadUnitWeaponData(w, e.actingUnit, 0) != 0) {
    e.slotUnit[0] = -1;
    return -1;
  }
  e.slotUnit[0] = e.actingUnit;
  return 0;
}

int ActionMinutes(const WorldState& w) {
  const int b = w.slots.slot[0].minutesPerHex;
  return b != 0 ? b : kDefaultActionMinutes;
}

// The target and its order are left alone, so a unit with a standing order falls back to that goal
// at its next step.
void ClearUnitRoute(UnitRecord& u) {
  u.destUnit = kRefNothing;
  u.destKind = 0;
  u.destX = u.destY = kOffMap;
  for (uint8_t& b : u.RouteSteps) b = kOffMap;
}

void UpdateAirborneFlag(UnitRecord& u) {
  u.unitFlags &= static_cast<uint8_t>(~kUnitAirborne);
  if (IsAirUnit(u) && u.OnMap() && u.action != kActionResupply) u.unitFlags |= kUnitAirborne;
}

// With a table cost of 6 and a road cost of 2, a road cell costs 2; with a table cost of 0 it also
// costs 2. Without a usable road, 0 is returned unchanged and callers that search for a way treat
// it as impassable.
int HexMoveCost(const WorldState& w, const UnitRecord& u) {
  if (!u.OnMap()) return 0;
  const uint8_t t = w.map.terrain[u.CellIndex()];
  int cost = w.routes.MoveCostTable[t & kTerrainCodeMask];
  const int road = w.slots.slot[0].roadCost;
  if ((t & kTerrainRoad) && road != 0 && (road < cost || cost == 0)) cost = road;
  return cost;
}

void PlanRouteFallback(WorldState& w, EngineState& e) {
  const UnitRecord& u = Acting(w, e);
  int sx = kOffMap, sy = kOffMap;
  UnitMapPosition(w, e.actingUnit, sx, sy);
  ComputeOrderCostField(w, sx, sy, u.fuel, w.slots.slot[0].roadCost, u.army);
  w.routes.CostGridState |= kCostGridFullFuel;
}

void PlanRouteWithinFuel(WorldState& w, EngineState& e, int gx, int gy) {
  const UnitRecord& u = Acting(w, e);
  int sx = kOffMap, sy = kOffMap;
  const bool placed = UnitMapPosition(w, e.actingUnit, sx, sy);
  const int fuel = u.fuel;
  const int road = w.slots.slot[0].roadCost;
  const int b = w.slots.slot[0].minutesPerHex;
  w.services->StopPaletteAnimation();
  // 99 stands for an unusable start or goal; it fails the d < 40 test below and leads to the
  // fallback.
  const int d = placed && OnMapXY(gx, gy) ? HexDistance(sx, sy, gx, gy) : 99;
  const int t = OnMapXY(gx, gy) ? w.map.terrain[CellIndex(gx, gy)] & kTerrainCodeMask : 0;
  if (placed && w.routes.MoveCostTable[t] != 0 && b != 0 && d < 40) {
    // The search is kept small by a guess of one and a half times the direct distance, counted as
    // at least 9 hexes. With b = 4 and d = 5 the estimate is 4 * 9 * 3 / 2 = 54: a unit with 100
    // fuel searches to 54 first, one with 40 fuel searches to 40.
    const int estimate = b * std::max(d, 9) * 3 / 2;
    w.routes.CostGridState |= estimate >= fuel ? kCostGridFullFuel : kCostGridRouteBelowFuel;
    const int limit = std::min(estimate, fuel);
    ComputeOrderCostField(w, sx, sy, limit, road, u.army);
    // The limit never reaches fuel + 50, so a goal that the estimate does
    // not reach is always tried once more with a little more than the fuel.
    if (FindBestHexInRadius(w.routes, gx, gy, 0) < 0 && limit < fuel + 50) {
      ComputeOrderCostField(w, sx, sy, fuel + 10, road, u.army);
    }
  } else {
    PlanRouteFallback(w, e);
  }
  w.services->StartPaletteAnimation();
}

// Entry 0 of the reversed route is the start hex, so copying begins at 1. Each entry packs x in
// the low byte and y in the high byte: 0x0C05 is stored as 5, 12. The first kOffMap byte ends the
// copy, and the clearing above leaves the remaining steps empty.
void StoreRouteSteps(WorldState& w, UnitRecord& u) {
  for (uint8_t& b : u.RouteSteps) b = kOffMap;
  uint16_t out[5];
  CopyRouteReversed(w.routes, out, 5);
  int n = 0;
  for (int i = 1; i < 5 && n < 6; ++i) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(out[i] & 0xFF), static_cast<uint8_t>(out[i] >> 8)};
    for (uint8_t v : bytes) {
      if (v == kOffMap || n >= 6) return;
      u.RouteSteps[n++] = v;
    }
  }
}

int AskBlockerToYield(WorldState& w, EngineState& e, int x, int y, int mode) {
  const int ref = OnMapXY(x, y) ? FindUnitAtHex(w, x, y) : 0;
  const int b = ref - 1;
  if (b < 0 || b == e.actingUnit) return -1;
  UnitRecord& bu = w.unit(b);
  const UnitRecord& au = Acting(w, e);
  // Only a unit of the same army that is not busy can be ordered aside; an ally's unit is refused
  // here.
  if (bu.army != au.army || bu.action != kActionNone || bu.actionWait != 0) return -1;
  if (mode == 0 && (bu.moveWait != 0 || bu.target != kRefNothing)) return -1;
  if (mode != 0 && bu.destUnit != kRefNothing) return -1;
  int result = -1;
  // The blocker's weapon goes into slot 1 and its own move costs decide which neighbours it can
  // enter. The returns above come before this load, so they have nothing to restore.
  if (LoadUnitWeaponData(w, b, 1) == 0) {
    e.slotUnit[1] = static_cast<int16_t>(b);
    const int road = w.slots.slot[1].roadCost;
    for (int n = 0; n < 6; ++n) {
      int nx, ny;
      HexNeighbour(x, y, n, nx, ny);
      // The first free, passable neighbour in direction order is taken, not the cheapest one.
      if (!OnMapXY(nx, ny) || UnitOnCell(w, nx, ny) != 0) continue;
      const uint8_t t = w.map.terrain[CellIndex(nx, ny)];
      const bool onRoad = (t & kTerrainRoad) && road != 0;
      const int cost = onRoad ? road : w.routes.MoveCostTable[t & kTerrainCodeMask];
      if (cost == 0) continue;
      bu.destKind = kArriveMove;
      bu.destUnit = kRefHex;
      bu.destX = static_cast<uint8_t>(nx);
      bu.destY = static_cast<uint8_t>(ny);
      // The blocker gets an ordinary one-hex move order. Its wait is the cost of the hex it will
      // enter, and callers add 1 to it so that they try again after it has left.
      SetWait(bu.moveWait, cost);
      PlanAgain(bu);
      if (IsAirUnit(bu) && bu.OnMap()) bu.unitFlags |= kUnitAirborne;
      result = b;
      break;
    }
  }
  // Runs whether or not the blocker agreed, because callers go on using the acting unit's costs.
  LoadActingUnitWeapon(w, e);
  if (result >= 0) ReportUnitChange(w, e, result, kUnitChanged);
  return result;
}

int LowestNeighbourWait(WorldState& w, EngineState& e, int x, int y) {
  int best = 999;
  for (int n = 0; n < 6; ++n) {
    int nx, ny;
    HexNeighbour(x, y, n, nx, ny);
    if (!OnMapXY(nx, ny)) continue;
    const int cell = CellIndex(nx, ny);
    if (!(w.map.flags[cell] & kFlagArmyMask)) continue;
    // This is the acting unit's cost table, which holds on each pass because AskBlockerToYield
    // puts it back before returning.
    if (w.routes.MoveCostTable[w.map.terrain[cell] & kTerrainCodeMask] == 0) continue;
    AskBlockerToYield(w, e, nx, ny, 0);
    const int ref = FindUnitAtHex(w, nx, ny);
    if (ref == 0) continue;
    // Read after the request, so a neighbour that has just agreed counts with its new wait. A wait
    // of 0 is skipped, as no countdown is running that would show when the unit moves.
    const int wait = w.unit(ref - 1).moveWait;
    if (wait != 0 && wait < best) best = wait;
  }
  return best < 251 ? best : -1;
}

// Tries in turn: already there, goal hex occupied, stored route, new route, blocked hex, and
// finally the move itself. Apart from the missing goal, each failure sets moveWait so that the
// unit is served again later.
int StepTowardDestination(WorldState& w, EngineState& e) {
  UnitRecord& u = Acting(w, e);
  UnitGoal g;
  if (!u.OnMap() || !UnitGoalOf(w, u, g)) return kStepNoGoal;
  const int d = HexDistance(u.x, u.y, g.x, g.y);
  if (g.unit >= 0) {
    // A unit goal counts as reached from a neighbouring hex, since the goal unit occupies its own.
    if (d <= 1) return 0;
    // The goal unit may have moved since the last step, so its route is never reused.
    PlanAgain(u);
  } else {
    if (d == 0) return 0;
    if (d == 1 && UnitOnCell(w, g.x, g.y) != 0) {
      const int b = AskBlockerToYield(w, e, g.x, g.y, 0);
      // If the blocker leaves in 4 minutes this unit waits 5; if nobody yields it waits
      // kWaitNoRoute.
      SetWait(u.moveWait, b >= 0 ? w.unit(b).moveWait + 1 : kWaitNoRoute);
      PlanAgain(u);
      return kStepGoalNeighbourTaken;
    }
  }

  // A stored step must lead to a neighbour on the map; anything else (a
  // route from before the unit was moved by other means) is planned again.
  if (u.RouteSteps[0] != kOffMap &&
      (!OnMapXY(u.RouteSteps[0], u.RouteSteps[1]) ||
       HexDistance(u.x, u.y, u.RouteSteps[0], u.RouteSteps[1]) != 1)) {
    PlanAgain(u);
  }
  if (u.RouteSteps[0] == kOffMap) {
    PlanRouteWithinFuel(w, e, g.x, g.y);
    int steps = TraceRouteBack(w, g.x, g.y, 0);
    // When the goal itself cannot be traced, the route leads to a substitute hex chosen from the
    // cost grid, so the unit still gets closer where it can. 0xFFFF means no trace; 0 means a
    // trace without steps.
    if (steps == 0xFFFF || steps == 0) {
      int h = FindBestHexInRadius(w.routes, g.x, g.y, 0);
      if (h < 0) h = FindNearestLowCostHex(w.routes, g.x, g.y);
      steps = h >= 0 ? TraceRouteBack(w, PackedX(static_cast<uint16_t>(h)), PackedY(static_cast<uint16_t>(h)), 0)
                     : 0xFFFF;
    }
    if (steps != 0xFFFF && steps >= 1) StoreRouteSteps(w, u);
    if (u.RouteSteps[0] == kOffMap || !OnMapXY(u.RouteSteps[0], u.RouteSteps[1])) {
      PlanAgain(u);
      u.moveWait = kWaitNoRoute;
      return kStepNoRoute;
    }
  }

  const int nx = u.RouteSteps[0], ny = u.RouteSteps[1];
  if (UnitOnCell(w, nx, ny) != 0) {
    if (nx == g.x && ny == g.y) {
      u.moveWait = kWaitGoalTaken;
      return kStepGoalTaken;
    }
    int b = AskBlockerToYield(w, e, nx, ny, 0);
    if (b >= 0) {
      PlanAgain(u);
      SetWait(u.moveWait, w.unit(b).moveWait + 1);
      return kStepBlockerYields;
    }
    // Before the stricter request is dropped for mode 1, the unit looks for movement around its
    // own hex. A lowest neighbour wait of 3 gives it 4, and the cleared route lets it plan through
    // the space that opened.
    const int wait = LowestNeighbourWait(w, e, u.x, u.y);
    if (wait != -1) {
      SetWait(u.moveWait, wait + 1);
      PlanAgain(u);
      return kStepWaitForNeighbour;
    }
    // The last resort also asks units that have a target or a running moveWait, provided they have
    // no destination.
    b = AskBlockerToYield(w, e, nx, ny, 1);
    SetWait(u.moveWait, b >= 0 ? w.unit(b).moveWait + 1 : kWaitBlocked);
    PlanAgain(u);
    return kStepBlocked;
  }

  // The hex is free: pay for the cell left, then move the army bit. The old
  // cell's flags are read before it is cleared, so that the new cell takes
  // its unit-shown and redraw bits.
  if (u.moveBits & 0x3C) {
    // Fuel is paid for the cell being left, so this must precede the change of x and y; the wait
    // set at the end uses the cell entered. Fuel is unsigned and stops at 0: 3 fuel against a cost
    // of 5 leaves 0.
    const int cost = HexMoveCost(w, u);
    u.fuel = static_cast<uint16_t>(u.fuel > cost ? u.fuel - cost : 0);
  }
  const int oldCell = u.CellIndex();
  const uint8_t oldFlags = w.map.flags[oldCell];
  w.map.flags[oldCell] = static_cast<uint8_t>((oldFlags & (kFlagFog | kFlagHighlight)) | kFlagRedraw);
  u.x = static_cast<uint8_t>(nx);
  u.y = static_cast<uint8_t>(ny);
  w.map.flags[u.CellIndex()] |=
      static_cast<uint8_t>(ArmyBit(u.army) | (oldFlags & (kFlagShown | kFlagRedraw)) | kFlagRedraw);
  // Each hex takes two bytes, so shifting by two drops the step just made and brings the next one
  // to the front.
  for (int i = 0; i < 4; ++i) u.RouteSteps[i] = u.RouteSteps[i + 2];
  u.RouteSteps[4] = u.RouteSteps[5] = kOffMap;
  // Both updates need the new coordinates and cell flags, so they come after the move.
  RecomputeArmySighting(w, u.army, w.game.night);
  RecomputeViewerFog(w, w.OwnArmy());

  if (u.x == g.x && u.y == g.y) {
    // This wipes destUnit and destKind, which is why MoveAlongRoute reads the arrival code before
    // the step.
    if (g.destination) ClearUnitRoute(u);
    return 0;
  }
  SetWait(u.moveWait, HexMoveCost(w, u));
  // Never 0 here. A unit goal that is now adjacent gives 1, and arrival is reported at the next
  // step.
  return HexDistance(u.x, u.y, g.x, g.y);
}

// Works for an attack destination, or without a destination for orderKind 7. It is called both on
// arrival and on the way, so a unit can fire while still approaching or blocked.
int PursueTarget(WorldState& w, EngineState& e) {
  UnitRecord& u = Acting(w, e);
  UnitGoal g;
  uint8_t ref;
  if (u.destUnit == kRefNothing) {
    if (u.target == kRefNothing || u.orderKind != 7) return -1;
    ref = u.target;
    if (!GoalFromRef(w, u.target, u.targetX, u.targetY, g)) return -1;
  } else {
    if (u.destKind != kArriveAttack) return -1;
    ref = u.destUnit;
    if (u.target != kRefNothing) {
      const int td = DistanceToTarget(w, u);
      // A unit with a standing order may not be drawn too far from its target: with orderKind 1 a
      // distance of 6 still allows the attack, while 7 cancels the destination.
      if (td >= 0 && ((u.orderKind == 1 && td > 6) || (u.orderKind == 2 && td > 8))) {
        u.destKind = 0;
        u.destUnit = kRefNothing;
        return -1;
      }
    }
    if (!GoalFromRef(w, u.destUnit, u.destX, u.destY, g)) return -1;
  }
  // A goal unit without members no longer exists, though its record can still be referenced.
  if (g.unit >= 0 && w.unit(g.unit).members == 0) return -1;
  if (!u.OnMap()) return -1;
  const int d = HexDistance(u.x, u.y, g.x, g.y);
  const int weapon = e.decisions->BestWeaponAgainstUnit(w, e, e.actingUnit, ref, 0, d, 10);
  if (weapon < 0) return -1;
  return e.decisions->StrikeAtCell(w, e, weapon, ref, g.x, g.y);
}

namespace {

void ArriveAt(WorldState& w, EngineState& e, int code) {
  const int a = e.actingUnit;
  UnitRecord& u = w.unit(a);
  switch (code) {
    case kArriveMove:
      u.destUnit = kRefNothing;
      break;
    case kArriveResupply:
      StartResupply(w, e);
      PostUnitNews(w, e, kNewsArrived, a, u.army, 1);
      break;
    case kArriveAttack:
      PursueTarget(w, e);
      break;
    case kArriveCapture:
      StartCityCapture(w, e);
      PostUnitNews(w, e, kNewsArrived, a, u.army, 4);
      break;
    case kArriveBoard: {
      // The carrier is noted before boarding, so the news does not depend on destUnit afterwards.
      const int carrier = UnitIndexOfRef(u.destUnit);
      if (BoardCarrier(w, e, u.destUnit) == 0) PostBoardedNews(w, e, carrier);
      break;
    }
    case kArrivePatrol:
    case kArriveCircleTarget:
      e.decisions->PickGoalNearTarget(w, e);
      break;
    case kArriveStandBy:
      u.target = kRefNothing;
      PostUnitNews(w, e, kNewsArrived, a, u.army, 0);
      break;
    case kArriveHoldTarget:
      // Movement stops and a decision falls due at the next minute's countdown.
      u.moveWait = 0;
      u.decideWait = 1;
      break;
    case kArriveUnload:
      u.actionWait = 5;
      // The decision comes one minute after the unloading action falls due.
      u.decideWait = 6;
      u.unitFlags &= static_cast<uint8_t>(~kUnitAirborne);
      u.action = kActionUnload;
      break;
    case kArriveBoardUnit:
      // With a hex as target the boarding is left to a timed action; with a unit as target it is
      // tried at once, and the target is dropped only on success.
      if (u.target == kRefHex) {
        u.actionWait = 2;
        u.decideWait = 5;
        u.action = kActionBoard;
      } else if (BoardCarrier(w, e, u.target) == 0) {
        u.target = kRefNothing;
      }
      break;
    case kArriveTransform:
    case kArriveTransformMove:
      if (CanTransformUnit(w, a) == 0) {
        u.action = kActionTransform;
        SetWait(u.actionWait, ActionMinutes(w));
        u.orderKind = 0;
        u.decideWait = 0;
        u.unitFlags &= static_cast<uint8_t>(~kUnitAirborne);
        u.target = kRefNothing;
        PostUnitNews(w, e, kNewsArrived, a, u.army, 0);
      }
      e.slotUnit[1] = -1;
      break;
    case kArriveRam:
      e.decisions->AttackAtCell(w, e, u.targetX, u.targetY);
      // The ramming unit is destroyed whatever the attack achieved.
      DestroyUnit(w, a);
      break;
    default:
      break;
  }
}

// Runs for each nonzero result, including the negative ones, so these checks also happen when the
// unit could not move.
void OnTheWay(WorldState& w, EngineState& e, int code) {
  const int a = e.actingUnit;
  UnitRecord& u = w.unit(a);
  switch (code) {
    case kArriveAttack:
      PursueTarget(w, e);
      break;
    case kArriveCapture: {
      const bool onMap = OnMapXY(u.destX, u.destY);
      const int c = onMap ? w.map.terrain[CellIndex(u.destX, u.destY)] & kTerrainCodeMask : 0;
      // The capture is dropped when the hex is not a city or already belongs to the army or its
      // ally, for example after the ally got there first.
      if (!onMap || c < kFirstCityCode || IsFriendArmy(w, u.army, CityOwnerOfCode(c))) ClearUnitRoute(u);
      break;
    }
    case kArriveCircleTarget: {
      const int d = DistanceToTarget(w, u);
      if (d >= 0 && d <= 2) e.decisions->PickGoalNearTarget(w, e);
      break;
    }
    case kArriveFireAtHex: {
      const int d = DistanceToTarget(w, u);
      const int m = e.decisions->MaxReadyWeaponRange(w, e);
      if (d < 0 || m < 0 || m < d) break;
      // Slot 0 is loaded again before ActionMinutes reads it, so the duration comes from the
      // acting unit's current weapon.
      LoadActingUnitWeapon(w, e);
      SetWait(u.actionWait, ActionMinutes(w));
      u.moveWait = 0;
      u.action = kActionEngage;
      // Transforming is preferred whenever the other form reaches as well.
      if (u.altWeaponId != 0) {
        // With a distance of 6, an alternative range of 6 or more turns the engagement into a
        // transformation.
        const int alt = e.decisions->MaxWeaponRangeOf(w, e, u.altWeaponId);
        if (alt >= 0 && alt >= d) u.action = kActionTransform;
      }
      break;
    }
    case kArriveRam: {
      const int t = UnitIndexOfRef(u.target);
      // A unit target is lost once neither the army nor its ally sees it, and the ramming unit is
      // then destroyed; a hex target cannot be lost this way.
      const bool lost = u.target == kRefNothing ||
                        (u.target != kRefHex && (t < 0 || !SeenByFriends(w, w.unit(t), u.army)));
      if (lost) {
        DestroyUnit(w, a);
        break;
      }
      if (OnMapXY(u.targetX, u.targetY) && HexDistance(u.x, u.y, u.targetX, u.targetY) == 1 &&
          UnitOnCell(w, u.targetX, u.targetY) != 0) {
        e.decisions->AttackAtCell(w, e, u.targetX, u.targetY);
        DestroyUnit(w, a);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

void ExecuteArrivalOrder(WorldState& w, EngineState& e, int code, int result) {
  const int a = e.actingUnit;
  UnitRecord& u = w.unit(a);
  // Negative results mean the unit stayed where it was, so its followers keep their routes. The
  // partner receives the position packed in one number: x = 5, y = 12 becomes 5 + 256 * 12 = 3077.
  if (result >= 0) {
    // Units that follow the acting unit plan toward its new position.
    const uint8_t ref = UnitRefOf(a);
    for (UnitRecord& o : w.units.units) {
      if (o.members == 0) continue;
      if (o.target == ref) {
        o.targetX = u.x;
        o.targetY = u.y;
        PlanAgain(o);
      }
      if (o.destUnit == ref) {
        o.destX = u.x;
        o.destY = u.y;
        PlanAgain(o);
      }
    }
    // The partner's followers aim at the new hex as well.
    if (w.ReportsChanges()) e.services->Report(EngineChange::TargetMoved, a, u.x + 256 * u.y);
  }
  if (result == 0) {
    ArriveAt(w, e, code);
  } else {
    OnTheWay(w, e, code);
  }
}

int MoveAlongRoute(WorldState& w, EngineState& e) {
  const UnitRecord& u = Acting(w, e);
  if (!u.OnMap()) return -1;
  // Must be read before the step, which can clear the destination on arrival; read later, the
  // order would be lost.
  const int code = ArrivalCodeOf(u);
  if (code < 0) return -1;
  const int r = StepTowardDestination(w, e);
  // The move is reported before the arrival order runs, as that order can change or destroy the
  // unit.
  if (r >= 0) ReportUnitChange(w, e, e.actingUnit, kUnitMoved);
  if ((w.game.gameFlags & kGameFlagMapRefresh) && !(w.game.gameFlags & kGameFlagHoldRefresh)) {
    w.services->RefreshMapView();
  }
  ExecuteArrivalOrder(w, e, code, r);
  return r;
}

}  // namespace dz
