// The game screen's benchmarks start as the tests do: the game window on a
// scripted host and the interim game on the shipped first map.
#pragma once

#include "game/play_scene.h"
#include "game/table_binding.h"
#include "screen/raster.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/shipped_game.h"
#include "world/mapview.h"
#include "world/world_state.h"

namespace dz::bench {

// False when the first map does not load.
inline bool OpenFirstMapGame(test::ScriptedHost& host) {
  test::OpenGameWindow(host);
  Shell().dataDirectory = test::ShippedGameDir();
  return LoadInterimGame(GameTables(), 1) == 0;
}

// The game screen drawn with the view's origin seven hexes up and left of
// the unit (clamped), so that it stands in the middle of the map area.
inline void DrawMapAroundUnit(int unit) {
  WorldState& w = GameWorld();
  BindRendererToTables(GameTables());
  MapView& v = TheMapView();
  int x = w.unit(unit).x - 7, y = w.unit(unit).y - 7;
  ClampOrigin(0, x, y);
  v.wantedX = v.shownX = static_cast<int16_t>(x);
  v.wantedY = v.shownY = static_cast<int16_t>(y);
  v.playStateFlags = &w.game.gameFlags;
  FillDrawPage(15);
  RedrawMapAndOverview();
}

}  // namespace dz::bench
