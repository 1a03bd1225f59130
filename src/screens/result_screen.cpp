/*
 * Plays the closing sequence of a game and then stores its outcome. GameResultScreen reads the
 * working corps file, draws the fixed left half on page 0 and books the money on copies. Its loop
 * draws one page at a time on page 1, out of sight, and AdvanceResultPage moves it into the right
 * panel through ScrollResultPanel until the player ends the sequence. After that the records are
 * finished and written, and the live header and army record change only once the working file is
 * written. Page 0 must be the draw page again after each page is drawn.
 */
#include "screens/result_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "corps/corps_slots.h"
#include "platform/files.h"
#include "screen/command_routing.h"
#include "screen/input.h"
#include "screen/message_box.h"
#include "screen/picture.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/sound.h"

namespace dz {

namespace {

constexpr int kAttr = kTextBold;
constexpr int kWhite = 15;
// The panel at the right of page 0 and its source on page 1.
constexpr int kPanelColumn = 36, kPanelColumns = 42;
constexpr int kPanelTop = 16, kPanelBottom = 383;  // rows moved up
// The 180 rows scrolled in are 201 to 380 of page 1, inside the rows 200 to 389 that
// FillPanelSource clears, so nothing of the page before comes in with them.
constexpr int kSourceTop = 201;
constexpr int kPageRows = 180;
constexpr int kPageFillTop = 200, kPageFillRows = 190;
// Where the screen writes what went wrong with the files.
constexpr int kMessageColumn = 36, kMessageRow = 50;

constexpr int kEndingWidth = 248, kEndingHeight = 200;
// Two pixels share a byte; 124 is a multiple of four, so the rows of the BMP carry no padding.
constexpr int kEndingRowBytes = kEndingWidth / 2;
constexpr int kEndingBytes = kEndingRowBytes * kEndingHeight;  // 24800

struct Rgb {
  int r, g, b;
};
constexpr Rgb kWonColours[8] = {{6, 5, 3},    {9, 8, 6},    {12, 11, 9}, {15, 14, 12},
                                {10, 9, 7},   {13, 12, 10}, {15, 15, 15}, {7, 7, 7}};
constexpr Rgb kLostColours[8] = {{5, 6, 8},   {7, 8, 10},   {10, 11, 13}, {13, 14, 15},
                                 {12, 13, 15}, {14, 15, 15}, {15, 15, 15}, {7, 7, 7}};
constexpr Rgb kEndingColours[6] = {{11, 0, 8}, {10, 12, 12}, {8, 0, 6}, {8, 10, 10}, {5, 7, 7}, {2, 4, 4}};
constexpr int kLeavingGreys[16] = {0, 13, 0, 13, 0, 13, 0, 9, 11, 9, 4, 15, 0, 10, 6, 15};

// SetPaletteEntry is given green before red, while Rgb and the tables keep r, g, b.
void SetRgb(int entry, const Rgb& c) { SetPaletteEntry(entry, c.g, c.r, c.b); }

const char* Str(int id) { return LoadResString(id).c_str(); }

void SayAtMessageRow(int id) {
  DrawTextAt(kMessageColumn, kMessageRow, Str(id), kTextPlain, kWhite);
  RequestRedraw();
}

// A message that the player must see before the screen goes on.
void SayInBox(int id) { ShowMessageBox(Str(id)); }

void Etched(int x0, int y0, int x1, int y1) { DrawEtchedFrame(x0, y0, x1, y1); }

void DrawResultTable(bool won, int hours, int minute) {
  for (int y : {240, 264, 288, 312, 384}) Etched(16, y, 263, y);
  for (int x : {16, 263}) Etched(x, 240, x, 384);
  for (int x : {80, 172}) Etched(x, 288, x, 384);
  DrawTextAt(12, 244, Str(kStrResultTitle), kAttr, kWhite);
  DrawTextAt(3, 268, Str(won ? kStrResultWonTime : kStrResultLostTime), kAttr, kWhite);
  // Days count from 1: 50 elapsed hours show as day 3, hour 2.
  DrawNumber(16, 268, hours / 24 + 1, 4, kAttr, kWhite);
  DrawTextAt(20, 268, Str(kStrResultDay), kAttr, kWhite);
  DrawNumber(22, 268, hours % 24, 2, kAttr, kWhite);
  DrawTextAt(24, 268, Str(kStrResultHours), kAttr, kWhite);
  DrawNumber(28, 268, minute % 60, 2, kAttr, kWhite);
  DrawTextAt(30, 268, Str(kStrResultMinutes), kAttr, kWhite);
  DrawTextAt(14, 292, Str(kStrResultBalance), kAttr, kWhite);
  DrawTextAt(23, 292, Str(kStrResultHoldings), kAttr, kWhite);
  DrawTextAt(3, 316, Str(kStrResultFunds), kAttr, kWhite);
  DrawTextAt(4, 340, Str(kStrResultMaterials), kAttr, kWhite);
  DrawTextAt(4, 364, Str(kStrResultFuel), kAttr, kWhite);
}

void DrawMoney(const ResultMoney& m) {
  constexpr int kRows[3] = {316, 340, 364};  // funds, materials, fuel
  for (int s = 0; s < 3; ++s) {
    DrawLongNumberRight(22, kRows[s], m.holding[s], 10, kAttr, kWhite);
    DrawLongNumberRight(11, kRows[s], m.balance[s], 10, kAttr, kWhite);
  }
}

void FillPanelSource() { FillRectCells(kPanelColumn, kPageFillTop, kPanelColumns, kPageFillRows, 1, kDrawSet); }

// Draws on page 1 for its lifetime, then on page 0 again.
struct OnPageOne {
  // The destructor goes back to page 0, not to the page set before, so this must not be nested
  // inside other drawing on page 1.
  OnPageOne() { SetDrawPage(1); }
  ~OnPageOne() { SetDrawPage(0); }
};

// The grade letter of an experience value in the result's colour.
void GradeAt(int column, int y, int experience) { DrawGradeLetter(column, y, experience, kWhite); }

}  // namespace

// ---------------------------------------------------------------- pieces

void SetResultPalette(bool won) {
  const Rgb* set = won ? kWonColours : kLostColours;
  // Fills entries 1 to 8 while SetEndingPalette takes 9 to 14, so both sets hold at once and
  // entries 0 and 15 (kWhite) stay as they were.
  for (int i = 0; i < 8; ++i) SetRgb(1 + i, set[i]);
}

void SetEndingPalette() {
  for (int i = 0; i < 6; ++i) SetRgb(9 + i, kEndingColours[i]);
}

void SetLeavingPalette() {
  for (int i = 0; i < 16; ++i) SetPaletteEntry(i, kLeavingGreys[i], kLeavingGreys[i], kLeavingGreys[i]);
}

bool DrawEndingPicture(const std::string& dir, bool won) {
  const std::string path = FindFileNoCase(dir, won ? "RQEND2.BMP" : "RQEND1.BMP");
  std::vector<uint8_t> bmp;
  if (path.empty() || !ReadWholeFile(path, bmp, 1 << 20) || bmp.size() < 54) return false;
  const uint32_t offset = bmp[10] | bmp[11] << 8 | bmp[12] << 16 | static_cast<uint32_t>(bmp[13]) << 24;
  // offset is compared first because the sizes are unsigned: a larger offset would wrap the
  // subtraction round to a huge number and pass. Both tests come before the first pixel, so a
  // refused file leaves the screen as it was.
  if (offset > bmp.size() || bmp.size() - offset < static_cast<size_t>(kEndingBytes)) return false;
  // The rows lie bottom-up in the file.
  for (int row = 0; row < kEndingHeight; ++row) {
    const uint8_t* src = bmp.data() + offset + static_cast<size_t>(row) * kEndingRowBytes;
    const int y = 16 + kEndingHeight - 1 - row;
    for (int i = 0; i < kEndingRowBytes; ++i) {
      // The high half of a byte is the left pixel. Its value is used directly as a palette entry;
      // the colour table in the file is not read, so the picture shows in the screen's current
      // palette.
      PlotPixel(16 + 2 * i, y, src[i] >> 4, kDrawSet);
      PlotPixel(17 + 2 * i, y, src[i] & 15, kDrawSet);
    }
  }
  RequestRedraw();
  return true;
}

void DrawEtchedFrame(int x0, int y0, int x1, int y1) {
  DrawLine(x0 + 1, y0 + 1, x1 + 1, y1 + 1, 0, kDrawSet);
  DrawLine(x0, y0, x1, y1, 3, kDrawSet);
  DrawLine(x0 - 1, y0 - 1, x1 - 1, y1 - 1, 15, kDrawSet);
}

void DrawLongNumberRight(int column, int y, int32_t value, int width, int attr, int colour) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(value));
  // The minus sign takes a column too. With width 10, 1234 gets six leading spaces, while
  // -2147483648 needs 11 columns and is left out.
  if (n <= 0 || n > width) return;
  std::string s(static_cast<size_t>(width - n), ' ');
  s += digits;
  DrawTextAt(column, y, s.c_str(), attr, colour);
}

void DrawResultTotalsPage(const ResultTotals& t) {
  OnPageOne page;
  FillPanelSource();
  const int rows[3] = {250, 280, 310};
  const int ids[3] = {kStrResultSortied, kStrResultSurvived, kStrResultDestroyed};
  const int counts[3] = {t.sortied, t.survived, t.destroyed};
  for (int i = 0; i < 3; ++i) {
    DrawTextAt(45, rows[i], Str(ids[i]), kAttr, kWhite);
    DrawWideNumber(57, rows[i], counts[i], 2, kAttr, kWhite);
  }
}

void DrawUnitResultPage(ResultScreenContext& c, int record, const UserUnitRecord& r, WeaponRecord& weapon) {
  WorldState& w = *c.world;
  const bool survived = FateOfRecord(r, w.units) == ResultFate::kSurvived;
  // The record's own unit, also when destroyed: its experience at the end.
  const UnitRecord* u = UnitOfRecord(r, w.units);
  // Reading into a local first keeps the last good weapon when the read fails. The failure message
  // is written before OnPageOne, so it lands on the visible page 0, inside the panel, and moves up
  // with the next scroll.
  WeaponRecord read{};
  if (PeekWeaponRecord(w, r.weaponId.get(), read) == 0) weapon = read;
  else SayAtMessageRow(kStrResultNoWeapon);

  OnPageOne page;
  FillPanelSource();
  for (int y : {205, 225, 275, 299}) Etched(292, y, 620, y);
  for (int x : {292, 620}) Etched(x, 205, x, 378);
  Etched(292, 378, 620, 378);

  DrawTextAt(38, 207, Str(kStrResultNumber), kAttr, kWhite);
  DrawWideNumber(42, 207, record + 1, 3, kAttr, kWhite);
  DrawTextN(52, 207, reinterpret_cast<const char*>(r.name), 16, kAttr | kTextAsTyped, kWhite);
  if (weapon.silhouetteLarge.get() != 0) {
    int16_t column = 37, row = 227;
    PutPicture(column, row, weapon.silhouetteLarge.get() + 149, "shiletf", kPictureMasked, 0);
  }
  DrawBoxOutline(303, 278, 320, 295, kWhite, kDrawSet);
  if (weapon.typeIndex < kUnitTypeCount) DrawUnitTypeIcon(38, 279, w.unitTypes.rows[weapon.typeIndex].icon, kWhite);
  DrawTextN(41, 279, reinterpret_cast<const char*>(weapon.name), 24, kAttr, kWhite);

  DrawTextAt(38, 304, Str(kStrResultMembers), kAttr, kWhite);
  if (survived && u) DrawWideNumber(50, 304, u->members, 2, kAttr, kWhite);
  else DrawTextAt(50, 304, Str(kStrResultWipedOut), kAttr, 2);
  DrawTextAt(54, 304, Str(kStrResultSlash), kAttr, kWhite);
  DrawWideNumber(56, 304, weapon.members, 2, kAttr, kWhite);

  DrawTextAt(38, 328, Str(kStrResultGrade), kAttr, kWhite);
  const int before = r.experience, after = u ? u->experience : r.experience;
  // A grade letter covers 50 points of experience. 120 to 140 stays in step 2 and shows one
  // letter; 140 to 160 goes from step 2 to 3 and shows both with the arrow. Without a unit, after
  // equals before and one letter is drawn.
  if (before / 50 == after / 50) {
    GradeAt(54, 328, after);
  } else {
    GradeAt(52, 328, before);
    DrawTextAt(54, 328, Str(kStrResultArrow), kAttr, kWhite);
    GradeAt(56, 328, after);
  }

  DrawTextAt(38, 352, Str(kStrResultSorties), kAttr, kWhite);
  if (r.sorties == 0) {
    DrawTextAt(52, 352, Str(kStrResultFirstSortie), kAttr, kWhite);
  } else {
    // The game just played is added for display: a stored 3 shows as 4.
    DrawWideNumber(50, 352, r.sorties + 1, 3, kAttr, kWhite);
    DrawTextAt(56, 352, Str(kStrResultTimes), kAttr, kWhite);
  }
}

void ScrollResultPanel(int done, int n) {
  if (n <= 0) return;
  SetDrawPage(0);
  // The old rows must move up before the new ones are copied in, or the copy would overwrite rows
  // not yet moved. The new rows end at row 378 whatever n is, so steps of 2 and 4 join without a
  // gap: with done = 10 and n = 2, rows 211 and 212 of page 1 land on 377 and 378.
  MoveColumnBlock(kPanelColumn, kPanelTop + n, kPanelColumn, kPanelTop, kPanelColumns, kPanelBottom - kPanelTop + 1 - n,
                  0);
  CopyVramBlock(BlockAddress(kPanelColumn, kSourceTop + done), BlockAddress(kPanelColumn, 379 - n), kPanelColumns,
                n, 1, 0);
  RequestRedraw();
}

int AdvanceResultPage() {
  int done = 0;
  for (;;) {
    const ScanKeyCode key = ReadKey();
    int x = 0, y = 0;
    const int buttons = ReadMouse(x, y);
    // Tested before the hold, so a key or a left click still ends the sequence while the panel is
    // held, even partway through a page.
    if ((key & 0xFF) != 0 || (buttons & 1)) return 0;
    const int mods = ReadModifierKeys();
    if ((mods & kModCtrl) || (buttons & 2)) continue;
    // done is below 180 here, so n is at least 1. The cap keeps a double step inside the page: at
    // 178 with Shift, n is 2, not 4.
    const int n = std::min((mods & kModShift) ? 4 : 2, kPageRows - done);
    ScrollResultPanel(done, n);
    done += n;
    if (done >= kPageRows) {
      RequestRedraw();
      RunPumpPass(1);
      return 1;
    }
  }
}

// ---------------------------------------------------------------- the screen

int GameResultScreen(ResultScreenContext& c, ResultScreenReport* report) {
  ResultScreenReport local;
  ResultScreenReport& rep = report ? *report : local;
  bool won = false;
  if (c.resultKind == 'W') won = true;
  else if (c.resultKind != 'E') return -1;
  if (!c.world || !c.corps || !c.armies) return -1;
  WorldState& w = *c.world;

  SetDrawAndShowPage(0);
  UserCorpsFile file;
  rep.read = ResultReadStatus::kMissing;
  // The player may put the right file back between the attempts.
  for (int attempt = 0; attempt < 7 && rep.read == ResultReadStatus::kMissing; ++attempt) {
    rep.read = ReadResultCorps(c.userDirectory, *c.corps, file, w.weaponCount);
    if (rep.read == ResultReadStatus::kMissing) {
      SayAtMessageRow(kStrResultNoFile);
      RunPumpPass(1);
    }
  }
  if (rep.read != ResultReadStatus::kOk) {
    SayInBox(rep.read == ResultReadStatus::kOtherCorps ? kStrResultOtherFile
             : rep.read == ResultReadStatus::kMissing  ? kStrResultNoFile
                                                       : kStrResultFileRefused);
    return -1;
  }

  if (c.midi) RestartBgm(won ? 2 : 3);

  FillDrawPage(0);
  SetResultPalette(won);
  DrawFrameBox(1, 8, 31, 200, 1);
  DrawEndingPicture(c.dataDirectory, won);
  SetEndingPalette();
  DrawFrameBox(1, 232, 31, 144, 1);
  DrawResultTable(won, c.elapsedHours, c.minute);

  // The money is booked on copies: the live header and the army record
  // take it only once the file holds it.
  const int army = c.ownArmy >= 1 && c.ownArmy <= kArmyCount ? c.ownArmy : 0;
  UserCorpsHeader header = *c.corps;
  ArmyRecord booked{};
  if (army) {
    booked = c.armies[army - 1];
  } else {
    // No army to book from: the corps keeps its stocks.
    booked.funds = header.funds.get();
    booked.fuel = header.fuel.get();
    booked.materials = header.materials.get();
  }
  rep.money = BookResultMoney(booked, header, won);
  DrawMoney(rep.money);

  DrawFrameBox(35, 8, 42, 368, 1);
  SetDrawPage(1);
  FillDrawPage(0);
  SetDrawPage(0);
  RequestRedraw();

  rep.totals = CountResultTotals(file.units, w.units);
  WeaponRecord weapon{};
  bool going = true;
  while (going) {
    DrawResultTotalsPage(rep.totals);
    going = AdvanceResultPage() == 1;
    rep.pagesShown += going ? 1 : 0;
    // Each round shows the totals, then scans the same records twice, once for each fate; a record
    // with neither fate is skipped. If both scans find nothing, the totals page simply repeats.
    for (ResultFate pass : {ResultFate::kSurvived, ResultFate::kDestroyed}) {
      for (int i = 0; i < kUserUnitCount && going; ++i) {
        if (FateOfRecord(file.units[i], w.units) != pass) continue;
        DrawUnitResultPage(c, i, file.units[i], weapon);
        going = AdvanceResultPage() == 1;
        rep.pagesShown += going ? 1 : 0;
      }
    }
  }

  // The unit pages compare the records as read with the units at the end of the game, so the
  // records are finished only after the last page. header then takes over what the file is about
  // to hold.
  FinishResultRecords(file, header, w.units);
  header = file.header;
  FileSystem real;
  rep.write = WriteResultCorps(c.userDirectory, file, c.activeSlot, c.files ? *c.files : real);
  // One box, kept until a click: what failed, the cause, what became of the
  // result and what to do.
  if (rep.write == ResultWriteStatus::kWorkingFailed) {
    ShowCorpsWriteFailure(kStrResultUnwritten, kStrResultUnwrittenAdvice);
    return -1;
  }
  *c.corps = header;
  // Reached also when only the slot file failed: the working file already holds the booking, so
  // the live data must follow it, and the screen still returns 0.
  if (army) c.armies[army - 1] = booked;
  if (rep.write == ResultWriteStatus::kSlotFailed) ShowCorpsWriteFailure(kStrResultSlotUnwritten, kStrResultSlotAdvice);

  RunPumpPass(1);
  MenuRouting().ActiveScreenKind = kScreenKindSetup;
  MenuRouting().MenuCommandPending = 0;
  FillDrawPage(0);
  SetLeavingPalette();
  return 0;
}

}  // namespace dz
