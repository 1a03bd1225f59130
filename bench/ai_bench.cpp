// The computer player's speed on the shipped first map:
//  - the hourly planning of four computer armies (every army's target
//    lists and its weak enemy) with all 200 unit slots filled;
//  - headless computer against computer play (every army automatic, no
//    scripted orders) for 12 game hours from the start, in game minutes per
//    second, with no record checks and with every record checked.
#include <benchmark/benchmark.h>

#include "bench_main.h"
#include "headless_bench.h"

#include <memory>
#include <string>

#include "engine/ai.h"
#include "engine/engine_state.h"
#include "game/game.h"
#include "game/headless.h"
#include "platform/random.h"
#include "world/world_state.h"

namespace dz {
namespace {

// MAP01 with every army automatic and all 200 slots in use (the free slots
// take copies of their army's first unit on free cells).
bool LoadFullMap() {
  std::string message;
  if (LoadHeadlessGame(bench::ShippedMapOptions(true), message) != 0) return false;
  bench::FillFreeUnitSlots(GameWorld(), [](UnitRecord&, int) {});
  MakeEveryArmyAutomatic();
  return true;
}

void BM_PlanHourFourArmies(benchmark::State& state) {
  if (!LoadFullMap()) {
    state.SkipWithError("the game folder has no MAP01");
    return;
  }
  WorldState& w = GameWorld();
  EngineState& e = GameEngine();
  int cities = 0;
  while (cities < kCityMax && w.cities.entries[cities].code != 0) ++cities;
  for (auto _ : state) {
    AiBuildTargetLists(w, e);
    benchmark::DoNotOptimize(e.ai);
  }
  int entries = 0;
  for (const AiTargetLists& l : e.ai.armies)
    for (const auto& list : l.list)
      for (const AiHex& h : list) entries += !h.Empty();
  state.counters["cities"] = cities;
  state.counters["list_entries"] = entries;
}
BENCHMARK(BM_PlanHourFourArmies)->Unit(benchmark::kMicrosecond);

void BM_ComputerAgainstComputer(benchmark::State& state) {
  bench::RunHeadlessBenchmark(state, 720, static_cast<HeadlessCheck>(state.range(0)), true,
                              [](const HeadlessOptions& o) {
                                MakeEveryArmyAutomatic();
                                SeedGameRandom(o.seed);
                              });
}
BENCHMARK(BM_ComputerAgainstComputer)
    ->Arg(static_cast<int>(HeadlessCheck::None))
    ->Arg(static_cast<int>(HeadlessCheck::All))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dz

DZ_BENCHMARK_MAIN()
