// Message boxes drawn into the page: one-line boxes that close by
// themselves after a time or on a key or click, a confirm box with one
// button, and a box of several lines. Each saves the screen under it and
// restores it when it closes. Texts are Shift-JIS, zero-terminated.
#pragma once

#include "screen/widget_policy.h"

namespace dz {

// One-line boxes.
void MapShowMessageLow(const char* text, int frameColour, int textColour);
void MapShowMessageBox(const char* text);
void MapShowAlertBox(const char* text);
void ShowMessageLow(const char* text, int frameColour, int textColour);
void ShowMessageBox(const char* text);
void ShowMessageBoxTimed(const char* text, int halfSeconds, int frameColour);
// MapShowMessageBox with a string-table text; returns 0.
int MapShowMessageBox(int stringId);

// Confirm box at (column, y): 0 when the player confirms (Return or a left
// click over the button), -1 for Esc or the right button.
int ConfirmBoxWith(const WidgetPolicy& p, const char* text, int column, int y);
int MapConfirmBox(const char* text, int column, int y);
int ConfirmBox(const char* text, int column, int y);

// Multi-line box: lines split at '|', at the end and after 40 bytes; at most
// 11; a line ending in '^' is centred. Opens and returns; the close restores
// the screen under the box its copy opened last.
constexpr int kMultiLineMaxLines = 11;
constexpr int kMultiLineWidthBytes = 40;
void ShowMultiLineBoxWith(const WidgetPolicy& p, const char* text);
void CloseMultiLineBoxWith(const WidgetPolicy& p);
void MapShowMultiLineBox(const char* text);
void MapCloseMultiLineBox();
void ShowMultiLineBox(const char* text);
void CloseMultiLineBox();

// The number of lines a multi-line box gives text (1 to 11).
int CountMultiLineLines(const char* text);

// Lines shown by the multi-line boxes, per side.
struct MultiLineState {
  int mapLines = 0;
  int generalLines = 0;
};

}  // namespace dz
