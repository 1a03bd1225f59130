// The game screens' part of the game state.
#pragma once

#include "platform/game_state.h"
#include "screens/news_log.h"

namespace dz {

struct ScreensParts {
  NewsState news;
};

}  // namespace dz
