/*
 * Turns host key events into ScanKeyCodes, reads the mouse as a point on the 640 x 400 page and
 * manages pointer shape, confinement and speed. Key and position reads run a pump pass before they
 * look at the input, while ReadModifierKeys and ReadMouseButtons take the state as it stands. For
 * the speed, focus records the system value, presets are worked out from that record and blur
 * writes it back, so a record must exist before a blur.
 */
#include "screen/input.h"

#include "screen/screen_parts.h"

#include "screen/raster.h"
#include "shell/view.h"
#include "shell/wait_scope.h"

namespace dz {

namespace {

HostRect CurrentClientRect() {
  Host* h = CurrentHost();
  return h ? h->ClientRectOnScreen() : HostRect{0, 0, 640, 400};
}
}  // namespace

InputState& Input() { return ScreenPart().input; }

// ---------------------------------------------------------------------------
// Keys

ScanKeyCode ScanKeyFromHostKey(const HostKeyEvent& e) {
  switch (e.key) {
    case HostKey::None: return 0;
    case HostKey::Backspace: return kKeyBackspace;
    case HostKey::Tab: return kKeyTab;
    case HostKey::Return: return kKeyReturn;
    case HostKey::Escape: return kKeyEsc;
    case HostKey::Space: return kKeySpace;
    case HostKey::PageUp: return kKeyRollUp;
    case HostKey::PageDown: return kKeyRollDown;
    case HostKey::Insert: return kKeyInsert;
    case HostKey::Delete: return kKeyDelete;
    case HostKey::Up: return kKeyUp;
    case HostKey::Left: return kKeyLeft;
    case HostKey::Right: return kKeyRight;
    case HostKey::Down: return kKeyDown;
    case HostKey::Home: return kKeyHome;
    case HostKey::Help: return kKeyHelp;
    case HostKey::Keypad7: return kKeyPad7;
    case HostKey::Keypad8: return kKeyPad8;
    case HostKey::Keypad9: return kKeyPad9;
    case HostKey::Keypad4: return kKeyPad4;
    case HostKey::Keypad5:
    case HostKey::Clear: return kKeyPad5;
    case HostKey::Keypad6: return kKeyPad6;
    case HostKey::Keypad1: return kKeyPad1;
    case HostKey::Keypad2: return kKeyPad2;
    case HostKey::Keypad3: return kKeyPad3;
    case HostKey::Keypad0: return kKeyPad0;
    case HostKey::F1: case HostKey::F2: case HostKey::F3: case HostKey::F4: case HostKey::F5:
    case HostKey::F6: case HostKey::F7: case HostKey::F8: case HostKey::F9: case HostKey::F10:
      // Needs F1 to F10 to be consecutive in HostKey: F3 lies two past F1, giving 0x6200 + 0x200 =
      // 0x6400.
      return static_cast<ScanKeyCode>(kKeyF1 + 0x100 * (static_cast<int>(e.key) - static_cast<int>(HostKey::F1)));
    default: break;
  }
  // Every other key: 0x100 OR its unshifted character (End, the keypad
  // operators, F11 and beyond included).
  unsigned char c = static_cast<unsigned char>(e.unshifted);
  // Folded to lower case first, so that Caps Lock and Shift alone decide the case; they cancel
  // each other. With Shift alone 'a' gives 0x0141, with both 0x0161.
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z' && (e.capsLock != e.shift)) c = static_cast<unsigned char>(c - 'a' + 'A');
  return static_cast<ScanKeyCode>(kKeyOther | c);
}

ScanKeyCode ReadKey() {
  RunPumpPass(1);
  HostKeyEvent e = PopKey(true);
  return ScanKeyFromHostKey(e);
}

int ReadKeyOrNone() {
  RunPumpPass(1);
  HostKeyEvent e = PopKey(true);
  if (e.key == HostKey::None) return -1;
  return ScanKeyFromHostKey(e);
}

void FlushKeyQueue() {
  RunPumpPass(1);
  while (PopKey(true).key != HostKey::None) {
  }
}

void FlushKeys() { FlushKeyQueue(); }

int ReadModifierKeys() {
  Host* h = CurrentHost();
  if (!h) return 0;
  int bits = 0;
  if (h->IsKeyDown(PhysicalKey::Shift)) bits |= kModShift;
  if (h->IsKeyDown(PhysicalKey::A)) bits |= kModA;
  if (h->IsKeyDown(PhysicalKey::S)) bits |= kModS;
  if (h->IsKeyDown(PhysicalKey::D)) bits |= kModD;
  if (h->IsKeyDown(PhysicalKey::Control)) bits |= kModCtrl;
  return bits;
}

// ---------------------------------------------------------------------------
// Mouse

int ReadMouseButtons() {
  Host* h = CurrentHost();
  // A button counts when TakeMouseButton reports it or when it is down at this moment. Both
  // buttons together give 1 + 2 = 3.
  int left = TakeMouseButton(0);
  int right = TakeMouseButton(1);
  if (h) {
    if (h->IsMouseButtonDown(0)) left = 1;
    if (h->IsMouseButtonDown(1)) right = 1;
  }
  return left + 2 * right;
}

int ReadMouse(int& x, int& y) {
  RunPumpPass(1);
  InputState& s = Input();
  Host* h = CurrentHost();
  // An inactive window repeats the last position and reports no buttons, so clicks meant for
  // another window are not read.
  if (!h || !h->IsActive()) {
    x = s.lastMouse.x;
    y = s.lastMouse.y;
    return 0;
  }
  HostPoint screen = h->CursorScreenPos();
  HostRect client = h->ClientRectOnScreen();
  HostPoint c{screen.x - client.left, screen.y - client.top};
  HostPoint p = ScaleClientToPage(c, client);
  x = p.x;
  y = p.y;
  s.lastMouse = p;
  // Buttons are read only over the page; the position is stored and returned even when it lies
  // outside.
  if (p.x >= 0 && p.x < 640 && p.y >= 0 && p.y < 400) return ReadMouseButtons();
  return 0;
}

void WaitMouseRelease() {
  // The button state is only brought up to date by the event pump here, so
  // each round runs one pass (without the link check).
  WaitScope scope;
  while (ReadMouseButtons() != 0) RunPumpPass(0);
}

// ---------------------------------------------------------------------------
// Pointer

void SetCursorKind(int kind) {
  Input().cursorKind = kind;
  View().cursorKind = kind;
  Host* h = CurrentHost();
  if (h && h->IsActive()) h->SetCursorShape(kind);
}

// The size plus one keeps the right and bottom edges inside the page and the divisor above zero.
// For a width of 1280, client x 1280 gives 1280 * 640 / 1281 = 639.5, cut to 639.
HostPoint ScaleClientToPage(HostPoint client, const HostRect& r) {
  double w = r.width() + 1.0, hgt = r.height() + 1.0;
  return {static_cast<int>(client.x * 640.0 / w), static_cast<int>(client.y * 400.0 / hgt)};
}

// Uses the plain size, so it is not the exact inverse of ScaleClientToPage, and adds the client
// origin: width 1280 and x 100 give 200 + left.
HostPoint PageToScreenPoint(int x, int y, const HostRect& r) {
  int cx = r.width() * x / 640;
  int cy = r.height() * y / 400;
  return {cx + r.left, cy + r.top};
}

HostPoint ScalePageToClient(HostPoint page, const HostRect& r) {
  return {(r.width() + 1) * page.x / 640, (r.height() + 1) * page.y / 400};
}

HostPoint ScaleClientToPage(HostPoint client) { return ScaleClientToPage(client, CurrentClientRect()); }
HostPoint PageToScreenPoint(int x, int y) { return PageToScreenPoint(x, y, CurrentClientRect()); }
HostPoint ScalePageToClient(HostPoint page) { return ScalePageToClient(page, CurrentClientRect()); }

void ClipCursorToPageRect(int x0, int y0, int x1, int y1) {
  x0 = static_cast<int16_t>(x0);
  y0 = static_cast<int16_t>(y0);
  x1 = static_cast<int16_t>(x1);
  y1 = static_cast<int16_t>(y1);
  Host* h = CurrentHost();
  if (!h) return;
  if (x0 == 0 && y0 == 0 && x1 == 639 && y1 == 399) {
    h->ConfinePointer(nullptr);
    return;
  }
  HostPoint a = PageToScreenPoint(x0, y0);
  HostPoint b = PageToScreenPoint(x1, y1);
  // With the client area at (100, 50) and 1280 x 800 in size, page (10, 10) to (99, 99) becomes
  // (121, 71) to (298, 248).
  HostRect r{a.x + 1, a.y + 1, b.x, b.y};
  h->ConfinePointer(&r);
}

// ---------------------------------------------------------------------------
// Pointer speed

void SetMouseSpeedBackend(MouseSpeedBackend* backend) { Input().speedBackend = backend; }

int GetSystemMouseSpeed() { return Input().speedBackend ? Input().speedBackend->Get() : Input().builtInSpeed; }

void SetSystemMouseSpeed(int value) {
  if (Input().speedBackend)
    Input().speedBackend->Set(value);
  else
    Input().builtInSpeed = value;
}

void SetMouseSpeedPreset(int kind) {
  InputState& s = Input();
  // Recorded before a preset changes the system value; a later reading would return the preset
  // itself. Presets start from this record: with 10 remembered, kind 3 gives 5, and kind 8 after
  // it gives 20, not 10.
  if (!s.haveRemembered) {
    s.rememberedSpeed = GetSystemMouseSpeed();
    s.haveRemembered = true;
  }
  int v = s.rememberedSpeed;
  if (kind == 3)
    v = s.rememberedSpeed / 2;
  else if (kind == 8)
    v = s.rememberedSpeed * 2;
  s.speedPreset = v;
  s.presetKind = kind;
  SetSystemMouseSpeed(v);
}

void ApplyMouseSpeedPreset(int setting) {
  // Any other setting gives kind 0, which still counts as chosen and is applied again on focus.
  SetMouseSpeedPreset(setting == 1 ? 3 : setting == 2 ? 8 : 0);
}

void ApplyMouseSpeedOnFocus() {
  InputState& s = Input();
  // Replaces an older record, as the system value may have changed meanwhile. It relies on the
  // blur having put that value back: reading a halved 5 instead of 10 would make the slow preset
  // 2.
  s.rememberedSpeed = GetSystemMouseSpeed();
  s.haveRemembered = true;
  // A chosen preset is worked out again from the value just read and
  // applied also when it comes to 0 (the slow preset of a system value of
  // 1), so the slow speed survives a focus change.
  if (s.presetKind >= 0) SetMouseSpeedPreset(s.presetKind);
}

// Leaves presetKind alone, so the next focus applies the preset again.
void RestoreMouseSpeedOnBlur() { SetSystemMouseSpeed(Input().rememberedSpeed); }

}  // namespace dz
