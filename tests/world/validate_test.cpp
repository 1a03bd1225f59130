/*
 * Checks the validators for unit tables, unit placement on the map, destroyed armies, cities, unit
 * types and weapon records. Most tests start from data that passes, spoil one thing and compare
 * both the reported fault and the index it was found at. The unit cases run twice, through the
 * plain function and through a checker object that has already seen other tables. Carrier and
 * cargo fields hold a unit's index plus one, with 0 for none, while 255 in a position means off
 * the map.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "world/validate.h"
#include "world/world_fixture.h"

namespace dz {
namespace {

// A table with a carrier (0) holding a passenger (1) and a plain unit (2).
UnitTable GoodTable() {
  // Zeroed slots count as free, so just the three units below are live. The table is returned by
  // value, which lets every case spoil its own copy.
  UnitTable t{};
  auto unit = [&](int i, int x, int y) -> UnitRecord& {
    UnitRecord& u = t.units[i];
    u.army = 1;
    u.members = 3;
    u.weaponId = 4;
    u.typeIndex = 9;
    u.x = static_cast<uint8_t>(x);
    u.y = static_cast<uint8_t>(y);
    u.target = 255;
    u.destUnit = 255;
    return u;
  };
  // The link is written on both sides: cargo value 2 names unit 1, and carrier value 1 names unit
  // 0. The passenger is off the map, as a carried unit must be.
  unit(0, 5, 5).cargo[0] = 2;
  unit(1, 255, 255).carrier = 1;
  unit(2, 7, 7);
  return t;
}

TEST(ValidateUnits, GoodTablePasses) {
  UnitTable t = GoodTable();
  // The second argument is the highest weapon id allowed; id 101 is refused against 100 in the
  // cases below.
  EXPECT_EQ(ValidateUnitTable(t, 100), RecordFault::None);
  UnitTable zero{};
  EXPECT_EQ(ValidateUnitTable(zero, 100), RecordFault::None);  // all slots free
  // A carried unit whose carrier byte a map's unit set-up left 0.
  t.units[1].carrier = 0;
  EXPECT_EQ(ValidateUnitTable(t, 100), RecordFault::None);
}

// Each row spoils the good table in one respect and names the slot to be blamed. Several rows sit
// just past a limit: 17 members, type 60, x 64, pack 4, weapon 101 and reference 201. For broken
// links the index may be the passenger's and not that of the record that was changed: emptying the
// cargo list of unit 0 is reported at unit 1.
TEST(ValidateUnits, BadRecords) {
  struct Case {
    const char* what;
    std::function<void(UnitTable&)> spoil;
    int index;
    RecordFault fault;
  } cases[] = {
      {"army 5", [](UnitTable& t) { t.units[2].army = 5; }, 2, RecordFault::ArmyRange},
      {"live unit of no army", [](UnitTable& t) { t.units[2].army = 0; }, 2, RecordFault::ArmyRange},
      {"17 members", [](UnitTable& t) { t.units[2].members = 17; }, 2, RecordFault::MembersRange},
      {"type 60", [](UnitTable& t) { t.units[2].typeIndex = 60; }, 2, RecordFault::TypeRange},
      {"x 64", [](UnitTable& t) { t.units[2].x = 64; }, 2, RecordFault::Position},
      {"y 200", [](UnitTable& t) { t.units[2].y = 200; }, 2, RecordFault::Position},
      {"only x off", [](UnitTable& t) { t.units[2].x = 255; }, 2, RecordFault::Position},
      {"pack 4", [](UnitTable& t) { t.units[2].pack = 4; }, 2, RecordFault::PackRange},
      {"weapon 0", [](UnitTable& t) { t.units[2].weaponId = 0; }, 2, RecordFault::WeaponRange},
      {"weapon past catalogue", [](UnitTable& t) { t.units[2].weaponId = 101; }, 2, RecordFault::WeaponRange},
      {"alt weapon past catalogue", [](UnitTable& t) { t.units[2].altWeaponId = 0x9000; }, 2, RecordFault::WeaponRange},
      {"target 201", [](UnitTable& t) { t.units[2].target = 201; }, 2, RecordFault::UnitRefRange},
      {"dest 254", [](UnitTable& t) { t.units[2].destUnit = 254; }, 2, RecordFault::UnitRefRange},
      {"cargo 230", [](UnitTable& t) { t.units[2].cargo[4] = 230; }, 2, RecordFault::UnitRefRange},
      {"carrier 201", [](UnitTable& t) { t.units[2].carrier = 201; }, 2, RecordFault::UnitRefRange},
      {"hex target off map", [](UnitTable& t) { t.units[2].target = 0; t.units[2].targetX = 70; }, 2, RecordFault::Position},
      {"carrier does not list it", [](UnitTable& t) { t.units[0].cargo[0] = 0; }, 1, RecordFault::CarrierBackRef},
      {"carried but on the map", [](UnitTable& t) { t.units[1].x = t.units[1].y = 3; }, 1, RecordFault::CarrierBackRef},
      {"carrier is a free slot", [](UnitTable& t) { t.units[0].members = 0; }, 1, RecordFault::CarrierGone},
      {"carrier gone, cargo set up aboard left", [](UnitTable& t) {
         // Unit 0 becomes a free slot but its cargo list still holds unit 1. That leftover entry
         // is why the fault is CarrierGone and not NotAboard, which a unit listed nowhere gets.
         t.units[0].members = 0; t.units[0].army = 0;
         t.units[1].carrier = 0;
       }, 1, RecordFault::CarrierGone},
      {"off the map in no carrier", [](UnitTable& t) { t.units[2].x = t.units[2].y = 255; }, 2, RecordFault::NotAboard},
      {"listed by two carriers", [](UnitTable& t) { t.units[2].cargo[0] = 2; }, 1, RecordFault::CargoTwice},
      {"in another army's slots", [](UnitTable& t) { t.units[2].army = 2; }, 2, RecordFault::ArmySlot},
      {"cargo names a unit not aboard", [](UnitTable& t) { t.units[0].cargo[1] = 3; }, 0, RecordFault::CargoBackRef},
      {"own cargo", [](UnitTable& t) { t.units[2].cargo[0] = 3; }, 2, RecordFault::SelfReference},
      {"own carrier", [](UnitTable& t) { t.units[2].carrier = 3; t.units[2].x = t.units[2].y = 255; }, 2, RecordFault::SelfReference},
      {"carrier loop", [](UnitTable& t) {
         // Units 0 and 1 now carry each other and both lists agree, so the back-reference checks
         // find nothing and only following the chain shows the loop.
         t.units[0].carrier = 2; t.units[0].x = t.units[0].y = 255;
         t.units[1].cargo[0] = 1;
       }, 0, RecordFault::CarrierCycle},
      {"free slot with army 9", [](UnitTable& t) { t.units[150].army = 9; }, 150, RecordFault::ArmyRange},
  };
  for (const auto& c : cases) {
    UnitTable t = GoodTable();
    c.spoil(t);
    // Starts at -1 so that a validator which never writes the index fails the comparison.
    int bad = -1;
    EXPECT_EQ(ValidateUnitTable(t, 100, &bad), c.fault) << c.what << ": " << RecordFaultName(ValidateUnitTable(t, 100));
    EXPECT_EQ(bad, c.index) << c.what;

    // The checker that saw the good table first finds the same fault, and
    // nothing once the record is good again.
    auto checker = std::make_unique<UnitTableChecker>();
    UnitTable good = GoodTable();
    ASSERT_EQ(checker->Check(good, 100), RecordFault::None) << c.what;
    int seen = -1;
    EXPECT_EQ(checker->Check(t, 100, &seen), c.fault) << c.what;
    EXPECT_EQ(seen, c.index) << c.what;
    // Good and spoilt tables alternate on one checker, so anything it remembers from the last
    // table must neither hide a new fault nor keep an old one alive.
    EXPECT_EQ(checker->Check(good, 100), RecordFault::None) << c.what;
    EXPECT_EQ(checker->Check(t, 100), c.fault) << c.what << " (twice)";
  }
}

// Compares the map's army bits with the unit positions. Armies 1 and 3 appear as bits 1 and 4, one
// bit per army, while fog and redraw bits in the same byte must be ignored.
TEST(ValidateUnits, FlagLayerAgainstPositions) {
  UnitTable t = GoodTable();
  t.units[100].army = 3;
  t.units[100].members = 2;
  t.units[100].x = t.units[100].y = 20;
  auto map = std::make_unique<MapGrid>();
  // Rebuilds the whole map, because the cases change it in place and would otherwise inherit each
  // other's damage.
  const auto good = [&] {
    *map = MapGrid{};
    map->flags[CellIndex(5, 5)] = 1 | kFlagFog;
    map->flags[CellIndex(7, 7)] = 1;
    map->flags[CellIndex(20, 20)] = 4 | kFlagRedraw;
  };
  good();
  EXPECT_EQ(ValidateUnitPlacement(t, *map), RecordFault::None);
  // The index has two meanings here: a unit's slot for FlagMissing and SharedHex, a cell's index
  // for StrayFlag. In the last row unit 2 also leaves its old bit behind at (7, 7), yet SharedHex
  // is the fault reported.
  struct Case {
    const char* what;
    std::function<void(UnitTable&, MapGrid&)> spoil;
    int index;
    RecordFault fault;
  } cases[] = {
      {"unit's bit cleared", [](UnitTable&, MapGrid& m) { m.flags[CellIndex(7, 7)] = kFlagFog; }, 2, RecordFault::FlagMissing},
      {"bit on an empty hex", [](UnitTable&, MapGrid& m) { m.flags[CellIndex(9, 9)] = 2; }, CellIndex(9, 9), RecordFault::StrayFlag},
      {"a second army's bit", [](UnitTable&, MapGrid& m) { m.flags[CellIndex(20, 20)] |= 1; }, CellIndex(20, 20), RecordFault::StrayFlag},
      {"destroyed unit's bit left", [](UnitTable& u, MapGrid&) { u.units[100].members = 0; }, CellIndex(20, 20), RecordFault::StrayFlag},
      {"two units on a hex", [](UnitTable& u, MapGrid&) { u.units[2].x = u.units[2].y = 5; }, 2, RecordFault::SharedHex},
  };
  for (const auto& c : cases) {
    // A copy for this case, so the base table stays good for the next one.
    UnitTable spoilt = t;
    good();
    c.spoil(spoilt, *map);
    int bad = -1;
    EXPECT_EQ(ValidateUnitPlacement(spoilt, *map, &bad), c.fault) << c.what;
    EXPECT_EQ(bad, c.index) << c.what;
  }
}

TEST(ValidateUnits, NoUnitsOfADestroyedArmy) {
  UnitTable t = GoodTable();
  // Indexed by army number, so entry 0 belongs to no army.
  uint8_t status[kArmyCount + 1] = {0, 1, 2, 0, 0};  // army 2 destroyed, 3 and 4 not deployed yet
  EXPECT_EQ(ValidateUnitArmies(t, status), RecordFault::None);
  t.units[60].army = 2;  // a destroyed army's free slot
  EXPECT_EQ(ValidateUnitArmies(t, status), RecordFault::None);
  // A single member turns the free slot into a live unit, and that is what makes its army matter.
  t.units[60].members = 1;
  int bad = -1;
  EXPECT_EQ(ValidateUnitArmies(t, status, &bad), RecordFault::ArmyGone);
  EXPECT_EQ(bad, 60);
}

TEST(ValidateUnits, WeaponCheckSkippedWhenCatalogueUnknown) {
  UnitTable t = GoodTable();
  t.units[2].weaponId = 3000;
  // A count of 0 lifts the upper bound, so 3000 passes; 0xFFFF is refused even then.
  EXPECT_EQ(ValidateUnitTable(t, 0), RecordFault::None);
  t.units[2].weaponId = 0xFFFF;
  EXPECT_EQ(ValidateUnitTable(t, 0), RecordFault::WeaponRange);
}

TEST(ValidateCities, Entries) {
  // Codes 24 to 63 are accepted, and the rows try both ends and the value just outside each. The
  // next two fields are the position, where 63 is the last valid coordinate and 255 is not allowed
  // as it is for units.
  struct Case { CityEntry e; RecordFault f; } cases[] = {
      {{24, 0, 0, 150}, RecordFault::None},
      {{63, 63, 63, 0}, RecordFault::None},
      {{23, 1, 1, 0}, RecordFault::CityCode},
      {{64, 1, 1, 0}, RecordFault::CityCode},
      {{30, 64, 1, 0}, RecordFault::Position},
      {{30, 1, 255, 0}, RecordFault::Position},
  };
  for (auto c : cases) EXPECT_EQ(ValidateCityEntry(c.e), c.f) << int(c.e.code);
  CityTable t{};
  t.entries[0] = {40, 3, 3, 10};
  t.entries[2] = {99, 3, 3, 10};  // after the end mark: not read
  EXPECT_EQ(ValidateCityTable(t), RecordFault::None);
  // Entry 1 had code 0 and ended the table. Filling it removes that mark, and it is now the first
  // bad entry found.
  t.entries[1] = {99, 3, 3, 10};
  int bad = -1;
  EXPECT_EQ(ValidateCityTable(t, &bad), RecordFault::CityCode);
  EXPECT_EQ(bad, 1);

  // Each entry holds the code of its cell, road bit aside.
  auto map = std::make_unique<MapGrid>();
  CityTable c{};
  c.entries[0] = {40, 3, 3, 10};
  c.entries[1] = {25, 9, 4, 0};
  // The road bit is set on this cell to show that it is masked off before the codes are compared.
  map->terrain[CellIndex(3, 3)] = 40 | kTerrainRoad;
  map->terrain[CellIndex(9, 4)] = 25;
  EXPECT_EQ(ValidateCityCells(c, *map), RecordFault::None);
  map->terrain[CellIndex(9, 4)] = 33;  // captured on the map, the table not told
  bad = -1;
  EXPECT_EQ(ValidateCityCells(c, *map, &bad), RecordFault::CityCell);
  EXPECT_EQ(bad, 1);
}

TEST(ValidateCatalogues, TypesAndWeapons) {
  UnitTypeTable types{};
  // Row 3 is in use and its class 8 is out of range, so it is the row named.
  types.rows[3].targetClass = 8;
  types.rows[4].classLetter = '-';
  types.rows[4].targetClass = 200;  // unused rows are not read
  int bad = -1;
  EXPECT_EQ(ValidateUnitTypeTable(types, &bad), RecordFault::TargetClass);
  EXPECT_EQ(bad, 3);
  // One record is spoiled field by field, and each bad value is put right before the next, so a
  // single fault is present at a time.
  WeaponRecord w = test::BlankWeapon();
  EXPECT_EQ(ValidateWeaponRecord(w, 10), RecordFault::None);
  w.typeIndex = 60;
  EXPECT_EQ(ValidateWeaponRecord(w, 10), RecordFault::TypeRange);
  w.typeIndex = 1;
  w.members = 17;
  EXPECT_EQ(ValidateWeaponRecord(w, 10), RecordFault::MembersRange);
  // 16 members are allowed. The alternate's id 11 is then one past the bound of 10 passed in.
  w.members = 16;
  w.transformId = 11;
  EXPECT_EQ(ValidateWeaponRecord(w, 10), RecordFault::WeaponRange);
}

}  // namespace
}  // namespace dz
