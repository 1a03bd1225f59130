// The reference screens on the shipped first map, each through the page it
// shows and back to the screen under it, on both sides; the income line's
// digits, the flag letters, the layout of a full unit-type table, the
// land-type skip mark and the deployment-zone marks.
#include "screens/reference_tables.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game/prep_scene.h"
#include "screens/reference_fixture.h"

namespace dz {
namespace {

using test::InfoScreenTest;
using test::kBothSides;
using test::ShownPage;
using test::SideName;

// Every pixel outside the rectangle (far edges included) is colour.
bool OnlyInside(const ShownPage& p, int x0, int y0, int x1, int y1, int colour) {
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x)
      if ((x < x0 || x > x1 || y < y0 || y > y1) && p.At(x, y) != colour) return false;
  return true;
}

// Each case goes through one cycle: fill the page with the backdrop, open the screen, let Run keep
// its page one poll before the closing click, check that page, then compare the drawing page pixel
// by pixel with the copy taken before.
TEST_F(InfoScreenTest, EachReferenceScreenShowsItsPageAndGivesBackTheScreen) {
  struct Case {
    const char* name;
    InfoSide side;
    std::function<void(const InfoTables&)> show;
    std::function<void(const ShownPage&, InfoSide)> check;
  };
  // The checks common to both full-page tables. unitTypes and landTypes hold it by reference, so
  // it must be declared before them and outlive the cases that call them.
  const auto fullPage = [](const ShownPage& p, InfoSide) {
    EXPECT_EQ(p.At(5, 5), 1) << "the title strip";
    EXPECT_GT(p.Count(240, 1, 400, 18, 15), 20) << "the title";
  };
  const auto unitTypes = [&](const ShownPage& p, InfoSide s) {
    fullPage(p, s);
    EXPECT_EQ(p.At(7, 21), 15) << "the first type's icon frame";
    // The income and deployment windows leave backdrop around them, but this table must replace
    // the whole page: one leftover backdrop pixel fails the check.
    EXPECT_EQ(p.Count(0, 0, 639, 399, kBackdrop), 0) << "page 1 blank under the table";
    EXPECT_GT(p.Count(32, 22, 150, 37, 15), 10) << "the first type's name";
  };
  const auto landTypes = [&](const ShownPage& p, InfoSide s) {
    fullPage(p, s);
    const CellPlace second = LandTypeCellPlace(1);
    // Cell columns count in steps of 8 pixels while y is in pixels. The tile covers 32 pixels from
    // 8 * column and rows 22 to 45; the name starts at 8 * column + 40, after a gap of 8 pixels.
    EXPECT_GT(p.CountOther(8 * second.column, 22, 8 * second.column + 31, 45, 0), 100) << "the second land type's tile";
    EXPECT_GT(p.Count(8 * second.column + 40, 22, 8 * second.column + 100, 37, 15), 10) << "its name";
  };
  const auto income = [](const ShownPage& p, InfoSide s) {
    EXPECT_TRUE(OnlyInside(p, 40, 40, 543, 359, kBackdrop)) << "nothing outside the window";
    EXPECT_EQ(p.At(44, 200), 15) << "the minimap frame";
    EXPECT_GT(p.CountOther(52, 50, 300, 300, 0), 2000) << "the minimap";
    // The bottom line of the title box lies 4 rows lower on the preparation side, so the expected
    // row has to follow the side.
    const int boxBottom = s == InfoSide::kGame ? 66 : 70;
    EXPECT_EQ(p.At(400, boxBottom), 15) << "the title box ends at row " << boxBottom;
    EXPECT_GT(p.Count(344, 104, 488, 120, 15), 20) << "the first income line";
    EXPECT_GT(p.Count(344, 165, 488, 181, 15), 20) << "the funds total";
  };
  const auto zones = [](const ShownPage& p, InfoSide) {
    EXPECT_TRUE(OnlyInside(p, 64, 60, 503, 329, kBackdrop)) << "nothing outside the window";
    EXPECT_EQ(p.At(76, 150), 15) << "the left map's frame";
    EXPECT_EQ(p.At(484, 150), 15) << "the right map's frame";
    EXPECT_GT(p.Count(120, 276, 230, 292, 15), 10) << "the left caption";
  };
  std::vector<Case> cases;
  // side is captured by value because the stored functions run after this loop, when its variable
  // is gone.
  for (InfoSide side : kBothSides) {
    cases.push_back({"unit types", side, [side](const InfoTables& t) { ShowUnitTypeTableWith(side, t); }, unitTypes});
    cases.push_back({"land types", side, [side](const InfoTables& t) { ShowLandTypeTableWith(side, t); }, landTypes});
    cases.push_back({"income", side, [side](const InfoTables& t) { ShowMapIncomeWith(side, t); }, income});
  }
  // ShowDeploymentAreas takes no side, so it is listed once; the side given here serves the trace,
  // the check and the picture's name.
  cases.push_back({"deployment areas", InfoSide::kSetup, ShowDeploymentAreas, zones});
  // The entry names run their side.
  cases.push_back({"unit types", InfoSide::kGame, ShowUnitTypeTableInGame, unitTypes});
  cases.push_back({"unit types", InfoSide::kSetup, ShowUnitTypeTable, unitTypes});
  cases.push_back({"income", InfoSide::kGame, ShowMapIncomeInGame, income});
  cases.push_back({"income", InfoSide::kSetup, ShowMapIncome, income});
  cases.push_back({"land types", InfoSide::kGame, ShowLandTypeTableInGame, landTypes});
  cases.push_back({"land types", InfoSide::kSetup, ShowLandTypeTable, landTypes});

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + SideName(c.side));
    SetDrawAndShowPage(0);
    FillDrawPage(kBackdrop);
    const std::vector<uint8_t> before = test::DrawPageColours();
    // p refers to the fixture's shown, which the next Run clears, so everything that reads it has
    // to come before the next case. The default closing click at (620, 390) lies outside both
    // window rectangles checked above.
    const ShownPage& p = Run([&] { c.show(Tables()); });
    ASSERT_TRUE(p.captured);
    c.check(p, c.side);
    std::string file = std::string(c.name) + (c.side == InfoSide::kGame ? "_game.png" : "_setup.png");
    // "unit types" on the game side becomes unit_types_game.png. The entry-name cases repeat
    // earlier names and so write over those pictures.
    for (char& ch : file)
      if (ch == ' ') ch = '_';
    Png(p, file);
    EXPECT_EQ(Pages().shownPageIndex, 0);
    EXPECT_EQ(Pages().drawPageIndex, 0);
    EXPECT_TRUE(test::DrawPageColours() == before) << "the screen under it is back";
  }
}

TEST_F(InfoScreenTest, AnIncomeLineReadsTenTimesTheValueTheCountAndTenTimesTheProduct) {
  MapGrid map{};
  // Four neutral and two owned cities of type 0, one of type 1; roads and
  // joins do not change a cell's code.
  for (int i : {5, 9, 70, 300}) map.terrain[i] = 24;
  // Codes 32 and 56 lie 8 and 32 above 24 and count as the same city type, while 25 is the next
  // type. With the four cells of 24 this makes 4 + 1 + 1 = 6 cities for code 24.
  map.terrain[400] = 32 | kTerrainRoad;
  map.terrain[401] = 56;
  map.terrain[402] = 25;
  for (InfoSide side : kBothSides) {
    SCOPED_TRACE(SideName(side));
    char text[21] = {};
    // 6 cities at 150 return 900, unscaled; only the text carries the factor of ten, as 1500 and
    // 9000.
    EXPECT_EQ(CountCityIncomeWith(side, map, 24, 150, text), 900);
    EXPECT_EQ(std::string(text), "1500 \x81\x7E  6 =  9000");
    EXPECT_EQ(CountCityIncomeWith(side, map, 25, 50, text), 50);
    EXPECT_EQ(std::string(text), " 500 \x81\x7E  1 =   500");
    // A type without cities still gets its line. Its product reads 00, a zero with the extra zero
    // behind it, and not a single 0.
    EXPECT_EQ(CountCityIncomeWith(side, map, 26, 10, text), 0);
    EXPECT_EQ(std::string(text), " 100 \x81\x7E  0 =    00");
  }
  char a[21] = {}, b[21] = {};
  CountCityIncomeInGame(map, 24, 150, a);
  CountCityIncome(map, 24, 150, b);
  EXPECT_EQ(std::string(a), std::string(b));

  char digits[8] = "-------";
  // The index names the place of the last digit and the number grows to the left: 7 goes to index
  // 4, 0 to 3 and 4 to 2. The characters on either side stay as they were.
  FormatNumberBackward(digits, 407, 4);
  EXPECT_EQ(std::string(digits), "--407--");
  // From index 2 only 5, 4 and 3 find room, and the leading 1 and 2 are dropped. The 07 after them
  // is left over from the call before, so the buffer must not be refilled between the two.
  FormatNumberBackward(digits, 12345, 2);
  EXPECT_EQ(std::string(digits), "34507--") << "nothing is written before the text";
}

TEST_F(InfoScreenTest, FlagLettersFollowEachOtherInTheirColours) {
  int shown[kUnitTypeCount];
  ASSERT_GT(ListShownUnitTypes(World().unitTypes, shown), 0);
  // Assigning the flags, rather than adding to them, leaves the first listed type with exactly
  // these two, so a third letter can only be a drawing error.
  World().unitTypes.rows[shown[0]].abilityFlags = kTypeStealth | kTypeSubDetection;
  for (InfoSide side : kBothSides) {
    SCOPED_TRACE(SideName(side));
    DrawUnitTypeTablePage(side, Tables());
    // The page is drawn directly and not through Run, so the colours are read back from the
    // drawing page; captured stays false and is not used here.
    const ShownPage p = [] {
      ShownPage s;
      s.colour = test::DrawPageColours();
      return s;
    }();
    // Column 20 then column 22 of the first cell's row.
    EXPECT_GT(p.Count(160, 22, 175, 37, 6), 5) << "ス in colour 6";
    EXPECT_EQ(p.Count(160, 22, 175, 37, 4), 0);
    EXPECT_GT(p.Count(176, 22, 191, 37, 4), 5) << "潜 in colour 4 right after it";
    EXPECT_EQ(p.Count(192, 22, 207, 37, 4) + p.Count(192, 22, 207, 37, 6), 0) << "no third letter";
    ResetPagesToZero();
  }
}

TEST_F(InfoScreenTest, AUnitTypeTableOfEverySixtyTypesStaysOnThePage) {
  for (int count : {3, 57, 58, 60}) {
    SCOPED_TRACE(count);
    // Three types share a row, rounded up: 57 types need 19 rows, 58 and 60 need 20.
    const int rows = (count + 2) / 3;
    const CellPlace last = UnitTypeCellPlace(count - 1, count);
    EXPECT_LE(last.y + 16, kPageHeight - 1) << "the last icon frame ends on the page";
    if (rows > 1) {
      // A frame reaches from y - 1 to y + 16, which is 18 rows, so any closer spacing would make
      // neighbouring frames overlap.
      EXPECT_GE(UnitTypeCellPlace(3, count).y - UnitTypeCellPlace(0, count).y, 18) << "frames apart";
    }
    if (count <= 57) {
      // The first row is at 22, so at 20 apart the 19th is at 382 and its frame ends at 398. A
      // 20th would start at 402, below the page, which is why 58 types and more need closer rows.
      EXPECT_EQ(UnitTypeCellPlace(3, count).y, 42) << "rows 20 apart while they fit";
    }
    EXPECT_EQ(UnitTypeCellPlace(count - 1, count).column, 1 + 26 * ((count - 1) % 3));
  }
  // Gives all records values that the listing accepts, so the table is drawn at its full size; the
  // count asserted below proves that none was skipped.
  for (UnitTypeRecord& r : World().unitTypes.rows) {
    r.classLetter = 'B';
    r.moveBits = 0;
  }
  int shown[kUnitTypeCount];
  ASSERT_EQ(ListShownUnitTypes(World().unitTypes, shown), kUnitTypeCount);
  const ShownPage& p = Run([&] { ShowUnitTypeTable(Tables()); });
  ASSERT_TRUE(p.captured);
  Png(p, "unit_types_sixty.png");
  const CellPlace last = UnitTypeCellPlace(59, 60);
  EXPECT_EQ(p.At(8 * last.column + 5, last.y + 16), 15) << "the bottom of the last frame is drawn";
  EXPECT_EQ(p.At(8 * last.column + 5, last.y - 1), 15) << "and its top";
}

TEST_F(InfoScreenTest, MarkedLandTypesAreLeftOutAndTheNextOnesMoveUp) {
  LandTypeTable& lt = World().landTypes;
  // Both types must be shown at the start, or the second and third places would not hold types 1
  // and 2 and the comparison below would mean nothing.
  ASSERT_TRUE(LandTypeShown(lt.rows[1]) && LandTypeShown(lt.rows[2]));
  DrawLandTypeTablePage(InfoSide::kGame, Tables());
  // LandTypeCellPlace takes the place in the shown list, not the land type's number, so these
  // places stay fixed while the types move through them.
  const CellPlace second = LandTypeCellPlace(1), third = LandTypeCellPlace(2);
  auto cell = [](CellPlace at) {
    std::vector<int> v;
    for (int y = at.y; y < at.y + 24; ++y)
      for (int x = 8 * at.column; x < 8 * at.column + 32; ++x) v.push_back(ReadPixel(x, y));
    return v;
  };
  // Taken while type 2 still stands in the third place, before its neighbour is marked and the
  // page is drawn again.
  const std::vector<int> typeTwo = cell(third);
  ResetPagesToZero();
  lt.rows[1].name[0] = 0x8B;
  lt.rows[1].name[2] = 0x94;
  EXPECT_FALSE(LandTypeShown(lt.rows[1]));
  lt.rows[1].name[2] = 0x95;
  EXPECT_TRUE(LandTypeShown(lt.rows[1])) << "both bytes make the mark";
  lt.rows[1].name[2] = 0x94;
  // The first drawing was for the game side and this one is for the preparation side, so the match
  // also requires both sides to draw the same tile.
  DrawLandTypeTablePage(InfoSide::kSetup, Tables());
  EXPECT_TRUE(cell(second) == typeTwo) << "type 2's tile takes the second place";
  ResetPagesToZero();
}

TEST_F(InfoScreenTest, DeploymentAreasMarkTheOwnArmysZonesOnceItsCountryIsChosen) {
  World().OwnArmy() = 1;
  DeployZoneTable& z = World().deployZones;
  // Clears the map's own zones so that only the three cells set below can produce marks.
  std::memset(z.cells, 0, sizeof z.cells);
  z.cells[CellIndex(3, 4)] = DeployUnitZoneBit(1);
  z.cells[CellIndex(10, 11)] = DeployFacilityZoneBit(1);
  z.cells[CellIndex(20, 20)] = static_cast<uint8_t>(DeployUnitZoneBit(2) | DeployFacilityZoneBit(2));
  // The unmarked case has to come first: its page is the reference against which the marked page
  // is compared.
  struct Case {
    uint8_t flags;
    bool marked;
    int64_t closesAfterMs;
  } cases[] = {
      {kSetupMode | kSetupMap, false, 5000},
      {kSetupMode | kSetupMap | kSetupCountry, true, 10000},
  };
  std::vector<uint8_t> bare;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked ? "country chosen" : "no country yet");
    setupFlags = c.flags;
    SetDrawAndShowPage(0);
    FillDrawPage(kBackdrop);
    const int64_t start = host.NowMs();
    // No input is sent, so the screen has to close by its own timer. The page is still kept, since
    // that depends on the poll count alone.
    const ShownPage& p = Run([&] { ShowDeploymentAreas(Tables()); }, End::kNothing);
    const int64_t took = host.NowMs() - start;
    // The accepted spans, 4400 to 6500 ms and 9400 to 11500 ms, do not overlap, so one case's
    // delay cannot pass for the other's.
    EXPECT_GE(took, c.closesAfterMs - 600);
    EXPECT_LE(took, c.closesAfterMs + 1500);
    ASSERT_TRUE(p.captured);
    if (!c.marked) {
      // A copy is needed because the next Run clears the page that p refers to.
      bare = p.colour;
      continue;
    }
    Png(p, "deployment_areas.png");
    auto changed = [&](int x, int y) { return p.At(x, y) != bare[static_cast<size_t>(y) * kPageWidth + x]; };
    // 80 and 288 are the left edges handed in for the left map, with the unit zones, and the right
    // map, with the facility zones. The x of a box takes both cell coordinates, its y only the
    // second.
    const int ux = DeployBoxX(80, 3, 4), uy = DeployBoxY(4);
    EXPECT_TRUE(changed(ux + 1, uy) && changed(ux, uy + 1) && changed(ux + 2, uy + 1)) << "the unit zone's box";
    const int fx = DeployBoxX(288, 10, 11), fy = DeployBoxY(11);
    EXPECT_TRUE(changed(fx + 1, fy + 2)) << "the facility zone's box";
    EXPECT_FALSE(changed(DeployBoxX(288, 3, 4) + 1, uy)) << "the unit zone is not a facility zone";
    EXPECT_FALSE(changed(DeployBoxX(80, 20, 20) + 1, DeployBoxY(20))) << "another army's zone";
    EXPECT_FALSE(changed(DeployBoxX(288, 20, 20) + 1, DeployBoxY(20)));
    EXPECT_GT(p.Count(216, 296, 344, 312, 0), 10) << "the army's name with its shadow";
  }
}

// Every item of these screens on the game screen's menus 4 and 5 and the
// preparation screen's menus 4 and 6 opens its screen and gives the screen
// under it back.
TEST_F(InfoScreenTest, EveryMenuItemOpensItsScreenOnBothScreens) {
  WorldState& w = World();
  w.OwnArmy() = 1;
  // Army 1's mask and the seenBy of its units share bit 0, so the unit screens have units to list.
  w.friendMasks.mask[1] = 1;
  for (int i = 0; i < kUnitCount; ++i)
    if (w.unit(i).army == 1) w.unit(i).seenBy |= 1;
  for (int i = 0; i < kUnitCount; ++i)
    if (w.unit(i).army == 1 && w.unit(i).OnMap() && w.unit(i).members != 0) {
      // Puts the view's corner two cells before the first own unit that is on the map and has
      // members, so the unit lies inside the view. Clamping handles units near the edge: x = 1
      // would otherwise give -1.
      int x = w.unit(i).x - 2, y = w.unit(i).y - 2;
      ClampOrigin(0, x, y);
      TheMapView().shownX = static_cast<int16_t>(x);
      TheMapView().shownY = static_cast<int16_t>(y);
      break;
    }
  SetupContext& c = Prep().ctx;
  // The preparation screen works on the same world and files as the game commands, so one loaded
  // map serves both halves of the table.
  c.world = GameTables().world;
  c.files = &GameTables().files;
  ASSERT_NE(c.files->live.side, nullptr);
  c.Flags() = kSetupMode | kSetupMap | kSetupCountry;
  struct Case {
    const char* what;
    std::function<void()> run;
  } cases[] = {
      {"own unit table (4,0)", [] { ExecuteGameCommand(4, 0); }},
      {"found unit table (4,1)", [] { ExecuteGameCommand(4, 1); }},
      {"distribution map (4,2)", [] { ExecuteGameCommand(4, 2); }},
      {"view callouts (4,3)", [] { ExecuteGameCommand(4, 3); }},
      {"unit types (5,1)", [] { ExecuteGameCommand(5, 1); }},
      {"land types (5,2)", [] { ExecuteGameCommand(5, 2); }},
      {"income (5,3)", [] { ExecuteGameCommand(5, 3); }},
      {"situation (5,4)", [] { ExecuteGameCommand(5, 4); }},
      {"deployment areas (4,4)", [] { EXPECT_TRUE(ExecuteSetupCommand(16)); }},
      {"unit types (6,1)", [] { EXPECT_TRUE(ExecuteSetupCommand(5)); }},
      {"land types (6,2)", [] { EXPECT_TRUE(ExecuteSetupCommand(6)); }},
      {"income (6,3)", [] { EXPECT_TRUE(ExecuteSetupCommand(7)); }},
      {"situation (6,4)", [] { EXPECT_TRUE(ExecuteSetupCommand(8)); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetDrawAndShowPage(0);
    FillDrawPage(kBackdrop);
    const std::vector<uint8_t> before = test::DrawPageColours();
    const ShownPage& p = Run(k.run, End::kEscape);
    ASSERT_TRUE(p.captured);
    EXPECT_GT(p.CountOther(0, 0, 639, 399, kBackdrop), 2000) << "the screen was shown";
    EXPECT_TRUE(test::DrawPageColours() == before) << "and the screen under it is back";
    // Leaving with Escape must not leave behind a request to jump to a unit.
    EXPECT_EQ(PlayScene().jumpToUnitRequest, 0);
  }
  // Without a loaded map the income and the situation do not open.
  c.Flags() = kSetupMode;
  // These are the income and situation commands of the table above. They still return true, so
  // only the page tells whether a screen opened.
  for (int index : {7, 8}) {
    SetDrawAndShowPage(0);
    FillDrawPage(kBackdrop);
    const ShownPage& p = Run([&] { EXPECT_TRUE(ExecuteSetupCommand(index)); }, End::kEscape);
    // A command that returns at once may never reach the poll at which the page is kept, so no
    // captured page passes just as an untouched backdrop does.
    EXPECT_FALSE(p.captured && p.CountOther(0, 0, 639, 399, kBackdrop) > 0) << "index " << index;
  }
}

}  // namespace
}  // namespace dz
