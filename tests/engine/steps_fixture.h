// A small world for the unit steps: plains with a few terrains, a weapon
// catalogue in memory (a tank, a carrier, a supply truck), cities on the
// land types, four armies with stocks, and services and decisions that
// record what the steps ask of the link, the news and the combat rules.
#pragma once

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/engine_state.h"
#include "world/tables.h"
#include "world/weapons.h"
#include "world/world_fixture.h"
#include "world/world_state.h"

namespace dz::test {

// Terrain codes of the fixture.
enum : uint8_t { kPlain = 1, kForest = 2, kWater = 3, kRock = 4 };
// Weapon ids.
enum : int { kTankWeapon = 1, kCarrierWeapon = 2, kTruckWeapon = 3, kTankAltWeapon = 4, kWeaponTotal = 4 };
// Unit types.
enum : int { kTankType = 0, kCarrierType = 1, kTruckType = 31 };
// Move costs of the tank.
constexpr int kPlainCost = 3;
constexpr int kForestCost = 6;
constexpr int kCityCost = 2;
// Move bits: burns fuel (no air, no base needed).
constexpr uint8_t kGroundFuelBits = 0x20;

struct StepRecorder final : EngineServices {
  std::vector<std::pair<EngineChange, int>> reports;
  std::vector<std::pair<NewsEvent, bool>> news;
  std::vector<int> details;  // each report's detail, in step with reports
  void Report(EngineChange c, int value, int detail) override {
    reports.emplace_back(c, value);
    details.push_back(detail);
  }
  void PostNewsEvent(const NewsEvent& ev, bool partner) override { news.emplace_back(ev, partner); }
  int Count(EngineChange c, int value) const {
    int n = 0;
    for (auto& r : reports) n += r.first == c && r.second == value;
    return n;
  }
  const NewsEvent* FindNews(int kind) const {
    for (auto& n : news) {
      if (n.first.kind == kind) return &n.first;
    }
    return nullptr;
  }
};

// Decisions scripted by the tests; -1 answers by default, every call
// recorded.
struct ScriptedDecisions final : EngineDecisions {
  int maxReadyRange = -1;
  int maxAltRange = -1;
  int bestWeapon = -1;
  int strikeResult = 0;
  std::vector<std::pair<int, int>> attacksAt;  // AttackAtCell
  std::vector<int> strikes;                    // target references
  int picks = 0;
  int supplyAnswer = -1;
  std::vector<std::pair<int, int>> supplyCalls;  // (needs, limit)
  int ChooseSupplyDestination(WorldState&, EngineState&, int needs, int limit) override {
    supplyCalls.emplace_back(needs, limit);
    return supplyAnswer;
  }
  int MaxReadyWeaponRange(WorldState&, EngineState&) override { return maxReadyRange; }
  int MaxWeaponRangeOf(WorldState&, EngineState&, int) override { return maxAltRange; }
  int BestWeaponAgainst(WorldState&, EngineState&, int, int, int, int, int) override { return bestWeapon; }
  int BestWeaponAgainstUnit(WorldState&, EngineState&, int, int, int, int, int) override { return bestWeapon; }
  int StrikeAtCell(WorldState&, EngineState&, int, int ref, int, int) override {
    strikes.push_back(ref);
    return strikeResult;
  }
  int AttackAtCell(WorldState&, EngineState&, int x, int y) override {
    attacksAt.emplace_back(x, y);
    return 0;
  }
  void PickGoalNearTarget(WorldState&, EngineState&) override { ++picks; }
};

struct StepsFixture {
  std::unique_ptr<WorldState> world = std::make_unique<WorldState>();
  std::unique_ptr<EngineState> engine = std::make_unique<EngineState>();
  MemoryFiles files;
  StepRecorder services;
  ScriptedDecisions decisions;
  std::vector<WeaponRecord> weapons = std::vector<WeaponRecord>(kWeaponTotal);

  WorldState& w() { return *world; }
  EngineState& e() { return *engine; }

  StepsFixture() {
    for (uint8_t& t : world->map.terrain) t = kPlain;
    for (int i = 0; i < kUnitCount; ++i) world->unit(i).x = world->unit(i).y = kOffMap;
    for (int code = kFirstCityCode; code < kLandTypeCount; ++code) {
      LandTypeRecord& l = world->landTypes.rows[code];
      l.supplyClasses = 0x10;      // class 1: every service
      l.captureResources = 0x07;  // funds, fuel, materials
      l.baseBits = CityTypeOfCode(code) == 1 ? 0x05 : 0x00;  // type 1: air and sea base
    }
    world->landTypes.rows[kForest].supplyClasses = 0;

    WeaponRecord tank = BlankWeapon(1);
    tank.typeIndex = kTankType;
    tank.members = 4;
    tank.memberStrength = 10;
    tank.price = 5;
    tank.minutesPerHex = 3;
    tank.fuelPrice = 10;
    tank.supplySources = 0x41;  // class 1 bases, trucks of type 31
    tank.boardClasses = 0x01;
    tank.size = 2;
    tank.packs[0].fuel = 200;
    tank.packs[0].ammo[0] = 10;
    tank.packs[0].ammo[1] = 4;
    tank.shots[0] = 2;
    tank.shots[1] = 1;
    tank.power[0] = 1;
    tank.power[1] = 5;
    tank.range[0] = 3;
    tank.stepCost[kPlain] = kPlainCost;
    tank.stepCost[kForest] = kForestCost;
    for (int c = kFirstCityCode; c < 32; ++c) tank.stepCost[c] = kCityCost;
    tank.transformId = kTankAltWeapon;
    weapons[kTankWeapon - 1] = tank;

    WeaponRecord carrier = tank;
    carrier.name[0] = 2;
    carrier.typeIndex = kCarrierType;
    carrier.carryClasses = 0x01;
    carrier.cargoCapacity = 2;
    carrier.boardClasses = 0;
    carrier.transformId = 0;
    weapons[kCarrierWeapon - 1] = carrier;

    WeaponRecord truck = tank;
    truck.name[0] = 3;
    truck.typeIndex = kTruckType;
    truck.transformId = 0;
    weapons[kTruckWeapon - 1] = truck;

    WeaponRecord alt = tank;
    alt.name[0] = 4;
    alt.transformId = kTankWeapon;
    weapons[kTankAltWeapon - 1] = alt;

    InstallWeapons();
    files.Install(*world);
    world->OwnArmy() = 1;
    world->AllyArmy() = 2;
    const uint8_t allies[5] = {0, 2, 1, 0, 0};
    BuildArmyFriendMasks(world->friendMasks, allies);
    for (int a = 1; a <= kArmyCount; ++a) {
      ArmyRecord& r = *engine->Army(a);
      r.status = kArmyActive;
      r.ally = allies[a];
      r.funds = 1000;
      r.fuel = 1000;
      r.materials = 1000;
      world->game.armyStatus[a] = kArmyActive;
    }
    engine->services = &services;
    engine->decisions = &decisions;
    // A link game, so that every change for the partner is reported; army 4
    // is the partner's.
    world->settings->linkMode = 1;
    world->PeerArmy() = 4;
  }

  // Writes the weapon table into the catalogue file (again after a test
  // changed a record) and forgets the cached copies.
  void InstallWeapons() {
    files.files["UNIT.RQA"] = WeaponFile(weapons);
    world->weaponCount = kWeaponTotal;
    world->cache.Clear();
    ResetWeaponSlots(*world);
  }

  // A unit with members of army at (x, y) (kOffMap: nowhere) with no goal
  // and no countdown.
  UnitRecord& Place(int index, int army, int x, int y, int weapon = kTankWeapon) {
    UnitRecord& u = world->unit(index);
    u = UnitRecord{};
    u.army = static_cast<uint8_t>(army);
    u.members = 4;
    u.strength = 40;
    u.maxStrength = 40;
    u.weaponId = static_cast<uint16_t>(weapon);
    u.typeIndex = weapons[weapon - 1].typeIndex;
    u.fuel = 200;
    u.maxFuel = 200;
    u.ammo[0] = 10;
    u.ammo[1] = 4;
    u.ammoSum = 14;
    u.x = static_cast<uint8_t>(x);
    u.y = static_cast<uint8_t>(y);
    u.target = u.destUnit = kRefNothing;
    u.targetX = u.targetY = u.destX = u.destY = kRefNothing;
    for (uint8_t& r : u.RouteSteps) r = kRefNothing;
    if (OnMapXY(x, y)) world->map.flags[CellIndex(x, y)] |= ArmyBit(army);
    return u;
  }
  UnitRecord& PlaceCarrier(int index, int army, int x, int y) {
    UnitRecord& k = Place(index, army, x, y, kCarrierWeapon);
    k.carryClasses = 0x01;
    k.freeCapacity = 8;
    return k;
  }
  // Orders unit i to move to the hex (x, y).
  void SendTo(int i, int x, int y, int kind = 0) {
    UnitRecord& u = world->unit(i);
    u.destKind = static_cast<uint8_t>(kind);
    u.destUnit = kRefHex;
    u.destX = static_cast<uint8_t>(x);
    u.destY = static_cast<uint8_t>(y);
    u.RouteSteps[0] = kRefNothing;
  }
  void Act(int i) { engine->actingUnit = static_cast<int16_t>(i); }
  uint8_t& Terrain(int x, int y) { return world->map.terrain[CellIndex(x, y)]; }
  uint8_t& Flags(int x, int y) { return world->map.flags[CellIndex(x, y)]; }
  // Every cell impassable (rock) except those listed.
  void OnlyPassable(std::initializer_list<std::pair<int, int>> cells) {
    for (uint8_t& t : world->map.terrain) t = kRock;
    for (auto [x, y] : cells) Terrain(x, y) = kPlain;
  }
};

}  // namespace dz::test
