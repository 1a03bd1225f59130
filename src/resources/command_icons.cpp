// The pictures of the command icons: a one-pixel frame and a short label in
// a 5 x 7 pixel font, made at compile time.
#include <array>
#include <cstdint>
#include <string_view>

#include "resources/command_icons.h"

namespace dz {
namespace {

// Rows run from top to bottom, and '#' marks a lit pixel. DrawGlyph reads five characters of each
// row, so each string must be five long.
struct Glyph {
  char c;
  const char* rows[7];
};

// Each character stands here once, as DrawGlyph draws every match it finds. A label character with
// no entry draws nothing but still takes up its width in DrawLine.
constexpr Glyph kGlyphs[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "..##.", ".#...", "#....", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'?', {".###.", "#...#", "....#", "..##.", "..#..", ".....", "..#.."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
};

// Labels by icon number: one or two lines ('/' separates them).
constexpr std::string_view kLabels[kCommandIconCount] = {
    "DEL",     "CARD",    "",        "?",       "SUP/0",  "SUP/1",  "SUP/2",
    "SUP/3",   "CMB/0",   "CMB/1",   "CMB/2",   "CMB/3",  "CAP/0",  "CAP/1",
    "CAP/2",   "CAP/3",   "WAIT",    "HOLD",    "CIRC",   "DROP",   "BORD",
    "FORM",    "F+MV",    "FIRE",    "RAM",     "",       "AUTO",   "MANU",
};

using IconTable = std::array<uint8_t, kCommandIconCount * 88>;

// Pixels outside the 32 x 22 image are dropped, so x = 32 cannot spill into the next row's first
// byte. Bits are ORed in, so overlapping strokes only add. For icon 0, pixel (10, 3) goes to byte
// 3 * 4 + 1 = 13, bit 0x80 >> 2 = 0x20.
constexpr void SetBit(IconTable& t, int icon, int x, int y) {
  if (x < 0 || x >= 32 || y < 0 || y >= 22) return;
  t[icon * 88 + y * 4 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

constexpr void DrawGlyph(IconTable& t, int icon, char c, int x0, int y0, int scale) {
  for (const Glyph& g : kGlyphs) {
    if (g.c != c) continue;
    for (int r = 0; r < 7; ++r)
      for (int col = 0; col < 5; ++col)
        if (g.rows[r][col] == '#')
          for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx) SetBit(t, icon, x0 + col * scale + dx, y0 + r * scale + dy);
  }
}

constexpr void DrawLine(IconTable& t, int icon, std::string_view s, int y, int scale) {
  // A character takes five columns and a gap of one, times scale; the gap after the last is taken
  // off so that the text sits centred. "CARD" gives 4 * 6 - 1 = 23 and starts at x = 4; five
  // characters give 29 and still fit inside the frame.
  const int width = static_cast<int>(s.size()) * 6 * scale - scale;
  int x = (32 - width) / 2;
  for (char c : s) {
    DrawGlyph(t, icon, c, x, y, scale);
    x += 6 * scale;
  }
}

constexpr IconTable BuildIcons() {
  IconTable t{};
  for (int i = 0; i < kCommandIconCount; ++i) {
    for (int x = 0; x < 32; ++x) {
      SetBit(t, i, x, 0);
      SetBit(t, i, x, 21);
    }
    for (int y = 0; y < 22; ++y) {
      SetBit(t, i, 0, y);
      SetBit(t, i, 31, y);
    }
    const std::string_view label = kLabels[i];
    const size_t cut = label.find('/');
    // Two lines fill rows 3 to 9 and 12 to 18, a single doubled character rows 4 to 17, and one
    // plain line rows 7 to 13, which keeps them clear of the frame rows 0 and 21. An empty label,
    // as for icon 2, leaves just the frame.
    if (cut != std::string_view::npos) {
      DrawLine(t, i, label.substr(0, cut), 3, 1);
      DrawLine(t, i, label.substr(cut + 1), 12, 1);
    } else if (label.size() == 1) {
      DrawLine(t, i, label, 4, 2);
    } else if (!label.empty()) {
      DrawLine(t, i, label, 7, 1);
    }
  }
  return t;
}

// As a constexpr value the table is computed during the build, so a write outside the array would
// stop compilation.
constexpr IconTable kIcons = BuildIcons();

}  // namespace

// Image i starts at byte i * 88, and the pointer stays valid for the whole run.
const uint8_t* CommandIconImages() { return kIcons.data(); }

}  // namespace dz
