// The link's play layer, src/link/play: the in-game frames (layout,
// validators, unit caches), their handlers, the world's change reports as
// frames, the frame stream to the partner, the running game's frame side,
// the network save, the defeat notices and the world hash. It may use the
// layers below the link and the link's folders up to the set-up.
//
// The frame side of one running two-player game: who runs the world, the
// frame stream to the partner (FrameLink), the handlers' state, the unit
// send cache and the dispatch context the handlers work in.
//
// The game object holds one GamePlayLink (GameParts::playLink). The play
// scene calls Begin when a two-player game's play scene starts and End when
// it leaves; between the two, Active() is true and:
//   - SendGameMessage(kind, bytes, n) sends one frame the way this machine's
//     role asks: on the replaying machine (record 2) it first waits for the
//     partner's sync (taking and dispatching the partner's frames meanwhile);
//     on the world-running machine (record 1) it serves a pending sync
//     request afterwards, receiving the partner's one frame at once.
//     Frames received inside any wait are dispatched through Dispatch.
//   - The world-running machine's engine and world reports go out through
//     Report / SendUnit / SendBattle / SendAreaFire / SendNews; on the
//     replaying machine they send nothing (its rules run while replaying).
//   - The replaying machine's own acts: SendUnitFields (kind 23),
//     SendUnitRecord (kind 11 against the send cache), the signals.
//   - TakeGameFrames: the replaying machine's turn of the map wait, which
//     takes every frame that is waiting and dispatches it.
//   - ServeArrivedFrames: while the replaying machine handles a frame (a
//     news strip, a battle, a message shown), every pump pass answers the
//     frames that arrive at once and keeps them; they are handled in the
//     order they came by the next receive, once the display returned, so
//     the world-running machine never waits for this one's displays.
//
// The screens and the end of the game reach the game through a FrameDisplay
// (frame_handlers.h). Other areas fill in their callbacks by installing a
// display of their own (SetDisplay, not owned; null restores the silent
// one) or by reading Handlers() (chat log, game-over result). Context() is
// the dispatch context; valid only while Active().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/engine_state.h"
#include "link/play/frame_handlers.h"
#include "link/play/frame_link.h"
#include "link/play/frame_reports.h"
#include "link/play/game_frames.h"
#include "world/world_state.h"

namespace dz::link {

class GameLink;

class GamePlayLink {
 public:
  explicit GamePlayLink(GameLink& link);
  ~GamePlayLink();
  GamePlayLink(const GamePlayLink&) = delete;
  GamePlayLink& operator=(const GamePlayLink&) = delete;

  struct Setup {
    WorldState* world = nullptr;
    EngineState* engine = nullptr;
    bool runsWorld = false;        // record 1
    uint8_t partnerArmy = 0;       // the partner's own army (1 to 4)
    GameFileHeader* header = nullptr;  // the live header (kind 10, army 0)
    NewsEvent* newsLog = nullptr;      // kNewsLogEntries entries, or null
  };
  // A two-player game's play scene starts: the unit send cache, the mirror
  // and the handlers' state are cleared (a new game), or only the kept
  // game-over result (freshGame false: the same game's play scene again).
  void Begin(const Setup& s, bool freshGame = true);
  // The play scene left: nothing more is sent or taken.
  void End();
  bool Active() const { return active_; }
  bool RunsWorld() const { return active_ && runsWorld_; }
  // No send or receive of this object is under way (the player may act).
  bool Idle() const { return depth_ == 0; }

  // ---- sending ----
  // One frame of kind with payload bytes (n at most 512); 0 sent, -1 the
  // link went down or the frame could not be made (nothing sent while not
  // active).
  int SendGameMessage(uint8_t kind, const void* payload, size_t n);
  // A prepared buffer; noSync: the world-running machine does not serve a
  // pending sync request after it (the result is then 1 on success).
  int SendGameMessage(const GameBuffer& b, bool noSync = false);
  int SendSignal(uint8_t kind) { return SendGameMessage(kind, nullptr, 0); }

  // ---- the world-running machine's reports (nothing on the other) ----
  void Report(EngineChange change, int value, int detail);
  void SendUnit(UnitNotice n, int unit);
  void SendBattle(const CombatRecord& r);
  void SendAreaFire(const AreaFireRecord& r);
  void SendNews(const NewsEvent& ev);
  // The end of the unit being served: the partner's queued orders apply.
  void UnitServed();
  // The world held on the world-running machine: the turn signal (kind 1),
  // so that the partner may still speak.
  void SendTurnSignal();

  // ---- the replaying machine's acts ----
  void SendUnitFields(int unit, uint16_t mask, const UnitRecord& staged);
  // The unit as it stands (against the send cache); change a UnitChange.
  void SendUnitRecord(int unit, uint8_t change);
  void SendWholeUnitRecord(int unit);

  // ---- receiving ----
  // The replaying machine's map-wait turn: takes every frame waiting on the
  // stream and dispatches it. The frames handled; -1 when the link went
  // down.
  int TakeGameFrames();
  // Waits for one frame and dispatches it: its kind, -1 link down.
  int ReceiveGameMessage();
  // The replaying machine's pump step while it handles a frame (its
  // displays, its other waits there): the frames that arrive meanwhile are
  // answered at once and kept for the next receive
  // (FrameLink::ServeArrivedFrames); the frames answered.
  int ServeArrivedFrames();
  // On the replaying machine in play, outside a receive: kept frames or
  // newly arrived bytes wait for TakeGameFrames.
  bool FramesWaiting();
  // Hands one received frame to the handlers (its kind, or -1 refused).
  int Dispatch(const GameBuffer& b);
  // A partner's message outside the frames that changes the world (an
  // army's units): on the replaying machine in play it acts once the
  // frames that came before it (kept, or being handled) have been handled,
  // so that the world changes in the order the master made them; at once
  // otherwise.
  void AfterEarlierFrames(std::function<void()> act);
  // The replaying machine before play: bytes left on the stream from before
  // are dropped up to the first frame start (a frame the partner already
  // sent is kept).
  void DrainLinkInput();
  // The start together: the world-running machine sends kind 2; the other
  // takes frames (waiting) until kind 2 came. 0, or -1 the link went down.
  int ExchangeGameStart();

  // ---- the parts ----
  void SetDisplay(FrameDisplay* d);
  FrameDisplay& Display() { return *display_; }
  FrameContext& Context() { return *context_; }
  FrameHandlerState& Handlers() { return state_; }
  FrameLink& Frames() { return frames_; }
  FrameReporter* Reporter() { return reporter_.get(); }

  // Observers for the trace and the tests: a frame this machine sent (the
  // partner took it), a frame handed to the handlers and what dispatch
  // returned.
  std::function<void(const GameBuffer&)> onSent;
  std::function<void(const GameBuffer&, int result)> afterDispatch;

  // Counters for the trace and the measurements, on the game's clock;
  // sendWaitUs: the time spent in sends (the frame out, its reply, a sync
  // served), longestSendUs the longest of them; dispatchUs: the time spent
  // handling received frames.
  uint64_t framesSent = 0, bytesSent = 0, framesTaken = 0, sendWaitUs = 0, dispatchUs = 0, longestSendUs = 0;

 private:
  GameLink& link_;
  FrameLink frames_;
  FrameHandlerState state_;
  FrameDisplay silent_;
  FrameDisplay* display_ = &silent_;
  std::unique_ptr<FrameReporter> reporter_;
  std::unique_ptr<FrameContext> context_;
  FrameLink::FrameSink sink_;
  bool active_ = false;
  bool runsWorld_ = false;
  int depth_ = 0;     // sends and receives under way
  int handling_ = 0;  // received frames being handled
  // The acts waiting for AfterEarlierFrames, each with the frames still to
  // be handled before it.
  struct Waiting {
    size_t frames = 0;
    std::function<void()> act;
  };
  std::vector<Waiting> waiting_;
  void CountHandledFrame();
  struct Depth;
};

}  // namespace dz::link
