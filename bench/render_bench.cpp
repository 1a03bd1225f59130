// Map drawing speed, on the shipped tile sheet (HEXDATA.BMP) and map
// (MAP01.RQA) of the build's game folder and, for comparison, on the test
// fixture's drawn tiles and island map: a full redraw of the map view at each
// zoom beside a plain copy of one page (the goal: a full redraw costs less
// than 20 page copies), the dirty-cell pass over a few marked cells and the
// tile composition.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corps/gamefile_load.h"
#include "corps/mapsetup.h"
#include "shipped_map.h"
#include "shell/pages.h"
#include "world/render_fixture.h"
#include "world/renderer.h"
#include "world/world_state.h"

namespace {

// Tables the renderer draws from.
struct DrawWorld {
  dz::HexTileSheet* sheet = nullptr;
  dz::MapGrid* map = nullptr;
  dz::UnitTable* units = nullptr;
  dz::UnitTypeTable* types = nullptr;
  bool ok = false;
  void Bind() const { dz::BindMapRenderer(sheet, map, units, types); }
};

DrawWorld& Fixture() {
  static std::unique_ptr<dz::test::FixtureWorld> f = dz::test::MakeFixtureWorld();
  static DrawWorld w{&f->sheet, &f->map, &f->units, &f->types, true};
  return w;
}

// The shipped tile sheet and MAP01.RQA (with the shipped unit types),
// loaded and set up as the game loads a map.
struct ShippedTables {
  dz::HexTileSheet sheet{};
  dz::bench::ShippedCatalogue cat;
  bool ok = false;
  ShippedTables() {
    if (!cat.ok || dz::LoadHexTiles(sheet, cat.dir) != 0) return;
    ok = dz::LoadMapOrGameFile(cat.w.ctx, cat.dir, 1) == 0 && dz::PrepareLoadedMap(cat.w.ctx) == 0;
  }
};

DrawWorld& Shipped() {
  static ShippedTables t;
  static DrawWorld w{&t.sheet, &t.cat.w.live->map, &t.cat.w.live->units, &t.cat.w.types, t.ok};
  return w;
}

bool Ready(benchmark::State& state, DrawWorld& (*world)()) {
  if (!world().ok) {
    state.SkipWithError("no shipped HEXDATA.BMP or MAP01.RQA in the game folder");
    return false;
  }
  world().Bind();
  return true;
}

void BM_PageMemcpy(benchmark::State& state) {
  std::vector<uint8_t> src(dz::kPageBytes, 7);
  auto& page = dz::Pages().DrawPage();
  for (auto _ : state) {
    std::memcpy(page.pixels, src.data(), dz::kPageBytes);
    benchmark::DoNotOptimize(page.pixels[1000]);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * dz::kPageBytes);
}
BENCHMARK(BM_PageMemcpy);

void BM_FullRedraw(benchmark::State& state, DrawWorld& (*world)()) {
  if (!Ready(state, world)) return;
  const int zoom = static_cast<int>(state.range(0));
  const int origin = zoom == 2 ? 2 : 16;
  for (auto _ : state) {
    dz::RedrawMapAtZoom(zoom, origin, origin);
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(BM_FullRedraw, shipped, Shipped)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK_CAPTURE(BM_FullRedraw, fixture, Fixture)->Arg(0)->Arg(1)->Arg(2);

// Both measured in the same iterations, so that a busy machine slows both
// alike: the counter "ratio" is the redraw time over one page copy (goal:
// below 20).
void BM_RedrawVsMemcpy(benchmark::State& state, DrawWorld& (*world)()) {
  if (!Ready(state, world)) return;
  const int zoom = static_cast<int>(state.range(0));
  const int origin = zoom == 2 ? 2 : 16;
  std::vector<uint8_t> src(dz::kPageBytes, 7);
  auto& page = dz::Pages().DrawPage();
  using Clock = std::chrono::steady_clock;
  Clock::duration copy{}, redraw{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < 4; ++i) {
      std::memcpy(page.pixels, src.data(), dz::kPageBytes);
      benchmark::ClobberMemory();
    }
    auto t1 = Clock::now();
    dz::RedrawMapAtZoom(zoom, origin, origin);
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    copy += (t1 - t0) / 4;
    redraw += t2 - t1;
  }
  state.counters["copy_us"] = std::chrono::duration<double, std::micro>(copy).count() /
                              static_cast<double>(state.iterations());
  state.counters["redraw_us"] = std::chrono::duration<double, std::micro>(redraw).count() /
                                static_cast<double>(state.iterations());
  state.counters["ratio"] = std::chrono::duration<double>(redraw).count() /
                            std::chrono::duration<double>(copy).count();
}
BENCHMARK_CAPTURE(BM_RedrawVsMemcpy, shipped, Shipped)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK_CAPTURE(BM_RedrawVsMemcpy, fixture, Fixture)->Arg(0)->Arg(1)->Arg(2);

void BM_DirtyCells(benchmark::State& state, DrawWorld& (*world)()) {
  if (!Ready(state, world)) return;
  const int zoom = static_cast<int>(state.range(0));
  auto& map = *world().map;
  for (auto _ : state) {
    for (int i = 0; i < 8; ++i) map.flags[dz::CellIndex(18 + i, 20 + i)] |= dz::kFlagRedraw;
    dz::RedrawDirtyCellsAtZoom(zoom, 16, 16);
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(BM_DirtyCells, shipped, Shipped)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK_CAPTURE(BM_DirtyCells, fixture, Fixture)->Arg(0)->Arg(1)->Arg(2);

// One tile through the hex mask, by size: the inner loop of the passes.
void BM_TileDraw(benchmark::State& state, DrawWorld& (*world)()) {
  if (!Ready(state, world)) return;
  const int size = static_cast<int>(state.range(0));
  const int s = dz::kTileSizes[size].pixels;
  const uint8_t* planes = world().sheet->Tile(size, 1);
  for (auto _ : state) {
    dz::DrawTilePlanesMasked(planes, size, 96, 96, 0, s - 1, 0, dz::kTileSizes[size].rowBytes - 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(BM_TileDraw, shipped, Shipped)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK_CAPTURE(BM_TileDraw, fixture, Fixture)->Arg(0)->Arg(1)->Arg(2);

void BM_ComposeLarge(benchmark::State& state, DrawWorld& (*world)()) {
  if (!Ready(state, world)) return;
  const uint8_t nb[6] = {0, 0x41, 1, 0, 0x41, 1};
  dz::WorkTile w;
  for (auto _ : state) {
    dz::ComposeJoinedTile(*world().sheet, 0, 0x10C4, nb, w);
    benchmark::DoNotOptimize(w.planes[0]);
  }
}
BENCHMARK_CAPTURE(BM_ComposeLarge, shipped, Shipped);
BENCHMARK_CAPTURE(BM_ComposeLarge, fixture, Fixture);

}  // namespace

DZ_BENCHMARK_MAIN()
