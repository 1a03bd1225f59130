/*
 * Takes a modem from opening its line to a working game link. ModemCall chooses a phone-book entry
 * for ModemDial, while ModemAnswer waits for a call; both set the modem up with AT commands, wait
 * in WaitForCarrier and end in RunHandshake, which attaches the line to the GameLink. Commands and
 * link frames share that line, so the link is closed before command text is sent. ReadResults
 * collects result codes up to CONNECT and keeps the bytes it has already read beyond it for the
 * link. The call methods return 0 for a link and -1 otherwise.
 */
#include "link/modem/modem.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "link/session/game_link.h"
#include "link/line/line.h"
#include "link/session/peer_handshake.h"
#include "platform/clock.h"
#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/menu_box.h"
#include "screen/message_box.h"
#include "screen/text.h"
#include "shell/host.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/wait_scope.h"

namespace dz::link {

namespace {

constexpr int kPanelTextColour = 15;
constexpr int kPanelValueColour = 15;

void Text(int column, int y, const std::string& text, int colour = kPanelTextColour) {
  DrawTextAt(column, y, text.c_str(), kTextPlain, colour);
}

void Text(int column, int y, int stringId, int colour = kPanelTextColour) {
  Text(column, y, LoadResString(stringId), colour);
}

bool ShiftHeld() {
  Host* host = CurrentHost();
  return host && host->IsKeyDown(PhysicalKey::Shift);
}

void OpenPanel(const ModemPanel& p) { OpenMenuBox(p.column, p.row, p.width, p.rows); }
void ClosePanel(const ModemPanel& p) { CloseMenuBox(p.column, p.row, p.width, p.rows); }

// Only s is folded to upper case, so prefix must be given in capitals. An s shorter than prefix
// does not match.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= s.size() || std::toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// Result codes that end a call: the modem gave up.
bool IsFailedCall(const std::string& code) {
  // The whole line must match, in capitals: "BUSY" ends a call, "BUSY 1" does not.
  for (const char* c : {"NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE", "NO DIAL TONE", "ERROR"})
    if (code == c) return true;
  return false;
}

const char* const kDialTypeCommand[kDialTypeCount] = {"T", "P1", "P2"};

bool ContainsText(const std::vector<uint8_t>& bytes, const char* text) {
  const size_t n = std::strlen(text);
  return std::search(bytes.begin(), bytes.end(), text, text + n) != bytes.end();
}

}  // namespace

Modem::Modem(GameLink& link) : link_(link) {}

void Modem::Message(int stringId) {
  lastMessage_ = stringId;
  ShowMessageBox(LoadResString(stringId).c_str());
}

Modem::~Modem() {
  // The link is given a plain pointer to the line, so it has to let go before line_ is destroyed.
  if (line_ && link_.AttachedLine() == line_.get()) link_.CloseLink();
}

void Modem::SetLine(std::unique_ptr<Line> line) {
  if (line_ && link_.AttachedLine() == line_.get()) link_.CloseLink();
  line_ = std::move(line);
}

bool Modem::ModemPresent() {
  // The line is made on first need. Opening an open line does nothing, so this can be called
  // repeatedly, but loadState runs again on each success.
  if (!line_ && source_) line_ = source_();
  if (!line_ || !line_->Open()) return false;
  if (loadState) loadState(State());
  return true;
}

bool Modem::LineCarrier() { return line_ && line_->IsOpen() && line_->Carrier(); }

void Modem::CloseLine() {
  if (!line_) return;
  // The order matters: the link lets go first, then the modem is hung up while the line can still
  // carry commands, and only then is it closed.
  if (link_.AttachedLine() == line_.get()) link_.CloseLink();
  if (LineCarrier()) ModemHangUp();
  line_->Close();
  // With a source the next ModemPresent makes a fresh line; without one the line is kept, as
  // nothing could replace it.
  if (source_) line_.reset();
}

std::string Modem::SpeedLabel(int index) const {
  return index >= 0 && index < kModemSpeedCount ? LoadResString(kStrLineSpeedLabelFirst + index) : std::string();
}

// ---------------------------------------------------------------- commands

void Modem::SendLineText(const std::string& text) {
  if (!line_ || text.empty()) return;
  // The session's frames never share the line with commands.
  if (link_.AttachedLine() == line_.get()) link_.CloseLink();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t sent = 0;
  // A full line takes the rest once it has passed bytes on; a line that
  // takes nothing for a second is given up on.
  const uint32_t start = CurrentClock().TickCount();
  while (sent < text.size()) {
    // A refused piece is offered again whole, since sent moves only on success. A text of 600
    // bytes goes as 256, 256 and 88.
    const size_t n = std::min<size_t>(text.size() - sent, 256);
    if (line_->Write(bytes + sent, n)) {
      sent += n;
      continue;
    }
    if (!line_->IsOpen() || CurrentClock().TickCount() - start > 1000) return;
    WaitMilliseconds(10);
  }
}

void Modem::SendAtCommand(const std::string& text) {
  if (text.empty()) return;
  // "H0" goes out as "ATH0" and a carriage return; text that already starts with AT gets only the
  // return.
  SendLineText(StartsWithNoCase(text, "AT") ? text + "\r" : "AT" + text + "\r");
  const int speed = std::clamp(State().speedIndex, 0, kModemSpeedCount - 1);
  // The pause gives the modem time to act, longer at low speeds: index 0 waits 3000 ms, index 1
  // waits 1500 ms. The reply is not read here but stays on the line for ReadResults.
  WaitMilliseconds(3000 / (speed + 1));
}

void Modem::ModemInit() {
  // The reset comes first, because it would undo any setting sent before it. Empty strings in the
  // entry send nothing and cost no pause.
  SendAtCommand("Z");
  const ModemEntry& m = State().selected;
  for (const std::string& c : m.init) SendAtCommand(c);
  SendAtCommand(State().mnpInUse ? m.mnpOn : m.mnpOff);
}

void Modem::ModemHangUp() {
  if (!LineCarrier()) return;
  if (link_.AttachedLine() == line_.get()) link_.CloseLink();
  ShowMultiLineBox(LoadResString(kStrHangingUp).c_str());
  WaitMilliseconds(kHangUpLeadMs);
  // While connected, the modem passes text on to the partner, so it must first be brought back to
  // command mode. It takes three plus signs as the escape only with silence around them, hence the
  // waits before and after. SendAtCommand cannot send them, as it would add AT and a carriage
  // return.
  SendLineText("+");
  WaitMilliseconds(kEscapeGapMs);
  SendLineText("+");
  WaitMilliseconds(kEscapeGapMs);
  SendLineText("+");
  WaitMilliseconds(kEscapeTailMs);
  SendAtCommand("H0");
  // A modem that keeps its carrier is not waited for without end: after
  // the limit, DTR is dropped, which hangs up a modem that ignored H0.
  Clock& clock = CurrentClock();
  uint32_t start = clock.TickCount();
  while (LineCarrier() && clock.TickCount() - start < kHangUpCarrierLimitMs) WaitMilliseconds(kCarrierStepMs);
  if (LineCarrier()) {
    line_->SetDtr(false);
    start = clock.TickCount();
    while (LineCarrier() && clock.TickCount() - start < kDtrDropLimitMs) WaitMilliseconds(kCarrierStepMs);
    // DTR stays low until raised, and the modem needs it for the commands and calls that follow.
    line_->SetDtr(true);
  }
  CloseMultiLineBox();
  // Turns off the automatic answering that ModemAnswer may have switched on with S0=1.
  SendAtCommand("S0=0");
}

// ---------------------------------------------------------------- results

void Modem::DiscardInput() {
  if (!line_) return;
  uint8_t chunk[256];
  while (line_->Read(chunk, sizeof chunk) > 0) {
  }
  // Everything remembered from the last call must go: an old CONNECT would make ReadResults return
  // at once, and an old BUSY would end the new call.
  resultLine_.clear();
  lastResult_.clear();
  afterConnect_.clear();
  connectSeen_ = false;
}

void Modem::ReadResults() {
  if (!line_ || connectSeen_) return;
  uint8_t chunk[256];
  size_t n;
  // Reading stops at CONNECT, because what follows may already be link frames. If a chunk holds
  // "CONNECT", CR, LF and 0xA5, the CR ends the line, and LF and 0xA5 go to afterConnect_.
  while (!connectSeen_ && (n = line_->Read(chunk, sizeof chunk)) > 0) {
    for (size_t i = 0; i < n; ++i) {
      if (connectSeen_) {
        afterConnect_.push_back(chunk[i]);
        continue;
      }
      const char c = static_cast<char>(chunk[i]);
      if (c != '\r' && c != '\n') {
        // Characters past 80 are dropped, so noise without a line end cannot make the buffer grow.
        if (resultLine_.size() < 80) resultLine_.push_back(c);
        continue;
      }
      // The LF of a CR LF pair leaves an empty line, which must not replace the last result.
      if (resultLine_.empty()) continue;
      lastResult_ = resultLine_;
      resultLine_.clear();
      if (StartsWithNoCase(lastResult_, "CONNECT")) {
        connectSeen_ = true;
        connectSeenAt_ = CurrentClock().TickCount();
      }
    }
  }
}

// On failure the panel is already closed and the message shown; on 0 the panel is still open and
// the caller closes it.
int Modem::WaitForCarrier(const ModemPanel& panel, int abortString) {
  Clock& clock = CurrentClock();
  for (;;) {
    int input;
    {
      WaitScope look(clock.PerfCounter());
      input = PollInputKeysFirst();
    }
    if (input == kKeyEsc || input == kPollRightClick) {
      ClosePanel(panel);
      // A character sent during dialling makes a modem give up the attempt.
      SendLineText("\r");
      Message(abortString);
      return -1;
    }
    // Everything that has arrived is read before the result is judged, so an ERROR from a set-up
    // command does no harm once a later reply has replaced it.
    ReadResults();
    if (LineCarrier()) return 0;
    // A connection that came and went before its carrier was seen is a
    // failed call too (a modem may give CONNECT a moment before the carrier
    // line rises).
    const bool connectionWent =
        connectSeen_ && (ContainsText(afterConnect_, "NO CARRIER") ||
                         clock.TickCount() - connectSeenAt_ > kConnectCarrierGraceMs);
    if (IsFailedCall(lastResult_) || connectionWent) {
      ClosePanel(panel);
      Message(kStrCallFailed);
      return -1;
    }
    WaitMilliseconds(kCarrierPollMs);
  }
}

int Modem::RunHandshake(PeerHandshake& h, int mode) {
  // The carrier may rise before the CONNECT text is read, so results are read once more before the
  // link takes over the line. ModemDial passes mode 3 and ModemAnswer 4, which makes the flag true
  // on the calling side.
  ReadResults();
  link_.AttachLine(line_.get(), mode == 3, afterConnect_);
  afterConnect_.clear();
  h.link = &link_;
  if (ConnectToPeer(h, mode) == 0) return 0;
  // No half-open link: the session goes, and the line is hung up.
  link_.CloseLink();
  if (LineCarrier()) ModemHangUp();
  return -1;
}

// ---------------------------------------------------------------- calling

int Modem::ModemDial(int mode, PeerHandshake& h) {
  if (!ModemPresent()) return -1;
  ModemState& s = State();
  const bool direct = mode < 0;
  // A connection left over from a session that was closed is hung up
  // first: its modem is still online and would pass the commands on.
  if (LineCarrier()) ModemHangUp();
  const int speed = std::clamp(s.speedIndex, 0, kModemSpeedCount - 1);
  line_->SetSpeed(speed);
  // Comes after the hang-up, so that replies to its commands are not taken for results of this
  // call.
  DiscardInput();

  OpenPanel(kDialPanel);
  Text(24, 77, kStrDialNumberLabel);
  Text(24, 97, kStrDialSpeedLabel);
  Text(36, 97, SpeedLabel(speed), kPanelValueColour);
  if (s.mnpInUse) Text(28, 117, kStrDialUsesMnp);
  if (direct) {
    Text(21, 57, kStrDirectCallTitle);
    Text(36, 77, kStrDirectCallNumber, kPanelValueColour);
    Text(33, 137, kStrDirectCallState);
  } else {
    Text(21, 57, s.phone.name);
    Text(36, 77, s.phone.number, kPanelValueColour);
    Text(33, 137, kStrAutoDialState);
  }

  ModemInit();
  if (direct) {
    // A direct line has no ringing: this side answers at once with A, while the waiting side
    // originates with D in ModemAnswer.
    SendAtCommand("A");
  } else {
    SendAtCommand(kDialTypeCommand[std::clamp(s.dialType, 0, kDialTypeCount - 1)]);
    // These three pieces form one command line, and only the final carriage return starts the
    // dialling. SendAtCommand would end the line after ATD.
    SendLineText("ATD");
    SendLineText(s.phone.number);
    SendLineText("\r");
    WaitMilliseconds(3000 / (std::clamp(s.phone.SpeedIndex(), 0, kModemSpeedCount - 1) + 1));
  }
  if (WaitForCarrier(kDialPanel, kStrDialAborted) != 0) return -1;
  ClosePanel(kDialPanel);
  return RunHandshake(h, 3);
}

int Modem::ModemCall(PeerHandshake& h) {
  lastMessage_ = 0;
  if (!ModemPresent()) {
    Message(kStrCallNoModem);
    return -1;
  }
  if (ShiftHeld()) return ModemDial(-1, h);
  ModemState& s = State();
  // A failed dial brings the phone book back, loaded anew. The loop ends with a link, a cancelled
  // or empty choice, or an entry the modem cannot serve.
  for (;;) {
    PhoneBook book{};
    if (!loadPhoneBook || !loadPhoneBook(book) || !pickPhoneEntry) return -1;
    const int pick = pickPhoneEntry(book);
    if (pick < 0 || pick >= kPhoneBookEntries || book[static_cast<size_t>(pick)].name.empty()) return -1;
    const PhoneBookEntry& e = book[static_cast<size_t>(pick)];
    // An entry the modem cannot serve is refused with its message; that is
    // no link (never a success).
    if (e.UsesMnp() && !s.selected.HasMnp()) {
      Message(kStrEntryNeedsMnp);
      return -1;
    }
    if (!s.selected.HasSpeed(e.SpeedIndex())) {
      Message(kStrEntrySpeedMissing);
      return -1;
    }
    // ModemDial takes the speed, MNP choice and number from the state, so they are set before it
    // runs. The entry is copied, since book lasts only for this round.
    s.speedIndex = e.SpeedIndex();
    s.mnpInUse = e.UsesMnp() ? 1 : 0;
    s.phone = e;
    s.phoneIndex = pick;
    if (ModemDial(0, h) == 0) return 0;
  }
}

// ---------------------------------------------------------------- answering

int Modem::ModemAnswer(PeerHandshake& h) {
  lastMessage_ = 0;
  if (!ModemPresent()) {
    Message(kStrAnswerNoModem);
    return -1;
  }
  ModemState& s = State();
  if (LineCarrier()) ModemHangUp();
  const int speed = std::clamp(s.speedIndex, 0, kModemSpeedCount - 1);
  line_->SetSpeed(speed);
  DiscardInput();
  ModemInit();
  // Shift is looked at after the set-up commands and their pauses, so it must still be held then.
  const bool direct = ShiftHeld();
  OpenPanel(kAnswerPanel);
  Text(22, 57, direct ? kStrWaitDirectCall : kStrWaitPhoneCall);
  Text(24, 77, kStrAnswerSpeedLabel);
  Text(36, 77, SpeedLabel(speed), kPanelValueColour);
  // S0=1 lets the modem pick up by itself at the first ring.
  SendAtCommand(direct ? "D" : "S0=1");
  if (WaitForCarrier(kAnswerPanel, kStrAnswerAborted) != 0) return -1;
  ClosePanel(kAnswerPanel);
  return RunHandshake(h, 4);
}

}  // namespace dz::link
