// Full pictures and shell artwork: the opening picture and the logo
// (640 x 400), the two end pictures (248 x 200), the command icons of the
// unit panels (CMDICON.BIN, 28 one-bit images of 32 x 22) with the floating
// palette's images (PALETTE.BMP), the toolbar images (TOOLBAR.BMP) and the
// program icon (DODIZO.BMP).
#include <cmath>
#include <cstring>

#include "content.h"
#include "raster.h"
#include "resources/command_icons.h"

namespace dz::content {

namespace {

// A 5 x 7 font for the few letters the artwork writes, row by row.
constexpr int kGlyphW = 5, kGlyphH = 7;
constexpr const char* Glyph(char ch) {
  switch (ch) {
    case 'A': return ".###.#...##...#######...##...##...#";
    case 'B': return "####.#...#####.#...##...##...#####.";
    case 'C': return ".####.#....#....#....#....#.....###";
    case 'D': return "####.#...##...##...##...##...#####.";
    case 'E': return "######....####.#....#....#....#####";
    case 'F': return "######....####.#....#....#....#....";
    case 'I': return "#####..#....#....#....#....#..#####";
    case 'K': return "#...##..#.#.#..##...#.#..#..#.#...#";
    case 'L': return "#....#....#....#....#....#....#####";
    case 'M': return "#...###.###.#.##...##...##...##...#";
    case 'N': return "#...###..##.#.##..###...##...##...#";
    case 'O': return ".###.#...##...##...##...##...#.###.";
    case 'P': return "####.#...##...#####.#....#....#....";
    case 'R': return "####.#...##...#####.#.#..#..#.#...#";
    case 'S': return ".#####....#.....###.....#....#####.";
    case 'T': return "#####..#....#....#....#....#....#..";
    case 'U': return "#...##...##...##...##...##...#.###.";
    case 'V': return "#...##...##...##...#.#.#..#.#...#..";
    case 'W': return "#...##...##...##.#.##.#.###.###...#";
    case 'X': return "#...##...#.#.#...#...#.#.#...##...#";
    case 'Z': return "#####....#...#...#...#...#....#####";
    case '?': return ".###.#...#....#...#...#.......#....";
    case '0': return ".###.#..###.#.###..#.###.#...#.###.";
    case '1': return "..#...##....#....#....#....#...###.";
    case '2': return ".###.#...#....#..##..#...#....#####";
    case '3': return ".###.#...#....#..##.....##...#.###.";
    case '-': return "................###................";
    default: return nullptr;
  }
}

constexpr bool GlyphsComplete() {
  for (int ch = 0; ch < 128; ++ch) {
    const char* g = Glyph(static_cast<char>(ch));
    if (g && std::char_traits<char>::length(g) != kGlyphW * kGlyphH) return false;
  }
  return true;
}
static_assert(GlyphsComplete(), "every glyph holds 5 x 7 cells");

void Text(Canvas& c, int x, int y, const std::string& s, int colour, int scale = 1) {
  for (char ch : s) {
    const char* g = Glyph(ch);
    if (g)
      for (int j = 0; j < kGlyphH; ++j)
        for (int i = 0; i < kGlyphW; ++i)
          if (g[j * kGlyphW + i] == '#') c.Rect(x + i * scale, y + j * scale, scale, scale, colour);
    x += 6 * scale;
  }
}

int TextWidth(const std::string& s, int scale) { return static_cast<int>(s.size()) * 6 * scale - scale; }

Canvas Tank(int w, int colour) {
  Canvas t(w, w / 2, -1 & 15);
  t.Clear(1);  // 1 marks "transparent" in these helpers
  double s = w / 100.0;
  t.Rect(static_cast<int>(8 * s), static_cast<int>(32 * s), static_cast<int>(84 * s), static_cast<int>(14 * s), colour);
  t.Polygon({{4 * s, 32 * s}, {12 * s, 22 * s}, {90 * s, 22 * s}, {96 * s, 32 * s}}, colour);
  t.Polygon({{30 * s, 22 * s}, {38 * s, 12 * s}, {66 * s, 12 * s}, {72 * s, 22 * s}}, colour);
  t.Line(36 * s, 16 * s, -2 * s, 14 * s, colour, 3 * s);
  return t;
}

// The opening: a night battlefield under a moon, in the opening colours
// (0 black, 8 and 9 teal sky, 1 and 4 greys, 5 and 6 blues, 2, 3 and 7 light).
void Opening(Context& ctx) {
  Canvas c(640, 400, 0);
  Rng rng(7);
  const int sky[6] = {0, 8, 8, 9, 5, 6};
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 640; ++x) {
      double f = y / 300.0 * 5;
      int a = static_cast<int>(f), b = std::min(5, a + 1);
      double t = f - a;
      int bayer = ((x & 1) * 2 + (y & 1) * 3) % 4;
      c.Set(x, y, t * 4 > bayer + 0.5 ? sky[b] : sky[a]);
    }
  for (int i = 0; i < 120; ++i) c.Set(rng.Below(640), rng.Below(180), rng.Below(3) ? 2 : 7);
  c.Disc(500, 80, 34, 3);
  c.Disc(512, 72, 30, 6);
  c.Disc(500, 80, 30, 7);
  c.Disc(490, 70, 6, 3);
  c.Disc(510, 92, 4, 3);
  // Mountains and hills.
  std::vector<Pt> far{{0, 300}};
  for (int x = 0; x <= 640; x += 20) far.push_back({double(x), 220 - 40 * std::sin(x * 0.013) - 25 * std::sin(x * 0.041 + 1)});
  far.push_back({640, 300});
  c.Polygon(far, 4);
  std::vector<Pt> near{{0, 400}};
  for (int x = 0; x <= 640; x += 16) near.push_back({double(x), 290 - 18 * std::sin(x * 0.02 + 2) - 8 * std::sin(x * 0.07)});
  near.push_back({640, 400});
  c.Polygon(near, 1);
  c.Rect(0, 330, 640, 70, 0);
  c.Dither(0, 318, 640, 14, 1, 0);
  // Searchlights.
  c.Polygon({{120, 330}, {60, 0}, {110, 0}}, 5);
  c.Polygon({{420, 330}, {330, 0}, {372, 0}}, 5);
  // Tanks on the ridge, aircraft in the sky.
  for (int k = 0; k < 4; ++k) c.Blit(Tank(90 + k * 10, 0), 40 + k * 150, 282 - k * 4, 1);
  for (int k = 0; k < 3; ++k) {
    double x = 150 + k * 60, y = 90 + k * 18;
    c.Polygon({{x, y}, {x + 30, y - 3}, {x + 36, y - 8}, {x + 38, y}, {x + 4, y + 3}}, 0);
    c.Polygon({{x + 12, y}, {x + 22, y + 10}, {x + 26, y + 10}, {x + 22, y}}, 0);
  }
  WriteOut(ctx.out, "OPENNING.BMP", EncodeBmp4(c, Palette4(kOpeningSet)));
}

// The logo: every pixel that is not 0 is logo; it must lie in the top-left
// 400 x 120 pixels, which the title screen copies.
void Logo(Context& ctx) {
  Canvas c(640, 400, 0);
  const std::string word = "DODIZO";
  int scale = 8, w = TextWidth(word, scale);
  int x0 = (400 - w) / 2, y0 = 14;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) Text(c, x0 + dx, y0 + dy, word, 2, scale);
  Text(c, x0, y0, word, 15, scale);
  c.Rect(x0, y0 + 7 * scale + 8, w, 4, 2);
  std::string sub = "HEX WAR";
  Text(c, (400 - TextWidth(sub, 3)) / 2, y0 + 7 * scale + 18, sub, 15, 3);
  WriteOut(ctx.out, "LOGO.BMP", EncodeBmp4(c, Palette4(kOpeningSet)));
}

// End pictures in colours 1 to 8 (light ramp 1-4, 5-6 lighter, 7 white,
// 8 grey) with 9-14 for details.
void EndPicture(Context& ctx, bool victory) {
  Canvas c(248, 200, 0);
  Rng rng(victory ? 11 : 12);
  for (int y = 0; y < 130; ++y)
    for (int x = 0; x < 248; ++x) {
      int band = victory ? 4 - y / 33 : 1 + y / 45;
      c.Set(x, y, ((x + y) & 1) && y % 33 > 28 ? band + 1 : band);
    }
  if (victory) {
    c.Disc(180, 120, 26, 7);
    c.Disc(180, 120, 20, 6);
    for (int k = 0; k < 12; ++k) {
      double a = k * M_PI / 6;
      c.Line(180, 120, 180 + std::cos(a) * 60, 120 - std::fabs(std::sin(a)) * 60, 5);
    }
  } else {
    for (int k = 0; k < 160; ++k) {
      int x = rng.Below(248), y = rng.Below(130);
      c.Line(x, y, x - 3, y + 8, 8);
    }
  }
  std::vector<Pt> ground{{0, 200}};
  for (int x = 0; x <= 248; x += 8) ground.push_back({double(x), 132 - 10 * std::sin(x * 0.03)});
  ground.push_back({248, 200});
  c.Polygon(ground, victory ? 13 : 14);
  // City skyline.
  for (int k = 0; k < 9; ++k) {
    int bx = 4 + k * 27, bh = 20 + rng.Below(36);
    c.Rect(bx, 132 - bh, 22, bh, victory ? 12 : 13);
    for (int wy = 132 - bh + 4; wy < 128; wy += 6)
      for (int wx = bx + 3; wx < bx + 20; wx += 5) c.Rect(wx, wy, 2, 3, victory ? 4 : (rng.Below(4) ? 14 : 7));
  }
  if (victory) {
    // A flag raised on the highest roof.
    c.Rect(120, 40, 2, 60, 0);
    c.Polygon({{122, 40}, {160, 46}, {122, 54}}, 9);
    for (int k = 0; k < 6; ++k) {  // troops cheering
      int x = 30 + k * 34;
      c.Disc(x, 150, 4, 0);
      c.Rect(x - 3, 154, 6, 14, 0);
      c.Line(x - 3, 156, x - 9, 146, 0, 2);
      c.Line(x + 3, 156, x + 9, 146, 0, 2);
    }
  } else {
    // A wrecked tank burning in the rain.
    Canvas t = Tank(120, 0);
    c.Blit(t, 64, 140, 1);
    c.Ellipse(118, 126, 18, 14, 9);
    c.Ellipse(116, 120, 10, 8, 7);
    for (int k = 0; k < 6; ++k) c.Ellipse(126 + k * 6, 100 - k * 14, 10 + k * 2, 8 + k, 11);
  }
  WriteOut(ctx.out, victory ? "RQEND2.BMP" : "RQEND1.BMP", EncodeBmp4(c, Palette4(victory ? kVictorySet : kDefeatSet)));
}

void Icons(Context& ctx) {
  // The panels' own icon table, so the file, the floating palette and both
  // panels show the same labels.
  const uint8_t* icons = CommandIconImages();
  std::vector<uint8_t> table(icons, icons + kCommandIconCount * kCommandIconImageBytes);
  auto bit = [&](int n, int x, int y) { return (table[n * kCommandIconImageBytes + y * 4 + x / 8] >> (7 - x % 8)) & 1; };
  Canvas palette(30 * kCommandIconCount, 20, 7);
  for (int n = 0; n < kCommandIconCount; ++n) {
    if (n == 25) continue;  // the palette's blank image
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) palette.Set(30 * n + x, y, bit(n, x + 1, y + 1) ? 0 : 7);
  }
  WriteOut(ctx.out, "CMDICON.BIN", table);
  WriteOut(ctx.out, "PALETTE.BMP", EncodeBmp4(palette, Palette4(kDaySet)));
  // Toolbar: 15 images of 16 x 15 in the order of the toolbar's buttons.
  const char* tool[15] = {"F", "I", "L", "S", "Q", "W", "Z", "X", "U", "V", "P", "D", "?", "O", "A"};
  Canvas bar(16 * 15, 15, 7);
  for (int k = 0; k < 15; ++k) {
    bar.Frame(16 * k + 1, 1, 14, 13, 0);
    bar.Rect(16 * k + 2, 2, 12, 11, k % 2 ? 5 : 1);
    Text(bar, 16 * k + 6, 4, tool[k], 15);
  }
  WriteOut(ctx.out, "TOOLBAR.BMP", EncodeBmp4(bar, Palette4(kDaySet)));
  // Program icon: a hex with a tank.
  Canvas icon(32, 32, 0);
  icon.Polygon({{16, 0}, {31, 8}, {31, 24}, {16, 31}, {1, 24}, {1, 8}}, 4);
  icon.PolygonOutline({{16, 0}, {31, 8}, {31, 24}, {16, 31}, {1, 24}, {1, 8}}, 14);
  icon.Blit(Tank(26, 0), 4, 10, 1);
  WriteOut(ctx.out, "DODIZO.BMP", EncodeBmp4(icon, Palette4(kDaySet)));
}

}  // namespace

void BuildScreens(Context& ctx) {
  Opening(ctx);
  Logo(ctx);
  EndPicture(ctx, false);
  EndPicture(ctx, true);
  Icons(ctx);
}

}  // namespace dz::content
