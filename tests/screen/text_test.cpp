#include "screen/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <type_traits>

#include "screen/font.h"
#include "screen/screen_fixture.h"

namespace dz::test {
namespace {

static_assert(!std::is_convertible_v<const char*, const KanaCharCode*>,
              "kana texts are a type of their own");

// A font whose glyphs tell which character they are: the top-left pixel
// marks the cell, rows 1 to 4 hold the code point's 16 bits four at a time
// in the cell's left four columns, row 5 marks bold.
class CodeFont final : public GlyphRasterizer {
 public:
  bool Render(char32_t cp, bool bold, GlyphBits& out) override {
    out = GlyphBits{};
    out.rows[0] = 0x8000;
    for (int r = 0; r < 4; ++r) out.rows[1 + r] = static_cast<uint16_t>(((cp >> (12 - 4 * r)) & 15) << 12);
    if (bold) out.rows[5] = 0x8000;
    return true;
  }
};

struct Cell {
  bool present = false;
  char32_t cp = 0;
  bool bold = false;
  bool shadow = false;
  int colour = -1;
};

class TextTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    SetGameFontRasterizer(std::make_unique<CodeFont>());
  }
  void TearDown() override {
    SetGameFontRasterizer(nullptr);
    ScreenTest::TearDown();
  }
  // Reads the glyph drawn with its top-left corner at pixel (x, y) over the
  // background colour 5.
  static Cell ReadAt(int x, int y) {
    Cell c;
    int col = At(x, y);
    if (col == 5 || col == 0) return c;
    c.present = true;
    c.colour = col;
    uint32_t cp = 0;
    for (int r = 0; r < 4; ++r)
      for (int b = 0; b < 4; ++b) cp = (cp << 1) | (At(x + b, y + 1 + r) == col ? 1u : 0u);
    c.cp = cp;
    c.bold = At(x, y + 5) == col;
    c.shadow = At(x + 1, y) == 0;
    return c;
  }
  static Cell ReadCell(int column, int y) { return ReadAt(8 * column, y); }
};

// ---------------------------------------------------------------------------
// Colour switches and characters

struct CaretCase {
  const char* text;
  std::u32string chars;  // the characters drawn, one a column
  std::vector<int> colours;
  TextAttr attr = kTextPlain;
};

// Carets switch the colour, except in text drawn as typed (names a player
// entered), where they are characters like any other.
TEST_F(TextTest, CaretSwitchesColourUnlessDrawnAsTyped) {
  const CaretCase cases[] = {
      {"AB^3CD", U"ABCD", {7, 7, 3, 3}},
      {"AB^3", U"AB", {7, 7}},
      {"^1^2X", U"^2X", {1, 1, 1}},
      {"A^", U"A", {7}},
      {"^;Z", U"Z", {11}},
      {"AB^3CD", U"AB^3CD", {7, 7, 7, 7, 7, 7}, kTextAsTyped},
      {"^1^2X", U"^1^2X", {7, 7, 7, 7, 7}, kTextBold | kTextAsTyped},
      {"A^", U"A^", {7, 7}, kTextAsTyped},
  };
  for (const CaretCase& c : cases) {
    SCOPED_TRACE(c.text);
    FillBoth(5);
    DrawTextAt(10, 40, c.text, c.attr, 7);
    for (size_t i = 0; i < c.chars.size(); ++i) {
      Cell cell = ReadCell(10 + static_cast<int>(i), 40);
      EXPECT_TRUE(cell.present) << i;
      EXPECT_EQ(cell.cp, c.chars[i]) << i;
      EXPECT_EQ(cell.colour, c.colours[i]) << i;
      EXPECT_EQ(cell.bold, (c.attr & 3) == kTextBold) << i;
    }
    EXPECT_FALSE(ReadCell(10 + static_cast<int>(c.chars.size()), 40).present);
  }
}

TEST_F(TextTest, DoubleByteCharactersTakeTwoColumnsAndALoneLeadByteEnds) {
  DrawTextAt(0, 0, "\x82\xa0" "A\x82", 0, 7);  // あ A and a lone lead byte
  EXPECT_EQ(ReadCell(0, 0).cp, U'\u3042');
  EXPECT_FALSE(ReadCell(1, 0).present);
  EXPECT_EQ(ReadCell(2, 0).cp, U'A');
  EXPECT_FALSE(ReadCell(3, 0).present);
  // Half-width kana are single bytes.
  FillBoth(5);
  DrawTextAt(0, 20, "\xb1\xb2", 0, 7);
  EXPECT_EQ(ReadCell(0, 20).cp, U'\uFF71');
  EXPECT_EQ(ReadCell(1, 20).cp, U'\uFF72');
}

struct AttrCase {
  TextAttr attr;
  bool bold, shadow;
};

TEST_F(TextTest, AttributesSelectBoldAndShadow) {
  const AttrCase cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, false, false},
                            {8, false, true},  {9, true, true},  {10, false, true}};
  for (const AttrCase& c : cases) {
    SCOPED_TRACE(c.attr);
    FillBoth(5);
    DrawTextAt(0, 10, "A\x82\xa0", c.attr, 12);
    for (int col : {0, 1}) {
      Cell cell = ReadCell(col, 10);
      ASSERT_TRUE(cell.present);
      EXPECT_EQ(cell.bold, c.bold);
      EXPECT_EQ(cell.shadow, c.shadow);
    }
    if (c.shadow) {
      EXPECT_EQ(At(1, 11), 0);  // (x + 1, y + 1)
    }
  }
}

TEST_F(TextTest, BracketsAndColonKeepTheNormalFont) {
  DrawTextAt(0, 0, "\x81\x69", 1, 12);  // （ with attr 1
  Cell c = ReadCell(0, 0);
  EXPECT_EQ(c.cp, U'\uFF08');
  EXPECT_FALSE(c.bold);
  EXPECT_FALSE(c.shadow);
  FillBoth(5);
  DrawTextAt(0, 0, "\x81\x69\x81\x46", 9, 12);  // （： with attr 9
  for (int col : {0, 2}) {
    c = ReadCell(col, 0);
    EXPECT_FALSE(c.bold);
    EXPECT_TRUE(c.shadow);
  }
  EXPECT_TRUE(IsNormalFontOnlyCode(0xEBA0));
  EXPECT_FALSE(IsNormalFontOnlyCode(0x817B));
}

TEST_F(TextTest, OutlinedCharacter) {
  DrawOutlinedChar(100, 100, 'A', false, 12, 1);
  Cell c = ReadAt(100, 100);
  EXPECT_TRUE(c.bold);
  EXPECT_EQ(c.colour, 12);
  EXPECT_EQ(At(101, 100), 1);
  EXPECT_EQ(At(101, 101), 1);
}

TEST_F(TextTest, LengthLimitedFormsCutAtTheirLimit) {
  DrawTextN(0, 0, "ABCDEF", 3, 0, 7);
  EXPECT_TRUE(ReadCell(2, 0).present);
  EXPECT_FALSE(ReadCell(3, 0).present);
  std::string longText(100, 'X');
  DrawTextN(0, 20, longText.c_str(), 200, 0, 7);
  EXPECT_TRUE(ReadCell(79, 20).present);
}

// ---------------------------------------------------------------------------
// Centring

TEST_F(TextTest, TheTwoCentringRules) {
  DrawTextCentredInWidth(0, 0, "ABC", 80, 10, 0, 7);
  EXPECT_EQ(ReadCell(4, 0).cp, U'A');
  EXPECT_FALSE(ReadCell(3, 0).present);
  DrawCentredLabel(0, 20, 10, "ABC", 0, 7, 0);
  EXPECT_EQ(ReadCell(3, 20).cp, U'A');
  MapDrawCentredText(0, 40, 10, "ABC  ", 0, 7);  // trailing blanks do not count
  EXPECT_EQ(ReadCell(3, 40).cp, U'A');
  // Not shorter than the width: not moved.
  DrawTextCentredInWidth(0, 60, "ABCD", 80, 3, 0, 7);
  EXPECT_EQ(ReadCell(0, 60).cp, U'A');
}

TEST_F(TextTest, BlankStringsAndBars) {
  auto before = Snapshot();
  DrawTextCentredInWidth(0, 0, "   ", 80, 10, 0, 7);
  DrawTextCentredInWidth(0, 0, "\x81\x40 ", 80, 10, 0, 7);
  EXPECT_TRUE(Same(before));
  DrawCentredLabel(0, 20, 10, "   ", 0, 7, 0);
  EXPECT_EQ(ReadCell(4, 20).cp, U' ');  // moved by (10 - 1) / 2
  EXPECT_FALSE(ReadCell(3, 20).present);

  FillBoth(5);
  DrawCentredLabelCopy(2, 100, 6, "AB", 0, 7, 1);
  EXPECT_EQ(At(16, 100), 1);
  EXPECT_EQ(At(63, 117), 1);
  EXPECT_EQ(At(64, 117), 5);
  EXPECT_EQ(At(16, 118), 5);
  EXPECT_EQ(ReadCell(4, 101).cp, U'A');
  FillBoth(5);
  MapDrawCentredTextCopy(0, 0, 4, "", 0, 7, 2);  // the bar only
  EXPECT_EQ(At(0, 0), 2);
}

TEST_F(TextTest, VisibleWidth) {
  EXPECT_EQ(VisibleTextWidth(""), 0);
  EXPECT_EQ(VisibleTextWidth("   "), 1);
  EXPECT_EQ(VisibleTextWidth("AB \x81\x40 "), 2);
  // A character whose trail byte is 0x81, then '@': not a blank.
  EXPECT_EQ(VisibleTextWidth("\x88\x81@"), 3);
  std::string big(300, 'Z');
  EXPECT_EQ(VisibleTextWidth(big.c_str()), 256);
}

// ---------------------------------------------------------------------------
// Numbers

TEST_F(TextTest, NumberFieldsAndTemplates) {
  auto before = Snapshot();
  DrawNumberField(0, 0, 1000, 3, 0, 7);
  EXPECT_TRUE(Same(before));
  DrawNumberField(0, 0, 0, 3, 0, 7);
  EXPECT_EQ(ReadCell(0, 0).cp, U' ');
  EXPECT_EQ(ReadCell(1, 0).cp, U' ');
  EXPECT_EQ(ReadCell(2, 0).cp, U'0');
  DrawNumber(0, 20, 12345, 3, 0, 7);
  EXPECT_EQ(ReadCell(0, 20).cp, U'3');
  EXPECT_EQ(ReadCell(2, 20).cp, U'5');
  EXPECT_FALSE(ReadCell(3, 20).present);
  DrawNumberPlain(0, 40, -42, 0, 7);
  EXPECT_EQ(ReadCell(0, 40).cp, U'-');
  EXPECT_EQ(ReadCell(2, 40).cp, U'2');
  DrawWideNumber(0, 60, 5, 3, 0, 7);
  EXPECT_EQ(ReadCell(0, 60).cp, U'\u3000');
  EXPECT_EQ(ReadCell(4, 60).cp, U'\uFF15');
  DrawWideNumberLong(0, 80, 1234567, 3, 0, 7);
  EXPECT_EQ(ReadCell(0, 80).cp, U'\uFF15');

  char buf[8] = "xxxxxxx";
  FormatNumberPadded(buf, 4, 70000);  // as 16 bits: 4464
  EXPECT_EQ(std::string(buf, 4), "4464");
  FormatNumberPadded(buf, 0, 5);
  EXPECT_EQ(buf[0], '4');
  FormatNumberPaddedLong(buf, 3, 7);
  EXPECT_EQ(std::string(buf, 3), "  7");

  char out[81];
  FillNumberTemplate(out, "00/00", 3, 12, 0, 0);
  EXPECT_STREQ(out, " 3/12");
  FillNumberTemplate(out, "X000Y0", 1234, 9, 0, 0);
  EXPECT_STREQ(out, "X234Y9");
}

TEST_F(TextTest, GradeLetters) {
  EXPECT_EQ(GradeLetterCode(0), 0x8265);   // Ｆ
  EXPECT_EQ(GradeLetterCode(49), 0x8265);
  EXPECT_EQ(GradeLetterCode(50), 0x8264);  // Ｅ
  EXPECT_EQ(GradeLetterCode(250), 0x8260); // Ａ
  MapDrawGradeLetter(0, 0, 250);
  Cell c = ReadCell(0, 0);
  EXPECT_EQ(c.cp, U'\uFF21');
  EXPECT_EQ(c.colour, 15);
  EXPECT_TRUE(c.bold && c.shadow);
  DrawGradeLetter(4, 0, 49, 3);
  c = ReadCell(4, 0);
  EXPECT_EQ(c.cp, U'\uFF26');
  EXPECT_TRUE(c.bold && !c.shadow);
}

// ---------------------------------------------------------------------------
// Kana

TEST_F(TextTest, PackVoicedKana) {
  uint8_t a[] = {182, 222, 193, 222, 207, 222, 202, 223, 'A', 0};  // ｶﾞ ﾁﾞ ﾏﾞ ﾊﾟ A
  EXPECT_EQ(PackVoicedKana(AsKana(a)), 6);
  const uint8_t want[] = {230, 241, 207, 222, 246, 'A', 0};
  EXPECT_EQ(std::memcmp(a, want, sizeof want), 0);

  // Every voiced code packs from its base kana and mark.
  for (int code = 229; code <= 254; ++code) {
    uint8_t base = 0, mark = 0;
    ASSERT_TRUE(SplitVoicedKana(static_cast<uint8_t>(code), &base, &mark));
    uint8_t t[] = {base, mark, 0};
    EXPECT_EQ(PackVoicedKana(AsKana(t)), 1) << code;
    EXPECT_EQ(t[0], code);
  }
  EXPECT_FALSE(SplitVoicedKana(228, nullptr, nullptr));

  // No terminator within 128 bytes: the text ends inside them.
  uint8_t big[140];
  std::memset(big, 'K', sizeof big);
  EXPECT_EQ(PackVoicedKana(AsKana(big)), 127);
  EXPECT_EQ(big[127], 0);
  EXPECT_EQ(big[128], 'K');
}

TEST_F(TextTest, KanaTextDrawsMarksInTheRightHalf) {
  const uint8_t t[] = {246, 'A', 229, 0};  // ﾊﾟ A ｳﾞ
  DrawKanaText(3, 50, AsKana(t), 0, 12);
  EXPECT_EQ(ReadCell(3, 50).cp, U'\uFF8A');
  EXPECT_EQ(ReadAt(28, 50).cp, U'\uFF9F');
  EXPECT_EQ(ReadCell(4, 50).cp, U'A');
  EXPECT_EQ(ReadCell(5, 50).cp, U'\uFF73');
  EXPECT_EQ(ReadAt(44, 50).cp, U'\uFF9E');

  // Kana codes that are Shift-JIS lead bytes are still one column each.
  FillBoth(5);
  const uint8_t lead[] = {0xE6, 0xE7, 0};  // ｶﾞ ｷﾞ
  DrawKanaTextN(0, 0, AsKana(lead), 1, 0, 12);
  EXPECT_EQ(ReadCell(0, 0).cp, U'\uFF76');
  EXPECT_FALSE(ReadCell(1, 0).present);

  FillBoth(5);
  const uint8_t padded[] = {'A', 'B', ' ', ' ', 0};
  DrawKanaTextCentred(0, 0, AsKana(padded), 80, 10, 0, 12);
  EXPECT_EQ(ReadCell(4, 0).cp, U'A');  // last index 1: (10 - 1) / 2
}

// ---------------------------------------------------------------------------
// Small font

TEST_F(TextTest, SmallFontDrawsItsGlyphsOnly) {
  for (int c = 32; c < 128; ++c) EXPECT_NE(SmallFontGlyph(static_cast<uint8_t>(c)), nullptr) << c;
  for (int c = 161; c < 256; ++c) EXPECT_NE(SmallFontGlyph(static_cast<uint8_t>(c)), nullptr) << c;
  EXPECT_EQ(SmallFontGlyph(10), nullptr);
  EXPECT_EQ(SmallFontGlyph(130), nullptr);
  // A voiced kana is its base kana with a mark.
  EXPECT_NE(std::memcmp(SmallFontGlyph(230), SmallFontGlyph(182), 8), 0);

  DrawSmallChar(100, 100, 'A', 9);
  const uint8_t* g = SmallFontGlyph('A');
  for (int r = 0; r < 8; ++r)
    for (int b = 0; b < 8; ++b) EXPECT_EQ(At(100 + b, 100 + r), ((g[r] >> (7 - b)) & 1) ? 9 : 5);
  auto before = Snapshot();
  DrawSmallChar(0, 0, 7, 9);
  EXPECT_TRUE(Same(before));

  FillBoth(5);
  DrawSmallNumber(568, 0, -5, 3, 9);
  auto nonBackground = [](int x0) {
    int n = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = x0; x < x0 + 8; ++x) n += At(x, y) != 5;
    return n;
  };
  EXPECT_EQ(nonBackground(568), 0);
  EXPECT_GT(nonBackground(576), 0);  // '-'
  EXPECT_GT(nonBackground(584), 0);  // '5'
}

// ---------------------------------------------------------------------------
// The real font

TEST_F(TextTest, RealFontPutsOnlyTheTextColoursIntoThePage) {
  if (!CreateFreeTypeGameFonts()) GTEST_SKIP() << "no gothic font installed";
  EXPECT_EQ(SjisToUnicode(0x8ABF, true), U'\u6F22');  // 漢
  EXPECT_EQ(SjisToUnicode(0xB1, false), U'\uFF71');
  EXPECT_EQ(SjisToUnicode(0xEBA0, true), 0u);  // unassigned: no glyph
  const char* text = "\x8a\xbf\x8e\x9a\x83\x65\x83\x58\x83\x67 ABC \xb1\xb2\xb3 \x81\x69\x81\x46";
  DrawTextAt(0, 0, text, 0, 12);
  DrawTextAt(0, 20, text, 1, 12);
  DrawTextAt(0, 40, text, 9, 12);
  DrawOutlinedChar(8, 60, 0x8ABF, true, 12, 1);
  int lit = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < kPageWidth; ++x) {
      int c = At(x, y);
      ASSERT_TRUE(c == 5 || c == 12 || c == 0 || (y >= 60 && c == 1)) << x << "," << y << ": " << c;
      lit += c == 12;
    }
  EXPECT_GT(lit, 200);
  // A full-width glyph reaches into its second column; a half-width one not.
  int right = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 8; x < 16; ++x) right += At(x, y) == 12;
  EXPECT_GT(right, 0);
  // Bold has more pixels than normal.
  int normal = 0, bold = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) normal += At(x, y) == 12, bold += At(x, y + 20) == 12;
  EXPECT_GT(bold, normal);
}

// The face reaches one row further than its ascent and descent round to:
// the cell keeps the lowest rows (the underscore of a folder path such as
// "save_games", the tails of j, y and the comma) as well as the top of
// the tallest glyphs.
TEST_F(TextTest, RealFontKeepsTheLowestAndTheTopRowsInsideTheCell) {
  if (!CreateFreeTypeGameFonts()) GTEST_SKIP() << "no gothic font installed";
  // Rows 0 to 15 of the cell at column c, row 0: which are lit.
  auto rowsLit = [](int column) {
    std::set<int> rows;
    for (int y = 0; y < 16; ++y)
      for (int x = 8 * column; x < 8 * column + 8; ++x)
        if (At(x, y) == 12) rows.insert(y);
    return rows;
  };
  DrawTextAt(0, 0, "_|jy,a", kTextPlain, 12);
  for (int y = 16; y < 20; ++y)
    for (int x = 0; x < 8 * 6; ++x) ASSERT_EQ(At(x, y), 5) << "nothing below the cell: " << x << "," << y;
  const std::set<int> under = rowsLit(0), bar = rowsLit(1), a = rowsLit(5);
  ASSERT_FALSE(under.empty()) << "the underscore is drawn";
  EXPECT_EQ(bar.size(), 16u) << "the bar runs from the top row to the lowest";
  ASSERT_FALSE(a.empty());
  EXPECT_GT(*under.begin(), *a.rbegin()) << "the underscore lies below the letters' baseline";
  for (int column : {2, 3, 4}) {
    SCOPED_TRACE(column);
    const std::set<int> tail = rowsLit(column);
    ASSERT_FALSE(tail.empty());
    EXPECT_GT(*tail.rbegin(), *a.rbegin()) << "the tail reaches below the baseline";
    EXPECT_EQ(*tail.rbegin(), *under.rbegin()) << "the tails end on the underscore's row";
  }
}

}  // namespace
}  // namespace dz::test
