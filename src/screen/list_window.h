// List windows: a white frame with a black list area, up and down arrows
// and a scroll bar with its thumb on the left, one click zone per visible
// row; the navigation loop and the thumb drag.
#pragma once

#include "screen/widget_policy.h"

namespace dz {

// Zones from the base: 0 scroll bar (never highlighted), 1 up arrow,
// 2 down arrow, 3 + k visible row k.
constexpr int kListZoneBar = 0;
constexpr int kListZoneUp = 1;
constexpr int kListZoneDown = 2;
constexpr int kListZoneFirstRow = 3;

// Navigation results besides zone numbers.
constexpr int kListCancel = -1;
constexpr int kListPageUp = -2;
constexpr int kListPageDown = -3;

void OpenListBox(int column, int y, int width, int n);         // plain, general
void OpenTitledListBoxWith(const WidgetPolicy& p, int column, int y, int width, int n);
void OpenTitledListBox(int column, int y, int width, int n);
void MapOpenTitledListBox(int column, int y, int width, int n);
void CloseListBox(int column, int y, int width, int n);
void CloseTitledListBox(int column, int y, int width, int n);

// Draws or removes (XOR colour 6) the thumb in zone (absolute index).
void DrawScrollThumb(int first, int total, int visible, int zone);

int RunPagedListNavWith(const WidgetPolicy& p, int current);
int RunPagedListNav(int current);
int MapRunPagedListNav(int current);

// zone counted from the base; the new first entry, or -1.
int DragScrollThumbWith(const WidgetPolicy& p, int first, int total, int visible, int zone);
int DragScrollThumb(int first, int total, int visible, int zone);
int MapDragScrollThumb(int first, int total, int visible, int zone);

}  // namespace dz
