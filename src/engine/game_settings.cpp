/*
 * Checks that an army record's codes are in range and its name zero-terminated.
 */
#include "engine/game_settings.h"

namespace dz {

bool IsValidArmyRecord(const ArmyRecord& r, int) {
  if (r.status > kArmySurrendered || r.commander > 2 || r.ally > 4) return false;
  for (uint8_t c : r.name)
    if (c == 0) return true;
  return false;
}

}  // namespace dz
