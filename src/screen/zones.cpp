/*
 * Keeps one table of clickable rectangles, finds the one under a point and marks it by XOR.
 * Callers write and fill entries by absolute index, but hit tests and highlights count from
 * ClickZoneBase, so a found zone holds good only while the base stays the same. Hover tracking
 * works on the pointer of the last poll. The policy functions at the end pick the poll order, link
 * service and leave alert of a widget copy.
 */
#include "records/game_settings.h"
#include "screen/zones.h"

#include "screen/raster.h"
#include "shell/link_iface.h"
#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/screen_parts.h"
#include "shell/link_iface.h"

namespace dz {

void ClickZoneState::Reset() {
  for (ClickZone& z : ClickZoneTable) z = ClickZone{-1, -1, -1, -1};
  ClickZoneBase = 0;
  ZoneHighlightColour = 7;
}

ClickZoneState& ClickZones() { return ScreenPart().zones; }

void SetClickZone(int i, int x0, int y0, int x1, int y1) {
  if (i < 0 || i >= kClickZoneCount) return;
  ClickZones().ClickZoneTable[i] = ClickZone{static_cast<int16_t>(x0), static_cast<int16_t>(y0),
                                             static_cast<int16_t>(x1), static_cast<int16_t>(y1)};
}

void ClearClickZones(int n) {
  if (n < 0) n = 0;
  // Only x0 needs clearing, since the hit test stops at -1 and the drawing functions skip it; the
  // other corners keep their old values.
  for (int i = n; i < kClickZoneCount; ++i) ClickZones().ClickZoneTable[i].x0 = -1;
}

namespace {

// An x0 of 1064 stands for 40 with no highlight. Rule out -1 first: it has the 1024 bit set too
// and would come out as -1025.
int RealX0(int x0) { return (x0 & kZoneNoHighlight) ? x0 - kZoneNoHighlight : x0; }

int HitTest(int x, int y, bool inclusive) {
  const ClickZoneState& s = ClickZones();
  const int base = s.ClickZoneBase;
  if (base < 0) return -1;
  for (int i = base; i < kClickZoneCount; ++i) {
    const ClickZone& z = s.ClickZoneTable[i];
    // The first unused entry ends the search, so zones must follow the base without a gap; where
    // two overlap, the lower index wins.
    if (z.x0 == -1) break;
    const int x0 = RealX0(z.x0);
    const bool in = inclusive ? (x >= x0 && x <= z.x1 && y >= z.y0 && y <= z.y1)
                              : (x >= x0 && x < z.x1 && y >= z.y0 && y < z.y1);
    if (in) return i - base;
  }
  return -1;
}

void Toggle(int i) {
  const ClickZoneState& s = ClickZones();
  if (i < 0) return;
  const int n = s.ClickZoneBase + i;
  if (n < 0 || n >= kClickZoneCount) return;
  const ClickZone& z = s.ClickZoneTable[n];
  if (z.x0 & kZoneNoHighlight) return;
  if (z.x0 < 0) return;  // an unused entry has no rectangle
  // XOR undoes itself: a second call with the same rectangle and colour brings the pixels back, so
  // changing either while a zone is lit leaves a trace.
  FillRectPixels(z.x0, z.y0, z.x1, z.y1, s.ZoneHighlightColour, kDrawXor);
}

void Fill(int i, int colour, int mode) {
  if (i < 0 || i >= kClickZoneCount) return;
  const ClickZone& z = ClickZones().ClickZoneTable[i];
  if (z.x0 < 0) return;
  FillRectPixels(RealX0(z.x0), z.y0, z.x1, z.y1, colour, mode);
}

}  // namespace

int HitTestZones(int x, int y) { return HitTest(x, y, false); }
int MapHitTestZones(int x, int y) { return HitTest(x, y, true); }
int HitTestZonesWith(const WidgetPolicy& p, int x, int y) { return HitTest(x, y, p.inclusiveHit); }

void ToggleZoneHighlight(int i) { Toggle(i); }
void MapToggleZoneHighlight(int i) { Toggle(i); }

void HighlightZoneChecked(int i) {
  if (i < 0) return;
  const ClickZoneState& s = ClickZones();
  const int n = s.ClickZoneBase + i;
  if (n < 0 || n >= kClickZoneCount) return;
  const ClickZone& z = s.ClickZoneTable[n];
  if (z.x0 < 0 || z.y0 < 0) return;
  Toggle(i);
}

void FillZone(int i, int colour, int mode) { Fill(i, colour, mode); }
void MapFillZone(int i, int colour, int mode) { Fill(i, colour, mode); }

int TrackZoneHoverWith(const WidgetPolicy& p, int current, bool sticky) {
  const HostPoint pt = Input().polledPointer;
  int found = HitTestZonesWith(p, pt.x, pt.y);
  if (sticky && found < 0) return current;
  if (found != current) {
    // The caller must pass the zone that is lit now, or -1. Naming an unlit one would light it
    // here instead of putting it out.
    if (current != -1) Toggle(current);
    if (found != -1) Toggle(found);
  }
  return found;
}

int TrackZoneHover(int current) { return TrackZoneHoverWith(kGeneralWidgets, current, false); }
int MapTrackZoneHover(int current) { return TrackZoneHoverWith(kMapWidgets, current, false); }
int TrackZoneHoverSticky(int current) { return TrackZoneHoverWith(kGeneralWidgets, current, true); }
int MapTrackZoneHoverSticky(int current) { return TrackZoneHoverWith(kMapWidgets, current, true); }

bool ZoneInUse(int zone) {
  const ClickZoneState& s = ClickZones();
  const int n = s.ClickZoneBase + zone;
  if (zone < 0 || n < 0 || n >= kClickZoneCount) return false;
  return s.ClickZoneTable[n].x0 >= 0 && s.ClickZoneTable[n].y0 >= 0;
}

// ---------------------------------------------------------------- policy

int PollWidgetInput(const WidgetPolicy& p) { return p.keysFirst ? PollInputKeysFirst() : PollInput(); }

bool ServeLinkWhileIdle(const WidgetPolicy& p) {
  if (!p.serveLink || LinkMode() == 0) return false;
  LinkSession& link = Link();
  // A code that arrives is handled at once; one its handler leaves
  // pending ends the widget's loop.
  if (!link.LinkCodePending()) link.PollLinkCodes();
  if (!link.LinkCodePending()) return false;
  // Reached only with a code pending, either from before or from the poll above.
  link.HandleLinkCode(1);
  return link.LinkCodePending();
}

void WidgetLeaveAlert(const WidgetPolicy& p, bool cancelled) {
  if (p.alertOnLeave) AlertPause(cancelled ? 1 : 0);
}

}  // namespace dz
