// Every engine step that changes a shared record reports it: the world is
// copied, one unit is served by the scheduler (or the minute's queue is
// rebuilt) with both change seams recording, and every byte of a unit,
// army, city or map cell that changed must be one that the reports bring to
// the partner (the bytes the frames never carry aside). What a report
// brings is what the partner's handlers write: a unit record also moves its
// army bits and, when it is gone, its carrier's cargo and the references to
// it; a cell change brings the terrain and its city; a destroyed army's
// unit goes with the army; the army records go when the stocks were marked
// changed (at the minute's end) or on their own report.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/combat_fixture.h"
#include "engine/game_clock.h"
#include "engine/victory.h"
#include "link/masked_world.h"
#include "world/hex.h"
#include "world/unitops.h"

namespace dz {
namespace {

using link::test::WorldSnapshot;

struct NoticeLog final : WorldServices {
  std::vector<std::pair<UnitNotice, int>> notices;
  void SendUnit(UnitNotice n, int unit) override { notices.emplace_back(n, unit); }
};

// The parts of the shared records the reports bring to the partner.
struct Covered {
  std::vector<std::array<bool, sizeof(UnitRecord)>> unit = std::vector<std::array<bool, sizeof(UnitRecord)>>(kUnitCount);
  std::vector<bool> terrain = std::vector<bool>(kMapCells), armyBits = std::vector<bool>(kMapCells);
  std::vector<bool> city = std::vector<bool>(kCityMax);
  bool army[kArmyCount + 1] = {};
};

void CoverBytes(Covered& c, int u, size_t from, size_t n) {
  for (size_t k = from; k < from + n; ++k) c.unit[u][k] = true;
}

void CoverCell(Covered& c, const UnitRecord& u) {
  if (u.members != 0 && u.OnMap()) c.armyBits[u.CellIndex()] = true;
}

// The units that aim at unit u or go to it: their target or destination.
void CoverFollowers(Covered& c, const WorldSnapshot& before, int u) {
  const uint8_t ref = UnitRefOf(u);
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& o = before.units.units[i];
    if (o.target == ref) CoverBytes(c, i, offsetof(UnitRecord, target), 3);
    if (o.destUnit == ref) CoverBytes(c, i, offsetof(UnitRecord, destUnit), 3);
    if (o.target == ref || o.destUnit == ref) CoverBytes(c, i, offsetof(UnitRecord, RouteSteps), 1);
  }
}

// A unit's whole record as it now stands, with its old and new cell; one
// that is gone also leaves its carrier and the units that aimed at it.
void CoverUnit(Covered& c, const WorldSnapshot& before, const WorldState& w, int u) {
  if (u < 0 || u >= kUnitCount) return;
  CoverBytes(c, u, 0, sizeof(UnitRecord));
  CoverCell(c, before.units.units[u]);
  CoverCell(c, w.unit(u));
  if (w.unit(u).members != 0) return;
  const int k = UnitIndexOfRef(before.units.units[u].carrier);
  if (k >= 0) {
    CoverBytes(c, k, offsetof(UnitRecord, freeCapacity), 1);
    CoverBytes(c, k, offsetof(UnitRecord, cargo), sizeof(UnitRecord::cargo));
  }
  CoverFollowers(c, before, u);
}

Covered FromReports(const WorldSnapshot& before, const WorldState& w, const EngineState& e,
                    const test::CombatRecorder& rec, const NoticeLog& log, bool stocksMarked) {
  Covered c;
  for (const auto& [change, value] : rec.reports) {
    switch (change) {
      case EngineChange::UnitRecord:
        CoverUnit(c, before, w, value);
        break;
      case EngineChange::UnitTargets:  // a destroyed army's unit
        CoverUnit(c, before, w, value);
        break;
      case EngineChange::TargetMoved:
        CoverFollowers(c, before, value);
        break;
      case EngineChange::MapCell: {
        c.terrain[value] = true;
        const int city = FindCity(before.cities, value % kMapWidth, value / kMapWidth);
        if (city >= 0) c.city[city] = true;
        break;
      }
      case EngineChange::ArmyRecord:
        c.army[value] = true;
        break;
      case EngineChange::QueueRebuilt:  // the partner burns the airborne units' fuel
        for (int i = 0; i < kUnitCount; ++i)
          if ((w.unit(i).moveBits & 3) != 0) CoverBytes(c, i, offsetof(UnitRecord, fuel), 2);
        break;
      case EngineChange::UnitEvent:
      case EngineChange::Clock:
        break;
    }
  }
  for (const auto& n : log.notices) CoverUnit(c, before, w, n.second);
  if (stocksMarked)
    for (int a = 1; a <= kArmyCount; ++a) c.army[a] = c.army[a] || e.Army(a)->status == kArmyActive;
  return c;
}

// The changes no report brings, one line each.
std::vector<std::string> Unreported(const WorldSnapshot& a, const WorldSnapshot& b, const Covered& c) {
  std::vector<std::string> out;
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord &x = a.units.units[i], &y = b.units.units[i];
    if (x.members == 0 && y.members == 0) continue;
    const auto* px = reinterpret_cast<const uint8_t*>(&x);
    const auto* py = reinterpret_cast<const uint8_t*>(&y);
    for (size_t k = 0; k < sizeof(UnitRecord); ++k)
      if (!link::UnitByteUnsent(k) && px[k] != py[k] && !c.unit[i][k])
        out.push_back("unit " + std::to_string(i) + " byte " + std::to_string(k) + ": " + std::to_string(px[k]) +
                      " -> " + std::to_string(py[k]));
  }
  for (int n = 0; n < kMapCells; ++n) {
    if (a.terrain[n] != b.terrain[n] && !c.terrain[n]) out.push_back("terrain of cell " + std::to_string(n));
    if (a.armyBits[n] != b.armyBits[n] && !c.armyBits[n]) out.push_back("army bits of cell " + std::to_string(n));
  }
  for (int n = 0; n < kCityMax; ++n)
    if (std::memcmp(&a.cities.entries[n], &b.cities.entries[n], sizeof(CityEntry)) != 0 && !c.city[n])
      out.push_back("city " + std::to_string(n));
  for (int r = 1; r <= kArmyCount; ++r) {
    const auto* px = reinterpret_cast<const uint8_t*>(&a.armies[r - 1]);
    const auto* py = reinterpret_cast<const uint8_t*>(&b.armies[r - 1]);
    for (size_t k = 0; k < sizeof(ArmyRecord); ++k)
      if (px[k] != py[k] && !c.army[r])
        out.push_back("army " + std::to_string(r) + " byte " + std::to_string(k) + ": " + std::to_string(px[k]) +
                      " -> " + std::to_string(py[k]));
  }
  return out;
}

class ChangeReports : public ::testing::Test, public test::CombatFixture {
 public:
  NoticeLog notices;

  ChangeReports() {
    world->services = &notices;
    // A headquarters for every army far away, so that no army is beaten
    // unless a case takes one away.
    for (int a = 1; a <= kArmyCount; ++a) {
      UnitRecord& hq = Place(ArmyFirstUnit(a) + 39, a, 60, 10 + 10 * a);
      hq.typeIndex = kHeadquartersType;
      hq.moveWait = hq.decideWait = 200;
    }
  }

  // A city of owner (0: a neutral one with its stock) at (x, y), in the
  // city table.
  void City(int x, int y, int owner) {
    Terrain(x, y) = static_cast<uint8_t>(CityCode(owner, 1));
    BuildFacilityList(world->cities, world->map);
  }
  // The gun fires directly at units of class 1 and 2 (its own).
  void DirectGun() {
    WeaponRecord& gun = weapons[test::kGunWeapon - 1];
    gun.slotKind[0] = 4;
    gun.attack[0][2] = 50;
    Reinstall();
  }
  // The scheduler serves unit u with queue flags f in the middle of a
  // minute; f 0: the minute's queue is rebuilt first and its head served.
  void Serve(int u, uint8_t f) {
    std::memset(e().queueUnit, kActionQueueEmpty, kActionQueuePlaces);
    std::memset(e().queueFlags, 0, kActionQueuePlaces);
    e().clock->queuePos = 0;
    if (f != 0) {
      e().clock->queuePos = static_cast<uint8_t>(u + 1);
      e().queueUnit[0] = static_cast<uint8_t>(u);
      e().queueFlags[0] = f;
    }
    ServeNextUnit(w(), e());
  }
};

TEST_F(ChangeReports, EveryStepReportsEveryChangeOfASharedRecord) {
  struct Case {
    const char* name;
    // Sets the world up; the unit served and its queue flags.
    std::function<std::pair<int, uint8_t>(ChangeReports&)> setup;
    // What must have happened, so that a case tests its path.
    std::function<bool(ChangeReports&)> happened;
  };
  const Case cases[] = {
      {"a repair that uses up the last materials",
       [](ChangeReports& f) {
         f.City(5, 5, 1);
         UnitRecord& u = f.Place(0, 1, 5, 5);
         u.strength = 30;
         u.action = kActionResupply;
         f.e().Army(1)->materials = 3;  // a point costs 5
         return std::make_pair(0, kQueueAction);
       },
       [](ChangeReports& f) { return f.e().Army(1)->materials == 0 && f.w().unit(0).strength == 31; }},
      {"a refuelling that uses up the last fuel",
       [](ChangeReports& f) {
         f.City(5, 5, 1);
         UnitRecord& u = f.Place(0, 1, 5, 5);
         u.fuel = 100;
         u.action = kActionResupply;
         f.e().Army(1)->fuel = 30;  // 50 fuel cost 50
         return std::make_pair(0, kQueueAction);
       },
       [](ChangeReports& f) { return f.e().Army(1)->fuel == 0 && f.w().unit(0).fuel == 150; }},
      {"refuelling and rearming from a supply truck, which is paid in experience",
       [](ChangeReports& f) {
         UnitRecord& u = f.Place(0, 1, 5, 5);
         u.fuel = 50;
         u.ammo[0] = 4;
         u.action = kActionResupply;
         f.Place(1, 1, 6, 5, test::kTruckWeapon).moveWait = 3;
         return std::make_pair(0, kQueueAction);
       },
       [](ChangeReports& f) { return f.w().unit(1).experience == 1 && f.e().Army(1)->fuel < 1000; }},
      {"replenishment in an own city",
       [](ChangeReports& f) {
         f.City(5, 5, 1);
         UnitRecord& u = f.Place(0, 1, 5, 5);
         u.members = 3;
         u.strength = 30;
         u.action = kActionResupply;
         return std::make_pair(0, kQueueAction);
       },
       [](ChangeReports& f) { return f.w().unit(0).members == 4 && f.e().Army(1)->materials < 1000; }},
      {"the capture of a neutral city that pays its stock",
       [](ChangeReports& f) {
         f.City(5, 5, 0);
         f.Place(0, 1, 5, 5).action = kActionCapture;
         return std::make_pair(0, kQueueAction);
       },
       [](ChangeReports& f) { return CityOwnerOfCode(f.Terrain(5, 5) & kTerrainCodeMask) == 1 && f.e().Army(1)->funds > 1000; }},
      {"an army's city taken from it",
       [](ChangeReports& f) {
         f.City(5, 5, 3);
         f.Place(0, 1, 5, 5).action = kActionCapture;
         return std::make_pair(0, kQueueAction);
       },
       [](ChangeReports& f) { return CityOwnerOfCode(f.w().cities.entries[0].code) == 1; }},
      {"direct fire with losses on both sides",
       [](ChangeReports& f) {
         f.DirectGun();
         UnitRecord& a = f.Fighter(0, 1, 10, 10, test::kGunWeapon);
         a.action = kActionEngage;
         a.orderKind = 7;
         a.target = UnitRefOf(100);
         f.Fighter(100, 3, 11, 10, test::kGunWeapon).seenBy = ArmyBit(1);
         // Two hits of 5 on either side in its 8 shots.
         for (int side = 0; side < 2; ++side) {
           f.Hit(4);
           f.Hit(4);
           for (int i = 0; i < 6; ++i) f.Miss();
         }
         return std::make_pair(0, kQueueAction);
       },
       [](ChangeReports& f) { return f.w().unit(100).strength < 40 && f.w().unit(0).strength < 40; }},
      {"direct fire that destroys a carrier with its cargo",
       [](ChangeReports& f) {
         f.DirectGun();
         UnitRecord& a = f.Fighter(0, 1, 10, 10, test::kGunWeapon);
         a.action = kActionEngage;
         a.target = UnitRefOf(100);
         f.w().unitTypes.rows[test::kCarrierType].targetClass = 1;
         UnitRecord& k = f.PlaceCarrier(100, 3, 11, 10);
         k.moveBits = test::kGroundMove;
         k.members = 1;
         k.strength = 1;
         k.seenBy = ArmyBit(1);
         f.Place(101, 3, 12, 10);
         test::Board(f.w(), 100, 101);
         f.Place(102, 3, 13, 10).target = UnitRefOf(100);
         for (int i = 0; i < 8; ++i) f.Hit(4);  // the gun's 8 shots; the carrier has no weapon
         return std::make_pair(0, kQueueAction);
       },
       [](ChangeReports& f) { return f.w().unit(100).members == 0 && f.w().unit(101).members == 0; }},
      {"area fire on a unit weaker than its members, which takes no hit",
       [](ChangeReports& f) {
         WeaponRecord& gun = f.weapons[test::kGunWeapon - 1];
         gun.slotKind[0] = kKindAreaA;
         gun.attack[0][1] = 0;  // aimed at the hex: no hit on a class 1 unit
         f.Reinstall();
         UnitRecord& a = f.Fighter(0, 1, 10, 10, test::kGunWeapon);
         a.action = kActionEngage;
         a.target = kRefHex;
         a.targetX = 12;
         a.targetY = 10;
         UnitRecord& t = f.Fighter(100, 3, 12, 10);
         t.strength = 3;  // spread over its four members: three survive
         return std::make_pair(0, kQueueAction);
       },
       [](ChangeReports& f) { return !f.rec.areaSent.empty() && f.w().unit(100).members == 3; }},
      {"fuel running out in the air, with a passenger aboard",
       [](ChangeReports& f) {
         UnitRecord& k = f.PlaceCarrier(5, 1, 20, 20);
         k.moveBits = 0x01;
         k.unitFlags = kUnitAirborne;
         k.fuel = 1;
         f.Place(6, 1, 21, 20);
         test::Board(f.w(), 5, 6);
         UnitRecord& o = f.Place(7, 1, 22, 22);
         o.moveBits = 0x01;
         o.unitFlags = kUnitAirborne;
         o.fuel = 40;
         return std::make_pair(5, uint8_t{0});
       },
       [](ChangeReports& f) { return f.w().unit(5).members == 0 && f.w().unit(7).fuel == 39; }},
      {"boarding a carrier next to the unit",
       [](ChangeReports& f) {
         f.Place(0, 1, 5, 5).action = kActionBoard;
         f.PlaceCarrier(1, 1, 6, 5);
         return std::make_pair(0, kQueueAction);
       },
       [](ChangeReports& f) { return f.w().unit(0).carrier == UnitRefOf(1); }},
      {"unloading a carrier's cargo",
       [](ChangeReports& f) {
         f.PlaceCarrier(1, 1, 6, 5).action = kActionUnload;
         f.Place(0, 1, 7, 5);
         test::Board(f.w(), 1, 0);
         return std::make_pair(1, kQueueAction);
       },
       [](ChangeReports& f) { return f.w().unit(0).OnMap(); }},
      {"disembarking from a carrier",
       [](ChangeReports& f) {
         f.PlaceCarrier(1, 1, 6, 5);
         f.Place(0, 1, 7, 5).action = kActionDisembark;
         test::Board(f.w(), 1, 0);
         return std::make_pair(0, kQueueAction);
       },
       [](ChangeReports& f) { return f.w().unit(0).OnMap() && f.w().unit(1).cargo[0] == 0; }},
      {"a move step that asks a unit in the way to step aside",
       [](ChangeReports& f) {
         f.OnlyPassable({{5, 5}, {6, 5}, {7, 5}, {6, 4}, {6, 6}, {5, 4}, {5, 6}});
         f.Place(0, 1, 5, 5);
         f.SendTo(0, 7, 5);
         f.Place(1, 1, 6, 5);
         f.Place(2, 2, 30, 30).target = UnitRefOf(0);
         return std::make_pair(0, kQueueMove);
       },
       [](ChangeReports& f) { return f.w().unit(1).destUnit == kRefHex; }},
      {"a move step, with a unit that follows the mover",
       [](ChangeReports& f) {
         f.Place(0, 1, 5, 5);
         f.SendTo(0, 9, 5);
         UnitRecord& o = f.Place(2, 2, 30, 30);
         o.target = UnitRefOf(0);
         o.targetX = 5;
         o.targetY = 5;
         return std::make_pair(0, kQueueMove);
       },
       [](ChangeReports& f) { return f.w().unit(0).x != 5 && f.w().unit(2).targetX == f.w().unit(0).x; }},
      {"a transformation",
       [](ChangeReports& f) {
         UnitRecord& u = f.Place(0, 1, 5, 5);
         u.altWeaponId = test::kTankAltWeapon;
         u.action = kActionTransform;
         return std::make_pair(0, kQueueAction);
       },
       [](ChangeReports& f) { return f.w().unit(0).weaponId == test::kTankAltWeapon; }},
      {"an army without headquarters is destroyed and its cities go neutral",
       [](ChangeReports& f) {
         f.City(40, 40, 3);
         f.w().unit(ArmyFirstUnit(3) + 39).members = 0;
         f.Place(100, 3, 41, 40);
         f.Place(0, 1, 5, 5).target = UnitRefOf(100);
         return std::make_pair(0, kQueueDecide);
       },
       [](ChangeReports& f) {
         return f.e().Army(3)->status == kArmyDestroyed && CityOwnerOfCode(f.Terrain(40, 40) & kTerrainCodeMask) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChangeReports& f = *this;
    // A fresh world for each case.
    for (int i = 0; i < kUnitCount; ++i) {
      if (i % kUnitsPerArmy == 39) continue;
      w().unit(i) = UnitRecord{};
      w().unit(i).x = w().unit(i).y = kOffMap;
    }
    for (int a = 1; a <= kArmyCount; ++a) {
      UnitRecord& hq = w().unit(ArmyFirstUnit(a) + 39);
      hq.members = 4;
      hq.army = static_cast<uint8_t>(a);
      hq.moveWait = hq.decideWait = 200;
      ArmyRecord& r = *e().Army(a);
      r.status = kArmyActive;
      r.funds = r.fuel = r.materials = 1000;
    }
    for (uint8_t& t : w().map.terrain) t = test::kPlain;
    for (uint8_t& fl : w().map.flags) fl = 0;
    for (int i = 0; i < kUnitCount; ++i)
      if (w().unit(i).members != 0) w().map.flags[w().unit(i).CellIndex()] |= ArmyBit(w().unit(i).army);
    BuildFacilityList(w().cities, w().map);
    weapons[test::kGunWeapon - 1] = weapons[test::kTankWeapon - 1];
    weapons[test::kGunWeapon - 1].typeIndex = test::kGunType;
    weapons[test::kGunWeapon - 1].transformId = 0;
    Reinstall();

    const auto [unit, flags] = c.setup(f);
    // The live unit counts as the scheduler keeps them.
    const ArmyCounts n = CountArmies(w());
    for (int a = 1; a <= kArmyCount; ++a) e().Army(a)->liveUnits = static_cast<uint8_t>(n.live[a]);
    rec.reports.clear();
    rec.areaSent.clear();
    notices.notices.clear();
    const WorldSnapshot before = link::test::SnapWorld(w(), e());
    const uint16_t newsBefore = e().newsCounter;
    Serve(unit, flags);
    EXPECT_TRUE(c.happened(f)) << "the case did not take its path";
    EXPECT_EQ(rng.Remaining(), 0u) << "scripted rolls left over";
    const WorldSnapshot after = link::test::SnapWorld(w(), e());
    const Covered covered = FromReports(before, w(), e(), rec, notices, e().newsCounter != newsBefore);
    std::string all;
    for (const std::string& d : Unreported(before, after, covered)) all += d + "\n";
    EXPECT_EQ(all, "");
  }
}

}  // namespace
}  // namespace dz
