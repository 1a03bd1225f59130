#include "world/routes.h"

#include <cstring>

#include "world/world_state.h"

namespace dz {

void RouteState::Reset() {
  std::memset(CostGrid, 0xFF, sizeof CostGrid);
  std::memset(MoveCostTable, 0, sizeof MoveCostTable);
  CostGridState = 0;
  std::memset(route, 0xFF, sizeof route);
  traceToggle = 0;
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

// Neighbour cells of every cell in the fill order (-1 off the map).
struct FillNeighbours {
  int16_t cell[kMapCells][6];
};
const FillNeighbours& NeighbourCells() {
  static const FillNeighbours table = [] {
    FillNeighbours t{};
    for (int c = 0; c < kMapCells; ++c) {
      const int x = c % kMapWidth, y = c / kMapWidth;
      for (int k = 0; k < 6; ++k) {
        const HexOffset& o = kHexNeighbourTable[y & 1][kFillNeighbourOrder[k]];
        t.cell[c][k] = static_cast<int16_t>(OnMapXY(x + o.dx, y + o.dy) ? CellIndex(x + o.dx, y + o.dy) : -1);
      }
    }
    return t;
  }();
  return table;
}

// The shared fill: the cheapest cost of every cell from the start within
// the limit. Costs are small integers, so pending cells wait in cost
// buckets and every cell is settled once at its lowest cost. Extra(cell)
// gives the occupied-cell surcharge or -1 for a wall; it is consulted only
// for cells with an army bit.
template <typename Extra>
void Fill(WorldState& w, int x, int y, int limit, int roadCost, Extra extra) {
  RouteState& r = w.routes;
  uint16_t* grid = r.CostGrid;
  std::memset(grid, 0xFF, sizeof r.CostGrid);
  if (!OnMapXY(x, y)) return;
  if (limit > kCostLimitMax) limit = kCostLimitMax;
  FillScratch& q = r.scratch;
  std::memset(q.bucketHead, 0xFF, sizeof q.bucketHead);
  std::memset(q.done, 0, sizeof q.done);
  const uint8_t* terrain = w.map.terrain;
  const uint8_t* flags = w.map.flags;
  const uint8_t* costs = r.MoveCostTable;
  const FillNeighbours& neighbours = NeighbourCells();
  int used = 0;
  auto push = [&](int cell, int cost) {
    q.cell[used] = static_cast<uint16_t>(cell);
    q.cost[used] = static_cast<uint16_t>(cost);
    const int b = cost & (kCostBuckets - 1);
    q.next[used] = q.bucketHead[b];
    q.bucketHead[b] = used;
    ++used;
  };
  grid[CellIndex(x, y)] = 0;
  push(CellIndex(x, y), 0);
  int pending = 1;
  for (int d = 0; pending > 0; ++d) {
    int32_t& head = q.bucketHead[d & (kCostBuckets - 1)];
    while (head >= 0) {
      const int e = head;
      head = q.next[e];
      --pending;
      const int cell = q.cell[e];
      if (q.done[cell] || grid[cell] != q.cost[e]) continue;
      q.done[cell] = 1;
      const int g = q.cost[e];
      const bool curRoad = (terrain[cell] & kTerrainRoad) != 0;
      const int16_t* nb = neighbours.cell[cell];
      for (int k = 0; k < 6; ++k) {
        const int ncell = nb[k];
        if (ncell < 0 || q.done[ncell]) continue;
        const uint8_t nt = terrain[ncell];
        int s;
        if (roadCost != 0 && curRoad && (nt & kTerrainRoad)) {
          s = roadCost;
        } else {
          s = costs[nt & kTerrainCodeMask];
          if (s == 0) continue;
        }
        if (flags[ncell] & kFlagArmyMask) {
          const int add = extra(ncell);
          if (add < 0) continue;
          s += add;
        }
        const int n = g + s;
        if (n > limit || n >= grid[ncell]) continue;
        grid[ncell] = static_cast<uint16_t>(n);
        push(ncell, n);
        ++pending;
      }
    }
  }
}

}  // namespace

void ComputeMoveRange(WorldState& w, int x, int y, int limit, int roadCost, unsigned flags) {
  if (flags & kRangeOccupiedWalls) {
    Fill(w, x, y, limit, roadCost, [](int) { return -1; });
  } else {
    Fill(w, x, y, limit, roadCost, [](int) { return 0; });
  }
}

void ComputeOrderCostField(WorldState& w, int x, int y, int limit, int roadCost, int army) {
  // First unit in index order with members at each cell, found once.
  int16_t holder[kMapCells];
  std::memset(holder, 0xFF, sizeof holder);
  for (int i = kUnitCount - 1; i >= 0; --i) {
    const UnitRecord& u = w.units.units[i];
    if (u.members != 0 && u.OnMap()) holder[u.CellIndex()] = static_cast<int16_t>(i);
  }
  Fill(w, x, y, limit, roadCost, [&](int cell) {
    int i = holder[cell];
    return i < 0 ? 0 : OccupiedHexCost(w.units.units[i], army);
  });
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
