// The view's menu command and update handlers. Most commands only record
// an index for the active screen (its loop runs the command at a point
// where it expects to be interrupted); the sound, music and message-speed
// switches, the game speed dialog and the game-mode popup act at once.
#pragma once

#include <cstdint>

#include "shell/menu_defs.h"
#include "shell/shell_state.h"

namespace dz {

struct GameSettings;

// ActiveScreenKind values.
constexpr int kScreenKindSetup = 1;  // the preparation screen's loop runs
constexpr int kScreenKindGame = 2;   // the game screen's loop runs

// Table sizes of the two screens' command tables.
constexpr int kGameCommandCount = 34;
constexpr int kSetupCommandCount = 39;  // 37 and 38: modem settings, phone book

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
  // The GameSettings record the switches work on; null: the core tables'.
  GameSettings* settings = nullptr;

  // Clears the indexes, flags and remembered states; the record stays.
  void Reset() {
    GameSettings* keep = settings;
    *this = MenuRoutingState{};
    settings = keep;
  }
};
MenuRoutingState& MenuRouting();
// The update handler of a command or submenu id: enabled and checked.
MenuUpdate QueryMenuUpdate(int id);

// The command handler: runs the command when its update handler enables
// it (a disabled command is never delivered). Returns whether it ran.
bool OnMenuCommand(int id);

// Drops the pending command index of both screens (after a lost link).
void DropPendingMenuCommands();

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
