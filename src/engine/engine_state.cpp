/*
 * Clears the engine context for a new game, ends a game, and binds each live table to shared or
 * own storage.
 */
#include "engine/engine_state.h"

#include "platform/stage_trace.h"

namespace dz {

EngineState::EngineState() = default;

void EngineState::ResetGame() {
  actingUnit = -1;
  actingCopy = UnitRecord{};
  lastStepResult = kStepNothing;
  slotUnit[0] = slotUnit[1] = -1;
  combat = CombatRecord{};
  areaFire = AreaFireRecord{};
  launchedStrike = false;
  redrawResourcePanel = false;
  newsCounter = 0;
  endNoticeShown = false;
  lastNeutralCity = 0;
  // Any code from 0 up counts as ended, so a leftover one would stop ServeNextUnit in the new
  // game.
  endCode = -1;
  ai = AiState{};
}

void EngineEndGame(EngineState& e, int code) {
  // Stored first, because EndGame may leave by throwing.
  e.endCode = code;
  TraceStage(code == kGameEndWon ? "game-end-won" : "game-end");
  e.services->EndGame(code);
}

void BindEngineTables(EngineState& e, GameClock* clock, uint8_t* queueUnit, uint8_t* queueFlags,
                      ArmyRecord* armies) {
  // A null replaces an earlier binding, it does not keep it.
  e.clock = clock ? clock : &e.own.clock;
  e.queueUnit = queueUnit ? queueUnit : e.own.queue.unit;
  e.queueFlags = queueFlags ? queueFlags : e.own.queue.flags;
  e.armies = armies ? armies : e.own.armies;
}

}  // namespace dz
