/*
 * Checks fights between two units on a small scripted world: the byte layout and validity of the
 * battle records, the choice of weapon, the hit chance, and then whole strikes with their losses,
 * ammunition, experience and reports. A fight test places units, makes one of them act, queues the
 * random rolls in the order the fight will draw them, and strikes. It then reads the outcome from
 * the units, from the combat record in the engine and from the recorder. A queue that ends empty
 * proves the number of shots as well as their results. Changes to the weapon catalogue reach the
 * world only through Reinstall().
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/combat.h"
#include "engine/combat_fixture.h"
#include "engine/game_clock.h"
#include "world/hex.h"
#include "world/weapons.h"

namespace dz {
namespace {

using test::CombatFixture;

// The fixture is a base class, so each test gets its own world, recorder and roll queue, and its
// destructor takes the scripted generator out again.
class CombatTest : public ::testing::Test, public CombatFixture {
 protected:
  // Attacker 0 (own army 1) at (10, 10), defender 100 (army 3) at (11, 10).
  void TwoTanks() {
    Fighter(0, 1, 10, 10);
    Fighter(100, 3, 11, 10);
    // StrikeAtCell takes no attacker index; the firing unit is the one made to act here.
    Act(0);
  }
  // Gives the catalogue entry (ids count from 1), not the copy the engine reads. Call Reinstall()
  // after changing it, or the fight uses the old values.
  WeaponRecord& Tank() { return weapons[test::kTankWeapon - 1]; }
};

// ------------------------------------------------------------ records

TEST(CombatRecords, FieldsSitAtTheirWireOffsets) {
  CombatRecord r{};
  r.attacker = 1;
  r.defender = 2;
  r.attackerWeapon = -1;
  r.defenderWeapon = 4;
  r.attackerHit = 9;
  r.distance = 12;
  // Two different bytes, so the checks at 14 and 15 also pin the order: low byte first.
  r.launcherWeapon = 0x1234;
  // The four strength arrays follow a 16-byte head, 16 bytes each: attacker before at 16, after at
  // 32, defender before at 48, after at 64. So attackerAfter[15] is byte 32 + 15 = 47, and the
  // record ends at 80.
  r.attackerBefore[0] = 0xA0;
  r.attackerAfter[15] = 0xA1;
  r.defenderBefore[1] = 0xB0;
  r.defenderAfter[0] = 0xB1;
  uint8_t b[80];
  std::memcpy(b, &r, sizeof b);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1], 2);
  EXPECT_EQ(b[4], 0xFF);
  EXPECT_EQ(b[5], 4);
  EXPECT_EQ(b[8], 9);
  EXPECT_EQ(b[12], 12);
  EXPECT_EQ(b[14], 0x34);
  EXPECT_EQ(b[15], 0x12);
  EXPECT_EQ(b[16], 0xA0);
  EXPECT_EQ(b[47], 0xA1);
  EXPECT_EQ(b[49], 0xB0);
  EXPECT_EQ(b[64], 0xB1);

  // Here the head is 10 bytes and the attacker's strengths fill 10 to 25. Seven targets of 38
  // bytes follow from 26, the centre first, so the record ends at 26 + 7 x 38 = 292 and its last
  // byte is the end of targets[6].after.
  AreaFireRecord a{};
  a.weapon = -1;
  a.six = 6;
  a.shots = 33;
  a.attackerStrength[15] = 7;
  a.targets[0].unit = 5;
  a.targets[1].x = 44;  // SW
  a.targets[6].after[15] = 0xEE;  // SE, the last byte
  uint8_t c[292];
  std::memcpy(c, &a, sizeof c);
  EXPECT_EQ(c[4], 0xFF);
  EXPECT_EQ(c[5], 6);
  EXPECT_EQ(c[9], 33);
  EXPECT_EQ(c[25], 7);
  EXPECT_EQ(c[26], 5);
  EXPECT_EQ(c[26 + 38 + 2], 44);
  EXPECT_EQ(c[291], 0xEE);
}

TEST(CombatRecords, ValidatorsRefuseWhatADisplayCannotHold) {
  struct Case {
    const char* what;
    std::function<void(CombatRecord&)> change;
    bool ok;
  };
  const Case cases[] = {
      {"a fresh record", [](CombatRecord&) {}, true},
      {"no weapon on either side", [](CombatRecord& r) { r.attackerWeapon = r.defenderWeapon = -1; }, true},
      {"attacker index 200", [](CombatRecord& r) { r.attacker = 200; }, false},
      {"defender index 255", [](CombatRecord& r) { r.defender = 255; }, false},
      {"slot 5", [](CombatRecord& r) { r.attackerWeapon = 5; }, false},
      {"slot -2", [](CombatRecord& r) { r.defenderWeapon = -2; }, false},
      {"17 members", [](CombatRecord& r) { r.defenderMembers = 17; }, false},
      {"16 members", [](CombatRecord& r) { r.attackerMembers = 16; }, true},
  };
  for (const Case& c : cases) {
    // A new zeroed record for each case, so a refusal can come only from that case's one change.
    CombatRecord r{};
    c.change(r);
    EXPECT_EQ(IsValidCombatRecord(r), c.ok) << c.what;
  }
  AreaFireRecord a{};
  // 255 is accepted as a unit or coordinate that is not there, while 64 as a coordinate is
  // refused.
  for (AreaFireTarget& t : a.targets) t.unit = t.x = t.y = 255;
  EXPECT_TRUE(IsValidAreaFireRecord(a));
  a.targets[3].x = 64;
  EXPECT_FALSE(IsValidAreaFireRecord(a));
  // Put back to an accepted value first, so that the direction alone causes the next refusal.
  // Directions run from 0 to 5.
  a.targets[3].x = 255;
  a.direction = 6;
  EXPECT_FALSE(IsValidAreaFireRecord(a));
}

// ------------------------------------------------------------ weapon choice

TEST(CombatWeaponChoice, BestWeaponAgainstByAmmunitionRangeFlagsAndValue) {
  struct Case {
    const char* what;
    std::function<void(CombatFixture&, WeaponRecord&, UnitRecord&, UnitRecord&)> setup;
    int distance;
    int minimum;
    int ref;  // -1: the defender's reference
    int slot;
    int value;
  };
  using F = CombatFixture;
  using W = WeaponRecord;
  using U = UnitRecord;
  // A slot's value is attack x shots x power / 10, so the second weapon gives 40 x (1 x 10) / 10 =
  // 40. It takes over whenever the gun's 50 is ruled out or halved to 25. The minimum is compared
  // with attack x shots instead: 100 for the gun, 40 for the other.
  const Case cases[] = {
      {"the gun: 50 x (2 x 5) / 10", [](F&, W&, U&, U&) {}, 1, 0, -1, 0, 50},
      {"no ammunition", [](F&, W&, U& a, U&) { a.ammo[0] = 0; }, 1, 0, -1, 1, 40},
      {"reloading", [](F&, W&, U& a, U&) { a.reload[0] = 2; }, 1, 0, -1, 1, 40},
      {"beyond the second weapon's range", [](F&, W&, U&, U&) {}, 3, 0, -1, 0, 50},
      {"beyond every range", [](F&, W&, U&, U&) {}, 4, 0, -1, -1, 0},
      {"flag bit 0 at distance 1", [](F&, W& r, U&, U&) { r.slotFlags[0] = kSlotNoCloseFire; }, 1, 0, -1, 1, 40},
      {"flag bit 0 at distance 2", [](F&, W& r, U&, U&) { r.slotFlags[0] = kSlotNoCloseFire; }, 2, 0, -1, 0, 50},
      {"minimum met exactly (attack x shots 100)", [](F&, W&, U&, U&) {}, 1, 100, -1, 0, 50},
      {"minimum above both", [](F&, W&, U&, U&) {}, 1, 101, -1, -1, 0},
      {"launching kinds count half", [](F&, W& r, U&, U&) { r.slotKind[0] = 35; }, 1, 0, -1, 1, 40},
      {"a kind with high bits counts by its low six",
       [](F&, W& r, U&, U&) { r.slotKind[1] = 0x40 | 36; }, 2, 0, -1, 0, 50},
      {"ties keep the lower slot",
       [](F&, W& r, U&, U&) {
         // These make slot 1 worth 50 x (2 x 5) / 10 = 50 as well, equal to the gun.
         r.attack[1][1] = 50;
         r.shots[1] = 2;
         r.power[1] = 5;
       },
       1, 0, -1, 0, 50},
      {"a hex is class 6", [](F&, W&, U&, U&) {}, 1, 0, 0, 0, 30},
      {"a target without members", [](F&, W&, U&, U& d) { d.members = 0; }, 1, 0, -1, -1, 0},
      {"a reference past the table", [](F&, W&, U&, U&) {}, 1, 0, 230, -1, 0},
  };
  for (const Case& c : cases) {
    CombatFixture f;
    UnitRecord& a = f.Fighter(0, 1, 10, 10);
    UnitRecord& d = f.Fighter(100, 3, 11, 10);
    // Must come before the setup, which edits the loaded copy in slot 0 directly; loading
    // afterwards could undo the edit.
    ASSERT_EQ(LoadWeaponRecord(f.w(), test::kTankWeapon, 0), 0);
    c.setup(f, f.w().slots.slot[0], a, d);
    int value = -7;
    const int ref = c.ref < 0 ? UnitRefOf(100) : c.ref;
    EXPECT_EQ(BestWeaponAgainst(f.w(), 0, ref, 0, c.distance, c.minimum, &value), c.slot) << c.what;
    // With no weapon chosen, the value left behind is not part of what is checked.
    if (c.slot >= 0) {
      EXPECT_EQ(value, c.value) << c.what;
    }
  }
}

TEST_F(CombatTest, BestWeaponAgainstUnitNeedsSightingAndIgnoresReloadTime) {
  TwoTanks();
  LoadWeaponRecord(w(), test::kTankWeapon, 0);
  // A reload still running separates the two searches: BestWeaponAgainst passes over the gun and
  // takes slot 1, BestWeaponAgainstUnit still names slot 0.
  w().unit(0).reload[0] = 9;
  EXPECT_EQ(combat.BestWeaponAgainstUnit(w(), e(), 0, UnitRefOf(100), 0, 1, 10), -1);  // not seen
  w().unit(100).seenBy = ArmyBit(1);
  EXPECT_EQ(combat.BestWeaponAgainstUnit(w(), e(), 0, UnitRefOf(100), 0, 1, 10), 0);
  EXPECT_EQ(combat.BestWeaponAgainst(w(), e(), 0, UnitRefOf(100), 0, 1, 10), 1);
  // A hex goal needs no sighting.
  EXPECT_EQ(combat.BestWeaponAgainstUnit(w(), e(), 0, kRefHex, 0, 1, 10), 0);
}

// ------------------------------------------------------------ hit chances

TEST(CombatHitChance, LoweredInTurnByDefenceTerrainPackAndSupporterWithAFloorOfOne) {
  struct Case {
    const char* what;
    std::function<void(CombatFixture&)> setup;
    int hit;
    int defenderSupport;
  };
  const Case cases[] = {
      {"attack alone", [](CombatFixture&) {}, 50, 0},
      {"bonuses: - 10 for the defender, + 5 for the attacker",
       [](CombatFixture& f) {
         // A tenth of the experience counts on each side: 50 - 100 / 10 + 50 / 10 = 45.
         f.w().unit(100).experience = 100;
         f.w().unit(0).experience = 50;
       },
       45, 0},
      {"below zero becomes 1",
       [](CombatFixture& f) {
         // 5 - 250 / 10 is -20, raised to 1. The second weapon must be empty, since its value of
         // 40 would beat the weakened gun's 5.
         f.weapons[0].attack[0][1] = 5;
         f.w().unit(0).ammo[1] = 0;
         f.w().unit(100).experience = 250;
       },
       1, 0},
      {"altitude class 2 defence 20 %", [](CombatFixture& f) {
         // Class 2 reads defence[1]: 50 x 80 / 100 = 40. Both tanks share this catalogue entry.
         f.weapons[0].altitudeClass = 2;
         f.weapons[0].defence[1] = 20;
       },
       40, 0},
      {"altitude class 5 has no defence value", [](CombatFixture& f) {
         f.weapons[0].altitudeClass = 5;
         f.weapons[0].defence[3] = 20;
       },
       50, 0},
      {"terrain defence does not cover class 1", [](CombatFixture& f) {
         f.w().landTypes.rows[test::kForest].defencePercent = 30;
         f.Terrain(11, 10) = test::kForest;
       },
       50, 0},
      {"terrain defence covers class 2", [](CombatFixture& f) {
         f.w().landTypes.rows[test::kForest].defencePercent = 30;
         f.Terrain(11, 10) = test::kForest;
         // The gun unit is class 2, for which the tank has no attack value until this line. With
         // it the chance is 50 x 70 / 100 = 35.
         f.weapons[0].attack[0][2] = 50;
         f.w().unit(100).weaponId = test::kGunWeapon;
         f.w().unit(100).typeIndex = test::kGunType;
       },
       35, 0},
      {"pack protection does not stop an unguided kind", [](CombatFixture& f) {
         f.weapons[0].packs[0].ecm = 25;
       },
       50, 0},
      {"pack protection against a guided kind: 40 x 75 %", [](CombatFixture& f) {
         f.weapons[0].packs[0].ecm = 25;
         // Without rounds for the gun, the attacker must use the guided weapon in slot 1.
         f.w().unit(0).ammo[0] = 0;
       },
       30, 0},
      {"then the supporter's 50 %", [](CombatFixture& f) {
         f.weapons[0].packs[0].ecm = 25;
         f.w().unit(0).ammo[0] = 0;
         // Three hexes from the defender, so it helps: 40 x 75 / 100 = 30, then 30 x 50 / 100 =
         // 15. The record names it as index + 1, 105, which leaves 0 to mean no supporter.
         f.Fighter(104, 3, 14, 10, test::kSupportWeapon);
       },
       15, 105},
      {"a supporter 6 hexes away is too far", [](CombatFixture& f) {
         f.w().unit(0).ammo[0] = 0;
         f.Fighter(104, 3, 17, 10, test::kSupportWeapon);
       },
       40, 0},
  };
  for (const Case& c : cases) {
    CombatFixture f;
    f.Fighter(0, 1, 10, 10);
    f.Fighter(100, 3, 11, 10);
    f.Act(0);
    c.setup(f);
    // Comes after the setup because several cases edit the catalogue; this passes the edits on and
    // clears the weapon cache.
    f.Reinstall();
    ASSERT_EQ(ResolveCombat(f.w(), f.e(), 100, 1), 0) << c.what;
    EXPECT_EQ(f.e().combat.attackerHit, c.hit) << c.what;
    EXPECT_EQ(f.e().combat.defenderSupport, c.defenderSupport) << c.what;
    // The defender's record is back in slot 1 after a support search.
    EXPECT_EQ(f.w().gameSlotIds.id[1], f.w().unit(100).weaponId) << c.what;
  }
}

// ------------------------------------------------------------ direct fire

TEST_F(CombatTest, DirectFireOnScriptedRolls) {
  TwoTanks();
  // The attacker's 8 shots at members 0, 1, 2, 3, 0, ...: hits for 5, 3, 5.
  Hit(4);
  Miss();
  Hit(2);
  Miss();
  // The fifth shot is back at member 0, which has 5 of its 10 points left and loses them all.
  Hit(4);
  for (int i = 0; i < 3; ++i) Miss();
  // The defender's 8 shots all miss.
  for (int i = 0; i < 8; ++i) Miss();
  EXPECT_EQ(StrikeAtCell(w(), e(), 0, UnitRefOf(100), 11, 10), 0);
  // The defender fires 2 x 4 = 8 shots although the attacker's hits leave it three members, so
  // return fire counts the members from before the fight.
  EXPECT_EQ(rng.Remaining(), 0u);

  const CombatRecord& r = e().combat;
  EXPECT_EQ(r.attackerWeapon, 0);
  EXPECT_EQ(r.defenderWeapon, 0);
  EXPECT_EQ(r.attackerHit, 50);
  EXPECT_EQ(r.defenderHit, 50);
  EXPECT_EQ(r.distance, 1);
  // Members 4 to 15 are zero. The sum, 0 + 10 + 7 + 10 = 27, is the strength the unit must have
  // afterwards.
  const uint8_t after[16] = {0, 10, 7, 10};
  EXPECT_EQ(std::memcmp(r.defenderAfter, after, 16), 0);
  EXPECT_EQ(std::memcmp(r.attackerBefore, r.attackerAfter, 16), 0);

  const UnitRecord& a = w().unit(0);
  const UnitRecord& d = w().unit(100);
  EXPECT_EQ(d.strength, 27);
  EXPECT_EQ(d.members, 3);
  EXPECT_EQ(a.strength, 40);
  // One attack costs the slot's shots value, 2 rounds, however many members fire; the 8 rolled
  // shots are 2 for each of the 4 members.
  EXPECT_EQ(a.ammo[0], 8);
  EXPECT_EQ(a.reload[0], 4);
  EXPECT_EQ(d.ammo[0], 8);
  EXPECT_EQ(d.reload[0], 4);
  EXPECT_EQ(a.experience, 2);  // it hit
  EXPECT_EQ(d.experience, 0);  // it missed
  // Shown (the own army fights), sent, news of the own attack, tick postponed.
  EXPECT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.sent.size(), 1u);
  ASSERT_EQ(rec.news.size(), 1u);
  const NewsEvent& n = rec.news[0];
  EXPECT_EQ(n.kind, 3);
  EXPECT_EQ(n.unit, 0);
  EXPECT_EQ(n.otherUnit, 100);
  EXPECT_EQ(n.x, 11);
  // The B values are members before the fight and the A values members after it: the defender goes
  // from 4 to 3.
  EXPECT_EQ(n.valueB, 4);
  EXPECT_EQ(n.valueA, 4);
  EXPECT_EQ(n.otherValueB, 4);
  EXPECT_EQ(n.otherValueA, 3);
  EXPECT_EQ(rec.postponed, kAttackTickDelay);
}

TEST_F(CombatTest, ADestroyedDefenderIsRemovedAndItsExperienceGoesToTheAttacker) {
  TwoTanks();
  UnitRecord& d = w().unit(100);
  d.members = 1;
  d.strength = 5;
  d.experience = 120;
  w().unit(0).experience = 248;
  Hit(4);
  // The only member is gone after the first shot, yet the other seven still draw a hit roll. Area
  // fire differs: a shot at an empty member there draws nothing.
  for (int i = 0; i < 7; ++i) Miss();
  for (int i = 0; i < 2; ++i) Miss();  // its return fire: 2 shots x 1 member
  EXPECT_EQ(ExecuteCombat(w(), e(), 100), 0);
  EXPECT_EQ(rng.Remaining(), 0u);
  EXPECT_EQ(d.members, 0);
  EXPECT_EQ(d.army, 0);
  EXPECT_EQ(w().unit(0).experience, 250);  // 248 + 2 + 120 / 50, capped
  // The partner learns the loss (result 3).
  bool lost = false;
  // The recorder fills both lists in the same call, so equal indexes belong to one report.
  for (size_t i = 0; i < rec.reports.size(); ++i)
    lost |= rec.reports[i] == std::make_pair(EngineChange::UnitRecord, 100) && rec.reportDetails[i] == 3;
  EXPECT_TRUE(lost);
}

TEST_F(CombatTest, AFightWithoutAHitGivesTheAttackerOneExperienceAndTheDefenderNone) {
  TwoTanks();
  // 8 shots from each tank. A roll of 100 is the highest that random(101) can give.
  for (int i = 0; i < 16; ++i) Miss();
  EXPECT_EQ(StrikeAtCell(w(), e(), 0, UnitRefOf(100), 11, 10), 0);
  EXPECT_EQ(rng.Remaining(), 0u);
  EXPECT_EQ(w().unit(100).strength, 40);
  EXPECT_EQ(w().unit(0).experience, 1);
  EXPECT_EQ(w().unit(100).experience, 0);
}

TEST_F(CombatTest, AWeaponWithReloadTimeThreeFiresAgainAfterThreeMinutes) {
  Tank().reloadTime[0] = 3;
  Reinstall();
  TwoTanks();
  w().unit(0).ammo[1] = 0;  // only the gun can fire
  // Tells by the ammunition whether the strike took place. A refused strike leaves its rolls
  // queued for the next call, which does no harm because all of them are misses.
  const auto fires = [&] {
    for (int i = 0; i < 16; ++i) Miss();
    const int before = w().unit(0).ammo[0];
    StrikeAtCell(w(), e(), 0, UnitRefOf(100), 11, 10);
    return w().unit(0).ammo[0] < before;
  };
  ASSERT_TRUE(fires());
  EXPECT_EQ(w().unit(0).reload[0], 3);
  for (int minute = 1; minute <= 3; ++minute) {
    // Each rebuild of the queue takes one minute off the reload: 3, 2, 1, 0. The count is checked
    // before the next attempt, because a strike that succeeds sets it again.
    RebuildActionQueue(w(), e());
    EXPECT_EQ(w().unit(0).reload[0], 3 - minute);
    EXPECT_EQ(fires(), minute == 3) << "after minute " << minute;
  }
}

TEST_F(CombatTest, ADestroyedCarrierTakesItsCargoWithIt) {
  TwoTanks();
  UnitRecord& d = w().unit(100);
  d.members = 1;
  d.strength = 5;
  for (int i : {101, 102}) {
    UnitRecord& p = Fighter(i, 3, kOffMap, kOffMap);
    // Carrier and cargo point at each other, so both links are set by hand. The passengers are off
    // the map, and no shot is aimed at them.
    p.carrier = UnitRefOf(100);
    d.cargo[i - 101] = UnitRefOf(i);
  }
  Hit(4);
  // Seven more shots by the attacker and two in return by the single member.
  for (int i = 0; i < 9; ++i) Miss();
  EXPECT_EQ(ExecuteCombat(w(), e(), 100), 0);
  EXPECT_EQ(d.members, 0);
  for (int i : {101, 102}) {
    EXPECT_EQ(w().unit(i).members, 0) << i;
    EXPECT_EQ(w().unit(i).army, 0) << i;
  }
}

TEST_F(CombatTest, NoUsableWeaponIsNoFight) {
  TwoTanks();
  Tank().attack[0][1] = 0;
  Tank().attack[1][1] = 0;
  Reinstall();
  // A copy of the whole record, so that the comparison catches a change to ammunition, reload,
  // experience or any other field.
  const UnitRecord before = w().unit(0);
  EXPECT_EQ(StrikeAtCell(w(), e(), 0, UnitRefOf(100), 11, 10), -1);
  EXPECT_EQ(std::memcmp(&before, &w().unit(0), sizeof before), 0);
  EXPECT_EQ(rng.drawn, 0);
  EXPECT_TRUE(rec.shown.empty());
  // Slots and references out of range do nothing either.
  EXPECT_EQ(StrikeAtCell(w(), e(), 5, UnitRefOf(100), 11, 10), -1);
  EXPECT_EQ(StrikeAtCell(w(), e(), 0, 230, 11, 10), -1);
  // The firer aimed at itself, on its own hex.
  EXPECT_EQ(StrikeAtCell(w(), e(), 0, UnitRefOf(0), 10, 10), -1);
  EXPECT_EQ(std::memcmp(&before, &w().unit(0), sizeof before), 0);
}

TEST_F(CombatTest, AShotAtAnEmptyHexSpendsAmmunitionAndMayWreckAnOwnedCity) {
  Fighter(0, 1, 10, 10);
  Act(0);
  Terrain(12, 10) = static_cast<uint8_t>(kTerrainRoad | CityCode(2, 0));
  // The list is built from the map, so the city must already be in the terrain byte.
  BuildFacilityList(w().cities, w().map);
  // Chance 30 (attack against class 6), up to 4 tries (the reload time).
  rng.Push(100);
  rng.Push(100);
  rng.Push(0);
  EXPECT_EQ(StrikeAtCell(w(), e(), 0, kRefHex, 12, 10), 0);
  EXPECT_EQ(rng.Remaining(), 0u);
  // The roll of 0 wrecks the city and ends the tries; the fourth is not drawn.
  EXPECT_EQ(rng.drawn, 3);
  EXPECT_EQ(w().unit(0).ammo[0], 8);
  EXPECT_EQ(w().unit(0).reload[0], 4);
  // Only the city code changes and the road stays. The map and the facility list must agree, so
  // both are checked.
  EXPECT_EQ(Terrain(12, 10), kTerrainRoad | kFirstCityCode);
  EXPECT_EQ(w().cities.entries[0].code, kFirstCityCode);
  EXPECT_EQ(rec.Count(EngineChange::MapCell, CellIndex(12, 10)), 1);
  EXPECT_EQ(rec.postponed, kAttackTickDelay);

  // A unit of the own army at the hex is not fought; a neutral city is not
  // rolled for.
  Fighter(1, 1, 12, 10);
  // The slot still has its reload of 4 from the first shot, yet 2 more rounds go: the reload does
  // not hold back a shot at a hex where nobody is fought.
  EXPECT_EQ(StrikeAtCell(w(), e(), 0, kRefHex, 12, 10), 0);
  EXPECT_EQ(rng.drawn, 3);
  EXPECT_EQ(w().unit(0).ammo[0], 6);
  EXPECT_EQ(w().unit(1).strength, 40);
}

TEST_F(CombatTest, AnEnemyAtTheShotHexIsFought) {
  Fighter(0, 1, 10, 10);
  Fighter(100, 3, 12, 10);
  Act(0);
  // The call names only the hex, but the army 3 unit standing there becomes the defender, at
  // distance 2 and within the gun's range of 3.
  EXPECT_EQ(StrikeAtCell(w(), e(), 0, kRefHex, 12, 10), 0);
  EXPECT_EQ(e().combat.defender, 100);
  EXPECT_EQ(rec.shown.size(), 1u);
}

}  // namespace
}  // namespace dz
