// Corps slot files and the working corps file on hostile input, through the
// readers the title stage, the preparation screen and the result booking
// use. The first byte chooses the form: the input as the file, or the
// shipped-like corps (a fresh corps with a unit) edited by the rest. A file
// that a read accepts must stay acceptable through the result booking,
// the sort and the write back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "corps/corps_edit.h"
#include "corps/corps_result.h"
#include "corps/corps_slots.h"
#include "fuzz_support.h"

namespace {

std::vector<uint8_t> SeedCorps() {
  using namespace dz;
  UserCorpsFile f{};
  std::memcpy(f.header.corpsName, "CORPS", 5);
  std::memcpy(f.header.userName, "USER", 4);
  f.header.funds = 10000;
  f.header.fuel = 5000;
  f.header.materials = 5000;
  f.header.sortieArmy = 1;
  f.header.purchasable[0] = 3;
  for (int i = 0; i < 3; ++i) {
    f.units[i].weaponId = static_cast<uint16_t>(3 + i);
    f.units[i].members = 4;
    f.units[i].deployedRef = static_cast<uint8_t>(i + 1);
    SetUserUnitChecksum(f.units[i]);
  }
  const auto* p = reinterpret_cast<const uint8_t*>(&f);
  return std::vector<uint8_t>(p, p + sizeof f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dz;
  if (size < 1 || size > 20000) return 0;
  static const std::vector<uint8_t> seed = SeedCorps();
  const std::vector<uint8_t> file = (data[0] & 1) ? std::vector<uint8_t>(data + 1, data + size)
                                                  : fuzz::Edited(seed, data + 1, size - 1);
  const int weaponCount = (data[0] & 2) ? 0 : 384;
  const std::string& dir = fuzz::TempFolder();
  fuzz::WriteFileOrDie(dir + CorpsSlotFileName(1), file);
  fuzz::WriteFileOrDie(dir + kWorkingCorpsFile, file);

  CorpsSlotTable table;
  ScanCorpsSlots(dir, table, weaponCount);
  UserCorpsFile f;
  const CorpsFileStatus st = ReadCorpsFile(dir, kWorkingCorpsFile, f, weaponCount);
  if (st == CorpsFileStatus::kOk && CorpsHeaderHasUser(f.header) && !table.Used(1)) std::abort();
  UserCorpsHeader header{};
  if (ReadWorkingCorpsHeader(dir, header, weaponCount) == 0 && st != CorpsFileStatus::kOk) std::abort();
  if (st != CorpsFileStatus::kOk) return 0;

  // The booking: a unit table (as the game's checks leave one) where the
  // unit of every sortied record lived, the first record naming it.
  UserCorpsFile booked;
  if (ReadResultCorps(dir, f.header, booked, weaponCount) != ResultReadStatus::kOk) std::abort();
  static UnitTable units;
  std::memset(&units, 0, sizeof units);
  for (const UserUnitRecord& r : booked.units) {
    const int i = UnitIndexOfRef(r.deployedRef);
    if (i < 0 || r.weaponId.get() == 0 || units.units[i].members != 0) continue;
    units.units[i].members = r.members;
    units.units[i].serial = r.serial.get();
    units.units[i].experience = r.experience;
    units.units[i].pack = r.pack;
  }
  const ResultTotals totals = CountResultTotals(booked.units, units);
  if (totals.survived + totals.destroyed != totals.sortied) std::abort();
  ApplyResultToRecords(booked.units, units);
  SortUserUnitRecords(booked.units);
  SortCorpsRecords(booked);
  if (ValidateCorpsFile(booked, weaponCount) != CorpsFileStatus::kOk) std::abort();
  FileSystem fs;
  if (WriteResultCorps(dir, booked, 1, fs) != ResultWriteStatus::kWritten) std::abort();
  UserCorpsFile back;
  if (ReadCorpsFile(dir, CorpsSlotFileName(1), back, weaponCount) != CorpsFileStatus::kOk) std::abort();
  if (WriteWorkingBackToSlot(dir, 1, weaponCount) != 0) std::abort();
  if (CopySlotToWorking(dir, 1, weaponCount, &header) != 0) std::abort();
  return 0;
}
