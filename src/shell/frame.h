// The main frame's game-facing state: the floating command palette (eight
// buttons that mirror the unit command panel's icons), the palette choice,
// and the frame geometry rules that do not need the window toolkit.
#pragma once

#include "shell/host.h"

namespace dz {

constexpr int kPaletteButtonCount = 8;
constexpr int kFirstPaletteCommand = 32821;  // buttons 1 to 8: 32821 to 32828
constexpr int kPaletteImageCount = 28;       // images of 30 x 20 pixels
constexpr int kPaletteBlankImage = 25;
constexpr int kPaletteNoImage = 255;         // blank image, button disabled

struct FrameState {
  // The number 1 to 8 of the palette button pressed last, 0 none.
  int paletteChoice = 0;
  bool paletteButtonEnabled[kPaletteButtonCount] = {};
  int paletteButtonImage[kPaletteButtonCount] = {kPaletteBlankImage, kPaletteBlankImage,
                                                 kPaletteBlankImage, kPaletteBlankImage,
                                                 kPaletteBlankImage, kPaletteBlankImage,
                                                 kPaletteBlankImage, kPaletteBlankImage};
  // The Natural Size command is sent at the first activation only.
  bool firstActivation = true;

  void Reset() { *this = FrameState{}; }
};

FrameState& Frame();

// The palette's window, implemented by the window toolkit side. Without one
// the palette is never visible.
class CommandPaletteWindow {
 public:
  virtual ~CommandPaletteWindow() = default;
  virtual void ShowAt(HostPoint screenTopLeft) = 0;  // shown without activation
  virtual void Hide() = 0;
  virtual bool IsShown() = 0;
  virtual HostRect WindowRect() = 0;  // on screen, right and bottom exclusive
  virtual void Refresh() = 0;         // images or enabled states changed
};
void SetCommandPaletteWindow(CommandPaletteWindow* w);
CommandPaletteWindow* GetCommandPaletteWindow();

// 1 to 8 for the commands 32821 to 32828, else 0.
int PaletteButtonNumber(int commandId);
// Index 0 to 7; image 255 gives the blank image and disables the button.
// Indexes or images out of range are ignored (image: blank).
void SetPaletteButton(int index, int image, bool enabled);
bool IsPaletteButtonEnabled(int number);  // number 1 to 8
// A palette button's command arrived: PaletteChoice = its number and the
// input wake flag is raised. Returns the number, or 0 when id is no palette
// command or the button is disabled.
int OnPaletteButton(int commandId);
// Shows the palette with its top-left corner at page point (x, y), mapped
// to the screen through the view's client area.
void ShowCommandPalette(int pageX, int pageY);
void HideCommandPalette();
// 0 when the palette is not visible; else 1 when the page point, mapped to
// the screen through the view's client area, lies inside the palette's
// window (right and bottom edges included).
int PointInCommandPalette(int pageX, int pageY);

// The wait boxes of a two-player game (508, 1537, 1538). A request to show
// 1538 is ignored while a defeat notice is pending.
void ShowRemoteCommandWait(bool show);
void ShowHqLostWait(bool show);
void ShowPlayerBusyWait(bool show);
void SetDefeatNoticePending(bool pending);
// Hides all three: nothing waits for the partner any more (the play scene
// ended, or the link is lost and its message comes).
void HideWaitBoxes();

// The Natural Size rule: the frame rectangle grown or shrunk by the
// difference between the client size and 640 x 400; when it reaches the
// work area's width or height or starts left of or above the work area, it
// is centred in the work area instead.
HostRect NaturalSizeRect(const HostRect& frame, int clientWidth, int clientHeight,
                         const HostRect& workArea);

}  // namespace dz
