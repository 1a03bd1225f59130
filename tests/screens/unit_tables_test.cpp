// The unit tables and overviews on the shipped first map: which units each
// table lists, a line's state word and figures, scrolling, a chosen unit
// opening its command panel on the play screen, the distribution map and
// the paging of the view callouts.
#include "screens/unit_tables.h"

#include <gtest/gtest.h>

#include <string>

#include "screens/command_panel_fixture.h"
#include "screens/reference_fixture.h"
#include "shell/res_strings.h"
#include "world/renderer.h"

namespace dz {
namespace {

using test::InfoScreenTest;
using test::ShownPage;

// Runs the table, map and callout screens against scripted input and checks the values they return
// and the pixels they leave. World records, cell flags and the view are arranged first, input is
// queued next, and the screen call comes last, because it returns only when the screen has ended.
// The scrolling test needs no stored picture: it draws the expected lines again and compares them
// with the captured page. The final tests follow a chosen line through the jump request to the
// command panel.
constexpr int kListLeft = 48;  // the list window's left pixel
// Page y of the middle of table line k.
constexpr int LineY(int k) { return 30 + 47 + 21 * k + 8; }

class UnitTableTest : public InfoScreenTest {
 protected:
  void SetUp() override {
    InfoScreenTest::SetUp();
    // Has to follow the base set-up, which prepares the world. OwnUnits and the cases below take
    // army 1 as the player's.
    World().OwnArmy() = 1;
  }
  // Own army units with members, in index order.
  std::vector<int> OwnUnits() {
    std::vector<int> v;
    // Zero members marks a slot as holding no unit. Position is not tested, so units aboard a
    // carrier are included.
    for (int i = 0; i < kUnitCount; ++i)
      if (World().unit(i).members != 0 && World().unit(i).army == 1) v.push_back(i);
    return v;
  }
  std::vector<int> Lines() {
    std::vector<int> v;
    for (int k = 0; k < kUnitTableLines; ++k)
      for (int y = 77 + 21 * k; y <= 94 + 21 * k; ++y)
        for (int x = 72; x < 528; ++x) v.push_back(ReadPixel(x, y));
    return v;
  }
  // Must visit the pixels in the same order as Lines, since the two vectors are compared element
  // by element.
  static std::vector<int> LinesOf(const ShownPage& p) {
    std::vector<int> v;
    for (int k = 0; k < kUnitTableLines; ++k)
      for (int y = 77 + 21 * k; y <= 94 + 21 * k; ++y)
        for (int x = 72; x < 528; ++x) v.push_back(p.At(x, y));
    return v;
  }
};

TEST_F(UnitTableTest, TheTablesListOwnUnitsAndTheOthersShownOnTheMap) {
  WorldState& w = World();
  std::vector<int> others;
  for (int i = 0; i < kUnitCount; ++i)
    if (w.unit(i).members != 0 && w.unit(i).army != 1 && w.unit(i).OnMap()) others.push_back(i);
  ASSERT_GE(others.size(), 3u);
  const std::vector<int> own = OwnUnits();
  ASSERT_GE(own.size(), 2u);
  // The shown flag belongs to the map cell, not to the unit. Clearing it under all foreign units
  // first makes the result depend on the flags set below and not on what the map had in sight.
  for (int i : others) w.map.flags[w.unit(i).CellIndex()] &= static_cast<uint8_t>(~kFlagShown);
  // An own unit aboard a carrier, another army's unit aboard one, a shown
  // unit (an ally's counts too), a fogged one, a destroyed own unit.
  const int ownCarried = own[0], ownGone = own[1];
  w.unit(ownCarried).x = w.unit(ownCarried).y = kOffMap;
  w.unit(ownGone).members = 0;
  const int shownUnit = others[0], fogged = others[1], carried = others[2];
  w.AllyArmy() = w.unit(shownUnit).army;
  w.map.flags[w.unit(shownUnit).CellIndex()] |= kFlagShown;
  // Flagged while the unit still has its cell; once its position is kOffMap the index no longer
  // names that cell. With the flag set, being carried is what keeps the unit out of the table, not
  // fog.
  w.map.flags[w.unit(carried).CellIndex()] |= kFlagShown;
  w.unit(carried).x = w.unit(carried).y = kOffMap;
  struct Case {
    const char* what;
    int kind, unit;
    bool listed;
  } cases[] = {
      {"own unit aboard", kUnitTableOwn, ownCarried, true},
      {"own unit without members", kUnitTableOwn, ownGone, false},
      {"another army's unit in the own table", kUnitTableOwn, shownUnit, false},
      {"shown allied unit", kUnitTableFound, shownUnit, true},
      {"fogged unit", kUnitTableFound, fogged, false},
      {"carried unit of another army", kUnitTableFound, carried, false},
      {"own unit in the found table", kUnitTableFound, own.back(), false},
  };
  for (const Case& c : cases) {
    UnitList list;
    const int n = BuildUnitList(w, c.kind, list);
    bool found = false;
    // Entries are unit references, not indices, and 0 ends the list, so a UnitList needs room for
    // one entry more than the count.
    for (int k = 0; k < n; ++k) found |= list[static_cast<size_t>(k)] == UnitRefOf(c.unit);
    EXPECT_EQ(found, c.listed) << c.what;
    EXPECT_EQ(list[static_cast<size_t>(n)], 0) << "the list ends";
  }
  UnitList all;
  // One less than counted at the start, as ownGone has since lost its members; the unit aboard
  // still counts.
  EXPECT_EQ(BuildUnitList(w, kUnitTableOwn, all), static_cast<int>(own.size()) - 1);
  // Fifteen lines fit the window, so 15 units leave nothing to scroll and 16 allow a first entry
  // of 1.
  EXPECT_EQ(LastUnitTableFirst(15), 0);
  EXPECT_EQ(LastUnitTableFirst(16), 1);
}

TEST_F(UnitTableTest, ALineShowsTheStateWordAndTheFiguresInTheirPlaces) {
  // The rows fix which state wins when several hold: an action or a movement target beats the
  // airborne flag. A unit with none of these, on the map and without a destination unit, waits, in
  // colour 4 where the others use 15.
  struct Case {
    uint8_t action, target, flags, x, destUnit;
    int stringId;  // 0: the action's name
    int colour;
  } cases[] = {
      {kActionCapture, kRefNothing, kUnitAirborne, 5, kRefNothing, 0, 15},
      {0, kRefNothing, kUnitAirborne, 5, kRefNothing, kStrStateAirborne, 15},
      {0, kRefNothing, 0, kOffMap, kRefNothing, kStrStateCarried, 15},
      {0, kRefNothing, 0, 5, kRefNothing, kStrStateWaiting, 4},
      {0, kRefNothing, 0, 5, 12, kStrStateToTarget, 15},
      {0, kRefNothing, 0, 5, kRefHex, kStrStateToTarget, 15},
      {0, 7, 0, 5, kRefNothing, kStrStateMoving, 15},
      {0, kRefHex, kUnitAirborne, 5, kRefNothing, kStrStateMoving, 15},
  };
  for (const Case& c : cases) {
    UnitRecord u{};
    u.action = c.action;
    u.target = c.target;
    u.unitFlags = c.flags;
    u.x = c.x;
    u.destUnit = c.destUnit;
    const UnitStateText s = UnitStateOf(u);
    const std::string want = c.stringId ? LoadResString(c.stringId) : ActionStateName(c.action);
    EXPECT_EQ(std::string(s.text), want) << "string " << c.stringId;
    EXPECT_EQ(s.colour, c.colour) << "string " << c.stringId;
  }

  // The figures are chosen to divide evenly. Pack 5 & 3 = 1, so fuel is 50 of 200, or 25%, and the
  // ammunition held adds up to 20 against the pack's 40, or 50%.
  WeaponRecord weapon{};
  weapon.members = 16;
  weapon.packs[1].fuel = 200;
  weapon.packs[1].ammo[0] = 10;
  weapon.packs[1].ammo[4] = 30;
  UnitRecord u{};
  u.pack = 5;  // pack & 3 selects the second pack
  u.members = 12;
  u.strength = 34;
  u.maxStrength = 200;
  u.fuel = 50;
  u.ammo[0] = 10;
  u.ammo[2] = 10;
  EXPECT_EQ(FuelPercent(u, weapon), 25);
  EXPECT_EQ(AmmoPercent(u, weapon), 50);
  EXPECT_EQ(UnitTableNumbers(u, weapon), "12/16  34/200  25%  50%");
  u.pack = 0;  // the first pack holds nothing: full
  // Both capacities are zero here, so the percentage cannot come from a division.
  EXPECT_EQ(FuelPercent(u, weapon), 100);
  EXPECT_EQ(AmmoPercent(u, weapon), 100);

  WorldState& w = World();
  const std::vector<int> own = OwnUnits();
  UnitRecord& carrier = w.unit(own[0]);
  std::memset(carrier.cargo, 0, sizeof carrier.cargo);
  carrier.cargo[0] = UnitRefOf(own[1]);
  carrier.cargo[1] = 250;  // past the unit table: shows nothing
  // Five cargo places give five characters: the class letter of the carried unit, then a dash for
  // each place that is empty or holds a reference outside the table.
  EXPECT_EQ(CargoLetters(w, carrier), std::string(1, static_cast<char>(w.unitTypes.rows[w.unit(own[1]).typeIndex].classLetter)) + "----");
}

TEST_F(UnitTableTest, TheTableScrollsOnlyWhenItHasMoreLinesThanItShows) {
  const std::vector<int> own = OwnUnits();
  ASSERT_GE(own.size(), 20u);
  const int down[2] = {57, 370}, up[2] = {57, 75};
  struct Case {
    int units;
    std::vector<const int*> clicks;
    // The entry expected on the top line after the clicks. With 20 units it stops at 20 - 15 = 5,
    // however many more clicks follow.
    int first;
  } cases[] = {
      {5, {down, down}, 0},
      {15, {down}, 0},
      {20, {down, down}, 2},
      {20, {down, down, up}, 1},
      {20, {down, down, down, down, down, down, down}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.units) + " units");
    // Sets the members of every own unit in each case, so a short case does not shrink the next
    // one. That is why the indices were collected before the loop.
    for (size_t k = 0; k < own.size(); ++k) World().unit(own[k]).members = k < static_cast<size_t>(c.units) ? 10 : 0;
    int poll = host.polls + 10;
    for (const int* at : c.clicks) {
      host.AtPoll(poll).MoveTo(at[0], at[1] + 1);
      host.AtPoll(poll + 4).Click(0, at[0], at[1]);
      poll += 12;
    }
    // The last argument counts polls from now and must reach past the last click: two clicks give
    // 10 + 2 * 12 + 10 = 44. Leaving with Escape chooses no unit, hence the 0.
    const ShownPage& p = Run([&] { EXPECT_EQ(RunUnitTable(Tables(), kUnitTableOwn), 0); }, End::kEscape, 0, 0,
                             poll - host.polls + 10);
    ASSERT_TRUE(p.captured);
    UnitList list;
    BuildUnitList(World(), kUnitTableOwn, list);
    // The captured page is already held in p, so the draw page is free for the expected lines.
    FillDrawPage(0);
    DrawUnitTableRows(World(), 9, 78, c.first, kUnitTableLines, list);
    EXPECT_TRUE(LinesOf(p) == Lines()) << "the lines from entry " << c.first;
    if (c.units == 20 && c.first == 5) Png(p, "unit_table.png");
    FillDrawPage(kBackdrop);
  }
}

TEST_F(UnitTableTest, TheDistributionMapBoxesEveryShownUnitInItsArmysColour) {
  WorldState& w = World();
  int shownUnit = -1, hidden = -1;
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = w.unit(i);
    if (u.members == 0 || !u.OnMap()) continue;
    // The first unit of army 2 on the map takes this branch and the second the next one, so the
    // two are never the same unit.
    if (shownUnit < 0 && u.army == 2) shownUnit = i;
    else if (hidden < 0 && u.army == 2) hidden = i;
  }
  ASSERT_GE(shownUnit, 0);
  ASSERT_GE(hidden, 0);
  w.map.flags[w.unit(shownUnit).CellIndex()] |= kFlagShown;
  w.map.flags[w.unit(hidden).CellIndex()] &= static_cast<uint8_t>(~kFlagShown);
  const std::vector<uint8_t> before = test::DrawPageColours();
  const ShownPage& p = Run([&] { ShowVisibleUnitsOverview(Tables()); });
  ASSERT_TRUE(p.captured);
  Png(p, "distribution_map.png");
  const UnitRecord& s = w.unit(shownUnit);
  // Samples the box left of its centre and at its lower right.
  EXPECT_EQ(p.At(DistributionX(s.x, s.y) - 1, DistributionY(s.y)), ArmyIconColour(2));
  EXPECT_EQ(p.At(DistributionX(s.x, s.y) + 1, DistributionY(s.y) + 1), ArmyIconColour(2));
  const UnitRecord& h = w.unit(hidden);
  EXPECT_NE(p.At(DistributionX(h.x, h.y) - 1, DistributionY(h.y)), ArmyIconColour(2));
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x)
      if (x < 112 || x > 442 || y < 60 || y > 330) {
        // An assertion, so a stray drawing stops the test at its first pixel instead of reporting
        // thousands.
        ASSERT_EQ(p.At(x, y), kBackdrop) << "outside the frame at " << x << "," << y;
      }
  EXPECT_TRUE(test::DrawPageColours() == before);
}

TEST_F(UnitTableTest, CalloutsComeNineToAPageAndNotAtTheSmallestZoom) {
  WorldState& w = World();
  // Matches the seenBy value of 1 given below; units with 0 stay out of the list.
  w.friendMasks.mask[1] = 1;
  MapView& v = TheMapView();
  v.shownX = 10;
  v.shownY = 10;
  std::vector<int> units;
  for (int i = 0; i < kUnitCount; ++i)
    if (w.unit(i).members != 0) units.push_back(i);
  ASSERT_GE(units.size(), 10u);
  struct Case {
    int zoom, visible;
    bool shown;
    // Five seconds a page: nine units take one page, ten take two. Zoom 2 shows none and returns
    // false.
    int64_t waitMs;
  } cases[] = {
      {0, 0, true, 0}, {0, 9, true, 5000}, {0, 10, true, 10000}, {1, 10, true, 10000}, {2, 10, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("zoom " + std::to_string(c.zoom) + ", " + std::to_string(c.visible) + " units");
    v.zoom = c.zoom;
    for (size_t k = 0; k < units.size(); ++k) {
      UnitRecord& u = w.unit(units[k]);
      u.seenBy = k < static_cast<size_t>(c.visible) ? 1 : 0;
      // Spreads the units over seven columns in bands three rows apart, so no two share a hex:
      // unit 0 stands at 10,10, unit 8 at 11,13 and unit 9 at 12,14.
      u.x = static_cast<uint8_t>(10 + k % 7);
      u.y = static_cast<uint8_t>(10 + k / 7 * 3 + k % 2);
    }
    UnitList list;
    EXPECT_EQ(ListCalloutUnits(w, c.zoom, v.shownX, v.shownY, list), c.shown ? c.visible : 0);
    SetDrawAndShowPage(0);
    FillDrawPage(kBackdrop);
    const int64_t start = host.NowMs();
    bool result = true;
    // Callouts have to end by themselves when their time is up; only the refused case is given a
    // click.
    const ShownPage& p = Run([&] { result = ShowUnitCallouts(Tables()); }, c.shown ? End::kNothing : End::kClick);
    const int64_t took = host.NowMs() - start;
    EXPECT_EQ(result, c.shown);
    if (c.shown) {
      // The margins are narrow enough to tell page counts apart: two pages need at least 9800 ms,
      // while one may take 6500 at most.
      EXPECT_GE(took, c.waitMs - 200);
      EXPECT_LE(took, c.waitMs + 1500);
    }
    EXPECT_EQ(Pages().shownPageIndex, 0);
    EXPECT_EQ(Pages().drawPageIndex, 0);
    if (c.visible == 10 && c.zoom == 0) {
      ASSERT_TRUE(p.captured);
      Png(p, "unit_callouts.png");
      EXPECT_EQ(p.At(502, 22 + 8 * 40 + 10), 15) << "the ninth box on the first page";
      EXPECT_EQ(p.At(300, 390), kBackdrop) << "the map screen stays under the fans";
    }
  }
  // The ninth of ten fills the first page; the tenth starts the next.
  v.zoom = 0;
  // The last case left ten units seen but the zoom at 2, where nothing is listed, so the list is
  // built again after the zoom is set back.
  UnitList list;
  const int n = ListCalloutUnits(w, 0, v.shownX, v.shownY, list);
  ASSERT_EQ(n, 10);
  EXPECT_EQ(DrawCalloutPage(w, v, list, 0, n), 9);
  // The return value is the number of callouts drawn, so adding it to the start entry gives the
  // start of the next page.
  EXPECT_EQ(DrawCalloutPage(w, v, list, 9, n), 1);
  ResetPagesToZero();
}

TEST(UnitCalloutPoints, APointLiesInTheTileOfItsHex) {
  for (int zoom : {0, 1}) {
    const int size = zoom == 0 ? 32 : 16, span = ViewSpan(zoom);
    for (int dy = 0; dy < span; ++dy)
      for (int dx = 0; dx < span; ++dx) {
        int px = 0, py = 0;
        bool inner = false;
        // Takes map coordinates, so the view origin 4,6 is added; CalloutPointOf works from the
        // offsets alone. The tile covers px up to but not including px + size.
        ASSERT_TRUE(MapCellTilePosition(zoom, 4, 6, 4 + dx, 6 + dy, px, py, inner));
        const CalloutPoint p = CalloutPointOf(zoom, dx, dy);
        EXPECT_TRUE(p.x >= px && p.x < px + size && p.y >= py && p.y < py + size)
            << "zoom " << zoom << " hex +" << dx << ",+" << dy;
      }
  }
}

// The play scene: a line picked in the own unit table becomes the jump
// request, which centres the view on the unit and opens its command panel.
TEST_F(CommandPanelPiecesTest, AUnitChosenInTheTableOpensItsCommandPanel) {
  UnitList list;
  const int n = BuildUnitList(GameWorld(), kUnitTableOwn, list);
  int line = -1;
  // The test does not scroll, so the unit has to be among the lines of the first page.
  for (int k = 0; k < n && k < kUnitTableLines; ++k)
    if (list[static_cast<size_t>(k)] == UnitRefOf(unit)) line = k;
  ASSERT_GE(line, 0);
  bool tableShown = false;
  host.eachPass = [&] {
    // Checked on each pass while the command runs; the flag keeps the picture from being written
    // twice.
    if (!tableShown && ReadPixel(kListLeft + 30, 40) == 1) {
      tableShown = true;
      test::MaybeWritePng(Pages().DrawPage(), "unit_table_play.png");
    }
  };
  ClickAt(host, host.NowMs() + 800, 300, LineY(line));
  EXPECT_EQ(ExecuteGameCommand(4, 0), 0);
  EXPECT_TRUE(tableShown);
  // The table only leaves the request; the view moves and the panel opens when ServeJumpRequest
  // runs.
  EXPECT_EQ(PlayScene().jumpToUnitRequest, UnitRefOf(unit));

  bool panelFor = false;
  host.eachPass = [&] {
    // Latched, because the Escape below closes the panel before the check is reached.
    panelFor = panelFor || ((GameWorld().game.gameFlags & 0x20) && PlayScene().commandPanelUnit == unit);
  };
  host.AtMs(host.NowMs() + 1500).Key(HostKey::Escape);
  ServeJumpRequest();
  EXPECT_TRUE(panelFor) << "the command panel opened for the chosen unit";
  EXPECT_EQ(PlayScene().jumpToUnitRequest, 0);
  const UnitRecord& u = GameWorld().unit(unit);
  const MapView& v = TheMapView();
  EXPECT_TRUE(u.x >= v.shownX && u.x < v.shownX + ViewSpan(v.zoom) && u.y >= v.shownY && u.y < v.shownY + ViewSpan(v.zoom))
      << "the unit stands in the view";
}

// Leaving the table with Escape asks for no jump.
TEST_F(CommandPanelPiecesTest, LeavingTheUnitTableAsksForNoJump) {
  for (int item : {0, 1}) {
    // Timed from the present clock, which has moved on by the second item.
    host.AtMs(host.NowMs() + 600).Key(HostKey::Escape);
    EXPECT_EQ(ExecuteGameCommand(4, item), 0);
    EXPECT_EQ(PlayScene().jumpToUnitRequest, 0) << "item " << item;
  }
}

}  // namespace
}  // namespace dz
