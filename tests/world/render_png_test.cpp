// Renders a map with units at each zoom, with the overview beside it, and
// writes the pages as PNG files into the folder named by DZ_WRITE_PNG (the
// test does nothing else when the variable is not set).
//
// The tile sheet is the game folder's HEXDATA.BMP when it loads, else the
// fixture sheet; the map is the fixture island.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "render_fixture.h"
#include "screen/raster.h"
#include "support/page_png.h"
#include "world/mapview.h"
#include "world/overview.h"
#include "world/renderer.h"

namespace dz {
namespace {

TEST(RenderPng, WritesEachZoomWithOverview) {
  const char* dir = std::getenv("DZ_WRITE_PNG");
  if (!dir || !*dir) GTEST_SKIP() << "DZ_WRITE_PNG not set";
  auto world = test::MakeFixtureWorld();
  const char* game_dir = std::getenv("DZ_GAME_DIR");
  bool real_sheet = false;
  if (game_dir && LoadHexTiles(world->sheet, game_dir) == 0) real_sheet = true;
  world->Bind();

  const struct {
    int zoom, x, y;
    bool night, lines;
    const char* name;
  } shots[] = {
      {0, 4, 4, false, false, "map_zoom0.png"},   {1, 2, 6, false, false, "map_zoom1.png"},
      {2, 0, 0, false, false, "map_zoom2.png"},   {0, 40, 40, true, false, "map_zoom0_night.png"},
      {0, 8, 8, false, true, "map_zoom0_lines.png"}, {1, 20, 20, false, true, "map_zoom1_lines.png"},
  };
  for (const auto& s : shots) {
    if (s.lines) DrawHexFramesIntoTiles(world->sheet);
    MapView& v = TheMapView();
    v.Reset();
    v.zoom = s.zoom;
    v.wantedX = static_cast<int16_t>(s.x);
    v.wantedY = static_cast<int16_t>(s.y);
    LoadColourSet(DayNightColourSet(false, s.night));
    FillDrawPage(0);
    DrawViewRectOnOverview();  // the frame as the screen left it
    RedrawMapAndOverview();
    const std::string path = std::string(dir) + "/" + s.name;
    EXPECT_TRUE(test::WritePagePng(Pages().DrawPage(), Pages().colourTable, path)) << path;
    if (s.lines) {
      const auto bmp = test::MakeFixtureHexBitmap();
      LoadHexTilesFromBytes(world->sheet, bmp.data(), bmp.size());
      if (real_sheet && game_dir) LoadHexTiles(world->sheet, game_dir);
    }
  }
  // The minimap used by the income and situation screens.
  FillDrawPage(0);
  LoadColourSet(kDayColourSet);
  DrawMinimap(10, 40, world->map.terrain);
  EXPECT_TRUE(test::WritePagePng(Pages().DrawPage(), Pages().colourTable,
                                 std::string(dir) + "/minimap.png"));
}

}  // namespace
}  // namespace dz
