#include "world/map_input.h"

#include <algorithm>

#include "engine/game_settings.h"
#include "screen/input.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "shell/wait_scope.h"
#include "world/mapview.h"
#include "world/renderer.h"

namespace dz {

MapInputState& MapInput() {
  static MapInputState state;
  return state;
}

MapInputHooks& MapInputHook() {
  static MapInputHooks hooks;
  return hooks;
}

int GameSettingsByte(int offset) {
  const uint8_t* rec = Shell().gameSettingsRecord;
  if (!rec || offset < 0 || offset >= static_cast<int>(sizeof(GameSettings))) return 0;
  return rec[offset];
}

namespace {

bool LinkGame() {
  const MapInputHooks& h = MapInputHook();
  return h.linkGame && h.linkGame();
}

int ScanByte(int code) { return (code >> 8) & 0xFF; }

int PointerButtons() {
  int x = 0, y = 0;
  const int b = ReadMouse(x, y);
  MapInput().polledPointer = {x, y};
  return b;
}

int ButtonsToCode(int b) {
  if (b & 1) return kPollLeftClick;
  if (b & 2) return kPollRightClick;
  return 0;
}

int KeyToCode() {
  const ScanKeyCode k = ReadKey();
  if (k == kKeyEsc) return -1;
  return k;
}

int ZoneAt(int x, int y) {
  const MapInputHooks& h = MapInputHook();
  if (h.zoneAt) return h.zoneAt(x, y);
  if (x >= kOverviewLeft && x <= kOverviewRight && y >= kOverviewTop && y <= kOverviewBottom)
    return kZoneOverview;
  if (x >= 0 && x < 496 && y >= 21 && y < 400) return kZoneMapArea;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Polls

int PollInput() {
  const int code = ButtonsToCode(PointerButtons());
  if (code) return code;
  return KeyToCode();
}

int PollInputKeysFirst() {
  const int key = KeyToCode();
  if (key) return key;
  return ButtonsToCode(PointerButtons());
}

void WaitButtonsReleased() {
  WaitScope scope;
  while (PointerButtons() != 0) {
  }
}

void FlushInput() {
  WaitButtonsReleased();
  FlushKeyQueue();
}

// ---------------------------------------------------------------------------
// Timed waits

namespace {

// Waits up to n x 10 rounds of 50 ms (16384 rounds for 0) for Return or a
// click (0) or for Esc or a right click (-1); `settle` clears the input at
// the start and on leaving. The map-side form also keeps the cursor shape.
int WaitClickOrTimeoutWith(int n, int (*poll)(), void (*settle)(), bool trackCursor) {
  settle();
  const int rounds = n == 0 ? 16384 : n * 10;
  for (int i = 0; i < rounds; ++i) {
    const int code = poll();
    if (code) {
      const int scan = ScanByte(code);
      if (scan == 28) {
        settle();
        return 0;
      }
      if (scan == 0 || scan == 255) {
        settle();
        return -1;
      }
    }
    WaitMilliseconds(50);
    if (trackCursor) UpdateMapCursor();
  }
  return 0;
}

}  // namespace

int WaitClickOrTimeout(int n) { return WaitClickOrTimeoutWith(n, PollInput, FlushInput, true); }

int WaitClickOrTimeoutPlain(int n) {
  return WaitClickOrTimeoutWith(n, PollInputKeysFirst, WaitButtonsReleased, false);
}

void WaitMessagePause(int n) {
  if (GameSettingsByte(offsetof(GameSettings, displayOptions)) & kDisplayFastMessages) {
    WaitMilliseconds(50);
    FlushInput();
    return;
  }
  WaitClickOrTimeout(n);
}

int WaitClickServingLink(int n) {
  const MapInputHooks& h = MapInputHook();
  WaitButtonsReleased();
  const int rounds = n == 0 ? 9999 : n * 4;
  for (int i = 0; i < rounds; ++i) {
    const int code = PollInputKeysFirst();
    if (code) {
      const int scan = ScanByte(code);
      if (scan == 28) return 1;
      if (scan == 0 || scan == 255 || code == kKeyEsc) return 0;
    }
    if (LinkGame()) {
      if (h.linkCodePending && h.linkCodePending()) {
        if (h.handleLinkCode) h.handleLinkCode();
        if (h.linkCodePending()) {
          AlertPause(1);
          return -1;
        }
      } else if (h.pollLinkCodes) {
        h.pollLinkCodes();
      }
    }
    WaitMilliseconds(200);
  }
  return -1;
}

void AlertPause(int kind) {
  if (!(GameSettingsByte(offsetof(GameSettings, options)) & kOptionOperationSounds)) return;
  switch (kind) {
    case 0:
      WaitMilliseconds(25);
      break;
    case 1:
      WaitMilliseconds(10);
      WaitMilliseconds(10);
      WaitMilliseconds(10);
      WaitMilliseconds(5);
      break;
    case 2:
      WaitMilliseconds(4);
      break;
    default:
      break;
  }
}

int IsAbortChordHeld() {
  const int m = ReadModifierKeys();
  return ((m & kModShift) && (m & kModCtrl) && !(m & kModD)) ? 0 : -1;
}

int CompareBytes(const void* a, const void* b, int n) {
  const int count = n & 0xFFFF;
  const auto* pa = static_cast<const uint8_t*>(a);
  const auto* pb = static_cast<const uint8_t*>(b);
  int i = 0;
  while (i < count && pa[i] == pb[i]) ++i;
  return count - i;
}

// ---------------------------------------------------------------------------
// Map screen

void SetCursorKindCached(int kind) {
  MapInputState& s = MapInput();
  if (kind == s.cachedCursorKind) return;
  SetCursorKind(kind);
  s.cachedCursorKind = kind;
}

void MapHighlightZoneChecked(int i) {
  const MapInputHooks& h = MapInputHook();
  if (i < 0 || !h.toggleZoneHighlight) return;
  if (h.zoneInUse && !h.zoneInUse(i)) return;
  h.toggleZoneHighlight(i);
}

int TrackMapZoneHover(int oldZone) {
  const HostPoint p = MapInput().polledPointer;
  int zone = ZoneAt(p.x, p.y);
  if (zone >= 0 && zone <= 10) zone = -1;
  if (zone != oldZone) {
    MapHighlightZoneChecked(oldZone);
    MapHighlightZoneChecked(zone);
  }
  return zone;
}

int ClassifyMapPointer() {
  const HostPoint p = MapInput().polledPointer;
  return ClassifyPointerToCursor(p.x, p.y, false);
}

int HexUnderMouse() {
  const HostPoint p = MapInput().polledPointer;
  return HexUnderMouseAt(p.x, p.y);
}

void UpdateMapCursor() {
  const HostPoint p = MapInput().polledPointer;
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
  const MapInputHooks& h = MapInputHook();
  const int record = h.localRecordNumber ? h.localRecordNumber() : 1;
  if (record == 2) {
    if (LinkGame() && h.takeGameFrames)
      for (int i = 0; i < 3; ++i) h.takeGameFrames();
    return false;
  }
  if (s.idlePollCountdown > 0) {
    --s.idlePollCountdown;
    return false;
  }
  if (TheMapView().PlayFlags() & kPlayWorldHeld) {
    if (LinkGame() && h.sendTurnSignal) h.sendTurnSignal();
    return false;
  }
  if (ReadModifierKeys() & kModD) return false;
  MapView& v = TheMapView();
  const int16_t ox = v.wantedX, oy = v.wantedY;
  if (h.gameTick) result = h.gameTick();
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
  MapInputState& s = MapInput();
  if (!s.inputWakeFlag) return 0;
  s.inputWakeFlag = 0;
  return 1;
}

}  // namespace

int WaitMapInput(int& zone) {
  MapInputState& s = MapInput();
  const MapInputHooks& h = MapInputHook();
  s.idlePollCountdown = 3;
  UpdateMapCursor();
  s.inputWakeFlag = 0;
  WaitScope scope(+[] {
    return LinkGame() ? WaitWork::EveryRound : MapInputHook().gameTick ? WaitWork::StepTimer : WaitWork::Events;
  });
  for (;;) {
    if (LinkGame() && h.serveDefeatNotices) h.serveDefeatNotices();
    const HostPoint before = s.polledPointer;
    const int buttons = PointerButtons();
    if (TakeWake()) return 0;
    if (s.polledPointer.x != before.x || s.polledPointer.y != before.y)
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
  const MapInputHooks& h = MapInputHook();
  s.idlePollCountdown = 10;
  UpdateMapCursor();
  s.inputWakeFlag = 0;
  WaitScope scope(+[] {
    return LinkGame() ? WaitWork::EveryRound : MapInputHook().gameTick ? WaitWork::StepTimer : WaitWork::Events;
  });
  for (;;) {
    if (LinkGame() && h.serveDefeatNotices) h.serveDefeatNotices();
    const HostPoint before = s.polledPointer;
    const int buttons = PointerButtons();
    if (TakeWake()) return 0;
    if (s.polledPointer.x != before.x || s.polledPointer.y != before.y) return 0;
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

int DragOverviewFrame() {
  MapView& v = TheMapView();
  const int zoom = SanitizeZoom(v.zoom);
  const ViewZoomInfo& z = kViewZoom[zoom];
  auto in_box = [](int x, int y) {
    return x >= kOverviewLeft && x <= kOverviewRight && y >= kOverviewTop && y <= kOverviewBottom;
  };
  int buttons = PointerButtons();
  HostPoint p = MapInput().polledPointer;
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
    p = MapInput().polledPointer;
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

  if (!in_box(p.x, p.y)) {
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
