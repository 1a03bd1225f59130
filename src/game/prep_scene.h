// Scene 2: the preparation screen. The map with the overview at the top
// right and the status panel below it; the player runs the set-up steps
// (game mode, map, country, deployment, start) by clicking the status rows
// or with Space, scrolls the map, and gives the preparation screen's menu
// commands. Starting the game returns 3.
#pragma once

#include <memory>

#include "screens/setup_steps.h"

namespace dz::link {
struct SetupCodeActions;
}

namespace dz {

class CommandPanelServices;

// The preparation screen's command table: (menu, item) by command index.
bool SetupCommandPair(int index, int& menu, int& item);

struct PrepState {
  SetupContext ctx;
  int hovered = -1;  // the status row zone under the pointer
  // The tick of the last scroll repeat let through, once there is one.
  bool repeatTaken = false;
  uint32_t repeatTick = 0;
  void Reset() { *this = PrepState{}; }
};
PrepState& Prep();

// The whole scene: 3 to play, 0 to quit, 2 to enter it again after a lost
// link.
int RunGameSetupScene();
// Draws the whole screen: top strip, overview box, map, status panel.
void DrawSetupScreen();
// What the preparation screen's enable rule looks at.
struct SetupCommandFacts {
  uint8_t progress = 0;   // SetupProgressFlags
  bool sortied = false;   // the corps is on a sortie (header byte 63)
  int zoom = 0;
  int linkMode = 0;
};
// 0 when the pair may run, -1 when not.
int SetupCommandAllowed(const SetupCommandFacts& f, int menu, int item);
// The same from the live state.
int SetupCommandAllowed(int menu, int item);
// Runs a preparation-screen command index; false for one not built here.
bool ExecuteSetupCommand(int index);
// The link lamp at the bottom right (1: a set-up code is being served;
// 0: waiting for the partner's screen, or idle).
void DrawLinkStatusLamp(int active);
// The preparation scene's answers to the partner's set-up codes (the start
// together, a restart or reset, a map taken over, the lamp).
void InstallPrepSceneLinkActions(link::SetupCodeActions& a);
// Registers the scene as scene 2.
void RegisterPrepScene();

// ---- the unit command panel on the preparation map
// The services the preparation screen's unit command panel runs with (in a
// link game each change of a unit goes to the partners as its record).
std::unique_ptr<CommandPanelServices> MakeSetupPanelServices();

}  // namespace dz
