// The modem list and phone book files: appends, changes and deletes from a
// table on a five-modem list with two protected entries, damaged files
// refused, failed writes reported with the old file kept, the records'
// characters and bits, the default files and the selected modem's rules.
#include "link/modem/modem_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace dz::link {
namespace {

// Handed to ModemFiles in place of the real date, so that the stamp in a rewritten header can be
// compared exactly.
constexpr const char* kToday = "2031-07-09";

// The default 0x1F sets the five speed bits and leaves the MNP bit clear. The texts all fit their
// fields, so an entry survives being written and read back unchanged.
ModemEntry Modem(const std::string& name, uint8_t caps = 0x1F) {
  ModemEntry e;
  e.name = name;
  e.init = {"E0V1", "X4", ""};
  e.mnpOn = "\\N3";
  e.mnpOff = "\\N0";
  e.caps = caps;
  return e;
}

// Each entry has its own capability bits as well as its own name, so a record moved only in part
// would show. Entries 0 and 1 are the protected ones, and the old date differs from kToday so that
// a new stamp can be told from an untouched one.
ModemFile FiveModems() {
  ModemFile f;
  for (int i = 1; i <= 5; ++i) f.entries.push_back(Modem("MODEM-" + std::to_string(i), static_cast<uint8_t>(i)));
  f.protectedCount = 2;
  std::memcpy(f.header.date, "1999-01-01", 10);
  return f;
}

std::string AsString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
std::vector<uint8_t> AsBytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Every test starts with a temporary directory of its own holding the five-modem list; there is no
// phone book until a test writes one.
class ModemFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteModems(FiveModems()); }
  // ASSERT_TRUE returns from the function it stands in, which is why this is a void helper.
  void WriteModems(const ModemFile& f) { ASSERT_TRUE(dir.Write(kModemFileName, AsString(ModemFileImage(f)))); }
  std::string ModemBytes() const { return dir.Read(kModemFileName); }
  // An unreadable file marks the test as failed and yields an empty list, so callers that index
  // into the entries check the size first.
  ModemFile ReadBack() const {
    std::optional<ModemFile> f = ParseModemFile(AsBytes(ModemBytes()));
    EXPECT_TRUE(f.has_value());
    return f.value_or(ModemFile{});
  }
  // Tests pass a file system only to make writes fail; the date always comes from kToday.
  ModemFiles Files(FileSystem* fs = nullptr) const {
    return ModemFiles(dir.path(), fs, [] { return std::string(kToday); });
  }
  test::TempDir dir;
};

std::vector<std::string> Names(const ModemFile& f) {
  std::vector<std::string> out;
  for (const ModemEntry& e : f.entries) out.push_back(e.name);
  return out;
}

TEST_F(ModemFilesTest, ChangesToTheModemListFromATable) {
  struct Case {
    const char* what;
    std::function<CommFileResult(const ModemFiles&)> op;
    CommFileResult result;
    std::vector<std::string> names;  // empty: the file is unchanged
  };
  // The two calls count differently. WriteModemEntry takes 0 for an append and otherwise a number
  // from 1, so 4 changes MODEM-4. DeleteModemEntry takes an index from 0, so 2 removes MODEM-3.
  // The second, protected entry is therefore 2 for a write and 1 for a delete, and the first place
  // past the end is 6 and 5.
  const Case cases[] = {
      {"append", [](const ModemFiles& m) { return m.WriteModemEntry(0, Modem("NEW")); }, CommFileResult::kOk,
       {"MODEM-1", "MODEM-2", "MODEM-3", "MODEM-4", "MODEM-5", "NEW"}},
      {"modify the fourth", [](const ModemFiles& m) { return m.WriteModemEntry(4, Modem("FOURTH")); },
       CommFileResult::kOk, {"MODEM-1", "MODEM-2", "MODEM-3", "FOURTH", "MODEM-5"}},
      {"delete entry 3 of 5", [](const ModemFiles& m) { return m.DeleteModemEntry(2); }, CommFileResult::kOk,
       {"MODEM-1", "MODEM-2", "MODEM-4", "MODEM-5"}},
      {"delete the last", [](const ModemFiles& m) { return m.DeleteModemEntry(4); }, CommFileResult::kOk,
       {"MODEM-1", "MODEM-2", "MODEM-3", "MODEM-4"}},
      {"modify a protected one", [](const ModemFiles& m) { return m.WriteModemEntry(2, Modem("X")); },
       CommFileResult::kProtected, {}},
      {"delete a protected one", [](const ModemFiles& m) { return m.DeleteModemEntry(1); },
       CommFileResult::kProtected, {}},
      {"modify past the end", [](const ModemFiles& m) { return m.WriteModemEntry(6, Modem("X")); },
       CommFileResult::kBadIndex, {}},
      {"delete past the end", [](const ModemFiles& m) { return m.DeleteModemEntry(5); }, CommFileResult::kBadIndex, {}},
      {"delete before the start", [](const ModemFiles& m) { return m.DeleteModemEntry(-1); },
       CommFileResult::kBadIndex, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The list is restored for each case, so the cases do not depend on their order.
    WriteModems(FiveModems());
    const std::string before = ModemBytes();
    EXPECT_EQ(c.op(Files()), c.result);
    // A refused change must not touch the file at all, its date included.
    if (c.names.empty()) {
      EXPECT_EQ(ModemBytes(), before);
      continue;
    }
    const std::string after = ModemBytes();
    // The file shrinks and grows with the list: 48 header bytes and 224 an entry, so four entries
    // make 944 bytes and six make 1392.
    EXPECT_EQ(after.size(), kCommHeaderSize + c.names.size() * kModemEntrySize);
    // Header byte 47 is the entry count, byte 46 the protected count, and the date takes bytes 32
    // to 41. The cast keeps a count from being read as a signed char.
    EXPECT_EQ(static_cast<uint8_t>(after[47]), c.names.size());
    EXPECT_EQ(static_cast<uint8_t>(after[46]), 2) << "the protected count stays";
    EXPECT_EQ(after.substr(32, 10), kToday);
    EXPECT_EQ(Names(ReadBack()), c.names);
  }
}

TEST_F(ModemFilesTest, DeletedEntriesMoveUpWhole) {
  ASSERT_EQ(Files().DeleteModemEntry(2), CommFileResult::kOk);
  const ModemFile f = ReadBack();
  ASSERT_EQ(f.entries.size(), 4u);
  // Whole entries are compared here, not just names: what was at 3 and 4 must now be at 2 and 3,
  // commands and capabilities included.
  EXPECT_EQ(f.entries[2], FiveModems().entries[3]);
  EXPECT_EQ(f.entries[3], FiveModems().entries[4]);
}

TEST_F(ModemFilesTest, DamagedFilesAreRefusedAndNeverRewritten) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  // The count must match the size exactly: five entries make 1168 bytes, while a count of 6 asks
  // for 1392 and a count of 4 for 944. A name fills 48 bytes and a command 32, so overwriting the
  // whole field removes its terminating zero. The capability character is spoiled in the second
  // entry.
  const Case cases[] = {
      {"count above the entries", [](std::string& b) { b[47] = 6; }},
      {"count below the entries", [](std::string& b) { b[47] = 4; }},
      {"a byte too many", [](std::string& b) { b.push_back(0); }},
      {"cut inside an entry", [](std::string& b) { b.resize(b.size() - 100); }},
      {"shorter than the header", [](std::string& b) { b.resize(40); }},
      {"more protected than entries", [](std::string& b) { b[46] = 6; }},
      {"a capability character", [](std::string& b) { b[48 + 224 + 210] = 'x'; }},
      {"a name without its end", [](std::string& b) { std::memset(&b[48], 'N', 48); }},
      {"a command without its end", [](std::string& b) { std::memset(&b[48 + 80], 'C', 32); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = AsString(ModemFileImage(FiveModems()));
    c.damage(bytes);
    EXPECT_FALSE(ParseModemFile(AsBytes(bytes)).has_value());
    ASSERT_TRUE(dir.Write(kModemFileName, bytes));
    const ModemFiles m = Files();
    ModemEntry e;
    int n = 0;
    // Entry 0 is intact in several of these cases, yet reading it fails: the file is accepted or
    // refused as a whole.
    EXPECT_EQ(m.ReadModemEntry(0, e), CommFileResult::kDamaged);
    // The argument 1 picks the modem list, whose count must not be reported from a damaged file.
    EXPECT_EQ(m.ReadCommFileCount(1, n), CommFileResult::kDamaged);
    // Even an append, which needs nothing from the old entries, is refused, since rewriting would
    // destroy what is left of the player's file.
    EXPECT_EQ(m.WriteModemEntry(0, Modem("NEW")), CommFileResult::kDamaged);
    EXPECT_EQ(m.DeleteModemEntry(3), CommFileResult::kDamaged);
    EXPECT_EQ(m.WriteLinkSettings(ModemState{}), CommFileResult::kDamaged);
    EXPECT_EQ(ModemBytes(), bytes);
  }
}

TEST_F(ModemFilesTest, ThePhoneBookIsEightEntriesExactly) {
  const std::string good = AsString(PhoneBookFileImage(DefaultPhoneBookFile()));
  // 48 header bytes and eight entries of 80 bytes.
  ASSERT_EQ(good.size(), 688u);
  EXPECT_TRUE(ParsePhoneBookFile(AsBytes(good)).has_value());
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  // Within an entry the name starts at 0, the number at 32, the MNP character is at 64 and the
  // speed digit at 65. The speed digit is spoiled in entry 3 and the number in entry 1.
  const Case cases[] = {
      {"one byte short", [](std::string& b) { b.pop_back(); }},
      {"one byte long", [](std::string& b) { b.push_back(0); }},
      {"a speed digit past 4", [](std::string& b) { b[48 + 80 * 3 + 65] = '5'; }},
      {"an MNP character", [](std::string& b) { b[48 + 64] = 'y'; }},
      {"a number without its end", [](std::string& b) { std::memset(&b[48 + 80 + 32], '7', 32); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.damage(bytes);
    EXPECT_FALSE(ParsePhoneBookFile(AsBytes(bytes)).has_value());
    ASSERT_TRUE(dir.Write(kPhoneBookFileName, bytes));
    PhoneBookEntry e;
    // Entry 0 is asked for even where the damage lies in another entry, and is still refused.
    EXPECT_EQ(Files().ReadPhoneBookEntry(0, e), CommFileResult::kDamaged);
    EXPECT_EQ(Files().WritePhoneBookEntry(0, e), CommFileResult::kDamaged);
    EXPECT_EQ(dir.Read(kPhoneBookFileName), bytes);
  }
}

TEST_F(ModemFilesTest, PhoneBookEntriesKeepTheirPlaceAndZeroTheirTails) {
  ASSERT_TRUE(dir.Write(kPhoneBookFileName, AsString(PhoneBookFileImage(DefaultPhoneBookFile()))));
  PhoneBookEntry e;
  e.name = "RIVAL";
  e.number = "127.0.0.1:9";
  // The flags byte is split on writing: the MNP bit becomes the character at 64 and the speed
  // index 4 the digit at 65.
  e.flags = kModemMnpBit | 4;
  ASSERT_EQ(Files().WritePhoneBookEntry(5, e), CommFileResult::kOk);
  // The second write puts a shorter name over the longer one in the same place, so any byte left
  // over from RIVAL would be seen.
  PhoneBookEntry shorter = e;
  shorter.name = "R";
  ASSERT_EQ(Files().WritePhoneBookEntry(5, shorter), CommFileResult::kOk);
  const std::string b = dir.Read(kPhoneBookFileName);
  ASSERT_EQ(b.size(), 688u);
  EXPECT_EQ(b.substr(32, 10), kToday);
  const std::string rec = b.substr(48 + 80 * 5, 80);
  EXPECT_EQ(rec.substr(0, 32), std::string("R") + std::string(31, '\0')) << "no trace of the longer name";
  // The explicit length of 13 is needed because the expected text holds zeros, at which a plain
  // literal would end. It covers the 11 characters of the number and two zeros after them.
  EXPECT_EQ(rec.substr(32, 13), std::string("127.0.0.1:9\0\0", 13));
  EXPECT_EQ(rec[64], '1');
  EXPECT_EQ(rec[65], '4');
  EXPECT_EQ(rec.substr(66), std::string(14, '\0'));
  PhoneBookEntry back;
  ASSERT_EQ(Files().ReadPhoneBookEntry(5, back), CommFileResult::kOk);
  EXPECT_EQ(back, shorter);
  // Indexes run from 0 to 7, and the book never grows.
  EXPECT_EQ(Files().WritePhoneBookEntry(8, e), CommFileResult::kBadIndex);
}

TEST(ModemRecords, TodaysDateIsTheLocalDate) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  // The expected text is made from local time, so a date taken in UTC would differ for part of the
  // day in most time zones.
  localtime_r(&now, &t);
  char want[16];
  std::strftime(want, sizeof want, "%Y-%m-%d", &t);
  EXPECT_EQ(TodayDateText(), want);
}

TEST(ModemRecords, CapabilityCharactersAreTheBits) {
  ModemEntry e = Modem("M", 0x01 | 0x04 | kModemMnpBit);
  const ModemEntryRecord r = ModemEntryToRecord(e);
  // The lowest bit comes first: bits 0 and 2 give 1 0 1 0 0 for the five speeds, and the sixth
  // character is the MNP bit. The field is read by length, without counting on a terminator.
  EXPECT_EQ(std::string(r.caps, 6), "101001");
  EXPECT_EQ(ModemEntryFromRecord(r), e);
  EXPECT_EQ(std::string(ModemEntryToRecord(Modem("M", 0x1F)).caps, 6), "111110");
  // Over-long texts are cut to their fields, terminator kept.
  e.name = std::string(60, 'n');
  // The fields hold 48 and 32 bytes, so 47 and 31 characters remain beside the terminating zero.
  e.init[0] = std::string(40, 'c');
  const ModemEntry cut = ModemEntryFromRecord(ModemEntryToRecord(e));
  EXPECT_EQ(cut.name, std::string(47, 'n'));
  EXPECT_EQ(cut.init[0], std::string(31, 'c'));
}

// A file system whose rename fails: the replacement never lands.
class FailingRename : public FileSystem {
 public:
  // Only the rename is overridden, so a write fails where the new file would take the old one's
  // place.
  bool RenameFile(const std::string&, const std::string&) override { return false; }
};

TEST_F(ModemFilesTest, AFailedWriteIsReportedAndTheOldFileKept) {
  ASSERT_TRUE(dir.Write(kPhoneBookFileName, AsString(PhoneBookFileImage(DefaultPhoneBookFile()))));
  const std::string modems = ModemBytes(), book = dir.Read(kPhoneBookFileName);
  FailingRename fs;
  const ModemFiles m = Files(&fs);
  // Each of these calls would succeed with a working file system: an append, a delete of an
  // unprotected entry, valid settings and a valid phone book index. The rename is thus the only
  // reason to fail.
  EXPECT_EQ(m.WriteModemEntry(0, Modem("NEW")), CommFileResult::kWriteFailed);
  EXPECT_EQ(m.DeleteModemEntry(4), CommFileResult::kWriteFailed);
  EXPECT_EQ(m.WriteLinkSettings(ModemState{}), CommFileResult::kWriteFailed);
  EXPECT_EQ(m.WritePhoneBookEntry(0, PhoneBookEntry{"A", "1", 0}), CommFileResult::kWriteFailed);
  EXPECT_EQ(ModemBytes(), modems);
  EXPECT_EQ(dir.Read(kPhoneBookFileName), book);
}

TEST_F(ModemFilesTest, LineSettingsTakeBytes42To45Only) {
  const std::string before = ModemBytes();
  ModemState s;
  // Four different values, so that two bytes written in each other's place would show.
  s.selectedIndex = 3;
  s.speedIndex = 4;
  s.dialType = 2;
  s.mnpInUse = 1;
  ASSERT_EQ(Files().WriteLinkSettings(s), CommFileResult::kOk);
  std::string after = ModemBytes();
  EXPECT_EQ(after.substr(42, 4), std::string("\x03\x04\x02\x01", 4));
  // With the old four bytes put back, the rest must match the earlier file. That includes the
  // date, which this call does not renew, unlike a change to an entry.
  after.replace(42, 4, before.substr(42, 4));
  EXPECT_EQ(after, before);
}

TEST_F(ModemFilesTest, MissingFilesAreMissingUntilTheDefaultsAreMade) {
  // A second directory is used because the fixture's own already holds a modem list.
  test::TempDir empty;
  const ModemFiles m(empty.path());
  ModemEntry e;
  int n = -1;
  EXPECT_EQ(m.ReadModemEntry(0, e), CommFileResult::kMissing);
  EXPECT_EQ(m.WriteModemEntry(0, Modem("NEW")), CommFileResult::kMissing);
  EXPECT_EQ(m.ReadCommFileCount(0, n), CommFileResult::kMissing);
  // The refused append must not have created a file as a side effect.
  EXPECT_FALSE(empty.Exists(kModemFileName));

  ASSERT_TRUE(EnsureCommFiles(empty.path()));
  // 48 header bytes and three entries of 224; two of the three are protected.
  EXPECT_EQ(empty.Read(kModemFileName).size(), 720u);
  EXPECT_EQ(empty.Read(kPhoneBookFileName).size(), 688u);
  ASSERT_EQ(m.ReadProtectedModemCount(n), CommFileResult::kOk);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(m.ReadCommFileCount(1, n), CommFileResult::kOk);
  EXPECT_EQ(n, 3);

  // A damaged file is the player's: it stays as it is.
  ASSERT_TRUE(dir.Write(kModemFileName, "damaged"));
  // Only a missing file is created: the damaged list counts as present and the call still
  // succeeds, while the phone book, absent from this directory until now, is made.
  EXPECT_TRUE(EnsureCommFiles(dir.path()));
  EXPECT_EQ(dir.Read(kModemFileName), "damaged");
  EXPECT_EQ(dir.Read(kPhoneBookFileName).size(), 688u);
}

TEST_F(ModemFilesTest, TheSelectedModemFollowsItsCapabilities) {
  ModemFile f = FiveModems();
  // Bit n stands for speed index n, so this modem has speeds 0 and 1 only.
  f.entries[1].caps = 0x01 | 0x02;  // no MNP, 300 and 1200 only
  WriteModems(f);
  ModemState s;
  s.userDirectory = dir.path();
  // The index counts from 0, so 1 selects MODEM-2. The speed of 4 and the MNP setting below both
  // ask for more than that modem has.
  s.selectedIndex = 1;
  s.speedIndex = 4;
  s.mnpInUse = 1;
  ASSERT_EQ(LoadModemState(s), CommFileResult::kOk);
  EXPECT_EQ(s.selected.name, "MODEM-2");
  EXPECT_EQ(s.protectedCount, 2);
  // Index 4 has no capability bit here, so the choice drops to the highest one set, which is 1;
  // MNP is switched off likewise.
  EXPECT_EQ(s.speedIndex, 1) << "the highest speed the modem has";
  EXPECT_EQ(s.mnpInUse, 0);
  // Five entries end at index 4. A selection past the end is corrected in the state and reported
  // as success, not as a bad index.
  s.selectedIndex = 9;
  ASSERT_EQ(LoadModemState(s), CommFileResult::kOk);
  EXPECT_EQ(s.selectedIndex, 0) << "an entry that is gone gives the first";
}

}  // namespace
}  // namespace dz::link
