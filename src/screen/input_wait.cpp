/*
 * Folds the pointer, the buttons and the key queue into one poll code and builds the timed waits
 * on it. The waits look at the code's high byte: 28 confirms, 255 cancels, and other keys are
 * taken and ignored. PollPointerButtons leaves the pointer in Input().polledPointer, where the
 * hover code picks it up.
 */
#include "screen/input_wait.h"

#include <cstddef>

#include "records/game_settings.h"
#include "screen/input.h"
#include "screen/upcalls.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "shell/wait_scope.h"

namespace dz {

int GameSettingsByte(int offset) {
  const uint8_t* rec = Shell().gameSettingsRecord;
  if (!rec || offset < 0 || offset >= static_cast<int>(sizeof(GameSettings))) return 0;
  return rec[offset];
}

namespace {


// 0x1C00 gives 28, and -1 gives 255 because the shift keeps the sign.
int ScanByte(int code) { return (code >> 8) & 0xFF; }


int ButtonsToCode(int b) {
  if (b & 1) return kPollLeftClick;
  if (b & 2) return kPollRightClick;
  return 0;
}

int KeyToCode() {
  const ScanKeyCode k = ReadKey();
  // Makes Esc equal to a right click; its own high byte is 1, which the waits would ignore.
  if (k == kKeyEsc) return -1;
  return k;
}


}  // namespace

int PollPointerButtons() {
  int x = 0, y = 0;
  const int b = ReadMouse(x, y);
  Input().polledPointer = {x, y};
  return b;
}

// ---------------------------------------------------------------------------
// Polls

int PollInput() {
  const int code = ButtonsToCode(PollPointerButtons());
  // The key queue is not read here, so a waiting key is kept for a later poll.
  if (code) return code;
  return KeyToCode();
}

int PollInputKeysFirst() {
  const int key = KeyToCode();
  // The pointer is not read in this case, so polledPointer keeps its older value.
  if (key) return key;
  return ButtonsToCode(PollPointerButtons());
}

void WaitButtonsReleased() {
  WaitScope scope;
  while (PollPointerButtons() != 0) {
  }
}

void FlushInput() {
  // Buttons come first, so that keys pressed while one is still held are discarded too.
  WaitButtonsReleased();
  FlushKeyQueue();
}

// ---------------------------------------------------------------------------
// Timed waits

namespace {

// Waits up to n x 10 rounds of 50 ms (16384 rounds for 0) for Return or a
// click (0) or for Esc or a right click (-1); `settle` clears the input at
// the start and on leaving. The map-side form also keeps the cursor shape.
// The rounds of a timed wait: its polls never sleep, so that a round costs
// its own pause and not the longest sleep of an enclosing events-only loop.
WaitWork TimedRounds() { return WaitWork::EveryRound; }

int WaitClickOrTimeoutWith(int n, int (*poll)(), void (*settle)(), bool trackCursor) {
  settle();
  WaitScope timed(&TimedRounds);
  // With n = 4 the pauses add up to 40 x 50 ms = 2 s; 0 gives nearly 14 minutes.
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
    if (trackCursor) ScreenUp().UpdateMapCursor();
  }
  // Running out of rounds gives the same result as a confirm.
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
  LinkSession& link = Link();
  WaitButtonsReleased();
  const int rounds = n == 0 ? 9999 : n * 4;
  WaitScope timed(&TimedRounds);
  for (int i = 0; i < rounds; ++i) {
    const int code = PollInputKeysFirst();
    if (code) {
      const int scan = ScanByte(code);
      if (scan == 28) return 1;
      if (scan == 0 || scan == 255 || code == kKeyEsc) return 0;
    }
    if (link.IsLinkGame()) {
      if (link.LinkCodePending()) {
        link.HandleLinkCode(1);
        // A code that is still pending ends the wait with -1, the same result as a timeout.
        if (link.LinkCodePending()) {
          AlertPause(1);
          return -1;
        }
      } else {
        link.PollLinkCodes();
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
  // 0 means held, so the result must not be tested as a plain truth value.
  return ((m & kModShift) && (m & kModCtrl) && !(m & kModD)) ? 0 : -1;
}

int CompareBytes(const void* a, const void* b, int n) {
  // The length is cut to 16 bits, so 65536 compares nothing and returns 0, as for equal data.
  // Otherwise the result counts the bytes from the first difference on: one at index 3 of 8 gives
  // 5.
  const int count = n & 0xFFFF;
  const auto* pa = static_cast<const uint8_t*>(a);
  const auto* pb = static_cast<const uint8_t*>(b);
  int i = 0;
  while (i < count && pa[i] == pb[i]) ++i;
  return count - i;
}

void SetCursorKindCached(int kind) {
  InputState& s = Input();
  // A direct SetCursorKind call does not change the cached kind, so code that makes one must bring
  // the cache in line.
  if (kind == s.cachedCursorKind) return;
  SetCursorKind(kind);
  s.cachedCursorKind = kind;
}

}  // namespace dz
