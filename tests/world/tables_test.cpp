/*
 * Checks the unit record's byte layout, unit references, army masks, the facility list and default
 * order modes on values built in memory, then the loading of the two catalogue files from disk.
 * The catalogue tests share a fixture that writes whole files with one fill byte, changes single
 * bytes in them, and runs LoadMapGraphicsData on a world pointed at that directory. A scripted
 * service takes the place of the tile sheet load, so its success or failure is chosen per case.
 * Values set in the tables beforehand show whether a refused load wrote to them. The last test
 * loads the real catalogues when they are there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "world/tables.h"
#include "world/validate.h"
#include "world/world_fixture.h"
#include "world/world_state.h"
#include "support/scripted_services.h"

namespace dz {
namespace {

TEST(UnitRecordLayout, ByteImageRoundTrip) {
  uint8_t img[88];
  // Since 7 is odd, the 88 values all differ modulo 256, so a field read from the wrong offset
  // cannot match by chance. Byte 19 is 136 and byte 20 is 143, which makes weaponId 136 + 143 *
  // 256 = 36744.
  for (int i = 0; i < 88; ++i) img[i] = static_cast<uint8_t>(i * 7 + 3);
  UnitRecord u;
  LoadRecord(u, img);
  EXPECT_EQ(u.x, img[16]);
  EXPECT_EQ(u.weaponId, img[19] | img[20] << 8);     // unaligned u16
  EXPECT_EQ(u.altWeaponId, img[21] | img[22] << 8);
  EXPECT_EQ(u.fuel, img[32] | img[33] << 8);
  EXPECT_EQ(u.maxFuel, img[34] | img[35] << 8);
  EXPECT_EQ(u.serial, img[38] | img[39] << 8);
  EXPECT_EQ(u.carrier, img[48]);
  EXPECT_EQ(u.cargo[4], img[55]);
  EXPECT_EQ(u.destY, img[81]);
  EXPECT_EQ(u.RouteSteps[5], img[87]);
  EXPECT_EQ(u.PackedHex(), img[16] | img[17] << 8);
  uint8_t back[88];
  StoreRecord(u, back);
  // The whole image must come back, so bytes that no field check above names have to survive
  // loading and storing too.
  EXPECT_EQ(0, std::memcmp(img, back, 88));
  u.weaponId = 0x1234;
  StoreRecord(u, back);
  EXPECT_EQ(back[19], 0x34);
  EXPECT_EQ(back[20], 0x12);
}

// A reference is the unit index plus one, so 1 to 200 name units 0 to 199. The values 201 to 254
// name no unit either, and must give -1 rather than an index past the last unit.
TEST(UnitReferences, ZeroAnd255MeanNoUnit) {
  struct Case { uint8_t ref; int index; } cases[] = {
      {0, -1}, {1, 0}, {200, 199}, {201, -1}, {254, -1}, {255, -1}};
  for (auto c : cases) EXPECT_EQ(UnitIndexOfRef(c.ref), c.index) << int(c.ref);
  EXPECT_EQ(UnitRefOf(0), 1);
  EXPECT_EQ(kRefHex, 0);
  EXPECT_EQ(kRefNothing, 255);
}

TEST(ArmyMasks, BitsAndFriends) {
  EXPECT_EQ(ArmyBit(0), 0);
  EXPECT_EQ(ArmyBit(1), 1);
  EXPECT_EQ(ArmyBit(4), 8);
  EXPECT_EQ(ArmyBit(5), 0);
  ArmyFriendMasks m;
  // Indexed by army number, with entry 0 standing for no army. A mask joins the army's own bit
  // with its ally's: army 1 is allied to 3, giving 1 | 4 = 5, while army 2 has no ally and keeps
  // just its own bit, 2.
  const uint8_t allies[5] = {0, 3, 0, 1, 9};
  BuildArmyFriendMasks(m, allies);
  EXPECT_EQ(m.mask[0], 0);
  EXPECT_EQ(m.mask[1], 1 | 4);
  EXPECT_EQ(m.mask[2], 2);
  EXPECT_EQ(m.mask[3], 4 | 1);
  EXPECT_EQ(m.mask[4], 8);  // out-of-range ally counts as none
}

TEST(FacilityList, StocksByTypeInCellOrder) {
  auto w = test::NewWorld();
  // type 0..7 of owner 1 along row 2, one neutral type 2 before them
  w->map.terrain[CellIndex(63, 1)] = CityCode(0, 2) | kTerrainRoad;
  for (int t = 0; t < 8; ++t) w->map.terrain[CellIndex(t, 2)] = CityCode(1, t);
  BuildFacilityList(w->cities, w->map);
  // Starting stock goes by type and not by owner: the neutral type 2 city gets 10, the same as the
  // owned one.
  const uint8_t stock[8] = {150, 50, 10, 100, 100, 100, 100, 100};
  EXPECT_EQ(w->cities.entries[0].code, CityCode(0, 2));  // road bit masked off
  EXPECT_EQ(w->cities.entries[0].x, 63);
  EXPECT_EQ(w->cities.entries[0].stock, 10);
  for (int t = 0; t < 8; ++t) {
    const CityEntry& e = w->cities.entries[1 + t];
    EXPECT_EQ(e.code, CityCode(1, t));
    EXPECT_EQ(e.x, t);
    EXPECT_EQ(e.y, 2);
    EXPECT_EQ(e.stock, stock[t]);
  }
  // A zero code ends the list after the nine cities.
  EXPECT_EQ(w->cities.entries[9].code, 0);
  // FindCity returns the list position and not the cell number: type 3 at (3, 2) is entry 1 + 3 =
  // 4.
  EXPECT_EQ(FindCity(w->cities, 3, 2), 4);
  EXPECT_EQ(FindCity(w->cities, 3, 3), -1);
}

TEST(FacilityList, KeepsOnly384WithoutTerminator) {
  auto w = test::NewWorld();
  // 400 city cells are more than the 384 entries can hold. The last one kept is cell 383, at (63,
  // 5); cell 384, at (0, 6), is dropped.
  for (int i = 0; i < 400; ++i) w->map.terrain[i] = CityCode(2, 1);
  BuildFacilityList(w->cities, w->map);
  EXPECT_EQ(w->cities.entries[383].code, CityCode(2, 1));
  EXPECT_EQ(w->cities.entries[383].x, 383 % 64);
  // With the list full there is no zero code to stop at, so the search must also end at the entry
  // count.
  EXPECT_EQ(FindCity(w->cities, 384 % 64, 384 / 64), -1);  // cell 384 is not listed
  EXPECT_EQ(FindCity(w->cities, 383 % 64, 383 / 64), 383);
}

TEST(OrderModes, DefaultsFromTypeBits) {
  // Each mode is a two-bit number whose low bit is in the low nibble and whose high bit is in the
  // high nibble: 0x01 and 0x10 for supply, 0x02 and 0x20 for combat, 0x08 and 0x80 for capture. So
  // 0x11 gives supply 1 + 2 = 3. Bits 0x04 and 0x40 affect none of the three, as the 0x44 case
  // shows.
  struct Case { uint8_t bits; uint8_t supply, combat, capture; } cases[] = {
      {0x00, 0, 0, 0}, {0x01, 1, 0, 0}, {0x10, 2, 0, 0}, {0x11, 3, 0, 0},
      {0x02, 0, 1, 0}, {0x20, 0, 2, 0}, {0x08, 0, 0, 1}, {0x80, 0, 0, 2},
      {0xFF, 3, 3, 3}, {0x44, 0, 0, 0}};
  for (auto c : cases) {
    UnitTypeRecord t{};
    t.modeBits = c.bits;
    UnitRecord u{};
    SetDefaultOrderModes(u, t);
    EXPECT_EQ(u.supplyMode, c.supply) << int(c.bits);
    EXPECT_EQ(u.combatMode, c.combat) << int(c.bits);
    EXPECT_EQ(u.captureMode, c.capture) << int(c.bits);
  }
}

// Gives each test a directory and a fresh world whose tables carry two marker values. Files must
// be written before the load is called, and Poke needs a file that Write has already made.
class CatalogueFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("dz_world_tables_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    w_ = test::NewWorld();
    w_->services = &services_;
    w_->dataDirectory = dir_.string();
    w_->unitTypes.rows[5].classLetter = 'X';  // marks the tables as they were
    w_->landTypes.rows[9].defencePercent = 77;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& name, size_t size, uint8_t fill) {
    std::ofstream out(dir_ / name, std::ios::binary);
    std::vector<char> bytes(size, static_cast<char>(fill));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void Poke(const std::string& name, size_t at, uint8_t v) {
    // Opening for both reading and writing keeps the existing bytes; output mode alone would
    // truncate the file.
    std::fstream f(dir_ / name, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.put(static_cast<char>(v));
  }
  // MARK.RQA filled with fill, with the class letter that the headquarters
  // type needs (a fill byte is no letter).
  void WriteMark(size_t size, uint8_t fill) {
    Write("MARK.RQA", size, fill);
    if (size == kUnitTypeFileSize) Poke("MARK.RQA", kHqLetterAt, 'H');
  }
  // The marked rows show that nothing was overwritten, and the zeros in row 0 show that a load did
  // not stop after filling the first rows.
  void ExpectUnchanged() {
    EXPECT_EQ(w_->unitTypes.rows[5].classLetter, 'X');
    EXPECT_EQ(w_->unitTypes.rows[0].classLetter, 0);
    EXPECT_EQ(w_->landTypes.rows[9].defencePercent, 77);
    EXPECT_EQ(w_->landTypes.rows[0].defencePercent, 0);
  }
  // Rows lie in the file with the struct's own layout, so a field's file offset is the row number
  // times the record size plus the field's offset in the struct.
  static constexpr size_t kHqLetterAt = kHeadquartersType * sizeof(UnitTypeRecord) + offsetof(UnitTypeRecord, classLetter);
  std::filesystem::path dir_;
  std::unique_ptr<WorldState> w_;
  test::ScriptedWorldServices services_;
};

TEST_F(CatalogueFiles, LoadsBothFilesWithCaseBlindNames) {
  Write("mark.rqa", kUnitTypeFileSize, 0x07);
  Poke("mark.rqa", kHqLetterAt, 'H');
  Write("LandType.Rqa", kLandTypeFileSize, 0x05);  // base bits 5: air and sea bases
  int tiles = 0;
  services_.loadHexTiles = [&] { ++tiles; return 0; };
  EXPECT_EQ(LoadMapGraphicsData(*w_), 0);
  EXPECT_EQ(tiles, 1);
  EXPECT_EQ(w_->failedDataFile, "");
  EXPECT_EQ(w_->unitTypes.rows[59].name[15], 0x07);
  EXPECT_EQ(w_->landTypes.rows[63].defencePercent, 0x05);
}

// Each catalogue is refused where it comes in, by name, when a byte is out
// of range or when it lacks what the rules need of it; none of these files
// is zero-filled, so each falls short in one place only.
TEST_F(CatalogueFiles, FailedLoadsLeaveTablesAsTheyWere) {
  // The land file's fill byte is every row's name, base bits, capture
  // resources and defence: 5 gives air (bit 0) and sea (bit 2) bases
  // everywhere, 1 air bases only, 4 sea bases only.
  constexpr size_t kBadMark = 7 * sizeof(UnitTypeRecord) + offsetof(UnitTypeRecord, targetClass);
  constexpr size_t kHqName = kHeadquartersType * sizeof(UnitTypeRecord) + offsetof(UnitTypeRecord, name);
  constexpr size_t kBadLand = 9 * sizeof(LandTypeRecord) + offsetof(LandTypeRecord, defencePercent);
  constexpr size_t kLandName = 9 * sizeof(LandTypeRecord) + offsetof(LandTypeRecord, name);
  constexpr long kNone = -1;
  struct Case {
    const char* what;
    // File sizes in bytes; 0 means the file is not written at all.
    size_t mark, land;
    uint8_t landFill;
    bool tilesOk;
    const char* pokeFile;  // one byte changed, or nullptr
    long pokeAt;
    uint8_t pokeValue;
    const char* failed;
  } cases[] = {
      {"missing MARK", 0, kLandTypeFileSize, 5, true, nullptr, kNone, 0, "MARK.RQA"},
      {"short MARK", kUnitTypeFileSize - 1, kLandTypeFileSize, 5, true, nullptr, kNone, 0, "MARK.RQA"},
      {"MARK target class 8", kUnitTypeFileSize, kLandTypeFileSize, 5, true, "MARK.RQA", long(kBadMark), 8, "MARK.RQA"},
      {"MARK headquarters type without a class letter", kUnitTypeFileSize, kLandTypeFileSize, 5, true, "MARK.RQA",
       long(kHqLetterAt), 0x03, "MARK.RQA"},
      {"MARK headquarters type unused", kUnitTypeFileSize, kLandTypeFileSize, 5, true, "MARK.RQA",
       long(kHqLetterAt), '-', "MARK.RQA"},
      {"MARK headquarters type unnamed", kUnitTypeFileSize, kLandTypeFileSize, 5, true, "MARK.RQA", long(kHqName), 0,
       "MARK.RQA"},
      {"missing LANDTYPE", kUnitTypeFileSize, 0, 5, true, nullptr, kNone, 0, "LANDTYPE.RQA"},
      {"short LANDTYPE", kUnitTypeFileSize, 1000, 5, true, nullptr, kNone, 0, "LANDTYPE.RQA"},
      {"LANDTYPE defence 101", kUnitTypeFileSize, kLandTypeFileSize, 5, true, "LANDTYPE.RQA", long(kBadLand), 101,
       "LANDTYPE.RQA"},
      {"LANDTYPE with no sea-base land", kUnitTypeFileSize, kLandTypeFileSize, 1, true, nullptr, kNone, 0,
       "LANDTYPE.RQA"},
      {"LANDTYPE with no air-base land", kUnitTypeFileSize, kLandTypeFileSize, 4, true, nullptr, kNone, 0,
       "LANDTYPE.RQA"},
      {"LANDTYPE with an unnamed terrain code", kUnitTypeFileSize, kLandTypeFileSize, 5, true, "LANDTYPE.RQA",
       long(kLandName), 0, "LANDTYPE.RQA"},
      {"tile sheet fails", kUnitTypeFileSize, kLandTypeFileSize, 5, false, nullptr, kNone, 0, "HEXDATA.BMP"},
  };
  // The cases share one world, so the markers from SetUp must outlast every refused load in turn.
  for (const auto& c : cases) {
    // Without the removal, a case for a missing file would find the one left by the case before
    // it.
    std::filesystem::remove(dir_ / "MARK.RQA");
    std::filesystem::remove(dir_ / "LANDTYPE.RQA");
    if (c.mark) WriteMark(c.mark, 0x03);
    if (c.land) Write("LANDTYPE.RQA", c.land, c.landFill);
    if (c.pokeFile) Poke(c.pokeFile, static_cast<size_t>(c.pokeAt), c.pokeValue);
    // In the last case both catalogues are good and just the tiles fail, yet the tables must stay
    // as they were. The loader therefore may not put the new tables in place until the tile sheet
    // has loaded.
    services_.loadHexTiles = [&] { return c.tilesOk ? 0 : -1; };
    EXPECT_EQ(LoadMapGraphicsData(*w_), -1) << c.what;
    EXPECT_EQ(w_->failedDataFile, c.failed) << c.what;
    ExpectUnchanged();
  }
  // The same files without the fault load: sea bases on one terrain code
  // are enough.
  WriteMark(kUnitTypeFileSize, 0x03);
  Write("LANDTYPE.RQA", kLandTypeFileSize, 0x01);
  // Fill 1 gives air bases everywhere and was refused above for lacking a sea base. Setting row 24
  // to 4 supplies one, while the other rows still provide the air bases.
  Poke("LANDTYPE.RQA", 24 * sizeof(LandTypeRecord) + offsetof(LandTypeRecord, baseBits), 0x04);
  services_.loadHexTiles = [] { return 0; };
  EXPECT_EQ(LoadMapGraphicsData(*w_), 0);
  EXPECT_EQ(w_->landTypes.rows[24].baseBits, 0x04);
}

TEST(ShippedCatalogues, LoadAndValidateWhenPresent) {
  const char* dir = std::getenv("DZ_GAME_DIR");
  // The environment variable takes precedence over the directory compiled in.
  std::string d = dir ? dir : DZ_GAME_DIR;
  // A negative length means the file could not be found, and the test is then skipped rather than
  // failed.
  if (DataFileLength(d, "MARK.RQA") < 0 || DataFileLength(d, "LANDTYPE.RQA") < 0) {
    GTEST_SKIP() << "catalogue files not built yet";
  }
  EXPECT_EQ(DataFileLength(d, "MARK.RQA"), kUnitTypeFileSize);
  EXPECT_EQ(DataFileLength(d, "LANDTYPE.RQA"), kLandTypeFileSize);
  auto w = test::NewWorld();
  w->dataDirectory = d;
  ASSERT_EQ(LoadMapGraphicsData(*w), 0);
  int bad = -1;
  EXPECT_EQ(ValidateUnitTypeTable(w->unitTypes, &bad), RecordFault::None) << bad;
  // The letter '-' marks an unused type, which the headquarters type must not be.
  EXPECT_EQ(w->unitTypes.rows[kHeadquartersType].classLetter != '-', true);
}

}  // namespace
}  // namespace dz
