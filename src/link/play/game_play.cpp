#include "link/play/game_play.h"

#include <algorithm>

#include "link/session/game_link.h"
#include "link/session/link_bytes.h"
#include "link/play/world_hash.h"
#include "platform/clock.h"
#include "screen/command_routing.h"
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

// Microseconds on the game's clock (virtual in tests) since started.
uint64_t UsSince(int64_t started) {
  Clock& clock = CurrentClock();
  const int64_t freq = clock.PerfFrequency();
  const int64_t d = clock.PerfCounter() - started;
  return freq <= 0 || d <= 0 ? 0 : static_cast<uint64_t>(d / (freq / 1000000 > 0 ? freq / 1000000 : 1));
}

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
  frames_.ForgetReceived();
  waiting_.clear();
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
  frames_.ForgetReceived();
  waiting_.clear();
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
  // The frame waits on the link (on the replaying machine for its turn, on
  // the world-running one for the partner's answer, a round trip): what
  // the player clicks or types meanwhile is kept for the screen that sent
  // it.
  HeldInputScope held(true);
  const int64_t started = CurrentClock().PerfCounter();
  const int r = frames_.SendGameMessage(b, noSync, sink_);
  const uint64_t took = UsSince(started);
  sendWaitUs += took;
  if (took > longestSendUs) longestSendUs = took;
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
  Depth inHandling(handling_);
  DisplayInputScope shown;  // what the handling shows is answered by what comes meanwhile
  const int64_t started = CurrentClock().PerfCounter();
  const int r = DispatchGameMessage(*context_, b);
  dispatchUs += UsSince(started);
  if (!runsWorld_ && r >= 0 && IsHourClock(b))
    TraceSharedWorldHash(context_->world, context_->engine, framesSent, bytesSent, framesTaken, sendWaitUs, dispatchUs);
  if (afterDispatch) afterDispatch(b, r);
  CountHandledFrame();
  return r;
}

void GamePlayLink::AfterEarlierFrames(std::function<void()> act) {
  size_t before = active_ && !runsWorld_ ? frames_.KeptFrames() + static_cast<size_t>(handling_) : 0;
  // Behind the acts already waiting, whatever this one waits for.
  if (!waiting_.empty()) before = std::max(before, waiting_.back().frames);
  if (before == 0) {
    act();
    return;
  }
  waiting_.push_back({before, std::move(act)});
}

void GamePlayLink::CountHandledFrame() {
  for (Waiting& w : waiting_)
    if (w.frames > 0) --w.frames;
  // In the order they came: each act whose earlier frames are all handled.
  while (!waiting_.empty() && waiting_.front().frames == 0) {
    std::function<void()> act = std::move(waiting_.front().act);
    waiting_.erase(waiting_.begin());
    act();
  }
}

int GamePlayLink::ReceiveGameMessage() {
  if (!active_) return -1;
  Depth inReceive(depth_);
  return frames_.ReceiveGameMessage(sink_);
}

int GamePlayLink::TakeGameFrames() {
  if (!active_) return 0;
  Depth inReceive(depth_);
  // The kept frames first, in the order they came, then every whole frame
  // that has arrived; a frame whose bytes are still on their way is left
  // for the next turn. Once the player has clicked, typed or chosen a menu
  // command, a turn takes one frame at most: a partner who keeps sending
  // cannot hold the map wait here while the player's input waits (the
  // frames' order stays as it is).
  int taken = 0;
  for (;;) {
    if (taken > 0 && (PlayerInputWaiting() || MenuRouting().MenuCommandPending)) return taken;
    GameBuffer b;
    const int r = frames_.TakeFrame(b);
    if (r < 0) return -1;
    if (r == 0) return taken;
    Dispatch(b);
    ++taken;
  }
}

bool GamePlayLink::FramesWaiting() {
  if (!active_ || runsWorld_ || depth_ != 0) return false;
  // A frame's first bytes already taken do not count: the round that
  // takes its rest comes when that arrives (so that a partner which never
  // sends the rest cannot keep the pump from sleeping).
  return frames_.KeptFrames() > 0 || LinkBytesWaiting(link_) > 0;
}

int GamePlayLink::ServeArrivedFrames() {
  // Only while a frame's handling shows something: the map wait takes the
  // frames itself, as they come.
  if (!active_ || runsWorld_ || handling_ == 0) return 0;
  return frames_.ServeArrivedFrames();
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
