#include "world/routes.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "world/world_state.h"

namespace dz {

void RouteState::Reset() {
  std::memset(CostGrid, 0xFF, sizeof CostGrid);
  std::memset(MoveCostTable, 0, sizeof MoveCostTable);
  CostGridState = 0;
  std::memset(route, 0xFF, sizeof route);
  traceToggle = 0;
  scratch.terrainValid = false;
  for (FillSteps& t : scratch.steps) t.valid = false;
  rangeCache.reset();
}

void SetMoveCostTable(RouteState& r, const uint8_t costs[32], uint8_t addend) {
  for (int i = 0; i < 32; ++i) {
    uint8_t v = static_cast<uint8_t>(costs[i] + addend);
    r.MoveCostTable[i] = v;
    if (i >= kFirstCityCode) {
      for (int o = 8; o <= 32; o += 8) r.MoveCostTable[i + o] = v;
    }
  }
}

int OccupiedHexCost(const UnitRecord& u, int army) {
  if (u.moveBits & 0x08) return 250;
  if (u.army != army) return 200;
  if (u.action != 0) return 150;
  return (u.moveWait == 0 ? 15 : u.moveWait) + 10;
}

namespace {

static_assert(kFillPoolSize + 1 < 0xFFFF, "pool links are 16-bit");
static_assert(kCostBuckets > 255 + 250, "a step must not alias in the bucket ring");

constexpr uint16_t kNoEntry = 0xFFFF;
// Step cost of a cell that cannot be entered: larger than any limit, so the
// sum never beats a grid value.
constexpr uint16_t kStepWall = 0x8000;

// Low half of a pool entry: the bordered cell, its row parity and whether
// road steps lead out of it.
constexpr uint32_t kEntryCell = 0x1FFF;
constexpr int kEntryRoadShift = 14;
constexpr int kEntryOddShift = 15;
static_assert(kFillCells <= kEntryCell, "cells fit below the entry bits");

constexpr int Bordered(int x, int y) { return (y + 1) * kFillStride + x + 1; }

#if defined(__SSE2__)
// Lanes of a cell's neighbourhood: NW, NE, SW, SE, W, the cell, E and the
// cell after E. Offsets from the cell for even and odd rows; only lanes 0-4
// and 6 are neighbours (two mask bits a lane).
constexpr int8_t kLaneOffset[2][8] = {
    {-kFillStride - 1, -kFillStride, kFillStride - 1, kFillStride, -1, 0, 1, 2},
    {-kFillStride, -kFillStride + 1, kFillStride, kFillStride + 1, -1, 0, 1, 2},
};
constexpr unsigned kLaneNeighbours = 0x1155;

inline __m128i Load32(const uint16_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return _mm_cvtsi32_si128(static_cast<int>(v));
}

// Values of lanes 0-7 (see kLaneOffset) from a bordered table.
inline __m128i Neighbourhood(const uint16_t* t, int cell, int diag) {
  const __m128i up = Load32(t + diag - kFillStride - 1);
  const __m128i down = Load32(t + diag + kFillStride - 1);
  const __m128i mid = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + cell - 1));
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(up, down), mid);
}
#endif

// The shared fill: the cheapest cost of every cell from the start within
// the limit. Costs are small integers, so pending cells wait in cost
// buckets and every cell is settled once, at its lowest cost.
//
// The bordered grid starts unreached inside and 0 on the border; a
// neighbour is taken only when its new cost is within the limit and below
// its grid value, which covers the border and settled cells too. The step
// costs of entering each cell (from off the road and from a road) are
// worked out before the fill, walls as kStepWall. Extra(cell) gives the
// occupied-cell surcharge or -1 for a wall; it is consulted only for cells
// with an army bit.
// Step tables of the bordered map. The border is a wall.
template <typename Extra>
void BuildSteps(FillSteps& q, const uint8_t* terrain, const uint8_t* flags, const uint8_t* costs,
                int roadCost, Extra extra) {
  const int lastRow = (kMapHeight + 1) * kFillStride;
  for (int i = 0; i < kFillStride; ++i) {
    q.step[0][i] = q.step[0][lastRow + i] = q.step[1][i] = q.step[1][lastRow + i] = kStepWall;
  }
  for (int cy = 0; cy < kMapHeight; ++cy) {
    const int row = Bordered(0, cy);
    uint16_t* offRoad = q.step[0] + row;
    uint16_t* onRoad = q.step[1] + row;
    uint16_t* entry = q.entryOf + row;
    const unsigned odd = static_cast<unsigned>(cy & 1) << kEntryOddShift;
    offRoad[-1] = offRoad[kMapWidth] = onRoad[-1] = onRoad[kMapWidth] = kStepWall;
    const uint8_t* t = terrain + cy * kMapWidth;
    const uint8_t* f = flags + cy * kMapWidth;
    for (int cx = 0; cx < kMapWidth; ++cx) {
      const int tc = t[cx];
      const bool road = roadCost != 0 && (tc & kTerrainRoad) != 0;
      entry[cx] = static_cast<uint16_t>(static_cast<unsigned>(row + cx) | odd |
                                        (road ? 1u << kEntryRoadShift : 0u));
      int sOff = costs[tc & kTerrainCodeMask];
      if (sOff == 0) sOff = kStepWall;
      int sOn = road ? roadCost : sOff;
      if (f[cx] & kFlagArmyMask) {
        const int add = extra(cy * kMapWidth + cx);
        if (add < 0) {
          sOff = sOn = kStepWall;
        } else {
          if (sOff != kStepWall) sOff += add;
          if (sOn != kStepWall) sOn += add;
        }
      }
      offRoad[cx] = static_cast<uint16_t>(sOff);
      onRoad[cx] = static_cast<uint16_t>(sOn);
    }
  }
}

// The step tables for these inputs: a kept set with the same key, else the
// least recently used set rebuilt. A change of the terrain drops every set;
// a change of the army bits drops the set whose occupied cells are walls.
template <typename Extra>
FillSteps& StepsFor(FillScratch& q, const uint8_t* terrain, const uint8_t* flags, const uint8_t* costs,
                    int roadCost, int walls, Extra extra) {
  if (!q.terrainValid || std::memcmp(q.keyTerrain, terrain, sizeof q.keyTerrain) != 0) {
    std::memcpy(q.keyTerrain, terrain, sizeof q.keyTerrain);
    q.terrainValid = true;
    for (FillSteps& t : q.steps) t.valid = false;
  }
  const uint32_t now = ++q.stepClock;
  FillSteps* victim = &q.steps[0];
  for (FillSteps& t : q.steps) {
    if (t.valid && t.keyWalls == walls && t.keyRoadCost == roadCost &&
        std::memcmp(t.keyCosts, costs, sizeof t.keyCosts) == 0) {
      bool same = true;
      if (walls) {
        unsigned diff = 0;
        for (int i = 0; i < kMapCells; ++i) diff |= static_cast<unsigned>((flags[i] & kFlagArmyMask) ^ q.keyArmy[i]);
        same = diff == 0;
      }
      if (same) {
        t.lastUse = now;
        return t;
      }
      victim = &t;  // the same key on other army bits: rebuild it in place
      break;
    }
    if (!t.valid || (victim->valid && t.lastUse < victim->lastUse)) victim = &t;
  }
  if (walls) {
    // Only one set may stand on the army bits kept.
    for (FillSteps& t : q.steps) {
      if (t.keyWalls) t.valid = false;
    }
    for (int i = 0; i < kMapCells; ++i) q.keyArmy[i] = static_cast<uint8_t>(flags[i] & kFlagArmyMask);
  }
  FillSteps& t = *victim;
  BuildSteps(t, terrain, flags, costs, roadCost, extra);
  std::memcpy(t.keyCosts, costs, sizeof t.keyCosts);
  t.keyRoadCost = static_cast<int16_t>(roadCost);
  t.keyWalls = static_cast<uint8_t>(walls);
  t.valid = true;
  t.lastUse = now;
  return t;
}

// The shared fill: the cheapest cost of every cell from the start within
// the limit. Costs are small integers, so pending cells wait in cost
// buckets and every cell is settled once, at its lowest cost.
//
// The bordered grid starts unreached inside and 0 on the border; a
// neighbour is taken only when its new cost is within the limit and below
// its grid value, which covers the border and settled cells too. The step
// costs of entering each cell (from off the road and from a road) are
// worked out before the fill, walls as kStepWall. Extra(cell) gives the
// occupied-cell surcharge or -1 for a wall; it is consulted only for cells
// with an army bit. The step tables are kept for the next fill over the
// same map and costs; the order fill (walls -1) uses those of walls 0 with
// the surcharges of its occupied cells (adds) added for its run only.
// A surcharge on one occupied cell of the order fill.
struct Surcharge {
  uint16_t cell;  // bordered index
  uint16_t add;
};

template <typename Extra>
void Fill(WorldState& w, int x, int y, int limit, int roadCost, int walls, Extra extra,
          const Surcharge* adds = nullptr, int addCount = 0) {
  RouteState& r = w.routes;
  if (!OnMapXY(x, y)) {
    std::memset(r.CostGrid, 0xFF, sizeof r.CostGrid);
    return;
  }
  if (limit < 0) limit = 0;
  if (limit > kCostLimitMax) limit = kCostLimitMax;
  if (roadCost < 0) roadCost = 0;
  if (roadCost > 255) roadCost = 255;
  FillScratch& q = r.scratch;
  const uint8_t* terrain = w.map.terrain;
  const uint8_t* flags = w.map.flags;
  const uint8_t* costs = r.MoveCostTable;
  // The order fill (walls -1) works on the tables of the plain fill
  // (walls 0) with its surcharges added for the fill and taken off after.
  const int keyWalls = walls < 0 ? 0 : walls;
  FillSteps& t = StepsFor(q, terrain, flags, costs, roadCost, keyWalls, extra);
  uint16_t savedSteps[kUnitCount][2];
  for (int i = 0; i < addCount; ++i) {
    uint16_t& off = t.step[0][adds[i].cell];
    uint16_t& on = t.step[1][adds[i].cell];
    savedSteps[i][0] = off;
    savedSteps[i][1] = on;
    if (off != kStepWall) off = static_cast<uint16_t>(off + adds[i].add);
    if (on != kStepWall) on = static_cast<uint16_t>(on + adds[i].add);
  }
  struct Restore {
    FillSteps& t;
    const Surcharge* adds;
    int n;
    uint16_t (*saved)[2];
    ~Restore() {
      for (int i = 0; i < n; ++i) {
        t.step[0][adds[i].cell] = saved[i][0];
        t.step[1][adds[i].cell] = saved[i][1];
      }
    }
  } restore{t, adds, addCount, savedSteps};

  // Unreached inside; the border holds 0, which stops every step.
  uint16_t* grid = q.grid;
  std::memset(grid, 0xFF, sizeof q.grid);
  const int lastRow = (kMapHeight + 1) * kFillStride;
  for (int i = 0; i < kFillStride; ++i) grid[i] = grid[lastRow + i] = 0;
  for (int cy = 0; cy < kMapHeight; ++cy) {
    uint16_t* g = grid + Bordered(0, cy);
    g[-1] = g[kMapWidth] = 0;
  }

#if defined(__SSE2__)
  const __m128i limit16 = _mm_set1_epi16(static_cast<short>(limit));
#else
  const unsigned lim = static_cast<unsigned>(limit);
#endif
  uint16_t* heads = q.bucketHead;
  std::memset(heads, 0xFF, sizeof q.bucketHead);
  uint32_t* pool = q.pool;
  const int start = Bordered(x, y);
  grid[start] = 0;
  pool[0] = t.entryOf[start] | (uint32_t{kNoEntry} << 16);
  heads[0] = 0;
  uint32_t used = 1;
  int pending = 1;
  for (unsigned d = 0; pending > 0; ++d) {
    // Steps cost at least 1 and less than the ring, so nothing joins this
    // bucket while it is worked off: take its whole list at once.
    uint16_t& head = heads[d & (kCostBuckets - 1)];
    unsigned e = head;
    head = kNoEntry;
    while (e != kNoEntry) {
      const uint32_t entry = pool[e];
      e = entry >> 16;
      --pending;
      const int cell = static_cast<int>(entry & kEntryCell);
      if (grid[cell] != d) continue;  // reached more cheaply since
      // Bordered offsets: W and E are -1 and +1 on every row; the four
      // diagonal neighbours lie one further east on odd rows.
      const int odd = static_cast<int>((entry >> kEntryOddShift) & 1);
      const int diag = cell + odd;
      const uint16_t* step = t.step[(entry >> kEntryRoadShift) & 1];
#if defined(__SSE2__)
      // The six neighbours as three short runs of the bordered rows: the
      // two above, the two below, and W, the cell itself, E and one more.
      // Lane k of the vectors is a cell at kLaneOffset[odd][k] from this one.
      // d <= kCostLimitMax and a step is at most kStepWall, so the 16-bit
      // sums never wrap; the cell's own lane is never cheaper (steps >= 1).
      const __m128i g = Neighbourhood(grid, cell, diag);
      const __m128i cost = _mm_add_epi16(_mm_set1_epi16(static_cast<short>(d)), Neighbourhood(step, cell, diag));
      const __m128i notCheaper = _mm_cmpeq_epi16(_mm_subs_epu16(g, cost), _mm_setzero_si128());
      const __m128i withinLimit = _mm_cmpeq_epi16(_mm_subs_epu16(cost, limit16), _mm_setzero_si128());
      unsigned take = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(notCheaper, withinLimit))) & kLaneNeighbours;
      alignas(16) uint16_t cand[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(cand), cost);
      const int8_t* laneOffset = kLaneOffset[odd];
      while (take != 0) {
        const int k = std::countr_zero(take) >> 1;
        take &= take - 1;
        const int c = cell + laneOffset[k];
        const unsigned n = cand[k];
#else
      const int nc[6] = {diag - kFillStride - 1, cell + 1, diag + kFillStride - 1,
                         diag - kFillStride, cell - 1, diag + kFillStride};
      unsigned cand[6];
      unsigned take = 0;
      for (int k = 0; k < 6; ++k) {
        cand[k] = d + step[nc[k]];
        take |= static_cast<unsigned>((cand[k] < grid[nc[k]]) & (cand[k] <= lim)) << k;
      }
      // Only the neighbours that got cheaper are queued.
      while (take != 0) {
        const int k = std::countr_zero(take);
        take &= take - 1;
        const int c = nc[k];
        const unsigned n = cand[k];
#endif
        grid[c] = static_cast<uint16_t>(n);
        uint16_t& h = heads[n & (kCostBuckets - 1)];
        pool[used] = t.entryOf[c] | (uint32_t{h} << 16);
        h = static_cast<uint16_t>(used);
        ++used;
        ++pending;
      }
    }
  }

  for (int cy = 0; cy < kMapHeight; ++cy) {
    const uint16_t* g = grid + Bordered(0, cy);
    uint16_t* out = r.CostGrid + cy * kMapWidth;
    std::memcpy(out, g, kMapWidth * sizeof *out);
  }
}

}  // namespace

// A plain range fill depends only on its start, limit and road cost, the
// step costs and the terrain, never on where units stand. The computer
// player fills the same unit's range again and again while it waits, so
// recent results are kept in a small set-associative table and copied
// back while the terrain they were made on is unchanged.
struct RangeFillCache {
  static constexpr int kSets = 64;
  static constexpr int kWays = 4;
  struct Key {
    uint8_t x = 0, y = 0, roadCost = 0;
    bool used = false;
    uint16_t limit = 0;
    uint32_t lastUse = 0;
    uint8_t costs[kLandTypeCount] = {};
  };
  Key key[kSets][kWays];
  uint16_t grid[kSets][kWays][kMapCells];
  uint8_t terrain[kMapCells];
  uint32_t clock = 0;
};

void RangeFillCacheFree::operator()(RangeFillCache* c) const { delete c; }

namespace {

int RangeCacheSet(int x, int y, int limit, int roadCost, const uint8_t* costs) {
  uint32_t h = 2166136261u;
  auto mix = [&h](uint32_t v) { h = (h ^ v) * 16777619u; };
  mix(static_cast<uint32_t>(x | y << 8 | roadCost << 16));
  mix(static_cast<uint32_t>(limit));
  for (int i = 0; i < kLandTypeCount; i += 4) {
    uint32_t v;
    std::memcpy(&v, costs + i, sizeof v);
    mix(v);
  }
  return static_cast<int>((h ^ h >> 15) % RangeFillCache::kSets);
}

void CachedRangeFill(WorldState& w, int x, int y, int limit, int roadCost) {
  RouteState& r = w.routes;
  if (!OnMapXY(x, y)) {
    Fill(w, x, y, limit, roadCost, 0, [](int) { return 0; });
    return;
  }
  // Clamped as the fill clamps, so equal fills share one entry.
  limit = limit < 0 ? 0 : limit > kCostLimitMax ? kCostLimitMax : limit;
  roadCost = roadCost < 0 ? 0 : roadCost > 255 ? 255 : roadCost;
  if (!r.rangeCache) {
    r.rangeCache.reset(new RangeFillCache);
    std::memcpy(r.rangeCache->terrain, w.map.terrain, kMapCells);
  }
  RangeFillCache& c = *r.rangeCache;
  if (std::memcmp(c.terrain, w.map.terrain, kMapCells) != 0) {
    std::memcpy(c.terrain, w.map.terrain, kMapCells);
    for (auto& set : c.key) {
      for (auto& k : set) k.used = false;
    }
  }
  const uint8_t* costs = r.MoveCostTable;
  const int set = RangeCacheSet(x, y, limit, roadCost, costs);
  RangeFillCache::Key* keys = c.key[set];
  ++c.clock;
  int victim = 0;
  for (int i = 0; i < RangeFillCache::kWays; ++i) {
    RangeFillCache::Key& k = keys[i];
    if (k.used && k.x == x && k.y == y && k.limit == limit && k.roadCost == roadCost &&
        std::memcmp(k.costs, costs, sizeof k.costs) == 0) {
      k.lastUse = c.clock;
      std::memcpy(r.CostGrid, c.grid[set][i], sizeof r.CostGrid);
      return;
    }
    if (!k.used || (keys[victim].used && k.lastUse < keys[victim].lastUse)) victim = i;
  }
  Fill(w, x, y, limit, roadCost, 0, [](int) { return 0; });
  RangeFillCache::Key& k = keys[victim];
  k.x = static_cast<uint8_t>(x);
  k.y = static_cast<uint8_t>(y);
  k.roadCost = static_cast<uint8_t>(roadCost);
  k.limit = static_cast<uint16_t>(limit);
  k.used = true;
  k.lastUse = c.clock;
  std::memcpy(k.costs, costs, sizeof k.costs);
  std::memcpy(c.grid[set][victim], r.CostGrid, sizeof r.CostGrid);
}

}  // namespace

void ComputeMoveRange(WorldState& w, int x, int y, int limit, int roadCost, unsigned flags) {
  if (flags & kRangeOccupiedWalls) {
    Fill(w, x, y, limit, roadCost, 1, [](int) { return -1; });
  } else {
    CachedRangeFill(w, x, y, limit, roadCost);
  }
}

void ComputeOrderCostField(WorldState& w, int x, int y, int limit, int roadCost, int army) {
  if (!OnMapXY(x, y)) {
    Fill(w, x, y, limit, roadCost, -1, [](int) { return 0; });
    return;
  }
  // Each cell with an army bit costs more by its first unit in index
  // order with members (none: nothing more).
  Surcharge adds[kUnitCount];
  int n = 0;
  uint64_t taken[kMapCells / 64] = {};
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = w.units.units[i];
    if (u.members == 0 || !u.OnMap()) continue;
    const int cell = u.CellIndex();
    uint64_t& bit = taken[cell >> 6];
    const uint64_t mask = uint64_t{1} << (cell & 63);
    if (bit & mask) continue;
    bit |= mask;
    if (!(w.map.flags[cell] & kFlagArmyMask)) continue;
    adds[n].cell = static_cast<uint16_t>(Bordered(u.x, u.y));
    adds[n].add = static_cast<uint16_t>(OccupiedHexCost(u, army));
    ++n;
  }
  Fill(w, x, y, limit, roadCost, -1, [](int) { return 0; }, adds, n);
}

void MarkReachableHexes(WorldState& w) {
  for (int i = 0; i < kMapCells; ++i) {
    if (w.routes.CostGrid[i] != kCostUnreached) w.map.flags[i] |= kFlagHighlight;
    else w.map.flags[i] &= static_cast<uint8_t>(~kFlagHighlight);
  }
}

void ClearReachableHexes(WorldState& w) {
  for (int i = 0; i < kMapCells; ++i) w.map.flags[i] &= static_cast<uint8_t>(~kFlagHighlight);
}

int TraceRouteBack(WorldState& w, int x, int y, unsigned flags) {
  RouteState& r = w.routes;
  if (!OnMapXY(x, y) || r.CostGrid[CellIndex(x, y)] == kCostUnreached) return 0xFFFF;
  int n = 0;
  r.route[n++] = PackHex(x, y);
  int cx = x, cy = y;
  for (;;) {
    const int cell = CellIndex(cx, cy);
    if (flags & kTraceMarkCells) w.map.flags[cell] |= kFlagHighlight | kFlagRedraw;
    const uint16_t cur = r.CostGrid[cell];
    int best = -1;
    uint16_t bestVal = cur;
    int bx = 0, by = 0;
    const bool lastWins = (r.traceToggle & 1) != 0;
    for (int k = 0; k < 6; ++k) {
      int nx, ny;
      HexNeighbour(cx, cy, k, nx, ny);
      if (!OnMapXY(nx, ny)) continue;
      const uint16_t v = r.CostGrid[CellIndex(nx, ny)];
      if (v < bestVal || (best >= 0 && lastWins && v == bestVal)) {
        best = k;
        bestVal = v;
        bx = nx;
        by = ny;
      }
    }
    if (best < 0 || n >= kRouteMaxEntries) break;
    r.route[n++] = PackHex(bx, by);
    r.traceToggle ^= 1;
    cx = bx;
    cy = by;
  }
  r.route[n] = kNoHex;
  return n - 1;
}

uint16_t CopyRouteReversed(const RouteState& r, uint16_t* out, int n) {
  int count = 0;
  while (count < kRouteMaxEntries && r.route[count] != kNoHex) ++count;
  uint16_t last = kNoHex;
  int i = 0;
  if (count >= 2) {
    for (int j = count - 1; j >= 0 && i < n; --j) out[i++] = last = r.route[j];
  }
  for (; i < n; ++i) out[i] = last = kNoHex;
  return last;
}

namespace {

int ScanSpiral(const RouteState& r, int x, int y, int count) {
  const HexOffset* offs = Spiral().offset[y & 1];
  int best = 20000;
  int found = -1;
  for (int i = 0; i < count; ++i) {
    const int nx = x + offs[i].dx, ny = y + offs[i].dy;
    if (!OnMapXY(nx, ny)) continue;
    const int v = r.CostGrid[CellIndex(nx, ny)];
    if (v <= best) {
      best = v;
      found = PackHex(nx, ny);
    }
  }
  return found;
}

}  // namespace

int FindBestHexInRadius(const RouteState& r, int x, int y, int k) {
  if (k < 0) k = 0;
  if (k > kSpiralRings - 1) k = kSpiralRings - 1;
  return ScanSpiral(r, x, y, 6 * (k + 1) * (k + 2) / 2);
}

int FindNearestLowCostHex(const RouteState& r, int x, int y) {
  for (int k = 0; k < kSpiralRings; ++k) {
    int h = ScanSpiral(r, x, y, Spiral().ringBytes[k]);
    if (h >= 0) return h;
  }
  return -1;
}

}  // namespace dz
