// The view's game-facing state: the key queue, the click latch and the
// game type chosen from the game-mode popup. The window itself lives in the
// Qt shell, which fills the queue and the latch while the pump dispatches.
#pragma once

#include "shell/host.h"

namespace dz {

struct ViewState {
  static constexpr int kQueueSize = 16;
  HostKeyEvent keyQueue[kQueueSize];
  int keyCount = 0;
  int clickLatch = 0;       // bit 0 left press, bit 1 right press waiting
  int gameTypeChoice = -1;  // -1 none, 0 standard, 1 create, 2 join
  bool cyclingFlag = false;
  int cursorKind = 0;       // current game pointer shape, 0 none chosen yet

  void Reset() { *this = ViewState{}; }
};

ViewState& View();

// A key press from the window: dropped when 16 wait or when it is Shift or
// Control alone.
void ViewKeyDown(const HostKeyEvent& e);
// 0-key (HostKey::None) when the queue is empty; else the oldest key,
// removed from the queue when remove is true.
HostKeyEvent PopKey(bool remove);
void ViewButtonDown(int button);  // 0 left, 1 right: sets the latch bit
// 1 and clears latch bit n when it is set, else 0.
int TakeMouseButton(int n);
void SetViewCyclingFlag(bool flag);

}  // namespace dz
