// The world tables of one game: unit records, the three map layers, the
// unit-type and land-type catalogues (MARK.RQA, LANDTYPE.RQA), the city
// table, the deployment zones and the army masks.
//
// Every record here is a byte image (file and wire format): standard layout,
// alignment 1, little-endian multi-byte fields, sizes and offsets checked
// below. Code reads and writes these tables in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/le.h"

namespace dz {

// ---------------------------------------------------------------------------
// Sizes

constexpr int kMapWidth = 64;
constexpr int kMapHeight = 64;
constexpr int kMapCells = kMapWidth * kMapHeight;  // 4096
constexpr int kUnitCount = 200;
constexpr int kUnitsPerArmy = 50;
constexpr int kDeployedPerArmy = 40;  // indices 50(n-1)..50(n-1)+39
constexpr int kArmyCount = 4;
constexpr int kUnitTypeCount = 60;
constexpr int kUnitTypeRows = 64;  // tables indexed by type allow 64 rows
constexpr int kLandTypeCount = 64;
constexpr int kCityMax = 384;
constexpr int kCargoSlots = 5;
constexpr int kWeaponSlotsPerUnit = 5;
constexpr uint8_t kOffMap = 255;  // x and y of a unit that stands on no cell
constexpr int kHeadquartersType = 55;

constexpr uint32_t kUnitTypeFileSize = 3840;  // MARK.RQA
constexpr uint32_t kLandTypeFileSize = 1024;  // LANDTYPE.RQA

// ---------------------------------------------------------------------------
// Army numbers and masks

// Army number 0..4 to its one-bit mask (0 -> 0, n -> 1 << (n-1)).
constexpr uint8_t kArmyBitTable[5] = {0, 1, 2, 4, 8};
constexpr uint8_t ArmyBit(int army) {
  return (army >= 1 && army <= 4) ? kArmyBitTable[army] : 0;
}
// First unit index owned by army n (1..4).
constexpr int ArmyFirstUnit(int army) { return kUnitsPerArmy * (army - 1); }
// Deployed-unit slots are the first 40 of each army's 50.
constexpr bool IsDeployedSlot(int index) { return index % kUnitsPerArmy < kDeployedPerArmy; }

// Entry n: army n's own bit plus the bit of its ally (0 = none).
struct ArmyFriendMasks {
  uint8_t mask[5];
};
static_assert(sizeof(ArmyFriendMasks) == 5);

// Builds the masks from each army's ally (allyOf[n] for armies 1..4, 0 none;
// allyOf[0] is ignored). Ally numbers outside 1..4 count as none.
void BuildArmyFriendMasks(ArmyFriendMasks& out, const uint8_t allyOf[5]);

// ---------------------------------------------------------------------------
// Unit references: index + 1 in one byte.

constexpr uint8_t kRefNone = 0;     // carrier, cargo: none
constexpr uint8_t kRefHex = 0;      // target, destUnit: the order names a hex
constexpr uint8_t kRefNothing = 255;  // target, destUnit: nothing

constexpr uint8_t UnitRefOf(int index) { return static_cast<uint8_t>(index + 1); }
// Index 0..199 of a reference byte, or -1 for 0, 255 and values above 200.
constexpr int UnitIndexOfRef(uint8_t ref) {
  return (ref >= 1 && ref <= kUnitCount) ? ref - 1 : -1;
}

// ---------------------------------------------------------------------------
// UnitRecord: 88 bytes.

enum UnitFlagBits : uint8_t {
  kUnitAirborne = 0x01,
  kUnitAutomatic = 0x02,
};

enum UnitAction : uint8_t {
  kActionNone = 0,
  kActionResupply = 1,
  kActionCapture = 2,
  kActionDisembark = 3,
  kActionBoard = 4,
  kActionUnload = 5,
  kActionTransform = 6,
  kActionEngage = 7,
};

struct UnitRecord {
  uint8_t name[16];         // 0  Shift-JIS, zero or blank padded
  uint8_t x;                // 16 0..63, 255 off the map
  uint8_t y;                // 17
  uint8_t army;             // 18 1..4, 0 free slot
  u16le weaponId;           // 19 record number in UNIT.RQA
  u16le altWeaponId;        // 21 transform target, 0 none
  uint8_t members;          // 23 0 = destroyed / free
  uint8_t typeIndex;        // 24 UnitTypeTable row
  uint8_t moveBits;         // 25 copy of type byte 36
  uint8_t sightDay;         // 26 low 4 bits radius
  uint8_t sightNight;       // 27
  uint8_t seenBy;           // 28 low nibble now, high nibble previous pass
  uint8_t unitFlags;        // 29 UnitFlagBits
  uint8_t strength;         // 30
  uint8_t maxStrength;      // 31 members x strength per member, mod 256
  u16le fuel;               // 32
  u16le maxFuel;            // 34
  uint8_t experience;       // 36 0..250
  uint8_t sorties;          // 37 (launched unit: launcher's weapon slot)
  u16le serial;             // 38 (launched unit: launcher's weaponId)
  uint8_t moveWait;         // 40
  uint8_t decideWait;       // 41
  uint8_t actionWait;       // 42
  uint8_t reserved43[5];    // 43
  uint8_t carrier;          // 48 reference of the carrier, 0 none
  uint8_t carryClasses;     // 49 weapon byte 164
  uint8_t freeCapacity;     // 50
  uint8_t cargo[5];         // 51 references, 0 empty, no gaps
  uint8_t pack;             // 56 0..3
  uint8_t ammoSum;          // 57 capped at 250
  uint8_t ammo[5];          // 58
  uint8_t reload[5];        // 63
  uint8_t action;           // 68 UnitAction
  uint8_t supplyMode;       // 69 0..3
  uint8_t combatMode;       // 70 0..3
  uint8_t captureMode;      // 71 0..3
  uint8_t aiModeSet;        // 72
  uint8_t aiMode;           // 73
  uint8_t orderKind;        // 74 0..7
  uint8_t target;           // 75 reference, 0 hex, 255 none
  uint8_t targetX;          // 76
  uint8_t targetY;          // 77
  uint8_t destKind;         // 78 0..18
  uint8_t destUnit;         // 79 reference, 0 hex, 255 none
  uint8_t destX;            // 80
  uint8_t destY;            // 81
  uint8_t RouteSteps[6];    // 82 three (x, y) pairs, 255 ends

  bool InUse() const { return members != 0; }
  // Standing on a map cell (not carried, not unplaced).
  bool OnMap() const { return x < kMapWidth && y < kMapHeight; }
  // Bytes 16-17 as one word: y * 256 + x.
  uint16_t PackedHex() const { return static_cast<uint16_t>(y * 256 + x); }
  int CellIndex() const { return y * kMapWidth + x; }
};
static_assert(std::is_standard_layout_v<UnitRecord> && std::is_trivially_copyable_v<UnitRecord>);
static_assert(sizeof(UnitRecord) == 88 && alignof(UnitRecord) == 1);
static_assert(offsetof(UnitRecord, x) == 16);
static_assert(offsetof(UnitRecord, army) == 18);
static_assert(offsetof(UnitRecord, weaponId) == 19);
static_assert(offsetof(UnitRecord, altWeaponId) == 21);
static_assert(offsetof(UnitRecord, members) == 23);
static_assert(offsetof(UnitRecord, seenBy) == 28);
static_assert(offsetof(UnitRecord, fuel) == 32);
static_assert(offsetof(UnitRecord, maxFuel) == 34);
static_assert(offsetof(UnitRecord, serial) == 38);
static_assert(offsetof(UnitRecord, moveWait) == 40);
static_assert(offsetof(UnitRecord, carrier) == 48);
static_assert(offsetof(UnitRecord, cargo) == 51);
static_assert(offsetof(UnitRecord, pack) == 56);
static_assert(offsetof(UnitRecord, ammo) == 58);
static_assert(offsetof(UnitRecord, reload) == 63);
static_assert(offsetof(UnitRecord, action) == 68);
static_assert(offsetof(UnitRecord, target) == 75);
static_assert(offsetof(UnitRecord, destKind) == 78);
static_assert(offsetof(UnitRecord, destY) == 81);
static_assert(offsetof(UnitRecord, RouteSteps) == 82);

struct UnitTable {
  UnitRecord units[kUnitCount];
};
static_assert(sizeof(UnitTable) == 200 * 88);

// ---------------------------------------------------------------------------
// MapGrid: terrain, flags, sight; cell index y * 64 + x.

enum TerrainBits : uint8_t {
  kTerrainCodeMask = 0x3F,
  kTerrainRoad = 0x40,
  kTerrainComposed = 0x80,
};
enum FlagBits : uint8_t {
  kFlagArmyMask = 0x0F,
  kFlagFog = 0x10,
  kFlagHighlight = 0x20,
  kFlagShown = 0x40,
  kFlagRedraw = 0x80,
};
constexpr uint8_t kSightArmyMask = 0x0F;

constexpr int kFirstCityCode = 24;   // 24 + 8 x owner + type
constexpr int kFirstOwnedCityCode = 32;
constexpr int CityCode(int owner, int type) { return kFirstCityCode + 8 * owner + type; }
constexpr int CityOwnerOfCode(int code) { return code >= kFirstCityCode ? (code >> 3) - 3 : 0; }
constexpr int CityTypeOfCode(int code) { return code & 7; }

struct MapGrid {
  uint8_t terrain[kMapCells];
  uint8_t flags[kMapCells];
  uint8_t sight[kMapCells];
};
static_assert(sizeof(MapGrid) == 3 * 4096 && alignof(MapGrid) == 1);
static_assert(offsetof(MapGrid, flags) == 4096 && offsetof(MapGrid, sight) == 8192);

constexpr int CellIndex(int x, int y) { return y * kMapWidth + x; }
constexpr bool OnMapXY(int x, int y) { return x >= 0 && x < kMapWidth && y >= 0 && y < kMapHeight; }

// ---------------------------------------------------------------------------
// UnitTypeTable (MARK.RQA): 60 records of 64 bytes, no header.

enum UnitTypeAbility : uint8_t {
  kTypeStealth = 0x01,
  kTypeSubmarine = 0x02,
  kTypeCamouflage = 0x04,
  kTypeSupportFire = 0x08,
  kTypeGroundRecon = 0x10,
  kTypeSubDetection = 0x20,
  kTypeCaptures = 0x40,
  kTypeNoCommands = 0x80,
};

struct UnitTypeRecord {
  uint8_t icon[32];        // 0  16x16 one-bit, two bytes a row
  uint8_t classLetter;     // 32 'D', 'm', 'B', ... '-' unused row
  uint8_t secondLetter;    // 33 'g', 'Q'
  uint8_t targetClass;     // 34 0..7
  uint8_t silhouette;      // 35 small battle-scene picture
  int8_t moveBits;         // 36 copied to UnitRecord::moveBits; negative = skipped row
  uint8_t abilityFlags;    // 37 UnitTypeAbility
  uint8_t aiBits;          // 38 computer-player mode bits
  uint8_t modeBits;        // 39 default order-mode bits
  uint8_t reserved40[8];   // 40
  uint8_t name[16];        // 48 Shift-JIS
};
static_assert(std::is_standard_layout_v<UnitTypeRecord>);
static_assert(sizeof(UnitTypeRecord) == 64 && alignof(UnitTypeRecord) == 1);
static_assert(offsetof(UnitTypeRecord, classLetter) == 32);
static_assert(offsetof(UnitTypeRecord, moveBits) == 36);
static_assert(offsetof(UnitTypeRecord, abilityFlags) == 37);
static_assert(offsetof(UnitTypeRecord, modeBits) == 39);
static_assert(offsetof(UnitTypeRecord, name) == 48);

struct UnitTypeTable {
  UnitTypeRecord rows[kUnitTypeCount];
};
static_assert(sizeof(UnitTypeTable) == kUnitTypeFileSize);

// ---------------------------------------------------------------------------
// LandTypeTable (LANDTYPE.RQA): 64 records of 16 bytes, one per terrain code.

struct LandTypeRecord {
  uint8_t name[8];         // 0  Shift-JIS
  uint8_t baseBits;        // 8  bits 0-1 air bases, 2-3 sea bases
  uint8_t supplyClasses;   // 9  low nibble fuel+ammo, high nibble all services
  uint8_t captureResources;  // 10 1 funds, 2 fuel, 4 materials
  uint8_t reserved11[3];   // 11
  uint8_t camouflageLimit;   // 14 detection limit of camouflaged units
  uint8_t defencePercent;  // 15
};
static_assert(std::is_standard_layout_v<LandTypeRecord>);
static_assert(sizeof(LandTypeRecord) == 16 && alignof(LandTypeRecord) == 1);
static_assert(offsetof(LandTypeRecord, baseBits) == 8);
static_assert(offsetof(LandTypeRecord, captureResources) == 10);
static_assert(offsetof(LandTypeRecord, camouflageLimit) == 14);
static_assert(offsetof(LandTypeRecord, defencePercent) == 15);

// The base bits of a land type: air bases, sea bases.
constexpr uint8_t kLandAirBaseBits = 0x03;
constexpr uint8_t kLandSeaBaseBits = 0x0C;

struct LandTypeTable {
  LandTypeRecord rows[kLandTypeCount];
};
static_assert(sizeof(LandTypeTable) == kLandTypeFileSize);

// ---------------------------------------------------------------------------
// CityTable: up to 384 entries of 4 bytes; code 0 ends it, a full table has
// no terminator.

struct CityEntry {
  uint8_t code;   // 0 terrain code 24..63; 0 ends the table
  uint8_t x;      // 1
  uint8_t y;      // 2
  uint8_t stock;  // 3 paid out (x10) by the first capture
};
static_assert(sizeof(CityEntry) == 4 && alignof(CityEntry) == 1);
static_assert(offsetof(CityEntry, stock) == 3);

struct CityTable {
  CityEntry entries[kCityMax];
};
static_assert(sizeof(CityTable) == 1536);

// Stock a fresh city of type 0..7 holds.
constexpr uint8_t CityStockForType(int type) {
  return type == 0 ? 150 : type == 1 ? 50 : type == 2 ? 10 : 100;
}

// Clears the table and lists every cell of code 24 or more in cell order,
// stopping after 384 entries.
void BuildFacilityList(CityTable& cities, const MapGrid& map);
// Index of the entry at (x, y), or -1.
int FindCity(const CityTable& cities, int x, int y);

// ---------------------------------------------------------------------------
// DeployZoneTable: one byte per cell; bit n-1 = unit zone of army n,
// bit n+3 = its facility zone.

struct DeployZoneTable {
  uint8_t cells[kMapCells];
};
static_assert(sizeof(DeployZoneTable) == 4096);

constexpr uint8_t DeployUnitZoneBit(int army) { return ArmyBit(army); }
constexpr uint8_t DeployFacilityZoneBit(int army) {
  return static_cast<uint8_t>(ArmyBit(army) << 4);
}

// ---------------------------------------------------------------------------
// Order-mode defaults from a unit type's byte 39.

void SetDefaultOrderModes(UnitRecord& unit, const UnitTypeRecord& type);

}  // namespace dz
