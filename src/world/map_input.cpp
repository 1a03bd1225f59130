#include "world/map_input.h"

#include <algorithm>

#include "records/game_settings.h"
#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/zones.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "shell/view.h"
#include "shell/wait_scope.h"
#include "world/mapview.h"
#include "world/renderer.h"
#include "world/world_parts.h"

namespace dz {

MapInputState& MapInput() { return WorldPart().mapInput; }

WorldUpcalls& WorldUp() {
  WorldParts& p = WorldPart();
  return p.upcalls ? *p.upcalls : p.defaultUpcalls;
}

void SetWorldUpcalls(WorldUpcalls* upcalls) { WorldPart().upcalls = upcalls; }

// ---------------------------------------------------------------------------
// Map screen

namespace {

int PointerButtons() { return PollPointerButtons(); }

int ButtonsToCode(int b) {
  if (b & 1) return kPollLeftClick;
  if (b & 2) return kPollRightClick;
  return 0;
}

// The click zone under the pointer (relative to the base), or -1.
int ZoneAt(int x, int y) { return MapHitTestZones(x, y); }

bool LinkGame() { return Link().IsLinkGame(); }

// What the rounds of the map waits act on: the step timer while the world
// may run; only events while no tick can run (no world, the world held by
// the command panel or by D, or the replaying machine of a link game, whose
// rounds act on the partner's frames: their arrival wakes the pump, and
// while they wait the passes do not sleep, so that the round that takes
// them comes at once).
WaitWork MapWaitWork() {
  if (LinkGame() && Link().LocalRecordNumber() == 2)
    return Link().GameFramesWaiting() ? WaitWork::Now : WaitWork::Events;
  if (!WorldUp().RunsGameTick()) return WaitWork::Events;
  if ((TheMapView().PlayFlags() & kPlayWorldHeld) || (ReadModifierKeys() & kModD)) return WaitWork::Events;
  return WaitWork::StepTimer;
}

}  // namespace

void MapHighlightZoneChecked(int i) {
  if (i < 0 || !ZoneInUse(i)) return;
  MapToggleZoneHighlight(i);
}

int TrackMapZoneHover(int oldZone) {
  const HostPoint p = Input().polledPointer;
  int zone = ZoneAt(p.x, p.y);
  if (zone >= 0 && zone <= 10) zone = -1;
  if (zone != oldZone) {
    MapHighlightZoneChecked(oldZone);
    MapHighlightZoneChecked(zone);
  }
  return zone;
}

int ClassifyMapPointer() {
  const HostPoint p = Input().polledPointer;
  return ClassifyPointerToCursor(p.x, p.y, false);
}

int HexUnderMouse() {
  const HostPoint p = Input().polledPointer;
  return HexUnderMouseAt(p.x, p.y);
}

void UpdateMapCursor() {
  const HostPoint p = Input().polledPointer;
  const int zone = ZoneAt(p.x, p.y);
  int kind = 0;
  if (zone == kZoneMapArea)
    kind = ClassifyMapPointer();
  else if (zone == kZoneOverview)
    kind = kCursorOverview;
  SetCursorKindCached(kind);
}

namespace {

// One round of idle work. Returns true when a tick ran, and its result.
bool IdleWork(uint16_t reload, GameTickResult& result) {
  MapInputState& s = MapInput();
  LinkSession& link = Link();
  if (link.LocalRecordNumber() == 2) {
    if (LinkGame())
      for (int i = 0; i < 3; ++i) link.TakeGameFrames();
    return false;
  }
  if (s.idlePollCountdown > 0) {
    --s.idlePollCountdown;
    return false;
  }
  if (TheMapView().PlayFlags() & kPlayWorldHeld) {
    if (LinkGame()) link.SendTurnSignal();
    return false;
  }
  if (ReadModifierKeys() & kModD) return false;
  MapView& v = TheMapView();
  const int16_t ox = v.wantedX, oy = v.wantedY;
  result = WorldUp().GameTick();
  if ((GameSettingsByte(offsetof(GameSettings, displayOptions)) & kDisplayViewFixed) &&
      (v.wantedX != ox || v.wantedY != oy || v.shownX != ox || v.shownY != oy)) {
    v.wantedX = ox;
    v.wantedY = oy;
    ScrollMapViewInGame();
  }
  s.idlePollCountdown = static_cast<uint16_t>(s.idlePollCountdown + reload);
  return true;
}

int TakeWake() {
  int& wake = InputWakeFlag();
  if (!wake) return 0;
  wake = 0;
  return 1;
}

}  // namespace

int WaitMapInput(int& zone) {
  MapInputState& s = MapInput();
  s.idlePollCountdown = 3;
  UpdateMapCursor();
  InputWakeFlag() = 0;
  WaitScope scope(&MapWaitWork);
  for (;;) {
    if (LinkGame()) Link().ServeDefeatNotices();
    const HostPoint before = Input().polledPointer;
    const int buttons = PointerButtons();
    if (TakeWake()) return 0;
    if (Input().polledPointer.x != before.x || Input().polledPointer.y != before.y)
      zone = TrackMapZoneHover(zone);
    UpdateMapCursor();
    if (const int code = ButtonsToCode(buttons)) return code;
    if (const ScanKeyCode key = ReadKey()) return key;
    GameTickResult tick;
    IdleWork(3, tick);
  }
}

int WaitMapInputOrEvent() {
  MapInputState& s = MapInput();
  s.idlePollCountdown = 10;
  UpdateMapCursor();
  InputWakeFlag() = 0;
  WaitScope scope(&MapWaitWork);
  for (;;) {
    if (LinkGame()) Link().ServeDefeatNotices();
    const HostPoint before = Input().polledPointer;
    const int buttons = PointerButtons();
    if (TakeWake()) return 0;
    if (Input().polledPointer.x != before.x || Input().polledPointer.y != before.y) {
      // The move is answered first; a click that came with it (a long wait
      // between two polls can hold the move, the press and the release) is
      // the next poll's, not lost.
      RelatchMouseButtons(buttons);
      return 0;
    }
    UpdateMapCursor();
    if (const int code = ButtonsToCode(buttons)) return code;
    if (const ScanKeyCode key = ReadKey()) return key;
    GameTickResult tick;
    if (IdleWork(10, tick) && tick.servedFocusUnit) {
      TheMapView().PlayFlags() |= kPlayFocusActed;
      return 0;
    }
    const uint8_t flags = TheMapView().PlayFlags();
    if ((flags & kPlaySightChanged) && !(flags & kPlayViewerOpenFlag)) return 0;
  }
}

void DrawOverviewFrame(int column, int row) {
  DrawOverviewFrameAt(SanitizeZoom(TheMapView().zoom), column, row);
}

int DragOverviewFrame() { return DragOverviewFrameWith(OverviewRelease::kOutsideRestores); }

int DragOverviewViewportSetup() { return DragOverviewFrameWith(OverviewRelease::kCountsInside); }

int DragOverviewFrameWith(OverviewRelease release) {
  MapView& v = TheMapView();
  const int zoom = SanitizeZoom(v.zoom);
  const ViewZoomInfo& z = kViewZoom[zoom];
  auto in_box = [](int x, int y) {
    return x >= kOverviewLeft && x <= kOverviewRight && y >= kOverviewTop && y <= kOverviewBottom;
  };
  int buttons = PointerButtons();
  HostPoint p = Input().polledPointer;
  if (!(buttons & 1) || !in_box(p.x, p.y)) return 0;

  const int old_x = v.wantedX, old_y = v.wantedY;
  ClipCursorToPageRect(kOverviewLeft, kOverviewTop, kOverviewRight, kOverviewBottom);
  SetCursorKindCached(kCursorOverview);
  int ref_x = (p.x - 501) / 2;
  int ref_y = ((p.y - 23) / 2) & ~1;

  // Keeps the wanted origin inside the limits of the zoom with an even row.
  auto clamp_wanted = [&](int x, int y) {
    v.wantedX = static_cast<int16_t>(std::clamp(x, 0, z.maxOriginX));
    v.wantedY = static_cast<int16_t>(std::clamp(y, 0, z.maxOriginY) & ~1);
  };
  auto sync_frame = [&] {
    if (v.wantedX == v.shownX && v.wantedY == v.shownY) return;
    DrawOverviewFrame(v.wantedX, v.wantedY);
    DrawOverviewFrame(v.shownX, v.shownY);
    v.shownX = v.wantedX;
    v.shownY = v.wantedY;
  };

  // A press outside the frame brings the frame under the pointer.
  int wx = v.wantedX, wy = v.wantedY;
  const int left = 502 + 2 * wx, top = 24 + 2 * wy;
  if (left >= p.x)
    wx = (p.x - 502) / 2 - 2;
  else if (p.x >= left + z.frameWidth)
    wx = (p.x - z.frameWidth - 502) / 2 + 2;
  if (top >= p.y)
    wy = (p.y - 24) / 2 - 2;
  else if (p.y >= top + z.frameHeight)
    wy = (p.y - z.frameHeight - 24) / 2 + 2;
  clamp_wanted(wx, wy);
  sync_frame();

  const int fl = 502 + 2 * v.wantedX, ft = 24 + 2 * v.wantedY;
  const bool dragging =
      p.x > fl && p.x < fl + z.frameWidth - 1 && p.y > ft && p.y < ft + z.frameHeight - 1;
  WaitScope drag;
  while (buttons & 1) {
    buttons = PointerButtons();
    p = Input().polledPointer;
    if (!(buttons & 1) || !dragging) continue;
    const int hx = (p.x - 502) / 2, hy = (p.y - 24) / 2;
    if (hx < 0 || hx > kMapWidth || hy < 0 || hy > kMapHeight) continue;
    const int hy_even = hy & ~1;
    if (hx != ref_x || hy_even != ref_y) {
      clamp_wanted(v.wantedX + hx - ref_x, v.wantedY + hy_even - ref_y);
      ref_x = hx;
      ref_y = hy_even;
    }
    sync_frame();
  }

  // The preparation screen clamps the release position into the box, so
  // there a release outside moves the view as one inside does.
  if (release == OverviewRelease::kOutsideRestores && !in_box(p.x, p.y)) {
    v.wantedX = static_cast<int16_t>(old_x);
    v.wantedY = static_cast<int16_t>(old_y);
    sync_frame();
  } else {
    sync_frame();
    ScrollRedrawMapAtZoom(zoom, v.shownX, v.shownY, old_x, old_y);
  }
  ClipCursorToPageRect(0, 0, 639, 399);
  return 1;
}

}  // namespace dz
