/*
 * Checks the cost fills, the route traced back from a goal, the reversed route copy and the
 * best-cell searches on the 64-wide hex map. A typical test sets step costs with SetMoveCostTable,
 * runs ComputeMoveRange or ComputeOrderCostField, and then reads routes.CostGrid. TraceRouteBack
 * walks that grid from goal to start and leaves its path in routes.route, which CopyRouteReversed
 * turns round, so these calls depend on each other in that order. Reference computes the same
 * costs straight from the world's current state, and ExpectGridMatches compares the two cell by
 * cell. Several tests run many fills on one world, because a result kept from an earlier fill must
 * not show up in a later one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <queue>
#include <random>
#include <vector>

#include "world/hex.h"
#include "world/routes.h"
#include "world/unitops.h"
#include "world/world_fixture.h"
#include "world/world_state.h"

namespace dz {
namespace {

// Plain Dijkstra over the same step rules, for comparison with the fills.
// extra(cell) is -1 for a wall, else the surcharge of an occupied cell.
template <typename Extra>
std::vector<int> Reference(const WorldState& w, int sx, int sy, int limit, int road, Extra extra) {
  std::vector<int> dist(kMapCells, -1);
  using Item = std::pair<int, int>;
  // std::greater puts the smallest pair on top. Cost is the first member, so cells come out in
  // rising order of cost.
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> pq;
  // The start costs 0 whatever its own terrain or occupant. It is used as an index without a
  // check, so callers must pass a start on the map.
  dist[CellIndex(sx, sy)] = 0;
  pq.push({0, CellIndex(sx, sy)});
  while (!pq.empty()) {
    auto [d, c] = pq.top();
    pq.pop();
    // A cell is pushed again each time its cost falls, and the older entries stay in the queue. If
    // a cell was pushed at 9 and then at 6, it is expanded at 6 and the later pop of 9 is dropped
    // here.
    if (d != dist[c]) continue;
    const int x = c % 64, y = c / 64;
    for (int n = 0; n < 6; ++n) {
      int nx, ny;
      HexNeighbour(x, y, n, nx, ny);
      if (!OnMapXY(nx, ny)) continue;
      const int nc = CellIndex(nx, ny);
      int s;
      // The road cost needs the road bit on both cells and replaces the terrain cost entirely, so
      // a road leads even through a cell whose terrain cost is 0. With road 0 each step pays for
      // the terrain.
      if (road && (w.map.terrain[c] & kTerrainRoad) && (w.map.terrain[nc] & kTerrainRoad)) {
        s = road;
      } else {
        // Six bits of the terrain byte pick the entry, so the road bit does not disturb the
        // lookup. An entry of 0 is a wall, not a free step.
        s = w.routes.MoveCostTable[w.map.terrain[nc] & 63];
        if (s == 0) continue;
      }
      // Nonzero low four bits mean that the cell is occupied. The surcharge comes on top of a road
      // step as well as a terrain step.
      if (w.map.flags[nc] & 0x0F) {
        int e = extra(nc);
        if (e < 0) continue;
        s += e;
      }
      const int nd = d + s;
      // The limit is inclusive: with limit 60 a cell at exactly 60 is reached. Steps never lower
      // the cost, so no route within the limit is lost by stopping here.
      if (nd > limit) continue;
      if (dist[nc] < 0 || nd < dist[nc]) {
        dist[nc] = nd;
        pq.push({nd, nc});
      }
    }
  }
  return dist;
}

// A failed ASSERT leaves only this helper, so the first wrong cell of a grid is reported and the
// calling test goes on with its next fill.
void ExpectGridMatches(const WorldState& w, const std::vector<int>& ref, const char* what) {
  for (int i = 0; i < kMapCells; ++i) {
    // The grid marks unreached cells with kCostUnreached and the reference with -1, so one is
    // mapped to the other before comparing.
    const int got = w.routes.CostGrid[i] == kCostUnreached ? -1 : w.routes.CostGrid[i];
    ASSERT_EQ(got, ref[i]) << what << " cell " << i % 64 << "," << i / 64;
  }
}

// Random terrain of codes 0..31 (some impassable), roads, a water band.
void RandomMap(WorldState& w, std::mt19937& rng) {
  uint8_t costs[32];
  // About one code in five becomes impassable; the others cost 1 to 12.
  for (int i = 0; i < 32; ++i) costs[i] = static_cast<uint8_t>(rng() % 5 == 0 ? 0 : 1 + rng() % 12);
  costs[7] = 0;  // water
  // The addend has to be 0 here. It is added to zero entries too, so any other value would open
  // the walls.
  SetMoveCostTable(w.routes, costs, 0);
  for (int i = 0; i < kMapCells; ++i) {
    uint8_t t = static_cast<uint8_t>(rng() % 32);
    // Codes 24 to 31 are shifted by 0, 8, 16, 24 or 32. Code 25 can become 25, 33, 41, 49 or 57,
    // and the highest result is 31 + 32 = 63, which still fits the six-bit index.
    if (t >= 24) t = static_cast<uint8_t>(t + 8 * (rng() % 5));  // any owner
    // The band fills columns 11 to 63 of row 30 and leaves a gap at the left. It is set before the
    // road bit, so a road can still cross the water.
    if (i / 64 == 30 && i % 64 > 10) t = 7;
    if (rng() % 4 == 0) t |= kTerrainRoad;
    w.map.terrain[i] = t;
  }
}

TEST(MoveCostTable, AddendAndCityCopies) {
  RouteState r;
  r.Reset();
  uint8_t costs[32] = {};
  costs[1] = 4;
  costs[25] = 6;
  costs[2] = 254;
  SetMoveCostTable(r, costs, 3);
  EXPECT_EQ(r.MoveCostTable[0], 3);  // the addend applies to impassable entries too
  EXPECT_EQ(r.MoveCostTable[1], 7);
  EXPECT_EQ(r.MoveCostTable[2], 1);  // modulo 256
  // The cost given for code 25 must also reach 33, 41, 49 and 57, each as 6 + 3 = 9.
  for (int o = 0; o <= 32; o += 8) EXPECT_EQ(r.MoveCostTable[25 + o], 9) << o;
}

// Three fills with different rules for occupied cells run one after another on the same world, so
// each must fully replace the grid left by the one before.
TEST(Fills, MatchReferenceOnRandomMaps) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    auto w = test::NewWorld();
    RandomMap(*w, rng);
    for (int i = 0; i < 60; ++i) {
      int x = rng() % 64, y = rng() % 64;
      // At most one unit stands on a cell, because the order reference below takes the surcharge
      // of the first unit it finds there.
      if (w->map.flags[CellIndex(x, y)] & 0x0F) continue;
      UnitRecord& u = test::PlaceUnit(*w, i, 1 + i % 4, x, y);
      // The mix of bits, actions and waits spreads the units over different results of
      // OccupiedHexCost.
      u.moveBits = (i % 5 == 0) ? 0x08 : 0;
      u.action = (i % 3 == 0) ? 1 : 0;
      u.moveWait = static_cast<uint8_t>(i % 7);
    }
    const int sx = rng() % 64, sy = rng() % 64;
    // Odd seeds use roads at cost 1, even seeds none. Seeds 3 and 6 have the limit 60, so the
    // limit is tried both with and without roads.
    const int road = (seed % 2) ? 1 : 0;
    const int limit = (seed % 3 == 0) ? 60 : kCostNoLimit;

    ComputeMoveRange(*w, sx, sy, limit, road, 0);
    ExpectGridMatches(*w, Reference(*w, sx, sy, limit, road, [](int) { return 0; }), "range");
    ComputeMoveRange(*w, sx, sy, limit, road, kRangeOccupiedWalls);
    ExpectGridMatches(*w, Reference(*w, sx, sy, limit, road, [](int) { return -1; }), "walls");
    // Seeds 1 to 6 give armies 2, 3, 4, 1, 2 and 3, so each of the four armies placed above asks
    // at least once.
    const int army = 1 + seed % 4;
    ComputeOrderCostField(*w, sx, sy, limit, road, army);
    ExpectGridMatches(*w, Reference(*w, sx, sy, limit, road, [&](int c) {
      for (const UnitRecord& u : w->units.units)
        if (u.members && u.OnMap() && u.CellIndex() == c) return OccupiedHexCost(u, army);
      return 0;
    }), "order");
  }
}

// Consecutive fills of one kind over a changing world: every change between
// two fills (terrain, step costs, road cost, occupied cells, an order fill
// in between) must show in the next result.
TEST(Fills, FollowChangesBetweenFills) {
  // World and generator are made anew from the same seed for each rule, so both rules go through
  // the same sequence of changes.
  for (const unsigned flags : {0u, unsigned{kRangeOccupiedWalls}}) {
    SCOPED_TRACE(flags);
    std::mt19937 rng(11);
    auto w = test::NewWorld();
    RandomMap(*w, rng);
    const int sx = 17, sy = 40;
    // The reference is computed at the moment of the call from the world as it then stands. Start
    // and limit stay fixed, so a difference can only come from a change the fill failed to follow.
    auto expectRange = [&](int road, const char* what) {
      ComputeMoveRange(*w, sx, sy, kCostNoLimit, road, flags);
      ExpectGridMatches(*w, Reference(*w, sx, sy, kCostNoLimit, road, [&](int) { return flags ? -1 : 0; }), what);
    };
    expectRange(1, "first");
    // Nothing has changed since the last fill, so a reused result and a fresh one must agree.
    expectRange(1, "again");
    // The smallest possible change, a single bit in a cell next to the start.
    w->map.terrain[CellIndex(sx + 1, sy)] ^= kTerrainRoad;
    expectRange(1, "one road bit");
    // The mask lies between 1 and 127, so it is never 0 and each draw alters its cell, while the
    // top bit stays as it is.
    for (int i = 0; i < 200; ++i) w->map.terrain[rng() % kMapCells] ^= static_cast<uint8_t>(1 + rng() % 0x7F);
    expectRange(1, "terrain");
    uint8_t costs[32];
    for (int i = 0; i < 32; ++i) costs[i] = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : 1 + rng() % 20);
    SetMoveCostTable(w->routes, costs, 0);
    expectRange(1, "costs");
    // Only the road cost differs from the previous fill; terrain and step costs are the same.
    expectRange(3, "road cost");
    expectRange(0, "no roads");
    for (int i = 0; i < 30; ++i) {
      const int x = rng() % 64, y = rng() % 64;
      if (!(w->map.flags[CellIndex(x, y)] & 0x0F)) test::PlaceUnit(*w, i, 1 + i % 4, x, y);
    }
    // With flags 0 the new units must change nothing, while with kRangeOccupiedWalls their cells
    // become walls.
    expectRange(0, "units");
    // The order fill writes its surcharged costs into the same CostGrid. The range fill after it
    // has to put its own values back, even though none of its own inputs changed.
    ComputeOrderCostField(*w, sx, sy, kCostNoLimit, 0, 1);
    expectRange(0, "after order fill");
  }
}

// Range fills from many starts and limits, more than recent results are
// kept for, then the same ones again in another order: each must still be
// its own fill, also after a step cost changed between two rounds.
TEST(Fills, RepeatedFillsFromManyStarts) {
  std::mt19937 rng(5);
  auto w = test::NewWorld();
  RandomMap(*w, rng);
  struct Start {
    int x, y, limit, road;
  };
  std::vector<Start> starts;
  for (int i = 0; i < 300; ++i) {
    // Limits run from 20 to 219 and road costs from 0 to 2, so fills that share a start cell may
    // still differ.
    starts.push_back({static_cast<int>(rng() % 64), static_cast<int>(rng() % 64),
                      static_cast<int>(20 + rng() % 200), static_cast<int>(rng() % 3)});
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // This writes into the table directly, without SetMoveCostTable, so the change can only be
    // noticed from the table's contents. If the entry was 0, the 3 turns a wall into passable
    // ground.
    if (round == 2) w->routes.MoveCostTable[w->map.terrain[CellIndex(starts[7].x, starts[7].y)] & 63] += 3;
    for (int i = 0; i < 300; ++i) {
      // 7 and 300 share no factor, so each round visits each start exactly once. Round 0 begins 0,
      // 7, 14 and round 1 begins 13, 20, 27.
      const Start& s = starts[(i * 7 + round * 13) % 300];
      ComputeMoveRange(*w, s.x, s.y, s.limit, s.road, 0);
      // All 300 fills run, but only 30 a round are compared: i = 0, 10, 20 and so on in round 0,
      // and 1, 11, 21 in round 1.
      if (i % 10 == round) ExpectGridMatches(*w, Reference(*w, s.x, s.y, s.limit, s.road, [](int) { return 0; }), "start");
    }
  }
}

// Unit kinds differ in step costs and road costs: fills of more kinds than
// step tables are kept, of all three fill rules, in turn, with units moving
// and the terrain changing between some of them, must each match a fill of
// their own.
TEST(Fills, ManyUnitKindsInTurn) {
  std::mt19937 rng(23);
  auto w = test::NewWorld();
  RandomMap(*w, rng);
  // Kinds that differ in one late cost only, so that a key that looks at
  // part of the table mixes them up.
  std::vector<uint8_t> base(32);
  for (auto& c : base) c = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : 1 + rng() % 15);
  std::vector<std::vector<uint8_t>> kinds(11, base);
  // Kind 0 sets entry 12 to 1 and kind 10 sets entry 22 to 31. None of these values is 0, so the
  // entry that sets a kind apart is always passable.
  for (int k = 0; k < 11; ++k) kinds[k][12 + k] = static_cast<uint8_t>(1 + k * 3);
  for (int i = 0; i < 40; ++i) {
    const int x = rng() % 64, y = rng() % 64;
    if (!(w->map.flags[CellIndex(x, y)] & 0x0F)) test::PlaceUnit(*w, i, 1 + i % 4, x, y);
  }
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE(round);
    // The walls rule comes round with two kinds only, so its table is kept
    // across unit moves and must follow them.
    const int kind = round % 3 == 1 ? (round / 6) % 2 : (round * 5) % 11;
    // Outside the walls rounds, round * 5 % 11 jumps between kinds: rounds 0, 2, 3 and 5 use 0,
    // 10, 4 and 3. The walls rounds 1 and 4 use kind 0, and 7 and 10 use kind 1.
    SetMoveCostTable(w->routes, kinds[kind].data(), 0);
    const int road = kind % 3;
    const int sx = rng() % 64, sy = rng() % 64;
    if (round % 7 == 3) w->map.terrain[rng() % kMapCells] ^= kTerrainRoad;
    // Runs only in rounds 2, 7, 12 and so on, and draws again until it hits a placed unit and a
    // free target cell. It relies on the units placed above to come to an end.
    for (bool moved = round % 5 != 2; !moved;) {
      UnitRecord& u = w->units.units[rng() % 40];
      const int x = rng() % 64, y = rng() % 64;
      if (u.members && u.OnMap() && !(w->map.flags[CellIndex(x, y)] & 0x0F)) {
        // The old cell must be freed while u still holds its old position. If its army bits stayed
        // set, the cell would go on counting as occupied with no unit there.
        w->map.flags[u.CellIndex()] &= static_cast<uint8_t>(~kFlagArmyMask);
        // The pointer difference gives the unit's slot, so it moves within its own record and no
        // second unit appears.
        test::PlaceUnit(*w, static_cast<int>(&u - w->units.units), u.army, x, y);
        moved = true;
      }
    }
    switch (round % 3) {
      case 0:
        ComputeMoveRange(*w, sx, sy, kCostNoLimit, road, 0);
        ExpectGridMatches(*w, Reference(*w, sx, sy, kCostNoLimit, road, [](int) { return 0; }), "range");
        break;
      case 1:
        ComputeMoveRange(*w, sx, sy, kCostNoLimit, road, kRangeOccupiedWalls);
        ExpectGridMatches(*w, Reference(*w, sx, sy, kCostNoLimit, road, [](int) { return -1; }), "walls");
        break;
      default:
        ComputeOrderCostField(*w, sx, sy, kCostNoLimit, road, 1 + round % 4);
        ExpectGridMatches(*w, Reference(*w, sx, sy, kCostNoLimit, road, [&](int c) {
          for (const UnitRecord& u : w->units.units)
            if (u.members && u.OnMap() && u.CellIndex() == c) return OccupiedHexCost(u, 1 + round % 4);
          return 0;
        }), "order");
    }
  }
}

TEST(Fills, RoadRule) {
  auto w = test::NewWorld();
  uint8_t costs[32] = {};
  costs[1] = 5;  // code 0 impassable, code 1 costs 5
  SetMoveCostTable(w->routes, costs, 0);
  for (int i = 0; i < kMapCells; ++i) w->map.terrain[i] = 1;
  // A road of three cells whose middle cell can only be entered along the road.
  w->map.terrain[CellIndex(5, 5)] = 1 | kTerrainRoad;
  w->map.terrain[CellIndex(6, 5)] = 0 | kTerrainRoad;  // impassable but on the road
  w->map.terrain[CellIndex(7, 5)] = 1 | kTerrainRoad;
  ComputeMoveRange(*w, 5, 5, kCostNoLimit, 2, 0);
  // Two road steps at 2 each make 2 and then 4; going round the middle cell over terrain would
  // cost 15.
  EXPECT_EQ(w->routes.CostGrid[CellIndex(6, 5)], 2);
  EXPECT_EQ(w->routes.CostGrid[CellIndex(7, 5)], 4);
  // Entering a road cell from off the road costs the terrain.
  ComputeMoveRange(*w, 8, 5, kCostNoLimit, 2, 0);
  // The step from (8, 5) starts off the road and pays the terrain cost 5; the next one runs from
  // road to road and adds 2, making 7.
  EXPECT_EQ(w->routes.CostGrid[CellIndex(7, 5)], 5);
  EXPECT_EQ(w->routes.CostGrid[CellIndex(6, 5)], 7);
  // A weapon without road cost uses the terrain everywhere.
  ComputeMoveRange(*w, 5, 5, kCostNoLimit, 0, 0);
  EXPECT_EQ(w->routes.CostGrid[CellIndex(6, 5)], kCostUnreached);
}

TEST(Fills, OccupiedCellSurcharges) {
  // The asking army is 1 throughout. The second case shows that bit 0x08 outranks the rest: a
  // foreign unit with an action and a wait still costs 250, not 200. Among the unit's own army, an
  // action costs 150, and without one the wait lowers 25 to 14.
  struct Case { uint8_t moveBits; int army; uint8_t action; uint8_t wait; int cost; } cases[] = {
      {0x08, 1, 0, 0, 250}, {0x08, 2, 1, 9, 250}, {0, 2, 0, 0, 200},
      {0, 1, 3, 0, 150}, {0, 1, 0, 0, 25}, {0, 1, 0, 4, 14}};
  for (auto c : cases) {
    UnitRecord u{};
    u.moveBits = c.moveBits;
    u.army = static_cast<uint8_t>(c.army);
    u.action = c.action;
    u.moveWait = c.wait;
    EXPECT_EQ(OccupiedHexCost(u, 1), c.cost);
  }
}

TEST(Fills, StartOffTheMapFillsNothing) {
  auto w = test::NewWorld();
  std::mt19937 rng(7);
  RandomMap(*w, rng);
  const MapGrid before = w->map;
  // Taken as y * 64 + x, (64, 0) would give index 64, which is cell (0, 1), and (-1, 3) would give
  // 191, which is cell (63, 2). Both are valid indexes, so the coordinates themselves must be
  // checked.
  for (auto start : {std::pair{255, 255}, std::pair{64, 0}, std::pair{0, 64}, std::pair{-1, 3}}) {
    // Old values are planted in the grid, because a fill without a valid start must still reset
    // each cell and not just return early.
    std::memset(w->routes.CostGrid, 0x11, sizeof w->routes.CostGrid);
    ComputeMoveRange(*w, start.first, start.second, kCostNoLimit, 1, 0);
    for (int i = 0; i < kMapCells; ++i) ASSERT_EQ(w->routes.CostGrid[i], kCostUnreached);
    ComputeOrderCostField(*w, start.first, start.second, kCostNoLimit, 1, 1);
    for (int i = 0; i < kMapCells; ++i) ASSERT_EQ(w->routes.CostGrid[i], kCostUnreached);
    EXPECT_EQ(TraceRouteBack(*w, start.first, start.second, kTraceMarkCells), 0xFFFF);
  }
  // The traces above asked for marking, so this shows that a failed trace leaves no marks on the
  // map.
  EXPECT_EQ(0, std::memcmp(&before, &w->map, sizeof before));
}

TEST(Fills, LargeLimitsAreClamped) {
  auto w = test::NewWorld();
  uint8_t costs[32] = {};
  costs[1] = 200;  // code 0 walls
  SetMoveCostTable(w->routes, costs, 0);
  // A serpentine corridor much longer than 0x7FFE / 200 steps.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      bool open = (y % 2 == 0) || (y % 4 == 1 ? x == 63 : x == 0);
      w->map.terrain[CellIndex(x, y)] = open ? 1 : 0;
    }
  // With a ceiling of 0x7FFE, 32766 / 200 allows 163 whole steps, which is why the count of
  // reached cells is expected between 150 and 200.
  ComputeMoveRange(*w, 0, 0, 65535, 0, 0);
  int reached = 0;
  for (int i = 0; i < kMapCells; ++i) {
    const uint16_t v = w->routes.CostGrid[i];
    ASSERT_TRUE(v == kCostUnreached || v <= kCostLimitMax) << i;
    reached += v != kCostUnreached;
  }
  EXPECT_GT(reached, 150);
  EXPECT_LT(reached, 200);  // the rest of the corridor lies past the clamped limit
  // Reference does no clamping of its own, so it is given the clamped limit.
  ExpectGridMatches(*w, Reference(*w, 0, 0, kCostLimitMax, 0, [](int) { return 0; }), "clamp");
}

TEST(Reachable, MarksAndClearsHighlight) {
  auto w = test::NewWorld();
  uint8_t costs[32] = {};
  costs[0] = 1;
  SetMoveCostTable(w->routes, costs, 0);
  // This cell lies far beyond the limit of 2 and carries an old highlight. Marking must remove
  // that highlight and keep the fog.
  w->map.flags[CellIndex(40, 40)] = kFlagHighlight | kFlagFog;
  ComputeMoveRange(*w, 10, 10, 2, 0, 0);
  MarkReachableHexes(*w);
  // Two steps at cost 1 equal the limit, and a cell at the limit counts as reachable.
  EXPECT_TRUE(w->map.flags[CellIndex(12, 10)] & kFlagHighlight);
  EXPECT_EQ(w->map.flags[CellIndex(40, 40)], kFlagFog);
  ClearReachableHexes(*w);
  for (uint8_t f : w->map.flags) ASSERT_FALSE(f & kFlagHighlight);
}

TEST(Trace, StepsFallToTheStart) {
  std::mt19937 rng(3);
  auto w = test::NewWorld();
  RandomMap(*w, rng);
  const int sx = 20, sy = 20;
  w->map.terrain[CellIndex(sx, sy)] = 1;
  ComputeMoveRange(*w, sx, sy, kCostNoLimit, 1, 0);
  int traced = 0;
  // A stride of 37 spreads the goals over rows and columns without tracing from each cell.
  for (int i = 0; i < kMapCells; i += 37) {
    if (w->routes.CostGrid[i] == kCostUnreached) {
      EXPECT_EQ(TraceRouteBack(*w, i % 64, i / 64, 0), 0xFFFF);
      continue;
    }
    const int steps = TraceRouteBack(*w, i % 64, i / 64, 0);
    ASSERT_GE(steps, 0);
    const uint16_t* r = w->routes.route;
    // The route is stored goal first: entry 0 is the goal, entry steps is the start, and kNoHex
    // closes it.
    EXPECT_EQ(r[0], PackHex(i % 64, i / 64));
    EXPECT_EQ(r[steps], PackHex(sx, sy));
    EXPECT_EQ(r[steps + 1], kNoHex);
    for (int s = 1; s <= steps; ++s) {
      ASSERT_EQ(HexDistance(PackedX(r[s - 1]), PackedY(r[s - 1]), PackedX(r[s]), PackedY(r[s])), 1);
      // Costs that fall strictly at each step rule out loops, and the trace must end at the start
      // because that is the only cell with cost 0.
      ASSERT_LT(w->routes.CostGrid[PackedCell(r[s])], w->routes.CostGrid[PackedCell(r[s - 1])]);
    }
    ++traced;
  }
  // Guards against a start that is walled in, where the loop would pass without tracing anything.
  EXPECT_GT(traced, 10);
}

TEST(Trace, ToggleAlternatesBetweenTraces) {
  auto w = test::NewWorld();
  uint8_t costs[32] = {};
  costs[0] = 1;
  SetMoveCostTable(w->routes, costs, 0);
  ComputeMoveRange(*w, 10, 10, kCostNoLimit, 0, 0);
  w->routes.traceToggle = 0;
  // Three rows straight down: the first step back has two equal choices.
  const int gx = 10, gy = 13;
  ASSERT_EQ(HexDistance(10, 10, gx, gy), 3);
  ASSERT_EQ(TraceRouteBack(*w, gx, gy, 0), 3);
  // Five entries hold the four cells of a three-step route and the closing kNoHex.
  std::vector<uint16_t> first(w->routes.route, w->routes.route + 5);
  EXPECT_EQ(w->routes.traceToggle, 1);  // flipped three times
  // The toggle now starts at 1 instead of 0, so equal choices fall the other way, while both
  // routes still end at the start in entry 3.
  ASSERT_EQ(TraceRouteBack(*w, gx, gy, 0), 3);
  std::vector<uint16_t> second(w->routes.route, w->routes.route + 5);
  EXPECT_NE(first, second);
  EXPECT_EQ(first[3], second[3]);
}

TEST(Trace, MarksCellsWhenAsked) {
  auto w = test::NewWorld();
  uint8_t costs[32] = {};
  costs[0] = 1;
  SetMoveCostTable(w->routes, costs, 0);
  ComputeMoveRange(*w, 5, 5, kCostNoLimit, 0, 0);
  ASSERT_EQ(TraceRouteBack(*w, 9, 5, kTraceMarkCells), 4);
  // Along a row the shortest route is unique, so the marked cells are known exactly, and both ends
  // are among them.
  for (int x = 5; x <= 9; ++x) EXPECT_EQ(w->map.flags[CellIndex(x, 5)], 0xA0) << x;
  EXPECT_EQ(w->map.flags[CellIndex(5, 6)], 0);
}

TEST(Trace, LongMazeRouteKeepsItsStart) {
  auto w = test::NewWorld();
  uint8_t costs[32] = {};
  costs[1] = 1;  // code 0 walls
  SetMoveCostTable(w->routes, costs, 0);
  // A serpentine corridor: even rows open, odd rows open at one end.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      bool open = (y % 2 == 0) || (y % 4 == 1 ? x == 63 : x == 0);
      w->map.terrain[CellIndex(x, y)] = open ? 1 : 0;
    }
  ComputeMoveRange(*w, 0, 0, kCostNoLimit, 0, 0);
  const int gx = 63, gy = 62;
  const int cost = w->routes.CostGrid[CellIndex(gx, gy)];
  // The route crosses the 31 open rows from 0 to 60 almost from end to end, which makes it far
  // longer than 1100 steps.
  ASSERT_GT(cost, 1100);
  // Each step costs 1, so the number of steps equals the cost of the goal.
  ASSERT_EQ(TraceRouteBack(*w, gx, gy, 0), cost);
  // The route has cost + 1 cells; the two extra entries leave room for the kNoHex padding.
  std::vector<uint16_t> out(cost + 3);
  CopyRouteReversed(w->routes, out.data(), static_cast<int>(out.size()));
  EXPECT_EQ(out[0], PackHex(0, 0));
  EXPECT_EQ(out[cost], PackHex(gx, gy));
  EXPECT_EQ(out[cost + 1], kNoHex);
}

TEST(CopyRoute, ReversesPadsAndStopsAtN) {
  RouteState r;
  r.Reset();
  r.route[0] = 0x0303;
  r.route[1] = 0x0302;
  r.route[2] = 0x0301;
  r.route[3] = kNoHex;
  uint16_t out[6];
  // In both calls the result equals the last entry written: padding when n is 6, and 0x0302 when n
  // is 2 and the copy stops before the goal.
  EXPECT_EQ(CopyRouteReversed(r, out, 6), kNoHex);
  const uint16_t want[6] = {0x0301, 0x0302, 0x0303, kNoHex, kNoHex, kNoHex};
  EXPECT_EQ(0, std::memcmp(out, want, sizeof want));
  uint16_t shortOut[2] = {1, 1};
  EXPECT_EQ(CopyRouteReversed(r, shortOut, 2), 0x0302);
  EXPECT_EQ(shortOut[0], 0x0301);
  r.route[1] = kNoHex;  // a single entry: goal equals start
  std::fill(out, out + 6, 0);
  CopyRouteReversed(r, out, 6);
  for (uint16_t v : out) EXPECT_EQ(v, kNoHex);
}

TEST(Trace, GoalAtStartIsZeroSteps) {
  auto w = test::NewWorld();
  uint8_t costs[32] = {};
  costs[0] = 1;
  SetMoveCostTable(w->routes, costs, 0);
  ComputeMoveRange(*w, 30, 30, kCostNoLimit, 0, 0);
  EXPECT_EQ(TraceRouteBack(*w, 30, 30, 0), 0);
  uint16_t out[3];
  CopyRouteReversed(w->routes, out, 3);
  // A route without steps comes out as nothing but kNoHex, so a reader of the copy cannot expect
  // the start in entry 0 here.
  for (uint16_t v : out) EXPECT_EQ(v, kNoHex);
}

TEST(Searches, RadiusRingsAndTies) {
  RouteState r;
  r.Reset();
  const int x = 20, y = 20;
  int x2 = x, y2 = y;
  HexNeighbour(x2, y2, kNbE, x2, y2);
  HexNeighbour(x2, y2, kNbE, x2, y2);  // distance 2
  r.CostGrid[CellIndex(x2, y2)] = 40;
  // The argument is one less than the distance it reaches: 0 covers only the neighbours, and 1 is
  // needed for a cell two steps away.
  EXPECT_EQ(FindBestHexInRadius(r, x, y, 0), -1);
  EXPECT_EQ(FindBestHexInRadius(r, x, y, 1), PackHex(x2, y2));
  // Equal values: the later in spiral order wins.
  const HexOffset* o = Spiral().offset[y & 1];
  // The offsets depend on the row's parity, so the table is chosen by y & 1.
  r.CostGrid[CellIndex(x + o[0].dx, y + o[0].dy)] = 7;
  r.CostGrid[CellIndex(x + o[4].dx, y + o[4].dy)] = 7;
  EXPECT_EQ(FindBestHexInRadius(r, x, y, 0), PackHex(x + o[4].dx, y + o[4].dy));
  // The start cell itself is never a candidate.
  RouteState r2;
  r2.Reset();
  r2.CostGrid[CellIndex(x, y)] = 0;
  EXPECT_EQ(FindBestHexInRadius(r2, x, y, 15), -1);
  EXPECT_EQ(FindNearestLowCostHex(r2, x, y), -1);
  // Nearest search: the first prefix that finds anything ends it.
  r2.CostGrid[CellIndex(x + o[30].dx, y + o[30].dy)] = 900;  // inside the 36-offset prefix
  // This cell is far cheaper, 3 against 900, but lies outside the first 36 offsets, so the search
  // ends before it gets there.
  r2.CostGrid[CellIndex(x + o[100].dx, y + o[100].dy)] = 3;
  EXPECT_EQ(FindNearestLowCostHex(r2, x, y), PackHex(x + o[30].dx, y + o[30].dy));
}

TEST(PackRule, UnitPackAddendEntersTheCosts) {
  auto w = test::NewWorld();
  test::MemoryFiles files;
  WeaponRecord rec = test::BlankWeapon(1);
  rec.stepCost[0] = 2;
  rec.stepCost[3] = 0;
  rec.packs[2].moveCostAddend = 4;
  files.files["UNIT.RQA"] = test::WeaponFile({rec});
  files.Install(*w);
  // The pack has to be chosen before the weapon data is loaded, since its addend goes into the
  // table at that moment.
  test::PlaceUnit(*w, 0, 1, 10, 10).pack = 2;
  ASSERT_EQ(LoadUnitWeaponData(*w, 0, 0), 0);
  EXPECT_EQ(w->routes.MoveCostTable[0], 6);
  // The addend turns the impassable 0 into 4, so with this pack code 3 can be entered.
  EXPECT_EQ(w->routes.MoveCostTable[3], 4);
  for (int i = 0; i < kMapCells; ++i) w->map.terrain[i] = (i % 5 == 0) ? 3 : 0;
  ComputeMoveRange(*w, 10, 10, kCostNoLimit, 0, 0);
  ExpectGridMatches(*w, Reference(*w, 10, 10, kCostNoLimit, 0, [](int) { return 0; }), "pack");
  // Cell (11, 10) has index 651, and 651 % 5 is 1, so it holds code 0 and one step costs 2 + 4 =
  // 6.
  EXPECT_EQ(w->routes.CostGrid[CellIndex(11, 10)], 6);
}

}  // namespace
}  // namespace dz
