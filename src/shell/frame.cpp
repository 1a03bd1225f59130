/*
 * Holds the command palette's button state, maps points of the 640 x 400 page to the screen,
 * passes wait box requests to the host and works out the frame's natural size. The state and the
 * palette window pointer live in ShellPart(); the window is optional, so button state is stored
 * first and the window refreshed only if there is one. A pressed button must have a valid number
 * and be enabled before its choice is recorded and the input wait is woken.
 */
#include "shell/frame.h"

#include "shell/shell_parts.h"
#include "shell/shell_state.h"

namespace dz {

namespace {

// The pointer routines' page to client and page to screen scalings.
HostPoint PaletteScalePageToClient(const HostRect& client, int x, int y) {
  // Multiplies before dividing to keep precision. The + 1 can shift the result by a pixel: in a
  // client 1279 wide, page x 320 becomes 640 here but 639 in PalettePageToScreen.
  return HostPoint{(client.width() + 1) * x / 640, (client.height() + 1) * y / 400};
}

HostPoint PalettePageToScreen(const HostRect& clientOnScreen, int x, int y) {
  return HostPoint{clientOnScreen.left + clientOnScreen.width() * x / 640,
                   clientOnScreen.top + clientOnScreen.height() * y / 400};
}

}  // namespace

FrameState& Frame() { return ShellPart().frame; }

void SetCommandPaletteWindow(CommandPaletteWindow* w) { ShellPart().palette = w; }
CommandPaletteWindow* GetCommandPaletteWindow() { return ShellPart().palette; }

int PaletteButtonNumber(int commandId) {
  // For example, 32823 gives 3. Numbers start at 1 so that 0 can mean no palette command.
  if (commandId >= kFirstPaletteCommand && commandId < kFirstPaletteCommand + kPaletteButtonCount)
    return commandId - kFirstPaletteCommand + 1;
  return 0;
}

void SetPaletteButton(int index, int image, bool enabled) {
  if (index < 0 || index >= kPaletteButtonCount) return;
  FrameState& f = Frame();
  // Tested before the range check because 255 is out of range too. Any other bad image also turns
  // blank, but leaves enabled as the caller gave it.
  if (image == kPaletteNoImage) {
    image = kPaletteBlankImage;
    enabled = false;
  } else if (image < 0 || image >= kPaletteImageCount) {
    image = kPaletteBlankImage;
  }
  f.paletteButtonImage[index] = image;
  f.paletteButtonEnabled[index] = enabled;
  if (ShellPart().palette) ShellPart().palette->Refresh();
}

bool IsPaletteButtonEnabled(int number) {
  if (number < 1 || number > kPaletteButtonCount) return false;
  return Frame().paletteButtonEnabled[number - 1];
}

int OnPaletteButton(int commandId) {
  int n = PaletteButtonNumber(commandId);
  if (n == 0 || !IsPaletteButtonEnabled(n)) return 0;
  Frame().paletteChoice = n;
  InputWakeFlag() = 1;  // the waiting panel returns at once
  return n;
}

void ShowCommandPalette(int pageX, int pageY) {
  Host* h = CurrentHost();
  if (!ShellPart().palette || !h) return;
  HostRect client = h->ClientRectOnScreen();
  HostPoint p = PaletteScalePageToClient(client, pageX, pageY);
  // The scaled point is relative to the client area, so its screen origin is added.
  ShellPart().palette->ShowAt(HostPoint{client.left + p.x, client.top + p.y});
}

void HideCommandPalette() {
  if (ShellPart().palette) ShellPart().palette->Hide();
}

int PointInCommandPalette(int pageX, int pageY) {
  Host* h = CurrentHost();
  if (!ShellPart().palette || !h || !ShellPart().palette->IsShown()) return 0;
  HostPoint s = PalettePageToScreen(h->ClientRectOnScreen(), pageX, pageY);
  HostRect r = ShellPart().palette->WindowRect();
  return s.x >= r.left && s.x <= r.right && s.y >= r.top && s.y <= r.bottom ? 1 : 0;
}

void ShowRemoteCommandWait(bool show) {
  if (Host* h = CurrentHost()) h->ShowWaitBox(508, show);
}

void ShowHqLostWait(bool show) {
  if (Host* h = CurrentHost()) h->ShowWaitBox(1537, show);
}

void ShowPlayerBusyWait(bool show) {
  // Only showing is held back; a request to hide still goes through, so a box already up can be
  // closed.
  if (show && ShellPart().defeatNoticePending) return;
  if (Host* h = CurrentHost()) h->ShowWaitBox(1538, show);
}

// Sets the flag only: a box already on screen stays until it is hidden.
void SetDefeatNoticePending(bool pending) { ShellPart().defeatNoticePending = pending; }

void HideWaitBoxes() {
  ShowRemoteCommandWait(false);
  ShowHqLostWait(false);
  ShowPlayerBusyWait(false);
}

HostRect NaturalSizeRect(const HostRect& frame, int clientWidth, int clientHeight,
                         const HostRect& workArea) {
  // The borders keep their size: a frame 816 wide around a client of 800 becomes 656, which is 640
  // plus the same 16.
  int w = frame.width() + (640 - clientWidth);
  int h = frame.height() + (400 - clientHeight);
  HostRect r{frame.left, frame.top, frame.left + w, frame.top + h};
  if (w >= workArea.width() || h >= workArea.height() || r.left < workArea.left ||
      r.top < workArea.top) {
    // A frame larger than the work area sticks out equally on both sides: 700 wide in an area of
    // 640 starting at 0, it gets left = -30.
    r.left = workArea.left + (workArea.width() - w) / 2;
    r.top = workArea.top + (workArea.height() - h) / 2;
    r.right = r.left + w;
    r.bottom = r.top + h;
  }
  return r;
}

}  // namespace dz
