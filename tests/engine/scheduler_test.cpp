// The game clock and the unit scheduler on a small world: the minute's
// queue in index order with its step flags, one unit served per call, the
// clock's minute, hour and day with day and night, the time limit, the busy
// state, fuel of flying units, lost targets, and queue places and references
// outside the unit table.
#include "engine/game_clock.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine_fixture.h"
#include "shell/shell_state.h"
#include "world/unitops.h"

namespace dz {
namespace {

using test::EngineFixture;
using test::kFixtureMissileType;
using test::kFixtureTankType;

#ifdef NDEBUG
// EXPECT_DEBUG_DEATH runs its statement in a child process in a debug build and in the test itself
// in a release build. Only the release build can check afterwards what the call did to the world,
// and this constant selects that check.
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

// EngineFixture is a second base, so a test reaches the world, the engine state and the recording
// services as its own members. They start fresh, since gtest builds a new object for every test.
class SchedulerTest : public ::testing::Test, public EngineFixture {};

// A countdown raises its flag in the rebuild that takes it from 1 to 0; one that was 0 already
// raises nothing. Unit 7 has moveWait 1 and decideWait 5, so it is queued for its move alone. With
// all three at 0 nothing would bring a unit up again, so it is queued to decide.
TEST_F(SchedulerTest, RebuildQueuesDueUnitsInIndexOrderWithTheirStepFlags) {
  struct Case {
    int index;
    uint8_t actionWait, moveWait, decideWait;
    bool queued;
    uint8_t flags;
  } cases[] = {
      {3, 1, 0, 0, true, kQueueAction},
      {7, 0, 1, 5, true, kQueueMove},
      {9, 1, 1, 1, true, kQueueAction | kQueueMove | kQueueDecide},
      {12, 0, 0, 0, true, kQueueDecide},  // no countdown runs
      {20, 2, 3, 4, false, 0},            // all still running
      {60, 0, 0, 1, true, kQueueDecide},
  };
  for (const auto& c : cases) {
    // Each army has fifty units, so index 60 gives 1 + 60 / 50 = army 2 and the others army 1.
    UnitRecord& u = Place(c.index, 1 + c.index / 50, kFixtureTankType, 5, c.index);
    u.actionWait = c.actionWait;
    u.moveWait = c.moveWait;
    u.decideWait = c.decideWait;
    u.reload[2] = 3;
  }
  RebuildActionQueue(w(), e());
  int place = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    // Reload counts run down for unqueued units too, so this check stands before the skip.
    EXPECT_EQ(w().unit(c.index).reload[2], 2);
    if (!c.queued) continue;
    EXPECT_EQ(e().queueUnit[place], c.index);
    EXPECT_EQ(e().queueFlags[place], c.flags);
    ++place;
  }
  // Unit 20 took no place, so the end mark directly follows the five queued units.
  EXPECT_EQ(e().queueUnit[place], kActionQueueEmpty);
  EXPECT_EQ(e().queueFlags[place], 0);
  EXPECT_EQ(w().unit(20).actionWait, 1);
}

TEST_F(SchedulerTest, OneUnitPerCallAndTheIdleUnitComesBackTwoMinutesLater) {
  Place(5, 1, kFixtureTankType, 5, 5);
  Place(2, 1, kFixtureTankType, 6, 6);
  PlaceHeadquarters({1, 2});
  UnitRecord& busy = Place(8, 1, kFixtureTankType, 7, 7);
  // The countdown goes 3, 2, 1, 0 over the first three minutes, so unit 8 is first served in the
  // third, which is minutes[2].
  busy.moveWait = 3;
  std::vector<int> minutes[4];
  for (auto& m : minutes) m = RunMinute();
  // Every idle unit gets decideWait 2: minutes 1 and 3 serve it again.
  EXPECT_EQ(minutes[0], (std::vector<int>{2, 5, 45, 95}));
  EXPECT_EQ(minutes[1], (std::vector<int>{}));
  EXPECT_EQ(minutes[2], (std::vector<int>{2, 5, 8, 45, 95}));
  EXPECT_EQ(minutes[3], (std::vector<int>{}));
  EXPECT_EQ(e().clock->minute, 4);
  EXPECT_EQ(w().unit(5).decideWait, 1);
}

TEST_F(SchedulerTest, QueuePositionMarksTheUnitServedAndTheEmptyQueue) {
  Place(4, 1, kFixtureTankType, 5, 5);
  PlaceHeadquarters({1, 2});
  // The first call finds position 0, builds the queue and serves its first unit in one go. The
  // position then holds the index of the served unit plus one, 4 + 1 = 5, and not a place in the
  // queue.
  EXPECT_EQ(ServeNextUnit(w(), e()), 4);
  EXPECT_EQ(e().clock->queuePos, 5);
  EXPECT_EQ(e().actingUnit, 4);
  ServeNextUnit(w(), e());
  ServeNextUnit(w(), e());
  EXPECT_EQ(ServeNextUnit(w(), e()), -1);  // empty: the minute ends
  EXPECT_EQ(e().clock->queuePos, 0);
  EXPECT_EQ(e().clock->minute, 1);
  EXPECT_TRUE(e().rearmStepTimer);
  EXPECT_EQ(services.clockPanels, 1);
}

TEST_F(SchedulerTest, QueuePlacesOf200To254StopADebugBuildAndHoldNoUnit) {
  PlaceHeadquarters({1, 2});
  for (int bad : {200, 201, 254}) {
    SCOPED_TRACE(bad);
    // A position other than 0 keeps ServeNextUnit from rebuilding the queue, which would overwrite
    // the bad place written below.
    e().clock->queuePos = 3;  // in the middle of a minute
    const uint8_t minute = e().clock->minute;
    e().queueUnit[0] = static_cast<uint8_t>(bad);
    e().queueFlags[0] = kQueueDecide;
    // The loaders refuse such a queue: a debug build stops, a release
    // build takes the queue as empty.
    EXPECT_DEBUG_DEATH(ServeNextUnit(w(), e()), "validators refuse");
    // In a debug build the call died in the child process, so the clock here has not moved.
    if (!kDebugBuild) {
      EXPECT_EQ(e().clock->minute, minute + 1) << "the queue counts as empty";
    }
  }
}

TEST_F(SchedulerTest, UnitsWithoutArmyOrMembersAreNeverServed) {
  PlaceHeadquarters({1, 2});
  UnitRecord& orphan = Place(7, 0, kFixtureTankType, kOffMap, kOffMap);  // a withdrawn army's
  orphan.action = kActionResupply;
  // A running countdown of 1 would reach 0 in the next rebuild and queue the unit, so the
  // unchanged 1 below shows that it was passed over.
  orphan.actionWait = 1;
  UnitRecord& gone = Place(9, 1, kFixtureTankType, 5, 5);
  gone.members = 0;
  const auto served = RunMinute();
  EXPECT_EQ(served, (std::vector<int>{45, 95}));
  EXPECT_EQ(orphan.actionWait, 1) << "its countdowns stand still";
  // A queue place that names one is skipped as well.
  e().clock->queuePos = 1;
  e().queueUnit[0] = 7;
  e().queueFlags[0] = kQueueAction;
  EXPECT_EQ(ServeNextUnit(w(), e()), -1);
}

TEST_F(SchedulerTest, ClockRollsOverHoursAndDaysAndSwitchesDayAndNight) {
  PlaceHeadquarters({1, 2});
  // The hour of day wraps while the elapsed hours count on: in the last case 23 becomes 0 as 30
  // becomes 31.
  struct Case {
    uint16_t hours;
    uint8_t minute, hourOfDay;
    uint16_t hoursAfter;
    uint8_t hourAfter;
    int dayNightChanges;
    bool nightAfter;
  } cases[] = {
      {0, 10, 9, 0, 9, 0, false},    // a plain minute
      {4, 59, 9, 5, 10, 0, false},   // a new hour, daytime
      {7, 59, 5, 8, 6, 1, false},    // 6:00: day
      {7, 59, 17, 8, 18, 1, true},   // 18:00: night
      {30, 59, 23, 31, 0, 0, true},  // midnight wraps the hour of day
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hours << ":" << int(c.minute) << " at " << int(c.hourOfDay));
    // Night is set to fit the starting hour, so a counted change comes from the hour that begins
    // in this call: 5:59 to 6:00 gives one, 9:59 to 10:00 none.
    w().game.night = IsNightHour(c.hourOfDay);
    services.dayNight.clear();
    decisions.plans = 0;
    *e().clock = GameClock{};
    e().clock->elapsedHours = c.hours;
    e().clock->minute = c.minute;
    e().clock->hourOfDay = c.hourOfDay;
    e().clock->queuePos = kQueuePosEmpty;
    AdvanceGameClock(w(), e());
    EXPECT_EQ(e().clock->elapsedHours, c.hoursAfter);
    EXPECT_EQ(e().clock->hourOfDay, c.hourAfter);
    EXPECT_EQ(e().clock->queuePos, 0);
    EXPECT_EQ(static_cast<int>(services.dayNight.size()), c.dayNightChanges);
    EXPECT_EQ(w().game.night, c.nightAfter);
    EXPECT_EQ(decisions.plans, c.minute == 59 ? 1 : 0) << "the computer players plan every hour";
  }
}

TEST_F(SchedulerTest, TheTimeLimitEndsTheGameInTheMinuteThatPassesIt) {
  PlaceHeadquarters({1, 2});
  // One minute before the limit. The first rollover reaches kTimeLimitHours exactly and the game
  // goes on; the second passes it and ends the game.
  e().clock->elapsedHours = kTimeLimitHours - 1;
  e().clock->minute = 59;
  RunMinute();
  EXPECT_FALSE(e().Ended()) << "hour 23998 is still allowed";
  EXPECT_EQ(e().clock->elapsedHours, kTimeLimitHours);
  e().clock->minute = 59;
  RunMinute();
  ASSERT_TRUE(e().Ended());
  EXPECT_EQ(e().endCode, kGameEndLost);
  EXPECT_EQ(services.endCodes, (std::vector<int>{kGameEndLost}));
  EXPECT_EQ(services.portraits, (std::vector<std::pair<int, int>>{{kPortraitNarrator, kStrTimeLimit}}));
  EXPECT_EQ(services.waits, (std::vector<int>{0}));
  EXPECT_EQ(ServeNextUnit(w(), e()), -1) << "an ended game serves nothing";
}

TEST_F(SchedulerTest, TheTimeLimitOfALinkGameSendsTheNoticeAndTheClockStillRuns) {
  PlaceHeadquarters({1, 2});
  w().settings->linkMode = 1;
  w().PeerArmy() = 2;
  e().clock->elapsedHours = kTimeLimitHours;
  e().clock->minute = 59;
  AdvanceGameClock(w(), e());
  EXPECT_EQ(services.linkNotices, (std::vector<int>{2}));
  EXPECT_FALSE(e().Ended()) << "the notice ends the game on each machine";
  EXPECT_TRUE(services.portraits.empty());
  EXPECT_EQ(services.clockPanels, 1) << "the clock panel shows the new hour";
  EXPECT_NE(std::find(services.reports.begin(), services.reports.end(),
                      std::pair<EngineChange, int>{EngineChange::Clock, 0}),
            services.reports.end())
      << "the partner gets the clock";
}

TEST_F(SchedulerTest, WhileAnyoneIsBusyTheMinuteDoesNotEndButItsUnitsAreServed) {
  PlaceHeadquarters({1, 2});
  Place(3, 1, kFixtureTankType, 5, 5);
  Shell().busyCounter = 1;
  std::vector<int> served;
  // Ten calls are more than the three queued units need. The surplus calls find the queue empty
  // and must leave the minute at 0 as long as the busy counter is set.
  for (int i = 0; i < 10; ++i) {
    const int u = ServeNextUnit(w(), e());
    if (u >= 0) served.push_back(u);
  }
  EXPECT_EQ(served, (std::vector<int>{3, 45, 95}));
  EXPECT_EQ(e().clock->minute, 0);
  EXPECT_EQ(e().clock->queuePos, kQueuePosEmpty);
  Shell().busyCounter = 0;
  ServeNextUnit(w(), e());
  EXPECT_EQ(e().clock->minute, 1);
}

TEST_F(SchedulerTest, FlyingUnitsBurnFuelEachMinuteAndAreLostAtZero) {
  PlaceHeadquarters({1, 2});
  struct Case {
    int index;
    uint8_t moveBits, flags;
    uint16_t fuel;
    bool lost;
    uint16_t fuelAfter;
  } cases[] = {
      {3, 1, kUnitAirborne, 1, true, 0},
      {4, 1, kUnitAirborne, 2, false, 1},
      {7, 2, kUnitAirborne, 1, true, 0},  // the other air move bit
      {8, 2, kUnitAirborne, 3, false, 2},
      {5, 1, 0, 1, false, 1},             // landed: no burn
      {6, 0, kUnitAirborne, 1, false, 1},  // not an air unit
  };
  for (const auto& c : cases) {
    UnitRecord& u = Place(c.index, 1, kFixtureTankType, 2 + c.index, 3);
    u.moveBits = c.moveBits;
    u.unitFlags = c.flags;
    u.fuel = c.fuel;
  }
  const auto served = RunMinute();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(w().unit(c.index).members == 0, c.lost);
    if (!c.lost) {
      EXPECT_EQ(w().unit(c.index).fuel, c.fuelAfter);
    }
  }
  // Fuel burns while the queue is built, before anyone is served, so a unit lost there must not
  // turn up among the served ones.
  EXPECT_EQ(std::count(served.begin(), served.end(), 3), 0) << "lost in the minute it was queued";
  EXPECT_EQ(w().map.flags[CellIndex(5, 3)] & kFlagArmyMask, 0);
}

// The resource panel shows the own army's unit count and stocks: a loss
// in the tick redraws it once, a quiet minute leaves it alone.
TEST_F(SchedulerTest, ALossInTheTickRedrawsTheResourcePanel) {
  PlaceHeadquarters({1, 2});
  UnitRecord& flyer = Place(3, 1, kFixtureTankType, 5, 3);
  flyer.moveBits = 1;
  flyer.unitFlags = kUnitAirborne;
  // Fuel goes 2, 1, 0: the first minute only burns, the second loses the unit and the third is
  // quiet again.
  flyer.fuel = 2;
  RunMinute();
  EXPECT_EQ(services.resourcePanels, 0) << "nothing changed";
  RunMinute();
  ASSERT_EQ(w().unit(3).members, 0);
  EXPECT_EQ(services.resourcePanels, 1);
  EXPECT_EQ(w().game.stockChangeCounter, 0);
  RunMinute();
  EXPECT_EQ(services.resourcePanels, 1);
}

TEST_F(SchedulerTest, ATargetOutOfSightOrPastTheTableIsForgotten) {
  PlaceHeadquarters({1, 2});
  UnitRecord& enemy = Place(60, 2, kFixtureTankType, 20, 20);
  // A reference is the unit index plus one, so 61 names unit 60 and 200 is the last that names a
  // unit. In seenBy, army n has bit n - 1, which makes 0x04 army 3.
  struct Case {
    uint8_t seenBy;
    uint8_t ref;
    bool kept;
  } cases[] = {
      {0x01, 61, true},    // seen by army 1
      {0x04, 61, true},    // seen by army 1's ally, army 3
      {0x02, 61, false},   // seen only by its own army
      {0x00, 201, false},  // past the unit table
      {0x00, 254, false},
  };
  // Indexed by army number: 1 and 3 are allies of each other, 2 and 4 have none.
  uint8_t allies[5] = {0, 3, 0, 1, 0};
  BuildArmyFriendMasks(w().friendMasks, allies);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.ref) << " seen " << int(c.seenBy));
    enemy.seenBy = c.seenBy;
    // The same rule is run on the target and on the destination, which have separate fields to
    // clear.
    for (bool dest : {false, true}) {
      UnitRecord& u = Place(3, 1, kFixtureTankType, 5, 5);
      // A mark in the route: a kept reference leaves the 6 in place, a forgotten one puts 255 in
      // the first step.
      u.RouteSteps[0] = 6;
      if (dest) {
        u.destUnit = c.ref;
        u.destKind = 2;
        u.destX = 20;
      } else {
        u.target = c.ref;
        u.targetX = 20;
      }
      e().clock->queuePos = 1;
      e().queueUnit[0] = 3;
      e().queueFlags[0] = kQueueDecide;
      ServeNextUnit(w(), e());
      EXPECT_EQ(dest ? u.destUnit : u.target, c.kept ? c.ref : kRefNothing);
      EXPECT_EQ(dest ? u.destX : u.targetX, c.kept ? 20 : kRefNothing);
      EXPECT_EQ(u.RouteSteps[0], c.kept ? 6 : 255);
      if (dest) {
        EXPECT_EQ(u.destKind, c.kept ? 2 : 0);
      }
    }
  }
}

TEST_F(SchedulerTest, ASpentLaunchedWeaponIsRemovedInItsOwnTick) {
  PlaceHeadquarters({1, 2});
  // A launched weapon stays as long as either field still gives it somewhere to go, and is removed
  // when both hold kRefNothing. A 0 refers to a hex here and is not an empty value.
  struct Case {
    uint8_t target, destUnit;
    bool removed;
  } cases[] = {
      {kRefNothing, kRefNothing, true},
      {kRefNothing, 0, false},  // a hex destination
      {0, kRefNothing, false},  // a target hex
  };
  for (const auto& c : cases) {
    UnitRecord& m = Place(7, 1, kFixtureMissileType, 8, 8);
    m.target = c.target;
    m.destUnit = c.destUnit;
    e().clock->queuePos = 1;
    e().queueUnit[0] = 7;
    e().queueFlags[0] = kQueueMove;
    ServeNextUnit(w(), e());
    EXPECT_EQ(m.members == 0, c.removed);
    EXPECT_EQ(e().lastStepResult, c.removed ? kStepUnitGone : kStepNothing);
  }
}

TEST_F(SchedulerTest, WorldChangesAreReportedOnlyInALinkGame) {
  PlaceHeadquarters({1, 2});
  Place(3, 1, kFixtureTankType, 5, 5);
  RunMinute();
  EXPECT_TRUE(services.reports.empty()) << "a standard game reports nothing";

  w().settings->linkMode = 1;
  w().PeerArmy() = 2;
  // The first minute left decideWait at 2, so it stands at 1 after this minute and reaches 0 in
  // the next.
  RunMinute();  // nothing is due in the second minute
  RunMinute();
  using R = std::pair<EngineChange, int>;
  // A minute reports the new queue first, then the served units in queue order, and the clock
  // last.
  const std::vector<R> expected = {
      {EngineChange::QueueRebuilt, 0}, {EngineChange::Clock, 0},  // minute 2: nobody due
      {EngineChange::QueueRebuilt, 0}, {EngineChange::UnitRecord, 3}, {EngineChange::UnitRecord, 45},
      {EngineChange::UnitRecord, 95},  {EngineChange::UnitEvent, 95},  // the partner's unit
      {EngineChange::Clock, 0},
  };
  EXPECT_EQ(services.reports, expected);
}

TEST_F(SchedulerTest, GameTickWaitsForTheStepTimerAndArmsItAfterAMinute) {
  PlaceHeadquarters({1, 2});
  Shell().active = false;
  EXPECT_EQ(GameTick(w(), e()), -1) << "nothing runs while the application is inactive";
  EXPECT_EQ(e().clock->queuePos, 0);
  Shell().active = true;
  // A deadline of 0 has already passed, so this tick may serve.
  Shell().stepDeadline = 0;
  GameTick(w(), e());
  // The first unit in the queue is the headquarters 45, and 45 + 1 = 46.
  EXPECT_EQ(e().clock->queuePos, 46);
}

}  // namespace
}  // namespace dz
