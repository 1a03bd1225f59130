/*
 * Turns byte strings, numbers and single codes into one-bit glyphs and writes their set bits into
 * the current drawing page. Labels, limited texts and number fields are first built or trimmed in
 * a short local buffer, then passed to DrawTextAt or, for kana, DrawKanaText. Those two split the
 * bytes into codes, and DrawGlyphAt fetches each glyph and hands it to BlitGlyph, which clips it.
 * The small font goes its own way through WritePixel. No state is kept here between calls: the
 * result depends on which page is selected for drawing, and a redraw is requested once something
 * has been drawn.
 */
#include "screen/text.h"

#include <cstdio>
#include <cstring>

#include "screen/font.h"
#include "screen/raster.h"
#include "shell/pages.h"

namespace dz {

namespace {

// Longest text a local copy holds. Buffers filled by CopyLimited need one byte more, for the
// terminator.
constexpr int kCopyLimit = 80;

// Writes the set bits of a glyph in one colour, clipped to the page.
void BlitGlyph(const GlyphBits& g, int x, int y, int colour) {
  // The page is fetched once for the whole glyph and the colour converted once, because the fast
  // path below stores page bytes directly instead of calling WritePixel.
  ScreenPage& pg = Pages().DrawPage();
  uint8_t v = GameColourToPalette(colour & 15);
  // When the whole 16 x 16 cell lies on the page, the tests per row and per pixel are skipped. A
  // glyph at x = 624 is still inside (624 + 16 = 640); at x = 625 each column is tested.
  bool inside = x >= 0 && x + 16 <= kPageWidth && y >= 0 && y + 16 <= kPageHeight;
  for (int r = 0; r < 16; ++r) {
    unsigned bits = g.rows[r];
    // Besides saving time, this keeps a blank row off the page from being noted as a clipped
    // write.
    if (!bits) continue;
    int yy = y + r;
    if (!inside && (yy < 0 || yy >= kPageHeight)) {
      WritePixel(-1, -1, 0);  // notes the clipped write
      continue;
    }
    uint8_t* row = pg.Row(yy);
    while (bits) {
      // The row sits in the low 16 bits of a 32-bit word, hence the minus 16: bits 0x8000 gives 16
      // - 16 = column 0. The count is undefined for zero, which the loop condition rules out.
      int c = __builtin_clz(bits) - 16;  // 0 = leftmost
      bits &= ~(0x8000u >> c);
      int xx = x + c;
      if (inside || (xx >= 0 && xx < kPageWidth))
        row[xx] = v;
      else
        WritePixel(xx, yy, colour);  // clipped (and noted)
    }
  }
}

// Attributes 1 and 9 are bold; 3 is not, since both low bits are compared.
inline bool Bold(TextAttr a) { return (a & 3) == 1; }
// The test for 2 compares the whole value, so another bit set beside it would hide the shadow.
// DrawTextAt therefore strips kTextAsTyped first.
inline bool Shadowed(TextAttr a) { return a == 2 || (a & 8) != 0; }

// Shared by the string and single-character routines. It requests no redraw, which lets a string
// ask for one after its last character.
void DrawGlyphAt(uint16_t code, bool isDouble, int x, int y, bool bold, bool shadow, int colour) {
  const GlyphBits& g = GameGlyph(code, isDouble, bold);
  if (g.Empty()) return;
  // The shadow goes first, so that the character's own pixels overwrite it where they overlap.
  if (shadow) {
    BlitGlyph(g, x + 1, y + 1, 0);
    BlitGlyph(g, x + 1, y, 0);
    BlitGlyph(g, x, y + 1, 0);
  }
  BlitGlyph(g, x, y, colour);
}

// Copies at most n (at most 80) bytes, stopping at the terminator.
void CopyLimited(char* dst, const char* src, int n) {
  // A negative n passes through, and the result is then an empty string.
  if (n > kCopyLimit) n = kCopyLimit;
  int i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
}

// Length of text without its trailing half- and full-width blanks, scanning
// forward by characters so that a trail byte is never taken for a blank.
int TrimmedLength(const char* t, int limit, bool fullWidthBlanks) {
  // end is the length up to the last character that is not blank, so blanks inside the text count
  // once something follows them. For "A B" and two spaces it ends at 3.
  int end = 0;
  int i = 0;
  const uint8_t* u = reinterpret_cast<const uint8_t*>(t);
  while (i < limit && u[i]) {
    if (fullWidthBlanks && IsSjisLeadByte(u[i])) {
      // Half a character, as a cut at a byte limit can leave, counts as visible and takes one
      // byte.
      if (i + 1 >= limit || !u[i + 1]) {  // lone lead byte
        end = i + 1;
        ++i;
        continue;
      }
      // 0x8140 is the full-width blank.
      if (!(u[i] == 0x81 && u[i + 1] == 0x40)) end = i + 2;
      i += 2;
    } else {
      if (u[i] != 0x20) end = i + 1;
      ++i;
    }
  }
  return end;
}

}  // namespace

bool IsNormalFontOnlyCode(uint16_t code) {
  return code == 0x8146 || (code >= 0x8165 && code <= 0x817A) || (code >= 0xEB9F && code <= 0xEBB4);
}

void DrawCharAtPixel(uint16_t code, int x, int y, bool isDouble, TextAttr attr, int colour) {
  // Drops bold and the value 2 shadow, keeping only the shadow asked for by bit 3.
  if (isDouble && IsNormalFontOnlyCode(code)) attr &= 8;
  DrawGlyphAt(code, isDouble, x, y, Bold(attr), Shadowed(attr), colour & 15);
  RequestRedraw();
}

void DrawCharAtColumn(int column, int y, uint16_t code, bool isDouble, TextAttr attr, int colour) {
  DrawCharAtPixel(code, 8 * column, y, isDouble, attr, colour);
}

// Uses the same three offsets as the shadow, but in a colour of the caller's choice, and takes the
// bold glyph whatever the text attribute elsewhere.
void DrawOutlinedChar(int x, int y, uint16_t code, bool isDouble, int colour, int outlineColour) {
  const GlyphBits& g = GameGlyph(code, isDouble, true);
  if (!g.Empty()) {
    BlitGlyph(g, x + 1, y + 1, outlineColour);
    BlitGlyph(g, x + 1, y, outlineColour);
    BlitGlyph(g, x, y + 1, outlineColour);
    BlitGlyph(g, x, y, colour);
  }
  RequestRedraw();
}

void DrawTextAt(int column, int y, const char* text, TextAttr attr, int colour) {
  if (!text || !*text) return;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  const bool colourCodes = (attr & kTextAsTyped) == 0;
  attr &= ~kTextAsTyped;
  int col = column;
  bool drew = false;
  while (*p) {
    // The loop steps by whole characters, so a trail byte equal to the caret (0x5E) never gets
    // here. The codes '0' to '?' select colours 0 to 15, take no column and hold until the next
    // switch. The character right after a switch is drawn without another caret test, so a second
    // caret there appears as a glyph.
    if (colourCodes && *p == '^') {
      if (p[1] == 0) break;
      colour = (p[1] - 48) & 15;
      p += 2;
      if (*p == 0) break;
    }
    if (IsSjisLeadByte(*p)) {
      // A lone lead byte at the end has no character: stop there.
      if (p[1] == 0) break;
      uint16_t code = static_cast<uint16_t>(p[0] << 8 | p[1]);
      // The reduced attribute is a local copy: the next character gets the full attribute again.
      TextAttr a = IsNormalFontOnlyCode(code) ? (attr & 8) : attr;
      DrawGlyphAt(code, true, 8 * col, y, Bold(a), Shadowed(a), colour & 15);
      col += 2;
      p += 2;
    } else {
      DrawGlyphAt(*p, false, 8 * col, y, Bold(attr), Shadowed(attr), colour & 15);
      col += 1;
      p += 1;
    }
    drew = true;
  }
  if (drew) RequestRedraw();
}

void DrawTextN(int column, int y, const char* text, int n, TextAttr attr, int colour) {
  char buf[kCopyLimit + 1];
  CopyLimited(buf, text, n);
  DrawTextAt(column, y, buf, attr, colour);
}

void DrawTextCentredInWidth(int column, int y, const char* text, int n, int width, TextAttr attr,
                            int colour) {
  char buf[kCopyLimit + 1];
  CopyLimited(buf, text, n);
  if (width != 0) {
    // One byte is one column in both widths of character, so the trimmed byte length serves
    // directly as a width in columns.
    int len = TrimmedLength(buf, kCopyLimit, true);
    buf[len] = 0;
    if (len == 0) return;
    int last = len - 1;
    // Using len - 1 rounds an odd remainder up: 5 bytes in width 10 move by (10 - 4) / 2 = 3
    // columns, where CentredLabel moves them by 2. Text wider than the field starts at its left
    // edge.
    if (last < width) column += (width - last) / 2;
  }
  DrawTextAt(column, y, buf, attr, colour);
}

int VisibleTextWidth(const char* text) {
  int n = 0;
  while (n < 256 && text[n]) ++n;
  if (n == 0) return 0;
  int len = TrimmedLength(text, n, true);
  // A text of blanks only still counts as one column, so CentredLabel goes on to draw it.
  return len == 0 ? 1 : len;
}

namespace {
void CentredLabel(int column, int y, int width, const char* text, TextAttr attr, int colour,
                  int barColour, bool copy) {
  char buf[kCopyLimit + 1];
  if (copy) {
    CopyLimited(buf, text, kCopyLimit);
    text = buf;
  }
  // The bar comes before the length test, so an empty label still paints its bar.
  if (barColour != 0) {
    FillRectCells(column, y, width, 18, barColour, kDrawSet);
    y += 1;
  }
  int len = VisibleTextWidth(text);
  if (len < 1) return;
  // An odd remainder rounds down, and text that fills or exceeds the width keeps the given column.
  if (len < width) column += (width - len) / 2;
  DrawTextAt(column, y, text, attr, colour);
}
}  // namespace

void MapDrawCentredText(int column, int y, int width, const char* text, TextAttr attr, int colour) {
  CentredLabel(column, y, width, text, attr, colour, 0, false);
}
void MapDrawCentredTextCopy(int column, int y, int width, const char* text, TextAttr attr,
                            int colour, int barColour) {
  CentredLabel(column, y, width, text, attr, colour, barColour, true);
}
void DrawCentredLabel(int column, int y, int width, const char* text, TextAttr attr, int colour,
                      int barColour) {
  CentredLabel(column, y, width, text, attr, colour, barColour, false);
}
void DrawCentredLabelCopy(int column, int y, int width, const char* text, TextAttr attr,
                          int colour, int barColour) {
  CentredLabel(column, y, width, text, attr, colour, barColour, true);
}

// ---------------------------------------------------------------------------
// Kana

bool SplitVoicedKana(uint8_t code, uint8_t* base, uint8_t* mark) {
  uint8_t b, m;
  if (code == 229) {
    b = 179;  // ｳ
    m = kKanaDakuten;
  } else if (code >= 230 && code <= 244) {
    // Codes 230 to 244 map to the consecutive kana 182 to 196, for example 230 - 48 = 182.
    b = static_cast<uint8_t>(code - 48);
    m = kKanaDakuten;
  } else if (code >= 245) {
    // From 245 on, codes come in pairs for one kana, odd voiced and even semi-voiced: 245 and 246
    // both give 202, 247 and 248 give 203.
    b = static_cast<uint8_t>(202 + (code - 245) / 2);
    m = (code & 1) ? kKanaDakuten : kKanaHandakuten;
  } else {
    return false;
  }
  if (base) *base = b;
  if (mark) *mark = m;
  return true;
}

uint8_t VoicedKanaCode(uint8_t kana, uint8_t mark) {
  // Searches by splitting each candidate, so the two directions cannot drift apart. Code 255 is
  // left out and is therefore never produced by packing.
  for (int c = 229; c <= 254; ++c) {
    uint8_t b, m;
    SplitVoicedKana(static_cast<uint8_t>(c), &b, &m);
    if (b == kana && m == mark) return static_cast<uint8_t>(c);
  }
  return 0;
}

void DrawKanaText(int column, int y, const KanaCharCode* text, TextAttr attr, int colour) {
  if (!text) return;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  bool drew = false;
  for (int col = column; *p; ++p, ++col) {
    uint8_t base, mark;
    if (SplitVoicedKana(*p, &base, &mark)) {
      // The mark sits half a column to the right, so a voiced kana still takes one column. The
      // base is drawn second and wins where the two overlap.
      DrawGlyphAt(mark, false, 8 * col + 4, y, Bold(attr), Shadowed(attr), colour & 15);
      DrawGlyphAt(base, false, 8 * col, y, Bold(attr), Shadowed(attr), colour & 15);
    } else {
      DrawGlyphAt(*p, false, 8 * col, y, Bold(attr), Shadowed(attr), colour & 15);
    }
    drew = true;
  }
  if (drew) RequestRedraw();
}

void DrawKanaTextN(int column, int y, const KanaCharCode* text, int n, TextAttr attr, int colour) {
  char buf[kCopyLimit + 1];
  CopyLimited(buf, reinterpret_cast<const char*>(text), n);
  DrawKanaText(column, y, AsKana(buf), attr, colour);
}

void DrawKanaTextCentred(int column, int y, const KanaCharCode* text, int n, int width,
                         TextAttr attr, int colour) {
  char buf[kCopyLimit + 1];
  CopyLimited(buf, reinterpret_cast<const char*>(text), n);
  if (width != 0) {
    // Full-width blanks are off here because kana codes from 229 up would be taken for lead bytes.
    int len = TrimmedLength(buf, kCopyLimit, false);
    buf[len] = 0;
    if (len == 0) return;
    int last = len - 1;
    if (last < width) column += (width - last) / 2;
  }
  DrawKanaText(column, y, AsKana(buf), attr, colour);
}

int PackVoicedKana(KanaCharCode* buffer) {
  uint8_t* b = reinterpret_cast<uint8_t*>(buffer);
  constexpr int kLimit = 128;
  // The write index never passes the read index, which makes packing in place possible. The bytes
  // 182, 222 become 230, and a mark that fits no kana before it is kept as a character.
  int r = 0, w = 0;
  while (r < kLimit) {
    uint8_t c = b[r];
    if (c == 0) {
      b[w] = 0;
      return w;
    }
    uint8_t code = 0;
    if (r + 1 < kLimit && (b[r + 1] == kKanaDakuten || b[r + 1] == kKanaHandakuten))
      code = VoicedKanaCode(c, b[r + 1]);
    if (code) {
      b[w++] = code;
      r += 2;
    } else {
      b[w++] = c;
      r += 1;
    }
  }
  // No terminator within the bytes read: end the text inside them.
  if (w >= kLimit) w = kLimit - 1;
  b[w] = 0;
  return w;
}

// ---------------------------------------------------------------------------
// Small font

void DrawSmallChar(int x, int y, uint8_t code, int colour) {
  const uint8_t* g = SmallFontGlyph(code);
  if (!g) return;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      if ((g[r] >> (7 - c)) & 1) WritePixel(x + c, y + r, colour & 15);
  RequestRedraw();
}

void DrawSmallText(int x, int y, const char* text, int colour) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  // A code without a glyph draws nothing but still advances 8 pixels.
  for (; *p; ++p, x += 8) DrawSmallChar(x, y, *p, colour);
}

void DrawSmallNumber(int x, int y, int value, int width, int colour) {
  if (width < 1) width = 1;
  if (width > 7) width = 7;
  char digits[16];
  // Only the low 16 bits count, as a signed number. With -5 in width 4 the text is two blanks and
  // "-5"; a number longer than the width is not cut and runs on to the right.
  std::snprintf(digits, sizeof digits, "%d", static_cast<int16_t>(value));
  int len = static_cast<int>(std::strlen(digits));
  char buf[16];
  int pad = width - len;
  if (pad < 0) pad = 0;
  std::memset(buf, ' ', static_cast<size_t>(pad));
  std::memcpy(buf + pad, digits, static_cast<size_t>(len) + 1);
  DrawSmallText(x, y, buf, colour);
}

// ---------------------------------------------------------------------------
// Numbers

void FormatNumberPadded(char* buffer, int n, int value) {
  // The cast wraps negative values: -1 prints as 65535.
  FormatNumberPaddedLong(buffer, n, static_cast<uint16_t>(value));
}

void FormatNumberPaddedLong(char* buffer, int n, int32_t value) {
  if (n <= 0) return;
  // Negative values show as 0.
  uint32_t v = value < 0 ? 0u : static_cast<uint32_t>(value);
  for (int i = n - 1; i >= 0; --i) {
    // Digits are set from the right, and the last place always gets one, so 0 shows as "0". In
    // three places 7 becomes two blanks and "7", and 1234 becomes "234".
    if (i == n - 1 || v != 0) {
      buffer[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    } else {
      buffer[i] = ' ';
    }
  }
}

void DrawNumberField(int column, int y, uint32_t value, int width, TextAttr attr, int colour) {
  if (width < 1) width = 1;
  // Nine digits keep the limit at 1000000000, within 32 bits, and let an accepted value fit the
  // signed conversion below.
  if (width > 9) width = 9;
  uint32_t limit = 1;
  for (int i = 0; i < width; ++i) limit *= 10;
  // A value too long for the field draws nothing, unlike DrawNumber, which shows its last digits:
  // 1000 in width 3 is left out here.
  if (value >= limit) return;
  char buf[16];
  FormatNumberPaddedLong(buf, width, static_cast<int32_t>(value));
  buf[width] = 0;
  DrawTextAt(column, y, buf, attr, colour);
}

void DrawNumber(int column, int y, int value, int width, TextAttr attr, int colour) {
  if (width < 1) width = 1;
  if (width > 10) width = 10;
  char buf[16];
  FormatNumberPaddedLong(buf, width, static_cast<uint16_t>(value));
  buf[width] = 0;
  DrawTextAt(column, y, buf, attr, colour);
}

void DrawNumberPlain(int column, int y, int value, TextAttr attr, int colour) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", value);
  // The cut keeps the leading characters, the sign included: -1234567 shows as -123456.
  buf[7] = 0;  // at most 7 characters
  DrawTextAt(column, y, buf, attr, colour);
}

namespace {
void WideNumber(int column, int y, uint32_t v, int places, int maxPlaces, TextAttr attr,
                int colour) {
  if (places < 1) places = 1;
  if (places > maxPlaces) places = maxPlaces;
  // Two bytes for each of at most 10 places, plus the terminator; callers must not pass a larger
  // maxPlaces.
  char buf[2 * 10 + 1];
  for (int i = places - 1; i >= 0; --i) {
    if (i == places - 1 || v != 0) {
      buf[2 * i] = static_cast<char>(0x82);
      // The full-width digits are the codes 0x824F to 0x8258, so 7 gives 0x8256. Leading places
      // get the full-width blank, which keeps the columns aligned.
      buf[2 * i + 1] = static_cast<char>(0x4F + v % 10);
      v /= 10;
    } else {
      buf[2 * i] = static_cast<char>(0x81);
      buf[2 * i + 1] = 0x40;
    }
  }
  buf[2 * places] = 0;
  DrawTextAt(column, y, buf, attr, colour);
}
}  // namespace

void DrawWideNumber(int column, int y, int value, int places, TextAttr attr, int colour) {
  WideNumber(column, y, static_cast<uint16_t>(value), places, 6, attr, colour);
}

void DrawWideNumberLong(int column, int y, int32_t value, int places, TextAttr attr, int colour) {
  WideNumber(column, y, value < 0 ? 0u : static_cast<uint32_t>(value), places, 10, attr, colour);
}

uint16_t GradeLetterCode(int experience) {
  int grade = experience / 50;
  if (grade < 0) grade = 0;
  // Letters run backwards from F as experience grows: 0 to 49 gives F, 120 gives 120 / 50 = 2 and
  // so D (0x8263), and 250 or more stays at A (0x8260).
  if (grade > 5) grade = 5;
  return static_cast<uint16_t>(0x8265 - grade);  // 'Ｆ' is 0x8265
}

void MapDrawGradeLetter(int column, int y, int experience) {
  // Attribute 9 is bold with shadow and colour 15 is fixed, while DrawGradeLetter is bold without
  // shadow in the caller's colour.
  DrawCharAtColumn(column, y, GradeLetterCode(experience), true, 9, 15);
}

void DrawGradeLetter(int column, int y, int experience, int colour) {
  DrawCharAtColumn(column, y, GradeLetterCode(experience), true, 1, colour);
}

void FillNumberTemplate(char* destination, const char* templ, int value1, int value2, int value3,
                        int value4) {
  CopyLimited(destination, templ, kCopyLimit);
  const int values[4] = {value1, value2, value3, value4};
  int used = 0;
  // Scanning by bytes is enough, because a Shift-JIS trail byte is never '0' (0x30). Runs beyond
  // the fourth keep their zeros.
  for (int i = 0; destination[i] && used < 4;) {
    if (destination[i] == '0') {
      int j = i;
      while (destination[j] == '0') ++j;
      // The template "00/000" with 5 and 120 becomes " 5/120". A value longer than its run loses
      // its leading digits.
      FormatNumberPadded(destination + i, j - i, values[used++]);
      // Continues behind the field just filled, so that a zero among its digits is not taken for
      // the next run.
      i = j;
    } else {
      ++i;
    }
  }
}

}  // namespace dz
