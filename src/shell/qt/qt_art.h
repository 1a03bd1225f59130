// Pictures the shell draws itself: toolbar icons, the command palette's
// images, the program icon and the pointer shapes.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>

namespace dz {
struct CursorImage;
}

namespace dz::qt {

// A 16 x 15 icon for the toolbar button of a command.
QIcon ToolbarIcon(int commandId);
// Palette image 0 to 27 (30 x 20); image 25 is blank.
QPixmap PaletteImage(int index);
// The program icon (32 x 32).
QIcon ProgramIcon();
// The pointer of a one-bit image with mask and hot spot.
QCursor CursorFromImage(const CursorImage& c);

// The pointers of the CursorKinds (1 to 11; any other kind: the arrow): the
// game's own images from a source, each made once, or with no source the
// nearest standard shapes.
class CursorSet {
 public:
  explicit CursorSet(const CursorImage& (*imageOfKind)(int kind)) : source_(imageOfKind) {}
  QCursor ForKind(int kind);

 private:
  const CursorImage& (*source_)(int);
  QCursor cache_[13];
  bool made_[13] = {};
};

}  // namespace dz::qt
