// MAP01 from the build's game folder for the engine's benchmarks: the
// headless runner's options, every free unit slot filled, and whole
// headless runs counted as game minutes per second.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "game/game.h"
#include "game/headless.h"
#include "platform/random.h"
#include "world/world_state.h"

namespace dz::bench {

inline HeadlessOptions ShippedMapOptions(bool allAutomatic) {
  HeadlessOptions o;
  o.dataDirectory = std::string(DZ_GAME_DIR) + "/";
  o.mapNumber = 1;
  o.seed = 5;
  o.allAutomatic = allAutomatic;
  return o;
}

// All 200 slots in use: each free slot takes a copy of its army's first
// unit on the next free cell; adjust(u, i) changes the copy in slot i.
template <typename Adjust>
void FillFreeUnitSlots(WorldState& w, Adjust adjust) {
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
      adjust(u, i);
    }
  }
}

// Whole headless runs of the given game minutes on a fresh game each, the
// setting up untimed; prepare() runs after the load.
template <typename Prepare>
void RunHeadlessBenchmark(benchmark::State& state, int gameMinutes, HeadlessCheck check, bool allAutomatic,
                          Prepare prepare) {
  long long minutes = 0, served = 0, moves = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto game = std::make_unique<Game>();
    HeadlessOptions o = ShippedMapOptions(allAutomatic);
    o.minutes = gameMinutes;
    o.check = check;
    std::string message;
    if (LoadHeadlessGame(o, message) != 0) {
      state.SkipWithError("the game folder has no MAP01");
      break;
    }
    prepare(o);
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

}  // namespace dz::bench
