// The preparation scene through the scripted host on a copy of the shipped
// game folder with a fresh corps: Space runs the set-up steps in order
// (standard game, MAP01 from the list, the first country, automatic
// deployment, start) and the scene returns 3; the status panel shows each
// step; steps out of order are refused with their prompt; the enable of
// the start needs a headquarters of every active army.
#include "game/prep_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "corps/corps_slots.h"
#include "game/game.h"
#include "game/title_scene.h"
#include "game/scene_loop.h"
#include "game/table_binding.h"
#include "link/setup/setup_codes.h"
#include "platform/files.h"
#include "corps/gamefile_load.h"
#include "corps/mapsetup.h"
#include "corps/save.h"
#include "engine/engine_state.h"
#include "game/play_scene.h"
#include "records/game_settings.h"
#include "records/shared_block.h"
#include "screen/input.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/command_routing.h"
#include "screens/budget.h"
#include "screens/news_log.h"
#include "screens/screens_parts.h"
#include "screens/setup_steps.h"
#include "shell/app.h"
#include "shell/link_iface.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"
#include "support/box_watch.h"
#include "support/game_window.h"
#include "support/overview_drag.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "world/mapview.h"
#include "world/renderer.h"
#include "world/tilesheet.h"

namespace dz {
namespace {

class PrepSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string game = test::ShippedGameDir();
    if (!test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"}))
      GTEST_SKIP() << "no shipped game folder in " << game;
    test::CopyShippedGame(dir.path());
    test::OpenGameWindow(host);
    Shell().gameDirectory = Shell().dataDirectory = Shell().userDirectory = dir.path();
    Shell().programDirectory = dir.path();  // the settings file goes there
    host.quitAfterPolls = 400000;
    ClearScenes();
    TableBinding& b = GameTables();
    b.world->dataDirectory = dir.path();
    ASSERT_EQ(LoadCatalogues(b), 0);
    MakeCorps(b);
  }
  void TearDown() override {
    ClearScenes();
    ResetMenuRouting();
    TheMapView().Reset();
    MapRenderer().Reset();
  }
  // A fresh corps of the first weapon type as slot 1 and working file,
  // with up to bought more units.
  void MakeCorps(TableBinding& b, int bought = 11) {
    std::vector<uint8_t> cat;
    ASSERT_TRUE(ReadWholeFile(dir.File("UNIT.RQA"), cat));
    const uint8_t stamp[6] = {26, 12, 19, 8, 0, 0};
    UserCorpsHeader h;
    const auto offers = ReadWeaponTypeOffers(cat);
    ASSERT_FALSE(offers.empty());
    BuildNewCorpsHeader(h, "TESTCORPS", "PLAYER", stamp, false, false, cat, offers[0].k);
    UserUnitRecord hq;
    ASSERT_TRUE(MakeFirstUnit(h, cat, b.world->unitTypes, hq));
    UserCorpsFile f;
    BuildNewCorpsFile(f, h, &hq);
    // A few more units of the purchasable list, as bought between games.
    for (int n = 1; n <= bought && n < 12 && h.purchasable[n].get() != 0; ++n) {
      WeaponRecord rec;
      ASSERT_EQ(PeekWeaponRecord(*b.world, h.purchasable[n].get(), rec), 0);
      UserUnitRecord& r = f.units[n];
      std::memcpy(r.name, rec.name, 16);
      r.weaponId = h.purchasable[n].get();
      r.members = rec.members;
      r.strength = static_cast<uint8_t>(rec.members * rec.memberStrength);
      SetUserUnitChecksum(r);
    }
    ASSERT_TRUE(WriteCorpsFile(dir.path(), CorpsSlotFileName(1), f));
    ASSERT_TRUE(WriteCorpsFile(dir.path(), kWorkingCorpsFile, f));
    *b.files.live.corps = h;
    b.settings()->setupProgress = kSetupCorps;
    b.settings()->devices = 2;  // as the title stage leaves it
  }
  // Space at ms, then a key at ms + 1500 for the step's menu or box.
  void Key(int64_t ms, HostKey k) { host.AtMs(ms).Key(k); }
  void ClickAt(int64_t ms, int x, int y) {
    host.AtMs(ms).MoveTo(x + 1, y + 1);
    host.AtMs(ms + 300).Click(0, x + 1, y + 1);
  }
  // The preparation context as the scene binds it, for a command run
  // without the scene's loop.
  SetupContext& BindContext() {
    TableBinding& b = GameTables();
    SetupContext& c = Prep().ctx;
    c.world = b.world;
    c.files = &b.files;
    c.dataDirectory = c.userDirectory = dir.path();
    b.side.setupProgressFlags = b.settings()->setupProgress;
    return c;
  }
  // The corps on a sortie with army 1, in the live header and the working file.
  void Sortie() {
    UserCorpsFile f;
    ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
    f.header.sortieArmy = 1;
    ASSERT_TRUE(WriteCorpsFile(dir.path(), kWorkingCorpsFile, f));
    *GameTables().files.live.corps = f.header;
  }
  void SavePage(const std::string& name) {
    if (const char* out = std::getenv("DZ_PAGE_PNG_DIR")) test::WritePagePng(host.LastPage(), host.LastColours(), std::string(out) + "/" + name);
  }

  test::TempDir dir;
  test::ScriptedHost host;
};

TEST_F(PrepSceneTest, SpaceRunsTheStepsLoadsMapOneDeploysAutomaticallyAndStarts) {
  Key(1000, HostKey::Space);   // game mode: the standard game
  host.QueuePopupAnswer(33000);  // from the popup at the pointer
  Key(5000, HostKey::Space);   // the map list
  ClickAt(6500, 200, 64);      // its first row: MAP01
  Key(10000, HostKey::Space);  // the country menu
  ClickAt(11500, 560, 220);    // its first row
  Key(13000, HostKey::Return); // the notice on purchases during a sortie
  Key(15000, HostKey::Space);  // automatic deployment
  Key(16500, HostKey::Return); // closes its message
  Key(20000, HostKey::Space);  // start: the confirm box
  ClickAt(21500, 560, 280);    // its button
  int result = -1;
  try {
    result = RunGameSetupScene();
  } catch (const QuitException&) {
    SavePage("prep_stuck.png");
  }
  ASSERT_EQ(result, kScenePlay) << "set-up flags " << int(GameTables().side.setupProgressFlags) << ", army "
                                << int(GameWorld().OwnArmy()) << ", clock " << host.NowMs();

  TableBinding& b = GameTables();
  WorldState& w = GameWorld();
  const int own = w.OwnArmy();
  ASSERT_GE(own, 1);
  EXPECT_EQ(b.side.setupProgressFlags & 0x5F, 0x5F);
  EXPECT_EQ(b.settings()->setupProgress, b.side.setupProgressFlags) << "kept for the next scene";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.files.live.header->mapName), 5).substr(0, 5).size(), 5u);

  // The headquarters first, every placed unit inside the army's zones.
  const UnitRecord& first = w.unit(ArmyFirstUnit(own));
  EXPECT_EQ(first.typeIndex, kHeadquartersType);
  int placed = 0;
  for (int i = 0; i < kDeployedPerArmy; ++i) {
    const UnitRecord& u = w.unit(ArmyFirstUnit(own) + i);
    if (u.members == 0) continue;
    ++placed;
    ASSERT_TRUE(u.OnMap());
    const uint8_t zone = w.deployZones.cells[u.CellIndex()];
    EXPECT_NE(zone & (DeployUnitZoneBit(own) | DeployFacilityZoneBit(own)), 0) << i;
    EXPECT_NE(w.map.flags[u.CellIndex()] & ArmyBit(own), 0);
  }
  EXPECT_GT(placed, 1);
  // The records are marked with the units they became.
  UserCorpsFile f;
  ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, w.weaponCount), CorpsFileStatus::kOk);
  EXPECT_EQ(f.units[0].deployedRef, ArmyFirstUnit(own) + 1);
  int marked = 0;
  for (const UserUnitRecord& r : f.units) {
    if (r.deployedRef == 0) continue;
    ++marked;
    EXPECT_FALSE(UserUnitChecksumBad(r));
  }
  EXPECT_EQ(marked, placed);
  EXPECT_EQ(f.header.sortieArmy, own);
  // The own player record of the game header.
  EXPECT_EQ(b.files.live.header->player[0].army, own);
  EXPECT_EQ(std::memcmp(b.files.live.header->player[0].corpsName, "TESTCORPS", 9), 0);
  SavePage("prep_started.png");
  // Status rows: done ones in colour 15 somewhere in their text.
  bool white = false;
  for (int x = 504; x < 632 && !white; ++x)
    for (int y = 164; y < 180 && !white; ++y) white = host.LastGameColour(x, y) == 15;
  EXPECT_TRUE(white) << "the game mode row shows the standard game";
}

TEST_F(PrepSceneTest, AStepOutOfOrderShowsThePromptOfTheFirstMissingOne) {
  host.AtMs(1000).MoveTo(560 + 1, 210 + 1);  // the country row
  host.AtMs(1500).Click(0, 561, 211);
  host.AtMs(4000).Quit();
  EXPECT_THROW(RunGameSetupScene(), QuitException);
  EXPECT_EQ(GameTables().side.setupProgressFlags, kSetupCorps);
  EXPECT_EQ(GameWorld().OwnArmy(), 0);
  // The first unfinished row is drawn in colour 3, the later ones in 4.
  bool three = false, four = false;
  for (int x = 504; x < 632; ++x) {
    for (int y = 164; y < 180; ++y) three = three || host.LastGameColour(x, y) == 3;
    for (int y = 186; y < 202; ++y) four = four || host.LastGameColour(x, y) == 4;
  }
  EXPECT_TRUE(three);
  EXPECT_TRUE(four);
}

// The country step writes the sortie into the corps file first: when the
// file cannot take it, the step fails and the corps in memory stays as it
// was (the two would disagree about the sortie otherwise).
TEST_F(PrepSceneTest, TheCountryStepFailsWhenTheCorpsFileCannotTakeTheSortie) {
  Key(1000, HostKey::Space);   // the standard game
  host.QueuePopupAnswer(33000);
  Key(5000, HostKey::Space);   // MAP01 from the list
  ClickAt(6500, 200, 64);
  host.eachPass = [&] {
    if (host.NowMs() >= 9000) std::filesystem::remove(dir.File(kWorkingCorpsFile));
  };
  Key(10000, HostKey::Space);  // the country menu
  ClickAt(11500, 560, 220);    // its first row
  Key(13500, HostKey::Return); // the message
  host.AtMs(16000).Quit();
  EXPECT_THROW(RunGameSetupScene(), QuitException);
  EXPECT_EQ(GameTables().side.setupProgressFlags & kSetupCountry, 0);
  EXPECT_EQ(GameTables().files.live.corps->sortieArmy, 0);
}

// A fresh corps (its headquarters alone) whose funds buy more is told once
// to buy units before the country is chosen; a corps with bought units,
// one without the funds and a link game are not told.
TEST_F(PrepSceneTest, OnlyAHeadquartersAloneWithFundsIsToldToBuyFirst) {
  SetupContext& c = BindContext();
  test::BoxWatch box(host, LoadResString(kStrBuyBeforeCountry));
  ASSERT_TRUE(box.Learned());
  struct NetGame final : LinkSession {
    bool IsLinkGame() override { return true; }
  } net;
  struct Case {
    const char* what;
    int bought;
    int32_t funds;
    bool link;
    int shown;
  } cases[] = {
      {"headquarters alone with funds", 0, 10000, false, 1},
      {"bought units", 3, 10000, false, 0},
      {"headquarters alone without funds", 0, 0, false, 0},
      {"a link game", 0, 10000, true, 0},
  };
  for (const Case& k : cases) {
    ScreensPart().buyBeforeCountryTold = false;
    MakeCorps(GameTables(), k.bought);
    c.Corps().funds = k.funds;
    if (k.link) SetLinkSession(&net);
    int told = 0;
    EXPECT_EQ(box.Count([&] {
      for (int i = 0; i < 2; ++i) told += TellBuyBeforeCountry(c) ? 1 : 0;
    }), k.shown) << k.what;
    EXPECT_EQ(told, k.shown) << k.what << ": once per game";
    SetLinkSession(nullptr);
  }
}

// Following the steps by Space with a fresh corps: the country step shows
// the hint instead of its menu once, the next Space opens the menu.
TEST_F(PrepSceneTest, TheBuyHintHoldsTheCountryStepOnce) {
  MakeCorps(GameTables(), 0);
  test::BoxWatch box(host, LoadResString(kStrBuyBeforeCountry));
  Key(1000, HostKey::Space);   // the standard game
  host.QueuePopupAnswer(33000);
  Key(5000, HostKey::Space);   // MAP01 from the list
  ClickAt(6500, 200, 64);
  Key(10000, HostKey::Space);  // the country step: the hint
  Key(12000, HostKey::Return); // closes it
  Key(14000, HostKey::Space);  // now the country menu
  ClickAt(15500, 560, 220);    // its first row
  Key(17500, HostKey::Return); // the notice on purchases during a sortie
  host.AtMs(20000).Quit();
  EXPECT_EQ(box.Count([] { EXPECT_THROW(RunGameSetupScene(), QuitException); }), 1);
  EXPECT_NE(GameTables().side.setupProgressFlags & kSetupCountry, 0) << "the country was chosen after the hint";
}

// The scene applies the pointer speed of the settings as it starts.
TEST_F(PrepSceneTest, TheSceneAppliesThePointerSpeedSetting) {
  GameTables().settings()->pointerSpeed = 2;
  Input().presetKind = -1;
  host.AtMs(500).Quit();
  EXPECT_THROW(RunGameSetupScene(), QuitException);
  EXPECT_EQ(Input().presetKind, 8);
}

// Switching slots writes the working file back to its slot first, so what
// changed since the copy is kept; an unused slot is not taken.
TEST_F(PrepSceneTest, SlotSwitchKeepsTheWorkingFileInItsSlot) {
  TableBinding& b = GameTables();
  UserCorpsFile second;
  ASSERT_EQ(ReadCorpsFile(dir.path(), CorpsSlotFileName(1), second, 0), CorpsFileStatus::kOk);
  std::memcpy(second.header.corpsName, "SECOND\0\0\0", 9);
  ASSERT_TRUE(WriteCorpsFile(dir.path(), CorpsSlotFileName(2), second));
  // Money spent between games, in the working file only.
  UserCorpsHeader h = *b.files.live.corps;
  h.funds = 4321;
  ASSERT_EQ(WriteWorkingCorpsHeader(dir.path(), h), 0);
  Title().activeSlot = 1;
  SetupContext& c = Prep().ctx;
  c.world = b.world;
  c.files = &b.files;
  c.userDirectory = dir.path();
  host.AtMs(1000).MoveTo(185 + 3 * 32 + 10, 205);  // slot 4: unused
  host.AtMs(1500).Click(0, 185 + 3 * 32 + 10, 205);
  host.AtMs(2500).MoveTo(185 + 32 + 10, 205);      // slot 2
  host.AtMs(3000).Click(0, 185 + 32 + 10, 205);
  ASSERT_TRUE(ExecuteSetupCommand(34));
  EXPECT_EQ(Title().activeSlot, 2);
  UserCorpsFile slot1;
  ASSERT_EQ(ReadCorpsFile(dir.path(), CorpsSlotFileName(1), slot1, 0), CorpsFileStatus::kOk);
  EXPECT_EQ(slot1.header.funds.get(), 4321) << "kept in its slot";
  EXPECT_EQ(dir.Read(kWorkingCorpsFile), dir.Read(CorpsSlotFileName(2)));
  EXPECT_EQ(std::memcmp(b.files.live.corps->corpsName, "SECOND", 6), 0);
  EXPECT_FALSE(dir.Exists(CorpsSlotFileName(4)));
}

// The picture chooser on a folder of 33 maps: 32 cells, and a click on the
// highlighted last one loads that map.
TEST_F(PrepSceneTest, PictureChooserShowsThirtyTwoMapsAndLoadsTheChosenOne) {
  const std::string map1 = dir.Read("MAP01.RQA");
  for (int n = 2; n <= 33; ++n) {
    std::string bytes = map1;
    if (n == 32) bytes.replace(8, 4, "LAST");
    ASSERT_TRUE(dir.Write(FormatMapFileName("", n), bytes));
  }
  TableBinding& b = GameTables();
  SetupContext& c = Prep().ctx;
  c.world = b.world;
  c.files = &b.files;
  c.dataDirectory = dir.path();
  c.userDirectory = dir.path();
  ResetBackingStore();
  host.AtMs(1000).Key(HostKey::Left);  // from the first cell to the 32nd
  // The 32nd cell's name bar: row 3, column 7.
  const int x = 80 * 7 + 8 + 20, y = 100 * 3 + 10;
  host.AtMs(2000).Click(0, x + 1, y + 1);
  host.AtMs(4000).Quit();
  int r = -2;
  try {
    r = ChooseMapByPicture(c);
  } catch (const QuitException&) {
  }
  ASSERT_EQ(r, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.files.live.header->mapName), 4), "LAST")
      << "the 32nd cell holds the 32nd map";
}

// The picture chooser on the shipped maps: each cell's name bar shows the
// name of its map's header, the first eight bytes over the last eight in
// the small font (so every byte of the name has a small-font glyph), and a
// click on a cell's picture loads that map.
TEST_F(PrepSceneTest, PictureChooserShowsTheHeaderNamesAndTakesAClickOnThePicture) {
  SetupContext& c = BindContext();
  ResetBackingStore();
  std::vector<GameFileHeader> headers;
  for (int n = 1; n <= 4; ++n) {
    const std::string bytes = dir.Read(FormatMapFileName("", n));
    ASSERT_GE(bytes.size(), sizeof(GameFileHeader)) << n;
    GameFileHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    headers.push_back(h);
  }
  std::vector<uint8_t> shown;
  host.eachPass = [&] {
    if (shown.empty() && host.NowMs() >= 500)
      shown.assign(Pages().page[1].pixels, Pages().page[1].pixels + kPageBytes);
  };
  const int k = 2;  // the third cell: MAP03
  const int x0 = 80 * k + 8, y0 = 0;
  host.AtMs(1000).MoveTo(x0 + 30, y0 + 60);  // inside its picture
  host.AtMs(1500).Click(0, x0 + 30, y0 + 60);
  host.AtMs(4000).Quit();
  int r = -2;
  try {
    r = ChooseMapByPicture(c);
  } catch (const QuitException&) {
  }
  host.eachPass = nullptr;
  ASSERT_FALSE(shown.empty());
  for (int m = 0; m < 4; ++m) {
    SCOPED_TRACE(m + 1);
    const int cx = 80 * m + 8, cy = 0;
    for (int i = 0; i < 16; ++i) {
      const uint8_t code = headers[m].mapName[i];
      if (code == 0) break;
      const uint8_t* glyph = SmallFontGlyph(code);
      ASSERT_NE(glyph, nullptr) << "byte " << i << " of the name (" << int(code) << ") has no small-font glyph";
      const int gx = cx + 8 * (i % 8), gy = cy + (i < 8 ? 3 : 14);
      for (int row = 0; row < 8; ++row)
        for (int bit = 0; bit < 8; ++bit) {
          const int pixel = shown[ScreenPage::Offset(gx + bit, gy + row)] - Pages().paletteOffset;
          EXPECT_EQ(pixel == 15, ((glyph[row] >> (7 - bit)) & 1) != 0) << "byte " << i << " row " << row;
        }
    }
  }
  ASSERT_EQ(r, 0) << "the click on the picture loaded nothing";
  EXPECT_EQ(std::memcmp(GameTables().files.live.header->mapName, headers[k].mapName, 16), 0);
}

// A game saved in slot 40 is listed after the four maps; loading it from
// the browser marks every step done, the start row starts it, and play
// resumes with the saved clock, army and units.
TEST_F(PrepSceneTest, ASavedGameLoadsFromTheBrowserAndPlayResumesWhereItWasSaved) {
  TableBinding& b = GameTables();
  WorldState& w = GameWorld();
  ASSERT_EQ(LoadMapOrGameFile(b.files, dir.path(), 1), 0);
  ASSERT_EQ(PrepareLoadedMap(b.files), 0);
  SetupContext& c = Prep().ctx;
  c.world = b.world;
  c.files = &b.files;
  w.OwnArmy() = 1;
  w.AllyArmy() = 0;
  StorePlayerInHeader(c);
  b.files.live.header->clock.elapsedHours = 30;
  b.files.live.header->clock.minute = 17;
  b.files.live.header->clock.hourOfDay = 12;
  // The headquarters a few cells on, as if it had moved in play.
  UnitRecord& hq = w.unit(ArmyFirstUnit(1));
  ASSERT_TRUE(hq.OnMap());
  // A free cell along its row; its army bit moves with it.
  int to = -1;
  for (int dx : {-1, 1, -2, 2, -3, 3}) {
    const int x = hq.x + dx;
    if (to < 0 && OnMapXY(x, hq.y) && (w.map.flags[CellIndex(x, hq.y)] & kFlagArmyMask) == 0) to = x;
  }
  ASSERT_GE(to, 0);
  w.map.flags[hq.CellIndex()] &= static_cast<uint8_t>(~kFlagArmyMask);
  hq.x = static_cast<uint8_t>(to);
  w.map.flags[hq.CellIndex()] |= ArmyBit(hq.army);
  const int savedX = hq.x, savedY = hq.y;
  StampSaveHeader(b.files);
  ASSERT_EQ(WriteGameSaveSlot(b.files, dir.path(), 40), 0);
  // The corps is sortied in that game, as the country step leaves it.
  UserCorpsHeader& corps = *b.files.live.corps;
  std::memcpy(corps.sortieMapName, b.files.live.header->mapName, 16);
  std::memcpy(corps.sortieStamp, b.files.live.header->startStamp, 4);
  corps.sortieArmy = 1;
  ASSERT_EQ(WriteWorkingCorpsHeader(dir.path(), corps), 0);
  w.OwnArmy() = 0;  // the army comes back from the file
  b.settings()->setupProgress = kSetupCorps;

  Key(1000, HostKey::Space);  // game mode: the standard game
  host.QueuePopupAnswer(33000);
  Key(5000, HostKey::Space);  // the list: MAP01..MAP04, then the game
  ClickAt(6500, 200, 57 + 20 * 4 + 7);
  ClickAt(10000, 560, 250);   // the start row
  ClickAt(11500, 560, 280);   // the confirm box's button
  int result = -1;
  try {
    result = RunGameSetupScene();
  } catch (const QuitException&) {
    SavePage("prep_load_stuck.png");
  }
  ASSERT_EQ(result, kScenePlay) << "set-up flags " << int(b.side.setupProgressFlags);
  EXPECT_EQ(b.side.setupProgressFlags & 63, 63);
  EXPECT_EQ(w.OwnArmy(), 1);

  // Play with Shift held: the screen comes up and the units stay put.
  host.AtMs(host.NowMs()).Hold(PhysicalKey::Shift, true);
  host.AtMs(host.NowMs() + 3000).Quit();
  EXPECT_THROW(RunGame(), QuitException);
  EXPECT_EQ(MenuRouting().ActiveScreenKind, kScreenKindGame);
  const GameClock& clock = *GameEngine().clock;
  EXPECT_EQ(clock.elapsedHours.get(), 30);
  EXPECT_GE(clock.minute, 17) << "the clock runs on from where it was saved";
  EXPECT_LT(clock.minute, 60);
  const UnitRecord& after = w.unit(ArmyFirstUnit(1));
  EXPECT_EQ(after.x, savedX);
  EXPECT_EQ(after.y, savedY);
  EXPECT_EQ(after.typeIndex, kHeadquartersType);
}

// A caret typed into the corps or user name is a character like any other:
// the status panel and the corps information box draw each name in its one
// colour (a colour code would turn the rest of it red or green).
TEST_F(PrepSceneTest, CaretsInTypedNamesAreDrawnAsTyped) {
  SetupContext& c = BindContext();
  UserCorpsHeader& h = c.Corps();
  std::memset(h.corpsName, 0, sizeof h.corpsName);
  std::memset(h.userName, 0, sizeof h.userName);
  std::memcpy(h.corpsName, "^2CO^3RPS", 9);
  std::memcpy(h.userName, "^3USER", 6);
  auto colourAt = [](int x, int y) { return Pages().DrawPage().At(x, y) - Pages().paletteOffset; };
  auto textColours = [&](int x0, int y0, int x1, int y1) {
    std::vector<int> seen(16, 0);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) ++seen[colourAt(x, y) & 15];
    return seen;
  };
  DrawSetupStatusPanel(c, 1);
  const std::vector<int> row = textColours(500, 276, 636, 292);  // the corps row
  EXPECT_GT(row[15], 0);
  EXPECT_EQ(row[2] + row[3], 0);

  std::vector<int> box(16, 0);
  host.eachPass = [&] {
    const std::vector<int> now = textColours(8 * 34, 128, 8 * 50, 164);  // corps and user name lines
    for (int i = 0; i < 16; ++i) box[i] = std::max(box[i], now[i]);
  };
  host.AtMs(1500).Key(HostKey::Return);
  ShowUserCorpsInfo(c, 1, nullptr);
  host.eachPass = nullptr;
  EXPECT_GT(box[15], 0);
  EXPECT_EQ(box[2] + box[3], 0);
}

// Ending a sortie from the menu asks first: Esc keeps the corps on it.
TEST_F(PrepSceneTest, SortieReturnAsksAndARefusalKeepsTheSortie) {
  SetupContext& c = BindContext();
  Sortie();
  host.AtMs(1000).Key(HostKey::Escape);
  host.AtMs(5000).Key(HostKey::Return);
  host.AtMs(9000).Key(HostKey::Return);
  ASSERT_TRUE(ExecuteSetupCommand(18));
  EXPECT_EQ(c.Corps().sortieArmy, 1);
  UserCorpsFile f;
  ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
  EXPECT_EQ(f.header.sortieArmy, 1);
}

// The options menu's modem settings and phone book run on the user folder's
// shipped files: a changed dial type is written when the settings close,
// the phone book left at once stays as it was.
TEST_F(PrepSceneTest, ModemSettingsAndPhoneBookRunFromTheirCommands) {
  BindContext();
  GamePart().modem = link::ModemState{};
  const std::string book = dir.Read("ADDRESS.RQA");
  ClickAt(1000, 200, 152);
  Key(2000, HostKey::Escape);
  ASSERT_TRUE(ExecuteSetupCommand(37));
  EXPECT_GE(host.NowMs(), 2000);
  EXPECT_EQ(dir.Read("MODEM.RQA").substr(42, 4), std::string("\x00\x02\x01\x00", 4));
  EXPECT_EQ(GamePart().modem.dialType, 1);
  Key(4000, HostKey::Escape);
  ASSERT_TRUE(ExecuteSetupCommand(38));
  EXPECT_GE(host.NowMs(), 4000);
  EXPECT_EQ(dir.Read("ADDRESS.RQA"), book);
}

// On the joining side of a network game the map comes from the sender:
// every way of choosing one shows the stop box and loads nothing.
TEST_F(PrepSceneTest, TheJoiningSideIsToldTheSenderChoosesTheMap) {
  SetupContext& c = BindContext();
  GameTables().settings()->linkMode = 2;
  c.Flags() = kSetupCorps | kSetupMode;
  struct Case {
    const char* what;
    int command;  // a command index, or -1 for the map step
  } cases[] = {{"map step", -1}, {"map from the list", 31}, {"map by picture", 32}, {"saved game", 33}};
  int64_t at = 1000;
  for (const Case& k : cases) {
    host.messageBoxes.clear();
    // Should a chooser open, Esc leaves it.
    host.AtMs(at).Key(HostKey::Escape);
    at += 4000;
    if (k.command < 0)
      EXPECT_EQ(RunSetupStep(c, 1), -1) << k.what;
    else
      EXPECT_TRUE(ExecuteSetupCommand(k.command)) << k.what;
    ASSERT_EQ(host.messageBoxes.size(), 1u) << k.what;
    EXPECT_EQ(host.messageBoxes[0].icon, MessageIcon::Stop) << k.what;
    EXPECT_EQ(host.messageBoxes[0].text, LoadResStringUtf8(kStrMapByHost)) << k.what;
    EXPECT_FALSE(host.messageBoxes[0].text.empty());
    EXPECT_EQ(c.Flags(), kSetupCorps | kSetupMode) << k.what;
  }
}

// A chosen country refuses a new map but not LOAD: the saved-game list
// (here its "no files" message) comes up and waits for the player.
TEST_F(PrepSceneTest, LoadStaysOpenOnceACountryIsChosen) {
  SetupContext& c = BindContext();
  c.Flags() = kSetupCorps | kSetupMode | kSetupMap | kSetupCountry;
  host.AtMs(1000).Key(HostKey::Escape);
  host.AtMs(2000).Key(HostKey::Return);
  EXPECT_TRUE(ExecuteSetupCommand(31));
  EXPECT_LT(host.NowMs(), 1000) << "a new map is refused at once";
  EXPECT_TRUE(ExecuteSetupCommand(33));
  EXPECT_GE(host.NowMs(), 1000) << "LOAD waited for the player";
  EXPECT_EQ(c.Flags(), kSetupCorps | kSetupMode | kSetupMap | kSetupCountry);
}

// The hex frame option from the menu: on, the frames are drawn into the
// tiles; off, the plain tiles come back from the file.
TEST_F(PrepSceneTest, HexFrameOptionRedrawsTheTiles) {
  BindContext();
  TableBinding& b = GameTables();
  ASSERT_NE(b.tiles, nullptr);
  ASSERT_EQ(LoadHexTiles(*b.tiles, dir.path()), 0);
  b.settings()->options = static_cast<uint8_t>(b.settings()->options & ~kOptionHexFrames);
  auto plain = std::make_unique<HexTileSheet>(*b.tiles);
  auto framed = std::make_unique<HexTileSheet>(*b.tiles);
  DrawHexFramesIntoTiles(*framed);
  ASSERT_NE(std::memcmp(plain->bytes, framed->bytes, sizeof plain->bytes), 0);

  EXPECT_TRUE(ExecuteSetupCommand(3));
  EXPECT_NE(b.settings()->options & kOptionHexFrames, 0);
  EXPECT_EQ(std::memcmp(b.tiles->bytes, framed->bytes, sizeof framed->bytes), 0);
  EXPECT_TRUE(ExecuteSetupCommand(3));
  EXPECT_EQ(b.settings()->options & kOptionHexFrames, 0);
  EXPECT_EQ(std::memcmp(b.tiles->bytes, plain->bytes, sizeof plain->bytes), 0);

  // The option kept on from an earlier scene frames the tiles at the start.
  b.settings()->options = static_cast<uint8_t>(b.settings()->options | kOptionHexFrames);
  host.AtMs(1000).Key(HostKey::Return);  // the no-user-file message, should it come
  host.AtMs(3000).Quit();
  EXPECT_THROW(RunGameSetupScene(), QuitException);
  EXPECT_EQ(std::memcmp(b.tiles->bytes, framed->bytes, sizeof framed->bytes), 0);
}

// A held cursor key scrolls one step per 350 ms however fast it repeats.
TEST_F(PrepSceneTest, CursorKeyRepeatsScrollAtMostEvery350Ms) {
  GameTables().settings()->mapZoom = 0;
  GameTables().settings()->viewOriginColumn = 0;
  for (int64_t ms : {1000, 1100, 1200, 1300, 1400, 1500})
    host.AtMs(ms).Key(HostKey::Right);
  host.AtMs(3000).Quit();
  EXPECT_THROW(RunGameSetupScene(), QuitException);
  EXPECT_EQ(TheMapView().wantedX, 12) << "the presses at 1000 and 1400 ms move the view";
}

// The overview drag of the preparation screen counts a release outside the
// box as one inside: the view stays at the dragged origin (the game
// screen's drag would put it back).
TEST_F(PrepSceneTest, AnOverviewDragReleasedOutsideTheBoxMovesTheView) {
  GameTables().settings()->mapZoom = 0;
  GameTables().settings()->viewOriginColumn = 10;
  GameTables().settings()->viewOriginRow = 10;
  // The frame of origin (10, 10) starts at pixel (522, 44): a press inside
  // it; once the drag holds the pointer, a move of 10 hexes right and 6 rows
  // down, one outside the box, and the release there.
  host.AtMs(1000).MoveTo(533, 55);
  host.AtMs(1300).Button(0, true);
  test::OverviewDragOutside drag{host, 553, 65, [&] { host.Now().Quit(); }};
  host.eachPass = [&] { drag.Pass(); };
  EXPECT_THROW(RunGameSetupScene(), QuitException);
  host.eachPass = nullptr;
  ASSERT_TRUE(drag.Done()) << "the drag ran";
  EXPECT_EQ(drag.x, 20);
  EXPECT_EQ(drag.y, 16);
  EXPECT_EQ(TheMapView().wantedX, 20);
  EXPECT_EQ(TheMapView().wantedY, 16);
  EXPECT_EQ(TheMapView().shownX, 20);
  EXPECT_EQ(TheMapView().shownY, 16);
}

// Shift and Tab open the portrait test; Backspace steps the commander's
// portrait through the three that exist (0, 1, 2) and round again, never to
// 3, which has no portrait. The live corps keeps its own commander after.
TEST_F(PrepSceneTest, ThePortraitTestStepsThroughTheThreeCommanders) {
  UserCorpsHeader& corps = *GameTables().files.live.corps;
  corps.weaponType = static_cast<uint8_t>((corps.weaponType & ~3) | 1);
  const uint8_t kept = corps.weaponType;
  host.AtMs(1000).Hold(PhysicalKey::Shift, true).Key(HostKey::Tab, 0, true);
  host.AtMs(1200).Hold(PhysicalKey::Shift, false);
  for (int64_t ms : {3000, 6000, 9000, 12000, 15000}) host.AtMs(ms).Key(HostKey::Backspace);
  host.AtMs(18000).Key(HostKey::Escape);
  host.AtMs(21000).Quit();
  std::vector<int> commanders;
  host.eachPass = [&] {
    const int now = corps.weaponType & 3;
    if (commanders.empty() || commanders.back() != now) commanders.push_back(now);
  };
  EXPECT_THROW(RunGameSetupScene(), QuitException);
  host.eachPass = nullptr;
  EXPECT_EQ(commanders, (std::vector<int>{1, 2, 0, 1, 2, 0, 1}));
  EXPECT_EQ(corps.weaponType, kept);
}

// A quit while the portrait test shows another commander leaves the corps'
// own in the live header.
TEST_F(PrepSceneTest, AQuitDuringThePortraitTestKeepsTheCorpsCommander) {
  UserCorpsHeader& corps = *GameTables().files.live.corps;
  corps.weaponType = static_cast<uint8_t>(corps.weaponType & ~3);
  const uint8_t kept = corps.weaponType;
  host.AtMs(1000).Hold(PhysicalKey::Shift, true).Key(HostKey::Tab, 0, true);
  host.AtMs(1200).Hold(PhysicalKey::Shift, false);
  host.AtMs(3000).Key(HostKey::Backspace);
  host.AtMs(6000).Quit();
  bool stepped = false;
  host.eachPass = [&] { stepped = stepped || (corps.weaponType & 3) == 1; };
  EXPECT_THROW(RunGameSetupScene(), QuitException);
  host.eachPass = nullptr;
  EXPECT_TRUE(stepped) << "the test showed the next commander";
  EXPECT_EQ(corps.weaponType, kept);
}

// A shared block without its tag ends the scene with quit, before drawing.
TEST_F(PrepSceneTest, ABlockWithoutItsTagQuits) {
  std::vector<uint8_t> block(kSharedGameBlockSize, 0);
  uint8_t* saved = WorkAreas().sharedGameBlock;
  WorkAreas().sharedGameBlock = block.data();
  host.AtMs(2000).Quit();
  int result = -1;
  EXPECT_NO_THROW(result = RunGameSetupScene());
  WorkAreas().sharedGameBlock = saved;
  EXPECT_EQ(result, kSceneEnd);
  EXPECT_NE(MenuRouting().ActiveScreenKind, kScreenKindSetup);
}

// The scene takes this machine's player record from the link mode.
TEST_F(PrepSceneTest, TheLinkModeGivesThePlayerRecord) {
  const struct {
    int linkMode, record;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 1}, {4, 2}};
  for (const auto& k : cases) {
    GameTables().settings()->linkMode = static_cast<uint8_t>(k.linkMode);
    host.AtMs(host.NowMs() + 1000).Quit();
    EXPECT_THROW(RunGameSetupScene(), QuitException);
    EXPECT_EQ(GameTables().side.localRecordNumber, k.record) << "link mode " << k.linkMode;
  }
}

TEST_F(PrepSceneTest, CommandTablePairs) {
  struct Case {
    int index, menu, item;
  };
  const Case cases[] = {{0, 1, 0}, {3, 7, 3}, {13, 4, 1}, {30, 8, 4}, {31, 0, 0}, {34, 2, 6}, {36, 10, 1}};
  for (const Case& c : cases) {
    int menu = -1, item = -1;
    ASSERT_TRUE(SetupCommandPair(c.index, menu, item));
    EXPECT_EQ(menu, c.menu) << c.index;
    EXPECT_EQ(item, c.item) << c.index;
  }
  int m = 0, i = 0;
  EXPECT_FALSE(SetupCommandPair(kSetupCommandCount, m, i));
  EXPECT_FALSE(SetupCommandPair(-1, m, i));
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// The preparation screen's enable rule, one row per case.
TEST(SetupCommandRule, EachRuledPairFollowsItsFacts) {
  constexpr uint8_t kCountry = kSetupCorps | kSetupMode | kSetupMap | kSetupCountry;
  struct Case {
    const char* what;
    SetupCommandFacts f;
    int menu, item, allowed;
  } cases[] = {
      {"new map before a country", {kSetupCorps, false, 0, 0}, 0, 0, 0},
      {"new map after the country", {kCountry, false, 0, 0}, 0, 1, -1},
      {"LOAD after the country", {kCountry, false, 0, 0}, 0, 2, 0},
      {"sortie return while sortied", {kSetupCorps, true, 0, 0}, 2, 1, 0},
      {"sortie return while waiting", {kSetupCorps, false, 0, 0}, 2, 1, -1},
      {"corps info without a corps", {0, false, 0, 0}, 2, 2, -1},
      {"corps info with one", {kSetupCorps, false, 0, 0}, 2, 2, 0},
      {"message set without a corps", {0, false, 0, 0}, 5, 3, -1},
      {"slot switch while sortied", {kSetupCorps, true, 0, 0}, 2, 6, -1},
      {"purchase without a corps", {0, false, 0, 0}, 3, 1, -1},
      {"development while sortied", {kSetupCorps, true, 0, 0}, 3, 2, -1},
      {"budget of a waiting corps", {kSetupCorps, false, 0, 0}, 3, 3, 0},
      {"manual deployment at zoom 2", {kCountry, false, 2, 0}, 4, 0, -1},
      {"manual deployment at zoom 1", {kCountry, false, 1, 0}, 4, 0, 0},
      {"manual deployment before a country", {kSetupCorps | kSetupMap, false, 0, 0}, 4, 0, -1},
      {"automatic deployment after the start", {kCountry | kSetupStarted, false, 0, 0}, 4, 1, -1},
      {"recall of deployed units", {kCountry | kSetupDeployed, false, 0, 0}, 4, 2, 0},
      {"recall once confirmed", {kCountry | kSetupDeployed | kSetupConfirmed, false, 0, 0}, 4, 3, -1},
      {"recall before deploying", {kCountry, false, 0, 0}, 4, 3, -1},
      {"chat in a standard game", {kSetupCorps, false, 0, 0}, 5, 0, -1},
      {"chat in a link game", {kSetupCorps, false, 0, 1}, 5, 1, 0},
      {"income without a map", {kSetupCorps, false, 0, 0}, 6, 3, -1},
      {"situation with a map", {kSetupCorps | kSetupMap, false, 0, 0}, 6, 4, 0},
      {"weapon data any time", {0, false, 0, 0}, 6, 0, 0},
      {"quick load while waiting", {kSetupCorps, false, 0, 0}, 8, 4, -1},
      {"quick load while sortied", {kSetupCorps, true, 0, 0}, 8, 4, 0},
      {"quick load in a link game", {kSetupCorps, true, 0, 2}, 8, 4, -1},
      {"help any time", {0, false, 2, 2}, 10, 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SetupCommandAllowed(c.f, c.menu, c.item), c.allowed) << c.what;
}

}  // namespace
}  // namespace dz
namespace dz {
namespace {

// A click on a map unit of the preparation screen, and what it may do. The
// steps run by Space as a player does; then the first unit of the army
// with members on the map is brought into view and clicked, DEL is clicked
// where the command panel has it and its question answered yes. Only a
// unit of the corps the player deployed (a country chosen) goes.
struct PrepClickCase {
  const char* what;
  int steps;            // set-up steps run: 2 up to the map, 4 up to the deployment
  bool callOffSortie;   // 出撃取り止め after the steps
  bool backFromGame;    // the steps start again, as after a game (the sortie's map still shown)
  int army;             // whose unit is clicked: 1 the army of the last game or the own
  bool disbanded;
};
void PrintTo(const PrepClickCase& k, std::ostream* os) { *os << k.what; }

class PrepClickRule : public PrepSceneTest, public ::testing::WithParamInterface<PrepClickCase> {};

TEST_P(PrepClickRule, OnlyTheOwnDeployedCorpsUnitsTakeCommands) {
  const PrepClickCase& k = GetParam();
  TableBinding& b = GameTables();
  b.settings()->ownArmy = 1;  // as the last game left it
  Key(1000, HostKey::Space);   // the standard game
  host.QueuePopupAnswer(33000);  // from the popup at the pointer
  Key(5000, HostKey::Space);   // MAP01 from the list
  ClickAt(6500, 200, 64);
  if (k.steps >= 4) {
    Key(10000, HostKey::Space);  // the first country
    ClickAt(11500, 560, 220);
    Key(13000, HostKey::Return);  // the notice on purchases during a sortie
    Key(15000, HostKey::Space);   // automatic deployment
    Key(16500, HostKey::Return);
  }
  if (k.callOffSortie) {
    host.AtMs(20000).Command(32809);
    ClickAt(22000, 140, 78);      // the confirm box's button
    Key(26000, HostKey::Return);  // the commander's words
  }
  WorldState& w = GameWorld();
  int clicked = -1, cx = -1, cy = -1;
  std::vector<uint8_t> cellBefore;
  bool backDone = false;
  host.eachPass = [&] {
    if (k.backFromGame && !backDone && host.NowMs() >= 18000) {
      backDone = true;
      GameTables().side.setupProgressFlags = kSetupCorps;  // what the scene shows after a game
    }
    if (clicked >= 0 || host.NowMs() < 30000) return;
    for (int i = ArmyFirstUnit(k.army); i < ArmyFirstUnit(k.army) + kDeployedPerArmy && clicked < 0; ++i)
      if (w.unit(i).members != 0 && w.unit(i).OnMap() && w.unit(i).typeIndex != kHeadquartersType) clicked = i;
    if (clicked < 0) {
      clicked = kUnitCount;  // nothing of that army on the map
      host.AtMs(host.NowMs() + 500).Quit();
      return;
    }
    const UnitRecord& u = w.unit(clicked);
    CentreViewOnCell(u.x, u.y);
    RedrawMapView();
    int px = 0, py = 0;
    ASSERT_EQ(CellToScreen(u.x, u.y, px, py), 0);
    cx = u.x;
    cy = u.y;
    const int64_t t = host.NowMs();
    host.AtMs(t + 200).MoveTo(px, py);
    host.AtMs(t + 500).Click(0, px, py);
    ClickAt(t + 2500, 504 + 32 + 10, 162 + 22 + 10);  // DEL, page 0 position 5
    ClickAt(t + 4500, 8 * 63 + 20, 240 + 36);         // the question's button
    host.AtMs(t + 6500).Click(1, 300, 200);
    host.AtMs(t + 7500).Click(1, 300, 200);
    host.AtMs(t + 9000).Quit();
  };
  EXPECT_THROW(RunGameSetupScene(), QuitException);
  host.eachPass = nullptr;
  if (k.callOffSortie) {
    // The corps has its units back, and none of them stays on the map.
    EXPECT_EQ(clicked, kUnitCount) << "a unit of the corps is still on the map";
    for (int i = ArmyFirstUnit(1); i < ArmyFirstUnit(1) + kDeployedPerArmy; ++i) EXPECT_EQ(w.unit(i).members, 0) << i;
    for (int c = 0; c < kMapCells; ++c) EXPECT_EQ(w.map.flags[c] & ArmyBit(1), 0) << c;
    UserCorpsFile f;
    ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
    for (const UserUnitRecord& r : f.units) EXPECT_EQ(r.deployedRef, 0);
    // Nothing of them is left drawn: the map view is what a full redraw gives.
    auto mapArea = [] {
      std::vector<uint8_t> v;
      for (int y = 21; y < kPageHeight; ++y)
        for (int x = 0; x < 496; ++x) v.push_back(Pages().DrawPage().At(x, y));
      return v;
    };
    const std::vector<uint8_t> shown = mapArea();
    RedrawMapView();
    EXPECT_TRUE(shown == mapArea());
    return;
  }
  ASSERT_GE(clicked, 0);
  ASSERT_LT(clicked, kUnitCount) << "no unit of army " << k.army << " on the map";
  const UnitRecord& u = w.unit(clicked);
  const bool gone = u.members == 0 || !u.OnMap() || u.x != cx || u.y != cy;
  EXPECT_EQ(gone, k.disbanded) << "unit " << clicked << " of army " << int(u.army);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrepClickRule,
    ::testing::Values(
        PrepClickCase{"map loaded, no country: the map's unit of the last game's army", 2, false, false, 1, false},
        PrepClickCase{"country chosen: an own deployed corps unit", 4, false, false, 1, true},
        PrepClickCase{"country chosen: another army's unit", 4, false, false, 2, false},
        PrepClickCase{"back from a game: the sortie's own unit", 4, false, true, 1, false},
        PrepClickCase{"sortie called off after the deployment", 4, true, false, 1, false},
        PrepClickCase{"sortie called off back from a game", 4, true, true, 1, false}));

// A press on a row of the map list chooses the map; held while the map
// loads, it is not a click on the map as well (a unit standing where the
// row was would get its panel).
TEST_F(PrepSceneTest, APressOnAMapListRowDoesNotReachTheMap) {
  WorldState& w = GameWorld();
  Key(1000, HostKey::Space);  // the standard game
  host.QueuePopupAnswer(33000);  // from the popup at the pointer
  Key(5000, HostKey::Space);  // the map list
  const int x = 200, y = 57 + 20 * 1 + 7;  // MAP02's row
  host.AtMs(6500).MoveTo(x, y);
  host.AtMs(7000).Button(0, true);
  host.AtMs(9000).Button(0, false);
  host.AtMs(10000).Quit();
  bool placed = false, panel = false;
  host.eachPass = [&] {
    if (!(GameTables().side.setupProgressFlags & kSetupMap)) return;
    if (!placed) {
      // A unit of another army where the pointer is.
      placed = true;
      if (HexUnderMouseAt(x, y) != 1) return;
      const MapView& v = TheMapView();
      UnitRecord& u = w.unit(ArmyFirstUnit(2));
      ASSERT_NE(u.members, 0);
      w.map.flags[u.CellIndex()] &= static_cast<uint8_t>(~(ArmyBit(2) | kFlagShown));
      u.x = static_cast<uint8_t>(v.cursorX);
      u.y = static_cast<uint8_t>(v.cursorY);
      w.map.flags[u.CellIndex()] |= static_cast<uint8_t>(ArmyBit(2) | kFlagShown);
    }
    panel = panel || (TheMapView().PlayFlags() & kPlayPanelOpen) != 0;
  };
  EXPECT_THROW(RunGameSetupScene(), QuitException);
  host.eachPass = nullptr;
  ASSERT_TRUE(placed) << "the map did not load";
  EXPECT_FALSE(panel) << "the press on the list opened a panel on the map";
}

// The partner's sG with its byte: a restart calls the corps back from its
// sortie, a reset only sets the set-up back; a start before this side's
// own is told, and a start with the link gone never starts the game alone.
TEST_F(PrepSceneTest, ThePartnersStartRestartAndResetAct) {
  struct Case {
    const char* name;
    uint8_t stage;
    uint8_t flags;
    uint8_t flagsAfter;
    int sortieAfter;
  };
  const Case cases[] = {
      {"restart", link::kStageRestart, 0x1F, 0x03, 0},
      {"reset", link::kStageReset, 0x1F, 0x03, 1},
      {"start, own start not confirmed", link::kStageStart, 0x1F, 0x1F, 1},
      {"start, own confirmed, link gone", link::kStageStart, 0xDF, 0xDF, 1},
      {"other byte", 'X', 0x1F, 0x1F, 1},
  };
  SetupContext& c = BindContext();
  link::SetupCodeActions& a = GamePart().linkSession.SetupActions();
  ASSERT_TRUE(a.stage);
  SetLinkMode(1);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Sortie();
    c.Flags() = k.flags;
    bool left = false;
    try {
      a.stage(GamePart().gameLink, 1, k.stage);
    } catch (const LeaveSetupScene&) {
      left = true;
    }
    EXPECT_FALSE(left);
    EXPECT_EQ(c.Flags(), k.flagsAfter);
    UserCorpsFile f;
    ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
    EXPECT_EQ(f.header.sortieArmy, k.sortieAfter);
  }
  SetLinkMode(0);
}

}  // namespace
}  // namespace dz
