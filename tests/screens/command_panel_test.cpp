// The unit command panel through the scripted host on the shipped first
// map, as a player uses it: a click on an own unit opens its panel with the
// world held, clicks on the icons change its settings, a click on a hex
// gives it its target and closes the panel, and the unit then goes there
// while the play scene's waits run the engine.
#include "screens/command_panel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/game_clock.h"
#include "game/game.h"
#include "game/play_scene.h"
#include "game/table_binding.h"
#include "records/shared_block.h"
#include "screen/command_routing.h"
#include "screen/raster.h"
#include "screen/zones.h"
#include "screens/command_panel_display.h"
#include "shell/app.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "world/map_input.h"
#include "world/mapview.h"
#include "world/routes.h"
#include "world/unitops.h"
#include "world/world_state.h"

namespace dz {
namespace {

std::string GameFolder() { return std::string(DZ_GAME_DIR) + "/"; }

struct Point {
  int x = -1, y = -1;
};

class CommandPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Shell().active = true;
    Shell().viewExists = true;
    Shell().dataDirectory = GameFolder();
    Pages().paletteOffset = 13;
    host.client = {0, 0, 640, 400};
    host.SetEventSink(&AppEventSink());
    std::memset(GameTableStorage().settings(), 0, sizeof(GameSettings));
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
    if (std::getenv("DZ_WRITE_PNG")) test::WritePagePng(host.LastPage(), host.LastColours(), name);
  }

  test::ScriptedHost host;
};

// The player's click at (x, y) at ms: the pointer comes there first, the
// press follows 100 ms later.
void ClickAt(test::ScriptedHost& h, int64_t ms, int x, int y) {
  h.AtMs(ms - 100).MoveTo(x, y);
  h.AtMs(ms).Click(0, x, y);
}
// The same at the centre of icon position i.
void ClickIcon(test::ScriptedHost& h, int64_t ms, int i) { ClickAt(h, ms, IconX(i) + 16, IconY(i) + 11); }

TEST_F(CommandPanelTest, AnOrderGivenByClicksReachesTheUnitWhichThenGoesThere) {
  const int unit = PickUnit();
  ASSERT_GE(unit, 0);
  const Point hex = ReachableHex(unit);
  ASSERT_GE(hex.x, 0);
  const Point at = PixelOf(GameWorld().unit(unit).x, GameWorld().unit(unit).y);
  const Point to = PixelOf(hex.x, hex.y);
  ASSERT_GE(at.x, 0);
  ASSERT_GE(to.x, 0);

  // What the player sees and what the world does while the panel is open.
  struct Seen {
    bool opened = false, heldAll = true, menuHeld = true;
    int firstMinute = -1, lastMinute = -1;
  } seen;
  const char* pictures[] = {"command_panel_main.png", "command_panel_supply.png", "command_panel_orders.png"};
  const int64_t pictureMs[] = {2300, 2800, 3800};
  int pictured = 0;
  host.toolkitIdle = [&] {
    if (pictured < 3 && host.NowMs() >= pictureMs[pictured]) WritePng(pictures[pictured++]);
    const bool open = PlayScene().commandPanelUnit == unit && (GameWorld().game.gameFlags & 0x20);
    if (open) {
      seen.opened = true;
      seen.heldAll = seen.heldAll && (GameWorld().game.gameFlags & 0x01);
      seen.menuHeld = seen.menuHeld && MenuRouting().MenuCommandPending == 1;
      if (seen.firstMinute < 0) seen.firstMinute = ClockMinutes();
      seen.lastMinute = ClockMinutes();
    }
    return 0;
  };
  ClickAt(host, 1500, at.x, at.y);  // opens the panel
  ClickIcon(host, 2500, 0);         // the supply page
  ClickIcon(host, 3000, 2);         // supply setting 2 (back to page 0)
  ClickIcon(host, 3500, 3);         // the order page
  ClickIcon(host, 4000, 1);         // order kind 1
  ClickAt(host, 5000, to.x, to.y);  // the target hex: the panel closes
  host.AtMs(60000).Quit();
  EXPECT_THROW(RunGame(), QuitException);

  const UnitRecord& u = GameWorld().unit(unit);
  EXPECT_TRUE(seen.opened);
  EXPECT_TRUE(seen.heldAll) << "a standard game holds the world while the panel is open";
  EXPECT_TRUE(seen.menuHeld);
  EXPECT_EQ(seen.firstMinute, seen.lastMinute) << "the clock stands still";
  EXPECT_EQ(u.supplyMode, 2);
  EXPECT_EQ(u.orderKind, 1);
  EXPECT_EQ(u.targetX, hex.x);
  EXPECT_EQ(u.targetY, hex.y);
  EXPECT_EQ(u.x, hex.x) << "the unit went to its target";
  EXPECT_EQ(u.y, hex.y);
  EXPECT_EQ(GameWorld().game.gameFlags & 0x21, 0) << "panel and hold bits cleared";
  EXPECT_EQ(ClickZones().ClickZoneBase, 0);
  EXPECT_GT(ClockMinutes(), seen.lastMinute) << "time runs again after the panel";
}

}  // namespace
}  // namespace dz
