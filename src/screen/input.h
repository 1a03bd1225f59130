// Keyboard and mouse as the game reads them: ScanKeyCodes from the view's
// key queue, modifier bits, the mouse as a page position with two buttons,
// pointer shapes, pointer confinement to a page rectangle and the pointer
// speed presets.
#pragma once

#include <cstdint>

#include "shell/host.h"

namespace dz {

// One 16-bit code per key press; 0 means no key.
using ScanKeyCode = uint16_t;

constexpr ScanKeyCode kKeyBackspace = 0x0E00;
constexpr ScanKeyCode kKeyTab = 0x0F00;
constexpr ScanKeyCode kKeyReturn = 0x1C00;
constexpr ScanKeyCode kKeyEsc = 0x011B;
constexpr ScanKeyCode kKeySpace = 0x3420;
constexpr ScanKeyCode kKeyRollUp = 0x3600;    // Page Up
constexpr ScanKeyCode kKeyRollDown = 0x3700;  // Page Down
constexpr ScanKeyCode kKeyInsert = 0x3800;
constexpr ScanKeyCode kKeyDelete = 0x3900;
constexpr ScanKeyCode kKeyUp = 0x3A00;
constexpr ScanKeyCode kKeyLeft = 0x3B00;
constexpr ScanKeyCode kKeyRight = 0x3C00;
constexpr ScanKeyCode kKeyDown = 0x3D00;
constexpr ScanKeyCode kKeyHome = 0x3E00;
constexpr ScanKeyCode kKeyHelp = 0x3F00;
constexpr ScanKeyCode kKeyPad7 = 0x4200;
constexpr ScanKeyCode kKeyPad8 = 0x4300;
constexpr ScanKeyCode kKeyPad9 = 0x4400;
constexpr ScanKeyCode kKeyPad4 = 0x4600;
constexpr ScanKeyCode kKeyPad5 = 0x4700;  // also Clear
constexpr ScanKeyCode kKeyPad6 = 0x4800;
constexpr ScanKeyCode kKeyPad1 = 0x4A00;
constexpr ScanKeyCode kKeyPad2 = 0x4B00;
constexpr ScanKeyCode kKeyPad3 = 0x4C00;
constexpr ScanKeyCode kKeyPad0 = 0x4E00;
constexpr ScanKeyCode kKeyF1 = 0x6200;  // F1..F10: 0x6200..0x6B00
constexpr ScanKeyCode kKeyOther = 0x0100;  // OR the unshifted character

// The code of one key press (0 for HostKey::None).
ScanKeyCode ScanKeyFromHostKey(const HostKeyEvent& e);

// Runs the pump once (with the link check), takes the oldest key: its code
// or 0 when the queue is empty.
ScanKeyCode ReadKey();
// ReadKey, but -1 when there is no key.
int ReadKeyOrNone();
// Runs the pump and takes keys until the queue is empty.
void FlushKeyQueue();
void FlushKeys();

// Modifier bits, each set while the key is physically down.
constexpr int kModShift = 1;
constexpr int kModA = 2;
constexpr int kModS = 4;
constexpr int kModD = 8;
constexpr int kModCtrl = 16;
int ReadModifierKeys();

// Mouse. Buttons: bit 0 left, bit 1 right.
int ReadMouse(int& x, int& y);
int ReadMouseButtons();
void WaitMouseRelease();

// Pointer shapes: CursorKind 1 to 11 is cursor resource 133 + kind - 1;
// every other kind is resource 144, the arrow.
constexpr int kCursorKindCount = 12;  // resources 133..144
constexpr int kCursorResourceFirst = 133;
constexpr int kCursorResourceArrow = 144;
inline int CursorResourceOfKind(int kind) {
  return (kind >= 1 && kind <= 11) ? kCursorResourceFirst + kind - 1 : kCursorResourceArrow;
}
void SetCursorKind(int kind);

// (0, 0, 639, 399) releases the pointer; any other rectangle is converted
// with PageToScreenPoint, left and top + 1, and confines it. Values are
// taken as 16-bit numbers.
void ClipCursorToPageRect(int x0, int y0, int x1, int y1);
HostPoint ScaleClientToPage(HostPoint client, const HostRect& clientRect);
HostPoint PageToScreenPoint(int x, int y, const HostRect& clientRect);
HostPoint ScalePageToClient(HostPoint page, const HostRect& clientRect);
// The same with the current host's client rectangle.
HostPoint ScaleClientToPage(HostPoint client);
HostPoint PageToScreenPoint(int x, int y);
HostPoint ScalePageToClient(HostPoint page);

// Pointer speed. Linux gives the game no system pointer acceleration, so the
// value is read and written through a backend: the shell may install one
// that reaches the desktop; without one the value is kept here and only
// the state machine runs.
class MouseSpeedBackend {
 public:
  virtual ~MouseSpeedBackend() = default;
  virtual int Get() = 0;
  virtual void Set(int value) = 0;
};
void SetMouseSpeedBackend(MouseSpeedBackend* backend);  // nullptr: the built-in value

void ApplyMouseSpeedPreset(int setting);  // 1 slow, 2 fast, else normal
void SetMouseSpeedPreset(int kind);       // 3 half, 8 double, else the remembered value
void ApplyMouseSpeedOnFocus();
void RestoreMouseSpeedOnBlur();
int GetSystemMouseSpeed();
void SetSystemMouseSpeed(int value);

// The state this unit keeps.
struct InputState {
  HostPoint lastMouse{};     // page position of the last read while active
  int cursorKind = 0;        // current shape (0 none chosen yet)
  int rememberedSpeed = 0;   // system speed read on focus
  bool haveRemembered = false;
  int speedPreset = 0;       // the preset value last applied
  int presetKind = -1;       // -1 none chosen, else the SetMouseSpeedPreset kind
  int builtInSpeed = 1;      // the value without a backend
  MouseSpeedBackend* speedBackend = nullptr;  // null: the built-in value
  HostPoint polledPointer{};  // where the last input poll saw the pointer
  int cachedCursorKind = 0;   // the shape SetCursorKindCached last set
  void Reset() { *this = InputState{}; }
};
InputState& Input();

}  // namespace dz
