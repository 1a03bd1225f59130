// One-bit glyph rasterising for the game fonts: a Unicode character
// rendered monochrome (no anti-aliasing) into a 16 x 16 cell whose top row
// is the text row. The real implementation uses FreeType with a fixed
// Japanese gothic face; tests may supply their own rasteriser.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace dz {

// 16 rows from the top of the cell, bit 15 of each row the leftmost pixel.
struct GlyphBits {
  uint16_t rows[16] = {};
  bool Empty() const {
    for (uint16_t r : rows)
      if (r) return false;
    return true;
  }
};

class GlyphRasterizer {
 public:
  virtual ~GlyphRasterizer() = default;
  // Renders one character; bold is a synthetic emboldening of the face.
  // False (and empty bits) when the face has no glyph for it.
  virtual bool Render(char32_t codepoint, bool bold, GlyphBits& out) = 0;
};

// The font file: fontconfig's match for the gothic face, else the fixed
// path of the packaged font. Empty when neither exists.
std::string FindGameFontFile();
constexpr const char kGameFontFallbackPath[] = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr int kGameFontPixelSize = 16;

// A FreeType rasteriser for the file at 16 pixels; nullptr when the file
// cannot be opened as a font.
std::unique_ptr<GlyphRasterizer> OpenFreeTypeRasterizer(const std::string& path,
                                                        int pixelSize = kGameFontPixelSize);

}  // namespace dz
