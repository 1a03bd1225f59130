/*
 * Checks how weapon records travel from UNIT.RQA through a scored cache into numbered slots, and
 * what happens when a record or the whole file is refused. A load first compares the id noted for
 * the slot, then looks in the cache, and reads the file last. A failed load must leave slots, ids
 * and cache as they were and show one world message. Most tests use files in memory and count the
 * reads; one uses a real directory to reach the file opener.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shell/file_access.h"
#include "support/scripted_services.h"
#include "support/temp_dir.h"
#include "world/weapons.h"
#include "world/world_fixture.h"
#include "world/world_state.h"

#include "support/test_upcalls.h"

namespace dz {
namespace {

// Gives each test a world whose catalogue has 60 records. The first name byte of each equals its
// id, which lets a test tell what a slot really holds.
class WeaponLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = test::NewWorld();
    w_->services = &services_;
    std::vector<WeaponRecord> recs;
    for (int i = 1; i <= 60; ++i) recs.push_back(test::BlankWeapon(static_cast<uint8_t>(i)));
    files_.files["UNIT.RQA"] = test::WeaponFile(recs);
    files_.Install(*w_);
    services_.showMessage = [this](WorldSide side, int id) { messages_.push_back({side, id}); };
  }
  // Reads the slot's contents, not the id noted for it; the two can differ when both sides use the
  // same slot.
  uint8_t Tag(int slot) const { return w_->slots.slot[slot].name[0]; }
  std::unique_ptr<WorldState> w_;
  test::ScriptedWorldServices services_;
  test::MemoryFiles files_;
  std::vector<std::pair<WorldSide, int>> messages_;
};

TEST_F(WeaponLoad, SameIdTwiceTouchesNeitherCacheNorFile) {
  ASSERT_EQ(LoadWeaponRecord(*w_, 7, 0), 0);
  EXPECT_EQ(Tag(0), 7);
  EXPECT_EQ(files_.reads, 1);
  EXPECT_EQ(w_->cache.index.entry[0].id, 7);
  // A record read from the file enters the cache with score 3, and each later hit adds 5, which
  // gives the 8 below.
  EXPECT_EQ(w_->cache.index.entry[0].score, 3);
  ASSERT_EQ(LoadWeaponRecord(*w_, 7, 0), 0);
  EXPECT_EQ(files_.reads, 1);
  EXPECT_EQ(w_->cache.index.entry[0].score, 3);  // no hit counted
  // Another slot is a cache hit: copied, scored, no file read.
  ASSERT_EQ(LoadWeaponRecord(*w_, 7, 1), 0);
  EXPECT_EQ(Tag(1), 7);
  EXPECT_EQ(files_.reads, 1);
  EXPECT_EQ(w_->cache.index.entry[0].score, 8);
}

// The limit is tested before the 5 is added: 200 still rises to 205, while 201 stays. This keeps
// the score within its byte.
TEST(WeaponCache, HitScoresStopAbove200) {
  WeaponCacheIndex idx;
  for (auto& e : idx.entry) e = {};
  // An id of -1 marks a free entry.
  for (auto& e : idx.entry) e.id = static_cast<int16_t>(-1);
  idx.entry[0].id = 11;
  idx.entry[0].score = 200;
  idx.entry[1].id = 12;
  idx.entry[1].score = 201;
  EXPECT_EQ(TouchCacheSlot(idx, 48, 11), 0);
  EXPECT_EQ(idx.entry[0].score, 205);
  EXPECT_EQ(TouchCacheSlot(idx, 48, 12), 1);
  EXPECT_EQ(idx.entry[1].score, 201);
  EXPECT_EQ(TouchCacheSlot(idx, 48, 13), -1);
  EXPECT_EQ(TouchCacheSlot(idx, 1, 12), -1);  // only the first count entries
}

// A free entry is taken at once, without ageing. In a full cache every score drops by one per
// round until one reaches 0, and the lowest index wins a tie.
TEST(WeaponCache, PickTakesFreeThenAgesToFirstZero) {
  WeaponCacheIndex idx;
  for (auto& e : idx.entry) e = {};
  for (int i = 0; i < 48; ++i) {
    idx.entry[i].id = static_cast<int16_t>(i + 1);
    idx.entry[i].score = static_cast<uint8_t>(10 + (i % 7));
  }
  idx.entry[30].id = static_cast<int16_t>(-1);
  EXPECT_EQ(PickCacheSlot(idx, 48), 30);
  idx.entry[30].id = 99;
  idx.entry[30].score = 50;
  idx.entry[20].score = 4;
  idx.entry[40].score = 4;
  EXPECT_EQ(PickCacheSlot(idx, 48), 20);  // first to reach 0 after 4 rounds
  EXPECT_EQ(idx.entry[20].score, 0);
  // Entry 40 reaches 0 in the same round as entry 20, so the round is finished for all entries
  // before the choice is made. After four rounds entry 30 has gone from 50 to 46 and entry 0 from
  // 10 to 6.
  EXPECT_EQ(idx.entry[40].score, 0);
  EXPECT_EQ(idx.entry[30].score, 46);
  EXPECT_EQ(idx.entry[0].score, 6);
}

TEST_F(WeaponLoad, FullCacheEvictsByAgeing) {
  // Fills the cache exactly: id n lands in entry n - 1, each with score 3.
  for (int id = 1; id <= 48; ++id) ASSERT_EQ(LoadWeaponRecord(*w_, id, id % 4), 0);
  // Hit id 1 a few times so it survives the next fills.
  for (int n = 0; n < 3; ++n) {
    // Without this reset the slot would already count as holding id 1, and the repeated load would
    // return early without scoring a hit.
    ResetWeaponSlots(*w_);
    ASSERT_EQ(LoadWeaponRecord(*w_, 1, 0), 0);
  }
  // Three hits on top of the first score: 3 + 3 * 5 = 18.
  EXPECT_EQ(w_->cache.index.entry[0].score, 18);
  const int reads = files_.reads;
  // Three rounds bring the untouched entries from 3 to 0 and entry 0 from 18 to 15, so entry 1 is
  // the first at 0.
  ASSERT_EQ(LoadWeaponRecord(*w_, 49, 1), 0);  // ages all by 3, takes entry 1 (id 2)
  EXPECT_EQ(files_.reads, reads + 1);
  EXPECT_EQ(w_->cache.index.entry[1].id, 49);
  EXPECT_EQ(w_->cache.index.entry[0].score, 15);
  EXPECT_EQ(w_->cache.index.entry[2].score, 0);
  ASSERT_EQ(LoadWeaponRecord(*w_, 50, 2), 0);  // entry 2 is already at 0
  EXPECT_EQ(w_->cache.index.entry[2].id, 50);
  EXPECT_EQ(Tag(2), 50);
}

// The slots are shared, but each side notes for itself which id it loaded. A load by one side
// therefore goes unnoticed by the other, which must reset its ids before it relies on a slot
// again.
TEST_F(WeaponLoad, SidesShareSlotsButKeepOwnIds) {
  ASSERT_EQ(LoadWeaponRecordMenu(*w_, 5, 2), 0);
  ASSERT_EQ(LoadWeaponRecord(*w_, 9, 2), 0);
  // The preparation side still believes slot 2 holds 5.
  ASSERT_EQ(LoadWeaponRecordMenu(*w_, 5, 2), 0);
  // The call succeeded without copying, because the menu side's own id still matched.
  EXPECT_EQ(Tag(2), 9);
  ResetWeaponSlotsMenu(*w_);
  ASSERT_EQ(LoadWeaponRecordMenu(*w_, 5, 2), 0);
  EXPECT_EQ(Tag(2), 5);
}

TEST_F(WeaponLoad, UnreadableIdsFailWithoutChangingAnything) {
  ASSERT_EQ(LoadWeaponRecord(*w_, 3, 0), 0);
  // A full copy of the cache, compared byte by byte after each failure, so even a changed score
  // would be noticed.
  const WeaponRecordCache before = w_->cache;
  // The message depends on the side that asked: 1796 for the game, 2620 for the menu. The ids
  // cover the first one past the 60 records, a distant one, zero and two with the top bit set.
  struct Case { int id; WorldSide side; int message; } cases[] = {
      {61, WorldSide::Game, 1796},     // past the end of the file
      {500, WorldSide::Menu, 2620},
      {0, WorldSide::Game, 1796},      // record 0 is no weapon
      {0xFFFF, WorldSide::Game, 1796}, // would collide with the free mark
      {0x8001, WorldSide::Menu, 2620},
  };
  for (const auto& c : cases) {
    messages_.clear();
    EXPECT_EQ(LoadWeaponRecordForSide(*w_, c.side, c.id, 0), -1) << c.id;
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].first, c.side);
    EXPECT_EQ(messages_[0].second, c.message);
    EXPECT_EQ(Tag(0), 3);
    EXPECT_EQ(w_->gameSlotIds.id[0], 3);
    EXPECT_EQ(0, std::memcmp(&before, &w_->cache, sizeof before));
  }
  // A failed id is tried again next time (it was never recorded as loaded).
  const int reads = files_.reads;
  EXPECT_EQ(LoadWeaponRecord(*w_, 61, 1), -1);
  // More reads than before proves that the file was asked again and the failure was not
  // remembered.
  EXPECT_GT(files_.reads, reads);
}

TEST_F(WeaponLoad, MissingFileFailsAtOnce) {
  files_.files.clear();
  EXPECT_EQ(LoadWeaponRecord(*w_, 4, 0), -1);
  EXPECT_EQ(messages_.size(), 1u);
  // The slot keeps its empty mark, so a later load of the same id is not taken for done.
  EXPECT_EQ(w_->gameSlotIds.id[0], -1);
}

TEST_F(WeaponLoad, RecordsThatFailTheirCheckAreRefusedAndNotCached) {
  std::vector<WeaponRecord> recs;
  for (int i = 1; i <= 6; ++i) recs.push_back(test::BlankWeapon(static_cast<uint8_t>(i)));
  // Index 1 is weapon id 2; the same shift by one applies to the next two lines.
  recs[1].typeIndex = kUnitTypeCount;            // id 2: no such unit type
  recs[2].members = kWeaponMaxMembers + 1;       // id 3
  recs[3].transformId = static_cast<uint16_t>(7);  // id 4: past the catalogue
  files_.files["UNIT.RQA"] = test::WeaponFile(recs);
  // The probe fixes the bound at 6 records, and against it the alternate id 7 is out of range.
  ASSERT_EQ(ProbeWeaponCatalogue(*w_), 6);
  // A good record goes into slot 0 first, so the loop can show that each refusal leaves it there.
  ASSERT_EQ(LoadWeaponRecord(*w_, 1, 0), 0);
  const WeaponRecordCache before = w_->cache;
  for (int id : {2, 3, 4}) {
    messages_.clear();
    EXPECT_EQ(LoadWeaponRecord(*w_, id, 0), -1) << id;
    EXPECT_EQ(messages_.size(), 1u) << id;
    EXPECT_EQ(Tag(0), 1) << id;
    EXPECT_EQ(w_->gameSlotIds.id[0], 1) << id;
    EXPECT_EQ(0, std::memcmp(&before, &w_->cache, sizeof before)) << id;
  }
  // A good id still loads after the refusals.
  EXPECT_EQ(LoadWeaponRecord(*w_, 5, 0), 0);
}

// No memory files are installed, so the load goes to the data directory. An absent file gives
// seven file messages from the opener and then a single world message from the loader.
TEST(WeaponFileOpen, MissingCatalogueGoesThroughTheDataFileOpener) {
  auto w = test::NewWorld();
  test::TempDir dir;
  w->dataDirectory = dir.path();
  std::vector<int> fileMessages, worldMessages;
  test::TestUpcalls upcalls;
  upcalls.showFileMessage = [&](int id, bool) { return fileMessages.push_back(id), true; };
  test::ScriptedWorldServices services;
  w->services = &services;
  services.showMessage = [&](WorldSide, int id) { worldMessages.push_back(id); };
  EXPECT_EQ(LoadWeaponRecord(*w, 1, 0), -1);
  // Round brackets matter here: they make seven copies of 10009, where braces would make a list of
  // two numbers.
  EXPECT_EQ(fileMessages, std::vector<int>(7, 10009));  // seven tries, each shown
  EXPECT_EQ(worldMessages, std::vector<int>{1796});
  // A file that is there (found whatever the case of its name).
  const auto bytes = test::WeaponFile({test::BlankWeapon(9)});
  ASSERT_TRUE(dir.Write("unit.rqa", std::string(bytes.begin(), bytes.end())));
  fileMessages.clear();
  EXPECT_EQ(LoadWeaponRecord(*w, 1, 0), 0);
  EXPECT_TRUE(fileMessages.empty());
  // The file's only record is tagged 9 but loads as id 1, since its place in the file decides the
  // id, not its contents.
  EXPECT_EQ(w->slots.slot[0].name[0], 9);
}

TEST_F(WeaponLoad, CatalogueBoundFromFileLength) {
  // The bound comes from the number of whole records in the file and is also stored in
  // weaponCount; id 60 then loads and 61 fails.
  EXPECT_EQ(ProbeWeaponCatalogue(*w_), 60);
  EXPECT_EQ(w_->weaponCount, 60);
  EXPECT_EQ(LoadWeaponRecord(*w_, 60, 0), 0);
  EXPECT_EQ(LoadWeaponRecord(*w_, 61, 0), -1);
  WeaponRecord r;
  EXPECT_EQ(PeekWeaponRecord(*w_, 12, r), 0);
  EXPECT_EQ(r.name[0], 12);
  EXPECT_EQ(w_->gameSlotIds.id[1], -1);  // peeking leaves the slots alone
}

// The catalogue check where UNIT.RQA comes in: it holds every weapon the
// rules name (the launched weapons 380 to 384, a headquarters weapon), in
// use and named, and every record passes its own check. None of the
// catalogues below is zero-filled: each falls short in one place only.
TEST(WeaponCatalogue, RefusesACatalogueThatLacksAWeaponTheRulesName) {
  using Edit = void (*)(std::vector<WeaponRecord>&);
  // Each edit gets a complete catalogue of 384 records, with weapon id n at index n - 1. Launched
  // weapon 384 is thus r[383], and r[1] is the one headquarters weapon.
  const struct {
    const char* what;
    Edit edit;
    bool loads;
  } cases[] = {
      {"every weapon the rules name", [](std::vector<WeaponRecord>&) {}, true},
      {"more records after the launched weapons", [](std::vector<WeaponRecord>& r) { r.resize(400, r[0]); }, true},
      {"launched weapon 384 without members", [](std::vector<WeaponRecord>& r) { r[383].members = 0; }, false},
      {"launched weapon 384 unnamed", [](std::vector<WeaponRecord>& r) { r[383].name[0] = 0; }, false},
      {"launched weapon 380 without members", [](std::vector<WeaponRecord>& r) { r[379].members = 0; }, false},
      {"launched weapon 382 unnamed", [](std::vector<WeaponRecord>& r) { r[381].name[0] = 0; }, false},
      {"383 records", [](std::vector<WeaponRecord>& r) { r.pop_back(); }, false},
      {"no headquarters weapon", [](std::vector<WeaponRecord>& r) { r[1].typeIndex = 0; }, false},
      {"an unnamed headquarters weapon", [](std::vector<WeaponRecord>& r) { r[1].name[0] = 0; }, false},
      {"a record past the launched weapons that fails its check",
       [](std::vector<WeaponRecord>& r) {
         // The added records are copies of the valid first one, so the record spoiled next is the
         // only bad one.
         r.resize(400, r[0]);
         r[390].typeIndex = kUnitTypeCount;
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<WeaponRecord> recs;
    // The remainder keeps the tag between 1 and 250. A plain cast would turn id 256 into 0, which
    // counts as unnamed.
    for (int id = 1; id <= kLaunchedWeaponLast; ++id) recs.push_back(test::BlankWeapon(static_cast<uint8_t>(1 + id % 250)));
    recs[1].typeIndex = kHeadquartersType;  // id 2
    c.edit(recs);
    auto w = test::NewWorld();
    test::MemoryFiles files;
    files.files["UNIT.RQA"] = test::WeaponFile(recs);
    files.Install(*w);
    // The probe must come first, as it sets the record count that the check goes by.
    ASSERT_EQ(ProbeWeaponCatalogue(*w), static_cast<int>(recs.size()));
    if (c.loads) {
      EXPECT_EQ(CheckWeaponCatalogue(*w), 0);
      EXPECT_EQ(w->weaponCount, recs.size());
      EXPECT_EQ(w->failedDataFile, "");
    } else {
      EXPECT_EQ(CheckWeaponCatalogue(*w), -1);
      // A refused catalogue also loses its count and is named as the failed file, so later code
      // sees no weapons at all.
      EXPECT_EQ(w->weaponCount, 0);
      EXPECT_EQ(w->failedDataFile, "UNIT.RQA");
    }
  }
}

// Writes single bytes into a 256-byte image and checks which fields they reach. Two-byte values
// have the low byte first: 0x34 then 0x12 gives 0x1234.
TEST(WeaponRecordLayout, PackFieldsAtTheirBytes) {
  uint8_t img[256] = {};
  img[173] = 0x34;
  img[174] = 0x12;  // pack 0 fuel
  // Packs are 10 bytes apart, so the addend at 175 in pack 0 is at 195 in pack 2.
  img[175 + 20] = 9;  // pack 2 addend
  img[208] = 0x05;
  img[209] = 0x01;
  // Step costs start at 224, so the entry at index 31 is byte 255, the last of the record.
  img[224 + 31] = 77;
  WeaponRecord r;
  LoadRecord(r, img);
  EXPECT_EQ(r.packs[0].fuel, 0x1234);
  EXPECT_EQ(r.packs[2].moveCostAddend, 9);
  EXPECT_EQ(r.transformId, 0x105);
  EXPECT_EQ(r.stepCost[31], 77);
}

}  // namespace
}  // namespace dz
