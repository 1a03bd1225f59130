#include "corps/gamefile_validate.h"

#include "corps/corps_slots.h"
#include "corps/gamefile_tables.h"
#include "world/validate.h"

#include <cstring>

namespace dz {

bool ValidateGameFileHeader(const GameFileHeader& h, GameFileKind kind, bool checkSections) {
  if (kind == GameFileKind::kOther) return false;
  const int sections = !checkSections ? 0 : kind == GameFileKind::kMap ? 3 : kGameFileSections;
  for (int i = 0; i < sections; ++i) {
    const uint16_t len = h.sectionLength[i];
    if (len >= kSectionRawSize[i]) return false;
  }
  // A map keeps its hour of day and the armies of its player records into
  // the game and its saves.
  if (h.clock.hourOfDay > 23) return false;
  for (const GamePlayerRecord& p : h.player) {
    if (p.army > 4 || p.allyArmy > 4) return false;
  }
  if (kind == GameFileKind::kGame) {
    if (h.linkMode > 4) return false;
    if (h.clock.minute > 59 || h.clock.queuePos > 201) return false;
    if (checkSections && h.linkMode != 0 && h.sectionLength[4] != 0) return false;  // network saves have no section 4
  }
  return true;
}

bool ValidateArmyRecords(const uint8_t* armies) {
  for (int a = 0; a < kArmyRecordCount; ++a) {
    ArmyRecord r;
    LoadRecord(r, armies + a * sizeof(ArmyRecord));
    if (!IsValidArmyRecord(r)) return false;
  }
  return true;
}

bool ValidateLoadedUnits(const UnitTable& units, uint16_t weaponCount) {
  // The unit that lists each unit in its cargo (-1 none).
  int holder[kUnitCount];
  for (int& h : holder) h = -1;
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = units.units[i];
    if (ValidateUnitRecord(u, weaponCount) != RecordFault::None) return false;
    if (u.members == 0) continue;
    // Every cargo entry names a unit in use, listed by no other unit.
    for (uint8_t c : u.cargo) {
      const int p = UnitIndexOfRef(c);
      if (p < 0) continue;
      if (p == i || units.units[p].members == 0 || holder[p] >= 0) return false;
      holder[p] = i;
    }
  }
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = units.units[i];
    if (u.members == 0) continue;
    // A carried unit's carrier byte may stay 0 (the unit set-up fills it
    // only for some kinds); a carried unit stands on no cell, and a carrier
    // byte that is set names the unit that lists it.
    const int c = UnitIndexOfRef(u.carrier);
    if (holder[i] >= 0 && (u.OnMap() || (c >= 0 && c != holder[i]))) return false;
    if (c >= 0 && (c != holder[i] || u.OnMap())) return false;
    // No unit carries itself and every carrier chain ends.
    int at = c;
    for (int depth = 0; at >= 0; ++depth) {
      if (depth >= kUnitCount || at == i) return false;
      at = UnitIndexOfRef(units.units[at].carrier);
    }
  }
  // The table's own check: among others, each unit in use belongs to the
  // army of its slot range.
  return ValidateUnitTable(units, weaponCount) == RecordFault::None;
}

bool ValidateLoadedPlacement(const UnitTable& units, const MapGrid& map, const CityTable& cities,
                             const uint8_t* armies) {
  uint8_t status[kArmyCount + 1] = {};
  for (int a = 0; a < kArmyRecordCount; ++a) {
    ArmyRecord r;
    LoadRecord(r, armies + a * sizeof(ArmyRecord));
    status[a + 1] = r.status;
  }
  return ValidateUnitPlacement(units, map) == RecordFault::None &&
         ValidateCityCells(cities, map) == RecordFault::None && ValidateUnitArmies(units, status) == RecordFault::None;
}

bool ValidateLoadedCities(const CityTable& cities) { return ValidateCityTable(cities) == RecordFault::None; }

bool ValidateQueueEntries(const uint8_t* queue) {
  uint8_t places[kActionQueuePlaces];
  std::memcpy(places, queue, sizeof places);
  return IsValidActionQueue(places, kUnitCount);
}

bool IsValidNewsEvent(const NewsEvent& e) {
  if (e.kind < 1 || e.kind > kNewsKindMax) return false;
  if (e.unit >= kUnitCount || e.unitType >= kUnitTypeCount) return false;
  if (e.otherUnit >= kUnitCount && e.otherUnit != kNewsNoUnit) return false;
  if (e.otherType >= kUnitTypeCount) return false;
  if (!OnMapXY(e.x, e.y)) return false;
  switch (e.kind) {
    case 1:  // reached: the order name
      return e.valueB < kNewsOrderNames;
    case 2:  // captured, lost a city: the terrain before
    case 5:
      return e.valueB < kLandTypeCount;
    default:
      return true;
  }
}

bool ValidateNewsEvents(const uint8_t* news) {
  for (int i = 0; i < kNewsLogEvents; ++i) {
    NewsEvent e;
    LoadRecord(e, news + i * sizeof(NewsEvent));
    if (e.kind == 0) break;
    if (!IsValidNewsEvent(e)) return false;
  }
  return true;
}

bool ValidateLoadedCorpsHeader(const UserCorpsHeader& h, uint16_t weaponCount) {
  return ValidateCorpsHeader(h, weaponCount) == CorpsFileStatus::kOk;
}

}  // namespace dz
