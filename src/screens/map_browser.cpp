// The ten-row browser of maps and saved games on the preparation screen.
#include <cstdio>

#include "corps/corps_slots.h"
#include "corps/gamefile_load.h"
#include "screen/message_box.h"
#include "screen/text.h"
#include "screens/file_list.h"
#include "screens/setup_steps.h"
#include "shell/link_iface.h"
#include "shell/res_strings.h"

namespace dz {

namespace {

// The window reaches down to pixel row 259: a shorter one (rows 20 to 243)
// would end above the last list row (237 to 253) and leave it on the
// screen after the window closes.
constexpr FileListLook kBrowserLook{&kGeneralWidgets, 240, 57, 31, kStrBrowserTitle, kStrBrowserUp, kStrBrowserDown,
                                    kStrBrowserHeadNo, kStrBrowserHeadComment, kStrBrowserHeadDate};

// The message that says why a greyed saved game does not load.
int RefusalString(SavedGameRefusal r) {
  switch (r) {
    case SavedGameRefusal::kOtherMode: return kStrSavedOtherMode;
    case SavedGameRefusal::kOtherCorps: return kStrSavedOtherCorps;
    case SavedGameRefusal::kOtherPeer: return kStrPeerDiffers;
    case SavedGameRefusal::kSortieOver: return kStrSavedSortieOver;
    case SavedGameRefusal::kSortieElsewhere: return kStrSavedSortieElsewhere;
    case SavedGameRefusal::kNone: break;
  }
  return 0;
}

struct Browser final : FileListEntries {
  explicit Browser(SetupContext& c) : ctx(c) {}
  SetupContext& ctx;
  MapDirectoryEntry entries[kMapDirectoryRows] = {};
  int count = 0;

  int Count() const override { return count; }

  // Entries that cannot be loaded now (kind with 8) are drawn in colour 1.
  void DrawEntry(int n, int y) const override {
    if (n >= count) return;
    const MapDirectoryEntry& e = entries[n];
    const int colour = (e.kind & 8) ? 1 : 15;
    char num[16];
    std::snprintf(num, sizeof num, "%2d", n + 1);
    DrawTextAt(4, y, num, kTextPlain, colour);
    if (e.kind == 0) return;
    const int kind = e.kind & 3;
    DrawTextAt(7, y, LoadResString(kind == 1 ? kStrBrowserMap : kind == 2 ? kStrBrowserGame : kStrBrowserNon).c_str(),
               kTextPlain, colour);
    DrawTextN(12, y, reinterpret_cast<const char*>(e.mapName), 16, kTextPlain, colour);
    DrawTextN(29, y, reinterpret_cast<const char*>(e.comment), 32, kTextAsTyped, colour);
    char date[24];
    std::snprintf(date, sizeof date, "%02d.%02d.%02d %02d:%02d", e.saveDate[0] % 100, e.saveDate[1] % 100,
                  e.saveDate[2] % 100, e.saveDate[3] % 100, e.saveDate[4] % 100);
    DrawTextAt(62, y, date, kTextPlain, colour);
  }

  // A file number, a map number plus 256 (a map while the corps is
  // sortied), or -1.
  int Choose(int n) const override {
    const MapDirectoryEntry& e = entries[n];
    if (e.kind == 0) return -1;
    if (!(e.kind & 8)) return e.number;
    if ((e.kind & 3) == 1) return e.number + 256;
    // A greyed saved game says why it stays where it is.
    GameFileHeader h;
    if (ReadGameFileHeader(ctx.dataDirectory, e.number, h))
      if (const int why = RefusalString(CheckSavedGame(*ctx.files, h))) ShowMessageBox(LoadResString(why).c_str());
    return -1;
  }
};

}  // namespace

int LoadMapOrGameFromList(SetupContext& c, int kindFilter) {
  Browser b(c);
  b.count = ScanMapFiles(*c.files, c.dataDirectory, 1, kindFilter, b.entries);
  if (b.count <= 0) {
    ShowMessageBox(LoadResString(kStrNoMapFiles).c_str());
    return -1;
  }
  FileListWindow window(kBrowserLook, b);
  window.Open();
  const int chosen = window.Run();
  window.Close();
  if (chosen < 0) return -1;
  int number = chosen;
  if (number >= 256) {
    // A map while the corps is sortied elsewhere: that sortie ends first.
    if (ConfirmBox(LoadResString(kStrCancelSortie).c_str(), 15, 150) != 0) return -1;
    if (Link().IsConnected()) Link().SendSetupRestart();
    if (ReturnSortiedUnits(c.userDirectory, c.Corps(), c.Flags(), 0) != 0) return -1;
    number -= 256;
  }
  if (LoadMapOrGameFile(*c.files, c.dataDirectory, number) != 0) {
    ShowMessageBox(LoadResString(kStrLoadFailed).c_str());
    return -1;
  }
  return 0;
}

}  // namespace dz
