// The computer player's speed on the shipped first map:
//  - the hourly planning of four computer armies (every army's target
//    lists and its weak enemy) with all 200 unit slots filled;
//  - headless computer against computer play (every army automatic, no
//    scripted orders) for 12 game hours from the start, in game minutes per
//    second, with no record checks and with every record checked.
#include <benchmark/benchmark.h>

#include "bench_main.h"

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

HeadlessOptions ShippedMap() {
  HeadlessOptions o;
  o.dataDirectory = std::string(DZ_GAME_DIR) + "/";
  o.mapNumber = 1;
  o.seed = 5;
  o.allAutomatic = true;
  return o;
}

// MAP01 with every army automatic and all 200 slots in use (the free slots
// take copies of their army's first unit on free cells).
bool LoadFullMap() {
  std::string message;
  if (LoadHeadlessGame(ShippedMap(), message) != 0) return false;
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
      u.x = static_cast<uint8_t>(cell % kMapWidth);
      u.y = static_cast<uint8_t>(cell / kMapWidth);
      u.carrier = 0;
      for (uint8_t& c : u.cargo) c = 0;
      w.map.flags[cell] |= ArmyBit(a);
    }
  }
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
  const HeadlessCheck check = static_cast<HeadlessCheck>(state.range(0));
  long long minutes = 0, served = 0, moves = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto game = std::make_unique<Game>();
    HeadlessOptions o = ShippedMap();
    o.minutes = 720;
    o.check = check;
    std::string message;
    if (LoadHeadlessGame(o, message) != 0) {
      state.SkipWithError("the game folder has no MAP01");
      break;
    }
    MakeEveryArmyAutomatic();
    SeedGameRandom(o.seed);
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
BENCHMARK(BM_ComputerAgainstComputer)
    ->Arg(static_cast<int>(HeadlessCheck::None))
    ->Arg(static_cast<int>(HeadlessCheck::All))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dz

DZ_BENCHMARK_MAIN()
