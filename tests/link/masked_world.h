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
#include "world/world_state.h"

namespace dz::link::test {

inline bool UnsentUnitByte(size_t i) { return i == 28 || (i >= 40 && i <= 42) || (i >= 63 && i <= 67); }

// The first difference of b from a (the world-running machine's), "" none.
inline std::string FirstWorldDifference(const WorldState& a, const EngineState& ae, const WorldState& b,
                                        const EngineState& be, bool armies) {
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord &x = a.unit(i), &y = b.unit(i);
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
    if (a.map.terrain[c] != b.map.terrain[c]) return "terrain of cell " + std::to_string(c);
    if ((a.map.flags[c] & kFlagArmyMask) != (b.map.flags[c] & kFlagArmyMask))
      return "army bits of cell " + std::to_string(c);
  }
  if (std::memcmp(&a.cities, &b.cities, sizeof a.cities) != 0) return "cities";
  if (armies) {
    for (int r = 1; r <= kArmyCount; ++r)
      for (size_t k = 0; k < sizeof(ArmyRecord); ++k) {
        const uint8_t x = reinterpret_cast<const uint8_t*>(ae.Army(r))[k];
        const uint8_t y = reinterpret_cast<const uint8_t*>(be.Army(r))[k];
        if (x != y)
          return "army " + std::to_string(r) + " byte " + std::to_string(k) + ": " + std::to_string(x) + " vs " +
                 std::to_string(y);
      }
  }
  if (ae.clock->elapsedHours != be.clock->elapsedHours || ae.clock->minute != be.clock->minute ||
      ae.clock->hourOfDay != be.clock->hourOfDay)
    return "clock";
  return "";
}

}  // namespace dz::link::test
