// The game's twelve pointer shapes (cursor resources 133 to 144): 32 x 32
// one-bit images with a mask and a hot spot each.
//
// Shapes by CursorKind: 1 map pointer (cross hair), 2 to 9 the edge scroll
// shapes (arrows showing their direction), 10 the overview frame (hand),
// 11 the unit pointer, and resource 144 the standard arrow.
#pragma once

#include <cstdint>

namespace dz {

struct CursorImage {
  int resourceId;       // 133..144
  const char* name;     // short description
  uint8_t image[128];   // 32 rows of 4 bytes, bit 7 of byte 0 leftmost: 1 = black pixel
  uint8_t mask[128];    // 1 = the pixel is part of the shape (opaque)
  int hotX, hotY;
};
// A pixel is white where mask is set and image is clear, black where both
// are set, transparent where mask is clear.

constexpr int kCursorImageCount = 12;
// Index 0..11 is resource 133..144.
const CursorImage& GameCursorImage(int index);
// The image of a CursorKind (1..11 -> 133..143, any other -> 144).
const CursorImage& CursorImageOfKind(int kind);

}  // namespace dz
