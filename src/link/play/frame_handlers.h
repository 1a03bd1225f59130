// What an in-game message does on arrival: DispatchGameMessage and its
// handlers, written against the world and engine state and a small display
// interface, so that a master and a replica can run side by side with no
// display.
//
// Every message passes ValidateGameMessage (game_frames.h) and the checks
// against the live tables before anything is applied; a refused message
// leaves every table as it was. On the world-running machine the other
// player's orders (kinds 11 and 23) are queued and applied at the end of
// the unit being served (ApplyPendingOrders), never in the middle of a rule,
// so that its world stays deterministic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "link/setup/chat.h"
#include "link/play/game_frames.h"
#include "records/combat_record.h"
#include "records/news_event.h"

namespace dz {
struct WorldState;
struct EngineState;
struct GameFileHeader;
}  // namespace dz

namespace dz::link {

// The screens and the end of the game as the handlers reach them. The
// defaults do nothing (no display: tests, replicas).
class FrameDisplay {
 public:
  virtual ~FrameDisplay() = default;
  virtual void DrawClockPanel() {}
  virtual void ApplyDayNight(bool /*night*/) {}
  virtual void RedrawResourcePanel() {}
  // A fight to show (shown: the own army takes part or other battles are
  // asked for; summary: the panel rather than the scene), then its news.
  virtual void ShowBattle(const CombatRecord& /*r*/, bool /*shown*/, bool /*summary*/) {}
  virtual void ShowAreaFire(const AreaFireRecord& /*r*/, bool /*shown*/, bool /*summary*/) {}
  // A news event that went into the news log at index.
  virtual void PopUpNews(int /*index*/) {}
  // A chat line that went into the chat log (its 49 text bytes).
  virtual void ShowChat(const uint8_t* /*text*/) {}
  virtual void AlertPause() {}
  // The unit shown in the command panel, -1 none.
  virtual int CommandPanelUnit() { return -1; }
  // The end of the game: kind 3 with the kept result (1 lost, 2 won; the
  // display decides with the turn notice), kind 4, kind 5. In the game they
  // do not return.
  virtual int EvaluateVictory() { return 0; }
  virtual void GameOver(int /*result*/) {}
  virtual void PartnerAborted() {}
  virtual void PartnerEndedLink() {}
  virtual void PartnerSaving() {}
};

constexpr int kNewsLogEntries = kNewsLogEvents;

// The handlers' own state for one game.
struct FrameHandlerState {
  uint32_t dispatchCount = 0;
  int gameOverResult = 0;
  // The last copy of each unit received from the partner.
  UnitCopies mirror;
  // The other player's orders waiting for the end of the served unit.
  std::deque<GameBuffer> pendingOrders;
  uint8_t chatLog[kChatLogUsedBytes] = {};  // 10 lines of 50 bytes
  // Refused messages, by fault (for the trace and the tests).
  uint32_t refused = 0;
  FrameFault lastFault = FrameFault::None;
};

// A play scene starts: the kept game-over result is cleared.
void ResetGameOverResult(FrameHandlerState& s);
// A new game: everything above cleared.
void ResetFrameHandlers(FrameHandlerState& s);

struct FrameContext {
  WorldState& world;
  EngineState& engine;
  FrameDisplay& display;
  FrameHandlerState& state;
  FrameOrigin from;  // the partner
  // This machine runs the world: the partner's orders wait for the end of
  // the served unit.
  bool runsWorld = false;
  GameFileHeader* header = nullptr;  // the live header (kind 10, army 0)
  NewsEvent* newsLog = nullptr;      // 512 entries, or null
};

// Handles one received message; its kind, or -1 when it was refused (the
// tables unchanged).
int DispatchGameMessage(FrameContext& c, const GameBuffer& b);
// Applies the queued orders of the other player (the engine's serve loop
// calls it after each served unit: EngineServices::UnitServed). A unit
// whose fields changed is reported back to the partner.
void ApplyPendingOrders(FrameContext& c);
// Armies without headquarters leave the game.
void CheckArmiesEliminated(WorldState& w, EngineState& e);

}  // namespace dz::link
