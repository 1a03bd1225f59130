#include "records/game_settings.h"
#include "shell/pump.h"

#include "shell/upcalls.h"

#include "platform/clock.h"
#include "platform/stage_trace.h"
#include "shell/frame.h"
#include "shell/host.h"
#include "shell/link_iface.h"
#include "shell/pages.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"
#include "shell/sound.h"
#include "shell/wait_scope.h"

namespace dz {

namespace {

// Remote partners are counted by their busy bits, so a repeated or an
// unmatched report from a partner cannot move the count twice.
int RemoteBusyCount() { return __builtin_popcount(Shell().remoteBusyBits); }

void UpdateRemoteWaitBox() {
  ShellState& s = Shell();
  bool show = s.localBusy ? s.busyCounter > 1 : s.busyCounter > 0;
  if (Host* h = CurrentHost()) h->ShowWaitBox(508, show);
}

}  // namespace

namespace {

// Runs the queued commands in order. A command that waits pumps; the passes
// inside it leave the rest of the queue to this loop.
bool RunQueuedCommands() {
  ShellState& s = Shell();
  if (s.runningCommand || s.queuedCommands.empty()) return false;
  s.runningCommand = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{s.runningCommand};
  while (!s.queuedCommands.empty()) {
    const int id = s.queuedCommands.front();
    s.queuedCommands.erase(s.queuedCommands.begin());
    ShellUp().OnCommand(id);
  }
  return true;
}

}  // namespace

int PumpMessages(int checkLink) {
  ShellState& s = Shell();
  const int depth = s.pumpDepth;
  DepthGuard nested(s.pumpDepth);
  bool acted = false;
  Host* host = CurrentHost();
  if (host) {
    for (int count = 0; !host->HasPendingEvents(); ++count) {
      if (AppOnIdle(count) == 0) break;
    }
    // Dispatches what waits; when nothing does, sleeps in the host until an
    // event or the earliest deadline the waiting loop could act on (1 ms
    // outside a wait scope or once that deadline has passed).
    acted = host->ProcessEvents(WaitScope::SleepForPass(depth));
  }
  // The audio device's completion notices reach the player on this thread.
  DeliverSoundNotices();
  if (s.quitRequested) throw QuitException();
  // The partner's messages are taken on every pass while a link is open.
  acted = Link().PumpLink() || acted;
  // Commands run here, never inside the host's event handlers.
  acted = RunQueuedCommands() || acted;
  PaceRedraw();
  if (checkLink) CheckLinkLost();
  CheckShiftBusy();
  WaitScope::NotePass(depth, acted);
  return 1;
}

void WaitMilliseconds(int n) {
  Clock& clock = CurrentClock();
  int64_t freq = clock.PerfFrequency();
  int64_t total = freq * n / 1000;
  int64_t end = clock.PerfCounter() + total;
  WaitScope scope(end);
  for (;;) {
    int64_t left = end - clock.PerfCounter();
    if (left <= 0 || left > total) return;
    PumpMessages(1);
  }
}

void SetGameSpeed(int n) { Shell().gameSpeed = n <= 0 ? 1 : (n > 10 ? 10 : n); }

int GetGameSpeed() { return Shell().gameSpeed; }

void StartStepTimer() {
  ShellState& s = Shell();
  Clock& clock = CurrentClock();
  int64_t now = clock.PerfCounter();
  s.stepDeadline = now;
  if (s.gameSpeed <= 9) {
    int speed = s.gameSpeed < 1 ? 1 : s.gameSpeed;
    s.stepDeadline += clock.PerfFrequency() * (1000 / speed) / 1000;
  }
}

int IsStepDue() {
  ShellState& s = Shell();
  // The world stands still while the window is inactive or a menu is open.
  if (!s.active || s.menuHeld) return 0;
  Clock& clock = CurrentClock();
  int64_t now = clock.PerfCounter();
  if (now > s.stepDeadline) return 1;
  if (s.stepDeadline - now > clock.PerfFrequency() * 60) return 1;
  return 0;
}

void SetBusyState(bool busy, bool local, int remoteSlot) {
  ShellState& s = Shell();
  if (!s.busyLogic) return;
  if (local) {
    if (busy == s.localBusy) return;
    s.localBusy = busy;
    s.busyCounter = (busy ? 1 : 0) + RemoteBusyCount();
    Link().SendBusy(busy);
    return;
  }
  int slot = (remoteSlot >= 0 ? remoteSlot : Link().CurrentPartnerSlot()) & 31;
  uint32_t bit = 1u << slot;
  uint32_t& bits = s.remoteBusyBits;
  bits = busy ? (bits | bit) : (bits & ~bit);
  s.busyCounter = (s.localBusy ? 1 : 0) + RemoteBusyCount();
  UpdateRemoteWaitBox();
}

bool IsAnyoneBusy() { return Shell().busyCounter > 0; }

void ClearBusyState() {
  Shell().busyCounter = 0;
  Shell().localBusy = false;
  Shell().remoteBusyBits = 0;
}

void CountBusyChange(bool busy, bool local) {
  ShellState& s = Shell();
  s.busyCounter += busy ? 1 : -1;
  if (s.busyCounter < 0) s.busyCounter = 0;
  if (local) s.localBusy = busy;
}

void CheckShiftBusy() {
  ShellState& s = Shell();
  if (!s.busyLogic) return;
  Host* h = CurrentHost();
  bool shift = h && s.active && h->IsKeyDown(PhysicalKey::Shift);
  SetBusyState(shift, true);
}

void EnableWaitDisplay() {
  ClearBusyState();
  Shell().busyLogic = true;
}

void DisableWaitDisplay() {
  Shell().busyLogic = false;
  HideWaitBoxes();
}

void CheckLinkLost() {
  LinkSession& link = Link();
  if (!link.IsLost()) return;
  link.ClearLost();
  link.Close();
  TraceStage("link-lost");
  // No box that waits for the partner stays under the message.
  HideWaitBoxes();
  if (Host* h = CurrentHost()) h->MessageBox(LoadResStringUtf8(61206), "", MessageIcon::Stop, false);
  SetLinkMode(0);
  Shell().queuedCommands.clear();
  ShellUp().DropPendingCommands();
  if (Shell().linkRestartArmed) {
    Shell().linkRestartArmed = 0;
    throw LinkLostException();
  }
}

void DisarmLinkRestart() { Shell().linkRestartArmed = 0; }

LinkRestartGuard::LinkRestartGuard() : saved_(Shell().linkRestartArmed) { Shell().linkRestartArmed = 1; }

LinkRestartGuard::~LinkRestartGuard() { Shell().linkRestartArmed = saved_; }

}  // namespace dz
