// The rules at their edges. Every way a carrier leaves the world takes its
// cargo with it, also cargo carried by its cargo: no passenger stays behind
// with members and a carrier reference to a unit that is gone. A roll equal
// to a chance misses and one below hits. A unit of sixteen members fights
// with all of them. A carrier with exactly the room a unit needs takes it.
#include <gtest/gtest.h>

#include <functional>

#include "engine/combat.h"
#include "engine/combat_fixture.h"
#include "engine/game_clock.h"
#include "engine/movement.h"
#include "engine/service.h"
#include "engine/unit_steps.h"
#include "world/hex.h"
#include "world/weapons.h"

namespace dz {
namespace {

using test::CombatFixture;

constexpr int kAreaSlot = CombatFixture::kAreaFireSlot;

void Misses(CombatFixture& f, int n) {
  for (int i = 0; i < n; ++i) f.Miss();
}

// ------------------------------------------------------------ cargo

// The carrier is unit 0 (army 1) at (12, 10) with one member of strength 1;
// units 1 and 2 ride in it, and unit 3 rides in unit 2.
void LoadedCarrier(CombatFixture& f) {
  UnitRecord& k = f.Fighter(0, 1, 12, 10);
  k.members = 1;
  k.strength = 1;
  for (int i : {1, 2}) {
    f.Fighter(i, 1, kOffMap, kOffMap).carrier = UnitRefOf(0);
    k.cargo[i - 1] = UnitRefOf(i);
  }
  f.Fighter(3, 1, kOffMap, kOffMap).carrier = UnitRefOf(2);
  f.w().unit(2).cargo[0] = UnitRefOf(3);
}

TEST(CarrierLoss, EveryPathThatRemovesACarrierRemovesItsCargo) {
  struct Case {
    const char* path;
    std::function<void(CombatFixture&)> run;
  };
  const Case cases[] = {
      {"an aircraft out of fuel",
       [](CombatFixture& f) {
         UnitRecord& k = f.w().unit(0);
         k.moveBits = 0x01;
         k.unitFlags = kUnitAirborne;
         k.fuel = 1;
         RebuildActionQueue(f.w(), f.e());
       }},
      {"killed by the return fire in its own step",
       [](CombatFixture& f) {
         // An engagement fires a weapon that can also fire at a hex: the
         // guided weapon, one shot.
         f.weapons[test::kTankWeapon - 1].attack[1][kClassEmptyHex] = 20;
         f.Reinstall();
         UnitRecord& k = f.w().unit(0);
         k.ammo[0] = 0;
         k.action = kActionEngage;
         k.target = UnitRefOf(100);
         k.targetX = 13;
         k.targetY = 10;
         UnitRecord& d = f.Fighter(100, 3, 13, 10);
         d.ammo[1] = 0;
         d.seenBy = 0xFF;
         // The carrier's shot misses; the defender's first of 8 hits.
         Misses(f, 1);
         f.Hit(0);
         Misses(f, 7);
         f.e().clock->queuePos = 1;
         f.e().queueUnit[0] = 0;
         f.e().queueFlags[0] = kQueueAction;
         ServeNextUnit(f.w(), f.e());
         EXPECT_EQ(f.e().lastStepResult, kStepUnitGone);
       }},
      {"the defender of a fight",
       [](CombatFixture& f) {
         f.Fighter(100, 3, 13, 10).ammo[1] = 0;
         f.w().unit(0).ammo[1] = 0;
         f.Act(100);
         f.Hit(0);
         Misses(f, 7 + 2);
         ExecuteCombat(f.w(), f.e(), 0);
       }},
      {"a target of area fire",
       [](CombatFixture& f) {
         f.GiveTankAreaFire();
         UnitRecord& a = f.Fighter(100, 3, 10, 10);
         a.ammo[kAreaSlot] = 6;
         f.Act(100);
         f.rng.Push(0);  // a hit for 3 of random(5)
         f.rng.Push(3);
         Misses(f, 2);
         StrikeAtCell(f.w(), f.e(), kAreaSlot, kRefHex, 12, 10);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CombatFixture f;
    LoadedCarrier(f);
    c.run(f);
    ASSERT_EQ(f.w().unit(0).members, 0) << "the carrier is gone";
    for (int i : {1, 2, 3}) {
      EXPECT_EQ(f.w().unit(i).members, 0) << "passenger " << i;
      EXPECT_EQ(f.w().unit(i).army, 0) << "passenger " << i;
    }
    for (uint8_t ref : f.w().unit(0).cargo) EXPECT_EQ(ref, 0);
  }
}

// ------------------------------------------------------------ hit rolls

// Each path that rolls random(101) against a chance: the roll given, the
// chance it is compared with, and whether the shot did something.
TEST(HitRolls, ARollEqualToTheChanceMissesAndOneBelowHits) {
  struct Case {
    const char* path;
    int chance;
    std::function<bool(CombatFixture&, int roll)> hits;
  };
  // Attacker 0 (army 1) at (10, 10) and defender 100 (army 3) at (11, 10),
  // guns only: 8 shots each at chance 50.
  const auto twoGuns = [](CombatFixture& f) {
    f.Fighter(0, 1, 10, 10).ammo[1] = 0;
    f.Fighter(100, 3, 11, 10).ammo[1] = 0;
    f.Act(0);
  };
  const Case cases[] = {
      {"direct fire, the attacker's shot", 50,
       [&](CombatFixture& f, int roll) {
         twoGuns(f);
         f.rng.Push(roll);
         Misses(f, 1 + 7 + 8);  // a damage roll of 1, or the next shot's miss
         EXPECT_EQ(ResolveCombat(f.w(), f.e(), 100, 1), 0);
         EXPECT_EQ(f.e().combat.attackerHit, 50);
         return f.e().combat.defenderAfter[0] != 10;
       }},
      {"direct fire, the defender's shot", 50,
       [&](CombatFixture& f, int roll) {
         twoGuns(f);
         Misses(f, 8);
         f.rng.Push(roll);
         Misses(f, 1 + 7);
         EXPECT_EQ(ResolveCombat(f.w(), f.e(), 100, 1), 0);
         EXPECT_EQ(f.e().combat.defenderHit, 50);
         return f.e().combat.attackerAfter[0] != 10;
       }},
      {"area fire at the centre", 20,
       [](CombatFixture& f, int roll) {
         f.GiveTankAreaFire();
         f.Fighter(0, 1, 10, 10).ammo[kAreaSlot] = 6;
         f.Act(0);
         f.Fighter(100, 3, 12, 10);
         f.rng.Push(roll);
         f.rng.Push(103);  // damage 3 of random(5), or a miss
         Misses(f, 1);
         EXPECT_EQ(StrikeAtCell(f.w(), f.e(), kAreaSlot, kRefHex, 12, 10), 0);
         EXPECT_EQ(f.e().areaFire.targets[0].hitChance, 20);
         return f.w().unit(100).strength != 40;
       }},
      {"a shot at an empty hex wrecks an owned city", 30,
       [](CombatFixture& f, int roll) {
         f.Fighter(0, 1, 10, 10);
         f.Act(0);
         f.Terrain(12, 10) = static_cast<uint8_t>(kTerrainRoad | CityCode(2, 0));
         BuildFacilityList(f.w().cities, f.w().map);
         f.rng.Push(roll);
         Misses(f, 3);
         EXPECT_EQ(StrikeAtCell(f.w(), f.e(), 0, kRefHex, 12, 10), 0);
         return f.Terrain(12, 10) == (kTerrainRoad | kFirstCityCode);
       }},
  };
  for (const Case& c : cases) {
    for (int roll : {c.chance - 1, c.chance}) {
      SCOPED_TRACE(testing::Message() << c.path << ", roll " << roll);
      CombatFixture f;
      EXPECT_EQ(c.hits(f, roll), roll < c.chance);
    }
  }
}

// A unit of the largest size, sixteen members, fights with every member:
// its strength is spread over all sixteen places and, with no hit, all
// sixteen are still there after the fight.
TEST(FightMembers, SixteenMembersFightInSixteenPlaces) {
  CombatFixture f;
  f.Fighter(0, 1, 10, 10).ammo[1] = 0;
  UnitRecord& d = f.Fighter(100, 3, 11, 10);
  d.ammo[1] = 0;
  d.members = kWeaponMaxMembers;
  d.strength = 2 * kWeaponMaxMembers + 1;
  f.Act(0);
  Misses(f, 8 + 2 * kWeaponMaxMembers);
  ASSERT_EQ(ExecuteCombat(f.w(), f.e(), 100), 0);
  const CombatRecord& r = f.e().combat;
  EXPECT_EQ(r.defenderBefore[0], 3);
  for (int m = 1; m < kFightMembers; ++m) EXPECT_EQ(r.defenderBefore[m], 2) << "place " << m;
  EXPECT_EQ(d.members, kWeaponMaxMembers);
  EXPECT_EQ(d.strength, 2 * kWeaponMaxMembers + 1);
}

// ------------------------------------------------------------ room

// A tank of size 2 beside a carrier: a carrier with room 2 takes it on its
// own order and when it looks for a carrier beside itself; room 1 does not.
TEST(CarrierRoom, ExactlyTheRoomAUnitNeedsIsEnough) {
  for (int room : {1, 2, 3}) {
    for (bool adjacent : {false, true}) {
      SCOPED_TRACE(testing::Message() << "room " << room << (adjacent ? ", beside" : ", ordered"));
      test::StepsFixture f;
      UnitRecord& p = f.Place(0, 1, 5, 10);
      UnitRecord& k = f.PlaceCarrier(1, 1, 6, 10);
      k.freeCapacity = static_cast<uint8_t>(room);
      p.action = kActionBoard;
      f.Act(0);
      if (adjacent) {
        RunUnitAction(f.w(), f.e());
      } else {
        LoadActingUnitWeapon(f.w(), f.e());
        EXPECT_EQ(BoardCarrier(f.w(), f.e(), UnitRefOf(1)) == 0, room >= 2);
      }
      ASSERT_EQ(f.w().slots.slot[0].size, 2);
      EXPECT_EQ(p.carrier, room >= 2 ? UnitRefOf(1) : 0);
      EXPECT_EQ(k.freeCapacity, room >= 2 ? room - 2 : room);
    }
  }
}

}  // namespace
}  // namespace dz
