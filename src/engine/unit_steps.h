// The steps the scheduler runs for the unit it serves (the acting unit,
// EngineState::actingUnit), in this order: the action step (its queue flag
// 0x80, actionWait ran out), the move step (0x40, moveWait ran out) and the
// decision step (0x20, decideWait ran out or no countdown runs).
//
// A step never waits: it changes records, sets the countdown that brings
// the unit back and returns. The scheduler calls these only for a unit
// index 0 to 199 with members and an army 1 to 4.
//
// Implemented by the unit-step rules (unit_steps.cpp and the movement,
// service and capture files beside it).
#pragma once

namespace dz {

struct WorldState;
struct EngineState;
struct UnitRecord;

// The action step (RunUnitAction): by the unit's action (resupply, capture,
// disembark, board, unload, transform, engage). Returns the step result the
// tick reports: -1 when nothing was struck, else the strike's result.
int RunUnitAction(WorldState& w, EngineState& e);

// The move step (UnitMoveStep): the unit's weapon and move costs into work
// slot 0, one hex along its route, the order on arrival, then the computer
// player's arrival check. Returns the result of StepTowardDestination, or
// -1 when the unit has no goal.
int UnitMoveStep(WorldState& w, EngineState& e);

// The decision step (UnitDecisionStep): firing at will, resupply, the
// second target, decideWait = 2, then the computer behaviour and route
// planning. Returns -1.
int UnitDecisionStep(WorldState& w, EngineState& e);

// Need bits (ServiceBits) of unit u below p percent, each only while its
// army can pay for it (work slot 0 holds the unit's weapon).
int UnitNeedsPercent(const WorldState& w, const EngineState& e, const UnitRecord& u, int p);

}  // namespace dz
