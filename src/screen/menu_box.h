// Menu boxes: a window frame whose rows are click zones from the zone base,
// and the loop that lets the player pick a row by keys or the pointer.
#pragma once

#include "screen/widget_policy.h"

namespace dz {

// Opens a box of n rows (frame height 20 n + 18); the column used (the
// general copy moves a box that would reach column 80 back inside).
int OpenMenuBoxWith(const WidgetPolicy& p, int column, int y, int width, int n);
void MapOpenMenuBox(int column, int y, int width, int n);
int OpenMenuBox(int column, int y, int width, int n);
void CloseMenuBox(int column, int y, int width, int n);

// A box with a heading line and ruled rows (frame height 21 n + 37).
void OpenRuledMenuBox(int column, int y, int width, int n);
void CloseRuledMenuBox(int column, int y, int width, int n);

// Picks one of count rows whose zones start at the base; current is the
// row highlighted on entry (-1 none). The chosen row, or -1 for cancel
// (and, in the general copy, for a link code left pending).
int RunMenuSelectionWith(const WidgetPolicy& p, int current, int count);
int MapRunListSelection(int current, int count);
int RunMenuSelection(int current, int count);

// Follows the pointer for a widget loop: the hover tracker runs only when
// the polled pointer has moved since the last turn, so that a row chosen
// by key stays chosen while the pointer rests elsewhere.
class HoverFollower {
 public:
  int Track(const WidgetPolicy& p, int current, bool sticky = false);

 private:
  bool seen_ = false;
  int x_ = 0, y_ = 0;
};

}  // namespace dz
