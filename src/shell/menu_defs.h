// The main menu (resource 128) and the game-mode popup (500) as data, so
// that the Qt shell can build its menu bar from them and the game's update
// handlers can answer for each command without any toolkit code.
#pragma once

#include <string>
#include <vector>

namespace dz {

struct MenuItemDef {
  int id = 0;               // command id; 0 for a separator or a submenu
  std::string labelJa;      // UTF-8, with '&' marking the access key
  std::string labelEn;
  std::string accelerator;  // e.g. "Ctrl+S", empty for none
  std::vector<MenuItemDef> submenu;
  bool separator = false;
};

struct MenuUpdate {
  bool enabled = true;
  bool checked = false;
  bool visible = true;
  std::string labelOverride;  // non-empty: the item shows this UTF-8 text
};

// Top-level menus of the main menu bar, in order.
const std::vector<MenuItemDef>& MainMenuDefinition();
// The game-mode popup menu (standard game, create, join).
const std::vector<MenuItemDef>& GameModePopupDefinition();

// Asked at idle for every item shown; answers from the update handlers.
MenuUpdate QueryMenuUpdate(int id);

}  // namespace dz
