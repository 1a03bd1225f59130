// The two copies of the game's own widgets: the map-screen copy (the game
// screen with the map) and the general copy (preparation, corps, file and
// link screens). Each widget is written once and takes one of these.
#pragma once

#include <cstdint>

namespace dz {

struct WidgetPolicy {
  bool map;                 // the map-screen copy
  bool inclusiveHit;        // click zones contain their far edges
  uint16_t shadowDither;    // window shadow pattern, all four planes
  bool keysFirst;           // the input poll reads the keys before the mouse
  bool serveLink;           // serves the two-player link while idle
  bool alertOnLeave;        // AlertPause 1 on cancel, 0 on a choice
  int upArrowString;        // titled list window arrows
  int downArrowString;
  int confirmLabelString;   // the confirm box's button
};

inline constexpr WidgetPolicy kMapWidgets{true, true, 0x55AA, false, false, false, 2330, 2331, 10006};
inline constexpr WidgetPolicy kGeneralWidgets{false, false, 0xCC33, true, true, true, 2832, 2833, 11280};

// The poll of a copy (PollInput or PollInputKeysFirst).
int PollWidgetInput(const WidgetPolicy& p);
// One idle turn of the link service of the general copy: polls or handles
// the set-up link codes in a link game; true when a code stays pending.
bool ServeLinkWhileIdle(const WidgetPolicy& p);
// AlertPause on leaving a general widget (nothing for the map copy).
void WidgetLeaveAlert(const WidgetPolicy& p, bool cancelled);

}  // namespace dz
