// A small world for the computer player: the combat fixture's plains,
// weapons and scripted generator with the computer player's decisions
// installed, unit types for each behaviour, and helpers that lay cities and
// place automatic units.
#pragma once

#include "engine/ai.h"
#include "engine/combat_fixture.h"
#include "world/tables.h"

namespace dz::test {

// Unit types of the fixture (rows of the unit-type table).
enum : int {
  kAssaultType = 4,   // captures
  kStrikeType = 5,    // aiBits 1
  kDefendType = 6,    // aiBits 0x40
  kFrontierType = 7,  // aiBits 2
  kCarrierAiType = 8, // aiBits 0x20
};

struct AiFixture : CombatFixture {
  AiDecisions ai;

  AiFixture() {
    engine->decisions = &ai;
    UnitTypeRecord* types = world->unitTypes.rows;
    for (int t : {int{kAssaultType}, int{kStrikeType}, int{kDefendType}, int{kFrontierType}, int{kCarrierAiType},
                  kHeadquartersType}) {
      types[t] = types[kTankType];
    }
    types[kAssaultType].abilityFlags = kTypeCaptures;
    types[kStrikeType].aiBits = 0x01;
    types[kDefendType].aiBits = kAiBitsDefend;
    types[kFrontierType].aiBits = 0x02;
    types[kCarrierAiType].aiBits = kAiBitsCarrier;
  }

  // A city of owner (0 neutral) and type at (x, y), listed in the city table.
  void City(int x, int y, int owner, int type = 0) {
    Terrain(x, y) = static_cast<uint8_t>(CityCode(owner, type));
    BuildFacilityList(world->cities, world->map);
  }
  // An automatic unit of type (the tank's weapon) with no settings.
  UnitRecord& Auto(int index, int army, int x, int y, int type = kTankType, int weapon = kTankWeapon) {
    UnitRecord& u = Fighter(index, army, x, y, weapon);
    u.typeIndex = static_cast<uint8_t>(type);
    u.moveBits = static_cast<uint8_t>(world->unitTypes.rows[type].moveBits);
    u.unitFlags = kUnitAutomatic;
    u.supplyMode = u.combatMode = u.captureMode = 0;
    return u;
  }
  UnitRecord& Hq(int index, int army, int x, int y) { return Auto(index, army, x, y, kHeadquartersType); }
  AiHex Entry(int army, int list, int i) const { return engine->ai.armies[army - 1].list[list][i]; }
  int Count(int army, int list) const {
    int n = 0;
    for (const AiHex& h : engine->ai.armies[army - 1].list[list]) n += !h.Empty();
    return n;
  }
  // Rolls that keep every picker off its random branch.
  void NoRandomBranches(int n = 8) {
    for (int i = 0; i < n; ++i) rng.Push(99);
  }
};

}  // namespace dz::test
