// The rectangles a colour-only step fills: filled in the new colour over the
// picture in the old colours, they give the picture converted whole in the
// new colours, at natural, doubled, odd and shrunk sizes.
#include <gtest/gtest.h>

#include <vector>

#include <QImage>

#include "shell/pages.h"
#include "shell/qt/qt_stretch.h"

namespace dz::qt {
namespace {

constexpr uint8_t kCycled = 16, kOther = 24;

// Scattered single pixels and runs of the cycled entry among other entries,
// with a band of equal rows (rows 150 to 249) and runs touching both edges.
struct WaterPage {
  ScreenPage page;
  WaterPage() {
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) & 0x7FFF;
    };
    for (int y = 0; y < kPageHeight; ++y) {
      for (int x = 0; x < kPageWidth; ++x) {
        const uint32_t r = next() % 8;
        page.At(x, y) = r < 3 ? kCycled : static_cast<uint8_t>(kOther + r);
      }
    }
    for (int y = 150; y < 250; ++y)
      for (int x = 0; x < kPageWidth; ++x) page.At(x, y) = page.At(x, 149);
    for (int y = 0; y < kPageHeight; y += 7) page.At(0, y) = page.At(kPageWidth - 1, y) = kCycled;
  }
};

void Colours(uint32_t* c, uint32_t cycled) {
  for (int i = 0; i < 256; ++i) c[i] = 0x00010101u * static_cast<uint32_t>(i);
  c[kCycled] = cycled;
}

TEST(EntryRects, FillingThemShowsThePageInTheNewColour) {
  const WaterPage water;
  uint32_t before[256], after[256];
  Colours(before, 0x00102030);
  Colours(after, 0x00FF8000);  // a colour no other entry has
  for (const QSize size : {QSize(640, 400), QSize(1280, 800), QSize(1000, 700), QSize(641, 401), QSize(320, 200),
                           QSize(1913, 1137)}) {
    SCOPED_TRACE(size.width());
    std::vector<DeviceRect> rects;
    EntryRects(water.page.pixels, kCycled, size.width(), size.height(), rects);
    QImage shown(size, QImage::Format_RGB32);
    StretchPage(water.page.pixels, before, shown);
    for (const DeviceRect& r : rects) {
      ASSERT_GT(r.w, 0);
      ASSERT_GT(r.h, 0);
      ASSERT_LE(r.x + r.w, size.width());
      ASSERT_LE(r.y + r.h, size.height());
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) shown.setPixel(x, y, 0xFF000000u | after[kCycled]);
    }
    QImage expected(size, QImage::Format_RGB32);
    StretchPage(water.page.pixels, after, expected);
    ASSERT_EQ(shown, expected);
  }
}

TEST(EntryRects, EqualRowsShareTheirRectangles) {
  const WaterPage water;
  // The runs of the band's first row, one rectangle each through the band.
  int runs = 0;
  for (int x = 0; x < kPageWidth; ++x)
    runs += water.page.At(x, 150) == kCycled && (x == 0 || water.page.At(x - 1, 150) != kCycled);
  std::vector<DeviceRect> rects;
  EntryRects(water.page.pixels, kCycled, 1280, 800, rects);
  int tall = 0;
  for (const DeviceRect& r : rects) tall += r.y <= 2 * 149 && r.y + r.h >= 2 * 250;
  EXPECT_EQ(tall, runs);
}

TEST(EntryRects, NoneForAnEntryThePageLacks) {
  const WaterPage water;
  std::vector<DeviceRect> rects;
  EntryRects(water.page.pixels, 200, 1280, 800, rects);
  EXPECT_TRUE(rects.empty());
}

}  // namespace
}  // namespace dz::qt
