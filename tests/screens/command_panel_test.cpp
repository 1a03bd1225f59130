// The unit command panel through the scripted host on the shipped first
// map, as a player uses it: a click on an own unit opens its panel with the
// world held, clicks on the icons change its settings, a click on a hex
// gives it its target and closes the panel, and the unit then goes there
// while the play scene's waits run the engine.
#include "screens/command_panel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/game_clock.h"
#include "game/game.h"
#include "game/play_scene.h"
#include "game/prep_scene.h"
#include "game/table_binding.h"
#include "corps/gamefile.h"
#include "records/shared_block.h"
#include "screen/command_routing.h"
#include "screen/raster.h"
#include "screen/zones.h"
#include "screens/command_panel_display.h"
#include "shell/app.h"
#include "shell/frame.h"
#include "shell/link_iface.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "screens/command_panel_fixture.h"
#include "support/overview_drag.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "world/map_input.h"
#include "world/renderer.h"
#include "world/mapview.h"
#include "world/routes.h"
#include "world/unitops.h"
#include "world/hex.h"
#include "world/weapons.h"
#include "world/world_state.h"

namespace dz {
namespace {

TEST_F(CommandPanelTest, AnOrderGivenByClicksReachesTheUnitWhichThenGoesThere) {
  const int unit = PickUnit();
  ASSERT_GE(unit, 0);
  const Point hex = ReachableHex(unit);
  ASSERT_GE(hex.x, 0);
  const Point at = PixelOf(GameWorld().unit(unit).x, GameWorld().unit(unit).y);
  const Point to = PixelOf(hex.x, hex.y);
  ASSERT_GE(at.x, 0);
  ASSERT_GE(to.x, 0);

  // What the player sees and what the world does while the panel is open.
  struct Seen {
    bool opened = false, heldAll = true, menuHeld = true;
    int firstMinute = -1, lastMinute = -1;
  } seen;
  const char* pictures[] = {"command_panel_main.png", "command_panel_supply.png", "command_panel_orders.png"};
  const int64_t pictureMs[] = {2300, 2800, 3800};
  int pictured = 0;
  host.toolkitIdle = [&] {
    if (pictured < 3 && host.NowMs() >= pictureMs[pictured]) WritePng(pictures[pictured++]);
    const bool open = PlayScene().commandPanelUnit == unit && (GameWorld().game.gameFlags & 0x20);
    if (open) {
      seen.opened = true;
      seen.heldAll = seen.heldAll && (GameWorld().game.gameFlags & 0x01);
      seen.menuHeld = seen.menuHeld && MenuRouting().MenuCommandPending == 1;
      if (seen.firstMinute < 0) seen.firstMinute = ClockMinutes();
      seen.lastMinute = ClockMinutes();
    }
    return 0;
  };
  ClickAt(host, 1500, at.x, at.y);  // opens the panel
  ClickIcon(host, 2500, 0);         // the supply page
  ClickIcon(host, 3000, 2);         // supply setting 2 (back to page 0)
  ClickIcon(host, 3500, 3);         // the order page
  ClickIcon(host, 4000, 1);         // order kind 1
  ClickAt(host, 5000, to.x, to.y);  // the target hex: the panel closes
  host.AtMs(60000).Quit();
  EXPECT_THROW(RunGame(), QuitException);

  const UnitRecord& u = GameWorld().unit(unit);
  EXPECT_TRUE(seen.opened);
  EXPECT_TRUE(seen.heldAll) << "a standard game holds the world while the panel is open";
  EXPECT_TRUE(seen.menuHeld);
  EXPECT_EQ(seen.firstMinute, seen.lastMinute) << "the clock stands still";
  EXPECT_EQ(u.supplyMode, 2);
  EXPECT_EQ(u.orderKind, 1);
  EXPECT_EQ(u.targetX, hex.x);
  EXPECT_EQ(u.targetY, hex.y);
  EXPECT_EQ(u.x, hex.x) << "the unit went to its target";
  EXPECT_EQ(u.y, hex.y);
  EXPECT_EQ(GameWorld().game.gameFlags & 0x21, 0) << "panel and hold bits cleared";
  EXPECT_EQ(ClickZones().ClickZoneBase, 0);
  EXPECT_GT(ClockMinutes(), seen.lastMinute) << "time runs again after the panel";
}

// A press held the way a player clicks (over many polls) opens the supply
// page and nothing more: the next click there chooses the setting.
TEST_F(CommandPanelTest, AHeldPressOpensAPageWithoutChoosingOnIt) {
  const int unit = PickUnit();
  ASSERT_GE(unit, 0);
  const Point at = PixelOf(GameWorld().unit(unit).x, GameWorld().unit(unit).y);
  ASSERT_GE(at.x, 0);
  ClickAt(host, 1500, at.x, at.y);  // opens the panel
  const int sx = IconX(0) + 16, sy = IconY(0) + 11;
  host.AtMs(2400).MoveTo(sx, sy);
  host.AtMs(2500).Button(0, true);  // the supply page, held for 150 ms
  host.AtMs(2650).Button(0, false);
  ClickIcon(host, 3500, 2);  // supply setting 2
  host.AtMs(8000).Quit();
  EXPECT_THROW(RunGame(), QuitException);
  EXPECT_EQ(GameWorld().unit(unit).supplyMode, 2) << "the held press chose supply setting 0 on the page it opened";
}

// The floating palette mirrors the panel's icons, and a press on one of its
// buttons chooses that position (it does not close the panel).
TEST_F(CommandPanelTest, APalettePressChoosesTheIconAtItsPosition) {
  const int unit = PickUnit();
  ASSERT_GE(unit, 0);
  const Point at = PixelOf(GameWorld().unit(unit).x, GameWorld().unit(unit).y);
  ASSERT_GE(at.x, 0);
  GameWorld().unit(unit).orderKind = 0;
  int mirrored[kPaletteButtonCount] = {};
  bool stillOpen = false;
  // The palette's buttons as the window toolkit presses them.
  const int64_t pressMs[] = {2500, 3000};
  const int pressButton[] = {4, 2};  // the order page, then order kind 1
  int pressed = 0;
  host.eachPass = [&] {
    if (pressed < 2 && host.NowMs() >= pressMs[pressed])
      OnPaletteButton(kFirstPaletteCommand + pressButton[pressed++] - 1);
    if (host.NowMs() >= 2200 && host.NowMs() < 2300)
      for (int i = 0; i < kPaletteButtonCount; ++i) mirrored[i] = Frame().paletteButtonImage[i];
    if (host.NowMs() >= 3700 && host.NowMs() < 3800)
      stillOpen = (GameWorld().game.gameFlags & 0x20) != 0;
  };
  ClickAt(host, 1500, at.x, at.y);
  host.AtMs(2500).MoveTo(560, 60);  // the presses come while the pump runs
  host.AtMs(3000).MoveTo(561, 60);
  host.AtMs(3700).MoveTo(562, 60);  // wakes the pump, which sleeps while the world is held
  host.AtMs(4000).Key(HostKey::Escape);
  host.AtMs(5000).Quit();
  EXPECT_THROW(RunGame(), QuitException);
  const UnitRecord& u = GameWorld().unit(unit);
  EXPECT_EQ(mirrored[0], kIconSupply0 + u.supplyMode);
  EXPECT_EQ(mirrored[1], kIconCombat0 + u.combatMode);
  EXPECT_EQ(mirrored[3], kIconOrder0);
  EXPECT_EQ(mirrored[4], kIconManual);
  EXPECT_EQ(mirrored[5], kIconDisband);
  EXPECT_EQ(u.orderKind, 1) << "the palette presses chose the page and the order";
  EXPECT_TRUE(stillOpen) << "and the panel stayed open";
  EXPECT_EQ(GameWorld().game.gameFlags & 0x20, 0) << "Esc closed it";
}

TEST_F(CommandPanelPiecesTest, TheRangeAndTheMarkersLeaveTheMapAsItWasWhenTheyGo) {
  const std::vector<uint8_t> before = MapPixels();
  BeginCommandPanel(panel, GameWorld(), services, PanelSide::kGame, unit);
  const std::vector<uint8_t> withRange = MapPixels();
  EXPECT_NE(withRange, before) << "the movement range is shown on the map";
  const UnitRecord& u = GameWorld().unit(unit);
  TargetMarkers m;
  ShowTargetLine(panel, m, u.x, u.y, u.x + 2, u.y + 1);
  EXPECT_TRUE(m.unitShown && m.targetShown);
  EXPECT_NE(MapPixels(), withRange);
  HideTargetLine(panel, m, u.x, u.y, u.x + 2, u.y + 1);
  EXPECT_TRUE(MapPixels() == withRange) << "the markers restore what lay under them";
  EndCommandPanel(panel);
  EXPECT_TRUE(MapPixels() == before) << "closing takes the range off";
  EXPECT_EQ(ClickZones().ClickZoneBase, 0);
}

// The range on the map shows where the unit's terrain lets it go, however
// little fuel it has; on the game side a hex that only the other form can
// enter belongs to it too.
TEST_F(CommandPanelPiecesTest, TheRangeShowsWhereEitherFormCanGoWhateverTheFuel) {
  WorldState& w = GameWorld();
  UnitRecord& u = w.unit(unit);
  u.fuel = 1;
  u.altWeaponId = 0;
  WeaponRecord own{};
  ASSERT_EQ(PeekWeaponRecord(w, u.weaponId.get(), own), 0);
  auto ownTable = std::make_unique<RouteState>();
  SetMoveCostTable(*ownTable, own.stepCost, 0);
  auto ownCannot = [&](int cell) {
    const uint8_t t = w.map.terrain[cell];
    return ownTable->MoveCostTable[t & kTerrainCodeMask] == 0 && !((t & kTerrainRoad) && own.roadCost != 0);
  };
  struct Seen {
    int far = 0, ownCannot = 0;
  };
  auto look = [&] {
    Seen s;
    for (int y = 0; y < kMapHeight; ++y)
      for (int x = 0; x < kMapWidth; ++x) {
        if (!(w.map.flags[CellIndex(x, y)] & kFlagHighlight)) continue;
        if (HexDistance(u.x, u.y, x, y) >= 4) ++s.far;
        if (ownCannot(CellIndex(x, y))) ++s.ownCannot;
      }
    return s;
  };
  for (PanelSide side : {PanelSide::kGame, PanelSide::kSetup}) {
    BeginCommandPanel(panel, w, services, side, unit);
    const Seen s = look();
    EXPECT_GT(s.far, 0) << "the fuel does not bound the range";
    EXPECT_EQ(s.ownCannot, 0);
    EndCommandPanel(panel);
  }
  // A second form that enters the most terrain codes the first cannot.
  int alt = 0, most = 0;
  for (int id = 1; id <= w.weaponCount; ++id) {
    WeaponRecord r{};
    if (id == u.weaponId.get() || PeekWeaponRecord(w, id, r) != 0) continue;
    int n = 0;
    for (int t = 0; t < 32; ++t) n += r.stepCost[t] != 0 && own.stepCost[t] == 0;
    if (n > most) {
      most = n;
      alt = id;
    }
  }
  ASSERT_NE(alt, 0);
  u.altWeaponId = static_cast<uint16_t>(alt);
  BeginCommandPanel(panel, w, services, PanelSide::kGame, unit);
  EXPECT_GT(look().ownCannot, 0) << "hexes of the other form";
  EndCommandPanel(panel);
  BeginCommandPanel(panel, w, services, PanelSide::kSetup, unit);
  EXPECT_EQ(look().ownCannot, 0) << "the preparation side keeps to the current form";
  EndCommandPanel(panel);
}

TEST_F(CommandPanelPiecesTest, TheStatusBlockRedrawsOnlyThePartsWhoseValuesChanged) {
  BeginCommandPanel(panel, GameWorld(), services, PanelSide::kGame, unit);
  EXPECT_EQ(panel.statusPartsDrawn, 6) << "the first update draws all six parts";
  struct Case {
    const char* what;
    void (*change)(UnitRecord&);
    int parts;
  } cases[] = {
      {"nothing", [](UnitRecord&) {}, 0},
      {"targetX", [](UnitRecord& u) { u.targetX = static_cast<uint8_t>(u.targetX + 1); }, 1},
      {"destY", [](UnitRecord& u) { u.destY = static_cast<uint8_t>(u.destY + 1); }, 1},
      {"action (both rows)", [](UnitRecord& u) { u.action = kActionResupply; }, 2},
      {"members", [](UnitRecord& u) { u.members = static_cast<uint8_t>(u.members - 1); }, 1},
      {"strength", [](UnitRecord& u) { u.strength = static_cast<uint8_t>(u.strength - 1); }, 1},
      {"fuel", [](UnitRecord& u) { u.fuel = static_cast<uint16_t>(u.fuel.get() / 2); }, 1},
      {"ammo", [](UnitRecord& u) { u.ammo[0] = static_cast<uint8_t>(u.ammo[0] + 1); }, 1},
      {"fuel and ammo", [](UnitRecord& u) {
         u.fuel = static_cast<uint16_t>(u.fuel.get() / 2);
         u.ammo[1] = static_cast<uint8_t>(u.ammo[1] + 1);
       }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    panel.statusPartsDrawn = 0;
    c.change(panel.Unit());
    UpdateUnitStatusPanel(panel);
    EXPECT_EQ(panel.statusPartsDrawn, c.parts);
  }
  EndCommandPanel(panel);
}

TEST_F(CommandPanelPiecesTest, APageOfIconsFollowsTheUnitAndItsWeapon) {
  BeginCommandPanel(panel, GameWorld(), services, PanelSide::kGame, unit);
  UnitRecord& u = panel.Unit();
  u.supplyMode = 2;
  u.combatMode = 1;
  u.captureMode = 3;
  u.orderKind = 5;
  u.unitFlags = static_cast<uint8_t>(u.unitFlags | kUnitAutomatic);
  uint8_t icons[kPanelIcons];
  FillCommandIcons(panel, kPanelMain, icons);
  const uint8_t mainPage[kPanelIcons] = {6, 9, 15, 21, kIconAuto, kIconDisband, kIconWeaponCard, kIconLegend};
  for (int i = 0; i < kPanelIcons; ++i) EXPECT_EQ(icons[i], mainPage[i]) << i;
  // A launched unit's ram order shows its own icon, not the first order's.
  u.orderKind = 8;
  FillCommandIcons(panel, kPanelMain, icons);
  EXPECT_EQ(icons[3], kIconRam);
  u.altWeaponId = 0;
  for (uint8_t& c : u.cargo) c = 0;
  FillCommandIcons(panel, kPanelOrders, icons);
  EXPECT_EQ(icons[0], 16);
  EXPECT_EQ(icons[3], kIconEmpty) << "nothing to unload";
  EXPECT_EQ(icons[5], kIconEmpty) << "no other form";
  EXPECT_EQ(icons[6], kIconEmpty);
  u.altWeaponId = 1;
  u.cargo[0] = 1;
  FillCommandIcons(panel, kPanelOrders, icons);
  EXPECT_EQ(icons[3], 19);
  EXPECT_EQ(icons[5], 21);
  EXPECT_EQ(icons[6], 22);
  // FIRE when some weapon slot hits a hex, the fifth alone too.
  WeaponRecord& weapon = GameWorld().slots.slot[2];
  for (auto& row : weapon.attack) row[6] = 0;
  FillCommandIcons(panel, kPanelOrders, icons);
  EXPECT_EQ(icons[7], kIconEmpty);
  weapon.attack[4][6] = 10;
  FillCommandIcons(panel, kPanelOrders, icons);
  EXPECT_EQ(icons[7], 23);
  EndCommandPanel(panel);
}

TEST_F(CommandPanelPiecesTest, ChoicesChangeTheirFieldsAndEmptyOrRefusedOnesNothing) {
  BeginCommandPanel(panel, GameWorld(), services, PanelSide::kGame, unit);
  UnitRecord& u = panel.Unit();
  u.target = kRefNothing;
  const uint8_t full[kPanelIcons] = {4, 5, 6, 7, kIconEmpty, kIconEmpty, kIconEmpty, kIconEmpty};
  const uint8_t none[kPanelIcons] = {kIconEmpty, kIconEmpty, kIconEmpty, kIconEmpty,
                                     kIconEmpty, kIconEmpty, kIconEmpty, kIconEmpty};
  struct Case {
    const char* what;
    int page;
    const uint8_t* icons;  // null: the page as filled
    int position;
    void (*prepare)(UnitRecord&);
    int result;
    bool (*check)(const UnitRecord&);
  } cases[] = {
      {"automatic switch", kPanelMain, nullptr, 4, [](UnitRecord& r) { r.unitFlags = 0; }, kPanelChanged,
       [](const UnitRecord& r) { return (r.unitFlags & kUnitAutomatic) != 0; }},
      {"and back", kPanelMain, nullptr, 4, [](UnitRecord&) {}, kPanelChanged,
       [](const UnitRecord& r) { return (r.unitFlags & kUnitAutomatic) == 0; }},
      {"headquarters are not disbanded", kPanelMain, nullptr, 5, [](UnitRecord& r) { r.typeIndex = 55; },
       kPanelNothing, [](const UnitRecord& r) { return r.members != 0; }},
      {"no target to clear", kPanelMain, nullptr, 8, [](UnitRecord& r) { r.typeIndex = 1; }, kPanelNothing,
       [](const UnitRecord& r) { return r.target == kRefNothing; }},
      {"an empty position is refused", kPanelSupply, none, 2, [](UnitRecord& r) { r.supplyMode = 0; },
       kPanelNothing, [](const UnitRecord& r) { return r.supplyMode == 0; }},
      {"supply setting", kPanelSupply, full, 2, [](UnitRecord&) {}, kPanelChanged,
       [](const UnitRecord& r) { return r.supplyMode == 2; }},
      {"combat setting", kPanelCombat, full, 3, [](UnitRecord&) {}, kPanelChanged,
       [](const UnitRecord& r) { return r.combatMode == 3; }},
      {"capture setting", kPanelCapture, full, 1, [](UnitRecord&) {}, kPanelChanged,
       [](const UnitRecord& r) { return r.captureMode == 1; }},
      {"order kind", kPanelOrders, nullptr, 2, [](UnitRecord&) {}, kPanelChanged,
       [](const UnitRecord& r) { return r.orderKind == 2; }},
  };
  const uint8_t typeIndex = u.typeIndex;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare(u);
    panel.page = c.page;
    if (c.icons)
      std::memcpy(panel.icons, c.icons, kPanelIcons);
    else
      FillCommandIcons(panel, c.page, panel.icons);
    EXPECT_EQ(ExecuteCommandIcon(panel, c.position), c.result);
    EXPECT_TRUE(c.check(u));
    EXPECT_EQ(panel.staged.mask, 0) << "applied before the next choice";
  }
  u.typeIndex = typeIndex;
  EndCommandPanel(panel);
}

// Disbanding a loaded carrier in a game takes every unit it carries too.
TEST_F(CommandPanelPiecesTest, DisbandingALoadedCarrierRemovesItsCargo) {
  WorldState& w = GameWorld();
  UnitRecord& k = w.unit(unit);
  const int first = (w.OwnArmy() - 1) * kUnitsPerArmy;
  const int cargo[2] = {first + kDeployedPerArmy - 2, first + kDeployedPerArmy - 1};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(w.unit(cargo[i]).members, 0);
    UnitRecord& p = w.unit(cargo[i]);
    p = k;
    p.x = p.y = kOffMap;
    p.carrier = UnitRefOf(unit);
    k.cargo[i] = UnitRefOf(cargo[i]);
  }
  BeginCommandPanel(panel, w, services, PanelSide::kGame, unit);
  panel.page = kPanelMain;
  FillCommandIcons(panel, kPanelMain, panel.icons);
  // The question's OK button.
  host.AtPoll(host.polls + 3).MoveTo(537, 277);
  host.AtPoll(host.polls + 8).Click(0, 537, 277);
  EXPECT_EQ(ExecuteCommandIcon(panel, 5), kPanelUnitGone);
  EndCommandPanel(panel);
  EXPECT_EQ(k.members, 0);
  for (int c : cargo) {
    EXPECT_EQ(w.unit(c).members, 0) << c;
    EXPECT_EQ(w.unit(c).army, 0) << c;
  }
}

// Clearing an action asks first, then the unit decides again in 4 game
// minutes, or at the first minute on the preparation screen.
TEST_F(CommandPanelPiecesTest, ClearingAnActionSetsTheDecisionWaitOfItsSide) {
  const struct { PanelSide side; int wait; } cases[] = {{PanelSide::kGame, 4}, {PanelSide::kSetup, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wait);
    UnitRecord& u = GameWorld().unit(unit);
    u.action = kActionResupply;
    u.actionWait = 7;
    u.decideWait = 9;
    BeginCommandPanel(panel, GameWorld(), services, c.side, unit);
    // The question's OK button.
    host.AtPoll(host.polls + 3).MoveTo(545, 297);
    host.AtPoll(host.polls + 8).Click(0, 545, 297);
    EXPECT_EQ(ExecuteCommandIcon(panel, kPanelZoneActionRow), kPanelRowsChanged);
    EndCommandPanel(panel);
    EXPECT_EQ(u.action, kActionNone);
    EXPECT_EQ(u.actionWait, 0);
    EXPECT_EQ(u.decideWait, c.wait);
  }
}

// A game-side map target for a unit with a second form: a hex the current
// form cannot enter, while the other form can stand on both hexes, starts
// the change of form with the other form's cost of the unit's hex; else an
// order kind of 0 becomes "move after the change".
TEST_F(CommandPanelPiecesTest, AMapTargetTheCurrentFormCannotEnterStartsTheChangeOfForm) {
  WorldState& w = GameWorld();
  const Point hex = ReachableHex(unit);
  ASSERT_GE(hex.x, 0);
  struct Case {
    const char* what;
    uint8_t terrain;  // of the target hex
    int costIndex;    // the current form's cost set
    uint8_t cost;
    uint8_t roadCost;
    bool transforms;
  } cases[] = {
      {"the current form cannot enter", 5, 6, 3, 0, true},
      {"the current form can", 5, 5, 3, 0, false},
      {"an owned city costs as its city type", 40, 8, 3, 0, true},
      {"a city type the form enters, whoever owns it", 40, 24, 3, 0, false},
      {"a road cell takes the road cost", 5 | kTerrainRoad, 6, 3, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BeginCommandPanel(panel, w, services, PanelSide::kGame, unit);
    UnitRecord& u = panel.Unit();
    u.action = kActionNone;
    u.orderKind = 0;
    w.map.terrain[u.CellIndex()] = 1;
    w.map.terrain[CellIndex(hex.x, hex.y)] = c.terrain;
    panel.hasAltForm = true;
    std::memset(panel.formCost, 0, sizeof panel.formCost);
    std::memset(panel.altCost, 7, sizeof panel.altCost);
    panel.formCost[c.costIndex] = c.cost;
    panel.formRoadCost = c.roadCost;
    EXPECT_EQ(SetMapTarget(panel, hex.x, hex.y), kPanelTargetSet);
    EXPECT_EQ(u.targetX, hex.x);
    if (c.transforms) {
      EXPECT_EQ(u.action, kActionTransform);
      EXPECT_EQ(u.actionWait, 7);
      EXPECT_EQ(u.orderKind, 0);
    } else {
      EXPECT_EQ(u.action, kActionNone);
      EXPECT_EQ(u.orderKind, 6);
    }
    EndCommandPanel(panel);
  }
}

// On the preparation screen the change of form is refused with the
// screen's own message box, which waits for the player (the game screen's
// fast-message option does not cut it short).
TEST_F(CommandPanelPiecesTest, ThePreparationSideRefusesTheChangeOfFormWithItsOwnMessage) {
  WorldState& w = GameWorld();
  w.settings->displayOptions = static_cast<uint8_t>(w.settings->displayOptions | kDisplayFastMessages);
  Shell().gameSettingsRecord = reinterpret_cast<uint8_t*>(w.settings);
  BeginCommandPanel(panel, w, services, PanelSide::kSetup, unit);
  UnitRecord& u = panel.Unit();
  const uint8_t action = u.action;
  panel.page = kPanelOrders;
  std::memset(panel.icons, kIconOrder0, sizeof panel.icons);
  const int64_t start = host.NowMs();
  host.AtMs(start + 700).Click(0, 100, 100);
  EXPECT_EQ(ExecuteCommandIcon(panel, 5), kPanelNothing);
  EXPECT_GE(host.NowMs() - start, 700) << "the box waits for the click";
  EXPECT_EQ(u.action, action);
  EndCommandPanel(panel);
}

TEST_F(CommandPanelPiecesTest, TargetsOfUnitsOutOfSightAreDroppedWhenThePanelOpens) {
  WorldState& w = GameWorld();
  UnitRecord& u = w.unit(unit);
  const uint8_t friends = w.friendMasks.mask[u.army];
  // Units of other armies that the unit's side sees and does not see.
  int seen = -1, unseen = -1;
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& e = w.unit(i);
    if (e.members == 0 || e.army == u.army || !e.OnMap()) continue;
    if (e.seenBy & friends & 0x0F) {
      if (seen < 0) seen = i;
    } else if (unseen < 0) {
      unseen = i;
    }
  }
  ASSERT_GE(unseen, 0);
  struct Case {
    int target;
    bool dropped;
  } cases[] = {{unseen, true}, {seen, false}};
  for (const Case& c : cases) {
    if (c.target < 0) continue;
    SCOPED_TRACE(c.target);
    u.target = u.destUnit = static_cast<uint8_t>(c.target + 1);
    u.targetX = u.destX = 5;
    u.targetY = u.destY = 6;
    u.destKind = 2;
    BeginCommandPanel(panel, w, services, PanelSide::kGame, unit);
    EXPECT_EQ(u.target == kRefNothing, c.dropped);
    EXPECT_EQ(u.destUnit == kRefNothing, c.dropped);
    EXPECT_EQ(u.destKind == 0, c.dropped);
    EXPECT_EQ(u.destX == kRefNothing, c.dropped);
    EndCommandPanel(panel);
  }
}

// Each mask bit copies exactly its record bytes, whatever else differs.
TEST(StagedUnitChangesTest, EachMaskBitCopiesExactlyItsRecordBytes) {
  const std::vector<std::vector<int>> bytes = {
      {68}, {42}, {40}, {41}, {74}, {75}, {76}, {77}, {29}, {82}, {79, 78}, {80}, {81}, {69}, {70}, {71},
  };
  for (int bit = 0; bit < 16; ++bit) {
    SCOPED_TRACE(bit);
    StagedUnitChanges s;
    std::memset(&s.staged, 0xAA, sizeof s.staged);
    s.mask = static_cast<uint16_t>(1u << bit);
    UnitRecord live{};
    CopyStagedFields(s, live);
    const auto* b = reinterpret_cast<const uint8_t*>(&live);
    for (int i = 0; i < static_cast<int>(sizeof live); ++i) {
      bool marked = false;
      for (int m : bytes[bit]) marked = marked || m == i;
      EXPECT_EQ(b[i], marked ? 0xAA : 0x00) << "byte " << i;
    }
  }
}

// The question after a quick save: a click on a button answers, and the
// page is as it was afterwards.
TEST_F(CommandPanelTest, TheQuitQuestionAnswersByItsButtonsAndLeavesThePage) {
  struct Case {
    int x;
    int answer;
  } cases[] = {{250, 1}, {340, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    FillDrawPage(5);
    std::vector<uint8_t> before;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x) before.push_back(static_cast<uint8_t>(ReadPixel(x, y)));
    host.AtPoll(host.polls + 3).MoveTo(c.x, 150);
    host.AtPoll(host.polls + 8).Click(0, c.x, 150);
    EXPECT_EQ(ConfirmQuitBox(), c.answer);
    std::vector<uint8_t> after;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x) after.push_back(static_cast<uint8_t>(ReadPixel(x, y)));
    EXPECT_TRUE(after == before);
  }
}

// The quick save command writes the game, then asks; Cancel goes on with
// the game, OK ends it with the window's place as it is now kept for the
// settings file.
TEST_F(CommandPanelTest, AQuickSaveThenQuitKeepsTheWindowsPlaceOfTheMoment) {
  test::TempDir dir;
  Shell().dataDirectory = dir.path();
  Shell().savedPlacement = HostRect{10, 20, 666, 479};
  host.windowPlaced = true;
  host.placedWindow = HostRect{300, 200, 956, 659};  // moved since the start
  host.AtPoll(host.polls + 3).MoveTo(340, 150);
  host.AtPoll(host.polls + 8).Click(0, 340, 150);
  EXPECT_EQ(ExecuteGameCommand(7, 3), 0) << "Cancel: the game goes on";
  EXPECT_TRUE(dir.Exists(kQuickSaveFileName));
  EXPECT_EQ(Shell().savedPlacement.left, 10);

  host.AtPoll(host.polls + 3).MoveTo(250, 150);
  host.AtPoll(host.polls + 8).Click(0, 250, 150);
  try {
    ExecuteGameCommand(7, 3);
    ADD_FAILURE() << "OK ends the game";
  } catch (const GameEndException& end) {
    EXPECT_EQ(end.code, kGameEndQuit);
  }
  const HostRect& r = Shell().savedPlacement;
  EXPECT_EQ(r.left, 300);
  EXPECT_EQ(r.top, 200);
  EXPECT_EQ(r.right, 956);
  EXPECT_EQ(r.bottom, 659);
}

// A quick save that fails asks nothing more: the game goes on.
TEST_F(CommandPanelTest, AFailedQuickSaveAsksNoQuitQuestion) {
  test::TempDir dir;
  Shell().dataDirectory = dir.path() + "missing/";
  host.quitAfterPolls = host.polls + 20000;
  // Where the quit question's OK button would be.
  host.AtPoll(host.polls + 3).MoveTo(250, 150);
  host.AtPoll(host.polls + 8).Click(0, 250, 150);
  try {
    EXPECT_EQ(ExecuteGameCommand(7, 3), 0);
  } catch (const GameEndException& end) {
    ADD_FAILURE() << "the game ended with code " << end.code;
  } catch (const QuitException&) {
    ADD_FAILURE() << "a question waited for an answer";
    Shell().quitRequested = false;
  }
  EXPECT_FALSE(dir.Exists(kQuickSaveFileName));
}

// The retreat question answered with OK ends the game as a defeat.
TEST_F(CommandPanelTest, ConfirmedRetreatEndsTheGameAsADefeat) {
  host.AtPoll(host.polls + 3).MoveTo(481, 87);
  host.AtPoll(host.polls + 8).Click(0, 481, 87);
  try {
    ExecuteGameCommand(7, 0);
    ADD_FAILURE() << "OK ends the game";
  } catch (const GameEndException& end) {
    EXPECT_EQ(end.code, kGameEndLost);
  }
}

// The Windows menu's enable rule of the game screen, one case a row.
TEST(GameCommandAllowedTest, EachRuleOfTheTable) {
  struct Case {
    int menu, item;
    int linkMode;
    uint8_t ownStatus;
    int players;  // armies with status 1 and a player commander
    int allowed;
  } cases[] = {
      {3, 0, 0, 1, 1, -1}, {3, 1, 0, 1, 1, -1}, {3, 2, 0, 1, 1, -1}, {3, 0, 1, 1, 2, 0},
      {3, 3, 0, 1, 1, 0},  // making canned messages needs no link
      {4, 0, 0, 3, 1, 0},  {4, 3, 1, 0, 2, 0},  {4, 1, 1, 1, 2, 0},  {4, 2, 1, 2, 2, -1},
      {4, 0, 1, 3, 2, -1}, {7, 0, 0, 1, 1, 0},  {7, 0, 1, 1, 2, -1}, {7, 3, 0, 1, 1, 0},
      {7, 3, 2, 1, 2, -1}, {7, 2, 0, 1, 1, 0},  {7, 2, 1, 1, 2, 0},  {7, 2, 1, 1, 1, -1},
      {7, 1, 1, 4, 0, 0},  {1, 2, 1, 4, 0, 0},  {10, 0, 1, 4, 0, 0}, {6, 3, 1, 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.menu << "," << c.item << " link " << c.linkMode);
    GameCommandFacts f;
    f.linkMode = c.linkMode;
    f.ownStatus = c.ownStatus;
    for (int a = 1; a <= 4; ++a) {
      f.status[a] = a <= c.players ? 1 : 3;
      f.commander[a] = a <= c.players ? static_cast<uint8_t>(a) : 0;
    }
    EXPECT_EQ(GameCommandAllowed(f, c.menu, c.item), c.allowed);
  }
  // A computer-commanded active army is no player.
  GameCommandFacts f;
  f.linkMode = 1;
  f.status[1] = f.status[2] = 1;
  f.commander[1] = 1;
  EXPECT_EQ(GameCommandAllowed(f, 7, 2), -1);
}

// The preparation screen's copy: opened on the unit under the pointer, with
// the menu disabled while it runs; settings and a target in the movement
// range are written into the record at once, a target outside the range is
// refused, and the status panel is redrawn when it closes.
TEST_F(CommandPanelPiecesTest, ThePreparationCopyWritesTheRecordAtOnceInsideTheRange) {
  struct SetupServices : CommandPanelServices {
    int statusRedraws = 0;
    void DrawSetupStatusPanel() override { ++statusRedraws; }
  } setup;
  LoadGamePalette();
  WorldState& w = GameWorld();
  UnitRecord& u = w.unit(unit);
  u.supplyMode = 0;
  u.target = kRefNothing;
  const uint8_t action = u.action;
  // A hex in view of a terrain the unit cannot enter: outside the range,
  // refused, the panel stays open.
  u.fuel = 12;
  WeaponRecord own{};
  ASSERT_EQ(PeekWeaponRecord(w, u.weaponId.get(), own), 0);
  auto ownTable = std::make_unique<RouteState>();
  SetMoveCostTable(*ownTable, own.stepCost, 0);
  Point far{};
  const GameSettings& s = *w.settings;
  for (int y = s.viewOriginRow; y < s.viewOriginRow + 15 && far.x < 0; ++y)
    for (int x = s.viewOriginColumn; x < s.viewOriginColumn + 15 && far.x < 0; ++x) {
      const uint8_t t = OnMapXY(x, y) ? w.map.terrain[CellIndex(x, y)] : 0;
      if (OnMapXY(x, y) && ownTable->MoveCostTable[t & kTerrainCodeMask] == 0 && !(t & kTerrainRoad) &&
          PixelOf(x, y).x >= 0)
        far = {x, y};
    }
  ASSERT_GE(far.x, 0);
  const Point near = ReachableHex(unit);
  ASSERT_GE(near.x, 0) << "a hex within 12 fuel";

  MapView& v = TheMapView();
  v.cursorX = u.x;
  v.cursorY = u.y;
  w.map.flags[u.CellIndex()] |= kFlagShown;
  // A hex target from before: its order row shows the hex's terrain tile.
  u.target = 0;
  u.targetX = static_cast<uint8_t>(near.x);
  u.targetY = static_cast<uint8_t>(near.y);
  bool menuHeld = true, opened = false, pictured = false;
  host.toolkitIdle = [&] {
    if (!pictured && host.NowMs() >= 800) {
      WritePng("command_panel_setup.png");
      pictured = true;
    }
    if (w.game.gameFlags & 0x20) {
      opened = true;
      menuHeld = menuHeld && MenuRouting().MenuCommandPending == 1;
    }
    return 0;
  };
  ClickIcon(host, 1000, 0);  // the supply page
  ClickIcon(host, 1500, 2);  // supply setting 2, back to page 0
  const Point farPx = PixelOf(far.x, far.y), nearPx = PixelOf(near.x, near.y);
  ClickAt(host, 2000, farPx.x, farPx.y);    // outside the range: refused
  ClickAt(host, 3000, nearPx.x, nearPx.y);  // inside: the target, the panel closes
  host.AtMs(20000).Quit();
  int16_t commanded = -1;
  EXPECT_EQ(OpenUnitCommandPanel(w, setup, commanded), unit);

  EXPECT_TRUE(opened);
  EXPECT_TRUE(menuHeld) << "the menu waits while the panel runs";
  EXPECT_EQ(commanded, unit);
  EXPECT_EQ(u.supplyMode, 2);
  EXPECT_EQ(u.targetX, near.x);
  EXPECT_EQ(u.targetY, near.y);
  EXPECT_EQ(u.action, action) << "a unit on the map starts no action";
  EXPECT_EQ(setup.statusRedraws, 1);
  EXPECT_EQ(w.game.gameFlags & 0x30, 0) << "panel bits cleared";
  EXPECT_EQ(MenuRouting().MenuCommandPending, 0);
  EXPECT_EQ(ClickZones().ClickZoneBase, 0);
  for (uint8_t f : w.map.flags) ASSERT_EQ(f & kFlagHighlight, 0) << "the range is taken off the map";
}

// The preparation screen's panel drags the overview frame by the
// preparation screen's rule: a release outside the box moves the view as
// one inside does.
TEST_F(CommandPanelPiecesTest, ThePreparationCopysOverviewDragCountsAReleaseOutsideAsInside) {
  LoadGamePalette();
  WorldState& w = GameWorld();
  const UnitRecord& u = w.unit(unit);
  MapView& v = TheMapView();
  v.cursorX = u.x;
  v.cursorY = u.y;
  w.map.flags[u.CellIndex()] |= kFlagShown;
  const int vx = v.shownX, vy = v.shownY;
  ASSERT_EQ(v.zoom, 0);
  // A press inside the frame, then 4 hexes right and 4 rows down, then out
  // of the box and the release there; the view as the drag leaves it; Esc
  // closes the panel. (A scripted move to (x + 1, y + 1) reads as (x, y).)
  const int px = 502 + 2 * vx + 10, py = 24 + 2 * vy + 10;
  host.AtMs(1000).MoveTo(px + 1, py + 1);
  host.AtMs(1100).Button(0, true);
  test::OverviewDragOutside drag{host, px + 9, py + 9, [&] { host.Now().Key(HostKey::Escape); }};
  host.eachPass = [&] { drag.Pass(); };
  CommandPanelServices setup;
  int16_t commanded = -1;
  OpenUnitCommandPanel(w, setup, commanded);
  host.eachPass = nullptr;
  ASSERT_TRUE(drag.Done()) << "the drag ran";
  EXPECT_EQ(drag.x, std::min(vx + 4, 49));
  EXPECT_EQ(drag.y, std::min(vy + 4, 50));
}

// A link game partner that notes every set-up unit record sent and every
// wait for its answer.
class UnitRecordLink final : public LinkSession {
 public:
  UnitRecordLink() : previous_(&Link()) { SetLinkSession(this); }
  ~UnitRecordLink() override { SetLinkSession(previous_ == this ? nullptr : previous_); }
  bool IsLinkGame() override { return true; }
  bool IsConnected() override { return true; }
  void BroadcastSetupUnitRecord(int unit, int kind) override {
    calls.push_back("unit " + std::to_string(unit) + " kind " + std::to_string(kind));
  }
  void WaitUnitTransfer() override { calls.push_back("wait"); }
  std::vector<std::string> calls;

 private:
  LinkSession* previous_;
};

// In a link game the preparation screen's panel sends the unit's record
// after each change and waits for the partner's answer: a setting as
// "changed", a disband as "removed"; scrolling and closing send nothing.
TEST_F(CommandPanelPiecesTest, ThePreparationCopyTellsThePartnerOfEachChangeInALinkGame) {
  LoadGamePalette();
  WorldState& w = GameWorld();
  SetupContext& c = Prep().ctx;
  c.world = GameTables().world;
  c.files = &GameTables().files;
  c.Flags() |= kSetupCountry;  // the own army's units are the player's
  const std::unique_ptr<CommandPanelServices> setup = MakeSetupPanelServices();
  UnitRecordLink link;
  SetLinkMode(1);
  UnitRecord& u = w.unit(unit);
  u.supplyMode = 0;
  MapView& v = TheMapView();
  v.cursorX = u.x;
  v.cursorY = u.y;
  w.map.flags[u.CellIndex()] |= kFlagShown;
  const std::string sent = "unit " + std::to_string(unit);

  ClickIcon(host, 1000, 0);  // the supply page
  ClickIcon(host, 1500, 2);  // supply setting 2, back to page 0
  host.AtMs(2500).Key(HostKey::Right);
  host.AtMs(3500).Key(HostKey::Escape);
  int16_t commanded = -1;
  EXPECT_EQ(OpenUnitCommandPanel(w, *setup, commanded), unit);
  EXPECT_EQ(u.supplyMode, 2);
  EXPECT_EQ(link.calls, (std::vector<std::string>{sent + " kind 1", "wait"}));

  link.calls.clear();
  CentreViewOnCell(u.x, u.y);
  RedrawMapView();
  const int64_t t = host.NowMs() + 500;
  ClickIcon(host, t, 5);                   // disband
  ClickAt(host, t + 1500, 8 * 63 + 21, 277);  // yes
  host.AtMs(t + 20000).Quit();
  commanded = -1;
  EXPECT_EQ(OpenUnitCommandPanel(w, *setup, commanded), unit);
  EXPECT_EQ(u.members, 0);
  EXPECT_EQ(link.calls, (std::vector<std::string>{sent + " kind 3", "wait"}));
  SetLinkMode(0);
  Prep().Reset();
}

}  // namespace
}  // namespace dz
