/*
 * Builds a small in-memory world with ten weapon records and checks how units change form, are
 * destroyed, leave the map, report their loss and fill their movement range. Each test starts from
 * a fresh world, places units by table index and then calls the operations on it. Results are read
 * back from the unit table and the map flags, and from the lists that collect messages, notices
 * and news through the scripted services. References between units are stored as index plus one,
 * so a cargo value of 2 means unit 1.
 */
#include <gtest/gtest.h>

#include <vector>

#include "world/routes.h"
#include "world/unitops.h"
#include "world/world_fixture.h"
#include "world/world_state.h"
#include "support/scripted_services.h"

namespace dz {
namespace {

// Weapon ids of the fixture catalogue.
enum : int { kTank = 1, kTankAlt, kShip, kShipAlt, kTruck, kTruckAltBig, kTruckAltNoBoard,
             kTruckAltOtherBoard, kLandingShip, kTruckAltSmall };

class UnitOps : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = test::NewWorld();
    w_->services = &services_;
    // Weapon ids start at 1, so the record of an id sits at index id - 1 throughout the set-up.
    std::vector<WeaponRecord> recs(10);
    for (int i = 0; i < 10; ++i) recs[i] = test::BlankWeapon(static_cast<uint8_t>(i + 1));
    auto& tank = recs[kTank - 1];
    tank.typeIndex = 10;
    tank.transformId = kTankAlt;
    tank.packs[0].ammo[0] = 30;
    tank.packs[0].ammo[1] = 200;
    tank.packs[0].ammo[2] = 90;
    // Slot 2 is left out of the ammunition sum: 30 + 200 gives the 230 the transform test expects,
    // and the 90 must not appear in it.
    tank.slotFlags[2] = kSlotAmmoUncounted;
    auto& alt = recs[kTankAlt - 1];
    alt.typeIndex = 11;
    alt.transformId = kTank;
    alt.sightDay = 4;
    alt.sightNight = 2;
    alt.members = 5;
    alt.memberStrength = 60;  // 300: kept modulo 256
    alt.packs[0].fuel = 700;
    alt.carryClasses = 0x0C;
    alt.cargoCapacity = 3;
    alt.packs[0].ammo[0] = 1;
    // The two ships turn into each other but carry 4 against 6 per member, so a loaded one may not
    // change. The landing ship also has 4, which makes it the form a loaded kShip can take.
    for (int id : {kShip, kShipAlt}) {
      recs[id - 1].cargoCapacity = id == kShip ? 4 : 6;
      recs[id - 1].transformId = id == kShip ? kShipAlt : kShip;
    }
    // The trucks start with equal boarding class and size. The lines after the loop change one
    // property in each alternate, so a refusal can have only one cause.
    for (int id : {kTruck, kTruckAltBig, kTruckAltNoBoard, kTruckAltOtherBoard, kTruckAltSmall}) {
      recs[id - 1].boardClasses = 2;
      recs[id - 1].size = 2;
    }
    recs[kTruckAltBig - 1].size = 5;
    recs[kTruckAltSmall - 1].size = 1;
    recs[kTruckAltNoBoard - 1].boardClasses = 0;
    recs[kTruckAltOtherBoard - 1].boardClasses = 4;
    recs[kLandingShip - 1].cargoCapacity = 4;
    // The records are packed into the file here, so a later edit to recs would not reach the
    // world.
    files_.files["UNIT.RQA"] = test::WeaponFile(recs);
    files_.Install(*w_);
    // Row 11 is the type index of kTankAlt, so its moveBits are what the unit must show after the
    // transform.
    w_->unitTypes.rows[11].moveBits = 0x14;
    w_->unitTypes.rows[11].modeBits = 0x31;
    services_.showMessage = [this](WorldSide, int id) { messages_.push_back(id); };
    services_.sendUnit = [this](UnitNotice n, int u) { sent_.push_back({n, u}); };
    services_.addNews = [this](int kind, int u, int, int, int) { news_.push_back({kind, u}); };
  }
  // Places a unit of army 1 and sets the weapon it can change into, 0 for none. The reference is
  // to the record in the world's table, so it shows what an operation did afterwards.
  UnitRecord& Unit(int i, int weapon, int alt, int x = 10, int y = 10) {
    UnitRecord& u = test::PlaceUnit(*w_, i, 1, x, y, weapon);
    u.altWeaponId = static_cast<uint16_t>(alt);
    return u;
  }
  std::unique_ptr<WorldState> w_;
  test::ScriptedWorldServices services_;
  test::MemoryFiles files_;
  std::vector<int> messages_;
  std::vector<std::pair<UnitNotice, int>> sent_;
  std::vector<std::pair<int, int>> news_;
};

TEST_F(UnitOps, TransformKeepsStateAndTakesTheNewMaxima) {
  UnitRecord& u = Unit(0, kTank, kTankAlt);
  // Members, fuel and ammunition differ from the new form's record (5, 700 and 1), so a transform
  // that refilled the unit would fail the checks. The pack is non-zero to show that it is reset.
  u.members = 3;
  u.strength = 77;
  u.fuel = 55;
  u.ammo[0] = 9;
  u.reload[1] = 4;
  u.pack = 2;
  u.supplyMode = 3;
  ASSERT_EQ(TransformUnit(*w_, 0), 0);
  EXPECT_EQ(u.weaponId, kTankAlt);
  EXPECT_EQ(u.altWeaponId, kTank);
  EXPECT_EQ(u.members, 3);
  EXPECT_EQ(u.strength, 77);
  EXPECT_EQ(u.fuel, 55);
  EXPECT_EQ(u.ammo[0], 9);
  EXPECT_EQ(u.reload[1], 4);
  EXPECT_EQ(u.typeIndex, 11);
  EXPECT_EQ(u.moveBits, 0x14);
  EXPECT_EQ(u.supplyMode, 3);
  EXPECT_EQ(u.combatMode, 2);
  EXPECT_EQ(u.captureMode, 0);
  EXPECT_EQ(u.sightDay, 4);
  EXPECT_EQ(u.sightNight, 2);
  EXPECT_EQ(u.maxStrength, 300 % 256);
  EXPECT_EQ(u.maxFuel, 700);
  EXPECT_EQ(u.carryClasses, 0x0C);
  // The 3 members still alive count here, not the 5 of the record, so the result is 9 and not 15.
  EXPECT_EQ(u.freeCapacity, 3 * 3);  // capacity per member times members
  EXPECT_EQ(u.pack, 0);
  EXPECT_EQ(u.ammoSum, 230);  // the former weapon's pack 0, counted slots only
  EXPECT_TRUE(w_->map.flags[CellIndex(10, 10)] & kFlagRedraw);
  EXPECT_TRUE(w_->game.gameFlags & kGameFlagMapRefresh);
  EXPECT_EQ(w_->gameSlotIds.id[0], kTankAlt);  // costs of the new form loaded
  EXPECT_TRUE(sent_.empty());                  // not a network game
  // With a link set, the same call also sends a notice. The first transform swapped the two ids,
  // so this one brings the tank back.
  w_->settings->linkMode = 1;
  ASSERT_EQ(TransformUnit(*w_, 0), 0);
  EXPECT_EQ(u.weaponId, kTank);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].first, UnitNotice::Changed);
}

// Runs each case through both the plain check and the one that shows a message. For a carried unit
// the new form must match in boarding classes and size, and a smaller size is refused like a
// larger one. A unit with cargo needs an equal capacity.
TEST_F(UnitOps, TransformRules) {
  struct Case {
    const char* what;
    int weapon, alt;
    bool carried, cargo;
    int result, message;
  } cases[] = {
      {"no alternate", kTank, 0, false, false, -1, 2360},
      {"plain", kTank, kTankAlt, false, false, 0, 0},
      {"carried, same classes and size", kTruck, kTruck, true, false, 0, 0},
      {"carried, alternate cannot board", kTruck, kTruckAltNoBoard, true, false, -1, 2361},
      {"carried, other boarding classes", kTruck, kTruckAltOtherBoard, true, false, -1, 2362},
      {"carried, other size", kTruck, kTruckAltBig, true, false, -1, 2363},
      {"carried, a smaller other form", kTruck, kTruckAltSmall, true, false, -1, 2363},
      {"not carried, other size", kTruck, kTruckAltBig, false, false, 0, 0},
      {"cargo, capacities differ", kShip, kShipAlt, false, true, -1, 2364},
      {"cargo, same capacity", kShip, kLandingShip, false, true, 0, 0},
      {"no cargo, capacities differ", kShip, kShipAlt, false, false, 0, 0},
  };
  for (const auto& c : cases) {
    // The cases share one world, so units, slot ids and messages from the previous case are
    // cleared first.
    w_->ResetGame();
    ResetWeaponSlots(*w_);
    messages_.clear();
    UnitRecord& u = Unit(0, c.weapon, c.alt);
    if (c.carried) {
      Unit(1, kLandingShip, 0, 20, 20);
      test::Board(*w_, 1, 0);
    }
    if (c.cargo) {
      Unit(2, kTruck, 0, 30, 30);
      test::Board(*w_, 0, 2);
    }
    // The unit's present weapon is loaded into slot 0 ahead of CanTransformUnit, and into slot 2
    // ahead of CheckTransformWithMessage.
    ASSERT_EQ(LoadWeaponRecord(*w_, u.weaponId, 0), 0);
    EXPECT_EQ(CanTransformUnit(*w_, 0), c.result) << c.what;
    ASSERT_EQ(LoadWeaponRecord(*w_, u.weaponId, 2), 0);
    EXPECT_EQ(CheckTransformWithMessage(*w_, 0), c.result) << c.what;
    if (c.message) {
      // The list was last cleared before both checks, so a size of 1 means that just one of the
      // two calls showed something.
      ASSERT_EQ(messages_.size(), 1u) << c.what;
      EXPECT_EQ(messages_[0], c.message) << c.what;
    } else {
      EXPECT_TRUE(messages_.empty()) << c.what;
    }
  }
}

TEST_F(UnitOps, TransformWithCargoKeepsFreeCapacity) {
  UnitRecord& ship = Unit(0, kShip, kLandingShip);
  Unit(1, kTruck, 0, 11, 10);
  test::Board(*w_, 0, 1);
  // Capacity 4 times 4 members is 16, less 2 for the truck's size. Both forms have capacity 4, so
  // the 14 must survive instead of being worked out afresh as 16.
  ship.freeCapacity = 4 * 4 - 2;
  ASSERT_EQ(TransformUnit(*w_, 0), 0);
  EXPECT_EQ(ship.freeCapacity, 14);
  EXPECT_EQ(ship.cargo[0], 2);
}

TEST_F(UnitOps, DestroyClearsReferencesAndTheCell) {
  Unit(5, kTank, 0, 12, 12);
  w_->map.flags[CellIndex(12, 12)] |= kFlagFog | kFlagHighlight | kFlagShown;
  UnitRecord& a = Unit(6, kTank, 0, 1, 1);
  // Unit 5 is written as 6. Once it is destroyed, these references and their coordinates must all
  // become 255.
  a.target = 6;
  a.targetX = 12;
  a.targetY = 12;
  a.destUnit = 6;
  a.destX = a.destY = 12;
  UnitRecord& b = Unit(7, kTank, 0, 2, 2);
  // Same hex as the destroyed unit but no unit named, so clearing by coordinates alone would
  // wrongly wipe this order.
  b.target = 0;  // a hex order stays
  b.targetX = 12;
  b.targetY = 12;
  b.destUnit = 0;
  w_->settings->linkMode = 1;
  DestroyUnit(*w_, 5);
  const UnitRecord& d = w_->unit(5);
  EXPECT_EQ(d.members, 0);
  EXPECT_EQ(d.army, 0);
  EXPECT_EQ(d.x, 12);  // the position is kept
  // An exact comparison: the army's bit and kFlagShown must be gone, fog and highlight stay, and
  // the redraw bit is added.
  EXPECT_EQ(w_->map.flags[CellIndex(12, 12)], kFlagFog | kFlagHighlight | kFlagRedraw);
  EXPECT_EQ(a.target, 255);
  EXPECT_EQ(a.targetX, 255);
  EXPECT_EQ(a.destUnit, 255);
  EXPECT_EQ(a.destY, 255);
  EXPECT_EQ(b.target, 0);
  EXPECT_EQ(b.targetX, 12);
  EXPECT_EQ(b.destUnit, 0);
  EXPECT_EQ(w_->game.stockChangeCounter, 1);
  ASSERT_FALSE(sent_.empty());
  EXPECT_EQ(sent_.back(), std::make_pair(UnitNotice::Destroyed, 5));
}

TEST_F(UnitOps, DestroyingACarrierRemovesNestedCargo) {
  Unit(0, kLandingShip, 0, 10, 10);
  Unit(1, kLandingShip, 0, 11, 10);
  Unit(2, kTruck, 0, 12, 10);
  Unit(3, kTruck, 0, 13, 10);
  Unit(4, kTruck, 0, 14, 10);  // not aboard anything
  test::Board(*w_, 0, 1);
  test::Board(*w_, 1, 2);
  test::Board(*w_, 2, 3);  // three levels under unit 0
  // The carrier goes first and its passengers second; the checks look at the state after both
  // calls.
  DestroyUnit(*w_, 0);
  DestroyCarriedUnits(*w_, 0);
  for (int i = 0; i <= 3; ++i) {
    EXPECT_EQ(w_->unit(i).members, 0) << i;
    EXPECT_EQ(w_->unit(i).army, 0) << i;
  }
  EXPECT_EQ(w_->unit(4).members, 4);
  EXPECT_EQ(w_->unit(0).cargo[0], 0);
}

TEST_F(UnitOps, DestroyingAPassengerFreesItsCarrierSpace) {
  UnitRecord& ship = Unit(0, kLandingShip, 0, 10, 10);
  ship.freeCapacity = 16;
  Unit(1, kTruck, 0, 11, 10);
  Unit(2, kTruck, 0, 12, 10);
  test::Board(*w_, 0, 1);
  test::Board(*w_, 0, 2);
  // Written after both boardings, so the start value is 12 whatever Board did. Losing one truck of
  // size 2 must then give 14.
  ship.freeCapacity = 12;
  DestroyUnit(*w_, 1);
  // The value 3 is unit 2, which moved up into the place unit 1 left.
  EXPECT_EQ(ship.cargo[0], 3);  // compacted
  EXPECT_EQ(ship.cargo[1], 0);
  EXPECT_EQ(ship.freeCapacity, 14);
}

TEST_F(UnitOps, TakeOffMapAndFreeCargo) {
  UnitRecord& ship = Unit(0, kLandingShip, 0, 10, 10);
  Unit(1, kLandingShip, 0, 11, 10);
  Unit(2, kTruck, 0, 12, 10);
  test::Board(*w_, 0, 1);
  test::Board(*w_, 1, 2);
  w_->settings->linkMode = 2;
  TakeUnitOffMap(*w_, 0);
  EXPECT_EQ(ship.members, 0);
  // Unlike DestroyUnit, which keeps the position, this call sets the coordinates to 255.
  EXPECT_EQ(ship.x, 255);
  EXPECT_EQ(w_->map.flags[CellIndex(10, 10)], kFlagRedraw);
  FreeCargoRecords(*w_, 0);
  EXPECT_EQ(w_->unit(1).members, 0);
  EXPECT_EQ(w_->unit(2).members, 0);  // the deeper level too
  EXPECT_EQ(ship.cargo[0], 0);
  int released = 0;
  // Other kinds of notice may be in the list, so only the Released ones are counted: units 1 and
  // 2.
  for (auto& s : sent_) released += s.first == UnitNotice::Released;
  EXPECT_EQ(released, 2);
  // A carried unit taken off the map leaves its carrier's list.
  Unit(3, kLandingShip, 0, 20, 20).freeCapacity = 14;
  Unit(4, kTruck, 0, 21, 20);
  test::Board(*w_, 3, 4);
  TakeUnitOffMap(*w_, 4);
  EXPECT_EQ(w_->unit(3).cargo[0], 0);
  EXPECT_EQ(w_->unit(3).freeCapacity, 16);
}

TEST_F(UnitOps, LostNewsByArmy) {
  w_->OwnArmy() = 1;
  w_->PeerArmy() = 2;
  w_->settings->linkMode = 1;
  // Target class 7 is given to type 20, the type of unit 1 below; its loss must produce neither
  // news nor a notice.
  w_->unitTypes.rows[20].targetClass = 7;
  Unit(0, kTank, 0);
  test::PlaceUnit(*w_, 50, 2, 30, 30);
  test::PlaceUnit(*w_, 1, 1, 31, 30).typeIndex = 20;
  PostUnitLostNews(*w_, 0);
  PostUnitLostNews(*w_, 50);
  PostUnitLostNews(*w_, 1);
  ASSERT_EQ(news_.size(), 1u);
  EXPECT_EQ(news_[0], std::make_pair(kNewsUnitLost, 0));
  // The own unit gives local news and a record notice. The peer's unit gives no local news but two
  // notices, with LostNews ahead of LostRecord.
  std::vector<std::pair<UnitNotice, int>> want = {
      {UnitNotice::LostRecord, 0}, {UnitNotice::LostNews, 50}, {UnitNotice::LostRecord, 50}};
  EXPECT_EQ(sent_, want);
}

// A carried unit's loss is news at its carrier's hex (its own x, y say
// "off the map", which the news log refuses).
TEST_F(UnitOps, ACarriedUnitsLossNewsStandsAtItsCarriersHex) {
  w_->OwnArmy() = 1;
  int x = -1, y = -1;
  // Replaces the fixture's handler to catch the coordinates, which that one drops.
  services_.addNews = [&](int, int, int nx, int ny, int) {
    x = nx;
    y = ny;
  };
  Unit(0, kLandingShip, 0, 30, 31);
  Unit(1, kTruck, 0, 31, 31);
  test::Board(*w_, 0, 1);
  ASSERT_FALSE(w_->unit(1).OnMap());
  PostUnitLostNews(*w_, 1);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 31);
}

TEST_F(UnitOps, ActingRangeStartsAtTheOutermostCarrierOnTheMap) {
  UnitRecord& ship = Unit(0, kLandingShip, 0, 30, 30);
  Unit(1, kLandingShip, 0, 31, 30);
  UnitRecord& truck = Unit(2, kTruck, 0, 32, 30);
  test::Board(*w_, 0, 1);
  test::Board(*w_, 1, 2);
  truck.fuel = 3;
  ASSERT_EQ(FillActingUnitRange(*w_, 2), 0);
  EXPECT_EQ(w_->routes.CostGrid[CellIndex(30, 30)], 0);
  EXPECT_TRUE(w_->routes.CostGridState & kCostGridFullFuel);
  // A chain that never reaches the map fills nothing.
  ship.x = ship.y = kOffMap;
  // The first fill left its state and costs behind; the state is cleared by hand, while the
  // failing call itself must set the grid back to unreached.
  w_->routes.CostGridState = 0;
  EXPECT_EQ(FillActingUnitRange(*w_, 2), -1);
  for (uint16_t v : w_->routes.CostGrid) ASSERT_EQ(v, kCostUnreached);
  EXPECT_EQ(w_->routes.CostGridState, 0);
}

}  // namespace
}  // namespace dz
