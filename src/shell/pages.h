// The two 640 x 400 drawing pages, the game-colour to palette mapping and
// the colour table shared by both pages.
#pragma once

#include <cstdint>

namespace dz {

constexpr int kPageWidth = 640;
constexpr int kPageHeight = 400;
constexpr int kPageBytes = kPageWidth * kPageHeight;  // 256000

// One byte per pixel, a palette index (game colour + PaletteOffset);
// rows are stored bottom-up: pixel (x, y) lies at (399 - y) * 640 + x.
struct ScreenPage {
  uint8_t pixels[kPageBytes];

  static constexpr int Offset(int x, int y) { return (kPageHeight - 1 - y) * kPageWidth + x; }
  uint8_t* Row(int y) { return pixels + (kPageHeight - 1 - y) * kPageWidth; }
  const uint8_t* Row(int y) const { return pixels + (kPageHeight - 1 - y) * kPageWidth; }
  uint8_t& At(int x, int y) { return pixels[Offset(x, y)]; }
  uint8_t At(int x, int y) const { return pixels[Offset(x, y)]; }
};

struct PageState {
  ScreenPage page[2];
  int drawPageIndex = 0;
  int shownPageIndex = 0;
  // Palette index of game colour 0: 10 on a palette display, 13 without.
  int paletteOffset = 13;
  bool paletteDisplay = false;
  // 256 entries 0x00RRGGBB; game colour n is entry n + paletteOffset.
  uint32_t colourTable[256] = {};
  bool redrawRequested = false;

  ScreenPage& DrawPage() { return page[drawPageIndex & 1]; }
  ScreenPage& ShownPage() { return page[shownPageIndex & 1]; }
};

// The pages of this process (allocated once, kept until exit).
PageState& Pages();

inline uint8_t GameColourToPalette(int n) { return static_cast<uint8_t>(n + Pages().paletteOffset); }
inline int PaletteToGameColour(int i) { return i - Pages().paletteOffset; }
inline void RequestRedraw() { Pages().redrawRequested = true; }

}  // namespace dz
