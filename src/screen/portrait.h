// The commander's portrait panel on the right edge of the screen: the
// portrait of the player's commander, and a text area under it into which a
// message of up to four lines of 16 bytes is typed character by character
// while the mouth moves.
//
// Two copies share one implementation: the game-side copy (the map-screen
// widgets) ends a message with a pump pass and an immediate repaint; the
// menu-side copy (the general widgets: preparation, corps and link screens)
// leaves the repaint to the pump.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "screen/widget_policy.h"

namespace dz {

struct UserCorpsHeader;

// Panel geometry (text columns, pixel rows).
constexpr int kPortraitSaveColumn = 62;
constexpr int kPortraitSaveWidth = 18;  // columns 62..79
constexpr int kPortraitTop = 162;
constexpr int kPortraitSaveHeight = 237;  // rows 162..398
constexpr int kPortraitPanelX0 = 500, kPortraitPanelX1 = 638;  // white, inclusive
constexpr int kPortraitColumn = 63;
constexpr int kPortraitMouthColumn = 67;
constexpr int kPortraitMouthRow = 202;
constexpr int kPortraitTextColumn = 63;
constexpr int kPortraitTextAreaTop = 294;
constexpr int kPortraitTextAreaWidth = 16;    // columns 63..78
constexpr int kPortraitTextAreaHeight = 80;   // rows 294..373
constexpr int kPortraitFirstTextRow = 296;
constexpr int kPortraitLinePitch = 20;
constexpr int kPortraitMaxLines = 4;
constexpr int kPortraitLineBytes = 16;

// Mouth frames used by the typing.
constexpr int kMouthClosed = 9;  // also the default rest frame
constexpr int kMouthOpen = 4;

struct PortraitState {
  // The live corps header; its weapon type code (byte 62) AND 3 picks the
  // commander each time a picture is drawn. Null: commander 0.
  const UserCorpsHeader* corps = nullptr;
  // Panels opened and not yet closed, and the backing-store top just after
  // each one's save: a close restores only when its panel's save is the
  // top of the stack (not after a scene reset, not under another popup).
  static constexpr int kMaxDepth = 8;
  int openDepth = 0;
  size_t savedTop[kMaxDepth] = {};
  void Reset() { *this = PortraitState{}; }
};
PortraitState& Portrait();

// The commander 0..3 of the live corps.
int PortraitCommander();

// Draws picture n of the weapon and portrait sets at (column, row): up to
// 300 from "shilet" (which serves 1..30 from "babes"), above 300 from
// "shiletf" (n - 300), above 600 from "shiletb" (n - 600), above 900
// nothing (-1). Returns PutPicture's result.
int PutMappedPicture(int column, int row, int n, int mode);

// The lines a message is typed as: at most four of at most 16 bytes; a '|'
// ends a line (and is dropped); a '|' right at the start of a line is
// skipped, so two in a row count as one.
std::vector<std::string> PortraitLines(const char* text);

// Opens the panel (saves the rectangle under it, white panel, the whole
// portrait) and types the text.
void TalkPortraitWith(const WidgetPolicy& p, int restFrame, const char* text);
void TalkPortraitInGame(int restFrame, const char* text);
void TalkPortraitMenu(int restFrame, const char* text);

// Types a message into the open panel; the mouth then shows the rest frame
// (1..9; 9 for 0 or any value outside 1..9). The game-side copy then
// requests a redraw, runs the pump once and repaints at once.
void TypePortraitTextWith(const WidgetPolicy& p, int restFrame, const char* text);
void TypePortraitText(int restFrame, const char* text);
void TypePortraitTextMenu(int restFrame, const char* text);

// Mouth frame f (picture 10 p + 1 + f, copied) at column 67, row 202.
void SetPortraitFrame(int f);
// Frame 1, 20 ms, frame 2, 30 ms, frame 1, 20 ms, frame 9.
void ClosePortraitMouth();
// Restores the screen under the panel, then the short alert pause. Does
// nothing when no panel is open or its save is no longer the top of the
// backing store.
void ClosePortraitBox();

}  // namespace dz
