#include "shell/wait_scope.h"

#include <algorithm>

#include "platform/clock.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "shell/view.h"

namespace dz {

WaitScope::WaitScope() : WaitScope(nullptr) {}

WaitScope::WaitScope(int64_t end) : WaitScope(nullptr) {
  timed_ = true;
  end_ = end;
}

WaitScope::WaitScope(WaitWork (*work)())
    : outer_(Shell().waitScope),
      depth_(Shell().pumpDepth),
      timed_(false),
      end_(kNoDeadline),
      work_(work),
      // The first pass never sleeps: the loop has not looked yet.
      seen_(Shell().pumpActions - 1) {
  Shell().waitScope = this;
}

WaitScope::~WaitScope() {
  ShellState& s = Shell();
  if (s.waitScope == this) s.waitScope = outer_;
  // The loop around this one has not seen what happened meanwhile.
  ++s.pumpActions;
}

int WaitScope::SleepForPass(int depth) {
  ShellState& s = Shell();
  const WaitScope* w = s.waitScope;
  if (!w || w->depth_ != depth) return 1;
  const WaitWork work = w->work_ ? w->work_() : WaitWork::Events;
  // Work waits (the partner's frames have come): the round that takes it
  // comes at once.
  if (work == WaitWork::Now) return 0;
  // While the world's step is due the loop has work on every round (units
  // to serve, the polls between them): the pass only dispatches what
  // waits, so the game speeds are kept and speed 10 runs without waiting.
  // While someone is busy the clock stands still and the step comes round
  // again at once, so the plain poll bound applies.
  if (work == WaitWork::StepTimer && s.active && !IsAnyoneBusy() && IsStepDue()) return 0;
  // A loop that reads input looks once more after anything happened, and
  // never sleeps on a key or click it has not read.
  if (!w->timed_ && (w->seen_ != s.pumpActions || ClickOrKeyWaiting())) return 1;
  Clock& clock = CurrentClock();
  const int64_t now = clock.PerfCounter();
  int64_t deadline = w->end_;
  if (work == WaitWork::EveryRound) return 1;
  // An open menu holds the step: its deadline is no reason to wake.
  if (work == WaitWork::StepTimer && s.active && !s.menuHeld) deadline = std::min(deadline, s.stepDeadline);
  // The link's next turn on this thread (kept sends, the heartbeat); an
  // arriving message ends the sleep through the worker's wake-up.
  const int linkMs = Link().MsUntilLinkDue();
  if (linkMs >= 0) deadline = std::min(deadline, now + clock.PerfFrequency() * linkMs / 1000);
  deadline = std::min(deadline, PaletteCycleDeadline());
  if (deadline > now) deadline = std::min(deadline, SettleRedrawBeforeSleep());
  if (deadline <= now) return 1;
  const int64_t freq = clock.PerfFrequency();
  const int64_t left = deadline - now;
  if (freq <= 0 || left / freq >= kLongestSleepMs / 1000) return kLongestSleepMs;
  const int64_t ms = (left * 1000 + freq - 1) / freq;
  return static_cast<int>(std::clamp<int64_t>(ms, 1, kLongestSleepMs));
}

void WaitScope::NotePass(int depth, bool acted) {
  ShellState& s = Shell();
  // After a pass that acted the loop looks once more before it may sleep.
  if (acted) {
    ++s.pumpActions;
    return;
  }
  WaitScope* w = s.waitScope;
  if (w && w->depth_ == depth) w->seen_ = s.pumpActions;
}

}  // namespace dz
