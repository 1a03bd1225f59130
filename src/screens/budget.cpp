/*
 * Lets the player turn corps funds into materials and fuel, and shows a corps information window.
 * The budget loop works on a copy of the corps header: each menu row opens a digit field, the
 * confirmed value moves stock and funds in the copy, and both figures are redrawn. The live header
 * is handed over once, after the menu is left and when something changed. The field loop keeps its
 * digits until a value within the maximum is confirmed or the edit is given up with -1.
 */
#include "screens/budget.h"

#include <algorithm>
#include <cstring>

#include "corps/corps_edit.h"
#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/menu_box.h"
#include "screen/message_box.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/zones.h"
#include "shell/pages.h"
#include "shell/res_strings.h"
#include "shell/wait_scope.h"

namespace dz {

namespace {

enum : int {
  kStrNoUserData = 11355,
  kStrInfoBox = 11356,
  kStrStamp = 11357,
  kStrWaiting = 11358,
  kStrNone = 11359,
  kStrFunds = 11360,
  kStrArmyFirst = 11362,
  kStrMaterials = 11366,
  kStrFuel = 11367,
};

constexpr int kBoxColumn = 20, kBoxTop = 150, kBoxWidth = 26, kBoxRows = 2;
constexpr int kFigureColumn = 30, kFigurePlaces = 7;
// The six-digit field ends where the seven-place figure does: 32 + 2 * 6 and 30 + 2 * 7 both give
// column 44, so wiping the figure also clears the ground for the field.
constexpr int kFieldColumn = 32, kFieldDigits = 6;
constexpr int kRowTop[kBoxRows] = {180, 201};
constexpr int kZoneRaise = 6;

void DrawFigure(int y, int32_t value, int colour) {
  FillRectCells(kFigureColumn, y - 1, 2 * kFigurePlaces, 18, 1, kDrawSet);
  DrawWideNumberLong(kFigureColumn, y, value, kFigurePlaces, kTextPlain, colour);
  RequestRedraw();
}

void DrawDigits(int column, int row, const DigitField& f, int colour) {
  for (int i = 0; i < f.count; ++i) {
    FillRectCells(column + 2 * i, row - 1, 2, 18, 0, kDrawSet);
    DrawWideNumber(column + 2 * i, row, f.d[i], 1, kTextPlain, colour);
  }
  RequestRedraw();
}

// The digit under the pointer, or -1.
int DigitAt(int column, int row, const DigitField& f) {
  // Columns are 8 pixels wide and a digit takes two of them. With column 32 the field starts at
  // pixel 256, so a pointer at x 300 gives 44 / 16 = digit 2, counted from the left.
  const HostPoint p = Input().polledPointer;
  if (p.y < row || p.y >= row + 17) return -1;
  const int dx = p.x - 8 * column;
  if (dx < 0 || dx >= 16 * f.count) return -1;
  return dx / 16;
}

// Zero is a valid digit, so the caller has to test for >= 0 and not for non-zero.
int TypedDigit(int code) {
  if ((code & 0xFF00) == kKeyOther && (code & 0xFF) >= '0' && (code & 0xFF) <= '9') return (code & 0xFF) - '0';
  switch (code) {
    case kKeyPad0: return 0;
    case kKeyPad1: return 1;
    case kKeyPad2: return 2;
    case kKeyPad3: return 3;
    case kKeyPad4: return 4;
    case kKeyPad5: return 5;
    case kKeyPad6: return 6;
    case kKeyPad7: return 7;
    case kKeyPad8: return 8;
    case kKeyPad9: return 9;
    default: return -1;
  }
}

}  // namespace

int32_t EditNumberField(int column, int row, int32_t value, int digits, int32_t maximum) {
  // The press that chose the row must be let go first, or the loop below could read it as a click
  // on or beside a digit.
  WaitButtonsReleased();
  DigitField f = DigitField::Of(value, digits);
  // A value above the maximum may stand in the field while it is being edited; colour 2 marks it,
  // and confirming is refused until it fits.
  auto redraw = [&] { DrawDigits(column, row, f, f.Value() > maximum ? 2 : 15); };
  redraw();
  WaitScope scope;
  for (;;) {
    const int code = PollInputKeysFirst();
    if (code == 0) continue;
    AlertPause(2);
    const int over = DigitAt(column, row, f);
    const int typed = TypedDigit(code);
    if (typed >= 0) {
      f.Type(typed);
    } else if (code == kKeyDelete) {
      f.Delete();
    } else if (code == kPollLeftClick) {
      // A left click on a digit raises it and one beside the digits confirms. The right button
      // mirrors this: it lowers a digit, or leaves with -1.
      if (over >= 0) {
        f.Raise(over);
      } else if (f.Value() <= maximum) {
        return f.Value();
      } else {
        AlertPause(1);
        continue;
      }
    } else if (code == kPollRightClick || code == kKeyEsc) {
      if (over < 0) return -1;
      f.Lower(over);
    } else {
      continue;
    }
    redraw();
  }
}

void RunBudgetScreen(SetupContext& c) {
  UserCorpsHeader& live = c.Corps();
  // All edits go to this copy, so the live header stays unchanged until the commit at the end.
  UserCorpsHeader h = live;
  OpenRuledMenuBox(kBoxColumn, kBoxTop, kBoxWidth, kBoxRows);
  DrawTextAt(22, 156, LoadResString(kStrFunds).c_str(), kTextBold, 15);
  DrawFigure(156, h.funds.get(), 15);
  i32le* stocks[kBoxRows] = {&h.materials, &h.fuel};
  const int labels[kBoxRows] = {kStrMaterials, kStrFuel};
  for (int k = 0; k < kBoxRows; ++k) {
    DrawTextAt(21, kRowTop[k], LoadResString(labels[k]).c_str(), kTextBold, 15);
    DrawFigure(kRowTop[k], stocks[k]->get(), 15);
  }
  bool changed = false;
  int current = -1;
  for (;;) {
    const int k = RunMenuSelection(current, kBoxRows);
    if (k < 0 || k >= kBoxRows) break;
    HighlightZoneChecked(k);  // the row is redrawn while its field is edited
    current = -1;
    FillRectCells(kFigureColumn, kRowTop[k] - 1, 2 * kFigurePlaces, 18, 1, kDrawSet);
    const int32_t now = stocks[k]->get();
    int32_t value;
    {
      const int16_t was = ClickZones().ClickZoneBase;
      ClickZones().ClickZoneBase = static_cast<int16_t>(was + kZoneRaise);
      // The maximum is worked out anew for each edit from the copy's present funds, so what the
      // first row spent already limits the second.
      value = EditNumberField(kFieldColumn, kRowTop[k], now, kFieldDigits, BudgetMaximum(now, h.funds.get()));
      ClickZones().ClickZoneBase = was;
    }
    // A cancelled edit comes back as -1 and is skipped. The flag stays set once any stock has
    // moved, whatever later edits do.
    if (value >= 0 && RaiseStock(*stocks[k], h.funds, value)) changed = true;
    DrawFigure(156, h.funds.get(), 15);
    DrawFigure(kRowTop[k], stocks[k]->get(), 15);
  }
  if (changed) {
    const CorpsCheck k = CommitCorpsChange(c.userDirectory, live, h, -1, nullptr, c.world->weaponCount);
    if (k != CorpsCheck::kOk) ShowMessageBox(LoadResString(CorpsCheckMessage(k)).c_str());
  }
  CloseRuledMenuBox(kBoxColumn, kBoxTop, kBoxWidth, kBoxRows);
  WaitButtonsReleased();
}

void ShowUserCorpsInfo(SetupContext& c, int slot, const uint8_t* peerName) {
  if (c.Flags() == 0) {
    ShowMessageBox(LoadResString(kStrNoUserData).c_str());
    return;
  }
  const UserCorpsHeader& h = c.Corps();
  ShowMultiLineBox(LoadResString(kStrInfoBox).c_str());
  auto line = [](int i) { return 128 + 20 * i; };
  DrawTextN(34, line(0), reinterpret_cast<const char*>(h.corpsName), 16, kTextAsTyped, 15);
  DrawTextN(34, line(1), reinterpret_cast<const char*>(h.userName), 16, kTextAsTyped, 15);
  // Each run of '0' of the pattern takes the next stamp byte, zero-padded.
  std::string stamp = LoadResString(kStrStamp);
  int field = 0;
  for (size_t i = 0; i < stamp.size() && field < 5;) {
    if (stamp[i] != '0') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < stamp.size() && stamp[end] == '0') ++end;
    // The byte is cut to two digits and written from the right end of the run: 7 in a run of two
    // zeros gives 07, and 123 gives 23.
    int v = h.creationStamp[field++] % 100;
    for (size_t j = end; j-- > i;) {
      stamp[j] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    // Going on from the end of the run keeps freshly written zeros, such as the one in 07, from
    // being taken for pattern.
    i = end;
  }
  DrawTextAt(35, line(2), stamp.c_str(), kTextPlain, 15);
  DrawTextN(34, line(3), reinterpret_cast<const char*>(h.weaponTypeName), 16, kTextPlain, 15);
  if (h.sortieArmy == 0) {
    DrawTextAt(34, line(4), LoadResString(kStrWaiting).c_str(), kTextPlain, 15);
  } else {
    DrawTextN(34, line(4), reinterpret_cast<const char*>(h.sortieMapName), 16, kTextPlain, 15);
    // Armies 1 to 4 have consecutive names, so army 2 reads string 11363. A higher number shows
    // the map name alone.
    if (h.sortieArmy <= 4) DrawTextAt(50, line(4), LoadResString(kStrArmyFirst + h.sortieArmy - 1).c_str(), kTextPlain, 15);
  }
  if (peerName && peerName[0]) DrawTextN(34, line(5), reinterpret_cast<const char*>(peerName), 16, kTextAsTyped, 15);
  else DrawTextAt(34, line(5), LoadResString(kStrNone).c_str(), kTextPlain, 15);
  FillRectPixels(8 * 39 - 3, 246, 8 * 41 + 2, 265, 15, kDrawSet);
  // The second rectangle is two pixels smaller on each side, which leaves the first as a frame
  // around the digit.
  FillRectPixels(8 * 39 - 1, 248, 8 * 41, 263, 0, kDrawSet);
  DrawWideNumber(39, 248, std::clamp(slot, 0, 9), 1, kTextPlain, 15);
  RequestRedraw();
  WaitClickOrTimeoutPlain(20);
  CloseMultiLineBox();
}

}  // namespace dz
