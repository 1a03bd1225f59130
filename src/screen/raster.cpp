/*
 * Draws into two in-memory pages of one byte per pixel and manages the palette, the saved screen
 * rectangles and the page dissolves. A stored byte is the game colour plus the current palette
 * offset, modulo 256, so operations that combine colours take the offset off first and add it
 * again afterwards. Drawing is clipped to the page and mostly goes to the current draw page, which
 * need not be the shown one. Most drawing calls end by requesting a redraw, which the message pump
 * acts on later. Saved rectangles form a stack, so restores must mirror saves in reverse order and
 * with equal sizes.
 */
#include "screen/raster.h"

#include "screen/screen_parts.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "shell/app.h"
#include "shell/host.h"
#include "shell/pump.h"
#include "shell/shell_state.h"

namespace dz {

namespace {

// Clipping is normally silent; the assertion fires only when the switch is on and asserts are
// compiled in.
inline void ClipNote(bool inside) {
  if (!inside && ScreenPart().clipAssertions) assert(!"drawing outside the page");
}

inline uint8_t Off() { return static_cast<uint8_t>(Pages().paletteOffset); }
// The mask makes wrapped values come back right: with an offset of 10, colour 250 is stored as 4,
// and (4 - 10) & 0xFF is 250 again.
inline int ToGame(uint8_t b) { return (b - Pages().paletteOffset) & 0xFF; }
inline uint8_t ToPal(int c) { return static_cast<uint8_t>(c + Pages().paletteOffset); }

// Any number is folded to 0 or 1, so functions that must refuse other page numbers test them
// before calling this.
ScreenPage& Page(int n) { return Pages().page[n & 1]; }

// Clips [x0, x1) x [y0, y1) to the page; false when nothing is left.
bool ClipSpan(int& x0, int& y0, int& x1, int& y1) {
  bool inside = x0 >= 0 && y0 >= 0 && x1 <= kPageWidth && y1 <= kPageHeight;
  // An empty span draws nothing wherever it lies, so only one with an area is reported.
  if (x1 > x0 && y1 > y0) ClipNote(inside);
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, kPageWidth);
  y1 = std::min(y1, kPageHeight);
  return x1 > x0 && y1 > y0;
}


// Linear position of the dissolves: L = 640 y + (639 - x).
inline int DissolveOffset(int L) {
  // L = 0 is the right end of the top row, and L = 640 the right end of the row below it.
  int y = L / kPageWidth;
  int x = kPageWidth - 1 - L % kPageWidth;
  return ScreenPage::Offset(x, y);
}

}  // namespace

// ---------------------------------------------------------------------------

ScreenServiceHooks& ScreenServices() { return ScreenPart().services; }

// An installed hook replaces the pump rather than running beside it, so the dissolves depend on
// the hook for whatever should happen between their steps.
void RunPumpPass(int linkCheck) {
  if (ScreenServices().pump)
    ScreenServices().pump(linkCheck);
  else
    PumpMessages(linkCheck);
}

void CallUpdateColourTable(int first, int count, const uint32_t* rgb) {
  if (ScreenServices().updateColourTable)
    ScreenServices().updateColourTable(first, count, rgb);
  else
    UpdateColourTable(first, count, rgb);
}

void SetClipAssertions(bool on) { ScreenPart().clipAssertions = on; }
bool ClipAssertionsOn() { return ScreenPart().clipAssertions; }

namespace {
uint8_t* OwnBackingArea() {
  std::unique_ptr<uint8_t[]>& own = ScreenPart().ownBackingArea;
  // Allocated on first use and kept by the screen part. The 16 spare bytes pay for the alignment
  // shift below, which is at most 15, so kBackingStoreAreaBytes remain usable.
  if (!own) own.reset(new uint8_t[kBackingStoreAreaBytes + 16]());
  // Keep the own area 16-aligned so that its reset top is 16 as well.
  uintptr_t p = reinterpret_cast<uintptr_t>(own.get());
  // An address ending in 4 moves on by 12; one already aligned does not move.
  return own.get() + ((16 - (p & 15)) & 15);
}
uint8_t* WantedBackingArea() {
  uint8_t* a = WorkAreas().backingStoreArea;
  return a ? a : OwnBackingArea();
}
}  // namespace

void BackingStoreStack::Reset() {
  area = WantedBackingArea();
  uintptr_t start = reinterpret_cast<uintptr_t>(area);
  // This is the next 16-byte boundary strictly after the start: an aligned area gives base 16, an
  // address ending in 4 gives 12.
  base = static_cast<size_t>(((start & ~static_cast<uintptr_t>(15)) + 16) - start);
  top = base;
  refusedDepth = 0;
}

// Fetch the stack through this call each time rather than keeping the area pointer, since a change
// of area is noticed only here. The reset that follows drops every recorded save.
BackingStoreStack& BackingStore() {
  BackingStoreStack& stack = ScreenPart().backingStore;
  // Follows the application's area when it is allocated or freed.
  if (stack.area != WantedBackingArea()) stack.Reset();
  return stack;
}

int ReadPixel(int x, int y) {
  // Reading off the page yields colour 0 and, unlike writing, is not reported to ClipNote.
  if (!OnPage(x, y)) return 0;
  return ToGame(Pages().DrawPage().At(x, y));
}

// Requests no redraw; the icon routines call this per pixel and request one at the end.
void WritePixel(int x, int y, int colour) {
  if (!OnPage(x, y)) {
    ClipNote(false);
    return;
  }
  Pages().DrawPage().At(x, y) = ToPal(colour);
}

// ---------------------------------------------------------------------------
// Pages

void SetDrawPage(int n) { Pages().drawPageIndex = (n & 0xFF) & 1; }

void SetShowPage(int n) {
  Pages().shownPageIndex = (n & 0xFF) & 1;
  // Only a change of the shown page alters the picture, so SetDrawPage has no such request.
  RequestRedraw();
}

void SetDrawAndShowPage(int n) {
  SetShowPage(n);
  SetDrawPage(n);
}

void CopyPageToOther(int n) {
  if (n == 0 || n == 1) {
    std::memcpy(Page(1 - n).pixels, Page(n).pixels, kPageBytes);
    RequestRedraw();
  }
  // The draw page goes back to 0 even when n is neither 0 nor 1 and nothing was copied.
  Pages().drawPageIndex = 0;
}

// Page 1 is blanked before it is shown, so its former content does not appear. Drawing stays
// directed at page 1 afterwards.
void ShowBlankPage1() {
  SetDrawPage(1);
  FillDrawPage(0);
  SetShowPage(1);
}

// Changes the indices only: no pixels are touched and no redraw is requested.
void ResetPagesToZero() {
  Pages().drawPageIndex = 0;
  Pages().shownPageIndex = 0;
}

void FillDrawPage(int colour) {
  std::memset(Pages().DrawPage().pixels, ToPal(colour & 0xFF), kPageBytes);
  RequestRedraw();
}

void ClearDrawPage() { FillDrawPage(0); }

// ---------------------------------------------------------------------------
// Pixels and lines

void PlotPixel(int x, int y, int colour, int mode) {
  if (!OnPage(x, y)) {
    ClipNote(false);
    return;
  }
  uint8_t& p = Pages().DrawPage().At(x, y);
  // The XOR works on game colours, so plotting twice with the same colour brings the old pixel
  // back. Every mode other than kDrawXor overwrites.
  if (mode == kDrawXor)
    p = ToPal((ToGame(p) ^ colour) & 0xFF);
  else
    p = ToPal(colour);
}

namespace {
void LineNoRedraw(int x0, int y0, int x1, int y1, int colour, int mode) {
  int dx = x1 - x0, dy = y1 - y0;
  int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  int adx = std::abs(dx), ady = std::abs(dy);
  bool yMajor = ady > adx;
  int major = yMajor ? ady : adx;
  int minor = yMajor ? adx : ady;
  // The error starts a full major length below zero, so a tie steps late. From (0,0) to (4,2) it
  // runs -4, 0, 4 and the points are (0,0), (1,0), (2,1), (3,1), (4,2).
  int err = -major;
  int x = x0, y = y0;
  // Both end points are drawn, so a line of zero length still plots one pixel.
  for (int i = 0; i <= major; ++i) {
    PlotPixel(x, y, colour, mode);
    err += 2 * minor;
    if (err > 0) {
      if (yMajor)
        x += sx;
      else
        y += sy;
      err -= 2 * major;
    }
    if (yMajor)
      y += sy;
    else
      x += sx;
  }
}
}  // namespace

void DrawLine(int x0, int y0, int x1, int y1, int colour, int mode) {
  LineNoRedraw(x0, y0, x1, y1, colour, mode);
  RequestRedraw();
}

// The right and bottom edges are inclusive here, whereas the rectangle fills exclude theirs.
// LineNoRedraw is used so that one request serves all four sides.
void DrawBoxOutline(int x0, int y0, int x1, int y1, int colour, int mode) {
  LineNoRedraw(x0, y0, x0, y1, colour, mode);
  LineNoRedraw(x1, y0, x1, y1, colour, mode);
  LineNoRedraw(x0, y0, x1, y0, colour, mode);
  LineNoRedraw(x0, y1, x1, y1, colour, mode);
  RequestRedraw();
}

// ---------------------------------------------------------------------------
// Rectangles

namespace {
// Rows y0..y1-1, the top row always; columns x0..x1-1. Clips the rectangle
// to the page; false when nothing is left.
bool ClipRect(int& x0, int& y0, int& x1, int& y1) {
  // An empty or reversed height still gives one row: y0 = y1 = 5 covers row 5. An empty width
  // gives nothing.
  if (y1 <= y0) y1 = y0 + 1;
  if (x1 <= x0) return false;
  return ClipSpan(x0, y0, x1, y1);
}

// Calls f(row pointer, first x, last x + 1, y) per clipped row.
template <typename F>
void ForRectRows(int x0, int y0, int x1, int y1, F f) {
  if (!ClipRect(x0, y0, x1, y1)) return;
  ScreenPage& pg = Pages().DrawPage();
  for (int y = y0; y < y1; ++y) f(pg.Row(y), x0, x1, y);
}

// Calls f(first byte, bytes) over a clipped rectangle: rows that span the
// page's width lie back to back (bottom-up), so they are one run.
template <typename F>
void ForRectRuns(ScreenPage& pg, int x0, int y0, int x1, int y1, F f) {
  if (x0 == 0 && x1 == kPageWidth) {
    // The bottom row has the lowest address, so the run starts there: rows 2 to 4 begin at Row(4)
    // and take 3 * 640 = 1920 bytes.
    f(pg.Row(y1 - 1), static_cast<size_t>(y1 - y0) * kPageWidth);
    return;
  }
  for (int y = y0; y < y1; ++y) f(pg.Row(y) + x0, static_cast<size_t>(x1 - x0));
}

// ((p - off) ^ c) + off in bytes: the game colour XORed, mod 256. Built
// for wide vectors too, chosen at load time where the processor has them.
__attribute__((target_clones("avx2", "default"))) void XorRun(uint8_t* p, size_t n, uint8_t off, uint8_t c) {
  // With offset 10, a stored 15 is colour 5; XOR with 15 makes 10, stored as 20. The byte casts
  // keep each step modulo 256, which matches ToGame and ToPal.
  for (size_t i = 0; i < n; ++i)
    p[i] = static_cast<uint8_t>(static_cast<uint8_t>(static_cast<uint8_t>(p[i] - off) ^ c) + off);
}

// The value is written as it stands, so callers pass it through ToPal first.
void SetRuns(ScreenPage& pg, int x0, int y0, int x1, int y1, uint8_t v) {
  ForRectRuns(pg, x0, y0, x1, y1, [v](uint8_t* p, size_t n) { std::memset(p, v, n); });
}
}  // namespace

void FillRectPixels(int x0, int y0, int x1, int y1, int colour, int mode) {
  if (ClipRect(x0, y0, x1, y1)) {
    ScreenPage& pg = Pages().DrawPage();
    // Only the low byte of the mode counts, and any nonzero value there means XOR, whereas
    // PlotPixel compares with kDrawXor alone.
    if ((mode & 0xFF) == 0) {
      SetRuns(pg, x0, y0, x1, y1, ToPal(colour & 0xFF));
    } else {
      const uint8_t off = Off(), c = static_cast<uint8_t>(colour);
      ForRectRuns(pg, x0, y0, x1, y1, [off, c](uint8_t* p, size_t n) { XorRun(p, n, off, c); });
    }
  }
  // Requested even when clipping left nothing to fill.
  RequestRedraw();
}

void FillRectCells(int column, int y, int width, int height, int colour, int mode) {
  // A column is 8 pixels wide: column 63 with width 16 covers x 504 to 631. Rows stay in pixels.
  FillRectPixels(8 * column, y, 8 * (column + width), y + height, colour, mode);
}

int PatternColourAt(int x, int y, uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3) {
  const uint16_t w[4] = {w0, w1, w2, w3};
  // Bit 7 is the leftmost pixel of each group of eight.
  int bit = 7 - (x & 7);
  int c = 0;
  for (int i = 0; i < 4; ++i) {
    // Each word supplies one bit of the colour, its high byte for even rows and its low byte for
    // odd ones. With w0 = w1 = 0x8000 and the others 0, pixel (0,0) gets 1 | 2 = 3, while (1,0)
    // and (0,1) get 0.
    int byte = (y & 1) ? (w[i] & 0xFF) : (w[i] >> 8);
    c |= ((byte >> bit) & 1) << i;
  }
  return c;
}

namespace {
// The 8 colours of one pattern row (x mod 8 = 0..7) for row parity.
void PatternRowColours(int y, const uint16_t w[4], uint8_t out[8]) {
  for (int k = 0; k < 8; ++k) out[k] = static_cast<uint8_t>(PatternColourAt(k, y, w[0], w[1], w[2], w[3]));
}

void PatternPixels(int x0, int y0, int x1, int y1, const uint16_t w[4], bool andMode) {
  uint8_t off = Off();
  uint8_t even[8], odd[8];
  // Only the parity of y matters to the pattern, so rows 0 and 1 stand for all others.
  PatternRowColours(0, w, even);
  PatternRowColours(1, w, odd);
  // Whole rows of the pattern for each row parity: in palette indices to
  // copy, in game colours to AND.
  uint8_t rowOf[2][kPageWidth];
  for (int x = 0; x < kPageWidth; ++x) {
    rowOf[0][x] = static_cast<uint8_t>(even[x & 7] + (andMode ? 0 : off));
    rowOf[1][x] = static_cast<uint8_t>(odd[x & 7] + (andMode ? 0 : off));
  }
  // The clipped copies serve the full-width path; ForRectRows clips the original edges itself.
  int cx0 = x0, cy0 = y0, cx1 = x1, cy1 = y1;
  if (!andMode && x0 <= 0 && x1 >= kPageWidth) {
    // Full-width rows lie back to back and repeat every two rows: lay down
    // the first two, then copy what is done onto what follows.
    if (!ClipRect(cx0, cy0, cx1, cy1)) {
      RequestRedraw();
      return;
    }
    uint8_t* run = Pages().DrawPage().Row(cy1 - 1);
    const size_t total = static_cast<size_t>(cy1 - cy0) * kPageWidth;
    std::memcpy(run, rowOf[(cy1 - 1) & 1], kPageWidth);
    // The next row in memory is cy1 - 2, which has the parity of cy1. A single-row rectangle must
    // skip this copy, or it would write beyond its own row.
    if (total > kPageWidth) std::memcpy(run + kPageWidth, rowOf[cy1 & 1], kPageWidth);
    // The finished part is always an even number of rows here, so the parity carries over. Five
    // rows are 3200 bytes: 1280 are laid down, then 1280 more are copied, then the last 640.
    for (size_t done = 2 * kPageWidth; done < total; done *= 2)
      std::memcpy(run + done, run, std::min(done, total - done));
    RequestRedraw();
    return;
  }
  ForRectRows(x0, y0, x1, y1, [&](uint8_t* row, int a, int b, int y) {
    const uint8_t* pc = rowOf[y & 1];
    if (andMode) {
      for (int x = a; x < b; ++x)
        row[x] = static_cast<uint8_t>(static_cast<uint8_t>(static_cast<uint8_t>(row[x] - off) & pc[x]) + off);
    } else {
      // The pattern row is indexed by page position, not by distance from the left edge, so
      // neighbouring rectangles join without a shift.
      std::memcpy(row + a, pc + a, static_cast<size_t>(b - a));
    }
  });
  RequestRedraw();
}
}  // namespace

void PatternRect(int column, int y, int width, int height, uint16_t w0, uint16_t w1, uint16_t w2,
                 uint16_t w3) {
  const uint16_t w[4] = {w0, w1, w2, w3};
  PatternPixels(8 * column, y, 8 * (column + width), y + height, w, false);
}

// Keeps only the colour bits that the pattern also has; pattern colour 0 clears a pixel to 0 and
// 15 preserves its low four bits.
void PatternRectAnd(int column, int y, int width, int height, uint16_t w0, uint16_t w1,
                    uint16_t w2, uint16_t w3) {
  const uint16_t w[4] = {w0, w1, w2, w3};
  PatternPixels(8 * column, y, 8 * (column + width), y + height, w, true);
}

void PatternRectPixels(int x0, int y0, int x1, int y1, uint16_t w0, uint16_t w1, uint16_t w2,
                       uint16_t w3) {
  const uint16_t w[4] = {w0, w1, w2, w3};
  PatternPixels(x0, y0, x1, y1, w, false);
}

void FillRectPatternPlanes(int x0, int y0, int x1, int y1, int planes, uint16_t pattern) {
  uint16_t w[4];
  // With planes 5, words 0 and 2 carry the pattern, so its set pixels get colour 5 and the others
  // 0.
  for (int i = 0; i < 4; ++i) w[i] = (planes >> i) & 1 ? pattern : 0;
  PatternPixels(x0, y0, x1, y1, w, false);
}

// ---------------------------------------------------------------------------
// Blocks

namespace {
// Applies f(pixel&, buffer index) over a block of widthPixels x rows at a
// block address on page pg; pixels off the page are skipped.
template <typename F>
void ForBlock(ScreenPage& pg, int address, int widthPixels, int rows, F f) {
  if (widthPixels <= 0 || rows <= 0) return;
  int bx = BlockAddressX(address), by = BlockAddressY(address);
  if (address < 0) {
    ClipNote(false);
    return;
  }
  int x0 = bx, y0 = by, x1 = bx + widthPixels, y1 = by + rows;
  if (!ClipSpan(x0, y0, x1, y1)) return;
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = pg.Row(y);
    // The index counts from the unclipped corner, so clipping does not shift the buffer's layout.
    // A block 16 wide at x 632 touches indices 0 to 7 in its first row and 16 to 23 in its second.
    for (int x = x0; x < x1; ++x) f(row[x], (y - by) * widthPixels + (x - bx));
  }
}
}  // namespace

// The buffer needs 16 * words * rows bytes, one per pixel, holding game colours without the
// offset. A block can therefore be put back after the palette offset has changed.
void GetVramBlock(uint8_t* buffer, int address, int words, int rows) {
  int w = 16 * words;
  // Pixels off the page are not visited below, so this leaves them as colour 0.
  if (w > 0 && rows > 0) std::memset(buffer, 0, static_cast<size_t>(w) * rows);
  uint8_t off = Off();
  ForBlock(Pages().DrawPage(), address, w, rows,
           [&](uint8_t& p, int i) { buffer[i] = static_cast<uint8_t>(p - off); });
}

void PutVramBlock(const uint8_t* buffer, int address, int words, int rows) {
  uint8_t off = Off();
  ForBlock(Pages().DrawPage(), address, 16 * words, rows,
           [&](uint8_t& p, int i) { p = static_cast<uint8_t>(buffer[i] + off); });
  RequestRedraw();
}

namespace {
// Width is given in units of 8 pixels here, not in the 16-pixel words that GetVramBlock and
// PutVramBlock take. Invalid page numbers or empty sizes return without a redraw request.
void CopyBlock(int src, int dst, int bytes, int rows, int srcPage, int dstPage, bool orMode) {
  if (srcPage < 0 || srcPage > 1 || dstPage < 0 || dstPage > 1 || bytes <= 0 || rows <= 0) return;
  if (src < 0 || dst < 0) {
    ClipNote(false);
    return;
  }
  ScreenPage& s = Page(srcPage);
  ScreenPage& d = Page(dstPage);
  int w = 8 * bytes;
  int sx = BlockAddressX(src), sy = BlockAddressY(src);
  int dx = BlockAddressX(dst), dy = BlockAddressY(dst);
  // Clip the destination and source together.
  int x0 = 0, x1 = w, r0 = 0, r1 = rows;
  // The bounds are relative to the block, so a part missing at either end is dropped at both. A
  // source at x 632 with width 16 leaves x1 = 8, and only 8 pixels per row are copied.
  x0 = std::max({x0, -sx, -dx});
  x1 = std::min({x1, kPageWidth - sx, kPageWidth - dx});
  r0 = std::max({r0, -sy, -dy});
  r1 = std::min({r1, kPageHeight - sy, kPageHeight - dy});
  ClipNote(x0 == 0 && x1 == w && r0 == 0 && r1 == rows);
  if (x1 <= x0 || r1 <= r0) return;
  uint8_t off = Off();
  size_t n = static_cast<size_t>(x1 - x0);
  // Rows go from the top down, and memmove covers overlap within a row only. MoveColumnBlock can
  // work from the bottom up for moves that overlap downwards.
  for (int r = r0; r < r1; ++r) {
    const uint8_t* sp = s.Row(sy + r) + sx + x0;
    uint8_t* dp = d.Row(dy + r) + dx + x0;
    if (!orMode) {
      // Both pages use the same offset, so a plain copy can move the stored bytes unconverted.
      std::memmove(dp, sp, n);
    } else {
      for (size_t i = 0; i < n; ++i)
        dp[i] = static_cast<uint8_t>((((dp[i] - off) | (sp[i] - off)) & 0xFF) + off);
    }
  }
  RequestRedraw();
}
}  // namespace

void CopyVramBlock(int srcAddress, int dstAddress, int bytes, int rows, int srcPage, int dstPage) {
  CopyBlock(srcAddress, dstAddress, bytes, rows, srcPage, dstPage, false);
}

void OrCopyVramBlock(int srcAddress, int dstAddress, int bytes, int rows, int srcPage,
                     int dstPage) {
  CopyBlock(srcAddress, dstAddress, bytes, rows, srcPage, dstPage, true);
}

void ClearVramBlock(int address, int bytes, int rows) {
  const int w = 8 * bytes;
  if (w > 0 && rows > 0) {
    if (address < 0) {
      ClipNote(false);
    } else {
      int x0 = BlockAddressX(address), y0 = BlockAddressY(address), x1 = x0 + w, y1 = y0 + rows;
      // SetRuns needs clipped edges, as it does no clipping of its own.
      if (ClipSpan(x0, y0, x1, y1)) SetRuns(Pages().DrawPage(), x0, y0, x1, y1, ToPal(0));
    }
  }
  RequestRedraw();
}

void ClearVramPlaneBlock(int plane, int address, int words, int rows) {
  int bit;
  switch (plane) {
    case kPlaneBlue: bit = 1; break;
    case kPlaneRed: bit = 2; break;
    case kPlaneGreen: bit = 4; break;
    case kPlaneIntensity: bit = 8; break;
    // An unknown plane leaves the page alone and requests no redraw.
    default: return;
  }
  uint8_t off = Off();
  ForBlock(Pages().DrawPage(), address, 16 * words, rows, [&](uint8_t& p, int) {
    // Clears one colour bit and leaves the rest: with kPlaneRed, colour 15 becomes 13.
    p = static_cast<uint8_t>((((p - off) & ~bit) & 0xFF) + off);
  });
  RequestRedraw();
}

void CopyRedPlaneToBlue() {
  uint8_t off = Off();
  // Works on page 1 whichever page is being drawn or shown.
  uint8_t* p = Page(1).pixels;
  for (int i = 0; i < kPageBytes; ++i) {
    int v = (p[i] - off) & 0xFF;
    // Bit 0 takes the value of bit 1, and bits 1 to 3 stay: colour 2 becomes 3 and colour 5
    // becomes 4.
    v = (v & 14) | ((v >> 1) & 1);
    p[i] = static_cast<uint8_t>(v + off);
  }
  RequestRedraw();
}

void MoveColumnBlock(int srcColumn, int srcRow, int dstColumn, int dstRow, int width, int rows,
                     int upward) {
  ScreenPage& pg = Pages().DrawPage();
  int sx = 8 * srcColumn, dx = 8 * dstColumn, w = 8 * width;
  if (w <= 0) return;
  int x0 = std::max({0, -sx, -dx});
  int x1 = std::min({w, kPageWidth - sx, kPageWidth - dx});
  for (int i = 0; i < rows; ++i) {
    // With upward set, the given rows are the bottom ones. To move rows 10..14 to 12..16, pass 14
    // and 16 with upward set, so that each row is read before it is overwritten.
    int sy = upward ? srcRow - i : srcRow + i;
    int dy = upward ? dstRow - i : dstRow + i;
    bool ok = sy >= 0 && sy < kPageHeight && dy >= 0 && dy < kPageHeight;
    ClipNote(ok && x0 == 0 && x1 == w);
    // A row that falls off the page at either end is skipped alone; the remaining rows are still
    // moved.
    if (!ok || x1 <= x0) continue;
    std::memmove(pg.Row(dy) + dx + x0, pg.Row(sy) + sx + x0, static_cast<size_t>(x1 - x0));
  }
  RequestRedraw();
}

// ---------------------------------------------------------------------------
// Backing store

void SaveScreenRect(int column, int y, int width, int height) {
  // RestoreScreenRect makes the same test, so an empty save and its restore still match without
  // touching the stack.
  if (height <= 0 || width <= 0) return;
  BackingStoreStack& bs = BackingStore();
  size_t w = static_cast<size_t>(8 * width);
  size_t size = w * static_cast<size_t>(height);
  // After one refusal all further saves are refused too, even small ones that would fit. Otherwise
  // the restores, which come in reverse order, could not be matched to their saves by counting
  // alone.
  if (bs.refusedDepth > 0 || size > kBackingStoreAreaBytes - bs.top) {
    assert(!ScreenPart().clipAssertions && "backing store full");
    ++bs.refusedDepth;
    return;
  }
  uint8_t* out = bs.area + bs.top;
  ScreenPage& pg = Pages().DrawPage();
  uint8_t off = Off();
  int x0 = 8 * column;
  for (int r = 0; r < height; ++r) {
    int yy = y + r;
    for (size_t i = 0; i < w; ++i) {
      int xx = x0 + static_cast<int>(i);
      // Saved without the offset, so a restore is right under a different one. Off-page positions
      // still take up a byte, which keeps the size dependent on width and height alone.
      out[r * w + i] = OnPage(xx, yy) ? static_cast<uint8_t>(pg.At(xx, yy) - off) : 0;
    }
  }
  bs.top += size;
}

void RestoreScreenRect(int column, int y, int width, int height) {
  if (height <= 0 || width <= 0) return;
  BackingStoreStack& bs = BackingStore();
  // The newest saves are the refused ones, so the first restores only count them off. If A was
  // stored and B and C were refused, the third restore brings back A.
  if (bs.refusedDepth > 0) {
    --bs.refusedDepth;
    return;
  }
  size_t w = static_cast<size_t>(8 * width);
  size_t size = w * static_cast<size_t>(height);
  if (size > bs.Used()) {
    assert(!ScreenPart().clipAssertions && "backing store restore without its save");
    return;
  }
  // The stack keeps no sizes, so the caller must pass the width and height of the matching save;
  // other values would take back the wrong bytes.
  bs.top -= size;
  const uint8_t* in = bs.area + bs.top;
  ScreenPage& pg = Pages().DrawPage();
  uint8_t off = Off();
  int x0 = 8 * column;
  for (int r = 0; r < height; ++r) {
    int yy = y + r;
    for (size_t i = 0; i < w; ++i) {
      int xx = x0 + static_cast<int>(i);
      if (OnPage(xx, yy)) pg.At(xx, yy) = static_cast<uint8_t>(in[r * w + i] + off);
    }
  }
  RequestRedraw();
}

// ---------------------------------------------------------------------------
// Dissolves

void DissolveOrPage(int srcPage, int dstPage) {
  if (srcPage < 0 || srcPage > 1 || dstPage < 0 || dstPage > 1) return;
  const uint8_t* s = Page(srcPage).pixels;
  uint8_t* d = Page(dstPage).pixels;
  // The offset and page pointers are read once and then used across many pump passes, so they must
  // not change while the dissolve runs.
  uint8_t off = Off();
  for (int sweep = 0; sweep < 2; ++sweep) {
    int a = sweep;
    for (int pass = 0; pass < 25; ++pass) {
      for (; a < kPageBytes; a += 149) {
        // Handles a group of up to eight neighbouring pixels ending at a. For a = 0 the group is
        // that pixel alone.
        for (int L = std::max(0, a - 7); L <= a; ++L) {
          int o = DissolveOffset(L);
          d[o] = static_cast<uint8_t>((((d[o] - off) | (s[o] - off)) & 0xFF) + off);
        }
      }
      // The position carries over instead of restarting. The stride does not divide the page size,
      // so the next pass falls between the earlier groups: the first pass ends at 256131 and the
      // second starts at 131.
      a -= kPageBytes;
      RequestRedraw();
      // Each pass is followed by a pump run so that the steps can be seen one after the other, 50
      // in all over both sweeps.
      RunPumpPass(1);
    }
  }
}

void DissolveMaskPage(int srcPage, int dstPage) {
  if (srcPage < 0 || srcPage > 1 || dstPage < 0 || dstPage > 1) return;
  const uint8_t* s = Page(srcPage).pixels;
  uint8_t* d = Page(dstPage).pixels;
  uint8_t off = Off();
  constexpr int kLimit = kPageBytes - 10 * kPageWidth;  // 249600
  for (int sweep = 0; sweep < 2; ++sweep) {
    int a = sweep;
    // The stride 51 and the page size share no factor, so 51 passes already visit every position;
    // later visits just test the same source pixels again.
    for (int pass = 0; pass < 59; ++pass) {
      for (; a < kPageBytes; a += 51) {
        // Adding ten page widths moves down ten rows in the same column, so the source's nonzero
        // pixels appear ten rows lower in colour 15. The limit keeps that target on the page.
        if (a < kLimit && static_cast<uint8_t>(s[DissolveOffset(a)] - off) != 0)
          d[DissolveOffset(a + 10 * kPageWidth)] = static_cast<uint8_t>(15 + off);
      }
      a -= kPageBytes;
      RequestRedraw();
      RunPumpPass(1);
    }
  }
}

// ---------------------------------------------------------------------------
// Palette

const Rgb4 kNightColourSet[16] = {
    {0, 0, 0},   {0, 5, 10},   {10, 3, 0},  {10, 0, 10}, {6, 8, 0},    {0, 7, 12},
    {10, 9, 0},  {7, 6, 5},    {15, 14, 11}, {15, 12, 9}, {15, 9, 7},  {15, 0, 15},
    {9, 2, 0},   {10, 13, 14}, {15, 15, 15}, {14, 14, 14}};
const Rgb4 kMonochromeColourSet[16] = {
    {0, 0, 0},    {0, 0, 15},  {15, 0, 15},  {15, 15, 15}, {15, 0, 15},  {15, 0, 0},
    {0, 15, 0},   {15, 0, 0},  {15, 15, 15}, {0, 15, 15},  {15, 15, 0},  {15, 15, 15},
    {15, 0, 0},   {0, 15, 15}, {0, 15, 15},  {15, 15, 15}};

// Green comes before red in the arguments, while the packed value has red on top. Multiplying by
// 17 stretches 0..15 to 0..255: green 5, red 0, blue 10 gives 0x0055AA.
void SetPaletteEntry(int index, int green, int red, int blue) {
  uint32_t rgb = (static_cast<uint32_t>((red & 15) * 17) << 16) |
                 (static_cast<uint32_t>((green & 15) * 17) << 8) |
                 static_cast<uint32_t>((blue & 15) * 17);
  CallUpdateColourTable(index, 1, &rgb);
}

void LoadColourSet(const Rgb4 set[16]) {
  // The fields are passed by name because the parameter order is green, red, blue.
  for (int i = 0; i < 16; ++i) SetPaletteEntry(i, set[i].g, set[i].r, set[i].b);
  RequestRedraw();
}

void SetMonochromeDisplayQuery(bool (*query)()) { ScreenPart().monochromeQuery = query; }

void LoadGamePalette() {
  bool mono;
  // An installed query overrides the stored setting entirely. With neither a query nor a settings
  // record, the colour set is loaded.
  if (ScreenPart().monochromeQuery) {
    mono = ScreenPart().monochromeQuery();
  } else {
    // GameSettings byte 27 bit 3: the monochrome display setting.
    const uint8_t* settings = Shell().gameSettingsRecord;
    mono = settings && (settings[27] & 0x08);
  }
  LoadColourSet(mono ? kMonochromeColourSet : kNightColourSet);
}

void SetPaletteAnimation(bool on) {
  if (ScreenServices().enableCycling)
    ScreenServices().enableCycling(on);
  else
    EnablePaletteCycling(on);
}
void StopPaletteAnimation() { SetPaletteAnimation(false); }
void StartPaletteAnimation() { SetPaletteAnimation(true); }

// ---------------------------------------------------------------------------
// Icons

void SetCommandIconTable(const uint8_t* icons, int count) {
  // Only the pointer is kept, so the table must outlive its use by DrawCommandIcon. A null table
  // also forces the count to 0.
  ScreenPart().commandIcons = icons;
  ScreenPart().commandIconCount = icons ? count : 0;
}

void DrawCommandIcon(int column, int y, int n, int background) {
  // Numbers wrap at 32 before the count is checked: 33 draws icon 1, and a number still beyond the
  // table draws nothing.
  n &= 31;
  if (!ScreenPart().commandIcons || n >= ScreenPart().commandIconCount) return;
  const uint8_t* icon = ScreenPart().commandIcons + n * kCommandIconBytes;
  int x0 = 8 * column;
  int fg = (background | 15) & 15;
  for (int r = 0; r < kCommandIconHeight; ++r)
    for (int c = 0; c < kCommandIconWidth; ++c) {
      // Rows are four bytes with the leftmost pixel in the top bit: pixel 10 is bit 5 of the row's
      // second byte. Clear bits are painted in the background colour, so the icon covers what was
      // there.
      bool set = (icon[r * 4 + c / 8] >> (7 - c % 8)) & 1;
      WritePixel(x0 + c, y + r, set ? fg : background);
    }
  RequestRedraw();
}

void DrawUnitTypeIcon(int column, int y, const uint8_t* icon32, int mask) {
  if (!icon32) return;
  int x0 = 8 * column;
  int fg = mask & 15;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      // Two bytes per row and 16 rows use up the 32 bytes. Clear bits are painted as colour 0
      // rather than left alone.
      bool set = (icon32[r * 2 + c / 8] >> (7 - c % 8)) & 1;
      WritePixel(x0 + c, y + r, set ? fg : 0);
    }
  RequestRedraw();
}

void DrawFramedUnitIcon(int column, int y, const uint8_t* icon32, int colour) {
  // The frame lies one pixel outside the icon: at column 5 the icon fills x 40 to 55 and the frame
  // runs at 39 and 56. It is drawn even when the icon is null.
  DrawBoxOutline(8 * column - 1, y - 1, 8 * column + 16, y + 16, colour, kDrawSet);
  DrawUnitTypeIcon(column, y, icon32, colour);
}

int ArmyIconColour(int army) {
  static const int kColours[6] = {15, 1, 2, 4, 6, 15};
  // Numbers outside the table get 15, the colour that entries 0 and 5 hold as well.
  return (army >= 0 && army <= 5) ? kColours[army] : 15;
}

void DrawArmyUnitIcon(int column, int y, const uint8_t* icon32, int army) {
  // The frame stays 15 for every army; only the icon takes the army's colour.
  DrawBoxOutline(8 * column - 1, y - 1, 8 * column + 16, y + 16, 15, kDrawSet);
  DrawUnitTypeIcon(column, y, icon32, ArmyIconColour(army));
}

// ---------------------------------------------------------------------------
// Bytes

int CopyBytes(const void* source, void* destination, int n) {
  // Only the low 16 bits count: 65536 copies nothing, and -1 copies 65535 bytes.
  int count = n & 0xFFFF;
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  // Bytes go in ascending order, one at a time, so a destination one byte above the source repeats
  // the first byte throughout. memcpy gives no such promise for overlapping areas.
  for (int i = 0; i < count; ++i) d[i] = s[i];
  return count;
}

void FillBytes(void* destination, int value, int n) {
  // Counts outside 1..32767 leave the destination untouched, unlike CopyBytes, which wraps them.
  if (n <= 0 || n > 32767) return;
  std::memset(destination, value & 0xFF, static_cast<size_t>(n));
}

}  // namespace dz
