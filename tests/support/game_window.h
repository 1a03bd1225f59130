// The game's window as the screen and scene tests open it on a scripted
// host.
#pragma once

#include "support/scripted_host.h"

namespace dz::test {

// The shell active with its view, the game palette's offset, a 640 x 400
// client, the host's events going to the application and the game settings
// zeroed.
void OpenGameWindow(ScriptedHost& host);

// The game screen behind a window under test: the renderer bound to the
// tables, zoom 0 from the view's origin, the map and overview drawn whole on
// a white page and then refreshed as the game screen does.
void DrawGameScreen();

}  // namespace dz::test
