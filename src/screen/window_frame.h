// Framed windows with a dithered shadow, drawn into the drawing page over
// a rectangle saved on the backing-store stack.
#pragma once

#include "screen/widget_policy.h"

namespace dz {

// Saves width columns x height rows at (column, y) and draws the frame.
// The caller closes it with RestoreScreenRect of the same rectangle.
void DrawWindowFrameWith(const WidgetPolicy& p, int column, int y, int width, int height);
void MapDrawWindowFrame(int column, int y, int width, int height);  // dither 0x55AA
void DrawWindowFrame(int column, int y, int width, int height);     // dither 0xCC33

}  // namespace dz
