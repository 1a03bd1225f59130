// The view's menu command and update handlers. Most commands only record
// an index for the active screen (its loop runs the command at a point
// where it expects to be interrupted); the sound, music and message-speed
// switches, the game speed dialog and the game-mode popup act at once.
#pragma once

#include <cstdint>
#include <functional>

#include "shell/menu_defs.h"

namespace dz {

struct GameSettings;

// ActiveScreenKind values.
constexpr int kScreenKindSetup = 1;  // the preparation screen's loop runs
constexpr int kScreenKindGame = 2;   // the game screen's loop runs

// Table sizes of the two screens' command tables.
constexpr int kGameCommandCount = 34;
constexpr int kSetupCommandCount = 37;

// The values shared between the handlers and the screen loops. All are
// read and written on the UI thread only.
struct MenuRoutingState {
  int32_t ActiveScreenKind = 0;     // set by the scene loops
  int32_t GameCommandIndex = -1;    // waiting game-screen command, -1 none
  int32_t SetupCommandIndex = -1;   // waiting preparation-screen command
  int32_t MenuCommandPending = 0;   // 1: storing commands are greyed
  // Remembered grey states (2: neither, so the first update redraws).
  uint8_t armyPopupGrey = 2;        // 軍管理
  uint8_t infoPopupsGrey = 2;       // 情報 and 伝言
  int menuBarRedraws = 0;           // DrawMenuBar calls (for tests)

  void Reset() { *this = MenuRoutingState{}; }
};
MenuRoutingState& MenuRouting();
// InputWakeFlag: raised by the storing handlers so that an idling input
// wait returns at once; the wait that sees it clears it. It is the input
// waits' own flag.
int& InputWakeFlag();

// What the handlers need of other subsystems. Unset entries fall back to
// the defaults named.
struct MenuRoutingHooks {
  // The screens' enable rules by screen kind: 0 when the command of that
  // table index may run (IsMenuCommandDisabled, WindowsCommandAllowedInSetup).
  // Unset: every index is allowed.
  std::function<int(int index)> gameCommandDisabled;
  std::function<int(int index)> setupCommandDisabled;
  // A connected link on the partner side (connected and not master).
  // Unset: false.
  std::function<bool()> linkPartnerSide;
  // Tells the partner the new game speed (SendGameSpeed). Unset: nothing.
  std::function<void(int speed)> sendGameSpeed;
  // Shows a message box on the map screen with a string id's text.
  // Unset: MapShowMessageBox.
  std::function<void(int stringId)> mapMessage;
  // Redraws the menu bar after a popup changed state. Unset: nothing.
  std::function<void()> drawMenuBar;
  // The GameSettings record the switches work on. Unset: the directory's.
  GameSettings* settings = nullptr;

  void Reset() { *this = MenuRoutingHooks{}; }
};
MenuRoutingHooks& MenuRoutingHooksRef();

// Registers a screen's enable rule (kind 1 preparation, 2 game); a null
// function removes it.
void RegisterMenuEnableRule(int screenKind, std::function<int(int index)> disabled);

// The command handler: runs the command when its update handler enables
// it (a disabled command is never delivered). Returns whether it ran.
bool OnMenuCommand(int id);

// Connects OnMenuCommand to the application's command hook and drops the
// pending indexes after a lost link.
void InstallCommandRouting();

// The view's game type field (GameTypeChoice): 0 standard, 1 create, 2 join.
int GameTypeChoice();

// Clears the menu routing state (indexes, flags, remembered states).
void ResetMenuRouting();

// A storing command's indexes, for the screens and tests: -1 where the
// command has none for that screen.
struct StoringCommandInfo {
  int id;
  int gameIndex;
  int setupIndex;
  bool wake;
};
// The storing command of id, or null.
const StoringCommandInfo* FindStoringCommand(int id);

}  // namespace dz
