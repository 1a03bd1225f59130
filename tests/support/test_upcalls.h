// Upcalls and a link session whose answers a test scripts: each set
// function answers, an empty one gives the standalone default. Installed
// for the object's lifetime.
#pragma once

#include <functional>
#include <vector>

#include "screen/upcalls.h"
#include "shell/link_iface.h"
#include "shell/menu_defs.h"
#include "shell/upcalls.h"
#include "world/map_input.h"

namespace dz::test {

// Stands in for the current link session while it lives. A method of LinkSession that is not
// overridden here keeps the base class's answer, and a yes-or-no question without a function is
// answered false.
class TestLink final : public LinkSession {
 public:
  // previous_ is taken in the initializer list, before the body installs this object; the other
  // way round it would record this object itself.
  TestLink() : previous_(&Link()) { SetLinkSession(this); }
  // Passes null instead of its own address, so the session being destroyed is never put back.
  // Nested sessions must end in reverse order of creation, or a later one would reinstall a
  // session already gone.
  ~TestLink() override { SetLinkSession(previous_ == this ? nullptr : previous_); }

  std::function<bool()> linkGame, linkCodePending, partnerSide;
  std::function<void(int)> handleLinkCode;
  std::function<void()> pollLinkCodes, serveDefeatNotices, takeGameFrames, sendTurnSignal;
  std::function<int()> localRecordNumber;
  std::function<void(int)> sendGameSpeed;

  bool IsLinkGame() override { return linkGame && linkGame(); }
  bool PartnerSide() override { return partnerSide && partnerSide(); }
  bool LinkCodePending() override { return linkCodePending && linkCodePending(); }
  void HandleLinkCode(int busy) override { if (handleLinkCode) handleLinkCode(busy); }
  void PollLinkCodes() override { if (pollLinkCodes) pollLinkCodes(); }
  void ServeDefeatNotices() override { if (serveDefeatNotices) serveDefeatNotices(); }
  void TakeGameFrames() override { if (takeGameFrames) takeGameFrames(); }
  void SendTurnSignal() override { if (sendTurnSignal) sendTurnSignal(); }
  // The unset answer is 1, not 0 as a plain int default would be.
  int LocalRecordNumber() override { return localRecordNumber ? localRecordNumber() : 1; }
  void SendGameSpeed(int speed) override { if (sendGameSpeed) sendGameSpeed(speed); }

 private:
  // Not owned: the earlier session must outlive this object, whose destructor hands it back.
  LinkSession* previous_;
};

// A link game partner for the preparation side's screens: input is held
// for heldTurns turns (onRelease runs when the hold ends), every set-up ping
// and handled code is counted, stuck keeps a code pending, and every army
// whose units are sent is noted.
class SetupHoldLink final : public LinkSession {
 public:
  // Keeps no note of the session in place before; the destructor installs null, so an earlier one
  // does not come back.
  SetupHoldLink() { SetLinkSession(this); }
  ~SetupHoldLink() override { SetLinkSession(nullptr); }
  bool IsLinkGame() override { return true; }
  bool IsConnected() override { return true; }
  // Counts down one per call and answers from the count left. With heldTurns 3 the calls give
  // true, true, false, and onRelease runs inside the third; with 1 the first call already
  // releases, and with 0 nothing runs. The return value is read after onRelease, so a callback
  // that sets heldTurns again prolongs the hold at once.
  bool SetupInputHeld() override {
    if (heldTurns > 0 && --heldTurns == 0 && onRelease) onRelease();
    return heldTurns > 0;
  }
  void BroadcastSetupPing() override { ++pings; }
  // Handling a code does not clear stuck, so a caller that loops until no code is pending goes on
  // until the test resets it.
  bool LinkCodePending() override { return stuck; }
  void HandleLinkCode(int busy) override {
    ++handled;
    lastBusy = busy;
  }
  // Kept in call order with repeats, so a test can check both the sequence and an army sent twice.
  void SendArmyUnits(int army) override { sent.push_back(army); }
  // lastBusy stays -1 until the first code is handled, then holds the argument of the latest one.
  int heldTurns = 0, pings = 0, handled = 0, lastBusy = -1;
  bool stuck = false;
  std::vector<int> sent;
  std::function<void()> onRelease;  // when the hold ends
};

// One object serves three upcall interfaces. A set function replaces the answer of the
// implementation installed before, and an empty one passes the call on to it.
class TestUpcalls final : public ShellUpcalls, public ScreenUpcalls, public WorldUpcalls {
 public:
  // The three current implementations are saved before any is replaced. Saved afterwards, they
  // would be this object, and each fallback would call itself without end.
  TestUpcalls() : shell_(&ShellUp()), screen_(&ScreenUp()), world_(&WorldUp()) {
    SetShellUpcalls(this);
    SetScreenUpcalls(this);
    SetWorldUpcalls(this);
  }
  // Puts back all three, so objects of this class may nest if the last one made is destroyed
  // first.
  ~TestUpcalls() override {
    SetShellUpcalls(shell_);
    SetScreenUpcalls(screen_);
    SetWorldUpcalls(world_);
  }

  std::function<int()> currentZoomLevel, currentNewsFilter;
  std::function<void(int)> setNewsFilter, onCommand;
  std::function<void()> dropPendingCommands;
  std::function<bool(int, bool)> showFileMessage;
  std::function<GameTickResult()> gameTick;
  std::function<int(int)> gameCommandDisabled, setupCommandDisabled;
  std::function<int()> trackPickPointerShape;
  std::function<int(int, int)> findUnitAtHex;
  std::function<void()> openMenuHelp;
  std::function<bool()> countryStepDone, acceptScrollRepeat, monochromeDisplay, nightColours;

  int CurrentZoomLevel() override { return currentZoomLevel ? currentZoomLevel() : shell_->CurrentZoomLevel(); }
  int CurrentNewsFilter() override { return currentNewsFilter ? currentNewsFilter() : shell_->CurrentNewsFilter(); }
  void SetNewsFilter(int f) override { setNewsFilter ? setNewsFilter(f) : shell_->SetNewsFilter(f); }
  void OnCommand(int id) override { onCommand ? onCommand(id) : shell_->OnCommand(id); }
  // Has no function to script and is forwarded every time, as are the two Install methods, RunGame
  // and UpdateMapCursor.
  MenuUpdate QueryMenuUpdate(int id) override { return shell_->QueryMenuUpdate(id); }
  void DropPendingCommands() override { dropPendingCommands ? dropPendingCommands() : shell_->DropPendingCommands(); }
  void InstallViewServices() override { shell_->InstallViewServices(); }
  void InstallBoxServices() override { shell_->InstallBoxServices(); }
  bool ShowFileMessage(int id, bool map) override {
    return showFileMessage ? showFileMessage(id, map) : shell_->ShowFileMessage(id, map);
  }
  void RunGame() override { shell_->RunGame(); }
  void UpdateMapCursor() override { screen_->UpdateMapCursor(); }
  int GameCommandDisabled(int i) override { return gameCommandDisabled ? gameCommandDisabled(i) : screen_->GameCommandDisabled(i); }
  int SetupCommandDisabled(int i) override { return setupCommandDisabled ? setupCommandDisabled(i) : screen_->SetupCommandDisabled(i); }
  GameTickResult GameTick() override { return gameTick ? gameTick() : world_->GameTick(); }
  // The script returns the shape itself, and setting it also turns the answer to true: a script
  // returning 3 stores 3 in shape and reports true. Unset, both shape and the result are left to
  // the saved implementation.
  bool TrackPickPointerShape(int& shape) override {
    if (!trackPickPointerShape) return world_->TrackPickPointerShape(shape);
    shape = trackPickPointerShape();
    return true;
  }
  int FindUnitAtHex(int x, int y) override { return findUnitAtHex ? findUnitAtHex(x, y) : world_->FindUnitAtHex(x, y); }
  void OpenMenuHelp() override { openMenuHelp ? openMenuHelp() : world_->OpenMenuHelp(); }
  bool CountryStepDone() override { return countryStepDone ? countryStepDone() : world_->CountryStepDone(); }
  bool AcceptScrollRepeat() override { return acceptScrollRepeat ? acceptScrollRepeat() : world_->AcceptScrollRepeat(); }
  bool MonochromeDisplay() override { return monochromeDisplay ? monochromeDisplay() : world_->MonochromeDisplay(); }
  bool NightColours() override { return nightColours ? nightColours() : world_->NightColours(); }
  // Follows gameTick, so scripting a tick also reports that ticks run; a test has no second switch
  // to set.
  bool RunsGameTick() override { return gameTick ? true : world_->RunsGameTick(); }

 private:
  // Not owned; the saved implementations must outlive this object, which calls them as fallbacks
  // and reinstalls them at the end.
  ShellUpcalls* shell_;
  ScreenUpcalls* screen_;
  WorldUpcalls* world_;
};

}  // namespace dz::test
