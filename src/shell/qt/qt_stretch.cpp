/*
 * Scales a page of palette indices to 32-bit pixels by nearest neighbour, and works out which
 * destination areas show given page rows or one palette entry. Colours first become a 256-entry
 * table of finished pixels; rows are then written from the top while the bottom-up page is read
 * from its end. Full-width drawing meets in RowsWithLut, which has fast paths for whole scales,
 * while a narrower rectangle is computed pixel by pixel. Both round the page position down, and
 * the inverse calculations round up to match, so a partial redraw lines up with a full one.
 */
#include "shell/qt/qt_stretch.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "shell/pages.h"

namespace dz::qt {

namespace {

// One page row widened k times: each pixel written k times.
template <int k>
void WidenRow(const uint8_t* src, const uint32_t* lut, uint32_t* o) {
  // o needs room for k * kPageWidth pixels.
  for (int x = 0; x < kPageWidth; ++x) {
    const uint32_t v = lut[src[x]];
    for (int i = 0; i < k; ++i) o[k * x + i] = v;
  }
}

// Integer scales k x k: each page row once, then copied to its k - 1 twins.
template <int k>
void StretchWhole(const uint8_t* pixels, const uint32_t* lut, uchar* dst, qsizetype bpl, int y0, int y1) {
  // Pixel bytes without the padding that bpl may include, so the copies leave the padding alone.
  const size_t rowBytes = static_cast<size_t>(k) * kPageWidth * 4;
  // y0 may fall inside a group of twins. With k = 3 and y0 = 4, sy is 1 and row 4 is widened; end
  // is at most 6, so row 5 is copied and the next round starts at row 6.
  for (int y = y0; y < y1;) {
    const int sy = y / k;
    // Page row 0 from the top is stored last, at index kPageHeight - 1.
    const uint8_t* src = pixels + static_cast<size_t>(kPageHeight - 1 - sy) * kPageWidth;
    uchar* first = dst + static_cast<qsizetype>(y) * bpl;
    WidenRow<k>(src, lut, reinterpret_cast<uint32_t*>(first));
    const int end = std::min(y1, (sy + 1) * k);
    for (int yy = y + 1; yy < end; ++yy) memcpy(dst + static_cast<qsizetype>(yy) * bpl, first, rowBytes);
    y = end;
  }
}

}  // namespace

void StretchPage(const uint8_t* pixels, const uint32_t* colours, QImage& dst) {
  // An image of another format is left unchanged, since the code below writes four bytes per
  // pixel.
  if (dst.isNull() || dst.format() != QImage::Format_RGB32) return;
  // bits() detaches an image that shares its data, so other copies keep their old picture.
  StretchPageInto(pixels, colours, dst.bits(), dst.bytesPerLine(), dst.width(), dst.height());
}

void StretchPageInto(const uint8_t* pixels, const uint32_t* colours, uchar* dst, qsizetype bytesPerLine,
                     int w, int h) {
  StretchPageRows(pixels, colours, dst, bytesPerLine, w, h, 0, h);
}

void DestinationRowsOf(int firstPageRow, int lastPageRow, int height, int& first, int& end) {
  // Row y shows page row y * 400 / height: the first y whose row reaches r
  // is ceil(r * height / 400).
  auto firstShowing = [height](int r) {
    // The product is formed in 64 bits so that a tall picture cannot overflow it.
    return static_cast<int>((static_cast<int64_t>(r) * height + kPageHeight - 1) / kPageHeight);
  };
  // With height 600, page row 1 gives first = 999 / 400 = 2 and end = 1599 / 400 = 3, so row 2
  // alone shows it. With height 200 both come to 1: the range is empty because that page row is
  // dropped.
  first = firstShowing(firstPageRow);
  end = firstShowing(lastPageRow + 1);
}

void MakeColourLut(const uint32_t* colours, uint32_t* lut) {
  // The top byte of the source colour is discarded and set to 0xFF.
  for (int i = 0; i < 256; ++i) lut[i] = 0xFF000000u | (colours[i] & 0x00FFFFFFu);
}

namespace {

// Expects w and h above zero, which the callers check. Rows are clipped here, so a range reaching
// outside the picture is harmless.
void RowsWithLut(const uint8_t* pixels, const uint32_t* lut, uchar* dst, qsizetype bytesPerLine, int w, int h,
                 int y0, int y1) {
  y0 = std::max(y0, 0);
  y1 = std::min(y1, h);
  if (y0 >= y1) return;
  for (int k = 1; k <= 4; ++k) {
    // The fast path needs the same whole scale both ways: 1280 x 800 takes k = 2, but 1280 x 400
    // goes on to the general loop.
    if (w != k * kPageWidth || h != k * kPageHeight) continue;
    switch (k) {
      case 1: StretchWhole<1>(pixels, lut, dst, bytesPerLine, y0, y1); return;
      case 2: StretchWhole<2>(pixels, lut, dst, bytesPerLine, y0, y1); return;
      case 3: StretchWhole<3>(pixels, lut, dst, bytesPerLine, y0, y1); return;
      default: StretchWhole<4>(pixels, lut, dst, bytesPerLine, y0, y1); return;
    }
  }
  // Page column of each destination column, kept per thread between calls. It depends on w alone,
  // so its size is enough to tell whether it still fits; values stay below kPageWidth and fit 16
  // bits.
  thread_local std::vector<uint16_t> xmap;
  if (static_cast<int>(xmap.size()) != w) {
    xmap.resize(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) xmap[x] = static_cast<uint16_t>(static_cast<int64_t>(x) * kPageWidth / w);
  }
  const uint16_t* xm = xmap.data();
  int prevSrc = -1;
  const uchar* prevRow = nullptr;
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  for (int y = y0; y < y1; ++y) {
    int sy = static_cast<int>(static_cast<int64_t>(y) * kPageHeight / h);
    uchar* out = dst + static_cast<qsizetype>(y) * bytesPerLine;
    // Neighbouring rows that show the same page row are copied instead of looked up again. With h
    // = 600, rows 0 and 1 both have sy 0, so row 1 is a copy of row 0.
    if (sy == prevSrc) {
      memcpy(out, prevRow, rowBytes);
    } else {
      const uint8_t* src = pixels + static_cast<size_t>(kPageHeight - 1 - sy) * kPageWidth;
      uint32_t* o = reinterpret_cast<uint32_t*>(out);
      // A whole horizontal scale can still be widened directly when the height has another scale.
      if (w == kPageWidth) {
        WidenRow<1>(src, lut, o);
      } else if (w == 2 * kPageWidth) {
        WidenRow<2>(src, lut, o);
      } else if (w == 3 * kPageWidth) {
        WidenRow<3>(src, lut, o);
      } else if (w == 4 * kPageWidth) {
        WidenRow<4>(src, lut, o);
      } else {
        for (int x = 0; x < w; ++x) o[x] = lut[src[xm[x]]];
      }
      prevSrc = sy;
    }
    prevRow = out;
  }
}

}  // namespace

void StretchPageRows(const uint8_t* pixels, const uint32_t* colours, uchar* dst, qsizetype bytesPerLine,
                     int w, int h, int y0, int y1) {
  // Guards the divisions by w and h further down.
  if (w <= 0 || h <= 0 || !dst) return;
  uint32_t lut[256];
  MakeColourLut(colours, lut);
  RowsWithLut(pixels, lut, dst, bytesPerLine, w, h, y0, y1);
}

void StretchPageRect(const uint8_t* pixels, const uint32_t* colours, uchar* dst, qsizetype bytesPerLine,
                     int w, int h, int x0, int x1, int y0, int y1) {
  if (w <= 0 || h <= 0 || !dst) return;
  uint32_t lut[256];
  MakeColourLut(colours, lut);
  StretchPageRectLut(pixels, lut, dst, bytesPerLine, w, h, x0, x1, y0, y1);
}

void StretchPageRectLut(const uint8_t* pixels, const uint32_t* lut, uchar* dst, qsizetype bytesPerLine,
                        int w, int h, int x0, int x1, int y0, int y1) {
  if (w <= 0 || h <= 0 || !dst) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, w);
  // Full-width areas gain from the whole scales and row copies there; y0 and y1 are clipped there
  // too.
  if (x0 == 0 && x1 == w) return RowsWithLut(pixels, lut, dst, bytesPerLine, w, h, y0, y1);
  y0 = std::max(y0, 0);
  y1 = std::min(y1, h);
  if (x0 >= x1 || y0 >= y1) return;
  for (int y = y0; y < y1; ++y) {
    const int sy = static_cast<int>(static_cast<int64_t>(y) * kPageHeight / h);
    const uint8_t* src = pixels + static_cast<size_t>(kPageHeight - 1 - sy) * kPageWidth;
    uint32_t* o = reinterpret_cast<uint32_t*>(dst + static_cast<qsizetype>(y) * bytesPerLine);
    // x counts from the left edge of the whole picture, not from x0, so the part matches a full
    // stretch.
    for (int x = x0; x < x1; ++x) o[x] = lut[src[static_cast<int64_t>(x) * kPageWidth / w]];
  }
}

// Scans the page from the top for runs of entry and extends a rectangle downwards while the run
// keeps the same page columns. A run that changes either end starts a new rectangle.
void EntryRects(const uint8_t* pixels, uint8_t entry, int w, int h, std::vector<DeviceRect>& out) {
  if (w <= 0 || h <= 0) return;
  // First destination column (row) showing each page column (row): column
  // x shows page column x * 640 / w, so page column c starts at
  // ceil(c * w / 640).
  int col[kPageWidth + 1], row[kPageHeight + 1];
  // The extra last element is w itself, the right edge of a run that reaches the page's end. With
  // w = 320, col[1] and col[2] are both 1, so page column 1 is not shown.
  for (int c = 0; c <= kPageWidth; ++c)
    col[c] = static_cast<int>((static_cast<int64_t>(c) * w + kPageWidth - 1) / kPageWidth);
  for (int r = 0; r <= kPageHeight; ++r)
    row[r] = static_cast<int>((static_cast<int64_t>(r) * h + kPageHeight - 1) / kPageHeight);
  // The runs of the last page row shown, each with the rectangle it is in.
  struct Run {
    int x0, x1;
    // An index rather than a pointer, because appending to out may move its elements.
    size_t rect;
  };
  std::vector<Run> above, here;
  for (int y = 0; y < kPageHeight; ++y) {
    // above is kept as it is: the next shown row starts at the same destination row, so its runs
    // can still join.
    if (row[y + 1] == row[y]) continue;  // a page row no destination row shows
    const uint8_t* src = pixels + static_cast<size_t>(kPageHeight - 1 - y) * kPageWidth;
    here.clear();
    // Both lists are ordered by x0, so a moves forward only and matching a row takes one pass.
    size_t a = 0;
    for (int x = 0; x < kPageWidth;) {
      const void* hit = memchr(src + x, entry, static_cast<size_t>(kPageWidth - x));
      if (!hit) break;
      const int x0 = static_cast<int>(static_cast<const uint8_t*>(hit) - src);
      int x1 = x0 + 1;
      while (x1 < kPageWidth && src[x1] == entry) ++x1;
      x = x1;
      if (col[x1] == col[x0]) continue;  // no destination column shows it
      while (a < above.size() && above[a].x0 < x0) ++a;
      if (a < above.size() && above[a].x0 == x0 && above[a].x1 == x1) {
        DeviceRect& r = out[above[a].rect];
        // Extends the height to the end of this page row's destination rows.
        r.h = row[y + 1] - r.y;
        here.push_back(Run{x0, x1, above[a].rect});
      } else {
        out.push_back(DeviceRect{col[x0], row[y], col[x1] - col[x0], row[y + 1] - row[y]});
        here.push_back(Run{x0, x1, out.size() - 1});
      }
    }
    // This row's runs become the ones to match; the swap keeps both buffers' memory.
    above.swap(here);
  }
}

}  // namespace dz::qt
