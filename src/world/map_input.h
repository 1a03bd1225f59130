// The map screen's input: the two waits of the play screen that run the
// game tick while the player does nothing; the pointer over the map turned
// into a hex and a pointer shape; and dragging the view frame on the
// overview map. The general polls and timed waits are in screen/input_wait.h.
#pragma once

#include <cstdint>
#include "screen/input_wait.h"
#include "shell/host.h"

namespace dz {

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
  uint16_t idlePollCountdown = 0;  // IdlePollCountdown (attacks add 100)

  void Reset() { *this = MapInputState{}; }
};
MapInputState& MapInput();

// What a game tick reports back to the map waits.
struct GameTickResult {
  bool servedFocusUnit = false;  // the tick served the unit being followed
};

// What the map screen's waits ask of the layers above: the engine's game
// tick. The default runs no tick.
class WorldUpcalls {
 public:
  virtual ~WorldUpcalls() = default;
  virtual GameTickResult GameTick() { return {}; }
  // Whether GameTick runs the world (the waits then sleep only until the
  // step timer is due).
  virtual bool RunsGameTick() { return false; }

  // The hex-picking prompt of the preparation screen: its pointer-shape
  // tracking (false: the prompt's own, HexUnderMouse over the map and 10
  // over the overview), 1 + the index of the unit standing at a hex (else
  // 0), the help key, and whether the country step is still done.
  virtual bool TrackPickPointerShape(int& /*shape*/) { return false; }
  virtual int FindUnitAtHex(int /*x*/, int /*y*/) { return 0; }
  virtual void OpenMenuHelp() {}
  virtual bool CountryStepDone() { return true; }
  // The in-game scroll's 350 ms repeat limiter: true when a repeat is
  // accepted.
  virtual bool AcceptScrollRepeat() { return true; }
  // What SetDayNightPalette picks from: a monochrome display, night.
  virtual bool MonochromeDisplay() { return false; }
  virtual bool NightColours() { return false; }
};
WorldUpcalls& WorldUp();
// Installs upcalls (nullptr restores the defaults). Not owned.
void SetWorldUpcalls(WorldUpcalls* upcalls);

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
// What a release outside the box does is the screen's: the game screen puts
// the view back where it was, the preparation screen counts it as inside.
enum class OverviewRelease { kOutsideRestores, kCountsInside };
int DragOverviewFrameWith(OverviewRelease release);
int DragOverviewFrame();           // the game screen's
int DragOverviewViewportSetup();  // the preparation screen's
void DrawOverviewFrame(int column, int row);

}  // namespace dz
