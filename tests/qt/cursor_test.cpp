#include <gtest/gtest.h>

#include <QBitmap>
#include <QImage>

#include "qt/qt_app.h"
#include "resources/cursors.h"
#include "shell/qt/qt_art.h"

namespace dz::qt {
namespace {

TEST(QtCursor, ImageMaskAndHotSpotBecomeThePointer) {
  test::TestApp();
  CursorImage c{};
  c.resourceId = 133;
  c.name = "test";
  // Row 0: leftmost pixel black (image and mask), next white (mask only).
  c.image[0] = 0x80;
  c.mask[0] = 0xC0;
  // Row 31: the rightmost pixel black.
  c.image[31 * 4 + 3] = 0x01;
  c.mask[31 * 4 + 3] = 0x01;
  c.hotX = 3;
  c.hotY = 5;
  QCursor q = CursorFromImage(c);
  EXPECT_EQ(q.hotSpot(), QPoint(3, 5));
  QImage img = q.bitmap().toImage().convertToFormat(QImage::Format_Mono);
  QImage mask = q.mask().toImage().convertToFormat(QImage::Format_Mono);
  ASSERT_EQ(img.size(), QSize(32, 32));
  auto bit = [](const QImage& i, int x, int y) { return i.pixelIndex(x, y) != 0; };
  // Set bits are colour 1 in both bitmaps; whatever the index order of the
  // conversion, the three marked pixels and an unmarked one must differ
  // the way the source bits do.
  EXPECT_EQ(bit(img, 0, 0), bit(img, 31, 31));
  EXPECT_NE(bit(img, 0, 0), bit(img, 1, 0));
  EXPECT_EQ(bit(mask, 0, 0), bit(mask, 1, 0));
  EXPECT_NE(bit(mask, 0, 0), bit(mask, 2, 0));
  EXPECT_EQ(bit(mask, 31, 31), bit(mask, 0, 0));
}

TEST(QtCursor, StandardShapesUntilImagesAreGiven) {
  test::TestApp();
  CursorSet standard(nullptr);
  EXPECT_EQ(standard.ForKind(1).shape(), Qt::CrossCursor);
  EXPECT_EQ(standard.ForKind(0).shape(), Qt::ArrowCursor);
  EXPECT_EQ(standard.ForKind(12).shape(), Qt::ArrowCursor);
  CursorSet game(&CursorImageOfKind);
  EXPECT_EQ(game.ForKind(1).shape(), Qt::BitmapCursor);
}

}  // namespace
}  // namespace dz::qt
