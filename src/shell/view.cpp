/*
 * Buffers the window's key presses and clicks until the game takes them. ViewKeyDown and
 * ViewButtonDown feed either the live queue and latch or a held set, depending on the open scopes.
 * HeldInputScope diverts arrivals and merges them back when the outermost one ends;
 * DisplayInputScope makes arrivals live for a while and then puts the untaken ones aside again.
 */
#include "shell/view.h"

#include "shell/shell_parts.h"
#include "shell/shell_state.h"

namespace dz {

ViewState& View() { return ShellPart().view; }

namespace {

// What comes from the window is kept aside, not live.
bool KeepingArrivals(const ViewState& v) { return v.holdingArrivals && v.displayScopes == 0; }

void KeepKey(ViewState& v, const HostKeyEvent& e) {
  if (v.heldKeyCount < ViewState::kQueueSize) v.heldKeys[v.heldKeyCount++] = e;
}

}  // namespace

void ViewKeyDown(const HostKeyEvent& e) {
  ViewState& v = View();
  if (e.key == HostKey::Shift || e.key == HostKey::Control || e.key == HostKey::None) return;
  if (KeepingArrivals(v)) return KeepKey(v, e);
  if (v.keyCount >= ViewState::kQueueSize) return;
  v.keyQueue[v.keyCount++] = e;
  ++v.keysPushed;
}

HostKeyEvent PopKey(bool remove) {
  ViewState& v = View();
  if (v.keyCount == 0) return HostKeyEvent{};
  HostKeyEvent first = v.keyQueue[0];
  if (remove) {
    for (int i = 1; i < v.keyCount; ++i) v.keyQueue[i - 1] = v.keyQueue[i];
    --v.keyCount;
  }
  return first;
}

void ViewButtonDown(int button) {
  ViewState& v = View();
  if (button != 0 && button != 1) return;
  if (KeepingArrivals(v)) {
    v.heldLatch |= 1 << button;
    return;
  }
  v.clickLatch |= 1 << button;
  ++v.presses[button];
}

int TakeMouseButton(int n) {
  ViewState& v = View();
  if (n < 0 || n > 1 || !(v.clickLatch & (1 << n))) return 0;
  v.clickLatch &= ~(1 << n);
  return 1;
}

// Leaves the press counter alone, so a DisplayInputScope does not take this for a new press.
void RelatchMouseButtons(int buttons) { View().clickLatch |= buttons & 3; }

void SetViewCyclingFlag(bool flag) { View().cyclingFlag = flag; }

bool ClickOrKeyWaiting() {
  const ViewState& v = View();
  return v.clickLatch != 0 || v.keyCount > 0;
}

bool PlayerInputWaiting() { return ClickOrKeyWaiting() || InputWakeFlag() != 0; }

HeldInputScope::HeldInputScope(bool holdFromNow) {
  ViewState& v = View();
  ++v.holdScopes;
  if (holdFromNow) v.holdingArrivals = true;
}

HeldInputScope::~HeldInputScope() {
  ViewState& v = View();
  if (v.holdScopes <= 0 || --v.holdScopes > 0) return;
  v.holdingArrivals = false;
  v.clickLatch |= v.heldLatch;
  v.heldLatch = 0;
  // Live keys keep their place in front. With 14 live and 4 held, two join the queue and the last
  // two are dropped.
  for (int i = 0; i < v.heldKeyCount && v.keyCount < ViewState::kQueueSize; ++i) v.keyQueue[v.keyCount++] = v.heldKeys[i];
  v.heldKeyCount = 0;
}

DisplayInputScope::DisplayInputScope() {
  ViewState& v = View();
  // Only the outermost display scope during a hold is active; a nested one changes nothing at
  // either end.
  active_ = v.holdingArrivals && v.displayScopes == 0;
  presses_[0] = v.presses[0];
  presses_[1] = v.presses[1];
  keysPushed_ = v.keysPushed;
  if (active_) ++v.displayScopes;
}

DisplayInputScope::~DisplayInputScope() {
  ViewState& v = View();
  if (!active_ || v.displayScopes <= 0) return;
  --v.displayScopes;
  if (!v.holdingArrivals) return;
  // What came while the display lived and is still there goes aside again:
  // a latch bit pressed meanwhile, the newest keys (the oldest go first).
  for (int n = 0; n < 2; ++n) {
    const int bit = 1 << n;
    if (v.presses[n] != presses_[n] && (v.clickLatch & bit)) {
      v.clickLatch &= ~bit;
      v.heldLatch |= bit;
    }
  }
  // Unsigned subtraction stays right when the counter wraps.
  const unsigned pushed = v.keysPushed - keysPushed_;
  // Keys are taken from the front, so those left are the newest. With 3 pushed and 5 queued, the
  // last 3 go aside; with 6 pushed and 2 left, both do.
  const int newer = pushed < static_cast<unsigned>(v.keyCount) ? static_cast<int>(pushed) : v.keyCount;
  for (int i = v.keyCount - newer; i < v.keyCount; ++i) KeepKey(v, v.keyQueue[i]);
  v.keyCount -= newer;
}

}  // namespace dz
