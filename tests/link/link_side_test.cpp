// The game's answers to the link session.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/game.h"
#include "game/table_binding.h"
#include "link/session/link_messages.h"
#include "world/tables.h"

namespace dz {
namespace {

UnitRecord PlacedUnit(int army) {
  UnitRecord u{};
  u.members = 1;
  u.weaponId = 1;
  u.army = static_cast<uint8_t>(army);
  u.x = 3;
  u.y = 4;
  u.target = u.destUnit = 255;
  return u;
}

// A unit block from the partner replaces its army's 50 records, and only
// when every record is that army's and the table then passes its check.
TEST(LinkSideOfGame, AnArmysUnitBlockReplacesItsRecordsWhenItPasses) {
  UnitTable& live = *GameTables().files.live.units;
  std::memset(&live, 0, sizeof live);
  const UnitRecord kept = PlacedUnit(1);
  live.units[0] = kept;

  struct Case {
    const char* name;
    UnitRecord record;
    bool taken;
  };
  UnitRecord otherArmy = PlacedUnit(3);
  UnitRecord badType = PlacedUnit(2);
  badType.typeIndex = 255;
  UnitRecord badCarrier = PlacedUnit(2);
  badCarrier.carrier = 1;  // unit 0 does not carry it
  badCarrier.x = badCarrier.y = kOffMap;
  const Case cases[] = {{"another army's unit", otherArmy, false},
                        {"a bad type", badType, false},
                        {"a carrier that does not list it", badCarrier, false},
                        {"a good unit", PlacedUnit(2), true}};
  LinkSideOfGame side;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> units(link::kArmyUnitBytes, 0);
    std::memcpy(&units[88 * 7], &c.record, sizeof c.record);
    const std::vector<uint8_t> m = link::MakeArmyUnitsMessage(2, units.data());
    link::LinkSender from;
    const link::LinkVerdict v = link::ValidateLinkMessage(m.data(), m.size(), from);
    ASSERT_TRUE(v.ok());
    side.OnArmyUnits(1, v.message);
    EXPECT_EQ(live.units[57].InUse(), c.taken);
    EXPECT_EQ(std::memcmp(&live.units[0], &kept, sizeof kept), 0);
  }
}

// The own identity is the live corps header's name and creation stamp.
TEST(LinkSideOfGame, TheOwnIdentityIsTheUserCorpsNameAndStamp) {
  UserCorpsHeader& h = *GameTables().files.live.corps;
  std::memset(&h, 0, sizeof h);
  LinkSideOfGame side;
  uint8_t id[link::kCorpsIdentityBytes] = {};
  EXPECT_FALSE(side.OwnCorpsIdentity(id));  // no corps
  std::memcpy(h.corpsName, "ALPHA", 5);
  std::memcpy(h.userName, "USER", 4);
  const uint8_t stamp[6] = {26, 12, 24, 9, 30, 0};
  std::memcpy(h.creationStamp, stamp, 6);
  ASSERT_TRUE(side.OwnCorpsIdentity(id));
  EXPECT_EQ(std::memcmp(id, "ALPHA\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
  EXPECT_EQ(std::memcmp(id + 16, stamp, 6), 0);
}

}  // namespace
}  // namespace dz
