/*
 * Turns a 4-bit bitmap into planar hex tiles, holds the masks that shape them, and composes and
 * draws tiles on the current draw page. LoadHexTiles checks the headers and passes the bytes to
 * LoadHexTilesFromBytes, which fills the sheet that the other steps read. Loading overwrites the
 * whole sheet, so DrawHexFramesIntoTiles has to run again after each load if the hex lines are
 * wanted. ComposeJoinedTile combines the sheet, a cell word and six neighbour bytes into a tile
 * with the same plane layout as a sheet tile, so the plane drawing functions accept either.
 */
#include "world/tilesheet.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/files.h"
#include "platform/le.h"
#include "shell/file_access.h"
#include "shell/pages.h"
#include "world/hex.h"
#include "world/renderer_blit.h"

namespace dz {

// The regions lie back to back: 64 tiles of four planes, then 32 pieces. For the large size that
// is 64 * 4 * 128 = 0x8000 and 32 * 128 = 0x1000 bytes, so the small tiles start at 0x9000. The
// tiny pieces end at 0xBD00, where the overview patterns begin, so changing one size moves all the
// later bases.
const TileSizeInfo kTileSizes[3] = {
    {32, 4, 128, 0x0000, 0x8000},
    {16, 2, 32, 0x9000, 0xB000},
    {8, 1, 8, 0xB400, 0xBC00},
};

// clang-format off
const uint8_t kTerrainAttributes[64] = {
    0x34, 0x09, 0x09, 0x09, 0x06, 0x06, 0x26, 0x06, 0x01, 0x01,
    0x09, 0x09, 0x01, 0x01, 0x29, 0x29, 0x19, 0x01, 0x01, 0x01,
};
// Selects the case in ComposeJoinedTile: coast for code 4, lake for 5, river for 6, class B hills
// for 14 and 15, class A hills for 16. A code with 0 here can still join toward deep water through
// kAttrJoinDeep.
const uint8_t kTerrainJoinKind[64] = {
    0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 5, 5, 4, 0, 0, 0,
};
// clang-format on

namespace {

// A table of rows given as numbers of rowBytes bytes, most significant byte
// leftmost.
struct ShapeRows {
  // Sized for the largest shape, 32 rows of 4 bytes; smaller shapes fill the front and leave the
  // rest zero.
  uint8_t bytes[128] = {};
  ShapeRows(int rowBytes, std::initializer_list<uint32_t> rows) {
    int r = 0;
    for (uint32_t v : rows) {
      // Shifting the bytes out one by one gives the same layout on any host byte order: with
      // rowBytes 4, 0xFFFE7FFF is stored as FF FE 7F FF.
      for (int b = 0; b < rowBytes; ++b)
        bytes[r * rowBytes + b] = static_cast<uint8_t>(v >> (8 * (rowBytes - 1 - b)));
      ++r;
    }
  }
};

// The pointers in tables refer to the arrays of this same object, so a copy would still point at
// the original's rows.
struct Shapes {
  ShapeRows hexLarge{4, {0xFFFE7FFF, 0xFFF81FFF, 0xFFE007FF, 0xFF8001FF, 0xFE00007F, 0xF800001F,
                         0xE0000007, 0x80000001, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0x80000001, 0xE0000007, 0xF800001F, 0xFE00007F, 0xFF8001FF, 0xFFE007FF,
                         0xFFF81FFF, 0xFFFE7FFF}};
  ShapeRows hexSmall{2, {0xFE7F, 0xF81F, 0xE007, 0x8001, 0, 0, 0, 0, 0, 0, 0, 0, 0x8001, 0xE007,
                         0xF81F, 0xFE7F}};
  ShapeRows hexTiny{1, {0xE7, 0x81, 0, 0, 0, 0, 0x81, 0xE7}};
  ShapeRows outLarge{4, {0x00018000, 0x00066000, 0x00181800, 0x00600600, 0x01800180, 0x06000060,
                         0x18000018, 0x60000006, 0x80000001, 0x80000001, 0x80000001, 0x80000001,
                         0x80000001, 0x80000001, 0x80000001, 0x80000001, 0x80000001, 0x80000001,
                         0x80000001, 0x80000001, 0x80000001, 0x80000001, 0x80000001, 0x80000001,
                         0x60000006, 0x18000018, 0x06000060, 0x01800180, 0x00600600, 0x00181800,
                         0x00066000, 0x00018000}};
  ShapeRows outSmall{2, {0x0180, 0x0660, 0x1818, 0x6006, 0x8001, 0x8001, 0x8001, 0x8001, 0x8001,
                         0x8001, 0x8001, 0x8001, 0x6006, 0x1818, 0x0660, 0x0180}};
  ShapeRows outTiny{1, {0x18, 0x66, 0x81, 0x81, 0x81, 0x81, 0x66, 0x18}};
  // Only pixels along the right side of the hex are cleared: a middle row is 0xFFFFFFFE, which
  // drops the last of 32 pixels. The left side is kept, so two hexes side by side share one line
  // instead of drawing a double one.
  ShapeRows frameLarge{4, {0x00010000, 0x00078000, 0x001FE000, 0x007FF800, 0x01FFFE00,
                           0x07FFFF80, 0x1FFFFFE0, 0x7FFFFFF8, 0xFFFFFFFE, 0xFFFFFFFE,
                           0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE,
                           0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE,
                           0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 0x7FFFFFF8,
                           0x1FFFFFE0, 0x07FFFF80, 0x01FFFE00, 0x007FF800, 0x001FE000,
                           0x00078000, 0x00010000}};
  ShapeRows frameSmall{2, {0x0100, 0x0780, 0x1FE0, 0x7FF8, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE,
                           0xFFFE, 0xFFFE, 0xFFFE, 0x7FF8, 0x1FE0, 0x0780, 0x0100}};
  ShapeRows frameTiny{1, {0x10, 0x78, 0xFE, 0xFE, 0xFE, 0xFE, 0x78, 0x10}};
  // Every second row is all ones and changes nothing; the rows between clear alternate pixels
  // inside the hex, so about a quarter of it turns black.
  ShapeRows fogLarge{4, {0xFFFF7FFF, 0xFFFFFFFF, 0xFFF557FF, 0xFFFFFFFF, 0xFF55557F, 0xFFFFFFFF,
                         0xF5555557, 0xFFFFFFFF, 0x55555555, 0xFFFFFFFF, 0x55555555, 0xFFFFFFFF,
                         0x55555555, 0xFFFFFFFF, 0x55555555, 0xFFFFFFFF, 0x55555555, 0xFFFFFFFF,
                         0x55555555, 0xFFFFFFFF, 0x55555555, 0xFFFFFFFF, 0x55555555, 0xFFFFFFFF,
                         0xD5555555, 0xFFFFFFFF, 0xFD55555F, 0xFFFFFFFF, 0xFFD555FF, 0xFFFFFFFF,
                         0xFFFD5FFF, 0xFFFFFFFF}};
  ShapeRows fogSmall{2, {0xFF7F, 0xFFFF, 0xF557, 0xFFFF, 0x5555, 0xFFFF, 0x5555, 0xFFFF, 0x5555,
                         0xFFFF, 0x5555, 0xFFFF, 0xD555, 0xFFFF, 0xFD5F, 0xFFFF}};
  HexShapeTables tables{};
  Shapes() {
    tables.hexMask[0] = hexLarge.bytes;
    tables.hexMask[1] = hexSmall.bytes;
    tables.hexMask[2] = hexTiny.bytes;
    tables.outline[0] = outLarge.bytes;
    tables.outline[1] = outSmall.bytes;
    tables.outline[2] = outTiny.bytes;
    tables.frameMask[0] = frameLarge.bytes;
    tables.frameMask[1] = frameSmall.bytes;
    tables.frameMask[2] = frameTiny.bytes;
    tables.fogStipple[0] = fogLarge.bytes;
    tables.fogStipple[1] = fogSmall.bytes;
  }
};

// The index mask drops the top two bits, so a terrain byte with the road bit finds the same
// attributes as one without it.
inline uint8_t AttrOf(uint8_t terrainByte) { return kTerrainAttributes[terrainByte & 63]; }

}  // namespace

// The tables are built on the first call and live until the program ends, so callers may keep the
// pointers.
const HexShapeTables& HexShapes() {
  static const Shapes shapes;
  return shapes.tables;
}

// ---------------------------------------------------------------------------
// Loading

int LoadHexTilesFromBytes(HexTileSheet& sheet, const uint8_t* data, size_t size) {
  // The loops below only OR bits in, so stale bits from an earlier load would survive without
  // this.
  std::memset(sheet.bytes, 0, sizeof sheet.bytes);
  size_t pos = kHexBitmapPixelOffset;
  auto fail = [&] {
    std::memset(sheet.bytes, 0, sizeof sheet.bytes);
    return -1;
  };
  // The left pixel of each pair is in the high half of the byte: pixel 4 is the high nibble of
  // byte 2, pixel 5 the low one.
  auto nibble = [](const uint8_t* row, int px) {
    uint8_t b = row[px >> 1];
    return (px & 1) ? (b & 0x0F) : (b >> 4);
  };
  for (int size_index = 0; size_index < 3; ++size_index) {
    const TileSizeInfo& si = kTileSizes[size_index];
    const int s = si.pixels;
    // Images run left to right in bands one tile high. At 640 pixels across, a band holds 20
    // large, 40 small or 80 tiny images, so the 96 images take 5, 3 and 2 bands after rounding up.
    const int per_band = kPageWidth / s;
    const int images = kTerrainTiles + kTilePieces;
    const int bands = (images + per_band - 1) / per_band;
    for (int band = 0; band < bands; ++band) {
      const size_t band_bytes = static_cast<size_t>(s) * kHexBitmapRowBytes;
      // Testing pos > size first keeps the unsigned subtraction from wrapping around. The check
      // covers a whole band, so the pixel loops need no bounds tests of their own.
      if (data == nullptr || pos > size || size - pos < band_bytes) return fail();
      for (int r = 0; r < s; ++r) {
        const uint8_t* row = data + pos + static_cast<size_t>(r) * kHexBitmapRowBytes;
        const int tile_row = s - 1 - r;  // band rows are stored bottom-up
        // Image numbers run through the terrain tiles and straight on into the pieces, so one band
        // can hold both: the fourth large band has tiles 60 to 63 and then pieces 0 to 15. The
        // minimum stops at image 95 in a partly filled last band.
        for (int i = band * per_band; i < std::min(images, (band + 1) * per_band); ++i) {
          const int col0 = s * (i % per_band);
          for (int px = 0; px < s; ++px) {
            const int v = nibble(row, col0 + px);
            // For example, pixel 10 of tile row 2 at the large size goes to byte 2 * 4 + 1 = 9,
            // bit 0x80 >> 2 = 0x20.
            const int byte = tile_row * si.rowBytes + (px >> 3);
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (px & 7));
            if (i < kTerrainTiles) {
              uint8_t* tile = sheet.Tile(size_index, i);
              for (int k = 0; k < 4; ++k)
                if (v & (1 << k)) tile[k * si.planeBytes + byte] |= bit;
            } else if (v & 1) {
              // A piece takes bit 0 of the pixel colour alone; the other three bits are ignored.
              sheet.Piece(size_index, i - kTerrainTiles)[byte] |= bit;
            }
          }
        }
      }
      pos += band_bytes;
    }
  }
  // One band of 4 rows: 64 overview patterns of 8 pixels.
  const size_t band_bytes = 4 * kHexBitmapRowBytes;
  // No null test is needed here, since the first band has already rejected null data.
  if (pos > size || size - pos < band_bytes) return fail();
  for (int r = 0; r < 4; ++r) {
    const uint8_t* row = data + pos + static_cast<size_t>(r) * kHexBitmapRowBytes;
    const int pat_row = 3 - r;
    for (int k = 0; k < kTerrainTiles; ++k) {
      // A pattern is four planes of 4 bytes, one byte for each 8-pixel row. The 64 patterns cover
      // 512 pixels; the rest of the file row is not read.
      uint8_t* pat = sheet.Overview(k);
      for (int px = 0; px < 8; ++px) {
        const int v = nibble(row, 8 * k + px);
        for (int p = 0; p < 4; ++p)
          if (v & (1 << p)) pat[p * 4 + pat_row] |= static_cast<uint8_t>(0x80 >> px);
      }
    }
  }
  return 0;
}

// The size test comes first because the fields are read at fixed offsets. Height is compared as an
// unsigned 228, so a top-down bitmap, whose height is negative, is refused; the loader's row
// flipping depends on that.
bool HexBitmapHeaderMatches(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kHexBitmapHeaderBytes) return false;
  auto u16 = [&](size_t at) {
    u16le v;
    LoadRecord(v, data + at);
    return static_cast<uint32_t>(v.get());
  };
  auto u32 = [&](size_t at) {
    u32le v;
    LoadRecord(v, data + at);
    return v.get();
  };
  return data[0] == 'B' && data[1] == 'M' && u32(10) == kHexBitmapPixelOffset && u32(14) == 40 &&
         u32(18) == 640 && u32(22) == kHexBitmapRows && u16(26) == 1 && u16(28) == 4 && u32(30) == 0;
}

int LoadHexTiles(HexTileSheet& sheet, const std::string& dataDirectory) {
  // Only the bytes the format holds are read: the headers, then 228 rows.
  FileHandle h = FileOpen(WithTrailingSlash(dataDirectory) + kHexTileFileName, kFileRead);
  if (h == kInvalidFileHandle) return -1;
  std::vector<uint8_t> bytes(kHexBitmapFileBytes);
  // The chain stops at the first failure, so the rows are not read unless the headers match.
  // Keeping the result in a flag lets the file be closed on every outcome, and the sheet is not
  // touched until all bytes are in memory.
  const bool read = ReadFileExact(h, bytes.data(), kHexBitmapHeaderBytes) == 0 &&
                    HexBitmapHeaderMatches(bytes.data(), kHexBitmapHeaderBytes) &&
                    ReadFileExact(h, bytes.data() + kHexBitmapHeaderBytes,
                                  kHexBitmapFileBytes - kHexBitmapHeaderBytes) == 0;
  FileClose(h);
  if (!read) return -1;
  return LoadHexTilesFromBytes(sheet, bytes.data(), bytes.size());
}

// Framing pieces as well as tiles makes the lines survive composition. On a line pixel the piece
// bit is 0, so painting through a mask leaves the black pixel alone, and painting outside it
// copies from another framed tile, which is black there too. ANDing twice changes nothing further.
void DrawHexFramesIntoTiles(HexTileSheet& sheet) {
  const HexShapeTables& sh = HexShapes();
  for (int s = 0; s < 3; ++s) {
    const int pb = kTileSizes[s].planeBytes;
    const uint8_t* frame = sh.frameMask[s];
    for (int k = 0; k < kTerrainTiles; ++k) {
      uint8_t* t = sheet.Tile(s, k);
      for (int p = 0; p < 4; ++p)
        for (int i = 0; i < pb; ++i) t[p * pb + i] &= frame[i];
    }
    for (int k = 0; k < kTilePieces; ++k) {
      uint8_t* piece = sheet.Piece(s, k);
      for (int i = 0; i < pb; ++i) piece[i] &= frame[i];
    }
  }
}

// ---------------------------------------------------------------------------
// Composition

void GatherNeighbourTerrain(const MapGrid& map, int x, int y, uint8_t out[6]) {
  for (int n = 0; n < 6; ++n) {
    int nx, ny;
    HexNeighbour(x, y, n, nx, ny);
    // Code 0 has the water bit and both hill class bits, so coasts, lakes and hills treat the map
    // edge as a matching neighbour. It is neither deep water nor road, so those joins stop at the
    // edge.
    out[n] = OnMapXY(nx, ny) ? map.terrain[CellIndex(nx, ny)] : 0;
  }
}

// Decides from the terrain code and the road bit first, and looks at the neighbours just for the
// deep water join. Any non-zero join kind answers true, even for a lake with six water neighbours,
// which ComposeJoinedTile leaves as it is.
bool CompositionChangesTile(uint16_t word, const uint8_t nb[6]) {
  const uint8_t terrain = static_cast<uint8_t>(word & 0xFF);
  const int t = terrain & kTerrainCodeMask;
  const uint8_t attr = kTerrainAttributes[t];
  if ((terrain & kTerrainRoad) && (attr & (kAttrRoad | kAttrBridge))) return true;
  if (kTerrainJoinKind[t] != 0) return true;
  if (attr & kAttrJoinDeep)
    for (int n = 0; n < 6; ++n)
      if ((nb[n] & kTerrainCodeMask) == 7) return true;
  return false;
}

// Starts from the plain tile and paints overlays in a fixed order: the terrain's own join, the
// deep water join, the road, then fog. Each step covers the result of the one before, so roads lie
// on top of joins and fog darkens everything.
void ComposeJoinedTile(const HexTileSheet& sheet, int size, uint16_t word,
                       const uint8_t nb[6], WorkTile& out) {
  // Planes and masks are worked on as 64-bit words (eight bytes at once).
  const int pb = kTileSizes[size].planeBytes;
  // Gives 16 words for a large plane and 4 for a small one. Just the first nw words of mask and of
  // each work plane are meaningful; a large plane fills the arrays exactly.
  const int nw = pb / 8;
  const uint8_t terrain = static_cast<uint8_t>(word & 0xFF);
  const uint8_t flags = static_cast<uint8_t>(word >> 8);
  const int t = terrain & kTerrainCodeMask;
  const uint8_t attr = kTerrainAttributes[t];

  uint64_t work[4][16];
  uint64_t mask[16];
  auto load_tile = [&](int tile, uint64_t (*dst)[16]) {
    const uint8_t* src = sheet.Tile(size, tile);
    for (int p = 0; p < 4; ++p) std::memcpy(dst[p], src + p * pb, pb);
  };
  load_tile(t, work);
  auto clear_mask = [&] { std::memset(mask, 0, sizeof mask); };
  auto or_piece = [&](int k) {
    uint64_t piece[16];
    std::memcpy(piece, sheet.Piece(size, k), pb);
    for (int i = 0; i < nw; ++i) mask[i] |= piece[i];
  };
  auto set_piece = [&](int k) { std::memcpy(mask, sheet.Piece(size, k), pb); };
  // Selects per pixel: where m is 1 the pixel comes from the overlay tile, elsewhere the work tile
  // stays. The same m is used on all four planes, so a pixel changes its whole colour at once.
  auto paint = [&](int tile, bool outside) {
    uint64_t src[4][16];
    load_tile(tile, src);
    for (int p = 0; p < 4; ++p)
      for (int i = 0; i < nw; ++i) {
        const uint64_t m = outside ? ~mask[i] : mask[i];
        work[p][i] = (work[p][i] & ~m) | (src[p][i] & m);
      }
  };
  auto paint_outside = [&](int tile) { paint(tile, true); };
  auto paint_through = [&](int tile) { paint(tile, false); };
  // Mask of pieces base + n over the neighbours that match; returns the count.
  auto gather = [&](int base, auto matches) {
    clear_mask();
    // The count lets callers treat no match and six matches apart from the mixed case. With no
    // match the mask is empty, and painting outside it would replace the whole tile.
    int count = 0;
    for (int n = 0; n < 6; ++n)
      if (matches(nb[n])) {
        or_piece(base + n);
        ++count;
      }
    return count;
  };
  auto is_water = [](uint8_t b) { return (AttrOf(b) & kAttrWater) != 0; };
  auto is_deep = [](uint8_t b) { return (b & kTerrainCodeMask) == 7; };
  auto not_deep = [](uint8_t b) { return (b & kTerrainCodeMask) != 7; };
  auto deep_count = [&] {
    int deep = 0;
    for (int n = 0; n < 6; ++n) deep += is_deep(nb[n]);
    return deep;
  };

  switch (kTerrainJoinKind[t]) {
    // The large size has its own coast pieces, 26 to 31; other sizes use pieces 2 to 7. Without a
    // water neighbour the inner piece keeps part of the coast tile visible.
    case 1: {  // coast
      const int base = size == kTileLarge ? PieceCoast(0) : PieceToward(0);
      if (gather(base, is_water) == 0) set_piece(kPieceInner);
      paint_outside(kTileOverlayLand);
      break;
    }
    case 2: {  // lake
      // Six water neighbours leave the lake tile whole. Otherwise land covers what the pieces
      // toward water, or the inner piece when there are none, do not protect.
      const int c = gather(PieceToward(0), is_water);
      if (c < 6) {
        if (c == 0) set_piece(kPieceInner);
        paint_outside(kTileOverlayLand);
      }
      break;
    }
    case 3: {  // river
      // The river is kept toward neighbours that are not deep. With six deep neighbours the mask
      // stays empty and the deep overlay replaces the entire tile. The shore is painted afterwards
      // so that it lies over that result.
      if (deep_count() > 0) {
        gather(PieceToward(0), not_deep);
        paint_outside(kTileOverlayDeep);
      }
      if (gather(PieceEdge(0), [&](uint8_t b) { return !is_water(b); }) > 0)
        paint_through(kTileOverlayShore);
      break;
    }
    case 4:
    case 5: {  // hills of class A or B
      // Matching goes by attribute bit, not by terrain code, so class B hills also join to code 6,
      // the river, whose attributes are 0x26.
      const uint8_t cls = kTerrainJoinKind[t] == 4 ? kAttrClassA : kAttrClassB;
      const int c = gather(PieceToward(0), [&](uint8_t b) { return (AttrOf(b) & cls) != 0; });
      if (c < 6) {
        if (c == 0) set_piece(kPieceInner);
        paint_outside(kTileOverlayPlain);
      }
      break;
    }
    default:
      break;
  }

  if (attr & kAttrJoinDeep) {
    const int deep = deep_count();
    // With six deep neighbours the not_deep mask would be empty and the terrain would vanish, so
    // the inner piece keeps its centre.
    if (deep == 6) {
      set_piece(kPieceInner);
      paint_outside(kTileOverlayDeep);
    } else if (deep > 0) {
      gather(PieceToward(0), not_deep);
      paint_outside(kTileOverlayDeep);
    }
  }

  if ((terrain & kTerrainRoad) && (attr & (kAttrRoad | kAttrBridge))) {
    // Adding 6 before the remainder wraps the index round the hex: road(n + 1) is the next
    // neighbour and road(n + 5) the previous one.
    auto road = [&](int n) { return (nb[(n + 6) % 6] & kTerrainRoad) != 0; };
    bool any = false;
    for (int n = 0; n < 6; ++n) any |= road(n);
    if (!any) {
      set_piece(kPieceRoadHub);
    } else {
      clear_mask();
      // Two adjacent road neighbours share one double spoke, drawn from the first of them. With
      // roads at 0, 1 and 3, n = 0 gives double spoke 0, n = 1 adds nothing because the previous
      // one covers it, and n = 3 gives single spoke 3.
      for (int n = 0; n < 6; ++n) {
        if (!road(n)) continue;
        if (road(n + 1))
          or_piece(PieceDoubleSpoke(n));
        else if (!road(n + 5))
          or_piece(PieceSpoke(n));
      }
    }
    paint_through((attr & kAttrRoad) ? kTileOverlayRoad : kTileOverlayBridge);
  }

  // Stipples exist for the large and small sizes only, so the size test also guards the two-entry
  // array.
  if ((flags & kFlagFog) && size <= kTileSmall) {
    uint64_t st[16];
    std::memcpy(st, HexShapes().fogStipple[size], pb);
    for (int p = 0; p < 4; ++p)
      for (int i = 0; i < nw; ++i) work[p][i] &= st[i];
  }
  // Planes are packed planeBytes apart, so a small tile fills the first 128 bytes of out and
  // leaves the rest unchanged.
  for (int p = 0; p < 4; ++p) std::memcpy(out.planes + p * pb, work[p], pb);
}

// ---------------------------------------------------------------------------
// Tile drawing

void DrawTilePlanesMasked(const uint8_t* planes, int size, int x, int y, int r0, int r1, int b0,
                          int b1) {
  const TileSizeInfo& si = kTileSizes[size];
  const uint8_t* hex = HexShapes().hexMask[size];
  const int pb = si.planeBytes;
  ScreenPage& page = Pages().DrawPage();
  // The palette offset is added to eight pixels in one 64-bit addition. Tile colours are at most
  // 15, so no byte carries into the next while the offset is at most 240.
  const uint64_t off8 = blit::Splat(static_cast<unsigned>(Pages().paletteOffset));
  // When the whole requested rectangle is on the page, rows are written directly without clipping.
  // Otherwise the slower loop below tests each row and goes through Apply8 for each group of eight
  // pixels.
  if (y + r0 >= 0 && y + r1 < kPageHeight && x + 8 * b0 >= 0 && x + 8 * (b1 + 1) <= kPageWidth) {
    for (int r = r0; r <= r1; ++r) {
      uint8_t* row = page.Row(y + r) + x;
      const int i0 = r * si.rowBytes;
      for (int b = b0; b <= b1; ++b) {
        const int i = i0 + b;
        const uint64_t colours =
            blit::PlaneColours(planes[i], planes[pb + i], planes[2 * pb + i], planes[3 * pb + i]);
        uint8_t* d = row + 8 * b;
        // A zero mask byte means all eight pixels are inside the hex, so the page need not be read
        // first.
        if (hex[i] == 0)
          blit::Store8(d, colours + off8);
        else
          blit::Store8(d, blit::Masked(blit::Load8(d), colours, hex[i], off8));
      }
    }
    return;
  }
  for (int r = r0; r <= r1; ++r) {
    const int py = y + r;
    if (!blit::RowOnPage(py)) continue;
    for (int b = b0; b <= b1; ++b) {
      const int i = r * si.rowBytes + b;
      const uint64_t colours =
          blit::PlaneColours(planes[i], planes[pb + i], planes[2 * pb + i], planes[3 * pb + i]);
      const uint8_t m = hex[i];
      blit::Apply8(page, x + 8 * b, py,
                   [&](uint64_t p8) { return blit::Masked(p8, colours, m, off8); });
    }
  }
}

// Writes the full square, including the corners outside the hex that the masked version keeps from
// the page.
void DrawTilePlanesOpaque(const uint8_t* planes, int size, int x, int y) {
  const TileSizeInfo& si = kTileSizes[size];
  const int pb = si.planeBytes;
  ScreenPage& page = Pages().DrawPage();
  const uint64_t off8 = blit::Splat(static_cast<unsigned>(Pages().paletteOffset));
  for (int r = 0; r < si.pixels; ++r) {
    if (!blit::RowOnPage(y + r)) continue;
    for (int b = 0; b < si.rowBytes; ++b) {
      const int i = r * si.rowBytes + b;
      const uint64_t colours =
          blit::PlaneColours(planes[i], planes[pb + i], planes[2 * pb + i], planes[3 * pb + i]);
      blit::Apply8(page, x + 8 * b, y + r, [&](uint64_t) { return colours + off8; });
    }
  }
}

namespace {
void DrawSingleTile(const HexTileSheet& sheet, int size, int column, int y, int word) {
  const uint8_t* planes = sheet.Tile(size, word & kTerrainCodeMask);
  const int s = kTileSizes[size].pixels;
  // Only a high byte of exactly 1 selects opaque drawing: 0x0107 draws tile 7 as a full square,
  // while 0x0007 and 0x0207 draw it through the hex mask.
  if (word / 256 == 1)
    DrawTilePlanesOpaque(planes, size, 8 * column, y);
  else
    DrawTilePlanesMasked(planes, size, 8 * column, y, 0, s - 1, 0, kTileSizes[size].rowBytes - 1);
  RequestRedraw();
}
}  // namespace

void DrawLargeTerrainTile(const HexTileSheet& sheet, int column, int y, int word) {
  DrawSingleTile(sheet, kTileLarge, column, y, word);
}
void DrawSmallTerrainTile(const HexTileSheet& sheet, int column, int y, int word) {
  DrawSingleTile(sheet, kTileSmall, column, y, word);
}

}  // namespace dz
