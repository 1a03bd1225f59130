/*
 * Types a message under the commander's picture one character at a time while swapping mouth
 * pictures, then puts the covered screen back. Opening saves the screen rectangle on the shared
 * backing store, notes the stack top, paints the panel and runs the typing loop; closing compares
 * that top before restoring. The open panel count and noted tops live in PortraitState, so panels
 * must be closed in the reverse order of their opening. Typing blocks the caller, since each
 * character waits in place.
 */
#include "screen/portrait.h"

#include <cstdint>

#include "records/corps_file.h"
#include "screen/picture.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "shell/host.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "screen/input_wait.h"
#include "screen/screen_parts.h"

namespace dz {

namespace {

constexpr TextAttr kPortraitTextAttr = 8;  // shadowed, normal font
constexpr int kPortraitTextColour = 15;

int RestOrClosed(int restFrame) {
  return (restFrame >= 1 && restFrame <= 9) ? restFrame : kMouthClosed;
}

// The game-side copy shows the page at once instead of waiting for the
// pump's paced repaint.
void RepaintViewNow() {
  // What goes out is the shown page, not the draw page; without a host or a view nothing is
  // presented.
  Host* host = CurrentHost();
  if (!host || !Shell().viewExists) return;
  PageState& p = Pages();
  host->PresentPage(p.ShownPage().pixels, p.colourTable);
}

}  // namespace

PortraitState& Portrait() { return ScreenPart().portrait; }

int PortraitCommander() {
  const UserCorpsHeader* corps = Portrait().corps;
  // The mask gives 0..3, which keeps the picture numbers built from it inside four blocks of ten.
  return corps ? (corps->weaponType & 3) : 0;
}

int PutMappedPicture(int column, int row, int n, int mode) {
  const char* set = "shilet";
  // The largest range is tested first, so each number loses one base only: 650 becomes picture 50
  // of "shiletb", while 300 itself stays in "shilet".
  if (n > 900) return -1;
  if (n > 600) {
    set = "shiletb";
    n -= 600;
  } else if (n > 300) {
    set = "shiletf";
    n -= 300;
  }
  int16_t c = static_cast<int16_t>(column);
  int16_t r = static_cast<int16_t>(row);
  return PutPicture(c, r, n, set, mode, 0);
}

std::vector<std::string> PortraitLines(const char* text) {
  if (!text) text = "";
  std::vector<std::string> lines;
  const char* p = text;
  for (int line = 0; line < kPortraitMaxLines; ++line) {
    // A line cut at 16 bytes leaves p on the next byte. If that is a '|', this skip swallows it,
    // so a full line followed by '|' gives no blank line.
    if (*p == '|') ++p;
    std::string s;
    bool ended = false;
    while (static_cast<int>(s.size()) < kPortraitLineBytes) {
      const char c = *p;
      if (c == '\0') {
        ended = true;
        break;
      }
      ++p;
      if (c == '|') break;
      s.push_back(c);
    }
    // Pushed before the end test, so null or empty text still yields one empty line.
    lines.push_back(std::move(s));
    if (ended) break;
  }
  return lines;
}

void SetPortraitFrame(int f) {
  // Commander 2 with frame 4 gives picture 25. Frame 0 would be the whole portrait that
  // TalkPortraitWith draws.
  PutMappedPicture(kPortraitMouthColumn, kPortraitMouthRow, 10 * PortraitCommander() + 1 + f,
                   kPictureOpaque);
}

void ClosePortraitMouth() {
  SetPortraitFrame(1);
  WaitMilliseconds(20);
  SetPortraitFrame(2);
  WaitMilliseconds(30);
  SetPortraitFrame(1);
  WaitMilliseconds(20);
  SetPortraitFrame(kMouthClosed);
}

void TypePortraitTextWith(const WidgetPolicy& p, int restFrame, const char* text) {
  FillRectCells(kPortraitTextColumn, kPortraitTextAreaTop, kPortraitTextAreaWidth,
                kPortraitTextAreaHeight, 7, kDrawSet);
  const std::vector<std::string> lines = PortraitLines(text);
  for (size_t line = 0; line < lines.size(); ++line) {
    const std::string& s = lines[line];
    // The rows come to 296, 316, 336 and 356, all inside the area cleared above.
    const int row = kPortraitFirstTextRow + kPortraitLinePitch * static_cast<int>(line);
    int column = kPortraitTextColumn;
    int typed = 0;
    for (size_t i = 0; i < s.size();) {
      const uint8_t b = static_cast<uint8_t>(s[i]);
      // A lead byte without its follower in the line is drawn on its own.
      if (IsSjisLeadByte(b) && i + 1 < s.size()) {
        // The lead byte is the high half: 0x82 then 0xA0 gives 0x82A0. Such a character takes two
        // columns, so 16 bytes fill exactly the 16 text columns.
        const uint16_t code = static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(s[i + 1]));
        DrawCharAtColumn(column, row, code, true, kPortraitTextAttr, kPortraitTextColour);
        column += 2;
        i += 2;
      } else {
        DrawCharAtColumn(column, row, b, false, kPortraitTextAttr, kPortraitTextColour);
        column += 1;
        i += 1;
      }
      // The count is of characters, not bytes, and restarts with each line, so a line begins on
      // the closed mouth.
      SetPortraitFrame((typed++ % 2 == 0) ? kMouthClosed : kMouthOpen);
      AlertPause(2);
      WaitMilliseconds(50);
    }
    ClosePortraitMouth();
  }
  SetPortraitFrame(RestOrClosed(restFrame));
  if (p.map) {
    RequestRedraw();
    PumpMessages(1);
    RepaintViewNow();
  }
}

void TypePortraitText(int restFrame, const char* text) { TypePortraitTextWith(kMapWidgets, restFrame, text); }
void TypePortraitTextMenu(int restFrame, const char* text) {
  TypePortraitTextWith(kGeneralWidgets, restFrame, text);
}

void TalkPortraitWith(const WidgetPolicy& p, int restFrame, const char* text) {
  // The save must come before any painting, because it copies what the draw page holds now.
  SaveScreenRect(kPortraitSaveColumn, kPortraitTop, kPortraitSaveWidth, kPortraitSaveHeight);
  PortraitState& st = Portrait();
  // Read after the save, so it includes it. Panels deeper than kMaxDepth are counted but have no
  // noted top, and closing them skips the comparison.
  if (st.openDepth < PortraitState::kMaxDepth) st.savedTop[st.openDepth] = BackingStore().top;
  ++st.openDepth;
  FillRectPixels(kPortraitPanelX0, kPortraitTop, kPortraitPanelX1 + 1,
                 kPortraitTop + kPortraitSaveHeight, 15, kDrawSet);
  PutMappedPicture(kPortraitColumn, kPortraitTop, 10 * PortraitCommander() + 1, kPictureOpaque);
  TypePortraitTextWith(p, restFrame, text);
}

void TalkPortraitInGame(int restFrame, const char* text) { TalkPortraitWith(kMapWidgets, restFrame, text); }
void TalkPortraitMenu(int restFrame, const char* text) { TalkPortraitWith(kGeneralWidgets, restFrame, text); }

void ClosePortraitBox() {
  PortraitState& st = Portrait();
  if (st.openDepth <= 0) return;
  // The count drops before the comparison, so a panel whose save is no longer on top is forgotten
  // without touching the stack.
  --st.openDepth;
  if (st.openDepth < PortraitState::kMaxDepth && BackingStore().top != st.savedTop[st.openDepth]) return;
  RestoreScreenRect(kPortraitSaveColumn, kPortraitTop, kPortraitSaveWidth, kPortraitSaveHeight);
  AlertPause(2);
}

}  // namespace dz
