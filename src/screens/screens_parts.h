// The game screens' part of the game state.
#pragma once

#include "platform/game_state.h"
#include "screens/news_log.h"
#include "screens/weapon_browser.h"

namespace dz {

struct ScreensParts {
  NewsState news;
  WeaponBrowserState weaponBrowser;
  // The sortie's greyed purchase commands have been explained.
  bool purchasesGreyTold = false;
  // First-game hints, each shown once: buy before choosing the country, and
  // manual units wait for orders.
  bool buyBeforeCountryTold = false;
  bool manualUnitsTold = false;
};

}  // namespace dz
