// Click zones: one shared table of 64 page rectangles that the screens and
// widgets write, hit-test from a base index and highlight by XOR.
#pragma once

#include <cstdint>

#include "screen/widget_policy.h"

namespace dz {

constexpr int kClickZoneCount = 64;
constexpr int kZoneNoHighlight = 1024;  // added to x0: hit, never highlighted

struct ClickZone {
  int16_t x0, y0, x1, y1;
};

struct ClickZoneState {
  ClickZone ClickZoneTable[kClickZoneCount];
  int16_t ClickZoneBase = 0;
  int ZoneHighlightColour = 7;
  ClickZoneState() { Reset(); }
  void Reset();
};
ClickZoneState& ClickZones();

void SetClickZone(int i, int x0, int y0, int x1, int y1);
void ClearClickZones(int n);

// The zone (counted from the base) containing (x, y), or -1.
int HitTestZones(int x, int y);      // half-open
int MapHitTestZones(int x, int y);   // far edges included
int HitTestZonesWith(const WidgetPolicy& p, int x, int y);

// XOR of zone base + i in ZoneHighlightColour (both copies draw alike).
void ToggleZoneHighlight(int i);
void MapToggleZoneHighlight(int i);
// The same, only for a zone in use (x0 and y0 not negative).
void HighlightZoneChecked(int i);

// Fills entry i (absolute) in colour with a DrawMode.
void FillZone(int i, int colour, int mode);
void MapFillZone(int i, int colour, int mode);

// Moves the highlight to the zone under the polled pointer; the new zone.
int TrackZoneHover(int current);
int MapTrackZoneHover(int current);
// The same, but over no zone the current zone stays.
int TrackZoneHoverSticky(int current);
int MapTrackZoneHoverSticky(int current);
int TrackZoneHoverWith(const WidgetPolicy& p, int current, bool sticky);

// Whether zone (counted from the base) is in use: x0 and y0 not negative.
bool ZoneInUse(int zone);

}  // namespace dz
