// Turns the program icon bitmap of the game folder into the PNG files of a
// desktop icon theme: dz_icon_png <in.bmp> <out.png> <size> [<out.png> <size> ...].
// Sizes are whole multiples of the bitmap's, scaled without smoothing so the
// pixel art stays sharp.
#include <cstdio>
#include <cstdlib>

#include <QImage>
#include <QString>

int main(int argc, char** argv) {
  if (argc < 4 || (argc - 2) % 2 != 0) {
    std::fprintf(stderr, "usage: %s in.bmp out.png size [out.png size ...]\n", argv[0]);
    return 2;
  }
  QImage icon(QString::fromLocal8Bit(argv[1]));
  if (icon.isNull()) {
    std::fprintf(stderr, "%s: cannot read the bitmap\n", argv[1]);
    return 1;
  }
  icon = icon.convertToFormat(QImage::Format_ARGB32);
  for (int i = 2; i + 1 < argc; i += 2) {
    const int size = std::atoi(argv[i + 1]);
    if (size <= 0) {
      std::fprintf(stderr, "%s: bad size\n", argv[i + 1]);
      return 2;
    }
    const QImage out = icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (!out.save(QString::fromLocal8Bit(argv[i]), "PNG")) {
      std::fprintf(stderr, "%s: cannot write\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
