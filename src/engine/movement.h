// Movement of the acting unit along its route: its goal and arrival code,
// one hex a move step, route planning within its fuel, blockers asked to
// step aside, and the orders carried out on arrival or on the way.
//
// Every routine works on the acting unit (EngineState::actingUnit, a unit
// index 0 to 199 with members) and on work slot 0 holding its weapon with
// its move costs in the world's MoveCostTable.
#pragma once

#include <cstdint>

#include "world/tables.h"

namespace dz {

struct WorldState;
struct EngineState;
enum class EngineChange : uint8_t;

// Results of StepTowardDestination below 0.
enum StepResult : int {
  kStepNoGoal = -1,
  kStepGoalNeighbourTaken = -2,  // the goal hex next to the unit is occupied
  kStepNoRoute = -3,
  kStepGoalTaken = -5,           // the next route hex is the goal and occupied
  kStepBlockerYields = -6,       // the next hex's unit steps aside
  kStepWaitForNeighbour = -7,    // waits for a neighbour that will move
  kStepBlocked = -8,
};

// Arrival codes: destination kinds 0..8, order kinds + 10.
enum ArrivalCode : int {
  kArriveMove = 0,
  kArriveResupply = 1,
  kArriveAttack = 2,
  kArriveTransport = 3,
  kArriveCapture = 4,
  kArriveBoard = 5,
  kArrivePatrol = 6,
  kArriveEvade = 7,
  kArriveStandBy = 10,
  kArriveHoldTarget = 11,
  kArriveCircleTarget = 12,
  kArriveUnload = 13,
  kArriveBoardUnit = 14,
  kArriveTransform = 15,
  kArriveTransformMove = 16,
  kArriveFireAtHex = 17,
  kArriveRam = 18,
};

// News kinds the steps post.
enum StepNewsKind : int {
  kNewsArrived = 1,     // parameter: 1 resupply, 4 capture, 0 others
  kNewsCityTaken = 2,   // we took a city
  kNewsCityLost = 5,    // our city was taken
  kNewsBoarded = 11,
  kNewsUnloaded = 12,
};

// Countdowns the movement rules give.
constexpr uint8_t kWaitNoRoute = 8;
constexpr uint8_t kWaitGoalTaken = 5;
constexpr uint8_t kWaitBlocked = 10;
constexpr uint8_t kDefaultActionMinutes = 20;  // weapon byte 222 of 0

// The goal of a unit: its destination when destUnit is not 255, else its
// target when target is not 255. unitGoal is the index of a goal unit, -1
// for a hex. False when there is no goal (or it names no unit 1..200 or no
// hex on the map).
struct UnitGoal {
  int x = 0;
  int y = 0;
  int unit = -1;
  bool destination = false;
};
bool UnitGoalOf(const WorldState& w, const UnitRecord& u, UnitGoal& goal);
// destKind with a destination, orderKind + 10 with only a target; -1 none.
int ArrivalCodeOf(const UnitRecord& u);

// Work slot 0 = the acting unit's weapon, MoveCostTable from its bytes
// 224-255 with its pack's addend. 0 or -1.
int LoadActingUnitWeapon(WorldState& w, EngineState& e);

// One move step of the acting unit (only on the map and with an arrival
// code): StepTowardDestination, the record reported, a pending map
// refresh shown, then ExecuteArrivalOrder. The step's result, or -1.
int MoveAlongRoute(WorldState& w, EngineState& e);
// Moves the acting unit one hex toward its goal: the remaining distance
// (0 arrived) or a StepResult.
int StepTowardDestination(WorldState& w, EngineState& e);
void ExecuteArrivalOrder(WorldState& w, EngineState& e, int code, int result);
// Fires at the goal of an attack order; the strike's result, or -1.
int PursueTarget(WorldState& w, EngineState& e);

// Cost of the acting unit's own cell from MoveCostTable, or the road cost
// of its weapon (slot 0) on a road cell when that is lower or the table
// says 0; 0 off the map.
int HexMoveCost(const WorldState& w, const UnitRecord& u);
inline int TerrainMoveDelay(const WorldState& w, const UnitRecord& u) { return HexMoveCost(w, u); }

void PlanRouteWithinFuel(WorldState& w, EngineState& e, int gx, int gy);
void PlanRouteFallback(WorldState& w, EngineState& e);
// RouteSteps = the first three hexes after the start of the last trace.
void StoreRouteSteps(WorldState& w, UnitRecord& u);
// Asks the unit at (x, y) to move to a free neighbour (mode 0: an idle
// unit with no target; mode 1: any unit without action or destination).
// The index of the unit that agreed, or -1. The acting unit's weapon and
// costs are in place again on return.
int AskBlockerToYield(WorldState& w, EngineState& e, int x, int y, int mode);
// The lowest running moveWait of the units around (x, y), each asked to
// make room first; -1 when none below 251.
int LowestNeighbourWait(WorldState& w, EngineState& e, int x, int y);

void ClearUnitRoute(UnitRecord& u);
// Airborne bit: set for an air unit on the map whose action is not resupply.
void UpdateAirborneFlag(UnitRecord& u);
// The route is planned again at the next move step.
inline void PlanAgain(UnitRecord& u) { u.RouteSteps[0] = kOffMap; }
// A countdown from a computed number of minutes (0 to 255).
inline void SetWait(uint8_t& wait, int minutes) {
  wait = static_cast<uint8_t>(minutes < 0 ? 0 : minutes > 255 ? 255 : minutes);
}
// Whether army b is army a or its ally (armies 1 to 4; 0 is nobody's friend).
bool IsFriendArmy(const WorldState& w, int a, int b);
// Whether unit t is seen by army or its ally.
bool SeenByFriends(const WorldState& w, const UnitRecord& t, int army);
// Distance to the unit's target (a target unit's position is copied into
// targetX/targetY first); -1 without a target or off the map.
int DistanceToTarget(const WorldState& w, UnitRecord& u);
// The first weapon slot (work slot 0) with ammunition, no reload time, a
// kind, an attack against an empty hex (class 6) and a range of at least
// d; -1 none.
int UsableWeaponForRange(const WorldState& w, const UnitRecord& u, int d);
// Whether a unit with members stands at (x, y), by the cell's army bits and
// then the unit table (stale bits are cleared on the way). 1 + its index.
int UnitOnCell(WorldState& w, int x, int y);
// A world change for the link partner; reported only in a link game.
void ReportChange(const WorldState& w, EngineState& e, EngineChange change, int value);
// A unit record for the link partner with its UnitChangeCode.
void ReportUnitChange(const WorldState& w, EngineState& e, int unit, int code);
// A news event about unit for the viewing army, or for the partner's army
// through the link; nothing for other armies.
void PostUnitNews(WorldState& w, EngineState& e, int kind, int unit, int army, int valueA, int valueB = 0,
                  int otherUnit = -1, int otherValueA = 0, int otherValueB = 0);

// Minutes weapon byte 222 gives an action (20 when 0), from work slot 0.
int ActionMinutes(const WorldState& w);

}  // namespace dz
