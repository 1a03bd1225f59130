/*
 * Drives the service steps of units (resupply, boarding, unloading, disembarking and city capture)
 * and checks the unit, its army's stocks and the news and reports that come out. Most tests make a
 * unit the acting one, run a step directly and look at the records. The table tests build a
 * separate StepsFixture for each case, so no stocks or positions carry over. The ServiceOrders
 * tests give an order and let ServeNextUnit play the minutes until a condition holds. Throughout,
 * a passenger and its carrier must agree on the carrier reference, the cargo list and the free
 * capacity.
 */
#include <gtest/gtest.h>

#include <functional>

#include "corps/gamefile_validate.h"
#include "engine/game_clock.h"
#include "engine/movement.h"
#include "engine/service.h"
#include "engine/steps_fixture.h"
#include "engine/unit_steps.h"
#include "world/hex.h"

namespace dz {
namespace {

// Calls steps directly, with neither queue nor clock in front of them. The services member records
// reports and news, which Count and FindNews look up.
class ServiceSteps : public ::testing::Test, public test::StepsFixture {
 protected:
  // Clears actionWait so that the action runs now instead of after its minutes of waiting, and
  // returns what RunUnitAction returns. It works on this fixture's own world, so tests with a
  // local StepsFixture have to spell the calls out.
  int Action(int i) {
    Act(i);
    w().unit(i).actionWait = 0;
    return RunUnitAction(w(), e());
  }
  int FreeCapacityUsed(int k) { return 8 - w().unit(k).freeCapacity; }
};

TEST_F(ServiceSteps, RefuelsAndRearmsFromASupplyTruckAndPaysFromTheArmysStocks) {
  UnitRecord& u = Place(0, 1, 5, 10);
  u.fuel = 50;
  u.ammo[0] = 4;
  UnitRecord& truck = Place(1, 1, 6, 10, test::kTruckWeapon);
  truck.moveWait = 3;
  Act(0);
  // StartResupply is called here without RunUnitAction around it, so the weapon of the acting unit
  // is loaded first.
  LoadActingUnitWeapon(w(), e());
  ASSERT_EQ(StartResupply(w(), e()), 0);
  EXPECT_EQ(u.action, kActionResupply);
  EXPECT_EQ(u.actionWait, kResupplyMinutes);

  const uint16_t stocksBefore = w().game.stockChangeCounter;
  int passes = 0;
  // The limit of 10 ends the loop if the action never finishes.
  while (u.action == kActionResupply && passes < 10) {
    EXPECT_EQ(Action(0), -1);
    ++passes;
  }
  // 50 fuel a pass (500 / price 10), 2 rounds a pass (the weapon's shots):
  // three passes do everything, the fourth finds nothing to do.
  EXPECT_EQ(passes, 4);
  // Three passes give 50 + 3 * 50 = 200 fuel and 4 + 3 * 2 = 10 rounds.
  EXPECT_EQ(u.fuel, 200);
  EXPECT_EQ(u.ammo[0], 10);
  EXPECT_EQ(u.decideWait, kIdleDecideWait);
  ArmyRecord& army = *e().Army(1);
  EXPECT_EQ(army.fuel, 1000 - 150 * 10 / 10);
  EXPECT_EQ(army.materials, 1000 - 3 * 10);  // the full starting amount each time
  // The fourth pass takes nothing from the army, so the stocks change and are reported three
  // times.
  EXPECT_EQ(w().game.stockChangeCounter, stocksBefore + 3);
  EXPECT_EQ(services.Count(EngineChange::ArmyRecord, 1), 3);
  // The truck is paid in experience and stays a while.
  EXPECT_EQ(truck.experience, 4);
  EXPECT_EQ(truck.moveWait, 12);
  EXPECT_EQ(services.Count(EngineChange::UnitRecord, 1), 4);
  // An army's other units do not supply: a plain tank does nothing.
  Place(2, 1, 5, 20);
  Place(3, 1, 6, 20);
  Act(2);
  EXPECT_EQ(StartResupply(w(), e()), -1);
}

TEST_F(ServiceSteps, OneResupplyPassByPlaceAndNeed) {
  // The setup changes the standard unit or its surroundings before one single pass. Afterwards
  // kActionResupply still in place means that another pass follows, and kActionNone that the
  // resupply is over.
  struct Case {
    const char* name;
    std::function<void(test::StepsFixture&, UnitRecord&)> setup;
    std::function<void(test::StepsFixture&, UnitRecord&, ArmyRecord&)> check;
  };
  const Case cases[] = {
      {"carried: repaired but never replenished",
       [](auto& f, UnitRecord& u) {
         f.PlaceCarrier(10, 1, 8, 8);
         test::Board(f.w(), 10, 0);
         u.members = 3;
         // Three members at 10 strength each could have 30, so two points are missing; one pass
         // restores one of them.
         u.strength = 28;
       },
       [](auto&, UnitRecord& u, ArmyRecord& a) {
         EXPECT_EQ(u.strength, 29);
         EXPECT_EQ(u.members, 3);
         // One point of strength costs 10 * 5 / 10 = 5 materials.
         EXPECT_EQ(a.materials, 1000 - 10 * 5 / 10);
         EXPECT_EQ(u.action, kActionResupply);
       }},
      {"carried and whole: nothing to do, the pass ends it",
       [](auto& f, UnitRecord& u) {
         f.PlaceCarrier(10, 1, 8, 8);
         test::Board(f.w(), 10, 0);
         // One member short of the four that a city fills up to, yet inside a carrier nobody is
         // added.
         u.members = 3;
         u.strength = 30;
       },
       [](auto&, UnitRecord& u, ArmyRecord& a) {
         EXPECT_EQ(u.members, 3);
         EXPECT_EQ(a.materials, 1000);
         EXPECT_EQ(u.action, kActionNone);
       }},
      {"own city: replenished when nothing else is needed",
       [](auto& f, UnitRecord& u) {
         // The first argument of CityCode is the owning army, here the unit's own.
         f.Terrain(5, 10) = static_cast<uint8_t>(CityCode(1, 0));
         u.members = 3;
         u.strength = 30;
       },
       [](auto&, UnitRecord& u, ArmyRecord& a) {
         EXPECT_EQ(u.members, 4);
         EXPECT_EQ(u.strength, 40);
         // The new member brings its full 10 strength and costs 5 * 10 = 50.
         EXPECT_EQ(a.materials, 1000 - 5 * 10);
       }},
      {"own city: a repair pass replenishes nothing",
       [](auto& f, UnitRecord& u) {
         f.Terrain(5, 10) = static_cast<uint8_t>(CityCode(1, 0));
         u.members = 3;
         // Repair goes before replenishment: strength 20 of 30 rises by one, and the missing
         // member has to wait for a later pass.
         u.strength = 20;
       },
       [](auto&, UnitRecord& u, ArmyRecord&) {
         EXPECT_EQ(u.members, 3);
         EXPECT_EQ(u.strength, 21);
       }},
      {"an enemy city serves nothing",
       [](auto& f, UnitRecord& u) {
         f.Terrain(5, 10) = static_cast<uint8_t>(CityCode(3, 0));
         u.fuel = 10;
       },
       [](auto&, UnitRecord& u, ArmyRecord&) {
         EXPECT_EQ(u.fuel, 10);
         EXPECT_EQ(u.action, kActionNone);
       }},
      {"fuel that empties the army is kept but the pass does not count",
       [](auto& f, UnitRecord& u) {
         f.Place(1, 1, 6, 10, test::kTruckWeapon);
         // The pass delivers its whole 50 although the army holds only 5; the stock stops at 0 and
         // does not go below it.
         f.e().Army(1)->fuel = 5;
         u.fuel = 100;
       },
       [](auto&, UnitRecord& u, ArmyRecord& a) {
         EXPECT_EQ(u.fuel, 150);
         EXPECT_EQ(a.fuel, 0);
         // Over after this pass, although the unit could still take 50 more.
         EXPECT_EQ(u.action, kActionNone);
       }},
      {"rearming charges the whole starting amount",
       [](auto& f, UnitRecord& u) {
         f.Place(1, 1, 6, 10, test::kTruckWeapon);
         // One round is missing, and the charge is 10 all the same.
         u.ammo[0] = 9;
       },
       [](auto&, UnitRecord& u, ArmyRecord& a) {
         EXPECT_EQ(u.ammo[0], 10);
         EXPECT_EQ(a.materials, 1000 - 10);
       }},
      {"rounds bought with the materials there are",
       [](auto& f, UnitRecord& u) {
         f.Place(1, 1, 6, 10, test::kTruckWeapon);
         f.e().Army(1)->materials = 7;  // slot 1: power 5, one round affordable
         u.ammo[0] = 10;
         u.ammo[1] = 0;
       },
       [](auto&, UnitRecord& u, ArmyRecord& a) {
         EXPECT_EQ(u.ammo[1], 1);
         // 7 / 5 gives one round. The charge is 4, so it is not the power of 5 that is taken off.
         EXPECT_EQ(a.materials, 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StepsFixture f;
    UnitRecord& u = f.Place(0, 1, 5, 10);
    // The action is set by hand, so the pass runs without StartResupply having accepted it first.
    u.action = kActionResupply;
    c.setup(f, u);
    f.Act(0);
    RunUnitAction(f.w(), f.e());
    c.check(f, u, *f.e().Army(1));
  }
}

TEST_F(ServiceSteps, SupplyNeighboursOffTheMapAreNeverLookedAt) {
  // The west neighbour of (0, 11) is off the map; its cell index would be
  // that of (63, 10). A truck there does not count, and its cell is left
  // as it was.
  Place(0, 1, 0, 11).fuel = 10;
  // With 64 cells in a row the index of (0, 11) is 704, and one less is 703, the index of (63,
  // 10).
  Place(1, 1, 63, 10, test::kTruckWeapon);
  // Read after the truck is placed, so that the truck's own flags are part of the value.
  const uint8_t before = Flags(63, 10);
  Act(0);
  LoadActingUnitWeapon(w(), e());
  EXPECT_EQ(FindSupplySources(w(), e(), 0, w().slots.slot[0], true), 0);
  EXPECT_EQ(Flags(63, 10), before);
  EXPECT_EQ(w().unit(1).experience, 0);
  // A truck that is a real neighbour at the edge counts.
  Place(2, 1, 0, 10, test::kTruckWeapon);
  EXPECT_EQ(FindSupplySources(w(), e(), 0, w().slots.slot[0], false), kServiceFuel | kServiceAmmo);
}

TEST_F(ServiceSteps, BoardingIsRefusedForEachRule) {
  struct Case {
    const char* name;
    // Returns the reference handed to BoardCarrier, so a case can spoil either the records or the
    // reference itself.
    std::function<uint8_t(test::StepsFixture&, UnitRecord& p, UnitRecord& k)> setup;
    int result;
  };
  const Case cases[] = {
      {"accepted", [](auto&, UnitRecord&, UnitRecord&) { return UnitRefOf(1); }, 0},
      {"reference 0", [](auto&, UnitRecord&, UnitRecord&) { return uint8_t{0}; }, -1},
      {"reference past the table", [](auto&, UnitRecord&, UnitRecord&) { return uint8_t{230}; }, -1},
      {"no class in common",
       [](auto&, UnitRecord&, UnitRecord& k) {
         k.carryClasses = 0x02;
         return UnitRefOf(1);
       },
       -1},
      {"too little room",
       [](auto&, UnitRecord&, UnitRecord& k) {
         // The tank has size 2, one more than the room left.
         k.freeCapacity = 1;
         return UnitRefOf(1);
       },
       -1},
      {"a carrier not on the map",
       [](auto&, UnitRecord&, UnitRecord& k) {
         k.x = k.y = kOffMap;
         return UnitRefOf(1);
       },
       -1},
      {"a carrier without members",
       [](auto&, UnitRecord&, UnitRecord& k) {
         k.members = 0;
         return UnitRefOf(1);
       },
       -1},
      {"fifth cargo slot taken",
       [](auto&, UnitRecord&, UnitRecord& k) {
         // The list is full while freeCapacity still has room, so it is the missing slot that
         // refuses the unit.
         for (int i = 0; i < kCargoSlots; ++i) k.cargo[i] = static_cast<uint8_t>(60 + i);
         return UnitRefOf(1);
       },
       -1},
      {"a unit that needs a base, a ship away from a port",
       [](auto&, UnitRecord& p, UnitRecord& k) {
         // Bit 0x04 makes the passenger one that needs a base. The carrier's bits decide which:
         // with 0x10 it is a ship and must lie in a port, with 0x01 an aircraft and must be at an
         // air base.
         p.moveBits = 0x04;
         k.moveBits = 0x10;
         return UnitRefOf(1);
       },
       -1},
      {"a unit that needs a base, a ship in a port",
       [](auto& f, UnitRecord& p, UnitRecord& k) {
         p.moveBits = 0x04;
         k.moveBits = 0x10;
         // The port is under the carrier at (6, 10), not under the passenger.
         f.Terrain(6, 10) = static_cast<uint8_t>(CityCode(1, 1));
         return UnitRefOf(1);
       },
       0},
      {"a unit that needs a base, an aircraft away from an air base",
       [](auto&, UnitRecord& p, UnitRecord& k) {
         p.moveBits = 0x04;
         k.moveBits = 0x01;
         return UnitRefOf(1);
       },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StepsFixture f;
    UnitRecord& p = f.Place(0, 1, 5, 10);
    UnitRecord& k = f.PlaceCarrier(1, 1, 6, 10);
    const uint8_t ref = c.setup(f, p, k);
    f.Act(0);
    LoadActingUnitWeapon(f.w(), f.e());
    // Read after the setup, since one case changes it and a refusal must leave exactly that value.
    const uint8_t capacity = k.freeCapacity;
    EXPECT_EQ(BoardCarrier(f.w(), f.e(), ref), c.result);
    if (c.result == 0) {
      EXPECT_EQ(k.cargo[0], UnitRefOf(0));
      EXPECT_EQ(p.carrier, UnitRefOf(1));
      EXPECT_EQ(k.freeCapacity, capacity - 2);
      EXPECT_FALSE(p.OnMap());
      // The cell left behind must carry no army any more, or it would still count as occupied.
      EXPECT_EQ(f.Flags(5, 10) & kFlagArmyMask, 0);
      // Boarding leads straight on to resupply, which also works inside a carrier.
      EXPECT_EQ(p.action, kActionResupply);
    } else {
      EXPECT_EQ(p.x, 5);
      EXPECT_EQ(p.carrier, 0);
      EXPECT_EQ(k.freeCapacity, capacity);
    }
  }
}

TEST_F(ServiceSteps, BoardsACarrierResuppliesInsideAndIsUnloadedWithTheCargoSpaceKept) {
  UnitRecord& p = Place(0, 1, 5, 10);
  p.orderKind = 4;
  p.action = kActionBoard;
  // 50 short of the full 200, so a single pass inside the carrier fills it.
  p.fuel = 150;
  UnitRecord& k = PlaceCarrier(1, 1, 6, 10);
  // The board action finds the carrier on the neighbouring hex by itself; no reference is given.
  Action(0);
  ASSERT_EQ(p.carrier, UnitRefOf(1));
  EXPECT_EQ(p.orderKind, 0);
  EXPECT_EQ(k.freeCapacity, 6);
  const NewsEvent* boarded = services.FindNews(kNewsBoarded);
  ASSERT_NE(boarded, nullptr);
  EXPECT_EQ(boarded->unit, 0);
  EXPECT_EQ(boarded->otherUnit, 1);
  EXPECT_EQ(boarded->otherValueA, k.members);
  EXPECT_EQ(boarded->x, 6);  // where the carrier stands
  EXPECT_EQ(boarded->y, 10);

  // Inside it is refuelled (carried units get fuel, ammunition and repair).
  EXPECT_EQ(p.action, kActionResupply);
  Action(0);
  EXPECT_EQ(p.fuel, 200);

  // The carrier sails one hex and unloads beside itself.
  SendTo(1, 8, 10);
  Act(1);
  k.moveWait = 0;
  EXPECT_GT(UnitMoveStep(w(), e()), 0);
  EXPECT_EQ(k.x, 7);
  k.action = kActionUnload;
  k.orderKind = 3;
  Action(1);
  EXPECT_TRUE(p.OnMap());
  // This is the hex the carrier has just left, so its move must have freed the cell.
  EXPECT_EQ(p.x, 6);  // the carrier's west neighbour
  EXPECT_EQ(p.y, 10);
  EXPECT_EQ(p.carrier, 0);
  EXPECT_TRUE(Flags(6, 10) & ArmyBit(1));
  EXPECT_EQ(k.freeCapacity, 8);
  EXPECT_EQ(k.cargo[0], 0);
  EXPECT_EQ(k.action, kActionNone);
  EXPECT_EQ(k.orderKind, 0);
  EXPECT_EQ(k.experience, 1);
  EXPECT_NE(services.FindNews(kNewsUnloaded), nullptr);
}

TEST_F(ServiceSteps, UnloadResultsByTheCellsAroundTheCarrier) {
  // The result column numbers the outcomes: 0 all off, 1 some still aboard, 2 no free cell, 3 no
  // cell that can be entered. It is not compared with a return value and only selects the action
  // expected below.
  struct Case { const char* name; int freeCells; bool rock; int result; int left; };
  const Case cases[] = {
      {"all could leave", 6, false, 0, 0},
      {"one blocked", 1, false, 1, 1},
      {"all neighbours taken", 0, false, 2, 2},
      {"nowhere to stand", 6, true, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StepsFixture f;
    UnitRecord& k = f.PlaceCarrier(10, 1, 20, 20);
    for (int p : {0, 1}) {
      f.Place(p, 1, kOffMap, kOffMap);
      test::Board(f.w(), 10, p);
      // Board leaves the room as it is, so the 2 for each passenger are taken off by hand: 8 - 2 *
      // 2 = 4.
      k.freeCapacity = static_cast<uint8_t>(k.freeCapacity - 2);
    }
    // The neighbours from freeCells up to 5 are occupied. With 1 only neighbour 0 stays free, so
    // one of the two passengers gets off.
    for (int n = c.freeCells; n < 6; ++n) {
      int nx, ny;
      HexNeighbour(20, 20, n, nx, ny);
      f.Place(60 + n, 2, nx, ny);
    }
    if (c.rock) {
      // Here the cells are free, but the ground cannot be entered.
      for (uint8_t& t : f.w().map.terrain) t = test::kRock;
    }
    k.action = kActionUnload;
    f.Act(10);
    RunUnitAction(f.w(), f.e());
    int aboard = 0;
    for (uint8_t ref : k.cargo) aboard += ref != 0;
    EXPECT_EQ(aboard, c.left);
    EXPECT_EQ(k.cargo[0] != 0, c.left > 0);  // the list has no gaps
    EXPECT_EQ(k.freeCapacity, 8 - 2 * c.left);
    // Occupied cells may clear, so the order stays and is tried again after 5 minutes. With
    // everyone off, or no ground to stand on, it ends.
    if (c.result == 2 || c.result == 1) {
      EXPECT_EQ(k.action, kActionUnload);
      EXPECT_EQ(k.actionWait, 5);
    } else {
      EXPECT_EQ(k.action, kActionNone);
    }
  }
}

TEST_F(ServiceSteps, DisembarksToTheFreeNeighbourNearestItsGoal) {
  UnitRecord& k = PlaceCarrier(10, 1, 20, 20);
  Place(0, 1, kOffMap, kOffMap);
  test::Board(w(), 10, 0);
  Place(1, 1, kOffMap, kOffMap);
  test::Board(w(), 10, 1);
  k.freeCapacity = 4;
  UnitRecord& p = w().unit(0);
  // The goal lies due east, so of the six free neighbours (21, 20) is the nearest.
  p.target = kRefHex;
  p.targetX = 30;
  p.targetY = 20;
  p.action = kActionDisembark;
  Action(0);
  EXPECT_EQ(p.x, 21);  // east
  EXPECT_EQ(p.y, 20);
  EXPECT_EQ(p.action, kActionNone);
  EXPECT_EQ(k.freeCapacity, 6);
  // Unit 1 moves up from the second place to the first, so the list keeps no gap.
  EXPECT_EQ(k.cargo[0], UnitRefOf(1));
  EXPECT_EQ(k.cargo[1], 0);

  // A carrier reference past the table: nothing happens, tried again later.
  UnitRecord& lost = Place(2, 1, kOffMap, kOffMap);
  lost.carrier = 240;
  lost.action = kActionDisembark;
  Action(2);
  EXPECT_FALSE(lost.OnMap());
  EXPECT_EQ(lost.actionWait, 10);
}

TEST_F(ServiceSteps, CapturingANeutralCityPaysItsOldStockOnce) {
  Terrain(5, 10) = static_cast<uint8_t>(CityCode(0, 0) | kTerrainRoad);
  w().cities.entries[0] = CityEntry{static_cast<uint8_t>(CityCode(0, 0)), 5, 10, 150};
  // Near the cap: 999000 + 1500 would pass kArmyStockMax, so the funds stop there, while fuel and
  // materials take the full 150 * 10.
  e().Army(1)->funds = 999000;
  UnitRecord& u = Place(0, 1, 5, 10);
  Act(0);
  LoadActingUnitWeapon(w(), e());
  ExecuteArrivalOrder(w(), e(), kArriveCapture, 0);
  ASSERT_EQ(u.action, kActionCapture);
  EXPECT_EQ(u.actionWait, kCaptureMinutes);
  Action(0);
  EXPECT_EQ(u.action, kActionNone);
  EXPECT_EQ(u.decideWait, kIdleDecideWait);
  // Only the city code changes; the road bit in the same byte stays.
  EXPECT_EQ(Terrain(5, 10), CityCode(1, 0) | kTerrainRoad);
  EXPECT_EQ(w().cities.entries[0].code, CityCode(1, 0));
  // Emptied by the payment, which is why the second capture below has nothing to pay.
  EXPECT_EQ(w().cities.entries[0].stock, 0);
  ArmyRecord& a = *e().Army(1);
  EXPECT_EQ(a.funds, kArmyStockMax);
  EXPECT_EQ(a.fuel, 1000 + 1500);
  EXPECT_EQ(a.materials, 1000 + 1500);
  EXPECT_EQ(u.experience, 2);
  EXPECT_EQ(services.Count(EngineChange::MapCell, CellIndex(5, 10)), 1);
  EXPECT_EQ(services.Count(EngineChange::ArmyRecord, 1), 1);
  const NewsEvent* taken = services.FindNews(kNewsCityTaken);
  ASSERT_NE(taken, nullptr);
  // The event carries the stock as it was before the payment and the code as it was before the
  // change of owner.
  EXPECT_EQ(taken->valueA, 150);
  EXPECT_EQ(taken->valueB, CityCode(0, 0));
  EXPECT_TRUE(IsValidNewsEvent(*taken));
  // The city now sees for its owner.
  EXPECT_TRUE(w().map.sight[CellIndex(6, 10)] & ArmyBit(1));

  // Army 3 takes it back: nothing is paid, and our city is lost.
  services.news.clear();
  UnitRecord& enemy = Place(100, 3, 5, 10);
  // Taken off the map so that the two units do not stand in the same cell.
  u.x = u.y = kOffMap;
  Act(100);
  LoadActingUnitWeapon(w(), e());
  ASSERT_EQ(StartCityCapture(w(), e()), 0);
  // A copy, since a reference would follow the capture and be compared with itself.
  const ArmyRecord before = *e().Army(3);
  Action(100);
  EXPECT_EQ(Terrain(5, 10) & kTerrainCodeMask, CityCode(3, 0));
  EXPECT_EQ(e().Army(3)->funds, before.funds);
  EXPECT_EQ(services.Count(EngineChange::ArmyRecord, 3), 0);
  const NewsEvent* lost = services.FindNews(kNewsCityLost);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->unit, 100);
  EXPECT_EQ(lost->valueA, 0);
  EXPECT_EQ(lost->valueB, CityCode(1, 0));
  EXPECT_TRUE(IsValidNewsEvent(*lost));
  EXPECT_EQ(services.FindNews(kNewsCityTaken), nullptr);  // not the viewing army's
  EXPECT_EQ(enemy.action, kActionNone);
}

TEST_F(ServiceSteps, NoCaptureOfTheOwnOrTheAlliedArmysCitiesIsStarted) {
  // Army 2 is the ally of army 1 in this fixture, so both owners count as friendly.
  for (int owner : {1, 2}) {
    SCOPED_TRACE(owner);
    Terrain(5, 10) = static_cast<uint8_t>(CityCode(owner, 2));
    UnitRecord& u = Place(0, 1, 5, 10);
    Act(0);
    EXPECT_EQ(StartCityCapture(w(), e()), -1);
    EXPECT_EQ(u.action, kActionNone);
  }
  // A capture under way ends without a change when the city became the
  // army's own in the meantime, or the cell is no city any more.
  for (uint8_t code : {static_cast<uint8_t>(CityCode(1, 2)), uint8_t{test::kPlain}}) {
    SCOPED_TRACE(int(code));
    Terrain(5, 10) = code;
    UnitRecord& u = Place(0, 1, 5, 10);
    u.action = kActionCapture;
    Action(0);
    EXPECT_EQ(Terrain(5, 10), code);
    EXPECT_EQ(u.action, kActionNone);
    EXPECT_EQ(u.experience, 0);
  }
}

TEST_F(ServiceSteps, ACaptureOrderIsDroppedOnceTheCityIsFriendly) {
  UnitRecord& u = Place(0, 1, 5, 10);
  Terrain(9, 10) = static_cast<uint8_t>(CityCode(3, 0));
  SendTo(0, 9, 10, kArriveCapture);
  Act(0);
  LoadActingUnitWeapon(w(), e());
  // Four hexes short of (9, 10) the order is kept as long as army 3 owns the city.
  ExecuteArrivalOrder(w(), e(), kArriveCapture, 4);
  EXPECT_EQ(u.destUnit, kRefHex);
  Terrain(9, 10) = static_cast<uint8_t>(CityCode(2, 0));  // the ally took it
  ExecuteArrivalOrder(w(), e(), kArriveCapture, 4);
  // The owner is checked on the way too, so the unit does not walk on to a city it may not take.
  EXPECT_EQ(u.destUnit, kRefNothing);
}

TEST_F(ServiceSteps, ACityCapturedAtTheMapEdgeSeesOnlyCellsOnTheMap) {
  // (0, 1) is on an odd row: its west neighbour would wrap to (63, 0).
  Terrain(0, 1) = static_cast<uint8_t>(CityCode(0, 3));
  w().cities.entries[0] = CityEntry{static_cast<uint8_t>(CityCode(0, 3)), 0, 1, 0};
  UnitRecord& u = Place(0, 1, 0, 1);
  u.action = kActionCapture;
  // Without day sight of its own the unit does not mask what the city sees.
  u.sightDay = 0;
  Action(0);
  EXPECT_EQ(Terrain(0, 1), CityCode(1, 3));
  EXPECT_TRUE(w().map.sight[CellIndex(1, 1)] & ArmyBit(1));
  EXPECT_FALSE(w().map.sight[CellIndex(63, 0)] & ArmyBit(1));
}

TEST_F(ServiceSteps, ArmyNumbersOutsideOneToFourIndexNoArmyRecord) {
  for (uint8_t army : {uint8_t{0}, uint8_t{5}, uint8_t{200}}) {
    SCOPED_TRACE(int(army));
    test::StepsFixture f;
    f.Terrain(5, 10) = static_cast<uint8_t>(CityCode(0, 0));
    f.w().cities.entries[0] = CityEntry{static_cast<uint8_t>(CityCode(0, 0)), 5, 10, 100};
    UnitRecord& u = f.Place(0, 1, 5, 10);
    // Changed after Place, so the rest of the record is that of a normal unit.
    u.army = army;
    u.fuel = 10;
    u.action = kActionResupply;
    f.Act(0);
    RunUnitAction(f.w(), f.e());
    // For army 0 the neutral city has the same owner number, so equal numbers alone must not get
    // the unit served.
    EXPECT_EQ(u.fuel, 10);
    EXPECT_EQ(u.action, kActionNone);
    u.action = kActionCapture;
    // Unit 0 is still the acting one, so the second action needs no new Act.
    RunUnitAction(f.w(), f.e());
    EXPECT_EQ(f.Terrain(5, 10), CityCode(0, 0));
    EXPECT_EQ(f.w().cities.entries[0].stock, 100);
    for (int a = 1; a <= kArmyCount; ++a) EXPECT_EQ(f.e().Army(a)->funds, 1000);
    EXPECT_TRUE(f.services.reports.empty());
  }
}

// Whole orders through the scheduler: move, arrive, act over the minutes.
class ServiceOrders : public ServiceSteps {
 protected:
  // Each army gets a headquarters in its place 45, in column 40 and rows 42 to 48, away from the
  // orders played around row 10. These units come up in the queue as well, so one call is not one
  // minute.
  void SetUp() override {
    for (int a = 1; a <= kArmyCount; ++a) {
      Place(ArmyFirstUnit(a) + 45, a, 40, 40 + 2 * a).typeIndex = kHeadquartersType;
    }
  }
  // Serves units until done() holds; the game minute it took, or -1.
  template <class Done>
  int RunUntil(Done done) {
    // The guard bounds calls, not minutes. An order that never finishes, or a game that ends,
    // gives -1 instead of a hang.
    for (int guard = 0; guard < 20000 && !e().Ended(); ++guard) {
      // Tested before serving, so a condition that holds already costs no time. Hour 1, minute 5
      // gives 5 + 60 = 65.
      if (done()) return e().clock->minute + 60 * e().clock->elapsedHours.get();
      ServeNextUnit(w(), e());
    }
    return -1;
  }
};

TEST_F(ServiceOrders, AUnitSentToACityCapturesItAnHourAfterArrivingAndGainsItsStock) {
  Terrain(8, 10) = static_cast<uint8_t>(CityCode(0, 1));
  w().cities.entries[0] = CityEntry{static_cast<uint8_t>(CityCode(0, 1)), 8, 10, 50};
  UnitRecord& u = Place(0, 1, 5, 10);
  SendTo(0, 8, 10, kArriveCapture);
  const int arrived = RunUntil([&] { return u.x == 8; });
  ASSERT_GE(arrived, 0);
  EXPECT_EQ(u.action, kActionCapture);
  const int captured = RunUntil([&] { return (Terrain(8, 10) & kTerrainCodeMask) == CityCode(1, 1); });
  ASSERT_GE(captured, 0);
  // The capture starts in the same served step as the arrival, so the difference is the wait of
  // the action alone.
  EXPECT_EQ(captured - arrived, kCaptureMinutes);
  EXPECT_EQ(e().Army(1)->funds, 1000 + 500);
  EXPECT_EQ(e().Army(1)->materials, 1000 + 500);
  EXPECT_EQ(w().cities.entries[0].stock, 0);
  EXPECT_EQ(u.action, kActionNone);
  EXPECT_FALSE(e().Ended());
}

TEST_F(ServiceOrders, AUnitSentToASupplyTruckRefuelsThere) {
  UnitRecord& u = Place(0, 1, 5, 10);
  u.fuel = 60;
  Place(1, 1, 10, 10, test::kTruckWeapon);
  // The goal is the truck's west neighbour, since a truck serves the units beside it.
  SendTo(0, 9, 10, kArriveResupply);
  ASSERT_GE(RunUntil([&] { return u.action == kActionResupply; }), 0);
  EXPECT_EQ(u.x, 9);
  ASSERT_GE(RunUntil([&] { return u.action == kActionNone; }), 0);
  // 140 fuel is missing, which takes three passes at 50 each.
  EXPECT_EQ(u.fuel, u.maxFuel);
  EXPECT_LT(e().Army(1)->fuel, 1000);
  EXPECT_GT(w().unit(1).experience, 0);
}

TEST_F(ServiceOrders, BoardsACarrierRidesAlongAndIsUnloadedWithTheCargoSpaceKeptThroughout) {
  UnitRecord& p = Place(0, 1, 5, 10);
  UnitRecord& k = PlaceCarrier(1, 1, 9, 10);
  // Without it destUnit would be cleared as a unit out of sight, and the order would be lost.
  k.seenBy = ArmyBit(1);  // its own army knows it (the detection pass)
  p.destKind = kArriveBoard;
  p.destUnit = UnitRefOf(1);
  p.destX = 9;
  p.destY = 10;
  // Cargo space and references agree after every served unit.
  auto consistent = [&] {
    int aboard = 0;
    for (uint8_t ref : k.cargo) aboard += ref == UnitRefOf(0);
    const bool carried = p.carrier == UnitRefOf(1);
    // Carried means one entry in the list, room 8 - 2 = 6 and no place on the map; not carried
    // means no entry, room 8 and a place on the map. Any mixture is a change that was only half
    // made.
    return aboard == (carried ? 1 : 0) && k.freeCapacity == (carried ? 6 : 8) && carried == !p.OnMap();
  };
  int bad = 0;
  auto until = [&](auto done) {
    return RunUntil([&] {
      // Counts and goes on, so the check runs before each served unit and fails the test once, at
      // the end.
      bad += !consistent();
      return done();
    });
  };
  ASSERT_GE(until([&] { return p.carrier != 0; }), 0);
  EXPECT_EQ(p.destUnit, kRefNothing);
  // It boarded from (8, 10), the hex next to the carrier, and that cell must be free again.
  EXPECT_EQ(Flags(8, 10) & kFlagArmyMask, 0);
  // The carrier takes it east and unloads there.
  k.orderKind = 3;
  // With a hex as its target the carrier goes there first and unloads on arrival.
  k.target = kRefHex;
  k.targetX = 12;
  k.targetY = 10;
  ASSERT_GE(until([&] { return p.OnMap(); }), 0);
  EXPECT_EQ(k.x, 12);
  EXPECT_EQ(HexDistance(p.x, p.y, k.x, k.y), 1);
  EXPECT_TRUE(Flags(p.x, p.y) & ArmyBit(1));
  // The passenger may be off before the carrier's action has ended, so the carrier's target is
  // checked only after that.
  RunUntil([&] { return k.action == kActionNone; });
  EXPECT_EQ(k.target, kRefNothing);
  EXPECT_EQ(bad, 0);
  EXPECT_TRUE(consistent());
}

TEST_F(ServiceSteps, ThePartnersCaptureNewsGoesThroughTheLinkAndOthersGoNowhere) {
  // Army 4 is the partner: its event is passed on with the second field true, for the link. The
  // capture by army 3 changes the map in the same way but is told to nobody.
  for (int army : {4, 3}) {
    SCOPED_TRACE(army);
    test::StepsFixture f;
    f.Terrain(5, 10) = static_cast<uint8_t>(CityCode(0, 0));
    UnitRecord& u = f.Place(150, army, 5, 10);
    u.action = kActionCapture;
    f.Act(150);
    RunUnitAction(f.w(), f.e());
    EXPECT_EQ(f.Terrain(5, 10), CityCode(army, 0));
    if (army == 4) {
      ASSERT_EQ(f.services.news.size(), 1u);
      EXPECT_EQ(f.services.news[0].first.kind, kNewsCityTaken);
      EXPECT_TRUE(f.services.news[0].second);
    } else {
      EXPECT_TRUE(f.services.news.empty());
    }
  }
}

}  // namespace
}  // namespace dz
