// The records layer's part of the game state: the storage of the core
// tables that the shared block's directory points to.
#pragma once

#include "platform/game_state.h"
#include "records/shared_block.h"

namespace dz {

struct RecordsParts {
  TableStorage tables;
};

}  // namespace dz
