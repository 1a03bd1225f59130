// The scheduler's speed on the shipped first map with every one of the 200
// unit slots filled (the free slots take copies of their army's first unit
// on free cells):
//  - one served unit: a whole tick of ServeNextUnit (queue head, steps,
//    victory test), with the heap allocations inside it counted;
//  - the minute's queue rebuild plus the victory test over 200 units;
//  - the headless runner's game minutes per second on the map as shipped
//    (scripted move orders every 10 minutes, every record checked after
//    every served unit), with the units served and moved per minute.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "engine/engine_state.h"
#include "engine/game_clock.h"
#include "engine/victory.h"
#include "game/game.h"
#include "game/headless.h"
#include "shell/shell_state.h"
#include "world/world_state.h"

#include "alloc_counter.h"
#include "headless_bench.h"

namespace dz {
namespace {

// MAP01 with all 200 slots in use.
struct FullMap {
  std::unique_ptr<Game> game = std::make_unique<Game>();
  bool ok = false;
  FullMap() {
    std::string message;
    ok = LoadHeadlessGame(bench::ShippedMapOptions(false), message) == 0;
    if (!ok) return;
    bench::FillFreeUnitSlots(GameWorld(), [](UnitRecord& u, int slot) {
      if (u.typeIndex == kHeadquartersType) u.typeIndex = 0;
      u.decideWait = static_cast<uint8_t>(1 + slot % 3);
    });
  }
};

void BM_ServeOneUnit(benchmark::State& state) {
  FullMap m;
  if (!m.ok) {
    state.SkipWithError("the game folder has no MAP01");
    return;
  }
  WorldState& w = GameWorld();
  EngineState& e = GameEngine();
  long served = 0, calls = 0;
  g_allocations = 0;
  for (auto _ : state) {
    g_counting = true;
    const int u = ServeNextUnit(w, e);
    g_counting = false;
    benchmark::DoNotOptimize(u);
    ++calls;
    if (u >= 0) ++served;
    if (e.Ended()) {
      state.SkipWithError("the game ended");
      break;
    }
  }
  state.counters["served_share"] = calls ? static_cast<double>(served) / calls : 0;
  state.counters["allocs_per_call"] = calls ? static_cast<double>(g_allocations.load()) / calls : 0;
}
BENCHMARK(BM_ServeOneUnit);

void BM_QueueRebuildAndVictoryTest(benchmark::State& state) {
  FullMap m;
  if (!m.ok) {
    state.SkipWithError("the game folder has no MAP01");
    return;
  }
  WorldState& w = GameWorld();
  EngineState& e = GameEngine();
  int live = 0;
  for (const UnitRecord& u : w.units.units) live += u.members != 0;
  g_allocations = 0;
  long calls = 0;
  for (auto _ : state) {
    // Countdowns that keep running out, so every minute queues units.
    for (UnitRecord& u : w.units.units)
      if (u.decideWait == 0) u.decideWait = 2;
    g_counting = true;
    RebuildActionQueue(w, e);
    benchmark::DoNotOptimize(EvaluateVictory(w, e));
    g_counting = false;
    ++calls;
  }
  state.counters["units"] = live;
  state.counters["allocs_per_call"] = calls ? static_cast<double>(g_allocations.load()) / calls : 0;
}
BENCHMARK(BM_QueueRebuildAndVictoryTest);

void BM_HeadlessMinutes(benchmark::State& state) {
  bench::RunHeadlessBenchmark(state, 1000, static_cast<HeadlessCheck>(state.range(0)), false,
                              [](const HeadlessOptions&) {});
}
BENCHMARK(BM_HeadlessMinutes)
    ->Arg(static_cast<int>(HeadlessCheck::All))
    ->Arg(static_cast<int>(HeadlessCheck::Served))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dz

DZ_BENCHMARK_MAIN()
