/*
 * Reads and writes one settings byte through the table directory, narrowing the int when set.
 */
#include "records/game_settings.h"

#include "records/shared_block.h"

namespace dz {

int LinkMode() { return GameTableStorage().settings()->linkMode; }
void SetLinkMode(int mode) { GameTableStorage().settings()->linkMode = static_cast<uint8_t>(mode); }

}  // namespace dz
