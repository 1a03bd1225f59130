// Wait scopes: how the pump knows that it runs inside a loop that waits.
//
// Every poll is a pump pass, and a pass cannot tell a waiting loop from a
// one-shot check. A loop that waits says so with a WaitScope for its
// lifetime and names what its rounds act on; a pass of that loop then
// sleeps in the host until an event comes or the earliest deadline that a
// round could act on (the end of a timed wait, the step deadline while the
// world may run, the palette cycle, a pending repaint, the link's next turn;
// a message from the partner ends the sleep through the host's wake-up). A pass outside a
// scope, and a pass nested in another pass, never sleeps beyond the 1 ms
// bound of a plain poll.
#pragma once

#include <cstdint>
#include <limits>

namespace dz {

constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();
// The longest single sleep, so that a lost wake-up costs at most this.
constexpr int kLongestSleepMs = 1000;

// What the rounds of a waiting loop act on besides events.
enum class WaitWork : uint8_t {
  Events,      // nothing but events (a release, a key, a command)
  StepTimer,   // the world's step deadline while the application is active
  EveryRound,  // every round may act: passes never sleep
  Now,         // work waits for the loop's next round: the pass only dispatches
};

class WaitScope {
 public:
  // A loop whose rounds act on events only.
  WaitScope();
  // A timed wait ending when the performance counter reaches end.
  explicit WaitScope(int64_t end);
  // A loop whose rounds act on what work() says, asked on every pass.
  explicit WaitScope(WaitWork (*work)());
  ~WaitScope();
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

  // How long (ms) a pump pass at nesting depth `depth` may sleep in the
  // host: 1 (the plain bound) unless the innermost scope belongs to that
  // depth and none of its rounds could act before a later deadline.
  static int SleepForPass(int depth);
  // Called at the end of every pump pass; acted: the pass found events,
  // commands or notices.
  static void NotePass(int depth, bool acted);

 private:
  WaitScope* outer_;
  int depth_;
  bool timed_;
  int64_t end_;
  WaitWork (*work_)();
  uint64_t seen_;  // pump actions counted when this scope's last pass ended
};

// Deadlines of the palette (palette.cpp), as performance-counter values.
// The next cycling step while cycling runs and the application is active,
// else kNoDeadline.
int64_t PaletteCycleDeadline();
// Before the pump sleeps: shows the page when it differs from the shown one
// and pacing allows; returns when a paced repaint is still pending, else
// kNoDeadline.
int64_t SettleRedrawBeforeSleep();

}  // namespace dz
