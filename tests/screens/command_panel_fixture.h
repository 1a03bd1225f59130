// The play scene on the shipped first map, as the command panel's tests and
// the tests of the displays it opens use it: an own unit in the middle of
// the view, pixels of hexes, clicks, and the drawn play screen for tests of
// the pieces without the scene's loop.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/game_clock.h"
#include "game/game.h"
#include "game/play_scene.h"
#include "game/table_binding.h"
#include "screen/command_routing.h"
#include "screen/raster.h"
#include "screens/command_panel.h"
#include "screens/command_panel_display.h"
#include "shell/app.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "support/shipped_game.h"
#include "world/map_input.h"
#include "world/mapview.h"
#include "world/renderer.h"
#include "world/routes.h"
#include "world/unitops.h"
#include "world/world_state.h"

namespace dz {

// The fixture's name for the shipped game folder, kept for its users.
inline std::string GameFolder() { return test::ShippedGameDir(); }

struct Point {
  int x = -1, y = -1;
};

class CommandPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::OpenGameWindow(host);
    Shell().dataDirectory = test::ShippedGameDir();
    ASSERT_EQ(LoadInterimGame(GameTables(), 1), 0);
    SetGameSpeed(10);
  }
  void TearDown() override {
    ResetMenuRouting();
    TheMapView().Reset();
  }

  // An own, commandable, manual unit on the map away from the edges, with
  // the view set so that it stands in the middle of the map area.
  int PickUnit() {
    WorldState& w = GameWorld();
    for (int i = 0; i < kUnitCount; ++i) {
      UnitRecord& u = w.unit(i);
      if (u.members == 0 || u.army != w.OwnArmy() || !u.OnMap() || u.x < 8 || u.y < 8 || u.x > 55 ||
          u.y > 55 || (w.unitTypes.rows[u.typeIndex].abilityFlags & kTypeNoCommands) || u.typeIndex == 55)
        continue;
      u.unitFlags = static_cast<uint8_t>(u.unitFlags & ~kUnitAutomatic);
      GameSettings& s = *GameWorld().settings;
      s.mapZoom = 0;
      s.viewOriginColumn = static_cast<uint8_t>(u.x - 7);
      s.viewOriginRow = static_cast<uint8_t>((u.y - 7) & ~1);
      return i;
    }
    return -1;
  }
  // A page point over hex (x, y) in the view the play scene will show.
  Point PixelOf(int x, int y) const {
    const GameSettings& s = *GameWorld().settings;
    for (int py = 30; py < 390; ++py)
      for (int px = 4; px < 490; ++px) {
        const PointerHex h = ClassifyPointer(0, s.viewOriginColumn, s.viewOriginRow, px, py, false);
        if (h.shape == 1 && h.hexX == x && h.hexY == y) return {px + 3, py + 3};
      }
    return {};
  }
  // A free hex the unit can reach, two to four hexes away and in view.
  Point ReachableHex(int unit) {
    WorldState& w = GameWorld();
    const UnitRecord& u = w.unit(unit);
    FillActingUnitRange(w, unit);
    for (int d = 3; d >= 2; --d)
      for (int y = u.y - d; y <= u.y + d; ++y)
        for (int x = u.x - d; x <= u.x + d; ++x) {
          if (!OnMapXY(x, y) || std::abs(x - u.x) + std::abs(y - u.y) < d) continue;
          if (w.routes.CostGrid[CellIndex(x, y)] == kCostUnreached) continue;
          if (w.map.flags[CellIndex(x, y)] & kFlagArmyMask) continue;
          return {x, y};
        }
    return {};
  }
  int ClockMinutes() const {
    const GameClock& c = *GameEngine().clock;
    return c.elapsedHours * 60 + c.minute;
  }
  void WritePng(const char* name) {
    // DZ_WRITE_PNG names the folder the pictures go to.
    if (const char* dir = std::getenv("DZ_WRITE_PNG")) {
      std::filesystem::create_directories(dir);
      test::WritePagePng(host.LastPage(), host.LastColours(), std::string(dir) + "/" + name);
    }
  }

  test::ScriptedHost host;
};

// The player's click at (x, y) at ms: the pointer comes there first, the
// press follows 100 ms later.
inline void ClickAt(test::ScriptedHost& h, int64_t ms, int x, int y) {
  h.AtMs(ms - 100).MoveTo(x, y);
  h.AtMs(ms).Click(0, x, y);
}
// The same at the centre of icon position i.
inline void ClickIcon(test::ScriptedHost& h, int64_t ms, int i) { ClickAt(h, ms, IconX(i) + 16, IconY(i) + 11); }

// The panel's pieces on a drawn play screen, without the scene's loop.
class CommandPanelPiecesTest : public CommandPanelTest {
 protected:
  void SetUp() override {
    CommandPanelTest::SetUp();
    unit = PickUnit();
    ASSERT_GE(unit, 0);
    const GameSettings& s = *GameWorld().settings;
    MapView& v = TheMapView();
    v.wantedX = v.shownX = s.viewOriginColumn;
    v.wantedY = v.shownY = s.viewOriginRow;
    test::DrawGameScreen();
  }
  std::vector<uint8_t> MapPixels() const {
    std::vector<uint8_t> px;
    for (int y = 21; y < 400; ++y)
      for (int x = 0; x < 496; ++x) px.push_back(static_cast<uint8_t>(ReadPixel(x, y)));
    return px;
  }
  int unit = -1;
  CommandPanelServices services;
  CommandPanel panel;
};

}  // namespace dz
