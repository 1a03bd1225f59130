/*
 * Draws short texts in framed boxes over the page. The one-line boxes all go through ShowOneLine,
 * which saves, draws, waits and restores before it returns, with a constant layout choosing the
 * row, text attribute and kind of wait. ConfirmBoxWith also blocks, polling until it gets an
 * answer. The multi-line box stays up after its call returns, so its line count is kept in the
 * screen part's state, one count for each side, and the close works out the rectangle from that
 * count.
 */
#include "screen/message_box.h"

#include <cstring>
#include <string>

#include "screen/input.h"
#include "screen/picture.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/window_frame.h"
#include "shell/res_strings.h"
#include "screen/input_wait.h"
#include "screen/screen_parts.h"

namespace dz {

namespace {

// ---------------------------------------------------------------- one line

enum class WaitKind { ClickOrTimeout, ClickOrTimeoutPlain, MessagePause };

struct OneLineLayout {
  int row;
  TextAttr attr;
  WaitKind wait;
};

void ShowOneLine(const OneLineLayout& layout, const char* text, int frameColour, int textColour,
                 int waitValue) {
  if (!text) text = "";
  const int length = static_cast<int>(std::strlen(text));
  // Centres the box by text length: 10 bytes give column 33, a box of 14 columns (33 to 46) and
  // text from column 35.
  const int column = 38 - length / 2;
  // The save must come before the frame is drawn and use the same rectangle as the restore below.
  // DrawFrameBox covers length + 4 columns and 7 + 22 = 29 rows, so 30 rows hold it.
  SaveScreenRect(column, layout.row, length + 4, 30);
  DrawFrameBox(column, layout.row, length + 2, 7, frameColour);
  DrawTextAt(column + 2, layout.row + 5, text, layout.attr, textColour);
  AlertPause(1);
  switch (layout.wait) {
    case WaitKind::ClickOrTimeout: WaitClickOrTimeout(waitValue); break;
    case WaitKind::ClickOrTimeoutPlain: WaitClickOrTimeoutPlain(waitValue); break;
    case WaitKind::MessagePause: WaitMessagePause(waitValue); break;
  }
  RestoreScreenRect(column, layout.row, length + 4, 30);
}

constexpr OneLineLayout kLowMap{370, 9, WaitKind::ClickOrTimeout};
constexpr OneLineLayout kBoxMap{160, 10, WaitKind::MessagePause};
constexpr OneLineLayout kLowGeneral{370, 9, WaitKind::ClickOrTimeoutPlain};
constexpr OneLineLayout kBoxGeneral{160, 10, WaitKind::ClickOrTimeoutPlain};

// ---------------------------------------------------------------- multi line

MultiLineState& MultiLine() { return ScreenPart().multiLine; }

// Takes one line from text at pos: up to 40 bytes, ending at a '|' (skipped)
// or at the end of the text; reports whether the end was reached.
bool ScanLine(const char* text, size_t& pos, std::string* line) {
  const size_t length = std::strlen(text);
  int taken = 0;
  // A line that fills up stops before the next byte is looked at, so a '|' or the end of the text
  // right after byte 40 yields one more, empty line.
  while (taken < kMultiLineWidthBytes) {
    if (pos >= length) return true;
    if (text[pos] == '|') {
      ++pos;
      return false;
    }
    if (line) line->push_back(text[pos]);
    ++pos;
    ++taken;
  }
  return false;
}

// Returns a reference, so the open and the close write the stored count through it.
int& KeptLines(const WidgetPolicy& p) { return p.map ? MultiLine().mapLines : MultiLine().generalLines; }

}  // namespace

void MapShowMessageLow(const char* text, int frameColour, int textColour) {
  ShowOneLine(kLowMap, text, frameColour, textColour, 10);
}
void MapShowMessageBox(const char* text) { ShowOneLine(kBoxMap, text, 2, 15, 4); }
void MapShowAlertBox(const char* text) { ShowOneLine(kBoxMap, text, 4, 15, 4); }
void ShowMessageLow(const char* text, int frameColour, int textColour) {
  ShowOneLine(kLowGeneral, text, frameColour, textColour, 10);
}
void ShowMessageBox(const char* text) { ShowOneLine(kBoxGeneral, text, 2, 15, 3); }
void ShowMessageBoxTimed(const char* text, int halfSeconds, int frameColour) {
  ShowOneLine(kBoxGeneral, text, frameColour, 15, halfSeconds);
}

int MapShowMessageBox(int stringId) {
  // The temporary string lives until the whole call ends, so its characters stay valid through the
  // wait.
  MapShowMessageBox(LoadResString(stringId).c_str());
  return 0;
}

// ---------------------------------------------------------------- confirm

int ConfirmBoxWith(const WidgetPolicy& p, const char* text, int column, int y) {
  if (!text) text = "";
  int length = static_cast<int>(std::strlen(text));
  // The clamped length sets the width of both the frame and the restore: a 3-byte text still gets
  // 8 + 3 = 11 columns, enough for the button, which ends 51 pixels in.
  if (length > 40) length = 40;
  if (length < 8) length = 8;
  if (p.map) SetCursorKindCached(11);
  DrawWindowFrameWith(p, column, y, length + 3, 62);
  DrawTextAt(column + 1, y + 8, text, 9, 15);
  const int bx = 8 * column;
  DrawBoxOutline(bx + 15, y + 27, bx + 51, y + 48, 15, kDrawSet);
  DrawTextAt(column + 2, y + 30, LoadResString(p.confirmLabelString).c_str(), 10, 15);
  // A button still held from before the box opened is let go first, so that it does not count as
  // the answer.
  WaitButtonsReleased();
  if (p.map) FlushInput();

  auto overButton = [&] {
    const HostPoint pt = Input().polledPointer;
    // The hit area is the inside of the outline, one pixel in on each side, and matches the
    // rectangle inverted below.
    return pt.x >= bx + 16 && pt.x <= bx + 50 && pt.y >= y + 28 && pt.y <= y + 47;
  };
  bool lit = false;
  int result = -1;
  for (;;) {
    const int code = PollWidgetInput(p);
    if (code == 0) {
      const bool over = overButton();
      // XOR undoes itself when repeated, so the fill runs only when the pointer enters or leaves;
      // filling on each turn would make the button flicker.
      if (over != lit) {
        FillRectPixels(bx + 16, y + 28, bx + 50, y + 47, 7, kDrawXor);
        lit = over;
      }
      continue;
    }
    const int high = (code >> 8) & 0xFF;
    // Both ends of the high byte cancel; a code of -1, for instance, shifts to 255.
    if (high == 255 || high == 0) {
      result = -1;
      break;
    }
    // High byte 28 confirms only with the pointer over the button. Elsewhere it is ignored like
    // the remaining codes, and the loop goes on.
    if (high == 28 && overButton()) {
      result = 0;
      break;
    }
  }
  RestoreScreenRect(column, y, length + 3, 62);
  return result;
}

int MapConfirmBox(const char* text, int column, int y) { return ConfirmBoxWith(kMapWidgets, text, column, y); }
int ConfirmBox(const char* text, int column, int y) { return ConfirmBoxWith(kGeneralWidgets, text, column, y); }

// ---------------------------------------------------------------- multi line

int CountMultiLineLines(const char* text) {
  if (!text) text = "";
  size_t pos = 0;
  int n = 0;
  for (;;) {
    ++n;
    // Counting stops at 11, and text beyond that is not shown. An empty text counts as 1 line, and
    // "A|" as 2, the second empty.
    if (ScanLine(text, pos, nullptr) || n > 10) break;
  }
  return n;
}

void ShowMultiLineBoxWith(const WidgetPolicy& p, const char* text) {
  if (!text) text = "";
  const int n = CountMultiLineLines(text);
  KeptLines(p) = n;
  // Two lines give a height of 56, with text at rows 106 and 126. The close repeats this
  // rectangle, so the two must change together.
  DrawWindowFrameWith(p, 20, 100, 43, 20 * n + 16);
  size_t pos = 0;
  bool ended = false;
  for (int j = 0; j < n; ++j) {
    std::string line;
    if (!ended) ended = ScanLine(text, pos, &line);
    if (line.empty()) continue;
    const int row = 106 + 20 * j;
    if (line.back() == '^') {
      line.pop_back();
      if (p.map) MapDrawCentredText(21, row, 40, line.c_str(), 9, 15);
      else DrawCentredLabel(21, row, 40, line.c_str(), 9, 15, 0);
    } else {
      DrawTextN(21, row, line.c_str(), static_cast<int>(line.size()), 9, 15);
    }
  }
}

void CloseMultiLineBoxWith(const WidgetPolicy& p) {
  const int n = KeptLines(p);
  // A close with no box open, or a second close, does nothing, because the count is set to zero
  // after the restore.
  if (n <= 0) return;
  RestoreScreenRect(20, 100, 43, 20 * n + 16);
  KeptLines(p) = 0;
}

void MapShowMultiLineBox(const char* text) { ShowMultiLineBoxWith(kMapWidgets, text); }
void MapCloseMultiLineBox() { CloseMultiLineBoxWith(kMapWidgets); }
void ShowMultiLineBox(const char* text) { ShowMultiLineBoxWith(kGeneralWidgets, text); }
void CloseMultiLineBox() { CloseMultiLineBoxWith(kGeneralWidgets); }

}  // namespace dz
