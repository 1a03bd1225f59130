// The records of one fight: CombatRecord (direct fire and a launched unit's
// strike, 80 bytes) and AreaFireRecord (area fire, 292 bytes). Both travel
// whole to the link partner, so they are byte images: alignment 1, the u16
// little-endian, every offset checked below. Records for display are
// checked with the validators here, since the guest receives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/le.h"

namespace dz {

constexpr int kFightMembers = 16;  // member places of a fight
constexpr int kAreaFireEntries = 7;  // centre, then directions SW..SE
constexpr uint8_t kAreaNoUnit = 255;
constexpr uint8_t kAreaOffMap = 255;

struct CombatRecord {
  uint8_t attacker;          // 0  unit index
  uint8_t defender;          // 1
  uint8_t attackerMembers;   // 2  before the fight
  uint8_t defenderMembers;   // 3
  int8_t attackerWeapon;     // 4  slot, -1 none
  int8_t defenderWeapon;     // 5  slot of the return fire, -1 cannot fire back
  uint8_t attackerBonus;     // 6  experience bonus
  uint8_t defenderBonus;     // 7
  uint8_t attackerHit;       // 8  percent, at least 1
  uint8_t defenderHit;       // 9  at least 1 when it fires, else 0
  uint8_t attackerSupport;   // 10 index + 1 of the supporter, 0 none
  uint8_t defenderSupport;   // 11
  uint8_t distance;          // 12
  uint8_t reserved13;        // 13 0
  u16le launcherWeapon;      // 14 a launched unit's strike: the launcher's weapon id
  uint8_t attackerBefore[kFightMembers];  // 16
  uint8_t attackerAfter[kFightMembers];   // 32
  uint8_t defenderBefore[kFightMembers];  // 48
  uint8_t defenderAfter[kFightMembers];   // 64
};
static_assert(std::is_standard_layout_v<CombatRecord> && std::is_trivially_copyable_v<CombatRecord>);
static_assert(sizeof(CombatRecord) == 80 && alignof(CombatRecord) == 1);
static_assert(offsetof(CombatRecord, attacker) == 0);
static_assert(offsetof(CombatRecord, defender) == 1);
static_assert(offsetof(CombatRecord, attackerMembers) == 2);
static_assert(offsetof(CombatRecord, defenderMembers) == 3);
static_assert(offsetof(CombatRecord, attackerWeapon) == 4);
static_assert(offsetof(CombatRecord, defenderWeapon) == 5);
static_assert(offsetof(CombatRecord, attackerBonus) == 6);
static_assert(offsetof(CombatRecord, defenderBonus) == 7);
static_assert(offsetof(CombatRecord, attackerHit) == 8);
static_assert(offsetof(CombatRecord, defenderHit) == 9);
static_assert(offsetof(CombatRecord, attackerSupport) == 10);
static_assert(offsetof(CombatRecord, defenderSupport) == 11);
static_assert(offsetof(CombatRecord, distance) == 12);
static_assert(offsetof(CombatRecord, reserved13) == 13);
static_assert(offsetof(CombatRecord, launcherWeapon) == 14);
static_assert(offsetof(CombatRecord, attackerBefore) == 16);
static_assert(offsetof(CombatRecord, attackerAfter) == 32);
static_assert(offsetof(CombatRecord, defenderBefore) == 48);
static_assert(offsetof(CombatRecord, defenderAfter) == 64);

struct AreaFireTarget {
  uint8_t unit;       // 0  index, 255 no unit
  uint8_t members;    // 1
  uint8_t x;          // 2  255 off the map
  uint8_t y;          // 3
  uint8_t hitChance;  // 4  0 = not attacked
  uint8_t bonus;      // 5  experience bonus
  uint8_t before[kFightMembers];  // 6
  uint8_t after[kFightMembers];   // 22
};
static_assert(std::is_standard_layout_v<AreaFireTarget>);
static_assert(sizeof(AreaFireTarget) == 38 && alignof(AreaFireTarget) == 1);
static_assert(offsetof(AreaFireTarget, members) == 1);
static_assert(offsetof(AreaFireTarget, x) == 2);
static_assert(offsetof(AreaFireTarget, y) == 3);
static_assert(offsetof(AreaFireTarget, hitChance) == 4);
static_assert(offsetof(AreaFireTarget, bonus) == 5);
static_assert(offsetof(AreaFireTarget, before) == 6);
static_assert(offsetof(AreaFireTarget, after) == 22);

struct AreaFireRecord {
  uint8_t attacker;         // 0  index, 255 none
  uint8_t attackerMembers;  // 1
  uint8_t targetX;          // 2
  uint8_t targetY;          // 3
  int8_t weapon;            // 4  slot, -1 a launched unit's own strike
  uint8_t six;              // 5  always 6
  uint8_t attackerBonus;    // 6
  uint8_t distance;         // 7  attacker to target
  uint8_t direction;        // 8  from the target toward the firer (SW 0 .. SE 5)
  uint8_t shots;            // 9
  uint8_t attackerStrength[kFightMembers];  // 10
  AreaFireTarget targets[kAreaFireEntries];  // 26: centre, SW, W, NW, NE, E, SE
};
static_assert(std::is_standard_layout_v<AreaFireRecord> && std::is_trivially_copyable_v<AreaFireRecord>);
static_assert(sizeof(AreaFireRecord) == 292 && alignof(AreaFireRecord) == 1);
static_assert(offsetof(AreaFireRecord, attackerMembers) == 1);
static_assert(offsetof(AreaFireRecord, targetX) == 2);
static_assert(offsetof(AreaFireRecord, targetY) == 3);
static_assert(offsetof(AreaFireRecord, weapon) == 4);
static_assert(offsetof(AreaFireRecord, six) == 5);
static_assert(offsetof(AreaFireRecord, attackerBonus) == 6);
static_assert(offsetof(AreaFireRecord, distance) == 7);
static_assert(offsetof(AreaFireRecord, direction) == 8);
static_assert(offsetof(AreaFireRecord, shots) == 9);
static_assert(offsetof(AreaFireRecord, attackerStrength) == 10);
static_assert(offsetof(AreaFireRecord, targets) == 26);
static_assert(offsetof(AreaFireRecord, targets) + 6 * sizeof(AreaFireTarget) == 254);

// Checks of a record that is to be shown or was received: unit indices
// below 200, weapon slots -1 to 4, members at most 16, coordinates on the
// 64 x 64 map or 255.
inline bool ValidFightUnit(uint8_t u) { return u < 200; }
inline bool ValidFightSlot(int8_t s) { return s >= -1 && s <= 4; }
inline bool ValidFightCoord(uint8_t c) { return c < 64 || c == 255; }

inline bool IsValidCombatRecord(const CombatRecord& r) {
  return ValidFightUnit(r.attacker) && ValidFightUnit(r.defender) && r.attackerMembers <= kFightMembers &&
         r.defenderMembers <= kFightMembers && ValidFightSlot(r.attackerWeapon) &&
         ValidFightSlot(r.defenderWeapon) && r.attackerSupport <= 200 && r.defenderSupport <= 200;
}

inline bool IsValidAreaFireRecord(const AreaFireRecord& r) {
  if (!(ValidFightUnit(r.attacker) || r.attacker == kAreaNoUnit)) return false;
  if (r.attackerMembers > kFightMembers || !ValidFightSlot(r.weapon) || r.direction > 5) return false;
  if (!ValidFightCoord(r.targetX) || !ValidFightCoord(r.targetY)) return false;
  for (const AreaFireTarget& t : r.targets) {
    if (!(ValidFightUnit(t.unit) || t.unit == kAreaNoUnit) || t.members > kFightMembers) return false;
    if (!ValidFightCoord(t.x) || !ValidFightCoord(t.y)) return false;
  }
  return true;
}

}  // namespace dz
