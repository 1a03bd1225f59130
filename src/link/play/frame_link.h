// In-game frames on the link's stream to the current partner: sending until
// the partner takes the frame, receiving with the replies, and the sync
// request that lets the replaying machine speak. Every wait pumps and ends
// when the link goes down (the shell's lost-link check may throw out of
// it) or at the byte primitives' time limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "link/play/game_frames.h"

namespace dz::link {

class GameLink;

class FrameLink {
 public:
  explicit FrameLink(GameLink& link) : link_(link) {}

  // Sends b until the partner answers '1' or '4' (a '4' is kept as the
  // partner's sync request). 0 taken, 1 the link went down.
  int SendFrame(const GameBuffer& b);
  // The next frame: the oldest kept one (already answered), else waits for
  // one good frame and answers it ('4' while waitingForSync); bad headers,
  // lengths and checks get '3' and the scan goes on, and a frame whose
  // bytes arrive split is waited for. 0 with the frame, 1 the link went
  // down (no frame, no reply).
  int ReceiveFrame(GameBuffer& out);
  // The same without waiting: 1 with the oldest kept frame or a whole
  // frame that has arrived (answered), 0 when none is there yet (a split
  // frame's bytes stay for the next look), -1 the link went down.
  int TakeFrame(GameBuffer& out);

  // The replaying machine between its own reads (its displays, its other
  // waits): every whole frame that has arrived is answered as a receive
  // would answer it and kept in order for the next receive. A kind-18 sync
  // taken here sends this machine's own frame at once when one waits for
  // it (SendGameMessage), so that the world-running machine does not wait
  // for the display either. Nothing happens inside an exchange of this
  // link, on the world-running machine, or while kKeptMost frames are kept
  // (the partner then waits for the replies, as it waits for any slow
  // reader: a larger store would only let this machine fall further behind,
  // its own acts and the save gathering waiting for it all the same). The
  // frames taken; -1 the link went down.
  int ServeArrivedFrames();
  // Frames answered and kept, or bytes of one under way.
  bool FramesWaiting() const { return !kept_.empty() || partLength_ != 0; }
  size_t KeptFrames() const { return kept_.size(); }
  // The replaying machine's own frame waits for its turn (inside
  // SendGameMessage).
  bool OwnFrameWaiting() const { return ownFrame_ != nullptr; }
  // Forgets the kept frames and the bytes of a frame under way (a game's
  // play starts or ends).
  void ForgetReceived();
  static constexpr size_t kKeptMost = 64;

  // Frames received inside the waits below go to the sink (the game's
  // DispatchGameMessage).
  using FrameSink = std::function<void(const GameBuffer&)>;

  // One frame received and handed to the sink: its kind, -1 when the link
  // went down.
  int ReceiveGameMessage(const FrameSink& sink);
  // The replaying machine before it sends: answers the other's frames
  // with '4' (handing them to the sink) until the kind-18 sync comes.
  // 0, or 1 when the link went down.
  int WaitForSync(const FrameSink& sink);
  // Sends b. On the machine that runs the world, after a frame with
  // noSync false, a pending sync request is served: kind 18 is sent and
  // the partner's one frame received at once (its kind is returned). On
  // the replaying machine every frame but the direct replies (kinds 7 and
  // 24) waits for the sync first, so that it never meets the other's send.
  // Otherwise the result is noSync (0 or 1); -1 when the link went down.
  int SendGameMessage(const GameBuffer& b, bool noSync, const FrameSink& sink);

  // The world-running machine's answer to kind 6: the action queue's 200
  // places, then its 200 flag bytes, as two kind-24 frames sent directly.
  // 0, or 1 when the link went down.
  int SendSaveBlocks(const uint8_t queue[kSaveBlocksLength], const uint8_t flags[kSaveBlocksLength]);

  // The communication mark: shown in colour 2 while sending, 5 while
  // receiving, and cleared (colour 15) afterwards; empty: not drawn.
  std::function<void(int colour)> mark;
  static constexpr int kMarkSending = 2;
  static constexpr int kMarkReceiving = 5;
  static constexpr int kMarkCleared = 15;

  bool runsWorld = false;
  bool waitingForSync = false;
  bool syncRequested = false;
  uint32_t resends = 0;  // frames sent again after a '3'
  uint32_t refused = 0;  // frames answered with '3'

 private:
  int Reply(uint8_t byte);
  // Reads towards one whole frame from part_ and the stream, answering it
  // (and every bad one on the way with '3'): 1 with the frame, 0 none yet
  // (only without wait), -1 the link went down.
  int Assemble(GameBuffer& out, bool wait);
  // The replaying machine's own frame: sent at once when the sync is
  // taken while it waits (see ServeArrivedFrames).
  int SendOwnFrame();
  GameLink& link_;
  // The frame being read: its bytes from the start byte on.
  uint8_t part_[kFrameMax] = {};
  size_t partLength_ = 0;
  // Frames answered and not yet handed on, oldest first.
  std::deque<GameBuffer> kept_;
  // A send or receive of this link is under way: nothing is served then.
  bool exchanging_ = false;
  // The frame SendGameMessage waits to send after the sync, and whether it
  // went out already.
  const GameBuffer* ownFrame_ = nullptr;
  bool ownSent_ = false;
};

}  // namespace dz::link
