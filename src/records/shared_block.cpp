#include "records/shared_block.h"

#include <cstring>
#include <memory>

#include "records/records_parts.h"

namespace dz {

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

TableStorage::TableStorage() : own(std::make_unique<OwnTables>()) {
  OwnTables& t = *own;
  uint8_t* p[kTableDirectoryEntries] = {
      t.settings, t.spare,  t.hexTiles,   t.unitTypes, t.landTypes, t.cities,     t.newsLog,   t.units,
      t.corpsHeader, t.chat, t.gameHeader, t.armies,   t.mapGrid,   t.cacheIndex, t.cacheData, t.modemLine,
  };
  for (int i = 0; i < kTableDirectoryEntries; ++i) directory.entry[i] = p[i];
}

TableStorage::~TableStorage() = default;

TableDirectory& GameTableStorage() { return RecordsPart().tables.directory; }

void WriteBlockDirectory(uint8_t* block, const TableDirectory& tables) {
  block[kBlockTagOffset] = 'R';
  block[kBlockTagOffset + 1] = 'Q';
  std::memcpy(block + kBlockDirectoryOffset, tables.entry, sizeof tables.entry);
}

bool HasBlockTag(const uint8_t* block) {
  return block && block[kBlockTagOffset] == 'R' && block[kBlockTagOffset + 1] == 'Q';
}

int BindSharedBlock(const uint8_t* block, TableDirectory& out) {
  if (!HasBlockTag(block)) return -1;
  std::memcpy(out.entry, block + kBlockDirectoryOffset, sizeof out.entry);
  return 0;
}

void ClearWeaponCacheIndex(uint8_t* index) {
  for (int i = 0; i < 48; ++i) {
    index[i * 4 + 0] = 0xFF;  // id -1 (little-endian)
    index[i * 4 + 1] = 0xFF;
    index[i * 4 + 2] = 0;     // score
    index[i * 4 + 3] = 0;
  }
}

}  // namespace dz
