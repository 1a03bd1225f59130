// The Qt shell: the main frame with its menu bar, toolbar, floating command
// palette and wait boxes, the view that shows the game's page, and QtHost,
// the Host the game talks to.
#pragma once

#include <cstdint>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QRegion>
#include <QMainWindow>
#include <QPointer>
#include <QWidget>

#include "resources/cursors.h"
#include "shell/frame.h"
#include "shell/qt/qt_art.h"
#include "shell/qt/qt_stretch.h"
#include "shell/qt/qt_x11_fill.h"
#include "shell/host.h"
#include "shell/menu_defs.h"

class QAction;
class QMenu;
class QSocketNotifier;
class QTimer;
class QToolBar;
class QToolButton;

namespace dz::qt {

class QtHost;
class GameDialog;

// The view: shows the shown page stretched over its client area and turns
// key presses and clicks into host events.
class GameView : public QWidget {
 public:
  GameView(QtHost* host, QWidget* parent);
  // Keeps a copy of the page and its colours and repaints at once when the
  // view is visible.
  void ShowPage(const uint8_t* pixels, const uint32_t* colours);
  // The last page as the view shows it (stretched to its size in device
  // pixels); a null image before the first page.
  QImage Rendered() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  // Tab belongs to the game, not to focus moves.
  bool focusNextPrevChild(bool) override { return false; }

 private:
  // The widget region (logical pixels) showing the page tiles marked in
  // dirty (16 x 16 page pixels each, a row-major 25 x 40 array).
  QRegion TileRegion(const bool* dirty) const;
  // Finds the page positions holding one of the entries (at most
  // kSpotEntries) and the region of their tiles.
  void FindSpots(const uint8_t* entries, int count);
  // Writes only the spots' pixels into the window's image.
  void PaintSpots(uchar* origin, qsizetype bytesPerLine, int w, int h);
  // A colour-only step without a repaint: the spots are written into the
  // window's image and the X server fills their rectangles in the new
  // colours itself. False where that cannot be done (another window
  // system, a covered view, an unusual visual); the caller repaints then.
  bool FillSpots();

  QtHost* host_;
  std::vector<uint8_t> page_;
  uint32_t colours_[256] = {};
  bool havePage_ = false;
  QImage fallback_;  // for paint devices other than the window's own image
  // Where the colours of a colour-only change lie: while the page's pixels
  // stay as they are (a held world with its cycling water), each step
  // repaints these positions alone, found once. spotEntries_ are the palette
  // entries searched for (spotCount_ of them, -1: nothing found yet),
  // spots_ the page offsets holding them, spotRegion_ the widget region of
  // their tiles at spotSize_ device pixels.
  static constexpr int kSpotEntries = 4;
  uint8_t spotEntries_[kSpotEntries] = {};
  int spotCount_ = -1;
  std::vector<uint32_t> spots_;
  QRegion spotRegion_;
  // The device rectangles (view coordinates) showing each spot entry.
  std::vector<DeviceRect> spotRects_[kSpotEntries];
  X11Filler filler_;
  QSize spotSize_;
  qreal spotDpr_ = 0;
  // First device column (row) showing each page column (row), at the size
  // in columnsFor_; one more entry than the page has columns (rows).
  std::vector<int> firstColumn_, firstRow_;
  QSize columnsFor_;
  // The region of a repaint that needs only the spots written: the rest of
  // the window's image already shows these pixels in these colours.
  bool spotsPending_ = false;
  // What was asked to be painted (or made anew by the toolkit) and has not
  // been painted since.
  QRegion owed_;
};

// The floating palette of eight command buttons. It never takes the focus
// or the activation, so clicking it keeps the application active.
class CommandPalette : public QWidget, public CommandPaletteWindow {
 public:
  CommandPalette(QtHost* host, QWidget* owner);
  void ShowAt(HostPoint screenTopLeft) override;
  void Hide() override;
  bool IsShown() override { return isVisible(); }
  HostRect WindowRect() override;
  void Refresh() override;
  QToolButton* button(int i) const { return buttons_[i]; }

 private:
  QtHost* host_;
  QToolButton* buttons_[kPaletteButtonCount] = {};
};

// A modeless wait box (508, 1537, 1538), shown without activation.
class WaitBox : public QWidget {
 public:
  WaitBox(int id, QWidget* owner);
  int id() const { return id_; }
  void ShowOver(QWidget* main);

 private:
  int id_;
};

class MainFrame : public QMainWindow {
 public:
  explicit MainFrame(QtHost* host);
  GameView* view() const { return view_; }
  QToolBar* toolbar() const { return toolbar_; }
  // Enable, check and label states of every command from the update
  // handlers; submenus follow their items.
  void RefreshCommandStates();
  // The Natural Size command: FitFrameToNaturalSize twice.
  void NaturalSize();
  void FitFrameToNaturalSize();
  // The actions of a command id (menu item and toolbar button share one).
  QAction* ActionFor(int id) const;
  void Trigger(int id);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildMenus();
  void BuildToolbar();
  void AddItems(QMenu* menu, const std::vector<MenuItemDef>& items);
  bool RefreshMenu(QMenu* menu);
  void SyncLayout();

  QtHost* host_;
  GameView* view_;
  QToolBar* toolbar_ = nullptr;
  std::multimap<int, QAction*> actions_;
  // The label override last applied to each action (in actions_ order).
  struct AppliedLabel {
    bool valid = false;
    std::string override;
  };
  std::vector<AppliedLabel> labelsApplied_;
  std::map<QMenu*, int> submenuIds_;
  std::vector<QMenu*> topMenus_;
};

class QtHost : public Host {
 public:
  // Needs a QApplication. The windows are made by CreateMainWindow.
  QtHost();
  ~QtHost() override;
  QtHost(const QtHost&) = delete;
  QtHost& operator=(const QtHost&) = delete;

  // ---- Host ----
  void SetEventSink(HostEvents* sink) override {
    sink_ = sink;
    reportedActive_ = false;  // a new sink starts from inactive
  }
  bool ProcessEvents(int block_ms) override;
  bool HasPendingEvents() override;
  // Writes to the host's eventfd; any thread (see platform/wake.h).
  void WakeUp() override;
  void PresentPage(const uint8_t* pixels, const uint32_t* colours) override;
  bool IsKeyDown(PhysicalKey k) override;
  bool IsMouseButtonDown(int button) override;
  HostPoint CursorScreenPos() override;
  HostRect ClientRectOnScreen() override;
  HostRect ScreenRect() override;
  bool IsActive() override;
  void SetCursorShape(int kind) override;
  void ConfinePointer(const HostRect* screen_rect) override;
  bool MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                  bool yes_no) override;
  int DisplayColourCount() override;
  bool CreateMainWindow() override;
  HostRect NaturalSizeFrame() override;
  void PlaceMainWindow(const HostRect& r) override;
  bool MainWindowRect(HostRect& out) override;
  std::vector<HostRect> AllScreenRects() override;
  void ShowWaitBox(int id, bool show) override;
  int GameSpeedDialog(int current) override;
  bool TextLineDialog(std::string& text, int maxBytes) override;
  void SetTextLinePrompt(const std::string& utf8) override { textLinePrompt_ = utf8; }
  void AboutBox() override;
  int ToolkitIdle() override;
  bool TrackPopupMenu(int menuId) override;
  int OpenDialog(const DialogDesc& desc) override;
  void CloseDialog(int dialog) override;
  void SetDialogText(int dialog, int control, const std::string& text) override;
  void SetDialogEnabled(int dialog, int control, bool enabled) override;
  void SetDialogRows(int dialog, int control, const std::vector<std::string>& rows) override;
  void SetDialogSelection(int dialog, int control, int row) override;
  std::string DialogText(int dialog, int control) override;
  int DialogSelection(int dialog, int control) override;
  bool PollDialogEvent(int dialog, DialogEvent& out) override;
  // The open game dialog of a handle (tests), or null.
  GameDialog* gameDialog(int dialog) const;

  // ---- shell side ----
  MainFrame* frame() const { return frame_.get(); }
  // The parent of modal dialogs: the main frame while it is shown.
  QWidget* DialogParent() const;
  GameView* view() const { return frame_ ? frame_->view() : nullptr; }
  CommandPalette* palette() const { return palette_.get(); }
  WaitBox* waitBox(int id) const;
  HostEvents* sink() const { return sink_; }
  // Receives the window rectangle when the user confirms closing.
  std::chrono::steady_clock::time_point lastCommandRefresh_{};
  std::function<void(const HostRect&)> onSavePlacement;
  // The close question; true when the user confirmed (the placement has
  // then been stored and the quit request sent).
  bool ConfirmClose();
  // Enable, check and label states of menus, toolbar and palette from the
  // update handlers. ProcessEvents refreshes them at most every 100 ms
  // while anything may have changed them, and before a sleep.
  void RefreshCommandStates();
  // Wake-ups taken from the eventfd (for tests).
  uint64_t wakeUpsTaken() const { return wakeUpsTaken_; }
  // Questions to the window system for the modifiers and the pointer (for
  // tests).
  uint64_t inputStateQueries() const { return inputStateQueries_; }
  bool CapsLockOn();
  bool confined() const { return confined_; }
  const HostRect& confineRect() const { return confineRect_; }

  // Called by the widgets (they only record, through the sink).
  // nativeScanCode: the window system's key code (0 unknown).
  void DeliverKey(int qtKey, Qt::KeyboardModifiers mods, unsigned nativeScanCode = 0);
  void DeliverMouseButton(int button, bool down);
  void DeliverMouseMove();
  void DeliverCommand(int id);
  void PaletteClicked(int number);
  int cursorKind() const { return cursorKind_; }

 private:
  class Filter;
  void OnApplicationState(Qt::ApplicationState state);
  void ApplyCursor();
  void ClampPointer();
  void SyncActivation();
  // A menu was shown or hidden: the sink hears when the first one opens
  // and when the last one closes.
  void NoteMenuShown(QMenu* menu, bool shown);
  std::vector<QPointer<QMenu>> openMenus_;
  // The saved rectangle (whole frame) the start-up placed the window at,
  // applied again until the window is active with its frame known.
  void ApplyPlacement();
  HostRect pendingPlacement_{};
  bool placementPending_ = false;
  bool reportedMenuHeld_ = false;
  std::string textLinePrompt_;  // the next text line dialog's label

  HostEvents* sink_ = nullptr;
  std::unique_ptr<Filter> filter_;
  std::unique_ptr<QTimer> wake_;
  std::unique_ptr<QTimer> sleep_;  // ends a sleep longer than 1 ms
  int wakeFd_ = -1;
  std::unique_ptr<QSocketNotifier> wakeNotifier_;
  uint64_t wakeUpsTaken_ = 0;
  // The command states were refreshed at this steady-clock time (ms), with
  // this event count; polls since then may have changed game state.
  int64_t refreshedAtMs_ = 0;
  uint64_t eventsAtRefresh_ = ~uint64_t{0};
  bool polledSinceRefresh_ = true;
  // The pointer left the view (Leave without Enter): while it is confined,
  // it is checked every 20 ms, since no move events come from outside.
  bool pointerOutside_ = false;
  // The pointer entered the view and has not left it since.
  bool pointerInView_ = false;
  // Refreshes the command states when they are owed; returns the longest
  // sleep the host's own deadlines allow (at most block_ms).
  int HostDeadlines(int block_ms);
  std::unique_ptr<MainFrame> frame_;
  std::unique_ptr<CommandPalette> palette_;
  std::map<int, std::unique_ptr<WaitBox>> waitBoxes_;
  std::map<int, std::unique_ptr<GameDialog>> dialogs_;
  int nextDialog_ = 1;
  uint64_t eventCount_ = 0;
  // Modifier state and pointer position, asked of the window system at most
  // once after each input event (a key, the pointer, focus or activation),
  // else every 100 ms while events cannot tell all: each question is a
  // round trip to the display server, and the game asks on every poll.
  // Other events (a wake-up from the link's worker, timers) change neither.
  void RefreshInputState();
  uint64_t inputEventCount_ = 0;
  uint64_t inputStateEpoch_ = ~uint64_t{0};
  uint64_t inputStateQueries_ = 0;
  int64_t inputStateAtMs_ = 0;
  Qt::KeyboardModifiers modifiers_;
  QPoint cursorPos_;
  bool inPump_ = false;
  bool keyDown_[5] = {};
  bool capsTracked_ = false;
  bool active_ = false;
  bool reportedActive_ = false;  // what the sink was last told
  int cursorKind_ = 0;
  CursorSet cursors_{&CursorImageOfKind};
  bool confined_ = false;
  HostRect confineRect_{};
  bool asking_ = false;
};

// The UTF-8 window title.
extern const char* const kWindowTitle;

}  // namespace dz::qt
