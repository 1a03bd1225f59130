#include "link/play/frame_link.h"

#include "link/session/game_link.h"
#include "link/session/link_bytes.h"

namespace dz::link {

namespace {

// The mark for the length of one exchange, cleared however it ends.
struct MarkScope {
  const std::function<void(int)>& mark;
  MarkScope(const std::function<void(int)>& m, int colour) : mark(m) {
    if (mark) mark(colour);
  }
  ~MarkScope() {
    if (mark) mark(FrameLink::kMarkCleared);
  }
  MarkScope(const MarkScope&) = delete;
  MarkScope& operator=(const MarkScope&) = delete;
};

// Marks an exchange of this link for its length (nested ones keep it).
struct Exchange {
  bool& flag;
  bool was;
  explicit Exchange(bool& f) : flag(f), was(f) { flag = true; }
  ~Exchange() { flag = was; }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
};

}  // namespace

int FrameLink::Reply(uint8_t byte) {
  while (LinkPutByte(link_, byte) != 0) {
    if (!link_.IsLinkConnected()) return 1;
    link_.WaitPass();
  }
  return 0;
}

int FrameLink::SendFrame(const GameBuffer& b) {
  uint8_t wire[kFrameMax];
  const size_t n = EncodeGameFrame(b, wire);
  if (n == 0) return 1;
  Exchange ex(exchanging_);
  for (;;) {
    // Bytes left from before belong to no exchange of this frame (frames
    // already answered and kept are not such bytes).
    partLength_ = 0;
    uint8_t drop[64];
    for (size_t k = sizeof drop; k == sizeof drop;) {
      k = sizeof drop;
      if (!link_.LinkRead(drop, k)) break;
    }
    if (!link_.LinkWrite(wire, n)) {
      if (!link_.IsLinkConnected()) return 1;
      link_.WaitPass();
      continue;
    }
    uint8_t reply = 0;
    if (LinkGetByteWait(link_, reply) != 0) return 1;
    if (reply == kReplyTaken) return 0;
    if (reply == kReplySyncRequest) {
      syncRequested = true;
      return 0;
    }
    ++resends;
  }
}

int FrameLink::Assemble(GameBuffer& out, bool wait) {
  // Up to want bytes into p: how many came, -1 when the link went down.
  // Waiting, at least one comes (or the link goes down).
  auto more = [&](uint8_t* p, size_t want) -> int {
    size_t n = want;
    link_.LinkRead(p, n);
    if (n > 0 || !wait) return static_cast<int>(n);
    return LinkGetByteWait(link_, *p) == 0 ? 1 : -1;
  };
  for (;;) {
    if (partLength_ == 0) {
      uint8_t b = 0;
      const int got = more(&b, 1);
      if (got <= 0) return got;
      if (b != kFrameStart) continue;
      part_[partLength_++] = b;
    }
    // The header, then (when it is good) the payload and its check,
    // however their bytes arrive. Up to whole bytes: false when they are
    // not all there yet.
    int got = 0;
    auto fill = [&](size_t whole) {
      if (partLength_ >= whole) return true;
      got = more(part_ + partLength_, whole - partLength_);
      if (got > 0) partLength_ += static_cast<size_t>(got);
      return partLength_ >= whole;
    };
    if (!fill(kFrameHeaderBytes)) {
      if (got <= 0) return got;
      continue;
    }
    FrameDecode d = DecodeGameFrame(part_, partLength_);
    if (d.status == FrameStatus::NeedMore) {
      // A good header (its length at most 512): the payload and check.
      const size_t len = static_cast<size_t>(part_[2] | part_[3] << 8);
      if (!fill(kFrameHeaderBytes + len + 2)) {
        if (got <= 0) return got;
        continue;
      }
      d = DecodeGameFrame(part_, partLength_);
    }
    // A bad frame's bytes read so far are dropped and the scan goes on
    // behind them.
    partLength_ = 0;
    if (d.status != FrameStatus::Frame) {
      ++refused;
      if (Reply(kReplyResend) != 0) return -1;
      continue;
    }
    // The sync itself is answered as taken: the request it serves is done.
    const bool ask = waitingForSync && d.frame.kind != kMsgSync;
    if (Reply(ask ? kReplySyncRequest : kReplyTaken) != 0) return -1;
    out = d.frame;
    return 1;
  }
}

int FrameLink::ReceiveFrame(GameBuffer& out) {
  if (!kept_.empty()) {
    out = kept_.front();
    kept_.pop_front();
    return 0;
  }
  Exchange ex(exchanging_);
  return Assemble(out, true) == 1 ? 0 : 1;
}

int FrameLink::TakeFrame(GameBuffer& out) {
  if (!kept_.empty()) {
    out = kept_.front();
    kept_.pop_front();
    return 1;
  }
  if (exchanging_) return 0;
  Exchange ex(exchanging_);
  return Assemble(out, false);
}

int FrameLink::SendOwnFrame() {
  {
    MarkScope shown(mark, kMarkSending);
    if (SendFrame(*ownFrame_) != 0) return 1;
  }
  ownSent_ = true;
  // As after a send that followed the sync: the frames from here on are
  // answered as taken.
  waitingForSync = false;
  return 0;
}

int FrameLink::ServeArrivedFrames() {
  if (runsWorld || exchanging_) return 0;
  Exchange ex(exchanging_);
  int taken = 0;
  while (kept_.size() < kKeptMost) {
    GameBuffer b;
    const int r = Assemble(b, false);
    if (r < 0) return -1;
    if (r == 0) break;
    kept_.push_back(b);
    ++taken;
    // The partner waits for this machine's frame now; the frames kept
    // before the sync are handled first all the same.
    if (b.kind == kMsgSync && ownFrame_ && !ownSent_ && SendOwnFrame() != 0) return -1;
  }
  return taken;
}

void FrameLink::ForgetReceived() {
  kept_.clear();
  partLength_ = 0;
  ownFrame_ = nullptr;
  ownSent_ = false;
}

int FrameLink::SendSaveBlocks(const uint8_t queue[kSaveBlocksLength], const uint8_t flags[kSaveBlocksLength]) {
  GameBuffer b;
  MakeBytes(kMsgSaveBlocks, queue, kSaveBlocksLength, b);
  if (SendFrame(b) != 0) return 1;
  MakeBytes(kMsgSaveBlocks, flags, kSaveBlocksLength, b);
  return SendFrame(b);
}

int FrameLink::ReceiveGameMessage(const FrameSink& sink) {
  GameBuffer b;
  if (!kept_.empty()) {
    b = kept_.front();
    kept_.pop_front();
  } else {
    MarkScope shown(mark, kMarkReceiving);
    if (ReceiveFrame(b) != 0) return -1;
  }
  if (sink) sink(b);
  return b.kind;
}

int FrameLink::WaitForSync(const FrameSink& sink) {
  waitingForSync = true;
  for (;;) {
    const int kind = ReceiveGameMessage(sink);
    if (kind < 0) return 1;
    if (kind == kMsgSync) return 0;
  }
}

int FrameLink::SendGameMessage(const GameBuffer& b, bool noSync, const FrameSink& sink) {
  // The wait for the sync ends however it ends, and an outer send's own
  // frame comes back (a handler's send nested in its wait).
  struct ClearWait {
    FrameLink& l;
    const GameBuffer* own;
    bool sent;
    ~ClearWait() {
      if (!l.runsWorld) l.waitingForSync = false;
      l.ownFrame_ = own;
      l.ownSent_ = sent;
    }
  } clear{*this, ownFrame_, ownSent_};
  bool sentAlready = false;
  if (!runsWorld && b.kind != kMsgSaveDone && b.kind != kMsgSaveBlocks) {
    ownFrame_ = &b;
    ownSent_ = false;
    if (WaitForSync(sink) != 0) return -1;
    sentAlready = ownSent_;
  }
  if (!sentAlready) {
    MarkScope shown(mark, kMarkSending);
    if (SendFrame(b) != 0) return -1;
  }
  if (!runsWorld || noSync || !syncRequested) return noSync ? 1 : 0;
  GameBuffer sync;
  MakeSignal(kMsgSync, sync);
  {
    MarkScope shown(mark, kMarkSending);
    if (SendFrame(sync) != 0) return -1;
  }
  syncRequested = false;
  return ReceiveGameMessage(sink);
}

}  // namespace dz::link
