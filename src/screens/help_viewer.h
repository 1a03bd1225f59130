// The two help viewers: a framed window over the current screen showing one
// page of 15 lines of a help text at a time, two arrow buttons to turn the
// pages, Esc or a right click to close. One design serves both screens;
// HelpViewerSide picks the input poll, the hover and hit test, the message
// box and what follows a page turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "screen/widget_policy.h"
#include "shell/file_access.h"

namespace dz {

constexpr int kHelpLineBytes = 60;
constexpr int kHelpPageLines = 15;
// Enough of a help file for its last page: 9 pages of lines of at most 60
// bytes and their CR LF.
constexpr size_t kHelpReadBytes = 9 * kHelpPageLines * (kHelpLineBytes + 2) + 64;

constexpr int kHelpStrMissing = 10011;
constexpr int kHelpStrCaption = 63600;

// The window and its buttons (page pixels).
constexpr int kHelpButtonX0 = 438;  // back; forward 24 to the right
constexpr int kHelpButtonY0 = 322;
constexpr int kHelpButtonStep = 24;
constexpr int kHelpTextColumn = 16;
constexpr int kHelpTextTop = 36;
constexpr int kHelpLineStep = 19;
// The window shows this many single-byte columns of a line from
// kHelpTextColumn; the rest of a longer line is not drawn.
constexpr int kHelpWindowTextBytes = 50;

struct HelpViewerSide {
  const WidgetPolicy* widgets;
  const char* fileName;
  int lastPage;
};
inline constexpr HelpViewerSide kGameHelp{&kMapWidgets, "rq_game.hlp", 8};
inline constexpr HelpViewerSide kMenuHelp{&kGeneralWidgets, "rq_menu.hlp", 7};

// One line of a help text from pos: the line's bytes (the CR LF that ends
// it not kept) and the position of the next line. A line holds at most 60
// bytes; a CR LF ends it when its CR lies within those 60 bytes, and a line
// cut at 60 bytes never splits a two-byte character (its lead byte begins
// the next line). At the end of the text the line is empty and pos stays.
size_t TakeHelpLine(const uint8_t* text, size_t size, size_t pos, std::string& line);
// The 15 lines of page (from 0); lines past the end of the text are empty.
void HelpPageLines(const uint8_t* text, size_t size, int page, std::string lines[kHelpPageLines]);

// Draws page of the open help file into the window: 0, or -1 when a read
// fails.
int DrawHelpPage(FileHandle file, int page);
// The page buttons: both insides cleared, the back triangle unless page is
// 0, the forward one unless it is the last page, the lit button XORed.
void DrawHelpButtons(int page, int lastPage, int highlighted);

// The window with page 0 and its buttons over the page (the caller saves
// and restores what lies under it), the page buttons' zones from the base.
void DrawHelpWindow(FileHandle file, int lastPage);
// A page turn: the buttons again, the text area cleared, the page drawn.
void TurnHelpPage(FileHandle file, int page, int lastPage, int highlighted);

void ShowHelpViewer(const HelpViewerSide& side);
void ShowGameHelp();  // rq_game.hlp with the map-screen routines
void ShowMenuHelp();  // rq_menu.hlp with the general routines

}  // namespace dz
