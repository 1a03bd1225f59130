// Game files: loading a map with its set-up, loading a saved game, and the
// run-length codec's throughput.
#include <benchmark/benchmark.h>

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
#include "world/world_state.h"

namespace dz {
namespace {

using testing::CorpsWorld;

// A fully populated world: 160 deployed units, cities, news.
void Populate(CorpsWorld& w) {
  w.FillGame();
  for (int a = 0; a < 4; ++a)
    for (int k = 0; k < 40; ++k) {
      UnitRecord& u = w.PlaceUnit(a * 50 + k, 1 + k % 20, static_cast<uint8_t>(k), static_cast<uint8_t>(a * 10 + k % 7));
      u.seenBy = 0x0F;
    }
  for (int i = 0; i < kMapCells; i += 97) w.live->map.terrain[i] = CityCode(i % 5, i % 4);
  BuildFacilityList(w.live->cities, w.live->map);
}

std::vector<uint8_t> MapFileOf(const CorpsWorld& w) {
  GameFileHeader h{};
  std::memcpy(h.magic, "RQ01MAP1", 8);
  std::vector<uint8_t> out(512), buf(20000);
  auto section = [&](int i, const uint8_t* src, uint16_t n) {
    const uint16_t c = RunBlockCodec(0, n, n, src, buf.data());
    if (c < n) {
      h.sectionLength[i] = c;
      out.insert(out.end(), buf.begin(), buf.begin() + c);
    } else {
      out.insert(out.end(), src, src + n);
    }
  };
  section(0, w.live->map.terrain, 4096);
  section(1, w.live->zones.cells, 4096);
  section(2, reinterpret_cast<const uint8_t*>(&w.live->units), sizeof(UnitTable));
  std::memcpy(out.data(), &h, 256);
  std::memcpy(out.data() + 256, w.live->armies, 256);
  return out;
}

void BM_LoadMapWithSetUp(benchmark::State& state) {
  const std::string dir = std::string(DZ_GAME_DIR) + "/";
  CorpsWorld w;
  std::vector<uint8_t> file;
  WorldState world;
  const bool shipped = ReadDataFileRange(dir, "MARK.RQA", 0, &world.unitTypes, sizeof world.unitTypes) &&
                       DefaultGameFileSystem().ReadAll(DefaultGameFileSystem().Resolve(dir, "MAP01.RQA"), file);
  if (shipped) {
    // The shipped catalogue is read once into memory, as the weapon cache would hold it.
    std::vector<uint8_t> weapons;
    DefaultGameFileSystem().ReadAll(DefaultGameFileSystem().Resolve(dir, kWeaponFileName), weapons);
    static std::vector<uint8_t> catalogue;
    catalogue = weapons;
    w.types = world.unitTypes;
    w.weaponCount = static_cast<uint16_t>(catalogue.size() / 256 ? catalogue.size() / 256 - 1 : 0);
    w.ctx.weaponCount = &w.weaponCount;
    w.services.loadWeapon = [](int id, WeaponRecord& out) {
      if ((id + 1) * 256u > catalogue.size()) return false;
      std::memcpy(&out, catalogue.data() + id * 256, 256);
      return true;
    };
    state.SetLabel("shipped MAP01.RQA");
  } else {
    CorpsWorld src;
    Populate(src);
    file = MapFileOf(src);
    state.SetLabel("built map (no shipped maps yet)");
  }
  for (auto _ : state) {
    if (ReadMapOrGameFile(w.ctx, file.data(), file.size()) != 0 || PrepareLoadedMap(w.ctx) != 0) {
      state.SkipWithError("map does not load");
      break;
    }
    benchmark::DoNotOptimize(w.live->units);
  }
}
BENCHMARK(BM_LoadMapWithSetUp)->Unit(benchmark::kMicrosecond);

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
  std::remove((dir + "MAP40.RQA").c_str());
  ::rmdir(dir.c_str());
}
BENCHMARK(BM_LoadSavedGameFromFile)->Unit(benchmark::kMicrosecond);

// Map-like data: runs of terrain with scattered literals.
std::vector<uint8_t> CodecInput() {
  std::mt19937 rng(7);
  std::vector<uint8_t> b(60000);
  size_t i = 0;
  while (i < b.size()) {
    const uint8_t v = static_cast<uint8_t>(rng() % 24);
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
  const uint16_t c = RunBlockCodec(0, static_cast<uint16_t>(in.size()), 65535, in.data(), coded.data());
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunBlockCodec(1, c, 65535, coded.data(), out.data()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_RunLengthExpand);

}  // namespace
}  // namespace dz

BENCHMARK_MAIN();
