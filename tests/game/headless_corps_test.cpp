// A corps played headless as the player's army on the shipped maps: a fresh
// corps can win the first map and takes the victory home in its slot file,
// and a corps that lost everything (no unit, no funds) can still buy a
// headquarters and sortie again.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "corps/corps_slots.h"
#include "engine/engine_state.h"
#include "game/game.h"
#include "game/headless.h"
#include "platform/files.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "world/weapons.h"

namespace dz {
namespace {

class HeadlessCorpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::ShippedGameHas({"UNIT.RQA", "MARK.RQA", "MAP01.RQA"}))
      GTEST_SKIP() << "no shipped game folder in " << test::ShippedGameDir();
    o.dataDirectory = test::ShippedGameDir();
    o.check = HeadlessCheck::Served;
    o.corps.userDirectory = user.path();
    o.corps.slot = 2;
    o.corps.buy = true;
  }
  UserCorpsFile Slot() {
    UserCorpsFile f{};
    EXPECT_EQ(ReadCorpsFile(user.path(), CorpsSlotFileName(2), f, 0), CorpsFileStatus::kOk);
    return f;
  }

  test::TempDir user;
  HeadlessOptions o;
};

TEST_F(HeadlessCorpsTest, AFreshCorpsCanWinTheFirstMapAndBooksTheVictoryIntoItsSlot) {
  o.minutes = 2 * 1440;
  o.corps.newCorps = true;
  int wins = 0;
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    o.seed = seed;
    Game g;
    const HeadlessResult r = RunHeadlessCorps(o);
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_TRUE(r.corps.booked);
    EXPECT_EQ(r.corps.fundsBefore, kNewCorpsFunds) << "the creation's defaults";
    EXPECT_GT(r.corps.bought, 0);
    EXPECT_LT(r.corps.fundsSortie, r.corps.fundsBefore);
    EXPECT_GT(r.corps.placed, r.corps.bought / 2) << "the corps goes onto the map";
    const UserCorpsFile f = Slot();
    EXPECT_EQ(f.header.funds.get(), r.corps.fundsAfter);
    EXPECT_EQ(f.header.sortieArmy, 0);
    EXPECT_EQ(f.header.sortieMapName[0], 0);
    int survivors = 0;
    for (const UserUnitRecord& u : f.units) {
      if (u.weaponId.get() == 0) continue;
      EXPECT_EQ(u.deployedRef, 0);
      EXPECT_FALSE(UserUnitChecksumBad(u));
      survivors += u.sorties == 1;
    }
    EXPECT_EQ(survivors, r.corps.survived);
    if (!r.corps.won) continue;
    ++wins;
    EXPECT_EQ(r.endCode, kGameEndWon);
    // The map's victory bonus comes home: more than a fresh corps has.
    EXPECT_GT(r.corps.fundsAfter, kNewCorpsFunds);
  }
  EXPECT_GT(wins, 0) << "a fresh corps never won the first map";
}

// What a total defeat can leave: funds spent to nothing and every unit
// lost. With the buy rule it buys its headquarters again and sorties;
// without buying it cannot, and the slot file stays as it was.
TEST_F(HeadlessCorpsTest, ACorpsThatLostEverythingCanBuyAHeadquartersAndSortieAgain) {
  std::vector<uint8_t> cat;
  ASSERT_TRUE(ReadWholeFile(FindFileNoCase(test::ShippedGameDir(), "UNIT.RQA"), cat));
  const uint8_t stamp[6] = {26, 1, 2, 3, 4, 0};
  UserCorpsHeader h;
  BuildNewCorpsHeader(h, "BEATEN", "U", stamp, false, false, cat, 0);
  h.funds = 0;
  UserCorpsFile beaten;
  BuildNewCorpsFile(beaten, h, nullptr);
  o.minutes = 60;
  struct Case {
    bool buy;
    int status;
  };
  for (const Case k : {Case{false, 3}, Case{true, 0}}) {
    ASSERT_TRUE(WriteCorpsFile(user.path(), CorpsSlotFileName(2), beaten));
    o.corps.buy = k.buy;
    Game g;
    const HeadlessResult r = RunHeadlessCorps(o);
    ASSERT_EQ(r.status, k.status) << "buy " << k.buy << ": " << r.message;
    const UserCorpsFile f = Slot();
    if (!k.buy) {
      EXPECT_EQ(std::memcmp(&f, &beaten, sizeof f), 0) << "a refused sortie leaves the slot as it was";
      continue;
    }
    EXPECT_EQ(r.corps.bought, 1);
    EXPECT_EQ(r.corps.placed, 1);
    EXPECT_EQ(f.header.funds.get(), 0);
    ASSERT_NE(f.units[0].weaponId.get(), 0);
    EXPECT_EQ(f.units[0].sorties, 1) << "the headquarters came back from its sortie";
  }
}

}  // namespace
}  // namespace dz
