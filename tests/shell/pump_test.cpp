#include "records/game_settings.h"
#include "shell/pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/link_iface.h"
#include "shell/pages.h"
#include "shell/shell_state.h"
#include "shell/view.h"
#include "shell/wait_scope.h"
#include "support/scripted_host.h"
#include "support/test_upcalls.h"

namespace dz {
namespace {

class FakeLink : public LinkSession {
 public:
  bool IsLost() override { return lost; }
  void ClearLost() override { lost = false; }
  void Close() override { ++closes; }
  void SendBusy(bool b) override { sent.push_back(b); }
  int CurrentPartnerSlot() override { return slot; }
  void SelectPartnerSlot(int s) override { slot = s; }
  bool lost = false;
  int closes = 0;
  int slot = 1;
  std::vector<bool> sent;
};

class PumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Shell().active = true;
    host.SetEventSink(&AppEventSink());
    SetLinkSession(&link);
    SetLinkMode(0);
  }
  void TearDown() override { SetLinkSession(nullptr); }

  test::ScriptedHost host;
  test::TestUpcalls upcalls;
  FakeLink link;
};

TEST_F(PumpTest, QuitBecomesAnExceptionAfterTheEventsWereProcessed) {
  host.AtPoll(3).Key(HostKey::Return).Quit();
  PumpMessages(1);
  PumpMessages(1);
  EXPECT_THROW(PumpMessages(1), QuitException);
  EXPECT_EQ(View().keyCount, 1);  // the key of the same poll was still taken
  EXPECT_THROW(PumpMessages(0), QuitException);  // and stays requested
}

TEST_F(PumpTest, EventsReachTheViewAndTheHooks) {
  std::vector<int> commands;
  upcalls.onCommand = ([&](int id) { commands.push_back(id); });
  host.Now().Char('a').Key(HostKey::Shift).Click(1, 10, 10).Command(32771).Activate(false).Activate(true);
  for (int i = 0; i < 4; ++i) PumpMessages(1);
  EXPECT_EQ(View().keyCount, 1);  // Shift alone never enters the queue
  EXPECT_EQ(TakeMouseButton(1), 1);
  EXPECT_EQ(TakeMouseButton(1), 0);
  EXPECT_EQ(commands, std::vector<int>{32771});
  EXPECT_TRUE(Shell().active);  // deactivated, then active again
}

TEST_F(PumpTest, AnIdlePumpBlocksInsteadOfSpinning) {
  for (int i = 0; i < 100; ++i) PumpMessages(1);
  EXPECT_EQ(host.polls, 100);
  EXPECT_EQ(host.blockedMs, 100);  // 1 ms each
}

TEST_F(PumpTest, WaitMillisecondsWaitsVirtualTimeAndEndsOnABackwardJump) {
  WaitMilliseconds(50);
  EXPECT_GE(host.NowMs(), 50);
  EXPECT_LE(host.NowMs(), 51);
  // A counter that jumps back makes the remaining time larger than n.
  host.AtPoll(host.polls + 3).Command(1);
  upcalls.onCommand = ([&](int) { host.clock().SetMicros(0); });
  int64_t before = host.polls;
  WaitMilliseconds(1000);
  EXPECT_LT(host.polls - before, 10);
}

TEST_F(PumpTest, GameSpeedIsClamped) {
  struct Case {
    int in, out;
  } cases[] = {{-1, 1}, {0, 1}, {1, 1}, {9, 9}, {10, 10}, {11, 10}};
  for (auto c : cases) {
    SetGameSpeed(c.in);
    EXPECT_EQ(GetGameSpeed(), c.out) << c.in;
  }
}

TEST_F(PumpTest, StepTimerLengthsFollowTheSpeed) {
  const int lengths[] = {1000, 500, 333, 250, 200, 166, 142, 125, 111};
  for (int speed = 1; speed <= 9; ++speed) {
    SCOPED_TRACE(speed);
    SetGameSpeed(speed);
    host.clock().SetMicros(5'000'000);
    StartStepTimer();
    host.clock().AdvanceMs(lengths[speed - 1]);
    EXPECT_EQ(IsStepDue(), 0);  // exactly at the deadline: not yet passed
    host.clock().AdvanceMicros(1);
    EXPECT_EQ(IsStepDue(), 1);
  }
  SetGameSpeed(10);
  StartStepTimer();
  host.clock().AdvanceMicros(1);
  EXPECT_EQ(IsStepDue(), 1);
  Shell().gameSpeed = 12;  // a value above 10 from the settings acts as 10
  StartStepTimer();
  host.clock().AdvanceMicros(1);
  EXPECT_EQ(IsStepDue(), 1);
}

TEST_F(PumpTest, StepTimerSixtySecondRuleAndInactivity) {
  SetGameSpeed(1);
  host.clock().SetMicros(100'000'000);
  StartStepTimer();
  host.clock().SetMicros(100'000'000 - 59'000'000);  // deadline 60 s ahead
  EXPECT_EQ(IsStepDue(), 0);
  host.clock().SetMicros(100'000'000 - 60'000'000);  // 61 s ahead: counter jumped back
  EXPECT_EQ(IsStepDue(), 1);
  host.clock().SetMicros(200'000'000);
  Shell().active = false;
  EXPECT_EQ(IsStepDue(), 0);
}

// An open menu holds the step timer: nothing is due while it is open, and
// the time it stayed open is not counted once it closes.
TEST_F(PumpTest, AnOpenMenuHoldsTheStepTimerAndItsTimeIsNotCounted) {
  SetGameSpeed(1);
  host.clock().SetMicros(10'000'000);
  StartStepTimer();
  host.clock().AdvanceMs(400);
  AppEventSink().OnMenuHold(true);
  AppEventSink().OnMenuHold(true);  // a submenu: still one hold
  host.clock().AdvanceMs(5000);
  EXPECT_EQ(IsStepDue(), 0) << "held";
  AppEventSink().OnMenuHold(false);
  AppEventSink().OnMenuHold(false);
  EXPECT_EQ(IsStepDue(), 0) << "400 ms of the second counted before the menu";
  host.clock().AdvanceMs(600);
  EXPECT_EQ(IsStepDue(), 0);
  host.clock().AdvanceMicros(1);
  EXPECT_EQ(IsStepDue(), 1);
}

TEST_F(PumpTest, BusyStateFollowsShiftAndThePartner) {
  CheckShiftBusy();  // busy logic off: nothing
  EXPECT_FALSE(IsAnyoneBusy());
  EnableWaitDisplay();
  host.Now().Hold(PhysicalKey::Shift, true);
  PumpMessages(1);
  EXPECT_TRUE(IsAnyoneBusy());
  EXPECT_TRUE(Shell().localBusy);
  PumpMessages(1);  // held: no second report
  EXPECT_EQ(link.sent, std::vector<bool>{true});

  // The partner gets busy too: counter 2 with the local flag set shows the box.
  SetBusyState(true, false);
  EXPECT_EQ(Shell().busyCounter, 2);
  ASSERT_FALSE(host.waitBoxes.empty());
  EXPECT_EQ(host.waitBoxes.back().id, 508);
  EXPECT_TRUE(host.waitBoxes.back().show);
  SetBusyState(true, false);  // a repeated report does not count twice
  EXPECT_EQ(Shell().busyCounter, 2);

  host.Now().Hold(PhysicalKey::Shift, false);
  PumpMessages(1);
  EXPECT_EQ(link.sent, (std::vector<bool>{true, false}));
  EXPECT_EQ(Shell().busyCounter, 1);
  SetBusyState(false, false);
  EXPECT_FALSE(IsAnyoneBusy());
  EXPECT_FALSE(host.waitBoxes.back().show);
  SetBusyState(false, false);  // unmatched: never negative
  EXPECT_EQ(Shell().busyCounter, 0);
  SetBusyState(true, false);   // so the partner's next Shift still pauses
  EXPECT_TRUE(IsAnyoneBusy());

  // Only the machine whose player does not hold Shift shows the box.
  SetBusyState(false, false);
  host.waitBoxes.clear();
  host.Now().Hold(PhysicalKey::Shift, true);
  PumpMessages(1);
  SetBusyState(false, false);  // the partner reports it is not busy
  EXPECT_EQ(Shell().busyCounter, 1);
  for (const auto& w : host.waitBoxes) EXPECT_FALSE(w.show);

  DisableWaitDisplay();
  EXPECT_FALSE(Shell().busyLogic);
  SetBusyState(true, true);
  EXPECT_EQ(Shell().busyCounter, 1);  // unchanged while the logic is off
}

TEST_F(PumpTest, InactiveShiftIsNotBusy) {
  EnableWaitDisplay();
  Shell().active = false;
  host.Now().Hold(PhysicalKey::Shift, true);
  PumpMessages(1);
  EXPECT_FALSE(IsAnyoneBusy());
}

TEST_F(PumpTest, LostLinkWithoutRestartPointShowsTheMessageAndGoesOn) {
  int dropped = 0;
  upcalls.dropPendingCommands = [&] { ++dropped; };
  SetLinkMode(2);
  link.lost = true;
  EXPECT_NO_THROW(PumpMessages(1));
  EXPECT_EQ(LinkMode(), 0);
  EXPECT_EQ(link.closes, 1);
  EXPECT_EQ(dropped, 1);
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.messageBoxes[0].text, "回線が切断されました。");
  EXPECT_EQ(host.messageBoxes[0].icon, MessageIcon::Stop);
  PumpMessages(1);  // the mark was cleared: once only
  EXPECT_EQ(host.messageBoxes.size(), 1u);
}

TEST_F(PumpTest, LostLinkReturnsToTheArmedRestartPoint) {
  int restarts = 0;
  bool after = false;
  {
    LinkRestartGuard guard;
    try {
      link.lost = true;
      WaitMilliseconds(100);
      after = true;
    } catch (const LinkLostException&) {
      ++restarts;
    }
  }
  EXPECT_EQ(restarts, 1);
  EXPECT_FALSE(after);
  EXPECT_EQ(Shell().linkRestartArmed, 0);
}

TEST_F(PumpTest, RestartGuardIsDisarmedWhenTheSceneReturns) {
  {
    LinkRestartGuard guard;
    EXPECT_EQ(Shell().linkRestartArmed, 1);
  }
  EXPECT_EQ(Shell().linkRestartArmed, 0);
  // A later lost link in a wait of another screen does not jump anywhere.
  link.lost = true;
  EXPECT_NO_THROW(WaitMilliseconds(10));
}

TEST_F(PumpTest, ColourSetterPumpsWithoutTheLinkCheck) {
  link.lost = true;
  uint32_t c = 0x123456;
  EXPECT_NO_THROW(UpdateColourTable(2, 1, &c));
  EXPECT_TRUE(link.lost);
  EXPECT_EQ(Pages().colourTable[2 + Pages().paletteOffset], 0x123456u);
}

// ---------------------------------------------------------------------------
// Sleeping until what a wait could act on

TEST_F(PumpTest, TimedWaitSleepsToItsEndAndAnEventEndsTheSleepEarly) {
  WaitMilliseconds(50);
  EXPECT_EQ(host.blocks, std::vector<int>{50});
  EXPECT_EQ(host.NowMs(), 50);

  host.blocks.clear();
  host.AtMs(70).Char('a');
  WaitMilliseconds(50);
  EXPECT_EQ(View().keyCount, 1);  // taken at 70 ms, not at the end
  EXPECT_EQ(host.blocks, (std::vector<int>{50, 30}));
  EXPECT_EQ(host.NowMs(), 100);
}

TEST_F(PumpTest, UntimedWaitLooksOnceThenSleepsUntilTheEvent) {
  host.Now().Button(0, true);
  host.AtMs(300).Button(0, false);
  PumpMessages(1);
  TakeMouseButton(0);  // the press was read
  {
    WaitScope scope;
    while (host.IsMouseButtonDown(0)) PumpMessages(1);
  }
  EXPECT_EQ(host.NowMs(), 300);
  ASSERT_EQ(host.blocks.size(), 3u);
  EXPECT_EQ(host.blocks[1], 1);  // the first pass of a wait never sleeps
  EXPECT_EQ(host.blocks[2], kLongestSleepMs);
}

// Passes that could act wait at most the plain 1 ms bound; while the
// world's step is due they do not wait at all (the world has work on every
// round, so the game speeds are not slowed by the poll bound).
TEST_F(PumpTest, PassesThatCouldActDoNotSleep) {
  struct Case {
    const char* what;
    std::function<void()> before;
    bool world;  // a wait of the world's step
    int block;
  } cases[] = {
      {"outside a scope", [] {}, false, 1},
      {"a key waits", [] { ViewKeyDown(HostKeyEvent{HostKey::Return}); }, false, 1},
      {"a click waits", [] { ViewButtonDown(0); }, false, 1},
      {"the step deadline passed", [] { Shell().stepDeadline = 0; }, true, 0},
      // The clock stands still: the step would come round at once, again
      // and again.
      {"the step deadline passed while busy", [] { Shell().stepDeadline = 0; Shell().busyCounter = 1; }, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    View().Reset();
    Shell().busyCounter = 0;
    host.blocks.clear();
    c.before();
    const bool scoped = std::string(c.what) != "outside a scope";
    const bool world = c.world;
    host.clock().AdvanceMs(10);
    std::optional<WaitScope> scope;
    if (scoped && world) scope.emplace(+[] { return WaitWork::StepTimer; });
    else if (scoped) scope.emplace();
    for (int i = 0; i < 3; ++i) PumpMessages(1);
    EXPECT_EQ(host.blocks, (std::vector<int>{c.block, c.block, c.block}));
  }
  Shell().busyCounter = 0;
}

TEST_F(PumpTest, WorldWaitSleepsToTheStepDeadlineOnlyWhileActive) {
  SetGameSpeed(5);
  StartStepTimer();  // due 200 ms on
  {
    WaitScope scope(+[] { return WaitWork::StepTimer; });
    PumpMessages(1);
    PumpMessages(1);
    EXPECT_GT(host.blocks.back(), 1);
    EXPECT_EQ(host.NowMs(), 200);
    host.Now().Activate(false);
    for (int i = 0; i < 3; ++i) PumpMessages(1);  // the world stands still: only events end the sleep
    EXPECT_EQ(host.blocks.back(), kLongestSleepMs);
    host.Now().Activate(true);
    AppEventSink().OnMenuHold(true);  // an open menu holds the world as well
    for (int i = 0; i < 3; ++i) PumpMessages(1);
    EXPECT_EQ(host.blocks.back(), kLongestSleepMs);
    AppEventSink().OnMenuHold(false);
  }
  {
    WaitScope scope(+[] { return WaitWork::EveryRound; });
    for (int i = 0; i < 3; ++i) PumpMessages(1);
    EXPECT_EQ(host.blocks.back(), 1);
  }
  {
    // Work that waits for the round (the partner's frames came): no pass
    // sleeps, not even the plain 1 ms.
    WaitScope scope(+[] { return WaitWork::Now; });
    for (int i = 0; i < 3; ++i) PumpMessages(1);
    EXPECT_EQ(host.blocks.back(), 0);
  }
}

TEST_F(PumpTest, PaletteCycleBoundsTheSleepAndItsColourPassesNeverSleep) {
  EnablePaletteCycling(true);
  WaitMilliseconds(200);
  // Each cycling step sets its two colours through one one-shot pass of
  // 1 ms.
  int longest = 0, oneMs = 0;
  for (int b : host.blocks) {
    longest = std::max(longest, b);
    oneMs += b == 1;
  }
  EXPECT_LE(longest, 63);
  EXPECT_GE(oneMs, 3);
  EXPECT_GE(host.NowMs(), 200);
}

// A colour set entry by entry from inside the world's wait (the end of a
// battle scene, which runs within a step) is not a round of that wait: its
// passes take the plain poll bound even while the world stands still, so
// the page never shows half a colour set for long.
TEST_F(PumpTest, ColourPassesInsideTheWorldsWaitDoNotSleepWhileItIsHeld) {
  struct Case {
    const char* what;
    bool menu, active;
    int speed;
  } cases[] = {
      {"a menu is open", true, true, 10},
      {"the window is inactive", false, false, 10},
      {"the step is not due yet", false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetGameSpeed(c.speed);
    StartStepTimer();
    host.Now().Activate(c.active);
    PumpMessages(1);
    AppEventSink().OnMenuHold(c.menu);
    {
      WaitScope world(+[] { return WaitWork::StepTimer; });
      PumpMessages(1);  // the loop has looked; its next pass may sleep
      host.blocks.clear();
      const int64_t start = host.NowMs();
      for (int i = 0; i < 16; ++i) {
        uint32_t rgb = 0x010101u * static_cast<uint32_t>(i);
        UpdateColourTable(i, 1, &rgb);
      }
      EXPECT_LE(*std::max_element(host.blocks.begin(), host.blocks.end()), 1);
      EXPECT_LE(host.NowMs() - start, 16);
    }
    AppEventSink().OnMenuHold(false);
  }
  host.Now().Activate(true);
  PumpMessages(1);
}

TEST_F(PumpTest, CommandsRunAfterEventProcessingInOrderAndNeverNested) {
  std::vector<int> ran;
  std::vector<bool> inside;
  upcalls.onCommand = ([&](int id) {
    ran.push_back(id);
    inside.push_back(host.insideProcessEvents);
    if (id == 1) WaitMilliseconds(30);  // a command that waits and pumps
  });
  host.Now().Command(1);
  host.AtMs(10).Command(2);
  PumpMessages(1);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(inside, (std::vector<bool>{false, false}));
  EXPECT_GE(host.NowMs(), 30);  // 2 came during 1's wait and ran after it
}

TEST_F(PumpTest, WakeUpEndsTheNextSleep) {
  host.WakeUp();
  WaitScope scope;
  EXPECT_EQ(host.wakeUps, 1);
  PumpMessages(1);  // the first look; the wake counts as something that happened
  PumpMessages(1);  // so the loop looks once more
  PumpMessages(1);  // and then sleeps
  EXPECT_EQ(host.blocks, (std::vector<int>{1, 1, kLongestSleepMs}));
}

}  // namespace
}  // namespace dz
