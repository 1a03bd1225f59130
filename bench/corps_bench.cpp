// Game files: loading a map with its set-up, loading a saved game, and the
// run-length codec's throughput.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "corps/corps_fixture.h"
#include "corps/gamefile_load.h"
#include "corps/mapsetup.h"
#include "corps/rle.h"
#include "corps/save.h"
#include "shipped_map.h"
#include "world/world_state.h"

namespace dz {
namespace {

using testing::CorpsWorld;
using bench::ShippedCatalogue;

// A fully populated world: 160 deployed units, cities, news.
void Populate(CorpsWorld& w) {
  w.FillGame();
  for (int a = 0; a < 4; ++a)
    for (int k = 0; k < 40; ++k) {
      // Each army has 50 slots and fills the first 40. Army 2 with k = 9 uses slot 109 at column
      // 9, row 22. The rows of an army span seven, ten apart from the next army's, so no two units
      // share a cell.
      UnitRecord& u = w.PlaceUnit(a * 50 + k, 1 + k % 20, static_cast<uint8_t>(k), static_cast<uint8_t>(a * 10 + k % 7));
      u.seenBy = 0x0F;
    }
  // Every 97th cell becomes a city, 43 of the 4096 cells; cell 97 gets CityCode(2, 1).
  for (int i = 0; i < kMapCells; i += 97) w.live->map.terrain[i] = CityCode(i % 5, i % 4);
  // The list is built from the map, so this has to follow the writing of the city cells.
  BuildFacilityList(w.live->cities, w.live->map);
}

// Builds a map file in memory: 512 bytes kept free at the front, then three sections one after
// another. The front is filled last, because the section lengths are known only after packing.
std::vector<uint8_t> MapFileOf(const CorpsWorld& w) {
  GameFileHeader h{};
  std::memcpy(h.magic, "RQ01MAP1", 8);
  std::vector<uint8_t> out(512), buf(20000);
  auto section = [&](int i, const uint8_t* src, uint16_t n) {
    const uint16_t c = RunBlockCodec(0, n, n, src, buf.data());
    // A section is stored packed only if that makes it shorter. 4096 bytes packed to 900 are
    // stored as 900 with that length in the header; if nothing is gained the raw bytes go in and
    // the length stays 0.
    if (c < n) {
      h.sectionLength[i] = c;
      out.insert(out.end(), buf.begin(), buf.begin() + c);
    } else {
      out.insert(out.end(), src, src + n);
    }
  };
  // Each call appends to the end of the file, so the order of these calls is the order of the
  // sections in it.
  section(0, w.live->map.terrain, 4096);
  section(1, w.live->zones.cells, 4096);
  section(2, reinterpret_cast<const uint8_t*>(&w.live->units), sizeof(UnitTable));
  std::memcpy(out.data(), &h, 256);
  std::memcpy(out.data() + 256, w.live->armies, 256);
  return out;
}

// The world and map file of the map benchmarks: the shipped MAP01.RQA with
// the shipped catalogue when the game folder has them, else a built map
// written to a temporary folder as MAP01.RQA.
struct MapBench {
  // The order of the members matters: shipped and built must exist before w is bound to one of
  // them, and the constructor also reads shipped for dir.
  ShippedCatalogue shipped;
  CorpsWorld built;
  CorpsWorld& w;
  std::string dir;
  std::vector<uint8_t> file;
  bool temporary = false;
  const char* label = "shipped MAP01.RQA";

  MapBench() : w(shipped.ok ? shipped.w : built), dir(shipped.dir) {
    if (shipped.ok && DefaultGameFileSystem().ReadAll(DefaultGameFileSystem().Resolve(dir, "MAP01.RQA"), file))
      return;
    CorpsWorld src;
    Populate(src);
    file = MapFileOf(src);
    // mkdtemp writes the final name into this array, so it cannot be a string constant.
    char tmpl[] = "/tmp/dzbench-XXXXXX";
    dir = std::string(::mkdtemp(tmpl)) + "/";
    temporary = true;
    if (FILE* f = std::fopen((dir + "MAP01.RQA").c_str(), "wb")) {
      std::fwrite(file.data(), 1, file.size(), f);
      std::fclose(f);
    }
    label = "built map (no shipped maps yet)";
  }
  // Deletes only what the constructor made; with the shipped map nothing is touched. The file goes
  // first because rmdir removes only an empty folder.
  ~MapBench() {
    if (!temporary) return;
    std::remove((dir + "MAP01.RQA").c_str());
    ::rmdir(dir.c_str());
  }
};

// The whole load: the file read, its checks and the set-up after it.
void BM_LoadMapWithSetUp(benchmark::State& state) {
  MapBench b;
  state.SetLabel(b.label);
  for (auto _ : state) {
    // The set-up runs only if the load returned 0, and a failure of either ends the benchmark.
    if (LoadMapOrGameFile(b.w.ctx, b.dir, 1) != 0 || PrepareLoadedMap(b.w.ctx) != 0) {
      state.SkipWithError("map does not load");
      break;
    }
    benchmark::DoNotOptimize(b.w.live->units);
  }
}
BENCHMARK(BM_LoadMapWithSetUp)->Unit(benchmark::kMicrosecond);

// The same from bytes already in memory: no file read.
void BM_ParseMapWithSetUpInMemory(benchmark::State& state) {
  MapBench b;
  state.SetLabel(b.label);
  for (auto _ : state) {
    if (ReadMapOrGameFile(b.w.ctx, b.file.data(), b.file.size()) != 0 || PrepareLoadedMap(b.w.ctx) != 0) {
      state.SkipWithError("map does not load");
      break;
    }
    benchmark::DoNotOptimize(b.w.live->units);
  }
}
BENCHMARK(BM_ParseMapWithSetUpInMemory)->Unit(benchmark::kMicrosecond);

// Writes a populated world to slot 40 once, untimed, and then loads that file into a second world
// again and again, so the world that was saved is never the one loaded into.
void BM_LoadSavedGameFromFile(benchmark::State& state) {
  char tmpl[] = "/tmp/dzbench-XXXXXX";
  const std::string dir = std::string(::mkdtemp(tmpl)) + "/";
  CorpsWorld w;
  Populate(w);
  StampSaveHeader(w.ctx);
  if (WriteGameSaveSlot(w.ctx, dir, 40) != 0) {
    state.SkipWithError("cannot save");
    return;
  }
  CorpsWorld v;
  v.live->corps = w.live->corps;
  for (auto _ : state) {
    if (LoadMapOrGameFile(v.ctx, dir, 40) != 0) {
      state.SkipWithError("save does not load");
      break;
    }
    benchmark::DoNotOptimize(v.live->units);
  }
  // Slot 40 is the file MAP40.RQA, which has to go before its folder can be removed.
  std::remove((dir + "MAP40.RQA").c_str());
  ::rmdir(dir.c_str());
}
BENCHMARK(BM_LoadSavedGameFromFile)->Unit(benchmark::kMicrosecond);

// Map-like data: runs of terrain with scattered literals.
std::vector<uint8_t> CodecInput() {
  // A fixed seed gives the same bytes in every run, so figures can be compared and both codec
  // benchmarks work on equal input.
  std::mt19937 rng(7);
  std::vector<uint8_t> b(60000);
  size_t i = 0;
  while (i < b.size()) {
    const uint8_t v = static_cast<uint8_t>(rng() % 24);
    // One draw in four gives a single byte, the others a run of 1 to 40. The loop below cuts the
    // last run at the end of the buffer.
    size_t run = rng() % 4 == 0 ? 1 : 1 + rng() % 40;
    for (; run && i < b.size(); --run) b[i++] = v;
  }
  return b;
}

void BM_RunLengthCompress(benchmark::State& state) {
  const auto in = CodecInput();
  std::vector<uint8_t> out(65535);
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunBlockCodec(0, static_cast<uint16_t>(in.size()), 65535, in.data(), out.data()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_RunLengthCompress);

void BM_RunLengthExpand(benchmark::State& state) {
  const auto in = CodecInput();
  std::vector<uint8_t> coded(65535), out(65535);
  // Packed once outside the loop; c is the packed length that the expansion reads.
  const uint16_t c = RunBlockCodec(0, static_cast<uint16_t>(in.size()), 65535, in.data(), coded.data());
  for (auto _ : state) {
    // The first argument picks the direction: 1 expands, 0 packs.
    benchmark::DoNotOptimize(RunBlockCodec(1, c, 65535, coded.data(), out.data()));
  }
  // Counts the expanded bytes and not the packed ones, so this rate can be set beside that of
  // compression.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_RunLengthExpand);

}  // namespace
}  // namespace dz

DZ_BENCHMARK_MAIN()
