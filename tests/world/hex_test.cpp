/*
 * Checks the hex grid arithmetic on a map of 64 by 64 cells against an independent distance
 * formula. CubeDistance serves as the yardstick: the distance, neighbour and spiral tests measure
 * the library's results with it, so an error there would mislead all three. The direction and
 * packing tests compare with listed values or convert back and forth instead. Where a result
 * depends on whether a row is even or odd, the tests run from one row of each kind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "world/hex.h"

namespace dz {
namespace {

// Reference distance: odd rows shifted right, through cube coordinates.
int CubeDistance(int x1, int y1, int x2, int y2) {
  auto toCube = [](int x, int y, int& q, int& r) {
    // Subtracting the low bit first makes the division exact, for negative rows too. The third
    // cube coordinate is -q-r, so its difference is -(dq + dr). From (0,0) to (1,1), dq and dr are
    // both -1, giving (1 + 1 + 2) / 2 = 2.
    q = x - (y - (y & 1)) / 2;
    r = y;
  };
  int q1, r1, q2, r2;
  toCube(x1, y1, q1, r1);
  toCube(x2, y2, q2, r2);
  int dq = q1 - q2, dr = r1 - r2;
  return (std::abs(dq) + std::abs(dr) + std::abs(dq + dr)) / 2;
}

TEST(HexDistance, MatchesCubeReference) {
  // The odd step of 3 makes the start rows alternate between even and odd.
  for (int y1 = 0; y1 < 64; y1 += 3) {
    for (int x1 = 0; x1 < 64; x1 += 5) {
      for (int y2 = 0; y2 < 64; ++y2) {
        for (int x2 = 0; x2 < 64; ++x2) {
          ASSERT_EQ(HexDistance(x1, y1, x2, y2), CubeDistance(x1, y1, x2, y2))
              << x1 << "," << y1 << " -> " << x2 << "," << y2;
        }
      }
    }
  }
}

TEST(HexDistance, ListedCases) {
  EXPECT_EQ(HexDistance(0, 0, 0, 1), 1);
  EXPECT_EQ(HexDistance(0, 0, 1, 1), 2);
  EXPECT_EQ(HexDistance(5, 3, 5, 4), 1);
  EXPECT_EQ(HexDistance(5, 3, 6, 4), 1);
  EXPECT_EQ(HexDistance(9, 9, 9, 9), 0);
  EXPECT_EQ(HexDistanceByte(0, 0, 63, 63), HexDistance(0, 0, 63, 63));
}

TEST(HexNeighbours, ExactlyTheCellsAtDistanceOne) {
  for (int y = 10; y <= 11; ++y) {
    std::set<std::pair<int, int>> got, want;
    for (int n = 0; n < 6; ++n) {
      int nx, ny;
      HexNeighbour(20, y, n, nx, ny);
      got.insert({nx, ny});
    }
    // The window reaches two cells out, so it holds all the cells at distance one. A repeated
    // neighbour would leave the first set smaller and fail the comparison.
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (CubeDistance(20, y, 20 + dx, y + dy) == 1) want.insert({20 + dx, y + dy});
    EXPECT_EQ(got, want) << "row " << y;
  }
}

TEST(HexNeighbours, FillOrderIsNwESwNeWSe) {
  const int expect[6] = {kNbNW, kNbE, kNbSW, kNbNE, kNbW, kNbSE};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(kFillNeighbourOrder[i], expect[i]);
}

TEST(HexSpiral, RingsHoldDistinctCellsAtTheirDistance) {
  const SpiralOffsetTable& s = Spiral();
  for (int parity = 0; parity < 2; ++parity) {
    const int cx = 30, cy = 30 + parity;
    std::set<std::pair<int, int>> seen;
    int i = 0;
    for (int k = 1; k <= kSpiralRings; ++k) {
      // Each entry takes two bytes and the centre is not stored: ring 2 has 12 cells in 24 bytes,
      // and the disk up to it 12 + 24 = 36.
      EXPECT_EQ(s.ringBytes[k - 1], 12 * k);
      EXPECT_EQ(s.diskBytes[k - 1], 6 * k * (k + 1));
      const int first = i;
      for (int j = 0; j < 6 * k; ++j, ++i) {
        const int x = cx + s.offset[parity][i].dx, y = cy + s.offset[parity][i].dy;
        ASSERT_EQ(CubeDistance(cx, cy, x, y), k) << "ring " << k << " entry " << j;
        EXPECT_TRUE(seen.insert({x, y}).second);
        // The step from one ring to the next is exempt from the adjacency check.
        if (j > 0) {
          const int px = cx + s.offset[parity][i - 1].dx, py = cy + s.offset[parity][i - 1].dy;
          EXPECT_EQ(CubeDistance(px, py, x, y), 1);  // a walk around the ring
        }
      }
      // Ends at the north-west corner (k steps NW), starts just east of it.
      int x = cx, y = cy;
      for (int j = 0; j < k; ++j) HexNeighbour(x, y, kNbNW, x, y);
      const HexOffset& last = s.offset[parity][i - 1];
      EXPECT_EQ(cx + last.dx, x);
      EXPECT_EQ(cy + last.dy, y);
      const HexOffset& f = s.offset[parity][first];
      EXPECT_EQ(cx + f.dx, x + 1);
      EXPECT_EQ(cy + f.dy, y);
    }
    EXPECT_EQ(i, kSpiralOffsets);
  }
}

TEST(HexDirection, Table) {
  // Equal cells give -1. Four columns and two rows away counts as west, two columns and three rows
  // as north-west.
  struct Case { int x1, y1, x2, y2, dir; } cases[] = {
      {5, 5, 5, 5, -1}, {5, 5, 9, 5, kDirE}, {5, 5, 1, 5, kDirW},
      {5, 4, 5, 2, kDirNE}, {5, 5, 5, 2, kDirNW},  // same column, even / odd start
      {5, 4, 5, 7, kDirSE}, {5, 5, 5, 7, kDirSW},
      {5, 5, 3, 2, kDirNW}, {5, 5, 1, 3, kDirW}, {5, 5, 3, 8, kDirSW},
      {5, 5, 8, 1, kDirNE}, {5, 5, 9, 6, kDirE}, {5, 5, 7, 9, kDirSE},
  };
  for (auto c : cases) {
    EXPECT_EQ(HexDirection(c.x1, c.y1, c.x2, c.y2), c.dir)
        << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
  }
}

TEST(HexDirection, ConversionAgreesWithNeighbourTables) {
  EXPECT_EQ(DirectionToNeighbour(kDirSW), kNbSW);
  EXPECT_EQ(DirectionToNeighbour(kDirW), kNbW);
  EXPECT_EQ(DirectionToNeighbour(kDirSE), kNbSE);
  for (int y = 20; y <= 21; ++y) {
    for (int n = 0; n < 6; ++n) {
      int nx, ny;
      HexNeighbour(20, y, n, nx, ny);
      const int dir = HexDirection(20, y, nx, ny);
      EXPECT_EQ(dir, NeighbourToDirection(n)) << "row " << y << " neighbour " << n;
      EXPECT_EQ(DirectionToNeighbour(dir), n);
    }
  }
}

TEST(PackedHex, OffMapBitsCatchEdgeSteps) {
  EXPECT_FALSE(PackedOffMap(PackHex(63, 63)));
  EXPECT_TRUE(PackedOffMap(PackHex(-1, 5)));
  EXPECT_TRUE(PackedOffMap(PackHex(64, 5)));
  EXPECT_TRUE(PackedOffMap(PackHex(5, -1)));
  EXPECT_TRUE(PackedOffMap(PackHex(5, 64)));
  EXPECT_TRUE(PackedOffMap(PackHex(255, 255)));
  // The row is in the high byte, the column in the low one.
  EXPECT_EQ(PackHex(3, 2), 0x0203);
}

}  // namespace
}  // namespace dz
