// ArmyRecord: 64 bytes, army n at index n - 1; the four are stored as they
// stand in map and game files and in the shared block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/le.h"

namespace dz {

// Army status (byte 17), shown with strings 1890 to 1894.
enum ArmyStatus : uint8_t {
  kArmyNotDeployed = 0,
  kArmyActive = 1,
  kArmyDestroyed = 2,
  kArmyWithdrawn = 3,
  kArmySurrendered = 4,
};

struct ArmyRecord {
  uint8_t name[17];        // 0: Shift-JIS, zero-terminated
  uint8_t status;          // 17: ArmyStatus
  uint8_t commander;       // 18: 0 computer, 1 player 1, 2 player 2
  uint8_t ally;            // 19: 1 to 4, 0 none
  uint8_t reserved20[2];   // 20
  uint8_t liveUnits;       // 22: live deployed units (slots 0 to 39)
  uint8_t startUnits;      // 23: that number at the start of the game
  i32le funds;             // 24: at most 999999
  i32le fuel;              // 28
  i32le materials;         // 32
  i32le bonus;             // 36: added to the funds when the result is booked
  uint8_t reserved40[24];  // 40
};
static_assert(std::is_standard_layout_v<ArmyRecord> && std::is_trivially_copyable_v<ArmyRecord>);
static_assert(sizeof(ArmyRecord) == 64 && alignof(ArmyRecord) == 1);
static_assert(offsetof(ArmyRecord, name) == 0);
static_assert(offsetof(ArmyRecord, status) == 17);
static_assert(offsetof(ArmyRecord, commander) == 18);
static_assert(offsetof(ArmyRecord, ally) == 19);
static_assert(offsetof(ArmyRecord, reserved20) == 20);
static_assert(offsetof(ArmyRecord, liveUnits) == 22);
static_assert(offsetof(ArmyRecord, startUnits) == 23);
static_assert(offsetof(ArmyRecord, funds) == 24);
static_assert(offsetof(ArmyRecord, fuel) == 28);
static_assert(offsetof(ArmyRecord, materials) == 32);
static_assert(offsetof(ArmyRecord, bonus) == 36);
static_assert(offsetof(ArmyRecord, reserved40) == 40);

constexpr int kArmyRecordCount = 4;
constexpr int32_t kArmyStockMax = 999999;

// The one check of an army record read from a file: status 0 to 4,
// commander 0 to 2, ally 0 to 4 and a zero-terminated name (the map
// compiler writes at most 16 name bytes and the game never writes a name).
inline bool IsValidArmyRecord(const ArmyRecord& r) {
  if (r.status > kArmySurrendered || r.commander > 2 || r.ally > 4) return false;
  for (uint8_t c : r.name)
    if (c == 0) return true;
  return false;
}

}  // namespace dz
