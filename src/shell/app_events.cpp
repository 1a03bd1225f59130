// The application's receiver of host events. It only records: keys go to
// the view's queue, presses to the click latch, the quit request to a flag
// that the pump turns into QuitException, commands to a queue that the pump
// runs; activation and sound notices go to the hooks of their owners.
#include "shell/app.h"
#include "shell/shell_state.h"
#include "shell/view.h"

namespace dz {

namespace {

class Sink final : public HostEvents {
 public:
  void OnKey(const HostKeyEvent& e) override { ViewKeyDown(e); }
  void OnMouseButton(int button, bool down) override {
    if (down) ViewButtonDown(button);
  }
  void OnMouseMove() override {}
  void OnActivate(bool active) override {
    Shell().active = active;
    if (Hooks().onActivate) Hooks().onActivate(active);
  }
  void OnQuitRequested() override { Shell().quitRequested = true; }
  // Queued: the pump runs it after the host's event processing returned.
  void OnCommand(int id) override { Shell().queuedCommands.push_back(id); }
  void OnSoundNotify(int device, bool successful) override {
    if (Hooks().onSoundNotify) Hooks().onSoundNotify(device, successful);
  }
};

}  // namespace

HostEvents& AppEventSink() {
  static Sink sink;
  return sink;
}

}  // namespace dz
