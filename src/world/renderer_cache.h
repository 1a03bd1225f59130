// The renderer's cache of the bound tile sheet's terrain tiles as colour
// words (eight pixels each).
#pragma once

#include <cstdint>
#include <cstring>

#include "world/hex.h"
#include "world/renderer_blit.h"
#include "world/tilesheet.h"

namespace dz {

// The terrain tiles of the bound sheet as colour words (eight pixels each),
// plain and (large and small) fogged, so that plain cells skip the plane
// decoding. Checked against the sheet's bytes at the start of every full or
// scroll pass, so a reloaded or framed sheet is seen.
struct TileColourCache {
  const HexTileSheet* sheet = nullptr;
  uint64_t hash = 0;
  uint64_t words[3][kTerrainTiles * 128];
  uint64_t fogged[2][kTerrainTiles * 128];

  static uint64_t Hash(const HexTileSheet& sh) {
    uint64_t lanes[4] = {1, 2, 3, 4};
    constexpr int kWords = kHexTileSheetBytes / 8;
    for (int i = 0; i + 4 <= kWords; i += 4)
      for (int k = 0; k < 4; ++k) {
        uint64_t w;
        std::memcpy(&w, sh.bytes + 8 * (i + k), 8);
        lanes[k] = (lanes[k] ^ w) * 0x9E3779B97F4A7C15ULL;
      }
    return lanes[0] ^ (lanes[1] << 1) ^ (lanes[2] << 2) ^ (lanes[3] << 3);
  }
  void Refresh(const HexTileSheet& sh) {
    const uint64_t h = Hash(sh);
    if (sheet == &sh && hash == h) return;
    sheet = &sh;
    hash = h;
    for (int size = 0; size < 3; ++size) {
      const int pb = kTileSizes[size].planeBytes;
      const uint8_t* stipple = size < 2 ? HexShapes().fogStipple[size] : nullptr;
      for (int t = 0; t < kTerrainTiles; ++t) {
        const uint8_t* p = sh.Tile(size, t);
        for (int i = 0; i < pb; ++i) {
          const uint64_t c = blit::PlaneColours(p[i], p[pb + i], p[2 * pb + i], p[3 * pb + i]);
          words[size][t * pb + i] = c;
          if (stipple) fogged[size][t * pb + i] = c & blit::kExpandFF[stipple[i]];
        }
      }
    }
  }
  const uint64_t* Of(int size, int t, bool fog = false) const {
    return (fog ? fogged[size] : words[size]) + t * kTileSizes[size].planeBytes;
  }
};

// The hex masks widened to one word per mask byte: 0x0F in every byte whose
// page pixel is kept, so the masked write needs no table look-up.
struct HexKeepMasks {
  uint64_t words[3][128];
  HexKeepMasks() {
    for (int size = 0; size < 3; ++size)
      for (int i = 0; i < kTileSizes[size].planeBytes; ++i)
        words[size][i] = blit::kExpand[HexShapes().hexMask[size][i]] * 0x0F;
  }
};

// The state of the pass that is running.
struct RenderPassState {
  bool inPass = false;
  ScreenPage* page = nullptr;
  uint64_t off8 = 0;
  bool cacheReady = false;
  const TileColourCache* cache = nullptr;
  const HexKeepMasks* keep = nullptr;
};

}  // namespace dz
