// In-game frames on the link's stream to the current partner: sending until
// the partner takes the frame, receiving with the replies, and the sync
// request that lets the replaying machine speak. Every wait pumps and ends
// when the link goes down (the shell's lost-link check may throw out of
// it) or at the byte primitives' time limit.
#pragma once

#include <cstdint>

#include "link/game_frames.h"

namespace dz::link {

class GameLink;

class FrameLink {
 public:
  explicit FrameLink(GameLink& link) : link_(link) {}

  // Sends b until the partner answers '1' or '4' (a '4' is kept as the
  // partner's sync request). 0 taken, 1 the link went down.
  int SendFrame(const GameBuffer& b);
  // Waits for one good frame and answers it ('4' while waitingForSync);
  // bad headers, lengths and checks get '3' and the scan goes on, and a
  // frame whose bytes arrive split is waited for. 0 with the frame, 1 the
  // link went down (no frame, no reply).
  int ReceiveFrame(GameBuffer& out);

  bool waitingForSync = false;
  bool syncRequested = false;
  uint32_t resends = 0;  // frames sent again after a '3'
  uint32_t refused = 0;  // frames answered with '3'

 private:
  int Reply(uint8_t byte);
  GameLink& link_;
};

}  // namespace dz::link
