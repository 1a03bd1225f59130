// Movement-cost fills, route traces and the cheapest-reached-hex searches.
//
// All of it works on one cost grid: a fill computes the cheapest cost of
// every cell from a start, the trace and the searches read that result.
#pragma once

#include <cstdint>
#include <memory>

#include "world/hex.h"
#include "world/tables.h"

namespace dz {

struct WorldState;

constexpr uint16_t kCostUnreached = 0xFFFF;
constexpr uint16_t kCostWaiting = 0x8000;     // bit 15: never set in a finished grid
constexpr uint16_t kCostLimitMax = 0x7FFE;    // larger limits would collide with the marks
constexpr int kCostNoLimit = 9999;
// Road costs are bytes; with the occupied-cell surcharge a step stays below
// 256 + 250, so a ring of this many cost buckets never aliases.
constexpr int kCostBuckets = 512;
// Each cell relaxes its six neighbours once, so a fill pushes at most this.
constexpr int kFillPoolSize = 6 * kMapCells + 1;
// Cost strictly falls along a trace, so a route visits every cell at most once.
constexpr int kRouteMaxEntries = kMapCells;

// The fills work on the map with a one-cell border all round, so every
// neighbour of an inner cell has an index and the border stops the fill.
constexpr int kFillStride = kMapWidth + 2;
constexpr int kFillCells = kFillStride * (kMapHeight + 2);

// Bits of CostGridState.
enum CostGridStateBits : uint8_t {
  kCostGridRouteBelowFuel = 0x01,
  kCostGridFullFuel = 0x02,
};

// Step costs of entering each cell of the bordered map from an off-road and
// from a road cell, with the pool entry of each cell (its bordered index,
// row parity and whether road steps lead out of it), built for one cost
// table, road cost and wall rule (the key).
struct FillSteps {
  uint16_t step[2][kFillCells];
  uint16_t entryOf[kFillCells];
  uint8_t keyCosts[kLandTypeCount];
  int16_t keyRoadCost = 0;
  uint8_t keyWalls = 0;
  bool valid = false;
  uint32_t lastUse = 0;
};

// Work area of the fills: the bordered cost grid and the cost buckets of
// pending cells (a cell may be pending under several costs; only its lowest
// counts). A pool entry holds the entryOf value of its cell in the low 16
// bits and the next entry of its bucket in the high 16 bits.
// Unit kinds differ in their cost tables and road costs, so the step tables
// of the last few keys are kept while the terrain they were built on (and,
// for the table whose occupied cells are walls, the army bits) is unchanged.
struct FillScratch {
  static constexpr int kStepSets = 8;
  uint16_t grid[kFillCells];
  uint16_t bucketHead[kCostBuckets];
  uint32_t pool[kFillPoolSize + 1];
  FillSteps steps[kStepSets];
  uint8_t keyTerrain[kMapCells];
  uint8_t keyArmy[kMapCells];  // army bits the walls table was built on
  bool terrainValid = false;
  uint32_t stepClock = 0;
};

// Fill flags of ComputeMoveRange.
enum MoveRangeFlags : unsigned { kRangeOccupiedWalls = 0x01 };
// Trace flags.
enum TraceFlags : unsigned { kTraceMarkCells = 0x01 };

// Results of recent plain range fills, kept on the heap (see routes.cpp).
struct RangeFillCache;
struct RangeFillCacheFree {
  void operator()(RangeFillCache* c) const;
};

struct RouteState {
  uint16_t CostGrid[kMapCells];
  uint8_t MoveCostTable[kLandTypeCount];
  uint8_t CostGridState = 0;
  FillScratch scratch;
  // Route of the last trace, goal first, ending with 0xFFFF.
  uint16_t route[kRouteMaxEntries + 1];
  uint8_t traceToggle = 0;
  std::unique_ptr<RangeFillCache, RangeFillCacheFree> rangeCache;
  void Reset();
};

// Entry i = (costs[i] + addend) mod 256 for codes 0..23; codes 24..31 also
// at i+8, i+16, i+24, i+32 (every owner of a city type costs the same).
void SetMoveCostTable(RouteState& r, const uint8_t costs[32], uint8_t addend);

// Fill from (x, y) over MoveCostTable. A start off the map leaves every cell
// unreached. Limits are clamped to 0..kCostLimitMax and road costs (bytes in
// the weapon data) to 0..255.
void ComputeMoveRange(WorldState& w, int x, int y, int limit, int roadCost, unsigned flags);
// Fill in which occupied cells cost extra instead of being walls.
void ComputeOrderCostField(WorldState& w, int x, int y, int limit, int roadCost, int army);
// Extra cost of entering a cell held by unit u for a unit of army.
int OccupiedHexCost(const UnitRecord& u, int army);

void MarkReachableHexes(WorldState& w);
void ClearReachableHexes(WorldState& w);

// Route from the goal back to the fill's start; number of steps, or 0xFFFF
// when the goal was not reached (the route buffer is left alone then).
int TraceRouteBack(WorldState& w, int x, int y, unsigned flags);
// The traced route start first into out[0..n-1], padded with 0xFFFF; all
// 0xFFFF when the route has fewer than two entries. Returns the last value
// written (0xFFFF when n is 0).
uint16_t CopyRouteReversed(const RouteState& r, uint16_t* out, int n);

// The reached cell of lowest cost in rings 1..k+1 around (x, y) (later wins
// ties); packed hex or -1. k is 0..15.
int FindBestHexInRadius(const RouteState& r, int x, int y, int k);
// The same over spiral prefixes of 12, 24, ..., 192 offsets, stopping at the
// first prefix that finds one; packed hex or -1.
int FindNearestLowCostHex(const RouteState& r, int x, int y);

}  // namespace dz
