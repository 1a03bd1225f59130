// The command items of the main menu bar, every level walked.
#pragma once

#include <vector>

#include "shell/menu_defs.h"

namespace dz::test {

// Every item of the main menu that carries a command (no separators, no
// submenus), in no particular order.
inline std::vector<const MenuItemDef*> MenuCommandItems() {
  std::vector<const MenuItemDef*> out;
  std::vector<const MenuItemDef*> stack;
  for (const MenuItemDef& top : MainMenuDefinition()) stack.push_back(&top);
  while (!stack.empty()) {
    const MenuItemDef* d = stack.back();
    stack.pop_back();
    for (const MenuItemDef& s : d->submenu) stack.push_back(&s);
    if (!d->separator && d->submenu.empty() && d->id != 0) out.push_back(d);
  }
  return out;
}

}  // namespace dz::test
