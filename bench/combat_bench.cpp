// One direct-fire strike (goal: under 20 microseconds): a tank fires at an
// enemy tank beside it with a guided weapon on a map of 200 units, so the
// support search runs over the whole table, and the defender fires back.
// The two fighters' records are put back before every strike. Beside it,
// one area fire (goal: under 50 microseconds) on a hex and its six
// occupied neighbours.
#include <benchmark/benchmark.h>

#include "engine/combat.h"
#include "engine/combat_fixture.h"
#include "game/game.h"
#include "world/hex.h"

namespace dz {
namespace {

void BM_DirectFireStrike(benchmark::State& state) {
  Game game;  // the generator lives in the game's state
  test::CombatFixture f;
  WeaponRecord& t = f.weapons[test::kTankWeapon - 1];
  t.packs[0].ecm = 10;
  f.Reinstall();
  for (int i = 0; i < kUnitCount; ++i) {
    const int army = 1 + i / kUnitsPerArmy;
    const int weapon = i % 7 == 0 ? int{test::kSupportWeapon} : int{test::kTankWeapon};
    f.Fighter(i, army, 4 + (i % 14) * 4, 2 + (i / 14) * 4, weapon);
  }
  UnitRecord& a = f.Fighter(0, 1, 30, 30);
  UnitRecord& d = f.Fighter(100, 3, 31, 30);
  a.ammo[0] = 0;  // the guided weapon: pack protection and supporters count
  a.ammo[1] = 200;
  const UnitRecord a0 = a, d0 = d;
  f.Act(0);
  for (auto _ : state) {
    a = a0;
    d = d0;
    benchmark::DoNotOptimize(StrikeAtCell(f.w(), f.e(), 1, UnitRefOf(100), 31, 30));
  }
}
BENCHMARK(BM_DirectFireStrike);

void BM_AreaFireStrike(benchmark::State& state) {
  Game game;
  test::CombatFixture f;
  WeaponRecord& t = f.weapons[test::kTankWeapon - 1];
  t.slotKind[2] = 19;
  t.attack[2][1] = 40;
  t.power[2] = 5;
  t.shots[2] = 2;
  t.range[2] = 5;
  f.Reinstall();
  UnitRecord& a = f.Fighter(0, 1, 20, 20);
  a.ammo[2] = 200;
  f.Fighter(100, 3, 23, 20);
  for (int n = 0; n < 6; ++n) {
    int x, y;
    HexNeighbour(23, 20, n, x, y);
    f.Fighter(101 + n, 3, x, y);
  }
  UnitRecord saved[7];
  for (int i = 0; i < 7; ++i) saved[i] = f.w().unit(100 + i);
  const UnitRecord a0 = a;
  f.Act(0);
  for (auto _ : state) {
    a = a0;
    for (int i = 0; i < 7; ++i) f.w().unit(100 + i) = saved[i];
    benchmark::DoNotOptimize(StrikeAtCell(f.w(), f.e(), 2, kRefHex, 23, 20));
  }
}
BENCHMARK(BM_AreaFireStrike);

}  // namespace
}  // namespace dz

BENCHMARK_MAIN();
