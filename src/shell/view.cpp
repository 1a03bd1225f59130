#include "shell/view.h"

#include "shell/shell_parts.h"

namespace dz {

ViewState& View() { return ShellPart().view; }

void ViewKeyDown(const HostKeyEvent& e) {
  ViewState& v = View();
  if (e.key == HostKey::Shift || e.key == HostKey::Control || e.key == HostKey::None) return;
  if (v.keyCount >= ViewState::kQueueSize) return;
  v.keyQueue[v.keyCount++] = e;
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
  if (button == 0 || button == 1) View().clickLatch |= 1 << button;
}

int TakeMouseButton(int n) {
  ViewState& v = View();
  if (n < 0 || n > 1 || !(v.clickLatch & (1 << n))) return 0;
  v.clickLatch &= ~(1 << n);
  return 1;
}

void SetViewCyclingFlag(bool flag) { View().cyclingFlag = flag; }

}  // namespace dz
