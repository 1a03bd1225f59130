// Scenes 4 and 5: the result screen after a defeat or a victory, which
// books the outcome into the corps and returns to the preparation screen.
#pragma once

#include "screens/result_screen.h"

namespace dz {

// The scene: binds the shared tables, closes the link, runs the result
// screen for the kind the scene loop left in the shared block; always 2.
// report, when given, receives what the screen did.
int ShowGameResult(ResultScreenReport* report = nullptr);
// Registers ShowGameResult as scenes 4 and 5.
void RegisterResultScenes();

}  // namespace dz
