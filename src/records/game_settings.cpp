#include "records/game_settings.h"

#include "records/shared_block.h"

namespace dz {

int LinkMode() { return GameTableStorage().settings()->linkMode; }
void SetLinkMode(int mode) { GameTableStorage().settings()->linkMode = static_cast<uint8_t>(mode); }

bool IsValidArmyRecord(const ArmyRecord& r, int) {
  if (r.status > kArmySurrendered || r.commander > 2 || r.ally > 4) return false;
  for (uint8_t c : r.name)
    if (c == 0) return true;
  return false;
}

}  // namespace dz
