// Eight-pixels-at-a-time helpers for drawing planar tiles into a page.
// Internal to the map drawing code.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "shell/pages.h"

namespace dz::blit {

// kExpand[b]: eight bytes, byte i (memory order) 1 when bit 7 - i of b is set.
inline constexpr std::array<uint64_t, 256> MakeExpand() {
  std::array<uint64_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (0x80 >> i)) v |= uint64_t{1} << (8 * i);
    t[b] = v;
  }
  return t;
}
inline constexpr std::array<uint64_t, 256> kExpand = MakeExpand();
// kExpandFF[b]: byte i 0xFF when bit 7 - i of b is set.
// Built from the finished kExpand table (not by rebuilding it per entry),
// which keeps the constant evaluation small enough for every compiler.
inline constexpr std::array<uint64_t, 256> MakeExpandFF(const std::array<uint64_t, 256>& e) {
  std::array<uint64_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = e[b] * 0xFF;
  return t;
}
inline constexpr std::array<uint64_t, 256> kExpandFF = MakeExpandFF(kExpand);

constexpr uint64_t kLowNibbles = 0x0F0F0F0F0F0F0F0FULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

inline uint64_t Splat(unsigned v) { return uint64_t{v & 0xFF} * 0x0101010101010101ULL; }

// Per-byte a - b without borrows between bytes.
inline uint64_t SubBytes(uint64_t a, uint64_t b) {
  return ((a | kHighBits) - (b & ~kHighBits)) ^ ((a ^ ~b) & kHighBits);
}

inline uint64_t Load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store8(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Colours of 8 pixels from four plane bytes.
inline uint64_t PlaneColours(uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
  return kExpand[p0] | (kExpand[p1] << 1) | (kExpand[p2] << 2) | (kExpand[p3] << 3);
}

// Through a mask: set mask bit keeps the page pixel ORed with the tile pixel,
// clear writes the tile pixel. page8 holds palette indices.
// keepLow is the mask byte already widened: 0x0F in each kept byte.
inline uint64_t MaskedKeep(uint64_t page8, uint64_t colours, uint64_t keepLow, uint64_t off8) {
  return ((SubBytes(page8, off8) & keepLow) | colours) + off8;
}
inline uint64_t Masked(uint64_t page8, uint64_t colours, uint8_t maskByte, uint64_t off8) {
  return MaskedKeep(page8, colours, kExpand[maskByte] * 0x0F, off8);
}

// Writes colour where mask bits are set, keeps the page elsewhere.
inline uint64_t Paint(uint64_t page8, uint8_t maskByte, uint64_t colourPal8) {
  const uint64_t m = kExpandFF[maskByte];
  return (m & colourPal8) | (~m & page8);
}

// Pixel pointer for (x, y) of a page; caller checks bounds.
inline uint8_t* PixelPtr(ScreenPage& page, int x, int y) { return page.Row(y) + x; }

inline bool OnPageXY(int x, int y) {
  return static_cast<unsigned>(x) < static_cast<unsigned>(kPageWidth) &&
         static_cast<unsigned>(y) < static_cast<unsigned>(kPageHeight);
}
inline bool RowOnPage(int y) { return static_cast<unsigned>(y) < static_cast<unsigned>(kPageHeight); }
inline bool SpanOnPage(int x, int n) { return x >= 0 && x + n <= kPageWidth; }

// Combines 8 pixels at (x, y) with fn(page8) -> new page8, clipped to the
// page pixel by pixel when the span is not wholly on it.
template <typename Fn>
inline void Apply8(ScreenPage& page, int x, int y, Fn fn) {
  if (!RowOnPage(y)) return;
  uint8_t* row = page.Row(y);
  if (SpanOnPage(x, 8)) {
    Store8(row + x, fn(Load8(row + x)));
    return;
  }
  uint8_t tmp[8] = {};
  for (int i = 0; i < 8; ++i)
    if (x + i >= 0 && x + i < kPageWidth) tmp[i] = row[x + i];
  uint64_t v = fn(Load8(tmp));
  Store8(tmp, v);
  for (int i = 0; i < 8; ++i)
    if (x + i >= 0 && x + i < kPageWidth) row[x + i] = tmp[i];
}

}  // namespace dz::blit
