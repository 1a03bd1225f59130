// Posting a news event with its strip drawn and taken down again, the
// pauses left out (no operation sounds, the strip's message pause not
// run): the log full, so every post also drops the oldest event. Goal:
// under 1 ms.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "game/game.h"
#include "game/table_binding.h"
#include "screens/news_log.h"
#include "shell/app.h"
#include "shell/shell_state.h"
#include "support/scripted_host.h"
#include "world/world_state.h"

namespace {

void BM_PostNewsEventWithStrip(benchmark::State& state) {
  dz::Game game;
  dz::test::ScriptedHost host;
  host.SetEventSink(&dz::AppEventSink());
  dz::Shell().active = true;
  dz::Shell().viewExists = true;
  dz::TableBinding& b = dz::GameTables();
  std::string dir = DZ_GAME_DIR;
  if (const char* env = std::getenv("DZ_GAME_DIR")) dir = env;
  if (dir.back() != '/') dir += '/';
  b.world->dataDirectory = dir;
  const bool icons = dz::LoadCatalogues(b) == 0;
  dz::WorldState& w = *b.world;
  w.OwnArmy() = 1;
  for (int u : {3, 57}) {
    w.unit(u).army = static_cast<uint8_t>(u / 50 + 1);
    w.unit(u).members = 10;
    w.unit(u).typeIndex = 5;
  }
  for (int i = 0; i < dz::kNewsLogEvents; ++i)
    dz::AddNewsEvent(dz::kNewsLost | dz::kNewsNoPopUp, 3, -1, i % 64, i / 64 % 64, 10, 0, 0, 0);
  int n = 0;
  for (auto _ : state) {
    // A fight with its result: the longest line there is.
    const int entry = dz::AddNewsEvent(dz::kNewsWasAttacked | dz::kNewsNoPopUp, 3, 57, n % 64, 20, 10, 9, 7, 4);
    dz::OpenNewsStrip(entry);
    dz::CloseNewsStrip(entry);
    benchmark::ClobberMemory();
    ++n;
  }
  state.SetLabel(icons ? "game folder icons" : "no catalogues");
}
BENCHMARK(BM_PostNewsEventWithStrip)->Unit(benchmark::kMicrosecond);

}  // namespace

DZ_BENCHMARK_MAIN()
