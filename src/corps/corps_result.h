// Booking the outcome of a game into the corps: the money of the viewing
// army against the corps header, the fate of every corps record that went
// on the sortie, the new state of the records, their order by weapon
// number and the write of the working corps file and its slot file.
//
// Deployed references come from the corps file and are used as unit
// indexes only when they lie in 1 to 200; anything else is no unit.
#pragma once

#include <cstdint>
#include <string>

#include "corps/corps_slots.h"
#include "platform/files.h"
#include "records/army_record.h"
#include "world/tables.h"

namespace dz {

constexpr int32_t kResultStockLimit = 999999;

// The three stocks in the order the result table shows them.
enum ResultStock : int { kStockFunds = 0, kStockMaterials = 1, kStockFuel = 2 };
struct ResultMoney {
  int32_t holding[3] = {};  // what the army holds at the end
  int32_t balance[3] = {};  // holding minus what the corps had before
};

// Funds after a defeat go back to the corps' own funds; after a victory
// they grow by the army's bonus. Each stock is then held to 0 .. 999999
// (a corps file with a stock outside that range is refused on reading).
// The army record takes the booked values, the header the new stocks with
// its sortie map name and sortie army cleared.
ResultMoney BookResultMoney(ArmyRecord& army, UserCorpsHeader& header, bool won);

enum class ResultFate : uint8_t {
  kStayedHome,  // not deployed, or its reference names no unit
  kSurvived,    // its unit still has members
  kDestroyed,   // its unit has none, or the slot holds another unit now
};
// The unit a record was deployed as is its own while the production
// serials agree; a slot taken over by another unit counts as the record's
// unit lost.
ResultFate FateOfRecord(const UserUnitRecord& r, const UnitTable& units);
// That unit, destroyed or not; nullptr when the reference names no unit
// or the slot holds another unit.
const UnitRecord* UnitOfRecord(const UserUnitRecord& r, const UnitTable& units);

struct ResultTotals {
  int sortied = 0, survived = 0, destroyed = 0;
};
ResultTotals CountResultTotals(const UserUnitRecord (&records)[kUserUnitCount], const UnitTable& units);

// The write-back: a destroyed record is cleared, a survivor takes its
// unit's members, strength, fuel, experience and pack, one more sortie
// (255 stays 255), no deployed reference and a new check byte. Records
// that stayed home are left as they were.
void ApplyResultToRecords(UserUnitRecord (&records)[kUserUnitCount], const UnitTable& units);

// Orders the records by weapon number: for each place the lowest weapon
// number other than 0 among the places from it on (the first on a tie)
// is swapped into it, so empty records end up after the used ones.
void SortUserUnitRecords(UserUnitRecord (&records)[kUserUnitCount]);

// The records' part of the booking after the money: the write-back, the
// order by weapon number, and header (with no sortie map) as the file's
// header. f is then what the working file and the slot take.
void FinishResultRecords(UserCorpsFile& f, const UserCorpsHeader& header, const UnitTable& units);

// Reading the working file for the result: the whole file, checked.
enum class ResultReadStatus : uint8_t {
  kOk,
  kMissing,     // no working file, or it cannot be read whole
  kOtherCorps,  // the file holds another corps than the live header
  kRefused,     // short, or a field out of range
};
ResultReadStatus ReadResultCorps(const std::string& dir, const UserCorpsHeader& live, UserCorpsFile& out,
                                 int weaponCount);

enum class ResultWriteStatus : uint8_t {
  kWritten,        // the working file and (with a slot) the slot file
  kWorkingFailed,  // nothing written: both files are as they were
  kSlotFailed,     // the working file is written, the slot file as it was
};
// Writes f as the working file and then, for slot 1 to 4, over that
// slot's file, each by the atomic replacement of fs.
ResultWriteStatus WriteResultCorps(const std::string& dir, const UserCorpsFile& f, int slot, FileSystem& fs);

}  // namespace dz
