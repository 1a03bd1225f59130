#include "screens/save_screen.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "corps/gamefile_load.h"
#include "corps/save.h"
#include "platform/stage_trace.h"
#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/message_box.h"
#include "screen/raster.h"
#include "screens/file_list.h"
#include "shell/file_access.h"
#include "shell/link_iface.h"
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
      default: {
        const bool mark = low == kKanaDakuten || low == kKanaHandakuten;
        // A voicing mark may merge with the kana before it, so it is tried
        // on a full field too; a byte that leaves the text longer than the
        // maximum is dropped.
        if (low < 32 || (length >= maximum && !mark)) continue;
        work[length++] = low;
        work[length] = 0;
        if (mark) length = PackVoicedKana(AsKana(work));
        if (length > maximum) {
          work[--length] = 0;
          continue;
        }
        break;
      }
    }
    dirty = true;
  }
}

// ---------------------------------------------------------------------------
// The slot screen

namespace {

// The window: columns 1 to 78, pixel rows 20 to 263 (the tenth row ends at
// 255, the down arrow's zone at 253).
constexpr FileListLook kSaveLook{&kMapWidgets, 244, 58, 32, kStrSaveTitle, kStrSaveUp, kStrSaveDown,
                                 kStrSaveHeadNo, kStrSaveHeadComment, kStrSaveHeadDate};
constexpr int kNameColumn = 12, kCommentColumn = 29;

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
  DrawTextN(column + 17, y, reinterpret_cast<const char*>(h.comment), kSaveCommentBytes, kTextAsTyped, 15);
  char date[32];
  FormatSlotDate(h, date, sizeof date);
  DrawTextAt(column + 50, y, date, kTextPlain, 15);
}

// The slot list as the rows of the file list window; a choice is the list
// index of a non-empty entry.
class SlotRows final : public FileListEntries {
 public:
  explicit SlotRows(const SaveSlotList& list) : list_(list) {}

  int Count() const override { return list_.count; }

  void DrawEntry(int n, int y) const override {
    char num[8];
    std::snprintf(num, sizeof num, "%2d", (n + 1) % 100);
    DrawTextAt(4, y, num, kTextPlain, 15);
    if (n >= list_.count) return;
    const uint8_t e = list_.entry[n];
    if (e == kSaveEntryNewFile) {
      DrawTextAt(kNameColumn, y, LoadResString(kStrSaveNewFile).c_str(), kTextPlain, 6);
      return;
    }
    DrawTextAt(7, y, LoadResString(e & kSaveEntryGame ? kStrSaveRowGame : kStrSaveRowMap).c_str(), kTextPlain, 15);
    if (const GameFileHeader* h = list_.HeaderOf(n)) DrawSlotEntry(kNameColumn, y, *h);
  }

  int Choose(int n) const override { return list_.entry[n] != 0 ? n : -1; }

 private:
  const SaveSlotList& list_;
};

}  // namespace

void DrawSaveScreen(const SaveSlotList& list) {
  const SlotRows rows(list);
  FileListWindow(kSaveLook, rows).Open();
}

int ChooseSaveSlot(const SaveSlotList& list) {
  const SlotRows rows(list);
  return FileListWindow(kSaveLook, rows).Run();
}

int SaveGameToSlot(GameFileContext& ctx, const std::string& dir, GameFileSystem& fs) {
  const bool network = Link().IsLinkGame();
  TraceStage("save-command");  // stage mark for whole-process runs
  if (network) Link().GatherSaveData();
  SaveSlotList list;
  ScanSaveSlots(dir, fs, list);
  const SlotRows rows(list);
  FileListWindow window(kSaveLook, rows);
  window.Open();
  GameFileHeader& live = *ctx.live.header;
  int result = -1;
  for (;;) {
    const int chosen = window.Run();
    if (chosen < 0) break;
    const uint8_t e = list.entry[chosen];
    const int number = list.Number(chosen);
    // A map in a save slot is never overwritten.
    if ((e != kSaveEntryNewFile && !(e & kSaveEntryGame)) || number < 0) {
      AlertPause(1);
      continue;
    }
    const int row = chosen - window.First();
    const int y = window.RowTop(row);
    FillRectPixels(8 * kNameColumn, y, 8 * (kNameColumn + 16), y + kFileListRowHeight, 0, kDrawSet);
    DrawTextN(kNameColumn, y, reinterpret_cast<const char*>(live.mapName), 16, kTextPlain, 15);
    // The input is emptied, the click that chose the row included: the
    // editor would take its release as Return and end at once.
    WaitButtonsReleased();
    FlushInput();
    BuildSaveComment(live);
    uint8_t text[kSaveCommentBytes + 1] = {};
    std::memcpy(text, live.comment, kSaveCommentBytes);
    const int length = EditSaveComment(kCommentColumn, y, text, kSaveCommentBytes);
    if (length < 0) {
      AlertPause(1);
      window.DrawRows(row, row + 1);
      continue;
    }
    std::memset(live.comment, 0, kSaveCommentBytes);
    std::memcpy(live.comment, text, static_cast<size_t>(length));
    StampSaveHeader(ctx);
    const int r = WriteGameSaveFile(ctx, dir, FormatSlotFileName("", number), fs);
    if (r == 0) {
      TraceStage("game-saved");  // stage mark for whole-process runs
      result = 0;
      break;
    }
    // The old file of the slot is as it was; the player is told why.
    MapShowMessageBox(WriteFaultText(kStrSaveFailed));
    if (r == -1) break;
    window.DrawRows(row, row + 1);
  }
  window.Close();
  if (network) Link().SendSaveDone();
  return result;
}

}  // namespace dz
