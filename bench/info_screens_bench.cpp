// The information screens drawn in full on the shipped game folder: the
// help window with its first page, the weapon data browser's window with
// fifteen lines, a catalogue weapon's card and a unit's card with cargo
// (goal: each under 5 ms); and a page turn of the help viewer and of the
// browser (goal: under 2 ms). Both sides where the screen has two.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cstdlib>
#include <string>

#include "game/game.h"
#include "game/table_binding.h"
#include "screen/raster.h"
#include "screens/help_viewer.h"
#include "screens/weapon_browser.h"
#include "screens/weapon_card.h"
#include "shell/app.h"
#include "shell/file_access.h"
#include "shell/shell_state.h"
#include "support/scripted_host.h"
#include "world/renderer.h"
#include "world/weapons.h"
#include "world/world_state.h"

namespace {

using dz::PanelSide;

// The environment variable wins over the folder fixed at build time. The slash is added because
// callers append bare file names.
std::string GameDir() {
  std::string dir = DZ_GAME_DIR;
  if (const char* env = std::getenv("DZ_GAME_DIR")) dir = env;
  if (dir.back() != '/') dir += '/';
  return dir;
}

// The shipped catalogues bound as the scenes bind them.
struct Setting {
  dz::test::ScriptedHost host;
  bool ok = false;
  int count = 0;
  // The data directory is set in both the shell and the world before the catalogues are loaded. A
  // failed load is kept in ok and does not stop the benchmark.
  Setting() {
    host.SetEventSink(&dz::AppEventSink());
    dz::Shell().active = true;
    dz::Shell().viewExists = true;
    dz::Shell().dataDirectory = GameDir();
    dz::TableBinding& b = dz::GameTables();
    b.world->dataDirectory = GameDir();
    ok = dz::LoadCatalogues(b) == 0;
    dz::BindMapRenderer(b.tiles, &b.world->map, &b.world->units, &b.world->unitTypes);
    count = dz::CountCatalogueWeapons(*b.world);
    dz::FillDrawPage(14);
  }
};

// Maps the benchmark argument to the screen's side: 0 is the game's, anything else the set-up's.
PanelSide SideOf(const benchmark::State& state) { return state.range(0) == 0 ? PanelSide::kGame : PanelSide::kSetup; }

// Each iteration saves the area under the window, draws and restores, so all three are in the
// time. Save and restore must name the same rectangle. The file is opened once, outside the loop.
void BM_HelpWindowDrawn(benchmark::State& state) {
  Setting s;
  const dz::FileHandle f = dz::FileOpen(GameDir() + "rq_game.hlp", dz::kFileRead);
  for (auto _ : state) {
    dz::SaveScreenRect(15, 30, 52, 320);
    dz::DrawHelpWindow(f, 8);
    dz::RestoreScreenRect(15, 30, 52, 320);
  }
  dz::FileClose(f);
  // The closed handle is only compared here, to show in the report whether the help file was
  // found.
  state.SetLabel(f != dz::kInvalidFileHandle ? "rq_game.hlp" : "no help file");
}
BENCHMARK(BM_HelpWindowDrawn)->Unit(benchmark::kMicrosecond);

// The window is drawn once before the loop, so that only the page turn is timed.
void BM_HelpPageTurn(benchmark::State& state) {
  Setting s;
  const dz::FileHandle f = dz::FileOpen(GameDir() + "rq_game.hlp", dz::kFileRead);
  dz::SaveScreenRect(15, 30, 52, 320);
  dz::DrawHelpWindow(f, 8);
  int page = 0;
  for (auto _ : state) {
    // Runs through pages 1 to 8 and then back to 0, so one turn in nine is a jump to the first
    // page.
    page = (page + 1) % 9;
    dz::TurnHelpPage(f, page, 8, 1);
  }
  dz::RestoreScreenRect(15, 30, 52, 320);
  dz::FileClose(f);
}
BENCHMARK(BM_HelpPageTurn)->Unit(benchmark::kMicrosecond);

void BM_WeaponBrowserDrawn(benchmark::State& state) {
  Setting s;
  dz::WorldState& w = *dz::GameTables().world;
  const PanelSide side = SideOf(state);
  for (auto _ : state) {
    dz::OpenWeaponBrowserWindow(w, side, s.count);
    dz::CloseWeaponBrowserWindow();
  }
  state.SetLabel(std::to_string(s.count) + " weapons");
}
BENCHMARK(BM_WeaponBrowserDrawn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_WeaponBrowserPageTurn(benchmark::State& state) {
  Setting s;
  dz::WorldState& w = *dz::GameTables().world;
  const PanelSide side = SideOf(state);
  dz::OpenWeaponBrowserWindow(w, side, s.count);
  int first = 0;
  for (auto _ : state) {
    // Goes on by a full page while that stays within the last allowed first line, else back to the
    // top. With 15 lines and a last first line of 40 the list starts at 0, 15, 30 and 0 again.
    const int to = first + dz::kWeaponBrowserLines <= dz::LastWeaponListFirst(s.count) ? first + dz::kWeaponBrowserLines : 0;
    dz::ScrollWeaponList(w, side, first, to, s.count);
    first = to;
  }
  dz::CloseWeaponBrowserWindow();
}
BENCHMARK(BM_WeaponBrowserPageTurn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_WeaponCardDrawn(benchmark::State& state) {
  Setting s;
  dz::WorldState& w = *dz::GameTables().world;
  const PanelSide side = SideOf(state);
  int id = 0;
  for (auto _ : state) {
    // Weapon ids start at 1: with three weapons the loop draws 1, 2, 3, 1. An empty catalogue
    // divides by 1 instead of 0 and asks for weapon 1 each time.
    id = id % (s.count > 0 ? s.count : 1) + 1;
    // The card is drawn on page 1 over a fresh copy of page 0, so each iteration starts from the
    // same background. The copying and the weapon's loading are in the time.
    dz::CopyPageToOther(0);
    dz::SetDrawPage(1);
    // A weapon that fails to load draws no card, yet its iteration still counts in the average.
    if (dz::LoadCardWeapon(w, side, id, dz::kCardSlot) == 0) dz::DrawCatalogueCard(w, side, w.slots.slot[dz::kCardSlot], true);
    dz::SetDrawPage(0);
  }
}
BENCHMARK(BM_WeaponCardDrawn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_UnitCardDrawn(benchmark::State& state) {
  Setting s;
  dz::WorldState& w = *dz::GameTables().world;
  const PanelSide side = SideOf(state);
  // Unit 0 is the one whose card is drawn; the other two are filled in for its two cargo entries.
  for (int i = 0; i < 3; ++i) {
    dz::UnitRecord& u = w.unit(i);
    u.army = 1;
    u.members = 4;
    u.weaponId = static_cast<uint16_t>(i + 1);
  }
  w.unit(0).cargo[0] = 2;
  w.unit(0).cargo[1] = 3;
  w.unit(0).freeCapacity = 2;
  for (auto _ : state) {
    dz::CopyPageToOther(0);
    dz::SetDrawPage(1);
    // Weapon 1 is loaded because the loop above gave unit 0 that id.
    if (dz::LoadCardWeapon(w, side, 1, dz::kCardSlot) == 0) dz::DrawUnitCard(w, side, 0, w.slots.slot[dz::kCardSlot]);
    dz::SetDrawPage(0);
  }
}
BENCHMARK(BM_UnitCardDrawn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

DZ_BENCHMARK_MAIN()
