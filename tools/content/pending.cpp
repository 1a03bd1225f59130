#include "content.h"
namespace dz::content {
void BuildMaps(Context&) {}
void BuildTiles(Context&) {}
void BuildPictures(Context&) {}
void BuildScreens(Context&) {}
void GenerateMapSource(const std::string&, unsigned, const std::string&) {}
}
