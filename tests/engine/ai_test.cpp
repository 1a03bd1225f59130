#include <gtest/gtest.h>

#include <memory>

#include "engine/ai.h"
#include "engine/ai_fixture.h"
#include "engine/game_clock.h"
#include "engine/movement.h"
#include "engine/service.h"
#include "engine/unit_steps.h"
#include "world/hex.h"
#include "world/routes.h"
#include "world/unitops.h"

namespace dz {
namespace {

using test::AiFixture;

struct AiWorld : AiFixture {
  AiWorld() {
    // City codes serve every need of the tank's class-1 supply bits.
    for (int code = kFirstCityCode; code < kLandTypeCount; ++code) w().landTypes.rows[code].supplyClasses = 0x11;
  }
};

class Ai : public ::testing::Test, public AiWorld {};

// A fresh world for each case of a table.
std::unique_ptr<AiWorld> Fresh() { return std::make_unique<AiWorld>(); }

TEST(AiTables, ModeByUnitType) {
  struct Row {
    uint8_t ability, aiBits;
    bool alt;
    uint8_t mode, combat, capture, supply;
  };
  // Settings before: combat 3, capture 1, supply 1.
  const Row rows[] = {
      {kTypeCaptures, 0, false, kAiModeAssault, 3, 2, 3},
      {kTypeCaptures, kAiBitsCarrier, true, kAiModeAssault, 3, 2, 3},  // capturing comes first
      {0, 0x09, true, kAiModeTransform, 3, 1, 1},
      {0, 0x08, false, kAiModeStrike, 1, 1, 3},
      {0, 0x01, false, kAiModeStrike, 2, 1, 3},
      {0, 0x02, false, kAiModeFrontier, 1, 1, 3},
      {0, 0x04, false, kAiModeFrontier, 1, 1, 3},
      {0, kAiBitsCarrier, false, kAiModeCarrier, 0, 0, 3},
      {0, kAiBitsDefend, false, kAiModeDefend, 3, 1, 1},
      {0, 0x80, false, kAiModeIdle, 3, 1, 1},
  };
  for (const Row& r : rows) {
    auto f = Fresh();
    UnitTypeRecord& t = f->w().unitTypes.rows[test::kTankType];
    t.abilityFlags = r.ability;
    t.aiBits = r.aiBits;
    UnitRecord& u = f->Auto(0, 1, 10, 10);
    u.altWeaponId = r.alt ? test::kTankAltWeapon : 0;
    u.combatMode = 3;
    u.captureMode = 1;
    u.supplyMode = 1;
    u.aiMode = 99;
    f->Act(0);
    AiSetMode(f->w(), f->e());
    SCOPED_TRACE(testing::Message() << "ability " << int(r.ability) << " bits " << int(r.aiBits));
    EXPECT_EQ(u.aiModeSet, 1);
    EXPECT_EQ(u.aiMode, r.mode);
    EXPECT_EQ(u.combatMode, r.combat);
    EXPECT_EQ(u.captureMode, r.capture);
    EXPECT_EQ(u.supplyMode, r.supply);
    // Chosen once: a later change of the type does not count.
    t.abilityFlags = kTypeCaptures;
    AiSetMode(f->w(), f->e());
    EXPECT_EQ(u.aiMode, r.mode);
    // A unit the player took over forgets it.
    u.unitFlags = 0;
    AiSetMode(f->w(), f->e());
    EXPECT_EQ(u.aiModeSet, 0);
  }
}

TEST(AiTables, CaptureRangeBySettingAndTarget) {
  struct Row {
    int mode, targetDistance, cityDistance;
    bool chosen;
  };
  const Row rows[] = {
      {1, -1, 5, true},   {1, -1, 6, false},  // no target: 5
      {1, 5, 6, true},    {1, 5, 7, false},   // a target at most 5 away: 6
      {1, 6, 1, false},                       // a target farther away: no city looked for
      {2, -1, 8, true},   {2, -1, 9, false},  // 4m
      {3, -1, 12, true},  {3, 4, 13, false},
  };
  for (const Row& r : rows) {
    auto f = Fresh();
    UnitRecord& u = f->Auto(0, 1, 20, 20);
    u.unitFlags = 0;  // the player's unit: settings only
    u.captureMode = static_cast<uint8_t>(r.mode);
    if (r.targetDistance >= 0) {
      u.target = kRefHex;
      u.targetX = static_cast<uint8_t>(20 - r.targetDistance);
      u.targetY = 20;
    }
    f->City(20 + r.cityDistance, 20, 0);
    f->Act(0);
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << " target " << r.targetDistance << " city "
                                    << r.cityDistance);
    EXPECT_EQ(ChooseOrderBySettings(f->w(), f->e()), r.chosen ? 0 : -1);
    if (r.chosen) {
      EXPECT_EQ(u.destKind, kArriveCapture);
      EXPECT_EQ(u.destUnit, kRefHex);
      EXPECT_EQ(u.destX, 20 + r.cityDistance);
      EXPECT_EQ(u.RouteSteps[0], kOffMap);
    } else {
      EXPECT_EQ(u.destUnit, kRefNothing);
    }
  }
}

TEST_F(Ai, CaptureSkipsFriendlyTakenAndClaimedCitiesAndTakesTheCheapest) {
  UnitRecord& u = Auto(0, 1, 20, 20);
  City(21, 20, 2);  // the ally's
  City(19, 20, 0);  // held by a unit
  Place(120, 3, 19, 20);
  City(20, 22, 0);  // another unit of the army goes to capture it
  UnitRecord& other = Place(3, 1, 30, 30);
  SendTo(3, 20, 22, kArriveCapture);
  City(24, 20, 0);
  City(14, 20, 0);
  Terrain(15, 20) = test::kForest;  // dearer to reach than the city at 24
  Act(0);
  ASSERT_EQ(EnemyCityWithin(w(), e(), 4), 0);
  ASSERT_EQ(ChooseEnemyCityInRange(w(), e(), u.x, u.y, 6), 0);
  EXPECT_EQ(u.destKind, kArriveCapture);
  EXPECT_EQ(u.destX, 24);
  EXPECT_EQ(u.destY, 20);
  EXPECT_EQ(other.destX, 20);
  // Only friendly cities near: nothing.
  UnitRecord& far = Auto(1, 1, 50, 50);
  City(51, 50, 1);
  Act(1);
  EXPECT_EQ(EnemyCityWithin(w(), e(), 3), -1);
  EXPECT_EQ(ChooseEnemyCityInRange(w(), e(), far.x, far.y, 3), -1);
}

TEST_F(Ai, TargetListsKeepTheirSpacingAndCountNeutralCitiesAsEnemies) {
  Hq(0, 1, 5, 5);
  Hq(1, 1, 7, 5);   // within 4 of the first: not listed
  Hq(2, 1, 20, 5);
  City(8, 5, 1);    // own, near the headquarters
  City(11, 5, 0);   // neutral but within 10 of the headquarters
  City(30, 30, 1);
  City(50, 50, 1);  // no enemy near
  City(23, 30, 0);  // 7 from (30, 30)
  City(22, 29, 0);  // 8 from it
  City(27, 30, 2);  // the ally's
  City(34, 30, 3);
  City(35, 30, 0);  // within 4 of (34, 30)
  Place(120, 3, 14, 5);  // threats: 9 from the headquarters
  Place(121, 3, 15, 5);  // 10: not
  Place(60, 2, 6, 6);    // the ally's
  Place(160, 4, 5, 8);
  AiBuildTargetLists(w(), e());
  EXPECT_TRUE(e().ai.planReady);

  auto expectList = [&](int army, int list, std::initializer_list<std::pair<int, int>> want) {
    SCOPED_TRACE(testing::Message() << "army " << army << " list " << list);
    int i = 0;
    for (auto [x, y] : want) {
      EXPECT_EQ(Entry(army, list, i).x, x);
      EXPECT_EQ(Entry(army, list, i).y, y);
      ++i;
    }
    EXPECT_EQ(Count(army, list), i);
  };
  expectList(1, kAiListHeadquarters, {{5, 5}, {20, 5}});
  expectList(1, kAiListEnemyCities, {{23, 30}, {34, 30}});
  expectList(1, kAiListFrontier, {{8, 5}, {30, 30}});
  expectList(1, kAiListThreats, {{14, 5}, {5, 8}});
  // Army 3 has no headquarters: no threats, and enemy cities at any distance.
  expectList(3, kAiListHeadquarters, {});
  expectList(3, kAiListThreats, {});
  // (27, 30) is the ally's of army 1, an enemy of army 3; (30, 30) lies
  // within 4 of it.
  expectList(3, kAiListEnemyCities, {{27, 30}, {35, 30}});
  expectList(3, kAiListFrontier, {{34, 30}});

  // The next hour starts the lists again.
  Terrain(23, 30) = test::kPlain;
  BuildFacilityList(w().cities, w().map);
  AiBuildTargetLists(w(), e());
  expectList(1, kAiListEnemyCities, {{34, 30}});
}

TEST_F(Ai, ATargetListHoldsTwentyEntries) {
  Hq(0, 1, 5, 5);
  for (int x = 2; x <= 62; x += 5) {
    City(x, 50, 1);
    City(x, 46, 0);
    City(x, 54, 0);
  }
  AiBuildTargetLists(w(), e());
  EXPECT_EQ(Count(1, kAiListEnemyCities), kAiListEntries);
  EXPECT_EQ(Count(1, kAiListFrontier), 13);
}

TEST(AiTables, AnArmyThreeTimesAnothersSizeGoesForItsHeadquarters) {
  struct Row {
    int weakArmy, weakUnits;
    bool weakActive, targeted;
  };
  const Row rows[] = {
      {3, 3, true, true},
      {3, 4, true, false},   // more than a third
      {3, 0, true, false},   // no units
      {2, 1, true, false},   // the ally
      {3, 3, false, false},  // not active: no headquarters listed, the list stays
  };
  for (const Row& r : rows) {
    auto f = Fresh();
    f->Hq(0, 1, 5, 5);
    f->Hq(ArmyFirstUnit(r.weakArmy), r.weakArmy, 50, 50);
    f->City(30, 30, 1);
    f->City(33, 30, 0);
    for (int a = 1; a <= kArmyCount; ++a) f->e().Army(a)->liveUnits = 20;
    f->e().Army(1)->liveUnits = 9;
    f->e().Army(r.weakArmy)->liveUnits = static_cast<uint8_t>(r.weakUnits);
    if (!r.weakActive) f->e().Army(r.weakArmy)->status = kArmyDestroyed;
    AiBuildTargetLists(f->w(), f->e());
    SCOPED_TRACE(testing::Message() << "army " << r.weakArmy << " units " << r.weakUnits);
    const AiHex first = f->Entry(1, kAiListEnemyCities, 0);
    EXPECT_EQ(first.x, r.targeted ? 50 : 33);
    if (!r.targeted) continue;
    // An assault unit goes there first.
    UnitRecord& u = f->Auto(1, 1, 28, 28, test::kAssaultType);
    f->NoRandomBranches();
    f->Act(1);
    AiUnitStep(f->w(), f->e());
    EXPECT_EQ(u.aiMode, kAiModeAssault);
    EXPECT_EQ(u.target, kRefHex);
    EXPECT_EQ(u.targetX, 50);
    EXPECT_EQ(u.targetY, 50);
  }
}

TEST(AiTables, AUnitThatFindsNoTargetSeeksACarrier) {
  struct Row {
    int type;
    bool enemyCity, reachable;
    uint8_t mode;
  };
  const Row rows[] = {
      {test::kAssaultType, false, false, kAiModeSeekCarrier},
      {test::kAssaultType, true, false, kAiModeSeekCarrier},
      {test::kStrikeType, true, false, kAiModeSeekCarrierStrike},
      {test::kAssaultType, true, true, kAiModeAssault},
      {test::kStrikeType, true, true, kAiModeStrike},
  };
  for (const Row& r : rows) {
    auto f = Fresh();
    f->Hq(0, 1, 5, 5);
    f->City(20, 20, 1);
    if (!r.reachable) f->OnlyPassable({{10, 10}, {11, 10}, {5, 5}});
    if (r.enemyCity) f->City(40, 40, 0);
    UnitRecord& u = f->Auto(1, 1, 10, 10, r.type);
    AiBuildTargetLists(f->w(), f->e());
    f->NoRandomBranches();
    f->Act(1);
    AiUnitStep(f->w(), f->e());
    SCOPED_TRACE(testing::Message() << "type " << r.type << " city " << r.enemyCity << " reachable "
                                    << r.reachable);
    EXPECT_EQ(u.aiMode, r.mode);
    EXPECT_EQ(u.target, r.reachable ? kRefHex : kRefNothing);
    if (r.reachable) {
      EXPECT_EQ(u.targetX, 40);
    }
  }
}

TEST_F(Ai, ASeekingUnitGoesNextToAnOwnBaseWhereAnIdleCarrierCanTakeIt) {
  City(20, 20, 1, 1);  // type 1: air and sea base
  UnitRecord& u = Auto(0, 1, 10, 10);
  u.aiModeSet = 1;
  u.aiMode = kAiModeSeekCarrier;
  e().ai.planReady = true;
  // No carrier: the unit stays where it is.
  Act(0);
  AiRunMode(w(), e());
  EXPECT_EQ(u.aiMode, kAiModeIdle);
  EXPECT_EQ(u.target, kRefNothing);

  // An idle automatic carrier of the carrier type (not an air unit).
  UnitRecord& k = Auto(5, 1, 30, 30, test::kCarrierAiType, test::kCarrierWeapon);
  k.carryClasses = 0x01;
  u.aiMode = kAiModeSeekCarrier;
  rng.Push(kNbE);  // the neighbour east of the base
  AiRunMode(w(), e());
  EXPECT_EQ(u.aiMode, kAiModeIdle);
  EXPECT_EQ(u.target, kRefHex);
  EXPECT_EQ(u.targetX, 21);
  EXPECT_EQ(u.targetY, 20);
  EXPECT_EQ(u.orderKind, 4);
  EXPECT_EQ(e().ai.seaBase[0].x, 20);
  EXPECT_TRUE(e().ai.airBase[0].Empty());

  // The neighbour drawn is taken: the mode is chosen again.
  UnitRecord& v = Auto(1, 1, 12, 10);
  v.aiModeSet = 1;
  v.aiMode = kAiModeSeekCarrier;
  Place(130, 3, 21, 20);
  rng.Push(kNbE);
  Act(1);
  AiRunMode(w(), e());
  EXPECT_EQ(v.aiModeSet, 0);
  EXPECT_EQ(v.target, kRefNothing);

  // The carrier with no cargo goes to the recorded base once a unit boards.
  k.aiModeSet = 1;
  k.aiMode = kAiModeCarrier;
  Act(5);
  AiRunMode(w(), e());
  EXPECT_EQ(k.aiModeSet, 0);  // nobody boarding
  u.action = kActionBoard;
  k.aiModeSet = 1;
  AiRunMode(w(), e());
  EXPECT_EQ(k.target, kRefHex);
  EXPECT_EQ(k.targetX, 20);
  EXPECT_EQ(k.targetY, 20);
  // With cargo it sails for an enemy port and unloads there.
  k.target = kRefNothing;
  k.cargo[0] = UnitRefOf(7);
  City(40, 40, 0, 1);
  City(44, 40, 0, 0);  // no base
  AiRunMode(w(), e());
  EXPECT_EQ(k.targetX, 40);
  EXPECT_EQ(k.orderKind, 3);
}

TEST(AiTables, NearestSupplyUnitCountsABusyOneThreeHexesFarther) {
  struct Row {
    int nearD, farD;
    bool nearBusy;
    int wantD;
    bool wantNear;
  };
  const Row rows[] = {
      {2, 4, false, 2, true},
      {2, 4, true, 4, false},   // 2 + 3 = 5
      {2, 5, true, 5, true},    // a tie: the earlier unit
      {2, 6, true, 5, true},
  };
  for (const Row& r : rows) {
    auto f = Fresh();
    f->Auto(0, 1, 20, 20);
    UnitRecord& n = f->Place(1, 1, 20 + r.nearD, 20, test::kTruckWeapon);
    f->Place(2, 1, 20 - r.farD, 20, test::kTruckWeapon);
    f->Place(120, 3, 21, 20, test::kTruckWeapon);  // another army's
    if (r.nearBusy) n.destUnit = UnitRefOf(9);
    f->Act(0);
    int d = 0;
    SCOPED_TRACE(testing::Message() << "near " << r.nearD << " far " << r.farD << " busy " << r.nearBusy);
    EXPECT_EQ(NearestSupplyUnit(f->w(), f->e(), test::kTruckType, d), r.wantNear ? 1 : 2);
    EXPECT_EQ(d, r.wantD);
  }
  auto f = Fresh();
  f->Auto(0, 1, 20, 20);
  f->Act(0);
  int d = -7;
  EXPECT_EQ(NearestSupplyUnit(f->w(), f->e(), test::kTruckType, d), -1);
  EXPECT_EQ(d, -7);
}

TEST(AiTables, SupplyDestinationByWhatLiesAround) {
  enum Want { kNone, kNowHere, kToCity, kToTruck, kNowFromTruck, kToCarrier };
  struct Row {
    const char* what;
    int cityD;        // own city at this distance east (-1 none)
    bool cityTaken;   // a unit without move bit 3 holds it
    int occupiedOk;
    int truckD;       // supply truck west (-1 none)
    bool nextToBit;   // the unit has move bit 3
    int carrierD;     // carrier north-east row (-1 none)
    int needs;
    Want want;
    int carrierRoom = 8;  // its free capacity; the unit's size is 2
  };
  const Row rows[] = {
      {"on its city", 0, false, 1, -1, false, -1, kServiceFuel, kNowHere},
      {"city in range", 3, false, 1, -1, false, -1, kServiceFuel, kToCity},
      {"city out of range", 9, false, 1, -1, false, -1, kServiceFuel, kNone},
      {"no need", 3, false, 1, -1, false, -1, 0, kNone},
      {"taken city, strict", 3, true, 1, -1, false, -1, kServiceFuel, kNone},
      {"taken city, lenient", 3, true, 0, -1, false, -1, kServiceFuel, kToCity},
      {"truck nearer", 3, false, 1, 2, false, -1, kServiceFuel, kToTruck},
      {"truck as near", 3, false, 1, 3, false, -1, kServiceFuel, kToCity},
      {"truck next to it", -1, false, 1, 1, true, -1, kServiceAmmo, kNowFromTruck},
      {"truck no repair", -1, false, 1, 2, false, -1, kServiceRepair, kNone},
      {"carrier as near", 3, false, 1, -1, false, 3, kServiceFuel, kToCarrier},
      {"carrier with exactly the room", -1, false, 1, -1, false, 3, kServiceFuel, kToCarrier, 2},
      {"carrier one short of the room", -1, false, 1, -1, false, 3, kServiceFuel, kNone, 1},
  };
  for (const Row& r : rows) {
    auto f = Fresh();
    UnitRecord& u = f->Auto(0, 1, 20, 20);
    u.unitFlags = 0;
    if (r.nextToBit) u.moveBits |= 0x08;
    if (r.cityD >= 0) f->City(20 + r.cityD, 20, 1);
    if (r.cityTaken) f->Place(3, 1, 20 + r.cityD, 20);
    UnitRecord* truck = nullptr;
    if (r.truckD >= 0) truck = &f->Place(1, 1, 20 - r.truckD, 20, test::kTruckWeapon);
    if (r.carrierD >= 0) {
      UnitRecord& k = f->PlaceCarrier(2, 1, 20, 20 - r.carrierD);
      k.carryClasses = 0x01;
      k.freeCapacity = static_cast<uint8_t>(r.carrierRoom);
    }
    f->Act(0);
    SCOPED_TRACE(r.what);
    EXPECT_EQ(ChooseSupplyDestination(f->w(), f->e(), 5, r.needs, r.occupiedOk), r.want == kNone ? -1 : 0);
    switch (r.want) {
      case kNone:
        EXPECT_EQ(u.destUnit, kRefNothing);
        EXPECT_EQ(u.action, kActionNone);
        break;
      case kNowHere:
      case kNowFromTruck:
        EXPECT_EQ(u.action, kActionResupply);
        EXPECT_EQ(u.actionWait, 10);
        EXPECT_EQ(u.moveWait, 0);
        EXPECT_EQ(u.destUnit, kRefNothing);
        break;
      case kToCity:
        EXPECT_EQ(u.destKind, kArriveResupply);
        EXPECT_EQ(u.destUnit, kRefHex);
        EXPECT_EQ(u.destX, 20 + r.cityD);
        break;
      case kToTruck:
        EXPECT_EQ(u.destKind, kArriveResupply);
        EXPECT_EQ(u.destUnit, UnitRefOf(1));
        // The truck comes to meet it.
        EXPECT_EQ(truck->destUnit, UnitRefOf(0));
        EXPECT_EQ(truck->destKind, kArriveMove);
        break;
      case kToCarrier:
        EXPECT_EQ(u.destKind, kArriveBoard);
        EXPECT_EQ(u.destUnit, UnitRefOf(2));
        break;
    }
  }
}

TEST(AiTables, SecondTargetWorthTheCombatMode) {
  struct Row {
    int attack, combatMode;
    bool hq, seen, chosen;
  };
  // The tank's gun fires 2 shots; the value must exceed 80 - 20 x mode.
  const Row rows[] = {
      {20, 2, false, true, false},  // 40
      {21, 2, false, true, true},   // 42
      {20, 2, true, true, true},    // 40 x 3 / 2 against a headquarters
      {30, 1, false, true, false},  // 60
      {11, 3, false, true, true},   // 22 > 20
      {50, 3, false, false, false}, // not seen
  };
  for (const Row& r : rows) {
    auto f = Fresh();
    f->weapons[test::kTankWeapon - 1].attack[0][1] = static_cast<uint8_t>(r.attack);
    f->Reinstall();
    UnitRecord& u = f->Auto(0, 1, 20, 20);
    u.combatMode = static_cast<uint8_t>(r.combatMode);
    u.ammo[1] = 0;
    UnitRecord& t = f->Fighter(120, 3, 27, 20);  // 7 away: within range 3 + 5
    if (r.hq) {
      t.typeIndex = kHeadquartersType;
      f->w().unitTypes.rows[kHeadquartersType].targetClass = 1;
    }
    if (r.seen) t.seenBy = ArmyBit(2);  // seen by the ally
    f->Fighter(121, 3, 29, 20).seenBy = ArmyBit(1);  // out of reach (9)
    f->Act(0);
    SCOPED_TRACE(testing::Message() << "attack " << r.attack << " mode " << r.combatMode);
    EXPECT_EQ(PickSecondTarget(f->w(), f->e()), r.chosen ? 0 : -1);
    EXPECT_EQ(u.destUnit, r.chosen ? UnitRefOf(120) : kRefNothing);
    if (r.chosen) {
      EXPECT_EQ(u.destKind, kArriveAttack);
    }
  }
}

TEST(AiTables, ArrivalDropsNearTargets) {
  struct Row {
    bool automatic;
    uint8_t orderKind, mode;
    int distance;
    int wantTargetX;  // 255 dropped
  };
  const Row rows[] = {
      {true, 0, kAiModeDefend, 2, 255},
      {true, 0, kAiModeDefend, 3, 23},
      {true, 0, kAiModeCarrier, 1, 21},
      {true, 5, kAiModeTransform, 2, 20},  // the target becomes its own hex
      {true, 3, kAiModeDefend, 1, 21},
      {false, 0, kAiModeDefend, 1, 21},
  };
  for (const Row& r : rows) {
    auto f = Fresh();
    UnitRecord& u = f->Auto(0, 1, 20, 20);
    u.unitFlags = r.automatic ? kUnitAutomatic : 0;
    u.aiModeSet = 1;
    u.aiMode = r.mode;
    u.orderKind = r.orderKind;
    u.target = kRefHex;
    u.targetX = static_cast<uint8_t>(20 + r.distance);
    u.targetY = 20;
    f->Act(0);
    AiCheckArrival(f->w(), f->e());
    SCOPED_TRACE(testing::Message() << "order " << int(r.orderKind) << " distance " << r.distance);
    EXPECT_EQ(u.targetX, r.wantTargetX);
    EXPECT_EQ(u.aiModeSet, r.automatic ? 1 : 0);
  }
}

TEST_F(Ai, PatrolGoalIsARandomReachedHexTwoToFourFromTheTarget) {
  UnitRecord& u = Auto(0, 1, 20, 20);
  u.target = kRefHex;
  u.targetX = 2;
  u.targetY = 30;
  // Picks: off the map (x - 5), too near (distance 1), then distance 3.
  for (int v : {0, 5, 6, 5, 8, 5}) rng.Push(v);
  Act(0);
  PickGoalNearTarget(w(), e());
  EXPECT_EQ(u.destKind, kArrivePatrol);
  EXPECT_EQ(u.destUnit, kRefHex);
  EXPECT_EQ(u.destX, 5);
  EXPECT_EQ(u.destY, 30);
  EXPECT_EQ(rng.Remaining(), 0u);

  // A pick the unit cannot reach ends the search.
  UnitRecord& v = Auto(1, 1, 40, 40);
  v.target = kRefHex;
  v.targetX = 40;
  v.targetY = 44;
  Terrain(43, 44) = test::kRock;
  rng.Push(8);
  rng.Push(5);
  Act(1);
  w().routes.CostGridState = 0;
  PickGoalNearTarget(w(), e());
  EXPECT_EQ(v.destUnit, kRefNothing);
  // With a destination unit it keeps its goal.
  v.destUnit = UnitRefOf(0);
  const int before = rng.drawn;
  PickGoalNearTarget(w(), e());
  EXPECT_EQ(rng.drawn, before);
}

TEST_F(Ai, PickersBranchOnTheirRolls) {
  Hq(0, 1, 5, 5);
  City(30, 30, 1);
  City(36, 30, 1);
  City(27, 30, 0);
  City(40, 30, 0);
  UnitRecord& u = Auto(1, 1, 30, 31);
  AiBuildTargetLists(w(), e());
  ASSERT_EQ(Count(1, kAiListFrontier), 2);
  Act(1);
  // Frontier: the 30 % branch draws entry 1; otherwise the cheapest.
  rng.Push(29);
  rng.Push(1);
  EXPECT_EQ(AiPickFrontierCity(w(), e()), 0);
  EXPECT_EQ(u.targetX, 36);
  rng.Push(30);
  EXPECT_EQ(AiPickFrontierCity(w(), e()), 0);
  EXPECT_EQ(u.targetX, 30);
  // The random branch on an empty entry goes on to the cheapest.
  rng.Push(0);
  rng.Push(7);
  EXPECT_EQ(AiPickFrontierCity(w(), e()), 0);
  EXPECT_EQ(u.targetX, 30);
  // The random frontier picker: 70 % nothing.
  u.target = kRefNothing;
  rng.Push(69);
  EXPECT_EQ(AiPickFrontierCityRandom(w(), e()), -1);
  EXPECT_EQ(u.target, kRefNothing);
  rng.Push(70);
  rng.Push(1);
  EXPECT_EQ(AiPickFrontierCityRandom(w(), e()), 0);
  EXPECT_EQ(u.targetX, 36);
  rng.Push(70);
  rng.Push(5);  // an empty entry
  EXPECT_EQ(AiPickFrontierCityRandom(w(), e()), -1);
  // The nearest enemy city: the cheapest to reach, neutral ones included.
  EXPECT_EQ(AiPickNearestEnemyCity(w(), e()), 0);
  EXPECT_EQ(u.targetX, 27);
  EXPECT_EQ(u.targetY, 30);
  // Standing on its own hex never counts: from (27, 30) the next one.
  u.x = 27;
  u.y = 30;
  w().routes.CostGridState = 0;
  EXPECT_EQ(AiPickNearestEnemyCity(w(), e()), 0);
  EXPECT_EQ(u.targetX, 40);
  EXPECT_EQ(rng.Remaining(), 0u);
}

TEST(AiTables, ThreatAndEnemyCityPickersByRoll) {
  enum Picker { kThreat, kEnemyCity };
  struct Row {
    Picker picker;
    std::initializer_list<int> rolls;
    int result, wantX;  // wantX 0: no target
  };
  // Entries: 0 (14, 20) behind rock, unreached; 1 the unit's own hex;
  // 2 (24, 20); 3 (28, 20), farther and dearer than 2; 4 to 19 empty.
  const Row rows[] = {
      {kThreat, {5}, 0, 24},          // not below 5: the nearest reached entry
      {kThreat, {4, 3}, 0, 28},       // the random branch: entry 3
      {kThreat, {4, 0}, -1, 0},       // unreached
      {kThreat, {4, 1}, -1, 0},       // its own hex
      {kThreat, {4, 9}, 0, 24},       // an empty entry: the other branch
      {kEnemyCity, {30}, 0, 24},      // the cheapest reached entry
      {kEnemyCity, {29, 3}, 0, 28},
      {kEnemyCity, {29, 1}, -1, 0},
  };
  for (const Row& r : rows) {
    auto f = Fresh();
    UnitRecord& u = f->Auto(0, 1, 20, 20);
    for (int y = 0; y < kMapHeight; ++y) f->Terrain(16, y) = test::kRock;
    const AiHex hexes[] = {{14, 20}, {20, 20}, {24, 20}, {28, 20}};
    for (int i = 0; i < 4; ++i) {
      f->e().ai.armies[0].list[kAiListThreats][i] = hexes[i];
      f->e().ai.armies[0].list[kAiListEnemyCities][i] = hexes[i];
    }
    for (int v : r.rolls) f->rng.Push(v);
    f->Act(0);
    SCOPED_TRACE(testing::Message() << "picker " << r.picker << " first roll " << *r.rolls.begin());
    const int got = r.picker == kThreat ? AiPickThreat(f->w(), f->e()) : AiPickEnemyCityNearOwn(f->w(), f->e());
    EXPECT_EQ(got, r.result);
    EXPECT_EQ(u.target, r.result == 0 ? kRefHex : kRefNothing);
    if (r.result == 0) {
      EXPECT_EQ(u.targetX, r.wantX);
    }
    EXPECT_EQ(f->rng.Remaining(), 0u);
  }
}

TEST_F(Ai, TransformsWhenOnlyTheOtherFormReachesATarget) {
  // The current form moves on plains only; the other also on forest, and
  // the only enemy city lies beyond a forest belt.
  weapons[test::kTankWeapon - 1].stepCost[test::kForest] = 0;
  weapons[test::kTankAltWeapon - 1].minutesPerHex = 7;
  Reinstall();
  for (int y = 0; y < kMapHeight; ++y) Terrain(25, y) = test::kForest;
  City(30, 20, 0);
  UnitRecord& u = Auto(0, 1, 20, 20);
  u.altWeaponId = test::kTankAltWeapon;
  e().ai.planReady = true;
  NoRandomBranches();
  Act(0);
  AiUnitStep(w(), e());
  EXPECT_EQ(u.aiMode, kAiModeTransform);
  EXPECT_EQ(u.action, kActionTransform);
  EXPECT_EQ(u.actionWait, 7);
  EXPECT_EQ(u.orderKind, 5);
  EXPECT_EQ(u.targetX, 30);
  // The grid held the other form's fill: no routine may reuse it.
  EXPECT_EQ(w().routes.CostGridState, 0);
  // With nothing for either form the transform order is dropped.
  UnitRecord& v = Auto(1, 1, 10, 10);
  v.altWeaponId = test::kTankAltWeapon;
  Terrain(30, 20) = test::kPlain;
  BuildFacilityList(w().cities, w().map);
  AiBuildTargetLists(w(), e());
  NoRandomBranches();
  Act(1);
  AiUnitStep(w(), e());
  EXPECT_EQ(v.orderKind, 0);
  EXPECT_EQ(v.action, kActionNone);
  EXPECT_EQ(v.target, kRefNothing);
}

TEST_F(Ai, AHumanUnitFiringAtWillFiresBack) {
  UnitRecord& u = Fighter(0, 1, 20, 20);
  u.unitFlags = 0;
  u.combatMode = 2;
  UnitRecord& enemy = Fighter(120, 3, 22, 20);
  enemy.seenBy = ArmyBit(1);
  Hit(4);
  Hit(4);
  Act(0);
  const uint8_t before = enemy.strength;
  UnitDecisionStep(w(), e());
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_LT(enemy.strength, before);
  // Fire at will off: it holds fire.
  u.combatMode = 0;
  u.reload[0] = u.reload[1] = 0;
  UnitDecisionStep(w(), e());
  EXPECT_EQ(rec.shown.size(), 1u);
}

// The grid of the unit served before is never taken for the served unit's.
TEST_F(Ai, AServedUnitNeverReadsTheGridOfTheUnitBefore) {
  OnlyPassable({{10, 10}, {11, 10}, {30, 30}, {31, 30}});
  City(31, 30, 1);
  UnitRecord& u = Auto(0, 1, 10, 10, test::kDefendType);
  u.decideWait = 1;
  e().ai.planReady = true;
  e().ai.armies[0].list[kAiListFrontier][0] = AiHex{31, 30};
  // The previous unit's full fill from (30, 30) reaches the city.
  LoadUnitWeaponData(w(), 0, 0);
  ComputeMoveRange(w(), 30, 30, 200, 0, 0);
  w().routes.CostGridState = kCostGridFullFuel;
  ASSERT_TRUE(w().routes.CostGrid[CellIndex(31, 30)] != kCostUnreached);
  NoRandomBranches();
  for (int guard = 0; guard < 10 && u.aiModeSet == 0; ++guard) ServeNextUnit(w(), e());
  ASSERT_EQ(u.aiMode, kAiModeDefend);
  EXPECT_EQ(u.target, kRefNothing);
}

// A mode looking for a new target fills the grid with the full-fuel range
// even when its pickers find nothing to look up, so the capture decision
// after it never reads the unit's own short route fill.
TEST_F(Ai, AModeLookingForATargetLeavesTheFullRangeForTheSettings) {
  City(23, 20, 0);
  UnitRecord& u = Auto(0, 1, 20, 20, test::kDefendType);
  e().ai.planReady = true;
  Act(0);
  AiSetMode(w(), e());
  ASSERT_EQ(u.aiMode, kAiModeDefend);
  u.captureMode = 1;
  // This unit's route fill, limited to one hex.
  LoadActingUnitWeapon(w(), e());
  ComputeOrderCostField(w(), 20, 20, test::kPlainCost, 0, 1);
  w().routes.CostGridState = kCostGridRouteBelowFuel;
  ASSERT_EQ(w().routes.CostGrid[CellIndex(23, 20)], kCostUnreached);
  NoRandomBranches();
  AiRunMode(w(), e());
  EXPECT_EQ(ChooseOrderBySettings(w(), e()), 0);
  EXPECT_EQ(u.destKind, kArriveCapture);
  EXPECT_EQ(u.destX, 23);
  EXPECT_EQ(u.destY, 20);
}

// The same for a search for supply that finds no supply point: a unit low
// on fuel with no own city about still sees the enemy city beside it.
TEST_F(Ai, ASupplySearchLeavesTheFullRangeForTheCaptureAfterIt) {
  City(23, 20, 0);
  UnitRecord& u = Place(0, 1, 20, 20);
  u.supplyMode = 2;
  u.captureMode = 1;
  u.combatMode = 0;
  u.fuel = 20;
  Act(0);
  LoadActingUnitWeapon(w(), e());
  ComputeOrderCostField(w(), 20, 20, test::kPlainCost, 0, 1);
  w().routes.CostGridState = kCostGridRouteBelowFuel;
  ASSERT_EQ(w().routes.CostGrid[CellIndex(23, 20)], kCostUnreached);
  EXPECT_EQ(ChooseOrderBySettings(w(), e()), 0);
  EXPECT_EQ(u.destKind, kArriveCapture);
  EXPECT_EQ(u.destX, 23);
}

// A computer army on a small map: it plans every hour, sends its units for
// the enemy cities near its own, captures them, fights the enemy units it
// meets and resupplies when low.
TEST_F(Ai, AComputerArmyMovesFightsResuppliesAndCaptures) {
  w().settings->linkMode = 0;
  Hq(0, 1, 2, 2).unitFlags = 0;  // the player's headquarters
  Hq(100, 3, 50, 50);
  City(40, 40, 3);
  City(34, 38, 0);  // neutral, near army 3's city
  UnitRecord& assault = Auto(101, 3, 44, 44, test::kAssaultType);
  UnitRecord& striker = Auto(102, 3, 42, 40, test::kStrikeType);
  striker.fuel = 40;  // low: it goes to its city first
  UnitRecord& enemy = Fighter(1, 1, 30, 38);  // the player's unit near the neutral city
  enemy.unitFlags = 0;
  for (int i : {0, 100, 101, 102, 1}) w().unit(i).decideWait = 1;

  int captured = -1, refuelled = -1, fought = -1;
  for (int minute = 0; minute < 600 && !e().Ended(); ++minute) {
    // The player's unit is always seen where it stands.
    enemy.seenBy = enemy.members ? ArmyBit(3) : 0;
    const uint8_t m = e().clock->minute;
    const uint16_t h = e().clock->elapsedHours;
    for (int guard = 0; guard < 400; ++guard) {
      ServeNextUnit(w(), e());
      if (e().Ended() || e().clock->minute != m || e().clock->elapsedHours != h) break;
    }
    if (captured < 0 && CityOwnerOfCode(Terrain(34, 38) & kTerrainCodeMask) == 3) captured = minute;
    if (refuelled < 0 && striker.fuel == striker.maxFuel) refuelled = minute;
    for (const CombatRecord& c : rec.shown)
      if (fought < 0 && w().unit(c.attacker).army == 3) fought = minute;
  }
  EXPECT_FALSE(e().Ended());
  EXPECT_TRUE(e().ai.planReady);
  EXPECT_GE(captured, 60) << "the neutral city was not taken";
  EXPECT_GE(refuelled, 0) << "the low unit was never refuelled";
  EXPECT_GE(fought, 0) << "the computer's units never fired";
  EXPECT_FALSE(assault.x == 44 && assault.y == 44);
  EXPECT_EQ(Count(3, kAiListHeadquarters), 1);
}

}  // namespace
}  // namespace dz
