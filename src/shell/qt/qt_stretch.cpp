#include "shell/qt/qt_stretch.h"

#include <cstring>
#include <vector>

#include "shell/pages.h"

namespace dz::qt {

void StretchPage(const uint8_t* pixels, const uint32_t* colours, QImage& dst) {
  if (dst.isNull() || dst.format() != QImage::Format_RGB32) return;
  StretchPageInto(pixels, colours, dst.bits(), dst.bytesPerLine(), dst.width(), dst.height());
}

void StretchPageInto(const uint8_t* pixels, const uint32_t* colours, uchar* dst, qsizetype bytesPerLine,
                     int w, int h) {
  if (w <= 0 || h <= 0 || !dst) return;
  uint32_t lut[256];
  for (int i = 0; i < 256; ++i) lut[i] = 0xFF000000u | (colours[i] & 0x00FFFFFFu);
  thread_local std::vector<uint16_t> xmap;
  if (static_cast<int>(xmap.size()) != w) {
    xmap.resize(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) xmap[x] = static_cast<uint16_t>(static_cast<int64_t>(x) * kPageWidth / w);
  }
  const uint16_t* xm = xmap.data();
  int prevSrc = -1;
  const uchar* prevRow = nullptr;
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; ++y) {
    int sy = static_cast<int>(static_cast<int64_t>(y) * kPageHeight / h);
    uchar* out = dst + static_cast<qsizetype>(y) * bytesPerLine;
    if (sy == prevSrc) {
      memcpy(out, prevRow, rowBytes);
    } else {
      const uint8_t* src = pixels + static_cast<size_t>(kPageHeight - 1 - sy) * kPageWidth;
      uint32_t* o = reinterpret_cast<uint32_t*>(out);
      if (w == kPageWidth) {
        for (int x = 0; x < w; ++x) o[x] = lut[src[x]];
      } else if (w == 2 * kPageWidth) {
        for (int x = 0; x < kPageWidth; ++x) {
          uint64_t v = lut[src[x]];
          v |= v << 32;
          memcpy(o + 2 * x, &v, 8);
        }
      } else {
        for (int x = 0; x < w; ++x) o[x] = lut[src[xm[x]]];
      }
      prevSrc = sy;
    }
    prevRow = out;
  }
}

}  // namespace dz::qt
