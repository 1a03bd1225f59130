// Picture sets (an index file of PictureIndexRecords and a 16-colour bitmap
// 640 pixels wide), frame boxes drawn from 8 x 8 tiles, and the marker arrow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/le.h"

namespace dz {

// One record of a set's .idx file (a plain sequence of them).
struct PictureIndexRecord {
  u16le key;       // 0  picture number minus 1
  u16le width;     // 2  pixels
  u16le height;    // 4  rows
  u32le offset;    // 6  file offset of the top row within the pixel data
  u16le maskFlag;  // 10 not 0: the picture has a mask beside it
  uint8_t unused[4];  // 12
};
static_assert(sizeof(PictureIndexRecord) == 16);
static_assert(alignof(PictureIndexRecord) == 1);
static_assert(offsetof(PictureIndexRecord, width) == 2);
static_assert(offsetof(PictureIndexRecord, height) == 4);
static_assert(offsetof(PictureIndexRecord, offset) == 6);
static_assert(offsetof(PictureIndexRecord, maskFlag) == 10);
static_assert(offsetof(PictureIndexRecord, unused) == 12);

constexpr int kPictureBitmapWidth = 640;
constexpr int kPictureRowBytes = 320;
constexpr int kPictureMaxRows = 400;

// Picture drawing modes.
constexpr int kPictureMasked = 0;  // through the mask, or OR without one
constexpr int kPictureOpaque = 1;

// The text of the warning shown for a mode other than 0 and 1.
constexpr const char kPictureModeWarning[] = "Wboxput:line 90:command not valid!";
constexpr const char kPictureModeWarningCaption[] = "Warning";

// One file of a picture set as last read: the path its name resolved to,
// what identifies that file's state (device, inode, size, modification and
// change times) and its bytes.
struct PictureFileCopy {
  std::string path;
  uint64_t device = 0, inode = 0;
  int64_t size = -1, modifiedNs = 0, changedNs = 0;
  std::vector<uint8_t> bytes;
};

// A picture set read once and kept while its files stay as they were: the
// index records, and the bitmap with the checks of its headers.
struct CachedPictureSet {
  std::string directory, name;
  PictureFileCopy index, bitmap;
  bool bitmapRead = false, bitmapFits = false;
  uint32_t dataOffset = 0, pixelBytes = 0;
};

// The picture-set state: the directory the sets are read from and the sets
// kept in memory (most recently drawn last).
struct PictureSetState {
  static constexpr size_t kMaxCachedSets = 8;
  bool haveDirectory = false;
  std::string directory;
  std::vector<CachedPictureSet> sets;
  // Forgets the kept sets: the next draw reads its files again.
  void DropCachedSets() { sets.clear(); }
};
PictureSetState& PictureSets();

// Where picture sets are read from. Without a directory set, the current
// directory. File names are looked up without regard to case. Setting it
// drops the kept sets.
void SetPictureDirectory(const std::string& directory);
const std::string& PictureDirectory();

// Checks a record against the pixel data of a bitmap (640 pixels wide, rows
// of 320 bytes, pixelBytes in all): width 1..640, height 1..400, every row
// (and its mask) inside the pixel data, a masked picture at most 320 wide.
bool PictureRecordFits(const PictureIndexRecord& r, uint32_t pixelBytes);

// Draws picture n of a set with its top-left corner at (column, row); with
// sizeOnly not 0 stores width / 8 and height into column and row instead.
// Returns 0, or -1 when the index file cannot be opened, the record is
// missing or does not fit its bitmap, or the bitmap cannot be read. A
// picture that would run off the page is refused (-1) without drawing.
int PutPicture(int16_t& column, int16_t& row, int n, const char* set, int mode, int sizeOnly);
// Reads records from the stream's position until one has the key (0), or a
// read fails or is short (-1).
int FindPictureIndexRecord(std::istream& file, int key, PictureIndexRecord& record);
// Reads count bytes from the bitmap's pixel data offset (header bytes 10-13)
// plus position. -1 when a seek or read fails or is short.
int ReadBmpBits(std::istream& file, uint32_t position, size_t count, uint8_t* buffer);

// Frame box of middleCount + 2 columns by heightValue + 22 rows.
void DrawFrameBox(int column, int y, int middleCount, int heightValue, int colour);
void DrawFrameBoxNoRefresh(int column, int y, int middleCount, int heightValue, int colour);
enum class FrameTile : uint8_t { TopLeft, TopEdge, TopRight, BottomLeft, BottomEdge, BottomRight };
void DrawFrameTileRow(int column, int y, FrameTile tile, int colour);
void DrawFrameTileRun(int column, int y, FrameTile tile, int count, int colour);
// The 4-bit colour of one tile pixel: bit k from the selected byte when bit
// k of the colour is set, else from the other byte.
int PlaneBitsToColour(uint8_t otherByte, uint8_t selectedByte, int bit, int colourPlanes);

// The marker arrow (32 x 19, masked); glyph numbers 0 to 3 give it.
constexpr int kMarkerArrowWidth = 32;
constexpr int kMarkerArrowHeight = 19;
void PutPlaneGlyph(int column, int y, int glyph, int colourPlanes);

void ClearPageTo14();

}  // namespace dz
