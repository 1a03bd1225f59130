// The result screen after a game: the ending picture of the outcome, the
// game time, the corps' balance and holdings of funds, materials and fuel,
// then a panel at the right that scrolls in the sortie totals and a page
// for every corps unit that took part (survivors first, then the lost),
// over and over until a key or a click. Then the outcome goes into the
// working corps file and the active slot's file, and the screen leaves
// for the preparation screen.
#pragma once

#include <cstdint>
#include <string>

#include "corps/corps_result.h"
#include "records/army_record.h"
#include "world/weapons.h"
#include "world/world_state.h"

namespace dz {

enum ResultStrings : int {
  kStrResultTitle = 63300,
  kStrResultWonTime = 63301,
  kStrResultLostTime = 63302,
  kStrResultDay = 63303,
  kStrResultHours = 63304,
  kStrResultMinutes = 63305,
  kStrResultBalance = 63306,
  kStrResultHoldings = 63307,
  kStrResultFunds = 63308,
  kStrResultMaterials = 63309,
  kStrResultFuel = 63310,
  kStrResultSortied = 63311,
  kStrResultSurvived = 63312,
  kStrResultDestroyed = 63313,
  kStrResultNumber = 63314,
  kStrResultMembers = 63315,
  kStrResultSlash = 63316,
  kStrResultWipedOut = 63317,
  kStrResultGrade = 63318,
  kStrResultArrow = 63319,
  kStrResultSorties = 63320,
  kStrResultFirstSortie = 63321,
  kStrResultTimes = 63322,
  kStrResultOtherFile = 63323,
  kStrResultNoFile = 63324,
  kStrResultNoWeapon = 63325,
  kStrResultFileRefused = 63328,
  kStrResultUnwritten = 63329,        // the working file could not be written
  kStrResultUnwrittenAdvice = 63330,  // nothing booked; free space or a writable folder
  kStrResultSlotUnwritten = 63331,    // the slot file could not be written
  kStrResultSlotAdvice = 63332,       // booked, copied at the next start; the same advice
};

// What the screen works on; the scene fills it from the bound tables.
struct ResultScreenContext {
  WorldState* world = nullptr;        // units, unit types, weapon records
  UserCorpsHeader* corps = nullptr;   // the live corps header
  ArmyRecord* armies = nullptr;       // the four army records
  int ownArmy = 0;                    // the viewing army, 1 to 4
  uint8_t resultKind = 0;             // 'E' defeat, 'W' victory
  int elapsedHours = 0, minute = 0;   // the game clock at the end
  bool midi = false;                  // a MIDI device is present
  int activeSlot = 0;                 // 1 to 4, 0 none
  std::string dataDirectory, userDirectory;  // each ends with '/'
  FileSystem* files = nullptr;        // the atomic writes (null: the real one)
};

// What the screen did (for its caller and tests).
struct ResultScreenReport {
  ResultReadStatus read = ResultReadStatus::kMissing;
  ResultWriteStatus write = ResultWriteStatus::kWorkingFailed;
  ResultMoney money;
  ResultTotals totals;
  int pagesShown = 0;  // pages scrolled in completely
};

// The whole screen: 0 after the write-back, -1 when the block carried
// neither 'E' nor 'W', the working file was unusable or could not be
// written (the corps file then stays as it was, and the live header and
// army record with it).
int GameResultScreen(ResultScreenContext& c, ResultScreenReport* report = nullptr);

// ---- pieces, also for tests ----

// The three colour sets of the screen.
void SetResultPalette(bool won);
void SetEndingPalette();
void SetLeavingPalette();
// "RQEND1.BMP" (defeat) or "RQEND2.BMP" (victory) of dir, 248 x 200 at 4
// bits a pixel, upright at (16, 16); false (nothing drawn) when the file is
// missing or short.
bool DrawEndingPicture(const std::string& dir, bool won);
// Three lines: one right and down in colour 0, the line in colour 3, one
// left and up in colour 15.
void DrawEtchedFrame(int x0, int y0, int x1, int y1);
// value right-aligned in width columns; nothing when it needs more.
void DrawLongNumberRight(int column, int y, int32_t value, int width, int attr, int colour);
// The totals page and a unit's page, drawn on page 1 (drawing returns to
// page 0). The unit's page shows weapon data last read successfully when
// the record's weapon cannot be read.
void DrawResultTotalsPage(const ResultTotals& t);
void DrawUnitResultPage(ResultScreenContext& c, int record, const UserUnitRecord& r, WeaponRecord& weapon);
// Scrolls n rows of page 1 (from row 201 + done) into the panel of page 0.
void ScrollResultPanel(int done, int n);
// Scrolls the next page in: 1 when all 180 rows are in, 0 when a key with
// a character, Esc or a left click ends the sequence. Ctrl or the right
// button holds the panel, Shift doubles the speed.
int AdvanceResultPage();

}  // namespace dz
