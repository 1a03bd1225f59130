/*
 * Checks which armies detect which units, which cells each army sees, and the fog and news that
 * follow from it. DetectEnemyUnits records detection as army bits in each unit's seenBy, and
 * RecomputeAllSighting fills map.sight with the same bits per cell. RecomputeViewerFog then
 * derives the fog flags from map.sight, so sighting has to be computed first, while
 * UpdateEnemyDetection reports units that appear or vanish. The fixture sets up small scenes with
 * army 1 as the own army. The last test runs DetectEnemyUnits against ReferenceDetect, a plain
 * check of each pair, on two identical random worlds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "world/hex.h"
#include "world/sight.h"
#include "world/world_fixture.h"
#include "world/world_state.h"
#include "support/scripted_services.h"

namespace dz {
namespace {

// These are row numbers in unitTypes. SetUp gives each row but the plain one a single ability, so
// a test can try one detection rule at a time.
constexpr int kPlainType = 1, kStealthType = 2, kSubType = 3, kCamoType = 4, kReconType = 5,
              kSonarType = 6;

// News and map refreshes end up in news_ and refreshes_ through the scripted services, where tests
// can count them.
class Sighting : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = test::NewWorld();
    w_->services = &services_;
    w_->unitTypes.rows[kStealthType].abilityFlags = kTypeStealth;
    w_->unitTypes.rows[kSubType].abilityFlags = kTypeSubmarine;
    w_->unitTypes.rows[kCamoType].abilityFlags = kTypeCamouflage;
    w_->unitTypes.rows[kReconType].abilityFlags = kTypeGroundRecon;
    w_->unitTypes.rows[kSonarType].abilityFlags = kTypeSubDetection;
    w_->landTypes.rows[3].camouflageLimit = 2;
    // Has to follow the rows above, because the tables are built from their flags and limits.
    BuildDetectionTables(*w_);
    w_->OwnArmy() = 1;
    services_.addNews = [this](int kind, int unit, int, int, int) { news_.push_back({kind, unit}); };
    services_.refreshMapView = [this] { ++refreshes_; };
  }
  // (x, y) at distance d east of (20, 20) along the row.
  UnitRecord& Observer(int type, int sight) {
    UnitRecord& o = test::PlaceUnit(*w_, 0, 1, 20, 20);
    o.typeIndex = static_cast<uint8_t>(type);
    // Day and night sight are equal, so in a night case any difference comes from the detection
    // rules and not from the range.
    o.sightDay = o.sightNight = static_cast<uint8_t>(sight);
    return o;
  }
  // The terrain is set on the target's own cell, since that cell decides the submarine and
  // camouflage rules.
  UnitRecord& Target(int type, int d, uint8_t terrain = 0) {
    UnitRecord& t = test::PlaceUnit(*w_, 60, 2, 20 + d, 20);
    t.typeIndex = static_cast<uint8_t>(type);
    w_->map.terrain[CellIndex(20 + d, 20)] = terrain;
    return t;
  }
  std::unique_ptr<WorldState> w_;
  test::ScriptedWorldServices services_;
  std::vector<std::pair<int, int>> news_;
  int refreshes_ = 0;
};

TEST_F(Sighting, DetectionRules) {
  // The observer's sight is 6, so a plain target is seen at 5 and not at 7. The other cases lie
  // within that range and fail only through an ability: stealth is lost at 4 by day and at 2 by
  // night, and camouflage on land 3, with limit 2, is lost at 3 unless the observer has ground
  // recon.
  struct Case {
    const char* what;
    int target, observer, d;
    bool night;
    uint8_t terrain;
    bool seen;
  } cases[] = {
      {"plain in range", kPlainType, kPlainType, 5, false, 0, true},
      {"plain out of range", kPlainType, kPlainType, 7, false, 0, false},
      {"stealth next to observer", kStealthType, kPlainType, 1, true, 0, true},
      {"stealth at 2 by night", kStealthType, kPlainType, 2, true, 0, false},
      {"stealth at 2 by day", kStealthType, kPlainType, 2, false, 0, true},
      {"stealth at 3 by day", kStealthType, kPlainType, 3, false, 0, true},
      {"stealth at 4 by day", kStealthType, kPlainType, 4, false, 0, false},
      {"sub on water at 1", kSubType, kPlainType, 1, false, 7, true},
      {"sub on water at 2", kSubType, kPlainType, 2, false, 7, false},
      {"sub on water, sonar at 5", kSubType, kSonarType, 5, false, 7, true},
      {"sub beyond 5 with sonar", kSubType, kSonarType, 6, false, 7, false},
      {"sub on road water", kSubType, kPlainType, 2, false, 7 | kTerrainRoad | kTerrainComposed, false},
      {"sub on land at 4", kSubType, kPlainType, 4, false, 0, true},
      {"camouflage at limit", kCamoType, kPlainType, 2, false, 3, true},
      {"camouflage past limit", kCamoType, kPlainType, 3, false, 3, false},
      {"camouflage, recon", kCamoType, kReconType, 3, false, 3, true},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left behind. The type rows set in SetUp must survive this, as
    // the tables are rebuilt from them right after.
    w_->ResetGame();
    BuildDetectionTables(*w_);
    Observer(c.observer, 6);
    Target(c.target, c.d, c.terrain);
    DetectEnemyUnits(*w_, c.night);
    EXPECT_EQ((w_->unit(60).seenBy & 1) != 0, c.seen) << c.what;
    EXPECT_EQ(w_->unit(0).seenBy & 0x0F, 1) << c.what;  // an observer sees itself
  }
}

TEST_F(Sighting, SeenByKeepsThePreviousMaskHigh) {
  Observer(kPlainType, 3);
  UnitRecord& t = Target(kPlainType, 2);
  t.seenBy = 0x05;
  DetectEnemyUnits(*w_, false);
  // The old mask 0x05 moves up to 0x50. The observer of army 1 then adds 0x01 and the target's own
  // army adds 0x02, giving 0x53.
  EXPECT_EQ(t.seenBy, 0x50 | 0x01 | 0x02);
}

TEST_F(Sighting, CitiesSeeTheirNeighbours) {
  w_->cities.entries[0] = {static_cast<uint8_t>(CityCode(1, 0)), 30, 30, 0};
  w_->cities.entries[1] = {static_cast<uint8_t>(CityCode(0, 0)), 40, 40, 0};  // neutral
  w_->cities.entries[2] = {static_cast<uint8_t>(CityCode(3, 1)), 0, 0, 0};    // map corner
  test::PlaceUnit(*w_, 60, 2, 31, 30);
  // Two steps from the city, one more than a city can see.
  test::PlaceUnit(*w_, 61, 2, 32, 30);
  test::PlaceUnit(*w_, 62, 2, 40, 40);
  DetectEnemyUnits(*w_, false);
  EXPECT_TRUE(w_->unit(60).seenBy & 1);
  EXPECT_FALSE(w_->unit(61).seenBy & 1);
  // Standing on a neutral city reveals the unit to nobody; only the bit of its own army 2 is set.
  EXPECT_EQ(w_->unit(62).seenBy & 0x0F, 2);
  RecomputeAllSighting(*w_, false);
  int seen = 0;
  for (int i = 0; i < kMapCells; ++i) seen += (w_->map.sight[i] & 1) != 0;
  // Army 1 has no units here, so its 7 cells are the city's own and its six neighbours.
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(w_->map.sight[CellIndex(40, 40)] & 0x0F, 2);  // only the unit standing there
  // Army 3 has bit 4. At the corner only the neighbours on the map are marked.
  EXPECT_TRUE(w_->map.sight[CellIndex(0, 0)] & 4);
  EXPECT_TRUE(w_->map.sight[CellIndex(0, 1)] & 4);
}

TEST_F(Sighting, DiskRadiusByDayAndNight) {
  UnitRecord& o = Observer(kPlainType, 0);
  o.sightDay = 2;
  o.sightNight = 0xF0;  // high nibble is no radius
  w_->map.sight[5] = 0x30;  // high bits are left alone
  RecomputeAllSighting(*w_, false);
  int day = 0;
  for (int i = 0; i < kMapCells; ++i) {
    const bool in = HexDistance(20, 20, i % 64, i / 64) <= 2;
    EXPECT_EQ((w_->map.sight[i] & 1) != 0, in) << i;
    day += in;
  }
  // Radius 2 covers 1 + 6 + 12 = 19 cells.
  EXPECT_EQ(day, 19);
  // The recompute must also take away the day's disk: by night the radius is 0 and only the unit's
  // own cell is left.
  RecomputeAllSighting(*w_, true);
  for (int i = 0; i < kMapCells; ++i) {
    EXPECT_EQ((w_->map.sight[i] & 1) != 0, i == CellIndex(20, 20)) << i;
  }
  EXPECT_EQ(w_->map.sight[5], 0x30);
  // A disk at the map edge skips the cells off the map.
  MarkSightDisk(*w_, 0, 0, 8, 15);
  EXPECT_TRUE(w_->map.sight[CellIndex(15, 0)] & 8);
}

// A sight disk covers exactly the hexes within its radius (the centre and
// the spiral rings), for every radius, row parity and place, edges and
// corners included.
TEST_F(Sighting, SightDiskIsTheHexesWithinItsRadius) {
  // The places cover both row parities, the four corners, cells close to an edge and open ground.
  const int places[][2] = {{0, 0}, {63, 63}, {0, 63}, {63, 0}, {20, 20}, {21, 21}, {5, 32}, {60, 7}, {32, 1}};
  for (const auto& p : places) {
    for (int r = 0; r <= 15; ++r) {
      // Each disk is judged alone, without the bits of the one before.
      std::memset(w_->map.sight, 0, sizeof w_->map.sight);
      MarkSightDisk(*w_, p[0], p[1], 4, r);
      for (int i = 0; i < kMapCells; ++i) {
        const bool in = HexDistance(p[0], p[1], i % 64, i / 64) <= r;
        ASSERT_EQ(w_->map.sight[i], in ? 4 : 0) << "(" << p[0] << "," << p[1] << ") r " << r << " cell " << i;
      }
    }
  }
}

TEST_F(Sighting, FogFollowsTheViewingArmies) {
  // Armies 1 and 3 are now the viewing armies, so the enemy's wide sight around (30, 30) must not
  // lift any fog.
  w_->AllyArmy() = 3;
  test::PlaceUnit(*w_, 0, 1, 10, 10).sightDay = 1;
  test::PlaceUnit(*w_, 100, 3, 50, 50).sightDay = 0;
  test::PlaceUnit(*w_, 60, 2, 30, 30).sightDay = 4;
  // The fog is derived from map.sight, so this has to run before RecomputeViewerFog.
  RecomputeAllSighting(*w_, false);
  RecomputeViewerFog(*w_, 2);  // not a viewing army: nothing
  EXPECT_EQ(w_->map.flags[0] & kFlagFog, 0);
  RecomputeViewerFog(*w_, 1);
  EXPECT_FALSE(w_->map.flags[CellIndex(11, 10)] & kFlagFog);
  EXPECT_FALSE(w_->map.flags[CellIndex(50, 50)] & kFlagFog);
  EXPECT_TRUE(w_->map.flags[CellIndex(30, 30)] & kFlagFog);
  // The redraw flag goes only to cells whose fog changed: (30, 30) went from clear to fogged,
  // while (10, 10) was clear before and after.
  EXPECT_TRUE(w_->map.flags[CellIndex(30, 30)] & kFlagRedraw);   // changed
  EXPECT_FALSE(w_->map.flags[CellIndex(10, 10)] & kFlagRedraw);  // unchanged
  EXPECT_TRUE(w_->game.gameFlags & kGameFlagMapRefresh);
}

TEST_F(Sighting, NewsOnlyWhenEnemiesAppearOrVanish) {
  Observer(kPlainType, 3);
  Target(kPlainType, 2);
  w_->map.flags[CellIndex(22, 20)] |= kFlagFog | kFlagHighlight;
  UpdateEnemyDetection(*w_);
  ASSERT_EQ(news_.size(), 1u);
  EXPECT_EQ(news_[0], std::make_pair(kNewsEnemyFound, 60));
  // The comparison is exact, so the fog and highlight set above must be gone once the enemy is
  // shown.
  EXPECT_EQ(w_->map.flags[CellIndex(22, 20)], 2 | kFlagShown | kFlagRedraw);
  news_.clear();
  // Nothing moved, and an enemy that was already seen is not news.
  UpdateEnemyDetection(*w_);
  EXPECT_TRUE(news_.empty());
  // It moves out of sight.
  w_->map.flags[CellIndex(22, 20)] = 0;
  // The record is moved by hand, so the flags of the old and the new cell are adjusted as well to
  // keep map and unit in agreement. At 20 cells away it is far beyond the sight of 3.
  w_->unit(60).x = 40;
  w_->map.flags[CellIndex(40, 20)] = 2 | kFlagShown;
  UpdateEnemyDetection(*w_);
  ASSERT_EQ(news_.size(), 1u);
  EXPECT_EQ(news_[0], std::make_pair(kNewsEnemyLost, 60));
  EXPECT_EQ(w_->map.flags[CellIndex(40, 20)] & kFlagShown, 0);  // hidden again
}

TEST_F(Sighting, DetectionPassFlipsTheRefreshFlag) {
  w_->game.gameFlags = kGameFlagMapRefresh;
  UpdateEnemyDetection(*w_);
  EXPECT_EQ(w_->game.gameFlags & kGameFlagMapRefresh, 0);
  // The count is taken after the first pass, so only the pass with the hold flag is judged.
  const int before = refreshes_;
  w_->game.gameFlags = kGameFlagHoldRefresh;
  UpdateEnemyDetection(*w_);
  EXPECT_EQ(refreshes_, before);  // held back, no news
}

TEST_F(Sighting, InactiveNetworkArmySeesEverything) {
  w_->settings->linkMode = 1;
  // The status is indexed by army number. Here 2 makes the own army inactive, and 1 further down
  // makes it active.
  w_->game.armyStatus[1] = 2;
  test::PlaceUnit(*w_, 60, 2, 40, 40);
  RevealAllToInactiveArmy(*w_);
  EXPECT_TRUE(w_->unit(60).seenBy & 1);
  EXPECT_EQ(w_->map.flags[CellIndex(40, 40)] & 0xC0, 0xC0);
  for (int i = 0; i < kMapCells; ++i) ASSERT_TRUE(w_->map.sight[i] & 1);
  w_->ResetGame();
  w_->game.armyStatus[1] = 1;  // active: nothing
  test::PlaceUnit(*w_, 60, 2, 40, 40);
  RevealAllToInactiveArmy(*w_);
  EXPECT_EQ(w_->unit(60).seenBy, 0);
}

TEST_F(Sighting, FindUnitAtHexClearsStaleCells) {
  test::PlaceUnit(*w_, 7, 1, 5, 5);
  // The result is the slot plus one, so that 0 can mean that no unit was found: slot 7 gives 8.
  EXPECT_EQ(FindUnitAtHex(*w_, 5, 5), 8);
  // The cell claims an army although no unit stands there. The lookup must drop the army bits and
  // the shown flag, keep fog and highlight, and ask for a redraw.
  w_->map.flags[CellIndex(6, 6)] = 0x04 | kFlagShown | kFlagFog | kFlagHighlight;
  EXPECT_EQ(FindUnitAtHex(*w_, 6, 6), 0);
  EXPECT_EQ(w_->map.flags[CellIndex(6, 6)], kFlagFog | kFlagHighlight | kFlagRedraw);
  EXPECT_EQ(FindUnitAtHex(*w_, 255, 255), 0);
}

// Detection checked pair by pair: every detector against every unit, and
// every city against every unit.
void ReferenceDetect(WorldState& w, bool night) {
  UnitRecord* units = w.units.units;
  auto stands = [](const UnitRecord& u) { return u.members != 0 && u.OnMap(); };
  // All masks are shifted before any observer runs; shifting inside the loop below would push
  // fresh bits into the old half. The cast drops the previous high nibble, and records of army 0
  // keep their mask.
  for (int i = 0; i < kUnitCount; ++i)
    if (units[i].army != 0) units[i].seenBy = static_cast<uint8_t>(units[i].seenBy << 4);
  for (int o = 0; o < kUnitCount; ++o) {
    UnitRecord& obs = units[o];
    if (obs.army == 0 || !stands(obs)) continue;
    const uint8_t obit = ArmyBit(obs.army);
    obs.seenBy |= obit;
    // The whole byte counts as the range here, unlike the radius of a sight disk, which ignores
    // the high nibble.
    const int r = night ? obs.sightNight : obs.sightDay;
    // Type numbers wrap at 64, so any byte value gives a valid row.
    const uint8_t oflags = w.sight.typeFlags[obs.typeIndex & 63];
    for (int t = 0; t < kUnitCount; ++t) {
      UnitRecord& tgt = units[t];
      if (t == o || tgt.army == 0 || tgt.army == obs.army || !stands(tgt) || (tgt.seenBy & obit)) continue;
      const int d = HexDistanceByte(tgt.x, tgt.y, obs.x, obs.y);
      if (d > r) continue;
      // A target next to the observer is seen whatever its abilities, as long as the range is at
      // least 1.
      if (d >= 2) {
        const uint8_t tflags = w.sight.typeFlags[tgt.typeIndex & 63];
        const int code = w.map.terrain[tgt.CellIndex()] & kTerrainCodeMask;
        // Since d is at least 2 here, a stealth unit always escapes by night; by day it is still
        // seen at 2 and 3.
        if ((tflags & kTypeStealth) && (night ? d > 1 : d > 3)) continue;
        // Submarines are lost beyond 5 everywhere. On kSubmarineTerrain they are lost at any
        // distance from 2 up unless the observer's type has sub detection.
        if ((tflags & kTypeSubmarine) && (d > 5 || (code == kSubmarineTerrain && !(oflags & kTypeSubDetection))))
          continue;
        // The limit belongs to the terrain under the target and is inclusive: with limit 2 the
        // unit is seen at 2 and lost at 3.
        if ((tflags & kTypeCamouflage) && !(oflags & kTypeGroundRecon) && w.sight.camouflageLimit[code] < d)
          continue;
      }
      tgt.seenBy |= obit;
    }
  }
  for (int c = 0; c < kCityMax; ++c) {
    const CityEntry& city = w.cities.entries[c];
    // The first entry with code 0 ends the list, so cities after such a gap do not count.
    if (city.code == 0) break;
    if (city.code < kFirstOwnedCityCode || city.code > 63) continue;
    const int owner = CityOwnerOfCode(city.code);
    for (int t = 0; t < kUnitCount; ++t) {
      UnitRecord& tgt = units[t];
      if (tgt.army == 0 || tgt.army == owner || !stands(tgt) || (tgt.seenBy & ArmyBit(owner))) continue;
      // A city sees its own cell and the cells next to it, and abilities do not matter at that
      // distance. City positions are not checked against the map.
      if (HexDistanceByte(tgt.x, tgt.y, city.x, city.y) < 2) tgt.seenBy |= ArmyBit(owner);
    }
  }
}

// A seeded crowd: units of armies 0 to 5 (stacked on shared cells, some off
// the map or without members, some with long sight), every detection kind,
// land where camouflage and submarines matter, and cities on and off the map
// (including corners where the byte distance wraps round).
std::unique_ptr<WorldState> RandomCrowd(uint32_t seed) {
  // All draws come from this one generator in a fixed order, so two calls with the same seed build
  // the same world. The comparison below depends on that.
  std::mt19937 rng(seed);
  auto w = test::NewWorld();
  for (int i = 0; i < kUnitTypeCount; ++i) w->unitTypes.rows[i].abilityFlags = static_cast<uint8_t>(rng() % 64);
  for (int i = 0; i < kLandTypeCount; ++i) w->landTypes.rows[i].camouflageLimit = static_cast<uint8_t>(rng() % 6);
  BuildDetectionTables(*w);
  for (int i = 0; i < kMapCells; ++i) w->map.terrain[i] = static_cast<uint8_t>(rng() % 3 == 0 ? 7 : rng() % 32);
  // The spread lies between 8 and 64. At 8 nearly all units crowd into 64 cells; at 64 they are
  // spread over the whole map.
  const int spread = 8 + static_cast<int>(rng() % 57);  // a dense corner or the whole map
  for (int i = 0; i < kUnitCount; ++i) {
    UnitRecord& u = w->unit(i);
    u.army = static_cast<uint8_t>(rng() % 8 == 0 ? rng() % 6 : 1 + rng() % 4);
    u.members = static_cast<uint8_t>(rng() % 10 == 0 ? 0 : 1 + rng() % 9);
    u.x = static_cast<uint8_t>(rng() % spread);
    u.y = static_cast<uint8_t>(rng() % spread);
    if (rng() % 20 == 0) u.x = static_cast<uint8_t>(64 + rng() % 192);
    if (rng() % 20 == 0) u.y = static_cast<uint8_t>(64 + rng() % 192);
    // The check for i > 0 avoids a modulo by zero. The copied position may itself be off the map.
    if (i > 0 && rng() % 5 == 0) {  // stacked on an earlier unit's cell
      const UnitRecord& o = w->unit(static_cast<int>(rng() % i));
      u.x = o.x;
      u.y = o.y;
    }
    u.typeIndex = static_cast<uint8_t>(rng() % 256);
    // Mostly 0 to 8, but about one unit in thirty draws from the whole byte range, so some see
    // across the whole map.
    u.sightDay = static_cast<uint8_t>(rng() % 30 == 0 ? rng() % 256 : rng() % 9);
    u.sightNight = static_cast<uint8_t>(rng() % 30 == 0 ? rng() % 256 : rng() % 4);
    u.seenBy = static_cast<uint8_t>(rng() % 256);
  }
  const int cities = static_cast<int>(rng() % 80);
  for (int c = 0; c < cities; ++c) {
    CityEntry& e = w->cities.entries[c];
    // Codes run from 1 to 70 and are never 0, because a 0 would end the list early. The range
    // takes in neutral codes and codes above 63, which must be passed over.
    e.code = static_cast<uint8_t>(1 + rng() % 70);
    e.x = static_cast<uint8_t>(rng() % 8 == 0 ? rng() % 256 : rng() % spread);
    e.y = static_cast<uint8_t>(rng() % 8 == 0 ? rng() % 256 : rng() % spread);
    if (rng() % 16 == 0) e.x = e.y = 255;
  }
  return w;
}

TEST(DetectionByCells, MatchesEveryPairChecked) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    for (bool night : {false, true}) {
      // Each method gets a world of its own, because detection changes the masks it starts from.
      auto fast = RandomCrowd(seed);
      auto slow = RandomCrowd(seed);
      // Twice, so that the second pass starts from detected masks.
      for (int pass = 0; pass < 2; ++pass) {
        DetectEnemyUnits(*fast, night);
        ReferenceDetect(*slow, night);
        for (int i = 0; i < kUnitCount; ++i)
          ASSERT_EQ(fast->unit(i).seenBy, slow->unit(i).seenBy)
              << "seed " << seed << (night ? " night" : " day") << " pass " << pass << " unit " << i;
        // ReferenceDetect writes nothing but seenBy, so equal records show that DetectEnemyUnits
        // left the other unit fields alone too.
        ASSERT_EQ(std::memcmp(&fast->units, &slow->units, sizeof fast->units), 0);
      }
    }
  }
}

}  // namespace
}  // namespace dz
