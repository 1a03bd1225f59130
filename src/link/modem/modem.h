// The link's modem layer, src/link/modem: the modem list and phone book
// files, their settings screens, and the modem procedures that bring a line
// up (initialise, dial, answer, hang up) and hand it to the session. It may
// use the layers below the link and the link's folders up to the session.
//
// The modem procedures of the modem game modes: initialising the modem
// with AT commands over the line, dialling a phone book entry or a
// direct line, answering, hanging up, and the dial and answer panels. Once
// the line reports a carrier the link session runs on it and the opening
// handshake follows as over the network.
//
// The line status (carrier) comes from the line itself. Every pause is a
// wait that pumps on the game's clock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/modem/modem_files.h"

namespace dz::link {

class GameLink;
class Line;
struct PeerHandshake;

enum ModemStrings : int {
  kStrCallNoModem = 11119,
  kStrEntryNeedsMnp = 11120,
  kStrEntrySpeedMissing = 11121,
  kStrDialAborted = 11122,
  kStrDialNumberLabel = 11123,
  kStrDialSpeedLabel = 11124,
  kStrDialUsesMnp = 11125,
  kStrDirectCallTitle = 11126,
  kStrDirectCallNumber = 11127,
  kStrDirectCallState = 11128,
  kStrAutoDialState = 11129,
  kStrAnswerNoModem = 11130,
  kStrAnswerAborted = 11131,
  kStrHangingUp = 11132,
  kStrAnswerSpeedLabel = 11133,
  kStrLineSpeedLabelFirst = 11181,
  kStrWaitDirectCall = 11191,
  kStrWaitPhoneCall = 11192,
  // A call the modem reports as failed (no carrier, busy, no answer).
  kStrCallFailed = 11071,
};

// The dial panel and the answer panel (text columns, pixel rows).
struct ModemPanel {
  int column, row, width, rows;
};
constexpr ModemPanel kDialPanel{20, 50, 42, 5};
constexpr ModemPanel kAnswerPanel{20, 50, 42, 3};

// Pauses of the hang-up (ms); the carrier waits end at their limits.
constexpr int kHangUpLeadMs = 1000;
constexpr int kEscapeGapMs = 100;
constexpr int kEscapeTailMs = 2000;
constexpr int kCarrierStepMs = 100;
constexpr int kHangUpCarrierLimitMs = 5000;
constexpr int kDtrDropLimitMs = 2000;
// How long the waits for a carrier sleep between looks at the keys.
constexpr int kCarrierPollMs = 50;
// How long after a CONNECT the carrier may take to show.
constexpr uint32_t kConnectCarrierGraceMs = 3000;

class Modem {
 public:
  explicit Modem(GameLink& link);
  ~Modem();
  Modem(const Modem&) = delete;
  Modem& operator=(const Modem&) = delete;

  // Where the line comes from (the settings); asked when the line is first
  // needed and again after CloseLine.
  void SetLineSource(std::function<std::unique_ptr<Line>()> source) { source_ = std::move(source); }
  // A line to use from now on (tests).
  void SetLine(std::unique_ptr<Line> line);
  Line* GetLine() { return line_.get(); }

  // The modem screens' state (not owned; null: the modem's own).
  void SetState(ModemState* state) { state_ = state ? state : &ownState_; }
  ModemState& State() { return *state_; }
  // The phone book and the picker of the modem screens: load gives false
  // when the book cannot be read; pick gives the entry (0-7) or -1.
  std::function<bool(PhoneBook&)> loadPhoneBook;
  // Reads the selected modem into the state when the screens have not yet
  // (before a call or an answer).
  std::function<void(ModemState&)> loadState;
  std::function<int(const PhoneBook&)> pickPhoneEntry;

  // The presence query: a line is set and opens.
  bool ModemPresent();
  // The line-status query: the line reports a carrier.
  bool LineCarrier();

  // 0 when a modem link to the partner stands (handshake done), else -1.
  int ModemCall(PeerHandshake& h);
  int ModemAnswer(PeerHandshake& h);
  // mode -1 direct line, 0 the chosen phone book entry.
  int ModemDial(int mode, PeerHandshake& h);
  void ModemHangUp();
  void ModemInit();
  void SendAtCommand(const std::string& text);
  void SendLineText(const std::string& text);
  // Hangs up when a carrier is still reported and closes the line (the
  // next call opens it afresh).
  void CloseLine();

  // The last result code the modem gave since the procedure began ("" none).
  const std::string& LastResult() const { return lastResult_; }
  // The string of the last message the procedures showed (0 none).
  int LastMessage() const { return lastMessage_; }

 private:
  void Message(int stringId);
  // Reads the modem's result codes; bytes after a CONNECT are kept for the
  // link session.
  void ReadResults();
  void DiscardInput();
  // Waits until the line reports a carrier: 0; -1 for Esc or a right click
  // (abortString shown), or a failed call (its message shown).
  int WaitForCarrier(const ModemPanel& panel, int abortString);
  // With a carrier: the session on the line, the handshake in the mode.
  int RunHandshake(PeerHandshake& h, int mode);
  std::string SpeedLabel(int index) const;

  GameLink& link_;
  std::function<std::unique_ptr<Line>()> source_;
  std::unique_ptr<Line> line_;
  ModemState ownState_;
  ModemState* state_ = &ownState_;
  std::string resultLine_;
  std::string lastResult_;
  std::vector<uint8_t> afterConnect_;
  bool connectSeen_ = false;
  uint32_t connectSeenAt_ = 0;
  int lastMessage_ = 0;
};

}  // namespace dz::link
