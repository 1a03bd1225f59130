#include "screens/save_screen.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "corps/gamefile_load.h"
#include "corps/save.h"
#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/list_window.h"
#include "screen/message_box.h"
#include "screen/raster.h"
#include "screen/window_frame.h"
#include "screen/zones.h"
#include "shell/link_iface.h"
#include "shell/pages.h"
#include "shell/res_strings.h"
#include "shell/wait_scope.h"

namespace dz {

// ---------------------------------------------------------------------------
// The slot list

int SaveSlotList::FreeNumber() const {
  for (int k = 0; k < kSaveSlotCount; ++k)
    if (!taken[k]) return kFirstSaveSlot + k;
  return -1;
}

int SaveSlotList::Number(int i) const {
  if (i < 0 || i >= count) return -1;
  if (entry[i] == kSaveEntryNewFile) return FreeNumber();
  return entry[i] & 0x7F;
}

const GameFileHeader* SaveSlotList::HeaderOf(int i) const {
  if (i < 0 || i >= count || entry[i] == kSaveEntryNewFile) return nullptr;
  const int k = (entry[i] & 0x7F) - kFirstSaveSlot;
  return k >= 0 && k < kSaveSlotCount ? &header[k] : nullptr;
}

std::string FormatSlotFileName(const std::string& dir, int number) { return FormatMapFileName(dir, number); }

void ScanSaveSlots(const std::string& dir, GameFileSystem& fs, SaveSlotList& out) {
  out = SaveSlotList{};
  std::vector<uint8_t> bytes;
  bytes.reserve(sizeof(GameFileHeader));
  for (int k = 0; k < kSaveSlotCount; ++k) {
    const int number = kFirstSaveSlot + k;
    const std::string path = fs.Resolve(dir, FormatSlotFileName("", number));
    if (!fs.ReadPrefix(path, sizeof(GameFileHeader), bytes)) {
      // A file that is there but cannot be read (or a folder of that
      // name) still takes the slot.
      if (PathExists(path)) out.taken[k] = out.foreign[k] = true;
      continue;
    }
    out.taken[k] = true;
    if (bytes.size() < 2 || bytes[0] != 'R' || bytes[1] != 'Q') {
      out.foreign[k] = true;
      continue;
    }
    std::memcpy(&out.header[k], bytes.data(), bytes.size());
    const bool game = bytes.size() >= 7 && bytes[4] == 'G' && bytes[5] == 'A' && bytes[6] == 'M';
    out.entry[out.count++] = static_cast<uint8_t>(number + (game ? kSaveEntryGame : 0));
  }
  if (out.count < kSaveSlotCount && out.FreeNumber() >= 0) out.entry[out.count++] = kSaveEntryNewFile;
}

// ---------------------------------------------------------------------------
// The default comment

namespace {
constexpr int kColourNames[4] = {kStrSaveBlue, kStrSaveRed, kStrSaveGreen, kStrSaveYellow};
}  // namespace

void BuildSaveComment(GameFileHeader& h) {
  char text[kSaveCommentBytes + 1] = {};
  std::snprintf(text, sizeof text, "%s", LoadResString(kStrSaveCommentTemplate).c_str());
  const int hours = h.clock.elapsedHours.get();
  const int hourOfDay = hours % 24;
  if (std::strlen(text) >= 14) {
    FormatNumberPadded(text, 3, hours / 24 + 1);
    FormatNumberPadded(text + 4, 2, hourOfDay);
    FormatNumberPadded(text + 7, 2, h.clock.minute);
    text[11] = hourOfDay < 12 ? 'A' : 'P';
  }
  for (const GamePlayerRecord& p : h.player) {
    // Army bytes come from the file the game was loaded from: only 1 to 4
    // name a colour.
    if (p.army < 1 || p.army > 4) continue;
    const std::string& name = LoadResString(kColourNames[p.army - 1]);
    size_t end = 0;
    while (end < 30 && text[end] != 0) ++end;
    const size_t room = kSaveCommentBytes - end;
    std::memcpy(text + end, name.data(), name.size() < room ? name.size() : room);
  }
  std::memcpy(h.comment, text, kSaveCommentBytes);
}

// ---------------------------------------------------------------------------
// The comment editor

namespace {

constexpr int kEditorLimit = 60;
constexpr int kEditorBuffer = 130;  // PackVoicedKana reads up to 128 bytes

void DrawEditorField(int column, int y, const uint8_t* text, int length, int maximum, bool first) {
  const int x0 = 8 * column;
  FillRectPixels(x0, y, x0 + 8 * maximum, y + (first ? 16 : 17), 1, kDrawSet);
  DrawKanaTextN(column, y, AsKana(text), length, kTextPlain, 15);
  // The cursor stands after the text while there is room for one more byte.
  if (length < maximum) {
    const int cx = x0 + 8 * length;
    FillRectPixels(cx, y, cx + 8, y + 16, 15, kDrawSet);
  }
  RequestRedraw();
}

}  // namespace

int EditSaveComment(int column, int y, uint8_t* text, int maximum) {
  const size_t given = strnlen(reinterpret_cast<const char*>(text), kEditorLimit);
  if (given >= static_cast<size_t>(kEditorLimit)) return -1;
  if (maximum < 0) maximum = 0;
  if (maximum >= kEditorLimit) maximum = kEditorLimit - 1;
  uint8_t start[kEditorBuffer] = {};
  uint8_t work[kEditorBuffer] = {};
  std::memcpy(start, text, given);
  int length = static_cast<int>(given) < maximum ? static_cast<int>(given) : maximum;
  std::memcpy(work, start, static_cast<size_t>(length));
  bool first = true;
  bool dirty = true;
  WaitScope scope;
  for (;;) {
    if (dirty) {
      DrawEditorField(column, y, work, length, maximum, first);
      first = dirty = false;
    }
    const int code = PollInput();
    if (code == 0) continue;
    if (code == kPollRightClick || code == kKeyEsc) {
      FlushInput();
      return -1;
    }
    const int key = (code >> 8) & 0xFF;
    const uint8_t low = static_cast<uint8_t>(code & 0xFF);
    switch (key) {
      case 0x0E: case 0x39:
        if (length > 0) work[--length] = 0;
        break;
      case 0x1C:
        std::memcpy(text, work, static_cast<size_t>(length));
        text[length] = 0;
        return length;
      case 0x3B: case 0x3C:
        continue;
      case 0x3E:
        std::memset(work, 0, sizeof work);
        length = 0;
        break;
      case 0x3F:
        std::memset(work, 0, sizeof work);
        length = static_cast<int>(given) < maximum ? static_cast<int>(given) : maximum;
        std::memcpy(work, start, static_cast<size_t>(length));
        break;
      default:
        if (low < 32 || length >= maximum) continue;
        work[length++] = low;
        work[length] = 0;
        if (low == kKanaDakuten || low == kKanaHandakuten) length = PackVoicedKana(AsKana(work));
        break;
    }
    dirty = true;
  }
}

// ---------------------------------------------------------------------------
// The slot screen

namespace {

constexpr int kRows = 10;
// The window: columns 1 to 78, pixel rows 20 to 263 (the tenth row ends at
// 255, the down arrow's zone at 253).
constexpr int kFrameTop = 20, kFrameHeight = 244;
constexpr int kZoneUp = 10, kZoneDown = 11, kZoneBar = 12;
constexpr int RowTop(int r) { return 58 + 20 * r; }
constexpr int kRowLeft = 26, kRowRight = 621, kRowHeight = 17;
constexpr int kRules[] = {52, 92, 228, 492};
constexpr int kNameColumn = 12, kCommentColumn = 29, kDateColumn = 62;

int BarZone() { return ClickZones().ClickZoneBase + kZoneBar; }

// The date "yy.mm.dd hh:mm" of a header; the pattern as it stands when the
// month is not 1 to 12.
void FormatSlotDate(const GameFileHeader& h, char* out, size_t size) {
  const std::string& pattern = LoadResString(kStrSaveDate);
  const uint8_t* d = h.saveDate;
  if (d[1] < 1 || d[1] > 12) {
    std::snprintf(out, size, "%s", pattern.c_str());
    return;
  }
  std::snprintf(out, size, "%02d.%02d.%02d %02d:%02d", d[0] % 100, d[1], d[2] % 100, d[3] % 100, d[4] % 100);
}

void DrawSlotEntry(int column, int y, const GameFileHeader& h) {
  DrawTextN(column, y, reinterpret_cast<const char*>(h.mapName), 16, kTextPlain, 15);
  // Comments are shown as the load browser shows them (maps carry
  // Shift-JIS comments).
  DrawTextN(column + 17, y, reinterpret_cast<const char*>(h.comment), kSaveCommentBytes, kTextPlain, 15);
  char date[32];
  FormatSlotDate(h, date, sizeof date);
  DrawTextAt(column + 50, y, date, kTextPlain, 15);
}

void DrawSlotRows(const SaveSlotList& list, int first, int from, int to) {
  for (int r = from; r < to; ++r) {
    const int y = RowTop(r);
    FillRectPixels(kRowLeft, y, kRowRight, y + kRowHeight, 0, kDrawSet);
    for (int x : kRules) FillRectPixels(x, y, x + 1, y + kRowHeight, 7, kDrawSet);
    const int n = first + r;
    char num[8];
    std::snprintf(num, sizeof num, "%2d", (n + 1) % 100);
    DrawTextAt(4, y, num, kTextPlain, 15);
    if (n >= list.count) continue;
    const uint8_t e = list.entry[n];
    if (e == kSaveEntryNewFile) {
      DrawTextAt(kNameColumn, y, LoadResString(kStrSaveNewFile).c_str(), kTextPlain, 6);
      continue;
    }
    DrawTextAt(7, y, LoadResString(e & kSaveEntryGame ? kStrSaveRowGame : kStrSaveRowMap).c_str(), kTextPlain, 15);
    if (const GameFileHeader* h = list.HeaderOf(n)) DrawSlotEntry(kNameColumn, y, *h);
  }
  RequestRedraw();
}

// Moves the first row to wanted (clamped) and redraws the rows.
void ScrollSlotList(const SaveSlotList& list, int& first, int wanted, int zone) {
  const int top = list.count > kRows ? list.count - kRows : 0;
  if (wanted > top) wanted = top;
  if (wanted < 0) wanted = 0;
  if (wanted == first) return;
  HighlightZoneChecked(zone);
  DrawScrollThumb(first, list.count, kRows, BarZone());
  first = wanted;
  DrawScrollThumb(first, list.count, kRows, BarZone());
  DrawSlotRows(list, first, 0, kRows);
  HighlightZoneChecked(zone);
}

// Keypad 8 and 2: the highlight one row up or down within the listed
// entries. Returns the highlighted zone.
int StepRow(const SaveSlotList& list, int first, int zone, int step) {
  const bool onRow = zone >= 0 && zone < kRows;
  int to = onRow ? zone + step : 0;
  if (to < 0 || to >= kRows || first + to >= list.count) return zone;
  HighlightZoneChecked(zone);
  HighlightZoneChecked(to);
  return to;
}

}  // namespace

void DrawSaveScreen(const SaveSlotList& list) {
  MapDrawWindowFrame(1, kFrameTop, 78, kFrameHeight);
  const int base = ClickZones().ClickZoneBase;
  ClearClickZones(base);
  DrawTextAt(32, 26, LoadResString(kStrSaveTitle).c_str(), kTextBold, 15);
  DrawTextAt(1, 60, LoadResString(kStrSaveUp).c_str(), kTextPlain, 15);
  DrawTextAt(1, 224, LoadResString(kStrSaveDown).c_str(), kTextPlain, 15);
  FillRectPixels(26, 46, 621, 55, 15, kDrawSet);
  DrawSmallText(32, 47, LoadResString(kStrSaveHeadNo).c_str(), 0);
  DrawSmallText(232, 47, LoadResString(kStrSaveHeadComment).c_str(), 0);
  DrawSmallText(496, 47, LoadResString(kStrSaveHeadDate).c_str(), 0);
  for (int r = 0; r < kRows; ++r) SetClickZone(base + r, 26, RowTop(r), 620, RowTop(r) + 16);
  SetClickZone(base + kZoneUp, 12, 46, 22, 90);
  SetClickZone(base + kZoneDown, 12, 210, 22, 253);
  SetClickZone(base + kZoneBar, 12 + kZoneNoHighlight, 94, 22, 206);
  DrawScrollThumb(0, list.count, kRows, BarZone());
  DrawSlotRows(list, 0, 0, kRows);
}

int ChooseSaveSlot(const SaveSlotList& list) {
  int zone = -1;
  int first = 0;
  // The highlight is taken off before the choice returns, so that a choice
  // that starts again starts from a plain list.
  auto leave = [&zone](int result) {
    if (zone >= 0) HighlightZoneChecked(zone);
    return result;
  };
  WaitScope scope;
  for (;;) {
    const int code = PollInput();
    if (code == 0) {
      zone = MapTrackZoneHover(zone);
      continue;
    }
    if (code == kPollRightClick) {
      AlertPause(1);
      return leave(-1);
    }
    switch ((code >> 8) & 0xFF) {
      case 0x36:
        ScrollSlotList(list, first, first + kRows, zone);
        continue;
      case 0x37:
        ScrollSlotList(list, first, first - kRows, zone);
        continue;
      case 0x3A:
        ScrollSlotList(list, first, first - 1, zone);
        continue;
      case 0x3D:
        ScrollSlotList(list, first, first + 1, zone);
        continue;
      case 0x43:
        zone = StepRow(list, first, zone, -1);
        continue;
      case 0x4B:
        zone = StepRow(list, first, zone, 1);
        continue;
      case 0x1C:
        break;
      default:
        continue;
    }
    const HostPoint p = Input().polledPointer;
    if (zone < 0 || MapHitTestZones(p.x, p.y) != zone) continue;
    if (zone == kZoneUp) {
      ScrollSlotList(list, first, first - 5, zone);
      continue;
    }
    if (zone == kZoneDown) {
      ScrollSlotList(list, first, first + 5, zone);
      continue;
    }
    if (zone == kZoneBar) {
      if (list.count <= kRows) continue;
      const int to = MapDragScrollThumb(first, list.count, kRows, kZoneBar);
      if (to < 0) {
        AlertPause(1);
      } else if (to != first) {
        DrawScrollThumb(to, list.count, kRows, BarZone());
        DrawScrollThumb(first, list.count, kRows, BarZone());
        ScrollSlotList(list, first, to, zone);
      }
      continue;
    }
    if (zone >= kRows) continue;
    const int n = first + zone;
    if (n < list.count && list.entry[n] != 0) return leave(n);
  }
}

int SaveGameToSlot(GameFileContext& ctx, const std::string& dir, GameFileSystem& fs) {
  const bool network = Link().IsLinkGame();
  if (network) Link().GatherSaveData();
  SaveSlotList list;
  ScanSaveSlots(dir, fs, list);
  DrawSaveScreen(list);
  GameFileHeader& live = *ctx.live.header;
  int result = -1;
  for (;;) {
    const int chosen = ChooseSaveSlot(list);
    if (chosen < 0) break;
    const uint8_t e = list.entry[chosen];
    const int number = list.Number(chosen);
    // A map in a save slot is never overwritten.
    if ((e != kSaveEntryNewFile && !(e & kSaveEntryGame)) || number < 0) {
      AlertPause(1);
      continue;
    }
    const int row = chosen % kRows;
    const int y = RowTop(row);
    FillRectPixels(8 * kNameColumn, y, 8 * (kNameColumn + 16), y + kRowHeight, 0, kDrawSet);
    DrawTextN(kNameColumn, y, reinterpret_cast<const char*>(live.mapName), 16, kTextPlain, 15);
    FlushKeys();
    BuildSaveComment(live);
    uint8_t text[kSaveCommentBytes + 1] = {};
    std::memcpy(text, live.comment, kSaveCommentBytes);
    const int length = EditSaveComment(kCommentColumn, y, text, kSaveCommentBytes);
    if (length < 0) {
      AlertPause(1);
      DrawSlotRows(list, 0, row, row + 1);
      continue;
    }
    std::memset(live.comment, 0, kSaveCommentBytes);
    std::memcpy(live.comment, text, static_cast<size_t>(length));
    StampSaveHeader(ctx);
    const int r = WriteGameSaveFile(ctx, dir, FormatSlotFileName("", number), fs);
    if (r == 0) {
      result = 0;
      break;
    }
    // The old file of the slot is as it was; the player is told so.
    MapShowMessageBox(kStrSaveFailed);
    if (r == -1) break;
    DrawSlotRows(list, 0, row, row + 1);
  }
  RestoreScreenRect(1, kFrameTop, 78, kFrameHeight);
  if (network) Link().SendSaveDone();
  return result;
}

}  // namespace dz
