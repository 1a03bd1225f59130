// The displays the command panel opens, through the scripted host on the
// shipped first map: the information panel of another army's unit, the
// chooser between a carrier and its cargo, and the icon legend. Each shows
// its data where it belongs and leaves the page as it was when it goes.
#include "screens/unit_info_panel.h"

#include <gtest/gtest.h>

#include <vector>

#include "screen/zones.h"
#include "screens/command_panel_fixture.h"
#include "shell/pump.h"
#include "world/sight.h"

namespace dz {
namespace {

std::vector<uint8_t> Pixels(int x0, int y0, int x1, int y1) {
  std::vector<uint8_t> px;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) px.push_back(static_cast<uint8_t>(ReadPixel(x, y)));
  return px;
}
std::vector<uint8_t> WholePage() { return Pixels(0, 0, 639, 399); }
std::vector<uint8_t> PanelArea() { return Pixels(kPanelLeftPx, kPanelTop, kPanelRightPx, kPanelBottomPx); }
// Whether any pixel of the rectangle differs from colour.
bool Inked(int x0, int y0, int x1, int y1, int colour = 15) {
  for (uint8_t p : Pixels(x0, y0, x1, y1))
    if (p != colour) return true;
  return false;
}

// Another army's unit, moved beside an own unit so that the own side sees
// it; the view is set to have it in the middle of the map area.
int PickForeignUnit(int own) {
  WorldState& w = GameWorld();
  if (own < 0) return -1;
  const UnitRecord& o = w.unit(own);
  int hexX = -1, hexY = -1;
  for (int d = 1; d <= 2 && hexX < 0; ++d)
    for (int dy = -d; dy <= d && hexX < 0; ++dy)
      for (int dx = -d; dx <= d && hexX < 0; ++dx)
        if (OnMapXY(o.x + dx, o.y + dy) && !(w.map.flags[CellIndex(o.x + dx, o.y + dy)] & kFlagArmyMask)) {
          hexX = o.x + dx;
          hexY = o.y + dy;
        }
  if (hexX < 0) return -1;
  for (int i = 0; i < kUnitCount; ++i) {
    UnitRecord& u = w.unit(i);
    if (u.members == 0 || u.army == w.OwnArmy() || !u.OnMap()) continue;
    w.map.flags[u.CellIndex()] = static_cast<uint8_t>(w.map.flags[u.CellIndex()] & ~ArmyBit(u.army));
    u.x = static_cast<uint8_t>(hexX);
    u.y = static_cast<uint8_t>(hexY);
    w.map.flags[u.CellIndex()] = static_cast<uint8_t>(w.map.flags[u.CellIndex()] | ArmyBit(u.army));
    RecomputeAllSighting(w, w.game.night);
    UpdateEnemyDetection(w);
    return (w.map.flags[u.CellIndex()] & kFlagShown) ? i : -1;
  }
  return -1;
}

// Puts n other own units aboard the carrier, off the map.
std::vector<int> Embark(int carrier, int n) {
  WorldState& w = GameWorld();
  std::vector<int> carried;
  for (int i = 0; i < kUnitCount && static_cast<int>(carried.size()) < n; ++i) {
    UnitRecord& u = w.unit(i);
    if (i == carrier || u.members == 0 || u.army != w.OwnArmy() || !u.OnMap()) continue;
    if (w.unitTypes.rows[u.typeIndex].abilityFlags & kTypeNoCommands) continue;
    w.map.flags[u.CellIndex()] = static_cast<uint8_t>(w.map.flags[u.CellIndex()] & ~kFlagArmyMask);
    u.x = u.y = kRefNothing;
    u.carrier = static_cast<uint8_t>(carrier + 1);
    w.unit(carrier).cargo[carried.size()] = static_cast<uint8_t>(i + 1);
    carried.push_back(i);
  }
  return carried;
}

// A click of the player some ms from now.
void ClickSoon(test::ScriptedHost& h, int64_t ms, int x, int y) { ClickAt(h, h.NowMs() + ms, x, y); }
// Centre of chooser row r (0 the carrier, 1 to 5 the cargo slots).
int ChooserRowY(int r) { return r == 0 ? 167 : 182 + 20 * (r - 1) + 7; }

TEST_F(CommandPanelTest, AClickOnAForeignUnitShowsItsInformationUntilTheNextClick) {
  const int unit = PickForeignUnit(PickUnit());
  ASSERT_GE(unit, 0);
  const Point at = PixelOf(GameWorld().unit(unit).x, GameWorld().unit(unit).y);
  ASSERT_GE(at.x, 0);
  std::vector<uint8_t> before, shown;
  bool openWhileShown = false, openAfter = true, worldHeld = false;
  host.toolkitIdle = [&] {
    const int64_t t = host.NowMs();
    if (before.empty() && t >= 1300) before = PanelArea();
    if (shown.empty() && t >= 2300) {
      shown = PanelArea();
      openWhileShown = (GameWorld().game.gameFlags & 0x20) != 0 && PlayScene().commandPanelUnit == unit;
      WritePng("unit_info_panel.png");
    }
    if (t >= 3500) openAfter = (GameWorld().game.gameFlags & 0x20) != 0;
    worldHeld = worldHeld || (GameWorld().game.gameFlags & 0x01);
    return 0;
  };
  ClickAt(host, 1500, at.x, at.y);
  ClickAt(host, 3000, 560, 300);
  host.AtMs(4000).Quit();
  EXPECT_THROW(RunGame(), QuitException);
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(shown != before) << "the information panel is shown";
  EXPECT_TRUE(openWhileShown);
  EXPECT_FALSE(openAfter) << "the click closed it";
  EXPECT_FALSE(worldHeld) << "a foreign unit holds no world and opens no command panel";
}

// The panel waits for a click, then leaves the page as it was: the panel
// area cleared and the hex marker on the map taken off.
TEST_F(CommandPanelPiecesTest, TheInformationPanelLeavesThePageAsItWas) {
  FillRectPixels(kPanelLeftPx, kPanelTop, kPanelRightPx + 1, kPanelBottomPx + 1, 15, kDrawSet);
  const std::vector<uint8_t> before = WholePage(), mapBefore = MapPixels();
  std::vector<uint8_t> shown, mapShown;
  host.eachPass = [&] {
    if (shown.empty() && host.NowMs() >= 500) {
      shown = WholePage();
      mapShown = MapPixels();
    }
  };
  ClickSoon(host, 1000, 560, 300);
  ShowUnitInfoPanel(GameWorld(), PanelSide::kGame, unit);
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(mapShown != mapBefore) << "the unit's hex is marked";
  EXPECT_TRUE(WholePage() == before);
}

// Each field of the unit is drawn in its own row of the panel: changing one
// changes that row only.
TEST_F(CommandPanelPiecesTest, EachFieldOfTheInformationPanelIsDrawnInItsRow) {
  // Pixel rows of each part; a framed icon reaches one row above its row.
  struct Band {
    const char* name;
    int y0, y1;
  } const bands[] = {{"name", 162, 182},     {"type", 183, 201},    {"stars", 202, 219},
                     {"members", 220, 237},  {"fuel", 238, 255},    {"sight", 256, 274},
                     {"weapons", 275, 328},  {"cargo", 329, 349},   {"state", 350, 399}};
  struct Case {
    const char* what;
    void (*change)(UnitRecord&);
    const char* band;
  } const cases[] = {
      {"name", [](UnitRecord& u) { u.name[0] = static_cast<uint8_t>(u.name[0] == 'A' ? 'B' : 'A'); }, "name"},
      {"experience", [](UnitRecord& u) { u.experience = static_cast<uint8_t>(u.experience < 200 ? u.experience + 50 : 0); }, "stars"},
      {"members", [](UnitRecord& u) { u.members = static_cast<uint8_t>(u.members == 1 ? 2 : 1); }, "members"},
      {"strength", [](UnitRecord& u) { u.strength = static_cast<uint8_t>(u.strength + 1); }, "members"},
      {"fuel", [](UnitRecord& u) { u.fuel = static_cast<uint16_t>(u.fuel.get() / 2 + 1); }, "fuel"},
      {"sight at night", [](UnitRecord& u) { u.sightNight = static_cast<uint8_t>(u.sightNight + 1); }, "sight"},
      {"ammo", [](UnitRecord& u) { u.ammo[0] = static_cast<uint8_t>(u.ammo[0] + 1); }, "weapons"},
      {"cargo", [](UnitRecord& u) { u.cargo[0] = static_cast<uint8_t>(u.cargo[0] == 1 ? 2 : 1); }, "cargo"},
      {"action", [](UnitRecord& u) { u.action = kActionResupply; }, "state"},
      {"airborne", [](UnitRecord& u) { u.unitFlags = static_cast<uint8_t>(u.unitFlags ^ kUnitAirborne); }, "state"},
  };
  WorldState& w = GameWorld();
  UnitRecord& u = w.unit(unit);
  u.action = kActionNone;
  u.unitFlags = static_cast<uint8_t>(u.unitFlags & ~kUnitAirborne);
  const UnitRecord original = u;
  auto draw = [&] {
    DrawUnitInfoPanel(w, PanelSide::kGame, unit);
    std::vector<std::vector<uint8_t>> rows;
    for (const Band& b : bands) rows.push_back(Pixels(kPanelLeftPx, b.y0, kPanelRightPx, b.y1));
    return rows;
  };
  const auto base = draw();
  for (size_t b = 0; b + 1 < std::size(bands); ++b)
    EXPECT_NE(base[b], std::vector<uint8_t>(base[b].size(), 15)) << bands[b].name << " shows something";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    u = original;
    c.change(u);
    const auto now = draw();
    for (size_t b = 0; b < std::size(bands); ++b)
      EXPECT_EQ(now[b] != base[b], std::string(bands[b].name) == c.band) << bands[b].name;
  }
  u = original;
}

// The detection marks after the sight values: "対" then "地" and "潜" as
// the type's flags say, each two columns.
TEST_F(CommandPanelPiecesTest, DetectionMarksFollowTheTypeFlags) {
  WorldState& w = GameWorld();
  UnitTypeRecord& t = w.unitTypes.rows[w.unit(unit).typeIndex];
  const uint8_t flags = t.abilityFlags;
  struct Case {
    uint8_t flags;
    bool inked[4];  // columns 73, 75, 77, 79
  } const cases[] = {
      {0, {false, false, false, false}},
      {kTypeGroundRecon, {true, true, false, false}},
      {kTypeSubDetection, {true, true, false, false}},
      {kTypeGroundRecon | kTypeSubDetection, {true, true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.flags});
    t.abilityFlags = static_cast<uint8_t>((flags & ~(kTypeGroundRecon | kTypeSubDetection)) | c.flags);
    DrawUnitInfoPanel(w, PanelSide::kGame, unit);
    for (int k = 0; k < 4; ++k) {
      const int x = 8 * (73 + 2 * k);
      EXPECT_EQ(Inked(x, kInfoSightY, std::min(x + 15, 639), kInfoSightY + 17), c.inked[k]) << "column " << 73 + 2 * k;
    }
  }
  t.abilityFlags = flags;
}

// Where the cargo icons go: spaced with counts while they fit, packed
// otherwise, and never past the page's last column.
TEST(CargoIconLayoutTest, IconsAndCountsStayInsideThePanel) {
  struct Case {
    PanelSide side;
    uint8_t cargo[5];
    std::vector<int> icons, counts;
    int end;
  } const cases[] = {
      {PanelSide::kGame, {0, 0, 0, 0, 0}, {}, {}, 68},
      {PanelSide::kGame, {1, 0, 0, 0, 0}, {68}, {70}, 71},
      {PanelSide::kGame, {0, 1, 0, 0, 0}, {68}, {70}, 71},
      {PanelSide::kGame, {1, 2, 3, 0, 0}, {68, 71, 74}, {70, 73, 76}, 77},
      {PanelSide::kGame, {1, 2, 3, 4, 0}, {68, 71, 74, 77}, {-1, -1, -1, -1}, 80},
      {PanelSide::kGame, {1, 2, 3, 4, 5}, {68, 70, 72, 74, 76}, {-1, -1, -1, -1, -1}, 78},
      {PanelSide::kSetup, {1, 2, 0, 0, 0}, {68, 72}, {70, 74}, 76},
      {PanelSide::kSetup, {1, 2, 3, 0, 0}, {68, 72, 76}, {70, 74, 78}, 80},
      {PanelSide::kSetup, {1, 2, 3, 4, 0}, {68, 71, 74, 77}, {-1, -1, -1, -1}, 80},
      {PanelSide::kSetup, {1, 2, 3, 4, 5}, {68, 70, 72, 74, 76}, {-1, -1, -1, -1, -1}, 78},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.side == PanelSide::kGame ? "game " : "setup ") << int{c.cargo[0]}
                                    << int{c.cargo[1]} << int{c.cargo[2]} << int{c.cargo[3]} << int{c.cargo[4]});
    UnitRecord u{};
    std::memcpy(u.cargo, c.cargo, 5);
    const CargoIconPlaces p = LayOutCargoIcons(u, c.side);
    ASSERT_EQ(p.count, static_cast<int>(c.icons.size()));
    for (int i = 0; i < p.count; ++i) {
      EXPECT_EQ(p.iconColumn[i], c.icons[i]) << i;
      EXPECT_EQ(p.countColumn[i], c.counts[i]) << i;
      EXPECT_LE(p.iconColumn[i] + 1, 79);
      if (p.countColumn[i] >= 0) {
        EXPECT_LE(p.countColumn[i] + 1, 79);
      }
    }
    EXPECT_EQ(p.endColumn, c.end);
  }
}

// The chooser: the carrier's row, a cargo slot's row, an empty slot that
// cannot be chosen, and a cancel; the page is as it was afterwards.
TEST_F(CommandPanelPiecesTest, TheChooserReturnsThePickedRowsUnit) {
  WorldState& w = GameWorld();
  const std::vector<int> carried = Embark(unit, 4);
  ASSERT_EQ(carried.size(), 4u);
  const UnitRecord full = w.unit(unit);
  struct Case {
    const char* what;
    uint8_t cargo[5];  // indices into carried + 1, 0 empty
    std::vector<int> rows;  // rows clicked, -1 for Esc
    int chosen;  // index into carried; -1 the carrier, -2 cancel
  } const cases[] = {
      {"the carrier", {1, 2, 3, 4, 0}, {0}, -1},
      {"the third carried unit", {1, 2, 3, 4, 0}, {3}, 2},
      {"an empty slot goes on selecting", {0, 2, 0, 0, 0}, {1, 4, 2}, 1},
      {"cancelled", {1, 2, 3, 4, 0}, {-1}, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnitRecord& r = w.unit(unit);
    for (int k = 0; k < 5; ++k)
      r.cargo[k] = c.cargo[k] == 0 ? kRefNone : full.cargo[c.cargo[k] - 1];
    const std::vector<uint8_t> before = WholePage();
    int64_t ms = 300;
    for (int row : c.rows) {
      if (row < 0)
        host.AtMs(host.NowMs() + ms).Key(HostKey::Escape);
      else
        ClickSoon(host, ms, 260, ChooserRowY(row));
      ms += 300;
    }
    const int got = ChooseCarriedUnit(w, PanelSide::kGame, unit);
    EXPECT_EQ(got, c.chosen == -2 ? -1 : c.chosen == -1 ? unit : carried[c.chosen]);
    EXPECT_TRUE(WholePage() == before) << "the chooser puts back what lay under it";
    EXPECT_EQ(ClickZones().ClickZoneBase, 0);
  }
  w.unit(unit) = full;
  w.unit(unit).cargo[0] = w.unit(unit).cargo[1] = w.unit(unit).cargo[2] = w.unit(unit).cargo[3] = kRefNone;
  const int64_t polls = host.polls;
  EXPECT_EQ(ChooseCarriedUnit(w, PanelSide::kGame, unit), unit) << "a unit that carries nothing";
  EXPECT_EQ(host.polls, polls) << "is returned without a popup";
}

// A click on a carrier with four units aboard opens the chooser; the row
// picked opens that unit's command panel.
TEST_F(CommandPanelTest, TheChooserOnACarrierOpensThePanelOfTheUnitPicked) {
  const int carrier = PickUnit();
  ASSERT_GE(carrier, 0);
  const std::vector<int> carried = Embark(carrier, 4);
  ASSERT_EQ(carried.size(), 4u);
  const Point at = PixelOf(GameWorld().unit(carrier).x, GameWorld().unit(carrier).y);
  ASSERT_GE(at.x, 0);
  int panelUnit = -1;
  bool pictured = false;
  host.toolkitIdle = [&] {
    if (!pictured && host.NowMs() >= 2300) {
      WritePng("carried_unit_chooser.png");
      pictured = true;
    }
    if (GameWorld().game.gameFlags & 0x20) panelUnit = PlayScene().commandPanelUnit;
    return 0;
  };
  ClickAt(host, 1500, at.x, at.y);
  ClickAt(host, 3000, 260, ChooserRowY(4));  // the fourth carried unit
  host.AtMs(4000).Key(HostKey::Escape);
  host.AtMs(5000).Quit();
  EXPECT_THROW(RunGame(), QuitException);
  EXPECT_EQ(panelUnit, carried[3]);
  EXPECT_EQ(GameWorld().game.gameFlags & 0x21, 0);
  EXPECT_EQ(ClickZones().ClickZoneBase, 0);
}

// The legend icon of the command panel opens the legend over the map; a
// key closes it and the panel stays open with the page as it was.
TEST_F(CommandPanelTest, TheLegendOpensFromThePanelAndClosesLeavingThePage) {
  const int unit = PickUnit();
  ASSERT_GE(unit, 0);
  const Point at = PixelOf(GameWorld().unit(unit).x, GameWorld().unit(unit).y);
  ASSERT_GE(at.x, 0);
  std::vector<uint8_t> before, shown, after;
  bool openAfter = false;
  host.eachPass = [&] {
    const int64_t t = host.NowMs();
    if (before.empty() && t >= 2950) before = WholePage();
    if (shown.empty() && t >= 3500) {
      shown = WholePage();
      WritePng("icon_legend.png");
    }
    if (after.empty() && t >= 4500) {
      after = WholePage();
      openAfter = (GameWorld().game.gameFlags & 0x20) != 0;
    }
  };
  ClickAt(host, 1500, at.x, at.y);
  host.AtMs(2950).MoveTo(617, 195);  // wakes the pump, which sleeps while the world is held
  ClickIcon(host, 3000, 7);
  host.AtMs(3500).MoveTo(616, 196);
  host.AtMs(4000).Key(HostKey::Return);
  host.AtMs(4500).MoveTo(617, 195);
  host.AtMs(5000).Key(HostKey::Escape);
  host.AtMs(6000).Quit();
  EXPECT_THROW(RunGame(), QuitException);
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  EXPECT_TRUE(shown != before) << "the legend is shown";
  EXPECT_TRUE(after == before) << "and the page is as it was after it";
  EXPECT_TRUE(openAfter) << "the panel stays open under the legend";
}

}  // namespace
}  // namespace dz
