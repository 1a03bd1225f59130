#include "screen/picture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <istream>
#include <vector>

#include "platform/le.h"
#include <sys/stat.h>

#include "platform/files.h"
#include "screen/raster.h"
#include "screen/screen_parts.h"
#include "shell/host.h"
#include "shell/shell_state.h"

namespace dz {

namespace {

// Bitmap header fields (file header 14 bytes, info header from 14).
constexpr int kBmpHeaderBytes = 54;
// Bound on the records scanned in one index file.
constexpr int kMaxIndexRecords = 65536;

uint32_t Le32(const uint8_t* p) { return ReadField<u32le>(p); }
uint16_t Le16(const uint8_t* p) { return ReadField<u16le>(p); }

std::string SetFile(const std::string& set, const char* ext) {
  std::string dir = PictureDirectory();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return FindFileNoCase(dir + set + ext);
}

// Bytes of one picture row (and of its mask beside it).
uint32_t RowBytes(uint32_t width) { return (width + 1) / 2; }

// The state of the file at path: false when it cannot be looked at.
bool StatFile(const std::string& path, PictureFileCopy& id) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<int64_t>(st.st_size);
  id.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

bool SameState(const PictureFileCopy& a, const PictureFileCopy& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modifiedNs == b.modifiedNs &&
         a.changedNs == b.changedNs;
}

// Brings a kept file up to date with the set's file of that extension:
// true when it holds the bytes of the file as it is now; *reread tells
// whether they had to be read again.
bool Refresh(PictureFileCopy& f, const std::string& set, const char* ext, bool* reread) {
  PictureFileCopy now;
  bool found = StatFile(f.path, now);
  if (!found) {
    f.path = SetFile(set, ext);
    found = StatFile(f.path, now);
  }
  if (found && f.size >= 0 && SameState(f, now)) {
    if (reread) *reread = false;
    return true;
  }
  if (reread) *reread = true;
  f.size = -1;
  f.bytes.clear();
  if (!found) return false;
  std::ifstream in(f.path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(now.size));
  if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return false;
  // A file that changed while it was read is read again next time.
  PictureFileCopy after;
  if (!StatFile(f.path, after) || !SameState(now, after)) return false;
  now.path = f.path;
  now.bytes = std::move(bytes);
  f = std::move(now);
  return true;
}

// The kept set of that name in the current directory, made the most
// recently used; a new entry (the oldest dropped past the limit) when none.
CachedPictureSet& KeptSet(const std::string& name) {
  PictureSetState& st = PictureSets();
  const std::string& dir = PictureDirectory();
  for (size_t i = 0; i < st.sets.size(); ++i) {
    if (st.sets[i].name == name && st.sets[i].directory == dir) {
      if (i + 1 != st.sets.size()) std::rotate(st.sets.begin() + static_cast<std::ptrdiff_t>(i),
                                                st.sets.begin() + static_cast<std::ptrdiff_t>(i) + 1, st.sets.end());
      return st.sets.back();
    }
  }
  if (st.sets.size() >= PictureSetState::kMaxCachedSets) st.sets.erase(st.sets.begin());
  st.sets.emplace_back();
  st.sets.back().directory = dir;
  st.sets.back().name = name;
  return st.sets.back();
}

// The record with the key among the index file's first records, as
// FindPictureIndexRecord reads them.
bool FindKeptRecord(const PictureFileCopy& index, int key, PictureIndexRecord& record) {
  const size_t n = std::min(index.bytes.size() / sizeof(PictureIndexRecord), static_cast<size_t>(kMaxIndexRecords));
  for (size_t i = 0; i < n; ++i) {
    PictureIndexRecord r;
    LoadRecord(r, index.bytes.data() + i * sizeof(PictureIndexRecord));
    if (r.key == static_cast<uint16_t>(key)) {
      record = r;
      return true;
    }
  }
  return false;
}

// Checks the headers of a bitmap's bytes: a 4-bit bitmap 640 wide, stored
// bottom-up, whose pixel data lies inside the file. dataOffset and
// pixelBytes get where its pixel data starts and its size.
bool CheckBitmapBytes(const std::vector<uint8_t>& f, uint32_t& dataOffset, uint32_t& pixelBytes) {
  if (f.size() < static_cast<size_t>(kBmpHeaderBytes)) return false;
  const uint8_t* h = f.data();
  if (h[0] != 'B' || h[1] != 'M') return false;
  uint32_t offset = Le32(h + 10);
  uint32_t infoSize = Le32(h + 14);
  int32_t width = static_cast<int32_t>(Le32(h + 18));
  int32_t height = static_cast<int32_t>(Le32(h + 22));
  uint16_t bits = Le16(h + 28);
  uint32_t compression = Le32(h + 30);
  if (infoSize < 40 || width != kPictureBitmapWidth || height <= 0 || height > 0x10000 || bits != 4 ||
      compression != 0)
    return false;
  uint64_t bytes = static_cast<uint64_t>(height) * kPictureRowBytes;
  if (offset < kBmpHeaderBytes || offset + bytes > f.size()) return false;
  dataOffset = offset;
  pixelBytes = static_cast<uint32_t>(bytes);
  return true;
}

void ShowModeWarning() {
  if (Host* h = CurrentHost())
    h->MessageBox(kPictureModeWarning, kPictureModeWarningCaption, MessageIcon::Warning, false);
}

}  // namespace

PictureSetState& PictureSets() { return ScreenPart().pictureSets; }

void SetPictureDirectory(const std::string& directory) {
  PictureSetState& st = PictureSets();
  st.directory = directory;
  st.haveDirectory = true;
  st.DropCachedSets();
}

const std::string& PictureDirectory() {
  const PictureSetState& st = PictureSets();
  if (st.haveDirectory) return st.directory;
  return Shell().dataDirectory;
}

bool PictureRecordFits(const PictureIndexRecord& r, uint32_t pixelBytes) {
  uint32_t w = r.width, h = r.height, off = r.offset;
  if (w < 1 || w > static_cast<uint32_t>(kPictureBitmapWidth)) return false;
  if (h < 1 || h > static_cast<uint32_t>(kPictureMaxRows)) return false;
  bool masked = r.maskFlag != 0;
  // The mask of a picture wider than 320 would overlap the picture's own
  // rows; such pictures are refused.
  if (masked && w > static_cast<uint32_t>(kPictureRowBytes)) return false;
  uint32_t need = RowBytes(w) * (masked ? 2 : 1);
  // A row (with its mask) stays within its bitmap row.
  if (off % kPictureRowBytes + need > static_cast<uint32_t>(kPictureRowBytes)) return false;
  if (off < static_cast<uint64_t>(h - 1) * kPictureRowBytes) return false;  // bottom row before the data
  if (static_cast<uint64_t>(off) + need > pixelBytes) return false;
  return true;
}

int FindPictureIndexRecord(std::istream& file, int key, PictureIndexRecord& record) {
  for (int i = 0; i < kMaxIndexRecords; ++i) {
    uint8_t raw[sizeof(PictureIndexRecord)];
    if (!file.read(reinterpret_cast<char*>(raw), sizeof raw)) return -1;
    if (file.gcount() != static_cast<std::streamsize>(sizeof raw)) return -1;
    PictureIndexRecord r;
    LoadRecord(r, raw);
    if (r.key == static_cast<uint16_t>(key)) {
      record = r;
      return 0;
    }
  }
  return -1;
}

int ReadBmpBits(std::istream& file, uint32_t position, size_t count, uint8_t* buffer) {
  uint8_t h[14];
  file.clear();
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(h), sizeof h)) return -1;
  uint64_t start = static_cast<uint64_t>(Le32(h + 10)) + position;
  file.seekg(static_cast<std::streamoff>(start));
  if (!file || count == 0) return -1;
  if (!file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count))) return -1;
  return file.gcount() == static_cast<std::streamsize>(count) ? 0 : -1;
}

int PutPicture(int16_t& column, int16_t& row, int n, const char* set, int mode, int sizeOnly) {
  if (mode != kPictureMasked && mode != kPictureOpaque) {
    ShowModeWarning();
    mode &= 1;
  }
  std::string name = set ? set : "";
  if (name == "shilet" && n <= 30) name = "babes";

  // The set's files are read once and kept while they stay the same.
  CachedPictureSet& kept = KeptSet(name);
  PictureIndexRecord rec{};
  if (!Refresh(kept.index, name, ".idx", nullptr)) return -1;
  if (!FindKeptRecord(kept.index, n - 1, rec)) return -1;
  uint32_t w = rec.width, h = rec.height;
  if (w < 1 || w > static_cast<uint32_t>(kPictureBitmapWidth) || h < 1 ||
      h > static_cast<uint32_t>(kPictureMaxRows))
    return -1;
  if (sizeOnly) {
    column = static_cast<int16_t>(w / 8);
    row = static_cast<int16_t>(h);
    return 0;
  }
  int x0 = 8 * column, y0 = row;
  // A picture that would run off the page is refused, not drawn in part.
  if (x0 < 0 || y0 < 0 || x0 + static_cast<int>(w) > kPageWidth || y0 + static_cast<int>(h) > kPageHeight)
    return -1;

  bool reread = false;
  if (!Refresh(kept.bitmap, name, ".bmp", &reread)) {
    kept.bitmapRead = false;
    return -1;
  }
  if (reread || !kept.bitmapRead) {
    kept.bitmapFits = CheckBitmapBytes(kept.bitmap.bytes, kept.dataOffset, kept.pixelBytes);
    kept.bitmapRead = true;
  }
  if (!kept.bitmapFits) return -1;
  if (!PictureRecordFits(rec, kept.pixelBytes)) return -1;
  bool masked = rec.maskFlag != 0;
  uint32_t rowBytes = RowBytes(w);
  uint32_t bottom = rec.offset - (h - 1) * kPictureRowBytes;
  // Inside the pixel data: PictureRecordFits and the header checks.
  const uint8_t* bits = kept.bitmap.bytes.data() + kept.dataOffset + bottom;

  ScreenPage& pg = Pages().DrawPage();
  uint8_t off = static_cast<uint8_t>(Pages().paletteOffset);
  for (uint32_t i = 0; i < h; ++i) {
    const uint8_t* src = bits + static_cast<size_t>(h - 1 - i) * kPictureRowBytes;
    const uint8_t* msk = src + rowBytes;
    uint8_t* dst = pg.Row(y0 + static_cast<int>(i)) + x0;
    for (uint32_t x = 0; x < w; ++x) {
      int pic = (x & 1) ? (src[x / 2] & 15) : (src[x / 2] >> 4);
      int old = (dst[x] - off) & 0xFF;
      int v;
      if (mode == kPictureOpaque) {
        v = pic;
      } else if (masked) {
        int m = (x & 1) ? (msk[x / 2] & 15) : (msk[x / 2] >> 4);
        v = (old & m) | pic;
      } else {
        v = old | pic;
      }
      dst[x] = static_cast<uint8_t>(v + off);
    }
  }
  RequestRedraw();
  return 0;
}

// ---------------------------------------------------------------------------
// Frame boxes

namespace {

struct TileArt {
  uint8_t selected[8], other[8], mask[8];
};

constexpr TileArt kTiles[6] = {
    // top left
    {{0x00, 0x01, 0x07, 0x0F, 0x1C, 0x3B, 0x37, 0x77},
     {0x00, 0x01, 0x07, 0x0F, 0x1C, 0x38, 0x30, 0x70},
     {0xFE, 0xF8, 0xE0, 0xC0, 0xC0, 0x80, 0x80, 0x00}},
    // top edge
    {{0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
     {0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00},
     {0, 0, 0, 0, 0, 0, 0, 0}},
    // top right
    {{0x00, 0x80, 0xE0, 0xF0, 0x38, 0xDC, 0xEC, 0xEE},
     {0x00, 0x80, 0xE0, 0xF0, 0x38, 0x1C, 0x0C, 0x0E},
     {0x7F, 0x1F, 0x07, 0x03, 0x03, 0x01, 0x01, 0x00}},
    // bottom left
    {{0x77, 0x37, 0x3B, 0x1C, 0x0F, 0x07, 0x01, 0x00},
     {0x70, 0x30, 0x38, 0x1C, 0x0F, 0x07, 0x01, 0x00},
     {0x00, 0x80, 0x80, 0xC0, 0xC0, 0xE0, 0xF8, 0xFE}},
    // bottom edge
    {{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0x00},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00},
     {0, 0, 0, 0, 0, 0, 0, 0}},
    // bottom right
    {{0xEE, 0xEC, 0xDC, 0x38, 0xF0, 0xE0, 0x80, 0x00},
     {0x0E, 0x0C, 0x1C, 0x38, 0xF0, 0xE0, 0x80, 0x00},
     {0x00, 0x01, 0x01, 0x03, 0x03, 0x07, 0x1F, 0x7F}},
};

// Middle rows: low byte the selected plane, high byte the other plane.
constexpr uint16_t kMiddleLeft = 0x606F;
constexpr uint16_t kMiddleFill = 0x00FF;
constexpr uint16_t kMiddleRight = 0x06F6;

void DrawMiddleCell(int x, int y, uint16_t pattern, int colour) {
  uint8_t sel = static_cast<uint8_t>(pattern & 0xFF), oth = static_cast<uint8_t>(pattern >> 8);
  for (int b = 0; b < 8; ++b) WritePixel(x + b, y, PlaneBitsToColour(oth, sel, 7 - b, colour));
}

void FrameBox(int column, int y, int middleCount, int heightValue, int colour) {
  if (middleCount < 0) middleCount = 0;
  int right = column + middleCount + 1;
  DrawFrameTileRow(column, y, FrameTile::TopLeft, colour);
  DrawFrameTileRun(column + 1, y, FrameTile::TopEdge, middleCount, colour);
  DrawFrameTileRow(right, y, FrameTile::TopRight, colour);
  int rows = heightValue + 6;
  for (int r = 0; r < rows; ++r) {
    int yy = y + 8 + r;
    DrawMiddleCell(8 * column, yy, kMiddleLeft, colour);
    for (int k = 1; k <= middleCount; ++k) DrawMiddleCell(8 * (column + k), yy, kMiddleFill, colour);
    DrawMiddleCell(8 * right, yy, kMiddleRight, colour);
  }
  int yb = y + 8 + (rows > 0 ? rows : 0);
  DrawFrameTileRow(column, yb, FrameTile::BottomLeft, colour);
  DrawFrameTileRun(column + 1, yb, FrameTile::BottomEdge, middleCount, colour);
  DrawFrameTileRow(right, yb, FrameTile::BottomRight, colour);
}

}  // namespace

int PlaneBitsToColour(uint8_t otherByte, uint8_t selectedByte, int bit, int colourPlanes) {
  int s = (selectedByte >> bit) & 1, o = (otherByte >> bit) & 1;
  int c = 0;
  for (int k = 0; k < 4; ++k) c |= (((colourPlanes >> k) & 1) ? s : o) << k;
  return c;
}

void DrawFrameTileRow(int column, int y, FrameTile tile, int colour) {
  const TileArt& t = kTiles[static_cast<int>(tile)];
  int x0 = 8 * column;
  for (int r = 0; r < 8; ++r)
    for (int b = 0; b < 8; ++b) {
      int bit = 7 - b;
      int tc = PlaneBitsToColour(t.other[r], t.selected[r], bit, colour);
      int keep = ((t.mask[r] >> bit) & 1) ? 15 : 0;
      if (keep == 15 && tc == 0) continue;  // the page shows through
      int x = x0 + b, yy = y + r;
      WritePixel(x, yy, (ReadPixel(x, yy) & keep) | tc);
    }
}

void DrawFrameTileRun(int column, int y, FrameTile tile, int count, int colour) {
  for (int i = 0; i < count; ++i) DrawFrameTileRow(column + i, y, tile, colour);
}

void DrawFrameBoxNoRefresh(int column, int y, int middleCount, int heightValue, int colour) {
  FrameBox(column, y, middleCount, heightValue, colour);
}

void DrawFrameBox(int column, int y, int middleCount, int heightValue, int colour) {
  FrameBox(column, y, middleCount, heightValue, colour);
  RequestRedraw();
}

// ---------------------------------------------------------------------------
// Marker arrow: '.' keeps the page, '#' the black outline, 'o' the colour.

namespace {
constexpr const char* kMarkerArrow[kMarkerArrowHeight] = {
    ".............#..................",
    "............##..................",
    "...........#o#..................",
    ".........##oo#..................",
    "........#oooo#..................",
    ".......#oooooo#################.",
    ".....##ooooooooooooooooooooooo#.",
    "....#ooooooooooooooooooooooooo#.",
    "...#oooooooooooooooooooooooooo#.",
    ".##ooooooooooooooooooooooooooo#.",
    "...#oooooooooooooooooooooooooo#.",
    "....#ooooooooooooooooooooooooo#.",
    ".....##ooooooooooooooooooooooo#.",
    ".......#oooooo#################.",
    "........#oooo#..................",
    ".........##oo#..................",
    "...........#o#..................",
    "............##..................",
    ".............#..................",
};
}  // namespace

void PutPlaneGlyph(int column, int y, int glyph, int colourPlanes) {
  (void)glyph;  // glyphs 0 to 3 are the same arrow
  int x0 = 8 * column;
  for (int r = 0; r < kMarkerArrowHeight; ++r)
    for (int c = 0; c < kMarkerArrowWidth; ++c) {
      char a = kMarkerArrow[r][c];
      if (a == '.') continue;  // the page shows through
      int keep = a == '.' ? 15 : 0;
      int g = a == 'o' ? (colourPlanes & 15) : 0;
      int x = x0 + c, yy = y + r;
      WritePixel(x, yy, (ReadPixel(x, yy) & keep) | g);
    }
  RequestRedraw();
}

void ClearPageTo14() { FillDrawPage(14); }

}  // namespace dz
