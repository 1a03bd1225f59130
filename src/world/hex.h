// Hex geometry of the 64 x 64 map: odd rows are shifted half a hex to the
// right. Neighbour and spiral tables, distance and direction.
#pragma once

#include <cstdint>

#include "world/tables.h"

namespace dz {

// Packed hex: y * 256 + x. Off the map when any bit of 0xC0C0 is set.
constexpr uint16_t PackHex(int x, int y) {
  return static_cast<uint16_t>(((y & 0xFF) << 8) | (x & 0xFF));
}
constexpr int PackedX(uint16_t h) { return h & 0xFF; }
constexpr int PackedY(uint16_t h) { return h >> 8; }
constexpr bool PackedOffMap(uint16_t h) { return (h & 0xC0C0) != 0; }
constexpr int PackedCell(uint16_t h) { return PackedY(h) * kMapWidth + PackedX(h); }
constexpr uint16_t kNoHex = 0xFFFF;

// Neighbour order: W, NW, NE, E, SE, SW.
enum NeighbourIndex : int { kNbW = 0, kNbNW = 1, kNbNE = 2, kNbE = 3, kNbSE = 4, kNbSW = 5 };

struct HexOffset {
  int8_t dx;
  int8_t dy;
};

// [row parity][neighbour index].
extern const HexOffset kHexNeighbourTable[2][6];
// The flood fills' visiting order as neighbour indices: NW, E, SW, NE, W, SE.
extern const uint8_t kFillNeighbourOrder[6];

// Spiral: rings 1..16, 816 offsets per row parity. Ring k starts just east
// of its north-west corner, runs clockwise and ends at that corner.
constexpr int kSpiralRings = 16;
constexpr int kSpiralOffsets = 816;
struct SpiralOffsetTable {
  HexOffset offset[2][kSpiralOffsets];
  uint8_t ringBytes[kSpiralRings];   // 12k
  uint16_t diskBytes[kSpiralRings];  // 6k(k+1), rings 1..k together
};
const SpiralOffsetTable& Spiral();
// Offsets of rings 1..k together (3k(k+1)).
constexpr int SpiralDiskCount(int k) { return 3 * k * (k + 1); }

// Neighbour n of (x, y); may lie off the map (check with OnMapXY).
inline void HexNeighbour(int x, int y, int n, int& nx, int& ny) {
  const HexOffset& o = kHexNeighbourTable[y & 1][n];
  nx = x + o.dx;
  ny = y + o.dy;
}

int16_t HexDistance(int x1, int y1, int x2, int y2);
uint8_t HexDistanceByte(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);

// Direction numbering of HexDirection: SW 0, W 1, NW 2, NE 3, E 4, SE 5.
enum HexDir : int { kDirSW = 0, kDirW = 1, kDirNW = 2, kDirNE = 3, kDirE = 4, kDirSE = 5 };
// Direction 0..5 from (x1, y1) toward (x2, y2); -1 for the same hex.
int HexDirection(int x1, int y1, int x2, int y2);

// Conversions between the two numberings.
constexpr int DirectionToNeighbour(int dir) { return (dir + 5) % 6; }
constexpr int NeighbourToDirection(int nb) { return (nb + 1) % 6; }

}  // namespace dz
