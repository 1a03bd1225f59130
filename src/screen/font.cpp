#include "screen/font.h"

#include <iconv.h>

#include <cstring>
#include <vector>

#include "shell/fonts.h"

namespace dz {

namespace {

// Double-byte codes: lead 0x81-0x9F and 0xE0-0xFC (60 leads) x 256 trails.
constexpr int kLeadCount = 60;
inline int LeadIndex(uint8_t lead) {
  if (lead >= 0x81 && lead <= 0x9F) return lead - 0x81;
  if (lead >= 0xE0 && lead <= 0xFC) return lead - 0xE0 + 31;
  return -1;
}

struct CachedGlyph {
  GlyphBits bits;
  bool ready = false;
};

struct FontState {
  std::unique_ptr<GlyphRasterizer> rasterizer;
  bool triedDefault = false;
  CachedGlyph single[2][256];
  std::vector<CachedGlyph> wide[2];
  void ClearCache() {
    for (auto& f : single)
      for (auto& g : f) g.ready = false;
    for (auto& w : wide) w.assign(static_cast<size_t>(kLeadCount) * 256, CachedGlyph{});
  }
};

FontState& Fonts() {
  static FontState s;
  return s;
}

const GlyphBits kEmpty{};

// Registered with the shell so that start-up creates the fonts.
const bool g_registered = (SetFontCreator(&CreateFreeTypeGameFonts), true);

}  // namespace

char32_t SjisToUnicode(uint16_t code, bool isDouble) {
  static iconv_t cd = iconv_open("UTF-32LE", "CP932");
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
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  size_t r = iconv(cd, &ip, &inLen, &op, &outLen);
  if (r == static_cast<size_t>(-1) || inLen != 0 || sizeof out - outLen != 4) return 0;
  return static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
}

bool CreateFreeTypeGameFonts() {
  (void)g_registered;
  FontState& s = Fonts();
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
    g = &s.wide[bold][static_cast<size_t>(li) * 256 + (code & 0xFF)];
  } else {
    g = &s.single[bold][code & 0xFF];
  }
  if (!g->ready) {
    g->ready = true;
    g->bits = GlyphBits{};
    char32_t cp = SjisToUnicode(code, isDouble);
    // Control codes and unassigned codes have no glyph.
    if (cp >= 0x20 && cp != 0x7F) s.rasterizer->Render(cp, bold, g->bits);
  }
  return g->bits;
}

}  // namespace dz
