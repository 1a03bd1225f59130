/*
 * Supplies glyph bitmaps for single and double-byte CP932 codes, drawing each one on first use and
 * caching it by weight. GameGlyph finds the cache slot, converts the code to Unicode and lets the
 * rasterizer fill it. The rasterizer, converter and caches share one FontState.
 */
#include "screen/font.h"

#include "screen/screen_parts.h"

#include <iconv.h>

#include <cstring>
#include <vector>

#include "shell/fonts.h"

namespace dz {

namespace {

constexpr int kLeadCount = kFontLeadCount;
inline int LeadIndex(uint8_t lead) {
  // The two lead ranges are packed together: 0x81 to 0x9F give 0 to 30, and 0xE0 to 0xFC give 31
  // to 59.
  if (lead >= 0x81 && lead <= 0x9F) return lead - 0x81;
  if (lead >= 0xE0 && lead <= 0xFC) return lead - 0xE0 + 31;
  return -1;
}

FontState& Fonts() { return ScreenPart().fonts; }

const GlyphBits kEmpty{};

}  // namespace

char32_t SjisToUnicode(uint16_t code, bool isDouble) {
  FontState& f = Fonts();
  if (!f.sjisToUnicodeOpen) {
    f.sjisToUnicode = iconv_open("UTF-32LE", "CP932");
    // Set even when opening fails, so a failed open is not tried again.
    f.sjisToUnicodeOpen = true;
  }
  iconv_t cd = f.sjisToUnicode;
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[2];
  size_t inLen;
  if (isDouble) {
    in[0] = static_cast<char>(code >> 8);
    in[1] = static_cast<char>(code & 0xFF);
    inLen = 2;
  } else {
    in[0] = static_cast<char>(code & 0xFF);
    inLen = 1;
  }
  unsigned char out[8] = {};
  char* ip = in;
  char* op = reinterpret_cast<char*>(out);
  size_t outLen = sizeof out;
  // Resets the converter, so an earlier failed conversion cannot affect this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  size_t r = iconv(cd, &ip, &inLen, &op, &outLen);
  // Accepts only a full conversion to one 4-byte code point.
  if (r == static_cast<size_t>(-1) || inLen != 0 || sizeof out - outLen != 4) return 0;
  return static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
}

bool CreateFreeTypeGameFonts() {
  FontState& s = Fonts();
  // Set before the search, so GameGlyph does not repeat a failed one for each glyph.
  s.triedDefault = true;
  std::string path = FindGameFontFile();
  if (path.empty()) return false;
  auto r = OpenFreeTypeRasterizer(path);
  if (!r) return false;
  s.rasterizer = std::move(r);
  s.ClearCache();
  return true;
}

void SetGameFontRasterizer(std::unique_ptr<GlyphRasterizer> rasterizer) {
  FontState& s = Fonts();
  s.rasterizer = std::move(rasterizer);
  // Even a null rasterizer counts as a choice and keeps the default from loading.
  s.triedDefault = true;
  s.ClearCache();
}

bool GameFontsReady() { return Fonts().rasterizer != nullptr; }

const GlyphBits& GameGlyph(uint16_t code, bool isDouble, bool bold) {
  FontState& s = Fonts();
  if (!s.rasterizer && !s.triedDefault) CreateFreeTypeGameFonts();
  if (!s.rasterizer) return kEmpty;
  CachedGlyph* g;
  if (isDouble) {
    int li = LeadIndex(static_cast<uint8_t>(code >> 8));
    if (li < 0) return kEmpty;
    if (s.wide[bold].empty()) s.wide[bold].assign(static_cast<size_t>(kLeadCount) * 256, CachedGlyph{});
    // For 0x82A0 the lead index is 1, so the slot is 256 + 0xA0 = 416.
    g = &s.wide[bold][static_cast<size_t>(li) * 256 + (code & 0xFF)];
  } else {
    g = &s.single[bold][code & 0xFF];
  }
  if (!g->ready) {
    // Set before drawing, so codes without a glyph are cached as blanks too.
    g->ready = true;
    g->bits = GlyphBits{};
    char32_t cp = SjisToUnicode(code, isDouble);
    // Control codes and unassigned codes have no glyph.
    if (cp >= 0x20 && cp != 0x7F) s.rasterizer->Render(cp, bold, g->bits);
  }
  return g->bits;
}

}  // namespace dz
