// A unit-update frame: building its payload against the send cache (a
// delta of a unit that moved one hex and spent fuel) and encoding the
// frame; decoding it, validating it and resolving the delta against the
// receiver's mirror.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cstring>

#include "link/play/game_frames.h"

namespace {

using namespace dz;
using namespace dz::link;

UnitRecord SomeUnit() {
  UnitRecord u{};
  std::memcpy(u.name, "BENCH TANK", 10);
  u.x = 10;
  u.y = 12;
  u.army = 1;
  u.members = 4;
  u.typeIndex = 3;
  u.weaponId = 1;
  u.fuel = 500;
  u.target = u.targetX = u.targetY = u.destUnit = 255;
  u.destX = 30;
  u.destY = 31;
  return u;
}

void BM_EncodeUnitUpdate(benchmark::State& state) {
  UnitCopies cache;
  GameBuffer b;
  UnitRecord u = SomeUnit();
  MakeUnitUpdate(cache, u, 7, kChangePlaced, b);
  uint8_t wire[kFrameMax];
  size_t n = 0;
  for (auto _ : state) {
    u.x = static_cast<uint8_t>(u.x == 10 ? 11 : 10);
    u.fuel = static_cast<uint16_t>(u.fuel - 1);
    MakeUnitUpdate(cache, u, 7, kChangeMoved, b);
    n = EncodeGameFrame(b, wire);
    benchmark::DoNotOptimize(wire);
  }
  state.counters["bytes"] = static_cast<double>(n);
}
BENCHMARK(BM_EncodeUnitUpdate);

void BM_DecodeUnitUpdate(benchmark::State& state) {
  UnitCopies cache, mirror;
  GameBuffer b;
  UnitRecord u = SomeUnit();
  MakeUnitUpdate(cache, u, 7, kChangePlaced, b);
  MakeUnitUpdate(mirror, u, 7, kChangePlaced, b);
  u.x = 11;
  u.fuel = 499;
  MakeUnitUpdate(cache, u, 7, kChangeMoved, b);
  uint8_t wire[kFrameMax];
  const size_t n = EncodeGameFrame(b, wire);
  const FrameOrigin master{true, 1, false};
  for (auto _ : state) {
    const FrameDecode d = DecodeGameFrame(wire, n);
    FrameFault f = ValidateGameMessage(d.frame, master, 0);
    UnitMessage m;
    f = ParseUnitMessage(d.frame, m);
    UnitRecord out;
    f = ResolveUnitMessage(mirror, m, out);
    benchmark::DoNotOptimize(f);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DecodeUnitUpdate);

}  // namespace

DZ_BENCHMARK_MAIN();
