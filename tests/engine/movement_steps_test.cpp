/*
 * Drives the unit steps of the engine (moving, deciding, arriving, acting) by hand on small maps
 * and checks the records, map flags and planned routes they leave. A test places units, gives one
 * a goal, makes it the acting unit with Act and then calls the step under test, which takes no
 * unit index and works on whichever unit was chosen last. Recording services and decisions stand
 * in for the link, the news and the strikes, so a test can also count what was asked for. Table
 * tests build a new world for each case; one test near the end lets the scheduler do the serving
 * instead.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/game_clock.h"
#include "engine/movement.h"
#include "engine/service.h"
#include "world/routes.h"
#include "engine/steps_fixture.h"
#include "engine/unit_steps.h"
#include "world/hex.h"

namespace dz {
namespace {

using test::kForest;
using test::kPlain;
using test::kPlainCost;
using test::kForestCost;

// The world comes from StepsFixture, a base that does not depend on gtest, so a table test can
// also create one as a local variable. Inside such a loop the inherited world is not the one under
// test, and Move, which uses it, must not be called.
class MovementSteps : public ::testing::Test, public test::StepsFixture {
 protected:
  // Serves unit i's move step as the scheduler would once moveWait ran out.
  int Move(int i) {
    // Act has to come before the step, which finds its unit through the engine state. Clearing
    // moveWait lets tests call Move several times in a row without passing the minutes that the
    // previous step asked for.
    Act(i);
    w().unit(i).moveWait = 0;
    return UnitMoveStep(w(), e());
  }
  // A corridor along row 10 from x = 3 to 12, plus the cells given.
  void Corridor(std::initializer_list<std::pair<int, int>> extra = {}) {
    // Rock fills the whole map first, so the row and the extra cells are the only way through and
    // a route has just one possible shape. Units and terrain changes must therefore be set after
    // this call.
    for (uint8_t& t : w().map.terrain) t = test::kRock;
    for (int x = 3; x <= 12; ++x) Terrain(x, 10) = kPlain;
    for (auto [x, y] : extra) Terrain(x, y) = kPlain;
  }
};

// Fuel and waiting follow different cells: fuel is paid for the cell left, moveWait is set from
// the cell entered. Entering the forest at x = 7 sets the wait to kForestCost while fuel has
// dropped by two plain costs only; the forest's fuel is paid on the step to x = 8.
TEST_F(MovementSteps, FollowsItsRouteHexByHexPayingForTheCellLeft) {
  Corridor();
  Terrain(7, 10) = kForest;
  UnitRecord& u = Place(0, 1, 5, 10);
  // Without these bits a move burns no fuel, and the fuel column below would stay at 200.
  u.moveBits = test::kGroundFuelBits;
  Flags(5, 10) |= kFlagShown;  // the unit is shown where it stands
  SendTo(0, 9, 10);
  // Unit 120 belongs to army 3. It starts with old target coordinates and a planned first step, so
  // that both the update and the wiping of its route can be seen.
  UnitRecord& follower = Place(120, 3, 3, 10);
  follower.target = UnitRefOf(0);
  follower.targetX = 5;
  follower.targetY = 10;
  follower.RouteSteps[0] = 4;

  // r is what the step returns: the hexes still to go, 0 on arrival.
  struct Expect { int x, r, wait, fuel; };
  // The last row has wait 0 although x = 9 is plain, because a unit that has arrived has no next
  // hex to wait for.
  const Expect steps[] = {
      {6, 3, kPlainCost, 200 - kPlainCost},
      {7, 2, kForestCost, 200 - 2 * kPlainCost},
      {8, 1, kPlainCost, 200 - 2 * kPlainCost - kForestCost},
      {9, 0, 0, 200 - 3 * kPlainCost - kForestCost},
  };
  int prev = 5;
  for (const Expect& s : steps) {
    SCOPED_TRACE("step to x=" + std::to_string(s.x));
    EXPECT_EQ(Move(0), s.r);
    EXPECT_EQ(u.x, s.x);
    EXPECT_EQ(u.y, 10);
    EXPECT_EQ(u.moveWait, s.wait);
    EXPECT_EQ(u.fuel, s.fuel);
    // The army bit and the unit-shown bit go with the unit; the cell left
    // keeps only fog and highlight, and both are redrawn.
    EXPECT_EQ(Flags(prev, 10) & (kFlagArmyMask | kFlagShown), 0);
    EXPECT_TRUE(Flags(prev, 10) & kFlagRedraw);
    EXPECT_EQ(Flags(s.x, 10) & (kFlagArmyMask | kFlagShown), ArmyBit(1) | kFlagShown);
    EXPECT_TRUE(Flags(s.x, 10) & kFlagRedraw);
    // A unit that has it as its target follows it.
    EXPECT_EQ(follower.targetX, s.x);
    // kOffMap in the first route step means that no route is planned, so the follower must plan
    // again towards the new position instead of walking to the old one.
    EXPECT_EQ(follower.RouteSteps[0], kOffMap);
    prev = s.x;
  }
  // Arrived: the destination is forgotten.
  EXPECT_EQ(u.destUnit, kRefNothing);
  EXPECT_EQ(u.destX, kOffMap);
  // One report for each of the four steps, the arriving one included.
  EXPECT_EQ(services.Count(EngineChange::UnitRecord, 0), 4);
  // The unit sees from where it stands.
  EXPECT_TRUE(w().map.sight[CellIndex(9, 10)] & ArmyBit(1));
  // The start hex lies four columns back and no longer carries the army's bit, so sight is not
  // left behind along the route.
  EXPECT_FALSE(w().map.sight[CellIndex(5, 10)] & ArmyBit(1));
}

// A move yields two reports in a fixed order: first the mover's record, then the new place of a
// unit that someone else has as target. The place is packed as x + 256 y, so (6, 10) becomes 2566.
TEST_F(MovementSteps, LinkReportsCarryTheMoveAndTheMovedTargetOnlyWhereTheWorldRuns) {
  Corridor();
  Place(0, 1, 5, 10);
  SendTo(0, 9, 10);
  UnitRecord& follower = Place(120, 3, 3, 10);
  follower.target = UnitRefOf(0);
  ASSERT_GT(Move(0), 0);
  std::vector<std::pair<EngineChange, int>> got;
  for (size_t i = 0; i < services.reports.size(); ++i)
    got.emplace_back(services.reports[i].first, services.details[i]);
  EXPECT_EQ(got, (std::vector<std::pair<EngineChange, int>>{{EngineChange::UnitRecord, kUnitMoved},
                                                            {EngineChange::TargetMoved, 6 + 256 * 10}}));
  // The replaying machine's rules report nothing.
  w().game.reportChanges = false;
  // Only reports is emptied, so from here on it no longer pairs with details by index. The rest of
  // the test asks only whether it is empty.
  services.reports.clear();
  ASSERT_GT(Move(0), 0);
  EXPECT_TRUE(services.reports.empty());
}

// Members are looked at before the position. No members now means removed, none before means
// placed, and only then does a difference in coordinates count as a move; anything else is a plain
// change.
TEST(UnitChangeCodes, FromTheRecordBeforeAndNow) {
  UnitRecord before{}, now{};
  before.members = now.members = 3;
  before.x = now.x = 4;
  EXPECT_EQ(UnitChangeOf(before, now), kUnitChanged);
  now.x = 5;
  EXPECT_EQ(UnitChangeOf(before, now), kUnitMoved);
  now.x = kOffMap;  // went aboard
  EXPECT_EQ(UnitChangeOf(before, now), kUnitMoved);
  before.members = 0;
  EXPECT_EQ(UnitChangeOf(before, now), kUnitPlaced);
  now.members = 0;
  // Both records have no members here and also differ in x, so this pins removal as the first
  // check of all.
  EXPECT_EQ(UnitChangeOf(before, now), kUnitRemoved);
}

// Low fuel does not hold the unit back: it still moves, and the remainder must stop at 0.
TEST_F(MovementSteps, FuelIsPaidForTheCellLeftAndNeverGoesBelowZero) {
  Place(0, 1, 5, 10).moveBits = test::kGroundFuelBits;
  w().unit(0).fuel = 2;
  SendTo(0, 9, 10);
  Place(1, 1, 5, 12).fuel = 2;  // moves without burning fuel
  SendTo(1, 9, 12);
  EXPECT_GT(Move(0), 0);
  EXPECT_EQ(w().unit(0).fuel, 0);
  EXPECT_GT(Move(1), 0);
  EXPECT_EQ(w().unit(1).fuel, 2);
}

// The blocker gets an ordinary one-hex destination and waits kPlainCost for it. The mover waits
// one minute more, so the cell is empty by the time it tries again.
TEST_F(MovementSteps, AFriendlyIdleBlockerStepsAsideAndTheMoverWaitsOneMinuteLonger) {
  Corridor({{5, 9}});  // (5, 9) is the blocker's NW neighbour; W is the mover
  Place(0, 1, 5, 10);
  SendTo(0, 9, 10);
  UnitRecord& b = Place(1, 1, 6, 10);

  EXPECT_EQ(Move(0), kStepBlockerYields);
  EXPECT_EQ(w().unit(0).x, 5);
  EXPECT_EQ(b.destUnit, kRefHex);
  EXPECT_EQ(b.destKind, 0);
  EXPECT_EQ(b.destX, 5);
  EXPECT_EQ(b.destY, 9);
  EXPECT_EQ(b.moveWait, kPlainCost);
  EXPECT_EQ(w().unit(0).moveWait, kPlainCost + 1);
  EXPECT_EQ(services.Count(EngineChange::UnitRecord, 1), 1);
  // The acting unit's own costs are back in place.
  EXPECT_EQ(e().slotUnit[0], 0);

  // The blocker has to be served before the mover's second try. Move skips the countdowns, so the
  // test keeps this order itself. One hex is the blocker's whole route, hence the result 0.
  EXPECT_EQ(Move(1), 0);
  EXPECT_EQ(b.x, 5);
  EXPECT_EQ(b.y, 9);
  EXPECT_GT(Move(0), 0);
  EXPECT_EQ(w().unit(0).x, 6);
}

// The result tells why the mover stopped, the wait when to try again, and yields whether the
// blocker was sent away. In each case the mover stays put and drops its route, since the way may
// look different next time.
TEST_F(MovementSteps, ABlockedNextHexGivesTheWaitOfItsCase) {
  struct Case {
    const char* name;
    std::function<void(UnitRecord&)> blocker;
    int army;
    int result;
    int wait;
    bool yields;
  };
  // A busy friend with 4 minutes left makes the mover wait 4 + 1 = 5. A blocker that stays for
  // good costs kWaitBlocked, while one that was told to go costs kPlainCost + 1.
  const Case cases[] = {
      {"idle friend steps aside", [](UnitRecord&) {}, 1, kStepBlockerYields, kPlainCost + 1, true},
      {"busy friend: wait for it", [](UnitRecord& b) { b.moveWait = 4; }, 1, kStepWaitForNeighbour, 5, false},
      {"friend with target and destination",
       [](UnitRecord& b) {
         b.target = kRefHex;
         b.targetX = b.targetY = 1;
         b.destUnit = kRefHex;
         b.destX = b.destY = 1;
       },
       1, kStepBlocked, kWaitBlocked, false},
      {"friend with a target only moves when asked again",
       [](UnitRecord& b) {
         // With a target but no destination the friend does get sent away, yet the result remains
         // kStepBlocked; the wait is what shows that room is being made.
         b.target = kRefHex;
         b.targetX = b.targetY = 1;
       },
       1, kStepBlocked, kPlainCost + 1, true},
      {"enemy never moves", [](UnitRecord&) {}, 3, kStepBlocked, kWaitBlocked, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StepsFixture f;
    for (uint8_t& t : f.w().map.terrain) t = test::kRock;
    for (int x = 3; x <= 12; ++x) f.Terrain(x, 10) = kPlain;
    f.Place(0, 1, 5, 10);
    f.SendTo(0, 8, 10);
    // Unit 100 is the first of army 3, since each army owns 50 consecutive indices. The case's
    // changes are applied afterwards because placing a unit starts from a fresh record.
    UnitRecord& b = f.Place(c.army == 1 ? 1 : 100, c.army, 6, 10);
    c.blocker(b);
    f.Act(0);
    EXPECT_EQ(UnitMoveStep(f.w(), f.e()), c.result);
    EXPECT_EQ(f.w().unit(0).x, 5);
    EXPECT_EQ(f.w().unit(0).moveWait, c.wait);
    EXPECT_EQ(f.w().unit(0).RouteSteps[0], kOffMap);  // plans again
    if (c.yields) {
      EXPECT_EQ(b.destX, 7);  // W is the mover: the first free neighbour is E
      EXPECT_EQ(b.destY, 10);
    } else {
      EXPECT_FALSE(b.destUnit == kRefHex && b.destX == 7);
    }
  }
}

// The result is the same whether a friend or a foreign unit holds the goal, and the wait makes the
// difference. A friend is sent to the first free neighbour, so kPlainCost + 1 is enough; a unit of
// army 4 is left alone and the mover waits kWaitNoRoute.
TEST_F(MovementSteps, AnOccupiedGoalNextToTheUnitIsAskedToMakeRoom) {
  Place(0, 1, 5, 10);
  SendTo(0, 6, 10);
  UnitRecord& friendUnit = Place(1, 1, 6, 10);
  EXPECT_EQ(Move(0), kStepGoalNeighbourTaken);
  EXPECT_EQ(friendUnit.destX, 5);  // W is the mover, NW is free
  EXPECT_EQ(friendUnit.destY, 9);
  EXPECT_EQ(w().unit(0).moveWait, kPlainCost + 1);

  Place(2, 1, 5, 20);
  SendTo(2, 6, 20);
  Place(150, 4, 6, 20);
  EXPECT_EQ(Move(2), kStepGoalNeighbourTaken);
  EXPECT_EQ(w().unit(2).moveWait, kWaitNoRoute);
  EXPECT_EQ(w().unit(150).destUnit, kRefNothing);
}

// Start and goal are the only passable cells and lie four columns apart, so the search cannot even
// leave the start.
TEST_F(MovementSteps, AUnitWithNoWayOutWaitsEightMinutes) {
  OnlyPassable({{5, 10}, {9, 10}});
  Place(0, 1, 5, 10);
  SendTo(0, 9, 10);
  EXPECT_EQ(Move(0), kStepNoRoute);
  EXPECT_EQ(w().unit(0).moveWait, kWaitNoRoute);
  EXPECT_EQ(w().unit(0).x, 5);
}

// A goal can come from the destination or, when there is none, from the target being followed.
// Both are tried with bad references, as is the carrier lookup for boarding, because each would
// otherwise index past the unit records.
TEST_F(MovementSteps, GoalReferencesOutsideTheUnitTableAreNoGoal) {
  for (uint8_t ref : {uint8_t{201}, uint8_t{230}, uint8_t{254}}) {
    SCOPED_TRACE(int(ref));
    UnitRecord& u = Place(0, 1, 5, 10);
    u.destUnit = ref;
    u.destKind = 2;
    EXPECT_EQ(Move(0), kStepNoGoal);
    u.destUnit = kRefNothing;
    u.target = ref;
    u.orderKind = 1;
    EXPECT_EQ(Move(0), kStepNoGoal);
    EXPECT_EQ(u.x, 5);
    u.destUnit = ref;
    u.destKind = kArriveBoard;
    EXPECT_EQ(BoardCarrier(w(), e(), ref), -1);
  }
}

// The goal's cell is occupied, so arriving means standing beside it. Three moves lead from x = 5
// to 8 and still return 1, counting the goal's own hex; the fourth call returns 0 and carries out
// the arrival order.
TEST_F(MovementSteps, AUnitGoalIsReachedNextToIt) {
  Place(0, 1, 5, 10);
  Place(1, 1, 9, 10);
  UnitRecord& u = w().unit(0);
  u.destUnit = UnitRefOf(1);
  u.destKind = kArriveMove;
  u.destX = 9;
  u.destY = 10;
  int r = 0;
  for (int i = 0; i < 3; ++i) r = Move(0);
  EXPECT_EQ(u.x, 8);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(Move(0), 0);
  EXPECT_EQ(u.destUnit, kRefNothing);  // code 0: the destination unit is forgotten
}

// The arrival column of the order table, one row each.
TEST_F(MovementSteps, OrdersOnArrival) {
  struct Case {
    const char* name;
    int code;
    std::function<void(test::StepsFixture&, UnitRecord&)> setup;
    std::function<void(test::StepsFixture&, UnitRecord&)> check;
  };
  const Case cases[] = {
      {"0 move forgets the destination unit", kArriveMove,
       [](auto&, UnitRecord& u) { u.destUnit = 7; },
       [](auto&, UnitRecord& u) { EXPECT_EQ(u.destUnit, kRefNothing); }},
      {"10 stand by forgets the target with news 1", kArriveStandBy,
       [](auto&, UnitRecord& u) { u.target = kRefHex; },
       [](auto& f, UnitRecord& u) {
         EXPECT_EQ(u.target, kRefNothing);
         // A failed ASSERT leaves only this lambda, which keeps the next line from reading through
         // a null pointer while the loop goes on to the next case.
         ASSERT_NE(f.services.FindNews(kNewsArrived), nullptr);
         EXPECT_EQ(f.services.FindNews(kNewsArrived)->valueA, 0);
       }},
      {"11 hold target", kArriveHoldTarget,
       [](auto&, UnitRecord& u) { u.moveWait = 7; },
       [](auto&, UnitRecord& u) {
         // The unit stops waiting to move and decides again after one minute.
         EXPECT_EQ(u.moveWait, 0);
         EXPECT_EQ(u.decideWait, 1);
       }},
      {"13 unload lands and unloads", kArriveUnload,
       [](auto&, UnitRecord& u) { u.unitFlags = kUnitAirborne; },
       [](auto&, UnitRecord& u) {
         EXPECT_EQ(u.action, kActionUnload);
         EXPECT_EQ(u.actionWait, 5);
         // decideWait outlasts actionWait, 6 against 5, so the unloading gets its turn before the
         // unit makes a new decision. Boarding below keeps the same order with 5 against 2.
         EXPECT_EQ(u.decideWait, 6);
         EXPECT_EQ(u.unitFlags & kUnitAirborne, 0);
       }},
      {"14 board at a hex starts boarding", kArriveBoardUnit,
       [](auto&, UnitRecord& u) { u.target = kRefHex; },
       [](auto&, UnitRecord& u) {
         EXPECT_EQ(u.action, kActionBoard);
         EXPECT_EQ(u.actionWait, 2);
         EXPECT_EQ(u.decideWait, 5);
       }},
      {"15 transform when the unit can", kArriveTransform,
       [](auto&, UnitRecord& u) {
         // The alternative weapon id is what gives a unit another form. The case after this one
         // leaves it unset, and then even the target stays as it was.
         u.altWeaponId = test::kTankAltWeapon;
         u.target = kRefHex;
         u.orderKind = 5;
       },
       [](auto& f, UnitRecord& u) {
         EXPECT_EQ(u.action, kActionTransform);
         EXPECT_EQ(u.actionWait, 3);  // weapon byte 222
         EXPECT_EQ(u.orderKind, 0);
         EXPECT_EQ(u.target, kRefNothing);
         EXPECT_NE(f.services.FindNews(kNewsArrived), nullptr);
       }},
      {"16 no other form: nothing", kArriveTransformMove,
       [](auto&, UnitRecord& u) {
         u.target = kRefHex;
         u.orderKind = 6;
       },
       [](auto&, UnitRecord& u) {
         EXPECT_EQ(u.action, kActionNone);
         EXPECT_EQ(u.target, kRefHex);
       }},
      {"6 patrol picks a goal near the target", kArrivePatrol, [](auto&, UnitRecord&) {},
       [](auto& f, UnitRecord&) { EXPECT_EQ(f.decisions.picks, 1); }},
      {"4 capture starts on a neutral city with news 1", kArriveCapture,
       [](auto& f, UnitRecord&) { f.Terrain(5, 10) = static_cast<uint8_t>(CityCode(0, 0)); },
       [](auto& f, UnitRecord& u) {
         EXPECT_EQ(u.action, kActionCapture);
         EXPECT_EQ(u.actionWait, 60);
         EXPECT_EQ(f.services.FindNews(kNewsArrived)->valueA, 4);
       }},
  };
  // setup runs before Act and before the weapon is loaded, so both see the finished record. The
  // last argument of ExecuteArrivalOrder is the distance to the goal in hexes, 0 here because the
  // unit stands on it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StepsFixture f;
    UnitRecord& u = f.Place(0, 1, 5, 10);
    c.setup(f, u);
    f.Act(0);
    LoadActingUnitWeapon(f.w(), f.e());
    ExecuteArrivalOrder(f.w(), f.e(), c.code, 0);
    c.check(f, u);
  }
}

// The ram is used up in both halves; sight only decides whether it strikes. It is enough that the
// ally, army 2, sees the target, and the strike goes to the stored target coordinates.
TEST_F(MovementSteps, ARamIsRemovedWithoutStrikingOnceItsTargetIsLost) {
  UnitRecord& ram = Place(40, 1, 5, 10);
  ram.orderKind = 8;
  Place(100, 3, 9, 10).seenBy = 0;  // not seen by army 1 or its ally
  ram.target = UnitRefOf(100);
  Act(40);
  ExecuteArrivalOrder(w(), e(), kArriveRam, 4);
  EXPECT_EQ(ram.members, 0);
  // The list must still be empty here, as the count of 1 further down includes both halves.
  EXPECT_TRUE(decisions.attacksAt.empty());

  UnitRecord& ram2 = Place(41, 1, 5, 20);
  ram2.orderKind = 8;
  Place(101, 3, 6, 20).seenBy = ArmyBit(2);  // the ally sees it
  ram2.target = UnitRefOf(101);
  ram2.targetX = 6;
  ram2.targetY = 20;
  Act(41);
  ExecuteArrivalOrder(w(), e(), kArriveRam, 1);
  ASSERT_EQ(decisions.attacksAt.size(), 1u);
  EXPECT_EQ(decisions.attacksAt[0], std::make_pair(6, 20));
  EXPECT_EQ(ram2.members, 0);
}

// The target hex is 3 away. With a ready range of 3 the unit engages, unless its other form has a
// range of at least 3 as well, in which case it transforms; 4 qualifies, 2 does not.
TEST_F(MovementSteps, FireAtCoordinatesEngagesOrTransformsWhenTheOtherFormAlsoReaches) {
  struct Case { int ready, alt; uint16_t altWeapon; int action; };
  const Case cases[] = {
      {2, -1, 0, kActionNone},                              // out of reach
      {3, -1, 0, kActionEngage},                            // reaches
      {3, 4, test::kTankAltWeapon, kActionTransform},       // the other form reaches too
      {3, 2, test::kTankAltWeapon, kActionEngage},          // the other form falls short
  };
  for (const Case& c : cases) {
    // The trace packs both ranges into one number: 3 and 4 give 34, 3 and -1 give 29.
    SCOPED_TRACE(c.ready * 10 + c.alt);
    test::StepsFixture f;
    UnitRecord& u = f.Place(0, 1, 5, 10);
    u.orderKind = 7;
    u.target = kRefHex;
    u.targetX = 8;
    u.targetY = 10;
    u.altWeaponId = c.altWeapon;
    // A running countdown, so that its clearing shows when an action starts.
    u.moveWait = 4;
    f.decisions.maxReadyRange = c.ready;
    f.decisions.maxAltRange = c.alt;
    f.Act(0);
    LoadActingUnitWeapon(f.w(), f.e());
    ExecuteArrivalOrder(f.w(), f.e(), kArriveFireAtHex, 3);
    EXPECT_EQ(u.action, c.action);
    if (c.action != kActionNone) {
      EXPECT_EQ(u.actionWait, 3);
      EXPECT_EQ(u.moveWait, 0);
    }
  }
}

TEST_F(MovementSteps, TheDecisionStepPlansTheOrderAndSetsItsCountdown) {
  Terrain(5, 10) = kForest;
  UnitRecord& u = Place(0, 1, 5, 10);
  SendTo(0, 9, 10);
  // An old step that planning has to wipe.
  u.RouteSteps[0] = 6;
  Act(0);
  EXPECT_EQ(UnitDecisionStep(w(), e()), -1);
  EXPECT_EQ(u.decideWait, kIdleDecideWait);
  // The first hex waits for the cell the unit stands on, the forest, in the same way as later
  // hexes wait for the cell just entered.
  EXPECT_EQ(u.moveWait, kForestCost);
  EXPECT_EQ(u.RouteSteps[0], kOffMap);

  UnitRecord& busy = Place(1, 1, 5, 12);
  SendTo(1, 9, 12);
  busy.actionWait = 4;
  Act(1);
  UnitDecisionStep(w(), e());
  EXPECT_EQ(busy.moveWait, 0);  // a running countdown stops the planning
}

// One Act serves all three parts, since the same unit stays the acting one. An action that cannot
// continue must fall back to kActionNone, or the unit would be stuck in it.
TEST_F(MovementSteps, ActionsThatCannotGoOnEnd) {
  UnitRecord& u = Place(0, 1, 5, 10);
  SendTo(0, 9, 10);
  u.action = kActionTransform;  // no other form
  Act(0);
  RunUnitAction(w(), e());
  EXPECT_EQ(u.action, kActionNone);
  EXPECT_EQ(u.destUnit, kRefNothing);  // an ended action clears the route

  u.action = kActionDisembark;  // already on the map
  u.unitFlags = kUnitAirborne;
  RunUnitAction(w(), e());
  EXPECT_EQ(u.action, kActionNone);
  EXPECT_EQ(u.unitFlags & kUnitAirborne, 0);

  u.action = 9;  // no such action
  RunUnitAction(w(), e());
  EXPECT_EQ(u.action, kActionNone);
}

TEST_F(MovementSteps, EngagingFiresOnceInRangeAndRetriesAfterAMiss) {
  // Weapon ids count from 1 and the table from 0. The changed table is installed before the unit
  // acts.
  weapons[test::kTankWeapon - 1].slotKind[0] = 1;
  weapons[test::kTankWeapon - 1].attack[0][6] = 5;
  InstallWeapons();
  // Target hexes 2 and 3 away; the longest ready range is 3.
  const struct { int targetX, strike; } cases[] = {{7, 0}, {7, -1}, {8, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.targetX * 10 + c.strike);
    UnitRecord& u = Place(0, 1, 5, 10);
    u.action = kActionEngage;
    u.orderKind = 7;
    u.target = kRefHex;
    u.targetX = static_cast<uint8_t>(c.targetX);
    u.targetY = 10;
    decisions.maxReadyRange = 3;
    decisions.strikeResult = c.strike;
    Act(0);
    // The strike's own result is passed on: 0 ends the action and clears order and target, -1
    // keeps them for another try in 5 minutes.
    EXPECT_EQ(RunUnitAction(w(), e()), c.strike);
    if (c.strike == 0) {
      EXPECT_EQ(u.action, kActionNone);
      EXPECT_EQ(u.orderKind, 0);
      EXPECT_EQ(u.target, kRefNothing);
    } else {
      EXPECT_EQ(u.action, kActionEngage);
      EXPECT_EQ(u.actionWait, 5);
    }
  }
  // The recorder is shared by the three cases, and the failed strike counts too.
  EXPECT_EQ(decisions.strikes.size(), 3u);
}

TEST_F(MovementSteps, FiringAtWillInCombatModeOneTakesTheBonusOfDistance) {
  // The gun is worth attack 10 x 2 shots = 20; mode 1 needs 30, which only
  // the bonus of x 3/2 for a target 2 or more hexes away reaches.
  const struct { int enemyX; bool fired; } cases[] = {{7, true}, {6, false}};
  // At x = 7 the distance is 2 and 20 x 3/2 gives exactly 30, so reaching the needed value is
  // enough. At x = 6 the worth stays 20 and nothing is fired.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enemyX);
    test::StepsFixture f;
    f.weapons[test::kTankWeapon - 1].attack[0][0] = 10;
    f.weapons[test::kTankWeapon - 1].shots[0] = 2;
    f.InstallWeapons();
    UnitRecord& u = f.Place(0, 1, 5, 10);
    u.combatMode = 1;
    f.Place(100, 3, c.enemyX, 10).seenBy = ArmyBit(1);
    f.decisions.bestWeapon = 0;
    f.Act(0);
    UnitDecisionStep(f.w(), f.e());
    ASSERT_EQ(f.decisions.strikes.size(), c.fired ? 1u : 0u);
    if (c.fired) {
      EXPECT_EQ(f.decisions.strikes[0], UnitRefOf(100));
    }
  }
}

// The limits are inclusive: 8 is kept and 9 dropped for kind 2, 6 kept and 7 dropped for kind 1.
// Dropping clears the destination unit and its kind together.
TEST_F(MovementSteps, APursuitDropsItsAttackDestinationOnceTheTargetIsTooFar) {
  // Order kind 2 follows the target up to 8 hexes, kind 1 up to 6.
  const struct { int kind, distance; bool kept; } cases[] = {
      {2, 8, true}, {2, 9, false}, {1, 6, true}, {1, 7, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind * 100 + c.distance);
    test::StepsFixture f;
    UnitRecord& u = f.Place(0, 1, 5, 10);
    f.Place(100, 3, 6, 10);
    u.orderKind = static_cast<uint8_t>(c.kind);
    u.destKind = kArriveAttack;
    u.destUnit = UnitRefOf(100);
    u.destX = 6;
    u.destY = 10;
    u.target = kRefHex;
    // The distance is measured to the target's coordinates, not to the destination, which stays
    // one hex away in every case.
    u.targetX = static_cast<uint8_t>(5 + c.distance);
    u.targetY = 10;
    f.Act(0);
    PursueTarget(f.w(), f.e());
    EXPECT_EQ(u.destUnit, c.kept ? UnitRefOf(100) : kRefNothing);
    EXPECT_EQ(u.destKind, c.kept ? kArriveAttack : 0);
  }
}

TEST_F(MovementSteps, TheDecisionStepLooksForSupplyByNeedAndWhatTheArmyCanPay) {
  struct Case {
    const char* name;
    int fuel, strength, armyFuel, armyMaterials, answer;
    // The searches expected, in order, as (services wanted, range in hexes), where 99 means
    // anywhere. answer is what each search returns: -1 for nothing found, while 0 is a find and
    // stops the wider search.
    std::vector<std::pair<int, int>> calls;
  };
  // supplyMode 1: needs below 40 % within 4 hexes, then below 20 % anywhere.
  const Case cases[] = {
      {"full", 200, 40, 1000, 1000, -1, {}},
      {"fuel 35 %: near supply only", 70, 40, 1000, 1000, -1, {{kServiceFuel, 4}}},
      {"fuel 5 %: near, then anywhere", 10, 40, 1000, 1000, -1, {{kServiceFuel, 4}, {kServiceFuel, 99}}},
      {"fuel 5 %, found near", 10, 40, 1000, 1000, 0, {{kServiceFuel, 4}}},
      {"the army has no fuel", 10, 40, 0, 1000, -1, {}},
      {"damaged", 200, 4, 1000, 1000, -1,
       {{kServiceRepair | kServiceReplenish, 4}, {kServiceRepair | kServiceReplenish, 99}}},
      {"damaged, the army has 10 materials", 200, 4, 1000, 10, -1, {}},
  };
  // Fuel 70 of 200 is 35 %, below 40 but not below 20, so only the near search runs; 10 is 5 % and
  // allows both. Strength 4 of 40 is 10 % and asks for repair and replenishment in one call. An
  // army that cannot pay is not searched for at all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StepsFixture f;
    UnitRecord& u = f.Place(0, 1, 5, 10);
    u.supplyMode = 1;
    u.fuel = static_cast<uint16_t>(c.fuel);
    u.strength = static_cast<uint8_t>(c.strength);
    f.e().Army(1)->fuel = c.armyFuel;
    f.e().Army(1)->materials = c.armyMaterials;
    f.decisions.supplyAnswer = c.answer;
    f.Act(0);
    UnitDecisionStep(f.w(), f.e());
    EXPECT_EQ(f.decisions.supplyCalls, c.calls);
  }
}

// A carried unit has no cell of its own, so the search starts at the carrier's, which shows as
// cost 0 there.
TEST_F(MovementSteps, ACarriedUnitPlansFromItsCarrierAndABadCarrierReferenceFromNowhere) {
  PlaceCarrier(10, 1, 20, 20);
  Place(0, 1, kOffMap, kOffMap);
  test::Board(w(), 10, 0);
  Act(0);
  LoadActingUnitWeapon(w(), e());
  PlanRouteWithinFuel(w(), e(), 25, 20);
  EXPECT_EQ(w().routes.CostGrid[CellIndex(20, 20)], 0);
  EXPECT_NE(w().routes.CostGrid[CellIndex(21, 20)], kCostUnreached);

  // The first plan left costs around (20, 20). Finding them unreached now proves that the grid is
  // reset even when no start exists; (0, 0) is checked too, in case a missing start were taken for
  // the map's corner.
  w().unit(0).carrier = 230;
  PlanRouteWithinFuel(w(), e(), 25, 20);
  for (int cell : {CellIndex(20, 20), CellIndex(21, 20), CellIndex(0, 0)}) {
    EXPECT_EQ(w().routes.CostGrid[cell], kCostUnreached);
  }
}

TEST_F(MovementSteps, TheSchedulerCarriesAUnitAlongItsRouteAtTheSpeedOfItsTerrain) {
  Corridor();
  Terrain(7, 10) = kForest;
  // Each army gets a headquarters in column 30, away from the corridor. The type is set afterwards
  // because this Place takes none.
  for (int a = 1; a <= kArmyCount; ++a) Place(ArmyFirstUnit(a) + 45, a, 30, 20 + 2 * a).typeIndex = kHeadquartersType;
  UnitRecord& u = Place(0, 1, 5, 10);
  SendTo(0, 9, 10);
  std::vector<int> movedAt;
  int x = u.x;
  // A call may serve another unit or none, so moves are noticed by comparing x. The guard bounds
  // the loop should the unit never arrive.
  for (int guard = 0; guard < 5000 && u.destUnit != kRefNothing && !e().Ended(); ++guard) {
    ServeNextUnit(w(), e());
    if (u.x != x) {
      // Only the minute is kept, so the differences below hold as long as the four moves fall
      // within one hour.
      movedAt.push_back(e().clock->minute);
      x = u.x;
    }
  }
  EXPECT_FALSE(e().Ended());
  EXPECT_EQ(u.x, 9);
  ASSERT_EQ(movedAt.size(), 4u);
  // Each hex waits the cost of the cell the unit entered before it.
  EXPECT_EQ(movedAt[1] - movedAt[0], kPlainCost);
  EXPECT_EQ(movedAt[2] - movedAt[1], kForestCost);
  EXPECT_EQ(movedAt[3] - movedAt[2], kPlainCost);
}

// Covers both sources of reports, a friend told to step aside and an ordinary move. Unit 2 goes
// one of its two hexes, so its result is above 0.
TEST_F(MovementSteps, AStandardGameReportsNothingToTheLink) {
  w().settings->linkMode = 0;
  Corridor({{5, 9}});
  Place(0, 1, 5, 10);
  SendTo(0, 9, 10);
  Place(1, 1, 6, 10);  // asked to step aside
  Place(2, 1, 10, 10);
  SendTo(2, 12, 10);
  EXPECT_EQ(Move(0), kStepBlockerYields);
  EXPECT_GT(Move(2), 0);
  EXPECT_TRUE(services.reports.empty());
}

}  // namespace
}  // namespace dz
