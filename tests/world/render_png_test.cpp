// Renders a map with units at each zoom, with the overview beside it, and
// writes the pages as PNG files into the folder named by DZ_WRITE_PNG (the
// test does nothing else when the variable is not set).
//
// The tile sheet is the game folder's HEXDATA.BMP when it loads, else the
// fixture sheet; the map is the fixture island.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "corps/gamefile_load.h"
#include "render_fixture.h"
#include "screen/input.h"
#include "screen/raster.h"
#include "screen/zones.h"
#include "shell/app.h"
#include "shell/shell_state.h"
#include "shell/view.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "world/map_input.h"
#include "world/mapview.h"
#include "world/overview.h"
#include "world/renderer.h"

namespace dz {
namespace {

// The folder named by DZ_WRITE_PNG, made when it does not exist yet; empty
// when the variable is not set.
std::string PngFolder() {
  const char* dir = std::getenv("DZ_WRITE_PNG");
  if (!dir || !*dir) return {};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  EXPECT_FALSE(ec) << dir << ": " << ec.message();
  return dir;
}

// Replaces the fixture terrain and units by map 1 of the game folder when it
// loads; returns whether it did.
bool LoadShippedMap(test::FixtureWorld& world, const char* gameDir) {
  if (!gameDir) return false;
  auto storage = std::make_unique<GameFileStorage>();
  GameFileContext ctx;
  ctx.live = storage->Bind();
  ctx.unitTypes = &world.types;
  std::string dir = gameDir;
  if (dir.back() != '/') dir += '/';
  if (LoadMapOrGameFile(ctx, dir, 1) != 0) return false;
  world.map = storage->map;
  world.units = storage->units;
  for (const UnitRecord& u : world.units.units)
    if (u.members && u.OnMap())
      world.map.flags[u.CellIndex()] |= static_cast<uint8_t>(ArmyBit(u.army) | kFlagShown);
  return true;
}

TEST(RenderPng, WritesEachZoomWithOverview) {
  const std::string dir = PngFolder();
  if (dir.empty()) GTEST_SKIP() << "DZ_WRITE_PNG not set";
  auto world = test::MakeFixtureWorld();
  const char* game_dir = std::getenv("DZ_GAME_DIR");
  bool real_sheet = false;
  if (game_dir && LoadHexTiles(world->sheet, game_dir) == 0) real_sheet = true;
  const bool shipped = LoadShippedMap(*world, game_dir);
  std::printf("tile sheet: %s, map: %s\n", real_sheet ? "game folder" : "fixture",
              shipped ? "game folder map 1" : "fixture island");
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
    const std::string path = dir + "/" + s.name;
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
                                 dir + "/minimap.png"));
}

// A scripted session on the map: cursor keys, a click on the right edge,
// zoom changes and a drag of the overview frame, with a page after each
// step.
TEST(RenderPng, ScriptedSessionScrollsZoomsAndDrags) {
  const std::string dir = PngFolder();
  if (dir.empty()) GTEST_SKIP() << "DZ_WRITE_PNG not set";
  Shell().Reset();
  View().Reset();
  Input().Reset();
  MapInput().Reset();
  TheMapView().Reset();
  Shell().active = true;
  test::ScriptedHost host;
  host.client = {0, 0, 640, 400};
  host.SetEventSink(&AppEventSink());
  auto world = test::MakeFixtureWorld();
  LoadColourSet(kDayColourSet);
  FillDrawPage(0);
  TheMapView().wantedX = 10;
  TheMapView().wantedY = 10;
  DrawViewRectOnOverview();
  RedrawMapAndOverview();
  // The game screen's zones, which the pointer shapes are read from.
  ClearClickZones(0);
  for (int i = 0; i <= 10; ++i) SetClickZone(i, 0, -2, 0, -2);
  SetClickZone(kZoneMapArea, 0 + kZoneNoHighlight, 20, 496, 399);
  SetClickZone(kZoneOverview, kOverviewLeft + kZoneNoHighlight, kOverviewTop, kOverviewRight, kOverviewBottom);

  // Steps: (key or click) at increasing polls.
  int poll = 10;
  auto key = [&](HostKey k, char c = 0) { host.AtPoll(poll += 10).Key(k, c); };
  key(HostKey::Right);
  key(HostKey::Right);
  key(HostKey::Down);
  host.AtPoll(poll += 10).Click(0, 490 + 1, 181 + 1);  // right edge, middle: big step right
  key(HostKey::Character, 'z');
  key(HostKey::Left);
  key(HostKey::Character, 'z');
  // Drag the frame on the overview: press inside it, move, release.
  host.AtPoll(poll += 10).MoveTo(520 + 1, 40 + 1).Button(0, true);
  host.AtPoll(poll += 4).MoveTo(540 + 1, 60 + 1);
  host.AtPoll(poll += 4).Button(0, false);
  key(HostKey::Character, 'z');
  key(HostKey::Escape, 0x1B);

  int step = 0;
  auto shot = [&](const char* what) {
    char name[64];
    std::snprintf(name, sizeof name, "/session_%02d_%s.png", step++, what);
    EXPECT_TRUE(test::WritePagePng(Pages().DrawPage(), Pages().colourTable, dir + std::string(name)));
  };
  shot("start");
  for (int guard = 0; guard < 40; ++guard) {
    int zone = -1;
    const int code = WaitMapInput(zone);
    if (code == kKeyEsc) break;
    MapView& v = TheMapView();
    if (code == kPollLeftClick) {
      const int shape = Input().cachedCursorKind;
      if (shape == kCursorOverview) {
        DragOverviewFrame();
        shot("drag");
      } else if (shape >= 2 && shape <= 9) {
        ScrollMapByCodeInGame(shape);
        WaitButtonsReleased();
        shot("edge");
      }
    } else if (code == kKeyRight || code == kKeyLeft || code == kKeyUp || code == kKeyDown) {
      const int scroll = code == kKeyUp ? 6 : code == kKeyDown ? 7 : code == kKeyLeft ? 8 : 9;
      ScrollMapByCodeInGame(scroll);
      shot("key");
    } else if (code == (kKeyOther | 'z')) {
      SetMapZoom((v.zoom + 1) % 3);
      shot("zoom");
    }
  }
  EXPECT_EQ(TheMapView().zoom, 0);
  EXPECT_GT(step, 8);
  MapRenderer().Reset();
}

}  // namespace
}  // namespace dz
