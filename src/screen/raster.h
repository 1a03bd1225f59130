// Raster primitives on the drawing page: page selection, pixels, lines,
// rectangles (filled, XOR, 16-colour patterns), block operations on block
// addresses, the backing-store stack of popups, the two dissolves, the
// palette setters and the small one-bit icons.
//
// Every primitive reads a page byte as a game colour (byte - paletteOffset)
// and writes game colour + paletteOffset into Pages().DrawPage(). Callers
// keep everything on the page; every write is still clipped to 640 x 400
// (and asserts in debug builds), so output on the page is unchanged and
// output off the page is dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/pages.h"

namespace dz {

// Text column k stands for pixel x = 8k.
constexpr int kTextColumns = 80;
constexpr int ColumnToPixel(int column) { return column * 8; }

// Block address of pixel row y, text column k: a = 80 y + k.
constexpr int BlockAddress(int column, int y) { return 80 * y + column; }
constexpr int BlockAddressX(int a) { return 8 * (a % 80); }
constexpr int BlockAddressY(int a) { return a / 80; }

// DrawMode for pixels, lines and outlines: 1 XORs, anything else sets.
// For filled rectangles: low byte 0 sets, anything else XORs.
constexpr int kDrawSet = 0;
constexpr int kDrawXor = 1;

// Plane numbers of ClearVramPlaneBlock.
constexpr int kPlaneBlue = 0xA800;       // colour bit 0
constexpr int kPlaneRed = 0xB000;        // colour bit 1
constexpr int kPlaneGreen = 0xB800;      // colour bit 2
constexpr int kPlaneIntensity = 0xE000;  // colour bit 3

// ---------------------------------------------------------------------------
// Backing store

constexpr size_t kBackingStoreAreaBytes = 0x30000;  // 196608
// After a reset the top lies 16 bytes into a 16-aligned area: 196592 usable.
constexpr size_t kBackingStoreCapacity = kBackingStoreAreaBytes - 16;

// A plain byte stack of saved page rectangles (game colours, rows from the
// top, each row left to right), no headers. Saves and restores nest
// strictly: last saved, first restored, with the same rectangle.
// It lives in the application's BackingStoreArea once that is allocated
// (WorkAreas().backingStoreArea), else in an area of its own.
struct BackingStoreStack {
  uint8_t* area = nullptr;  // kBackingStoreAreaBytes
  size_t base = 0;          // reset top: start rounded down to 16, plus 16
  size_t top = 0;
  // Saves refused because the area was full; their restores write nothing.
  // Once one save is refused every later save is refused until the stack
  // has unwound past it, which keeps last in, first out intact.
  int refusedDepth = 0;
  // Binds the area of the application (or the own one) and empties the stack.
  void Reset();
  size_t Used() const { return top - base; }
  size_t Capacity() const { return kBackingStoreAreaBytes - base; }
};

BackingStoreStack& BackingStore();
// The scene set-ups reset the stack (also after a non-local exit).
inline void ResetBackingStore() { BackingStore().Reset(); }

// ---------------------------------------------------------------------------
// Page selection and whole pages

void SetDrawPage(int n);  // low byte used; page n & 1
void SetShowPage(int n);  // requests a redraw
void SetDrawAndShowPage(int n);
// n 0 or 1: copies page n over the other page. Always ends with drawing page 0.
void CopyPageToOther(int n);
void ShowBlankPage1();
void ResetPagesToZero();
void FillDrawPage(int colour);
void ClearDrawPage();

// ---------------------------------------------------------------------------
// Pixels, lines, rectangles

// One pixel by DrawMode; requests no redraw.
void PlotPixel(int x, int y, int colour, int mode);
// Both end points included; ties between the axes go to x.
void DrawLine(int x0, int y0, int x1, int y1, int colour, int mode);
// Lines (x0,y0)-(x0,y1), (x1,y0)-(x1,y1), (x0,y0)-(x1,y0), (x0,y1)-(x1,y1).
void DrawBoxOutline(int x0, int y0, int x1, int y1, int colour, int mode);
// Columns x0..x1-1, rows y0..y1-1; the top row is always processed.
void FillRectPixels(int x0, int y0, int x1, int y1, int colour, int mode);
void FillRectCells(int column, int y, int width, int height, int colour, int mode);

// PatternWords: word i gives colour bit i; high byte even rows, low byte odd
// rows; bit 7 the leftmost pixel of each 8-pixel cell; page-aligned tile.
int PatternColourAt(int x, int y, uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3);
void PatternRect(int column, int y, int width, int height, uint16_t w0, uint16_t w1,
                 uint16_t w2, uint16_t w3);
void PatternRectAnd(int column, int y, int width, int height, uint16_t w0, uint16_t w1,
                    uint16_t w2, uint16_t w3);
void PatternRectPixels(int x0, int y0, int x1, int y1, uint16_t w0, uint16_t w1, uint16_t w2,
                       uint16_t w3);
void FillRectPatternPlanes(int x0, int y0, int x1, int y1, int planes, uint16_t pattern);

// ---------------------------------------------------------------------------
// Blocks (address a = 80 y + column)

// 16 x words pixels of each row into buffer as game colours, rows downward.
void GetVramBlock(uint8_t* buffer, int address, int words, int rows);
void PutVramBlock(const uint8_t* buffer, int address, int words, int rows);
// 8 x bytes pixels a row between explicit pages (0 or 1; others do nothing).
void CopyVramBlock(int srcAddress, int dstAddress, int bytes, int rows, int srcPage, int dstPage);
void OrCopyVramBlock(int srcAddress, int dstAddress, int bytes, int rows, int srcPage,
                     int dstPage);
void ClearVramBlock(int address, int bytes, int rows);
void ClearVramPlaneBlock(int plane, int address, int words, int rows);
// Page 1, whatever the drawing page: bit 0 takes the value of bit 1.
void CopyRedPlaneToBlue();
void MoveColumnBlock(int srcColumn, int srcRow, int dstColumn, int dstRow, int width, int rows,
                     int upward);

// ---------------------------------------------------------------------------
// Backing store

// Pushes width columns x height rows; nothing for height 0 or below.
// Requests no redraw.
void SaveScreenRect(int column, int y, int width, int height);
// Pops the matching save and writes it back; height 0 or below moves nothing.
void RestoreScreenRect(int column, int y, int width, int height);

// ---------------------------------------------------------------------------
// Transitions (2 sweeps of 25 / 59 passes, the pump runs after each pass)

void DissolveOrPage(int srcPage, int dstPage);
void DissolveMaskPage(int srcPage, int dstPage);

// ---------------------------------------------------------------------------
// Palette

struct Rgb4 {
  uint8_t r, g, b;
};
// The built-in colour sets, game colours 0 to 15.
extern const Rgb4 kNightColourSet[16];
extern const Rgb4 kMonochromeColourSet[16];

// Game colour index from 4-bit components given green, red, blue.
void SetPaletteEntry(int index, int green, int red, int blue);
// Sets the 16 colours from a built-in set.
void LoadColourSet(const Rgb4 set[16]);
// Night set, or the monochrome set while the display setting is
// monochrome (game settings byte 27 bit 3, see SetMonochromeDisplayQuery).
void LoadGamePalette();
// Replaces how the display setting is read (tests). Without a query it is
// bit 3 of byte 27 of the shell's GameSettings record (colour when none).
void SetMonochromeDisplayQuery(bool (*query)());
void SetPaletteAnimation(bool on);
void StopPaletteAnimation();
void StartPaletteAnimation();

// ---------------------------------------------------------------------------
// Icons

constexpr int kCommandIconWidth = 32;
constexpr int kCommandIconHeight = 22;
constexpr int kCommandIconBytes = 4 * kCommandIconHeight;  // 88
// The command icon table owner registers its icons (count of 88-byte icons).
void SetCommandIconTable(const uint8_t* icons, int count);
// Icon n & 31, opaque: set bits colour 15, clear bits the background.
// Icon numbers past the registered table draw nothing.
void DrawCommandIcon(int column, int y, int n, int background);

// 16 x 16 one-bit icon (32 bytes, 2 a row, bit 7 of the first byte leftmost):
// set bits colour mask & 15, clear bits colour 0.
void DrawUnitTypeIcon(int column, int y, const uint8_t* icon32, int mask);
// Box outline (8 column - 1, y - 1)-(8 column + 16, y + 16) in the colour,
// then the icon with the colour as mask.
void DrawFramedUnitIcon(int column, int y, const uint8_t* icon32, int colour);
// White outline, then the icon in the army's colour.
void DrawArmyUnitIcon(int column, int y, const uint8_t* icon32, int army);
int ArmyIconColour(int army);  // 0 -> 15, 1 -> 1, 2 -> 2, 3 -> 4, 4 -> 6, else 15

// ---------------------------------------------------------------------------
// Byte routines

// Copies n (as unsigned 16-bit) bytes forward; returns that n.
int CopyBytes(const void* source, void* destination, int n);
// n 0 to 32767; other counts write nothing.
void FillBytes(void* destination, int value, int n);

// ---------------------------------------------------------------------------
// Services of the shell this unit calls. Each hook left empty means the
// shell's own routine (PumpMessages, UpdateColourTable,
// EnablePaletteCycling); tests may set them, for example to count passes.

struct ScreenServiceHooks {
  // One pump pass; linkCheck 1 with the lost-link check, 0 without.
  void (*pump)(int linkCheck) = nullptr;
  // Colour table update of game colours first..first+count-1 (0x00RRGGBB).
  void (*updateColourTable)(int first, int count, const uint32_t* rgb) = nullptr;
  // The idle animation of game colours 3 and 11.
  void (*enableCycling)(bool on) = nullptr;
  void Reset() { *this = ScreenServiceHooks{}; }
};
ScreenServiceHooks& ScreenServices();
void RunPumpPass(int linkCheck);
void CallUpdateColourTable(int first, int count, const uint32_t* rgb);

// Writes off the page are dropped; in debug builds they also assert unless
// a test switches the assertion off to exercise the clipping itself.
void SetClipAssertions(bool on);
bool ClipAssertionsOn();

// ---------------------------------------------------------------------------
// Page access for the screen code (clipped, game colours).

inline bool OnPage(int x, int y) {
  return static_cast<unsigned>(x) < static_cast<unsigned>(kPageWidth) &&
         static_cast<unsigned>(y) < static_cast<unsigned>(kPageHeight);
}
// Game colour of a drawing-page pixel (0 off the page).
int ReadPixel(int x, int y);
// Writes a game colour into a drawing-page pixel, clipped.
void WritePixel(int x, int y, int colour);

}  // namespace dz
