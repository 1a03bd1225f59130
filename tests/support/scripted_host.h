// A Host for tests and benchmarks: no display, a virtual clock, an input
// script and every shown page kept in memory.
//
// Typical use:
//
//   dz::test::ScriptedHost host;          // installs itself and its clock
//   host.AtPoll(3).Key(dz::HostKey::Return);
//   host.AtMs(500).Click(0, 320, 200);    // left click at page (320, 200)
//   host.AtPoll(100).Quit();
//   ... run screen code that calls PumpMessages ...
//   EXPECT_EQ(host.presents, ...); host.LastPage() ...
//
// Script steps are delivered by ProcessEvents, in the order they were
// added, once their poll number (the count of ProcessEvents calls, first
// call = poll 1) or their virtual time has been reached. Events go to the
// sink set by SetEventSink (the application's sink: keys to the view's
// queue, clicks to the latch, quit to the pump). When nothing is due and
// ProcessEvents may block, virtual time moves on by the block time, so a
// waiting loop advances the clock like real time would; a step due by time
// within the block ends it there and is delivered, as an event that
// arrives ends a real host's sleep.
//
// Made with a SharedTime, the host reads one virtual time with other hosts
// (several machines in one process, support/twin_machines.h): a block lets
// the others run until its end or a WakeUp, instead of moving the clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "shell/host.h"
#include "shell/pages.h"

namespace dz::test {

struct RecordedMessageBox {
  std::string text;     // UTF-8
  std::string caption;  // UTF-8
  MessageIcon icon = MessageIcon::None;
  bool yesNo = false;
  bool answer = true;
  int poll = 0;         // poll count when it was shown
  std::vector<int> waitBoxesShown;  // the wait boxes up when it was shown
};

// A game-driven dialog as the scripted host keeps it: the description as
// opened, kept up to date by the game's changes, and every text change.
struct RecordedDialog {
  int handle = 0;
  DialogDesc desc;
  bool open = true;
  int openedPoll = 0;
  int closedPoll = 0;
  // Every SetDialogText in order: (control, text).
  std::vector<std::pair<int, std::string>> textChanges;
  std::deque<DialogEvent> events;  // not yet polled by the game

  DialogControl* Control(int id);
  const DialogControl* Control(int id) const;
};

struct RecordedWaitBox {
  int id = 0;
  bool show = false;
};

// Time that several scripted hosts share. The host reads Time(), installs
// MachineClock() as CurrentClock() (its sleeps let the others run too) and
// calls Block where it would otherwise move the clock on.
class SharedTime {
 public:
  virtual ~SharedTime() = default;
  virtual VirtualClock& Time() = 0;
  virtual Clock& MachineClock() = 0;
  // Returns once the shared time has reached untilUs or, when wakeable,
  // this host was woken (WakeUp) before.
  virtual void Block(int64_t untilUs, bool wakeable) = 0;
  // This host's WakeUp was called (from any thread).
  virtual void Woken() = 0;
};

class ScriptedHost : public Host {
 public:
  // Installs itself as CurrentHost() and its clock as CurrentClock() when
  // install is true (the default); the destructor undoes both.
  explicit ScriptedHost(bool install = true);
  // On shared time: installs itself and shared.MachineClock().
  explicit ScriptedHost(SharedTime& shared);
  ~ScriptedHost() override;
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  // ---- script: where the next steps happen ----
  // Steps added after this are due at poll n (counted from 1)...
  ScriptedHost& AtPoll(int n);
  // ...or once the virtual clock has reached ms milliseconds.
  ScriptedHost& AtMs(int64_t ms);
  // Due at the next ProcessEvents call.
  ScriptedHost& Now();

  // ---- script: steps ----
  ScriptedHost& Key(HostKey key, char unshifted = 0, bool shift = false);
  // A character key: letters are given lower case; upper case sets shift.
  ScriptedHost& Char(char c);
  // Moves the pointer to page coordinates (x, y) inside the view.
  ScriptedHost& MoveTo(int x, int y);
  // Moves, presses (OnMouseButton down, button held) and releases at the
  // following poll. button 0 left, 1 right.
  ScriptedHost& Click(int button, int x, int y);
  ScriptedHost& Button(int button, bool down);
  // Physical key state (Shift, Control, A, S, D) from now on.
  ScriptedHost& Hold(PhysicalKey key, bool down);
  ScriptedHost& Activate(bool active);
  // A menu of the menu bar opens (true) or closes (false).
  ScriptedHost& MenuHold(bool open);
  ScriptedHost& Quit();
  // The quit of a termination signal (the host took it from the handler).
  ScriptedHost& QuitSignal();
  ScriptedHost& Command(int id);
  ScriptedHost& SoundNotify(int device, bool ok);
  // Dialog steps: due once their poll or time has come and a dialog of the
  // template is open (the steps behind wait with them). Press a button;
  // Enter or Esc; replace an edit's text; select a list row.
  ScriptedHost& DialogButton(int templateId, int control);
  ScriptedHost& DialogKey(int templateId, DialogEventKind key);
  ScriptedHost& DialogType(int templateId, int control, const std::string& text);
  ScriptedHost& DialogPick(int templateId, int control, int row);

  // Answers for the next popup menus: the command chosen, or -1 for a
  // dismissed menu; with none queued the menu is dismissed.
  void QueuePopupAnswer(int command) { popupAnswers_.push_back(command); }

  // Answers for the next message boxes (true OK/Yes); when none is queued
  // the answer is defaultAnswer.
  void QueueAnswer(bool answer) { answers_.push_back(answer); }
  bool defaultAnswer = true;

  // ---- configuration ----
  HostRect screen{0, 0, 1920, 1080};     // ScreenRect and AllScreenRects
  std::vector<HostRect> extraScreens;    // further screens
  HostRect client{100, 100, 740, 500};   // the view's client area on screen
  HostRect naturalFrame{0, 0, 656, 459}; // what NaturalSizeFrame returns (size used)
  int displayColours = -1;
  bool createWindowResult = true;
  bool active = true;                    // IsActive() and the start state
  // Virtual milliseconds each repaint (PresentPage) takes.
  int presentCostMs = 0;
  // After this many polls a quit request is delivered (0: never), so a
  // test that loops forever ends through the quit path.
  int quitAfterPolls = 1000000;
  // Whether ProcessEvents moves virtual time on when it blocks.
  bool advanceOnBlock = true;

  // ---- observations ----
  int polls = 0;                      // ProcessEvents calls
  int blockedMs = 0;                  // virtual ms spent blocking
  std::vector<int> blocks;            // block_ms of every ProcessEvents call
  int wakeUps = 0;                    // WakeUp calls
  bool insideProcessEvents = false;   // while a step is being delivered
  int presents = 0;                   // PresentPage calls
  std::vector<int64_t> presentTimesUs;  // virtual time of each present
  std::vector<RecordedMessageBox> messageBoxes;
  std::vector<RecordedWaitBox> waitBoxes;
  std::vector<RecordedDialog> dialogs;  // every dialog opened, in order
  std::vector<int> popupMenus;          // menu ids of the tracked popups
  bool windowPlaced = false;
  HostRect placedWindow{};
  int cursorShape = 0;
  bool pointerConfined = false;
  HostRect confineRect{};

  // The last shown page (palette indices, bottom-up as in ScreenPage) and
  // colour table. LastPage() is all zero before the first present.
  const ScreenPage& LastPage() const { return lastPage_; }
  const uint32_t* LastColours() const { return lastColours_; }
  // Game colour of the last shown page at page (x, y).
  int LastGameColour(int x, int y) const;
  // The open dialog of a template (the latest), or null.
  RecordedDialog* OpenDialogOf(int templateId);
  // How many dialogs of a template were opened.
  int DialogsOpened(int templateId) const;
  // Whether every script step has been delivered.
  bool ScriptDone() const { return steps_.empty(); }

  VirtualClock& clock() { return shared_ ? shared_->Time() : clock_; }
  HostEvents* sink() const { return sink_; }
  int64_t NowMs() const { return (shared_ ? shared_->Time() : clock_).micros / 1000; }

  // ---- Host ----
  void SetEventSink(HostEvents* sink) override { sink_ = sink; }
  bool ProcessEvents(int block_ms) override;
  bool HasPendingEvents() override;
  void WakeUp() override {
    ++wakeUps;
    wakePending_ = true;
    if (shared_) shared_->Woken();
  }
  void PresentPage(const uint8_t* pixels, const uint32_t* colours) override;
  bool IsKeyDown(PhysicalKey k) override;
  bool IsMouseButtonDown(int button) override;
  HostPoint CursorScreenPos() override { return cursor_; }
  HostRect ClientRectOnScreen() override { return client; }
  HostRect ScreenRect() override { return screen; }
  bool IsActive() override { return active; }
  void SetCursorShape(int kind) override { cursorShape = kind; }
  void ConfinePointer(const HostRect* r) override;
  bool MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                  bool yes_no) override;
  int DisplayColourCount() override { return displayColours; }
  bool CreateMainWindow() override { return createWindowResult; }
  HostRect NaturalSizeFrame() override { return naturalFrame; }
  void PlaceMainWindow(const HostRect& r) override;
  // The frame stands where it was last placed (placedWindow).
  bool MainWindowRect(HostRect& out) override {
    out = placedWindow;
    return windowPlaced;
  }
  std::vector<HostRect> AllScreenRects() override;
  void ShowWaitBox(int id, bool show) override { waitBoxes.push_back({id, show}); }
  int GameSpeedDialog(int current) override { return gameSpeedDialog ? gameSpeedDialog(current) : -1; }
  void SetTextLinePrompt(const std::string& utf8) override { textLinePrompt = utf8; }
  std::string textLinePrompt;  // the label of the latest text line dialog
  bool TextLineDialog(std::string& text, int maxBytes) override {
    return textLineDialog && textLineDialog(text, maxBytes);
  }
  void AboutBox() override {
    if (aboutBox) aboutBox();
  }
  int ToolkitIdle() override { return toolkitIdle ? toolkitIdle() : 0; }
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
  void RedrawMenuBar() override {
    if (redrawMenuBar) redrawMenuBar();
  }

  // The dialogs and toolkit work the test scripts (empty: cancelled, none).
  std::function<int(int)> gameSpeedDialog;
  std::function<bool(std::string&, int)> textLineDialog;
  std::function<void()> aboutBox;
  std::function<int()> toolkitIdle;
  std::function<void()> redrawMenuBar;
  // Called at the start of every ProcessEvents (a test's look at the state
  // while the game waits).
  std::function<void()> eachPass;

 private:
  enum class Kind { Key, Move, Button, Hold, Activate, MenuHold, Quit, Command, SoundNotify, Dialog };
  struct Step {
    int atPoll = 0;       // 0: not by poll
    int64_t atMs = -1;    // -1: not by time
    Kind kind = Kind::Key;
    HostKeyEvent key{};
    int a = 0, b = 0;
    bool flag = false;
    // Dialog steps: the template, what to do and its text.
    int dialogTemplate = 0;
    int dialogAction = 0;  // 0 button, 1 key, 2 type, 3 pick
    std::string text;
  };
  RecordedDialog* Dialog(int handle);
  Step& Add(Kind kind);
  bool Due(const Step& s) const;
  void Deliver(const Step& s);

  // Moves this host's time on by ms (shared: lets the others run meanwhile).
  void Pass(int64_t ms, bool wakeable);

  VirtualClock clock_;
  SharedTime* shared_ = nullptr;
  Clock* installedClock_ = nullptr;
  bool installed_ = false;
  HostEvents* sink_ = nullptr;
  std::deque<Step> steps_;
  int nextPoll_ = 0;
  int64_t nextMs_ = -1;
  std::deque<bool> answers_;
  std::deque<int> popupAnswers_;
  bool keys_[5] = {};
  bool buttons_[2] = {};
  int releasePending_ = -1;
  bool wakePending_ = false;
  HostPoint cursor_{};
  ScreenPage lastPage_{};
  uint32_t lastColours_[256] = {};
};

}  // namespace dz::test
