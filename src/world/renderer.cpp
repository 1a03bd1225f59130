/*
 * Draws the hex map at three zooms onto the drawing page. The redraw functions all end in RunPass,
 * which walks the view with ForEachViewCell, filters the cells by kind of pass and hands each to
 * the large, small or tiny cell drawer. The cell drawers take terrain and flags from a packed
 * word, but find neighbours and units through the cell position in the shared MapRenderState, so
 * that position must be set before each draw. Full and scroll passes also share decoded tile
 * colours through RenderPassState; other drawing decodes the tiles as it goes. BindMapRenderer has
 * to supply the sheet and map first.
 */
#include "world/renderer.h"

#include <cstring>
#include <memory>

#include "shell/pages.h"
#include "world/world_parts.h"
#include "world/hex.h"
#include "world/renderer_blit.h"
#include "world/renderer_cache.h"

namespace dz {

// Indexed by army & 7, so the eight entries cover whatever the army field holds.
const uint8_t kArmyMarkerColours[8] = {0, 1, 2, 4, 6, 7, 0, 0};

MapRenderState& MapRenderer() { return WorldPart().renderer; }

// Only the pointers are kept, so the bound objects must outlive their use here. Without a sheet or
// map a pass draws no cells; without units or unit types the terrain still appears, but no
// markers.
void BindMapRenderer(const HexTileSheet* sheet, MapGrid* map, const UnitTable* units,
                     const UnitTypeTable* unitTypes) {
  MapRenderState& r = MapRenderer();
  r.sheet = sheet;
  r.map = map;
  r.units = units;
  r.unitTypes = unitTypes;
}

// Flags go in the high byte and terrain in the low one: flags 0x12 and terrain 0x85 give 0x1285. A
// position off the map gives 0, which draws as terrain code 0 without flags.
uint16_t MapCellWord(const MapGrid& map, int x, int y) {
  if (!OnMapXY(x, y)) return 0;
  const int i = CellIndex(x, y);
  return static_cast<uint16_t>(map.flags[i] << 8 | map.terrain[i]);
}

uint16_t FetchCursorCell() {
  const MapRenderState& r = MapRenderer();
  return r.map ? MapCellWord(*r.map, r.cellX, r.cellY) : 0;
}

int FindUnitOnCursorCell() {
  const MapRenderState& r = MapRenderer();
  if (!r.units || !OnMapXY(r.cellX, r.cellY)) return -1;
  // A record with no members counts as gone and is skipped. If several units share the hex, the
  // lowest index wins.
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = r.units->units[i];
    if (u.members != 0 && u.x == r.cellX && u.y == r.cellY) return i;
  }
  return -1;
}

namespace {

// Adds the palette offset to the colour and drops pixels off the page, so icons may overlap the
// page edge.
inline void PutPixel(ScreenPage& page, int x, int y, int colour) {
  if (blit::OnPageXY(x, y)) page.At(x, y) = static_cast<uint8_t>(colour + Pages().paletteOffset);
}

// Draws a one-plane shape (rows of rowBytes, bit 7 leftmost) in a colour.
void PaintShape(const uint8_t* shape, int size, int x, int y, int r0, int r1, int b0, int b1,
                int colour) {
  const TileSizeInfo& si = kTileSizes[size];
  ScreenPage& page = Pages().DrawPage();
  const uint64_t pal8 = blit::Splat(static_cast<unsigned>(colour + Pages().paletteOffset));
  for (int r = r0; r <= r1; ++r)
    for (int b = b0; b <= b1; ++b) {
      // The index uses the full row width of the shape, so a narrowed range still takes the
      // matching part of it. Empty bytes leave the page alone and are skipped.
      const uint8_t m = shape[r * si.rowBytes + b];
      if (m == 0) continue;
      blit::Apply8(page, x + 8 * b, y + r, [&](uint64_t p8) { return blit::Paint(p8, m, pal8); });
    }
}

const uint8_t* UnitIconFor(int unitIndex, int& colour) {
  const MapRenderState& r = MapRenderer();
  // Accepts the -1 of FindUnitOnCursorCell. On a null result colour is left unchanged, so callers
  // test the pointer before they use it.
  if (unitIndex < 0 || !r.units || !r.unitTypes) return nullptr;
  const UnitRecord& u = r.units->units[unitIndex];
  if (u.typeIndex >= kUnitTypeCount) return nullptr;
  colour = kArmyMarkerColours[u.army & 7];
  return r.unitTypes->rows[u.typeIndex].icon;
}

// The 16 x 16 icon at (x, y) in colour, with a black outline of the pixels
// next to icon pixels; clip (one 16-bit mask per row) limits both.
void DrawIconMarker(const uint8_t* icon, int x, int y, int colour, const uint16_t* clip) {
  uint16_t rows[16];
  for (int r = 0; r < 16; ++r) rows[r] = static_cast<uint16_t>(icon[2 * r] << 8 | icon[2 * r + 1]);
  ScreenPage& page = Pages().DrawPage();
  for (int r = 0; r < 16; ++r) {
    // Neighbours are taken left, right, above and below, not diagonally. A lone row 0x0180 spreads
    // to 0x03C0, and taking out the icon itself leaves outline bits 0x0240. Bits shifted past
    // either end are lost, so the outline stays inside the 16 x 16 box.
    uint16_t around = static_cast<uint16_t>((rows[r] << 1) | (rows[r] >> 1));
    if (r > 0) around |= rows[r - 1];
    if (r < 15) around |= rows[r + 1];
    uint16_t outline = static_cast<uint16_t>(around & ~rows[r]);
    uint16_t icon_bits = rows[r];
    // Clipping comes after the outline is worked out, so an icon cut by the clip gets no false
    // black edge along the cut.
    if (clip) {
      outline &= clip[r];
      icon_bits &= clip[r];
    }
    for (int c = 0; c < 16; ++c) {
      const uint16_t bit = static_cast<uint16_t>(0x8000 >> c);
      if (icon_bits & bit)
        PutPixel(page, x + c, y + r, colour);
      else if (outline & bit)
        PutPixel(page, x + c, y + r, 0);
    }
  }
}

// Where the passes draw: the drawing page and the palette offset, read once
// per pass (single cells drawn outside a pass read them per cell).
struct DrawTarget {
  ScreenPage* page;
  uint64_t off8;
};
inline DrawTarget Target() {
  RenderPassState& pass = WorldPart().renderPass;
  if (pass.inPass) return {pass.page, pass.off8};
  // The offset is copied into all eight bytes of a word, so one addition shifts eight pixels.
  return {&Pages().DrawPage(), blit::Splat(static_cast<unsigned>(Pages().paletteOffset))};
}

const HexKeepMasks& KeepMasks() {
  static const HexKeepMasks masks;
  return masks;
}

TileColourCache& ColourCache() { return *WorldPart().tileColours; }
// The running pass: while a full or scroll pass runs the cache is up to
// date (brought there at its start) and it and the keep masks are looked
// up once per pass. Dirty-cell passes and single cells, which draw few
// tiles, decode the planes instead of checking the cache.
inline RenderPassState& PassState() { return WorldPart().renderPass; }

// A whole tile wholly on the page from colour words; d points at the tile's
// top-left pixel. Rows whose hex mask is 0 (large rows 8 to 23, small 4 to
// 11, tiny 2 to 5) are written without reading the page.
template <int RowBytes, int Rows, int InnerFirst, int InnerLast>
[[gnu::always_inline]] inline void DrawWholeTileWords(const uint64_t* colours,
                                                      const uint64_t* keep, uint8_t* d,
                                                      uint64_t off8) {
  // Page rows are stored bottom up: the next row down lies kPageWidth bytes earlier, so d moves
  // backwards. The rows above and below the full-width middle must merge with the page, because
  // neighbouring hexes show through their corners.
  for (int r = 0; r < InnerFirst; ++r, d -= kPageWidth)
    for (int b = 0; b < RowBytes; ++b) {
      const int i = r * RowBytes + b;
      blit::Store8(d + 8 * b, blit::MaskedKeep(blit::Load8(d + 8 * b), colours[i], keep[i], off8));
    }
  // The offset is added to eight pixels at once. This works only while no colour plus offset
  // exceeds 255, as a carry would spill into the next pixel.
  for (int r = InnerFirst; r <= InnerLast; ++r, d -= kPageWidth)
    for (int b = 0; b < RowBytes; ++b) blit::Store8(d + 8 * b, colours[r * RowBytes + b] + off8);
  for (int r = InnerLast + 1; r < Rows; ++r, d -= kPageWidth)
    for (int b = 0; b < RowBytes; ++b) {
      const int i = r * RowBytes + b;
      blit::Store8(d + 8 * b, blit::MaskedKeep(blit::Load8(d + 8 * b), colours[i], keep[i], off8));
    }
}

// Tile rows r0..r1 and bytes b0..b1 from colour words, the range wholly on
// the page.
inline void DrawTileWordsRange(const uint64_t* colours, int size, const DrawTarget& tg, int x, int y,
                               int r0, int r1, int b0, int b1) {
  const int rb = kTileSizes[size].rowBytes;
  const uint64_t* keep = KeepMasks().words[size];
  // The pointer starts at the first wanted row, while the colour and mask index below still counts
  // from the tile's top-left corner.
  uint8_t* row = tg.page->Row(y + r0) + x;
  for (int r = r0; r <= r1; ++r, row -= kPageWidth)
    for (int b = b0; b <= b1; ++b) {
      const int i = r * rb + b;
      uint8_t* d = row + 8 * b;
      blit::Store8(d, blit::MaskedKeep(blit::Load8(d), colours[i], keep[i], tg.off8));
    }
}

// Tests only the part that will be drawn, so a tile may start off the page: x = -16 with b0 = 2
// begins at pixel 0 and passes.
inline bool RangeOnPage(int x, int y, int r0, int r1, int b0, int b1) {
  return y + r0 >= 0 && y + r1 < kPageHeight && x + 8 * b0 >= 0 && x + 8 * (b1 + 1) <= kPageWidth;
}

// Needs the complete tile as well as room on the page. Cut cells at the border of the view fail
// here even when their drawn part fits.
bool WholeTileOnPage(int size, int x, int y, int r0, int r1, int b0, int b1) {
  const int s = kTileSizes[size].pixels;
  return r0 == 0 && r1 == s - 1 && b0 == 0 && b1 == kTileSizes[size].rowBytes - 1 && x >= 0 &&
         x + s <= kPageWidth && y >= 0 && y + s <= kPageHeight;
}

// A tile from colour words at any size, clipped once: whole tiles through the
// unrolled writer, other on-page ranges row by row.
inline void DrawTileWords(const uint64_t* colours, int size, const DrawTarget& tg, int x, int y,
                          int r0, int r1, int b0, int b1) {
  // Neither branch clips, so callers must have checked RangeOnPage beforehand.
  if (WholeTileOnPage(size, x, y, r0, r1, b0, b1)) {
    uint8_t* d = tg.page->Row(y) + x;
    const uint64_t* keep = KeepMasks().words[size];
    if (size == kTileLarge)
      DrawWholeTileWords<4, 32, 8, 23>(colours, keep, d, tg.off8);
    else if (size == kTileSmall)
      DrawWholeTileWords<2, 16, 4, 11>(colours, keep, d, tg.off8);
    else
      DrawWholeTileWords<1, 8, 2, 5>(colours, keep, d, tg.off8);
  } else {
    DrawTileWordsRange(colours, size, tg, x, y, r0, r1, b0, b1);
  }
}

// Decodes planes (with a stipple, clear bits black) into colour words.
inline void DecodeTile(const uint8_t* p, int size, const uint8_t* stipple, uint64_t* out) {
  const int pb = kTileSizes[size].planeBytes;
  // The four planes lie one after another, planeBytes apart, and each output word holds eight
  // pixels of one byte each. Where the stipple bit is clear, the whole pixel byte becomes 0, the
  // black of the fog.
  for (int i = 0; i < pb; ++i) {
    const uint64_t c = blit::PlaneColours(p[i], p[pb + i], p[2 * pb + i], p[3 * pb + i]);
    out[i] = stipple ? c & blit::kExpandFF[stipple[i]] : c;
  }
}

// Planar tile data (a composed tile or a sheet tile) through the hex mask.
void DrawCellTile(const uint8_t* planes, int size, int x, int y, int r0, int r1, int b0, int b1) {
  if (!RangeOnPage(x, y, r0, r1, b0, b1)) {
    DrawTilePlanesMasked(planes, size, x, y, r0, r1, b0, b1);
    return;
  }
  // 128 words hold the largest tile, 4 bytes by 32 rows; smaller sizes use only the start.
  uint64_t decoded[128];
  DecodeTile(planes, size, nullptr, decoded);
  DrawTileWords(decoded, size, Target(), x, y, r0, r1, b0, b1);
}

// A terrain tile without composition, fogged when fog is set (large and
// small sizes), from the colour cache while a pass holds it.
void DrawPlainTile(int size, int t, int x, int y, int r0, int r1, int b0, int b1, bool fog = false) {
  MapRenderState& rs = MapRenderer();
  // Tiny tiles are never fogged, so the flag is dropped before it can select a cache entry or a
  // stipple.
  fog = fog && size != kTileTiny;
  const RenderPassState& pass = PassState();
  if (pass.cacheReady && WholeTileOnPage(size, x, y, r0, r1, b0, b1)) {
    // The common case of a pass: straight from the cache, no further checks.
    uint8_t* d = pass.page->Row(y) + x;
    const uint64_t* c = pass.cache->Of(size, t, fog);
    const uint64_t* keep = pass.keep->words[size];
    if (size == kTileLarge)
      DrawWholeTileWords<4, 32, 8, 23>(c, keep, d, pass.off8);
    else if (size == kTileSmall)
      DrawWholeTileWords<2, 16, 4, 11>(c, keep, d, pass.off8);
    else
      DrawWholeTileWords<1, 8, 2, 5>(c, keep, d, pass.off8);
    return;
  }
  if (!RangeOnPage(x, y, r0, r1, b0, b1)) {
    const int pb = kTileSizes[size].planeBytes;
    WorkTile work;
    // The tile is copied because the fog is stamped into the planes, and the sheet must stay
    // unchanged for later draws. Clearing a bit in all four planes gives colour 0, the same result
    // as the stipple in DecodeTile.
    std::memcpy(work.planes, rs.sheet->Tile(size, t), 4 * pb);
    if (fog) {
      const uint8_t* stipple = HexShapes().fogStipple[size];
      for (int p = 0; p < 4; ++p)
        for (int i = 0; i < pb; ++i) work.planes[p * pb + i] &= stipple[i];
    }
    DrawTilePlanesMasked(work.planes, size, x, y, r0, r1, b0, b1);
    return;
  }
  // Cut cells of a pass that still fit on the page arrive here and can use the cached colours too.
  if (PassState().cacheReady) {
    DrawTileWords(ColourCache().Of(size, t, fog), size, Target(), x, y, r0, r1, b0, b1);
    return;
  }
  uint64_t decoded[128];
  DecodeTile(rs.sheet->Tile(size, t), size, fog ? HexShapes().fogStipple[size] : nullptr, decoded);
  DrawTileWords(decoded, size, Target(), x, y, r0, r1, b0, b1);
}

void DrawCellLargeOrSmall(int size, uint16_t word, int x, int y, int r0, int r1, int b0, int b1,
                          bool inner) {
  MapRenderState& rs = MapRenderer();
  const uint8_t terrain = static_cast<uint8_t>(word & 0xFF);
  const uint8_t flags = static_cast<uint8_t>(word >> 8);
  WorkTile work;
  const uint8_t* planes;
  uint8_t nb[6] = {};
  const bool joined = (terrain & (kTerrainRoad | kTerrainComposed)) != 0;
  // Neighbours are looked up around the cell in the render state, not from x and y, which are page
  // positions. Without a map they stay 0.
  if (joined && rs.map) GatherNeighbourTerrain(*rs.map, rs.cellX, rs.cellY, nb);
  // A road or composed cell whose neighbours would change nothing falls through to the plain tile,
  // which can come from the cache.
  if (joined && CompositionChangesTile(word, nb)) {
    ComposeJoinedTile(*rs.sheet, size, word, nb, work);
    planes = work.planes;
  } else {
    planes = nullptr;
  }
  // Fog is passed on only for plain tiles; the composing call has already received the flags
  // inside word.
  if (planes)
    DrawCellTile(planes, size, x, y, r0, r1, b0, b1);
  else
    DrawPlainTile(size, terrain & kTerrainCodeMask, x, y, r0, r1, b0, b1, (flags & kFlagFog) != 0);
  // Cells cut by the edge of the view get terrain only. The highlight comes next and the unit
  // last, so the icon lies over the outline.
  if (!inner) return;
  if (flags & kFlagHighlight)
    PaintShape(HexShapes().outline[size], size, x, y, 0, kTileSizes[size].pixels - 1, 0,
               kTileSizes[size].rowBytes - 1, 14);
  if ((flags & kFlagShown) && (flags & kFlagArmyMask)) {
    int colour = 0;
    const uint8_t* icon = UnitIconFor(FindUnitOnCursorCell(), colour);
    if (!icon) return;
    if (size == kTileLarge) {
      // Sets the 16-pixel icon in the 32-pixel tile: (32 - 16) / 2 = 8 across, and 7 down, one row
      // above the middle.
      DrawIconMarker(icon, x + 8, y + 7, colour, nullptr);
    } else {
      // At this size the icon is as large as the tile, so the frame mask limits it and its
      // outline, keeping them off the neighbouring hexes.
      uint16_t clip[16];
      const uint8_t* fm = HexShapes().frameMask[kTileSmall];
      for (int r = 0; r < 16; ++r) clip[r] = static_cast<uint16_t>(fm[2 * r] << 8 | fm[2 * r + 1]);
      DrawIconMarker(icon, x, y, colour, clip);
    }
  }
}

// Calls fn(mapX, mapY, x, y, r0, r1, b0, b1, inner) for every cell of the
// view at a zoom, top row first, left to right.
template <typename Fn>
void ForEachViewCell(int zoom, int x0, int y0, Fn&& fn) {
  // Large rows are 24 pixels apart but 32 high, so they interlock by 8. The walk begins one row
  // above the origin: its tile starts at page row 2 and shows from 2 + 19 = 21, the top of the map
  // area.
  if (zoom == 0) {
    for (int i = 0; i <= 16; ++i) {
      const int my = y0 - 1 + i;
      const int top = 2 + 24 * i;
      const int r0 = i == 0 ? 19 : 0, r1 = i == 16 ? 11 : 31;
      const bool inner_row = i >= 1 && i <= 15;
      // The half-hex shift follows the map row, not the position in the view. Row -1 above an
      // origin of 0 counts as odd, since -1 & 1 is 1. Even rows end in a half tile at x 480 to
      // 495, odd rows begin with one whose visible part starts at x = 16 - 16 = 0.
      if ((my & 1) == 0) {
        for (int c = 1; c <= 16; ++c)
          fn(x0 + c - 1, my, 32 * (c - 1), top, r0, r1, 0, c == 16 ? 1 : 3, inner_row && c <= 15);
      } else {
        for (int c = 0; c <= 15; ++c)
          fn(x0 - 1 + c, my, 32 * c - 16, top, r0, r1, c == 0 ? 2 : 0, 3, inner_row && c >= 1);
      }
    }
  } else if (zoom == 1) {
    // The same scheme at half size: the first row shows from 16 + 5 = 21, the last ends at 16 + 12
    // * 31 + 11 = 399. Visible columns run from x = 8 to 495, with the half tile on the right for
    // even rows and on the left for odd ones.
    for (int i = 0; i <= 31; ++i) {
      const int my = y0 - 1 + i;
      const int top = 16 + 12 * i;
      const int r0 = i == 0 ? 5 : 0, r1 = i == 31 ? 11 : 15;
      const bool inner_row = i >= 1 && i <= 30;
      if ((my & 1) == 0) {
        for (int c = 1; c <= 31; ++c)
          fn(x0 + c - 1, my, 8 + 16 * (c - 1), top, r0, r1, 0, c == 31 ? 0 : 1,
             inner_row && c <= 30);
      } else {
        for (int c = 0; c <= 30; ++c)
          fn(x0 - 1 + c, my, 16 * c, top, r0, r1, c == 0 ? 1 : 0, 1, inner_row && c >= 1);
      }
    }
  } else if (zoom == 2) {
    // This zoom has no cut border cells: all 60 x 60 cells are whole and count as inner, so each
    // may show a unit and a highlight.
    for (int i = 0; i < 60; ++i) {
      const int my = y0 + i;
      const int top = 30 + 6 * i;
      const int shift = (my & 1) ? 4 : 0;
      for (int k = 0; k < 60; ++k) fn(x0 + k, my, 8 + 8 * k + shift, top, 0, 7, 0, 0, true);
    }
  }
}

// Full draws all cells of the view and leaves their redraw bits alone. Scroll also draws the map
// cells whatever their bits, but clears them. Dirty draws only cells with the bit set and clears
// it.
enum class Pass { Full, Scroll, Dirty };

// The tiny drawer takes no range, which fits because the walk at zoom 2 hands out whole tiles
// only.
void DrawAt(int zoom, uint16_t word, int x, int y, int r0, int r1, int b0, int b1, bool inner) {
  if (zoom == 0)
    DrawCellLarge(word, x, y, r0, r1, b0, b1, inner);
  else if (zoom == 1)
    DrawCellSmall(word, x, y, r0, r1, b0, b1, inner);
  else
    DrawCellTiny(word, x, y);
}

void RunPass(int zoom, Pass pass, int x0, int y0, int x1, int y1) {
  MapRenderState& rs = MapRenderer();
  if (!rs.sheet || !rs.map || zoom < 0 || zoom >= kMapZoomCount) {
    // The redraw is requested even when nothing can be drawn, so whatever else is on the page
    // still gets shown.
    RequestRedraw();
    return;
  }
  MapGrid& map = *rs.map;
  struct PassScope {
    explicit PassScope(bool many) {
      // The cache must be refreshed before cacheReady is set, since the cell drawers then read it
      // without checking. A dirty pass skips the refresh and therefore leaves cacheReady false.
      if (many) ColourCache().Refresh(*MapRenderer().sheet);
      RenderPassState& state = PassState();
      state.cacheReady = many;
      state.page = &Pages().DrawPage();
      state.off8 = blit::Splat(static_cast<unsigned>(Pages().paletteOffset));
      state.inPass = true;
      state.cache = &ColourCache();
      state.keep = &KeepMasks();
    }
    // Clearing the flags on leaving sends later single-cell draws back to the current page and
    // palette offset instead of those remembered from this pass.
    ~PassScope() {
      RenderPassState& state = PassState();
      state.cacheReady = false;
      state.inPass = false;
    }
  } scope(pass != Pass::Dirty);
  ForEachViewCell(zoom, x0, y0,
                  [&](int mx, int my, int x, int y, int r0, int r1, int b0, int b1, bool inner) {
                    const bool on = OnMapXY(mx, my);
                    if (pass == Pass::Dirty || pass == Pass::Scroll) {
                      if (on) {
                        uint8_t& f = map.flags[CellIndex(mx, my)];
                        if (pass == Pass::Dirty && !(f & kFlagRedraw)) return;
                        f = static_cast<uint8_t>(f & ~kFlagRedraw);
                      } else if (pass == Pass::Dirty) {
                        return;
                      } else if (zoom != 2 && !OnMapXY(mx - x0 + x1, my - y0 + y1)) {
                        return;
                      }
                    }
                    // Must come before DrawAt: the neighbour and unit lookups of the cell drawers
                    // read this position.
                    rs.cellX = mx;
                    rs.cellY = my;
                    rs.screenX = x;
                    rs.screenY = y;
                    DrawAt(zoom, on ? MapCellWord(map, mx, my) : 0, x, y, r0, r1, b0, b1, inner);
                  });
  RequestRedraw();
}

}  // namespace

// Can also be called outside a pass, provided the render state already holds the cell's map
// position; joined tiles and unit markers depend on it.
void DrawCellLarge(uint16_t word, int x, int y, int r0, int r1, int b0, int b1, bool inner) {
  if (!MapRenderer().sheet) return;
  DrawCellLargeOrSmall(kTileLarge, word, x, y, r0, r1, b0, b1, inner);
}
void DrawCellSmall(uint16_t word, int x, int y, int r0, int r1, int b0, int b1, bool inner) {
  if (!MapRenderer().sheet) return;
  DrawCellLargeOrSmall(kTileSmall, word, x, y, r0, r1, b0, b1, inner);
}

void DrawCellTiny(uint16_t word, int x, int y) {
  MapRenderState& rs = MapRenderer();
  if (!rs.sheet) return;
  const uint8_t terrain = static_cast<uint8_t>(word & 0xFF);
  const uint8_t flags = static_cast<uint8_t>(word >> 8);
  const int t = terrain & kTerrainCodeMask;
  const uint8_t attr = kTerrainAttributes[t];
  // Only terrain code 4 with the composed bit gets a coast, and a road bit counts only where the
  // terrain's attributes allow a road or bridge. Other cells keep the sheet tile unchanged.
  const bool coast = t == 4 && (terrain & kTerrainComposed);
  const bool road = (terrain & kTerrainRoad) && (attr & (kAttrRoad | kAttrBridge));
  // Coasts, roads, units and highlights need further steps, and a tile over the page edge needs
  // clipping, so each of these takes the longer way below.
  if (const RenderPassState& pass = PassState(); pass.cacheReady && !coast && !road && x >= 0 && x + 8 <= kPageWidth && y >= 0 &&
      y + 8 <= kPageHeight && !(flags & (kFlagShown | kFlagHighlight))) {
    // A plain cell with nothing over it, as most are during a pass.
    DrawWholeTileWords<1, 8, 2, 5>(pass.cache->Of(kTileTiny, t), pass.keep->words[kTileTiny],
                                   pass.page->Row(y) + x, pass.off8);
    return;
  }
  const uint8_t* planes = rs.sheet->Tile(kTileTiny, t);
  uint8_t work[32];
  if (coast || road) {
    std::memcpy(work, planes, sizeof work);
    planes = work;
    uint8_t nb[6] = {};
    if (rs.map) GatherNeighbourTerrain(*rs.map, rs.cellX, rs.cellY, nb);
    // Gathers the pieces of all matching neighbours into one mask, then gives the masked pixels
    // the colour plane by plane: colour 6 sets planes 1 and 2 and clears planes 0 and 3.
    // Overlapping pieces do no harm, as the mask is applied once.
    auto paint = [&](int base, auto matches, int colour) {
      uint8_t mask[8] = {};
      for (int n = 0; n < 6; ++n)
        if (matches(nb[n])) {
          const uint8_t* p = rs.sheet->Piece(kTileTiny, base + n);
          for (int i = 0; i < 8; ++i) mask[i] |= p[i];
        }
      for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 8; ++i) {
          uint8_t& d = work[p * 8 + i];
          d = static_cast<uint8_t>((colour & (1 << p)) ? (d | mask[i]) : (d & ~mask[i]));
        }
    };
    if (coast)
      paint(PieceCoast(0), [](uint8_t b) { return (kTerrainAttributes[b & 63] & kAttrWater) != 0; },
            1);
    // Comes after the coast so that the spokes lie on top of it. Colour 6 is used only when the
    // terrain has the bridge attribute without the road one.
    if (road)
      paint(PieceSpoke(0), [](uint8_t b) { return (b & kTerrainRoad) != 0; },
            (attr & kAttrRoad) ? 0 : 6);
  }
  // The private copy exists only if something was painted into it, so this comparison tells joined
  // tiles from plain ones.
  if (planes != work)
    DrawPlainTile(kTileTiny, t, x, y, 0, 7, 0, 0);
  else
    DrawCellTile(planes, kTileTiny, x, y, 0, 7, 0, 0);
  if ((flags & kFlagShown) && (flags & kFlagArmyMask)) {
    int colour = 0;
    // The icon itself is not drawn here; it only proves that a unit with a valid type was found.
    // The marker is a solid block of 6 x 5 pixels in the army's colour.
    if (UnitIconFor(FindUnitOnCursorCell(), colour)) {
      ScreenPage& page = Pages().DrawPage();
      for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 6; ++c) PutPixel(page, x + c, y + r, colour);
    }
  }
  // Drawn last, so here the highlight lies over the unit block, the reverse of the larger sizes.
  if (flags & kFlagHighlight) PaintShape(HexShapes().outline[kTileTiny], kTileTiny, x, y, 0, 7, 0, 0, 14);
}

// Full and dirty passes give their origin twice because RunPass reads the second one only when
// scrolling.
void RedrawMapLarge(int x0, int y0) { RunPass(0, Pass::Full, x0, y0, x0, y0); }
void RedrawMapSmall(int x0, int y0) { RunPass(1, Pass::Full, x0, y0, x0, y0); }
void RedrawMapTiny(int x0, int y0) { RunPass(2, Pass::Full, x0, y0, x0, y0); }
void ScrollRedrawMapLarge(int x0, int y0, int x1, int y1) { RunPass(0, Pass::Scroll, x0, y0, x1, y1); }
void ScrollRedrawMapSmall(int x0, int y0, int x1, int y1) { RunPass(1, Pass::Scroll, x0, y0, x1, y1); }
void ScrollRedrawMapTiny(int x0, int y0, int x1, int y1) { RunPass(2, Pass::Scroll, x0, y0, x1, y1); }
void RedrawDirtyCellsLarge(int x0, int y0) { RunPass(0, Pass::Dirty, x0, y0, x0, y0); }
void RedrawDirtyCellsSmall(int x0, int y0) { RunPass(1, Pass::Dirty, x0, y0, x0, y0); }
void RedrawDirtyCellsTiny(int x0, int y0) { RunPass(2, Pass::Dirty, x0, y0, x0, y0); }

void RedrawMapAtZoom(int zoom, int x0, int y0) { RunPass(zoom, Pass::Full, x0, y0, x0, y0); }
void ScrollRedrawMapAtZoom(int zoom, int x0, int y0, int x1, int y1) {
  RunPass(zoom, Pass::Scroll, x0, y0, x1, y1);
}
void RedrawDirtyCellsAtZoom(int zoom, int x0, int y0) { RunPass(zoom, Pass::Dirty, x0, y0, x0, y0); }

// Reuses the drawing walk, so the answer matches where a pass puts the tile. Border cells are
// found too, with inner false and perhaps a negative px, such as -16 at zoom 0. When nothing
// matches, or the zoom is not 0 to 2, the outputs stay untouched.
bool MapCellTilePosition(int zoom, int x0, int y0, int x, int y, int& px, int& py, bool& inner) {
  bool found = false;
  ForEachViewCell(zoom, x0, y0,
                  [&](int mx, int my, int cx, int cy, int, int, int, int, bool in) {
                    if (!found && mx == x && my == y) {
                      found = true;
                      px = cx;
                      py = cy;
                      inner = in;
                    }
                  });
  return found;
}

void DrawMinimap(int column, int y, const uint8_t* terrainLayer) {
  const MapRenderState& rs = MapRenderer();
  if (!rs.sheet || !terrainLayer) return;
  ScreenPage& page = Pages().DrawPage();
  const int off = Pages().paletteOffset;
  // Rows 0 and 4 of a cell leave out its outer two pixels: a small hex.
  static const uint8_t kCellShape[5] = {0x6, 0xF, 0xF, 0xF, 0x6};
  for (int my = 0; my < kMapHeight; ++my)
    for (int mx = 0; mx < kMapWidth; ++mx) {
      const uint8_t* pat = rs.sheet->Overview(terrainLayer[CellIndex(mx, my)] & kTerrainCodeMask);
      // Cells are 4 pixels wide and odd map rows move right by half of that, 2 pixels.
      const int x = 8 * column + 4 * mx + ((my & 1) ? 2 : 0);
      const int top = y + 4 * my;
      for (int r = 0; r < 5; ++r) {
        // Cells are 5 rows high but only 4 apart, so the last row reuses pattern row 0 and shares
        // its page row with the top of the next map row. The narrow ends interleave: even rows
        // fill x offsets 1 and 2 of each four, odd rows 3 and 4.
        const int pr = r & 3;
        for (int c = 0; c < 4; ++c) {
          if (!(kCellShape[r] & (8 >> c))) continue;
          const int px = x + c, py = top + r;
          if (!blit::OnPageXY(px, py)) continue;
          int colour = 0;
          for (int p = 0; p < 3; ++p)
            if (pat[p * 4 + pr] & (0x80 >> c)) colour |= 1 << p;
          uint8_t& b = page.At(px, py);
          // The three planes give colours 0 to 7, and bit 3 of the old pixel is kept: 12 under a
          // new colour 5 becomes 8 | 5 = 13. The palette offset is taken off first and put back
          // afterwards.
          const int old = (b - off) & 15;
          b = static_cast<uint8_t>(((old & 8) | colour) + off);
        }
      }
    }
  RequestRedraw();
}

}  // namespace dz
