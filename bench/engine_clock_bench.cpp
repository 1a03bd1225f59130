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

namespace dz {
namespace {

HeadlessOptions ShippedMap() {
  HeadlessOptions o;
  o.dataDirectory = std::string(DZ_GAME_DIR) + "/";
  o.mapNumber = 1;
  o.seed = 5;
  return o;
}

// MAP01 with all 200 slots in use.
struct FullMap {
  std::unique_ptr<Game> game = std::make_unique<Game>();
  bool ok = false;
  FullMap() {
    std::string message;
    ok = LoadHeadlessGame(ShippedMap(), message) == 0;
    if (!ok) return;
    WorldState& w = GameWorld();
    int cell = 0;
    for (int a = 1; a <= kArmyCount; ++a) {
      const int first = ArmyFirstUnit(a);
      int model = -1;
      for (int i = first; i < first + kUnitsPerArmy && model < 0; ++i)
        if (w.unit(i).members != 0) model = i;
      if (model < 0) continue;
      for (int i = first; i < first + kUnitsPerArmy; ++i) {
        if (w.unit(i).members != 0) continue;
        while (cell < kMapCells && (w.map.flags[cell] & kFlagArmyMask)) ++cell;
        if (cell >= kMapCells) break;
        UnitRecord& u = w.unit(i);
        u = w.unit(model);
        if (u.typeIndex == kHeadquartersType) u.typeIndex = 0;
        u.x = static_cast<uint8_t>(cell % kMapWidth);
        u.y = static_cast<uint8_t>(cell / kMapWidth);
        u.carrier = 0;
        for (uint8_t& c : u.cargo) c = 0;
        w.map.flags[cell] |= ArmyBit(a);
        u.decideWait = static_cast<uint8_t>(1 + i % 3);
      }
    }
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
  const HeadlessCheck check = static_cast<HeadlessCheck>(state.range(0));
  long long minutes = 0, served = 0, moves = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto game = std::make_unique<Game>();
    HeadlessOptions o = ShippedMap();
    o.minutes = 1000;
    o.check = check;
    std::string message;
    if (LoadHeadlessGame(o, message) != 0) {
      state.SkipWithError("the game folder has no MAP01");
      break;
    }
    state.ResumeTiming();
    const HeadlessResult r = RunHeadlessMinutes(o);
    minutes += r.minutes;
    served += r.served;
    moves += r.moves;
    state.PauseTiming();
    game.reset();
    state.ResumeTiming();
  }
  state.counters["game_minutes_per_s"] = benchmark::Counter(static_cast<double>(minutes), benchmark::Counter::kIsRate);
  state.counters["served_per_minute"] = minutes ? static_cast<double>(served) / minutes : 0;
  state.counters["moves_per_minute"] = minutes ? static_cast<double>(moves) / minutes : 0;
}
BENCHMARK(BM_HeadlessMinutes)
    ->Arg(static_cast<int>(HeadlessCheck::All))
    ->Arg(static_cast<int>(HeadlessCheck::Served))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dz

DZ_BENCHMARK_MAIN()
