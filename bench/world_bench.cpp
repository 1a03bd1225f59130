// World model speed: a movement-cost fill over the whole 64 x 64 map (goal:
// under 100 microseconds) and the sighting, fog and detection pass for 200
// units (goal: under 150 microseconds).
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <memory>
#include <random>

#include "world/routes.h"
#include "world/sight.h"
#include "world/world_state.h"

namespace dz {
namespace {

// The fixed seed gives each run the same world to measure. All draws share one generator, so
// adding or removing one shifts the values that follow it.
std::unique_ptr<WorldState> BenchWorld(bool withUnits, int unitCount = kUnitCount) {
  auto w = std::make_unique<WorldState>();
  std::mt19937 rng(42);
  uint8_t costs[32];
  for (int i = 0; i < 32; ++i) costs[i] = static_cast<uint8_t>(1 + rng() % 9);
  costs[7] = 0;
  SetMoveCostTable(w->routes, costs, 0);
  for (int i = 0; i < kMapCells; ++i) {
    uint8_t t = static_cast<uint8_t>(rng() % 24);
    if (rng() % 6 == 0) t |= kTerrainRoad;
    w->map.terrain[i] = t;
  }
  for (int i = 0; i < 40; ++i) w->unitTypes.rows[i].abilityFlags = static_cast<uint8_t>(rng() % 64);
  for (int i = 0; i < 64; ++i) w->landTypes.rows[i].camouflageLimit = static_cast<uint8_t>(rng() % 5);
  BuildDetectionTables(*w);
  w->OwnArmy() = 1;
  w->AllyArmy() = 2;
  if (withUnits) {
    for (int i = 0; i < kUnitCount; ++i) {
      UnitRecord& u = w->unit(i);
      int x, y;
      // Draws again until the cell carries no army's bit, so no two units share a cell. The bit
      // set at the end of each pass is what this tests.
      do {
        x = rng() % 64;
        y = rng() % 64;
      } while (w->map.flags[CellIndex(x, y)] & kFlagArmyMask);
      // Armies come in blocks of 50: units 0 to 49 go to army 1, 50 to 99 to army 2, and unit 199
      // to army 4.
      u.army = static_cast<uint8_t>(1 + i / 50);
      u.members = 4;
      u.x = static_cast<uint8_t>(x);
      u.y = static_cast<uint8_t>(y);
      u.typeIndex = static_cast<uint8_t>(rng() % 40);
      u.sightDay = static_cast<uint8_t>(2 + rng() % 5);
      u.sightNight = static_cast<uint8_t>(1 + rng() % 3);
      w->map.flags[CellIndex(x, y)] |= ArmyBit(u.army);
    }
    // Surplus units are emptied after placement, not skipped, so the generator's draws, and with
    // them the places of the kept units and the cities, are the same for every count.
    for (int i = unitCount; i < kUnitCount; ++i) w->unit(i).members = 0;
    for (int c = 0; c < 60; ++c) {
      w->cities.entries[c] = {static_cast<uint8_t>(CityCode(c % 5, c % 8)),
                              static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 64), 0};
    }
  }
  return w;
}

void BM_MoveRangeWholeMap(benchmark::State& state) {
  auto w = BenchWorld(false);
  for (auto _ : state) {
    // Starts in the middle of the map with no cost limit, so that no limit cuts the fill short.
    ComputeMoveRange(*w, 32, 32, kCostNoLimit, 1, 0);
    benchmark::DoNotOptimize(w->routes.CostGrid[0]);
  }
}
BENCHMARK(BM_MoveRangeWholeMap)->Unit(benchmark::kMicrosecond);

void BM_OrderCostFieldWholeMap(benchmark::State& state) {
  auto w = BenchWorld(true);
  for (auto _ : state) {
    ComputeOrderCostField(*w, 32, 32, kCostNoLimit, 1, 1);
    benchmark::DoNotOptimize(w->routes.CostGrid[0]);
  }
}
BENCHMARK(BM_OrderCostFieldWholeMap)->Unit(benchmark::kMicrosecond);

void BM_SightFogDetection200Units(benchmark::State& state) {
  auto w = BenchWorld(true);
  bool night = false;
  for (auto _ : state) {
    RecomputeAllSighting(*w, night);
    RecomputeViewerFog(*w, 1);
    // Detection is not passed the time of day, so it is set in the world before the call. Day and
    // night alternate, and the mean time covers both.
    w->game.night = night;
    UpdateEnemyDetection(*w);
    night = !night;
    benchmark::DoNotOptimize(w->map.flags[0]);
  }
}
BENCHMARK(BM_SightFogDetection200Units)->Unit(benchmark::kMicrosecond);

// Enemy detection alone (the found and lost units' news and map marks
// included), by the number of units on the map.
void BM_EnemyDetection(benchmark::State& state) {
  auto w = BenchWorld(true, static_cast<int>(state.range(0)));
  bool night = false;
  for (auto _ : state) {
    w->game.night = night;
    UpdateEnemyDetection(*w);
    night = !night;
    benchmark::DoNotOptimize(w->units.units[0].seenBy);
  }
}
// Because of the blocks of 50, counts of 25 and 50 leave members only in army 1, 100 adds army 2,
// and 200 brings in armies 3 and 4.
BENCHMARK(BM_EnemyDetection)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dz

DZ_BENCHMARK_MAIN()
