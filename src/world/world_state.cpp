/*
 * Clears the world's tables and fills the two catalogue tables from the data directory. Catalogue
 * reads go through WorldState::ReadFile, which takes the installed reader or else the plain file
 * function here. Loading works on local copies and commits them together at the end, so a failed
 * load leaves both tables as they were.
 */
#include "world/world_state.h"

#include <cstring>

#include "platform/files.h"
#include "shell/file_access.h"
#include "world/validate.h"

namespace dz {

bool ReadDataFileRange(const std::string& dir, const std::string& name, uint32_t offset,
                       void* buffer, uint32_t count) {
  // Opened as the catalogue loader opens its files: once, no message.
  FileHandle h = FileOpen(WithTrailingSlash(dir) + name, kFileRead);
  if (h == kInvalidFileHandle) return false;
  // The seek has to land exactly on offset, otherwise the read is skipped; a read that comes up
  // short fails too. The handle is closed on either result.
  const bool ok = FileSeek(h, static_cast<int32_t>(offset), 0) == offset && ReadFileExact(h, buffer, count) == 0;
  FileClose(h);
  return ok;
}

long long DataFileLength(const std::string& dir, const std::string& name) {
  FileHandle h = FileOpen(WithTrailingSlash(dir) + name, kFileRead);
  if (h == kInvalidFileHandle) return -1;
  const long long n = FileSize(h);
  FileClose(h);
  return n;
}

WorldState::WorldState() { Reset(); }

void WorldState::Reset() {
  std::memset(&unitTypes, 0, sizeof unitTypes);
  std::memset(&landTypes, 0, sizeof landTypes);
  std::memset(&slots, 0, sizeof slots);
  ResetWeaponSlots(*this);
  ResetWeaponSlotsMenu(*this);
  cache.Clear();
  weaponCount = 0;
  // Assigned from a fresh value and not zero-filled like the tables, because reportChanges has to
  // come back as true.
  game = WorldGame{};
  ResetGame();
}

void WorldState::ResetGame() {
  std::memset(&units, 0, sizeof units);
  std::memset(&map, 0, sizeof map);
  std::memset(&cities, 0, sizeof cities);
  std::memset(&deployZones, 0, sizeof deployZones);
  std::memset(&friendMasks, 0, sizeof friendMasks);
  routes.Reset();
  sight.Reset();
}

bool WorldState::ReadFile(const std::string& name, uint32_t offset, void* buffer,
                          uint32_t count) {
  if (readFile) return readFile(dataDirectory, name, offset, buffer, count);
  return ReadDataFileRange(dataDirectory, name, offset, buffer, count);
}

int LoadMapGraphicsData(WorldState& w) {
  // Both catalogues are read in full and checked before either table
  // changes; the first file that fails is named for the message.
  w.failedDataFile.clear();
  auto fail = [&w](const char* name) {
    w.failedDataFile = name;
    return -1;
  };
  UnitTypeTable types;
  if (!w.ReadFile(kUnitTypeFileName, 0, &types, sizeof types) ||
      ValidateUnitTypeTable(types) != RecordFault::None)
    return fail(kUnitTypeFileName);
  if (w.services->LoadHexTiles() != 0) return fail(kHexSheetFileName);
  LandTypeTable lands;
  if (!w.ReadFile(kLandTypeFileName, 0, &lands, sizeof lands) ||
      ValidateLandTypeTable(lands) != RecordFault::None)
    return fail(kLandTypeFileName);
  // Reached only after both tables passed their checks and the tile sheet loaded; an earlier
  // assignment would mix old and new catalogues on failure.
  w.unitTypes = types;
  w.landTypes = lands;
  return 0;
}

}  // namespace dz
