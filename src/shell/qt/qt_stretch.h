// Nearest-neighbour stretch of a 640 x 400 page into an image of any size.
#pragma once

#include <cstdint>
#include <vector>

#include <QImage>

namespace dz::qt {

// Fills dst (Format_RGB32, any size) with the page: palette indices, rows
// stored bottom-up, colours 0x00RRGGBB. Destination pixel (x, y) shows page
// pixel (x * 640 / width, y * 400 / height): whole pixels are doubled or
// dropped, never blended.
void StretchPage(const uint8_t* pixels, const uint32_t* colours, QImage& dst);
// The same into raw 32-bit pixels 0xFFRRGGBB: width x height, rows
// bytesPerLine apart.
void StretchPageInto(const uint8_t* pixels, const uint32_t* colours, uchar* dst, qsizetype bytesPerLine,
                     int width, int height);
// Only destination rows [firstRow, endRow) of the same picture; dst is still
// the top-left pixel of the whole width x height area.
void StretchPageRows(const uint8_t* pixels, const uint32_t* colours, uchar* dst, qsizetype bytesPerLine,
                     int width, int height, int firstRow, int endRow);

// Only the destination rectangle [x0, x1) x [y0, y1) of the same picture.
void StretchPageRect(const uint8_t* pixels, const uint32_t* colours, uchar* dst, qsizetype bytesPerLine,
                     int width, int height, int x0, int x1, int y0, int y1);

// The 32-bit pixels 0xFFRRGGBB of the 256 colours.
void MakeColourLut(const uint32_t* colours, uint32_t* lut);
// StretchPageRect with the pixels of MakeColourLut (made once for many
// rectangles).
void StretchPageRectLut(const uint8_t* pixels, const uint32_t* lut, uchar* dst, qsizetype bytesPerLine,
                        int width, int height, int x0, int x1, int y0, int y1);

// Destination rows [first, end) of a height-row picture that show page rows
// (counted from the top) firstPageRow..lastPageRow.
void DestinationRowsOf(int firstPageRow, int lastPageRow, int height, int& first, int& end);

// A rectangle of destination pixels.
struct DeviceRect {
  int x, y, w, h;
};
// The destination rectangles of a width x height picture that show the page
// pixels holding palette entry `entry`, appended to out: one per run of such
// pixels along a page row, a run equal to the one on the row above joined to
// its rectangle. Together they cover exactly the destination pixels of that
// entry, so filling them in a new colour shows the page in that colour.
void EntryRects(const uint8_t* pixels, uint8_t entry, int width, int height, std::vector<DeviceRect>& out);

}  // namespace dz::qt
