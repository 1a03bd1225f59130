// The play scene through the scripted host and its virtual clock, on the
// shipped first map: the scene loop from the interim preparation into play,
// time passing at the game speed and standing still while the application
// is inactive, Shift is held, D is held or the world is held; the endings
// with their codes, palette and music; map clicks and jump requests; and
// the clock panel's text.
#include "game/play_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "corps/gamefile_tables.h"
#include "engine/game_clock.h"
#include "engine/victory.h"
#include "game/game.h"
#include "game/headless.h"
#include "game/scene_loop.h"
#include "game/table_binding.h"
#include "platform/audio_fake.h"
#include "records/link_player.h"
#include "records/shared_block.h"
#include "screen/command_routing.h"
#include "screen/input.h"
#include "screen/raster.h"
#include "screen/zones.h"
#include "screens/screens_parts.h"
#include "shell/app.h"
#include "shell/link_iface.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"
#include "shell/sound.h"
#include "support/box_watch.h"
#include "support/game_window.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "world/map_input.h"
#include "world/mapview.h"
#include "world/overview.h"
#include "world/renderer.h"

namespace dz {
namespace {

class PlaySceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::OpenGameWindow(host);
    Shell().dataDirectory = test::ShippedGameDir();
    ClearScenes();
  }
  void TearDown() override {
    ClearScenes();
    ResetMenuRouting();
    TheMapView().Reset();
    MapRenderer().Reset();
  }
  // The interim scenes until the script's quit: the play scene on MAP01.
  void RunUntilQuitAt(int64_t ms) {
    host.AtMs(ms).Quit();
    RegisterInterimPlayScenes();
    EXPECT_THROW(RunSceneLoop(), QuitException);
  }
  // The game minutes the clock shows.
  int ClockMinutes() const {
    const GameClock& c = *GameEngine().clock;
    return c.elapsedHours * 60 + c.minute;
  }
  // Loads MAP01 as the interim preparation does, for RunGame on its own.
  void LoadFirstMap() {
    TableBinding& b = GameTables();
    ASSERT_EQ(LoadInterimGame(b, 1), 0);
  }

  test::ScriptedHost host;
};

TEST_F(PlaySceneTest, FirstMapStartsInPlayAndTheClockRunsAtTheGameSpeed) {
  struct Case {
    int speed;
    int64_t ms;
    int minMinutes, maxMinutes;
  } cases[] = {
      {1, 6000, 4, 6},     // a minute lasts at least 1000 ms
      {5, 6000, 5, 30},      // 200 ms, and a tick every fourth wait round
      {10, 6000, 5, 1000},   // no wait: bounded by the wait rounds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    Game game;  // each speed on a game of its own
    SetUp();
    test::ScriptedHost h;
    h.client = {0, 0, 640, 400};
    h.SetEventSink(&AppEventSink());
    SetGameSpeed(c.speed);
    h.AtMs(c.ms).Quit();
    RegisterInterimPlayScenes();
    EXPECT_THROW(RunSceneLoop(), QuitException);
    EXPECT_EQ(MenuRouting().ActiveScreenKind, kScreenKindGame);
    EXPECT_FALSE(PlayScene().running) << "the scene's guard ends with it";
    EXPECT_GE(ClockMinutes(), c.minMinutes);
    EXPECT_LE(ClockMinutes(), c.maxMinutes);
    EXPECT_LE(ClockMinutes() * 1000 / c.speed, c.ms) << "never faster than the step timer";
    // A tick on every fourth round of the main wait at most; a round is
    // two polls.
    EXPECT_GT(PlayScene().ticks, 0);
    EXPECT_LE(PlayScene().ticks * 8, h.polls + 8);
    EXPECT_EQ(CurrentBgmTune(), kPlayTune);
    // The clock panel: white text on black at the bottom right.
    std::set<int> clock;
    for (int y = kClockPanelRow; y < kClockPanelRow + kClockPanelHeight; ++y)
      for (int x = 8 * kClockPanelColumn; x < 8 * (kClockPanelColumn + kClockPanelColumns); ++x)
        clock.insert(h.LastGameColour(x, y));
    EXPECT_EQ(clock, (std::set<int>{0, 15}));
    if (const char* dir = std::getenv("DZ_WRITE_PNG"))
      test::WritePagePng(h.LastPage(), h.LastColours(), std::string(dir) + "/play_speed" + std::to_string(c.speed) + ".png");
    TearDown();
  }
}

// The virtual clock makes runs repeat exactly: a run that holds from the
// start of play on is compared with one that stops there.
TEST_F(PlaySceneTest, NothingMovesWhileInactiveBusyWithDAMenuOpenOrTheWorldHeld) {
  constexpr int64_t kHoldMs = 3000;
  enum Hold { kNone, kInactive, kShift, kKeyD, kMenuOpen, kMenuClosedAgain, kWorldHeld };
  auto run = [this](Hold hold, int64_t quitMs) {
    Game game;
    SetUp();
    test::ScriptedHost h;
    h.client = {0, 0, 640, 400};
    h.SetEventSink(&AppEventSink());
    SetGameSpeed(10);
    if (hold == kInactive) h.AtMs(kHoldMs).Activate(false);
    if (hold == kShift) h.AtMs(kHoldMs).Hold(PhysicalKey::Shift, true);
    if (hold == kKeyD) h.AtMs(kHoldMs).Hold(PhysicalKey::D, true);
    if (hold == kMenuOpen || hold == kMenuClosedAgain) h.AtMs(kHoldMs).MenuHold(true);
    if (hold == kMenuClosedAgain) h.AtMs(kHoldMs + kHoldMs / 2).MenuHold(false);
    h.toolkitIdle = [&] {
      if (hold == kWorldHeld && h.NowMs() >= kHoldMs) GameWorld().game.gameFlags |= 0x01;
      return 0;
    };
    h.AtMs(quitMs).Quit();
    RegisterInterimPlayScenes();
    EXPECT_THROW(RunSceneLoop(), QuitException);
    const int minutes = ClockMinutes();
    TearDown();
    return minutes;
  };
  const int atHold = run(kNone, kHoldMs);
  EXPECT_GT(atHold, 0) << "the clock ran before";
  EXPECT_GT(run(kNone, 2 * kHoldMs), atHold + 2) << "and runs on without a hold";
  for (Hold hold : {kInactive, kShift, kKeyD, kMenuOpen, kWorldHeld}) {
    SCOPED_TRACE(hold);
    // The minute under way when the hold began may still end.
    EXPECT_LE(run(hold, 2 * kHoldMs), atHold + 1);
  }
  // Once the menu closes the world goes on from where it stood.
  EXPECT_GT(run(kMenuClosedAgain, 2 * kHoldMs), atHold + 2);
}

TEST_F(PlaySceneTest, AGameWhoseEnemiesHaveNoHeadquartersIsWonByItself) {
  LoadFirstMap();
  WorldState& w = GameWorld();
  for (int i = kUnitsPerArmy; i < kUnitCount; ++i)
    if (w.unit(i).typeIndex == kHeadquartersType) w.unit(i).members = 0;
  SetGameSpeed(10);
  host.quitAfterPolls = 100000;
  EXPECT_EQ(RunGame(), kGameEndWon);
  EXPECT_FALSE(PlayScene().running);
  EXPECT_EQ(GameEngine().endCode, kGameEndWon);
  EXPECT_EQ(CurrentBgmTune(), kPlayTune) << "code 5 keeps the music for the next screen";
}

// A standalone game whose army has only manual units tells the player once
// per game object, as play starts, that they wait for orders; an army with
// an automatic unit and a link game are not told.
TEST_F(PlaySceneTest, AnArmyOfManualUnitsIsToldOnceThatTheyWaitForOrders) {
  struct NetGame final : LinkSession {
    bool IsLinkGame() override { return true; }
  } net;
  struct Case {
    const char* what;
    bool oneAutomatic;
    bool link;
    int shown;
  } cases[] = {
      {"every unit manual", false, false, 1},
      {"one automatic unit", true, false, 0},
      {"a link game", false, true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Game game;
    SetUp();
    test::ScriptedHost h;
    h.client = {0, 0, 640, 400};
    h.SetEventSink(&AppEventSink());
    test::BoxWatch box(h, LoadResString(kStrManualUnitsWait));
    ASSERT_TRUE(box.Learned());
    auto prepare = [&] {
      LoadFirstMap();
      WorldState& w = GameWorld();
      bool automatic = k.oneAutomatic;
      for (int i = 0; i < kUnitCount; ++i) {
        UnitRecord& u = w.unit(i);
        if (u.members == 0) continue;
        if (u.army != w.OwnArmy()) {
          if (u.typeIndex == kHeadquartersType) u.members = 0;  // the game is won at once
          continue;
        }
        u.unitFlags = static_cast<uint8_t>(u.unitFlags & ~kUnitAutomatic);
        if (automatic) u.unitFlags |= kUnitAutomatic;
        automatic = false;
      }
    };
    SetGameSpeed(10);
    if (k.link) {
      // The link game's play is not run here: the check itself.
      prepare();
      SetLinkSession(&net);
      EXPECT_EQ(box.Count([] { TellManualUnits(); }), 0);
      SetLinkSession(nullptr);
    } else {
      int shown = 0;
      for (int run = 0; run < 2; ++run) {
        prepare();
        shown += box.Count([] { EXPECT_EQ(RunGame(), kGameEndWon); });
      }
      EXPECT_EQ(shown, k.shown) << "once for two games of one game object";
    }
    TearDown();
  }
}

TEST_F(PlaySceneTest, LosingTheOwnHeadquartersEndsWith4AndTheTimeLimitToo) {
  for (bool timeLimit : {false, true}) {
    SCOPED_TRACE(timeLimit);
    Game game;
    SetUp();
    test::ScriptedHost h;
    h.client = {0, 0, 640, 400};
    h.SetEventSink(&AppEventSink());
    LoadFirstMap();
    WorldState& w = GameWorld();
    if (timeLimit) {
      GameClock& c = *GameEngine().clock;
      c.elapsedHours = kTimeLimitHours;
      c.minute = 59;
    } else {
      for (int i = 0; i < kUnitsPerArmy; ++i)
        if (w.unit(i).typeIndex == kHeadquartersType) w.unit(i).members = 0;
    }
    SetGameSpeed(10);
    EXPECT_EQ(RunGame(), kGameEndLost);
    if (timeLimit) {
      EXPECT_EQ(GameEngine().clock->elapsedHours, kTimeLimitHours + 1);
    }
    TearDown();
  }
}

TEST_F(PlaySceneTest, EndGameZeroLeavesTheDefaultPaletteAndNoMusicOtherCodesKeepThem) {
  FakeAudioDevice audio;
  GameSettings sound{};
  sound.devices = 0x07;
  sound.options = kOptionMusic;
  Sound().device = &audio;
  Sound().settings = &sound;
  CreateSoundPlayer();
  for (int code : {kGameEndQuit, kGameEndPreparation, kGameEndLost, kGameEndWon}) {
    SCOPED_TRACE(code);
    LoadColourSet(DayNightColourSet(false, true));  // night colours
    RestartBgm(kPlayTune);
    uint32_t night[16];
    std::memcpy(night, Pages().colourTable + Pages().paletteOffset, sizeof night);
    GameWorld().settings->setupProgress = 5;
    GameWorld().settings->linkMode = 1;
    int thrown = -1;
    try {
      EndGame(code);
    } catch (const GameEndException& e) {
      thrown = e.code;
    }
    EXPECT_EQ(thrown, code);
    EXPECT_EQ(GameWorld().settings->setupProgress, 1);
    EXPECT_EQ(GameWorld().settings->linkMode, 0);
    const bool same = std::memcmp(night, Pages().colourTable + Pages().paletteOffset, sizeof night) == 0;
    EXPECT_EQ(same, code != kGameEndQuit);
    EXPECT_EQ(audio.OpenStream(AudioStreamKind::Music) != nullptr, code != kGameEndQuit);
  }
  Sound().Reset();
}

TEST_F(PlaySceneTest, ABlockWithoutItsTagGoesBackToPreparation) {
  std::vector<uint8_t> block(kSharedGameBlockSize, 0);
  uint8_t* saved = WorkAreas().sharedGameBlock;
  WorkAreas().sharedGameBlock = block.data();
  EXPECT_EQ(RunGame(), kGameEndPreparation);
  WorkAreas().sharedGameBlock = saved;
  EXPECT_FALSE(PlayScene().running);
}

TEST_F(PlaySceneTest, TheBinderAppliesThePointerSpeedSetting) {
  LoadFirstMap();
  const struct {
    uint8_t setting;
    int presetKind;
  } cases[] = {{1, 3}, {2, 8}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.setting));
    GameWorld().settings->pointerSpeed = c.setting;
    Input().presetKind = -1;
    ASSERT_EQ(BindGameBlock(), 0);
    EXPECT_EQ(Input().presetKind, c.presetKind);
  }
}

TEST_F(PlaySceneTest, TheOwnArmyIsDoneOnAConnectedMasterByItsPlayerRecord) {
  struct MasterLink final : LinkSession {
    bool connected = true, master = true;
    bool IsConnected() override { return connected; }
    bool IsMaster() override { return master; }
  } link;
  SetLinkSession(&link);
  LinkPlayerRecord table[kLinkPlayerRecords]{};
  GameFileLink& files = GameTables().files.link;
  uint8_t* saved = files.linkTable;
  files.linkTable = reinterpret_cast<uint8_t*>(table);
  GameWorld().OwnArmy() = 2;
  EngineServicesOfGame services;
  EXPECT_FALSE(services.OwnArmyDoneOnMaster());
  table[1].armyDone = 1;
  EXPECT_TRUE(services.OwnArmyDoneOnMaster()) << "entry own army - 1";
  link.master = false;
  EXPECT_FALSE(services.OwnArmyDoneOnMaster());
  link.master = true;
  link.connected = false;
  EXPECT_FALSE(services.OwnArmyDoneOnMaster());
  link.connected = true;
  GameWorld().OwnArmy() = 0;
  EXPECT_FALSE(services.OwnArmyDoneOnMaster()) << "no own army names no entry";
  files.linkTable = saved;
  SetLinkSession(nullptr);
}

TEST_F(PlaySceneTest, MapClicksScrollAtTheEdgesAndIgnoreAChangedZone) {
  LoadFirstMap();
  BindRendererToTables(GameTables());
  ClearClickZones(0);
  for (int i = 0; i <= 10; ++i) SetClickZone(i, 0, -2, 0, -2);
  SetClickZone(kZoneMapArea, kZoneNoHighlight, 20, 496, 399);
  SetClickZone(kZoneOverview, kOverviewLeft + kZoneNoHighlight, kOverviewTop, kOverviewRight, kOverviewBottom);
  MapView& v = TheMapView();
  v.wantedX = v.shownX = 10;
  v.wantedY = v.shownY = 10;
  Input().polledPointer = {490, 200};
  Input().cachedCursorKind = 5;  // the right edge
  EXPECT_EQ(DispatchMapClick(kZoneMapArea, 0), 0);
  EXPECT_GT(v.wantedX, 10) << "an edge shape scrolls";
  const int16_t x = v.wantedX;
  EXPECT_EQ(DispatchMapClick(kZoneOverview, 0), kZoneMapArea) << "the zone changed since the wait";
  EXPECT_EQ(DispatchMapClick(kZoneMapArea, 7), 7);
  EXPECT_EQ(v.wantedX, x);
}

TEST_F(PlaySceneTest, AJumpRequestCentresOnALiveUnitAndOnlyClearsForALostOne) {
  LoadFirstMap();
  BindRendererToTables(GameTables());
  WorldState& w = GameWorld();
  int live = -1;
  for (int i = 0; i < kUnitCount && live < 0; ++i)
    if (w.unit(i).members != 0 && w.unit(i).OnMap()) live = i;
  ASSERT_GE(live, 0);
  MapView& v = TheMapView();
  PlayScene().jumpToUnitRequest = static_cast<uint16_t>(live + 1);
  PlayScene().commandPanelUnit = 3;
  // The jump opens the unit's panel; Esc closes it again.
  host.AtPoll(host.polls + 6).Key(HostKey::Escape);
  ServeJumpRequest();
  EXPECT_EQ(PlayScene().jumpToUnitRequest, 0);
  EXPECT_EQ(PlayScene().commandPanelUnit, -1);
  EXPECT_EQ(v.cursorX, w.unit(live).x);
  EXPECT_EQ(v.cursorY, w.unit(live).y);

  w.unit(live).members = 0;
  v.cursorX = v.cursorY = -1;
  PlayScene().jumpToUnitRequest = static_cast<uint16_t>(live + 1);
  ServeJumpRequest();
  EXPECT_EQ(PlayScene().jumpToUnitRequest, 0);
  EXPECT_EQ(v.cursorX, -1);
}

TEST(ClockPanelTest, DigitsSitAtTheirBytePlacesWithTheDayWord) {
  const std::string& tmpl = LoadResString(kStrClockTemplate);
  ASSERT_GE(tmpl.size(), 11u);
  for (size_t at : {0u, 1u, 2u, 6u, 7u, 9u, 10u}) EXPECT_EQ(tmpl[at], '0') << at;
  EXPECT_EQ(tmpl[8], ':');
  struct Case {
    uint16_t hours;
    uint8_t minute;
    bool night;
    const char* digits;  // places 0-2, 6-7, 9-10
  } cases[] = {
      {0, 0, true, "001" "00" "00"},
      {29, 5, false, "002" "05" "05"},
      {23999, 59, false, "999" "23" "59"},  // day 1000 shows as 999
  };
  for (const auto& c : cases) {
    GameClock clock{};
    clock.elapsedHours = c.hours;
    clock.minute = c.minute;
    const std::string s = ClockPanelText(clock, c.night);
    const std::string got = s.substr(0, 3) + s.substr(6, 2) + s.substr(9, 2);
    EXPECT_EQ(got, c.digits) << c.hours;
    EXPECT_EQ(s.substr(12), LoadResString(c.night ? kStrClockNight : kStrClockDay));
    EXPECT_EQ(s.substr(3, 3), tmpl.substr(3, 3));
  }
}

TEST(HeadlessRunTest, SameSeedSameTablesAndTheRecordsStayValid) {
  HeadlessOptions o;
  o.dataDirectory = test::ShippedGameDir();
  o.minutes = 120;
  o.seed = 11;
  HeadlessResult first, second, other;
  {
    Game g;
    first = RunHeadless(o);
  }
  {
    Game g;
    second = RunHeadless(o);
  }
  o.seed = 12;
  {
    Game g;
    other = RunHeadless(o);
  }
  ASSERT_EQ(first.status, 0) << first.message;
  EXPECT_EQ(first.minutes, 120);
  EXPECT_GT(first.served, 0);
  EXPECT_EQ(first.tables, second.tables);
  EXPECT_EQ(first.hash, second.hash);
  EXPECT_NE(first.hash, other.hash);
}

// The clock is part of the tables the runner gives: tables that differ
// only in the clock have different hashes.
TEST(HeadlessRunTest, TheClockIsInTheTables) {
  HeadlessOptions o;
  o.dataDirectory = test::ShippedGameDir();
  o.minutes = 30;
  Game g;
  const HeadlessResult r = RunHeadless(o);
  ASSERT_EQ(r.status, 0) << r.message;
  GameClock& c = *GameEngine().clock;
  c.minute = static_cast<uint8_t>((c.minute + 1) % 60);
  EXPECT_NE(HashBytes(SnapshotWorldTables()), r.hash);
}

// Damage the rules never make is reported by the check of a run, naming the
// record that holds it.
TEST(HeadlessRunTest, TheRecordCheckNamesTheDamagedRecord) {
  using Damage = std::function<std::string(WorldState&, EngineState&)>;
  const struct {
    const char* what;
    Damage damage;
  } cases[] = {
      {"army record", [](WorldState&, EngineState& e) {
         e.Army(2)->ally = 9;
         return std::string("army record 2 fails its check");
       }},
      {"a carrier gone with its cargo left", [](WorldState& w, EngineState&) {
         for (int k = 0; k < kUnitCount; ++k) {
           UnitRecord& c = w.unit(k);
           const int p = UnitIndexOfRef(c.cargo[0]);
           if (c.members == 0 || p < 0) continue;
           c.members = 0;
           c.army = 0;
           return "unit " + std::to_string(p) + ": carrier is gone";
         }
         return std::string("no carrier with cargo");
       }},
      {"an army bit where no unit stands", [](WorldState& w, EngineState&) {
         std::set<int> taken;
         for (int i = 0; i < kUnitCount; ++i)
           if (w.unit(i).members != 0 && w.unit(i).OnMap()) taken.insert(w.unit(i).CellIndex());
         int cell = 0;
         while (taken.count(cell)) ++cell;
         w.map.flags[cell] |= ArmyBit(3);
         return "cell " + std::to_string(cell) + ": army bits";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessOptions o;
    o.dataDirectory = test::ShippedGameDir();
    o.minutes = 5;
    o.check = HeadlessCheck::All;
    Game g;
    std::string message;
    ASSERT_EQ(LoadHeadlessGame(o, message), 0) << message;
    PutUnitsAboard();
    const std::string expected = c.damage(GameWorld(), GameEngine());
    const HeadlessResult r = RunHeadlessMinutes(o);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.message.find(expected), std::string::npos) << r.message;
  }
}

// A computer-against-computer game saved after half a day loads back with
// every table as it was (the seen-by bits are worked out again by the next
// detection pass, the behaviour modes chosen again, and the join marks of
// the terrain recomputed by the load), and goes on with valid records.
TEST(HeadlessRunTest, AGameSavedMidwayLoadsBackAsItWasAndGoesOn) {
  struct Tables {
    UnitTable units;
    MapGrid map;
    CityTable cities;
    ArmyRecord armies[kArmyRecordCount];
    GameClock clock;
    uint8_t queueUnit[kActionQueuePlaces], queueFlags[kActionQueuePlaces];
  };
  auto take = [](Tables& t) {
    const WorldState& w = GameWorld();
    const EngineState& e = GameEngine();
    t.units = w.units;
    t.map = w.map;
    t.cities = w.cities;
    std::memcpy(t.armies, e.armies, sizeof t.armies);
    t.clock = *e.clock;
    std::memcpy(t.queueUnit, e.queueUnit, sizeof t.queueUnit);
    std::memcpy(t.queueFlags, e.queueFlags, sizeof t.queueFlags);
  };
  test::TempDir dir;
  HeadlessOptions o;
  o.dataDirectory = test::ShippedGameDir();
  // Two hours: the first map's game is still going (its small army falls
  // later on).
  o.allAutomatic = true;
  o.seed = 3;
  o.minutes = 120;
  o.saveFile = dir.File("MAP40.RQA");
  auto saved = std::make_unique<Tables>(), loaded = std::make_unique<Tables>();
  {
    Game g;
    const HeadlessResult r = RunHeadless(o);
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.endCode, -1);
    take(*saved);
  }
  ASSERT_TRUE(dir.Exists("MAP40.RQA"));
  o.gameFile = o.saveFile;
  o.saveFile.clear();
  o.minutes = 0;
  {
    Game g;
    const HeadlessResult r = RunHeadless(o);
    ASSERT_EQ(r.status, 0) << r.message;
    take(*loaded);
  }
  int live = 0;
  for (int i = 0; i < kUnitCount; ++i) {
    UnitRecord a = saved->units.units[i], b = loaded->units.units[i];
    live += a.members != 0;
    a.seenBy = b.seenBy = 0;
    a.aiModeSet = b.aiModeSet = 0;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "unit " << i;
  }
  EXPECT_GT(live, 20);
  for (int c = 0; c < kMapCells; ++c) {
    ASSERT_EQ(saved->map.terrain[c] & 0x7F, loaded->map.terrain[c] & 0x7F) << "cell " << c;
    ASSERT_EQ(saved->map.flags[c], loaded->map.flags[c]) << "cell " << c;
  }
  EXPECT_EQ(std::memcmp(&saved->cities, &loaded->cities, sizeof saved->cities), 0);
  EXPECT_EQ(std::memcmp(saved->armies, loaded->armies, sizeof saved->armies), 0);
  EXPECT_EQ(std::memcmp(&saved->clock, &loaded->clock, sizeof saved->clock), 0);
  EXPECT_EQ(std::memcmp(saved->queueUnit, loaded->queueUnit, sizeof saved->queueUnit), 0);
  EXPECT_EQ(std::memcmp(saved->queueFlags, loaded->queueFlags, sizeof saved->queueFlags), 0);

  o.minutes = 240;
  o.check = HeadlessCheck::All;
  {
    Game g;
    const HeadlessResult r = RunHeadless(o);
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_GT(r.moves, 0);
  }
}

}  // namespace
}  // namespace dz
