// The two game fonts (normal and bold): Shift-JIS codes to one-bit glyphs,
// through CP932 to Unicode and the glyph rasteriser, with a cache of every
// glyph rendered so far.
#pragma once

#include <cstdint>
#include <memory>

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

}  // namespace dz
