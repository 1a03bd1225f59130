// Overview maps and the day, night and monochrome colour sets.
#include "world/overview.h"

#include <gtest/gtest.h>

#include <vector>

#include "screen/raster.h"
#include "shell/pages.h"
#include "world/tables.h"
#include "support/test_upcalls.h"

namespace dz {
namespace {

// Checks overview colours, the three overview painters and palette loading by writing to the
// shared page state and reading pixels or colour table entries back. SetUp puts the palette offset
// at 13, floods the draw page with game colour 9 and gives every cell terrain code 1. A pixel that
// still reads 9 was therefore not painted, and 4 is the colour of plain code 1. The city mask is
// also shared state, so a test that looks colours up directly sets it first.
class OverviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Pages().paletteOffset = 13;
    std::memset(Pages().DrawPage().pixels, 9 + 13, kPageBytes);
    std::memset(terrain, 1, sizeof terrain);
  }
  int At(int x, int y) const { return PaletteToGameColour(Pages().DrawPage().At(x, y)); }
  uint8_t terrain[kMapCells];
};

TEST_F(OverviewTest, OwnerMaskSelectsTheCitiesInColourThree) {
  const struct {
    // Bit n of the mask picks the cities of owner n: 0x02 turns owner 1 to colour 3 and leaves
    // owner 2 at 7. Codes 7 and 16 are not cities, so even mask 31 leaves them alone.
    int mask, code, colour;
  } cases[] = {
      {0, CityCode(0, 0), 7}, {0, CityCode(1, 3), 7}, {0x02, CityCode(1, 0), 3},
      {0x02, CityCode(1, 7), 3}, {0x02, CityCode(2, 0), 7}, {0x01, CityCode(0, 5), 3},
      {31, CityCode(4, 7), 3}, {0x10, CityCode(3, 0), 7}, {31, 7, 1}, {31, 16, 7},
  };
  for (const auto& c : cases) {
    SetOverviewCityMask(c.mask);
    EXPECT_EQ(OverviewColourOf(static_cast<uint8_t>(c.code)), c.colour) << c.mask << " " << c.code;
  }
}

TEST_F(OverviewTest, RoadsAreBlackUnlessTheirColourIsThree) {
  SetOverviewCityMask(0x02);
  EXPECT_EQ(OverviewColourOf(1 | kTerrainRoad), 0);
  EXPECT_EQ(OverviewColourOf(1), 4);
  EXPECT_EQ(OverviewColourOf(static_cast<uint8_t>(CityCode(1, 2) | kTerrainRoad)), 3);
  EXPECT_EQ(OverviewColourOf(static_cast<uint8_t>(CityCode(2, 2) | kTerrainRoad)), 0);
}

TEST_F(OverviewTest, PlainOverviewIsOnePixelPerHex) {
  terrain[CellIndex(5, 7)] = 7;
  PaintOverviewMap(2, 100, terrain, 0);
  // The first argument counts steps of 8 pixels, so 2 starts the map at x 16 and cell (5, 7) lands
  // on (21, 107).
  EXPECT_EQ(At(16 + 5, 107), 1);
  EXPECT_EQ(At(16 + 4, 107), 4);
  EXPECT_EQ(At(16 + 64, 107), 9);  // right of the map: untouched
}

TEST_F(OverviewTest, StaggeredOverviewShiftsEvenRowsOnePixel) {
  PaintOverviewMapStaggered(63, 25, terrain, 31);
  const int x0 = 63 * 8;
  EXPECT_EQ(At(x0 + 1, 25), 4);  // row 0, hex 0 at x 1
  EXPECT_EQ(At(x0 + 0, 25), 0);
  EXPECT_EQ(At(x0 + 0, 27), 4);  // row 1, hex 0 at x 0
  EXPECT_EQ(At(x0 + 1, 27), 0);
  EXPECT_EQ(At(x0 + 5, 26), 0);  // second page row of a map row: black
  // Each hex is 2 pixels wide and 2 page rows high, so row 63 starts 126 rows down.
  EXPECT_EQ(At(x0 + 126, 25 + 126), 4);  // row 63 (odd), hex 63 at x 126
  EXPECT_EQ(At(x0 + 128, 25), 9);
}

TEST_F(OverviewTest, PatternedOverviewTwiceLeavesThePage) {
  // The codes run through 0 to 63, so every pattern takes part.
  for (int i = 0; i < kMapCells; ++i) terrain[i] = static_cast<uint8_t>(i % 64);
  std::vector<uint8_t> before(Pages().DrawPage().pixels, Pages().DrawPage().pixels + kPageBytes);
  PaintOverviewMapPatterned(100, 50, 2, 2, terrain, 0x05);
  EXPECT_NE(0, std::memcmp(before.data(), Pages().DrawPage().pixels, kPageBytes));
  PaintOverviewMapPatterned(100, 50, 2, 2, terrain, 0x05);
  EXPECT_EQ(0, std::memcmp(before.data(), Pages().DrawPage().pixels, kPageBytes));
}

// Multiplying by 17 spreads a 4-bit channel over 8 bits: 12 becomes 204, or 0xCC.
uint32_t Rgb(const Rgb4& c) { return (c.r * 17u) << 16 | (c.g * 17u) << 8 | (c.b * 17u); }

TEST_F(OverviewTest, DayNightAndMonochromePalettes) {
  EXPECT_EQ(DayNightColourSet(true, true), kMonochromeColourSet);
  EXPECT_EQ(DayNightColourSet(true, false), kMonochromeColourSet);
  EXPECT_EQ(DayNightColourSet(false, true), kNightColourSet);
  EXPECT_EQ(DayNightColourSet(false, false), kDayColourSet);
  bool mono = false, night = false;
  test::TestUpcalls upcalls;
  upcalls.monochromeDisplay = [&] { return mono; };
  upcalls.nightColours = [&] { return night; };
  // With both answers true, monochrome has to win over night.
  mono = true;
  night = true;
  SetDayNightPalette();
  EXPECT_EQ(Pages().colourTable[13 + 5], Rgb(kMonochromeColourSet[5]));
  mono = false;
  SetDayNightPalette();
  EXPECT_EQ(Pages().colourTable[13 + 5], Rgb(kNightColourSet[5]));
  night = false;
  SetDayNightPalette();
  EXPECT_EQ(Pages().colourTable[13 + 1], 0x00066CCu);
}

TEST_F(OverviewTest, PlainSixteenColours) {
  ResetPalette16();
  EXPECT_EQ(Pages().colourTable[13 + 0], 0u);
  EXPECT_EQ(Pages().colourTable[13 + 7], 0xCCCCCCu);
  EXPECT_EQ(Pages().colourTable[13 + 8], 0u);
  EXPECT_EQ(Pages().colourTable[13 + 9], 0x0000FFu);
  EXPECT_EQ(Pages().colourTable[13 + 15], 0xFFFFFFu);
}

}  // namespace
}  // namespace dz
