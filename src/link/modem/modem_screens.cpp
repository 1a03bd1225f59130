/*
 * Runs the modem settings, the modem list with its entry editor, and the phone book as boxes on
 * the game's screen. A screen draws its box, waits for a row number, changes a record in memory
 * and redraws the values; a number outside the rows ends the loop. The settings and the list work
 * on the caller's ModemState, while the editor works on a copy that reaches the modem file when
 * the user registers it. The boxes share one table of click zones counted from a common base, so a
 * box is closed before the next opens or the base is raised for the one on top. Row highlights and
 * the scroll thumb are toggled, so calls that draw them must stay paired.
 */
#include "link/modem/modem_screens.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/list_window.h"
#include "screen/menu_box.h"
#include "screen/message_box.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/window_frame.h"
#include "screen/zones.h"
#include "shell/file_access.h"
#include "shell/pages.h"
#include "shell/res_strings.h"
#include "shell/view.h"
#include "shell/wait_scope.h"

namespace dz {
// The game's text entry (shell/dialogs.h, whose Shift-JIS helpers clash
// with the text header's).
int EnterTextLine(char* buffer, int maxLength);
}  // namespace dz

namespace dz::link {

namespace {

const char* Str(int id) { return LoadResString(id).c_str(); }
void Say(int id) { ShowMessageBox(Str(id)); }

// The message of a failed file routine (nothing for success). A file that
// is not there first gets the data-file open's own attempts and messages
// (reading, or for a write updating).
void SayFileProblem(CommFileResult r, int message, const std::string& dir, const char* name, bool writing = false) {
  if (r == CommFileResult::kOk) return;
  if (r == CommFileResult::kMissing) {
    // The open is made for its attempts and messages alone: a handle it yields is closed at once,
    // and the caller's message still follows, because the routine that failed is not run again
    // here.
    const FileHandle h = OpenDataFile(WithTrailingSlash(dir), name, writing ? 1 : 0);
    if (h != kInvalidFileHandle) FileClose(h);
  }
  Say(message);
}

// Opens the zones of a box drawn over another above the other's zones, so
// that the box below keeps its own when the upper one closes.
class RaisedZones {
 public:
  // Must be constructed before the upper box is opened, since the zones are laid out from the base
  // in force at that moment, and must outlive its closing. With by = 6 over a base of 0, the lower
  // box keeps zones 0 to 5 and the upper one starts at 6.
  explicit RaisedZones(int by) : was_(ClickZones().ClickZoneBase) {
    ClickZones().ClickZoneBase = static_cast<int16_t>(was_ + by);
  }
  ~RaisedZones() {
    ClickZones().ClickZoneBase = was_;
    ClickZones().ZoneHighlightColour = colour_;
  }
  RaisedZones(const RaisedZones&) = delete;
  RaisedZones& operator=(const RaisedZones&) = delete;

 private:
  int16_t was_;
  // Read when the object is built, before the upper box can set a colour of its own; the
  // destructor puts it back for the box below.
  int colour_ = ClickZones().ZoneHighlightColour;
};

// A row's value area cleared to the box colour.
void ClearCells(int column, int y, int width, int colour = 1) { FillRectCells(column, y - 1, width, 18, colour, kDrawSet); }

// Runs fn on row k of a box with the row's highlight taken off, then
// puts the highlight back (the menu loop expects it on).
template <typename F>
void WithRowUnlit(int k, F fn) {
  // The same call takes the highlight off and puts it on. If fn drew into a lit row, the second
  // toggle would fall on fresh pixels and leave the row wrong. k counts from the current zone
  // base, so an fn that opens another box must have restored the base by the time it returns.
  HighlightZoneChecked(k);
  fn();
  HighlightZoneChecked(k);
  RequestRedraw();
}

// Edits a Shift-JIS text with the game's text entry: at most maxBytes.
void EnterText(std::string& text, int maxBytes) {
  // One byte more than the text may hold, all zero, so that the copied text is terminated even at
  // full length. The result of the entry routine is not looked at: whatever the buffer holds
  // afterwards becomes the text.
  std::vector<char> buffer(static_cast<size_t>(maxBytes) + 1, 0);
  std::memcpy(buffer.data(), text.data(), std::min(text.size(), static_cast<size_t>(maxBytes)));
  EnterTextLine(buffer.data(), maxBytes);
  buffer.back() = 0;
  text = buffer.data();
}

// The index is clamped so that a bad value still names a speed: -1 gives the first label, and a
// value past the end gives the last.
std::string SpeedLabel(int index) { return Str(kStrSpeedLabelFirst + std::clamp(index, 0, kModemSpeedCount - 1)); }

// ---------------------------------------------------------------- settings

constexpr int kSetColumn = 15, kSetTop = 100, kSetWidth = 51, kSetRows = 4;
constexpr int kSetValueColumn = 26;

// Text line of row k, 20 pixels per row: row 2 is at 100 + 7 + 40 = 147.
int SettingsRowY(int k) { return kSetTop + 7 + 20 * k; }

// Row 0 has no label and gives its whole width to the modem's name, from column 16; rows 1 to 3
// clear from the value column. Both widths end at column 63 (16 + 48 and 26 + 38 both stop before
// 64), inside the frame.
void DrawSettingsValues(const ModemState& s) {
  ClearCells(kSetColumn + 1, SettingsRowY(0), kSetWidth - 3);
  DrawTextAt(kSetColumn + 1, SettingsRowY(0), s.selected.name.c_str(), kTextAsTyped, 15);
  // The order must match rows 1 to 3, which take values[k - 1]. The dial type is clamped for the
  // label only; the state keeps its own value.
  const std::string values[3] = {SpeedLabel(s.speedIndex), Str(kStrDialTypeFirst + std::clamp(s.dialType, 0, 2)),
                                 Str(s.mnpInUse ? kStrSettingsMnpOn : kStrSettingsMnpOff)};
  for (int k = 1; k < kSetRows; ++k) {
    ClearCells(kSetValueColumn, SettingsRowY(k), kSetColumn + kSetWidth - 2 - kSetValueColumn);
    DrawTextAt(kSetValueColumn, SettingsRowY(k), values[k - 1].c_str(), kTextPlain, 15);
  }
  RequestRedraw();
}

void OpenSettingsBox(const ModemState& s) {
  OpenMenuBox(kSetColumn, kSetTop, kSetWidth, kSetRows);
  for (int k = 1; k < kSetRows; ++k)
    DrawTextAt(kSetColumn + 1, SettingsRowY(k), Str(kStrSettingsLabelFirst + k - 1), kTextBold, 15);
  DrawSettingsValues(s);
}

// ---------------------------------------------------------------- list

constexpr int kListColumn = 10, kListTop = 50, kListWidth = 62, kListMaxRows = 8;
constexpr int kListTextColumn = 13, kListTextWidth = 56;

// The window's size and position. The first row is always "new", so 12 entries in a window of 8
// rows show 7 names and top runs from 0 to 5; with 3 entries the window has 4 rows and top stays
// 0.
struct ListView {
  int count = 0;  // entries
  int rows = 1;   // rows of the window: "new" and the names shown
  int top = 0;    // first entry shown
  int Visible() const { return rows - 1; }
  int LastTop() const { return std::max(0, count - Visible()); }
};

void DrawListHeader(const ModemState& s) {
  ClearCells(kListTextColumn, kListTop + 6, kListTextWidth, 0);
  const std::string line = std::string(Str(kStrModemNow)) + s.selected.name;
  DrawTextAt(kListTextColumn, kListTop + 6, line.c_str(), kTextAsTyped, 5);
}

void DrawListNames(const ModemFile& f, const ListView& v) {
  for (int j = 0; j < v.Visible(); ++j) {
    const int y = kListTop + 47 + 20 * j;
    ClearCells(kListTextColumn, y, kListTextWidth, 0);
    // Rows past the last entry have been cleared above and stay blank, so no old name is left
    // behind after a move.
    const size_t n = static_cast<size_t>(v.top + j);
    if (n < f.entries.size()) DrawTextAt(kListTextColumn, y, f.entries[n].name.c_str(), kTextAsTyped, 15);
  }
}

// Index into the whole zone table, unlike the zone numbers that the menu and list loops return,
// which count from the base.
int ThumbZone() { return ClickZones().ClickZoneBase + kListZoneBar; }

// The thumb (toggled by XOR); a window of three rows or fewer has no room
// for the scroll bar, and nothing is drawn.
void DrawThumb(const ListView& v) {
  const int zone = ThumbZone();
  if (zone < 0 || zone >= kClickZoneCount || v.count <= 0) return;
  const ClickZone& z = ClickZones().ClickZoneTable[zone];
  if (z.y1 <= z.y0) return;
  DrawScrollThumb(v.top, v.count, v.Visible(), zone);
}

// The thumb is drawn once here, so one thumb stands on the screen from now on. A later move has to
// toggle it off with the old top before it draws the new one.
void OpenList(const ModemState& s, const ModemFile& f, const ListView& v) {
  OpenListBox(kListColumn, kListTop, kListWidth, v.rows);
  DrawListHeader(s);
  DrawTextAt(kListTextColumn, kListTop + 27, Str(kStrModemNew), kTextPlain, 6);
  DrawListNames(f, v);
  DrawThumb(v);
  RequestRedraw();
}

// Reads the selected entry into the selected modem's record and applies
// the capability rules.
void ReadSelected(ModemState& s, const ModemFile& f) {
  // An index outside the list falls back to the first entry. With an empty list the index is 0 as
  // well, but the record becomes a default ModemEntry, so nothing reads past the end.
  if (s.selectedIndex < 0 || static_cast<size_t>(s.selectedIndex) >= f.entries.size()) s.selectedIndex = 0;
  s.selected = f.entries.empty() ? ModemEntry{} : f.entries[static_cast<size_t>(s.selectedIndex)];
  s.protectedCount = f.protectedCount;
  s.loaded = true;
  // Comes last because the rules work on the state alone and need the newly read record in it.
  ApplySelectedModemRules(s);
}

// ---------------------------------------------------------------- editor

constexpr int kEdColumn = 10, kEdTop = 100, kEdWidth = 62, kEdRows = 6;
constexpr int kEdValueColumn = 23;
// The MNP commands are shown where they are edited, past their labels.
constexpr int kEdMnpOnColumn = 31, kEdMnpOffColumn = 33;

int EditorRowY(int k) { return kEdTop + 7 + 20 * k; }

// One filled command is enough for the entry to count as having initialisation commands; it does
// not matter which of them it is.
bool AnyInitCommand(const ModemEntry& e) {
  return std::any_of(e.init.begin(), e.init.end(), [](const std::string& c) { return !c.empty(); });
}

std::string SpeedsText(const ModemEntry& e) {
  std::string s;
  for (int i = 0; i < kModemSpeedCount; ++i)
    if (e.HasSpeed(i)) s += SpeedLabel(i) + " ";
  return s;
}

void DrawEditorValues(const ModemEntry& e) {
  const int right = kEdColumn + kEdWidth - 2;
  // Clears from the given column up to the frame and writes the text there. The column is a
  // parameter because the two MNP command rows start further right than the others: from column 31
  // the cleared width is 70 - 31 = 39.
  auto value = [&](int k, int column, const std::string& text, TextAttr attr) {
    ClearCells(column, EditorRowY(k), right - column);
    DrawTextAt(column, EditorRowY(k), text.c_str(), attr, 15);
  };
  value(0, kEdValueColumn, e.name, kTextAsTyped);
  // The commands themselves do not fit on the row, which tells only whether there are some; they
  // are shown in the box that EditModemInitCommands opens.
  value(1, kEdValueColumn, Str(AnyInitCommand(e) ? kStrSet : kStrNotSet), kTextPlain);
  value(2, kEdMnpOnColumn, e.mnpOn, kTextAsTyped);
  value(3, kEdMnpOffColumn, e.mnpOff, kTextAsTyped);
  value(4, kEdValueColumn, Str(e.HasMnp() ? kStrSet : kStrNotSet), kTextPlain);
  value(5, kEdValueColumn, SpeedsText(e), kTextPlain);
  RequestRedraw();
}

void OpenEditor(const ModemEntry& e) {
  OpenMenuBox(kEdColumn, kEdTop, kEdWidth, kEdRows);
  for (int k = 0; k < kEdRows; ++k) DrawTextAt(kEdColumn + 1, EditorRowY(k), Str(kStrEditorLabelFirst + k), kTextBold, 15);
  DrawEditorValues(e);
}

void CloseEditor() { CloseMenuBox(kEdColumn, kEdTop, kEdWidth, kEdRows); }

// ---------------------------------------------------------------- phone book

constexpr int kPbColumn = 15, kPbTop = 40, kPbWidth = 45, kPbHeight = 118;
constexpr int kPbValueColumn = 26;
// The order carries meaning: the four fields follow one another, so that row r has zone
// kPbZoneName + r, and anything from kPbZoneName on is a field rather than an arrow. kPbZones must
// stay last, as it is the count given to the menu loop.
enum : int { kPbZoneUp, kPbZoneDown, kPbZoneName, kPbZoneNumber, kPbZoneSpeed, kPbZoneMnp, kPbZones };

void SetPhoneBookZones() {
  const int base = ClickZones().ClickZoneBase;
  ClearClickZones(base);
  // Zones are in pixels and text in columns of 8, so 424 and 448 are columns 53 and 56, where
  // DrawPhoneEntry puts the arrows. Move one and the other must follow.
  SetClickZone(base + kPbZoneUp, 424, 47, 440, 63);
  SetClickZone(base + kPbZoneDown, 448, 47, 464, 63);
  // A field's zone runs from column 16 to 58 and so covers both label and value; its top, 68 +
  // 20r, lies one pixel above the text line.
  for (int r = 0; r < 4; ++r) SetClickZone(base + kPbZoneName + r, 128, 68 + 20 * r, 464, 84 + 20 * r);
}

// n counts from 0 while the shown number counts from 1: entry 0 takes the first number string,
// "1". At either end of the book the arrow is drawn in its "off" form, but its zone still answers,
// and PhoneBookScreen refuses the step.
void DrawPhoneEntry(int n, const PhoneBookEntry& e) {
  ClearCells(kPbValueColumn, 49, 4);
  DrawTextAt(kPbValueColumn, 49, Str(kStrPhoneNumberFirst + n), kTextBold, 15);
  ClearCells(53, 49, 2);
  DrawTextAt(53, 49, Str(n > 0 ? kStrArrowUp : kStrArrowUpOff), kTextPlain, 15);
  ClearCells(56, 49, 2);
  DrawTextAt(56, 49, Str(n < kPhoneBookEntries - 1 ? kStrArrowDown : kStrArrowDownOff), kTextPlain, 15);
  const std::string values[4] = {e.name, e.number, SpeedLabel(e.SpeedIndex()),
                                 Str(e.UsesMnp() ? kStrPhoneMnpOn : kStrPhoneMnpOff)};
  for (int r = 0; r < 4; ++r) {
    ClearCells(kPbValueColumn, 69 + 20 * r, 32);
    DrawTextAt(kPbValueColumn, 69 + 20 * r, values[r].c_str(), r < 2 ? kTextAsTyped : kTextPlain, 15);
  }
  RequestRedraw();
}

void OpenPhoneBookWindow() {
  DrawWindowFrame(kPbColumn, kPbTop, kPbWidth, kPbHeight);
  // This window is not made by OpenMenuBox, so it sets up the highlight colour and its zones
  // itself before the menu loop can use them.
  ClickZones().ZoneHighlightColour = 7;
  SetPhoneBookZones();
  for (int r = 0; r < 5; ++r) DrawTextAt(kPbColumn + 1, 49 + 20 * r, Str(kStrPhoneLabelFirst + r), kTextBold, 15);
  const int x0 = 8 * kPbColumn + 4, x1 = 8 * (kPbColumn + kPbWidth - 1) - 4;
  DrawLine(x0, 66, x1, 66, 15, kDrawSet);
  // The upright rule runs at x = 8 * 25 + 4 = 204, the middle of the column just left of the
  // values.
  DrawLine(8 * (kPbValueColumn - 1) + 4, 67, 8 * (kPbValueColumn - 1) + 4, kPbTop + kPbHeight - 12, 15, kDrawSet);
}

// ---------------------------------------------------------------- line editor

// The game's key codes carry a key's unshifted character (the window maps
// a shifted symbol back to its key); commands need the symbols, so the
// line editor puts the shift back.
char ShiftedCharacter(char c) {
  // The two tables are paired by position and must keep the same length and order: ';' is at index
  // 15 in the first and gives ':' from index 15 of the second. A character not listed comes back
  // unchanged.
  static constexpr const char kPlain[] = "1234567890-=[]\\;',./`";
  static constexpr const char kShifted[] = "!@#$%^&*()_+{}|:\"<>?~";
  for (size_t i = 0; kPlain[i]; ++i)
    if (kPlain[i] == c) return kShifted[i];
  return c;
}

// PollInputKeysFirst, with the typed character of a character key in
// typed (0 for other keys and for the buttons).
int PollFieldInput(char& typed) {
  typed = 0;
  RunPumpPass(1);
  // A waiting key goes before the buttons, which are not polled in that pass. Esc is returned as a
  // right click, so the caller has one way of cancelling to handle.
  const HostKeyEvent e = PopKey(true);
  if (e.key != HostKey::None) {
    const ScanKeyCode k = ScanKeyFromHostKey(e);
    if (k == kKeyEsc) return kPollRightClick;
    if (k == kKeySpace) typed = ' ';
    if ((k & 0xFF00) == kKeyOther) {
      const char c = static_cast<char>(k & 0xFF);
      // Letters are taken as they arrive; other characters pass through the table while shift is
      // held, so shift with '1' types '!'.
      typed = e.shift && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') ? ShiftedCharacter(c) : c;
    }
    return k;
  }
  const int b = PollPointerButtons();
  if (b & 1) return kPollLeftClick;
  if (b & 2) return kPollRightClick;
  return 0;
}

// ---------------------------------------------------------------- names

constexpr int kNamesColumn = 23, kNamesTop = 40, kNamesWidth = 34, kNamesRows = 9;

}  // namespace

// ---------------------------------------------------------------- settings

void RunModemSettings(ModemState& s) {
  // A state already loaded is kept, with its unsaved choices. If loading fails, the screen still
  // opens after the message and shows what the state holds.
  if (!s.loaded) SayFileProblem(LoadModemState(s), kStrModemFileMissing, s.userDirectory, kModemFileName);
  OpenSettingsBox(s);
  int current = -1;
  for (;;) {
    const int k = RunMenuSelection(current, kSetRows);
    WaitButtonsReleased();
    if (k < 0 || k >= kSetRows) break;
    current = k;
    // The list takes its zones from the same base as this box, so the box is closed first and
    // opened afresh afterwards. The new box has no lit row, hence the -1.
    if (k == 0) {
      CloseMenuBox(kSetColumn, kSetTop, kSetWidth, kSetRows);
      RunModemRegistrationList(s);
      OpenSettingsBox(s);
      current = -1;
      continue;
    }
    WithRowUnlit(k, [&] {
      if (k == 1) {
        // Looks for the next speed the modem offers, wrapping round. With five speeds, of which 1
        // and 3 are offered, index 3 tries 4, then 0, then 1 and stops there. The last step comes
        // back to the current index, so a modem without any speed leaves it unchanged.
        for (int step = 1; step <= kModemSpeedCount; ++step) {
          const int next = (s.speedIndex + step) % kModemSpeedCount;
          if (s.selected.HasSpeed(next)) {
            s.speedIndex = next;
            break;
          }
        }
      } else if (k == 2) {
        s.dialType = (s.dialType + 1) % kDialTypeCount;
      } else if (s.selected.HasMnp()) {
        s.mnpInUse = s.mnpInUse ? 0 : 1;
      }
      DrawSettingsValues(s);
    });
  }
  CloseMenuBox(kSetColumn, kSetTop, kSetWidth, kSetRows);
  RequestRedraw();
  // Written on every way out of the loop, whether or not something was changed; there is no exit
  // that drops the choices. A failure is reported, and the state in memory keeps them.
  SayFileProblem(ModemFiles(s.userDirectory).WriteLinkSettings(s), kStrNoUserDisk, s.userDirectory, kModemFileName, true);
}

// ---------------------------------------------------------------- list

void RunModemRegistrationList(ModemState& s) {
  const ModemFiles files(s.userDirectory);
  EnsureCommFiles(s.userDirectory);
  int top = 0;
  // Each pass reads the file again and opens a window sized for it, so what the editor wrote shows
  // up and the row count fits. The loop is left by cancelling or by a failed read.
  for (;;) {
    ModemFile f;
    const CommFileResult r = files.ReadModemFile(f);
    if (r != CommFileResult::kOk) {
      SayFileProblem(r, kStrUserDiskMissing, s.userDirectory, kModemFileName);
      return;
    }
    ReadSelected(s, f);
    ListView v;
    v.count = static_cast<int>(f.entries.size());
    v.rows = std::min(v.count + 1, kListMaxRows);
    // The position asked for by the previous pass may lie outside the list as it now is, for
    // example after a deletion, and is brought back into range here.
    v.top = std::clamp(top, 0, v.LastTop());
    OpenList(s, f, v);
    auto close = [&] {
      CloseListBox(kListColumn, kListTop, kListWidth, v.rows);
      RequestRedraw();
    };
    // The order matters: the thumb is toggled off while v still holds the old top, and on again
    // once it holds the new one. A move that changes nothing returns early and leaves the picture
    // alone.
    auto moveTo = [&](int wanted) {
      wanted = std::clamp(wanted, 0, v.LastTop());
      if (wanted == v.top) return;
      DrawThumb(v);
      v.top = wanted;
      DrawListNames(f, v);
      DrawThumb(v);
      RequestRedraw();
    };
    // The editor to run once the window is closed: -1 none.
    int edit = -1;
    int hovered = -1;
    for (;;) {
      const int nav = RunPagedListNav(hovered);
      hovered = -1;
      if (nav == kListCancel) {
        close();
        WaitButtonsReleased();
        return;
      }
      if (nav == kListZoneUp) moveTo(v.top - 1);
      else if (nav == kListZoneDown) moveTo(v.top + 1);
      else if (nav == kListPageUp) moveTo(v.top - kListMaxRows);
      else if (nav == kListPageDown) moveTo(v.top + kListMaxRows);
      else if (nav == kListZoneBar) {
        // With all names already in view there is nothing to drag; that case and a negative result
        // of the drag both end in the alert.
        const int to = v.count > v.Visible() ? DragScrollThumb(v.top, v.count, v.Visible(), kListZoneBar) : -1;
        if (to < 0) {
          AlertPause(1);
        } else if (to != v.top) {
          // The drag left its thumb at the new place: put the old one back
          // so that the move takes it off.
          ListView at = v;
          at.top = to;
          DrawThumb(at);
          moveTo(to);
        }
      }
      // Scrolling and paging have been dealt with above; from here on nav is a row of the window.
      if (nav < kListZoneFirstRow) continue;
      WaitButtonsReleased();
      const int row = nav - kListZoneFirstRow;
      HighlightZoneChecked(nav);
      if (row == 0) {
        edit = 0;
        break;
      }
      // Row 0 is "new", so names start at row 1: with top = 5, row 1 is entry 5.
      const int index = v.top + row - 1;  // from 0
      if (index >= v.count) continue;
      // The first choice of a name makes it the selected modem, and choosing it again opens it in
      // the editor. Nothing is written here; the settings screen stores its settings when it
      // closes.
      if (index != s.selectedIndex) {
        s.selectedIndex = index;
        ReadSelected(s, f);
        DrawListHeader(s);
        RequestRedraw();
        continue;
      }
      // The first protectedCount entries can be selected but not opened, so they can be neither
      // changed nor deleted from here.
      if (index < f.protectedCount) {
        AlertPause(1);
        continue;
      }
      // The editor counts entries from 1, because 0 means a new modem.
      edit = index + 1;
      break;
    }
    close();
    top = v.top;
    const int outcome = EditModemEntry(s, edit);
    // The new modem is taken to be the last entry, whose index is the old count. With 10 entries
    // before, top becomes 11 - 7 = 4 and entries 4 to 10 are shown; for a short list the value is
    // negative and the next pass clamps it to 0. A changed entry keeps its selection and position.
    if (edit == 0 && outcome == kEditRegistered) {
      s.selectedIndex = v.count;
      top = v.count + 1 - (kListMaxRows - 1);
    } else if (outcome == kEditDeleted) {
      // The index may now point at another modem or past the end, so the selection goes back to
      // the first entry.
      s.selectedIndex = 0;
      top = 0;
    }
  }
}

// ---------------------------------------------------------------- editor

std::vector<int> ModemEntryProblems(const ModemEntry& e, bool& blocking) {
  // A missing name or speed blocks registering; the other problems are warnings that the user may
  // pass over. Empty MNP commands count only for a modem that has MNP.
  std::vector<int> out;
  blocking = false;
  if (e.name.empty()) {
    out.push_back(kStrModemNoName);
    blocking = true;
  }
  if (!AnyInitCommand(e)) out.push_back(kStrModemNoInit);
  if (e.HasMnp() && e.mnpOn.empty()) out.push_back(kStrModemNoMnpOn);
  if (e.HasMnp() && e.mnpOff.empty()) out.push_back(kStrModemNoMnpOff);
  if (!e.HasAnySpeed()) {
    out.push_back(kStrModemNoSpeed);
    blocking = true;
  }
  return out;
}

EditChoice ChooseRegisterModifyDelete(bool blocking, bool existing) {
  constexpr int kColumn = 30, kTop = 100, kWidth = 7;
  // A refused "register" is greyed: in the box's own colour it would vanish.
  constexpr int kDisabledColour = 7;
  // "Delete" is the last row, so leaving it out for a new modem does not shift the other two, and
  // the label ids and the mapping from k to a choice hold in both cases.
  const int n = existing ? 3 : 2;
  // The editor stays open below with its kEdRows zones, so this box's zones start after them.
  RaisedZones zones(kEdRows);
  OpenMenuBox(kColumn, kTop, kWidth, n);
  for (int k = 0; k < n; ++k)
    DrawTextAt(kColumn + 1, kTop + 7 + 20 * k, Str(kStrChooseRegister + k), kTextBold, k == 0 && blocking ? kDisabledColour : 15);
  RequestRedraw();
  EditChoice choice = EditChoice::kCancel;
  int current = -1;
  for (;;) {
    const int k = RunMenuSelection(current, n);
    WaitButtonsReleased();
    current = k;
    if (k < 0 || k >= n) break;
    // The greyed row can still be picked; it gives the alert and the chooser stays open.
    if (k == 0 && blocking) {
      AlertPause(1);
      continue;
    }
    choice = k == 0 ? EditChoice::kRegister : k == 1 ? EditChoice::kModify : EditChoice::kDelete;
    HighlightZoneChecked(k);
    break;
  }
  CloseMenuBox(kColumn, kTop, kWidth, n);
  RequestRedraw();
  return choice;
}

// Switches the speed bits directly in the caller's entry. Leaving the box keeps the changes; they
// are undone only by not registering the entry.
void EditModemSpeeds(ModemEntry& e) {
  constexpr int kColumn = 30, kTop = 100, kWidth = 17;
  RaisedZones zones(kEdRows);
  OpenMenuBox(kColumn, kTop, kWidth, kModemSpeedCount);
  auto drawRow = [&](int i) {
    const int y = kTop + 7 + 20 * i;
    ClearCells(kColumn + 1, y, kWidth - 3);
    DrawTextAt(kColumn + 1, y, SpeedLabel(i).c_str(), kTextPlain, 15);
    if (e.HasSpeed(i)) DrawTextAt(kColumn + 11, y, Str(kStrSpeedUsed), kTextPlain, 15);
  };
  for (int i = 0; i < kModemSpeedCount; ++i) drawRow(i);
  RequestRedraw();
  int current = -1;
  for (;;) {
    const int k = RunMenuSelection(current, kModemSpeedCount);
    WaitButtonsReleased();
    if (k < 0 || k >= kModemSpeedCount) break;
    current = k;
    WithRowUnlit(k, [&] {
      e.caps ^= kModemSpeedBits[k];
      drawRow(k);
    });
  }
  CloseMenuBox(kColumn, kTop, kWidth, kModemSpeedCount);
  RequestRedraw();
}

// The three commands are edited in the caller's entry, one per row. Cancelling a field leaves that
// command as it was, but leaving the box does not undo those already entered.
void EditModemInitCommands(ModemEntry& e) {
  constexpr int kColumn = 23, kTop = 100, kWidth = 35, kRows = 3;
  RaisedZones zones(kEdRows);
  OpenMenuBox(kColumn, kTop, kWidth, kRows);
  auto drawRow = [&](int i) {
    const int y = kTop + 7 + 20 * i;
    ClearCells(kColumn + 1, y, kWidth - 3);
    DrawTextAt(kColumn + 1, y, e.init[static_cast<size_t>(i)].c_str(), kTextAsTyped, 15);
  };
  for (int i = 0; i < kRows; ++i) drawRow(i);
  RequestRedraw();
  int current = -1;
  for (;;) {
    const int k = RunMenuSelection(current, kRows);
    WaitButtonsReleased();
    if (k < 0 || k >= kRows) break;
    current = k;
    WithRowUnlit(k, [&] {
      // The field draws its text one line below the row it is given, so 6 here puts it exactly
      // where drawRow has it at 7.
      EditCommTextField(kColumn + 1, kTop + 6 + 20 * k, e.init[static_cast<size_t>(k)], kModemCommandMax);
      drawRow(k);
    });
  }
  CloseMenuBox(kColumn, kTop, kWidth, kRows);
  RequestRedraw();
}

// Works on a copy read from the file, so nothing is stored before "register". The state supplies
// only the directory here; the list reads the selected modem again afterwards. Reading and
// deleting take an index from 0, hence k - 1, while writing takes k itself, with 0 for a new
// modem.
int EditModemEntry(ModemState& s, int k) {
  const ModemFiles files(s.userDirectory);
  ModemEntry e;
  if (k > 0) {
    const CommFileResult r = files.ReadModemEntry(k - 1, e);
    if (r != CommFileResult::kOk) {
      SayFileProblem(r, kStrModemFileMissing, s.userDirectory, kModemFileName);
      return kEditCancelled;
    }
  }
  OpenEditor(e);
  // The inner loop edits rows until the user leaves the menu; then the problems are shown and the
  // chooser opens over the editor. "Modify" goes round again with the same copy, and the other
  // choices return.
  for (;;) {
    int current = -1;
    for (;;) {
      const int row = RunMenuSelection(current, kEdRows);
      WaitButtonsReleased();
      if (row < 0 || row >= kEdRows) break;
      current = row;
      WithRowUnlit(row, [&] {
        switch (row) {
          case 0: EnterText(e.name, kModemNameMax); break;
          case 1: EditModemInitCommands(e); break;
          case 2:
            if (e.HasMnp()) EditCommTextField(kEdMnpOnColumn, EditorRowY(2), e.mnpOn, kModemCommandMax);
            break;
          case 3:
            if (e.HasMnp()) EditCommTextField(kEdMnpOffColumn, EditorRowY(3), e.mnpOff, kModemCommandMax);
            break;
          // Switching MNP off leaves the two commands in the entry; their rows merely cannot be
          // edited until it is on again.
          case 4: e.caps ^= kModemMnpBit; break;
          default: EditModemSpeeds(e); break;
        }
        DrawEditorValues(e);
      });
    }
    bool blocking = false;
    for (int id : ModemEntryProblems(e, blocking)) Say(id);
    const EditChoice c = ChooseRegisterModifyDelete(blocking, k > 0);
    CloseEditor();
    if (c == EditChoice::kModify) {
      // Drawn afresh: no row is lit.
      OpenEditor(e);
      continue;
    }
    RequestRedraw();
    if (c == EditChoice::kRegister) {
      const CommFileResult r = files.WriteModemEntry(k, e);
      if (r != CommFileResult::kOk) {
        SayFileProblem(r, kStrModemFileMissing, s.userDirectory, kModemFileName, true);
        return kEditCancelled;
      }
      Say(kStrModemRegistered);
      return kEditRegistered;
    }
    if (c == EditChoice::kDelete) {
      const CommFileResult r = files.DeleteModemEntry(k - 1);
      if (r != CommFileResult::kOk) {
        SayFileProblem(r, kStrModemFileMissing, s.userDirectory, kModemFileName, true);
        return kEditCancelled;
      }
      return kEditDeleted;
    }
    Say(kStrModemRegisterCancelled);
    return kEditCancelled;
  }
}

// ---------------------------------------------------------------- phone book

void PhoneBookScreen(const std::string& userDirectory) {
  EnsureCommFiles(userDirectory);
  const ModemFiles files(userDirectory);
  // n, e and changed belong together: e is entry n as shown, and changed says that it differs from
  // what was last read or written. A step to another entry must save first, or the edits would be
  // lost.
  int n = 0;
  PhoneBookEntry e;
  SayFileProblem(files.ReadPhoneBookEntry(0, e), kStrUserDiskMissing, userDirectory, kPhoneBookFileName);
  OpenPhoneBookWindow();
  DrawPhoneEntry(n, e);
  bool changed = false;
  // Writes a changed entry; false (after the message) when that failed.
  auto save = [&] {
    // Nothing to write counts as success, so paging through unchanged entries does not touch the
    // file.
    if (!changed) return true;
    const CommFileResult r = files.WritePhoneBookEntry(n, e);
    SayFileProblem(r, kStrUserDiskMissing, userDirectory, kPhoneBookFileName, true);
    if (r != CommFileResult::kOk) return false;
    changed = false;
    return true;
  };
  int current = -1;
  for (;;) {
    const int z = RunMenuSelection(current, kPbZones);
    WaitButtonsReleased();
    if (z < 0 || z >= kPbZones) break;
    current = z;
    WithRowUnlit(z, [&] {
      const PhoneBookEntry was = e;
      switch (z) {
        case kPbZoneUp:
        case kPbZoneDown: {
          const int to = n + (z == kPbZoneUp ? -1 : 1);
          // The range is tested first, so an arrow at the end of the book does not cause a write.
          // When saving fails, the step is dropped and the edited entry stays on the screen.
          if (to < 0 || to >= kPhoneBookEntries || !save()) break;
          n = to;
          // Emptied before the read, so that a failed one does not leave the previous entry's data
          // standing under the new number.
          e = PhoneBookEntry{};
          SayFileProblem(files.ReadPhoneBookEntry(n, e), kStrUserDiskMissing, userDirectory, kPhoneBookFileName);
          break;
        }
        case kPbZoneName: EnterText(e.name, kPartnerNameMax); break;
        case kPbZoneNumber: EditCommTextField(kPbValueColumn, 87, e.number, kPhoneNumberMax); break;
        case kPbZoneSpeed:
          // Moves to the next speed, wrapping after the last, and carries the MNP bit over, since
          // one byte holds both.
          e.flags = static_cast<uint8_t>((e.flags & kModemMnpBit) | ((e.SpeedIndex() + 1) % kModemSpeedCount));
          break;
        default: e.flags ^= kModemMnpBit; break;
      }
      // Stepping to another entry also makes e differ from was, so the arrows are left out;
      // otherwise a freshly read entry would be marked for writing. Once set, the mark stays until
      // a save succeeds.
      if (z >= kPbZoneName && !(e == was)) changed = true;
      DrawPhoneEntry(n, e);
    });
  }
  // The result is not used: a failure gives its message, and the screen closes all the same.
  save();
  RestoreScreenRect(kPbColumn, kPbTop, kPbWidth, kPbHeight);
  RequestRedraw();
}

// ---------------------------------------------------------------- names

void ShowPhoneBookNames(const PhoneBook& book) {
  // Nine rows: the heading and the eight names. The heading's zone is altered after the box is
  // opened, because opening lays out the zones. The box stays up until ClosePhoneBookNames.
  OpenMenuBox(kNamesColumn, kNamesTop, kNamesWidth, kNamesRows);
  // The heading row is a zone that is never highlighted.
  ClickZones().ClickZoneTable[ClickZones().ClickZoneBase].x0 += kZoneNoHighlight;
  DrawTextAt(kNamesColumn + 1, kNamesTop + 7, Str(kStrPhoneNamesHead), kTextBold, 15);
  for (int n = 0; n < kPhoneBookEntries; ++n)
    DrawTextAt(kNamesColumn + 1, kNamesTop + 27 + 20 * n, book[static_cast<size_t>(n)].name.c_str(), kTextAsTyped, 15);
  RequestRedraw();
}

void ClosePhoneBookNames() {
  CloseMenuBox(kNamesColumn, kNamesTop, kNamesWidth, kNamesRows);
  RequestRedraw();
}

int PickPhoneBookEntry(const PhoneBook& book) {
  ShowPhoneBookNames(book);
  int current = -1, picked = -1;
  for (;;) {
    const int z = RunMenuSelection(current, kNamesRows);
    WaitButtonsReleased();
    if (z < 0 || z >= kNamesRows) break;
    current = z;
    // The heading and entries without a name cannot be picked. Row z stands for book[z - 1], so
    // row 3 returns 2; -1 means that nothing was picked.
    if (z == 0 || book[static_cast<size_t>(z - 1)].name.empty()) {
      AlertPause(1);
      continue;
    }
    HighlightZoneChecked(z);
    picked = z - 1;
    break;
  }
  ClosePhoneBookNames();
  return picked;
}

// ---------------------------------------------------------------- line editor

int EditCommTextField(int column, int row, std::string& text, int maximum) {
  // Refused before anything is drawn. A maximum of at least 1 also ensures that a full line has a
  // last character to replace further down.
  if (text.size() > 59 || maximum < 1) return -1;
  const std::string start = text;
  // Editing goes on in this copy, so that cancelling leaves the caller's text untouched. Text
  // beyond the maximum is cut off, and is lost if the line is accepted.
  std::string line = text.substr(0, static_cast<size_t>(maximum));
  auto draw = [&] {
    // One column more than the text can fill, so the cursor has room behind a full line. It stands
    // 8 pixels per column from the left: column 31 with 4 characters gives x = 280.
    FillRectCells(column, row, maximum + 1, 18, 1, kDrawSet);
    DrawTextAt(column, row + 1, line.c_str(), kTextAsTyped, 15);
    const int x = 8 * (column + static_cast<int>(line.size()));
    FillRectPixels(x, row + 1, x + 8, row + 17, 6, kDrawSet);
    RequestRedraw();
  };
  WaitButtonsReleased();
  draw();
  WaitScope scope;
  for (;;) {
    char typed = 0;
    const int code = PollFieldInput(typed);
    if (code == 0) continue;
    if (code == kPollRightClick) {
      WaitButtonsReleased();
      return -1;
    }
    if (code == kPollLeftClick) {
      WaitButtonsReleased();
      text = line;
      return static_cast<int>(line.size());
    }
    const int scan = (code >> 8) & 0xFF;
    if (scan == 14 || scan == 57) {
      if (!line.empty()) line.pop_back();
    } else if (scan == 63) {
      line = start.substr(0, static_cast<size_t>(maximum));
    } else if (typed >= 0x20 && typed < 0x7F) {
      // A full line does not refuse the key but replaces its last character: with a maximum of 3,
      // typing D after ABC gives ABD.
      if (static_cast<int>(line.size()) < maximum) line.push_back(typed);
      else line.back() = typed;
    } else {
      continue;
    }
    draw();
  }
}

}  // namespace dz::link
