// A small raster of 4-bit game colours with the shapes the artwork is drawn
// from, and the 4-bit BMP writer. Colour -1 means "leave the pixel".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dz::content {

struct Rgb {
  uint8_t r, g, b;
};
using Palette16 = std::array<Rgb, 16>;
// Palette from 4-bit components (r, g, b per entry).
Palette16 Palette4(const int rgb[16][3]);

struct Pt {
  double x, y;
};

class Canvas {
 public:
  Canvas(int w, int h, int fill = 0) : w_(w), h_(h), px_(static_cast<size_t>(w) * h, static_cast<uint8_t>(fill)) {}
  int w() const { return w_; }
  int h() const { return h_; }
  int Get(int x, int y) const { return In(x, y) ? px_[static_cast<size_t>(y) * w_ + x] : 0; }
  void Set(int x, int y, int c) {
    if (c >= 0 && In(x, y)) px_[static_cast<size_t>(y) * w_ + x] = static_cast<uint8_t>(c & 15);
  }
  bool In(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }
  void Clear(int c) { std::fill(px_.begin(), px_.end(), static_cast<uint8_t>(c)); }

  void Rect(int x0, int y0, int w, int h, int c);
  void Frame(int x0, int y0, int w, int h, int c);
  // Two colours in a checker (a on even x+y).
  void Dither(int x0, int y0, int w, int h, int a, int b);
  void Line(double x0, double y0, double x1, double y1, int c, double width = 1.0);
  void Polygon(const std::vector<Pt>& pts, int c);
  void PolygonOutline(const std::vector<Pt>& pts, int c);
  void Ellipse(double cx, double cy, double rx, double ry, int c);
  void Disc(double cx, double cy, double r, int c) { Ellipse(cx, cy, r, r, c); }
  // Copies src onto this canvas at (x, y); colour `transparent` in src is skipped.
  void Blit(const Canvas& src, int x, int y, int transparent = -1);
  // Replaces colour a by b inside the rectangle.
  void Recolour(int a, int b);
  // Sets every non-background pixel next to a background one to c (an outline).
  void OutlineShape(int background, int c);

 private:
  int w_, h_;
  std::vector<uint8_t> px_;
};

// A 4-bit bitmap file: header, 16-entry palette, rows bottom-up padded to 4
// bytes, pixel data at offset 118.
std::vector<uint8_t> EncodeBmp4(const Canvas& c, const Palette16& pal);
// A 1-bit bitmap (set pixels: non-zero), for monochrome resources.
std::vector<uint8_t> EncodeBmp1(const Canvas& c);

// The colour sets the game shows its pictures in (for the file palettes, so
// that ordinary viewers show the pictures as the game does).
extern const int kDaySet[16][3];
extern const int kBattleSet[16][3];
extern const int kOpeningSet[16][3];
extern const int kNightSet[16][3];
extern const int kVictorySet[16][3];
extern const int kDefeatSet[16][3];

}  // namespace dz::content
