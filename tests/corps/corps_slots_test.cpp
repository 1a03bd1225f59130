// Corps slot files: the byte layout written and read back, the fields a
// read refuses, the defaults of a new corps from a small catalogue, the
// headquarters as first unit, the copy to the working file and back.
#include "corps/corps_slots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "world/weapons.h"

namespace dz {
namespace {

// A catalogue of n weapon records after the header record: type k offered
// for k in offered, record i of type mask masks[i], development cost
// costs[i], unit type types[i].
struct CatalogueSpec {
  // Each list is set on its own. A type k must stay below 14, because its name goes to byte 16 * k
  // of the header record and 16 * 14 is 224, where the offered flags begin.
  std::vector<int> offered;
  std::vector<uint16_t> masks;
  // An empty list gives every record cost 0. A list that isn't empty is indexed by record and must
  // be as long as masks, and the same holds for types, whose default is 1.
  std::vector<uint8_t> costs;
  std::vector<uint8_t> types;
};
// Record 0 is the header, so the buffer holds n + 1 records and weapon ids start at 1: masks[0]
// describes weapon 1. Bytes not set here stay zero, which leaves the types not listed in offered
// switched off.
std::vector<uint8_t> MakeCatalogue(const CatalogueSpec& s) {
  const size_t n = s.masks.size();
  std::vector<uint8_t> cat((n + 1) * kWeaponRecordSize, 0);
  for (int k : s.offered) {
    cat[224 + k] = 1;
    // The remainder keeps the code within 0 to 3 for whatever k is given; a test that wants a code
    // out of range overwrites this byte afterwards.
    cat[240 + k] = static_cast<uint8_t>(k % 4);
    std::snprintf(reinterpret_cast<char*>(cat.data() + 16 * k), 16, "TYPE%d", k);
  }
  for (size_t i = 0; i < n; ++i) {
    WeaponRecord r{};
    std::snprintf(reinterpret_cast<char*>(r.name), sizeof r.name, "W%zu", i + 1);
    r.weaponTypeMask = s.masks[i];
    r.developCost = s.costs.empty() ? 0 : s.costs[i];
    r.typeIndex = s.types.empty() ? 1 : s.types[i];
    // Three members of strength 10 and 120 fuel in the first pack are the numbers the first unit
    // is checked against: strength 30, fuel 120.
    r.members = 3;
    r.memberStrength = 10;
    r.packs[0].fuel = 120;
    std::memcpy(cat.data() + WeaponRecordOffset(static_cast<uint32_t>(i + 1)), &r, sizeof r);
  }
  return cat;
}

// Two rows are enough: the headquarters type, and type 1, which MakeCatalogue gives to records
// without a type of their own. The name is copied without a terminator, which the zeroed table
// supplies.
UnitTypeTable TypesWithHeadquarters() {
  UnitTypeTable t{};
  t.rows[kHeadquartersType].classLetter = 'D';
  t.rows[kHeadquartersType].secondLetter = 'Q';
  std::memcpy(t.rows[kHeadquartersType].name, "HQ", 2);
  t.rows[1].classLetter = 'T';
  return t;
}

const uint8_t kStamp[6] = {26, 12, 19, 8, 30, 0};

// The rich flag alone raises the funds to 999999, and the stocks of fuel and materials follow only
// when shift is set too. Shift without rich changes nothing, so all four combinations are run.
TEST(CorpsSlotsTest, NewCorpsDefaultsAndTheRichCases) {
  const auto cat = MakeCatalogue({{0}, {1, 1}, {}, {}});
  struct Case {
    bool rich, shift;
    int32_t funds, stocks;
  };
  const Case cases[] = {{false, false, 10000, 5000}, {false, true, 10000, 5000}, {true, false, 999999, 5000},
                        {true, true, 999999, 999999}};
  for (const Case& c : cases) {
    UserCorpsHeader h;
    BuildNewCorpsHeader(h, "CORPS", "USER", kStamp, c.rich, c.shift, cat, 0);
    EXPECT_EQ(h.funds.get(), c.funds) << c.rich << c.shift;
    EXPECT_EQ(h.fuel.get(), c.stocks) << c.rich << c.shift;
    EXPECT_EQ(h.materials.get(), c.stocks) << c.rich << c.shift;
    EXPECT_EQ(h.lastSerial.get(), 0);
    EXPECT_EQ(h.zero38.get(), 0);
    EXPECT_EQ(std::memcmp(h.creationStamp, kStamp, 6), 0);
    EXPECT_EQ(h.sortieArmy, 0);
  }
}

TEST(CorpsSlotsTest, PurchasableListTakesTheTypeBitAndNoDevelopmentCostAtMostEighty) {
  // Of the 120 records 40 carry mask 0x4 (ids 1, 4, 7 and so on) and 80 carry 0x1 (ids 2, 3, 5, 6
  // and so on). Type k is matched by bit k of the mask, so type 2 needs 0x4.
  CatalogueSpec s;
  s.offered = {0, 2};
  for (int i = 0; i < 120; ++i) {
    s.masks.push_back(i % 3 == 0 ? 0x4 : 0x1);  // every third record of type 2
    s.costs.push_back(i == 3 ? 5 : 0);          // record 4 needs developing
  }
  const auto cat = MakeCatalogue(s);
  const auto offers = ReadWeaponTypeOffers(cat);
  // The offers are packed: type 1 is not offered, so type 2 stands at index 1 and its number has
  // to be read from k, not from the position.
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(offers[1].k, 2);

  UserCorpsHeader h;
  BuildNewCorpsHeader(h, "C", "U", kStamp, false, false, cat, 2);
  EXPECT_EQ(h.weaponType, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.weaponTypeName)), "TYPE2");
  // Records 1, 4 and 7 are the first of type 2. Record 4 costs 5 to develop and is left out
  // without a gap, so 7 follows 1 directly.
  EXPECT_EQ(h.purchasable[0].get(), 1);
  EXPECT_EQ(h.purchasable[1].get(), 7) << "record 4 needs developing";
  BuildNewCorpsHeader(h, "C", "U", kStamp, false, false, cat, 0);
  // The 80 records of type 0 fill the list, so there may be no zero entry to stop at; the count
  // has to be bounded by kPurchasableWeapons as well.
  int n = 0;
  while (n < kPurchasableWeapons && h.purchasable[n].get() != 0) ++n;
  EXPECT_EQ(n, kPurchasableWeapons) << "the list ends after 80";
  EXPECT_EQ(h.purchasable[0].get(), 2);
}

// A type whose code is past the four weapon types would make a corps file
// that every later read refuses: it is not offered.
TEST(CorpsSlotsTest, ATypeWithACodeOutOfRangeIsNotOffered) {
  // The single weapon has mask 7, bits 0 to 2, so it suits all three types and the mask can't be
  // what drops type 1.
  auto cat = MakeCatalogue({{0, 1, 2}, {7}, {}, {}});
  // MakeCatalogue gave type 1 the code 1 % 4 = 1; the 7 replaces it while the offered flag stays
  // set, leaving the code as the only reason to drop the type.
  cat[240 + 1] = 7;
  const auto offers = ReadWeaponTypeOffers(cat);
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(offers[0].k, 0);
  EXPECT_EQ(offers[1].k, 2);
  // Each remaining offer must build a header that the reader's own check accepts. The headers list
  // weapon 1, yet a weapon count of 0 does not refuse them.
  for (const WeaponTypeOffer& o : offers) {
    UserCorpsHeader h;
    BuildNewCorpsHeader(h, "C", "U", kStamp, false, false, cat, o.k);
    EXPECT_EQ(ValidateCorpsHeader(h, 0), CorpsFileStatus::kOk) << o.k;
  }
}

TEST(CorpsSlotsTest, HeadquartersIsTheFirstUnitAndNoneWithoutOne) {
  // The headquarters is weapon 2 of 3, so picking simply the first purchasable weapon would fail.
  const auto cat = MakeCatalogue({{0}, {1, 1, 1}, {}, {1, kHeadquartersType, 1}});
  const UnitTypeTable types = TypesWithHeadquarters();
  UserCorpsHeader h;
  BuildNewCorpsHeader(h, "C", "U", kStamp, false, false, cat, 0);
  UserUnitRecord r;
  ASSERT_TRUE(MakeFirstUnit(h, cat, types, r));
  EXPECT_EQ(r.weaponId.get(), 2);
  // The name comes from the row of the unit type table; the weapon record itself is called "W2".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.name)), "HQ");
  EXPECT_EQ(r.members, 3);
  // Strength is the total of the unit: 3 members times 10 each.
  EXPECT_EQ(r.strength, 30);
  EXPECT_EQ(r.fuel.get(), 120);
  EXPECT_EQ(r.deployedRef, 0);
  EXPECT_FALSE(UserUnitChecksumBad(r));

  // Both weapons are of type 1 here, so no headquarters can be bought and MakeFirstUnit returns
  // false.
  const auto noHq = MakeCatalogue({{0}, {1, 1}, {}, {1, 1}});
  BuildNewCorpsHeader(h, "C", "U", kStamp, false, false, noHq, 0);
  EXPECT_FALSE(MakeFirstUnit(h, noHq, types, r));
}

// The offsets are checked as plain numbers, apart from the structs, because a changed field order
// would still survive a write followed by a read with the same struct.
TEST(CorpsSlotsTest, SlotFileIsWrittenByteExactAndReadsBack) {
  test::TempDir dir;
  const auto cat = MakeCatalogue({{0}, {1, 1}, {}, {kHeadquartersType, 1}});
  UserCorpsHeader h;
  BuildNewCorpsHeader(h, "CORPS", "USER", kStamp, false, false, cat, 0);
  UserUnitRecord first;
  ASSERT_TRUE(MakeFirstUnit(h, cat, TypesWithHeadquarters(), first));
  UserCorpsFile f;
  BuildNewCorpsFile(f, h, &first);
  ASSERT_TRUE(WriteCorpsFile(dir.path(), CorpsSlotFileName(3), f));
  EXPECT_EQ(CorpsSlotFileName(3), "USR_UNT3.RQA");

  const std::string bytes = dir.Read("USR_UNT3.RQA");
  // A header of 256 bytes and 100 unit records of 32 bytes: 256 + 3200 = 3456.
  ASSERT_EQ(bytes.size(), 3456u);
  auto u8 = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  EXPECT_EQ(bytes.substr(0, 6), std::string("CORPS\0", 6));
  EXPECT_EQ(bytes.substr(16, 5), "USER" + std::string(1, '\0'));
  EXPECT_EQ(u8(32), 26);
  // Numbers are stored low byte first. 10000 is 0x2710, so byte 40 holds 0x10 and byte 41 holds
  // 0x27; 5000 is 0x1388 and is stored as 0x88, 0x13.
  EXPECT_EQ(u8(40) | u8(41) << 8 | u8(42) << 16, 10000);
  EXPECT_EQ(u8(44) | u8(45) << 8, 5000);
  EXPECT_EQ(u8(96) | u8(97) << 8, 1);   // first purchasable weapon
  EXPECT_EQ(u8(256 + 16), 1);           // first unit: weapon 1
  EXPECT_EQ(u8(256 + 18), 3);           // members
  // The last byte of a unit record is the sum of the 31 bytes before it, kept to 8 bits.
  uint8_t sum = 0;
  for (int i = 0; i < 31; ++i) sum = static_cast<uint8_t>(sum + u8(256 + i));
  EXPECT_EQ(u8(256 + 31), sum);
  // With one unit bought, the 99 records after it must be zero throughout. The first stray byte
  // ends the test, so a shifted layout doesn't print thousands of failures.
  for (size_t i = 256 + 32; i < bytes.size(); ++i) ASSERT_EQ(u8(i), 0) << i;

  UserCorpsFile back;
  // The file was written in capitals and is asked for in small letters, so the name must be found
  // regardless of case.
  ASSERT_EQ(ReadCorpsFile(dir.path(), "usr_unt3.rqa", back, 2), CorpsFileStatus::kOk);
  EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0);
}

TEST(CorpsSlotsTest, DamagedFilesAreRefusedAndLeftAsTheyWere) {
  // The smallest file that passes with a catalogue of 10 weapons. Each case below spoils a copy of
  // it, so this one has to be accepted first or the refusals would prove nothing.
  UserCorpsFile good{};
  std::memcpy(good.header.corpsName, "C", 1);
  std::memcpy(good.header.userName, "U", 1);
  good.header.purchasable[0] = 5;
  good.units[0].weaponId = 5;
  good.units[0].members = 1;
  SetUserUnitChecksum(good.units[0]);
  ASSERT_EQ(ValidateCorpsFile(good, 10), CorpsFileStatus::kOk);

  struct Case {
    const char* what;
    void (*spoil)(UserCorpsFile&);
    CorpsFileStatus status;
  };
  const Case cases[] = {
      {"funds", [](UserCorpsFile& f) { f.header.funds = 1000000; }, CorpsFileStatus::kBadHeader},
      {"negative fuel", [](UserCorpsFile& f) { f.header.fuel = -1; }, CorpsFileStatus::kBadHeader},
      {"sortie army", [](UserCorpsFile& f) { f.header.sortieArmy = 5; }, CorpsFileStatus::kBadHeader},
      {"weapon type", [](UserCorpsFile& f) { f.header.weaponType = 4; }, CorpsFileStatus::kBadHeader},
      {"purchasable past the catalogue", [](UserCorpsFile& f) { f.header.purchasable[3] = 11; },
       CorpsFileStatus::kBadHeader},
      {"unit weapon", [](UserCorpsFile& f) { f.units[7].weaponId = 401; }, CorpsFileStatus::kBadRecord},
      {"unit pack", [](UserCorpsFile& f) { f.units[0].pack = 4; }, CorpsFileStatus::kBadRecord},
      {"deployed reference", [](UserCorpsFile& f) { f.units[0].deployedRef = 201; }, CorpsFileStatus::kBadRecord},
      {"experience", [](UserCorpsFile& f) { f.units[0].experience = 251; }, CorpsFileStatus::kBadRecord},
      {"one deployed unit named by two records",
       [](UserCorpsFile& f) {
         // The copy takes over reference 3 as well, so records 0 and 1 both claim the same
         // deployed unit although each value is in range by itself.
         f.units[0].deployedRef = 3;
         f.units[1] = f.units[0];
       },
       CorpsFileStatus::kBadRecord},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    UserCorpsFile f = good;
    // The check byte is not renewed after a spoil. That can't cause the refusal, since a wrong
    // check byte is accepted further down.
    c.spoil(f);
    EXPECT_EQ(ValidateCorpsFile(f, 10), c.status) << c.what;
    ASSERT_TRUE(dir.Write("USR_UNT1.RQA", std::string(reinterpret_cast<const char*>(&f), sizeof f)));
    // Filling the output with the good file beforehand makes any partly copied field of the
    // spoiled one show in the comparison.
    UserCorpsFile out = good;
    EXPECT_EQ(ReadCorpsFile(dir.path(), "USR_UNT1.RQA", out, 10), c.status) << c.what;
    EXPECT_EQ(std::memcmp(&out, &good, sizeof out), 0) << c.what << ": the output is untouched";
  }
  // A wrong check byte is no reason to refuse the file: the record is shown
  // as damaged and never placed.
  UserCorpsFile f = good;
  f.units[0].members = 2;
  EXPECT_EQ(ValidateCorpsFile(f, 10), CorpsFileStatus::kOk);
  EXPECT_TRUE(UserUnitChecksumBad(f.units[0]));

  // One byte below and one byte above 3456: a file that is too long gets kShort as well, while a
  // file that isn't there gets kMissing.
  ASSERT_TRUE(dir.Write("USR_UNT2.RQA", std::string(3455, '\0')));
  UserCorpsFile out;
  EXPECT_EQ(ReadCorpsFile(dir.path(), "USR_UNT2.RQA", out, 0), CorpsFileStatus::kShort);
  ASSERT_TRUE(dir.Write("USR_UNT2.RQA", std::string(3457, '\0')));
  EXPECT_EQ(ReadCorpsFile(dir.path(), "USR_UNT2.RQA", out, 0), CorpsFileStatus::kShort);
  EXPECT_EQ(ReadCorpsFile(dir.path(), "USR_UNT4.RQA", out, 0), CorpsFileStatus::kMissing);

  CorpsSlotTable table;
  ASSERT_TRUE(WriteCorpsFile(dir.path(), "USR_UNT3.RQA", good));
  // Slot 1 still holds the last spoiled file, slot 2 the one of 3457 bytes, slot 3 a good one and
  // slot 4 none. refused is indexed from 0 and Used takes the slot number from 1; an absent file
  // is neither used nor refused.
  ScanCorpsSlots(dir.path(), table, 10);
  EXPECT_TRUE(table.refused[0]);
  EXPECT_TRUE(table.refused[1]);
  EXPECT_TRUE(table.Used(3));
  EXPECT_FALSE(table.refused[3]);
  EXPECT_FALSE(table.Used(4));
}

TEST(CorpsSlotsTest, SlotToWorkingAndBackKeepsWhatChangedBetweenGames) {
  test::TempDir dir;
  UserCorpsFile f{};
  std::memcpy(f.header.corpsName, "FIRST", 5);
  std::memcpy(f.header.userName, "U", 1);
  std::memcpy(f.header.creationStamp, kStamp, 6);
  ASSERT_TRUE(WriteCorpsFile(dir.path(), CorpsSlotFileName(1), f));
  UserCorpsHeader live{};
  // The copy also hands the header to live, which the later steps edit and write back to the
  // working file.
  ASSERT_EQ(CopySlotToWorking(dir.path(), 1, 0, &live), 0);
  EXPECT_EQ(dir.Read("USR_UNIT.RQA"), dir.Read("USR_UNT1.RQA"));
  EXPECT_EQ(std::memcmp(live.corpsName, "FIRST", 5), 0);

  // Bought something: the working file changes; writing it back keeps it.
  live.funds = 777;
  // The order matters: the header goes to the working file first, and only then does the working
  // file go back to the slot, which takes what it holds.
  ASSERT_EQ(WriteWorkingCorpsHeader(dir.path(), live), 0);
  ASSERT_EQ(WriteWorkingBackToSlot(dir.path(), 1, 0), 0);
  UserCorpsFile slot;
  ASSERT_EQ(ReadCorpsFile(dir.path(), CorpsSlotFileName(1), slot, 0), CorpsFileStatus::kOk);
  EXPECT_EQ(slot.header.funds.get(), 777);

  // Another corps in slot 2: the working file is never written over it.
  UserCorpsFile other = f;
  // Names and the other stamp bytes stay equal, 30 becoming 31 in one place, so only the creation
  // stamp can tell the two corps apart.
  other.header.creationStamp[4] = 31;
  ASSERT_TRUE(WriteCorpsFile(dir.path(), CorpsSlotFileName(2), other));
  const std::string before = dir.Read("USR_UNT2.RQA");
  // The result is 1, distinct from the 0 of a finished copy and the -1 of a refusal, and the slot
  // keeps its bytes.
  EXPECT_EQ(WriteWorkingBackToSlot(dir.path(), 2, 0), 1);
  EXPECT_EQ(dir.Read("USR_UNT2.RQA"), before);
  UserCorpsHeader stranger = other.header;
  EXPECT_EQ(WriteWorkingCorpsHeader(dir.path(), stranger), -1) << "same name, other stamp";

  // A refused slot is never copied.
  ASSERT_TRUE(dir.Write("USR_UNT3.RQA", "short"));
  const std::string working = dir.Read("USR_UNIT.RQA");
  // Slot 3 holds five bytes and slot 5 has no file; both give -1 before the working file is
  // touched.
  EXPECT_EQ(CopySlotToWorking(dir.path(), 3, 0), -1);
  EXPECT_EQ(CopySlotToWorking(dir.path(), 5, 0), -1);
  EXPECT_EQ(dir.Read("USR_UNIT.RQA"), working);
}

TEST(CorpsSlotsTest, UserDiskLabelIsThirtyBytes) {
  const std::string label = UserDiskLabel();
  // 23 characters of text and 7 spaces make up the 30; no terminator is counted.
  ASSERT_EQ(label.size(), 30u);
  EXPECT_EQ(label.substr(0, 23), "TARNEVALDIS 4 USER DISK");
  EXPECT_EQ(label.substr(23), std::string(7, ' '));
}

}  // namespace
}  // namespace dz
