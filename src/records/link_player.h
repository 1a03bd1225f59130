// LinkPlayerRecord: 37 bytes; a table of four, one per army, travels on the
// link and is part of network saves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/le.h"

namespace dz {

struct LinkPlayerRecord {
  uint8_t corpsName[16];   // 0: user corps header bytes 0-15
  uint8_t corpsStamp[6];   // 16: corps creation stamp (header bytes 32-37)
  uint8_t army;            // 22: 0 when none chosen yet
  uint8_t ally;            // 23: the army record's ally (0 without an army)
  uint8_t optionBits;      // 24: game settings byte 27
  uint8_t combatDisplay;   // 25: game settings byte 28
  uint8_t zero26[2];       // 26
  uint8_t playerId;        // 28: player id of the sender
  u32le armyDone;          // 29: this record's own value in the table
  uint8_t gameStamp[4];    // 33: the game start stamp kept in the corps header
};
static_assert(std::is_standard_layout_v<LinkPlayerRecord> && std::is_trivially_copyable_v<LinkPlayerRecord>);
static_assert(sizeof(LinkPlayerRecord) == 37 && alignof(LinkPlayerRecord) == 1);
static_assert(offsetof(LinkPlayerRecord, corpsName) == 0);
static_assert(offsetof(LinkPlayerRecord, corpsStamp) == 16);
static_assert(offsetof(LinkPlayerRecord, army) == 22);
static_assert(offsetof(LinkPlayerRecord, ally) == 23);
static_assert(offsetof(LinkPlayerRecord, optionBits) == 24);
static_assert(offsetof(LinkPlayerRecord, combatDisplay) == 25);
static_assert(offsetof(LinkPlayerRecord, zero26) == 26);
static_assert(offsetof(LinkPlayerRecord, playerId) == 28);
static_assert(offsetof(LinkPlayerRecord, armyDone) == 29);
static_assert(offsetof(LinkPlayerRecord, gameStamp) == 33);

constexpr int kLinkPlayerRecords = 4;

struct LinkPlayerTable {
  LinkPlayerRecord player[kLinkPlayerRecords];
};
static_assert(sizeof(LinkPlayerTable) == 148 && alignof(LinkPlayerTable) == 1);

}  // namespace dz
