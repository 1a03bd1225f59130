// Automatic deployment of a full corps (the headquarters and 39 more units
// of the shipped catalogue) onto the shipped MAP01 as army 1, including
// the read and the atomic rewrite of the working corps file (goal: under
// 5 ms).
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corps/corps_slots.h"
#include "corps/gamefile_load.h"
#include "game/game.h"
#include "game/table_binding.h"
#include "platform/files.h"
#include "records/game_settings.h"
#include "screen/raster.h"
#include "screens/setup_steps.h"
#include "shell/shell_state.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "world/weapons.h"

namespace {

// Makes a corps in memory, a headquarters first and then other weapons from the header's
// purchasable list, and times its automatic deployment. The army is cleared before the units and
// the map are copied, so each pass can start from the same state. With the timer stopped, a pass
// puts both copies back and writes the corps file anew, and only then deploys. The user directory
// is a temporary one, so the working file stays out of the game folder. Without the catalogues or
// the map the benchmark is skipped.
void BM_AutoDeployFullCorps(benchmark::State& state) {
  dz::Game game;
  dz::test::ScriptedHost host;
  dz::test::TempDir dir;
  const std::string gameDir = std::string(DZ_GAME_DIR) + "/";
  dz::TableBinding& b = dz::GameTables();
  b.world->dataDirectory = gameDir;
  if (dz::LoadCatalogues(b) != 0 || dz::LoadMapOrGameFile(b.files, gameDir, 1) != 0) {
    state.SkipWithError("no shipped game folder");
    return;
  }
  dz::ResetBackingStore();
  dz::SetupContext c;
  c.world = b.world;
  c.files = &b.files;
  c.dataDirectory = gameDir;
  c.userDirectory = dir.path();
  b.world->OwnArmy() = 1;
  dz::ClearArmyUnits(c, 0);

  std::vector<uint8_t> cat;
  dz::ReadWholeFile(dz::FindFileNoCase(gameDir, "UNIT.RQA"), cat);
  const uint8_t stamp[6] = {26, 1, 1, 0, 0, 0};
  dz::UserCorpsHeader h;
  dz::BuildNewCorpsHeader(h, "C", "U", stamp, false, false, cat, dz::ReadWeaponTypeOffers(cat)[0].k);
  dz::UserUnitRecord hq;
  dz::MakeFirstUnit(h, cat, b.world->unitTypes, hq);
  dz::UserCorpsFile f;
  dz::BuildNewCorpsFile(f, h, &hq);
  std::vector<int> ids;
  for (const auto& w : h.purchasable) {
    dz::WeaponRecord rec;
    // Zero entries are empty places in the list. Headquarters are left out because unit 0 already
    // is one.
    if (w.get() != 0 && dz::PeekWeaponRecord(*b.world, w.get(), rec) == 0 && rec.typeIndex != dz::kHeadquartersType)
      ids.push_back(w.get());
  }
  // Starts at 1 to keep the headquarters in place 0, and goes round the list: with five ids, unit
  // 7 takes ids[1]. An empty list leaves the headquarters alone, which also avoids a remainder by
  // zero.
  for (int n = 1; n < dz::kDeployedPerArmy && !ids.empty(); ++n) {
    dz::WeaponRecord rec;
    const int id = ids[static_cast<size_t>(n - 1) % ids.size()];
    dz::PeekWeaponRecord(*b.world, id, rec);
    dz::UserUnitRecord& r = f.units[n];
    r.weaponId = static_cast<uint16_t>(id);
    r.members = rec.members;
    // The checksum comes last, once the weapon and the members of the record are set.
    dz::SetUserUnitChecksum(r);
  }
  const auto units = std::make_unique<dz::UnitTable>(b.world->units);
  const auto map = std::make_unique<dz::MapGrid>(b.world->map);
  int placed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.world->units = *units;
    b.world->map = *map;
    // Deployment rewrites this file, so each pass needs the original contents again.
    dz::WriteCorpsFile(dir.path(), dz::kWorkingCorpsFile, f);
    state.ResumeTiming();
    benchmark::DoNotOptimize(dz::AutoDeployCorps(c));
    // Overwritten in each pass, so the counter reports the last deployment.
    placed = dz::CountArmyUnits(*b.world, 1);
  }
  state.counters["placed"] = placed;
}
BENCHMARK(BM_AutoDeployFullCorps)->Unit(benchmark::kMillisecond);

}  // namespace

DZ_BENCHMARK_MAIN()
