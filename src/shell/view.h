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

  // Input kept aside for the screen beneath while the link waits (see
  // HeldInputScope): the kept latch bits and keys, the open scopes, whether
  // what comes is kept, and the open display scopes (what comes is live).
  int heldLatch = 0;
  HostKeyEvent heldKeys[kQueueSize];
  int heldKeyCount = 0;
  int holdScopes = 0;
  bool holdingArrivals = false;
  int displayScopes = 0;
  // Presses and keys that came from the window, counted (wrapping).
  unsigned presses[2] = {0, 0};
  unsigned keysPushed = 0;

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
// Latches again the buttons (bit 0 left, bit 1 right) that a poll read but
// left for the next one: the same press, not a new one.
void RelatchMouseButtons(int buttons);
void SetViewCyclingFlag(bool flag);
// A latched click or a typed key that no one has taken yet.
bool ClickOrKeyWaiting();
// The player has done something the waiting screen has not taken yet: a
// latched click, a typed key or a command that wakes the wait.
bool PlayerInputWaiting();

// While one is open (nested: until the outermost ends), input kept aside
// stays aside; at the outermost end it joins the live input, after what is
// there (16 keys at most, as in the queue). holdFromNow: from now on until
// then, the clicks and keys that come from the window are kept aside, not
// live (a DisplayInputScope aside).
// A frame waits on the link (on the replaying machine for its turn, on the
// world-running one for the partner's answer): what the player clicks or
// types meanwhile is for the screen that sent the frame, so that neither a
// display shown in the wait nor that screen's own emptying of the input
// that gave an order takes it.
class HeldInputScope {
 public:
  explicit HeldInputScope(bool holdFromNow = false);
  ~HeldInputScope();
  HeldInputScope(const HeldInputScope&) = delete;
  HeldInputScope& operator=(const HeldInputScope&) = delete;
};

// A display shown while input is kept aside: what comes while it lives is
// live (the player answers what is shown) and what of it is left at its
// end is kept aside again. The kept input stays out of its reach; the
// input that was live when the holding began stays live, as before.
class DisplayInputScope {
 public:
  DisplayInputScope();
  ~DisplayInputScope();
  DisplayInputScope(const DisplayInputScope&) = delete;
  DisplayInputScope& operator=(const DisplayInputScope&) = delete;

 private:
  bool active_;
  unsigned presses_[2];
  unsigned keysPushed_;
};

}  // namespace dz
