// The map chooser by picture: up to 32 maps, eight to a row, each shown by
// its name and a one-pixel-a-hex overview of its terrain.
#include <cstring>
#include <vector>

#include "corps/gamefile_load.h"
#include "corps/rle.h"
#include "platform/files.h"
#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/message_box.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/zones.h"
#include "screens/setup_steps.h"
#include "shell/res_strings.h"
#include "shell/wait_scope.h"
#include "world/overview.h"

namespace dz {

namespace {

constexpr int kPerRow = 8;
// The terrain layer starts at byte 512 of the file, whatever the size of the header struct read
// before it.
constexpr int kTerrainOffset = 512;

// Cells repeat every 80 pixels across and 100 down. Cell 9 is the second of the second row: x = 80
// * 1 + 8 = 88, y = 100.
int CellX(int k) { return 80 * (k % kPerRow) + 8; }
int CellY(int k) { return 100 * (k / kPerRow); }

// The cell whose picture field lies under a page point, or -1. A picture
// belongs to the name bar above it: the cells do not overlap, so a click on
// the picture is a click on its cell.
int PictureUnder(int x, int y, int n) {
  // These bounds repeat the picture field that DrawCell fills and must change with it. For cell 9
  // they are x 85 to 154 and y 127 to 194.
  for (int k = 0; k < n; ++k)
    if (x >= CellX(k) - 3 && x <= CellX(k) + 66 && y >= CellY(k) + 27 && y <= CellY(k) + 94) return k;
  return -1;
}

// The terrain layer of a map file: 0, 1 when the file does not open, -1
// when it cannot be read.
int ReadMapTerrain(const std::string& path, uint8_t terrain[kMapCells]) {
  std::vector<uint8_t> bytes;
  if (path.empty() || !ReadWholeFile(path, bytes, 1 << 20)) return 1;
  if (bytes.size() < sizeof(GameFileHeader)) return -1;
  GameFileHeader h;
  std::memcpy(&h, bytes.data(), sizeof h);
  // Zero means the layer is stored plainly as kMapCells bytes; any other value is its coded length
  // in the file.
  const uint16_t coded = h.sectionLength[0].get();
  if (coded == 0) {
    if (bytes.size() < kTerrainOffset + static_cast<size_t>(kMapCells)) return -1;
    std::memcpy(terrain, bytes.data() + kTerrainOffset, kMapCells);
    return 0;
  }
  if (bytes.size() < kTerrainOffset + static_cast<size_t>(coded)) return -1;
  return RunBlockCodec(kRunLengthExpandMode, coded, kMapCells, bytes.data() + kTerrainOffset, terrain) == kMapCells
             ? 0
             : -1;
}

void DrawCell(int k, const MapDirectoryEntry& e, const std::string& dir) {
  const int x0 = CellX(k), y0 = CellY(k);
  FillRectPixels(x0 - 5, y0, x0 + 69, y0 + 96, 15, kDrawSet);
  FillRectPixels(x0 - 3, y0 + 2, x0 + 66, y0 + 24, 0, kDrawSet);
  char half[9] = {};
  // Each copy fills eight bytes and leaves the ninth zero, which ends the text. The second copy
  // overwrites the whole first half.
  std::memcpy(half, e.mapName, 8);
  DrawSmallText(x0, y0 + 3, half, 15);
  std::memcpy(half, e.mapName + 8, 8);
  DrawSmallText(x0, y0 + 14, half, 15);
  FillRectPixels(x0 - 3, y0 + 27, x0 + 66, y0 + 94, 0, kDrawSet);
  uint8_t terrain[kMapCells];
  // Any result but 0 may leave terrain unset, so it is painted only on 0; both failures show as a
  // field of colour 2.
  const int r = ReadMapTerrain(FindFileNoCase(dir, FormatMapFileName("", e.number)), terrain);
  if (r == 0) PaintOverviewMap(10 * (k % kPerRow) + 1, y0 + 29, terrain, 31);
  else FillRectPixels(x0 - 3, y0 + 27, x0 + 66, y0 + 94, 2, kDrawSet);
}

}  // namespace

// Returns 0 once a map is loaded, and -1 when there is no map or the player cancels.
int ChooseMapByPicture(SetupContext& c) {
  MapDirectoryEntry entries[kMapDirectoryRows] = {};
  const int count = ScanMapFiles(*c.files, c.dataDirectory, 0, 0, entries);
  if (count <= 0) {
    ShowMessageBox(LoadResString(kStrNoMapFilesOnly).c_str());
    return -1;
  }
  const int n = count > 32 ? 32 : count;
  ShowBlankPage1();
  const int base = ClickZones().ClickZoneBase;
  ClearClickZones(base);
  for (int k = 0; k < n; ++k) {
    DrawCell(k, entries[k], c.dataDirectory);
    // The zone lies one pixel inside the name bar. The picture has no zone of its own, which is
    // why the loop also asks PictureUnder.
    SetClickZone(base + k, CellX(k) - 2, CellY(k) + 3, CellX(k) + 65, CellY(k) + 23);
  }
  RequestRedraw();
  int zone = -1;
  // The same highlight call takes the mark off the old cell and puts it on the new one, so a move
  // to the current cell must do nothing.
  auto moveTo = [&](int z) {
    if (z < 0 || z >= n || z == zone) return;
    if (zone >= 0) HighlightZoneChecked(zone);
    zone = z;
    HighlightZoneChecked(zone);
  };
  WaitScope scope;
  for (;;) {
    const int code = PollInputKeysFirst();
    if (code == 0) {
      const HostPoint p = Input().polledPointer;
      const int picture = PictureUnder(p.x, p.y, n);
      if (picture >= 0)
        moveTo(picture);
      else
        zone = TrackZoneHoverSticky(zone);
      continue;
    }
    if (code == kPollRightClick || code == kKeyEsc) {
      ResetPagesToZero();
      AlertPause(1);
      return -1;
    }
    // With nothing chosen yet the keys count from cell 0. With 20 maps, left from cell 0 wraps to
    // 19, while down from 12 stays, as 20 is past the end.
    const int from = zone < 0 ? 0 : zone;
    switch ((code >> 8) & 0xFF) {
      case 0x3A:
      case 0x43:
        if (from >= kPerRow) moveTo(from - kPerRow);
        continue;
      case 0x3D:
      case 0x4B:
        if (from + kPerRow < n) moveTo(from + kPerRow);
        continue;
      case 0x3B:
      case 0x46:
        moveTo(from == 0 ? n - 1 : from - 1);
        continue;
      case 0x3C:
      case 0x48:
        moveTo(from == n - 1 ? 0 : from + 1);
        continue;
      // Only this case leaves the switch and reaches the loading below; the others go back to
      // polling.
      case 0x1C:
        break;
      default:
        continue;
    }
    const HostPoint p = Input().polledPointer;
    const int picture = PictureUnder(p.x, p.y, n);
    if (picture >= 0) moveTo(picture);
    // The pointer must be on the chosen cell, in its name zone or its picture, or nothing is
    // loaded.
    if (zone < 0 || (HitTestZones(p.x, p.y) != zone && picture != zone)) continue;
    const MapDirectoryEntry& e = entries[zone];
    if (e.kind == 0 || (e.kind & 8)) continue;
    // Page 0 is shown for the load. After a failure page 1 comes back, so the chooser is still
    // there behind the message and goes on.
    SetShowPage(0);
    if (LoadMapOrGameFile(*c.files, c.dataDirectory, e.number) == 0) {
      ResetPagesToZero();
      return 0;
    }
    SetShowPage(1);
    ShowMessageBox(LoadResString(kStrPictureLoadFailed).c_str());
  }
}

}  // namespace dz
