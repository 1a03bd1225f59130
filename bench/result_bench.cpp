// Booking a game's outcome into a corps of 100 units: the checked read of
// the working file, the write-back of every record (a third lost, the rest
// survivors), the sort and the atomic writes of the working file and the
// active slot's file, with the file and folder syncs and without them.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "corps/corps_result.h"
#include "support/temp_dir.h"

namespace dz {
namespace {

// The atomic replacement without its syncs.
class NoSyncFiles : public FileSystem {
 public:
  bool SyncFile(int) override { return true; }
  void SyncDir(const std::string&) override {}
};

struct Corps {
  UserCorpsFile file{};
  std::unique_ptr<UnitTable> units = std::make_unique<UnitTable>();

  Corps() {
    std::memcpy(file.header.corpsName, "BENCH", 5);
    file.header.funds = 50000;
    file.header.fuel = 20000;
    file.header.materials = 20000;
    file.header.sortieArmy = 1;
    for (int n = 0; n < kUserUnitCount; ++n) {
      UserUnitRecord& r = file.units[n];
      std::snprintf(reinterpret_cast<char*>(r.name), sizeof r.name, "UNIT%02d", n);
      r.weaponId = static_cast<uint16_t>(1 + (n * 37) % 200);
      r.members = 8;
      r.strength = 80;
      r.serial = static_cast<uint16_t>(n);
      r.sorties = static_cast<uint8_t>(n);
      r.deployedRef = static_cast<uint8_t>(n < 40 ? n + 1 : 0);
      SetUserUnitChecksum(r);
      if (n < 40) {
        UnitRecord& u = units->units[n];
        u.members = n % 3 == 0 ? 0 : 5;
        u.serial = r.serial.get();
        u.fuel = 300;
        u.experience = 90;
      }
    }
  }
};

void BM_ResultWrite(benchmark::State& state) {
  const bool sync = state.range(0) != 0;
  test::TempDir dir;
  Corps corps;
  WriteCorpsFile(dir.path(), kWorkingCorpsFile, corps.file);
  FileSystem real;
  NoSyncFiles fast;
  FileSystem& fs = sync ? real : fast;
  for (auto _ : state) {
    UserCorpsFile f;
    if (ReadResultCorps(dir.path(), corps.file.header, f, 0) != ResultReadStatus::kOk) {
      state.SkipWithError("read failed");
      break;
    }
    f = corps.file;  // the same sortie every round
    ApplyResultToRecords(f.units, *corps.units);
    SortUserUnitRecords(f.units);
    if (WriteResultCorps(dir.path(), f, 2, fs) != ResultWriteStatus::kWritten) {
      state.SkipWithError("write failed");
      break;
    }
  }
}
BENCHMARK(BM_ResultWrite)->Arg(1)->Arg(0)->ArgName("fsync")->Unit(benchmark::kMillisecond);

// The records alone: write-back and sort of 100 records in memory.
void BM_ResultRecords(benchmark::State& state) {
  Corps corps;
  for (auto _ : state) {
    UserCorpsFile f = corps.file;
    ApplyResultToRecords(f.units, *corps.units);
    SortUserUnitRecords(f.units);
    benchmark::DoNotOptimize(f.units[0].weaponId);
  }
}
BENCHMARK(BM_ResultRecords);

}  // namespace
}  // namespace dz

DZ_BENCHMARK_MAIN()
