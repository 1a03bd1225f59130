/*
 * Owns the game's sixteen tables and a directory of pointers to them, which can be written into a
 * tagged block and read back. GameTableStorage builds the directory once; the block receives only
 * addresses, not table contents, so a reader must share the writer's address space. ResetGameState
 * clears the work areas and the link mode, then runs the callbacks that were registered; it does
 * not clear the tables itself.
 */
#include "engine/shared_block.h"

#include <cstring>
#include <vector>

#include "shell/app.h"
#include "shell/link_iface.h"

namespace dz {

// Sizes in bytes, in the order of the pointer list in GameTableStorage and equal to the arrays of
// OwnTables. A change to one has to be made in all three.
const size_t kTableSizes[kTableDirectoryEntries] = {
    48,          // GameSettings
    10240,       // spare table
    49408,       // hex tile sheet
    60 * 64,     // unit types
    64 * 16,     // land types
    384 * 4,     // cities
    512 * 14,    // news log
    200 * 88,    // unit records
    256,         // active corps header
    512,         // chat message buffer
    256,         // live game file header
    4 * 64,      // army records
    3 * 4096,    // map grid
    48 * 4,      // weapon cache index
    48 * 256,    // weapon cache data
    1024,        // modem line buffer
};

namespace {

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

// Allocated zeroed on first use and never deleted, so the directory's pointers stay valid even
// while static objects are destroyed.
OwnTables& Own() {
  static OwnTables* t = new OwnTables{};  // kept until exit
  return *t;
}

// As a static inside a function the list exists on first use, so static initialisers in other
// files can register too.
std::vector<std::function<void()>>& Resets() {
  static std::vector<std::function<void()>> v;
  return v;
}

}  // namespace

TableDirectory& GameTableStorage() {
  static TableDirectory dir = [] {
    OwnTables& t = Own();
    TableDirectory d;
    uint8_t* p[kTableDirectoryEntries] = {
        t.settings, t.spare,  t.hexTiles,   t.unitTypes, t.landTypes, t.cities,     t.newsLog,   t.units,
        t.corpsHeader, t.chat, t.gameHeader, t.armies,   t.mapGrid,   t.cacheIndex, t.cacheData, t.modemLine,
    };
    for (int i = 0; i < kTableDirectoryEntries; ++i) d.entry[i] = p[i];
    return d;
  }();
  return dir;
}

void WriteBlockDirectory(uint8_t* block, const TableDirectory& tables) {
  block[kBlockTagOffset] = 'R';
  block[kBlockTagOffset + 1] = 'Q';
  std::memcpy(block + kBlockDirectoryOffset, tables.entry, sizeof tables.entry);
}

bool HasBlockTag(const uint8_t* block) {
  return block && block[kBlockTagOffset] == 'R' && block[kBlockTagOffset + 1] == 'Q';
}

// Without the tag, out is left as it was.
int BindSharedBlock(const uint8_t* block, TableDirectory& out) {
  if (!HasBlockTag(block)) return -1;
  std::memcpy(out.entry, block + kBlockDirectoryOffset, sizeof out.entry);
  return 0;
}

// Id -1 marks an entry as empty; plain zeroing would leave id 0 instead.
void ClearWeaponCacheIndex(uint8_t* index) {
  for (int i = 0; i < 48; ++i) {
    index[i * 4 + 0] = 0xFF;  // id -1 (little-endian)
    index[i * 4 + 1] = 0xFF;
    index[i * 4 + 2] = 0;     // score
    index[i * 4 + 3] = 0;
  }
}

void ResetGameState() {
  WorkAreaPointers& w = WorkAreas();
  if (w.largeWorkArea) std::memset(w.largeWorkArea, 0, kLargeWorkAreaSize);
  if (w.backingStoreArea) std::memset(w.backingStoreArea, 0, kBackingStoreAreaSize);
  LinkMode = 0;
  // Callbacks run last, in order of registration. One must not register another, as growing the
  // vector could invalidate this loop.
  for (auto& r : Resets()) r();
}

void RegisterGameStateReset(std::function<void()> reset) { Resets().push_back(std::move(reset)); }

}  // namespace dz
