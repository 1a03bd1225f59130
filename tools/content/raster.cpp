/*
 * Draws shapes as palette indices into a Canvas and turns a finished canvas into the bytes of a
 * Windows bitmap. The drawing methods reduce a shape to single pixels and pass them to Set, and
 * the filled shapes test pixel centres at (x + 0.5, y + 0.5). The palette tables hold channels of
 * 0 to 15, which Palette4 must widen before EncodeBmp4 can store them. EncodeBmp1 needs no
 * palette, as it writes black and white itself. Both encoders only read the canvas.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>

namespace dz::content {

const int kDaySet[16][3] = {{0, 0, 0},    {0, 6, 12},   {13, 4, 0},   {12, 0, 12}, {7, 10, 0},  {0, 9, 15},
                            {13, 11, 0},  {9, 7, 6},    {15, 14, 11}, {15, 12, 9}, {15, 9, 7},  {15, 0, 15},
                            {9, 2, 0},    {10, 13, 14}, {15, 15, 15}, {14, 14, 14}};
const int kNightSet[16][3] = {{0, 0, 0},   {0, 5, 10},   {10, 3, 0},   {10, 0, 10}, {6, 8, 0},  {0, 7, 12},
                              {10, 9, 0},  {7, 6, 5},    {15, 14, 11}, {15, 12, 9}, {15, 9, 7}, {15, 0, 15},
                              {9, 2, 0},   {10, 13, 14}, {15, 15, 15}, {14, 14, 14}};
const int kBattleSet[16][3] = {{0, 0, 0},  {5, 0, 0},    {0, 0, 12},  {0, 0, 8},  {0, 13, 0}, {0, 9, 0},
                               {0, 5, 0},  {15, 0, 0},   {15, 13, 6}, {11, 8, 0}, {10, 12, 12}, {8, 6, 0},
                               {8, 10, 10}, {5, 7, 7},   {2, 4, 4},   {14, 14, 14}};
const int kOpeningSet[16][3] = {{0, 0, 0},  {5, 6, 8},  {10, 11, 12}, {13, 14, 15}, {4, 5, 6},  {6, 8, 11},
                                {9, 11, 14}, {14, 15, 15}, {1, 6, 9}, {3, 8, 11},   {15, 15, 15}, {0, 0, 0},
                                {0, 0, 0},  {0, 0, 0},  {0, 0, 0},    {15, 15, 15}};
const int kVictorySet[16][3] = {{0, 0, 0},    {6, 5, 3},  {9, 8, 6},  {12, 11, 9}, {15, 14, 12}, {10, 9, 7},
                                {13, 12, 10}, {15, 15, 15}, {7, 7, 7}, {11, 0, 8}, {10, 12, 12}, {8, 0, 6},
                                {8, 10, 10},  {5, 7, 7},  {2, 4, 4},  {15, 15, 15}};
const int kDefeatSet[16][3] = {{0, 0, 0},    {5, 6, 8},   {7, 8, 10},  {10, 11, 13}, {13, 14, 15}, {12, 13, 15},
                               {14, 15, 15}, {15, 15, 15}, {7, 7, 7},  {11, 0, 8},   {10, 12, 12}, {8, 0, 6},
                               {8, 10, 10},  {5, 7, 7},   {2, 4, 4},   {15, 15, 15}};

// Multiplying by 17 maps 0 to 15 evenly onto 0 to 255: 9 becomes 153 and 15 becomes 255.
Palette16 Palette4(const int rgb[16][3]) {
  Palette16 p{};
  for (int i = 0; i < 16; ++i)
    p[i] = {static_cast<uint8_t>(rgb[i][0] * 17), static_cast<uint8_t>(rgb[i][1] * 17),
            static_cast<uint8_t>(rgb[i][2] * 17)};
  return p;
}

void Canvas::Rect(int x0, int y0, int w, int h, int c) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) Set(x, y, c);
}

void Canvas::Frame(int x0, int y0, int w, int h, int c) {
  for (int x = x0; x < x0 + w; ++x) {
    Set(x, y0, c);
    Set(x, y0 + h - 1, c);
  }
  for (int y = y0; y < y0 + h; ++y) {
    Set(x0, y, c);
    Set(x0 + w - 1, y, c);
  }
}

void Canvas::Dither(int x0, int y0, int w, int h, int a, int b) {
  // The pattern depends on the absolute position, not on the rectangle's corner, so neighbouring
  // dithered areas join without a seam.
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) Set(x, y, ((x + y) & 1) ? b : a);
}

void Canvas::Line(double x0, double y0, double x1, double y1, int c, double width) {
  double dx = x1 - x0, dy = y1 - y0;
  double len = std::sqrt(dx * dx + dy * dy);
  // About two samples per pixel of length leave no gaps: a length of 10 gives 21 steps. The
  // minimum of 1 keeps the division below valid, and a line of zero length still draws a dot.
  int steps = std::max(1, static_cast<int>(len * 2) + 1);
  double r = width / 2.0;
  for (int i = 0; i <= steps; ++i) {
    double t = static_cast<double>(i) / steps;
    double x = x0 + dx * t, y = y0 + dy * t;
    if (width <= 1.0) {
      // Thin lines round to the nearest pixel index, while the wide branch measures from pixel
      // centres.
      Set(static_cast<int>(std::floor(x + 0.5)), static_cast<int>(std::floor(y + 0.5)), c);
    } else {
      // Stamps a disc of radius r at each sample, which also rounds the ends of the line.
      for (int yy = static_cast<int>(std::floor(y - r)); yy <= static_cast<int>(std::ceil(y + r)); ++yy)
        for (int xx = static_cast<int>(std::floor(x - r)); xx <= static_cast<int>(std::ceil(x + r)); ++xx)
          if ((xx + 0.5 - x) * (xx + 0.5 - x) + (yy + 0.5 - y) * (yy + 0.5 - y) <= r * r) Set(xx, yy, c);
    }
  }
}

void Canvas::Polygon(const std::vector<Pt>& pts, int c) {
  if (pts.size() < 3) return;
  double ymin = pts[0].y, ymax = pts[0].y;
  for (const Pt& p : pts) {
    ymin = std::min(ymin, p.y);
    ymax = std::max(ymax, p.y);
  }
  for (int y = static_cast<int>(std::floor(ymin)); y <= static_cast<int>(std::ceil(ymax)); ++y) {
    // Each row is sampled along the middle of its pixels.
    double sy = y + 0.5;
    std::vector<double> xs;
    for (size_t i = 0; i < pts.size(); ++i) {
      const Pt& a = pts[i];
      const Pt& b = pts[(i + 1) % pts.size()];
      // One end of the edge counts and the other does not, so a corner lying exactly on the scan
      // line is not counted twice where two edges pass through it. Horizontal edges never match,
      // which also rules out a zero divisor.
      if ((a.y <= sy && b.y > sy) || (b.y <= sy && a.y > sy)) xs.push_back(a.x + (sy - a.y) * (b.x - a.x) / (b.y - a.y));
    }
    std::sort(xs.begin(), xs.end());
    // Crossings are filled in pairs, the even-odd rule, so areas where the polygon overlaps itself
    // can stay empty.
    for (size_t i = 0; i + 1 < xs.size(); i += 2)
      for (int x = static_cast<int>(std::ceil(xs[i] - 0.5)); x <= static_cast<int>(std::floor(xs[i + 1] - 0.5)); ++x)
        Set(x, y, c);
  }
}

void Canvas::PolygonOutline(const std::vector<Pt>& pts, int c) {
  for (size_t i = 0; i < pts.size(); ++i) {
    const Pt& a = pts[i];
    const Pt& b = pts[(i + 1) % pts.size()];
    Line(a.x, a.y, b.x, b.y, c);
  }
}

void Canvas::Ellipse(double cx, double cy, double rx, double ry, int c) {
  // An ellipse without extent draws nothing; this also protects the divisions below.
  if (rx <= 0 || ry <= 0) return;
  for (int y = static_cast<int>(std::floor(cy - ry)); y <= static_cast<int>(std::ceil(cy + ry)); ++y)
    for (int x = static_cast<int>(std::floor(cx - rx)); x <= static_cast<int>(std::ceil(cx + rx)); ++x) {
      double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
      if (dx * dx + dy * dy <= 1.0) Set(x, y, c);
    }
}

void Canvas::Blit(const Canvas& src, int x, int y, int transparent) {
  for (int j = 0; j < src.h(); ++j)
    for (int i = 0; i < src.w(); ++i) {
      int c = src.Get(i, j);
      // Passing a value that does not occur in `src` copies every pixel.
      if (c != transparent) Set(x + i, y + j, c);
    }
}

void Canvas::Recolour(int a, int b) {
  for (auto& p : px_)
    if (p == a) p = static_cast<uint8_t>(b);
}

void Canvas::OutlineShape(int background, int c) {
  // Neighbours are read from the copy, so recoloured border pixels do not affect later tests.
  Canvas copy = *this;
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) {
      if (copy.Get(x, y) == background) continue;
      bool edge = false;
      for (int d = 0; d < 4 && !edge; ++d) {
        int nx = x + (d == 0) - (d == 1), ny = y + (d == 2) - (d == 3);
        // A shape that touches the canvas edge is outlined there as well.
        if (!copy.In(nx, ny) || copy.Get(nx, ny) == background) edge = true;
      }
      if (edge) Set(x, y, c);
    }
}

namespace {
// Low byte first, the byte order of the bitmap format; Put32 builds on it.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(x & 0xFF);
  v.push_back((x >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}
}  // namespace

std::vector<uint8_t> EncodeBmp4(const Canvas& c, const Palette16& pal) {
  // Rows are padded to a multiple of 4 bytes: 640 pixels take 320 bytes, and 10 pixels take 8
  // rather than 5.
  const uint32_t rowBytes = ((static_cast<uint32_t>(c.w()) * 4 + 31) / 32) * 4;
  const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(c.h());
  std::vector<uint8_t> v;
  v.reserve(118 + pixelBytes);
  v.push_back('B');
  v.push_back('M');
  // The pixels start after 118 bytes: a 14-byte file header, a 40-byte info header and 16 palette
  // entries of 4 bytes.
  Put32(v, 118 + pixelBytes);
  Put32(v, 0);
  Put32(v, 118);
  Put32(v, 40);
  Put32(v, static_cast<uint32_t>(c.w()));
  // A positive height declares the rows as stored from bottom to top, which the loop below has to
  // honour.
  Put32(v, static_cast<uint32_t>(c.h()));
  Put16(v, 1);
  Put16(v, 4);
  Put32(v, 0);
  Put32(v, pixelBytes);
  Put32(v, 2835);
  Put32(v, 2835);
  Put32(v, 16);
  Put32(v, 16);
  for (const Rgb& e : pal) {
    // Palette entries are stored as blue, green, red and a zero byte.
    v.push_back(e.b);
    v.push_back(e.g);
    v.push_back(e.r);
    v.push_back(0);
  }
  // Bottom row first; the offsets WriteSet computes depend on this.
  for (int y = c.h() - 1; y >= 0; --y) {
    std::vector<uint8_t> row(rowBytes, 0);
    for (int x = 0; x < c.w(); ++x) {
      uint8_t n = static_cast<uint8_t>(c.Get(x, y) & 15);
      // The left pixel of a pair goes into the high four bits: colours 3 and 10 make 0x3A.
      row[x / 2] |= (x & 1) ? n : static_cast<uint8_t>(n << 4);
    }
    v.insert(v.end(), row.begin(), row.end());
  }
  return v;
}

std::vector<uint8_t> EncodeBmp1(const Canvas& c) {
  const uint32_t rowBytes = ((static_cast<uint32_t>(c.w()) + 31) / 32) * 4;
  const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(c.h());
  std::vector<uint8_t> v;
  v.push_back('B');
  v.push_back('M');
  // Here the headers take 62 bytes, since the palette has only two entries.
  Put32(v, 62 + pixelBytes);
  Put32(v, 0);
  Put32(v, 62);
  Put32(v, 40);
  Put32(v, static_cast<uint32_t>(c.w()));
  Put32(v, static_cast<uint32_t>(c.h()));
  Put16(v, 1);
  Put16(v, 1);
  Put32(v, 0);
  Put32(v, pixelBytes);
  Put32(v, 2835);
  Put32(v, 2835);
  Put32(v, 2);
  Put32(v, 2);
  // Entry 0 is black and entry 1 white.
  Put32(v, 0);
  Put32(v, 0x00FFFFFF);
  for (int y = c.h() - 1; y >= 0; --y) {
    std::vector<uint8_t> row(rowBytes, 0);
    // Any non-zero pixel sets its bit, with the leftmost of eight pixels in the highest bit.
    for (int x = 0; x < c.w(); ++x)
      if (c.Get(x, y)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    v.insert(v.end(), row.begin(), row.end());
  }
  return v;
}

}  // namespace dz::content
