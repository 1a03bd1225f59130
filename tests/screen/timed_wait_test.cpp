// Timed waits keep their own pace when they run inside a loop that waits on
// events only (a box shown from a step of the preparation screen): each of
// their rounds costs its pause, never the enclosing loop's longest sleep.
#include <gtest/gtest.h>

#include "screen/input_wait.h"
#include "shell/wait_scope.h"
#include "support/game_window.h"

namespace dz::test {
namespace {

TEST(TimedWaits, InsideAnEventLoopEachRoundCostsItsOwnPause) {
  ScriptedHost host;
  OpenGameWindow(host);
  struct Case {
    const char* name;
    int (*wait)(int);
    int n;
    int64_t ms;  // the wait's rounds times their pause
  };
  const Case cases[] = {
      {"click or time-out", WaitClickOrTimeoutPlain, 3, 3 * 10 * 50},
      {"click serving the link", WaitClickServingLink, 2, 2 * 4 * 200},
  };
  WaitScope events;  // the enclosing loop
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t start = host.NowMs();
    c.wait(c.n);
    const int64_t took = host.NowMs() - start;
    EXPECT_GE(took, c.ms);
    EXPECT_LT(took, c.ms + c.ms / 10);
  }
}

}  // namespace
}  // namespace dz::test
