// The situation screen on the shipped first map, from one table of cases
// over both sides: which cells are masked or read 0, the game kind, the
// preparation side's recount, values from outside that name nothing, and
// the page given back.
#include "screens/situation_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "screens/reference_fixture.h"
#include "shell/res_strings.h"

namespace dz {
namespace {

using test::InfoScreenTest;
using test::ShownPage;
using test::SideName;

// The text place of cell (army a, row r) that the mask covers.
struct Box {
  // Both corners are inclusive: MaskBox makes a box 128 pixels wide and 18 high, and InkSideBySide
  // scans it up to and including y1.
  int x0, y0, x1, y1;
};
// Armies lie 17 text columns of 8 pixels apart and rows 24 pixels apart. Army 0, row 0 gives x 96
// to 223 and y 28 to 45; army 1 starts at x 232.
Box MaskBox(int a, int r) { return {8 * (12 + 17 * a), 23 + 24 * r + 5, 8 * (12 + 17 * a) + 127, 23 + 24 * r + 22}; }

// The mask keeps every other pixel of a row: two inked pixels side by
// side only where it is not.
bool InkSideBySide(const ShownPage& p, Box b) {
  // x stops one short of x1 because each step also reads x + 1, so both pixels of a pair lie
  // inside the box.
  for (int y = b.y0; y <= b.y1; ++y)
    for (int x = b.x0; x < b.x1; ++x)
      if (p.At(x, y) != 0 && p.At(x + 1, y) != 0) return true;
  return false;
}

class SituationTest : public InfoScreenTest {
 protected:
  // Gives the four armies figures that differ by army, and live counts that differ from start
  // counts. It overwrites the world's own records, so each case calls it again before drawing.
  void SetArmies(const uint8_t status[4], const uint8_t commander[4]) {
    for (int a = 0; a < kArmyCount; ++a) {
      ArmyRecord& r = Armies()[a];
      r.status = status[a];
      r.commander = commander[a];
      r.ally = 0;
      r.funds = 123400 + a;
      r.fuel = 5600 + a;
      r.materials = 780 + a;
      r.liveUnits = static_cast<uint8_t>(7 + a);
      r.startUnits = static_cast<uint8_t>(9 + a);
      r.bonus = 4321;
    }
  }
};

TEST_F(SituationTest, CellsAreMaskedOrZeroedByStatusSideAndLinkMode) {
  struct Case {
    const char* name;
    InfoSide side;
    int linkMode;
    uint8_t status[4];
    uint8_t commander[4];
    // Per army: all rows masked; rows 4 to 7 masked and read 0.
    bool masked[4];
    // Unlike masked, this covers the figure rows only. In the last case army 2 is hidden and
    // zeroed in rows 4 to 7 but readable elsewhere, while army 4 is hidden in all rows and zeroed
    // in none.
    bool zeroed[4];
  } cases[] = {
      {"standalone, one army beaten, one not there", InfoSide::kGame, 0, {1, 1, 2, 0}, {1, 0, 0, 0},
       {false, false, true, true}, {false, false, false, false}},
      {"standalone, preparation side", InfoSide::kSetup, 0, {1, 1, 2, 0}, {1, 0, 0, 0},
       {false, false, true, true}, {false, false, false, false}},
      {"two players, game side shows the partner", InfoSide::kGame, 1, {1, 1, 1, 4}, {1, 2, 0, 0},
       {false, false, false, true}, {false, false, false, false}},
      {"two players, preparation side hides the partner", InfoSide::kSetup, 1, {1, 1, 1, 4}, {1, 2, 0, 0},
       {false, false, false, true}, {false, true, false, false}},
  };
  World().OwnArmy() = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + SideName(c.side));
    SetArmies(c.status, c.commander);
    World().settings->linkMode = static_cast<uint8_t>(c.linkMode);
    // Without this, the preparation case with link mode 1 would count the map's units and replace
    // the live and start counts that SetArmies wrote.
    loadedIsGame = true;  // no recount here
    for (int a = 0; a < kArmyCount; ++a)
      for (int r = 0; r < kSituationRows; ++r) {
        const SituationCell cell = SituationCellOf(c.side, Tables(), a, r);
        const bool figures = r >= 4 && r <= 7;
        EXPECT_EQ(cell.hidden, c.masked[a] || (figures && c.zeroed[a])) << "army " << a + 1 << " row " << r;
        EXPECT_EQ(cell.zeroed, figures && c.zeroed[a]) << "army " << a + 1 << " row " << r;
      }
    SetDrawAndShowPage(0);
    FillDrawPage(kBackdrop);
    // The copy must be taken after the fill and before Run, since the last check of the case
    // compares the draw page with it.
    const std::vector<uint8_t> before = test::DrawPageColours();
    const ShownPage& p = Run([&] { ShowSituationScreenWith(c.side, Tables()); });
    ASSERT_TRUE(p.captured);
    for (int a = 0; a < kArmyCount; ++a) {
      // Row 0 shows a name on the army's colour; row 4 the funds.
      EXPECT_EQ(InkSideBySide(p, MaskBox(a, 0)), !c.masked[a]) << "army " << a + 1 << " name";
      EXPECT_EQ(InkSideBySide(p, MaskBox(a, 4)), !c.masked[a] && !c.zeroed[a]) << "army " << a + 1 << " funds";
      // This point is two pixels left of the mask box and two lines above it, (94, 26) for army 0,
      // so it reads the cell's fill and neither text nor mask.
      const int filled = p.At(8 * (12 + 17 * a) - 2, 26);
      // A masked army with any other status, such as the beaten one in the first two cases, gets
      // no check of its fill.
      if (c.status[a] == kArmyNotDeployed) {
        EXPECT_EQ(filled, 0) << "a name cell of an army not there is not filled";
      } else if (!c.masked[a]) {
        EXPECT_EQ(filled, ArmyIconColour(a + 1));
      }
    }
    EXPECT_EQ(p.At(0, 100), 5) << "the frame";
    EXPECT_EQ(p.At(300, 300), kBackdrop) << "the screen below the table stays";
    // Side and link mode make the file name, as in situation_game_0.png. A new case that repeats
    // both would overwrite an earlier picture.
    Png(p, std::string("situation_") + (c.side == InfoSide::kGame ? "game_" : "setup_") +
               std::to_string(c.linkMode) + ".png");
    EXPECT_TRUE(test::DrawPageColours() == before) << "the screen is given back";
  }
}

TEST_F(SituationTest, TheGameKindFollowsTheLinkMode) {
  const int expected[] = {0, 1, 1, 2, 2, 2};
  for (int mode = 0; mode < 6; ++mode) EXPECT_EQ(SituationGameKind(mode), expected[mode]) << mode;
  // The game side is compared by loaded text, the preparation side below by the string's number.
  EXPECT_EQ(LoadResString(SituationStringsOf(InfoSide::kGame).gameKind[0]), LoadResString(1880));
  EXPECT_EQ(SituationStringsOf(InfoSide::kSetup).gameKind[2], 11303);
}

TEST_F(SituationTest, ThePreparationSideRecountsAFreshMapOfATwoPlayerGameOnly) {
  // Indexed by army number from 1, so entry 0 stays unused; Armies() counts from 0, hence the a -
  // 1 further down.
  int counted[kArmyCount + 1] = {};
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = World().unit(i);
    // The range test on u.army also keeps the index inside counted.
    if (u.members != 0 && IsDeployedSlot(i) && u.army >= 1 && u.army <= kArmyCount) ++counted[u.army];
  }
  ASSERT_GT(counted[1], 0);
  struct Case {
    InfoSide side;
    int linkMode;
    bool savedGame;
    bool recounted;
  } cases[] = {
      {InfoSide::kSetup, 1, false, true},
      {InfoSide::kSetup, 3, false, true},
      {InfoSide::kSetup, 1, true, false},
      {InfoSide::kSetup, 0, false, false},
      {InfoSide::kGame, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(SideName(c.side)) + " link " + std::to_string(c.linkMode) + (c.savedGame ? " game" : " map"));
    // The marker 99 is written anew for each case, so a count left by an earlier recount cannot
    // pass for a new one.
    for (int a = 0; a < kArmyCount; ++a) Armies()[a].liveUnits = Armies()[a].startUnits = 99;
    World().settings->linkMode = static_cast<uint8_t>(c.linkMode);
    loadedIsGame = c.savedGame;
    Run([&] { ShowSituationScreenWith(c.side, Tables()); });
    for (int a = 1; a <= kArmyCount; ++a) {
      EXPECT_EQ(Armies()[a - 1].liveUnits, c.recounted ? counted[a] : 99) << "army " << a;
      EXPECT_EQ(Armies()[a - 1].startUnits, c.recounted ? counted[a] : 99) << "army " << a;
    }
  }
}

TEST_F(SituationTest, StatusCommanderAndAllyFromOutsideNameNothingPastTheirTables) {
  World().OwnArmy() = 1;
  ArmyRecord& r = Armies()[1];
  r.status = 9;
  r.commander = 7;
  r.ally = 200;
  // ally holds an army number from 1, so index 2 is army 3.
  Armies()[2].ally = 3;  // itself
  Armies()[3].ally = 1;
  for (InfoSide side : test::kBothSides) {
    SCOPED_TRACE(SideName(side));
    EXPECT_TRUE(SituationCellOf(side, Tables(), 1, 0).hidden) << "an unknown status is not active";
    EXPECT_EQ(SituationCellOf(side, Tables(), 1, 1).text, "");
    EXPECT_EQ(SituationCellOf(side, Tables(), 1, 2).text, "");
    EXPECT_EQ(SituationCellOf(side, Tables(), 1, 3).text, LoadResString(SituationStringsOf(side).noAlly));
    EXPECT_EQ(SituationCellOf(side, Tables(), 1, 3).ditherPlanes, -1);
    EXPECT_EQ(SituationCellOf(side, Tables(), 2, 3).text, LoadResString(SituationStringsOf(side).noAlly))
        << "an army is not its own ally";
    // The valid counterpart: army 4 names army 1, and the cell carries that army's colour and the
    // start of its name.
    const SituationCell ally = SituationCellOf(side, Tables(), 3, 3);
    EXPECT_EQ(ally.ditherPlanes, ArmyIconColour(1));
    EXPECT_EQ(ally.text.substr(0, 4), std::string(reinterpret_cast<const char*>(Armies()[0].name)).substr(0, 4));
    // Drawing the whole screen sends the same outside values through the display code as well as
    // the cell lookup.
    const ShownPage& p = Run([&] { ShowSituationScreenWith(side, Tables()); });
    EXPECT_TRUE(p.captured);
  }
}

}  // namespace
}  // namespace dz
