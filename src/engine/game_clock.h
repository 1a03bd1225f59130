// The game clock and the unit scheduler. The world moves in game minutes:
// at the start of a minute every unit's countdowns drop by one and the units
// whose countdown ran out are queued in index order; each tick then serves
// one unit from the head of the queue; when the queue is empty the minute
// ends and the clock advances (day at 6:00, night at 18:00, the computer
// players' plan every hour, the time limit).
#pragma once

#include <cstdint>

namespace dz {

struct WorldState;
struct EngineState;

constexpr int kNewsExperienceGrade = 13;
constexpr uint8_t kQueuePosEmpty = 201;  // the tick found the queue empty
constexpr int kDayStartHour = 6;
constexpr int kNightStartHour = 18;

constexpr bool IsNightHour(int hour) { return hour < kDayStartHour || hour >= kNightStartHour; }

// The paced tick the map waits call: arms the step timer after a minute
// ended, takes the link's messages, and serves a unit only once the step
// timer is due (IsStepDue). -1 when no step was due, else the unit served
// (or, when the queue was empty, the one served last).
int GameTick(WorldState& w, EngineState& e);

// The tick without its pacing (steps 4 on): the queue rebuilt at the start
// of a minute, one unit served, the victory test, the clock advanced when
// the queue was empty. Returns the unit served, or -1 when none was (empty
// queue, a unit without a due step or members). The headless runner and
// the benchmarks call this directly.
int ServeNextUnit(WorldState& w, EngineState& e);

// The start of a minute: countdowns lowered, due units queued in index
// order, airborne units burn fuel (lost at 0).
void RebuildActionQueue(WorldState& w, EngineState& e);

// The end of a minute (nothing while anyone is busy).
void AdvanceGameClock(WorldState& w, EngineState& e);

}  // namespace dz
