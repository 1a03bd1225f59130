#include "platform/glyph.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <sys/stat.h>

#include <algorithm>

namespace dz {

namespace {

bool FileExists(const std::string& p) {
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Accepts fontconfig's answer only when it really is the gothic face
// (fontconfig always answers with some font).
std::string FontconfigMatch() {
  std::string result;
  if (!FcInit()) return result;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic"));
  if (!pat) return result;
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  if (match) {
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file &&
        FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family &&
        std::string(reinterpret_cast<const char*>(family)) == "IPAGothic")
      result = reinterpret_cast<const char*>(file);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return result;
}

class FreeTypeRasterizer final : public GlyphRasterizer {
 public:
  FreeTypeRasterizer(FT_Library lib, FT_Face face, int pixelSize)
      : lib_(lib), face_(face), pixelSize_(pixelSize) {
    // The baseline sits as far down as the face's descent still lets the
    // lowest pixels (the underscore, the tails of g, j, y and the comma)
    // fall inside the cell: the gothic face's ascent and descent come to
    // 17 pixels at 16, and a baseline at the ascent drops the last row.
    const int ascent = static_cast<int>((face_->size->metrics.ascender + 32) >> 6);
    const int descent = static_cast<int>((-face_->size->metrics.descender + 32) >> 6);
    baseline_ = std::min(ascent, pixelSize_ - std::max(descent, 0));
    if (baseline_ <= 0 || baseline_ > pixelSize_) baseline_ = pixelSize_ * 7 / 8;
  }
  ~FreeTypeRasterizer() override {
    FT_Done_Face(face_);
    FT_Done_FreeType(lib_);
  }

  bool Render(char32_t cp, bool bold, GlyphBits& out) override {
    out = GlyphBits{};
    FT_UInt index = FT_Get_Char_Index(face_, cp);
    if (index == 0) return false;
    // Embedded bitmaps are skipped so that the outline can be emboldened.
    if (FT_Load_Glyph(face_, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0) return false;
    FT_GlyphSlot slot = face_->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && bold)
      FT_Outline_EmboldenXY(&slot->outline, 64, 0);  // one pixel wider
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return false;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO) return false;
    int top = baseline_ - slot->bitmap_top;
    int left = slot->bitmap_left;
    for (unsigned r = 0; r < bm.rows; ++r) {
      int y = top + static_cast<int>(r);
      if (y < 0 || y >= 16) continue;
      const unsigned char* src = bm.buffer + static_cast<long>(r) * bm.pitch;
      for (unsigned c = 0; c < bm.width; ++c) {
        if (!((src[c >> 3] >> (7 - (c & 7))) & 1)) continue;
        int x = left + static_cast<int>(c);
        if (x < 0 || x >= 16) continue;
        out.rows[y] = static_cast<uint16_t>(out.rows[y] | (0x8000u >> x));
      }
    }
    return true;
  }

 private:
  FT_Library lib_;
  FT_Face face_;
  int pixelSize_;
  int baseline_ = 14;
};

}  // namespace

std::string FindGameFontFile() {
  std::string m = FontconfigMatch();
  if (FileExists(m)) return m;
  if (FileExists(kGameFontFallbackPath)) return kGameFontFallbackPath;
  return {};
}

std::unique_ptr<GlyphRasterizer> OpenFreeTypeRasterizer(const std::string& path, int pixelSize) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
    FT_Done_FreeType(lib);
    return nullptr;
  }
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return nullptr;
  }
  return std::make_unique<FreeTypeRasterizer>(lib, face, pixelSize);
}

}  // namespace dz
