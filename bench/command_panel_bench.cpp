// The unit command panel on the shipped first map: opening it with its
// draw (icons, status block, order rows, movement range), and redrawing the
// status block when one value changed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "first_map_game.h"
#include "game/game.h"
#include "game/play_scene.h"
#include "game/table_binding.h"
#include "records/shared_block.h"
#include "screen/raster.h"
#include "screens/command_panel.h"
#include "screens/command_panel_display.h"
#include "shell/app.h"
#include "shell/shell_state.h"
#include "support/scripted_host.h"
#include "world/mapview.h"
#include "world/renderer.h"
#include "world/world_state.h"

namespace dz {
namespace {

// Opens the first map, finds one unit of the player's own army and draws the map around it; both
// benchmarks then run the command panel on that unit. The first times opening alone, closing the
// panel with the timer stopped. The second keeps one panel open and changes a single value before
// each update. A unit of -1 means that the map or a suitable unit was not found, and the benchmark
// is skipped.
struct PanelScene {
  Game game;
  test::ScriptedHost host;
  CommandPanelServices services;
  CommandPanel panel;
  int unit = -1;

  PanelScene() {
    if (!bench::OpenFirstMapGame(host)) return;
    WorldState& w = GameWorld();
    // The unit < 0 test ends the search at the first match.
    for (int i = 0; i < kUnitCount && unit < 0; ++i)
      if (w.unit(i).members != 0 && w.unit(i).army == w.OwnArmy() && w.unit(i).OnMap()) unit = i;
    if (unit < 0) return;
    bench::DrawMapAroundUnit(unit);
  }
};

void BM_OpenPanelWithDraw(benchmark::State& state) {
  PanelScene s;
  if (s.unit < 0) {
    state.SkipWithError("no shipped map");
    return;
  }
  for (auto _ : state) {
    BeginCommandPanel(s.panel, GameWorld(), s.services, PanelSide::kGame, s.unit);
    state.PauseTiming();
    // The panel must be closed before the next pass opens it again, but closing is not part of the
    // figure.
    EndCommandPanel(s.panel);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenPanelWithDraw)->Unit(benchmark::kMicrosecond);

void BM_StatusBlockOneFieldChanged(benchmark::State& state) {
  PanelScene s;
  if (s.unit < 0) {
    state.SkipWithError("no shipped map");
    return;
  }
  BeginCommandPanel(s.panel, GameWorld(), s.services, PanelSide::kGame, s.unit);
  UnitRecord& u = s.panel.Unit();
  const uint16_t fuel = u.fuel.get();
  bool half = false;
  for (auto _ : state) {
    // The first pass halves the fuel and the next restores it: 80 gives 40, 80, 40 and so on. Each
    // update thus finds a changed value, provided the starting fuel is not zero.
    half = !half;
    u.fuel = static_cast<uint16_t>(half ? fuel / 2 : fuel);
    UpdateUnitStatusPanel(s.panel);
  }
  // Divided by the number of passes, so the counter shows an average for one pass and not a
  // running total.
  state.counters["parts"] = benchmark::Counter(s.panel.statusPartsDrawn, benchmark::Counter::kAvgIterations);
  EndCommandPanel(s.panel);
}
BENCHMARK(BM_StatusBlockOneFieldChanged)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dz

BENCHMARK_MAIN();
