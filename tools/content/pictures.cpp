// The picture sets: SHILET (commander 3 and explosion frames), SHILETF and
// SHILETB (weapon silhouettes seen from the front and from behind, in three
// sizes), BABES (commander portraits and mouth frames) and MEGHEX (terrain
// close-ups of the battle scenes). Each set is an index of
// PictureIndexRecords and a 4-bit bitmap 640 pixels wide.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "content.h"
#include "raster.h"
#include "screen/picture.h"

namespace dz::content {

namespace {

// A picture to be placed: its pixels and, where `key` is not -1, a mask
// made of every pixel that is not `key`.
struct Pic {
  // 1-based picture number; WriteSet stores it less one as the index key.
  int number;
  Canvas img;
  // Palette index treated as transparent, or -1 for a solid picture that is stored without a mask.
  int key;
};

// Shelf packing into 640-wide rows; each masked picture takes twice its
// (even) width, mask to the right.
void WriteSet(Context& ctx, const std::string& name, std::vector<Pic>& pics, const int pal[16][3]) {
  // Tallest first, so the pictures sharing a shelf are of similar height and little space is lost.
  // This reorders the caller's vector, and `place` below follows the new order.
  std::sort(pics.begin(), pics.end(), [](const Pic& a, const Pic& b) { return a.img.h() > b.img.h(); });
  struct Place {
    int x, y;
  };
  // Positions are settled before anything is drawn, because the sheet's height, which the canvas
  // and the offsets need, is known only after the last shelf.
  std::vector<Place> place(pics.size());
  int x = 0, y = 0, shelf = 0;
  for (size_t i = 0; i < pics.size(); ++i) {
    // Widths are rounded up to a multiple of 8, so x is a multiple of 8 too and a picture starts
    // on a whole byte at two pixels a byte. The widest close-up, 317 pixels, becomes 320 and with
    // its mask fills a row of exactly 640.
    int w = (pics[i].img.w() + 7) / 8 * 8;
    int span = pics[i].key >= 0 ? 2 * w : w;
    if (span > 640) throw std::runtime_error(name + ": picture too wide");
    // A picture that would cross the right edge opens a new shelf below the tallest picture of the
    // current one. Masked 88-pixel silhouettes span 176, so three fit (528) and a fourth would not
    // (704).
    if (x + span > 640) {
      y += shelf;
      x = 0;
      shelf = 0;
    }
    place[i] = {x, y};
    x += span;
    shelf = std::max(shelf, pics[i].img.h());
  }
  int height = y + shelf;
  Canvas sheet(640, height, 0);
  std::vector<PictureIndexRecord> index;
  for (size_t i = 0; i < pics.size(); ++i) {
    const Pic& p = pics[i];
    int w = (p.img.w() + 7) / 8 * 8;
    for (int yy = 0; yy < p.img.h(); ++yy)
      for (int xx = 0; xx < w; ++xx) {
        // Columns added by the rounding take the key colour, so they come out transparent; in a
        // picture without a mask they become colour 0.
        int c = xx < p.img.w() ? p.img.Get(xx, yy) : (p.key >= 0 ? p.key : 0);
        bool clear = p.key >= 0 && c == p.key;
        // Transparent pixels are 0 in the picture and 15 in the mask, opaque ones keep their
        // colour over a mask of 0. ANDing the mask into a background and then ORing the picture
        // therefore leaves the background only where the key was.
        sheet.Set(place[i].x + xx, place[i].y + yy, clear ? 0 : c);
        if (p.key >= 0) sheet.Set(place[i].x + w + xx, place[i].y + yy, clear ? 15 : 0);
      }
    PictureIndexRecord r{};
    r.key = static_cast<uint16_t>(p.number - 1);
    r.width = static_cast<uint16_t>(w);
    r.height = static_cast<uint16_t>(p.img.h());
    // EncodeBmp4 stores the bottom row first, so this is the byte position of the picture's top
    // row counted from the start of the pixel data. Lower rows lie at smaller offsets. Two pixels
    // share a byte: a picture at x = 64 starts 32 bytes into its row.
    r.offset = static_cast<uint32_t>((height - 1 - place[i].y) * kPictureRowBytes + place[i].x / 2);
    r.maskFlag = p.key >= 0 ? 1 : 0;
    // Stepping down h - 1 rows from the offset must not pass the start of the bitmap, and the top
    // row must end inside it. With a mask the row covers 2 * w pixels, which is w bytes; without
    // one it is w / 2.
    if (r.offset + 1 < static_cast<uint32_t>(p.img.h() - 1) * kPictureRowBytes || p.img.h() > kPictureMaxRows ||
        r.offset + (r.maskFlag ? w : w / 2) > static_cast<uint32_t>(height) * kPictureRowBytes)
      throw std::runtime_error(name + ": picture " + std::to_string(p.number) + " does not fit its bitmap");
    index.push_back(r);
  }
  // The records go out in ascending key order, not in the height order used for packing.
  std::sort(index.begin(), index.end(), [](const PictureIndexRecord& a, const PictureIndexRecord& b) { return a.key < b.key; });
  std::vector<uint8_t> idx;
  for (const auto& r : index) {
    auto b = BytesOf(r);
    idx.insert(idx.end(), b.begin(), b.end());
  }
  WriteOut(ctx.out, name + ".IDX", idx);
  WriteOut(ctx.out, name + ".BMP", EncodeBmp4(sheet, Palette4(pal)));
}

// ------------------------------------------------------------ silhouettes
// Drawn facing left on a key colour 8 background in the battle colours:
// 9 ochre, 10 light grey, 11 dark ochre, 12 grey, 13 dark grey, 14 darkest,
// 0 black, 15 white.
constexpr int kKey = 8;

// Maps design coordinates to pixels, so one set of shapes serves the three picture sizes. It is
// filled by position in DrawSilhouette, so the order of the fields matters.
struct Pen {
  Canvas& c;
  double sx, sy;  // scale from a 100 x 60 design space
  // Mirrors x, which turns the left-facing design to the right for the view from behind.
  bool back;
  int W;
  // On the 88-wide canvas sx is 0.88, so x = 4 lands at 3.52 from the front and at 88 - 3.52 =
  // 84.48 from behind.
  Pt P(double x, double y) const { return {back ? W - x * sx : x * sx, y * sy}; }
  void Poly(std::vector<Pt> pts, int col) {
    for (Pt& p : pts) p = P(p.x, p.y);
    c.Polygon(pts, col);
  }
  // Goes through Poly rather than Canvas::Rect, because mirroring swaps the left and right sides
  // and a rectangle given by corner and width would then extend the wrong way.
  void Box(double x, double y, double w, double h, int col) { Poly({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, col); }
  void Oval(double x, double y, double rx, double ry, int col) {
    // Only the centre is mirrored; an ellipse is symmetric, so its radii just need scaling.
    Pt p = P(x, y);
    c.Ellipse(p.x, p.y, rx * sx, ry * sy, col);
  }
  void Bar(double x0, double y0, double x1, double y1, double w, int col) {
    Pt a = P(x0, y0), b = P(x1, y1);
    // Thickness follows the vertical scale but stays at one pixel or more, so thin parts survive
    // in the small pictures: on the 20-high canvas a width of 2 would be 0.67.
    c.Line(a.x, a.y, b.x, b.y, col, std::max(1.0, w * sy));
  }
};

void Tracks(Pen& p, double x, double y, double w, double h) {
  p.Box(x, y, w, h, 14);
  // Wheels sit 0.9 of the track height apart and stop before the right end. For x = 8, w = 84, h =
  // 14 they fall at 15, 27.6, 40.2, 52.8, 65.4 and 78; the next, 90.6, is past the limit of 87.3.
  for (double wx = x + h / 2; wx < x + w - h / 3; wx += h * 0.9) p.Oval(wx, y + h / 2, h * 0.38, h * 0.38, 13);
}

void Wheels(Pen& p, double x, double y, double w, int n) {
  for (int i = 0; i < n; ++i) {
    // Spreads n wheels from x to x + w inclusive. A single wheel goes in the middle, since n - 1
    // would be a zero divisor.
    double wx = x + (n == 1 ? w / 2 : w * i / (n - 1));
    p.Oval(wx, y, 6, 6, 14);
    p.Oval(wx, y, 2.5, 2.5, 12);
  }
}

// Parts are painted back to front, later ones covering earlier ones, and the outline is added
// last. No part may use colour 8, or WriteSet would make a hole there.
void DrawSilhouette(Canvas& c, const std::string& shape, int v, bool back) {
  c.Clear(kKey);
  Pen p{c, c.w() / 100.0, c.h() / 60.0, back, c.w()};
  // The view from behind uses darker shades for body, light parts and trim.
  int body = back ? 13 : 12, light = back ? 12 : 10, dark = 14, trim = back ? 11 : 9;
  double s = (v % 4) * 0.06;  // variant proportions
  if (shape == "tank") {
    Tracks(p, 8, 40, 84, 14);
    p.Poly({{4, 40}, {10, 30}, {92, 30}, {96, 40}}, body);
    // A higher variant gives a taller turret: for v = 3, s is 0.18 and the roof rises from y = 18
    // to 10.8. The gun and hatch move with it.
    p.Poly({{30, 30}, {36, 18 - s * 40}, {70, 18 - s * 40}, {76, 30}}, light);
    // The barrel ends at x = -4, -8 or -12 depending on v, beyond the left edge of the design
    // space.
    p.Bar(34, 23 - s * 30, -4 - v % 3 * 4, 22 - s * 30, 3, dark);
    p.Box(56, 14 - s * 40, 8, 4, dark);
    p.Bar(6, 34, 94, 34, 1, trim);
  } else if (shape == "apc") {
    // Odd variants run on wheels and even ones on tracks; from variant 3 on a gun is added.
    if (v % 2) {
      p.Box(8, 24, 84, 20, body);
      Wheels(p, 18, 48, 64, 4);
    } else {
      Tracks(p, 8, 40, 84, 14);
      p.Poly({{6, 40}, {16, 22}, {90, 22}, {94, 40}}, body);
    }
    p.Box(40, 14, 18, 9, light);
    if (v >= 3) p.Bar(42, 17, 16, 17, 2, dark);
    p.Bar(10, 30, 90, 30, 1, trim);
  } else if (shape == "art" || shape == "gun") {
    if (shape == "art") {
      Tracks(p, 10, 42, 80, 12);
      p.Box(12, 30, 76, 12, body);
      p.Box(40, 18, 36, 13, light);
    } else {
      Wheels(p, 52, 48, 1, 1);
      p.Poly({{50, 44}, {90, 54}, {88, 56}, {48, 48}}, body);
      p.Box(42, 36, 18, 10, light);
    }
    // Elevation grows with the variant: the muzzle is at y = 4 for v = 0 and at y = -2, above the
    // picture, for v = 2.
    p.Bar(46, 24, 4, 4 - v * 3, 3.5, dark);
  } else if (shape == "mlrs" || shape == "launcher" || shape == "sam" || shape == "aa") {
    // "aa" is tracked in every variant and "mlrs" only in variant 2; the rest of this group uses
    // the wheeled chassis.
    bool tracked = shape == "aa" || (shape == "mlrs" && v == 2);
    if (tracked) {
      Tracks(p, 8, 42, 84, 12);
      p.Box(10, 30, 80, 12, body);
    } else {
      p.Box(8, 30, 86, 14, body);
      p.Box(6, 20, 18, 12, light);
      Wheels(p, 16, 48, 70, 4);
    }
    if (shape == "mlrs") {
      p.Poly({{34, 30}, {44, 10}, {84, 18}, {80, 30}}, light);
      for (int i = 0; i < 4; ++i) p.Oval(46 + i * 9, 14 + i * 2, 3, 3, dark);
    } else if (shape == "launcher") {
      p.Bar(40, 26, 90, 8, 8, light);
      p.Bar(44, 24, 92, 6, 3, dark);
    } else if (shape == "sam") {
      // Variant 0 carries two missiles and each further variant one more, 10 units to the right.
      for (int i = 0; i < 2 + v; ++i) p.Bar(42 + i * 10, 28, 60 + i * 10, 8, 3, light);
      p.Box(40, 26, 40, 6, dark);
    } else {
      p.Box(36, 18, 30, 12, light);
      p.Bar(44, 20, 30, 2, 2, dark);
      p.Bar(56, 20, 42, 2, 2, dark);
      if (v == 2) p.Oval(66, 14, 7, 4, dark);
    }
  } else if (shape == "jeep" || shape == "truck" || shape == "hq") {
    if (shape == "jeep") {
      p.Poly({{8, 44}, {14, 30}, {40, 28}, {48, 20}, {70, 20}, {74, 30}, {94, 32}, {94, 44}}, body);
      Wheels(p, 22, 46, 54, 2);
      if (v == 2) p.Bar(56, 20, 30, 16, 2, dark);
    } else {
      p.Box(8, 26, 24, 18, light);
      p.Box(34, 16 + (shape == "hq" ? 0 : 4), 60, 28 - (shape == "hq" ? 0 : 4), body);
      Wheels(p, 18, 48, 66, 3);
      if (shape == "hq") {
        p.Bar(80, 16, 86, -10, 1, dark);
        p.Oval(60, 10, 10, 4, dark);
        // Drawn last on purpose of order: it covers cab, body and the tops of the wheels, leaving
        // the lower wheels and the mast above y = 10 in view.
        if (v == 2) p.Box(4, 10, 92, 34, body);
      }
    }
  } else if (shape == "inf") {
    // Three figures at x = 18, 48 and 78, the middle one 4 units lower.
    for (int i = 0; i < 3; ++i) {
      double x = 18 + i * 30, y = 8 + (i % 2) * 4;
      p.Oval(x, y + 4, 5, 5, body);
      p.Oval(x, y + 1, 6, 3, dark);
      p.Poly({{x - 7, y + 10}, {x + 7, y + 10}, {x + 6, y + 32}, {x - 6, y + 32}}, light);
      p.Bar(x - 3, y + 32, x - 8, y + 50, 4, body);
      p.Bar(x + 3, y + 32, x + 7, y + 50, 4, body);
      p.Bar(x - 12, y + 18, x + 8, y + 22, 2, dark);
    }
  } else if (shape == "radar" || shape == "aasite" || shape == "silo" || shape == "battery") {
    p.Poly({{4, 56}, {14, 36}, {86, 36}, {96, 56}}, body);
    p.Box(24, 28, 52, 10, light);
    if (shape == "radar") {
      p.Bar(50, 28, 50, 10, 3, dark);
      p.Poly({{30, 2}, {70, 10}, {66, 18}, {30, 10}}, light);
    } else if (shape == "aasite") {
      p.Bar(42, 30, 26, 6, 3, dark);
      p.Bar(56, 30, 40, 4, 3, dark);
    } else if (shape == "silo") {
      p.Poly({{46, 30}, {50, 2}, {54, 30}}, light);
      p.Box(44, 26, 12, 6, dark);
    } else {
      p.Bar(40, 30, 4, 22, 4, dark);
    }
  } else if (shape == "jet" || shape == "bomber" || shape == "cargo" || shape == "awacs" || shape == "drone") {
    // Shortens the fuselage and tail of "jet" and "drone" to 0.9; the wing keeps its place.
    double len = shape == "bomber" || shape == "cargo" || shape == "awacs" ? 1.0 : 0.9;
    p.Poly({{2, 30}, {14, 25}, {90 * len, 24}, {98 * len, 10}, {100 * len, 10}, {98 * len, 34}, {14, 35}}, body);
    // The wing tip moves towards the nose as v % 4 grows: it spans x = 60 to 70 for 0 and 48 to 61
    // for 3. The literals are doubles because a braced list of Pt does not accept a computed int.
    p.Poly({{36, 30}, {60.0 - v % 4 * 4, 54}, {70.0 - v % 4 * 3, 54}, {64, 30}}, light);  // wing
    p.Poly({{82 * len, 28}, {94 * len, 40}, {98 * len, 40}, {94 * len, 28}}, light);  // tailplane
    if (shape == "jet") p.Oval(24, 24, 8, 3, 15);
    else p.Box(10, 26, 6, 3, 15);
    if (shape == "awacs") p.Oval(60, 16, 16, 4, dark);
    if (shape == "bomber" || shape == "cargo") {
      p.Oval(46, 42, 6, 3, dark);
      p.Oval(56, 46, 6, 3, dark);
    }
    p.Bar(14, 31, 88, 31, 1, trim);
  } else if (shape == "heli") {
    p.Poly({{10, 34}, {20, 20}, {50, 18}, {60, 26}, {96, 24}, {98, 30}, {60, 36}, {40, 44}, {16, 44}}, body);
    p.Bar(10, 12, 80, 12, 2, dark);
    p.Bar(42, 12, 42, 18, 2, dark);
    p.Oval(22, 26, 7, 5, 15);
    p.Poly({{92, 18}, {98, 14}, {98, 30}, {94, 30}}, light);
    p.Bar(24, 50, 56, 50, 2, dark);
    if (v <= 2) p.Bar(30, 40, 14, 46, 3, dark);
    if (v == 5) p.Box(40, 20, 20, 18, light);
  } else if (shape == "ship" || shape == "lst" || shape == "carrier" || shape == "boat") {
    // Hull top and superstructure are measured from `deck`, so a "boat" sits 4 units lower than
    // the other ships with the same parts.
    double deck = shape == "boat" ? 40 : 36;
    p.Poly({{0, deck - 4}, {100, deck - 4}, {90, 54}, {8, 54}}, body);
    p.Bar(6, 50, 92, 50, 1, trim);
    if (shape == "carrier") {
      p.Box(0, deck - 8, 100, 5, light);
      p.Box(62, deck - 24, 12, 16, light);
      p.Bar(68, deck - 24, 68, deck - 34, 1, dark);
    } else if (shape == "lst") {
      p.Box(64, deck - 22, 24, 18, light);
      p.Box(8, deck - 10, 50, 6, dark);
    } else {
      p.Box(36, deck - 18, 30, 14, light);
      p.Box(44, deck - 28, 12, 10, light);
      p.Bar(50, deck - 28, 50, deck - 40, 1, dark);
      p.Box(12, deck - 10, 12, 6, dark);
      p.Bar(14, deck - 8, 2 - v % 3 * 2, deck - 10, 2, dark);
      p.Box(74, deck - 10, 12, 6, dark);
    }
  } else if (shape == "sub") {
    p.Oval(50, 40, 48, 9, body);
    p.Box(36, 22, 16, 14, light);
    p.Bar(40, 22, 40, 12, 1, dark);
    p.Poly({{92, 36}, {100, 28}, {100, 52}, {92, 44}}, light);
  } else {  // missiles
    // This is the fallback: a shape name that matches no branch above is drawn as a missile
    // instead of raising an error.
    double y = 30;
    p.Poly({{4, y}, {14, y - 6}, {86, y - 6}, {86, y + 6}, {14, y + 6}}, light);
    p.Poly({{70, y - 6}, {90, y - 18}, {96, y - 18}, {88, y - 6}}, body);
    p.Poly({{70, y + 6}, {90, y + 18}, {96, y + 18}, {88, y + 6}}, body);
    if (shape == "bmissile") p.Box(20, y - 6, 6, 12, dark);
    p.Oval(90, y, 5, 4, 15);
  }
  // Black outline around the shape.
  Canvas copy = c;
  // The outline is decided on the unchanged copy. Reading `c` instead would take fresh outline
  // pixels for part of the shape and spread black across the background.
  for (int y = 0; y < c.h(); ++y)
    for (int x = 0; x < c.w(); ++x) {
      // Only background pixels are turned black, so the shape keeps its full size and the line
      // lies around it. Canvas::OutlineShape does the reverse and recolours the shape's own
      // border.
      if (copy.Get(x, y) != kKey) continue;
      bool edge = false;
      for (int d = 0; d < 4; ++d) {
        // d = 0 to 3 gives the right, left, lower and upper neighbour.
        int nx = x + (d == 0) - (d == 1), ny = y + (d == 2) - (d == 3);
        if (copy.In(nx, ny) && copy.Get(nx, ny) != kKey) edge = true;
      }
      if (edge) c.Set(x, y, 0);
    }
}

// Small pictures by unit-type category (type byte 35).
const char* kSmallShapes[20] = {"", "jet", "bomber", "heli", "tank", "apc", "art", "aa", "inf", "truck",
                                "ship", "carrier", "sub", "boat", "radar", "cmissile", "cargo", "hq", "launcher", "lst"};

// ------------------------------------------------------------ explosions
constexpr int kExplKey = 6;

// Frames count from 1 to 90: three groups of 30, each with 15 hit and then 15 destroyed frames,
// and each 15 split into three sizes of five phases. Frame 53 gives group 1, i = 22, destroyed, j
// = 7, so scale 1 (40 x 24) and phase 2.
Canvas Explosion(int frame) {
  int group = (frame - 1) / 30, i = (frame - 1) % 30;
  bool destroyed = i >= 15;
  int j = i % 15, scale = j / 5, phase = j % 5;
  const int sw[3] = {24, 40, 64}, sh[3] = {16, 24, 40};
  Canvas c(sw[scale], sh[scale], kExplKey);
  // Seeding from the frame number makes a frame's random details independent of the frames drawn
  // before it.
  Rng rng(frame * 77);
  double cx = c.w() / 2.0, cy = c.h() * 0.6;
  // The burst grows with the phase and reaches full size only when the target is destroyed. For
  // frame 53 grow is 3 / 5 = 0.6, so rx is 40 * 0.45 * 0.6 = 10.8 and ry is 7.2.
  double grow = (phase + 1) / 5.0 * (destroyed ? 1.0 : 0.8);
  double rx = c.w() * 0.45 * grow, ry = c.h() * 0.5 * grow;
  // Only the hit frames of group 2 show water; its destroyed frames go on to the smoke and
  // fireball code below.
  if (group == 2 && !destroyed) {  // a water column
    c.Ellipse(cx, c.h() - 3, rx, 3, 2);
    // The top of the column is at h * (1 - grow), so it climbs as the phase advances, up to 0.2 h
    // in phase 4.
    c.Polygon({{cx - rx * 0.5, c.h() - 2.0}, {cx - rx * 0.2, c.h() * (1 - grow)}, {cx + rx * 0.2, c.h() * (1 - grow)},
               {cx + rx * 0.5, c.h() - 2.0}},
              phase < 3 ? 15 : 10);
    for (int k = 0; k < 8; ++k) c.Set(static_cast<int>(cx - rx + rng.Below(static_cast<int>(2 * rx + 1))), rng.Below(c.h()), 10);
    return c;
  }
  if (phase >= 3) {  // smoke
    int smoke = phase == 3 ? 13 : 14;
    for (int k = 0; k < 5; ++k)
      c.Ellipse(cx + (rng.Unit() - 0.5) * rx, cy - ry * 0.6 + (rng.Unit() - 0.5) * ry, rx * 0.45, ry * 0.4, smoke);
    // A destroyed target still glows under its smoke, in colour 7 at first and then in the darker
    // red 1.
    if (destroyed) c.Ellipse(cx, cy + ry * 0.3, rx * 0.4, ry * 0.3, phase == 3 ? 7 : 1);
    return c;
  }
  if (group == 0) {  // air burst: dark puff with a flash
    c.Ellipse(cx, cy - ry * 0.3, rx, ry, 13);
    c.Ellipse(cx, cy - ry * 0.3, rx * 0.6, ry * 0.6, 7);
    c.Ellipse(cx, cy - ry * 0.3, rx * 0.3, ry * 0.3, 15);
  } else {  // ground or ship hit: fireball over dust
    c.Ellipse(cx, c.h() - ry * 0.4, rx * 1.1, ry * 0.4, 9);
    c.Ellipse(cx, cy, rx, ry, 7);
    // Falls back to white if the key were ever set to 8, as the fireball's core would otherwise be
    // cut out by the mask. With key 6 the result is 8.
    c.Ellipse(cx, cy, rx * 0.7, ry * 0.7, 8 == kExplKey ? 15 : 8);
    c.Ellipse(cx, cy + ry * 0.1, rx * 0.35, ry * 0.35, 15);
  }
  for (int k = 0; k < 10; ++k) {
    double a = rng.Unit() * 2 * M_PI;
    c.Line(cx, cy, cx + std::cos(a) * rx * 1.2, cy + std::sin(a) * ry * 1.2, k % 2 ? 8 : 7);
  }
  return c;
}

// ------------------------------------------------------------ portraits
// Four commanders; the game's day and night colours: 9 skin, 10 skin
// shadow, 12 hair, 1 and 5 uniform, 4 green uniform, 6 insignia, 0 lines.
struct Look {
  int hair, uniform, trim, skin, shade;
  bool cap, beard, glasses;
};
// Commander 3, the last row, is saved with kBattleSet and the others with kNightSet. Skin 10 is
// therefore the grey {10, 12, 12} for him, but would be {15, 9, 7} in the night colours.
const Look kLooks[4] = {{12, 4, 6, 9, 10, true, false, false},
                        {0, 1, 6, 9, 10, false, false, true},
                        {7, 5, 15, 9, 10, true, true, false},
                        {12, 2, 6, 10, 12, false, true, false}};

// `who` must be 0 to 3 and `mouth` 0 to 9. The layers are painted from back to front: the hair has
// to follow the face and the cap the hair.
Canvas Portrait(int who, int mouth) {
  const Look& L = kLooks[who];
  Canvas c(128, 130, 13);
  for (int y = 0; y < 130; ++y)
    for (int x = 0; x < 128; ++x)
      if (((x + y) & 3) == 0) c.Set(x, y, 15);
  c.Polygon({{8, 130}, {20, 100}, {108, 100}, {120, 130}}, L.uniform);  // shoulders
  c.Polygon({{52, 100}, {64, 118}, {76, 100}}, 15);                     // collar
  c.Rect(40, 104, 8, 4, L.trim);
  c.Rect(84, 104, 8, 4, L.trim);
  c.Rect(54, 88, 20, 16, L.shade);                                      // neck
  c.Ellipse(64, 60, 30, 38, L.skin);                                    // face
  c.Ellipse(34, 62, 5, 9, L.shade);
  c.Ellipse(94, 62, 5, 9, L.shade);
  c.Ellipse(64, 30, 32, 16, L.hair);                                    // hair
  if (L.cap) {
    c.Polygon({{28, 34}, {34, 12}, {94, 12}, {100, 34}}, L.uniform);
    c.Rect(26, 32, 76, 5, 0);
    c.Disc(64, 22, 5, L.trim);
  }
  // Eyes and brows.
  for (int s : {-1, 1}) {
    int ex = 64 + s * 13;
    c.Line(ex - 7, 46, ex + 7, 45, L.hair, 2);
    c.Ellipse(ex, 53, 6, 3, 15);
    c.Disc(ex, 53, 2.2, 0);
    if (L.glasses) {
      c.Ellipse(ex, 53, 9, 6, -1);
      // Traces only the rim, as Ellipse can fill but not outline. A step of 0.05 radians gives 126
      // points on a curve of about 47 pixels, so there are no gaps.
      for (double a = 0; a < 2 * M_PI; a += 0.05) c.Set(static_cast<int>(ex + 9 * std::cos(a)), static_cast<int>(53 + 6 * std::sin(a)), 0);
    }
  }
  c.Line(64, 56, 61, 68, L.shade, 2);  // nose
  c.Line(61, 68, 66, 68, L.shade);
  if (L.beard) c.Polygon({{38, 70}, {64, 100}, {90, 70}, {86, 84}, {64, 94}, {42, 84}}, L.hair);
  // Mouth: 9 closed, 4 open, 1 and 2 half, 3 wide, 5-8 expressions.
  int open[10] = {0, 2, 3, 5, 7, 1, 0, 0, 4, 0};
  if (mouth == 6 || mouth == 7) {
    // The corners are 3 pixels higher than the middle, and as y grows downwards this curves up
    // into a smile.
    c.Line(54, 78, 64, 81, 0, 2);
    c.Line(64, 81, 74, 78, 0, 2);
  } else if (open[mouth] == 0) {
    c.Line(55, 79, 73, 79, 0, 2);
  } else {
    c.Ellipse(64, 79, 9, open[mouth], 0);
    // Teeth show only where there is room for them, in frames 3, 4 and 8 with half heights 5, 7
    // and 4.
    if (open[mouth] > 3) c.Rect(58, 76, 12, 2, 15);
  }
  return c;
}

// ------------------------------------------------------------ terrain close-ups
// Corner points of the seven perspective hexes (x, then y), from the
// battle scene layout.
const int kOutX[7][7] = {{56, 2, 96, 222, 316, 262, 56},  {3, 3, 108, 214, 255, 160, 3},  {102, 7, 48, 154, 259, 259, 102},
                         {48, 5, 68, 155, 217, 173, 48},  {20, 5, 72, 151, 184, 122, 20}, {68, 6, 39, 118, 185, 170, 68},
                         {33, 0, 46, 112, 158, 125, 33}};
// The seventh entry of a row repeats the first. CloseUp reads just six, because Polygon and
// PolygonOutline join the last point to the first themselves.
const int kOutY[7][7] = {{113, 43, 0, 0, 43, 113, 113}, {72, 28, 0, 0, 28, 72, 72}, {72, 28, 0, 0, 28, 72, 72},
                         {49, 20, 0, 0, 20, 49, 49},    {35, 16, 0, 0, 15, 35, 35}, {35, 15, 0, 0, 16, 35, 35},
                         {27, 12, 0, 0, 12, 27, 27}};
constexpr int kHexKey = 1;

// Paints a texture over the whole rectangle, then copies only what lies inside hex `p`. `g` is the
// terrain group, 0 to 19; with `roadOnly` it affects nothing but the random seed.
Canvas CloseUp(int p, int g, bool roadOnly) {
  int w = 0, h = 0;
  std::vector<Pt> hex;
  for (int i = 0; i < 6; ++i) {
    // The picture is just large enough for the hex: its greatest coordinates are 316 and 113 for p
    // = 0, giving 317 x 114.
    w = std::max(w, kOutX[p][i] + 1);
    h = std::max(h, kOutY[p][i] + 1);
    hex.push_back({static_cast<double>(kOutX[p][i]), static_cast<double>(kOutY[p][i])});
  }
  // A stencil holding 1 inside the hex and 0 outside.
  Canvas shape(w, h, 0);
  shape.Polygon(hex, 1);
  // Starts out fully transparent, so the corners outside the hex stay clear. The terrain textures
  // must avoid colour 1 for the same reason.
  Canvas c(w, h, kHexKey);
  Rng rng(p * 31 + g * 7 + (roadOnly ? 500 : 0));
  // Shrinks details with distance: about 1 for the nearest hex and 28 / 113 = 0.25 for the
  // smallest.
  double scale = h / 113.0;
  Canvas tex(w, h, 5);
  // Calls fn at n random points of the rectangle. Most callers derive n from w * h, which keeps
  // the density alike in near and far hexes.
  auto scatter = [&](int n, auto fn) {
    for (int k = 0; k < n; ++k) fn(rng.Below(w), rng.Below(h));
  };
  if (roadOnly) {
    // Clearing to the key leaves only the road opaque, so this picture can be laid over a terrain
    // picture.
    tex.Clear(kHexKey);
    tex.Polygon({{0, h * 0.55}, {w + 0.0, h * 0.35}, {w + 0.0, h * 0.55}, {0, h * 0.75}}, 13);
    tex.Line(0, h * 0.65, w, h * 0.45, 10);
  } else {
    switch (g) {
      case 0: tex.Clear(0); break;
      case 1: scatter(w * h / 40, [&](int x, int y) { tex.Set(x, y, 4); }); break;
      case 2:
        tex.Dither(0, 0, w, h, 5, 6);
        scatter(12, [&](int x, int y) { tex.Ellipse(x, y, 20 * scale, 6 * scale, 2); });
        break;
      case 3: tex.Dither(0, 0, w, h, 4, 5); scatter(w * h / 60, [&](int x, int y) { tex.Set(x, y, 8); }); break;
      case 4:
        tex.Clear(8);
        // Sea on the left, with a shore slanting from 0.6 w at the top to 0.35 w at the bottom.
        tex.Polygon({{0, 0}, {w * 0.6, 0}, {w * 0.35, h + 0.0}, {0, h + 0.0}}, 2);
        scatter(w * h / 80, [&](int x, int y) { tex.Set(x, y, x < w / 2 ? 10 : 9); });
        break;
      case 5:
        tex.Clear(2);
        scatter(w * h / 50, [&](int x, int y) { tex.Line(x, y, x + 6 * scale + 1, y, 3); });
        scatter(w * h / 200, [&](int x, int y) { tex.Set(x, y, 10); });
        break;
      case 6:
        tex.Dither(0, 0, w, h, 6, 5);
        scatter(w * h / 300 + 4, [&](int x, int y) {
          // Three ellipses, smaller, brighter and further to the upper left in turn, form a tree
          // crown lit from that side.
          tex.Ellipse(x, y, 10 * scale + 2, 8 * scale + 2, 6);
          tex.Ellipse(x - 2, y - 2, 7 * scale + 1, 5 * scale + 1, 5);
          tex.Ellipse(x - 3, y - 3, 3 * scale + 1, 2 * scale + 1, 4);
        });
        break;
      case 7: tex.Dither(0, 0, w, h, 9, 11); scatter(w * h / 70, [&](int x, int y) { tex.Set(x, y, 13); }); break;
      case 8:
        tex.Dither(0, 0, w, h, 12, 13);
        scatter(w * h / 400 + 3, [&](int x, int y) {
          tex.Ellipse(x, y, 9 * scale + 2, 6 * scale + 2, 13);
          tex.Ellipse(x - 2, y - 2, 6 * scale + 1, 4 * scale + 1, 12);
          tex.Set(x - 3, y - 3, 15);
        });
        break;
      case 9:
        tex.Clear(5);
        scatter(5, [&](int x, int y) {
          tex.Ellipse(x, y, 40 * scale + 4, 14 * scale + 3, 6);
          tex.Ellipse(x - 3, y - 3, 34 * scale + 3, 10 * scale + 2, 9);
        });
        break;
      case 10: tex.Dither(0, 0, w, h, 9, 8); tex.Line(0, h * 0.7, w, h * 0.6, 11, 2); break;
      case 11:
        tex.Dither(0, 0, w, h, 13, 12);
        for (int k = 0; k < 4; ++k) {
          // Peaks stand at 0.15, 0.38, 0.61 and 0.84 of the width and alternate between two
          // heights.
          double x = w * (0.15 + 0.23 * k), base = h * 0.95, top = h * (0.1 + 0.1 * (k % 2));
          // Order matters here: the full triangle comes first, then the shaded right flank, then
          // the white summit over both.
          tex.Polygon({{x - 34 * scale - 8, base}, {x, top}, {x + 34 * scale + 8, base}}, 12);
          tex.Polygon({{x, top}, {x + 34 * scale + 8, base}, {x + 10 * scale, base}}, 13);
          tex.Polygon({{x - 10 * scale - 2, top + 18 * scale + 3}, {x, top}, {x + 10 * scale + 2, top + 18 * scale + 3}}, 15);
        }
        break;
      default: {  // cities and bases, group 12 + type
        // Groups 12 to 19 become types 0 to 7.
        int type = g - 12;
        tex.Dither(0, 0, w, h, 12, 13);
        int n = type == 0 ? 9 : type == 1 ? 8 : type == 2 ? 4 : 5;
        for (int k = 0; k < n; ++k) {
          double bx = w * (0.1 + 0.8 * rng.Unit()), by = h * (0.35 + 0.5 * rng.Unit());
          // Types 0 and 1 get tall buildings, the others low ones. `by` is the ground line, so the
          // rectangles below start at by - bh.
          double bw = (14 + rng.Below(14)) * scale + 3, bh = (type <= 1 ? 26 + rng.Below(26) : 12 + rng.Below(10)) * scale + 3;
          if (type == 5) {
            tex.Line(0, h * 0.8, w, h * 0.4, 0, 10 * scale + 2);
            // Replaces the random height, so the buildings beside this strip are equally low.
            bh = 10 * scale + 2;
          }
          // Painted only on the first pass, before any building, so that buildings stand in front
          // of the water.
          if (type == 6 && k == 0) tex.Polygon({{0, 0}, {w * 0.5, 0}, {w * 0.3, h + 0.0}, {0, h + 0.0}}, 2);
          tex.Rect(static_cast<int>(bx), static_cast<int>(by - bh), static_cast<int>(bw), static_cast<int>(bh), 10);
          tex.Rect(static_cast<int>(bx), static_cast<int>(by - bh), static_cast<int>(bw), std::max(1, static_cast<int>(3 * scale)), 7);
          tex.Frame(static_cast<int>(bx), static_cast<int>(by - bh), static_cast<int>(bw), static_cast<int>(bh), 0);
        }
        break;
      }
    }
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (shape.Get(x, y)) c.Set(x, y, tex.Get(x, y));
  // Drawn after the copy so the texture cannot cover it. The road picture goes without, as a
  // border would be opaque too.
  if (!roadOnly) c.PolygonOutline(hex, 14);
  return c;
}

}  // namespace

void BuildPictures(Context& ctx) {
  const Catalogue& cat = ctx.cat;
  // Which silhouette each picture number shows.
  std::map<int, std::pair<std::string, int>> medium, large;
  for (const auto& [id, w] : cat.weapons) {
    medium[w.pictureMedium] = {w.shape, w.variant};
    large[w.pictureLarge] = {w.shape, w.variant};
  }
  std::set<int> smallUsed;
  // Rows with class letter '-' are passed over, and the set draws a silhouette shared by several
  // types only once.
  for (int t = 0; t < kUnitTypeCount; ++t)
    if (cat.types.rows[t].classLetter != '-') smallUsed.insert(cat.types.rows[t].silhouette);
  for (int side = 0; side < 2; ++side) {
    bool back = side == 1;
    std::vector<Pic> pics;
    for (int n : smallUsed) {
      Canvas c(32, 20);
      // The silhouette number is used directly as the index into kSmallShapes, so it has to stay
      // below 20.
      DrawSilhouette(c, kSmallShapes[n], 0, back);
      pics.push_back({n, c, kKey});
    }
    for (const auto& [n, s] : medium) {
      Canvas c(48, 28);
      DrawSilhouette(c, s.first, s.second, back);
      // Small pictures keep their own number, up to 19; medium number 1 becomes picture 20 and
      // large number 1 becomes 150. A medium number above 130 would run into the large ones.
      pics.push_back({n + 19, c, kKey});
    }
    for (const auto& [n, s] : large) {
      Canvas c(88, 52);
      DrawSilhouette(c, s.first, s.second, back);
      pics.push_back({n + 149, c, kKey});
    }
    WriteSet(ctx, back ? "SHILETB" : "SHILETF", pics, kBattleSet);
  }
  {
    std::vector<Pic> pics;
    // Explosion frames 1 to 90 become pictures 100 to 189.
    for (int f = 1; f <= 90; ++f) pics.push_back({f + 99, Explosion(f), kExplKey});
    // Commander 3 lives in this set (pictures 31 to 40).
    pics.push_back({31, Portrait(3, 9), -1});
    for (int f = 1; f <= 9; ++f) {
      // A mouth frame is a 64 x 40 piece cut from a complete portrait at (32, 40), so it matches
      // the full picture pixel for pixel when put back there.
      Canvas full = Portrait(3, f), crop(64, 40);
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) crop.Set(x, y, full.Get(32 + x, 40 + y));
      pics.push_back({31 + f, crop, -1});
    }
    WriteSet(ctx, "SHILET", pics, kBattleSet);
  }
  {
    std::vector<Pic> pics;
    for (int who = 0; who < 3; ++who) {
      // Each commander takes ten numbers: the full portrait at 1, 11 or 21 and the nine cut-outs
      // right after it.
      pics.push_back({10 * who + 1, Portrait(who, 9), -1});
      for (int f = 1; f <= 9; ++f) {
        Canvas full = Portrait(who, f), crop(64, 40);
        for (int y = 0; y < 40; ++y)
          for (int x = 0; x < 64; ++x) crop.Set(x, y, full.Get(32 + x, 40 + y));
        pics.push_back({10 * who + 1 + f, crop, -1});
      }
    }
    WriteSet(ctx, "BABES", pics, kNightSet);
  }
  {
    std::vector<Pic> pics;
    for (int g = 0; g < 20; ++g)
      for (int p = 0; p < 7; ++p) pics.push_back({p + 7 * g + 1, CloseUp(p, g, false), kHexKey});
    for (int p = 0; p < 7; ++p) pics.push_back({p + 141, CloseUp(p, 0, true), kHexKey});
    WriteSet(ctx, "MEGHEX", pics, kBattleSet);
  }
}

}  // namespace dz::content
