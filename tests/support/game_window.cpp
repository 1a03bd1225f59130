/*
 * Puts the process-wide shell, page, settings and world objects into the state that screen tests
 * draw from. Both functions write to those globals, so their effects outlast the call.
 */
#include "support/game_window.h"

#include <cstring>

#include "game/table_binding.h"
#include "records/game_settings.h"
#include "records/shared_block.h"
#include "shell/app.h"
#include "shell/pages.h"
#include "shell/shell_state.h"
#include "screen/raster.h"
#include "world/mapview.h"
#include "world/tables.h"
#include "world/world_state.h"

namespace dz::test {

void OpenGameWindow(ScriptedHost& host) {
  Shell().active = true;
  Shell().viewExists = true;
  Pages().paletteOffset = 13;
  host.client = {0, 0, 640, 400};
  host.SetEventSink(&AppEventSink());
  std::memset(GameTableStorage().settings(), 0, sizeof(GameSettings));
}

void DrawGameScreen() {
  BindRendererToTables(GameTables());
  MapView& v = TheMapView();
  v.zoom = 0;
  v.playStateFlags = &GameWorld().game.gameFlags;
  FillDrawPage(15);
  for (uint8_t& f : GameWorld().map.flags) f |= kFlagRedraw;
  RedrawMapAndOverview();
  // Raised again on each map flag, so the refresh starts fully marked whatever the redraw left
  // behind.
  for (uint8_t& f : GameWorld().map.flags) f |= kFlagRedraw;
  RefreshMapViewInGame();
}

}  // namespace dz::test
