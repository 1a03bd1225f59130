// A small menu for the shell tests, used only while the game's own menu
// definition is not linked in (weak: the game's definitions win).
#include "shell/menu_defs.h"

namespace dz {

__attribute__((weak)) const std::vector<MenuItemDef>& MainMenuDefinition() {
  static const std::vector<MenuItemDef> menu = {
      {0, "ファイル(&F)", "&File", "", {
          {32858, "ファイル...", "&File...", "", {}, false},
          {0, "", "", "", {}, true},
          {57603, "ゲーム保存...", "&Save...", "Ctrl+S", {}, false},
          {57665, "ゲーム終了", "E&xit", "", {}, false},
      }, false},
      {0, "表示(&V)", "&View", "", {
          {32771, "基本サイズに戻す", "&Natural Size (640x400)", "", {}, false},
          {32860, "ゲームスピード...", "&Game speed...", "", {}, false},
          {32776, "ヘックス枠", "&Hex lines", "", {}, false},
      }, false},
  };
  return menu;
}

__attribute__((weak)) const std::vector<MenuItemDef>& GameModePopupDefinition() {
  static const std::vector<MenuItemDef> menu;
  return menu;
}

__attribute__((weak)) MenuUpdate QueryMenuUpdate(int id) {
  MenuUpdate u;
  if (id == 57603) u.enabled = false;  // as on the preparation screen
  if (id == 32776) u.checked = true;
  return u;
}

}  // namespace dz
