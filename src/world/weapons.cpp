#include "world/weapons.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "shell/file_access.h"
#include "world/validate.h"
#include "world/world_state.h"

namespace dz {

void WeaponRecordCache::Clear() {
  for (auto& e : index.entry) {
    e.id = static_cast<int16_t>(-1);
    e.score = 0;
    e.zero = 0;
  }
}

int TouchCacheSlot(WeaponCacheIndex& index, int count, int id) {
  for (int i = 0; i < count; ++i) {
    WeaponCacheEntry& e = index.entry[i];
    if (e.id.get() == id) {
      if (e.score <= kWeaponCacheScoreCap) e.score = static_cast<uint8_t>(e.score + kWeaponCacheHitBonus);
      return i;
    }
  }
  return -1;
}

int PickCacheSlot(WeaponCacheIndex& index, int count) {
  if (count <= 0) return -1;
  for (int i = 0; i < count; ++i) {
    if (index.entry[i].id.get() == -1) return i;
  }
  for (;;) {
    for (int i = 0; i < count; ++i) {
      if (index.entry[i].score == 0) return i;
    }
    for (int i = 0; i < count; ++i) --index.entry[i].score;
  }
}

namespace {

WeaponSlotIds& IdsOf(WorldState& w, WorldSide side) {
  return side == WorldSide::Game ? w.gameSlotIds : w.menuSlotIds;
}

bool IdInCatalogue(const WorldState& w, int id) {
  // Ids are positive and fit the cache's signed 16-bit entries; once the
  // catalogue length is known they must also lie inside it.
  if (id < 1 || id > 0x7FFF) return false;
  return w.weaponCount == 0 || id <= w.weaponCount;
}

// Record id of UNIT.RQA, opened through the data-file opener (its tries and
// messages) unless the world has a reader of its own.
bool ReadWeaponFromFile(WorldState& w, int id, WeaponRecord& out) {
  const uint32_t offset = WeaponRecordOffset(static_cast<uint32_t>(id));
  if (w.readFile) return w.ReadFile(kWeaponFileName, offset, &out, sizeof out);
  FileHandle h = OpenDataFile(WithTrailingSlash(w.dataDirectory), kWeaponFileName, 0);
  if (h == kInvalidFileHandle) return false;
  const bool ok = FileSeek(h, static_cast<int32_t>(offset), 0) == offset && ReadFileExact(h, &out, sizeof out) == 0;
  FileClose(h);
  return ok;
}

// Record id through the cache, or from UNIT.RQA on a miss (then cached with
// score 3). False when the record cannot be read in full.
bool FetchRecord(WorldState& w, int id, WeaponRecord& out) {
  int hit = TouchCacheSlot(w.cache.index, kWeaponCacheEntries, id);
  if (hit >= 0) {
    out = w.cache.data.record[hit];
    return true;
  }
  WeaponRecord rec;
  if (!ReadWeaponFromFile(w, id, rec) || ValidateWeaponRecord(rec, w.weaponCount) != RecordFault::None) {
    return false;
  }
  int e = PickCacheSlot(w.cache.index, kWeaponCacheEntries);
  w.cache.data.record[e] = rec;
  w.cache.index.entry[e].id = static_cast<int16_t>(id);
  w.cache.index.entry[e].score = kWeaponCacheFillScore;
  w.cache.index.entry[e].zero = 0;
  out = rec;
  return true;
}

}  // namespace

int LoadWeaponRecordForSide(WorldState& w, WorldSide side, int id, int slot) {
  if (slot < 0 || slot >= kWeaponWorkSlotCount) return -1;
  WeaponSlotIds& ids = IdsOf(w, side);
  if (ids.id[slot] == id && id > 0) return 0;
  if (!IdInCatalogue(w, id) || !FetchRecord(w, id, w.slots.slot[slot])) {
    w.services->ShowMessage(side, side == WorldSide::Game ? kStringWeaponLoadGame : kStringWeaponLoadMenu);
    return -1;
  }
  ids.id[slot] = static_cast<int16_t>(id);
  return 0;
}

int LoadWeaponRecord(WorldState& w, int id, int slot) {
  return LoadWeaponRecordForSide(w, WorldSide::Game, id, slot);
}

int LoadWeaponRecordMenu(WorldState& w, int id, int slot) {
  return LoadWeaponRecordForSide(w, WorldSide::Menu, id, slot);
}

void ResetWeaponSlots(WorldState& w) {
  for (auto& id : w.gameSlotIds.id) id = -1;
}

void ResetWeaponSlotsMenu(WorldState& w) {
  for (auto& id : w.menuSlotIds.id) id = -1;
}

int PeekWeaponRecord(WorldState& w, int id, WeaponRecord& out) {
  if (!IdInCatalogue(w, id)) return -1;
  return FetchRecord(w, id, out) ? 0 : -1;
}

int CheckWeaponCatalogue(WorldState& w) {
  const int count = w.weaponCount;
  auto refuse = [&w] {
    w.weaponCount = 0;
    w.failedDataFile = kWeaponFileName;
    return -1;
  };
  if (count < kLaunchedWeaponLast) return refuse();
  // Record 0 is the header record (type names); the weapons follow it.
  std::vector<WeaponRecord> records(static_cast<size_t>(count));
  if (!w.ReadFile(kWeaponFileName, WeaponRecordOffset(1), records.data(),
                  static_cast<uint32_t>(records.size() * sizeof(WeaponRecord))))
    return refuse();
  for (const WeaponRecord& r : records)
    if (ValidateWeaponRecord(r, w.weaponCount) != RecordFault::None) return refuse();
  // The rules launch weapons 380 to 384 and give every corps a headquarters
  // as its first unit: those records must be weapons in use (a zero-filled
  // catalogue has none).
  auto inUse = [](const WeaponRecord& r) { return r.members > 0 && r.name[0] != 0; };
  for (int id = kLaunchedWeaponFirst; id <= kLaunchedWeaponLast; ++id)
    if (!inUse(records[static_cast<size_t>(id - 1)])) return refuse();
  if (std::none_of(records.begin(), records.end(),
                   [&](const WeaponRecord& r) { return inUse(r) && r.typeIndex == kHeadquartersType; }))
    return refuse();
  return 0;
}

int ProbeWeaponCatalogue(WorldState& w) {
  long long n = DataFileLength(w.dataDirectory, kWeaponFileName);
  if (w.readFile) {
    // A custom reader: find the last whole record by probing.
    int lo = 0, hi = 0x7FFF;
    uint8_t b;
    while (lo < hi) {
      int mid = (lo + hi + 1) / 2;
      if (w.ReadFile(kWeaponFileName, WeaponRecordOffset(mid) + kWeaponRecordSize - 1, &b, 1)) lo = mid;
      else hi = mid - 1;
    }
    w.weaponCount = static_cast<uint16_t>(lo);
    if (lo == 0) w.failedDataFile = kWeaponFileName;
    return lo > 0 ? lo : -1;
  }
  if (n < static_cast<long long>(2 * kWeaponRecordSize)) {
    w.weaponCount = 0;
    w.failedDataFile = kWeaponFileName;
    return -1;
  }
  long long count = n / kWeaponRecordSize - 1;
  if (count > 0x7FFF) count = 0x7FFF;
  w.weaponCount = static_cast<uint16_t>(count);
  return static_cast<int>(count);
}

}  // namespace dz
