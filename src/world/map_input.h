// The game-side input polls and waits: one ScanKeyCode per poll from the
// pointer, the buttons and the key queue; timed waits built on them; the two
// waits of the play screen that run the game tick while the player does
// nothing; the pointer over the map turned into a hex and a pointer shape;
// and dragging the view frame on the overview map.
//
// Poll results: 0x1C00 a left click (or Return), -1 a right click (or Esc in
// the polls that say so), another key's code, 0 nothing.
#pragma once

#include <cstdint>
#include <functional>

#include "shell/host.h"

namespace dz {

constexpr int kPollLeftClick = 0x1C00;
constexpr int kPollRightClick = -1;

// Click zones of the play screen that this unit knows by number.
constexpr int kZoneMapArea = 11;
constexpr int kZoneOverview = 12;
// Pointer shape while dragging over the overview.
constexpr int kCursorOverview = 10;

// Overview box of the view frame drag (inclusive).
constexpr int kOverviewLeft = 503, kOverviewTop = 25, kOverviewRight = 629, kOverviewBottom = 151;

// PlayStateFlags bits used here.
constexpr uint8_t kPlayWorldHeld = 0x41;      // 0x01 | 0x40
constexpr uint8_t kPlaySightChanged = 0x04;
constexpr uint8_t kPlayFocusActed = 0x08;
constexpr uint8_t kPlayViewerOpenFlag = 0x10;

struct MapInputState {
  HostPoint polledPointer{};       // PolledPointerPosition
  int cachedCursorKind = 0;        // CachedCursorKind
  uint16_t idlePollCountdown = 0;  // IdlePollCountdown (attacks add 100)
  int inputWakeFlag = 0;           // raised by the menu-command router

  void Reset() { *this = MapInputState{}; }
};
MapInputState& MapInput();

// What a game tick reports back to the map waits.
struct GameTickResult {
  bool servedFocusUnit = false;  // the tick served the unit being followed
};

// Connections to other subsystems. Unset hooks fall back to standard-game
// behaviour: no tick, no link, zones by geometry (map area 11 is x < 496 and
// y >= 21, overview 12 is the overview box), no zone highlights.
struct MapInputHooks {
  std::function<GameTickResult()> gameTick;     // the engine's tick
  std::function<bool()> linkGame;               // a two-player game runs
  std::function<int()> localRecordNumber;       // 2 on the replaying machine
  std::function<void()> serveDefeatNotices;     // link: defeat notices
  std::function<void()> takeGameFrames;         // link: frames waiting
  std::function<void()> sendTurnSignal;         // link: held world
  std::function<int(int x, int y)> zoneAt;      // click zone relative to the base, -1
  std::function<bool(int zone)> zoneInUse;      // the zone's entry is in use
  std::function<void(int zone)> toggleZoneHighlight;
  // Set-up link codes served by WaitClickServingLink.
  std::function<bool()> linkCodePending;
  std::function<void()> handleLinkCode;         // handles the pending code (busy)
  std::function<void()> pollLinkCodes;

  void Reset() { *this = MapInputHooks{}; }
};
MapInputHooks& MapInputHook();

// GameSettings bytes read here (0 while no record is bound).
int GameSettingsByte(int offset);

// ---------------------------------------------------------------------------
// Polls and flushes

int PollInput();
int PollInputKeysFirst();
void WaitButtonsReleased();
void FlushInput();

// ---------------------------------------------------------------------------
// Timed waits

int WaitClickOrTimeout(int n);
int WaitClickOrTimeoutPlain(int n);
void WaitMessagePause(int n);
int WaitClickServingLink(int n);
void AlertPause(int kind);
int IsAbortChordHeld();
int CompareBytes(const void* a, const void* b, int n);

// ---------------------------------------------------------------------------
// Map screen

int WaitMapInput(int& zone);
int WaitMapInputOrEvent();
int TrackMapZoneHover(int oldZone);
void UpdateMapCursor();
void SetCursorKindCached(int kind);
void MapHighlightZoneChecked(int i);
// The hex under the polled pointer into the cursor hex; the pointer shape.
int ClassifyMapPointer();
// A left press on the overview map: drags the view frame; the map is
// redrawn at the new origin when the button is released inside the box.
// Returns 1 when a drag happened, 0 when the poll showed no press there.
int DragOverviewFrame();
void DrawOverviewFrame(int column, int row);

}  // namespace dz
