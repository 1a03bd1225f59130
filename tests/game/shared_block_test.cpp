/*
 * Pins the memory layout that the game's tables and records rely on. A block is bound only after
 * its directory has been written into it, and binding then yields pointers into the process-wide
 * table storage. That storage, the work area pointers and the map view are shared state, so a test
 * that changes them can affect later ones.
 */
#include "records/shared_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "records/game_settings.h"
#include "shell/app.h"
#include "shell/link_iface.h"

#include "game/game.h"
#include "world/mapview.h"
namespace dz {
namespace {

TEST(SharedBlock, BinderRefusesABlockWithoutItsTag) {
  std::vector<uint8_t> block(kBlockSize, 0);
  TableDirectory d;
  EXPECT_EQ(BindSharedBlock(block.data(), d), -1);
  EXPECT_EQ(BindSharedBlock(nullptr, d), -1);
  WriteBlockDirectory(block.data(), GameTableStorage());
  EXPECT_EQ(BindSharedBlock(block.data(), d), 0);
  EXPECT_EQ(d.settings(), reinterpret_cast<GameSettings*>(GameTableStorage().entry[0]));
  // Only these two bytes change after a successful bind, so a refusal can come from nothing else
  // in the block.
  for (auto [a, b] : {std::pair{'R', 'X'}, std::pair{'r', 'Q'}, std::pair{'Q', 'R'}}) {
    block[0x1F00] = static_cast<uint8_t>(a);
    block[0x1F01] = static_cast<uint8_t>(b);
    EXPECT_EQ(BindSharedBlock(block.data(), d), -1) << a << b;
  }
}

TEST(SharedBlock, TablesHaveTheirSizes) {
  const size_t expected[16] = {48, 10240, 49408, 3840, 1024, 1536, 7168, 17600, 256, 512, 256, 256, 12288,
                               192, 12288, 1024};
  TableDirectory& t = GameTableStorage();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(kTableSizes[i], expected[i]) << i;
    // Must stop the test here, since the memset below would write through a null entry.
    ASSERT_NE(t.entry[i], nullptr);
    std::memset(t.entry[i], 0, kTableSizes[i]);  // each is writable to its end
  }
}

TEST(SharedBlock, ResetGameStateClearsWorkAreasLinkModeAndTheBoundState) {
  // Non-zero fills make the clearing visible.
  std::vector<uint8_t> large(kLargeWorkAreaSize, 0xAA), backing(kBackingStoreAreaSize, 0xBB);
  std::vector<uint8_t> shared(kSharedGameBlockSize, 0xCC);
  WorkAreas().largeWorkArea = large.data();
  WorkAreas().backingStoreArea = backing.data();
  WorkAreas().sharedGameBlock = shared.data();
  TableBinding& b = GameTables();
  b.actionQueue[5] = 9;
  TheMapView().shownX = 12;
  SetLinkMode(3);
  ResetGameState();
  EXPECT_EQ(LinkMode(), 0);
  EXPECT_EQ(b.actionQueue[5], 0);
  EXPECT_EQ(TheMapView().shownX, 0);
  // Samples offsets 0, 4093, 8186 and so on; the stride can miss the last byte, hence the separate
  // checks of back().
  for (size_t i = 0; i < large.size(); i += 4093) EXPECT_EQ(large[i], 0);
  EXPECT_EQ(large.back(), 0);
  EXPECT_EQ(backing.back(), 0);
  EXPECT_EQ(shared[0x1F00], 0xCC);  // the shared block is not part of it
  // The vectors die with this test, so the global pointers to them must go first.
  WorkAreas() = WorkAreaPointers{};
}

TEST(GameRecords, SettingsBytesLandWhereTheyBelong) {
  GameSettings s{};
  s.linkMode = 2;
  s.mapZoom = 1;
  s.options = kOptionMusic | kOptionSoundEffects;
  s.displayOptions = kDisplayFastMessages;
  s.ownArmy = 3;
  s.pointerSpeed = 9;
  // Inserting or resizing a field shifts these offsets and fails the checks.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&s);
  EXPECT_EQ(b[22], 2);
  EXPECT_EQ(b[23], 1);
  EXPECT_EQ(b[27], 0x12);
  EXPECT_EQ(b[28], 0x10);
  EXPECT_EQ(b[29], 3);
  EXPECT_EQ(b[33], 9);
}

TEST(GameRecords, ArmyRecordIsLittleEndianBytes) {
  ArmyRecord r{};
  r.funds = 999999;
  r.bonus = -2;
  r.status = kArmyActive;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&r);
  // 999999 is 0x000F423F, stored low byte first as 3F 42 0F 00.
  EXPECT_EQ(b[24], 0x3F);
  EXPECT_EQ(b[25], 0x42);
  EXPECT_EQ(b[26], 0x0F);
  EXPECT_EQ(b[27], 0x00);
  // -2 is 0xFFFFFFFE in two's complement, so the low byte is FE and the top one FF.
  EXPECT_EQ(b[36], 0xFE);
  EXPECT_EQ(b[39], 0xFF);
  EXPECT_EQ(b[17], 1);
  EXPECT_TRUE(IsValidArmyRecord(r));
  r.status = 5;
  EXPECT_FALSE(IsValidArmyRecord(r));
  // Restores the accepted status, so the next refusal is due to the name alone.
  r.status = 1;
  std::memset(r.name, 'A', sizeof r.name);  // no terminator
  EXPECT_FALSE(IsValidArmyRecord(r));
}

}  // namespace
}  // namespace dz
