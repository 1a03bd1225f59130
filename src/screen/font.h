// The two game fonts (normal and bold): Shift-JIS codes to one-bit glyphs,
// through CP932 to Unicode and the glyph rasteriser, with a cache of every
// glyph rendered so far.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/glyph.h"

namespace dz {

// The Unicode character of a Shift-JIS code (a single byte, or lead << 8 |
// trail), 0 when CP932 has none.
char32_t SjisToUnicode(uint16_t code, bool isDouble);

// Creates the game fonts from the gothic face (FreeType). Registered with
// the shell as its font creator; false when no font file can be opened.
bool CreateFreeTypeGameFonts();
// Installs another rasteriser (tests); clears the glyph cache.
void SetGameFontRasterizer(std::unique_ptr<GlyphRasterizer> rasterizer);
bool GameFontsReady();

// The cached glyph of a code; an empty glyph when it has none. Creates the
// FreeType fonts on first use when none have been installed.
const GlyphBits& GameGlyph(uint16_t code, bool isDouble, bool bold);

// Double-byte codes: lead 0x81-0x9F and 0xE0-0xFC (60 leads) x 256 trails.
constexpr int kFontLeadCount = 60;

struct CachedGlyph {
  GlyphBits bits;
  bool ready = false;
};

// The fonts' rasteriser, glyph cache and code conversion.
struct FontState {
  std::unique_ptr<GlyphRasterizer> rasterizer;
  bool triedDefault = false;
  CachedGlyph single[2][256];
  std::vector<CachedGlyph> wide[2];
  iconv_t sjisToUnicode{};
  bool sjisToUnicodeOpen = false;
  FontState() = default;
  FontState(const FontState&) = delete;
  FontState& operator=(const FontState&) = delete;
  ~FontState() {
    if (sjisToUnicodeOpen && sjisToUnicode != reinterpret_cast<iconv_t>(-1)) iconv_close(sjisToUnicode);
  }
  void ClearCache() {
    for (auto& f : single)
      for (auto& g : f) g.ready = false;
    for (auto& w : wide) w.assign(static_cast<size_t>(kFontLeadCount) * 256, CachedGlyph{});
  }
};

}  // namespace dz
