/*
 * Checks unit, city, unit type, land type and weapon records for byte ranges and for agreement
 * with each other, and returns the first fault met as a RecordFault. A unit is tested first on its
 * own, then against its army's slots, its carrier and its cargo, using a tally of cargo lists that
 * ListCargo builds before the loop over units. The whole-table checks try a cheap combined test on
 * each record and run the slower ordered one only where that does not settle it. Placement, army
 * and city cell checks then compare tables with the map and the army status. Only UnitTableChecker
 * keeps state between calls, and *bad is written only on failure.
 */
#include "world/validate.h"

#include <cstring>

namespace dz {

const char* RecordFaultName(RecordFault f) {
  switch (f) {
    case RecordFault::None: return "none";
    case RecordFault::ArmyRange: return "army out of range";
    case RecordFault::MembersRange: return "members out of range";
    case RecordFault::TypeRange: return "unit type out of range";
    case RecordFault::Position: return "position off the map";
    case RecordFault::PackRange: return "pack out of range";
    case RecordFault::WeaponRange: return "weapon id outside the catalogue";
    case RecordFault::UnitRefRange: return "unit reference out of range";
    case RecordFault::SelfReference: return "unit refers to itself";
    case RecordFault::CarrierBackRef: return "carrier does not list the unit";
    case RecordFault::CargoBackRef: return "cargo unit does not name its carrier";
    case RecordFault::CarrierCycle: return "carrier chain does not end";
    case RecordFault::CityCode: return "city code out of range";
    case RecordFault::TargetClass: return "target class out of range";
    case RecordFault::LandTypeBits: return "land type byte out of range";
    case RecordFault::CarrierGone: return "carrier is gone, the unit is left aboard";
    case RecordFault::CargoTwice: return "unit listed twice as cargo";
    case RecordFault::ArmySlot: return "unit outside its army's slots";
    case RecordFault::NotAboard: return "unit off the map and in no carrier";
    case RecordFault::SharedHex: return "two units on one hex";
    case RecordFault::FlagMissing: return "unit's hex lacks its army bit";
    case RecordFault::StrayFlag: return "army bits on a hex with no such unit";
    case RecordFault::CityCell: return "city code differs from its cell's terrain";
    case RecordFault::ArmyGone: return "unit of a destroyed army";
    case RecordFault::HeadquartersType: return "headquarters unit type unused or unnamed";
    case RecordFault::LandTypeName: return "terrain code without a land type name";
    case RecordFault::BaseMissing: return "no land with air bases or none with sea bases";
  }
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a new fault without a name. A value outside the enumeration ends up here.
  return "?";
}

// The upper limit of 0x7FFF holds even when weaponCount is 0, because the weapon cache stores ids
// as signed 16-bit values. With a count of 400, id 401 is refused; with a count of 0 it passes.
bool WeaponIdInCatalogue(unsigned id, uint16_t weaponCount) {
  if (id < 1 || id > 0x7FFF) return false;
  return weaponCount == 0 || id <= weaponCount;
}

namespace {

// The army status of a destroyed army.
constexpr uint8_t kArmyStatusDestroyed = 2;

// 0..200 and 255 are meaningful; 201..254 name no record.
bool RefOk(uint8_t ref) { return ref <= kUnitCount || ref == 255; }

bool CoordOk(uint8_t x, uint8_t y) {
  // The off-map mark counts only when both coordinates carry it: (255, 255) passes, (255, 10)
  // fails. The mark has to be handled before the map bounds are compared.
  if (x == kOffMap || y == kOffMap) return x == y;
  return x < kMapWidth && y < kMapHeight;
}

}  // namespace

// The order of the tests decides which fault is reported when a record has several.
// UnitRecordPasses repeats the same conditions, so a change to one must be made in the other.
RecordFault ValidateUnitRecord(const UnitRecord& u, uint16_t weaponCount) {
  if (u.army > kArmyCount) return RecordFault::ArmyRange;
  if (u.members > kWeaponMaxMembers) return RecordFault::MembersRange;
  if (u.typeIndex >= kUnitTypeCount) return RecordFault::TypeRange;
  if (!CoordOk(u.x, u.y)) return RecordFault::Position;
  if (u.pack >= kWeaponPackCount) return RecordFault::PackRange;
  if (!RefOk(u.carrier) || !RefOk(u.target) || !RefOk(u.destUnit)) return RecordFault::UnitRefRange;
  for (uint8_t c : u.cargo) {
    if (!RefOk(c)) return RecordFault::UnitRefRange;
  }
  // A free slot is done here: its weapon ids and order hexes are not looked at. Army 0 passed the
  // range test above and is a fault only for a unit in use, hence the second army test below.
  if (u.members == 0) return RecordFault::None;
  if (u.army == 0) return RecordFault::ArmyRange;
  if (!WeaponIdInCatalogue(u.weaponId, weaponCount)) return RecordFault::WeaponRange;
  // An alternative weapon id of 0 is accepted, while the main weapon of a unit in use must be a
  // real id.
  if (u.altWeaponId != 0 && !WeaponIdInCatalogue(u.altWeaponId, weaponCount)) {
    return RecordFault::WeaponRange;
  }
  // Target and destination hexes are read when the reference is 0.
  if (u.target == 0 && !CoordOk(u.targetX, u.targetY)) return RecordFault::Position;
  if (u.destUnit == 0 && !CoordOk(u.destX, u.destY)) return RecordFault::Position;
  return RecordFault::None;
}

namespace {

// Who lists each unit as cargo: how many times carriers in use do, and
// whether free slots' stale lists still name it.
struct CargoListing {
  uint8_t live[kUnitCount];
  bool byFree[kUnitCount];
};

// Turns the cargo lists around, from carrier to cargo into cargo to carrier, in one pass. The
// per-unit checks can then look up who lists a unit without scanning the table. The result fits
// only the table contents it was built from, so it is rebuilt for each check.
void ListCargo(const UnitTable& t, CargoListing& l) {
  std::memset(l.live, 0, sizeof l.live);
  std::memset(l.byFree, 0, sizeof l.byFree);
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& c = t.units[i];
    for (uint8_t r : c.cargo) {
      const int p = UnitIndexOfRef(r);
      if (p < 0) continue;
      // Free slots set only the flag and never add to the count. A leftover list therefore cannot
      // make a unit count as aboard, but it still lets the check tell CarrierGone from NotAboard.
      if (c.members == 0) {
        l.byFree[p] = true;
      } else {
        ++l.live[p];
      }
    }
  }
}

// With 50 slots per army, indexes 0 to 49 give army 1, 50 gives army 2 and 199 gives army 4.
int ArmyOfSlot(int index) { return index / kUnitsPerArmy + 1; }

// Needs a valid index and a listing built from the same table. The unit's own bytes are tested
// first, since the later steps use its references to reach other records.
RecordFault CheckUnitInTable(const UnitTable& t, int index, uint16_t weaponCount, const CargoListing& l) {
  const UnitRecord& u = t.units[index];
  RecordFault f = ValidateUnitRecord(u, weaponCount);
  // A free slot's stale cargo list is checked from the side of the units
  // it names.
  if (f != RecordFault::None || u.members == 0) return f;
  if (u.army != ArmyOfSlot(index)) return RecordFault::ArmySlot;
  const uint8_t self = UnitRefOf(index);
  const int ci = UnitIndexOfRef(u.carrier);
  if (ci >= 0) {
    if (ci == index) return RecordFault::SelfReference;
    const UnitRecord& c = t.units[ci];
    if (c.members == 0) return RecordFault::CarrierGone;
    bool listed = false;
    for (uint8_t r : c.cargo) listed = listed || r == self;
    // A carried unit must be named in its carrier's cargo and must also be off the map; breaking
    // either rule gives the same fault.
    if (!listed || u.OnMap()) return RecordFault::CarrierBackRef;
    // The chain of carriers must end.
    int i = ci;
    for (int depth = 0;; ++depth) {
      // The comparison with index below catches only a loop that leads back to this unit. If unit
      // A rides in B while B and C carry each other, the walk never meets A again, and this step
      // limit is what ends it.
      if (depth > kUnitCount) return RecordFault::CarrierCycle;
      int next = UnitIndexOfRef(t.units[i].carrier);
      if (next < 0) break;
      if (next == index) return RecordFault::CarrierCycle;
      i = next;
    }
  } else if (!u.OnMap() && l.live[index] == 0) {
    // Off the map with no carrier byte: aboard only when a carrier in use
    // lists it (as a freshly loaded map leaves some carried units).
    return l.byFree[index] ? RecordFault::CarrierGone : RecordFault::NotAboard;
  }
  // Counts repeats within one carrier's list as well as listings by two carriers.
  if (l.live[index] > 1) return RecordFault::CargoTwice;
  for (uint8_t r : u.cargo) {
    const int p = UnitIndexOfRef(r);
    if (p < 0) continue;
    if (p == index) return RecordFault::SelfReference;
    const UnitRecord& pu = t.units[p];
    // A freshly loaded map names the carrier only in some kinds of carried
    // units; the others stay off the map with a carrier byte of 0.
    const bool setUpAboard = pu.carrier == 0 && !pu.OnMap();
    // The listed unit must be in use and either name this carrier or be off the map with carrier
    // byte 0. A unit standing on the map with carrier byte 0 therefore fails when a carrier lists
    // it.
    if (pu.members == 0 || (pu.carrier != self && !setUpAboard)) return RecordFault::CargoBackRef;
  }
  return RecordFault::None;
}

}  // namespace

RecordFault ValidateUnitInTable(const UnitTable& t, int index, uint16_t weaponCount) {
  // The index is tested before the table is read. Each call builds its own cargo listing, so
  // ValidateUnitTable is the cheaper way to check all units.
  if (index < 0 || index >= kUnitCount) return RecordFault::UnitRefRange;
  CargoListing l;
  ListCargo(t, l);
  return CheckUnitInTable(t, index, weaponCount, l);
}

namespace {

// The checks of ValidateUnitRecord without their order, folded into one
// flag; true when the record certainly passes them.
bool UnitRecordPasses(const UnitRecord& u, unsigned weaponLimit) {
  // One unsigned comparison covers 201..254. Subtracting 201 turns 201 into 0 and 254 into 53,
  // both below 54, while 255 gives 54 and 0..200 wrap to large values, so those pass.
  const auto refBad = [](uint8_t r) { return static_cast<unsigned>(r - (kUnitCount + 1)) < 255u - (kUnitCount + 1); };
  const auto coordBad = [](uint8_t x, uint8_t y) {
    return ((x == kOffMap) != (y == kOffMap)) | ((x != kOffMap) & ((x >= kMapWidth) | (y >= kMapHeight)));
  };
  bool bad = (u.army > kArmyCount) | (u.members > kWeaponMaxMembers) | (u.typeIndex >= kUnitTypeCount) |
             coordBad(u.x, u.y) | (u.pack >= kWeaponPackCount) | refBad(u.carrier) | refBad(u.target) |
             refBad(u.destUnit) | refBad(u.cargo[0]) | refBad(u.cargo[1]) | refBad(u.cargo[2]) |
             refBad(u.cargo[3]) | refBad(u.cargo[4]);
  if (u.members != 0) {
    const unsigned id = u.weaponId, alt = u.altWeaponId;
    // Subtracting 1 as unsigned makes id 0 wrap to a huge value, so a single comparison refuses
    // both 0 and ids above the limit. The alternative id needs the extra test against 0 because 0
    // is allowed there.
    bad |= (u.army == 0) | (id - 1u >= weaponLimit) | ((alt != 0) & (alt - 1u >= weaponLimit)) |
           ((u.target == 0) & coordBad(u.targetX, u.targetY)) | ((u.destUnit == 0) & coordBad(u.destX, u.destY));
  }
  return !bad;
}

// A unit in use on the map in its army's slots, with no carrier and no
// cargo: nothing to cross-check.
bool StandsAlone(const UnitRecord& u, int index) {
  // If a carrier in use lists such a unit by mistake, the carrier itself does not stand alone, so
  // its own full check reports CargoBackRef.
  return u.carrier == 0 && (u.cargo[0] | u.cargo[1] | u.cargo[2] | u.cargo[3] | u.cargo[4]) == 0 && u.OnMap() &&
         u.army == ArmyOfSlot(index);
}

}  // namespace

RecordFault ValidateUnitTable(const UnitTable& t, uint16_t weaponCount, int* bad) {
  // Most records pass plainly; only the rest take the full check, which
  // names the fault.
  const unsigned weaponLimit = weaponCount == 0 || weaponCount > 0x7FFF ? 0x7FFFu : weaponCount;
  CargoListing l;
  ListCargo(t, l);
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = t.units[i];
    // A free slot needs only the byte ranges; a unit in use must also stand alone to skip the full
    // check. Any other record goes on to CheckUnitInTable, which may still find it valid.
    if (UnitRecordPasses(u, weaponLimit) && (u.members == 0 || StandsAlone(u, i))) continue;
    RecordFault f = CheckUnitInTable(t, i, weaponCount, l);
    if (f != RecordFault::None) {
      if (bad) *bad = i;
      return f;
    }
  }
  return RecordFault::None;
}

namespace {

// Byte equality of two records, eight bytes at a time.
bool SameRecord(const UnitRecord& a, const UnitRecord& b) {
  // The loop reads whole eight-byte words, so a size that is not a multiple of 8 would make the
  // last read run past the record.
  static_assert(sizeof(UnitRecord) % 8 == 0);
  const auto* pa = reinterpret_cast<const unsigned char*>(&a);
  const auto* pb = reinterpret_cast<const unsigned char*>(&b);
  uint64_t diff = 0;
  for (size_t i = 0; i < sizeof(UnitRecord); i += 8) {
    uint64_t x, y;
    std::memcpy(&x, pa + i, 8);
    std::memcpy(&y, pb + i, 8);
    diff |= x ^ y;
  }
  return diff == 0;
}

}  // namespace

RecordFault UnitTableChecker::Check(const UnitTable& t, uint16_t weaponCount, int* bad) {
  // The plain_ marks were worked out against the old weapon limit, so a different count makes them
  // worthless.
  if (weaponCount != weaponCount_) known_ = false;
  const unsigned weaponLimit = weaponCount == 0 || weaponCount > 0x7FFF ? 0x7FFFu : weaponCount;
  RecordFault result = RecordFault::None;
  CargoListing l;
  ListCargo(t, l);
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = t.units[i];
    UnitRecord& was = last_.units[i];
    // Only plain records may be skipped when unchanged. A carrier or carried unit can become wrong
    // through a change in another record, so it is checked on each call.
    if (known_ && plain_[i] && SameRecord(u, was)) continue;
    was = u;
    plain_[i] = UnitRecordPasses(u, weaponLimit) && (u.members == 0 || StandsAlone(u, i));
    // After the first fault the loop goes on copying records but runs no more full checks, which
    // keeps *bad at the first failing index.
    if (plain_[i] || result != RecordFault::None) continue;
    const RecordFault f = CheckUnitInTable(t, i, weaponCount, l);
    if (f != RecordFault::None) {
      result = f;
      if (bad) *bad = i;
    }
  }
  // After a failure the records past it were copied but not all checked.
  known_ = result == RecordFault::None;
  weaponCount_ = weaponCount;
  return result;
}

// Unit coordinates and armies are used as they are to find cells and bits, so the table should
// have passed ValidateUnitTable first.
RecordFault ValidateUnitPlacement(const UnitTable& t, const MapGrid& map, int* bad) {
  int16_t standing[kMapCells];
  // Filling with 0xFF bytes makes each 16-bit entry -1, which marks an empty cell, since 0 is a
  // valid unit index.
  std::memset(standing, 0xFF, sizeof standing);
  RecordFault result = RecordFault::None;
  const auto fail = [&](RecordFault f, int index) {
    // Keeps the first fault. A unit that both shares a hex and lacks its flag is reported as
    // SharedHex, with the index of the later of the two units.
    if (result != RecordFault::None) return;
    result = f;
    if (bad) *bad = index;
  };
  for (int i = 0; i < kUnitCount && result == RecordFault::None; ++i) {
    const UnitRecord& u = t.units[i];
    if (u.members == 0 || !u.OnMap()) continue;
    const int cell = CellIndex(u.x, u.y);
    if (standing[cell] >= 0) fail(RecordFault::SharedHex, i);
    if ((map.flags[cell] & ArmyBit(u.army)) == 0) fail(RecordFault::FlagMissing, i);
    standing[cell] = static_cast<int16_t>(i);
  }
  for (int cell = 0; cell < kMapCells && result == RecordFault::None; ++cell) {
    const int s = standing[cell];
    const uint8_t want = s >= 0 ? ArmyBit(t.units[s].army) : 0;
    // The first loop has already confirmed each standing unit's own bit, so a mismatch here means
    // extra army bits: another army's on an occupied cell, or any at all on an empty one.
    if ((map.flags[cell] & kFlagArmyMask) != want) fail(RecordFault::StrayFlag, cell);
  }
  return result;
}

RecordFault ValidateUnitArmies(const UnitTable& t, const uint8_t armyStatus[kArmyCount + 1], int* bad) {
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = t.units[i];
    // The army range is tested before armyStatus is indexed. A unit with an army out of range is
    // passed over here, as that fault belongs to ValidateUnitRecord.
    if (u.members == 0 || u.army < 1 || u.army > kArmyCount || armyStatus[u.army] != kArmyStatusDestroyed) continue;
    if (bad) *bad = i;
    return RecordFault::ArmyGone;
  }
  return RecordFault::None;
}

RecordFault ValidateCityEntry(const CityEntry& e) {
  if (e.code < kFirstCityCode || e.code > 63) return RecordFault::CityCode;
  if (e.x >= kMapWidth || e.y >= kMapHeight) return RecordFault::Position;
  return RecordFault::None;
}

RecordFault ValidateCityTable(const CityTable& t, int* bad) {
  for (int i = 0; i < kCityMax; ++i) {
    // Code 0 ends the list, so entries after it are not examined. It must be caught here because
    // ValidateCityEntry would refuse it as a bad code.
    if (t.entries[i].code == 0) break;
    RecordFault f = ValidateCityEntry(t.entries[i]);
    if (f != RecordFault::None) {
      if (bad) *bad = i;
      return f;
    }
  }
  return RecordFault::None;
}

RecordFault ValidateCityCells(const CityTable& t, const MapGrid& map, int* bad) {
  for (int i = 0; i < kCityMax; ++i) {
    const CityEntry& e = t.entries[i];
    if (e.code == 0) break;
    // The bounds come first so that CellIndex is used only for a cell on the map. A city off the
    // map is therefore reported as CityCell here, not as Position.
    if (e.x < kMapWidth && e.y < kMapHeight && (map.terrain[CellIndex(e.x, e.y)] & kTerrainCodeMask) == e.code) continue;
    if (bad) *bad = i;
    return RecordFault::CityCell;
  }
  return RecordFault::None;
}

RecordFault ValidateUnitTypeRecord(const UnitTypeRecord& r) {
  if (r.targetClass > 7) return RecordFault::TargetClass;
  return RecordFault::None;
}

RecordFault ValidateUnitTypeTable(const UnitTypeTable& t, int* bad) {
  for (int i = 0; i < kUnitTypeCount; ++i) {
    // Rows with class letter '-' are unused and skipped. If the headquarters row is marked so, the
    // letter test after the loop refuses it.
    if (t.rows[i].classLetter == '-') continue;
    RecordFault f = ValidateUnitTypeRecord(t.rows[i]);
    if (f != RecordFault::None) {
      if (bad) *bad = i;
      return f;
    }
  }
  const UnitTypeRecord& hq = t.rows[kHeadquartersType];
  const uint8_t c = hq.classLetter;
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) || hq.name[0] == 0) {
    if (bad) *bad = kHeadquartersType;
    return RecordFault::HeadquartersType;
  }
  return RecordFault::None;
}

RecordFault ValidateLandTypeRecord(const LandTypeRecord& r) {
  if (r.baseBits > 0x0F || r.captureResources > 7 || r.defencePercent > 100) return RecordFault::LandTypeBits;
  return RecordFault::None;
}

RecordFault ValidateLandTypeTable(const LandTypeTable& t, int* bad) {
  bool air = false, sea = false;
  for (int i = 0; i < kLandTypeCount; ++i) {
    const LandTypeRecord& r = t.rows[i];
    RecordFault f = ValidateLandTypeRecord(r);
    // The name is tested only when the byte ranges are good, so a row with both faults is reported
    // as LandTypeBits.
    if (f == RecordFault::None && r.name[0] == 0) f = RecordFault::LandTypeName;
    if (f != RecordFault::None) {
      if (bad) *bad = i;
      return f;
    }
    air = air || (r.baseBits & kLandAirBaseBits) != 0;
    sea = sea || (r.baseBits & kLandSeaBaseBits) != 0;
  }
  if (!air || !sea) {
    // No single row is to blame for a missing base kind, so the index is -1 and a caller must not
    // use it to look up a row.
    if (bad) *bad = -1;
    return RecordFault::BaseMissing;
  }
  return RecordFault::None;
}

// FetchRecord calls this before a record enters the cache, and CheckWeaponCatalogue calls it for
// the whole catalogue. A transformId of 0 is accepted; any other value must be a valid weapon id.
RecordFault ValidateWeaponRecord(const WeaponRecord& r, uint16_t weaponCount) {
  if (r.typeIndex >= kUnitTypeCount) return RecordFault::TypeRange;
  if (r.members > kWeaponMaxMembers) return RecordFault::MembersRange;
  if (r.transformId != 0 && !WeaponIdInCatalogue(r.transformId, weaponCount)) {
    return RecordFault::WeaponRange;
  }
  return RecordFault::None;
}

}  // namespace dz
