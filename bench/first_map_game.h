// The game screen's benchmarks start as the tests do: the game window on a
// scripted host and the interim game on the shipped first map.
#pragma once

#include "game/play_scene.h"
#include "game/table_binding.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/shipped_game.h"

namespace dz::bench {

// False when the first map does not load.
inline bool OpenFirstMapGame(test::ScriptedHost& host) {
  test::OpenGameWindow(host);
  Shell().dataDirectory = test::ShippedGameDir();
  return LoadInterimGame(GameTables(), 1) == 0;
}

}  // namespace dz::bench
