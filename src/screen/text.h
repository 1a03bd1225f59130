// Text output into the drawing page: Shift-JIS strings in the normal and
// bold game fonts with caret colour switches, shadows and outlines; the
// game's single-byte kana code with voiced kana; the 8 x 8 small font;
// number fields, templates and grade letters.
//
// Positions are a text column (8 pixels) and a pixel row. A single byte is
// one column, a double-byte character two. Only the text colour (and the
// shadow or outline colour) ever lands in the page: glyphs are one-bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dz {

// TextAttr: low two bits exactly 1 -> bold; value 2 or bit 3 -> black
// shadow at (x+1,y+1), (x+1,y), (x,y+1) before the character.
using TextAttr = int;
constexpr TextAttr kTextPlain = 0;
constexpr TextAttr kTextBold = 1;
constexpr TextAttr kTextShadow = 2;
constexpr TextAttr kTextShadowBit = 8;
constexpr TextAttr kTextBoldShadow = 9;
// Or'ed into an attribute: the text is drawn as it stands, a caret
// included. Names a player typed (corps, user, unit) carry it, so that a
// caret in them never switches the colour.
constexpr TextAttr kTextAsTyped = 0x100;

inline bool IsSjisLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// Codes always drawn in the normal font (only attr bit 3 kept): the
// full-width colon, the brackets and quotes 0x8165-0x817A, 0xEB9F-0xEBB4.
bool IsNormalFontOnlyCode(uint16_t code);

// ---------------------------------------------------------------------------
// Core (strings are Shift-JIS bytes, zero-terminated)

void DrawTextAt(int column, int y, const char* text, TextAttr attr, int colour);
// code: a single byte, or lead byte << 8 | trail byte when isDouble.
void DrawCharAtPixel(uint16_t code, int x, int y, bool isDouble, TextAttr attr, int colour);
void DrawCharAtColumn(int column, int y, uint16_t code, bool isDouble, TextAttr attr, int colour);
// Bold, no shadow: outline colour at (x+1,y+1), (x+1,y), (x,y+1), then colour.
void DrawOutlinedChar(int x, int y, uint16_t code, bool isDouble, int colour, int outlineColour);
void DrawTextN(int column, int y, const char* text, int n, TextAttr attr, int colour);
void DrawTextCentredInWidth(int column, int y, const char* text, int n, int width, TextAttr attr,
                            int colour);
// Length up to 256 less trailing half- and full-width blanks; 0 for an
// empty string, 1 for a string of blanks only.
int VisibleTextWidth(const char* text);

// Centred labels. The copying forms cut the text at 80 bytes. A bar colour
// other than 0 fills width columns x 18 rows first and moves the text down
// by one row.
void MapDrawCentredText(int column, int y, int width, const char* text, TextAttr attr, int colour);
void MapDrawCentredTextCopy(int column, int y, int width, const char* text, TextAttr attr,
                            int colour, int barColour);
void DrawCentredLabel(int column, int y, int width, const char* text, TextAttr attr, int colour,
                      int barColour);
void DrawCentredLabelCopy(int column, int y, int width, const char* text, TextAttr attr,
                          int colour, int barColour);

// ---------------------------------------------------------------------------
// The game's single-byte kana code. Bytes below 229 are Shift-JIS single
// bytes (ASCII, half-width kana 161-223); 229-255 are half-width kana with
// a voicing mark. Its codes overlap Shift-JIS lead bytes, so kana texts have
// a type of their own and never pass through DrawTextAt.
enum class KanaCharCode : uint8_t {};

constexpr uint8_t kKanaDakuten = 222;     // half-width voiced mark
constexpr uint8_t kKanaHandakuten = 223;  // half-width semi-voiced mark
constexpr uint8_t kKanaFirstVoiced = 229;

inline KanaCharCode* AsKana(uint8_t* bytes) { return reinterpret_cast<KanaCharCode*>(bytes); }
inline const KanaCharCode* AsKana(const uint8_t* bytes) {
  return reinterpret_cast<const KanaCharCode*>(bytes);
}
inline const KanaCharCode* AsKana(const char* bytes) {
  return reinterpret_cast<const KanaCharCode*>(bytes);
}
inline uint8_t KanaByte(KanaCharCode c) { return static_cast<uint8_t>(c); }

// Base kana and mark of a voiced code 229-255 (false for other codes).
bool SplitVoicedKana(uint8_t code, uint8_t* base, uint8_t* mark);
// The code of (kana, mark) when the pair is one of the 26 voiced kana, else 0.
uint8_t VoicedKanaCode(uint8_t kana, uint8_t mark);

void DrawKanaText(int column, int y, const KanaCharCode* text, TextAttr attr, int colour);
void DrawKanaTextN(int column, int y, const KanaCharCode* text, int n, TextAttr attr, int colour);
void DrawKanaTextCentred(int column, int y, const KanaCharCode* text, int n, int width,
                         TextAttr attr, int colour);
// Packs typed kana + voicing mark pairs into single codes, in place,
// reading at most 128 bytes. Returns the new length. The result is always
// terminated within the bytes read (a text of 128 bytes without a
// terminator gets one at its last byte).
int PackVoicedKana(KanaCharCode* buffer);

// ---------------------------------------------------------------------------
// Small font (8 x 8, transparent)

// The 8 bytes of a glyph (row from the top, bit 7 leftmost), or nullptr for
// codes without a glyph (below 32, 128-160).
const uint8_t* SmallFontGlyph(uint8_t code);
void DrawSmallChar(int x, int y, uint8_t code, int colour);
void DrawSmallText(int x, int y, const char* text, int colour);
// Signed 16-bit value, right-aligned and blank-padded in 1 to 7 characters.
void DrawSmallNumber(int x, int y, int value, int width, int colour);

// ---------------------------------------------------------------------------
// Numbers

void DrawNumberField(int column, int y, uint32_t value, int width, TextAttr attr, int colour);
void DrawNumber(int column, int y, int value, int width, TextAttr attr, int colour);
void DrawNumberPlain(int column, int y, int value, TextAttr attr, int colour);
void DrawWideNumber(int column, int y, int value, int places, TextAttr attr, int colour);
void DrawWideNumberLong(int column, int y, int32_t value, int places, TextAttr attr, int colour);
void MapDrawGradeLetter(int column, int y, int experience);
void DrawGradeLetter(int column, int y, int experience, int colour);
// Shift-JIS code of the grade letter ('Ｆ' minus experience / 50).
uint16_t GradeLetterCode(int experience);

// ---------------------------------------------------------------------------
// Text building

// value as unsigned 16-bit, right-aligned in n characters, blank-padded, no
// terminator; only its last n digits when longer.
void FormatNumberPadded(char* buffer, int n, int value);
void FormatNumberPaddedLong(char* buffer, int n, int32_t value);
// Copies the template (at most 80 bytes with its terminator) and fills each
// run of '0' from the left with the next value in the run's width.
// destination holds at least 81 bytes.
void FillNumberTemplate(char* destination, const char* templ, int value1, int value2, int value3,
                        int value4);

}  // namespace dz
