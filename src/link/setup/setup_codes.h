// The link's set-up layer, src/link/setup: what the machines exchange while
// a two-player game is prepared: the set-up codes on the stream and their
// hooks, sending to each partner in turn, the image transfer and the set-up
// records, country claims, unit records, and the chat with its screens
// (which the play uses too). It may use the layers below the link and the
// link's folders up to the modem.
//
// Set-up link codes: two-letter codes on the stream to the current peer
// that announce what follows during the preparation phase. A code travels as
// four one-byte writes ('0', 0xFE, the two letters); the scanner finds it in
// the incoming bytes wherever they fall, and the handler acts on it,
// reading the code's data (a text, a record, an image) straight from the
// stream.
//
// The state (pending code, its origin slot, the three-byte window, the ping
// counter) is one SetupLinkCodes per game, kept by the game's link session,
// so two games in one process never share it.
//
// How another area plugs in: the game object fills the session's
// SetupCodeActions (GameLinkSession::SetupActions()) in game.cpp, one line
// (or small block) per area, e.g.
//     actions.receiveChat = [](link::GameLink& l, int slot) { ... };
// Every hook runs on the game thread while the handler has selected the
// code's origin as the current peer (slot is that partner's slot, 1 to 3),
// so the hook reads its data with the byte primitives of link_bytes.h on
// `l` and answers with SendLinkCode(l, ...). A hook may pump; it must not
// call HandleLinkCode itself. Empty hooks are allowed: an empty one is the
// do-nothing default noted at each field.
#pragma once

#include <cstdint>
#include <functional>

namespace dz::link {

class GameLink;

constexpr int kLinkCodeCount = 24;
// The letters of each entry, in order; the scanner reports entry i as the
// pending code i + 1.
extern const char LinkCodeTable[kLinkCodeCount][2];

// Entries of LinkCodeTable (0-based, what SendLinkCode takes).
enum LinkCodeEntry : int {
  kCodeChat = 0,            // mC  a set-up chat text follows
  kCodeChatTaken = 1,       // kC  the text was received
  kCodeChatResend = 2,      // eC  the text was garbled: send it again
  kCodeMap = 3,             // pM  a map or game image follows
  kCodeSetupRecord = 4,     // sM  a set-up record follows
  kCodeSetupResend = 5,     // eM  the set-up record was garbled
  kCodeUnitRecord = 6,      // pU  a unit record follows
  kCodeUnitTaken = 7,       // kU  the unit record was taken
  kCodeUnitResend = 8,      // eU  the unit record was garbled
  kCodeCamp = 9,            // mD  a camp message follows
  kCodeWaiting = 10,        // sP  the partner waits (this program does not send it)
  kCodeWaitOver = 11,       // oP  the partner's preparation loop runs
  kCodeEndNotice = 15,      // eG  the partner ended the session (not sent here)
  kCodeStage = 16,          // sG  one byte follows: 'G', 'I' or 'R'
  kCodePing = 18,           // cR
  kCodePingAnswer = 19,     // kR
};
// Pending code of an entry.
constexpr uint16_t PendingOf(int entry) { return static_cast<uint16_t>(entry + 1); }

// The byte after sG.
constexpr uint8_t kStageStart = 'G';    // the partner pressed start
constexpr uint8_t kStageRestart = 'I';  // the partner started its set-up afresh
constexpr uint8_t kStageReset = 'R';    // the partner reset its set-up

using SetupCodeHook = std::function<void(GameLink& link, int slot)>;
using SetupCodeCheck = std::function<bool(GameLink& link, int slot)>;

// What the other areas do on a code's arrival (see the header comment).
struct SetupCodeActions {
  // ---- set-up chat ----
  SetupCodeHook receiveChat;     // mC: reads the text from the stream and shows it
  SetupCodeHook chatDelivered;   // kC: the undelivered count is cleared
  SetupCodeHook resendChat;      // eC: sends the last text again
  // ---- map and game image, set-up records ----
  // pM: reads the image; true when it was taken over (the handler then
  // redraws the map and the status panel). Empty: false.
  SetupCodeCheck receiveMap;
  SetupCodeHook receiveSetupRecord;        // sM
  SetupCodeHook sendRequestedSetupRecord;  // eM
  // ---- unit records and camp messages ----
  // pU: reads the record; false when it was garbled (the handler then shows
  // 11019 and sends eU). Empty: true.
  SetupCodeCheck receiveUnitRecord;
  SetupCodeHook unitRecordTaken;   // kU: the transfer wait ends
  SetupCodeHook resendUnitRecord;  // eU
  SetupCodeHook receiveCampMessage;  // mD (the handler adds the heartbeat slot on the master)
  // A set-up unit record sent to the partner still waits for its kU (input
  // is held meanwhile). Empty: false.
  std::function<bool()> unitTransferPending;

  // ---- the preparation scene's own answers (filled by the preparation scene) ----
  // After a map was taken over: neighbour flags, map, overview and status
  // panel redrawn.
  std::function<void()> mapTaken;
  // sG with its byte ('G', 'I', 'R' or any other).
  std::function<void(GameLink& link, int slot, uint8_t stage)> stage;
  // The link lamp of the preparation screen (1 active, 0 idle).
  std::function<void(int active)> drawLamp;
};

// The per-game state of the codes.
struct SetupLinkCodes {
  uint16_t pending = 0;  // 0 none, else entry + 1
  int origin = 0;        // the slot the pending code came from
  uint8_t window[3] = {};
  uint8_t pings = 0;     // pings taken since the partner last answered ours
  SetupCodeActions actions;
  // The preparation scene clears these when it starts.
  void Clear() {
    pending = 0;
    origin = 0;
    window[0] = window[1] = window[2] = 0;
    pings = 0;
  }
};

// Where the scanner takes its bytes from: the current peer's stream, or a
// test's script.
class CodeByteSource {
 public:
  virtual ~CodeByteSource() = default;
  // Bytes waiting (0 none, -1 when that cannot be asked).
  virtual int Waiting() = 0;
  // The next byte, or -1 when none came.
  virtual int ReadByte() = 0;
};
// Shifts bytes into the window until it holds a code (then pending, true)
// or no byte waits; a read that gives nothing ends the scan.
bool ScanCodeBytes(CodeByteSource& source, SetupLinkCodes& codes);

// Sends entry (0-based) to the current peer; nothing while LinkMode is 0.
// Repeats the four bytes from the start until all are accepted; a lost link
// ends it (0 sent, 1 the link is down).
int SendLinkCode(GameLink& link, int entry);
// Sends entry to every open partner (on a guest: the master) and selects
// the current partner again.
void BroadcastLinkCode(GameLink& link, int entry);
// sG followed by the stage byte to every open partner.
void BroadcastStage(GameLink& link, uint8_t stage);
// Selects the current partner again when the scope ends, also when a wait
// inside it throws.
class KeepPartnerSlot {
 public:
  explicit KeepPartnerSlot(GameLink& link);
  ~KeepPartnerSlot();
  KeepPartnerSlot(const KeepPartnerSlot&) = delete;
  KeepPartnerSlot& operator=(const KeepPartnerSlot&) = delete;

 private:
  GameLink& link_;
  int slot_;
};
// Scans the current peer's waiting bytes for a code; stops at one, leaving
// later bytes unread. Nothing while a code is pending or LinkMode is 0.
void ScanLinkCode(GameLink& link, SetupLinkCodes& codes);
// Scans every open partner in turn until a code is pending. With none
// left open the current peer's presence is checked, so that a partner
// that left is reported as a lost link.
void PollLinkCodes(GameLink& link, SetupLinkCodes& codes);
// Acts on the pending code from its origin. busy above 0 (inside a nested
// screen) leaves mC, pM, eG and sG pending for the main loop. eG shows the
// end notice and throws LeaveSetupScene with 0.
void HandleLinkCode(GameLink& link, SetupLinkCodes& codes, int busy);
// Whether the code is one of those a nested screen leaves pending.
bool DeferredWhileBusy(uint16_t pending);

}  // namespace dz::link
