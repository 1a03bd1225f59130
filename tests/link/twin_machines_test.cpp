// Two whole games in one process on one shared virtual time: machines that
// pump and wait exchange values through a shared object in the same way in
// every run; time moves only to deadlines, a wake-up ends a machine's wait
// at once; a machine that throws, a quit and a run past its limit end every
// machine without a hang.
#include "support/twin_machines.h"

#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "shell/wait_scope.h"
#include "support/game_window.h"

namespace dz {
namespace {

// A shared in-memory line between two machines: a value sent is delivered
// after the sender's delay by a service of the scheduler, which wakes the
// receiver's host.
struct Line {
  struct InFlight {
    int64_t atUs;
    int to;
    int value;
  };
  int64_t delayUs[2] = {7000, 11000};  // from machine 0, from machine 1
  std::deque<InFlight> flying;
  std::deque<int> inbox[2];
  Host* hosts[2] = {};

  void Send(int from, int value, int64_t nowUs) { flying.push_back({nowUs + delayUs[from], 1 - from, value}); }
  int64_t NextUs() const {
    int64_t t = test::TwinMachines::kNever;
    for (const InFlight& f : flying) t = std::min(t, f.atUs);
    return t;
  }
  void Deliver(int64_t nowUs) {
    for (auto it = flying.begin(); it != flying.end();) {
      if (it->atUs > nowUs) {
        ++it;
        continue;
      }
      inbox[it->to].push_back(it->value);
      if (hosts[it->to]) hosts[it->to]->WakeUp();
      it = flying.erase(it);
    }
  }
};

struct Received {
  int machine;
  int64_t ms;
  int value;
  friend bool operator==(const Received&, const Received&) = default;
  friend void PrintTo(const Received& r, std::ostream* os) {
    *os << "machine " << r.machine << " got " << r.value << " at " << r.ms << " ms";
  }
};

struct Exchange {
  std::vector<Received> received;
  std::vector<int64_t> timeSteps;
  std::vector<int> turns;
  bool ownGames = true;
};

// Machine 0 sends 1; each machine waits for a value in a pumping loop,
// thinks for 3 ms (a timed wait that pumps) and answers with the value plus
// one, up to 11.
Exchange RunExchange() {
  Line line;
  Exchange out;
  test::TwinMachines twins;
  twins.AddService([&](int64_t) { return line.NextUs(); }, [&](int64_t now) { line.Deliver(now); });
  auto body = [&](test::Machine& m) {
    const int me = m.index;
    test::OpenGameWindow(m.host);
    line.hosts[me] = &m.host;
    SetGameSpeed(me + 3);  // each machine's own game
    if (me == 0) line.Send(0, 1, twins.Time().micros);
    for (;;) {
      {
        WaitScope scope;
        while (line.inbox[me].empty()) PumpMessages(0);
      }
      const int v = line.inbox[me].front();
      line.inbox[me].pop_front();
      out.received.push_back({me, m.host.NowMs(), v});
      if (v >= 11) break;
      WaitMilliseconds(3);
      line.Send(me, v + 1, twins.Time().micros);
      if (v + 1 >= 11) break;
    }
    out.ownGames = out.ownGames && GetGameSpeed() == me + 3;
    line.hosts[me] = nullptr;
  };
  twins.AddMachine(body);
  twins.AddMachine(body);
  twins.Run();
  EXPECT_EQ(twins.Error(0), "");
  EXPECT_EQ(twins.Error(1), "");
  EXPECT_EQ(twins.StopReason(), "");
  out.timeSteps = twins.TimeSteps();
  out.turns = twins.Turns();
  return out;
}

TEST(TwinMachines, PumpingMachinesExchangeThroughASharedObjectTheSameWayInEveryRun) {
  const int speed = GetGameSpeed();
  const Exchange first = RunExchange();
  // Every value arrives exactly when the line delivers it: the wake-up ends
  // the receiver's wait (up to a second long) at once.
  std::vector<Received> expected;
  int64_t at = 7;
  for (int v = 1; v <= 11; ++v) {
    const int to = v % 2;  // odd values go to machine 1, which answers after 11 ms
    expected.push_back({to, at, v});
    at += 3 + (to == 1 ? 11 : 7);
  }
  EXPECT_EQ(first.received, expected);
  EXPECT_TRUE(first.ownGames);
  EXPECT_EQ(GetGameSpeed(), speed) << "the test's own game is untouched";
  // The machines ran one at a time; both took turns.
  ASSERT_FALSE(first.turns.empty());
  EXPECT_EQ(first.turns.front(), 0);

  for (int run = 0; run < 3; ++run) {
    const Exchange again = RunExchange();
    EXPECT_EQ(again.received, first.received) << run;
    EXPECT_EQ(again.timeSteps, first.timeSteps) << run;
    EXPECT_EQ(again.turns, first.turns) << run;
  }
}

// Time moves to the machines' wait ends and the services' due times and
// nowhere else. A wake-up ends a waiting ProcessEvents, not a clock sleep;
// the host's next ProcessEvents then returns at once.
TEST(TwinMachines, TimeMovesOnlyToDeadlinesAndWakeUpsEndOnlyEventWaits) {
  test::TwinMachines twins;
  test::ScriptedHost* hosts[2] = {};
  std::vector<std::string> seen;
  std::vector<int64_t> serviceRuns;
  auto note = [&](const std::string& what) { seen.push_back(what + "@" + std::to_string(twins.NowMs())); };
  // A wake of machine 1 at 60 ms (inside its event wait) and at 400 ms
  // (inside its sleep); a turn at 1234 ms that wakes nobody.
  std::deque<int64_t> due = {60000, 400000, 1234000};
  twins.AddService([&](int64_t) { return due.empty() ? test::TwinMachines::kNever : due.front(); },
                   [&](int64_t now) {
                     serviceRuns.push_back(now / 1000);
                     due.pop_front();
                     if (now < 1000000 && hosts[1]) hosts[1]->WakeUp();
                   });
  twins.AddMachine([&](test::Machine& m) {
    hosts[0] = &m.host;
    CurrentClock().SleepMs(250);
    note("0 slept");
    m.host.ProcessEvents(40);
    note("0 waited");
    CurrentClock().SleepMs(1000);
    note("0 slept again");
    hosts[0] = nullptr;
  });
  twins.AddMachine([&](test::Machine& m) {
    hosts[1] = &m.host;
    note(m.host.ProcessEvents(100) ? "1 woken" : "1 timed out");
    CurrentClock().SleepMs(500);
    note("1 slept");
    note(m.host.ProcessEvents(100) ? "1 had a wake-up" : "1 timed out");
    hosts[1] = nullptr;
  });
  twins.Run();
  EXPECT_EQ(twins.StopReason(), "");
  EXPECT_EQ(seen, (std::vector<std::string>{"1 woken@60", "0 slept@250", "0 waited@290", "1 slept@560",
                                            "1 had a wake-up@560", "0 slept again@1290"}));
  EXPECT_EQ(twins.TimeSteps(), (std::vector<int64_t>{60000, 250000, 290000, 400000, 560000, 1234000, 1290000}));
  EXPECT_EQ(serviceRuns, (std::vector<int64_t>{60, 400, 1234}));
}

// What ends a run early: one machine's exception, a quit by its script, the
// virtual time limit. Every machine ends; the ones still waiting unwind
// through MachinesStopped with their scene code's objects destroyed.
TEST(TwinMachines, AnExceptionAQuitOrTheTimeLimitEndsEveryMachine) {
  struct Case {
    const char* name;
    int ender;  // the machine that ends the run (-1: none, the limit does)
    bool quit;  // by a scripted quit, else by throwing
    const char* error;
    const char* reason;
  };
  const Case cases[] = {
      {"throw", 1, false, "boom", "machine 1: boom"},
      {"quit", 0, true, "quit", "machine 0: quit"},
      {"limit", -1, false, "stopped", "the virtual time limit of 5000 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TwinMachines twins;
    twins.limitMs = 5000;
    int unwound = 0;
    struct Held {
      int& count;
      ~Held() { ++count; }
    };
    for (int i = 0; i < 2; ++i) {
      twins.AddMachine([&, i](test::Machine& m) {
        Held held{unwound};
        test::OpenGameWindow(m.host);
        if (i == c.ender && c.quit) m.host.AtMs(500).Quit();
        if (i == c.ender && !c.quit) {
          WaitMilliseconds(500);
          throw std::runtime_error("boom");
        }
        WaitScope scope;
        for (;;) PumpMessages(0);  // waits for ever
      });
    }
    twins.Run();
    EXPECT_EQ(twins.StopReason(), c.reason);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(twins.Error(i), i == c.ender ? c.error : "stopped") << i;
    EXPECT_EQ(unwound, 2);
    EXPECT_LE(twins.NowMs(), c.ender >= 0 ? 500 : 5000);
  }
}

}  // namespace
}  // namespace dz
