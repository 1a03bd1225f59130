// A hash of the world as both machines of a two-player game hold it: what
// the frames carry and nothing of each machine's own. Unit records without
// the bytes the frames leave unsent (each machine's view and route state:
// bytes 28, 40 to 42, 63 to 67), the terrain, the army bits of the flag
// layer, the cities, day or night and the clock. Both machines trace it
// once a game hour (the world-running one as it sends the hour's clock
// frame, the other as it takes that frame), so two runs can be compared
// from their traces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine_state.h"
#include "world/world_state.h"

namespace dz::link {

// A unit record byte the frames never carry.
constexpr bool UnitByteUnsent(size_t i) { return i == 28 || (i >= 40 && i <= 42) || (i >= 63 && i <= 67); }

uint64_t SharedWorldHash(const WorldState& w, const EngineState& e);

// The trace mark "world-hash <elapsed hours> <hash in hex> <frames sent>
// <bytes sent> <frames taken> <ms spent sending> <ms spent handling frames
// taken>" when the trace is on.
void TraceSharedWorldHash(const WorldState& w, const EngineState& e, uint64_t framesSent, uint64_t bytesSent,
                          uint64_t framesTaken, uint64_t sendWaitUs, uint64_t dispatchUs);

}  // namespace dz::link
