// The rules engine's own state in one context object, passed explicitly to
// the rules beside the WorldState: the game clock, the action queue, the
// army records, the acting unit and its record copy, the tick's flags and
// the weapon work slot use. The game object owns one (GameParts::engine);
// tests, benchmarks and the headless runner make their own.
//
// The engine reaches everything outside the world through two interfaces
// whose defaults do nothing, so the world runs with no display, no link and
// no computer player:
//  - EngineServices: world-change reports for the link (unit records, map
//    cells, armies, clock, queue), the screens the tick redraws, the
//    portrait box, sound and the end of the game (news goes through the
//    world's own WorldServices::AddNews, as the world rules post it);
//  - EngineDecisions: the decision and strike rules of combat and of the
//    computer player, which the unit steps call.
//
// Shared values that live elsewhere stay there, each in one place: the
// cost grid state (WorldState::routes.CostGridState), the army-stocks change
// counter (WorldState::game.stockChangeCounter), the night flag
// (WorldState::game.night), the play state flags (WorldState::game.gameFlags)
// and the weapon work slots (WorldState::slots).
#pragma once

#include <cassert>
#include <cstdint>
#include <exception>

#include "corps/gamefile.h"
#include "engine/ai_state.h"
#include "records/action_queue.h"
#include "records/army_record.h"
#include "records/combat_record.h"
#include "records/news_event.h"
#include "world/tables.h"

namespace dz {

struct WorldState;
struct EngineState;

// How a game ends (the next scene state of the play scene).
enum GameEndCode : int {
  kGameEndQuit = 0,         // quit the program
  kGameEndPreparation = 2,  // back to the preparation screen
  kGameEndLost = 4,         // defeat, withdrawal or time limit
  kGameEndWon = 5,
};

// Thrown by the play scene's EndGame; caught by the scene that started the
// game (its recovery point).
struct GameEndException : std::exception {
  explicit GameEndException(int c) : code(c) {}
  const char* what() const noexcept override { return "game end"; }
  int code;
};

// Results of EvaluateVictory.
enum VictoryResult : int { kVictoryNone = 0, kVictoryLost = 1, kVictoryWon = 2 };

// Step results a tick reports with the served unit.
constexpr int kStepNothing = -1;
constexpr int kStepUnitGone = 3;  // the unit was destroyed in its own tick

// The elapsed hours the time limit allows (the game ends above this).
constexpr int kTimeLimitHours = 23998;
// Countdown given to a unit that no step gave a countdown.
constexpr uint8_t kIdleDecideWait = 2;

// String ids of the play scene's portrait texts.
enum EngineStrings : int {
  kStrWaitPartnerStart = 10000,  // "相手側の起動を|待っています"
  kStrGameStarts = 10001,        // "スタートします"
  kStrGameOver = 10002,          // "ゲーム終了です"
  kStrGameWon = 10003,           // "勝ちました"
  kStrGameLostCheer = 10004,     // "がんばってね"
  kStrTimeLimit = 10005,         // "時間切れになり|ました。|撤退します。"
};

// Portraits of the end texts.
constexpr int kPortraitNarrator = 0;
constexpr int kPortraitCheer = 6;
constexpr int kPortraitWin = 8;

// The kinds of change the link will send to the partner.
enum class EngineChange : uint8_t {
  UnitRecord,    // a unit record changed (with the step result)
  UnitTargets,   // a destroyed army's unit: its targets are cleared
  UnitEvent,     // a unit's event record (a unit of the partner's army)
  MapCell,       // a cell of the terrain or flag layer
  ArmyRecord,    // an army's record (stocks, status)
  Clock,         // the game clock
  QueueRebuilt,  // the minute's queue was rebuilt (game signal 20)
  TargetMoved,   // the acting unit moved: the units that follow it aim at
                 // its new hex (value: the unit, detail: x + 256 y)
};

// The change a UnitRecord report carries as its detail: what the partner
// does with the unit's old and new cell.
enum UnitChangeCode : int {
  kUnitPlaced = 0,   // it appears on the map
  kUnitChanged = 1,  // fields changed, the position is the same (or it went aboard)
  kUnitMoved = 2,    // it changed its hex
  kUnitRemoved = 3,  // it is gone
};
// The change from before to now.
inline int UnitChangeOf(const UnitRecord& before, const UnitRecord& now) {
  if (now.members == 0) return kUnitRemoved;
  if (before.members == 0) return kUnitPlaced;
  if (before.x != now.x || before.y != now.y) return kUnitMoved;
  return kUnitChanged;
}

// What the engine asks of the rest of the game. Every default does nothing
// (a standard game with no display: tests, benchmarks, the headless
// runner); the game installs its own.
class EngineServices {
 public:
  virtual ~EngineServices() = default;

  // World-change reports for the link partner. value: the unit, cell index,
  // army or 0; detail: a unit record's UnitChangeCode, a moved target's
  // hex, else 0.
  virtual void Report(EngineChange /*change*/, int /*value*/, int /*detail*/) {}
  // Takes the link's waiting messages (every tick, in every game).
  virtual void TakeLinkMessages() {}
  // Link games, on the machine that runs the world: a queue place was
  // served; the other player's orders received meanwhile are applied now.
  virtual void UnitServed() {}
  // The unit steps' news (kinds 1, 2, 5, 11, 12) come here rather than
  // through WorldServices::AddNews, with every value of the event and the
  // clock fields filled in: partner, it belongs to the partner's army and
  // goes through the link; else it is the viewing army's, for its news log.
  virtual void PostNewsEvent(const NewsEvent& /*ev*/, bool /*partner*/) {}
  // Link games: the end of the game to the armies (NotifyLinkArmies:
  // headquarters counts of armies 1 to 4 at hq[1..4], or null), the own
  // army's finish (link control code 141).
  virtual void NotifyLinkArmies(const int* /*hq*/, int /*kind*/) {}
  virtual void AnnounceOwnFinish() {}
  // A master machine whose own army has finished while the other machine
  // plays on: the link still connected, the game here already a standard
  // one and the own army's player record marked done.
  virtual bool OwnArmyDoneOnMaster() { return false; }
  // The wait box that asks the player to wait for the other machine.
  virtual void ShowPartnerFinishWait(bool /*show*/) {}

  // Screens.
  virtual void DrawClockPanel() {}
  virtual void RedrawResourcePanel() {}
  // Day or night colours after the hour turned to 6:00 or 18:00.
  virtual void ApplyDayNight(bool /*night*/) {}
  // Portrait box with a string-table text, and its closing.
  virtual void ShowPortrait(int /*portrait*/, int /*stringId*/) {}
  virtual void ClosePortrait() {}
  // Waits for a click or a key, at most units x 0.5 s (0: the long wait).
  virtual void WaitClickOrTimeout(int /*units*/) {}
  virtual void PlaySound(int /*id*/) {}

  // Fights. Every attack postpones the next tick by polls idle polls of
  // the running input wait.
  virtual void PostponeTick(int /*polls*/) {}
  // A sound effect by its file name (without ".WAV").
  virtual void PlaySoundEffect(const char* /*name*/) {}
  // A fight to show: the summary panel when summary is set, else the
  // animated scene.
  virtual void ShowBattle(const CombatRecord& /*fight*/, bool /*summary*/) {}
  virtual void ShowAreaFire(const AreaFireRecord& /*fight*/, bool /*summary*/) {}
  // Link games: the fight's record for the partner.
  virtual void SendBattle(const CombatRecord& /*fight*/) {}
  virtual void SendAreaFire(const AreaFireRecord& /*fight*/) {}

  // The end of the game: the play scene's EndGame, which does not return.
  // The default returns; the engine then keeps the code in
  // EngineState::endCode and serves nothing more.
  virtual void EndGame(int /*code*/) {}
};

// The decision and strike rules of the combat rules and the computer
// player, called by the unit steps on the acting unit (EngineState::actingUnit).
// The defaults do nothing: no strike, no plan, no weapon found (-1).
class EngineDecisions {
 public:
  virtual ~EngineDecisions() = default;

  // Computer players plan for the new hour (AiBuildTargetLists).
  virtual void PlanHour(WorldState&, EngineState&) {}
  // The computer behaviour of the acting unit and its settings order
  // (AiUnitStep, ChooseOrderBySettings).
  virtual void AiUnitStep(WorldState&, EngineState&) {}
  virtual void ChooseOrderBySettings(WorldState&, EngineState&) {}
  // After a move step (AiCheckArrival).
  virtual void AiCheckArrival(WorldState&, EngineState&) {}
  // A new goal near the acting unit's target (patrol, circling).
  virtual void PickGoalNearTarget(WorldState&, EngineState&) {}
  // A supply point within limit hexes for need bits; 0 when one was set as
  // the destination, -1 none.
  virtual int ChooseSupplyDestination(WorldState&, EngineState&, int /*needs*/, int /*limit*/) { return -1; }
  virtual void PickSecondTarget(WorldState&, EngineState&) {}
  // Weapon queries of the acting unit: a slot or a range, -1 none.
  virtual int FirstReadyWeapon(WorldState&, EngineState&) { return -1; }
  virtual int MaxReadyWeaponRange(WorldState&, EngineState&) { return -1; }
  virtual int MaxWeaponRangeOf(WorldState&, EngineState&, int /*weaponId*/) { return -1; }
  // The best weapon slot of attacker against target from the weapon in work
  // slot, at distance, or -1.
  virtual int BestWeaponAgainst(WorldState&, EngineState&, int /*attacker*/, int /*target*/, int /*slot*/,
                                int /*distance*/, int /*limit*/) {
    return -1;
  }
  // The same for a chosen goal (target reference, 0 a hex): the target must
  // be seen by the attacker's army and a weapon counts when it has
  // ammunition, whatever its reload time (BestWeaponAgainstUnit).
  virtual int BestWeaponAgainstUnit(WorldState&, EngineState&, int /*attacker*/, int /*targetRef*/, int /*slot*/,
                                    int /*distance*/, int /*limit*/) {
    return -1;
  }
  // Strikes: 0 when a shot was fired, -1 when nothing happened.
  virtual int StrikeAtCell(WorldState&, EngineState&, int /*weapon*/, int /*targetRef*/, int /*x*/, int /*y*/) {
    return -1;
  }
  virtual int AttackAtCell(WorldState&, EngineState&, int /*x*/, int /*y*/) { return -1; }
};

// The engine's context.
struct EngineState {
  // Live tables the engine works on: the clock inside the live game file
  // header, the action queue with its flag bytes, the four army records.
  // They point at this object's own storage until the game binds them to
  // the shared tables (BindEngineTables).
  GameClock* clock = &own.clock;
  uint8_t* queueUnit = own.queue.unit;    // 200 places, 255 empty
  uint8_t* queueFlags = own.queue.flags;  // ActionQueueFlag bits
  ArmyRecord* armies = own.armies;        // army n at index n - 1

  // The unit being served (-1 none) and its record as it was before its
  // steps ran.
  int16_t actingUnit = -1;
  UnitRecord actingCopy{};
  // The step result of the last served unit (kStepNothing, kStepUnitGone
  // or a strike's result).
  int lastStepResult = kStepNothing;
  // Which unit's weapon each weapon work slot holds (-1: not known); the
  // steps that borrow slot 1 for another unit restore the acting unit's.
  int16_t slotUnit[2] = {-1, -1};
  // The fight in progress (one at a time) and whether a launched unit's
  // strike is running.
  CombatRecord combat{};
  AreaFireRecord areaFire{};
  bool launchedStrike = false;

  // The next tick arms the step timer (set when a minute ends; kept from
  // one game to the next).
  bool rearmStepTimer = false;
  bool redrawResourcePanel = false;
  uint16_t newsCounter = 0;     // link games: army data to send at the minute's end
  bool endNoticeShown = false;  // the master's wait for the other machine
  uint8_t lastNeutralCity = 0;  // code of the city a withdrawal changed last
  // The code the game ended with (-1 while it runs); set before
  // EngineServices::EndGame.
  int endCode = -1;
  // The computer player's target lists, base slots and readiness.
  AiState ai{};

  EngineServices* services = &noServices;
  EngineDecisions* decisions = &noDecisions;
  EngineServices noServices;
  EngineDecisions noDecisions;

  struct OwnTables {
    GameClock clock{};
    ActionQueue queue{};
    ArmyRecord armies[kArmyRecordCount]{};
  } own;

  EngineState();
  EngineState(const EngineState&) = delete;
  EngineState& operator=(const EngineState&) = delete;

  // A new game: the working state of the tick cleared (the re-arm flag,
  // the tables' bindings and the installed interfaces stay).
  void ResetGame();

  ArmyRecord* Army(int army) { return army >= 1 && army <= kArmyRecordCount ? &armies[army - 1] : nullptr; }
  const ArmyRecord* Army(int army) const {
    return army >= 1 && army <= kArmyRecordCount ? &armies[army - 1] : nullptr;
  }
  bool Ended() const { return endCode >= 0; }
};

// Points the engine at live tables (any pointer may be null: own storage).
void BindEngineTables(EngineState& e, GameClock* clock, uint8_t* queueUnit, uint8_t* queueFlags,
                      ArmyRecord* armies);

// Ends the game with code: kept in e.endCode, then EngineServices::EndGame
// (which does not return in the play scene).
void EngineEndGame(EngineState& e, int code);

// Outside input that the loaders should have refused (a queue place of 200
// to 254, a city off the map): a debug build stops here; a release build
// skips the entry.
inline bool EngineInputOk(bool ok) {
  assert(ok && "a table entry the validators refuse reached the engine");
  return ok;
}

// The unit of a reference byte, or -1 when it names none (0, 201 to 255).
// Debug builds do not assert here: references also come from the link
// partner's unit records, where one past the table names no unit.
inline int UnitOfRef(uint8_t ref) { return UnitIndexOfRef(ref); }

}  // namespace dz
