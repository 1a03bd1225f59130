// Victory and defeat: the outcome for configurations of armies and
// headquarters, the destruction of a beaten army (units removed, cities
// neutral with their road and join bits), withdrawal, and the end of a
// standard game through the scheduler.
#include "engine/victory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/engine_fixture.h"
#include "engine/game_clock.h"

namespace dz {
namespace {

using test::EngineFixture;

// Joining the engine fixture to the gtest fixture lets a test body call Place, w() and e()
// directly on a fresh world. The tests that loop over cases build their own EngineFixture instead,
// so that armies beaten in one case do not leak into the next.
class VictoryTest : public ::testing::Test, public EngineFixture {};

// Tanks stand for all four armies in every case, but headquarters only for the listed ones, so the
// headquarters alone decide the result. With {1, 2, 4} army 3 is destroyed and play goes on,
// because own army 1 still faces two enemies.
TEST_F(VictoryTest, OutcomeByArmiesWithHeadquarters) {
  struct Case {
    const char* name;
    std::vector<int> withHq;
    int own, ally, peer;
    int allyOfOwn;  // ArmyRecord ally of the own army
    int result;
    // Armies the evaluation must have destroyed. The list is empty for decided games: with {1} the
    // result is a win, yet armies 2 to 4 keep their active status and their tanks, so a decision
    // leaves the losers untouched.
    std::vector<int> destroyed;
  } cases[] = {
      {"own army alone", {1}, 1, 0, 0, 0, kVictoryWon, {}},
      {"own army and its ally", {1, 3}, 1, 3, 0, 3, kVictoryWon, {}},
      {"own army lost its last", {2, 3, 4}, 1, 0, 0, 0, kVictoryLost, {}},
      {"allied partner without one", {1, 2}, 1, 3, 3, 3, kVictoryLost, {}},
      {"two enemies left", {1, 2, 4}, 1, 0, 0, 0, kVictoryNone, {3}},
      {"ally and one enemy", {1, 3, 4}, 1, 3, 0, 3, kVictoryNone, {2}},
      {"one enemy, two beaten", {1, 2}, 1, 0, 0, 0, kVictoryNone, {3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    f.w().OwnArmy() = static_cast<uint8_t>(c.own);
    f.w().AllyArmy() = static_cast<uint8_t>(c.ally);
    f.w().PeerArmy() = static_cast<uint8_t>(c.peer);
    // The alliance is stated twice, in the world's AllyArmy and in the army's own record, and the
    // two must agree for a case to make sense.
    f.e().Army(c.own)->ally = static_cast<uint8_t>(c.allyOfOwn);
    for (int a = 1; a <= kArmyCount; ++a) f.Place(ArmyFirstUnit(a), a, test::kFixtureTankType, 3 * a, 2);
    for (int a : c.withHq) f.PlaceHeadquarters({a});
    EXPECT_EQ(EvaluateVictory(f.w(), f.e()), c.result);
    for (int a = 1; a <= kArmyCount; ++a) {
      const bool beaten = std::count(c.destroyed.begin(), c.destroyed.end(), a) > 0;
      EXPECT_EQ(f.e().Army(a)->status, beaten ? kArmyDestroyed : kArmyActive) << a;
      // Checked in both directions: a beaten army's tank is gone, and a surviving army's tank is
      // still there.
      EXPECT_EQ(f.w().unit(ArmyFirstUnit(a)).members == 0, beaten) << a;
    }
  }
}

// Slots 0 and 39 are the edges of the counted range, so army 1 comes to 2. Army 2 has nothing but
// its headquarters and comes to 0, although it is still in the game.
TEST_F(VictoryTest, LiveCountsTakeOnlyTheDeployedSlots) {
  PlaceHeadquarters({1, 2});
  Place(0, 1, test::kFixtureTankType, 1, 1);
  Place(39, 1, test::kFixtureTankType, 2, 1);
  Place(40, 1, test::kFixtureTankType, 3, 1);  // slot 40: not deployed
  Place(41, 1, test::kFixtureTankType, 4, 1).members = 0;
  // The result is of no interest here; the call is made because it refreshes liveUnits as a side
  // effect.
  EvaluateVictory(w(), e());
  EXPECT_EQ(e().Army(1)->liveUnits, 2);  // slot 45 (the headquarters) is past 39 too
  EXPECT_EQ(e().Army(2)->liveUnits, 0);
}

// Army 3 is the one without a headquarters. Armies 2 and 4 both remain as enemies, so the
// evaluation returns no result and goes on to clear army 3 away.
TEST_F(VictoryTest, ABeatenArmyLeavesTheMapAndItsCitiesTurnNeutral) {
  PlaceHeadquarters({1, 2, 4});
  UnitRecord& u = Place(100, 3, test::kFixtureTankType, 30, 31);
  const int cell = CellIndex(30, 31);
  // Place has already set the army bit. Fog and highlight must survive the removal, while the
  // shown bit and the army bit must go and a redraw be requested; the exact comparison below
  // checks all of these together.
  w().map.flags[cell] |= kFlagFog | kFlagHighlight | kFlagShown;
  struct City {
    int code, x, y;
    uint8_t terrainBits;
  } cities[] = {
      {CityCode(3, 2), 5, 6, kTerrainRoad},
      {CityCode(2, 1), 7, 8, 0},  // another army's
      {CityCode(3, 5), 9, 10, kTerrainComposed | kTerrainRoad},
  };
  // After the loop i is 3, so entry 3 stays empty and ends the scan. The city put in entry 4
  // belongs to army 3 as well, and must still do so afterwards.
  int i = 0;
  for (const City& c : cities) {
    w().cities.entries[i++] = {static_cast<uint8_t>(c.code), static_cast<uint8_t>(c.x), static_cast<uint8_t>(c.y), 7};
    w().map.terrain[CellIndex(c.x, c.y)] = static_cast<uint8_t>(c.code | c.terrainBits);
  }
  // After the first empty entry nothing is looked at.
  w().cities.entries[i + 1] = {static_cast<uint8_t>(CityCode(3, 0)), 11, 12, 0};
  w().map.terrain[CellIndex(11, 12)] = static_cast<uint8_t>(CityCode(3, 0));

  EXPECT_EQ(EvaluateVictory(w(), e()), kVictoryNone);
  EXPECT_EQ(e().Army(3)->status, kArmyDestroyed);
  EXPECT_EQ(w().game.armyStatus[3], kArmyDestroyed);
  EXPECT_EQ(u.members, 0);
  EXPECT_EQ(u.army, 0);
  EXPECT_EQ(w().map.flags[cell], kFlagFog | kFlagHighlight | kFlagRedraw);
  // Only the owner part of the code changes: CityCode(3, 2) becomes CityCode(0, 2), in the table
  // and in the terrain byte, where the road and composed bits are kept.
  EXPECT_EQ(w().cities.entries[0].code, CityCode(0, 2));
  EXPECT_EQ(w().map.terrain[CellIndex(5, 6)], CityCode(0, 2) | kTerrainRoad);
  EXPECT_EQ(w().cities.entries[1].code, CityCode(2, 1));
  EXPECT_EQ(w().map.terrain[CellIndex(7, 8)], CityCode(2, 1));
  EXPECT_EQ(w().map.terrain[CellIndex(9, 10)], CityCode(0, 5) | kTerrainComposed | kTerrainRoad);
  EXPECT_TRUE(w().map.flags[CellIndex(9, 10)] & kFlagRedraw);
  EXPECT_EQ(w().cities.entries[i + 1].code, CityCode(3, 0));
  EXPECT_TRUE(w().game.gameFlags & 0x04) << "sight changed";
}

// Army 4 has no headquarters either, but its status exempts it: neither the status nor the unit's
// members change.
TEST_F(VictoryTest, ArmiesNotDeployedOrAlreadyBeatenAreLeftAlone) {
  PlaceHeadquarters({1, 2, 3});
  e().Army(4)->status = kArmyNotDeployed;
  UnitRecord& u = Place(150, 4, test::kFixtureTankType, 40, 40);
  EXPECT_EQ(EvaluateVictory(w(), e()), kVictoryNone);
  EXPECT_EQ(e().Army(4)->status, kArmyNotDeployed);
  EXPECT_EQ(u.members, 4);
}

TEST_F(VictoryTest, ACityOffTheMapStopsADebugBuildAndChangesTheTableOnly) {
  PlaceHeadquarters({1, 2, 4});
  w().cities.entries[0] = {static_cast<uint8_t>(CityCode(3, 1)), 64, 70, 0};
  // Read only in the release branch below, hence maybe_unused.
  [[maybe_unused]] const MapGrid before = w().map;
  // The loaders refuse such a city: a debug build stops, a release build
  // changes the table only.
  EXPECT_DEBUG_DEATH(EvaluateVictory(w(), e()), "validators refuse");
#ifdef NDEBUG
  // In a debug build the death check runs the call in a child process, so this process would see
  // an unchanged table. Without assertions the call runs here and its effect can be read.
  EXPECT_EQ(w().cities.entries[0].code, CityCode(0, 1));
  EXPECT_EQ(0, std::memcmp(before.terrain, w().map.terrain, sizeof before.terrain));
#endif
}

// Both commander values lose the army number, the position and the cities. They differ in the
// members: commander 0 clears them, while commander 1 leaves 4 in the record, so members alone do
// not tell whether a unit is in play.
TEST_F(VictoryTest, WithdrawalOfAComputerAndOfAHumanArmy) {
  for (int commander : {0, 1}) {
    SCOPED_TRACE(commander);
    EngineFixture f;
    f.e().Army(2)->commander = static_cast<uint8_t>(commander);
    f.e().Army(2)->liveUnits = 5;
    UnitRecord& u = f.Place(50, 2, test::kFixtureTankType, 12, 13);
    // In the air as it withdraws.
    u.moveBits = 0x01;
    u.unitFlags = kUnitAirborne;
    u.fuel = 30;
    f.w().cities.entries[0] = {static_cast<uint8_t>(CityCode(2, 4)), 20, 21, 0};
    WithdrawArmy(f.w(), f.e(), 2);
    EXPECT_EQ(u.unitFlags & kUnitAirborne, 0) << "a unit off the map flies no more";
    EXPECT_EQ(f.e().Army(2)->status, kArmyDestroyed);
    EXPECT_EQ(f.e().Army(2)->liveUnits, 0);
    EXPECT_EQ(u.members, commander == 0 ? 0 : 4);
    EXPECT_EQ(u.army, 0);
    EXPECT_EQ(u.x, kOffMap);
    EXPECT_EQ(u.y, kOffMap);
    EXPECT_EQ(f.w().map.flags[CellIndex(12, 13)] & kFlagArmyMask, 0);
    EXPECT_EQ(f.w().cities.entries[0].code, CityCode(0, 4));
    EXPECT_EQ(f.e().lastNeutralCity, CityCode(0, 4));
    // Its units are never served again.
    u.decideWait = 1;
    // Own army 1 and enemy 3 get headquarters so that the minute is played with the game
    // undecided.
    f.PlaceHeadquarters({1, 3});
    const std::vector<int> served = f.RunMinute();
    EXPECT_EQ(std::count(served.begin(), served.end(), 50), 0);
    EXPECT_EQ(u.fuel, 30) << "nor burns its fuel";
  }
  WithdrawArmy(w(), e(), 0);  // no such army: nothing
  WithdrawArmy(w(), e(), 5);
}

// Own army 1 has a tank in both cases. Without a headquarters it loses to {2, 3} all the same, and
// with the only one it wins. The end code must be reported once, and the narrator must speak
// before the closing portrait.
TEST_F(VictoryTest, AStandardGameEndsInTheTickThatDecides) {
  struct Case {
    std::vector<int> withHq;
    int code;
    std::vector<std::pair<int, int>> portraits;
  } cases[] = {
      {{2, 3}, kGameEndLost, {{kPortraitNarrator, kStrGameOver}, {kPortraitCheer, kStrGameLostCheer}}},
      {{1}, kGameEndWon, {{kPortraitNarrator, kStrGameOver}, {kPortraitWin, kStrGameWon}}},
  };
  for (const auto& c : cases) {
    EngineFixture f;
    f.Place(1, 1, test::kFixtureTankType, 3, 3);
    for (int a : c.withHq) f.PlaceHeadquarters({a});
    EXPECT_EQ(f.ServeFirst(), 1);
    EXPECT_EQ(f.e().endCode, c.code);
    EXPECT_EQ(f.services.endCodes, (std::vector<int>{c.code}));
    EXPECT_EQ(f.services.portraits, c.portraits);
    EXPECT_EQ(f.services.waits, (std::vector<int>{5}));
  }
}

TEST_F(VictoryTest, AMasterWhoseArmyIsDoneWaitsOnceForTheOtherMachine) {
  PlaceHeadquarters({1, 2, 3});
  Place(2, 1, test::kFixtureTankType, 3, 3);
  RunMinute();
  EXPECT_TRUE(services.finishWaits.empty()) << "only once the own army is done";

  // Two minutes follow, because the second one proves that the notice and the wait are not
  // repeated while the game continues.
  services.ownArmyDone = true;
  RunMinute();
  RunMinute();
  using P = std::vector<std::pair<int, int>>;
  EXPECT_EQ(services.portraits, (P{{kPortraitCheer, kStrGameLostCheer}})) << "once a game";
  EXPECT_EQ(services.portraitCloses, 1);
  using W = std::vector<std::pair<bool, size_t>>;
  EXPECT_EQ(services.finishWaits, (W{{true, 1}}));
  EXPECT_FALSE(e().Ended());

  w().unit(ArmyFirstUnit(1) + 45).members = 0;  // the game ends here too
  RunMinute();
  EXPECT_EQ(e().endCode, kGameEndLost);
  EXPECT_EQ(services.finishWaits, (W{{true, 1}, {false, 1}})) << "hidden before the end texts";
  EXPECT_FALSE(e().endNoticeShown);
}

// Clearing the members of slot 45 is enough to lose a headquarters; the next minute's evaluation
// finds it. Army 2's fall leaves army 3 as an enemy, and when that falls too, army 1 has won.
TEST_F(VictoryTest, LosingTheLastHeadquartersMidGameEndsItThatTick) {
  PlaceHeadquarters({1, 2, 3});
  Place(2, 1, test::kFixtureTankType, 3, 3);
  RunMinute();
  EXPECT_FALSE(e().Ended());
  w().unit(ArmyFirstUnit(2) + 45).members = 0;  // army 2's headquarters falls
  RunMinute();
  EXPECT_EQ(e().Army(2)->status, kArmyDestroyed);
  EXPECT_FALSE(e().Ended()) << "army 3 is still in the field";
  w().unit(ArmyFirstUnit(3) + 45).members = 0;
  RunMinute();
  EXPECT_EQ(e().endCode, kGameEndWon);
}

}  // namespace
}  // namespace dz
