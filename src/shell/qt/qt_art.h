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
// The pointer of a CursorKind (1 to 11; any other kind: the arrow): the
// game's own image once a source is set, else the nearest standard shape.
QCursor CursorForKind(int kind);
// The pointer of a one-bit image with mask and hot spot.
QCursor CursorFromImage(const CursorImage& c);
// Where CursorForKind takes the game's pointer images (null: standard
// shapes).
void SetCursorImageSource(const CursorImage& (*imageOfKind)(int kind));

}  // namespace dz::qt
