/*
 * Computes positions on a grid whose odd rows sit half a hex to the right, so the neighbour
 * offsets depend on the parity of the starting row. The spiral table is made by walking those
 * offsets ring by ring, once, at the first call of Spiral. Distance and direction use no table and
 * work from the coordinate differences and the parity of the first point's row.
 */
#include "world/hex.h"

#include <cstdlib>

namespace dz {

const HexOffset kHexNeighbourTable[2][6] = {
    // even rows: W, NW, NE, E, SE, SW
    {{-1, 0}, {-1, -1}, {0, -1}, {1, 0}, {0, 1}, {-1, 1}},
    // odd rows
    {{-1, 0}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}},
};

const uint8_t kFillNeighbourOrder[6] = {kNbNW, kNbE, kNbSW, kNbNE, kNbW, kNbSE};

namespace {

SpiralOffsetTable BuildSpiral() {
  SpiralOffsetTable t{};
  for (int parity = 0; parity < 2; ++parity) {
    // Walk on real coordinates so that each step uses its own row's parity.
    const int cx = 32, cy = 32 + parity;
    int n = 0;
    for (int k = 1; k <= kSpiralRings; ++k) {
      int x = cx, y = cy;
      for (int i = 0; i < k; ++i) HexNeighbour(x, y, kNbNW, x, y);  // north-west corner
      static const int kEdges[6] = {kNbE, kNbSE, kNbSW, kNbW, kNbNW, kNbNE};
      for (int edge : kEdges) {
        for (int i = 0; i < k; ++i) {
          HexNeighbour(x, y, edge, x, y);
          // Stored after the step, so the corner the ring starts from comes last. Offsets reach at
          // most 16 and fit in int8_t.
          t.offset[parity][n].dx = static_cast<int8_t>(x - cx);
          t.offset[parity][n].dy = static_cast<int8_t>(y - cy);
          ++n;
        }
      }
    }
  }
  for (int k = 1; k <= kSpiralRings; ++k) {
    t.ringBytes[k - 1] = static_cast<uint8_t>(12 * k);
    t.diskBytes[k - 1] = static_cast<uint16_t>(6 * k * (k + 1));
  }
  return t;
}

}  // namespace

const SpiralOffsetTable& Spiral() {
  static const SpiralOffsetTable table = BuildSpiral();
  return table;
}

int16_t HexDistance(int x1, int y1, int x2, int y2) {
  if (x1 == x2 && y1 == y2) return 0;
  int dx = std::abs(x1 - x2);
  int dy = std::abs(y1 - y2);
  bool odd = (y1 & 1) != 0;
  // Rows crossed save about half as many columns, rounded up where the starting row's shift helps.
  // From (0, 0), the hex (0, 1) has e = 2 and d = 0 and returns dy = 1, while (1, 1) has e = 1 and
  // returns d = 2.
  int e = ((odd && x1 < x2) || (!odd && x1 >= x2)) ? dy + 1 : dy;
  int d = dx + dy - e / 2;
  return static_cast<int16_t>(d > dy ? d : dy);
}

uint8_t HexDistanceByte(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  return static_cast<uint8_t>(HexDistance(x1, y1, x2, y2));
}

int HexDirection(int x1, int y1, int x2, int y2) {
  if (x1 == x2 && y1 == y2) return -1;
  bool odd = (y1 & 1) != 0;
  if (y1 == y2) return x2 > x1 ? kDirE : kDirW;
  bool above = y2 < y1;
  if (x1 == x2) {
    if (above) return odd ? kDirNW : kDirNE;
    return odd ? kDirSW : kDirSE;
  }
  int v = std::abs(y2 - y1);
  if (x2 < x1) {
    int h = x1 - x2;
    if (h <= v) return above ? kDirNW : kDirSW;
    return kDirW;
  }
  int h = x2 - x1;
  if (h <= v) return above ? kDirNE : kDirSE;
  return kDirE;
}

}  // namespace dz
