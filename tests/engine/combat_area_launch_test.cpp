#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/combat.h"
#include "engine/combat_fixture.h"
#include "engine/game_clock.h"
#include "world/hex.h"
#include "world/weapons.h"

namespace dz {
namespace {

using test::CombatFixture;

constexpr int kAreaSlot = CombatFixture::kAreaFireSlot;
constexpr int kLaunchSlot = 3;

class AreaFireTest : public ::testing::Test, public CombatFixture {
 protected:
  AreaFireTest() {
    GiveTankAreaFire();
    UnitRecord& a = Fighter(0, 1, 10, 10);
    a.ammo[kAreaSlot] = 6;
    Act(0);
  }
};

TEST_F(AreaFireTest, ShotsCycleOverTheCentreAndEachNeighbourHasItsOwnChance) {
  // Centre (12, 10): a tank. W (11, 10): a veteran the fire cannot reach
  // (20 - 25 <= 0). E (13, 10): a gun, class 2, which the row cannot hit
  // (attack 0): its chance comes from class 6 but it takes no damage.
  Fighter(100, 3, 12, 10);
  Fighter(101, 3, 11, 10).experience = 250;
  Fighter(102, 3, 13, 10, test::kGunWeapon).moveBits = test::kGroundMove;
  // 1 shot x 4 members x 5 / 7 + 1 = 3 shots at each target.
  Hit(3);
  Miss();
  Hit(4);
  rng.Push(0);  // the gun: hits that do nothing, and no damage roll
  rng.Push(0);
  rng.Push(0);
  EXPECT_EQ(StrikeAtCell(w(), e(), kAreaSlot, kRefHex, 12, 10), 0);
  EXPECT_EQ(rng.Remaining(), 0u);

  const AreaFireRecord& r = e().areaFire;
  EXPECT_EQ(r.shots, 3);
  EXPECT_EQ(r.six, 6);
  EXPECT_EQ(r.distance, 2);
  EXPECT_EQ(r.direction, kDirW);
  EXPECT_EQ(r.weapon, kAreaSlot);
  EXPECT_EQ(r.targets[0].unit, 100);
  EXPECT_EQ(r.targets[0].hitChance, 20);
  const uint8_t after[16] = {7, 10, 6, 10};
  EXPECT_EQ(std::memcmp(r.targets[0].after, after, 16), 0);
  EXPECT_EQ(r.targets[1 + kDirW].unit, 101);
  EXPECT_EQ(r.targets[1 + kDirW].hitChance, 0);
  EXPECT_EQ(r.targets[1 + kDirE].unit, 102);
  EXPECT_EQ(r.targets[1 + kDirE].hitChance, 10);
  EXPECT_EQ(std::memcmp(r.targets[1 + kDirE].before, r.targets[1 + kDirE].after, 16), 0);
  EXPECT_EQ(r.targets[1 + kDirSW].unit, kAreaNoUnit);
  EXPECT_EQ(r.targets[1 + kDirSW].x, 11);  // on the map, empty

  EXPECT_EQ(w().unit(100).strength, 33);
  EXPECT_EQ(w().unit(100).members, 4);
  EXPECT_EQ(w().unit(101).strength, 40);
  EXPECT_EQ(w().unit(102).strength, 40);
  EXPECT_EQ(w().unit(0).ammo[kAreaSlot], 5);
  EXPECT_EQ(w().unit(0).reload[kAreaSlot], 8);
  EXPECT_EQ(w().unit(0).experience, 1);  // one target changed
  EXPECT_EQ(rec.areaShown.size(), 1u);
  EXPECT_EQ(rec.areaSent.size(), 1u);
  ASSERT_EQ(rec.news.size(), 1u);
  EXPECT_EQ(rec.news[0].kind, 3);
  EXPECT_EQ(rec.news[0].otherUnit, 100);
  EXPECT_EQ(rec.news[0].otherValueA, 4);
  EXPECT_EQ(rec.postponed, kAttackTickDelay);
}

TEST_F(AreaFireTest, FireOfAnAlliedArmyIsNotShownWithoutTheOtherBattles) {
  // The firer (army 1) is the ally; the own army is 2 and takes no part.
  w().AllyArmy() = 1;
  w().OwnArmy() = 2;
  Fighter(100, 3, 12, 10);
  Hit(3);
  Miss();
  Hit(4);
  EXPECT_EQ(StrikeAtCell(w(), e(), kAreaSlot, kRefHex, 12, 10), 0);
  EXPECT_TRUE(rec.areaShown.empty());
  EXPECT_TRUE(rec.news.empty());
}

TEST_F(AreaFireTest, ShotsAtEmptyMembersAreSpentAndCyclingFollowsTheFullUnitSize) {
  // Strength 3 over 4 members: 1, 1, 1, 0. A full unit of the gun's
  // weapon has 2 members, so the shots go at members 0, 1, 0.
  weapons[test::kGunWeapon - 1].members = 2;
  weapons[test::kTankWeapon - 1].attack[kAreaSlot][2] = 20;
  Reinstall();
  UnitRecord& g = Fighter(100, 3, 12, 10, test::kGunWeapon);
  g.moveBits = test::kGroundMove;
  g.strength = 3;
  Hit(4);  // member 0 loses its 1 point
  Miss();  // member 1
  // member 0 again: strength 0, spent with no roll
  EXPECT_EQ(StrikeAtCell(w(), e(), kAreaSlot, kRefHex, 12, 10), 0);
  EXPECT_EQ(rng.Remaining(), 0u);
  EXPECT_EQ(rng.drawn, 3);
  EXPECT_EQ(g.strength, 2);
  EXPECT_EQ(g.members, 2);  // members 1 and 2 are left
}

TEST_F(AreaFireTest, NothingAttackedIsNoAreaFireButTheAmmunitionIsSpent) {
  EXPECT_EQ(StrikeAtCell(w(), e(), kAreaSlot, kRefHex, 12, 10), -1);
  EXPECT_EQ(w().unit(0).ammo[kAreaSlot], 5);
  EXPECT_TRUE(rec.areaShown.empty());
  // The firer's own hex is no target.
  EXPECT_EQ(StrikeAtCell(w(), e(), kAreaSlot, kRefHex, 10, 10), -1);
  // Still an attack for the input wait.
  EXPECT_EQ(rec.postponed, 2 * kAttackTickDelay);
}

TEST(AreaFireShots, ShotCountByKind) {
  struct Case {
    int kind;
    int weapon;
    int shots;  // row shots 2, 4 members: 8
  };
  const Case cases[] = {{19, 0, 8 * 5 / 7 + 1}, {32, 0, 8 * 5 / 7 + 1}, {0x40 | 19, 0, 8 * 5 / 7 + 1},
                        {16, 0, 8 / 7 + 1},     {0, -1, 8},            {36, -1, 8}};
  for (const Case& c : cases) {
    CombatFixture f;
    f.Fighter(0, 1, 10, 10);
    AttackRow row{};
    row.kind = static_cast<uint8_t>(c.kind);
    row.shots = 2;
    EXPECT_EQ(ResolveAreaFire(f.w(), f.e(), 0, c.weapon, row, 0, 20, 20, kAreaFireMask), 0);
    EXPECT_EQ(f.e().areaFire.shots, c.shots) << c.kind;
  }
  // At the map's edge the entries off the map say so.
  CombatFixture f;
  f.Fighter(0, 1, 2, 10);
  AttackRow row{};
  ResolveAreaFire(f.w(), f.e(), 0, 0, row, kDirE, 0, 10, kAreaFireMask);
  EXPECT_EQ(f.e().areaFire.targets[1 + kDirW].x, kAreaOffMap);
  EXPECT_EQ(f.e().areaFire.targets[1 + kDirE].x, 1);
}

// ------------------------------------------------------------ launches

class LaunchTest : public ::testing::Test, public CombatFixture {
 protected:
  LaunchTest() {
    WeaponRecord& t = weapons[test::kTankWeapon - 1];
    t.slotKind[kLaunchSlot] = 36;
    t.shots[kLaunchSlot] = 3;
    t.range[kLaunchSlot] = 9;
    t.reloadTime[kLaunchSlot] = 7;
    t.attack[kLaunchSlot][1] = 60;
    t.power[kLaunchSlot] = 6;
    t.shots[kLaunchSlot] = 3;
    Reinstall();
    UnitRecord& l = Fighter(0, 1, 10, 10);
    l.ammo[kLaunchSlot] = 5;
    Act(0);
  }
};

TEST_F(LaunchTest, ALaunchPutsANewUnitInTheFirstFreeLaunchSlotBesideTheLauncher) {
  Fighter(100, 3, 15, 10);
  Fighter(40, 1, 30, 30);  // slot 40 taken
  Fighter(1, 1, 11, 10);   // the hex toward the target taken
  EXPECT_EQ(StrikeAtCell(w(), e(), kLaunchSlot, UnitRefOf(100), 15, 10), 0);
  const UnitRecord& m = w().unit(41);
  ASSERT_EQ(m.members, 12);  // min(8, 3 shots, 5 rounds) x 4 members
  EXPECT_EQ(m.weaponId, 381);
  EXPECT_EQ(m.typeIndex, test::kMissileType);
  EXPECT_EQ(m.army, 1);
  EXPECT_EQ(m.sorties, kLaunchSlot);
  EXPECT_EQ(m.serial, test::kTankWeapon);
  EXPECT_EQ(m.strength, 120);
  EXPECT_EQ(m.fuel, 2 * 9 + 10);
  EXPECT_EQ(m.orderKind, 8);
  EXPECT_EQ(m.target, UnitRefOf(100));
  EXPECT_EQ(m.targetX, 15);
  EXPECT_EQ(m.moveWait, 3);
  EXPECT_EQ(m.decideWait, 10);
  EXPECT_TRUE(m.unitFlags & kUnitAirborne);
  // NE and SE of (10, 10) are equally near; the first in neighbour order wins.
  int nx, ny;
  HexNeighbour(10, 10, kNbNE, nx, ny);
  EXPECT_EQ(m.x, nx);
  EXPECT_EQ(m.y, ny);
  EXPECT_TRUE(Flags(nx, ny) & ArmyBit(1));
  const UnitRecord& l = w().unit(0);
  EXPECT_EQ(l.ammo[kLaunchSlot], 2);
  EXPECT_EQ(l.reload[kLaunchSlot], 7);
  EXPECT_EQ(l.experience, 3);
  EXPECT_EQ(rec.Count(EngineChange::UnitRecord, 41), 1);
  EXPECT_EQ(rec.postponed, kAttackTickDelay);
}

TEST(LaunchKinds, TheWholeKindByteChoosesTheLaunchedWeapon) {
  struct Case {
    int kind;
    int weapon;
    bool sound;
    int shots, ammo, members;
  };
  const Case cases[] = {
      {35, 380, false, 3, 5, 12},        {36, 381, false, 3, 5, 12}, {37, 382, false, 3, 5, 12},
      {38, 383, false, 3, 5, 12},        {39, 384, true, 3, 5, 12},  {0x40 | 36, 380, false, 3, 5, 12},
      {63, 380, false, 10, 20, 16},  // min(8, ...) x 4, at most 16
      {36, 381, false, 10, 1, 4},
  };
  for (const Case& c : cases) {
    CombatFixture f;
    WeaponRecord& t = f.weapons[test::kTankWeapon - 1];
    t.slotKind[kLaunchSlot] = static_cast<uint8_t>(c.kind);
    t.shots[kLaunchSlot] = static_cast<uint8_t>(c.shots);
    f.Reinstall();
    f.Fighter(0, 1, 10, 10).ammo[kLaunchSlot] = static_cast<uint8_t>(c.ammo);
    f.Fighter(100, 3, 15, 10);
    f.Act(0);
    const int slot = LaunchUnitFromWeapon(f.w(), f.e(), 0, kLaunchSlot, UnitRefOf(100), 15, 10);
    ASSERT_EQ(slot, 40) << c.kind;
    const UnitRecord& m = f.w().unit(slot);
    EXPECT_EQ(m.weaponId, c.weapon) << c.kind;
    EXPECT_EQ(m.members, c.members) << c.kind;
    EXPECT_EQ(f.rec.sounds.size(), c.sound ? 1u : 0u) << c.kind;
    // Kind 39 always attacks the hex.
    EXPECT_EQ(m.target, c.sound ? kRefHex : UnitRefOf(100)) << c.kind;
  }
}

TEST_F(LaunchTest, NoLaunchWithoutAFreeSlotACellOrAnythingToLaunch) {
  for (int i = 40; i < 50; ++i) Fighter(i, 1, 30 + i % 5, 30 + i / 5);
  EXPECT_EQ(LaunchUnitFromWeapon(w(), e(), 0, kLaunchSlot, kRefHex, 15, 10), -1);
  EXPECT_EQ(w().unit(0).ammo[kLaunchSlot], 5);
  for (int i = 40; i < 50; ++i) w().unit(i).members = 0;
  // Every neighbour occupied or off the map.
  for (int n = 0; n < 6; ++n) {
    int nx, ny;
    HexNeighbour(10, 10, n, nx, ny);
    Fighter(1 + n, 1, nx, ny);
  }
  EXPECT_EQ(LaunchUnitFromWeapon(w(), e(), 0, kLaunchSlot, kRefHex, 15, 10), -1);
  for (int n = 0; n < 6; ++n) w().unit(1 + n).members = 0;
  // No rounds: no unit without members in a launch slot.
  w().unit(0).ammo[kLaunchSlot] = 0;
  EXPECT_EQ(LaunchUnitFromWeapon(w(), e(), 0, kLaunchSlot, kRefHex, 15, 10), -1);
  EXPECT_EQ(w().unit(40).members, 0);
}

// ------------------------------------------------------------ strikes on arrival

class StrikeTest : public LaunchTest {
 protected:
  // The launched unit 40 of army 1 at (11, 10), launched from the tank's
  // slot 3, with 2 members of 10.
  UnitRecord& Missile(int type = test::kMissileType) {
    UnitRecord& m = Place(40, 1, 11, 10, kMissileWeaponId);
    m.typeIndex = static_cast<uint8_t>(type);
    m.serial = test::kTankWeapon;
    m.sorties = kLaunchSlot;
    m.members = 2;
    m.strength = 20;
    Act(40);
    return m;
  }
  static constexpr int kMissileWeaponId = 380;
};

TEST_F(StrikeTest, ALaunchedUnitStrikesTheUnitAtItsGoalWithTheLaunchersWeapon) {
  UnitRecord& m = Missile();
  m.ammo[0] = 3;
  UnitRecord& d = Fighter(100, 3, 12, 10);
  Hit(5);
  Hit(5);
  for (int i = 0; i < 4; ++i) Miss();  // 3 shots x 2 members
  // The tank cannot fire back at the missile's class (attack 0).
  EXPECT_EQ(combat.AttackAtCell(w(), e(), 12, 10), 0);
  EXPECT_EQ(rng.Remaining(), 0u);
  const CombatRecord& r = e().combat;
  EXPECT_EQ(r.attacker, 40);
  EXPECT_EQ(r.attackerWeapon, kLaunchSlot);
  EXPECT_EQ(r.defenderWeapon, -1);
  EXPECT_EQ(r.defenderHit, 0);
  EXPECT_EQ(r.attackerHit, 60);
  EXPECT_EQ(r.distance, 1);
  EXPECT_EQ(r.launcherWeapon, test::kTankWeapon);
  EXPECT_EQ(d.strength, 28);  // two hits of 6 on members 0 and 1
  EXPECT_EQ(m.experience, 4);  // 2 a hit
  EXPECT_EQ(m.ammo[0], 3);     // the striker's own rounds are not touched
  EXPECT_EQ(rec.shown.size(), 1u);
  EXPECT_FALSE(e().launchedStrike);
}

TEST_F(StrikeTest, AStrikeOnAnOwnedCityMayWreckIt) {
  weapons[test::kTankWeapon - 1].attack[kLaunchSlot][kClassEmptyHex] = 50;
  Reinstall();
  // A roll below the chance of 50 wrecks the city; one equal to it does not.
  for (int roll : {49, 50}) {
    SCOPED_TRACE(roll);
    const bool wrecked = roll < 50;
    Missile();
    Terrain(12, 10) = static_cast<uint8_t>(kTerrainRoad | CityCode(3, 2));
    BuildFacilityList(w().cities, w().map);
    rng.Push(roll);
    EXPECT_EQ(combat.AttackAtCell(w(), e(), 12, 10), 0);
    EXPECT_EQ(rng.Remaining(), 0u);
    EXPECT_EQ(Terrain(12, 10), kTerrainRoad | CityCode(wrecked ? 0 : 3, 2));
    EXPECT_EQ(w().cities.entries[0].code, CityCode(wrecked ? 0 : 3, 2));
  }
}

TEST_F(StrikeTest, AnAreaStrikeAtTheEdgeRollsOnlyForNeighboursOnTheMap) {
  weapons[test::kTankWeapon - 1].attack[kLaunchSlot][kClassEmptyHex] = 50;
  Reinstall();
  UnitRecord& m = Missile(test::kAreaMissileType);
  m.x = 1;
  m.y = 0;
  // Every neighbour of (0, 0) on the map an owned city; the corner plain.
  int owned = 0;
  for (int n = 0; n < 6; ++n) {
    int nx, ny;
    HexNeighbour(0, 0, n, nx, ny);
    if (!OnMapXY(nx, ny)) continue;
    Terrain(nx, ny) = static_cast<uint8_t>(CityCode(2, 0));
    ++owned;
  }
  ASSERT_LT(owned, 6);
  // In neighbour order, rolls of 49 (below the chance of 50: wrecked) and
  // 50 (not) by turns.
  for (int i = 0; i < owned; ++i) rng.Push(i % 2 == 0 ? 49 : 50);
  EXPECT_EQ(combat.AttackAtCell(w(), e(), 0, 0), 0);
  EXPECT_EQ(rng.drawn, owned);
  int rolled = 0;
  for (int n = 0; n < 6; ++n) {
    int nx, ny;
    HexNeighbour(0, 0, n, nx, ny);
    if (OnMapXY(nx, ny)) {
      EXPECT_EQ(Terrain(nx, ny), CityCode(rolled++ % 2 == 0 ? 0 : 2, 0)) << "neighbour " << n;
    }
  }
  // A unit that is no launched unit does not strike.
  Act(0);
  EXPECT_EQ(combat.AttackAtCell(w(), e(), 0, 0), -1);
}

// ------------------------------------------------------------ repeatability

std::vector<uint8_t> SeededFight(uint32_t seed) {
  CombatFixture f;
  WeaponRecord& t = f.weapons[test::kTankWeapon - 1];
  t.slotKind[kAreaSlot] = 32;
  t.attack[kAreaSlot][1] = 30;
  t.power[kAreaSlot] = 5;
  t.shots[kAreaSlot] = 2;
  t.range[kAreaSlot] = 5;
  f.Reinstall();
  f.rng.Seed(seed);
  f.Fighter(0, 1, 10, 10).ammo[kAreaSlot] = 9;
  f.Fighter(100, 3, 11, 10);
  f.Fighter(101, 3, 12, 10);
  f.Fighter(102, 3, 12, 11);
  f.Act(0);
  for (int round = 0; round < 3; ++round) {
    StrikeAtCell(f.w(), f.e(), 0, UnitRefOf(100), 11, 10);
    f.w().unit(0).reload[0] = 0;
    StrikeAtCell(f.w(), f.e(), kAreaSlot, kRefHex, 12, 10);
    f.Act(100);
    if (f.w().unit(100).members != 0) StrikeAtCell(f.w(), f.e(), 0, UnitRefOf(0), 10, 10);
    f.Act(0);
  }
  std::vector<uint8_t> out(sizeof f.w().units + sizeof(CombatRecord) + sizeof(AreaFireRecord));
  std::memcpy(out.data(), &f.w().units, sizeof f.w().units);
  std::memcpy(out.data() + sizeof f.w().units, &f.e().combat, sizeof(CombatRecord));
  std::memcpy(out.data() + sizeof f.w().units + sizeof(CombatRecord), &f.e().areaFire, sizeof(AreaFireRecord));
  return out;
}

TEST(CombatRepeat, ASeededFightRepeatsByteForByte) {
  const std::vector<uint8_t> a = SeededFight(7);
  EXPECT_EQ(a, SeededFight(7));
  EXPECT_NE(a, SeededFight(8));
}

TEST(CombatExperience, ExperienceIsCappedAt250) {
  CombatFixture f;
  UnitRecord& u = f.Place(0, 1, 1, 1);
  u.experience = 245;
  AddUnitExperience(f.w(), 0, 4);
  EXPECT_EQ(u.experience, 249);
  AddUnitExperience(f.w(), 0, 10);
  EXPECT_EQ(u.experience, 250);
  AddUnitExperience(f.w(), 300, 10);  // no such unit: nothing
}

}  // namespace
}  // namespace dz
