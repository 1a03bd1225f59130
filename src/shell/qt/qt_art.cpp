#include "shell/qt/qt_art.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include "resources/command_icons.h"
#include "resources/cursors.h"
#include "shell/frame.h"

namespace dz::qt {

namespace {

QPixmap Blank(int w, int h) {
  QPixmap pm(w, h);
  pm.fill(Qt::transparent);
  return pm;
}

void Disk(QPainter& p, QColor c) {
  p.setBrush(c);
  p.drawRect(2, 1, 11, 12);
  p.setBrush(Qt::white);
  p.drawRect(4, 1, 7, 4);
  p.drawRect(4, 8, 7, 5);
}

void Folder(QPainter& p) {
  p.setBrush(QColor(230, 190, 60));
  p.drawRect(1, 4, 13, 9);
  p.drawRect(1, 2, 5, 2);
}

void Letter(QPainter& p, const QString& s, QColor c) {
  p.setBrush(c);
  p.drawRoundedRect(1, 1, 13, 12, 2, 2);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(10);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(1, 1, 13, 12), Qt::AlignCenter, s);
  p.setPen(Qt::black);
}

}  // namespace

QIcon ToolbarIcon(int id) {
  QPixmap pm = Blank(16, 15);
  QPainter p(&pm);
  p.setPen(Qt::black);
  switch (id) {
    case 32858: Folder(p); Letter(p, "F", QColor(40, 110, 40)); break;
    case 32859: Folder(p); Letter(p, "I", QColor(40, 90, 150)); break;
    case 57601: Folder(p); break;
    case 57603: Disk(p, QColor(40, 70, 160)); break;
    case 32774: Letter(p, "L", QColor(150, 60, 40)); break;
    case 32773: Disk(p, QColor(160, 60, 40)); break;
    case 32771:
      p.setBrush(Qt::white);
      p.drawRect(1, 2, 13, 10);
      p.drawLine(4, 7, 11, 7);
      p.drawLine(7, 4, 7, 10);
      break;
    case 32860: {
      p.setBrush(QColor(250, 250, 230));
      p.drawEllipse(1, 1, 13, 13);
      p.drawLine(7, 7, 11, 4);
      p.drawLine(7, 7, 7, 3);
      break;
    }
    case 32784: Letter(p, "U", QColor(70, 70, 70)); break;
    case 32798: Letter(p, "N", QColor(120, 40, 120)); break;
    case 32800: Letter(p, "$", QColor(30, 120, 120)); break;
    case 32801: Letter(p, "D", QColor(120, 110, 20)); break;
    case 57664: Letter(p, "?", QColor(30, 60, 140)); break;
    default: Letter(p, "?", QColor(90, 90, 90)); break;
  }
  return QIcon(pm);
}

// The palette mirrors the panel's eight icons: each image is the icon of
// the command table inside its frame (30 x 20), black on light grey.
QPixmap PaletteImage(int index) {
  QPixmap pm = Blank(30, 20);
  if (index < 0 || index >= kPaletteImageCount || index == kPaletteBlankImage || index >= kCommandIconCount) return pm;
  QImage im(30, 20, QImage::Format_RGB32);
  im.fill(QColor(200, 200, 200));
  const uint8_t* icon = CommandIconImages() + index * kCommandIconImageBytes;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x)
      if ((icon[(y + 1) * 4 + (x + 1) / 8] >> (7 - (x + 1) % 8)) & 1) im.setPixel(x, y, qRgb(0, 0, 0));
  return QPixmap::fromImage(im);
}

QIcon ProgramIcon() {
  QPixmap pm = Blank(32, 32);
  QPainter p(&pm);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(QColor(40, 120, 60));
  p.drawPolygon(QPolygon({QPoint(8, 2), QPoint(24, 2), QPoint(31, 16), QPoint(24, 30), QPoint(8, 30),
                          QPoint(1, 16)}));
  p.setBrush(QColor(200, 40, 40));
  p.drawRect(12, 10, 8, 12);
  return QIcon(pm);
}

QCursor CursorFromImage(const CursorImage& c) {
  // Both images are 32 rows of 4 bytes, leftmost pixel in bit 7: the
  // monochrome image format of Qt. Image 1 with mask 1 is black, image 0
  // with mask 1 white, mask 0 transparent.
  QBitmap image = QBitmap::fromData(QSize(32, 32), c.image, QImage::Format_Mono);
  QBitmap mask = QBitmap::fromData(QSize(32, 32), c.mask, QImage::Format_Mono);
  return QCursor(image, mask, c.hotX, c.hotY);
}

QCursor CursorSet::ForKind(int kind) {
  if (source_) {
    const int slot = kind >= 1 && kind <= 11 ? kind : 12;
    if (!made_[slot]) {
      cache_[slot] = CursorFromImage(source_(slot == 12 ? 0 : kind));
      made_[slot] = true;
    }
    return cache_[slot];
  }
  // Until the game's own pointer images are built in, each kind takes the
  // standard shape closest to its meaning.
  switch (kind) {
    case 1: return QCursor(Qt::CrossCursor);           // map pointer
    case 6:
    case 7: return QCursor(Qt::SizeVerCursor);         // scroll up, down
    case 8:
    case 9: return QCursor(Qt::SizeHorCursor);         // scroll left, right
    case 2:
    case 3: return QCursor(Qt::SizeVerCursor);         // scroll at the top, bottom corners
    case 4:
    case 5: return QCursor(Qt::SizeHorCursor);         // scroll at the left, right corners
    case 10: return QCursor(Qt::OpenHandCursor);       // overview frame
    case 11: return QCursor(Qt::PointingHandCursor);   // unit pointer
    default: return QCursor(Qt::ArrowCursor);
  }
}

}  // namespace dz::qt
