#include "link/play/world_hash.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/stage_trace.h"
#include "world/tables.h"

namespace dz::link {

namespace {

struct Fnv {
  uint64_t h = 0xcbf29ce484222325ULL;
  void Byte(uint8_t b) {
    h ^= b;
    h *= 0x100000001b3ULL;
  }
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) Byte(b[i]);
  }
};

}  // namespace

uint64_t SharedWorldHash(const WorldState& w, const EngineState& e) {
  Fnv f;
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = w.unit(i);
    // A unit out of play counts by its members and army alone: the rest
    // of a removed record is whatever each machine left there.
    if (u.members == 0) {
      f.Byte(0);
      f.Byte(u.army);
      continue;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(&u);
    for (size_t k = 0; k < sizeof(UnitRecord); ++k)
      if (!UnitByteUnsent(k)) f.Byte(p[k]);
  }
  for (int c = 0; c < kMapCells; ++c) {
    f.Byte(w.map.terrain[c]);
    f.Byte(static_cast<uint8_t>(w.map.flags[c] & kFlagArmyMask));
  }
  f.Bytes(&w.cities, sizeof w.cities);
  // Day or night: the sight and movement rules of both machines follow it.
  f.Byte(w.game.night ? 1 : 0);
  if (e.clock) {
    f.Byte(static_cast<uint8_t>(e.clock->elapsedHours & 0xFF));
    f.Byte(static_cast<uint8_t>(e.clock->elapsedHours >> 8));
    f.Byte(e.clock->minute);
    f.Byte(e.clock->hourOfDay);
  }
  return f.h;
}

void TraceSharedWorldHash(const WorldState& w, const EngineState& e, uint64_t framesSent, uint64_t bytesSent,
                          uint64_t framesTaken, uint64_t sendWaitUs, uint64_t dispatchUs) {
  if (!TraceEnabled()) return;
  char mark[160];
  std::snprintf(mark, sizeof mark,
                "world-hash %u %016" PRIx64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64,
                e.clock ? e.clock->elapsedHours : 0u, SharedWorldHash(w, e), framesSent, bytesSent, framesTaken,
                sendWaitUs / 1000, dispatchUs / 1000);
  TraceStage(mark);
}

}  // namespace dz::link
