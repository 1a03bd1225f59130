/*
 * Runs the program from start-up to the preparation scene: it probes the sound devices, fills the
 * shared tables, plays the opening, serves the title menu and leaves a working corps file and
 * loaded catalogues behind. RunStartUpAndTitle drives it all and is registered as the title scene.
 * The steps share the TitleState behind Title(), which holds the pointer, menu item, slot table
 * and device bits, and they draw on two pages, composing on one while the other may be showing.
 * The order matters: device bits come before the settings record, and the weapon count before the
 * final slot scan.
 */
#include "game/title_scene.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corps/gamefile_tables.h"
#include "game/game.h"
#include "game/scene_loop.h"
#include "game/table_binding.h"
#include "platform/stage_trace.h"
#include "platform/files.h"
#include "platform/game_state.h"
#include "records/game_settings.h"
#include "records/shared_block.h"
#include "screen/input.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "shell/app.h"
#include "shell/file_access.h"
#include "shell/host.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/sound.h"
#include "shell/view.h"
#include "shell/wait_scope.h"
#include "world/mapview.h"

namespace dz {

namespace {

constexpr int kLeft = 1, kRight = 2;
constexpr int kBandTop = 320, kBandRows = 20;
constexpr int kCreditLines = 10;

const char* Str(int id) { return LoadResString(id).c_str(); }

// Bit 0 of deviceBits is set by RunStartUpAndTitle after its device probe, so this gives false
// until then. The waits and the tune calls of this scene ask it first.
bool MidiPresent() { return (Title().deviceBits & 1) != 0; }

struct Rgb {
  int r, g, b;
};
// Components run from 0 to 15 in the tables below. SetPaletteEntry is handed green first, then
// red, then blue, so colours should go through this helper and not be passed on in r, g, b order.
void SetRgb(int entry, Rgb c) { SetPaletteEntry(entry, c.g, c.r, c.b); }

// Entries 0 and 11 of this table are not used by SetTitlePalette. DrawTitleScreen also replaces
// entry 10 after the palette is set.
constexpr Rgb kTitle[16] = {{0, 0, 0},    {0, 6, 12},  {15, 0, 0},   {0, 6, 12},
                        {15, 15, 0},  {13, 13, 0}, {15, 15, 15}, {13, 11, 0},
                        {15, 0, 0},   {0, 15, 0},  {15, 0, 0},   {0, 0, 0},
                        {0, 0, 10},   {15, 15, 15}, {0, 0, 0},   {15, 15, 15}};
constexpr Rgb kOpening[16] = {{0, 0, 0},  {5, 6, 8},   {10, 11, 12}, {13, 14, 15},
                                       {4, 5, 6},  {6, 8, 11},  {9, 11, 14},  {14, 15, 15},
                                       {1, 6, 9},  {3, 8, 11},  {15, 15, 15}, {0, 0, 0},
                                       {0, 0, 0},  {0, 0, 0},   {0, 0, 0},    {15, 15, 15}};

// Pointer and buttons into the stage's variables.
int ReadTitleMouse() {
  TitleState& t = Title();
  t.mouseButtons = ReadMouse(t.mouseX, t.mouseY);
  return t.mouseButtons;
}

// n polls of ms milliseconds; true when a key or a button cut it short.
// With leavePending the key or click stays queued for the next hold, so
// that the one that ends the maker's notice also skips the rest of the
// opening.
bool HoldPolls(int n, int ms, bool leavePending = false) {
  // The hold lasts up to n times ms: 200 polls of 10 ms make two seconds. The wait comes before
  // the test, so even an early click costs one poll.
  for (int i = 0; i < n; ++i) {
    WaitMilliseconds(ms);
    if (leavePending) {
      if (ClickOrKeyWaiting()) return true;
      continue;
    }
    // This branch consumes the key it finds. When a button is down the key queue is not read at
    // all, because the test stops at the first true half.
    int x = 0, y = 0;
    if (ReadMouse(x, y) != 0 || ReadKeyOrNone() != -1) return true;
  }
  return false;
}

// Returns once no button is down. Menus call it before they return, so that the click that made a
// choice is not still held when the next screen starts polling.
void WaitButtonsUp() {
  WaitScope scope;
  int x = 0, y = 0;
  while (ReadMouse(x, y) != 0) {
  }
}

// The shared wait of WaitClickOrCancel and WaitTitleInput.
int WaitClickOrCancelWith(bool untilTuneEnds) {
  // Keys typed before the wait began are dropped, so an old key press cannot answer a question the
  // player has not seen yet.
  FlushKeys();
  WaitScope scope;
  for (;;) {
    // With a MIDI device the end of the tune counts as a plain click. Without one the status is
    // not asked, and only the player ends the wait.
    if (untilTuneEnds && MidiPresent() && GetBgmStatus() != 1) return 0;
    const int buttons = ReadTitleMouse();
    if (buttons & kLeft) {
      WaitButtonsUp();
      return 0;
    }
    if (buttons & kRight) {
      WaitButtonsUp();
      return -1;
    }
    const int key = ReadKeyOrNone();
    if (key == -1) continue;
    // The scan code sits in the high byte of the key value. 0x1C answers 0 like the left button
    // and 0x6B answers -1 like the right one; other keys are read and ignored.
    const int scan = (key >> 8) & 0xFF;
    if (scan == 0x1C || scan == 0x6B) {
      FlushKeys();
      return scan == 0x1C ? 0 : -1;
    }
  }
}

int WaitTitleInput() { return WaitClickOrCancelWith(true); }

// Goes from page 1 down to page 0 so that page 0 is the draw page afterwards. Callers that draw
// next rely on this; the shown page is not changed.
void ClearBothPages() {
  for (int p = 1; p >= 0; --p) {
    SetDrawPage(p);
    FillDrawPage(0);
  }
}

// An empty name stays empty, since adding a slash would turn it into the root directory. File
// names are appended directly to the result.
std::string WithSlash(std::string d) {
  if (!d.empty() && d.back() != '/') d += '/';
  return d;
}

// A framed box of three fills, the outer one in colour 3.
void FramedBox(int x0, int y0, int x1, int y1) {
  // The fills are nested: the second is inset by 3 pixels and the third by 5, which leaves a
  // 3-pixel border in colour 3 and a 2-pixel border in colour 15 around the inner colour 1.
  FillRectPixels(x0, y0, x1, y1, 3, kDrawSet);
  FillRectPixels(x0 + 3, y0 + 3, x1 - 3, y1 - 3, 15, kDrawSet);
  FillRectPixels(x0 + 5, y0 + 5, x1 - 5, y1 - 5, 1, kDrawSet);
}

// ---------------------------------------------------------------- opening

void ShowNoticeFade() {
  // The text is drawn in entry 1 while the palette is black, so the fades need only change that
  // one entry and never redraw the text. Fading in takes 15 steps of 4 polls at 10 ms, about 0.6
  // seconds.
  SetBlackPalette();
  FillDrawPage(0);
  DrawTextAt(16, 320, Str(kStrMakerNotice), kTextPlain, 1);
  // A click or key skips the rest of the notice, also while it fades in,
  // and stays queued: the opening's first hold takes it and goes on to the
  // title menu.
  bool skipped = false;
  for (int i = 1; i <= 15 && !skipped; ++i) {
    SetRgb(1, {i, i, i});
    skipped = HoldPolls(4, 10, true);
  }
  if (skipped || HoldPolls(200, 10, true)) {
    FillDrawPage(0);
    return;
  }
  // From here the notice can no longer be skipped: 14 steps of 40 ms and a final second of black
  // run to the end.
  for (int n = 14; n >= 1; --n) {
    SetRgb(1, {n, n, n});
    WaitMilliseconds(40);
  }
  WaitMilliseconds(1000);
  FillDrawPage(0);
}

// Returns -1 when the player cuts the first hold short, and 0 after the logo has been merged in.
// The pictures are loaded into page 1 while page 0 is shown, so loading is not seen. Page 0 is
// left as the draw page for the staff roll.
int PlayOpening() {
  SetDrawPage(1);
  LoadPagePicture("OPENNING.BMP");
  SetShowPage(0);
  SetOpeningPalette();
  DissolveOrPage(1, 0);
  if (HoldPolls(200, 10)) return -1;
  SetDrawPage(1);
  FillDrawPage(0);
  LoadPagePicture("LOGO.BMP");
  DissolveMaskPage(1, 0);
  SetDrawPage(0);
  return 0;
}

// Moves the 20-row band of page 1 at srcRow onto page 0 at row 320, one
// 8-pixel column a step, from both sides, in two interleaved phases.
void WipeCreditBand(int srcRow) {
  // Rows are split by their number modulo 4. Phase 0 moves rows 0, 4, 8 from the right and 2, 6,
  // 10 from the left; phase 1 does the same with rows 1, 5, 9 and 3, 7, 11. One call waits 2 x 79
  // x 5 ms, about 0.8 seconds.
  for (int phase = 0; phase < 2; ++phase) {
    for (int k = 0; k < 79; ++k) {
      for (int r = phase; r < kBandRows; r += 2) {
        const bool fromRight = (r % 4) == phase;
        const int column = fromRight ? 79 - k : k;
        CopyVramBlock(BlockAddress(column, srcRow + r), BlockAddress(column, kBandTop + r), 1, 1, 1, 0);
      }
      RequestRedraw();
      WaitMilliseconds(5);
    }
  }
}

// Shows the credit lines one after another over the picture on page 0. Returns -1 as soon as a
// hold is cut short, otherwise 0. The caller must set menuItem to 0 first, because it serves as
// the line counter here.
int PlayStaffRoll() {
  SetDrawAndShowPage(0);
  SetRgb(12, {15, 6, 0});
  SetRgb(14, {0, 0, 0});
  std::vector<uint8_t> band(static_cast<size_t>(kPageWidth) * kBandRows);
  // The picture under the text is saved once, before the first line covers it. Later lines are
  // built from this copy and not from the screen.
  GetVramBlock(band.data(), BlockAddress(0, kBandTop), 40, kBandRows);
  for (int i = 0; i < kCreditLines; ++i) {
    SetDrawPage(1);
    FillDrawPage(0);
    // Page 1 gets the saved band twice: rows 0 to 19 stay bare and rows 20 to 39 receive the text.
    // Wiping in from row 20 shows the line, and wiping in from row 0 takes it away again.
    PutVramBlock(band.data(), BlockAddress(0, 0), 40, kBandRows);
    PutVramBlock(band.data(), BlockAddress(0, 20), 40, kBandRows);
    const char* line = Str(kStrCredits + i);
    // Centres the line in 80 columns of 8 pixels, counted in bytes. A line of 20 bytes starts at
    // column 30, which is x = 240.
    const int x = ((80 - static_cast<int>(std::strlen(line))) / 2) * 8;
    // Nine copies in colour 14, shifted by up to one pixel each way, make an outline; the copy in
    // colour 12 at the centre then goes on top.
    for (int dy = 20; dy <= 22; ++dy)
      for (int dx = x - 1; dx <= x + 1; ++dx) DrawSjisText(dx, dy, line, 14, 14);
    DrawSjisText(x, 21, line, 12, 14);
    SetDrawPage(0);
    WipeCreditBand(20);
    if (HoldPolls(500, 5)) return -1;
    // The counter starts at 0, so it is 9 on the tenth and last line. That line is not wiped away
    // and stays on the screen for the wait that follows the roll.
    if (Title().menuItem++ != 9) WipeCreditBand(0);
  }
  return 0;
}

// ---------------------------------------------------------------- prompts

// The "insert disk" prompt of the game folder (game true) or user folder.
void DrawDiskPrompt(bool game) {
  FramedBox(100, 120, 540, 280);
  // The drive letter's box; a folder has none here, so it stays empty.
  FillRectPixels(121, 189, 137, 206, 7, kDrawSet);
  // The three parts of the prompt have consecutive string ids for each folder kind, so the strings
  // must stay in that order.
  const int first = game ? kStrGameDisk1 : kStrUserDisk1;
  DrawSjisText(137, 190, Str(first), 13, 14);
  DrawSjisText(241, 190, Str(first + 1), game ? 5 : 9, 14);
  DrawSjisText(game ? 369 : 289, 214, Str(first + 2), 13, 14);
  DrawSjisText(137, 246, Str(kStrQuitHint), 13, 14);
  RequestRedraw();
}

// Prompts until the game folder can be entered and holds its marker: 0, or
// -1 when the player cancels (a way out the disk loop never had).
int CheckGameFolder() {
  const std::string dir = WithSlash(Shell().gameDirectory);
  // The folder test gives 1 when the folder cannot be used at all. A result of 2, a folder that
  // cannot be written, passes here, because the game folder is only read from. The marker test
  // gives 0 when the file is there. Both are repeated after each click, so a folder put right
  // meanwhile ends the loop.
  while (TestDirectoryWritable(dir) == 1 || DataFileExists(dir, kGameDiskMarker) != 0) {
    FillDrawPage(0);
    DrawDiskPrompt(true);
    if (WaitClickOrCancel() != 0) return -1;
    FillDrawPage(0);
  }
  return 0;
}

int CheckUserFolder() {
  const std::string dir = WithSlash(Shell().userDirectory);
  while (TestDirectoryWritable(dir) == 1 || DataFileExists(dir, kUserDiskMarker) != 0) {
    FillDrawPage(0);
    // The title screen leaves entry 0 at a dark blue; the prompt wants a black background.
    SetRgb(0, {0, 0, 0});
    DrawDiskPrompt(false);
    if (WaitClickOrCancel() != 0) return -1;
  }
  return 0;
}

// ---------------------------------------------------------------- title

void DrawMenuItem(int item, bool lit) {
  const int y = item == kTitleItemCreate ? 346 : 314;
  // The fill covers the area HitTestTitleMenu answers for, so the two must be changed together.
  // Filling first also removes the old text before the lit or unlit string is drawn.
  FillRectPixels(216, y, 417, y + 21, lit ? 7 : 1, kDrawSet);
  const int id = item == kTitleItemCreate ? (lit ? 11504 : kStrMenuCreate) : (lit ? 11505 : kStrMenuStart);
  // With no usable slot the start text takes colour 1, the same as the unlit box behind it, so
  // that it does not look like a choice.
  const int colour = item == kTitleItemStart && !Title().slotsAvailable ? 1 : 13;
  DrawSjisText(216, y + 2, Str(id), colour, 14);
  RequestRedraw();
}

// The start item is unlit because the corps files are damaged: the slot is
// named above the menu box (the active slot first).
void DrawStartUnavailableReason() {
  const TitleState& t = Title();
  if (t.slotsAvailable) return;
  int slot = 0;
  // Counting down lets the lowest refused slot win: with 2 and 4 refused, slot ends as 2. The
  // active slot then takes precedence if it is refused too. When none is refused the slots are
  // just empty and nothing is said.
  for (int s = kCorpsSlotCount; s >= 1; --s)
    if (t.slots.refused[s - 1]) slot = s;
  if (t.activeSlot >= 1 && t.activeSlot <= kCorpsSlotCount && t.slots.refused[t.activeSlot - 1]) slot = t.activeSlot;
  if (slot == 0) return;
  std::string text = Str(kStrSlotDamaged);
  // The slot number is put in by search and replace, so a string without the mark is still shown
  // as it stands.
  if (const size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(slot));
  const int x = std::max(0, (kPageWidth - 8 * static_cast<int>(text.size())) / 2);
  DrawSjisText(x, 270, text.c_str(), 13, 14);
}

// Composes the whole menu under a black palette on page 1, using page 0 as the source of the logo,
// and only then shows the page and sets the colours. Both items are drawn unlit, so the caller has
// to set shownItem to none afterwards, or PollTitleMenu would work from a stale highlight.
void DrawTitleScreen() {
  SetBlackPalette();
  SetDrawAndShowPage(0);
  FillDrawPage(0);
  SetTitlePalette();
  SetBlackPalette();
  FillDrawPage(0);
  LoadPagePicture("LOGO.BMP");
  SetDrawPage(1);
  SetShowPage(0);
  LoadPagePicture("OPENNING.BMP");
  // The next lines work on single colour planes of page 1: the red plane is copied over the
  // cleared blue one, the logo block is merged in with OR from page 0, and the green and intensity
  // planes are emptied. The copy has to come before the merge, or it would wipe out the logo's
  // share of the blue plane.
  ClearVramPlaneBlock(kPlaneBlue, 0, 40, kPageHeight);
  CopyRedPlaneToBlue();
  OrCopyVramBlock(0, 1603, 50, 120, 0, 1);
  ClearVramPlaneBlock(kPlaneGreen, 0, 40, kPageHeight);
  ClearVramPlaneBlock(kPlaneIntensity, 0, 40, kPageHeight);
  SetDrawPage(0);
  FillDrawPage(0);
  SetDrawPage(1);
  FillRectPixels(206, 294, 426, 386, 3, kDrawSet);
  FillRectPixels(209, 297, 423, 383, 15, kDrawSet);
  FillRectPixels(212, 300, 420, 380, 1, kDrawSet);
  DrawSjisText(216, 348, Str(kStrMenuCreate), 13, 14);
  DrawSjisText(216, 316, Str(kStrMenuStart), Title().slotsAvailable ? 13 : 1, 14);
  DrawStartUnavailableReason();
  SetShowPage(1);
  SetTitlePalette();
  // These two follow SetTitlePalette because that call writes its own colour to entry 10 and
  // leaves entry 0 alone.
  SetRgb(10, {0, 0, 7});
  SetRgb(0, {0, 0, 4});
}

// Bounds are inclusive. Between the items, at y from 335 to 345, the answer is none, so crossing
// the gap puts the highlight out.
int HitTestTitleMenu(int x, int y) {
  if (x >= 216 && x <= 416 && y >= 314 && y <= 334) return kTitleItemStart;
  if (x >= 216 && x <= 416 && y >= 346 && y <= 366) return kTitleItemCreate;
  return kTitleItemNone;
}

void PollTitleMenu() {
  TitleState& t = Title();
  ReadTitleMouse();
  t.menuItem = HitTestTitleMenu(t.mouseX, t.mouseY);
  // An unavailable start item is treated as no item, so it neither lights up nor reaches
  // RunTitleMenu as a choice.
  if (t.menuItem == kTitleItemStart && !t.slotsAvailable) t.menuItem = kTitleItemNone;
  // Nothing is drawn while the pointer stays on the same item. On a change the old item is put out
  // before the new one is lit.
  if (t.menuItem == t.shownItem) return;
  if (t.shownItem == kTitleItemCreate || t.shownItem == kTitleItemStart) DrawMenuItem(t.shownItem, false);
  if (t.menuItem == kTitleItemCreate || t.menuItem == kTitleItemStart) DrawMenuItem(t.menuItem, true);
  t.shownItem = t.menuItem;
}

// Polls the menu until the left button is down. The wait scope covers the
// polling only: the screens an item opens draw and change colours outside
// it, so their passes do not sleep as if the menu were still waiting.
void WaitForTitleClick() {
  WaitScope scope;
  do PollTitleMenu();
  while (!(Title().mouseButtons & kLeft));
}

// The check uses the weapon count the world holds at the time. The menu scans before the catalogue
// has been probed in this start-up, which is why RunStartUpAndTitle scans again after the probe.
// slotsAvailable is refreshed with the table and must stay in step with it.
void ScanSlots() {
  TitleState& t = Title();
  ScanCorpsSlots(WithSlash(Shell().userDirectory), t.slots, GameWorld().weaponCount);
  t.slotsAvailable = t.slots.AnyUsed();
}

// ---------------------------------------------------------------- binding

TableBinding& Tables() { return GameTables(); }

UserCorpsHeader& LiveCorps() { return *Tables().files.live.corps; }

// Brings the shared tables to their starting state: empty map, no units, cleared news log, and a
// settings record filled from the shell's settings and the probed devices. Returns -1 before
// touching anything when the shared block exists without its tag. The title state must already
// hold the device and option bits, since they are copied here.
int SetUpGameTables() {
  const uint8_t* block = WorkAreas().sharedGameBlock;
  if (block && !HasBlockTag(block)) return -1;
  TableBinding& b = Tables();
  ShellState& s = Shell();
  // Game, data and user folder become the same directory from here on. CreateCorpsSlotFile depends
  // on it: it looks for UNIT.RQA in the user folder and for MARK.RQA in the data folder.
  s.dataDirectory = s.gameDirectory;
  s.userDirectory = s.dataDirectory;
  WorldState& w = *b.world;
  w.dataDirectory = s.dataDirectory;
  w.cache.Clear();
  std::memset(w.map.terrain, 1, sizeof w.map.terrain);
  std::memset(w.map.flags, 0, sizeof w.map.flags);
  std::memset(w.map.sight, 0, sizeof w.map.sight);
  for (UnitRecord& u : w.units.units) {
    u.army = 0;
    u.members = 0;
  }
  if (uint8_t* news = b.files.live.newsLog) std::memset(news, 0, kTableSizes[kTableNewsLog]);
  GameSettings& g = *b.settings();
  g.setupProgress = 0;
  std::memset(&LiveCorps(), 0, sizeof(UserCorpsHeader));
  const std::string user = WithSlash(s.userDirectory);
  // The header is cleared first, so a missing folder leaves a blank corps and progress 0. The
  // weapon count has not been probed yet and 0 is passed for it; PrepareWorkingCorpsFile reads the
  // header again with the real count.
  if (TestDirectoryWritable(user) != 1 && ReadWorkingCorpsHeader(user, LiveCorps(), 0) == 0) g.setupProgress = 1;
  g.mapZoom = static_cast<uint8_t>(s.gameMapMode & 0xFF);
  TheMapView().zoom = g.mapZoom;
  // The start origin depends on the zoom: 24 for zoom 0, 16 for zoom 1 and 2 for other values, the
  // same for column and row.
  const uint8_t origin = g.mapZoom == 0 ? 24 : g.mapZoom == 1 ? 16 : 2;
  g.viewOriginColumn = g.viewOriginRow = origin;
  const TitleState& t = Title();
  g.devices = t.deviceBits;
  // 65535 means that the setting was never stored, so the bits found at start-up are used. Any
  // other value counts with its low byte only.
  g.options = s.gameEnvP == 65535 ? t.optionBits : static_cast<uint8_t>(s.gameEnvP & 0xFF);
  g.displayOptions = s.gameEnvG == 65535 ? t.combatDisplay : static_cast<uint8_t>(s.gameEnvG & 0xFF);
  g.linkMode = 0;
  // The record now holds real option and display bits: the exit keeps them.
  s.gameSettingsFilled = true;
  return 0;
}

}  // namespace

TitleState& Title() { return GamePart().title; }

// ---------------------------------------------------------------- services

int LoadPagePicture(const std::string& name) {
  const std::string path = FindFileNoCase(WithSlash(Shell().dataDirectory), name);
  std::vector<uint8_t> bmp;
  if (path.empty() || !ReadWholeFile(path, bmp, 1 << 20) || bmp.size() < 54) return -1;
  // Bytes 10 to 13 of a BMP header hold the offset of the pixel data, low byte first. The offset
  // is compared with the size before the subtraction, which would otherwise wrap round to a huge
  // number and pass the length test.
  const uint32_t offset = bmp[10] | bmp[11] << 8 | bmp[12] << 16 | static_cast<uint32_t>(bmp[13]) << 24;
  constexpr size_t kBytes = 320 * 400;
  if (offset > bmp.size() || bmp.size() - offset < kBytes) return -1;
  // Rows are stored bottom-up in the file; y counts from the top.
  for (int row = 0; row < kPageHeight; ++row) {
    const uint8_t* src = bmp.data() + offset + static_cast<size_t>(row) * 320;
    const int y = kPageHeight - 1 - row;
    for (int i = 0; i < 320; ++i) {
      // Each byte carries two pixels, the left one in the high four bits: 0xA3 gives colour 10 and
      // then colour 3.
      WritePixel(2 * i, y, src[i] >> 4);
      WritePixel(2 * i + 1, y, src[i] & 15);
    }
  }
  RequestRedraw();
  return 0;
}

void DrawSjisText(int x, int y, const char* text, int colour, int shadow) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (*p) {
    // A lead byte counts as half of a pair only when another byte follows. At the end of the
    // string it is drawn as a single character, so the loop cannot step over the terminator.
    if (IsSjisLeadByte(*p) && p[1]) {
      DrawOutlinedChar(x, y, static_cast<uint16_t>(p[0] << 8 | p[1]), true, colour, shadow);
      p += 2;
      // Double-byte characters advance 18 pixels and single ones 9, so two single bytes take as
      // much room as one pair. Field widths in this scene are counted in these places.
      x += 18;
    } else {
      DrawOutlinedChar(x, y, *p, false, colour, shadow);
      ++p;
      x += 9;
    }
  }
  RequestRedraw();
}

// Entries 0 and 11 keep whatever they had. After SetBlackPalette that is black, and callers
// wanting another background set entry 0 themselves.
void SetTitlePalette() {
  for (int i = 1; i < 16; ++i)
    if (i != 11) SetRgb(i, kTitle[i]);
  RequestRedraw();
}

void SetOpeningPalette() {
  for (int i = 0; i < 16; ++i) SetRgb(i, kOpening[i]);
  RequestRedraw();
}

void SetDefaultPalette16() {
  for (int i = 0; i < 16; ++i) {
    // Bit 1 gives red, bit 2 green and bit 0 blue; bit 3 raises the level from 12 to 15. Entry 5
    // becomes green and blue at 12, entry 15 is full white, and entry 8 stays black because no
    // colour bit is set.
    const int a = (i & 8) ? 15 : 12;
    SetRgb(i, {(i & 2) ? a : 0, (i & 4) ? a : 0, (i & 1) ? a : 0});
  }
  RequestRedraw();
}

void SetBlackPalette() {
  for (int i = 0; i < 16; ++i) SetRgb(i, {0, 0, 0});
  RequestRedraw();
}

// Returns 0 to go on or -1 to cancel. It first waits for the buttons to come up, because the title
// menu reacts on the press and the same click would otherwise answer the prompt it opened.
int WaitClickOrCancel() {
  WaitButtonsUp();
  return WaitClickOrCancelWith(false);
}


// ---------------------------------------------------------------- user disk

namespace {

void ShowOnPage(int page) {
  SetDrawPage(page);
  SetShowPage(page);
}

void DrawUserDiskScreen() {
  FillDrawPage(0);
  FillRectPixels(0, 0, 640, 20, 1, kDrawSet);
  DrawSjisText(16, 2, Str(kStrDiskTitle), 15, 0);
  FramedBox(100, 120, 540, 280);
}

// Asks on the given page whether to stop: cancel stops with -1, while a left click goes back to
// the other page and returns 0 to continue.
int ConfirmAbortUserDisk(int page) {
  ShowOnPage(page);
  DrawUserDiskScreen();
  DrawSjisText(137, 158, Str(kStrAbortQuestion), 13, 14);
  FillRectPixels(169, 187, 205, 208, 7, kDrawSet);
  DrawSjisText(169, 190, Str(kStrAbortStop), 13, 14);
  FillRectPixels(169, 219, 205, 240, 7, kDrawSet);
  DrawSjisText(169, 222, Str(kStrAbortGoOn), 13, 14);
  if (WaitClickOrCancel() != 0) return -1;
  ShowOnPage(page ^ 1);
  return 0;
}

int ConfirmUserDiskStart(int page) {
  ShowOnPage(page);
  // With no working corps file in the folder there is nothing to warn about, so creation starts
  // without asking.
  if (DataFileExists(WithSlash(Shell().userDirectory), kWorkingCorpsFile) != 0) {
    FillDrawPage(0);
    return 0;
  }
  DrawUserDiskScreen();
  DrawSjisText(113, 174, Str(kStrDiskStart), 13, 14);
  DrawSjisText(113, 206, Str(kStrDiskReady1), 13, 14);
  DrawSjisText(257, 206, Str(kStrDiskReady2), 8, 14);
  DrawSjisText(353, 206, Str(kStrDiskReady3), 13, 14);
  if (WaitClickOrCancel() == 0) return 0;
  // The question goes on the other page, so that the start screen is still intact when
  // ConfirmAbortUserDisk flips back to it.
  return ConfirmAbortUserDisk(page ^ 1);
}

// Draws the empty data panel, with a slot number box only when slot is not 0. The right edge is
// fixed at 410, and WriteDataField uses fixed rows that fit a top of 118 (118 + 48 = 166, the
// corps name). Moving the panel means changing those as well.
void DrawCorpsDataPanel(int x, int y, int slot) {
  FillRectPixels(0, 0, 640, 20, 1, kDrawSet);
  DrawSjisText(16, 2, Str(kStrPanelTitle), 15, 0);
  FillRectPixels(x, y, 410, y + 186, 3, kDrawSet);
  FillRectPixels(x + 3, y + 3, 407, y + 183, 15, kDrawSet);
  FillRectPixels(x + 5, y + 5, 405, y + 181, 1, kDrawSet);
  DrawSjisText(x + 64, y + 16, Str(kStrPanelHeading), 13, 14);
  DrawSjisText(x + 16, y + 48, Str(kStrPanelCorpsName), 13, 14);
  DrawSjisText(x + 16, y + 72, Str(kStrPanelUserName), 13, 14);
  DrawSjisText(x + 16, y + 96, Str(kStrPanelWeaponType), 13, 14);
  if (slot == 0) return;
  DrawSjisText(x + 16, y + 120, Str(kStrSlotField), 13, 14);
  FillRectPixels(x + 145, y + 117, x + 167, y + 139, 15, kDrawSet);
  FillRectPixels(x + 147, y + 119, x + 165, y + 137, 1, kDrawSet);
  char digit[4];
  std::snprintf(digit, sizeof digit, "%d", slot);
  DrawSjisText(x + 153, y + 121, digit, 13, 14);
}

// Reads a fixed-size text that has no terminator when it fills all n bytes. It stops at the first
// zero or at n, whichever comes first.
std::string Field(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len]) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

void WriteDataField(int row, const std::string& text, int colour) {
  FillRectPixels(229, row, 373, row + 16, colour, kDrawSet);
  if (!text.empty()) DrawSjisText(229, row, text.c_str(), 13, 14);
}

void DrawSlotButton(int bx, int by, int s, int colour) {
  // Slots count from 1 and stand 35 pixels apart. With bx at 452, slot 2 starts at 452 + 5 + 35 =
  // 492. ChooseCorpsSlot uses the same formula for its pointer test.
  const int x0 = bx + 5 + 35 * (s - 1), y0 = by + 5;
  FillRectPixels(x0, y0, x0 + 20, y0 + 20, colour, kDrawSet);
  char digit[4];
  std::snprintf(digit, sizeof digit, "%d", s);
  DrawSjisText(x0 + 7, y0 + 3, digit, 13, 14);
}

void ShowSlotInfo(int bx, int by, int s) {
  const TitleState& t = Title();
  FillRectPixels(bx + 28, by + 35, bx + 128, by + 51, 1, kDrawSet);
  const int id = t.slots.Used(s) ? kStrSlotUsed : t.slots.refused[s - 1] ? kStrSlotUnusable : kStrSlotFree;
  char line[64];
  std::snprintf(line, sizeof line, Str(id), s);
  DrawSjisText(bx + 28, by + 35, line, 13, 14);
  const UserCorpsHeader& h = t.slots.header[s - 1];
  const bool used = t.slots.Used(s);
  // The fields are written even for a slot that is not in use, with empty text, so that names from
  // the slot shown before do not stay behind.
  WriteDataField(166, used ? Field(h.corpsName, 16) : "", 1);
  WriteDataField(190, used ? Field(h.userName, 16) : "", 1);
  WriteDataField(214, used ? Field(h.weaponTypeName, 16) : "", 1);
  FillRectPixels(221, 256, 373, 274, 1, kDrawSet);
  // The live header belongs to the active slot alone, so its sortie state is told for that slot
  // and no other.
  if (s == t.activeSlot && LiveCorps().sortieArmy != 0) DrawSjisText(221, 256, Str(kStrSlotSortied), 7, 14);
}

// Returns slot 1 to 4 on a left click, or -1 on a right click. Hovering shows a slot's data; when
// the pointer leaves, only the highlight goes out and the data stays until another slot is
// touched.
int ChooseCorpsSlot(int x, int y) {
  FramedBox(x, y, x + 155, y + 105);
  DrawSjisText(x + 26, y + 16, Str(kStrSlotChoose), 13, 14);
  for (int i = 0; i < 4; ++i) {
    const int h = x + 35 * i + 10;
    FillRectPixels(h + 3, y + 43, h + 27, y + 67, 15, kDrawSet);
    FillRectPixels(h + 5, y + 45, h + 25, y + 65, 1, kDrawSet);
    char digit[4];
    std::snprintf(digit, sizeof digit, "%d", i + 1);
    DrawSjisText(h + 12, y + 48, digit, 13, 14);
  }
  const int bx = x + 10, by = y + 40;
  int shown = -1;
  TitleState& t = Title();
  WaitScope scope;
  for (;;) {
    ReadTitleMouse();
    int s = -1;
    for (int k = 1; k <= 4; ++k) {
      const int x0 = bx + 5 + 35 * (k - 1);
      if (t.mouseX >= x0 && t.mouseX < x0 + 20 && t.mouseY >= by + 5 && t.mouseY < by + 25) s = k;
    }
    if (s != shown) {
      if (shown > 0) DrawSlotButton(bx, by, shown, 1);
      if (s > 0) {
        DrawSlotButton(bx, by, s, 7);
        ShowSlotInfo(bx, by, s);
      }
      shown = s;
    }
    if ((t.mouseButtons & kLeft) && s > 0) {
      WaitButtonsUp();
      return s;
    }
    if (t.mouseButtons & kRight) {
      WaitButtonsUp();
      return -1;
    }
  }
}

// The text entry until the text is not empty; false when the player
// cancels an empty entry (a way out the entry loop lacked).
// The text entry of one 16-byte field; the dialog's label names the field
// and its limit, and an empty name is told on the panel's last line.
bool EnterCorpsText(uint8_t* field, int labelId) {
  // The panel's label without its colon and padding, then the limit.
  std::string label = LoadResStringUtf8(labelId);
  const std::string colon = "：";
  // Spaces and full-width colons are taken off the end one at a time in whatever order they come,
  // so a name followed by a colon and two spaces comes down to the bare name. The colon takes
  // several bytes in UTF-8, hence the comparison by length.
  for (;;) {
    if (!label.empty() && label.back() == ' ')
      label.pop_back();
    else if (label.size() >= colon.size() && label.compare(label.size() - colon.size(), colon.size(), colon) == 0)
      label.resize(label.size() - colon.size());
    else
      break;
  }
  label += LoadResStringUtf8(kStrNameLimit);
  for (;;) {
    std::string text = Field(field, 16);
    if (!EnterTitleTextLine(text, 16, label)) {
      // Cancelling keeps a text that was in the field on entry. CreateCorpsSlotFile passes zeroed
      // fields, so there a cancel gives false and leaves the creation.
      if (field[0] != 0) return true;
      return false;
    }
    // The old text is cleared first, so a shorter one leaves no remains behind it. Sixteen bytes
    // fill the field with no terminator, which Field allows for.
    std::memset(field, 0, 16);
    std::memcpy(field, text.data(), text.size() < 16 ? text.size() : 16);
    // The panel's last line (below the slot row), clear of the box.
    FillRectPixels(90, 266, 404, 290, 1, kDrawSet);
    if (field[0] == 0) DrawSjisText(101, 270, Str(kStrNameEmpty), 13, 14);
    RequestRedraw();
    if (field[0] != 0) return true;
  }
}

// Returns the chosen catalogue type k, -1 when the catalogue offers none,
// or -2 for a right click (the player goes back one step).
int ChooseSlotWeaponType(const std::vector<uint8_t>& catalogue) {
  const std::vector<WeaponTypeOffer> offers = ReadWeaponTypeOffers(catalogue);
  const int n = static_cast<int>(offers.size());
  if (n == 0) return -1;
  FillRectPixels(440, 72, 580, 20 * n + 96, 3, kDrawSet);
  FillRectPixels(443, 75, 577, 20 * n + 93, 15, kDrawSet);
  FillRectPixels(445, 77, 575, 20 * n + 91, 1, kDrawSet);
  for (int i = 0; i < n; ++i) DrawSjisText(456, 87 + 20 * i, Field(offers[i].name, 16).c_str(), 13, 14);
  TitleState& t = Title();
  int shown = -1;
  WaitScope scope;
  for (;;) {
    ReadTitleMouse();
    int row = -1;
    if (t.mouseX >= 444 && t.mouseX <= 576)
      for (int i = 0; i < n; ++i)
        if (t.mouseY >= 84 + 20 * i && t.mouseY < 104 + 20 * i) row = i;
    if (row != shown) {
      if (shown >= 0) {
        FillRectPixels(448, 87 + 20 * shown, 572, 104 + 20 * shown, 1, kDrawSet);
        DrawSjisText(456, 88 + 20 * shown, Field(offers[shown].name, 16).c_str(), 13, 14);
      }
      if (row >= 0) {
        FillRectPixels(448, 87 + 20 * row, 572, 104 + 20 * row, 7, kDrawSet);
        DrawSjisText(456, 88 + 20 * row, Field(offers[row].name, 16).c_str(), 13, 14);
      }
      shown = row;
    }
    if ((t.mouseButtons & kLeft) && row >= 0) {
      WaitButtonsUp();
      // The catalogue index k is returned and not the row, since the offers are a list of their
      // own. The caller uses k to find the type's name and to build the corps.
      return offers[row].k;
    }
    if (t.mouseButtons & kRight) {
      WaitButtonsUp();
      return -2;
    }
  }
}

// 0 create, 1 stop.
int ConfirmCreateCorps() {
  // Clears the weapon type list and the rows below the panel, so that only the entered data and
  // the two buttons are left.
  FillRectPixels(440, 72, 580, 356, 0, kDrawSet);
  FillRectPixels(0, 352, 640, 400, 0, kDrawSet);
  DrawBoxOutline(165, 267, 226, 288, 13, kDrawSet);
  DrawSjisText(169, 270, Str(kStrButtonOk), 13, 14);
  DrawBoxOutline(293, 267, 354, 288, 13, kDrawSet);
  DrawSjisText(297, 270, Str(kStrButtonStop), 13, 14);
  TitleState& t = Title();
  int shown = -1;
  WaitScope scope;
  // There is no right-click way out here: the loop ends only on one of the two buttons, and the
  // stop button is the way back.
  for (;;) {
    ReadTitleMouse();
    int b = -1;
    if (t.mouseY >= 268 && t.mouseY <= 287) {
      if (t.mouseX >= 166 && t.mouseX <= 225) b = 0;
      if (t.mouseX >= 294 && t.mouseX <= 353) b = 1;
    }
    if (b != shown) {
      for (int k = 0; k < 2; ++k) {
        // Only the button that was lit and the one that becomes lit are redrawn. String ids 11514
        // and 11515 are the plain texts, 11516 and 11517 the lit ones.
        if (k != shown && k != b) continue;
        const int x0 = k == 0 ? 166 : 294;
        FillRectPixels(x0, 268, x0 + 60, 288, k == b ? 7 : 1, kDrawSet);
        DrawSjisText(x0 + 3, 270, Str(k == b ? 11516 + k : 11514 + k), 13, 14);
      }
      shown = b;
    }
    if ((t.mouseButtons & kLeft) && b >= 0) {
      WaitButtonsUp();
      t.menuItem = b;
      return b;
    }
  }
}

// The slot file could not be written: why, and what to do, inside a box.
void ShowCreationWriteFailed() {
  const int cause = WriteFaultText(kStrWriteFailed);
  ShowOnPage(0);
  DrawUserDiskScreen();
  FramedBox(100, 120, 540, 280);
  DrawSjisText(137, 150, Str(kStrWriteFailed), 13, 14);
  // WriteFaultText gives back the id it was handed when it has nothing more exact to tell; the
  // line is then left out so the same text does not appear twice.
  if (cause != kStrWriteFailed) DrawSjisText(137, 174, Str(cause), 15, 14);
  // The advice takes two lines: one line of it would run past the frame.
  const std::string advice = Str(kStrWriteAdvice);
  // The bar marks the line break in the advice. Without one, find gives its largest value, the
  // minimum is the text's length, and everything goes on the first line.
  const size_t cut = std::min(advice.find('|'), advice.size());
  DrawSjisText(137, 198, advice.substr(0, cut).c_str(), 13, 14);
  if (cut < advice.size()) DrawSjisText(137, 222, advice.substr(cut + 1).c_str(), 13, 14);
  DrawSjisText(137, 246, Str(kStrBackToTitle), 13, 14);
  RequestRedraw();
  WaitClickOrCancel();
}

// The user folder exists but no file can be made in it.
void ShowFolderReadOnly(const std::string& folder) {
  ShowOnPage(0);
  DrawUserDiskScreen();
  FramedBox(100, 120, 540, 280);
  DrawSjisText(137, 150, Str(kStrFolderReadOnly), 13, 14);
  // 44 single-byte places fit the box; a longer path keeps its end.
  constexpr size_t kPlaces = 44;
  // The dots take 3 of the 44 places, so a path of 50 bytes is shown as the dots and its last 41
  // bytes.
  const std::string shown = folder.size() <= kPlaces ? folder : "..." + folder.substr(folder.size() - (kPlaces - 3));
  DrawSjisText(137, 190, shown.c_str(), 15, 14);
  DrawSjisText(137, 246, Str(kStrBackToTitle), 13, 14);
  RequestRedraw();
  WaitClickOrCancel();
}

// A data file the creation needs cannot be read or offers nothing to make a
// corps from: it is named, then back to the title menu (asking again would
// read the same file).
int ShowDataFileUnreadable(const char* name) {
  ShowOnPage(0);
  DrawUserDiskScreen();
  FramedBox(100, 120, 540, 280);
  std::string text = Str(kStrDataFileUnreadable);
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
  DrawSjisText(137, 174, text.c_str(), 13, 14);
  DrawSjisText(137, 246, Str(kStrBackToTitle), 13, 14);
  RequestRedraw();
  WaitClickOrCancel();
  return -2;
}

}  // namespace

// Asks for slot, names and weapon type, then builds and writes the slot file on the given page.
// Returns 0 when the dialog has run to its end, -1 to start again with the slot choice, and -2 to
// go back to the title menu. Until the final confirmation nothing is written but the folder's
// marker.
int CreateCorpsSlotFile(int page) {
  TitleState& t = Title();
  const std::string user = WithSlash(Shell().userDirectory);
  const std::string data = WithSlash(Shell().dataDirectory);
  // The folder must be there (a prompt with a way out) and take files (one
  // message naming it, then back to the title menu: asking again would not
  // make it writable).
  FileSystem plain;
  // A file system set in the title state is used for the folder test; otherwise a plain one local
  // to this call.
  FileSystem& fs = t.files ? *t.files : plain;
  for (;;) {
    const int state = TestDirectoryWritable(user, fs);
    if (state == 0) break;
    if (state == 2) {
      ShowFolderReadOnly(user);
      return -2;
    }
    ShowOnPage(0);
    DrawUserDiskScreen();
    DrawDiskPrompt(false);
    if (WaitClickOrCancel() != 0) return -2;
  }
  // A folder without its marker gets one here. CheckUserFolder asks for that file before the game
  // may start.
  if (DataFileExists(user, kUserDiskMarker) != 0) {
    const std::string label = UserDiskLabel();
    WriteFileAtomically(user + kUserDiskMarker, label.data(), label.size());
  }
  ShowOnPage(page);
  FillDrawPage(0);
  DrawCorpsDataPanel(85, 118, 0);
  const int slot = ChooseCorpsSlot(442, 118);
  if (slot < 0) return -2;
  FillDrawPage(0);
  DrawCorpsDataPanel(85, 118, slot);
  // Only the names are collected in h; the header that goes into the file is built separately
  // after the confirmation.
  UserCorpsHeader h{};
  FillRectPixels(229, 166, 373, 182, 7, kDrawSet);
  if (!EnterCorpsText(h.corpsName, kStrPanelCorpsName)) return -2;
  WriteDataField(166, Field(h.corpsName, 16), 1);
  FillRectPixels(229, 190, 373, 206, 7, kDrawSet);
  if (!EnterCorpsText(h.userName, kStrPanelUserName)) return -2;
  WriteDataField(190, Field(h.userName, 16), 1);
  FillRectPixels(0, 350, 640, 400, 0, kDrawSet);
  FillRectPixels(229, 214, 373, 230, 7, kDrawSet);
  std::vector<uint8_t> catalogue;
  const std::string unitPath = FindFileNoCase(user, "UNIT.RQA");
  if (unitPath.empty() || !ReadWholeFile(unitPath, catalogue, 1 << 20)) return ShowDataFileUnreadable(kWeaponFileName);
  const int k = ChooseSlotWeaponType(catalogue);
  if (k == -2) return -1;  // back to the slot choice, nothing written
  if (k < 0) return ShowDataFileUnreadable(kWeaponFileName);
  WriteDataField(214, Field(catalogue.data() + 16 * k, 16), 1);
  if (ConfirmCreateCorps() != 0) return -1;

  UnitTypeTable& types = GameWorld().unitTypes;
  std::vector<uint8_t> mark;
  const std::string markPath = FindFileNoCase(data, "MARK.RQA");
  // The size must match exactly, because the bytes are copied straight over the unit type table
  // and a short file would leave the copy reading past its end.
  if (markPath.empty() || !ReadWholeFile(markPath, mark, kUnitTypeFileSize + 1) || mark.size() != kUnitTypeFileSize)
    return ShowDataFileUnreadable(kUnitTypeFileName);
  // This fills the world's own table before LoadCatalogues has run, since MakeFirstUnit needs the
  // unit types already.
  std::memcpy(&types, mark.data(), sizeof types);
  uint8_t stamp[6];
  SystemLocalTime(stamp);
  const bool rich = ReadEnvironInt("RichCorps", 0) == 1;
  // Shift is sampled at this moment, after the confirming click, so it has to be held until then
  // to count.
  const bool shift = (ReadModifierKeys() & kModShift) != 0;
  UserCorpsHeader made;
  BuildNewCorpsHeader(made, Field(h.corpsName, 16), Field(h.userName, 16), stamp, rich, shift, catalogue, k);
  UserUnitRecord first;
  const bool hasFirst = MakeFirstUnit(made, catalogue, types, first);
  UserCorpsFile file;
  BuildNewCorpsFile(file, made, hasFirst ? &first : nullptr);
  // One complete write: a failure leaves the old slot file and the table.
  if (!WriteCorpsFile(user, CorpsSlotFileName(slot), file)) {
    ShowCreationWriteFailed();
    return 0;
  }
  // The slot table is updated in memory, so the menu needs no new scan to offer the start item.
  t.slots.header[slot - 1] = made;
  t.slots.refused[slot - 1] = false;
  t.slotsAvailable = true;
  // Tells PrepareWorkingCorpsFile to replace the working file, which still holds the former corps
  // of this slot.
  if (slot == t.activeSlot) t.slotRecreated = true;
  return 0;
}

int CreateUserDisk() {
  TitleState& t = Title();
  if (ConfirmUserDiskStart(t.userDiskPage) != 0) return -1;
  t.userDiskPage = 0;
  for (;;) {
    const int r = CreateCorpsSlotFile(t.userDiskPage);
    if (r == -2) return -1;
    if (r == 0) break;
    // Each new attempt is drawn on the other page, so the screen changes in one step. Clicks on
    // the two pages behave alike.
    t.userDiskPage ^= 1;
  }
  ShowOnPage(t.userDiskPage);
  DrawUserDiskScreen();
  DrawSjisText(113, 174, Str(kStrDiskDone), 13, 14);
  DrawSjisText(113, 222, Str(kStrPleaseClick), 13, 14);
  WaitClickOrCancel();
  return 0;
}

// ---------------------------------------------------------------- stage

int RunTitleMenu() {
  TitleState& t = Title();
  for (;;) {
    ScanSlots();
    DrawTitleScreen();
    TraceStage("title-menu");
    t.shownItem = kTitleItemNone;
    for (;;) {
      WaitForTitleClick();
      if (t.menuItem == kTitleItemCreate) {
        ClearBothPages();
        SetShowPage(0);
        SetRgb(0, {0, 0, 0});
        // The result is not needed: a new corps is already in the slot table and slotsAvailable,
        // from which the menu is redrawn.
        CreateUserDisk();
        ClearBothPages();
        DrawTitleScreen();
        t.shownItem = kTitleItemNone;
        continue;
      }
      // A left click outside the items, or on an unavailable start, ends up here with no item and
      // simply polls again.
      if (t.menuItem == kTitleItemStart && t.slotsAvailable) {
        SetDrawAndShowPage(0);
        if (CheckGameFolder() != 0 || CheckUserFolder() != 0) {
          // Cancelling a prompt breaks out to the outer loop, which scans the slots afresh, as the
          // folder may have changed during the prompt.
          t.menuItem = kTitleItemCancelled;
          break;  // back to the top of the title menu
        }
        return 0;
      }
    }
    t.menuItem = kTitleItemNone;
  }
}

// Makes the working corps file match a slot before the game starts. A working file with a user is
// kept unless its slot was just created anew; one without a user is replaced from a used slot.
// When no slot qualifies, or the copy fails, the active slot and its stored setting stay as they
// are.
void PrepareWorkingCorpsFile() {
  TitleState& t = Title();
  const std::string user = WithSlash(Shell().userDirectory);
  if (TestDirectoryWritable(user) == 1) return;
  GameSettings& g = *Tables().settings();
  const int count = GameWorld().weaponCount;
  UserCorpsHeader& live = LiveCorps();
  if (ReadWorkingCorpsHeader(user, live, count) == 0) g.setupProgress = 1;
  else std::memset(&live, 0, sizeof live);
  int slot = 0;
  if (!CorpsHeaderHasUser(live)) {
    // Counting down leaves the lowest used slot: with 2 and 4 in use the result is 2.
    for (int s = kCorpsSlotCount; s >= 1; --s)
      if (t.slots.Used(s)) slot = s;
  } else if (t.slotRecreated) {
    slot = t.activeSlot;
  }
  if (slot == 0) return;
  if (CopySlotToWorking(user, slot, count, &live) != 0) return;
  g.setupProgress = 1;
  // The setting is written only after the copy succeeded, so it does not name a slot that never
  // reached the working file.
  if (t.activeSlot != slot) {
    t.activeSlot = slot;
    WriteEnvironInt("GameForces", slot);
  }
}

int RunStartUpAndTitle() {
  ResetGameState();
  ResetBackingStore();
  TitleState& t = Title();
  t.Reset();
  // A probe result of 0 is taken as device found. The bits set here switch on MidiPresent and are
  // copied into the settings by SetUpGameTables, so the probes must come first.
  if (WaveDevicePresent() == 0) {
    t.optionBits |= 0x10;
    t.deviceBits |= 4;
  }
  if (MidiDevicePresent() == 0) {
    t.optionBits |= 0x02;
    t.deviceBits |= 1;
  }
  t.deviceBits |= 2;
  SetDefaultPalette16();
  if (SetUpGameTables() != 0) return kSceneEnd;
  TraceStage("tables");
  t.activeSlot = ReadEnvironInt("GameForces", 0);
  if (t.activeSlot < 0 || t.activeSlot > kCorpsSlotCount) t.activeSlot = 0;  // outside input
  // A result booking killed between its two writes leaves the active slot
  // one booking behind the working file: bring it up to date.
  if (const std::string user = WithSlash(Shell().userDirectory); t.activeSlot >= 1 && TestDirectoryWritable(user) != 1)
    WriteWorkingBackToSlot(user, t.activeSlot, 0);
  ClearBothPages();
  SetShowPage(0);
  ShowNoticeFade();
  if (MidiPresent()) PlayBgm(1);
  SetBlackPalette();
  // PlayStaffRoll counts its lines in menuItem and needs it at 0.
  t.menuItem = 0;
  // A skip in either part leaves out all that follows, including the final wait, and leads
  // straight to the title.
  if (PlayOpening() == 0 && PlayStaffRoll() == 0) WaitTitleInput();
  SetBlackPalette();
  if (MidiPresent()) StopBgm();

  t.shownItem = kTitleItemNone;
  ClearBothPages();
  SetDrawAndShowPage(0);
  SetTitlePalette();
  // Before the menu a cancelled folder prompt ends the program's run; the same prompt opened from
  // the start item only goes back to the menu.
  if (CheckGameFolder() != 0) return kSceneEnd;
  FillDrawPage(0);
  if (RunTitleMenu() != 0) return kSceneEnd;
  SetBlackPalette();
  FillDrawPage(0);
  // The catalogue first: the corps files are checked against its length.
  TableBinding& b = Tables();
  // Slots accepted during the menu are judged again with the probed count, so the slot table may
  // differ from what the menu showed. PrepareWorkingCorpsFile then chooses from this newer table.
  ProbeWeaponCatalogue(*b.world);
  ScanSlots();
  PrepareWorkingCorpsFile();

  FillDrawPage(0);
  SetDrawAndShowPage(0);
  SetTitlePalette();
  // Failure ends the run, since the scenes that follow need these tables. The tune is stopped here
  // as well because this path leaves the scene early.
  if (LoadCatalogues(b) != 0) {
    // Name the data file that failed where one did.
    std::string text = LoadResStringUtf8(kStrTitleLoadFailed);
    if (const std::string& bad = b.world->failedDataFile; !bad.empty()) {
      text = LoadResStringUtf8(kStrDataFileUnreadable);
      text.replace(text.find("%s"), 2, bad);
    }
    if (Host* host = CurrentHost()) host->MessageBox(text, "", MessageIcon::Stop, false);
    if (MidiPresent()) StopBgm();
    return kSceneEnd;
  }
  SetBlackPalette();
  return kScenePreparation;
}

void RegisterTitleScene() { RegisterScene(kSceneTitle, [] { return RunStartUpAndTitle(); }); }

}  // namespace dz
