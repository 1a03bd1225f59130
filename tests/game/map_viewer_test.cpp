// The table binding and the map viewer scene through the scripted host: the
// directory names the world's tables, the loaders reach them through it,
// and the viewer loads a map file, draws it, scrolls, zooms, picks hexes
// and ends with the window.
#include "game/map_viewer_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "corps/save.h"
#include "engine/engine_state.h"
#include "game/game.h"
#include "game/play_scene.h"
#include "game/table_binding.h"
#include "game/scene_loop.h"
#include "records/shared_block.h"
#include "platform/random.h"
#include "screen/input.h"
#include "screen/zones.h"
#include "shell/app.h"
#include "screen/command_routing.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "shell/view.h"
#include "support/game_window.h"
#include "support/scripted_host.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "world/map_input.h"
#include "world/mapview.h"
#include "world/render_fixture.h"
#include "world/weapons.h"

namespace dz {
namespace {

std::string AsString(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// ---------------------------------------------------------------------------
// Binding

TEST(TableBindingTest, DirectoryNamesTheWorldTablesAndTheBlockBindsBack) {
  auto world = std::make_unique<WorldState>();
  TableDirectory dir = GameTableStorage();
  TableBinding b;
  BindTables(b, *world, dir, "/data/");

  struct Entry {
    int index;
    const void* table;
    size_t size;
  };
  const Entry entries[] = {
      {kTableUnitTypes, &world->unitTypes, sizeof world->unitTypes},
      {kTableLandTypes, &world->landTypes, sizeof world->landTypes},
      {kTableCities, &world->cities, sizeof world->cities},
      {kTableUnits, &world->units, sizeof world->units},
      {kTableMapGrid, &world->map, sizeof world->map},
      {kTableWeaponCacheIndex, &world->cache.index, sizeof world->cache.index},
      {kTableWeaponCacheData, &world->cache.data, sizeof world->cache.data},
  };
  for (const Entry& e : entries) {
    EXPECT_EQ(dir.entry[e.index], e.table) << "entry " << e.index;
    EXPECT_EQ(kTableSizes[e.index], e.size) << "entry " << e.index;
  }
  EXPECT_EQ(static_cast<void*>(b.tiles), dir.entry[kTableHexTiles]);
  EXPECT_EQ(world->dataDirectory, "/data/");

  // The game files reach the same tables.
  EXPECT_EQ(b.files.live.units, &world->units);
  EXPECT_EQ(b.files.live.map, &world->map);
  EXPECT_EQ(b.files.live.cities, &world->cities);
  EXPECT_EQ(b.files.live.zones, &world->deployZones);
  EXPECT_EQ(b.files.live.settings, dir.entry[kTableGameSettings]);
  EXPECT_EQ(b.files.live.armies, dir.entry[kTableArmies]);
  EXPECT_EQ(b.files.live.actionQueue, b.actionQueue);
  EXPECT_EQ(b.files.live.side, &b.side);
  EXPECT_EQ(b.files.unitTypes, &world->unitTypes);
  // The renderer draws the bound tables.
  EXPECT_EQ(MapRenderer().map, &world->map);
  EXPECT_EQ(MapRenderer().sheet, b.tiles);

  // Written into a block, the directory passes the tag check and binds back.
  std::vector<uint8_t> block(kBlockSize, 0);
  WriteBlockDirectory(block.data(), dir);
  TableDirectory bound;
  ASSERT_EQ(BindSharedBlock(block.data(), bound), 0);
  for (int i = 0; i < kTableDirectoryEntries; ++i) EXPECT_EQ(bound.entry[i], dir.entry[i]) << i;
  block[kBlockTagOffset + 1] = 'X';
  EXPECT_EQ(BindSharedBlock(block.data(), bound), -1);
  MapRenderer().Reset();
}

TEST(TableBindingTest, LoaderHooksReachTheWorldTheGeneratorAndTheHost) {
  test::ScriptedHost host;
  auto world = std::make_unique<WorldState>();
  TableDirectory dir = GameTableStorage();
  TableBinding b;
  BindTables(b, *world, dir, "/data/");

  // Weapon records come through the world's reader and cache.
  std::vector<uint8_t> unitFile(3 * kWeaponRecordSize, 0);
  std::memcpy(unitFile.data() + WeaponRecordOffset(2), "SECOND", 6);
  world->readFile = [&](const std::string&, const std::string& name, uint32_t offset, void* out,
                        uint32_t count) {
    if (name != kWeaponFileName || offset + count > unitFile.size()) return false;
    std::memcpy(out, unitFile.data() + offset, count);
    return true;
  };
  ASSERT_EQ(ProbeWeaponCatalogue(*world), 2);
  WeaponRecord rec{};
  ASSERT_TRUE(b.files.services->LoadWeapon(2, rec));
  EXPECT_EQ(AsString(rec.name, 6), "SECOND");
  EXPECT_FALSE(b.files.services->LoadWeapon(3, rec));

  ScriptedRandom rolls;
  rolls.Push(1234);
  SetGameRng(&rolls);
  EXPECT_EQ(b.files.services->Random(), 1234);
  SetGameRng(nullptr);

  // The stop box fills the number into the text.
  b.files.services->ShowStopBox(61210, 4);
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_NE(host.messageBoxes[0].text.find(" 4 "), std::string::npos) << host.messageBoxes[0].text;
  EXPECT_EQ(host.messageBoxes[0].text.find("%d"), std::string::npos);
  EXPECT_EQ(host.messageBoxes[0].icon, MessageIcon::Stop);
  MapRenderer().Reset();
}

TEST(TableBindingTest, ResetClearsWhatTheBindersFillButKeepsTheTables) {
  auto world = std::make_unique<WorldState>();
  TableDirectory dir = GameTableStorage();
  TableBinding b;
  BindTables(b, *world, dir, "/data/");
  b.actionQueue[5] = 9;
  b.queueFlags[7] = 3;
  world->OwnArmy() = 2;
  EXPECT_EQ(b.settings()->ownArmy, 2);  // one record for the world and the game files
  world->map.terrain[100] = 17;
  TheMapView().wantedX = 10;
  TheMapView().cursorX = 4;
  ResetBoundState(b);
  EXPECT_EQ(b.actionQueue[5], 0);
  EXPECT_EQ(b.queueFlags[7], 0);
  EXPECT_EQ(world->OwnArmy(), 0);
  EXPECT_EQ(world->map.terrain[100], 17);
  EXPECT_EQ(TheMapView().wantedX, 0);
  EXPECT_EQ(TheMapView().cursorX, -1);
  EXPECT_EQ(b.files.live.map, &world->map);
  TheMapView().Reset();
  MapRenderer().Reset();
}

TEST(TableBindingTest, CommandIndexesGiveTheScreenPairs) {
  struct Case {
    int index, menu, item;
  };
  const Case cases[] = {{0, 1, 0}, {1, 1, 1}, {2, 1, 2}, {3, 6, 3}, {27, 7, 1}, {30, 7, 1}, {33, 10, 1}};
  for (const Case& c : cases) {
    int menu = -1, item = -1;
    ASSERT_TRUE(GameCommandPair(c.index, menu, item)) << c.index;
    EXPECT_EQ(menu, c.menu) << c.index;
    EXPECT_EQ(item, c.item) << c.index;
  }
  int menu = 0, item = 0;
  EXPECT_FALSE(GameCommandPair(-1, menu, item));
  EXPECT_FALSE(GameCommandPair(kGameCommandCount, menu, item));
}

// ---------------------------------------------------------------------------
// The scene

// Units of the folder with units: the render fixtures' units of all four
// armies (army 1 in the north-west), each seeing 5 hexes by day, and one
// more enemy close to army 1.
constexpr int kOwnUnit = 0;           // army 1 at (14, 13)
constexpr int kFarEnemy = 50;         // army 2 at (45, 14)
constexpr int kNearEnemy = 52;        // army 2 at (20, 17), next to army 1
constexpr int kFixtureSightDay = 5;

// A game folder with the catalogues, the tile sheet and a map file made
// from the render fixtures: without units, with them, or with them but
// one left out.
void WriteFixtureGameFolder(const test::TempDir& dir, bool units = false, int leaveOut = -1) {
  auto fx = test::MakeFixtureWorld(false);
  if (units) {
    test::FillFixtureUnits(*fx);
    fx->PlaceUnit(kNearEnemy, 2, 0, 20, 17);
    for (UnitRecord& u : fx->units.units) {
      if (u.members == 0) continue;
      u.weaponId = 1;
      u.sightDay = kFixtureSightDay;  // a saved game keeps the units' sight
      u.sightNight = 1;
    }
    if (leaveOut >= 0) {
      UnitRecord& u = fx->units.units[leaveOut];
      fx->map.flags[u.CellIndex()] = 0;
      u = UnitRecord{};
      u.x = u.y = kOffMap;
    }
  }
  const std::vector<uint8_t> bmp = test::MakeFixtureHexBitmap();
  ASSERT_TRUE(dir.Write("HEXDATA.BMP", AsString(bmp.data(), bmp.size())));
  UnitTypeTable types = fx->types;
  std::memcpy(types.rows[kHeadquartersType].name, "HQ", 2);  // the rules need it named
  ASSERT_TRUE(dir.Write("MARK.RQA", AsString(&types, sizeof types)));
  LandTypeTable lands{};
  for (int k = 0; k < kLandTypeCount; ++k)
    std::snprintf(reinterpret_cast<char*>(lands.rows[k].name), sizeof lands.rows[k].name, "LAND%02d", k);
  lands.rows[24].baseBits = 0x05;  // an air and sea base, as the rules need
  ASSERT_TRUE(dir.Write("LANDTYPE.RQA", AsString(&lands, sizeof lands)));
  // A catalogue holds every weapon the rules name (the launched ones last).
  std::vector<uint8_t> weapons((kLaunchedWeaponLast + 1) * kWeaponRecordSize, 0);
  WeaponRecord rec{};
  std::memcpy(rec.name, "TANK", 4);
  rec.members = 4;
  rec.memberStrength = 1;
  rec.sightDay = kFixtureSightDay;
  rec.sightNight = 1;
  std::memcpy(weapons.data() + WeaponRecordOffset(1), &rec, sizeof rec);
  // The rules also need a headquarters weapon and the launched weapons.
  WeaponRecord other = rec;
  other.typeIndex = kHeadquartersType;
  std::memcpy(weapons.data() + WeaponRecordOffset(2), &other, sizeof other);
  other.typeIndex = 0;
  for (int id = kLaunchedWeaponFirst; id <= kLaunchedWeaponLast; ++id)
    std::memcpy(weapons.data() + WeaponRecordOffset(static_cast<uint32_t>(id)), &other, sizeof other);
  ASSERT_TRUE(dir.Write("UNIT.RQA", AsString(weapons.data(), weapons.size())));

  auto storage = std::make_unique<GameFileStorage>();
  storage->map = fx->map;
  storage->units = fx->units;
  GameFileContext ctx;
  ctx.live = storage->Bind();
  ctx.unitTypes = &fx->types;
  std::vector<uint8_t> image;
  BuildGameSaveImage(ctx, image);
  ASSERT_TRUE(dir.Write("MAP01.RQA", AsString(image.data(), image.size())));
  MapRenderer().Reset();
}

class MapViewerSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::OpenGameWindow(host);
    ClearScenes();
  }
  void TearDown() override {
    ClearScenes();
    ResetMenuRouting();
    TheMapView().Reset();
    MapRenderer().Reset();
  }
  // Runs the scene loop with the viewer as scene 1 until the script quits.
  void RunUntilQuit(const std::string& dataDir) {
    Shell().dataDirectory = dataDir;
    RegisterInterimScenes();
    EXPECT_THROW(RunSceneLoop(), QuitException);
  }
  // A scripted move that reads back as page (x, y) on a 640 x 400 client.
  test::ScriptedHost& MoveTo(int x, int y) { return host.MoveTo(x + 1, y + 1); }
  // Distinct game colours of the last shown page inside a rectangle.
  std::set<int> ColoursIn(int x0, int y0, int x1, int y1) const {
    std::set<int> seen;
    for (int y = y0; y < y1; y += 3)
      for (int x = x0; x < x1; x += 3) seen.insert(host.LastGameColour(x, y));
    return seen;
  }

  test::ScriptedHost host;
};

// The trial game takes every army that has a unit in use: a unit in one of
// its deployed slots, or a headquarters wherever it stands in the army's
// slots. An army with neither stays out.
TEST_F(MapViewerSceneTest, TheTrialGameTakesAnArmyWhoseOnlyUnitIsAHeadquartersOutsideTheDeployedSlots) {
  if (!test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  test::TempDir dir;
  test::CopyShippedGame(dir.path());
  Shell().dataDirectory = dir.path();
  TableBinding& b = GameTables();
  ASSERT_EQ(LoadInterimGame(b, 1), 0);
  WorldState& w = *b.world;
  // Army 2 keeps its headquarters alone, moved to its first slot past the
  // deployed ones; army 3 has no unit at all.
  int hq = -1;
  for (int i = ArmyFirstUnit(2); i < ArmyFirstUnit(3); ++i)
    if (w.unit(i).members != 0 && w.unit(i).typeIndex == kHeadquartersType && hq < 0) hq = i;
  ASSERT_GE(hq, 0) << "army 2 of the first map has a headquarters";
  const UnitRecord kept = w.unit(hq);
  for (int i = ArmyFirstUnit(2); i < kUnitCount; ++i) w.unit(i) = UnitRecord{};
  const int reserve = ArmyFirstUnit(2) + kDeployedPerArmy;
  ASSERT_FALSE(IsDeployedSlot(reserve));
  w.unit(reserve) = kept;
  // The cells' army bits follow the units that stand there.
  for (uint8_t& f : w.map.flags) f &= static_cast<uint8_t>(~kFlagArmyMask);
  for (const UnitRecord& u : w.units.units)
    if (u.members != 0 && u.OnMap()) w.map.flags[u.CellIndex()] |= ArmyBit(u.army);
  for (int a = 2; a <= kArmyCount; ++a) GameEngine().Army(a)->status = kArmyNotDeployed;
  // Saved as a game of the live corps, which the loader takes back.
  GamePlayerRecord& player = b.files.live.header->player[0];
  std::memcpy(player.corpsName, b.files.live.corps->corpsName, 16);
  std::memcpy(player.corpsStamp, b.files.live.corps->creationStamp, 6);
  player.army = 1;
  std::vector<uint8_t> image;
  BuildGameSaveImage(b.files, image);
  ASSERT_TRUE(dir.Write("TRIAL.RQA", AsString(image.data(), image.size())));

  ASSERT_EQ(LoadInterimGameFile(b, dir.File("TRIAL.RQA")), 0) << (host.messageBoxes.empty() ? "" : host.messageBoxes.back().text);
  ASSERT_EQ(GameWorld().unit(reserve).typeIndex, kHeadquartersType) << "the file kept the headquarters";
  EXPECT_EQ(GameEngine().Army(1)->status, kArmyActive);
  EXPECT_EQ(GameEngine().Army(2)->status, kArmyActive) << "the army of a lone headquarters plays";
  EXPECT_EQ(GameEngine().Army(3)->status, kArmyNotDeployed);
  EXPECT_EQ(GameEngine().Army(4)->status, kArmyNotDeployed);
}

TEST_F(MapViewerSceneTest, DrawsTheMapScrollsOnCursorKeysAndEndsWithTheWindow) {
  test::TempDir dir;
  WriteFixtureGameFolder(dir);
  MoveTo(200, 200);
  host.AtPoll(40).Key(HostKey::Down);
  host.AtPoll(80).Key(HostKey::Right);
  host.AtPoll(120).Key(HostKey::Escape);
  host.AtPoll(200).Quit();
  RunUntilQuit(dir.path());

  ASSERT_TRUE(MapViewer().mapLoaded);
  EXPECT_EQ(MenuRouting().ActiveScreenKind, kScreenKindGame);
  const MapView& v = TheMapView();
  EXPECT_GT(v.shownY, 0);
  EXPECT_GT(v.shownX, 0);
  EXPECT_EQ(v.shownY % 2, 0);
  EXPECT_LE(v.shownX, kViewZoom[0].maxOriginX);
  EXPECT_LE(v.shownY, kViewZoom[0].maxOriginY);
  EXPECT_GE(ColoursIn(0, 21, 496, 400).size(), 3u) << "the map area shows terrain";
  EXPECT_GE(ColoursIn(503, 25, 630, 152).size(), 2u) << "the overview shows the map";
  EXPECT_TRUE(host.messageBoxes.empty());
}

TEST_F(MapViewerSceneTest, SizeItemsSwitchTheZoomAndTheOriginStaysInside) {
  test::TempDir dir;
  WriteFixtureGameFolder(dir);
  // Far down and right at zoom 0, then 60 x 60 (one view holds the map).
  for (int i = 0; i < 30; ++i) host.AtPoll(20 + 4 * i).Key(HostKey::Down);
  for (int i = 0; i < 30; ++i) host.AtPoll(200 + 4 * i).Key(HostKey::Right);
  host.AtPoll(400).Command(32850);
  host.AtPoll(440).Quit();
  RunUntilQuit(dir.path());

  const MapView& v = TheMapView();
  EXPECT_EQ(v.zoom, 2);
  EXPECT_EQ(MenuRouting().GameCommandIndex, -1);
  EXPECT_EQ(MenuRouting().MenuCommandPending, 0);
  EXPECT_LE(v.wantedX, kViewZoom[2].maxOriginX);
  EXPECT_LE(v.wantedY, kViewZoom[2].maxOriginY);
}

TEST_F(MapViewerSceneTest, ClickOnAHexPicksItAndAClickAtTheEdgeScrolls) {
  test::TempDir dir;
  WriteFixtureGameFolder(dir);
  host.AtPoll(20);
  MoveTo(200, 200).Click(0, 201, 201);
  host.AtPoll(60);
  MoveTo(200, 390).Click(0, 201, 391);  // bottom edge: scroll down
  host.AtPoll(120).Quit();
  RunUntilQuit(dir.path());

  const MapViewerState& s = MapViewer();
  EXPECT_GE(s.pickedX, 0);
  EXPECT_GE(s.pickedY, 0);
  EXPECT_GT(TheMapView().shownY, 0);
}

TEST_F(MapViewerSceneTest, WithoutAMapFileItSaysSoAndKeepsRunning) {
  test::TempDir dir;
  WriteFixtureGameFolder(dir);
  std::filesystem::remove(dir.File("MAP01.RQA"));
  host.AtPoll(30).Key(HostKey::Down);
  host.AtPoll(60).Quit();
  RunUntilQuit(dir.path());
  EXPECT_FALSE(MapViewer().mapLoaded);
  EXPECT_EQ(TheMapView().shownY, 0);
}

// The shipped content: the first map of the build's game folder.
TEST_F(MapViewerSceneTest, ShowsTheShippedFirstMap) {
  const char* env = std::getenv("DZ_GAME_DIR");
  std::string game = env ? env : DZ_GAME_DIR;
  if (!game.empty() && game.back() != '/') game += '/';
  if (FindFileNoCase(game, "MAP01.RQA").empty() || FindFileNoCase(game, "UNIT.RQA").empty())
    GTEST_SKIP() << "no MAP01.RQA in " << game << " yet";
  host.AtPoll(40).Key(HostKey::Down);
  host.AtPoll(80).Quit();
  RunUntilQuit(game);
  ASSERT_TRUE(MapViewer().mapLoaded);
  EXPECT_GT(TheMapView().shownY, 0);
  EXPECT_GE(ColoursIn(0, 21, 496, 400).size(), 3u);
  // Army 1's units are shown; an enemy only where army 1 sees it (alone on
  // its hex, so no shown unit of army 1 shares the bit).
  WorldState& w = GameWorld();
  int own = 0;
  for (const UnitRecord& u : w.units.units) {
    if (u.members == 0 || !u.OnMap()) continue;
    const uint8_t f = w.map.flags[u.CellIndex()];
    if (u.army == kViewerArmy) {
      ++own;
      EXPECT_NE(f & kFlagShown, 0) << int(u.x) << "," << int(u.y);
      EXPECT_EQ(f & kFlagFog, 0) << int(u.x) << "," << int(u.y);
    } else if (!(u.seenBy & ArmyBit(kViewerArmy)) && (f & kFlagArmyMask) == ArmyBit(u.army)) {
      EXPECT_EQ(f & kFlagShown, 0) << int(u.x) << "," << int(u.y);
    }
  }
  EXPECT_GT(own, 0) << "the first map places army 1";
}

// The map as army 1 sees it: its units are drawn, enemies only where it sees
// them, unseen land is fogged, and the panel names only shown units.
TEST_F(MapViewerSceneTest, ShowsArmyOnesUnitsAndOnlyTheEnemiesItSees) {
  // The own unit's hex at zoom 0 from the origin: its pixels with and
  // without the unit.
  auto hexPixels = [&](const std::string& folder) {
    Shell().quitRequested = false;  // the quit of an earlier run
    host.AtPoll(host.polls + 40).Quit();
    RunUntilQuit(folder);
    EXPECT_TRUE(MapViewer().mapLoaded);
    int px = 0, py = 0;
    EXPECT_EQ(CellToScreen(14, 13, px, py), 0);
    std::vector<int> pixels;
    for (int y = py - 6; y <= py + 6; ++y)
      for (int x = px - 6; x <= px + 6; ++x) pixels.push_back(host.LastGameColour(x, y));
    return pixels;
  };
  test::TempDir without;
  WriteFixtureGameFolder(without, true, kOwnUnit);
  const std::vector<int> bare = hexPixels(without.path());

  test::TempDir dir;
  WriteFixtureGameFolder(dir, true);
  const std::vector<int> marked = hexPixels(dir.path());
  EXPECT_NE(marked, bare) << "the own unit's hex shows its marker";

  WorldState& w = GameWorld();
  EXPECT_EQ(w.OwnArmy(), kViewerArmy);
  EXPECT_EQ(w.AllyArmy(), 0);
  EXPECT_FALSE(w.Networked());
  auto flagsOf = [&](int unit) { return w.map.flags[w.unit(unit).CellIndex()]; };
  struct Case {
    int unit;
    bool shown;
  };
  const Case cases[] = {{kOwnUnit, true}, {1, true}, {4, true}, {kNearEnemy, true}, {kFarEnemy, false},
                        {100, false},     {150, false}};
  for (const Case& c : cases) {
    const uint8_t f = flagsOf(c.unit);
    EXPECT_EQ((f & kFlagShown) != 0, c.shown) << "unit " << c.unit;
    EXPECT_EQ((f & kFlagFog) != 0, !c.shown) << "unit " << c.unit;
    EXPECT_NE(f & kFlagArmyMask, 0) << "unit " << c.unit;
  }
  // Far from every unit and city of army 1: fogged.
  EXPECT_NE(w.map.flags[CellIndex(60, 60)] & kFlagFog, 0);
  EXPECT_EQ(w.map.flags[CellIndex(14, 13)] & kFlagFog, 0);

  // The panel of the hidden enemy's hex reads as if the hex were empty;
  // once shown, it names the unit instead.
  TableBinding& b = GameTables();
  auto panel = [&] {
    MapViewer().pickedX = w.unit(kFarEnemy).x;
    MapViewer().pickedY = w.unit(kFarEnemy).y;
    DrawViewerPanel(b);
    std::vector<uint8_t> px;
    const ScreenPage& page = Pages().DrawPage();
    for (int y = 159; y < 400; ++y)
      for (int x = 497; x < 640; ++x) px.push_back(page.At(x, y));
    return px;
  };
  const std::vector<uint8_t> hidden = panel();
  UnitRecord& enemy = w.unit(kFarEnemy);
  const uint8_t members = enemy.members;
  enemy.members = 0;
  const std::vector<uint8_t> empty = panel();
  enemy.members = members;
  EXPECT_EQ(hidden, empty);
  w.map.flags[enemy.CellIndex()] |= kFlagShown;
  EXPECT_NE(panel(), hidden);
}

}  // namespace
}  // namespace dz
