// Two machines' worlds of one two-player game compared as the frames carry
// them: every unit in use byte for byte but for the bytes the frames leave
// unsent (seenBy, the three countdowns, the reload times), the terrain and
// the army bits of the flag layer, the city table, the army records (when
// asked: they follow the clock only when the news counter is set) and the
// clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/engine_state.h"
#include "engine/game_clock.h"
#include "link/play/world_hash.h"
#include "world/world_state.h"

namespace dz::link::test {

inline bool UnsentUnitByte(size_t i) { return UnitByteUnsent(i); }

// An active army without headquarters: the game's end goes through the
// defeat notices from then on.
inline bool ArmyWithoutHeadquarters(const WorldState& w, EngineState& e) {
  int hq[kArmyCount + 1] = {};
  for (const UnitRecord& u : w.units.units)
    if (u.members != 0 && u.typeIndex == kHeadquartersType && u.army >= 1 && u.army <= kArmyCount) ++hq[u.army];
  for (int a = 1; a <= kArmyCount; ++a)
    if (e.Army(a)->status == kArmyActive && hq[a] == 0) return true;
  return false;
}

// What the comparison looks at, copied out of a world (so that the
// world-running machine's state as it sent a frame can wait for the other
// machine's state after it handled that frame).
struct WorldSnapshot {
  UnitTable units{};
  uint8_t terrain[kMapCells] = {};
  uint8_t armyBits[kMapCells] = {};
  CityTable cities{};
  ArmyRecord armies[kArmyCount]{};
  uint16_t elapsedHours = 0;
  uint8_t minute = 0, hourOfDay = 0;
};

inline WorldSnapshot SnapWorld(const WorldState& w, const EngineState& e) {
  WorldSnapshot s;
  s.units = w.units;
  for (int c = 0; c < kMapCells; ++c) {
    s.terrain[c] = w.map.terrain[c];
    s.armyBits[c] = static_cast<uint8_t>(w.map.flags[c] & kFlagArmyMask);
  }
  s.cities = w.cities;
  for (int r = 1; r <= kArmyCount; ++r) s.armies[r - 1] = *e.Army(r);
  s.elapsedHours = e.clock->elapsedHours;
  s.minute = e.clock->minute;
  s.hourOfDay = e.clock->hourOfDay;
  return s;
}

// The first difference of b from a (the world-running machine's), "" none.
inline std::string FirstWorldDifference(const WorldSnapshot& a, const WorldSnapshot& b, bool armies) {
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord &x = a.units.units[i], &y = b.units.units[i];
    if (x.members == 0 || y.members == 0) {
      if (x.members != y.members || x.army != y.army)
        return "unit " + std::to_string(i) + " in use on one side: members " + std::to_string(x.members) + "/" +
               std::to_string(y.members) + ", army " + std::to_string(x.army) + "/" + std::to_string(y.army) +
               ", hex " + std::to_string(x.x) + "," + std::to_string(x.y) + "/" + std::to_string(y.x) + "," +
               std::to_string(y.y);
      continue;
    }
    const auto* px = reinterpret_cast<const uint8_t*>(&x);
    const auto* py = reinterpret_cast<const uint8_t*>(&y);
    for (size_t k = 0; k < sizeof(UnitRecord); ++k)
      if (!UnsentUnitByte(k) && px[k] != py[k])
        return "unit " + std::to_string(i) + " byte " + std::to_string(k) + ": " + std::to_string(px[k]) + " vs " +
               std::to_string(py[k]);
  }
  for (int c = 0; c < kMapCells; ++c) {
    if (a.terrain[c] != b.terrain[c]) return "terrain of cell " + std::to_string(c);
    if (a.armyBits[c] != b.armyBits[c]) return "army bits of cell " + std::to_string(c);
  }
  if (std::memcmp(&a.cities, &b.cities, sizeof a.cities) != 0) return "cities";
  if (armies) {
    for (int r = 1; r <= kArmyCount; ++r)
      for (size_t k = 0; k < sizeof(ArmyRecord); ++k) {
        const uint8_t x = reinterpret_cast<const uint8_t*>(&a.armies[r - 1])[k];
        const uint8_t y = reinterpret_cast<const uint8_t*>(&b.armies[r - 1])[k];
        if (x != y)
          return "army " + std::to_string(r) + " byte " + std::to_string(k) + ": " + std::to_string(x) + " vs " +
                 std::to_string(y);
      }
  }
  if (a.elapsedHours != b.elapsedHours || a.minute != b.minute || a.hourOfDay != b.hourOfDay) return "clock";
  return "";
}

// The same of two live worlds.
inline std::string FirstWorldDifference(const WorldState& a, const EngineState& ae, const WorldState& b,
                                        const EngineState& be, bool armies) {
  return FirstWorldDifference(SnapWorld(a, ae), SnapWorld(b, be), armies);
}

}  // namespace dz::link::test
