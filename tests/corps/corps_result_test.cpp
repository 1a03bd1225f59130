// Booking a game's outcome into the corps: the money table, the fate and
// new state of each record (references that name no unit among them), the
// order by weapon number, the checked read of the working file and the
// write that keeps both files as they were when the disk is full.
#include "corps/corps_result.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "shell/file_access.h"
#include "support/faulty_files.h"
#include "support/temp_dir.h"

namespace dz {
namespace {

UserCorpsHeader Header(int32_t funds, int32_t fuel, int32_t materials) {
  UserCorpsHeader h{};
  std::memcpy(h.corpsName, "CORPS", 5);
  for (int i = 0; i < 5; ++i) h.creationStamp[i] = static_cast<uint8_t>(20 + i);
  h.funds = funds;
  h.fuel = fuel;
  h.materials = materials;
  h.sortieArmy = 2;
  std::memcpy(h.sortieMapName, "MAP01", 5);
  return h;
}

TEST(ResultMoneyTest, DefeatRestoresTheFundsVictoryAddsTheBonusAndEveryStockIsHeld) {
  struct Case {
    bool won;
    int32_t armyFunds, armyFuel, armyMaterials, bonus;
    int32_t funds, fuel, materials;  // booked
  } cases[] = {
      {false, 5000, 3000, 2000, 777, 10000, 3000, 2000},      // defeat: the corps' funds, stocks as at the end
      {true, 5000, 3000, 2000, 777, 5777, 3000, 2000},        // victory: plus the bonus
      {true, 999000, 999999, 1000000, 5000, 999999, 999999, 999999},  // held to 999999
      {true, 100, -40, 50, -500, 0, 0, 50},                   // never below 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.won << " " << c.armyFunds);
    UserCorpsHeader h = Header(10000, 4000, 1500);
    ArmyRecord a{};
    a.funds = c.armyFunds;
    a.fuel = c.armyFuel;
    a.materials = c.armyMaterials;
    a.bonus = c.bonus;
    const ResultMoney m = BookResultMoney(a, h, c.won);
    EXPECT_EQ(m.holding[kStockFunds], c.funds);
    EXPECT_EQ(m.holding[kStockFuel], c.fuel);
    EXPECT_EQ(m.holding[kStockMaterials], c.materials);
    EXPECT_EQ(m.balance[kStockFunds], c.funds - 10000);
    EXPECT_EQ(m.balance[kStockFuel], c.fuel - 4000);
    EXPECT_EQ(m.balance[kStockMaterials], c.materials - 1500);
    EXPECT_EQ(a.funds.get(), c.funds);
    EXPECT_EQ(h.funds.get(), c.funds);
    EXPECT_EQ(h.fuel.get(), c.fuel);
    EXPECT_EQ(h.materials.get(), c.materials);
    EXPECT_EQ(h.sortieArmy, 0);
    for (uint8_t b : h.sortieMapName) EXPECT_EQ(b, 0);
    if (!c.won) {
      EXPECT_EQ(m.balance[kStockFunds], 0) << "after a defeat the funds balance is 0";
    }
  }
}

// A corps of records in every state over a unit table.
struct Sortie {
  UserUnitRecord records[kUserUnitCount] = {};
  std::unique_ptr<UnitTable> units = std::make_unique<UnitTable>();

  // Record n with weapon w deployed as unit index (ref = index + 1; 0 for none).
  UserUnitRecord& Record(int n, int w, int ref, uint8_t sorties = 0) {
    UserUnitRecord& r = records[n];
    std::snprintf(reinterpret_cast<char*>(r.name), sizeof r.name, "UNIT%d", n);
    r.weaponId = static_cast<uint16_t>(w);
    r.members = 8;
    r.strength = 80;
    r.fuel = 500;
    r.experience = 40;
    r.sorties = sorties;
    r.serial = static_cast<uint16_t>(100 + n);
    r.pack = 1;
    r.deployedRef = static_cast<uint8_t>(ref);
    SetUserUnitChecksum(r);
    return r;
  }
  UnitRecord& Unit(int index, const UserUnitRecord& r, int members) {
    UnitRecord& u = units->units[index];
    u = UnitRecord{};
    u.members = static_cast<uint8_t>(members);
    u.serial = r.serial.get();
    u.strength = 33;
    u.fuel = 123;
    u.experience = 120;
    u.pack = 2;
    return u;
  }
};

TEST(ResultRecordsTest, FatesTotalsAndTheWriteBackOfEveryKindOfRecord) {
  Sortie s;
  s.Unit(10, s.Record(0, 7, 11), 5);              // survived
  s.Unit(11, s.Record(1, 3, 12, 254), 0);         // destroyed
  s.Record(2, 9, 0);                              // stayed home
  s.Unit(12, s.Record(3, 5, 13, 255), 2);         // survived, 255 sorties
  s.Unit(13, s.Record(4, 4, 14), 6).serial = 999; // its slot holds another unit now
  s.Record(5, 6, 201);                            // names no unit
  s.Record(6, 6, 255);                            // the other "none"
  const UserUnitRecord home = s.records[2], far1 = s.records[5], far2 = s.records[6];

  EXPECT_EQ(FateOfRecord(s.records[0], *s.units), ResultFate::kSurvived);
  EXPECT_EQ(FateOfRecord(s.records[1], *s.units), ResultFate::kDestroyed);
  EXPECT_EQ(FateOfRecord(s.records[2], *s.units), ResultFate::kStayedHome);
  EXPECT_EQ(FateOfRecord(s.records[4], *s.units), ResultFate::kDestroyed);
  EXPECT_EQ(FateOfRecord(s.records[5], *s.units), ResultFate::kStayedHome);
  EXPECT_EQ(FateOfRecord(s.records[6], *s.units), ResultFate::kStayedHome);
  const ResultTotals t = CountResultTotals(s.records, *s.units);
  EXPECT_EQ(t.sortied, 4);
  EXPECT_EQ(t.survived, 2);
  EXPECT_EQ(t.destroyed, 2);

  ApplyResultToRecords(s.records, *s.units);
  const UserUnitRecord& a = s.records[0];
  EXPECT_EQ(a.deployedRef, 0);
  EXPECT_EQ(a.members, 5);
  EXPECT_EQ(a.strength, 33);
  EXPECT_EQ(a.fuel.get(), 123);
  EXPECT_EQ(a.experience, 120);
  EXPECT_EQ(a.pack, 2);
  EXPECT_EQ(a.sorties, 1);
  EXPECT_EQ(a.weaponId.get(), 7) << "the weapon and name stay";
  EXPECT_STREQ(reinterpret_cast<const char*>(a.name), "UNIT0");
  EXPECT_FALSE(UserUnitChecksumBad(a));
  const UserUnitRecord zero{};
  EXPECT_EQ(std::memcmp(&s.records[1], &zero, sizeof zero), 0) << "a destroyed unit is lost to the corps";
  EXPECT_EQ(std::memcmp(&s.records[4], &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(&s.records[2], &home, sizeof home), 0);
  EXPECT_EQ(std::memcmp(&s.records[5], &far1, sizeof far1), 0);
  EXPECT_EQ(std::memcmp(&s.records[6], &far2, sizeof far2), 0);
  EXPECT_EQ(s.records[3].sorties, 255) << "255 sorties stays 255";
  EXPECT_FALSE(UserUnitChecksumBad(s.records[3]));

  SortUserUnitRecords(s.records);
  const int order[] = {5, 6, 6, 7, 9};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.records[i].weaponId.get(), order[i]) << i;
  for (int i = 5; i < kUserUnitCount; ++i) EXPECT_EQ(s.records[i].weaponId.get(), 0) << "empty records last";
}

TEST(ResultRecordsTest, TheSortKeepsTheFirstOfEqualWeaponsAhead) {
  UserUnitRecord r[kUserUnitCount] = {};
  const int weapons[] = {7, 0, 3, 7};
  for (int i = 0; i < 4; ++i) {
    r[i].weaponId = static_cast<uint16_t>(weapons[i]);
    r[i].serial = static_cast<uint16_t>(i);
  }
  SortUserUnitRecords(r);
  EXPECT_EQ(r[0].weaponId.get(), 3);
  EXPECT_EQ(r[1].weaponId.get(), 7);
  EXPECT_EQ(r[1].serial.get(), 0);
  EXPECT_EQ(r[2].weaponId.get(), 7);
  EXPECT_EQ(r[2].serial.get(), 3);
  EXPECT_EQ(r[3].weaponId.get(), 0);
}

class ResultFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&file, 0, sizeof file);
    file.header = Header(10000, 5000, 5000);
    file.units[0].weaponId = 3;
    file.units[0].members = 4;
    SetUserUnitChecksum(file.units[0]);
    ASSERT_TRUE(WriteCorpsFile(dir.path(), kWorkingCorpsFile, file));
    ASSERT_TRUE(WriteCorpsFile(dir.path(), CorpsSlotFileName(2), file));
  }
  test::TempDir dir;
  UserCorpsFile file;
};

TEST_F(ResultFileTest, TheReadIsRefusedForAnotherCorpsAShortFileOrNoFile) {
  UserCorpsFile got;
  EXPECT_EQ(ReadResultCorps(dir.path(), file.header, got, 0), ResultReadStatus::kOk);
  EXPECT_EQ(std::memcmp(&got, &file, sizeof got), 0);

  UserCorpsHeader other = file.header;
  other.creationStamp[4] ^= 1;  // the same name, another stamp
  EXPECT_EQ(ReadResultCorps(dir.path(), other, got, 0), ResultReadStatus::kOtherCorps);

  // A file cut short inside the records is a failed read, never records of zeros.
  const std::string bytes = dir.Read(kWorkingCorpsFile);
  ASSERT_TRUE(dir.Write(kWorkingCorpsFile, bytes.substr(0, 256 + 3199)));
  EXPECT_EQ(ReadResultCorps(dir.path(), file.header, got, 0), ResultReadStatus::kRefused);

  // A deployed reference past the unit table.
  UserCorpsFile bad = file;
  bad.units[0].deployedRef = 201;
  SetUserUnitChecksum(bad.units[0]);
  ASSERT_TRUE(WriteCorpsFile(dir.path(), kWorkingCorpsFile, bad));
  EXPECT_EQ(ReadResultCorps(dir.path(), file.header, got, 0), ResultReadStatus::kRefused);

  std::remove(dir.File(kWorkingCorpsFile).c_str());
  EXPECT_EQ(ReadResultCorps(dir.path(), file.header, got, 0), ResultReadStatus::kMissing);
}

TEST_F(ResultFileTest, AFullDiskKeepsBothFilesAsTheyWere) {
  const std::string working = dir.Read(kWorkingCorpsFile), slot = dir.Read(CorpsSlotFileName(2));
  UserCorpsFile booked = file;
  booked.header.funds = 12345;
  struct Case {
    int okWrites, slot;
    ResultWriteStatus status;
    bool workingNew, slotNew;
  } cases[] = {
      {0, 2, ResultWriteStatus::kWorkingFailed, false, false},
      {1, 2, ResultWriteStatus::kSlotFailed, true, false},
      {2, 2, ResultWriteStatus::kWritten, true, true},
      {2, 0, ResultWriteStatus::kWritten, true, false},  // no active slot: only the working file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.okWrites * 10 + c.slot);
    ASSERT_TRUE(dir.Write(kWorkingCorpsFile, working));
    ASSERT_TRUE(dir.Write(CorpsSlotFileName(2), slot));
    test::DiskFullAfter fs(c.okWrites);
    EXPECT_EQ(WriteResultCorps(dir.path(), booked, c.slot, fs), c.status);
    const std::string want(reinterpret_cast<const char*>(&booked), sizeof booked);
    EXPECT_EQ(dir.Read(kWorkingCorpsFile), c.workingNew ? want : working);
    EXPECT_EQ(dir.Read(CorpsSlotFileName(2)), c.slotNew ? want : slot);
    // The result screen names the cause beside what became of the files.
    EXPECT_EQ(WriteFaultText(0), c.status == ResultWriteStatus::kWritten ? 0 : 2582);
  }
}

// The booking goes to the working file and to the file of the slot the game
// was played from (USR_UNT1.RQA to USR_UNT4.RQA), no other.
TEST_F(ResultFileTest, TheBookingGoesToTheFileOfTheActiveSlot) {
  UserCorpsFile booked = file;
  booked.header.funds = 4321;
  const std::string want(reinterpret_cast<const char*>(&booked), sizeof booked);
  for (int active = 1; active <= kCorpsSlotCount; ++active) {
    SCOPED_TRACE(active);
    for (int s = 1; s <= kCorpsSlotCount; ++s) std::remove(dir.File(CorpsSlotFileName(s)).c_str());
    FileSystem fs;
    EXPECT_EQ(WriteResultCorps(dir.path(), booked, active, fs), ResultWriteStatus::kWritten);
    EXPECT_EQ(dir.Read(kWorkingCorpsFile), want);
    for (int s = 1; s <= kCorpsSlotCount; ++s) EXPECT_EQ(dir.Exists(CorpsSlotFileName(s)), s == active) << s;
  }
  EXPECT_EQ(dir.Read(CorpsSlotFileName(4)), want);
}

}  // namespace
}  // namespace dz
