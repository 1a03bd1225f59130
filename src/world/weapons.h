// Weapon records (UNIT.RQA), the four work slots and the 48-entry weapon
// record cache.
//
// UNIT.RQA holds 256-byte records, record n at offset n * 256; record 0 is no
// weapon, ids start at 1. A weapon record is a byte image: alignment 1,
// little-endian u16 fields, layout checked below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/le.h"

namespace dz {

constexpr uint32_t kWeaponRecordSize = 256;
constexpr int kWeaponWorkSlotCount = 4;
constexpr int kWeaponCacheEntries = 48;
constexpr int kWeaponPackCount = 4;
constexpr int kWeaponMaxMembers = 16;
constexpr uint8_t kWeaponCacheScoreCap = 200;  // hits raise scores up to here
constexpr uint8_t kWeaponCacheHitBonus = 5;
constexpr uint8_t kWeaponCacheFillScore = 3;
// The catalogue file name, as the data directory holds it.
inline constexpr const char kWeaponFileName[] = "UNIT.RQA";
// File offset of record n.
constexpr uint32_t WeaponRecordOffset(uint32_t id) { return id * kWeaponRecordSize; }

// Weapon slot flag bits (bytes 86..90).
enum WeaponSlotFlags : uint8_t {
  kSlotNoCloseFire = 0x01,   // cannot fire at distance 1
  kSlotAmmoUncounted = 0x04, // ammunition not in ammoSum, skipped as second target
};

// One pack (168 + 10p).
struct WeaponPack {
  uint8_t ammo[5];          // +0 starting ammunition per weapon slot
  u16le fuel;               // +5 fuel capacity
  uint8_t moveCostAddend;   // +7 added to every step cost
  uint8_t tankValue;        // +8
  uint8_t ecm;              // +9 protection percent against guided kinds
};
static_assert(sizeof(WeaponPack) == 10 && alignof(WeaponPack) == 1);
static_assert(offsetof(WeaponPack, fuel) == 5 && offsetof(WeaponPack, ecm) == 9);

struct WeaponRecord {
  uint8_t name[24];             // 0   Shift-JIS
  uint8_t shortName[8];         // 24
  uint8_t typeIndex;            // 32  UnitTypeTable row
  uint8_t silhouetteMedium;     // 33
  u16le silhouetteLarge;        // 34
  uint8_t altitudeClass;        // 36  0..4
  uint8_t defence[4];           // 37  percent for altitude classes 1..4
  uint8_t slotName[5][8];       // 41
  uint8_t slotKind[5];          // 81
  uint8_t slotFlags[5];         // 86  WeaponSlotFlags
  uint8_t attack[5][8];         // 91  per weapon slot and target class
  uint8_t power[5];             // 131
  uint8_t shots[5];             // 136
  uint8_t reloadTime[5];        // 141
  uint8_t range[5];             // 146
  uint8_t members;              // 151 members of a full unit, at most 16
  uint8_t memberStrength;       // 152
  u16le price;                  // 153 price of one member / 10
  uint8_t reserved155[3];       // 155
  uint8_t cargoCapacity;        // 158 per member
  uint8_t size;                 // 159 capacity one unit takes aboard
  uint8_t sightDay;             // 160
  uint8_t sightNight;           // 161
  uint8_t fuelPrice;            // 162
  uint8_t supplySources;        // 163
  uint8_t carryClasses;         // 164
  uint8_t boardClasses;         // 165
  u16le weaponTypeMask;         // 166
  WeaponPack packs[4];          // 168
  u16le transformId;            // 208 weapon it transforms into, 0 none
  uint8_t reserved210;          // 210
  uint8_t developCost;          // 211 thousands; 0 = buyable
  uint8_t reserved212[10];      // 212
  uint8_t minutesPerHex;        // 222
  uint8_t roadCost;             // 223 0 = uses no roads
  uint8_t stepCost[32];         // 224 terrain codes 0..31, 0 impassable
};
static_assert(std::is_standard_layout_v<WeaponRecord> && std::is_trivially_copyable_v<WeaponRecord>);
static_assert(sizeof(WeaponRecord) == 256 && alignof(WeaponRecord) == 1);
static_assert(offsetof(WeaponRecord, typeIndex) == 32);
static_assert(offsetof(WeaponRecord, silhouetteLarge) == 34);
static_assert(offsetof(WeaponRecord, defence) == 37);
static_assert(offsetof(WeaponRecord, slotName) == 41);
static_assert(offsetof(WeaponRecord, slotKind) == 81);
static_assert(offsetof(WeaponRecord, slotFlags) == 86);
static_assert(offsetof(WeaponRecord, attack) == 91);
static_assert(offsetof(WeaponRecord, power) == 131);
static_assert(offsetof(WeaponRecord, shots) == 136);
static_assert(offsetof(WeaponRecord, reloadTime) == 141);
static_assert(offsetof(WeaponRecord, range) == 146);
static_assert(offsetof(WeaponRecord, members) == 151);
static_assert(offsetof(WeaponRecord, price) == 153);
static_assert(offsetof(WeaponRecord, cargoCapacity) == 158);
static_assert(offsetof(WeaponRecord, sightDay) == 160);
static_assert(offsetof(WeaponRecord, supplySources) == 163);
static_assert(offsetof(WeaponRecord, boardClasses) == 165);
static_assert(offsetof(WeaponRecord, weaponTypeMask) == 166);
static_assert(offsetof(WeaponRecord, packs) == 168);
static_assert(offsetof(WeaponRecord, packs) + 10 * 0 + 5 == 173);  // pack 0 fuel
static_assert(offsetof(WeaponRecord, packs) + 7 == 175);           // pack 0 addend
static_assert(offsetof(WeaponRecord, transformId) == 208);
static_assert(offsetof(WeaponRecord, developCost) == 211);
static_assert(offsetof(WeaponRecord, minutesPerHex) == 222);
static_assert(offsetof(WeaponRecord, roadCost) == 223);
static_assert(offsetof(WeaponRecord, stepCost) == 224);

// The four shared work slots: 0 acting unit, 1 the other side / helper,
// 2 the weapon chosen on a preparation screen, 3 alternate form / second.
struct WeaponWorkSlots {
  WeaponRecord slot[kWeaponWorkSlotCount];
};
static_assert(sizeof(WeaponWorkSlots) == 1024);

// Each side's ids last loaded into the slots (-1 = none).
struct WeaponSlotIds {
  int16_t id[kWeaponWorkSlotCount];
};

// Cache index entry: signed id (-1 free), score, zero byte.
struct WeaponCacheEntry {
  i16le id;
  uint8_t score;
  uint8_t zero;
};
static_assert(sizeof(WeaponCacheEntry) == 4 && alignof(WeaponCacheEntry) == 1);

struct WeaponCacheIndex {
  WeaponCacheEntry entry[kWeaponCacheEntries];
};
static_assert(sizeof(WeaponCacheIndex) == 192);

struct WeaponCacheData {
  WeaponRecord record[kWeaponCacheEntries];
};
static_assert(sizeof(WeaponCacheData) == 48 * 256);

// The cache: index (shared block directory entry 13) and data (entry 14).
struct WeaponRecordCache {
  WeaponCacheIndex index;
  WeaponCacheData data;
  // Every entry free: id -1, score 0.
  void Clear();
};

// Position of id in the first count entries, or -1; a hit at a score of
// 200 or less raises the score by 5.
int TouchCacheSlot(WeaponCacheIndex& index, int count, int id);
// The entry to fill next: the first free one; else the first of score 0,
// ageing every score by 1 until one reaches 0.
int PickCacheSlot(WeaponCacheIndex& index, int count);

}  // namespace dz

namespace dz {

struct WorldState;
enum class WorldSide : uint8_t;

// Loads weapon id into work slot 0..3 for a side. 0 when the slot holds the
// record; -1 when the id is outside the catalogue or UNIT.RQA is missing or
// short (the side's message 1796 / 2620 is shown; the slot, its current id
// and the cache are as they were).
int LoadWeaponRecord(WorldState& w, int id, int slot);      // game side
int LoadWeaponRecordMenu(WorldState& w, int id, int slot);  // preparation side
int LoadWeaponRecordForSide(WorldState& w, WorldSide side, int id, int slot);
void ResetWeaponSlots(WorldState& w);
void ResetWeaponSlotsMenu(WorldState& w);
// Copies weapon id into out through the cache without touching the work
// slots or the current ids; 0 or -1 (no message).
int PeekWeaponRecord(WorldState& w, int id, WeaponRecord& out);
// Sets weaponCount from the length of UNIT.RQA; the count, or -1.
int ProbeWeaponCatalogue(WorldState& w);

// The weapons the rules launch by kind (380, and 381 to 384 for the kind
// bytes 36 to 39): every catalogue must hold them.
constexpr int kLaunchedWeaponFirst = 380;
constexpr int kLaunchedWeaponLast = 384;
// The whole catalogue checked once, where it comes in (after the probe):
// it holds every weapon the rules name (weaponCount at least
// kLaunchedWeaponLast) and every record passes the weapon record check.
// 0; else -1 with weaponCount 0 and failedDataFile naming UNIT.RQA.
int CheckWeaponCatalogue(WorldState& w);

constexpr int kStringWeaponLoadGame = 1796;
constexpr int kStringWeaponLoadMenu = 2620;

}  // namespace dz
