/*
 * Turns character drawings into one-bit pointer images with masks and hands them out by index or
 * by kind. Make reads each drawing through ArtAt, which can turn it, so one upward arrow serves
 * four directions. The images are built together on the first request and then stay unchanged.
 * Both lookups answer a number out of range with the last image, the arrow, so callers get a
 * usable shape for any input.
 */
#include "resources/cursors.h"

#include <cstring>

namespace dz {

namespace {

// Pixel art of 16 x 16 (placed at the top left of the 32 x 32 image):
// '.' transparent, '#' black, 'o' white.
using Art = const char* [16];

constexpr Art kArrowArt = {
    "#...............", "##..............", "#o#.............", "#oo#............",
    "#ooo#...........", "#oooo#..........", "#ooooo#.........", "#oooooo#........",
    "#ooooooo#.......", "#oooo#####......", "#oo#oo#.........", "#o#.#oo#........",
    "##..#oo#........", "#....#oo#.......", ".....#oo#.......", "......##........"};

// The black dot at (7, 7) is the hot spot; the transparent pixels around it let the map show
// through next to the point aimed at.
constexpr Art kCrossArt = {
    ".......#........", "......#o#.......", "......#o#.......", "......#o#.......",
    "......#o#.......", "......#o#.......", ".######.######..", "#ooooo.#.ooooo#.",
    ".######.######..", "......#o#.......", "......#o#.......", "......#o#.......",
    "......#o#.......", "......#o#.......", ".......#........", "................"};

constexpr Art kSmallCrossArt = {
    "................", "................", "................", ".......#........",
    "......#o#.......", "......#o#.......", "....###.###.....", "...#oo.#.oo#....",
    "....###.###.....", "......#o#.......", "......#o#.......", ".......#........",
    "................", "................", "................", "................"};

// Pointing up; the other directions are rotations.
constexpr Art kScrollArt = {
    ".......#........", "......#o#.......", ".....#ooo#......", "....#ooooo#.....",
    "...#ooooooo#....", "..#ooooooooo#...", ".#####ooo#####..", ".....#ooo#......",
    ".....#ooo#......", ".....#ooo#......", ".....#ooo#......", ".....#ooo#......",
    ".....#####......", "................", "................", "................"};

// Like the single arrow, this keeps to columns and rows 0 to 14, with its tip at (7, 0). Row and
// column 15 must stay blank, because the turns would lose anything drawn there.
constexpr Art kFastScrollArt = {
    ".......#........", "......#o#.......", ".....#ooo#......", "....#ooooo#.....",
    "...#ooooooo#....", "..####ooo####...", ".......#........", "......#o#.......",
    ".....#ooo#......", "....#ooooo#.....", "...#ooooooo#....", "..####ooo####...",
    ".....#ooo#......", ".....#ooo#......", ".....#####......", "................"};

constexpr Art kMoveArt = {
    ".......#........", "......#o#.......", ".....#ooo#......", "......#o#.......",
    "......#o#.......", "..#...#o#...#...", ".#o####o####o#..", "#ooooooooooooo#.",
    ".#o####o####o#..", "..#...#o#...#...", "......#o#.......", "......#o#.......",
    ".....#ooo#......", "......#o#.......", ".......#........", "................"};

enum class Turn { None, Down, Left, Right };

// Source pixel of art for the image pixel (x, y) of a turned shape.
char ArtAt(const Art& art, int x, int y, Turn t) {
  // The turns work backwards, from the image pixel to the art pixel. The tip at art (7, 0) shows
  // at image (7, 14) for Down, (0, 7) for Left and (14, 7) for Right; for Left, sx = 14 - 7 = 7
  // and sy = 0.
  int sx = x, sy = y;
  switch (t) {
    case Turn::None: break;
    case Turn::Down: sx = 14 - x; sy = 14 - y; break;   // turned half round about (7, 7)
    case Turn::Left: sx = 14 - y; sy = x; break;        // a quarter anticlockwise
    case Turn::Right: sx = y; sy = 14 - x; break;       // a quarter clockwise
  }
  // A turn maps row or column 15 to -1 in places, for example x = 15 with Down, and such pixels
  // are transparent.
  if (sx < 0 || sx > 15 || sy < 0 || sy > 15) return '.';
  return art[sy][sx];
}

CursorImage Make(int id, const char* name, const Art& art, Turn t, int hx, int hy) {
  // Starting from zeros leaves everything outside the top left 16 x 16 pixels transparent.
  CursorImage c{};
  c.resourceId = id;
  c.name = name;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      char a = ArtAt(art, x, y, t);
      // Rows are 4 bytes wide although the art fills only the first two: pixel (7, 14) is byte 56,
      // bit 0x01.
      int byte = y * 4 + x / 8;
      uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
      if (a == '#') {
        c.image[byte] |= bit;
        c.mask[byte] |= bit;
      } else if (a == 'o') {
        c.mask[byte] |= bit;
      }
    }
  // The hot spot is given in coordinates of the turned image, so it must be changed along with the
  // turn.
  c.hotX = hx;
  c.hotY = hy;
  return c;
}

// The order matters: entry i must hold resource 133 + i, and the arrow must stay last because both
// lookups fall back on the last entry.
struct CursorSet {
  CursorImage images[kCursorImageCount];
  CursorSet()
      : images{
            Make(133, "map pointer", kCrossArt, Turn::None, 7, 7),
            Make(134, "scroll up", kScrollArt, Turn::None, 7, 0),
            Make(135, "scroll down", kScrollArt, Turn::Down, 7, 14),
            Make(136, "scroll left", kScrollArt, Turn::Left, 0, 7),
            Make(137, "scroll right", kScrollArt, Turn::Right, 14, 7),
            Make(138, "fast scroll up", kFastScrollArt, Turn::None, 7, 0),
            Make(139, "fast scroll down", kFastScrollArt, Turn::Down, 7, 14),
            Make(140, "fast scroll left", kFastScrollArt, Turn::Left, 0, 7),
            Make(141, "fast scroll right", kFastScrollArt, Turn::Right, 14, 7),
            Make(142, "overview frame", kMoveArt, Turn::None, 7, 7),
            Make(143, "fine map pointer", kSmallCrossArt, Turn::None, 7, 7),
            Make(144, "arrow", kArrowArt, Turn::None, 0, 0),
        } {}
};

const CursorSet& Set() {
  // Built on the first call and kept until the program ends, so references to its images stay
  // valid.
  static const CursorSet s;
  return s;
}

}  // namespace

const CursorImage& GameCursorImage(int index) {
  if (index < 0 || index >= kCursorImageCount) index = kCursorImageCount - 1;
  return Set().images[index];
}

const CursorImage& CursorImageOfKind(int kind) {
  // Kind 1 gives index 0 and kind 11 gives index 10; kinds 0 and 12 both give the arrow at index
  // 11.
  return GameCursorImage((kind >= 1 && kind <= 11) ? kind - 1 : kCursorImageCount - 1);
}

}  // namespace dz
