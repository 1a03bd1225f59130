// The map chooser by picture on a folder of 33 maps: the scan, the 32
// cells with their names and terrain overviews (each map's terrain read
// and expanded), up to the first input, which closes it (goal: under
// 50 ms).
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <string>
#include <vector>

#include "corps/gamefile_load.h"
#include "game/game.h"
#include "game/table_binding.h"
#include "platform/files.h"
#include "screen/raster.h"
#include "screens/setup_steps.h"
#include "shell/app.h"
#include "shell/host.h"
#include "shell/shell_state.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace {

void BM_PictureChooserDrawsThirtyTwoMaps(benchmark::State& state) {
  dz::Game game;
  dz::test::ScriptedHost host;
  host.client = {0, 0, 640, 400};
  host.SetEventSink(&dz::AppEventSink());
  dz::Shell().active = true;
  dz::Shell().viewExists = true;
  dz::test::TempDir dir;
  const std::string gameDir = std::string(DZ_GAME_DIR) + "/";
  std::vector<uint8_t> map1;
  if (!dz::ReadWholeFile(dz::FindFileNoCase(gameDir, "MAP01.RQA"), map1)) {
    state.SkipWithError("no shipped game folder");
    return;
  }
  const std::string bytes(map1.begin(), map1.end());
  for (int n = 1; n <= 33; ++n) dir.Write(dz::FormatMapFileName("", n), bytes);
  dz::TableBinding& b = dz::GameTables();
  dz::ResetBackingStore();
  dz::SetupContext c;
  c.world = b.world;
  c.files = &b.files;
  c.dataDirectory = dir.path();
  c.userDirectory = dir.path();
  int result = 0;
  for (auto _ : state) {
    host.Now().Key(dz::HostKey::Escape);  // closes the chooser once it is drawn
    result = dz::ChooseMapByPicture(c);
  }
  if (result != -1) state.SkipWithError("the chooser did not close on Esc");
  state.counters["presents"] = static_cast<double>(host.presents);
}
BENCHMARK(BM_PictureChooserDrawsThirtyTwoMaps)->Unit(benchmark::kMillisecond);

}  // namespace

DZ_BENCHMARK_MAIN()
