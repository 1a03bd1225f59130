// The save screen's slot scan: the headers of the ten slot files 40 to 49
// read and listed, in a data folder of a hundred other files as the game's
// folder has (a missing slot costs a search of the folder for its name in
// another case). Goal: under 5 ms for the ten slots.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cstring>
#include <string>
#include <vector>

#include "corps/gamefile.h"
#include "screens/save_screen.h"
#include "support/temp_dir.h"

namespace dz {
namespace {

std::string Header(const char* magic) {
  GameFileHeader h{};
  std::memcpy(h.magic, magic, 8);
  std::memcpy(h.mapName, "BENCH MAP", 9);
  std::memcpy(h.comment, "  3/14: 5 (PM) RED GREEN", 24);
  h.saveDate[1] = 12;
  return std::string(reinterpret_cast<const char*>(&h), sizeof h) + std::string(30000, 'x');
}

void FillFolder(const test::TempDir& dir) {
  for (int i = 0; i < 100; ++i) dir.Write("OTHER" + std::to_string(i) + ".DAT", "data");
}

// Every slot holds a saved game.
void BM_ScanTenSavedGames(benchmark::State& state) {
  test::TempDir dir;
  FillFolder(dir);
  for (int n = kFirstSaveSlot; n <= kLastSaveSlot; ++n) dir.Write(FormatSlotFileName("", n), Header("RQa-GAME"));
  SaveSlotList list;
  for (auto _ : state) {
    ScanSaveSlots(dir.path(), DefaultGameFileSystem(), list);
    benchmark::DoNotOptimize(list.count);
  }
}
BENCHMARK(BM_ScanTenSavedGames)->Unit(benchmark::kMicrosecond);

// Games, a map, a file of another program, names in lower case and free
// slots: every path of the scan.
void BM_ScanMixedSlots(benchmark::State& state) {
  test::TempDir dir;
  FillFolder(dir);
  dir.Write("MAP40.RQA", Header("RQa-GAME"));
  dir.Write("MAP41.RQA", Header("RQ01MAP1"));
  dir.Write("MAP42.RQA", "PK\x03\x04 another program");
  dir.Write("map43.rqa", Header("RQa-GAME"));
  dir.Write("MAP45.RQA", Header("RQb-GAME"));
  SaveSlotList list;
  for (auto _ : state) {
    ScanSaveSlots(dir.path(), DefaultGameFileSystem(), list);
    benchmark::DoNotOptimize(list.count);
  }
}
BENCHMARK(BM_ScanMixedSlots)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dz

DZ_BENCHMARK_MAIN();
