// The application's receiver of host events. It only records: keys go to
// the view's queue, presses to the click latch, the quit request to a flag
// that the pump turns into QuitException, commands to a queue that the pump
// runs; activation and sound notices go to the hooks of their owners.
#include "shell/app.h"
#include "platform/clock.h"
#include "shell/shell_state.h"
#include "shell/shell_parts.h"
#include "shell/sound.h"
#include "shell/upcalls.h"
#include "shell/view.h"

namespace dz {

void AppEvents::OnKey(const HostKeyEvent& e) { ViewKeyDown(e); }
void AppEvents::OnMouseButton(int button, bool down) {
  if (down) ViewButtonDown(button);
}
void AppEvents::OnMouseMove() {}
void AppEvents::OnActivate(bool active) {
  Shell().active = active;
  OnSoundActivation(active);
}
void AppEvents::OnMenuHold(bool open) {
  ShellState& s = Shell();
  if (open == s.menuHeld) return;
  s.menuHeld = open;
  const int64_t now = CurrentClock().PerfCounter();
  if (open)
    s.menuHeldSince = now;
  else
    s.stepDeadline += now - s.menuHeldSince;  // the held time does not count
}
void AppEvents::OnQuitRequested() { Shell().quitRequested = true; }
void AppEvents::OnQuitSignal() {
  Shell().quitRequested = true;
  Shell().quitBySignal = true;
}
// Queued: the pump runs it after the host's event processing returned.
void AppEvents::OnCommand(int id) { Shell().queuedCommands.push_back(id); }
void AppEvents::OnSoundNotify(int device, bool successful) {
  if (CSoundPlayer* p = SoundPlayer()) p->OnMciNotifyDevice(successful, device);
}

HostEvents& AppEventSink() { return ShellPart().events; }

}  // namespace dz
