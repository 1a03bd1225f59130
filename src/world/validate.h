// Checks of world records that come from outside (map files, saves, the
// quick save, the link partner). Loaders and receivers call them where the
// bytes come in and refuse a record that fails.
#pragma once

#include <cstdint>

#include "world/tables.h"
#include "world/weapons.h"

namespace dz {

enum class RecordFault : uint8_t {
  None = 0,
  ArmyRange,        // army above 4, or 0 on a unit in use
  MembersRange,     // more than 16 members
  TypeRange,        // unit type 60 or more
  Position,         // x or y off the map and not 255 (or only one of them 255)
  PackRange,        // pack above 3
  WeaponRange,      // weapon id outside the catalogue
  UnitRefRange,     // a unit reference 201..254
  SelfReference,    // carrier or cargo names the unit itself
  CarrierBackRef,   // carrier does not list the unit, or the unit stands on the map
  CargoBackRef,     // a cargo entry whose unit does not name this carrier
  CarrierCycle,     // the carrier chain does not end
  CityCode,         // city code not 24..63
  TargetClass,      // unit type target class above 7
  LandTypeBits,     // land type base, capture or defence byte out of range
  CarrierGone,      // a unit in use that its carrier's slot, now free, still holds
  CargoTwice,       // a unit listed more than once among the cargo of carriers in use
  ArmySlot,         // a unit in use outside its army's 50 slots
  NotAboard,        // off the map, in use, and in no carrier
  SharedHex,        // two units in use on one cell
  FlagMissing,      // a unit's cell lacks its army bit in the flag layer
  StrayFlag,        // a cell's army bits name no unit standing there (index: the cell)
  CityCell,         // a city entry's code differs from the terrain code of its cell
  ArmyGone,         // a unit in use of a destroyed army
  HeadquartersType, // the headquarters unit type is unused or unnamed
  LandTypeName,     // a terrain code without a land type name
  BaseMissing,      // no land type with air bases, or none with sea bases
};

const char* RecordFaultName(RecordFault f);

// One unit record on its own. weaponCount is the catalogue size (ids
// 1..weaponCount); 0 skips the weapon check. A free slot (members 0) is
// checked only for the bytes that index tables whatever the slot's state.
RecordFault ValidateUnitRecord(const UnitRecord& u, uint16_t weaponCount);
// The same plus the ties of unit index to the rest of the table: its army's
// slots, its carrier and cargo both ways (a unit in use that a carrier lists
// is aboard it, a unit off the map is aboard some carrier in use). Orders
// may name a free slot: a beaten army's units and a disbanded unit leave
// without the orders that name them being cleared.
RecordFault ValidateUnitInTable(const UnitTable& t, int index, uint16_t weaponCount);
// Every record of the table; the index of the first failing one in *bad.
RecordFault ValidateUnitTable(const UnitTable& t, uint16_t weaponCount, int* bad = nullptr);

// The flag layer against the unit positions: every unit in use on the map
// has its army's bit on its cell and is the only one there, and every cell's
// army bits are those of the unit standing on it. *bad is the unit index, or
// the cell index for StrayFlag.
RecordFault ValidateUnitPlacement(const UnitTable& t, const MapGrid& map, int* bad = nullptr);

// ValidateUnitTable for a table checked again and again (after every served
// unit): a record in use with no carrier and no cargo that passed and has
// not changed since cannot fail, so only changed records and those tied to
// others are checked again. Gives what ValidateUnitTable gives.
class UnitTableChecker {
 public:
  RecordFault Check(const UnitTable& t, uint16_t weaponCount, int* bad = nullptr);
  // The next check looks at every record.
  void Forget() { known_ = false; }

 private:
  bool known_ = false;
  uint16_t weaponCount_ = 0;
  UnitTable last_{};
  bool plain_[kUnitCount]{};  // passed on its own, nothing to cross-check
};

// No unit in use belongs to an army whose status (armyStatus[1..4]) says
// destroyed: its units leave with it. *bad is the unit index.
RecordFault ValidateUnitArmies(const UnitTable& t, const uint8_t armyStatus[kArmyCount + 1], int* bad = nullptr);

RecordFault ValidateCityEntry(const CityEntry& e);
// Entries up to the first code 0 (or all 384).
RecordFault ValidateCityTable(const CityTable& t, int* bad = nullptr);
// The entries against the terrain layer: each holds its cell's code.
RecordFault ValidateCityCells(const CityTable& t, const MapGrid& map, int* bad = nullptr);

// Target class 0..7.
RecordFault ValidateUnitTypeRecord(const UnitTypeRecord& r);
// Every row in use through ValidateUnitTypeRecord, and what the rules need
// beyond the byte ranges (a zero-filled file passes those): the
// headquarters type, which every corps' first unit has, with a class letter
// and a name.
RecordFault ValidateUnitTypeTable(const UnitTypeTable& t, int* bad = nullptr);
// Base bits 0..15, capture resources 0..7, defence percent 0..100.
RecordFault ValidateLandTypeRecord(const LandTypeRecord& r);
// Every row through ValidateLandTypeRecord, and what the rules need: every
// terrain code named, some land with air bases and some with sea bases for
// air units to land and ships to put in at.
RecordFault ValidateLandTypeTable(const LandTypeTable& t, int* bad = nullptr);
RecordFault ValidateWeaponRecord(const WeaponRecord& r, uint16_t weaponCount);
// A weapon id as a unit may name it: 1..weaponCount (0 skips the upper bound).
bool WeaponIdInCatalogue(unsigned id, uint16_t weaponCount);

}  // namespace dz
