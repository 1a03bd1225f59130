#include "corps/gamefile_validate.h"

#include "corps/gamefile_tables.h"
#include "world/validate.h"

namespace dz {

bool ValidateGameFileHeader(const GameFileHeader& h, GameFileKind kind, bool checkSections) {
  if (kind == GameFileKind::kOther) return false;
  const int sections = !checkSections ? 0 : kind == GameFileKind::kMap ? 3 : kGameFileSections;
  for (int i = 0; i < sections; ++i) {
    const uint16_t len = h.sectionLength[i];
    if (len >= kSectionRawSize[i]) return false;
  }
  if (kind == GameFileKind::kGame) {
    if (h.linkMode > 4) return false;
    if (h.clock.minute > 59 || h.clock.hourOfDay > 23 || h.clock.queuePos > 201) return false;
    if (checkSections && h.linkMode != 0 && h.sectionLength[4] != 0) return false;  // network saves have no section 4
    for (const GamePlayerRecord& p : h.player) {
      if (p.army > 4 || p.allyArmy > 4) return false;
    }
  }
  return true;
}

bool ValidateArmyRecords(const uint8_t* armies) {
  for (int a = 0; a < kArmyCount; ++a) {
    const uint8_t* r = armies + a * kArmyRecordBytes;
    if (r[kArmyStatusByte] > 4 || r[kArmyCommanderByte] > 2 || r[kArmyAllyByte] > 4) return false;
  }
  return true;
}

bool ValidateLoadedUnits(const UnitTable& units, uint16_t weaponCount, bool withLinks) {
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = units.units[i];
    if (ValidateUnitRecord(u, weaponCount) != RecordFault::None) return false;
    if (u.members == 0) continue;
    if (u.army != i / kUnitsPerArmy + 1) return false;
    if (!withLinks) continue;
    // A carried unit's carrier byte may stay 0 (the unit set-up fills it only
    // for some kinds), so the cargo lists are not matched against it; but no
    // unit carries itself and every carrier chain ends.
    const uint8_t self = UnitRefOf(i);
    if (u.carrier == self) return false;
    for (uint8_t c : u.cargo) {
      if (c == self) return false;
    }
    int at = UnitIndexOfRef(u.carrier);
    for (int depth = 0; at >= 0; ++depth) {
      if (depth >= kUnitCount || at == i) return false;
      at = UnitIndexOfRef(units.units[at].carrier);
    }
  }
  return true;
}

bool ValidateLoadedCities(const CityTable& cities) { return ValidateCityTable(cities) == RecordFault::None; }

bool ValidateQueueEntries(const uint8_t* queue) {
  for (int i = 0; i < kUnitCount; ++i) {
    if (queue[i] >= kUnitCount && queue[i] != 255) return false;
  }
  return true;
}

bool ValidateNewsEvents(const uint8_t* news) {
  for (uint32_t i = 0; i < kNewsLogBytes / kNewsEventBytes; ++i) {
    const uint8_t* e = news + i * kNewsEventBytes;
    if (e[0] == 0) break;
    if (e[0] > 13) return false;
    if (e[6] >= kUnitCount) return false;
    if (e[10] >= kUnitCount && e[10] != 255) return false;
  }
  return true;
}

bool ValidateCorpsHeader(const UserCorpsHeader& h) { return h.sortieArmy <= 4 && h.weaponType <= 3; }

}  // namespace dz
