// Small helpers the computer player's files share.
#pragma once

#include <cassert>

#include "engine/engine_state.h"
#include "engine/movement.h"
#include "world/routes.h"
#include "world/unitops.h"
#include "world/world_state.h"

namespace dz {

inline UnitRecord& ActingUnit(WorldState& w, const EngineState& e) {
  assert(e.actingUnit >= 0 && e.actingUnit < kUnitCount);
  return w.unit(e.actingUnit);
}

// A city of neither army nor its ally (neutral cities included).
inline bool IsEnemyCityOf(const WorldState& w, int army, int code) {
  const int owner = CityOwnerOfCode(code);
  return owner != army && !IsFriendArmy(w, army, owner);
}

// The acting unit's full-fuel range fill, unless the grid holds one.
inline void FillGridFull(WorldState& w, const EngineState& e) {
  if (!(w.routes.CostGridState & kCostGridFullFuel)) FillActingUnitRange(w, e.actingUnit);
}

// The fill for a search within range hexes: a route fill limited below the
// fuel also serves short ranges.
inline void FillGridForRange(WorldState& w, const EngineState& e, int range) {
  const uint8_t s = w.routes.CostGridState;
  if (s != 0 && ((s & kCostGridFullFuel) || range <= 14)) return;
  FillActingUnitRange(w, e.actingUnit);
}

inline bool Reached(const WorldState& w, int x, int y) {
  return OnMapXY(x, y) && w.routes.CostGrid[CellIndex(x, y)] != kCostUnreached;
}

}  // namespace dz
