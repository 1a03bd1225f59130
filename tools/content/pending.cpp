/*
 * Empty bodies for build steps: calling one writes no output.
 */
#include "content.h"
namespace dz::content {

void BuildTiles(Context&) {}
void BuildPictures(Context&) {}
void BuildScreens(Context&) {}

}
