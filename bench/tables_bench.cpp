// The information screens drawn in full on the shipped first map, the
// waits left out: the unit-type and land-type tables, the map income, the
// deployment areas, the situation table, a page of the unit table, the
// distribution map and a page of view callouts. Goal: each under 5 ms.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cstring>
#include <string>

#include "engine/engine_state.h"
#include "game/game.h"
#include "game/play_scene.h"
#include "game/table_binding.h"
#include "screen/raster.h"
#include "screens/reference_tables.h"
#include "screens/setup_steps.h"
#include "screens/situation_screen.h"
#include "screens/unit_tables.h"
#include "shell/app.h"
#include "shell/pages.h"
#include "shell/shell_state.h"
#include "support/scripted_host.h"
#include "world/mapview.h"
#include "world/world_state.h"

namespace {

// The shipped first map loaded as a standard game; false when the game
// folder does not give it.
struct LoadedMap {
  dz::test::ScriptedHost host;
  bool ok = false;
  // Sets up state shared by the whole process, so each step replaces what an earlier benchmark
  // left. The data directory must be set before the load, which is passed no path. A failed load
  // only leaves ok false, and the caller has to test it before drawing.
  LoadedMap() {
    host.SetEventSink(&dz::AppEventSink());
    dz::Shell().active = true;
    dz::Shell().viewExists = true;
    dz::Shell().dataDirectory = std::string(DZ_GAME_DIR) + "/";
    // Clears settings kept from an earlier benchmark, so that each load starts from the same
    // zeroed values.
    std::memset(dz::GameTableStorage().settings(), 0, sizeof(dz::GameSettings));
    ok = dz::LoadInterimGame(dz::GameTables(), 1) == 0;
    dz::SetDrawAndShowPage(0);
    dz::FillDrawPage(7);
  }
  // The world is handed out by pointer, not as a snapshot: a draw that changes it changes it for
  // the later iterations too.
  dz::InfoTables Tables() const {
    dz::InfoTables t;
    t.world = &dz::GameWorld();
    t.armies = dz::GameEngine().armies;
    t.tiles = dz::GameTables().tiles;
    t.setupFlags = dz::kSetupMode | dz::kSetupMap | dz::kSetupCountry;
    return t;
  }
};

// The map is loaded and the tables are gathered before the loop, so neither is timed. Whatever
// draw does is timed, including the page resets, saves and restores in the callers' lambdas.
// Without a map, draw is not called.
template <class F>
void Run(benchmark::State& state, F&& draw) {
  LoadedMap m;
  if (!m.ok) {
    state.SkipWithError("the shipped first map does not load");
    return;
  }
  const dz::InfoTables t = m.Tables();
  for (auto _ : state) {
    draw(t);
    benchmark::ClobberMemory();
  }
}

void BM_UnitTypeTable(benchmark::State& state) {
  Run(state, [](const dz::InfoTables& t) {
    dz::DrawUnitTypeTablePage(dz::InfoSide::kGame, t);
    dz::ResetPagesToZero();
  });
}
// Times print in microseconds, so the 5 ms goal reads as 5000.
BENCHMARK(BM_UnitTypeTable)->Unit(benchmark::kMicrosecond);

void BM_LandTypeTable(benchmark::State& state) {
  Run(state, [](const dz::InfoTables& t) {
    dz::DrawLandTypeTablePage(dz::InfoSide::kSetup, t);
    dz::ResetPagesToZero();
  });
}
BENCHMARK(BM_LandTypeTable)->Unit(benchmark::kMicrosecond);

void BM_MapIncome(benchmark::State& state) {
  Run(state, [](const dz::InfoTables& t) {
    // The save and the restore must name the same rectangle, or part of the table would stay on
    // the page.
    dz::SaveScreenRect(5, 40, 63, 320);
    dz::DrawMapIncome(dz::InfoSide::kGame, t);
    dz::RestoreScreenRect(5, 40, 63, 320);
  });
}
BENCHMARK(BM_MapIncome)->Unit(benchmark::kMicrosecond);

void BM_DeploymentAreas(benchmark::State& state) {
  Run(state, [](const dz::InfoTables& t) {
    dz::SaveScreenRect(8, 60, 55, 270);
    dz::DrawDeploymentAreas(t);
    dz::RestoreScreenRect(8, 60, 55, 270);
  });
}
BENCHMARK(BM_DeploymentAreas)->Unit(benchmark::kMicrosecond);

void BM_SituationTable(benchmark::State& state) {
  Run(state, [](const dz::InfoTables& t) {
    dz::CopyPageToOther(0);
    dz::DrawSituationTable(dz::InfoSide::kSetup, t);
    dz::CopyPageToOther(1);
  });
}
BENCHMARK(BM_SituationTable)->Unit(benchmark::kMicrosecond);

void BM_UnitTablePage(benchmark::State& state) {
  Run(state, [](const dz::InfoTables& t) {
    // The list is built afresh in each iteration, so the time covers gathering the units as well
    // as drawing the rows.
    dz::UnitList list;
    dz::BuildUnitList(*t.world, dz::kUnitTableOwn, list);
    dz::DrawUnitTableRows(*t.world, 9, 78, 0, dz::kUnitTableLines, list);
  });
}
BENCHMARK(BM_UnitTablePage)->Unit(benchmark::kMicrosecond);

void BM_DistributionMap(benchmark::State& state) {
  Run(state, [](const dz::InfoTables& t) {
    dz::SaveScreenRect(14, 60, 55, 330);
    dz::DrawVisibleUnitsOverview(t);
    dz::RestoreScreenRect(14, 60, 55, 330);
  });
}
BENCHMARK(BM_DistributionMap)->Unit(benchmark::kMicrosecond);

// Nine callouts: every unit counts as seen.
void BM_CalloutPage(benchmark::State& state) {
  Run(state, [](const dz::InfoTables& t) {
    dz::WorldState& w = *t.world;
    // The marks are set inside the timed part because the lambda gets only the tables; setting
    // them again gives the same values.
    for (int i = 0; i < dz::kUnitCount; ++i) w.unit(i).seenBy = 0x0F;
    w.friendMasks.mask[w.OwnArmy()] = 0x0F;
    dz::MapView& v = dz::TheMapView();
    v.zoom = 1;
    v.shownX = v.shownY = 0;
    dz::UnitList list;
    // The returned count goes to the page with start 0, so the whole list is drawn at once.
    const int n = dz::ListCalloutUnits(w, 1, 0, 0, list);
    dz::DrawCalloutPage(w, v, list, 0, n);
    dz::ResetPagesToZero();
  });
}
BENCHMARK(BM_CalloutPage)->Unit(benchmark::kMicrosecond);

}  // namespace

DZ_BENCHMARK_MAIN()
