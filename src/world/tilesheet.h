// The hex tile sheet: planar terrain tiles and one-bit pieces in three sizes
// (32, 16 and 8 pixels) and the overview patterns, read from HEXDATA.BMP;
// the hex masks, outlines, frame masks and fog stipples of each size; and
// the composition of joined tiles (coasts, lakes, rivers, hills, roads).
//
// A terrain tile of size s is four bit planes, plane k holding bit k of each
// pixel's game colour, each plane s rows of s / 8 bytes, bit 7 leftmost. A
// piece is one such plane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"  // FindFileNoCase (directory, name)
#include "world/tables.h"

namespace dz {

constexpr int kHexTileSheetBytes = 49408;
constexpr int kTerrainTiles = 64;
constexpr int kTilePieces = 32;
constexpr int kOverviewPatternBytes = 16;

// Tile sizes: 0 large (32), 1 small (16), 2 tiny (8). The index is the zoom
// level at which the renderer uses the size.
enum TileSize : int { kTileLarge = 0, kTileSmall = 1, kTileTiny = 2 };

struct TileSizeInfo {
  int pixels;      // 32, 16, 8
  int rowBytes;    // 4, 2, 1
  int planeBytes;  // one plane or piece: 128, 32, 8
  int tileBase;    // offset of terrain tile 0
  int pieceBase;   // offset of piece 0
};
extern const TileSizeInfo kTileSizes[3];
constexpr int kOverviewPatternBase = 0xBD00;

struct HexTileSheet {
  uint8_t bytes[kHexTileSheetBytes];

  // Terrain tile k (0..63): four planes of planeBytes each.
  uint8_t* Tile(int size, int k) {
    return bytes + kTileSizes[size].tileBase + 4 * kTileSizes[size].planeBytes * (k & 63);
  }
  const uint8_t* Tile(int size, int k) const {
    return bytes + kTileSizes[size].tileBase + 4 * kTileSizes[size].planeBytes * (k & 63);
  }
  uint8_t* Piece(int size, int k) {
    return bytes + kTileSizes[size].pieceBase + kTileSizes[size].planeBytes * (k & 31);
  }
  const uint8_t* Piece(int size, int k) const {
    return bytes + kTileSizes[size].pieceBase + kTileSizes[size].planeBytes * (k & 31);
  }
  uint8_t* Overview(int k) { return bytes + kOverviewPatternBase + kOverviewPatternBytes * (k & 63); }
  const uint8_t* Overview(int k) const {
    return bytes + kOverviewPatternBase + kOverviewPatternBytes * (k & 63);
  }
};
static_assert(sizeof(HexTileSheet) == kHexTileSheetBytes);

// ---------------------------------------------------------------------------
// Piece numbers (neighbour n in the order W, NW, NE, E, SE, SW).

constexpr int kPieceRoadHub = 0;
constexpr int kPieceInner = 1;
constexpr int PieceToward(int n) { return 2 + n; }
constexpr int PieceEdge(int n) { return 8 + n; }
constexpr int PieceSpoke(int n) { return 14 + n; }
constexpr int PieceDoubleSpoke(int n) { return 20 + n; }
constexpr int PieceCoast(int n) { return 26 + n; }

// Overlay tiles used by the composition.
constexpr int kTileOverlayPlain = 1;
constexpr int kTileOverlayDeep = 7;
constexpr int kTileOverlayLand = 20;
constexpr int kTileOverlayShore = 21;
constexpr int kTileOverlayRoad = 22;
constexpr int kTileOverlayBridge = 23;

// Terrain attribute bits.
enum TerrainAttr : uint8_t {
  kAttrRoad = 0x01,      // a road on it is drawn as road (tile 22)
  kAttrBridge = 0x02,    // a road on it is drawn as bridge (tile 23)
  kAttrWater = 0x04,     // water for joins
  kAttrJoinDeep = 0x08,  // joins toward terrain code 7
  kAttrClassA = 0x10,
  kAttrClassB = 0x20,
};
extern const uint8_t kTerrainAttributes[64];
extern const uint8_t kTerrainJoinKind[64];

// ---------------------------------------------------------------------------
// Masks of each size, rows from the top, same layout as a piece.

struct HexShapeTables {
  const uint8_t* hexMask[3];     // set bit: outside the hex, page kept
  const uint8_t* outline[3];     // set bit: colour 14
  const uint8_t* frameMask[3];   // ANDed into the sheet for hex lines
  const uint8_t* fogStipple[2];  // large, small; clear bit: black
};
const HexShapeTables& HexShapes();

// ---------------------------------------------------------------------------
// Loading

// The sheet's file name in the data directory (looked up ignoring case).
inline constexpr const char kHexTileFileName[] = "hexdata.bmp";
constexpr int kHexBitmapPixelOffset = 118;
constexpr int kHexBitmapRowBytes = 320;
constexpr int kHexBitmapRows = 228;  // 160 large, 48 small, 16 tiny, 4 overview

// The file: headers up to the pixel data, then 228 rows.
constexpr uint32_t kHexBitmapHeaderBytes = kHexBitmapPixelOffset;
constexpr uint32_t kHexBitmapFileBytes = kHexBitmapPixelOffset + kHexBitmapRows * kHexBitmapRowBytes;

// Whether the first bytes of a file are the headers of a bitmap of this
// layout: "BM", pixel data at 118, a 40-byte info header, 640 x 228 stored
// bottom-up, one plane of 4 bits, no compression.
bool HexBitmapHeaderMatches(const uint8_t* data, size_t size);
// Fills the sheet from the bytes of a whole HEXDATA.BMP. 0, or -1 when the
// data ends before the last band (the sheet is then cleared).
int LoadHexTilesFromBytes(HexTileSheet& sheet, const uint8_t* data, size_t size);
// Reads "hexdata.bmp" from the data directory: the headers, which must
// match, then the rows the format holds and nothing more. 0, or -1 when the
// file cannot be opened, its headers differ or it is too short (the sheet
// is then unchanged).
int LoadHexTiles(HexTileSheet& sheet, const std::string& dataDirectory);

// ANDs every terrain plane and every piece of each size with the size's frame
// mask, so that a black line separates the hexes.
void DrawHexFramesIntoTiles(HexTileSheet& sheet);

// ---------------------------------------------------------------------------
// Composition of joined tiles

// The terrain bytes of the six neighbours of (x, y) in the order W, NW, NE,
// E, SE, SW; 0 for a neighbour off the map.
void GatherNeighbourTerrain(const MapGrid& map, int x, int y, uint8_t out[6]);

// A composed tile of the large or small size: four planes.
struct WorkTile {
  uint8_t planes[4 * 128];
};

// Whether composing the cell word with these neighbours gives anything but
// the plain terrain tile (fog aside): false for a joined terrain whose
// neighbours leave it as it is, such as a plain with no deep water beside it.
bool CompositionChangesTile(uint16_t word, const uint8_t neighbours[6]);

// Composes the tile of a cell word (flag byte * 256 + terrain byte) with the
// given neighbour bytes at size 0 or 1, fog included. Used for cells whose
// terrain byte has the road bit or the join bit.
void ComposeJoinedTile(const HexTileSheet& sheet, int size, uint16_t word,
                       const uint8_t neighbours[6], WorkTile& out);

// Draws planar tile data of size 0..2 through the hex mask at page pixel
// (x, y): tile rows r0..r1 and tile bytes b0..b1 only. Pixels off the page
// are dropped.
void DrawTilePlanesMasked(const uint8_t* planes, int size, int x, int y, int r0, int r1, int b0,
                          int b1);
// The same, writing all four planes opaque.
void DrawTilePlanesOpaque(const uint8_t* planes, int size, int x, int y);

// The tile of terrain code word & 63 at a text column and pixel row: opaque
// when word / 256 is 1, else through the hex mask.
void DrawLargeTerrainTile(const HexTileSheet& sheet, int column, int y, int word);
void DrawSmallTerrainTile(const HexTileSheet& sheet, int column, int y, int word);

}  // namespace dz
