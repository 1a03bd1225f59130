// The animated battle scenes, through the pages they draw: the slot and
// strip tables, the explosion list and its cap of 64, the terrain or
// outline close-up, adjacent and distant fights, return fire, a click that
// finishes the animation at once, and the map page and its colours after
// the scene. Runs on the shipped game folder; writes PNGs of a scene
// mid-way and at its end into the folder DZ_WRITE_PNG names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/play_scene.h"
#include "platform/audio_fake.h"
#include "game/table_binding.h"
#include "platform/files.h"
#include "records/combat_record.h"
#include "records/game_settings.h"
#include "screen/picture.h"
#include "screen/raster.h"
#include "screens/battle_scene.h"
#include "shell/app.h"
#include "shell/pages.h"
#include "shell/shell_state.h"
#include "shell/sound.h"
#include "support/game_window.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "support/shipped_game.h"
#include "world/hex.h"
#include "world/mapview.h"
#include "world/overview.h"
#include "world/weapons.h"
#include "world/world_state.h"

namespace dz {
namespace {

// A host that keeps every page shown with its colours.
class KeepingHost : public test::ScriptedHost {
 public:
  struct Shown {
    ScreenPage page;
    std::vector<uint32_t> colours;
  };
  void PresentPage(const uint8_t* pixels, const uint32_t* colours) override {
    ScriptedHost::PresentPage(pixels, colours);
    if (mapReference && std::memcmp(Pages().page[0].pixels, mapReference->data(), kPageBytes) != 0) mapChanged = true;
    if (!keep) return;
    shown.emplace_back();
    std::memcpy(shown.back().page.pixels, pixels, kPageBytes);
    shown.back().colours.assign(colours, colours + 256);
  }
  bool keep = false;
  std::vector<Shown> shown;
  // Set when page 0 differed from the reference at a present.
  const std::vector<uint8_t>* mapReference = nullptr;
  bool mapChanged = false;
};

uint32_t Rgb(const Rgb4& c) {
  return static_cast<uint32_t>(c.r * 17) << 16 | static_cast<uint32_t>(c.g * 17) << 8 | (c.b * 17u);
}

bool ColoursAre(const uint32_t* table, const Rgb4 set[16]) {
  for (int i = 0; i < 16; ++i)
    if (table[GameColourToPalette(i)] != Rgb(set[i])) return false;
  return true;
}

// The scene colours: colour 7 is pure red, colour 2 a mid blue.
bool IsBattlePalette(const uint32_t* table) {
  return table[GameColourToPalette(7)] == 0xFF0000u && table[GameColourToPalette(2)] == 0x0000CCu &&
         table[GameColourToPalette(15)] == 0xEEEEEEu;
}

int PageColour(int page, int x, int y) { return PaletteToGameColour(Pages().page[page].At(x, y)); }

int CountColourOnPage(int page, int x0, int y0, int x1, int y1, int colour) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += PageColour(page, x, y) == colour;
  return n;
}

std::set<int> ColoursOnPage(int page, int x0, int y0, int x1, int y1) {
  std::set<int> seen;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) seen.insert(PageColour(page, x, y));
  return seen;
}

void WritePng(const ScreenPage& page, const std::vector<uint32_t>& colours, const std::string& name) {
  const char* dir = std::getenv("DZ_WRITE_PNG");
  if (!dir || !*dir) return;
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(test::WritePagePng(page, colours.data(), std::string(dir) + "/" + name));
}

// The scene colours as 0x00RRGGBB in the page's palette places.
std::vector<uint32_t> BattleColours() {
  const uint32_t saved[256] = {};
  std::vector<uint32_t> before(Pages().colourTable, Pages().colourTable + 256);
  SetBattlePalette();
  std::vector<uint32_t> c(Pages().colourTable, Pages().colourTable + 256);
  std::memcpy(Pages().colourTable, before.data(), sizeof saved);
  return c;
}

constexpr int kAttacker = 3, kDefender = 57, kNeighbour = 58, kSupporter = 4;

class BattleSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = test::ShippedGameDir();
    if (!test::ShippedGameHas({"UNIT.RQA", "MEGHEX.IDX"}))
      GTEST_SKIP() << "no shipped game folder in " << game;
    test::OpenGameWindow(host);
    Shell().dataDirectory = game;
    host.quitAfterPolls = 500000;
    TableBinding& b = GameTables();
    // The timed waits read the game's settings record, as in the game.
    Shell().gameSettingsRecord = reinterpret_cast<const uint8_t*>(b.world->settings);
    b.world->dataDirectory = game;
    ASSERT_EQ(LoadCatalogues(b), 0);
    SetPictureDirectory(game);
    ResetBackingStore();
    WorldState& w = GameWorld();
    w.OwnArmy() = 1;
    for (int i = 0; i < kMapCells; ++i) {
      const int x = i % 64, y = i / 64;
      w.map.terrain[i] = static_cast<uint8_t>((x * 3 + y * 5) % 17 | ((x + y) % 4 == 0 ? kTerrainRoad : 0));
    }
    attackerWeapon = PickWeapon(4);
    defenderWeapon = PickWeapon(6);
    ASSERT_GT(attackerWeapon, 0);
    ASSERT_GT(defenderWeapon, 0);
    PlaceUnit(kAttacker, 1, attackerWeapon, 5, 6);
    PlaceUnit(kDefender, 2, defenderWeapon, 8, 6);
    PlaceUnit(kSupporter, 1, attackerWeapon, 4, 8);
    int nx, ny;
    HexNeighbour(8, 6, 2, nx, ny);
    PlaceUnit(kNeighbour, 2, defenderWeapon, nx, ny);
    // The map page as the scene finds it.
    SetDrawAndShowPage(0);
    FillDrawPage(14);
    DrawLine(0, 0, 639, 399, 3, kDrawSet);
    SetDayNightPalette();
    soundSettings.options = kOptionSoundEffects;
    Sound().device = &audio;
    Sound().settings = &soundSettings;
    CreateSoundPlayer();
  }
  void TearDown() override { Sound().Reset(); }

  std::string LastSound() const {
    const FakeAudioDevice::Stream* s = audio.OpenStream(AudioStreamKind::Wave);
    return s ? std::filesystem::path(s->file).filename().string() : "";
  }

  // The first weapon with at least n members and a first slot that fires.
  int PickWeapon(int n) {
    WorldState& w = GameWorld();
    for (int id = 1; id <= w.weaponCount; ++id) {
      WeaponRecord r{};
      if (PeekWeaponRecord(w, id, r) != 0 || r.members < n || r.shots[0] == 0 || r.power[0] == 0) continue;
      if (r.silhouetteLarge.get() == 0 || r.silhouetteMedium == 0 || r.typeIndex == kHeadquartersType) continue;
      return id;
    }
    return 0;
  }

  void PlaceUnit(int u, int army, int weapon, int x, int y) {
    WorldState& w = GameWorld();
    WeaponRecord r{};
    ASSERT_EQ(PeekWeaponRecord(w, weapon, r), 0);
    UnitRecord& unit = w.unit(u);
    unit = UnitRecord{};
    unit.army = static_cast<uint8_t>(army);
    unit.weaponId = static_cast<uint16_t>(weapon);
    unit.members = r.members;
    unit.typeIndex = r.typeIndex;
    unit.moveBits = static_cast<uint8_t>(w.unitTypes.rows[r.typeIndex].moveBits);
    unit.strength = static_cast<uint8_t>(r.members * r.memberStrength);
    unit.experience = 120;
    unit.x = static_cast<uint8_t>(x);
    unit.y = static_cast<uint8_t>(y);
    w.map.flags[CellIndex(x, y)] |= kFlagShown;
  }

  // A fight of the attacker on the defender: every second defender member
  // loses 3, the first is destroyed; the return fire costs the attacker's
  // second member 2.
  CombatRecord Fight() {
    WorldState& w = GameWorld();
    const UnitRecord& A = w.unit(kAttacker);
    const UnitRecord& D = w.unit(kDefender);
    CombatRecord r{};
    r.attacker = kAttacker;
    r.defender = kDefender;
    r.attackerMembers = A.members;
    r.defenderMembers = D.members;
    r.attackerWeapon = 0;
    r.defenderWeapon = 0;
    r.attackerHit = 45;
    r.defenderHit = 30;
    r.attackerSupport = kSupporter + 1;
    r.distance = static_cast<uint8_t>(HexDistance(A.x, A.y, D.x, D.y));
    for (int m = 0; m < A.members; ++m) r.attackerBefore[m] = r.attackerAfter[m] = 5;
    for (int m = 0; m < D.members; ++m) r.defenderBefore[m] = r.defenderAfter[m] = 5;
    for (int m = 0; m < D.members; m += 2) r.defenderAfter[m] = 2;
    r.defenderAfter[0] = 0;
    r.attackerAfter[1] = 3;
    return r;
  }

  AreaFireRecord AreaFire() {
    WorldState& w = GameWorld();
    const UnitRecord& A = w.unit(kAttacker);
    const UnitRecord& D = w.unit(kDefender);
    AreaFireRecord r{};
    std::memset(r.targets, 0, sizeof r.targets);
    r.attacker = kAttacker;
    r.attackerMembers = A.members;
    r.targetX = D.x;
    r.targetY = D.y;
    r.weapon = 0;
    r.six = 6;
    r.distance = static_cast<uint8_t>(HexDistance(A.x, A.y, D.x, D.y));
    r.direction = static_cast<uint8_t>(HexDirection(D.x, D.y, A.x, A.y));
    r.shots = 12;
    for (int m = 0; m < A.members; ++m) r.attackerStrength[m] = 5;
    for (int k = 0; k < kAreaFireEntries; ++k) {
      AreaFireTarget& t = r.targets[k];
      t.unit = kAreaNoUnit;
      int x = D.x, y = D.y;
      if (k > 0) HexNeighbour(D.x, D.y, DirectionToNeighbour(k - 1), x, y);
      t.x = static_cast<uint8_t>(x);
      t.y = static_cast<uint8_t>(y);
    }
    auto target = [&](int k, int unit) {
      AreaFireTarget& t = r.targets[k];
      t.unit = static_cast<uint8_t>(unit);
      t.members = w.unit(unit).members;
      t.hitChance = 40;
      for (int m = 0; m < t.members; ++m) t.before[m] = t.after[m] = 5;
      t.after[1] = 0;
      t.after[2] = 4;
    };
    target(0, kDefender);
    // The neighbour stands in direction NW (neighbour index 2).
    target(1 + NeighbourToDirection(2), kNeighbour);
    return r;
  }

  // Runs a scene from a black page 1, with a left click at ms after its
  // start (or none); returns the virtual milliseconds it took.
  template <typename F>
  int64_t Run(F scene, int64_t clickMs = -1, int button = 0) {
    SetDrawPage(1);
    FillDrawPage(0);
    SetDrawPage(0);
    const int64_t start = host.NowMs();
    if (clickMs >= 0) host.AtMs(start + clickMs).Click(button, 320, 200);
    scene();
    return host.NowMs() - start;
  }

  std::vector<uint8_t> Page(int n) const {
    return {Pages().page[n].pixels, Pages().page[n].pixels + kPageBytes};
  }

  std::string game;
  KeepingHost host;
  FakeAudioDevice audio;
  GameSettings soundSettings{};
  int attackerWeapon = 0, defenderWeapon = 0;
};

TEST(BattleSceneTables, SlotPositionsAddLayoutAndSecondRank) {
  struct Case {
    int t, p, member, column, row;
  };
  const Case cases[] = {
      {0, 0, -1, 20, 178},      {0, 0, 0, 26, 225},  {0, 0, 8, 29, 225},  {0, 0, 15, 49, 249},
      {1, 0, 0, 26, 275},       {1, 1, 0, 2, 173},   {2, 3, 4, 46, 149},  {2, 3, 12, 48, 149},
      {3, 6, 0, 33, 80},        {3, 5, 7, 59, 141},  {3, 4, 9, 18, 129},  {2, 6, 14, 38, 129},
  };
  for (const Case& c : cases) {
    const BattlePlace p = BattleSlotPosition(c.t, c.p, c.member);
    EXPECT_EQ(p.column, c.column) << c.t << " " << c.p << " " << c.member;
    EXPECT_EQ(p.row, c.row) << c.t << " " << c.p << " " << c.member;
  }
  EXPECT_EQ(BattleStripPosition(0, 6).row, 0);
  EXPECT_EQ(BattleStripPosition(3, 0).row, 379);
  EXPECT_EQ(BattleStripPosition(2, 2).column, 54);
}

TEST(BattleSceneTables, PositionsAndAreaFireEntriesAgree) {
  // Entry k + 1 lies in direction k; the target hex is entry 0.
  for (int d = 0; d < 6; ++d)
    for (int p = 0; p < kBattlePositions; ++p) {
      const int dir = BattlePositionDirection(d, p);
      EXPECT_EQ(AreaFireEntryAt(d, p), dir < 0 ? 0 : dir + 1) << d << " " << p;
    }
  EXPECT_EQ(BattlePositionDirection(0, 2), 5);
  EXPECT_EQ(BattlePositionDirection(5, 6), 2);
}

TEST(BattleSceneTables, TerrainGroupsAndRoads) {
  struct Case {
    int code, group;
    bool road;
  };
  const Case cases[] = {{0, 0, false},  {1, 1, true},   {3, 3, false},  {6, 5, true},   {9, 6, false},
                        {11, 7, false}, {13, 8, false}, {14, 9, false}, {15, 10, false}, {16, 11, true},
                        {20, 0, false}, {24, 12, false}, {30, 18, false}, {31, 0, false}, {63, 0, false},
                        {24 + 8 * 3 + 2, 14, false}, {0x40 | 5, 5, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(TerrainPictureGroup(c.code), c.group) << c.code;
    EXPECT_EQ(RoadOverlayAllowed(c.code), c.road) << c.code;
  }
  EXPECT_EQ(CloseUpPicture(6, 30), 6 + 7 * 18 + 1);
}

// An explosion from frame f shows f for 10 steps, then each frame up to the
// next multiple of 5 for 5 steps (a frame at a multiple of 5 ends after its
// first 10).
TEST(BattleSceneSprites, FramesGrowToTheNextMultipleOfFive) {
  test::ScriptedHost host;
  for (int first : {36, 40, 51}) {
    BattleSpriteList list;
    AddBattleSprite(list, 0, 3, 0, first, 0);
    std::vector<int> frames;
    int steps = 0;
    while (StepBattleSprites(list) != 0) {
      ++steps;
      frames.push_back(list.entry[0].frame);
      ASSERT_LT(steps, 100);
    }
    const int last = (first + 4) / 5 * 5;
    EXPECT_EQ(steps, 10 + 6 * (last - first)) << first;
    EXPECT_EQ(frames.front(), first);
    EXPECT_EQ(frames.back(), last);
    EXPECT_EQ(list.Used(), 0);
  }
}

TEST_F(BattleSceneTest, AtMostSixtyFourExplosionsAreShown) {
  SetDrawPage(1);
  FillDrawPage(0);
  BattleSpriteList list;
  for (int k = 0; k < kBattleSpriteCapacity; ++k) AddBattleSprite(list, 0, k / 16, k % 16, 36, 0);
  EXPECT_EQ(list.Used(), kBattleSpriteCapacity);
  const std::vector<uint8_t> full = Page(1);
  // One more, on the attacker's row, far from the others: not drawn.
  AddBattleSprite(list, 0, kBattleRowBottom, 0, 36, 40);
  EXPECT_EQ(Page(1), full);
  EXPECT_EQ(list.Used(), kBattleSpriteCapacity);
  // Once one ends, the next takes its place and is drawn.
  list.entry[5].frame = 0;
  AddBattleSprite(list, 0, kBattleRowBottom, 0, 36, 40);
  EXPECT_NE(Page(1), full);
  EXPECT_GT(CountColourOnPage(1, 38 * 8, 330, 38 * 8 + 64, 399, 0), 0);
  EXPECT_LT(CountColourOnPage(1, 38 * 8, 330, 38 * 8 + 64, 399, 0), 64 * 69);
  SetDrawPage(0);
}

// The close-up in both terrain settings on an empty neighbourhood: the
// outlines are colour 7 lines through the table's corners, the pictures
// fill the hexes.
TEST_F(BattleSceneTest, OutlineSettingDrawsHexOutlinesInsteadOfPictures) {
  WorldState& w = GameWorld();
  for (int u : {kAttacker, kDefender, kNeighbour, kSupporter}) w.map.flags[CellIndex(w.unit(u).x, w.unit(u).y)] = 0;
  for (bool outlines : {true, false}) {
    w.settings->displayOptions = outlines ? kDisplayBattleTerrain : 0;
    SetDrawPage(1);
    FillDrawPage(0);
    DrawBattleCloseUp(w, 30, 30, 0, -1, kBattleLayoutOwnFar, -1);
    const std::set<int> colours = ColoursOnPage(1, 0, 100, 640, 320);
    const BattlePlace target = BattleSlotPosition(kBattleLayoutOwnFar, 3, -1);
    const int cx = target.column * 8 + 110, cy = target.row + 25;  // inside the target hex
    WritePng(Pages().page[1], BattleColours(), outlines ? "close_up_outlines.png" : "close_up_terrain.png");
    if (outlines) {
      EXPECT_EQ(colours, (std::set<int>{0, 7}));
      // The first corner of every position.
      const int corner[7][2] = {{56, 113}, {3, 72}, {102, 72}, {48, 49}, {20, 35}, {68, 35}, {33, 27}};
      for (int p = 0; p < kBattlePositions; ++p) {
        const BattlePlace b = BattleSlotPosition(kBattleLayoutOwnFar, p, -1);
        EXPECT_EQ(PageColour(1, b.column * 8 + corner[p][0], b.row + corner[p][1]), 7) << p;
      }
      EXPECT_EQ(PageColour(1, cx, cy), 0);
    } else {
      EXPECT_GT(colours.size(), 3u);
      EXPECT_NE(PageColour(1, cx, cy), 0);
    }
  }
  SetDrawPage(0);
}

// The direct-fire scene, run to its end and cut short by a click in its
// animation: the same last scene page, the click's run shorter; after both
// the map page is back as it was, shown, in the day colours.
TEST_F(BattleSceneTest, ClickEndsDirectFireWithTheSameFinalPage) {
  const CombatRecord fight = Fight();
  const std::vector<uint8_t> map = Page(0);
  host.keep = true;
  const int64_t full = Run([&] { PlayBattleScene(GameWorld(), fight); });
  host.keep = false;
  EXPECT_EQ(LastSound(), "EXPL.WAV");
  const std::vector<uint8_t> end = Page(1);
  EXPECT_EQ(Page(0), map);
  EXPECT_EQ(Pages().shownPageIndex, 0);
  EXPECT_EQ(Pages().drawPageIndex, 0);
  EXPECT_TRUE(ColoursAre(Pages().colourTable, kDayColourSet));
  // Mid-way and last pages in the scene colours.
  std::vector<const KeepingHost::Shown*> scene;
  for (const KeepingHost::Shown& s : host.shown)
    if (IsBattlePalette(s.colours.data())) scene.push_back(&s);
  ASSERT_GT(scene.size(), 10u);
  WritePng(scene[scene.size() / 2]->page, scene[scene.size() / 2]->colours, "battle_scene_mid.png");
  WritePng(scene.back()->page, scene.back()->colours, "battle_scene_end.png");
  EXPECT_EQ(std::memcmp(scene.back()->page.pixels, end.data(), kPageBytes), 0);

  // With short message pauses (50 ms each, the input flushed after them)
  // only the animation's length is left: a click 100 ms into it, left or
  // right, ends it at once.
  GameWorld().settings->displayOptions = kDisplayFastMessages;
  const int64_t fast = Run([&] { PlayBattleScene(GameWorld(), fight); });
  EXPECT_EQ(Page(1), end);
  EXPECT_GT(fast, 500);
  EXPECT_GT(full, fast + 1000);  // the pauses of 1.5 s and 5 s
  for (int button : {0, 1}) {
    const int64_t clicked = Run([&] { PlayBattleScene(GameWorld(), fight); }, 150, button);
    EXPECT_LT(clicked, 250) << button;
    EXPECT_EQ(Page(1), end) << button;
    EXPECT_EQ(Page(0), map) << button;
    EXPECT_EQ(Pages().shownPageIndex, 0);
    EXPECT_TRUE(ColoursAre(Pages().colourTable, kDayColourSet));
  }
}

// The engine goes on with the weapons it had in its work slots.
TEST_F(BattleSceneTest, ScenesLeaveTheWeaponSlotsAsTheyWere) {
  WorldState& w = GameWorld();
  ASSERT_EQ(LoadWeaponRecord(w, defenderWeapon, 0), 0);
  ASSERT_EQ(LoadWeaponRecord(w, attackerWeapon, 1), 0);
  const WeaponWorkSlots slots = w.slots;
  const WeaponSlotIds ids = w.gameSlotIds;
  Run([&] { PlayBattleScene(w, Fight()); }, 1700);
  Run([&] { PlayAreaFireScene(w, AreaFire()); }, 1700);
  EXPECT_EQ(std::memcmp(&w.slots, &slots, sizeof slots), 0);
  EXPECT_EQ(std::memcmp(&w.gameSlotIds, &ids, sizeof ids), 0);
}

TEST_F(BattleSceneTest, ClickEndsAreaFireWithTheSameFinalPage) {
  const AreaFireRecord fight = AreaFire();
  const std::vector<uint8_t> map = Page(0);
  GameWorld().settings->displayOptions = kDisplayFastMessages;
  host.keep = true;
  const int64_t full = Run([&] { PlayAreaFireScene(GameWorld(), fight); });
  host.keep = false;
  EXPECT_EQ(LastSound(), "EXPL_M.WAV");
  const std::vector<uint8_t> end = Page(1);
  for (auto it = host.shown.rbegin(); it != host.shown.rend(); ++it)
    if (IsBattlePalette(it->colours.data())) {
      WritePng(it->page, it->colours, "area_fire_end.png");
      break;
    }
  EXPECT_GT(full, 500);
  const int64_t clicked = Run([&] { PlayAreaFireScene(GameWorld(), fight); }, 150);
  EXPECT_LT(clicked, 250);
  EXPECT_EQ(Page(1), end);
  EXPECT_EQ(Page(0), map);
  // The hit chances of both attacked units in their strips, "%" after them.
  EXPECT_GT(CountColourOnPage(1, (28 + 21) * 8, 22, (28 + 24) * 8, 38, 15), 0);
}

// Area fire: shots into a hex without a unit explode there; a unit that
// was not attacked (hit chance 0) is left as the close-up drew it.
TEST_F(BattleSceneTest, AreaFireSparesUnattackedUnitsAndHitsEmptyHexes) {
  WorldState& w = GameWorld();
  AreaFireRecord fight = AreaFire();
  const int entry = 1 + NeighbourToDirection(2);
  const int d = fight.direction;
  int p = 0;
  while (AreaFireEntryAt(d, p) != entry) ++p;
  ASSERT_EQ(p, 4);
  // Around the members of position 4, clear of the other positions.
  auto region = [] {
    std::vector<int> v;
    for (int y = 110; y < 150; ++y)
      for (int x = 13 * 8; x < 28 * 8; ++x) v.push_back(PageColour(1, x, y));
    return v;
  };
  SetDrawPage(1);
  FillDrawPage(0);
  DrawBattleCloseUp(w, fight.targetX, fight.targetY, d, fight.attacker, kBattleLayoutOwnFar, fight.attacker);
  SetDrawPage(0);
  const std::vector<int> closeUp = region();
  fight.targets[entry].hitChance = 0;
  Run([&] { PlayAreaFireScene(w, fight); }, 1700);
  EXPECT_EQ(region(), closeUp);
  fight.targets[entry].unit = kAreaNoUnit;
  Run([&] { PlayAreaFireScene(w, fight); }, 1700);
  EXPECT_NE(region(), closeUp);
}

TEST_F(BattleSceneTest, NightPaletteComesBackAfterTheScene) {
  GameWorld().game.night = true;
  SetDayNightPalette();
  ASSERT_TRUE(ColoursAre(Pages().colourTable, kNightColourSet));
  Run([&] { PlayBattleScene(GameWorld(), Fight()); }, 1700);
  EXPECT_TRUE(ColoursAre(Pages().colourTable, kNightColourSet));
  EXPECT_EQ(Pages().shownPageIndex, 0);
}

// Distance 1: the attacker's silhouettes stand at position 0 of the
// close-up, without a strip there, without an attacker row at the bottom
// and without the distance box; from afar the box and the row are drawn.
TEST_F(BattleSceneTest, AdjacentFightHasNoAttackerRowStripOrDistanceBox) {
  WorldState& w = GameWorld();
  for (bool adjacent : {false, true}) {
    UnitRecord& A = w.unit(kAttacker);
    w.map.flags[CellIndex(A.x, A.y)] = 0;
    if (adjacent) PlaceUnit(kAttacker, 1, attackerWeapon, 7, 6);
    CombatRecord fight = Fight();
    fight.attackerSupport = 0;
    Run([&] { PlayBattleScene(w, fight); }, 1700);
    const int t = adjacent ? kBattleLayoutOwnNear : kBattleLayoutOwnFar;
    if (adjacent) WritePng(Pages().page[1], BattleColours(), "battle_scene_adjacent.png");
    auto stripFill = [&](int p) {
      const BattlePlace s = BattleStripPosition(t, p);
      return CountColourOnPage(1, (s.column + 23) * 8, s.row + 1, (s.column + 25) * 8, s.row + 2, 2);
    };
    const int box = CountColourOnPage(1, 1, 381, 7, 398, 2);
    // Below the close-up and its nearest silhouettes, above the strip.
    const int rowBlack = CountColourOnPage(1, 0, 352, 640, 378, 0);
    EXPECT_EQ(stripFill(kBattleTargetPosition), 16) << adjacent;
    if (adjacent) {
      EXPECT_EQ(stripFill(0), 0);
      EXPECT_EQ(box, 0);
      EXPECT_EQ(rowBlack, 640 * 26);
      const BattlePlace m0 = BattleSlotPosition(kBattleLayoutOwnNear, 0, 0);
      const int x0 = m0.column * 8, y0 = m0.row;
      EXPECT_GT(64 * 40 - CountColourOnPage(1, x0, y0, x0 + 64, y0 + 40, 0) -
                    CountColourOnPage(1, x0, y0, x0 + 64, y0 + 40, 14),
                100);
    } else {
      EXPECT_EQ(box, 6 * 17);
      EXPECT_LT(rowBlack, 640 * 26);
    }
  }
}

// Without return fire there is no defender weapon strip and the
// attacker's losses in the record are not shown.
TEST_F(BattleSceneTest, DefenderThatCannotFireBackShowsNoReturnFire) {
  CombatRecord fight = Fight();
  fight.defenderWeapon = -1;
  fight.defenderHit = 0;
  Run([&] { PlayBattleScene(GameWorld(), fight); }, 1700);
  const std::vector<uint8_t> quiet = Page(1);
  EXPECT_EQ(CountColourOnPage(1, 224, 61, 225, 80, 15), 0);
  std::memcpy(fight.attackerAfter, fight.attackerBefore, kFightMembers);
  Run([&] { PlayBattleScene(GameWorld(), fight); }, 1700);
  EXPECT_EQ(Page(1), quiet);
  fight.defenderWeapon = 0;
  fight.defenderHit = 30;
  Run([&] { PlayBattleScene(GameWorld(), fight); }, 1700);
  EXPECT_EQ(CountColourOnPage(1, 224, 61, 225, 80, 15), 19);
  EXPECT_EQ(CountColourOnPage(1, 424, 61, 425, 80, 15), 19);
}

// An enemy attacker: its strip and row at the top, the unit strips 339
// rows down, the defender's weapon strip above them.
TEST_F(BattleSceneTest, EnemyAttackerTurnsTheLayoutOver) {
  WorldState& w = GameWorld();
  w.OwnArmy() = 2;
  Run([&] { PlayBattleScene(w, Fight()); }, 1700);
  WritePng(Pages().page[1], BattleColours(), "battle_scene_enemy.png");
  EXPECT_EQ(CountColourOnPage(1, 1, 2, 7, 19, 2), 6 * 17);  // the distance box at the top
  const BattlePlace strip = BattleStripPosition(kBattleLayoutEnemyFar, kBattleTargetPosition);
  EXPECT_EQ(strip.row, 359);
  EXPECT_EQ(CountColourOnPage(1, (strip.column + 23) * 8, strip.row + 1, (strip.column + 25) * 8, strip.row + 2, 2), 16);
  EXPECT_EQ(CountColourOnPage(1, 224, 320, 225, 339, 15), 19);
  // Nothing of the own-side layout at the bottom.
  EXPECT_EQ(CountColourOnPage(1, 1, 381, 7, 398, 2), 0);
}

// With a full-screen viewer open the map page is not touched at all; else
// the markers stand on it while the scene runs and are gone after it.
TEST_F(BattleSceneTest, ViewerOpenLeavesTheMapAlone) {
  const std::vector<uint8_t> map = Page(0);
  host.mapReference = &map;
  for (bool viewer : {true, false}) {
    TheMapView().PlayFlags() = viewer ? kPlayViewerOpen : 0;
    host.mapChanged = false;
    Run([&] { PlayBattleScene(GameWorld(), Fight()); }, 1700);
    EXPECT_EQ(host.mapChanged, !viewer) << viewer;
    EXPECT_EQ(Page(0), map) << viewer;
  }
  host.mapReference = nullptr;
}

// The game's engine services play the scene for the full display form.
TEST_F(BattleSceneTest, EngineServicesPlayTheSceneForTheFullForm) {
  EngineServicesOfGame services;
  services.ShowBattle(Fight(), false);
  EXPECT_GT(CountColourOnPage(1, 0, 0, 640, 400, 2), 0);
  EXPECT_EQ(Pages().shownPageIndex, 0);
  SetDrawPage(1);
  FillDrawPage(0);
  SetDrawPage(0);
  services.ShowAreaFire(AreaFire(), false);
  EXPECT_GT(CountColourOnPage(1, 0, 0, 640, 400, 2), 0);
  EXPECT_EQ(LastSound(), "EXPL_M.WAV");
}

// A record that fails its check (as a partner could send) shows nothing.
TEST_F(BattleSceneTest, InvalidRecordsShowNothing) {
  const std::vector<uint8_t> map = Page(0);
  CombatRecord fight = Fight();
  fight.defenderMembers = 17;
  AreaFireRecord area = AreaFire();
  area.direction = 6;
  EXPECT_EQ(Run([&] { PlayBattleScene(GameWorld(), fight); }), 0);
  EXPECT_EQ(Run([&] { PlayAreaFireScene(GameWorld(), area); }), 0);
  EXPECT_EQ(CountColourOnPage(1, 0, 0, 640, 400, 0), 640 * 400);
  EXPECT_EQ(Page(0), map);
  EXPECT_EQ(Pages().shownPageIndex, 0);
}

// Every picture a scene may ask for is in the shipped sets and fits its
// bitmap: close-ups of every terrain code and road overlays, the
// silhouettes of every weapon in each size from both sides, every
// explosion frame.
TEST_F(BattleSceneTest, ShippedSetsHoldEveryScenePicture) {
  WorldState& w = GameWorld();
  auto has = [](int n, const char* set) {
    int16_t c = 0, r = 0;
    return PutPicture(c, r, n, set, kPictureMasked, 1) == 0;
  };
  auto hasMapped = [&](int n) {
    if (n > 600) return has(n - 600, "shiletb");
    if (n > 300) return has(n - 300, "shiletf");
    return has(n, "shilet");
  };
  for (int p = 0; p < kBattlePositions; ++p) {
    for (int code = 0; code < 64; ++code) EXPECT_TRUE(has(CloseUpPicture(p, code), "meghex")) << p << " " << code;
    EXPECT_TRUE(has(CloseUpRoadPicture(p), "meghex")) << p;
  }
  for (int f : BattleExplosionFrames()) EXPECT_TRUE(has(f + kExplosionPictureBase, "shilet")) << f;
  EXPECT_EQ(BattleExplosionFrames().back(), 90);
  int weapons = 0;
  for (int id = 1; id <= w.weaponCount; ++id) {
    WeaponRecord r{};
    if (PeekWeaponRecord(w, id, r) != 0 || r.name[0] == 0) continue;
    ++weapons;
    for (int scale = 0; scale <= 2; ++scale)
      for (bool own : {false, true}) {
        const int n = SilhouettePicture(w, r, scale, own);
        EXPECT_NE(n, 0) << id << " " << scale;
        EXPECT_TRUE(hasMapped(n)) << "weapon " << id << " scale " << scale << " own " << own;
      }
  }
  EXPECT_GT(weapons, 0);
}

}  // namespace
}  // namespace dz
