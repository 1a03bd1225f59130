/*
 * Shows a help text one page at a time in a window over the current screen, with two buttons to
 * turn the pages. ShowHelpViewer opens the file, saves the screen area, draws page 0 and polls
 * input until a right-click code, then restores the area and closes the file. No page offsets are
 * kept: each page drawn reads the file again from its start and splits it into lines up to the
 * wanted page. Only the page number and the lit button carry over from one turn to the next.
 */
#include "screens/help_viewer.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/message_box.h"
#include "screen/picture.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/zones.h"
#include "shell/pages.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"
#include "shell/wait_scope.h"

namespace dz {

namespace {

constexpr uint8_t kCr = 0x0D, kLf = 0x0A;
constexpr int kWindowColumn = 15, kWindowY = 30, kWindowColumns = 52, kWindowRows = 320;
constexpr int kTriangleTop = 323, kTriangleBottom = 339, kTriangleTipY = 331;

int ButtonX(int i) { return kHelpButtonX0 + kHelpButtonStep * i; }

// A filled triangle: lines from its point to every pixel of its base column.
void DrawTriangle(int tipX, int baseX) {
  for (int y = kTriangleTop; y <= kTriangleBottom; ++y) DrawLine(tipX, kTriangleTipY, baseX, y, 15, kDrawSet);
}
void DrawBackTriangle() { DrawTriangle(ButtonX(0) + 3, ButtonX(0) + 16); }
void DrawForwardTriangle() { DrawTriangle(ButtonX(1) + 16, ButtonX(1) + 3); }
// The fill stays inside the outline, which DrawHelpWindow draws one pixel further out, so the
// outline need not be drawn again at a page turn.
void ClearButton(int i) { FillRectPixels(ButtonX(i), kHelpButtonY0, ButtonX(i) + 18, kHelpButtonY0 + 18, 1, kDrawSet); }

// The first bytes of the open file, as many as its last page can need.
bool ReadHelpText(FileHandle file, std::vector<uint8_t>& text) {
  if (FileSeek(file, 0, 0) != 0) return false;
  const size_t n = std::min<size_t>(FileSize(file), kHelpReadBytes);
  text.resize(n);
  // An empty file counts as read and gives a blank page.
  return n == 0 || ReadFileExact(file, text.data(), static_cast<uint32_t>(n)) == 0;
}

// The part of a line that fits the window; a two-byte character across its
// edge is left out whole.
std::string FitHelpWindow(const std::string& line) {
  size_t n = 0;
  while (n < line.size()) {
    const size_t width = IsSjisLeadByte(static_cast<uint8_t>(line[n])) && n + 1 < line.size() ? 2 : 1;
    // With 49 bytes taken, a two-byte character would make 51, over the 50 that fit, so the line
    // is cut at 49.
    if (n + width > static_cast<size_t>(kHelpWindowTextBytes)) break;
    n += width;
  }
  return line.substr(0, n);
}

}  // namespace

size_t TakeHelpLine(const uint8_t* text, size_t size, size_t pos, std::string& line) {
  line.clear();
  size_t i = pos;
  while (i < size) {
    const size_t taken = i - pos;
    // The CR must come before byte 60. After exactly 60 bytes of text the line is cut first, and
    // the next call starts at the CR LF and gives an empty line.
    if (text[i] == kCr && i + 1 < size && text[i + 1] == kLf && taken < static_cast<size_t>(kHelpLineBytes))
      return i + 2;
    if (taken == static_cast<size_t>(kHelpLineBytes)) break;
    // A lead byte in the last place would leave its trail byte behind:
    // the character begins the next line.
    if (IsSjisLeadByte(text[i]) && i + 1 < size && text[i + 1] != kCr) {
      if (taken + 2 > static_cast<size_t>(kHelpLineBytes)) break;
      line.push_back(static_cast<char>(text[i]));
      line.push_back(static_cast<char>(text[i + 1]));
      i += 2;
      continue;
    }
    // A lead byte at the end of the text or right before a CR is taken as a single byte, so the CR
    // is still seen as a line end.
    line.push_back(static_cast<char>(text[i]));
    ++i;
  }
  return i;
}

void HelpPageLines(const uint8_t* text, size_t size, int page, std::string lines[kHelpPageLines]) {
  size_t pos = 0;
  std::string skipped;
  // Lines vary in length, so a page is found by splitting all lines before it: page 2 skips 30.
  for (int k = 0; k < kHelpPageLines * page && pos < size; ++k) pos = TakeHelpLine(text, size, pos, skipped);
  // Runs on past the end of the text, since TakeHelpLine clears each string it is given.
  for (int k = 0; k < kHelpPageLines; ++k) pos = TakeHelpLine(text, size, pos, lines[k]);
}

// Only adds text: the caller must have cleared the area, or the old page shows through.
int DrawHelpPage(FileHandle file, int page) {
  std::vector<uint8_t> text;
  if (!ReadHelpText(file, text)) return -1;
  std::string lines[kHelpPageLines];
  HelpPageLines(text.data(), text.size(), page, lines);
  for (int k = 0; k < kHelpPageLines; ++k)
    if (!lines[k].empty())
      DrawTextAt(kHelpTextColumn, kHelpTextTop + kHelpLineStep * k, FitHelpWindow(lines[k]).c_str(), kTextBoldShadow, 15);
  RequestRedraw();
  return 0;
}

void DrawHelpButtons(int page, int lastPage, int highlighted) {
  ClearButton(0);
  ClearButton(1);
  if (page > 0) DrawBackTriangle();
  if (page < lastPage) DrawForwardTriangle();
  // The highlight is a toggle, so it must follow the clearing and the triangles; over a button
  // still lit it would put the light out.
  if (highlighted == 0 || highlighted == 1) ToggleZoneHighlight(highlighted);
  RequestRedraw();
}

void DrawHelpWindow(FileHandle file, int lastPage) {
  DrawFrameBox(kWindowColumn, kWindowY, 50, 298, 1);
  const int base = ClickZones().ClickZoneBase;
  ClearClickZones(base);
  for (int i = 0; i < 2; ++i) {
    const int x = ButtonX(i);
    SetClickZone(base + i, x, kHelpButtonY0, x + 18, kHelpButtonY0 + 18);
    DrawBoxOutline(x - 1, kHelpButtonY0 - 1, x + 19, kHelpButtonY0 + 19, 15, kDrawSet);
  }
  DrawBackTriangle();
  if (lastPage > 0) DrawForwardTriangle();
  DrawTextAt(30, kHelpButtonY0, LoadResString(kHelpStrCaption).c_str(), 10, 15);
  DrawHelpPage(file, 0);
  // Page 0 has nothing before it, so the back button ends up empty.
  ClearButton(0);
  RequestRedraw();
}

void TurnHelpPage(FileHandle file, int page, int lastPage, int highlighted) {
  DrawHelpButtons(page, lastPage, highlighted);
  // Text columns are 8 pixels wide: x runs from 128 to 528.
  FillRectPixels(8 * kHelpTextColumn, 34, 8 * (kHelpTextColumn + kHelpWindowTextBytes), 321, 1, kDrawSet);
  DrawHelpPage(file, page);
}

void ShowHelpViewer(const HelpViewerSide& side) {
  const WidgetPolicy& p = *side.widgets;
  const FileHandle file = FileOpen(WithTrailingSlash(Shell().dataDirectory) + side.fileName, kFileRead | kFileDataMode);
  if (file == kInvalidFileHandle) {
    const std::string text = LoadResString(kHelpStrMissing);
    if (p.map)
      MapShowMessageBox(text.c_str());
    else
      ShowMessageBox(text.c_str());
    return;
  }
  // Nothing is saved until the file is open, so the return above has nothing to restore.
  SaveScreenRect(kWindowColumn, kWindowY, kWindowColumns, kWindowRows);
  DrawHelpWindow(file, side.lastPage);
  int page = 0, highlighted = -1;
  {
    WaitScope scope;
    for (;;) {
      const int code = PollWidgetInput(p);
      if (code == kPollRightClick) break;
      if (code == 0) {
        highlighted = TrackZoneHoverWith(p, highlighted, true);
        continue;
      }
      const HostPoint at = Input().polledPointer;
      const int zone = HitTestZonesWith(p, at.x, at.y);
      if (zone != 0 && zone != 1) continue;
      // The button under the pointer decides, lit or not yet: a click that
      // came before any hover report lights it first.
      if (zone != highlighted) highlighted = TrackZoneHoverWith(p, highlighted, true);
      // At either end the page number stays put and the same page is drawn again.
      page = highlighted == 0 ? std::max(page - 1, 0) : std::min(page + 1, side.lastPage);
      TurnHelpPage(file, page, side.lastPage, highlighted);
      if (p.map)
        FlushInput();
      else
        WaitButtonsReleased();
    }
  }
  // Takes the same rectangle as the save. It covers the buttons too, so a lit one need not be
  // toggled off first.
  RestoreScreenRect(kWindowColumn, kWindowY, kWindowColumns, kWindowRows);
  RequestRedraw();
  FileClose(file);
}

void ShowGameHelp() { ShowHelpViewer(kGameHelp); }
void ShowMenuHelp() { ShowHelpViewer(kMenuHelp); }

}  // namespace dz
