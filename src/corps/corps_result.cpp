/*
 * Settles a finished game in the corps, first the stocks and then the unit records.
 * BookResultMoney updates army and header together; FinishResultRecords then puts that header over
 * the records it has written back and sorted, and WriteResultCorps stores the file. Fates, totals
 * and unit lookups must be taken before the write-back, because it clears the deployed references
 * they are worked out from.
 */
#include "corps/corps_result.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace dz {

namespace {

int32_t HeldToLimit(int32_t v) { return std::clamp<int32_t>(v, 0, kResultStockLimit); }

// Takes the spelling of a file already there, so the write replaces it even where file names are
// case-sensitive. Otherwise dir is simply put in front, so it must end in a separator.
std::string PathIn(const std::string& dir, const std::string& name) {
  std::string path = FindFileNoCase(dir, name);
  return path.empty() ? dir + name : path;
}

}  // namespace

ResultMoney BookResultMoney(ArmyRecord& army, UserCorpsHeader& header, bool won) {
  if (won) army.funds = army.funds.get() + army.bonus.get();
  else army.funds = header.funds.get();
  army.funds = HeldToLimit(army.funds.get());
  army.fuel = HeldToLimit(army.fuel.get());
  army.materials = HeldToLimit(army.materials.get());
  ResultMoney m;
  m.holding[kStockFunds] = army.funds.get();
  m.holding[kStockMaterials] = army.materials.get();
  m.holding[kStockFuel] = army.fuel.get();
  // Taken before the header is overwritten below, since they need its old stocks. After a victory
  // with army funds of 7000, a bonus of 1000 and 5000 in the header, the holding is 8000 and the
  // balance 3000.
  m.balance[kStockFunds] = m.holding[kStockFunds] - header.funds.get();
  m.balance[kStockMaterials] = m.holding[kStockMaterials] - header.materials.get();
  m.balance[kStockFuel] = m.holding[kStockFuel] - header.fuel.get();
  header.funds = m.holding[kStockFunds];
  header.materials = m.holding[kStockMaterials];
  header.fuel = m.holding[kStockFuel];
  std::memset(header.sortieMapName, 0, sizeof header.sortieMapName);
  header.sortieArmy = 0;
  return m;
}

ResultFate FateOfRecord(const UserUnitRecord& r, const UnitTable& units) {
  const int i = UnitIndexOfRef(r.deployedRef);
  if (i < 0) return ResultFate::kStayedHome;
  const UnitRecord& u = units.units[i];
  if (u.members == 0 || u.serial.get() != r.serial.get()) return ResultFate::kDestroyed;
  return ResultFate::kSurvived;
}

const UnitRecord* UnitOfRecord(const UserUnitRecord& r, const UnitTable& units) {
  const int i = UnitIndexOfRef(r.deployedRef);
  if (i < 0 || units.units[i].serial.get() != r.serial.get()) return nullptr;
  return &units.units[i];
}

ResultTotals CountResultTotals(const UserUnitRecord (&records)[kUserUnitCount], const UnitTable& units) {
  ResultTotals t;
  for (const UserUnitRecord& r : records) {
    const ResultFate f = FateOfRecord(r, units);
    if (f == ResultFate::kStayedHome) continue;
    ++t.sortied;
    if (f == ResultFate::kSurvived) ++t.survived;
    else ++t.destroyed;
  }
  return t;
}

void ApplyResultToRecords(UserUnitRecord (&records)[kUserUnitCount], const UnitTable& units) {
  for (UserUnitRecord& r : records) {
    const ResultFate f = FateOfRecord(r, units);
    if (f == ResultFate::kStayedHome) continue;
    if (f == ResultFate::kDestroyed) {
      // Clearing also sets the weapon number to 0, which the later sort treats as an empty place.
      std::memset(&r, 0, sizeof r);
      continue;
    }
    // FateOfRecord has already ruled out references that name no unit, so this index needs no
    // check of its own.
    const UnitRecord& u = units.units[r.deployedRef - 1];
    r.deployedRef = 0;
    r.members = u.members;
    r.strength = u.strength;
    r.fuel = u.fuel.get();
    r.experience = u.experience;
    r.pack = u.pack;
    if (r.sorties != 255) ++r.sorties;
    SetUserUnitChecksum(r);
  }
}

void SortUserUnitRecords(UserUnitRecord (&records)[kUserUnitCount]) {
  for (int i = 0; i < kUserUnitCount; ++i) {
    // Stays -1 when only empty records are left, and then nothing is swapped. Numbers 0, 7, 3
    // become 3, 7, 0 with the first swap.
    int best = -1;
    for (int j = i; j < kUserUnitCount; ++j) {
      const int w = records[j].weaponId.get();
      if (w != 0 && (best < 0 || w < records[best].weaponId.get())) best = j;
    }
    if (best > i) std::swap(records[i], records[best]);
  }
}

void FinishResultRecords(UserCorpsFile& f, const UserCorpsHeader& header, const UnitTable& units) {
  ApplyResultToRecords(f.units, units);
  SortUserUnitRecords(f.units);
  f.header = header;
  std::memset(f.header.sortieMapName, 0, sizeof f.header.sortieMapName);
}

ResultReadStatus ReadResultCorps(const std::string& dir, const UserCorpsHeader& live, UserCorpsFile& out,
                                 int weaponCount) {
  UserCorpsFile f;
  switch (ReadCorpsFile(dir, kWorkingCorpsFile, f, weaponCount)) {
    case CorpsFileStatus::kOk:
      break;
    case CorpsFileStatus::kMissing:
      return ResultReadStatus::kMissing;
    default:
      return ResultReadStatus::kRefused;
  }
  if (!SameCorpsIdentity(f.header, live.corpsName, live.creationStamp)) return ResultReadStatus::kOtherCorps;
  out = f;
  return ResultReadStatus::kOk;
}

ResultWriteStatus WriteResultCorps(const std::string& dir, const UserCorpsFile& f, int slot, FileSystem& fs) {
  // The working file goes first, and a failure here returns before the slot is touched.
  if (!WriteFileAtomically(PathIn(dir, kWorkingCorpsFile), &f, sizeof f, fs))
    return ResultWriteStatus::kWorkingFailed;
  // Any other slot number means there is no slot file to update, and the result is still kWritten.
  if (slot >= 1 && slot <= kCorpsSlotCount &&
      !WriteFileAtomically(PathIn(dir, CorpsSlotFileName(slot)), &f, sizeof f, fs))
    return ResultWriteStatus::kSlotFailed;
  return ResultWriteStatus::kWritten;
}

}  // namespace dz
