// The unit steps' speed: one served unit's move step on a full map (200
// units, mixed terrain, route planning every third hex), goal median under
// 20 microseconds with no heap allocation inside the step. Each step is
// timed on its own; the counters give the median, the 90th percentile and
// the allocations per step (operator new is counted while a step runs).
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "engine/engine_state.h"
#include "engine/unit_steps.h"
#include "world/routes.h"
#include "world/sight.h"
#include "world/world_fixture.h"
#include "world/world_state.h"

#include "alloc_counter.h"

namespace dz {
namespace {

// The served unit shuttles along row 30 between columns 8 and 52, so a full trip spans 44 columns.
// The constructor keeps rows 28 to 32 free of other units and of terrain 7.
constexpr int kLaneY = 30;
constexpr int kLaneWest = 8;
constexpr int kLaneEast = 52;

// One reproducible world. All random values come from a single generator with a fixed seed, so an
// added, removed or reordered draw changes everything generated after it and makes timings
// incomparable with earlier runs.
struct BenchGame {
  std::unique_ptr<WorldState> w = std::make_unique<WorldState>();
  std::unique_ptr<EngineState> e = std::make_unique<EngineState>();
  test::MemoryFiles files;

  BenchGame() {
    std::mt19937 rng(7);
    WeaponRecord tank = test::BlankWeapon(1);
    tank.minutesPerHex = 3;
    tank.roadCost = 1;
    for (int i = 0; i < 32; ++i) tank.stepCost[i] = static_cast<uint8_t>(1 + rng() % 9);
    tank.stepCost[7] = 0;
    tank.packs[0].fuel = 60000;
    files.files["UNIT.RQA"] = test::WeaponFile({tank});
    files.Install(*w);
    w->weaponCount = 1;
    for (int i = 0; i < kMapCells; ++i) {
      uint8_t t = static_cast<uint8_t>(rng() % 24);
      // The swap comes before the road flag is mixed in, because the test needs the bare terrain
      // value. The quotient i / kMapWidth is the row.
      if (t == 7 && i / kMapWidth >= kLaneY - 2 && i / kMapWidth <= kLaneY + 2) t = 1;  // no water on the lane
      if (rng() % 6 == 0) t |= kTerrainRoad;
      w->map.terrain[i] = t;
    }
    w->OwnArmy() = 1;
    w->AllyArmy() = 2;
    const uint8_t allies[5] = {0, 2, 1, 0, 0};
    BuildArmyFriendMasks(w->friendMasks, allies);
    for (int i = 0; i < kUnitCount; ++i) {
      int x, y;
      // Draws again until the cell carries no army bit and lies outside rows 28 to 32, so that
      // nothing is placed in the served unit's way.
      do {
        x = static_cast<int>(rng() % 64);
        y = static_cast<int>(rng() % 64);
      } while ((w->map.flags[CellIndex(x, y)] & kFlagArmyMask) || (y >= kLaneY - 2 && y <= kLaneY + 2));
      // Unit 0 has gone through the draw as well, then gets the lane's west end instead of the
      // drawn cell.
      if (i == 0) {
        x = kLaneWest;
        y = kLaneY;
      }
      UnitRecord& u = test::PlaceUnit(*w, i, 1 + i / kUnitsPerArmy, x, y);
      u.sightDay = static_cast<uint8_t>(2 + rng() % 5);
      u.sightNight = 2;
      u.fuel = 60000;
      u.maxFuel = 60000;
      u.moveBits = 0x20;
      for (uint8_t& r : u.RouteSteps) r = kOffMap;
    }
    // The two city code arguments run with periods 5 and 8, which gives 40 different pairs; cities
    // 40 to 59 repeat the first 20.
    for (int c = 0; c < 60; ++c) {
      w->cities.entries[c] = {static_cast<uint8_t>(CityCode(c % 5, c % 8)), static_cast<uint8_t>(rng() % 64),
                              static_cast<uint8_t>(rng() % 64), 0};
    }
    RecomputeAllSighting(*w, false);
    SendTo(kLaneEast);
    e->actingUnit = 0;
  }

  void SendTo(int x) {
    UnitRecord& u = w->unit(0);
    u.destKind = 0;
    u.destUnit = kRefHex;
    u.destX = static_cast<uint8_t>(x);
    u.destY = kLaneY;
    // The head of the route gets the value the constructor fills the whole route with, so that no
    // step of the former trip is left at its start.
    u.RouteSteps[0] = kOffMap;
  }
};

void BM_ServedUnitMoveStep(benchmark::State& state) {
  BenchGame g;
  std::vector<double> samples;
  // Room for 1048576 samples. Once it is full, further steps are still counted but no longer
  // sampled, so the vector never grows.
  samples.reserve(1 << 20);
  long steps = 0, moves = 0, noRoute = 0, blocked = 0;
  bool east = true;
  for (auto _ : state) {
    UnitRecord& u = g.w->unit(0);
    u.moveWait = 0;
    u.fuel = 60000;  // the trip goes on for as long as the benchmark runs
    // Cleared before each step, so that no step starts from the state its predecessor left here.
    g.w->routes.CostGridState = 0;
    g_counting.store(true, std::memory_order_relaxed);
    const auto t0 = std::chrono::steady_clock::now();
    const int r = UnitMoveStep(*g.w, *g.e);
    const auto t1 = std::chrono::steady_clock::now();
    g_counting.store(false, std::memory_order_relaxed);
    benchmark::DoNotOptimize(r);
    if (samples.size() < samples.capacity()) samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    ++steps;
    // Zero counts as a move too, and a result of -1 falls into none of the three groups, so the
    // shares need not add up to 1.
    if (r >= 0) ++moves;
    if (r == -3) ++noRoute;
    if (r < -3 || r == -2) ++blocked;
    // Zero ends the trip: the unit is sent back to the other end of the lane.
    if (r == 0) {
      east = !east;
      g.SendTo(east ? kLaneEast : kLaneWest);
    }
  }
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["median_us"] = samples[samples.size() / 2];
    // With 1000 samples this reads index 900, and the median above reads index 500.
    state.counters["p90_us"] = samples[samples.size() * 9 / 10];
  }
  state.counters["allocs_per_step"] = steps ? static_cast<double>(g_allocations.load()) / steps : 0;
  state.counters["moved_share"] = steps ? static_cast<double>(moves) / steps : 0;
  state.counters["no_route_share"] = steps ? static_cast<double>(noRoute) / steps : 0;
  state.counters["blocked_share"] = steps ? static_cast<double>(blocked) / steps : 0;
}
BENCHMARK(BM_ServedUnitMoveStep)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dz

DZ_BENCHMARK_MAIN()
