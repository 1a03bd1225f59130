#include "engine/game_clock.h"

#include <cstring>

#include "engine/engine_state.h"
#include "engine/unit_steps.h"
#include "engine/victory.h"
#include "platform/stage_trace.h"
#include "shell/pump.h"
#include "world/map_input.h"
#include "world/sight.h"
#include "world/unitops.h"
#include "world/world_state.h"

namespace dz {

namespace {

bool Lowers(uint8_t& countdown) {
  if (countdown == 0) return false;
  return --countdown == 0;
}

bool SeenByFriends(const WorldState& w, uint8_t ref, uint8_t friendMask) {
  const int t = UnitOfRef(ref);
  // A reference past the unit table names no unit the army could see.
  if (t < 0) return false;
  return (w.unit(t).seenBy & friendMask) != 0;
}

// The acting unit forgets a target or destination unit its army and its
// ally no longer see, and plans its route again.
void ForgetLostTargets(WorldState& w, UnitRecord& u) {
  const uint8_t mask = w.friendMasks.mask[u.army];  // army checked 1 to 4 by the caller
  if (u.target != kRefHex && u.target != kRefNothing && !SeenByFriends(w, u.target, mask)) {
    u.target = u.targetX = u.targetY = kRefNothing;
    u.RouteSteps[0] = 255;
  }
  if (u.destUnit != kRefHex && u.destUnit != kRefNothing && !SeenByFriends(w, u.destUnit, mask)) {
    u.destKind = 0;
    u.destUnit = u.destX = u.destY = kRefNothing;
    u.RouteSteps[0] = 255;
  }
}

bool IsLaunchedWeapon(const WorldState& w, const UnitRecord& u) {
  return u.typeIndex < kUnitTypeCount && w.unitTypes.rows[u.typeIndex].classLetter == 'm';
}

// Serves unit u with queue flags f; the step result.
int ServeUnit(WorldState& w, EngineState& e, int u, uint8_t f) {
  UnitRecord& unit = w.unit(u);
  e.actingUnit = static_cast<int16_t>(u);
  e.actingCopy = unit;
  // The cost grid holds no fill of this unit yet.
  w.routes.CostGridState = 0;
  const int gradeBefore = unit.experience / 50;
  ForgetLostTargets(w, unit);

  int result = kStepNothing;
  if (f & kQueueAction) result = RunUnitAction(w, e);
  if (f & kQueueMove) UnitMoveStep(w, e);
  if (f & kQueueDecide) UnitDecisionStep(w, e);

  if (unit.moveWait == 0 && unit.actionWait == 0 && unit.decideWait == 0) unit.decideWait = kIdleDecideWait;

  if (unit.members == 0) {
    DestroyUnit(w, u);
    DestroyCarriedUnits(w, u);
    result = kStepUnitGone;
  } else if (IsLaunchedWeapon(w, unit) && unit.target == kRefNothing && unit.destUnit != 0) {
    DestroyUnit(w, u);
    result = kStepUnitGone;
  }

  if (w.ReportsChanges()) {
    e.services->Report(EngineChange::UnitRecord, u,
                       result == kStepUnitGone ? kUnitRemoved : UnitChangeOf(e.actingCopy, unit));
    if (unit.army != 0 && unit.army == w.PeerArmy()) e.services->Report(EngineChange::UnitEvent, u, 0);
  }
  if (w.game.gameFlags & kPlaySightChanged) UpdateEnemyDetection(w);
  const int grade = unit.experience / 50;
  if (unit.members != 0 && grade > gradeBefore) {
    if (unit.army == w.OwnArmy()) {
      // A carried unit's news stands at its carrier's hex.
      int x = unit.x, y = unit.y;
      UnitMapPosition(w, u, x, y);
      w.services->AddNews(kNewsExperienceGrade, u, x, y, grade);
    }
    else if (w.ReportsChanges() && unit.army == w.PeerArmy())
      e.services->Report(EngineChange::UnitEvent, u, kNewsExperienceGrade);
  }
  return result;
}

}  // namespace

void RebuildActionQueue(WorldState& w, EngineState& e) {
  std::memset(e.queueUnit, kActionQueueEmpty, kActionQueuePlaces);
  std::memset(e.queueFlags, 0, kActionQueuePlaces);
  int n = 0;
  for (int i = 0; i < kUnitCount; ++i) {
    UnitRecord& u = w.unit(i);
    // Units of no army (a withdrawn human army's) stand still.
    if (u.members == 0 || u.army < 1 || u.army > kArmyCount) continue;
    for (uint8_t& r : u.reload)
      if (r > 0) --r;
    uint8_t f = 0;
    if (Lowers(u.actionWait)) f |= kQueueAction;
    if (Lowers(u.moveWait)) f |= kQueueMove;
    if (Lowers(u.decideWait)) f |= kQueueDecide;
    if (f == 0 && u.actionWait == 0 && u.moveWait == 0 && u.decideWait == 0) f = kQueueDecide;
    if (f == 0) continue;
    e.queueUnit[n] = static_cast<uint8_t>(i);
    e.queueFlags[n] = f;
    ++n;
  }
  for (int i = 0; i < kUnitCount; ++i) {
    UnitRecord& u = w.unit(i);
    if (u.members == 0 || u.army < 1 || u.army > kArmyCount) continue;
    if ((u.moveBits & 3) == 0 || !(u.unitFlags & kUnitAirborne)) continue;
    if (u.fuel > 0) u.fuel = static_cast<uint16_t>(u.fuel - 1);
    if (u.fuel == 0) {
      PostUnitLostNews(w, i);
      DestroyUnit(w, i);
      DestroyCarriedUnits(w, i);
    }
  }
  if (w.ReportsChanges()) e.services->Report(EngineChange::QueueRebuilt, 0, 0);
}

void AdvanceGameClock(WorldState& w, EngineState& e) {
  if (IsAnyoneBusy()) return;
  GameClock& c = *e.clock;
  c.queuePos = 0;
  bool dayNightChanged = false;
  if (++c.minute >= 60) {
    c.minute = 0;
    c.elapsedHours = static_cast<uint16_t>(c.elapsedHours + 1);
    c.hourOfDay = static_cast<uint8_t>(c.hourOfDay + 1 >= 24 ? 0 : c.hourOfDay + 1);
    if (c.hourOfDay == kDayStartHour || c.hourOfDay == kNightStartHour) {
      w.game.night = c.hourOfDay == kNightStartHour;
      RefreshDayNightView(w);
      e.services->ApplyDayNight(w.game.night);
      dayNightChanged = true;
    }
    e.decisions->PlanHour(w, e);
    TraceStage("game-hour");  // for the whole-process game-speed measurement
    if (c.elapsedHours > kTimeLimitHours) {
      // A link game ends through the notice on each machine; until then
      // the clock is shown and sent as in any other minute.
      if (w.Networked()) {
        e.services->NotifyLinkArmies(nullptr, 2);
      } else {
        e.services->ShowPortrait(kPortraitNarrator, kStrTimeLimit);
        e.services->WaitClickOrTimeout(0);
        EngineEndGame(e, kGameEndLost);
        return;
      }
    }
  }
  e.services->DrawClockPanel();
  if (w.ReportsChanges()) {
    e.services->Report(EngineChange::Clock, 0, 0);
    if (e.newsCounter != 0) {
      for (int a = 1; a <= kArmyCount; ++a)
        if (e.Army(a)->status == kArmyActive) e.services->Report(EngineChange::ArmyRecord, a, 0);
      e.newsCounter = 0;
    }
  }
  if (dayNightChanged && (w.game.gameFlags & kPlaySightChanged)) UpdateEnemyDetection(w);
}

int ServeNextUnit(WorldState& w, EngineState& e) {
  if (e.Ended()) return -1;
  GameClock& c = *e.clock;
  if (c.queuePos == 0) RebuildActionQueue(w, e);

  // The head of the queue. A place of 200 or more holds no unit: the queue
  // is empty (only 255 is written; other values come from damaged saves).
  int u = e.queueUnit[0];
  const uint8_t f = e.queueFlags[0];
  int served = -1;
  int result = kStepNothing;
  if (u >= kUnitCount) {
    EngineInputOk(u == kActionQueueEmpty);
    u = kUnitCount;
  } else {
    std::memmove(e.queueUnit, e.queueUnit + 1, kActionQueuePlaces - 1);
    std::memmove(e.queueFlags, e.queueFlags + 1, kActionQueuePlaces - 1);
    e.queueUnit[kActionQueuePlaces - 1] = kActionQueueEmpty;
    e.queueFlags[kActionQueuePlaces - 1] = 0;
    const UnitRecord& unit = w.unit(u);
    if (f != 0 && unit.members != 0 && unit.army >= 1 && unit.army <= kArmyCount) {
      result = ServeUnit(w, e, u, f);
      served = u;
    }
  }
  // The other player's orders that came in meanwhile take effect here,
  // between two units, never inside a rule.
  if (w.ReportsChanges()) e.services->UnitServed();
  e.lastStepResult = result;
  c.queuePos = static_cast<uint8_t>(u + 1);

  // A capture, a resupply or a loss changed the army stocks or the unit
  // count: the resource panel shows them again (and a link game sends the
  // armies at the minute's end).
  if (e.redrawResourcePanel || w.game.stockChangeCounter != 0) {
    ++e.newsCounter;
    e.services->RedrawResourcePanel();
    e.redrawResourcePanel = false;
    w.game.stockChangeCounter = 0;
  }
  const int outcome = EvaluateVictory(w, e);
  if (!w.Networked()) {
    if (!e.endNoticeShown && e.services->OwnArmyDoneOnMaster()) {
      e.services->ShowPortrait(kPortraitCheer, kStrGameLostCheer);
      e.services->ClosePortrait();
      e.services->ShowPartnerFinishWait(true);
      e.endNoticeShown = true;
    }
    if (outcome != kVictoryNone) {
      EndStandardGame(w, e, outcome);
      return served;
    }
  }
  if (u >= kUnitCount) {
    AdvanceGameClock(w, e);
    e.rearmStepTimer = true;
  }
  return served;
}

int GameTick(WorldState& w, EngineState& e) {
  if (e.rearmStepTimer) {
    StartStepTimer();
    e.rearmStepTimer = false;
  }
  e.services->TakeLinkMessages();
  if (!IsStepDue() || e.Ended()) return -1;
  const int served = ServeNextUnit(w, e);
  return served >= 0 ? served : e.actingUnit;
}

}  // namespace dz
