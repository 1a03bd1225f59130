// The two 640 x 400 drawing pages, the game-colour to palette mapping and
// the colour table shared by both pages.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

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
  uint32_t redrawGeneration = 0;  // counts redraw requests

  ScreenPage& DrawPage() { return page[drawPageIndex & 1]; }
  ScreenPage& ShownPage() { return page[shownPageIndex & 1]; }
};

// The pages of this process (allocated once, kept until exit).
PageState& Pages();

inline uint8_t GameColourToPalette(int n) { return static_cast<uint8_t>(n + Pages().paletteOffset); }
inline int PaletteToGameColour(int i) { return i - Pages().paletteOffset; }
inline void RequestRedraw() {
  PageState& p = Pages();
  p.redrawRequested = true;
  ++p.redrawGeneration;
}

// The 16 game colours at start, 0x00RRGGBB.
extern const uint32_t kStartupColourTable[16];

// Sets the palette-display flag and PaletteOffset (13: this platform has no
// palette displays), clears the colour table and puts the start-up colours
// at PaletteOffset. True on success.
bool CreateGamePalette();
// Clears both pages (the pages are allocated with the process). True.
bool CreateDrawPages();
void DeleteDrawPages();
// Copies count 0x00RRGGBB colours to game colours first.. (entries
// first + PaletteOffset..), then runs one pump pass without the link check.
// Out-of-range game colours are ignored.
void UpdateColourTable(int first, int count, const uint32_t* rgb);
void SetDrawPageIndex(int i);
void SetShownPageIndex(int i);  // also requests a redraw
// Shows the shown page through the host when a redraw was requested, the
// application is active, a view exists and the pacing allows it.
void PaceRedraw();
// Switches the cycling of game colours 3 and 11 (also the view's copy).
void EnablePaletteCycling(bool on);
bool PaletteCyclingEnabled();
// x mod n folded: x mod n below n / 2, else n - (x mod n) - 1; 0 for n <= 0.
int TriangleWave(int x, int n);
// Forgets the pacing and cycling state (tests, and a fresh start).
void ResetPageTiming();

// Repaint pacing and palette cycling of the pages.
struct PageTiming {
  // Performance-counter value; before the first repaint any time passes.
  int64_t nextRepaint = std::numeric_limits<int64_t>::min();
  bool cyclingOn = false;
  int cycleK = 0;               // 0 to 31
  uint32_t nextCycleTick = 0;   // tick count
  bool cycleRunning = false;    // re-entry guard
  int idleCalls = 0;
  // What the last repaint showed: a repaint of the same pixels and colours
  // would show nothing new, so it is skipped (an idle game would otherwise
  // spend half its time repainting an unchanged page).
  std::unique_ptr<uint8_t[]> shownPixels;
  uint32_t shownColours[256] = {};
  bool shownValid = false;
  // The colour entries the shown pixels use: a colour change elsewhere
  // (a cycling step on a page without the cycled colours) shows nothing.
  bool shownUses[256] = {};
  // While no redraw was requested since the last comparison, the page is
  // compared again only every 50 ms (for writes that did not ask).
  uint32_t comparedGeneration = 0;
  int64_t comparedAt = 0;
};

}  // namespace dz
