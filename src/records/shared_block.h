// The shared game block: the 512 KB hand-over area between the scenes. It
// carries the tag "RQ" at 0x1F00 and, at 0x1F20, the directory of the 16
// core tables (which live in fixed storage of their own); fixed regions of
// it carry lists and images between screens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "records/game_settings.h"

namespace dz {

constexpr size_t kBlockListRegion = 0x1000;      // lists, hand-over queue, result kind
constexpr size_t kBlockQueueFlags = 0x10C8;      // the hand-over queue's flag bytes
constexpr size_t kBlockCannedChat = 0x1400;      // 768 bytes, 48-byte entries
constexpr size_t kBlockTagOffset = 0x1F00;       // "RQ"
constexpr size_t kBlockDirectoryOffset = 0x1F20; // 16 table addresses
constexpr size_t kBlockImageArea = 0x8000;       // image and section buffers
constexpr size_t kBlockSize = 0x80000;

constexpr int kTableDirectoryEntries = 16;
enum TableIndex : int {
  kTableGameSettings = 0,
  kTableSpare = 1,
  kTableHexTiles = 2,
  kTableUnitTypes = 3,
  kTableLandTypes = 4,
  kTableCities = 5,
  kTableNewsLog = 6,
  kTableUnits = 7,
  kTableCorpsHeader = 8,
  kTableChatBuffer = 9,
  kTableGameHeader = 10,
  kTableArmies = 11,
  kTableMapGrid = 12,
  kTableWeaponCacheIndex = 13,
  kTableWeaponCacheData = 14,
  kTableModemLineBuffer = 15,
};
// The size in bytes of each directory table.
extern const size_t kTableSizes[kTableDirectoryEntries];

// The addresses of the 16 tables in directory order.
struct TableDirectory {
  uint8_t* entry[kTableDirectoryEntries] = {};

  GameSettings* settings() const { return reinterpret_cast<GameSettings*>(entry[kTableGameSettings]); }
  ArmyRecord* armies() const { return reinterpret_cast<ArmyRecord*>(entry[kTableArmies]); }
};
static_assert(kBlockDirectoryOffset + sizeof(TableDirectory) <= kBlockImageArea);

// The tables the directory points to. Each starts as storage of its own
// of the size above; a subsystem that keeps one of these tables itself
// sets its entry here before the scene loop writes the directory.
struct OwnTables {

  alignas(16) uint8_t settings[48];
  alignas(16) uint8_t spare[10240];
  alignas(16) uint8_t hexTiles[49408];
  alignas(16) uint8_t unitTypes[60 * 64];
  alignas(16) uint8_t landTypes[64 * 16];
  alignas(16) uint8_t cities[384 * 4];
  alignas(16) uint8_t newsLog[512 * 14];
  alignas(16) uint8_t units[200 * 88];
  alignas(16) uint8_t corpsHeader[256];
  alignas(16) uint8_t chat[512];
  alignas(16) uint8_t gameHeader[256];
  alignas(16) uint8_t armies[4 * 64];
  alignas(16) uint8_t mapGrid[3 * 4096];
  alignas(16) uint8_t cacheIndex[48 * 4];
  alignas(16) uint8_t cacheData[48 * 256];
  alignas(16) uint8_t modemLine[1024];
};
struct TableStorage {
  TableStorage();
  ~TableStorage();
  TableStorage(const TableStorage&) = delete;
  TableStorage& operator=(const TableStorage&) = delete;
  std::unique_ptr<OwnTables> own;
  TableDirectory directory;
};
TableDirectory& GameTableStorage();

// Writes the tag and the directory into the block (RunSceneLoop's set-up).
void WriteBlockDirectory(uint8_t* block, const TableDirectory& tables);
// Whether the block carries the tag "RQ".
bool HasBlockTag(const uint8_t* block);
// The binders' first step: -1 when block is null or has no tag, else 0
// with out holding the directory entries in order.
int BindSharedBlock(const uint8_t* block, TableDirectory& out);

// Marks every weapon cache index entry free (id -1, score 0).
void ClearWeaponCacheIndex(uint8_t* index);

}  // namespace dz
