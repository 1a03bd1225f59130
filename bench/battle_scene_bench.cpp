// One step of a battle scene's animation without its 20 ms wait, at its
// worst: all 64 explosions drawing their next frame from the shipped
// picture set. Goal: under 2 ms. The close-up of a full neighbourhood is
// measured beside it (drawn once a scene).
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cstdlib>
#include <string>

#include "game/game.h"
#include "game/table_binding.h"
#include "screen/picture.h"
#include "screen/raster.h"
#include "screens/battle_scene.h"
#include "shell/app.h"
#include "shell/shell_state.h"
#include "support/scripted_host.h"
#include "world/world_state.h"

namespace {

// Times two drawings on page 1: a full sprite list stepped once, and a close-up drawn on a freshly
// filled page. Each benchmark creates its own game and host and then calls Prepare, which points
// the world and the picture loader at the folder found here and loads the catalogues. The
// DZ_GAME_DIR environment variable wins over the built-in folder, and a missing final slash is
// added. If the catalogues do not load the run still goes on, so its label has to be read with the
// figure.
std::string GameDir() {
  std::string dir = DZ_GAME_DIR;
  if (const char* env = std::getenv("DZ_GAME_DIR")) dir = env;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

bool Prepare() {
  dz::Shell().active = true;
  dz::Shell().viewExists = true;
  dz::TableBinding& b = dz::GameTables();
  b.world->dataDirectory = GameDir();
  dz::SetPictureDirectory(GameDir());
  return dz::LoadCatalogues(b) == 0;
}

void BM_BattleSpriteStepAllDrawing(benchmark::State& state) {
  dz::Game game;
  dz::test::ScriptedHost host;
  host.SetEventSink(&dz::AppEventSink());
  const bool content = Prepare();
  dz::SetDrawPage(1);
  dz::FillDrawPage(0);
  dz::BattleSpriteList list;
  // With 64 entries k / 16 runs from 0 to 3 and k % 16 from 0 to 15, so no two sprites share both
  // values. Entry 37 gets 2, 5 and frame 37.
  for (int k = 0; k < dz::kBattleSpriteCapacity; ++k) dz::AddBattleSprite(list, 0, k / 16, k % 16, 36 + k % 4, 0);
  for (auto _ : state) {
    state.PauseTiming();
    // A step changes the list, so frame and countdown are put back before each one; otherwise
    // later passes would time sprites that wait or have finished. The timer is paused meanwhile.
    for (int k = 0; k < dz::kBattleSpriteCapacity; ++k) {
      list.entry[k].frame = static_cast<uint8_t>(36 + k % 4);
      list.entry[k].countdown = 0;
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(dz::StepBattleSprites(list));
    benchmark::ClobberMemory();
  }
  dz::SetDrawPage(0);
  state.SetLabel(content ? "shipped pictures" : "no game folder");
}
BENCHMARK(BM_BattleSpriteStepAllDrawing)->Unit(benchmark::kMicrosecond);

void BM_BattleCloseUp(benchmark::State& state) {
  dz::Game game;
  dz::test::ScriptedHost host;
  host.SetEventSink(&dz::AppEventSink());
  const bool content = Prepare();
  dz::WorldState& w = dz::GameWorld();
  w.OwnArmy() = 1;
  // Cycles through terrain codes 0 to 16, so neighbouring cells differ and the close-up has varied
  // pictures to draw.
  for (int i = 0; i < dz::kMapCells; ++i) w.map.terrain[i] = static_cast<uint8_t>(i % 17);
  dz::SetDrawPage(1);
  for (auto _ : state) {
    // The page fill is inside the timed part and counts towards the close-up's figure.
    dz::FillDrawPage(0);
    dz::DrawBattleCloseUp(w, 20, 20, 1, -1, dz::kBattleLayoutOwnFar, -1);
    benchmark::ClobberMemory();
  }
  dz::SetDrawPage(0);
  state.SetLabel(content ? "shipped pictures" : "no game folder");
}
BENCHMARK(BM_BattleCloseUp)->Unit(benchmark::kMicrosecond);

}  // namespace

DZ_BENCHMARK_MAIN()
