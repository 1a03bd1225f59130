// The battle summary panels on the shipped first map, their drawing only
// (the pauses and the per-member waits left out): the direct-fire panel
// with two full 16-member cards and every member's loss cell, and the
// area-fire panel with the attacker's card and seven occupied cells with
// their results. Each iteration first copies the map page, as the panel
// does. Goal: well under a frame (16 ms).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "engine/combat.h"
#include "first_map_game.h"
#include "game/game.h"
#include "game/play_scene.h"
#include "game/table_binding.h"
#include "screen/raster.h"
#include "screens/battle_panels.h"
#include "shell/app.h"
#include "shell/shell_state.h"
#include "support/scripted_host.h"
#include "world/mapview.h"
#include "world/renderer.h"
#include "world/world_state.h"

namespace dz {
namespace {

// Takes the first eight usable units of the map, raises them to full strength once, and builds
// hand-filled fight records from them; no strike is run, so each pass draws the same results. Each
// benchmark makes its own scene, gives up if it is not ready, builds its record before the loop
// and then redraws the panel from it. A pass draws on page 1 over the map and selects page 0 again
// at its end. The records name units by their index in the live table, so the scene has to outlive
// the loop.
struct BattleScene {
  Game game;
  test::ScriptedHost host;
  int units[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  bool ready = false;

  BattleScene() {
    if (!bench::OpenFirstMapGame(host)) return;
    WorldState& w = GameWorld();
    int n = 0;
    // The type test keeps out units whose type index lies outside the unit type table. Eight units
    // are enough for both records: the area fire uses the first as attacker and the next seven as
    // targets, the direct fire only the first four.
    for (int i = 0; i < kUnitCount && n < 8; ++i)
      if (w.unit(i).members != 0 && w.unit(i).OnMap() && w.unit(i).typeIndex < kUnitTypeCount) units[n++] = i;
    // With fewer than eight units ready stays false, and no unit has been altered yet.
    if (n < 8) return;
    for (int u : units) {
      // 160 strength over 16 members is ten each on average, so every member row of a card has
      // something to show.
      w.unit(u).members = 16;
      w.unit(u).strength = 160;
    }
    bench::DrawMapAroundUnit(units[0]);
    ready = true;
  }

  CombatRecord Fight() const {
    const WorldState& w = GameWorld();
    CombatRecord r{};
    r.attacker = static_cast<uint8_t>(units[0]);
    r.defender = static_cast<uint8_t>(units[1]);
    r.attackerMembers = r.defenderMembers = 16;
    r.attackerHit = 64;
    r.defenderHit = 21;
    r.distance = 3;
    // The support fields hold the unit index plus one, while attacker and defender hold the bare
    // index.
    r.attackerSupport = static_cast<uint8_t>(units[2] + 1);
    r.defenderSupport = static_cast<uint8_t>(units[3] + 1);
    SpreadStrengthOverMembers(w.unit(units[0]), r.attackerBefore);
    SpreadStrengthOverMembers(w.unit(units[1]), r.defenderBefore);
    // Mixes survivors and losses on both cards. Of 16 attackers the even ones keep 4 and the odd
    // ones fall to 0, so eight are left; of the defenders only 0, 3, 6, 9, 12 and 15 keep 5, so
    // six are left.
    for (int i = 0; i < kFightMembers; ++i) {
      r.attackerAfter[i] = static_cast<uint8_t>(i % 2 ? 0 : 4);
      r.defenderAfter[i] = static_cast<uint8_t>(i % 3 ? 0 : 5);
    }
    return r;
  }

  AreaFireRecord AreaFire() const {
    const WorldState& w = GameWorld();
    AreaFireRecord r{};
    r.attacker = static_cast<uint8_t>(units[0]);
    r.attackerMembers = 16;
    r.targetX = w.unit(units[1]).x;
    r.targetY = w.unit(units[1]).y;
    r.six = 6;
    r.distance = 4;
    SpreadStrengthOverMembers(w.unit(units[0]), r.attackerStrength);
    // Entry k takes unit k + 1 of the list, because unit 0 is the attacker.
    for (int k = 0; k < kAreaFireEntries; ++k) {
      AreaFireTarget& t = r.targets[k];
      const UnitRecord& u = w.unit(units[k + 1]);
      t.unit = static_cast<uint8_t>(units[k + 1]);
      t.members = 16;
      t.x = u.x;
      t.y = u.y;
      t.hitChance = static_cast<uint8_t>(10 + 10 * k);
      SpreadStrengthOverMembers(u, t.before);
      // The result starts as a copy of the strength before, so members the next loop leaves alone
      // show no loss.
      std::memcpy(t.after, t.before, kFightMembers);
      // Losses grow with the entry: entry 0 has none, while entry 6 changes members 0 to 11, six
      // of them to 3 and six to 0.
      for (int i = 0; i < k * 2; ++i) t.after[i] = static_cast<uint8_t>(i % 2 ? 0 : 3);
    }
    return r;
  }
};

void BM_DirectFirePanelWithEveryLossCell(benchmark::State& state) {
  BattleScene s;
  if (!s.ready) {
    state.SkipWithError("no shipped map");
    return;
  }
  const CombatRecord r = s.Fight();
  for (auto _ : state) {
    CopyPageToOther(0);
    SetDrawPage(1);
    DrawBattleConnectingLines(GameWorld().unit(r.attacker).x, GameWorld().unit(r.attacker).y, 60);
    DrawBattleConnectingLines(GameWorld().unit(r.defender).x, GameWorld().unit(r.defender).y, 220);
    DrawBattleSummaryPanel(GameWorld(), r);
    // Two loss cells per member, 32 in a pass. Both cards share the column base, so only the
    // card's own y separates them.
    for (int i = 0; i < kFightMembers; ++i) {
      DrawLossCell(MemberNumberColumn(kBattleCardColumn, i), MemberRow(kBattleDefenderCardY, i), r.defenderAfter[i]);
      DrawLossCell(MemberNumberColumn(kBattleCardColumn, i), MemberRow(kBattleAttackerCardY, i), r.attackerAfter[i]);
    }
    SetDrawPage(0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DirectFirePanelWithEveryLossCell)->Unit(benchmark::kMicrosecond);

void BM_AreaFirePanelWithSevenResults(benchmark::State& state) {
  BattleScene s;
  if (!s.ready) {
    state.SkipWithError("no shipped map");
    return;
  }
  const AreaFireRecord r = s.AreaFire();
  for (auto _ : state) {
    CopyPageToOther(0);
    SetDrawPage(1);
    DrawAreaFireSummaryPanel(GameWorld(), r);
    for (int k = 0; k < kAreaFireEntries; ++k) {
      const AreaCellPlace c = AreaFireCellPlace(k);
      // The target is looked up through c.entry and not k, so the place decides which entry of the
      // record is drawn there.
      DrawAreaFireCellResult(c.column, c.y, r.targets[c.entry]);
    }
    SetDrawPage(0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AreaFirePanelWithSevenResults)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dz

BENCHMARK_MAIN();
