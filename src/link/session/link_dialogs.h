// Starting a network game: the connection type, create, join and wait
// dialogs and the start message that releases the players.
//
// Each dialog is a small state machine (its description, what it does when
// it opens, on every 60 ms tick and on each event) run by RunLinkDialog
// from the game's own loop: the host only shows the dialog and records what
// the user did, so the scripted host can drive every dialog in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/service/net_play.h"
#include "shell/host.h"

namespace dz::link {

class GameLink;

// Dialog templates.
constexpr int kConnectionTypeDialog = 501;
constexpr int kCreateGameDialog = 503;
constexpr int kJoinGameDialog = 504;
constexpr int kHostWaitDialog = 510;
constexpr int kGuestWaitDialog = 1539;

// Control ids.
constexpr int kDialogOk = 1;
constexpr int kDialogCancel = 2;
constexpr int kDialogStart = 3;
constexpr int kDialogNameEdit = 1000;
constexpr int kDialogSessionList = 1002;
constexpr int kDialogFirstConnection = 1010;
constexpr int kDialogPrompt = 1013;
constexpr int kDialogStatus = 1014;
constexpr int kDialogDisconnect = 1017;

// The period of the join and wait dialogs' timer.
constexpr uint32_t kLinkDialogTickMs = 60;

// Strings.
enum LinkDialogStrings : int {
  kStrLinkLost = 61206,
  kStrNeedNetwork = 61208,
  kStrConnectionCaption = 61300,
  kStrCancel = 61301,
  kStrCreateCaption = 61302,
  kStrCreateLabel = 61303,
  kStrOk = 61304,
  kStrJoinCaption = 61305,
  kStrJoinLabel = 61306,
  kStrHostWaitCaption = 61307,
  kStrStart = 61308,
  kStrDisconnect = 61309,
  kStrHostWaitPrompt = 61310,
  kStrPleaseWait = 61311,
  kStrConnected = 61312,
  kStrGuestWaitCaption = 61313,
  kStrGuestWaitPrompt = 61314,
  kStrSessionTaken = 61315,
  kStrSessionListError = 61316,
  kStrConnectionModel = 61317,
};

// What a dialog's state machine may do with its open dialog.
class DialogPort {
 public:
  DialogPort(Host& host, int handle) : host_(host), handle_(handle) {}
  void SetText(int control, const std::string& utf8) { host_.SetDialogText(handle_, control, utf8); }
  void SetEnabled(int control, bool on) { host_.SetDialogEnabled(handle_, control, on); }
  void SetRows(int control, const std::vector<std::string>& rows) { host_.SetDialogRows(handle_, control, rows); }
  void SetSelection(int control, int row) { host_.SetDialogSelection(handle_, control, row); }
  std::string Text(int control) { return host_.DialogText(handle_, control); }
  int Selection(int control) { return host_.DialogSelection(handle_, control); }
  Host& host() { return host_; }
  // Ends the dialog with a result (1 OK, 0 cancel).
  void End(int result) {
    ended_ = true;
    result_ = result;
  }
  bool ended() const { return ended_; }
  int result() const { return result_; }

 private:
  Host& host_;
  int handle_;
  bool ended_ = false;
  int result_ = 0;
};

class LinkDialog {
 public:
  virtual ~LinkDialog() = default;
  virtual DialogDesc Describe() = 0;
  virtual void Init(DialogPort& /*port*/) {}
  // Whether the 60 ms timer runs, and its tick.
  virtual bool HasTimer() const { return false; }
  virtual void Tick(DialogPort& /*port*/) {}
  virtual void OnEvent(DialogPort& port, const DialogEvent& e) = 0;
};

// Shows the dialog and runs it from the game's loop (pump passes; the timer
// as a tick every 60 ms) until it ends; closes it however the loop is left.
// 1 OK, 0 cancel (also when the dialog cannot be shown).
int RunLinkDialog(Host& host, LinkDialog& dialog);

// ---- the dialogs ----

// Connection types offered by the service. Never shown with one entry
// (chosen at once) or none (cancelled).
class ConnectionTypeDialog final : public LinkDialog {
 public:
  struct Entry {
    Guid provider;
    std::string name;
  };
  explicit ConnectionTypeDialog(std::vector<Entry> entries) : entries_(std::move(entries)) {}
  DialogDesc Describe() override;
  void OnEvent(DialogPort& port, const DialogEvent& e) override;
  int chosen() const { return chosen_; }

 private:
  std::vector<Entry> entries_;
  int chosen_ = -1;
};

// The host's session name (Shift-JIS in and out).
class CreateGameDialog final : public LinkDialog {
 public:
  explicit CreateGameDialog(std::string presetName) : name_(std::move(presetName)) {}
  DialogDesc Describe() override;
  void OnEvent(DialogPort& port, const DialogEvent& e) override;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// The sessions found on the network, refreshed on every tick.
class JoinGameDialog final : public LinkDialog {
 public:
  explicit JoinGameDialog(NetPlay& play) : play_(play) {}
  DialogDesc Describe() override;
  void Init(DialogPort& port) override;
  bool HasTimer() const override { return true; }
  void Tick(DialogPort& port) override { Refresh(port); }
  void OnEvent(DialogPort& port, const DialogEvent& e) override;
  // After OK: the chosen row's name (Shift-JIS; empty without a valid
  // choice) and its session.
  const std::string& chosenName() const { return chosenName_; }
  const SessionDesc& chosen() const { return chosen_; }
  const std::vector<SessionDesc>& sessions() const { return sessions_; }

 private:
  void Refresh(DialogPort& port);
  NetPlay& play_;
  std::vector<SessionDesc> sessions_;
  std::vector<std::string> rows_;
  std::string chosenName_;
  SessionDesc chosen_;
};

// The wait for the partners: on the host until START or 切断, on a guest
// until the host's start message.
class LinkWaitDialog final : public LinkDialog {
 public:
  LinkWaitDialog(GameLink& link, bool master, int playerLimit);
  DialogDesc Describe() override;
  void Init(DialogPort& port) override;
  bool HasTimer() const override { return true; }
  void Tick(DialogPort& port) override;
  void OnEvent(DialogPort& port, const DialogEvent& e) override;
  // The player ids counted last, in ascending order.
  const std::vector<uint8_t>& players() const { return players_; }

 private:
  void CountPlayers();
  GameLink& link_;
  bool master_;
  int limit_;
  bool done_ = false;
  bool sawPartner_ = false;
  std::vector<uint8_t> players_;
};

// ---- starting the link ----

// The computer's name, at most 15 characters; empty when it cannot be read.
std::string ComputerName();

// The own id first, then the wait dialog's other ids in its order; the own
// rank follows.
void BuildPlayerOrder(GameLink& link, const LinkWaitDialog& dialog);
// The start message (1 start, 0 disconnect) with the id list to every other
// player of the list; 0 when the link was lost (link lost set and closed).
int SendPlayerOrder(GameLink& link, uint32_t value);
// On a guest: the host's start message, when it has come (true, its value);
// a start value of 1 also waits until the listed players are present. A
// start that cannot be kept (the master left, the service went, or the
// players did not all come within the silence limit) gives 0 and sets
// lost. Other messages stay for the link's pump.
bool WaitForLinkStart(GameLink& link, uint32_t& value, bool* lost = nullptr);

// Host and guest: the session's dialogs and their results (1 connected).
int HostLinkGame(GameLink& link);
int JoinLinkGame(GameLink& link);
// Opens the chosen connection on the service and hosts or joins; 1 when the
// link is connected. startWorker runs after the connection opened (the
// service's worker thread in the game; nothing in tests that turn the
// service themselves).
int StartLink(GameLink& link, bool host, NetPlay* play, const Guid* provider,
              const std::function<void()>& startWorker = {});
// The connection type: runs the dialog when the service offers more than
// one; false when there is none or the user cancelled.
bool ChooseConnectionType(NetPlay& play, Guid& provider);

}  // namespace dz::link
