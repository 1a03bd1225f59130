// The user corps file: a 256-byte header followed by 100 unit records of
// 32 bytes (3456 bytes in all). Byte records, alignment 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/le.h"

namespace dz {

constexpr int kUserUnitCount = 100;
constexpr int kPurchasableWeapons = 80;

struct UserCorpsHeader {
  uint8_t corpsName[16];      // 0  empty (first byte 0) marks an unused slot
  uint8_t userName[16];       // 16
  uint8_t creationStamp[6];   // 32 year%100, month, day, hour, minute, 0
  u16le zero38;               // 38
  i32le funds;                // 40 at most 999999
  i32le fuel;                 // 44
  i32le materials;            // 48
  u16le lastSerial;           // 52 last production serial issued
  uint8_t sortieStamp[4];     // 54 game start stamp while sortied
  uint8_t unused58[4];        // 58
  uint8_t weaponType;         // 62 0..3
  uint8_t sortieArmy;         // 63 1..4 while sortied, 0 waiting
  uint8_t sortieMapName[16];  // 64 map name while sortied
  uint8_t weaponTypeName[16]; // 80
  u16le purchasable[kPurchasableWeapons];  // 96 weapon numbers, 0 free
};
static_assert(std::is_standard_layout_v<UserCorpsHeader> && std::is_trivially_copyable_v<UserCorpsHeader>);
static_assert(sizeof(UserCorpsHeader) == 256 && alignof(UserCorpsHeader) == 1);
static_assert(offsetof(UserCorpsHeader, userName) == 16);
static_assert(offsetof(UserCorpsHeader, creationStamp) == 32);
static_assert(offsetof(UserCorpsHeader, funds) == 40);
static_assert(offsetof(UserCorpsHeader, fuel) == 44);
static_assert(offsetof(UserCorpsHeader, materials) == 48);
static_assert(offsetof(UserCorpsHeader, lastSerial) == 52);
static_assert(offsetof(UserCorpsHeader, sortieStamp) == 54);
static_assert(offsetof(UserCorpsHeader, weaponType) == 62);
static_assert(offsetof(UserCorpsHeader, sortieArmy) == 63);
static_assert(offsetof(UserCorpsHeader, sortieMapName) == 64);
static_assert(offsetof(UserCorpsHeader, weaponTypeName) == 80);
static_assert(offsetof(UserCorpsHeader, purchasable) == 96);

struct UserUnitRecord {
  uint8_t name[16];        // 0
  u16le weaponId;          // 16 record of UNIT.RQA; 0 marks an empty record
  uint8_t members;         // 18
  uint8_t strength;        // 19 total strength
  u16le fuel;              // 20
  uint8_t experience;      // 22 0..250
  uint8_t sorties;         // 23
  u16le serial;            // 24 production serial
  uint8_t pack;            // 26 0..3
  uint8_t zero27[3];       // 27
  uint8_t deployedRef;     // 30 unit reference (index+1) when deployed, else 0
  uint8_t check;           // 31 sum of bytes 0..30 modulo 256
};
static_assert(std::is_standard_layout_v<UserUnitRecord> && std::is_trivially_copyable_v<UserUnitRecord>);
static_assert(sizeof(UserUnitRecord) == 32 && alignof(UserUnitRecord) == 1);
static_assert(offsetof(UserUnitRecord, weaponId) == 16);
static_assert(offsetof(UserUnitRecord, members) == 18);
static_assert(offsetof(UserUnitRecord, fuel) == 20);
static_assert(offsetof(UserUnitRecord, experience) == 22);
static_assert(offsetof(UserUnitRecord, serial) == 24);
static_assert(offsetof(UserUnitRecord, pack) == 26);
static_assert(offsetof(UserUnitRecord, deployedRef) == 30);
static_assert(offsetof(UserUnitRecord, check) == 31);

constexpr uint32_t kUserCorpsFileSize = 256 + 32 * kUserUnitCount;  // 3456
static_assert(kUserCorpsFileSize == 3456);
constexpr uint32_t UserUnitOffset(int n) { return 256u + 32u * static_cast<uint32_t>(n); }

inline uint8_t UserUnitSum(const UserUnitRecord& r) {
  const auto* b = reinterpret_cast<const uint8_t*>(&r);
  unsigned s = 0;
  for (int i = 0; i < 31; ++i) s += b[i];
  return static_cast<uint8_t>(s);
}
inline bool UserUnitChecksumBad(const UserUnitRecord& r) { return r.check != UserUnitSum(r); }
inline void SetUserUnitChecksum(UserUnitRecord& r) { r.check = UserUnitSum(r); }

// The corps identity: name (16) and creation stamp (6).
inline bool SameCorpsIdentity(const UserCorpsHeader& h, const uint8_t name[16], const uint8_t stamp[6]) {
  return std::memcmp(h.corpsName, name, 16) == 0 && std::memcmp(h.creationStamp, stamp, 6) == 0;
}

}  // namespace dz
