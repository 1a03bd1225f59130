// The main menu (resource 128) and the game-mode popup (500) as data, so
// that the Qt shell can build its menu bar from them and the game's update
// handlers can answer for each command without any toolkit code.
#pragma once

#include <string>
#include <vector>

namespace dz {

struct MenuItemDef {
  // Command id; 0 for a separator. A submenu carries 0 (its state follows
  // its items) or one of the MenuStateId values below, whose
  // QueryMenuUpdate answer enables or greys the whole submenu.
  int id = 0;
  std::string labelJa;      // UTF-8, with '&' marking the access key
  std::string labelEn;
  std::string accelerator;  // e.g. "Ctrl+S", empty for none
  std::vector<MenuItemDef> submenu;
  bool separator = false;
  // A toggle: the item shows its check box (empty while off) from the
  // first time its menu opens.
  bool checkable = false;
};

struct MenuUpdate {
  bool enabled = true;
  bool checked = false;
  bool visible = true;
  std::string labelOverride;  // non-empty: the item shows this UTF-8 text
};

// Ids of the popups and submenus whose state the update handlers set by
// position (they are no commands and are never delivered).
enum MenuStateId : int {
  kMenuStateNewGame = 1,      // 新規ゲーム, position 0 of the first popup
  kMenuStateSize = 2,         // SIZE, position 0 of 表示
  kMenuStateViewScreen = 3,   // ビュー画面, position 2 of 表示
  kMenuStateBattleMode = 4,   // 戦闘モード, position 3 of 表示
  kMenuStateArmyPopup = 5,    // 軍管理, position 3 of the menu bar
  kMenuStateInfoPopup = 6,    // 情報, position 2 of the menu bar
  kMenuStateChatPopup = 7,    // 伝言, position 5 of the menu bar
  kMenuStateNews = 8,         // NEWS, position 9 of 情報
  kMenuStateOrganize = 9,     // 部隊編成, position 0 of 軍管理
};

// Top-level menus of the main menu bar, in order. An item whose label is
// empty in one language is absent from that language's menu.
const std::vector<MenuItemDef>& MainMenuDefinition();
// The game-mode popup menu (standard game, create, join).
const std::vector<MenuItemDef>& GameModePopupDefinition();

// Asked at idle for every item shown; answers from the update handlers.

}  // namespace dz
