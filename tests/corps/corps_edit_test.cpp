// The file side of the corps screens: replenishment arithmetic (zero
// prices and costs included), the pack rule, filling a bought record,
// purchase checks, the development list and its insertion, the budget
// limits, the digit field, the record sort, and the commit that refuses a
// working file changed on disk.
#include "corps/corps_edit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "corps/corps_edit_fixture.h"
#include "support/faulty_files.h"
#include "support/temp_dir.h"

namespace dz {
namespace {

using test::FixtureCorps;
using test::FixtureUnit;
using test::FixtureWeapon;

// Starts from fixture weapon 3 and overrides just the three values the cases vary, so the packs
// and their fuel stay as the fixture has them.
WeaponRecord Weapon(int members, int durability, int price) {
  WeaponRecord w = FixtureWeapon(3);
  w.members = static_cast<uint8_t>(members);
  w.memberStrength = static_cast<uint8_t>(durability);
  w.price = static_cast<uint16_t>(price);
  return w;
}

// Full strength is members times durability, held to 255, and a point costs price x 10 /
// durability, rounded down. In the first row 10 x 10 - 70 = 30 points at 500 / 10 = 50 make 1500.
TEST(CorpsReplenish, PlansRepairCutAndPurchaseWithoutEverDividingByZero) {
  struct Case {
    const char* what;
    int members, strength, weaponMembers, durability, price;  // price as stored (x10 a member)
    int32_t funds;
    ReplenishKind kind;
    int points;
    int32_t cost;
    int most;
  };
  // Rounding and caps decide several rows. Price 1 with durability 20 gives 10 / 20 = 0 a point,
  // so all 200 - 70 = 130 points are free. In the last row 16 x 20 = 320 is held to 255, leaving 5
  // points at 500 / 20 = 25, which is 125. Purchases stop at the free places, at the funds and at
  // 16: 24 - 4 = 20 gives 16, and 1200 / 500 gives 2.
  const Case cases[] = {
      {"repair all missing points", 10, 70, 10, 10, 50, 20000, ReplenishKind::kRepair, 30, 1500, 0},
      {"funds 95 at 10 a point repair 9", 10, 70, 10, 10, 10, 95, ReplenishKind::kRepair, 9, 90, 0},
      {"no point affordable", 10, 70, 10, 10, 50, 49, ReplenishKind::kNoFunds, 0, 0, 0},
      {"price below durability: points are free", 10, 70, 10, 20, 1, 0, ReplenishKind::kRepair, 130, 0, 0},
      {"durability 0 never divides", 10, 5, 10, 0, 50, 0, ReplenishKind::kCut, 0, 0, 0},
      {"strength above full is cut", 10, 120, 10, 10, 50, 0, ReplenishKind::kCut, 0, 0, 0},
      {"complete members cannot be replenished", 10, 100, 10, 10, 50, 99999, ReplenishKind::kFull, 0, 0, 0},
      {"members bought up to the weapon's count", 6, 60, 10, 10, 50, 20000, ReplenishKind::kBuy, 0, 0, 4},
      {"funds limit the members", 6, 60, 10, 10, 50, 1200, ReplenishKind::kBuy, 0, 0, 2},
      {"a member not affordable", 6, 60, 10, 10, 50, 499, ReplenishKind::kNoFunds, 0, 0, 0},
      {"at most 16 at once", 4, 40, 24, 10, 1, 999999, ReplenishKind::kBuy, 0, 0, 16},
      {"price 0: members free, never divides", 4, 40, 10, 10, 0, 0, ReplenishKind::kBuy, 0, 0, 6},
      {"full strength kept to a byte: repair completes", 16, 250, 16, 20, 50, 99999, ReplenishKind::kRepair, 5,
       125, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const WeaponRecord w = Weapon(k.weaponMembers, k.durability, k.price);
    UserUnitRecord r = FixtureUnit("U", 3, k.members, k.strength, 0, 1);
    const ReplenishPlan p = PlanReplenish(r, w, k.funds);
    EXPECT_EQ(p.kind, k.kind);
    EXPECT_EQ(p.points, k.points);
    EXPECT_EQ(p.cost, k.cost);
    EXPECT_EQ(p.most, k.most);
    int32_t funds = k.funds;
    // ApplyRepair carries out both kinds: a cut costs 0, so the same funds check holds for it.
    // Purchases go through ApplyMembers, which has its own test, and the other two kinds have
    // nothing to apply.
    if (p.kind == ReplenishKind::kRepair || p.kind == ReplenishKind::kCut) {
      ApplyRepair(r, w, p, funds);
      EXPECT_EQ(funds, k.funds - k.cost);
      EXPECT_LE(r.strength, FullStrength(r, w));
      if (p.kind == ReplenishKind::kRepair) {
        EXPECT_EQ(r.fuel.get(), w.packs[0].fuel.get());
      }
    }
  }
}

TEST(CorpsReplenish, BuyingMembersAddsStrengthAndRefusesWhatFundsDoNotCover) {
  const WeaponRecord w = FixtureWeapon(3);
  UserUnitRecord r = FixtureUnit("U", 3, 6, 60, 0, 1);
  int32_t funds = 1499;
  // A member of fixture weapon 3 costs 500, so 3 members need 1500 and 1499 is one short.
  EXPECT_FALSE(ApplyMembers(r, w, 3, funds));
  EXPECT_EQ(r.members, 6);
  // The assignment yields funds itself, so the call gets a fresh amount and still charges this
  // variable. 6 + 5 = 11 members would pass the weapon's 10, whatever the funds.
  EXPECT_FALSE(ApplyMembers(r, w, 5, funds = 99999)) << "never past the weapon's members";
  // 4 x 500 uses up the 2000 exactly. The new members arrive at full durability, 60 + 4 x 10 =
  // 100, and the unit is refuelled too.
  ASSERT_TRUE(ApplyMembers(r, w, 4, funds = 2000));
  EXPECT_EQ(funds, 0);
  EXPECT_EQ(r.members, 10);
  EXPECT_EQ(r.strength, 100);
  EXPECT_EQ(r.fuel.get(), w.packs[0].fuel.get());
}

TEST(CorpsPacks, AnEmptyPackCannotBeChosenAndAChosenPackBringsItsFuel) {
  const WeaponRecord w = FixtureWeapon(3);
  UserUnitRecord r = FixtureUnit("U", 3, 10, 100, 0, 1);
  // Set directly, since ApplyPack would refuse it: the record already holds the empty pack when it
  // is asked for again.
  r.pack = 1;
  EXPECT_FALSE(ApplyPack(r, w, 1)) << "no ammunition, tank 0: not even as the current pack";
  EXPECT_EQ(r.pack, 1);
  ASSERT_TRUE(ApplyPack(r, w, 2)) << "two slots of 128 rounds";
  EXPECT_EQ(r.pack, 2);
  EXPECT_EQ(r.fuel.get(), 503);
  ASSERT_TRUE(ApplyPack(r, w, 3)) << "a tank alone";
  EXPECT_EQ(r.fuel.get(), 703);
  EXPECT_FALSE(ApplyPack(r, w, 4));
}

// A record with 0 members counts as empty and gets a new serial; one with members is a replacement
// and keeps its serial and sortie count. Both pay the full 10 x 500 = 5000, with nothing credited
// for the old unit.
TEST(CorpsPurchase, NewUnitsAndReplacementsTakeSerialsAndExperienceAsTheyShould) {
  UnitTypeTable types{};
  test::SetFixtureUnitTypes(types);
  struct Case {
    const char* what;
    int members, experience, serial;
    int buy;
    int expExperience, expSerial;
  };
  const Case cases[] = {
      {"a new unit takes the next serial", 0, 0, 0, 5, 0, 18},
      {"replacement keeps the serial, loses 50 experience", 6, 120, 2, 5, 70, 2},
      {"experience never below 0", 6, 30, 2, 5, 0, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    UserCorpsHeader h = FixtureCorps().header;
    UserUnitRecord r{};
    if (k.members) {
      r = FixtureUnit("OLD", 3, k.members, 60, k.experience, k.serial);
      r.deployedRef = 0;
      r.sorties = 9;
    }
    const WeaponRecord w = FixtureWeapon(k.buy);
    BuyIntoRecord(h, r, k.buy, w, types);
    EXPECT_EQ(h.funds.get(), 20000 - 5000);
    EXPECT_EQ(r.experience, k.expExperience);
    EXPECT_EQ(r.serial.get(), k.expSerial);
    EXPECT_EQ(h.lastSerial.get(), k.expSerial);
    EXPECT_EQ(r.sorties, k.members ? 9 : 0);
    EXPECT_EQ(r.weaponId.get(), k.buy);
    EXPECT_EQ(r.members, 10);
    EXPECT_EQ(r.strength, 100);
    EXPECT_EQ(r.fuel.get(), 305);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.name), 10), "GROUNDTYPE");
    // The purchase changed the record's fields, so its stored checksum must have been renewed to
    // match.
    EXPECT_FALSE(UserUnitChecksumBad(r));
  }
}

TEST(CorpsPurchase, ChecksClassSameWeaponAndFunds) {
  UnitTypeTable types{};
  test::SetFixtureUnitTypes(types);
  const UserUnitRecord held = FixtureUnit("OLD", 3, 6, 60, 0, 2);
  const UserUnitRecord none{};
  const WeaponRecord current = FixtureWeapon(3);
  struct Case {
    const char* what;
    const UserUnitRecord* r;
    int offered;
    int32_t funds;
    PurchaseCheck expected;
  };
  // Weapons 3 and 5 share a class and weapon 2 has another. The two refusals that are not about
  // money offer 99999, so funds cannot be the cause; 5000 against 4999 fixes the limit at exactly
  // the price.
  const Case cases[] = {
      {"new unit", &none, 2, 5000, PurchaseCheck::kOk},
      {"new unit, too little money", &none, 2, 4999, PurchaseCheck::kNoFunds},
      {"replacement of the same class", &held, 5, 5000, PurchaseCheck::kOk},
      {"replacement of another class", &held, 2, 99999, PurchaseCheck::kOtherClass},
      {"the record's own weapon", &held, 3, 99999, PurchaseCheck::kSameWeapon},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(CheckPurchase(*k.r, k.offered, FixtureWeapon(k.offered), k.r->members ? &current : nullptr, types,
                            k.funds),
              k.expected);
  }
}

TEST(CorpsDevelopment, ListsTypeWeaponsThatNeedDevelopmentAndInsertsInOrder) {
  const std::vector<uint8_t> cat = test::FixtureCatalogue();
  UserCorpsHeader h = FixtureCorps().header;
  ASSERT_EQ(FindCorpsWeaponType(h, cat), 1);
  // The last argument is the type number, as found above. Weapons 1 to 8 are already purchasable
  // in the fixture, so only later ones remain to be developed.
  EXPECT_EQ(BuildDevelopmentList(h, cat, 1), (std::vector<int>{9, 10, 11, 12}));
  EXPECT_EQ(BuildDevelopmentList(h, cat, 2), (std::vector<int>{12}));
  std::memcpy(h.weaponTypeName, "TYPEZ", 5);
  EXPECT_EQ(FindCorpsWeaponType(h, cat), 0);
  EXPECT_EQ(FindCorpsWeaponType(h, {}), 0);

  h = FixtureCorps().header;
  h.purchasable[1] = 0;  // a hole: weapons 1, 3..8
  // Inserted as 11 then 9, yet the list comes out ascending, with the hole closed and a zero
  // behind. The costs 4000 + 2000 bring 20000 down to 14000.
  ASSERT_TRUE(AddDevelopedWeapon(h, 11, 4000));
  ASSERT_TRUE(AddDevelopedWeapon(h, 9, 2000));
  EXPECT_EQ(h.funds.get(), 14000);
  const int want[] = {1, 3, 4, 5, 6, 7, 8, 9, 11, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(h.purchasable[i].get(), want[i]) << i;
  EXPECT_EQ(BuildDevelopmentList(h, cat, 1), (std::vector<int>{10, 12}));
  // A cost of 0 rules out funds as the reason here, and 14001 below is one more than the 14000
  // left.
  EXPECT_FALSE(AddDevelopedWeapon(h, 11, 0)) << "already listed";
  EXPECT_FALSE(AddDevelopedWeapon(h, 10, 14001)) << "funds short";
  EXPECT_EQ(h.funds.get(), 14000);

  // Fills 79 of the 80 places with 100 to 178 and leaves the last free, so weapon 10 must shift
  // every entry up by one to come first.
  for (int i = 0; i < kPurchasableWeapons - 1; ++i) h.purchasable[i] = static_cast<uint16_t>(100 + i);
  h.purchasable[kPurchasableWeapons - 1] = 0;
  ASSERT_TRUE(AddDevelopedWeapon(h, 10, 0)) << "the 80th entry";
  EXPECT_EQ(h.purchasable[0].get(), 10);
  EXPECT_EQ(FindPurchasableWeapon(h, 0), -1);
  EXPECT_FALSE(AddDevelopedWeapon(h, 12, 0)) << "the list is full";
}

// The value is the new total, not the amount added, and the funds pay the difference one for one:
// 999999 - 990000 = 9999 leaves 50000 - 9999 = 40001. A refused value changes neither field; it is
// not cut down to what fits.
TEST(CorpsBudget, AStockRisesOnlyUpToWhatTheFundsPayFor) {
  struct Case {
    const char* what;
    int32_t stock, funds, value;
    bool changed;
    int32_t stockAfter, fundsAfter;
  };
  const Case cases[] = {
      {"funds 5000 with 2000: 7000 takes all", 2000, 5000, 7000, true, 7000, 0},
      {"one more than the funds pay", 2000, 5000, 7001, false, 2000, 5000},
      {"a lower value changes nothing", 2000, 5000, 1000, false, 2000, 5000},
      {"an equal value changes nothing", 2000, 5000, 2000, false, 2000, 5000},
      {"never above 999999", 990000, 50000, 999999, true, 999999, 40001},
      {"past 999999 refused", 990000, 50000, 1000000, false, 990000, 50000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    i32le stock, funds;
    stock = k.stock;
    funds = k.funds;
    EXPECT_EQ(RaiseStock(stock, funds, k.value), k.changed);
    EXPECT_EQ(stock.get(), k.stockAfter);
    EXPECT_EQ(funds.get(), k.fundsAfter);
  }
  EXPECT_EQ(BudgetMaximum(2000, 5000), 7000);
  EXPECT_EQ(BudgetMaximum(999000, 5000), 999999);
  EXPECT_EQ(BudgetMaximum(100, -50), 100) << "negative funds buy nothing";
}

// Positions count from the left, so 5 is the last of six digits. Each digit turns on its own
// without carry or borrow: raising the first of 900009 gives 000009, then lowering the second
// gives 090009.
TEST(CorpsBudget, DigitFieldShiftsRaisesAndLowers) {
  DigitField f = DigitField::Of(0, 6);
  f.Type(1);
  f.Type(2);
  f.Type(3);
  EXPECT_EQ(f.Value(), 123);
  f.Delete();
  EXPECT_EQ(f.Value(), 12);
  f.Raise(5);
  EXPECT_EQ(f.Value(), 13);
  f = DigitField::Of(900009, 6);
  f.Raise(0);
  EXPECT_EQ(f.Value(), 9) << "9 becomes 0";
  f.Lower(1);
  EXPECT_EQ(f.Value(), 90009) << "0 becomes 9";
  EXPECT_EQ(DigitField::Of(1234567, 6).Value(), 234567) << "only the digits shown count";
}

TEST(CorpsRecords, SortPutsEmptyRecordsLastAndKeepsTheFirstOfEqualNumbersFirst) {
  UserCorpsFile f{};
  const int weapons[] = {7, 0, 3, 7, 999, 2};
  for (int i = 0; i < 6; ++i) {
    f.units[i] = FixtureUnit("U", weapons[i], 1, 1, 0, i + 1);
    if (weapons[i] == 0) f.units[i] = UserUnitRecord{};
  }
  SortCorpsRecords(f);
  // Records of one weapon keep their order.
  const int want[][2] = {{2, 6}, {3, 3}, {7, 1}, {7, 4}};
  // The weapons 7, 0, 3, 7, 999, 2 carry serials 1 to 6, so the serials of the two 7s, 1 before 4,
  // show whether the sort is stable.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.units[i].weaponId.get(), want[i][0]) << i;
    EXPECT_EQ(f.units[i].serial.get(), want[i][1]) << i;
  }
  // 999 counts as empty too. The order between it and the zeros is left open.
  for (int i = 4; i < kUserUnitCount; ++i) {
    const int w = f.units[i].weaponId.get();
    EXPECT_TRUE(w == 0 || w == 999) << i;
  }
}

// A working file that is no longer the live corps' is refused, whatever
// changed it, and neither the file nor the live header changes.
TEST(CorpsCommit, RefusesAWorkingFileChangedOnDiskAndWritesNothing) {
  struct Case {
    const char* what;
    std::string bytes;  // the file on disk; empty: no file
    CorpsCheck expected;
    int message;
  };
  const UserCorpsFile good = FixtureCorps();
  const std::string goodBytes(reinterpret_cast<const char*>(&good), sizeof good);
  auto changed = [&](auto edit) {
    UserCorpsFile f = good;
    edit(f);
    return std::string(reinterpret_cast<const char*>(&f), sizeof f);
  };
  // A file must have exactly 3456 bytes: 3455 and 3457 are both reported as short. The foreign
  // rows have the right size but a value out of range; in the last two only the corps' identity,
  // name plus stamp, differs.
  const Case cases[] = {
      {"the live corps' file", goodBytes, CorpsCheck::kOk, 0},
      {"no file", "", CorpsCheck::kMissing, 11342},
      {"short", goodBytes.substr(0, 3455), CorpsCheck::kShort, 11343},
      {"one byte long", goodBytes + "x", CorpsCheck::kShort, 11343},
      {"foreign: funds past 999999", changed([](UserCorpsFile& f) { f.header.funds = 1000000; }),
       CorpsCheck::kForeign, 11343},
      {"foreign: a record of pack 7", changed([](UserCorpsFile& f) { f.units[0].pack = 7; }), CorpsCheck::kForeign,
       11343},
      {"same name, another stamp", changed([](UserCorpsFile& f) { f.header.creationStamp[4] = 6; }),
       CorpsCheck::kOtherCorps, 11343},
      {"another name", changed([](UserCorpsFile& f) { f.header.corpsName[0] = 'G'; }), CorpsCheck::kOtherCorps,
       11343},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    test::TempDir dir;
    if (!k.bytes.empty()) {
      ASSERT_TRUE(dir.Write(kWorkingCorpsFile, k.bytes));
    }
    UserCorpsHeader live = good.header;
    UserCorpsHeader next = live;
    next.funds = 1;
    UserUnitRecord rec = FixtureUnit("NEW", 2, 1, 1, 0, 9);
    const CorpsCheck c = CommitCorpsChange(dir.path(), live, next, 7, &rec, test::kFixtureWeapons);
    EXPECT_EQ(c, k.expected);
    if (c != CorpsCheck::kOk) {
      EXPECT_EQ(CorpsCheckMessage(c), k.message);
      // A missing file reads as an empty string, so this covers the case with no file as well.
      EXPECT_EQ(dir.Read(kWorkingCorpsFile), k.bytes) << "nothing written over it";
      EXPECT_EQ(std::memcmp(&live, &good.header, sizeof live), 0) << "the live header is as it was";
      EXPECT_EQ(CommitCorpsSort(dir.path(), live, test::kFixtureWeapons), c);
      EXPECT_EQ(dir.Read(kWorkingCorpsFile), k.bytes);
      continue;
    }
    // On success the header and record 7 are replaced and every other byte of the file is kept;
    // only then does the live header take the new values.
    UserCorpsFile want = good;
    want.header = next;
    want.units[7] = rec;
    EXPECT_EQ(dir.Read(kWorkingCorpsFile), std::string(reinterpret_cast<const char*>(&want), sizeof want));
    EXPECT_EQ(live.funds.get(), 1);
  }
}

// A commit whose write fails names the cause, whichever screen made it
// (purchase, development, supplies, the unit list): the file and the live
// header stay as they were.
TEST(CorpsCommit, AFailedWriteNamesItsCause) {
  const UserCorpsFile good = FixtureCorps();
  const std::string goodBytes(reinterpret_cast<const char*>(&good), sizeof good);
  for (test::FileFault fault : {test::FileFault::kDiskFull, test::FileFault::kReadOnly, test::FileFault::kFolderGone,
                                test::FileFault::kIoError}) {
    SCOPED_TRACE(static_cast<int>(fault));
    test::TempDir dir;
    ASSERT_TRUE(dir.Write(kWorkingCorpsFile, goodBytes));
    // Created after the good file is written, because the fault acts on file work while this
    // object lives; the commit is not handed it.
    test::FaultyFiles files(fault);
    UserCorpsHeader live = good.header;
    UserCorpsHeader next = live;
    next.funds = 1;
    // Index -1 with no record commits the header alone.
    const CorpsCheck c = CommitCorpsChange(dir.path(), live, next, -1, nullptr, test::kFixtureWeapons);
    EXPECT_EQ(c, CorpsCheck::kWriteFailed);
    // One result value stands for four causes, so the message has to follow the fault and not just
    // the value passed in.
    EXPECT_EQ(CorpsCheckMessage(c), test::FaultText(fault, 63326));
    EXPECT_EQ(dir.Read(kWorkingCorpsFile), goodBytes);
    EXPECT_EQ(live.funds.get(), good.header.funds.get());
  }
}

}  // namespace
}  // namespace dz
