// The command icons of the unit panels (CommandIconTable): 28 one-bit
// images of 32 x 22 pixels, 4 bytes a row from the top, bit 7 of each byte
// the leftmost pixel, each with a one-pixel frame and a short label. The
// panels, the floating palette and the game folder's icon file all show
// this one set.
#pragma once

#include <cstdint>

namespace dz {

constexpr int kCommandIconCount = 28;
constexpr int kCommandIconImageBytes = 88;
// The 28 images, 88 bytes each.
const uint8_t* CommandIconImages();

}  // namespace dz
