#include "link/game_play.h"

#include <chrono>

#include "link/game_link.h"
#include "link/link_bytes.h"
#include "link/world_hash.h"
#include "shell/view.h"

namespace dz::link {

struct GamePlayLink::Depth {
  explicit Depth(int& d) : depth(d) { ++depth; }
  ~Depth() { --depth; }
  Depth(const Depth&) = delete;
  Depth& operator=(const Depth&) = delete;
  int& depth;
};

namespace {

// A clock frame of a whole hour (minute 0).
bool IsHourClock(const GameBuffer& b) { return b.kind == kMsgClock && b.length >= 3 && b.payload[2] == 0; }

}  // namespace

GamePlayLink::GamePlayLink(GameLink& link) : link_(link), frames_(link) {
  sink_ = [this](const GameBuffer& b) { Dispatch(b); };
}

GamePlayLink::~GamePlayLink() = default;

void GamePlayLink::Begin(const Setup& s, bool freshGame) {
  active_ = s.world && s.engine;
  if (!active_) return;
  link_.RestHeartbeats(true);
  runsWorld_ = s.runsWorld;
  frames_.runsWorld = s.runsWorld;
  frames_.waitingForSync = false;
  frames_.syncRequested = false;
  if (freshGame) {
    ResetFrameHandlers(state_);
    reporter_.reset();
  } else {
    ResetGameOverResult(state_);
  }
  if (!reporter_) reporter_ = std::make_unique<FrameReporter>(*s.world, *s.engine);
  context_ = std::make_unique<FrameContext>(FrameContext{*s.world, *s.engine, *display_, state_, FrameOrigin{}});
  context_->from.fromWorldRunner = !s.runsWorld;
  context_->from.senderArmy = s.partnerArmy;
  context_->from.headerExpected = false;
  context_->runsWorld = s.runsWorld;
  context_->header = s.header;
  context_->newsLog = s.newsLog;
  // The replaying machine's rules run while it replays: they report
  // nothing of their own.
  s.world->game.reportChanges = s.runsWorld;
}

void GamePlayLink::End() {
  active_ = false;
  link_.RestHeartbeats(false);
  frames_.waitingForSync = false;
  frames_.syncRequested = false;
}

void GamePlayLink::SetDisplay(FrameDisplay* d) {
  display_ = d ? d : &silent_;
  if (context_) {
    // The context holds the display by reference: made again around it.
    FrameContext c{context_->world, context_->engine, *display_, state_, context_->from};
    c.runsWorld = context_->runsWorld;
    c.header = context_->header;
    c.newsLog = context_->newsLog;
    context_ = std::make_unique<FrameContext>(c);
  }
}

int GamePlayLink::SendGameMessage(uint8_t kind, const void* payload, size_t n) {
  if (n > kFramePayloadMax) return -1;
  GameBuffer b;
  MakeBytes(kind, payload, n, b);
  return SendGameMessage(b) < 0 ? -1 : 0;
}

int GamePlayLink::SendGameMessage(const GameBuffer& b, bool noSync) {
  if (!active_ || b.length > kFramePayloadMax) return -1;
  Depth inSend(depth_);
  // On the replaying machine the frame waits for its turn: what the player
  // clicks or types meanwhile is kept for the screen that sent it.
  HeldInputScope held(!runsWorld_);
  const auto started = std::chrono::steady_clock::now();
  const int r = frames_.SendGameMessage(b, noSync, sink_);
  sendWaitUs += static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
  if (r >= 0) {
    ++framesSent;
    bytesSent += b.length == 0 ? kFrameHeaderBytes : b.length + kFrameHeaderBytes + 2;
    if (onSent) onSent(b);
    // The hour's clock frame: the world as the partner will hold it once
    // it has taken this frame.
    if (runsWorld_ && IsHourClock(b)) TraceSharedWorldHash(context_->world, context_->engine, framesSent, bytesSent, framesTaken, sendWaitUs, dispatchUs);
  }
  return r;
}

void GamePlayLink::Report(EngineChange change, int value, int detail) {
  if (!RunsWorld() || !reporter_) return;
  GameBuffer b;
  if (reporter_->Report(change, value, detail, b)) SendGameMessage(b);
}

void GamePlayLink::SendUnit(UnitNotice n, int unit) {
  if (!RunsWorld() || !reporter_) return;
  GameBuffer b;
  if (reporter_->UnitNoticeFrame(n, unit, b)) SendGameMessage(b);
}

void GamePlayLink::SendBattle(const CombatRecord& r) {
  if (!RunsWorld() || !reporter_) return;
  GameBuffer b;
  reporter_->BattleFrame(r, b);
  SendGameMessage(b);
}

void GamePlayLink::SendAreaFire(const AreaFireRecord& r) {
  if (!RunsWorld() || !reporter_) return;
  GameBuffer b;
  reporter_->AreaFireFrame(r, b);
  SendGameMessage(b);
}

void GamePlayLink::SendNews(const NewsEvent& ev) {
  if (!RunsWorld() || !reporter_) return;
  GameBuffer b;
  reporter_->NewsFrame(ev, b);
  SendGameMessage(b);
}

void GamePlayLink::UnitServed() {
  if (RunsWorld()) ApplyPendingOrders(*context_);
}

void GamePlayLink::SendTurnSignal() {
  if (RunsWorld()) SendSignal(kMsgTurn);
}

void GamePlayLink::SendUnitFields(int unit, uint16_t mask, const UnitRecord& staged) {
  if (!active_ || unit < 0 || unit >= kUnitCount) return;
  GameBuffer b;
  MakeUnitFields(static_cast<uint8_t>(unit), mask, staged, b);
  SendGameMessage(b);
}

void GamePlayLink::SendUnitRecord(int unit, uint8_t change) {
  if (!active_ || !reporter_ || unit < 0 || unit >= kUnitCount || change > kChangeRemoved) return;
  GameBuffer b;
  if (MakeUnitUpdate(reporter_->sent, context_->world.unit(unit), unit, change, b)) SendGameMessage(b);
}

void GamePlayLink::SendWholeUnitRecord(int unit) {
  if (!active_ || !reporter_ || unit < 0 || unit >= kUnitCount) return;
  GameBuffer b;
  MakeUnitRecord(reporter_->sent, context_->world.unit(unit), unit, kChangeChanged, b);
  SendGameMessage(b);
}

int GamePlayLink::Dispatch(const GameBuffer& b) {
  if (!active_) return -1;
  ++framesTaken;
  DisplayInputScope shown;  // what the handling shows is answered by what comes meanwhile
  const auto started = std::chrono::steady_clock::now();
  const int r = DispatchGameMessage(*context_, b);
  dispatchUs += static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
  if (!runsWorld_ && r >= 0 && IsHourClock(b))
    TraceSharedWorldHash(context_->world, context_->engine, framesSent, bytesSent, framesTaken, sendWaitUs, dispatchUs);
  if (afterDispatch) afterDispatch(b, r);
  return r;
}

int GamePlayLink::ReceiveGameMessage() {
  if (!active_) return -1;
  Depth inReceive(depth_);
  return frames_.ReceiveGameMessage(sink_);
}

int GamePlayLink::TakeGameFrames() {
  if (!active_) return 0;
  Depth inReceive(depth_);
  // A frame whose bytes are still coming is waited for: what the player
  // clicks or types meanwhile is for the screen that is waiting for input.
  HeldInputScope held(!runsWorld_);
  int taken = 0;
  while (LinkBytesWaiting(link_) > 0) {
    if (frames_.ReceiveGameMessage(sink_) < 0) return -1;
    ++taken;
  }
  return taken;
}

void GamePlayLink::DrainLinkInput() {
  for (;;) {
    // A frame start stays for the receive (the partner may have sent its
    // start before this machine's play scene began).
    uint8_t byte = 0;
    if (!link_.LinkPeekByte(byte) || byte == kFrameStart) return;
    size_t one = 1;
    if (!link_.LinkRead(&byte, one)) return;
  }
}

int GamePlayLink::ExchangeGameStart() {
  if (!active_) return -1;
  if (runsWorld_) {
    GameBuffer b;
    MakeSignal(kMsgGameStart, b);
    return SendGameMessage(b, true) < 0 ? -1 : 0;
  }
  for (;;) {
    const int kind = ReceiveGameMessage();
    if (kind < 0) return -1;
    if (kind == kMsgGameStart) return 0;
  }
}

}  // namespace dz::link
