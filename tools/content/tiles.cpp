// HEXDATA.BMP: terrain tiles and one-bit join pieces in three sizes, and the
// overview patterns. Every image is drawn at 32 x 32 and reduced for the
// small (16) and tiny (8) sizes, so the three sizes look alike.
#include <algorithm>
#include <cmath>

#include "content.h"
#include "raster.h"

namespace dz::content {

namespace {

// BuildTiles draws 64 terrain tiles and 32 join pieces once at 32 x 32, then lays out all 96 at
// each of three sizes, taking the smaller ones from Reduce. The sizes are stacked from the bottom
// of the sheet upward, and the overview patterns fill the rows left at the top. An image's index
// fixes its place in the sheet, so the order of the codes in TerrainTile and Piece is part of the
// file's layout.
constexpr int kSheetRows = 228;
// Army colours of cities and bases by owner (neutral grey, then blue, red, green, yellow).
constexpr int kOwnerColour[5] = {7, 1, 2, 4, 6};

const Pt kCentre{16, 16};
// Hex corners (top, upper right, lower right, bottom, lower left, upper left).
const Pt kCorner[6] = {{16, 0}, {32, 8}, {32, 24}, {16, 32}, {0, 24}, {0, 8}};
// The two corners of the edge toward neighbour n (W, NW, NE, E, SE, SW).
const int kEdge[6][2] = {{5, 4}, {0, 5}, {0, 1}, {1, 2}, {2, 3}, {3, 4}};

// Moves a point along its ray from the tile centre. Factors above 1 push it outward: corner (32,
// 8) at 1.6 becomes (41.6, 3.2), outside the tile.
Pt Scale(Pt p, double f) { return {kCentre.x + (p.x - kCentre.x) * f, kCentre.y + (p.y - kCentre.y) * f}; }
Pt Mid(Pt a, Pt b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Random hits may coincide, so count is the most pixels that can change.
void Speckle(Canvas& c, Rng& rng, int colour, int count) {
  for (int i = 0; i < count; ++i) c.Set(rng.Below(32), rng.Below(32), colour);
}

// The shade disc goes down first and the smaller crown is shifted up and left over it, which
// leaves a darker rim at the lower right.
void Tree(Canvas& c, double x, double y, double r, int crown, int shade) {
  c.Rect(static_cast<int>(x), static_cast<int>(y + r * 0.6), 2, static_cast<int>(r * 0.8) + 1, 12);
  c.Disc(x + 1, y, r, shade);
  c.Disc(x + 0.5, y - 0.6, r - 0.8, crown);
  c.Set(static_cast<int>(x - r * 0.3), static_cast<int>(y - r * 0.4), 6);
}

// base is the y of the foot, and the peak lies h above it. The darker right face and the snow cap
// are painted over the full triangle, so the order matters.
void Mountain(Canvas& c, double x, double base, double w, double h, bool snow) {
  c.Polygon({{x - w / 2, base}, {x, base - h}, {x + w / 2, base}}, 7);
  c.Polygon({{x, base - h}, {x + w / 2, base}, {x + w / 6, base}}, 12);
  if (snow) c.Polygon({{x - w / 7, base - h * 0.7}, {x, base - h}, {x + w / 7, base - h * 0.7}}, 14);
  c.Line(x - w / 2, base, x, base - h, 15);
}

// Each wave is an arch four pixels wide. When y is 0 its two middle pixels fall on row -1, where
// Set drops them.
void Waves(Canvas& c, Rng& rng, int colour, int n) {
  for (int i = 0; i < n; ++i) {
    int x = rng.Below(28), y = rng.Below(30);
    c.Set(x, y, colour);
    c.Set(x + 1, y - 1, colour);
    c.Set(x + 2, y - 1, colour);
    c.Set(x + 3, y, colour);
  }
}

void Building(Canvas& c, int x, int y, int w, int h, int roof) {
  c.Rect(x, y, w, h, 15);
  c.Rect(x, y, w, 2, roof);
  // Drawn after the roof band, so the outline takes the band's outer pixels and the roof colour
  // shows inside it. The windows then start inside the frame: a 22 x 12 house gets 7 across and 3
  // down.
  c.Frame(x, y, w, h, 0);
  for (int wy = y + 3; wy < y + h - 1; wy += 3)
    for (int wx = x + 2; wx < x + w - 1; wx += 3) c.Set(wx, wy, 0);
}

// One 32 x 32 terrain tile of terrain code k.
Canvas TerrainTile(int k) {
  // Colour 4 is the ground that shows through in the cases that neither clear nor dither the whole
  // tile.
  Canvas c(32, 32, 4);
  // Each code has its own seed, so changing the number of draws in one tile does not disturb the
  // others. Within a tile, the order of the random calls decides the picture.
  Rng rng(1000 + k);
  switch (k) {
    case 0: c.Clear(0); break;
    case 1: case 17: case 18: case 19: Speckle(c, rng, 6, 18); Speckle(c, rng, 12, 6); break;
    case 2:
      Speckle(c, rng, 6, 8);
      for (int i = 0; i < 5; ++i) c.Ellipse(4 + rng.Below(24), 4 + rng.Below(24), 4, 2, 5);
      for (int i = 0; i < 10; ++i) {
        int x = rng.Below(32), y = rng.Below(32);
        c.Line(x, y, x, y - 3, 13);
      }
      break;
    case 3:
      c.Dither(0, 0, 32, 32, 4, 4);
      for (int i = 0; i < 6; ++i) c.Ellipse(rng.Below(32), rng.Below(32), 4, 3, 6);
      // The -1 keeps the even pixels and the odd ones return to 4, which thins the ellipses to a
      // half-tone. It has to follow them.
      c.Dither(0, 0, 32, 32, -1, 4);
      Speckle(c, rng, 14, 5);
      break;
    case 4: c.Clear(5); Waves(c, rng, 13, 6); break;
    case 5: c.Clear(5); Waves(c, rng, 1, 8); Waves(c, rng, 13, 2); break;
    case 6: c.Clear(5); Waves(c, rng, 13, 4); break;
    case 7: c.Clear(1); Waves(c, rng, 5, 8); break;
    case 8:
      c.Dither(0, 0, 32, 32, 4, 12);
      // Four trees stand in the upper row and three in the lower, each nudged by a small random
      // offset.
      for (int i = 0; i < 7; ++i) Tree(c, 4 + (i % 4) * 8 + rng.Below(3), 6 + (i / 4) * 14 + rng.Below(4), 4, 4, 0);
      break;
    case 9:
      c.Dither(0, 0, 32, 32, 0, 4);
      for (int i = 0; i < 11; ++i) Tree(c, 2 + rng.Below(28), 3 + rng.Below(26), 4.5, 4, 12);
      break;
    case 10:
      c.Clear(6);
      c.Dither(0, 0, 32, 32, -1, 10);
      Speckle(c, rng, 7, 12);
      for (int i = 0; i < 3; ++i) {
        int x = rng.Below(26), y = rng.Below(30);
        c.Line(x, y, x + 5, y + 1, 12);
      }
      break;
    case 11:
      c.Clear(8);
      for (int y = 2; y < 32; y += 7)
        for (int x = 0; x < 32; ++x) c.Set(x, y + static_cast<int>(2 * std::sin((x + y) * 0.4)), 9);
      Speckle(c, rng, 6, 10);
      break;
    case 12:
      c.Clear(7);
      c.Dither(0, 0, 32, 32, -1, 12);
      for (int i = 0; i < 6; ++i) {
        double x = 3 + rng.Below(26), y = 4 + rng.Below(25);
        c.Disc(x, y, 3, 12);
        c.Disc(x - 0.7, y - 0.7, 2.2, 7);
        c.Set(static_cast<int>(x - 1), static_cast<int>(y - 2), 15);
      }
      break;
    case 13:
      c.Dither(0, 0, 32, 32, 7, 12);
      Mountain(c, 10, 26, 18, 20, true);
      Mountain(c, 22, 30, 20, 24, true);
      break;
    case 14:
      for (int i = 0; i < 3; ++i) {
        double x = 6 + i * 10, y = 12 + (i % 2) * 10;
        c.Ellipse(x, y, 7, 5, 12);
        c.Ellipse(x - 1, y - 1, 6, 4, 6);
        c.Ellipse(x - 2, y - 2, 3, 2, 8);
      }
      Speckle(c, rng, 12, 8);
      break;
    case 15:
      c.Dither(0, 0, 32, 32, 6, 10);
      c.Line(0, 22, 32, 20, 12, 2);
      c.Line(0, 9, 32, 11, 12, 2);
      Speckle(c, rng, 4, 10);
      break;
    case 16:
      Speckle(c, rng, 12, 10);
      Mountain(c, 9, 22, 16, 16, false);
      Mountain(c, 23, 28, 18, 18, false);
      Mountain(c, 16, 14, 12, 11, false);
      break;
    case 20: c.Clear(8); Speckle(c, rng, 9, 20); Speckle(c, rng, 6, 10); break;
    case 21: c.Clear(8); Speckle(c, rng, 9, 10); for (int i = 0; i < 8; ++i) { int x = rng.Below(32), y = rng.Below(32); c.Line(x, y, x, y - 3, 4); } break;
    case 22: c.Clear(7); Speckle(c, rng, 12, 30); Speckle(c, rng, 15, 10); break;
    case 23:
      c.Clear(12);
      for (int y = 1; y < 32; y += 3) c.Line(0, y, 32, y, 0);
      for (int x = 0; x < 32; x += 8) c.Line(x, 0, x, 32, 7);
      break;
    default: {
      // Codes from 24 hold the owner in the upper bits and the building type in the low three: 45
      // gives owner 5 - 3 = 2 and type 5. Codes 0 to 23 all have their own case above, so the
      // owner cannot be negative; a code of 64 or more would index past kOwnerColour.
      int code = k, owner = (code >> 3) - 3, type = code & 7;
      int roof = kOwnerColour[owner];
      c.Dither(0, 0, 32, 32, 8, 15);
      switch (type) {
        case 0:
          Building(c, 5, 14, 22, 12, roof);
          c.Ellipse(16, 13, 6, 5, roof);
          c.Rect(15, 3, 1, 6, 0);
          c.Rect(16, 3, 6, 4, roof);
          Building(c, 2, 22, 6, 7, roof);
          Building(c, 24, 22, 6, 7, roof);
          break;
        case 1:
          Building(c, 4, 9, 8, 14, roof);
          Building(c, 14, 5, 7, 18, roof);
          Building(c, 22, 12, 7, 11, roof);
          Building(c, 8, 22, 14, 6, roof);
          break;
        case 2:
          for (int i = 0; i < 3; ++i) {
            int x = 4 + i * 9, y = 10 + (i % 2) * 8;
            c.Rect(x, y, 7, 6, 15);
            c.Polygon({{x - 1.0, y + 0.0}, {x + 3.5, y - 4.0}, {x + 8.0, y + 0.0}}, roof);
            c.Frame(x, y, 7, 6, 0);
          }
          break;
        case 3:
          c.Rect(5, 14, 22, 12, 15);
          // Sawtooth roof: x takes 5, 11, 17 and 23, and each tooth slopes up to a vertical right
          // side.
          for (int x = 5; x < 27; x += 6) c.Polygon({{x + 0.0, 14.0}, {x + 6.0, 9.0}, {x + 6.0, 14.0}}, roof);
          c.Frame(5, 14, 22, 12, 0);
          c.Rect(22, 3, 3, 9, 12);
          c.Disc(24, 2, 2, 15);
          break;
        case 4:
          c.Polygon({{16, 3}, {28, 10}, {28, 22}, {16, 29}, {4, 22}, {4, 10}}, 7);
          c.Polygon({{16, 7}, {24, 12}, {24, 20}, {16, 25}, {8, 20}, {8, 12}}, 12);
          c.Rect(13, 12, 6, 8, roof);
          c.PolygonOutline({{16, 3}, {28, 10}, {28, 22}, {16, 29}, {4, 22}, {4, 10}}, 0);
          break;
        case 5:
          // Replaces the paved checker with open ground before the runway is drawn.
          c.Clear(4);
          c.Line(2, 26, 30, 8, 0, 5);
          // The dashes advance by 5.5 across and 3.5 up, close to the runway's own slope of 18 in
          // 28, so they stay on its middle.
          for (int i = 0; i < 5; ++i) c.Line(4 + i * 5.5, 24.5 - i * 3.5, 6 + i * 5.5, 23.5 - i * 3.5, 14);
          c.Rect(4, 5, 9, 7, roof);
          c.Frame(4, 5, 9, 7, 0);
          break;
        case 6:
          c.Rect(0, 18, 32, 14, 5);
          Waves(c, rng, 13, 3);
          c.Rect(10, 12, 4, 18, 12);
          c.Rect(20, 14, 4, 16, 12);
          Building(c, 3, 5, 12, 9, roof);
          c.Line(24, 12, 24, 2, 0);
          c.Line(24, 2, 30, 6, 0);
          break;
        default:
          for (int i = 0; i < 4; ++i) {
            double x = 8 + (i % 2) * 14, y = 9 + (i / 2) * 13;
            c.Ellipse(x, y, 5, 4, roof);
            c.Ellipse(x - 1, y - 1, 2, 1.5, 15);
          }
          break;
      }
      break;
    }
  }
  return c;
}

// One 32 x 32 piece (1 = set).
Canvas Piece(int k) {
  Canvas c(32, 32, 0);
  // A triangle opening toward neighbour n. Its outer corners lie beyond the tile, so the shape
  // runs off the edge without a gap. inner places the tip between the centre (0) and the edge
  // midpoint (1): for n = 3 and 0.35 the tip is (21.6, 16).
  auto wedge = [&](int n, double inner) {
    Pt a = Scale(kCorner[kEdge[n][0]], 1.6), b = Scale(kCorner[kEdge[n][1]], 1.6);
    Pt m = Mid(kCorner[kEdge[n][0]], kCorner[kEdge[n][1]]);
    Pt tip = {kCentre.x + (m.x - kCentre.x) * inner, kCentre.y + (m.y - kCentre.y) * inner};
    c.Polygon({tip, a, b}, 1);
  };
  auto innerShape = [&]() {
    std::vector<Pt> pts;
    for (int i = 0; i < 6; ++i) pts.push_back(Scale(kCorner[i], 0.5));
    c.Polygon(pts, 1);
  };
  // A bar 6 wide from the centre past the edge midpoint; for n = 3 it ends at (36.8, 16), so its
  // end lies outside the tile.
  auto spoke = [&](int n) {
    Pt m = Mid(kCorner[kEdge[n][0]], kCorner[kEdge[n][1]]);
    Pt far = {kCentre.x + (m.x - kCentre.x) * 1.3, kCentre.y + (m.y - kCentre.y) * 1.3};
    c.Line(kCentre.x, kCentre.y, far.x, far.y, 1, 6);
  };
  // Codes: 0 a dot, 1 the inner hex, 2 to 7 that hex joined to one neighbour, 8 to 13 a band along
  // one edge, 14 to 19 one spoke, 20 to 25 two adjacent spokes, 26 to 31 a wedge that stops short
  // of the centre. Each group of six follows the neighbour order of kEdge.
  if (k == 0) {
    c.Disc(16, 16, 4, 1);
  } else if (k == 1) {
    innerShape();
  } else if (k <= 7) {
    wedge(k - 2, 0.0);
    innerShape();
  } else if (k <= 13) {
    int n = k - 8;
    Pt a = kCorner[kEdge[n][0]], b = kCorner[kEdge[n][1]];
    c.Polygon({Scale(a, 1.6), Scale(b, 1.6), Scale(b, 0.72), Scale(a, 0.72)}, 1);
  } else if (k <= 19) {
    spoke(k - 14);
  } else if (k <= 25) {
    spoke(k - 20);
    // The remainder closes the ring: code 25 pairs neighbour 5 with neighbour 0.
    spoke((k - 20 + 1) % 6);
  } else {
    wedge(k - 26, 0.35);
  }
  return c;
}

// Reduces a 32 x 32 image by f (2 or 4): the most frequent colour of each block.
Canvas Reduce(const Canvas& big, int f, bool oneBit) {
  Canvas c(32 / f, 32 / f, 0);
  for (int y = 0; y < c.h(); ++y)
    for (int x = 0; x < c.w(); ++x) {
      int count[16] = {};
      for (int j = 0; j < f; ++j)
        for (int i = 0; i < f; ++i) ++count[big.Get(x * f + i, y * f + j)];
      if (oneBit) {
        // A pixel is set when at least half its block is, so 2 of 4 or 8 of 16 suffice and thin
        // shapes survive better.
        c.Set(x, y, count[1] * 2 >= f * f ? 1 : 0);
      } else {
        int best = 0;
        for (int k = 1; k < 16; ++k)
          if (count[k] > count[best]) best = k;
        c.Set(x, y, best);
      }
    }
  return c;
}

// Overview colour of a terrain code, as the overview map shows it.
int OverviewColour(int code) {
  static const int natural[24] = {0, 4, 5, 4, 5, 5, 5, 1, 4, 4, 6, 6, 2, 2, 6, 6, 7, 0, 0, 0, 0, 0, 0, 0};
  // Built codes split into owner and type as in TerrainTile, but only the owner shows here.
  return code < 24 ? natural[code] : kOwnerColour[(code >> 3) - 3];
}

}  // namespace

void BuildTiles(Context& ctx) {
  Canvas sheet(640, kSheetRows, 0);
  // Tiles take indices 0 to 63 and pieces 64 to 95; the loop below relies on this to choose the
  // one-bit reduction from 64 on.
  std::vector<Canvas> large;
  for (int k = 0; k < 64; ++k) large.push_back(TerrainTile(k));
  for (int k = 0; k < 32; ++k) large.push_back(Piece(k));
  const int sizes[3] = {32, 16, 8};
  int rowsBelow = 0;  // rows of the sheet already used, counted from the bottom
  for (int si = 0; si < 3; ++si) {
    int s = sizes[si];
    int perBand = 640 / s;
    for (int i = 0; i < 96; ++i) {
      Canvas img = s == 32 ? large[i] : Reduce(large[i], 32 / s, i >= 64);
      int band = i / perBand;
      int x = s * (i % perBand);
      // Band 0 of a size is its lowest. At size 32, image 25 falls in band 1 at x = 160 and top =
      // 228 - 0 - 64 = 164.
      int top = kSheetRows - rowsBelow - s * (band + 1);
      sheet.Blit(img, x, top);
    }
    // Rounds the band count up. The sizes take 5 * 32, 3 * 16 and 2 * 8 rows, 224 in all, which
    // leaves exactly the four rows for the patterns; a change in image count or sizes must be
    // matched in kSheetRows.
    rowsBelow += s * ((96 + perBand - 1) / perBand);
  }
  // Overview patterns: 8 x 4 each on the top four rows.
  for (int k = 0; k < 64; ++k) {
    int c = OverviewColour(k);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) sheet.Set(8 * k + x, y, (k == 8 || k == 9) && ((x + y) & 1) ? 0 : c);
  }
  WriteOut(ctx.out, "HEXDATA.BMP", EncodeBmp4(sheet, Palette4(kDaySet)));
}

}  // namespace dz::content
