// The one seam between game code and the window toolkit.
//
// Game code never includes Qt. Everything it needs of the desktop (the event
// pump, physical key and button state, the pointer, the shown page, native
// message boxes and dialogs, activation) goes through Host. The Qt shell
// implements it for play; ScriptedHost (tests/support) implements it with an
// input script, a virtual clock and pages captured in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dz {

// Platform-neutral key identities delivered by the host. The view turns
// them into ScanKeyCodes when the game reads its key queue.
enum class HostKey : uint16_t {
  None = 0,
  Backspace, Tab, Return, Escape, Space,
  PageUp, PageDown, Insert, Delete,
  Up, Left, Right, Down, Home, End, Help, Clear,
  Keypad0, Keypad1, Keypad2, Keypad3, Keypad4,
  Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
  KeypadOperator,  // keypad + - * / . and Enter's non-Return form
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Shift, Control, Alt, CapsLock,
  Character,  // any other key: see HostKeyEvent::unshifted
};

struct HostKeyEvent {
  HostKey key = HostKey::None;
  // The key's unshifted character from the keyboard layout (ASCII), or 0.
  // For letters it is the lower-case letter.
  char unshifted = 0;
  bool shift = false;     // Shift held when the key went down
  bool capsLock = false;  // Caps Lock toggled on when the key went down
};

// Keys whose physical state the game reads (modifier bits and waits).
enum class PhysicalKey : uint8_t { Shift, Control, A, S, D };

struct HostRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  // Differences worked out in 64 bits and clamped to int, so that sides
  // read from a damaged settings file cannot overflow.
  int width() const { return Span(left, right); }
  int height() const { return Span(top, bottom); }
  static int Span(int from, int to) {
    const long long d = static_cast<long long>(to) - from;
    return d > 2147483647LL ? 2147483647 : d < -2147483647LL - 1 ? -2147483647 - 1 : static_cast<int>(d);
  }
};

struct HostPoint {
  int x = 0, y = 0;
};

enum class MessageIcon { None, Information, Warning, Stop, Question };

// Events the host collects while it processes window messages. Game code
// receives them through the pump (the view's key queue, click latch, the
// quit request); a host callback never runs game code directly.
class HostEvents {
 public:
  virtual ~HostEvents() = default;
  virtual void OnKey(const HostKeyEvent& e) = 0;
  virtual void OnMouseButton(int button, bool down) = 0;  // 0 left, 1 right
  virtual void OnMouseMove() = 0;
  virtual void OnActivate(bool active) = 0;
  virtual void OnQuitRequested() = 0;  // the quit message arrived
  // A termination signal asked for the quit: no box may wait for a click
  // on the way out.
  virtual void OnQuitSignal() { OnQuitRequested(); }
  // A menu of the menu bar or a popup menu opened (true) or the last open
  // one closed (false): the world stands still in between.
  virtual void OnMenuHold(bool /*open*/) {}
  // A menu, toolbar or palette command (menu resource ids).
  virtual void OnCommand(int id) = 0;
  // A completion notice from the sound player, on the UI thread.
  virtual void OnSoundNotify(int device, bool successful) = 0;
};

// A dialog that game code drives: the host shows it from a description,
// game code changes its controls and polls what the user did. The host
// only records events; the game's own loop acts on them.
enum class DialogControlKind : uint8_t { Static, Button, Edit, List };

struct DialogControl {
  int id = 0;
  DialogControlKind kind = DialogControlKind::Static;
  std::string text;               // UTF-8 label or edit contents
  bool enabled = true;
  bool isDefault = false;         // the button Enter would press
  int maxLength = 0;              // edit: bytes kept (0: no limit)
  std::vector<std::string> rows;  // list: UTF-8 rows
  int selection = -1;             // list: selected row, -1 none
};

struct DialogDesc {
  int templateId = 0;  // the dialog resource this dialog stands for
  std::string caption;  // UTF-8
  std::vector<DialogControl> controls;  // top to bottom
};

enum class DialogEventKind : uint8_t {
  Button,  // a push button was pressed (control)
  Enter,   // Return or Enter with no button taking it
  Escape,  // Esc, or the window's close box
};

struct DialogEvent {
  DialogEventKind kind = DialogEventKind::Button;
  int control = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  virtual void SetEventSink(HostEvents* sink) = 0;

  // Processes the waiting window messages. When none waits and block_ms is
  // above 0, blocks for an event for at most block_ms milliseconds.
  // Returns true when at least one message was processed.
  virtual bool ProcessEvents(int block_ms) = 0;
  virtual bool HasPendingEvents() = 0;
  // Ends a blocking ProcessEvents at once (or the next one, when none
  // blocks). Callable from any thread.
  virtual void WakeUp() {}

  // Shows a page: 640 x 400 palette indices, rows stored bottom-up, and
  // the 256-entry colour table (0x00RRGGBB). Stretched nearest-neighbour
  // over the client area.
  virtual void PresentPage(const uint8_t* pixels, const uint32_t* colours) = 0;

  virtual bool IsKeyDown(PhysicalKey k) = 0;
  virtual bool IsMouseButtonDown(int button) = 0;  // physical state now
  virtual HostPoint CursorScreenPos() = 0;
  virtual HostRect ClientRectOnScreen() = 0;  // the view's client area
  virtual HostRect ScreenRect() = 0;          // the available desktop
  virtual bool IsActive() = 0;               // the main window is active
  virtual void SetCursorShape(int kind) = 0;  // CursorKind 1 to 11, else arrow
  // Confines the pointer to a screen rectangle; a null pointer releases it.
  virtual void ConfinePointer(const HostRect* screen_rect) = 0;

  // Native message box; text is UTF-8. Returns true for OK/Yes.
  virtual bool MessageBox(const std::string& text, const std::string& caption,
                          MessageIcon icon, bool yes_no) = 0;

  // Start-up, window placement and wait boxes. Each has a default so that a
  // host without the feature still builds; the Qt shell overrides them all.
  //
  // The screen's colour count: -1 for more than 256 colours (every display
  // of this platform), else the number of colours it shows.
  virtual int DisplayColourCount() { return -1; }
  // Creates the main frame and its view, not yet shown. False ends start-up.
  virtual bool CreateMainWindow() { return true; }
  // The Natural Size command: sizes the frame so that the view's client area
  // is 640 x 400 and returns the frame rectangle on screen that results.
  virtual HostRect NaturalSizeFrame() { return HostRect{0, 0, 640, 400}; }
  // Moves the frame to r (repainting) and shows it.
  virtual void PlaceMainWindow(const HostRect& /*r*/) {}
  // The frame's rectangle on screen now (right and bottom exclusive); false
  // when there is no frame.
  virtual bool MainWindowRect(HostRect& /*out*/) { return false; }
  // The available area of every screen; the first is the primary screen.
  virtual std::vector<HostRect> AllScreenRects() { return {ScreenRect()}; }
  // Shows without activation, or hides, a modeless wait box (508, 1537, 1538).
  virtual void ShowWaitBox(int /*id*/, bool /*show*/) {}

  // The game's small dialogs. The speed dialog at current (1 to 10): the
  // chosen speed, or -1 when cancelled. The one-line entry with text
  // (Shift-JIS) and a limit in Shift-JIS bytes: on OK stores the line into
  // text and returns true; on cancel leaves text and returns false. A host
  // without dialogs answers as cancelled.
  virtual int GameSpeedDialog(int /*current*/) { return -1; }
  virtual bool TextLineDialog(std::string& /*text*/, int /*maxBytes*/) { return false; }
  // The label the next text line dialog shows above its box (UTF-8; empty:
  // none). It holds for that one dialog.
  virtual void SetTextLinePrompt(const std::string& /*utf8*/) {}
  virtual void AboutBox() {}
  // The toolkit's idle work (command states of menus, toolbar, palette),
  // run on every 16th idle call; its answer is the idle call's result.
  virtual int ToolkitIdle() { return 0; }
  // Redraws the menu bar after a popup changed state.
  virtual void RedrawMenuBar() {}

  // Tracks a popup menu (menu resource id, e.g. 500 the game mode) at the
  // pointer, owned by the main window. A chosen, enabled item's command is
  // delivered through the event sink like any menu command, so that the
  // next pump pass runs it. False when the menu was dismissed or the host
  // has no such menu.
  virtual bool TrackPopupMenu(int /*menuId*/) { return false; }

  // Game-driven dialogs. OpenDialog shows the dialog over the main window
  // (input to the main window is blocked while it is open, but the call
  // returns at once) and gives its handle, 0 when it cannot be shown. The
  // other calls do nothing for an unknown handle or control. Texts are
  // UTF-8.
  virtual int OpenDialog(const DialogDesc& /*desc*/) { return 0; }
  virtual void CloseDialog(int /*dialog*/) {}
  virtual void SetDialogText(int /*dialog*/, int /*control*/, const std::string& /*text*/) {}
  virtual void SetDialogEnabled(int /*dialog*/, int /*control*/, bool /*enabled*/) {}
  // A list's rows and selection (-1: none).
  virtual void SetDialogRows(int /*dialog*/, int /*control*/, const std::vector<std::string>& /*rows*/) {}
  virtual void SetDialogSelection(int /*dialog*/, int /*control*/, int /*row*/) {}
  // An edit's text; a list's selected row (-1 none).
  virtual std::string DialogText(int /*dialog*/, int /*control*/) { return {}; }
  virtual int DialogSelection(int /*dialog*/, int /*control*/) { return -1; }
  // Takes the oldest event of the dialog; false when none waits.
  virtual bool PollDialogEvent(int /*dialog*/, DialogEvent& /*out*/) { return false; }
};

// The host of this process (set by the shell at start, or by a test).
Host* CurrentHost();
void SetCurrentHost(Host* host);

}  // namespace dz
