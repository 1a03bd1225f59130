/*
 * Exchanges game frames with the partner: a frame is sent again until a one-byte reply takes it,
 * and an arriving frame is checked and answered before it is handed on. The reply also passes the
 * turn to speak. A machine without runsWorld sets waitingForSync, so its answers ask for a sync;
 * the sender keeps that in syncRequested, sends the sync and listens for one message.
 */
#include "link/frame_link.h"

#include "link/game_link.h"
#include "link/link_bytes.h"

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
  for (;;) {
    // Bytes left from before belong to no exchange of this frame.
    uint8_t drop[64];
    // A read that fills all 64 bytes may leave more behind, so only a short or failed read ends
    // the drain: 150 old bytes go as 64, 64 and 22.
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
    // Any other reply byte, not just the resend one, sends the whole frame again after a fresh
    // drain.
    ++resends;
  }
}

int FrameLink::ReceiveFrame(GameBuffer& out) {
  uint8_t frame[kFrameMax];
  for (;;) {
    uint8_t b = 0;
    do {
      if (LinkGetByteWait(link_, b) != 0) return 1;
    } while (b != kFrameStart);
    frame[0] = b;
    // The header, however its bytes arrive.
    for (size_t i = 1; i < kFrameHeaderBytes; ++i)
      if (LinkGetByteWait(link_, frame[i]) != 0) return 1;
    FrameDecode d = DecodeGameFrame(frame, kFrameHeaderBytes);
    if (d.status == FrameStatus::NeedMore) {
      // The length comes low byte first: 0x2C, 0x01 is 300, so 302 more bytes are read, the last
      // two following the data.
      const size_t len = static_cast<size_t>(frame[2] | frame[3] << 8);
      for (size_t i = kFrameHeaderBytes; i < kFrameHeaderBytes + len + 2; ++i)
        if (LinkGetByteWait(link_, frame[i]) != 0) return 1;
      d = DecodeGameFrame(frame, kFrameHeaderBytes + len + 2);
    }
    if (d.status != FrameStatus::Frame) {
      ++refused;
      if (Reply(kReplyResend) != 0) return 1;
      continue;
    }
    // The sync itself is answered as taken: the request it serves is done.
    const bool ask = waitingForSync && d.frame.kind != kMsgSync;
    if (Reply(ask ? kReplySyncRequest : kReplyTaken) != 0) return 1;
    // Written only once the reply is out, so a result of 1 leaves the caller's buffer as it was.
    out = d.frame;
    return 0;
  }
}

// Both frames carry the same kind, so only their order tells queue from flags.
int FrameLink::SendSaveBlocks(const uint8_t queue[kSaveBlocksLength], const uint8_t flags[kSaveBlocksLength]) {
  GameBuffer b;
  MakeBytes(kMsgSaveBlocks, queue, kSaveBlocksLength, b);
  if (SendFrame(b) != 0) return 1;
  MakeBytes(kMsgSaveBlocks, flags, kSaveBlocksLength, b);
  return SendFrame(b);
}

int FrameLink::ReceiveGameMessage(const FrameSink& sink) {
  GameBuffer b;
  {
    MarkScope shown(mark, kMarkReceiving);
    if (ReceiveFrame(b) != 0) return -1;
  }
  if (sink) sink(b);
  return b.kind;
}

// Frames ahead of the sync go to sink as they come, and so does the sync itself.
int FrameLink::WaitForSync(const FrameSink& sink) {
  waitingForSync = true;
  for (;;) {
    const int kind = ReceiveGameMessage(sink);
    if (kind < 0) return 1;
    if (kind == kMsgSync) return 0;
  }
}

int FrameLink::SendGameMessage(const GameBuffer& b, bool noSync, const FrameSink& sink) {
  if (!runsWorld && b.kind != kMsgSaveDone && b.kind != kMsgSaveBlocks) {
    if (WaitForSync(sink) != 0) return -1;
  }
  struct ClearWait {
    FrameLink& l;
    ~ClearWait() {
      if (!l.runsWorld) l.waitingForSync = false;
    }
  } clear{*this};
  {
    MarkScope shown(mark, kMarkSending);
    if (SendFrame(b) != 0) return -1;
  }
  // Under noSync a pending request stays in syncRequested for a later call to serve.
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
