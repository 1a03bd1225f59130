// The link's session layer, src/link/session: GameLink on the play service
// or on a line, the control messages and their validators, the byte
// primitives of the stream, the opening handshake, the dialog machinery of
// a network game's start and the owner of the application's play service.
// It may use the layers below the link and the link's transport, service
// and line folders.
//
// The link session: the game's view of a network game on top of the play
// service. It knows which machine is the master, the ordered player ids
// (this machine first, slot 0), the partner the master talks to, and keeps
// per slot a byte stream (control code 129) that never loses or reorders a
// byte; the other control codes carry shared state and are acted on as they
// arrive, each after its validator (link_messages.h). An army's unit block
// (137) is the exception: it keeps its place behind the stream bytes that
// came before it, so older unit records on the stream never overwrite it.
//
// Everything here runs on the game thread; the play service is reached only
// through its locked operations. Sends that the pump itself makes (busy
// state, heartbeats, game speed) only queue and never pump; the other sends
// and the stream's writes retry while the service's queue refuses, pumping
// in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "link/session/link_messages.h"

namespace dz::link {

class NetPlay;
class Line;

constexpr int kLinkSlots = 4;
constexpr uint32_t kHeartbeatIntervalMs = 2000;
// The longest a link wait sleeps between tries when nothing wakes it.
constexpr int kLinkRetryMs = 10;

// The start message as the guest received it.
struct StartMessage {
  uint8_t from = 0;
  uint32_t value = 0;  // 1 start, 0 disconnect
  uint8_t ids[4] = {};
};

// What the link asks of the rest of the game. The defaults do nothing; the
// top layer installs the game's answers. Handlers get messages that passed
// their validator; the slot is the sender's (1 to n-1).
class LinkGameSide {
 public:
  virtual ~LinkGameSide() = default;
  // The corps name (16 bytes) and creation stamp (6) of the user corps
  // header; false when there is none.
  virtual bool OwnCorpsIdentity(uint8_t /*out*/[kCorpsIdentityBytes]) { return false; }
  // The game's message box with a string-table text.
  virtual void ShowMessage(int /*stringId*/) {}
  // Codes whose game-side handlers come with the protocols that use them.
  virtual void OnArmyUnits(int /*slot*/, const LinkMessage& /*m*/) {}
  virtual void OnNewsBlock(int /*slot*/, const LinkMessage& /*m*/) {}
  virtual void OnPlayerRecord(int /*slot*/, const LinkMessage& /*m*/) {}
  virtual void OnFullState(int /*slot*/, const LinkMessage& /*m*/) {}
  virtual void OnArmyDone(int /*slot*/, const LinkMessage& /*m*/) {}
  virtual void OnDefeatNotice(int /*slot*/, const LinkMessage& /*m*/) {}
  // The link was closed (a pending defeat notice ends).
  virtual void OnLinkClosed() {}
};

class GameLink {
 public:
  // slotQueueLimit: stream messages a slot keeps before further ones wait
  // on the play service's queue (which then holds back its
  // acknowledgements): back-pressure, never loss.
  explicit GameLink(size_t slotQueueLimit = 4096);
  ~GameLink();  // CloseLink
  GameLink(const GameLink&) = delete;
  GameLink& operator=(const GameLink&) = delete;

  void SetGameSide(LinkGameSide* side) { side_ = side ? side : &noSide_; }

  // ---- the session's set-up (connection dialogs) ----
  // Keeps the play service (not owned); null forgets it.
  void AttachService(NetPlay* play) { play_ = play; }
  NetPlay* Service() const { return play_; }
  // Before a host or join: own id, rank, heartbeat, ready and finished
  // flags cleared, no start message kept.
  void ResetForStart();
  void SetOwnId(uint8_t id) { ids_[0] = id; }
  uint8_t OwnId() const { return ids_[0]; }
  void SetMaster(bool master) { master_ = master; }
  void SetMasterId(uint8_t id) { masterId_ = id; }
  uint8_t MasterId() const { return masterId_; }
  void SetPartnerId(uint8_t id) { partnerId_ = id; }
  uint8_t PartnerId() const { return partnerId_; }
  // BuildPlayerOrder: count ids (this machine's among them, or not) become
  // the id list with the own id first and the others in their order.
  void SetPlayerOrder(const uint8_t* ids, int count);
  const uint8_t* PlayerIds() const { return ids_; }
  int LinkPlayerCount() const { return count_; }
  // Connected set, lost cleared, streams emptied, full-state and turn
  // flags cleared.
  void MarkConnected();
  // The start message received from the master (code 135), taken once.
  std::optional<StartMessage> TakeStartMessage();

  // ---- the stream to and from the current peer ----
  // At most 1024 bytes; 1 when sent, 0 without a service, when the peer is
  // unknown (link lost and closed) or when the link went down meanwhile.
  int LinkWrite(const void* bytes, size_t length);
  // Delivers up to count bytes that have arrived (count out); never waits.
  // 1 when bytes were delivered, else 0.
  int LinkRead(void* buffer, size_t& count);
  // 1 with the bytes waiting from the current peer (the buffered ones, or
  // the first queued message's), 0 when that cannot be asked.
  int LinkAvailable(size_t* count);
  // In-game frames: the next byte from the current peer without taking
  // it; false when none waits.
  bool LinkPeekByte(uint8_t& byte);

  // ---- control messages ----
  // Retrying sends (pump between tries); 1 when queued, 0 when the link
  // went down.
  int SendToLinkSlot(int slot, const uint8_t* message, size_t length);
  int BroadcastLinkPacket(const uint8_t* message, size_t length);
  // Queue-only sends: queued at once or kept (the latest value per slot)
  // and handed to the service by the next PumpLinkMessages.
  void SendGameSpeed(int speed);
  void SendBusyState(uint32_t value);
  void SendHeartbeatTo(int slot);
  // Retrying sends of the other codes.
  int SendReady();
  int SendArmyUnits(uint8_t army, const uint8_t units[kArmyUnitBytes]);
  int SendNewsAndGameBlock(uint8_t armyIndex, const uint8_t news[kNewsAreaBytes],
                           const uint8_t chat[kChatBufferBytes]);
  int SendPlayerRecord(const uint8_t record[kPlayerRecordBytes]);
  int SendFullState(const uint8_t block[kFullStateBlockBytes]);
  int SendArmyDone(uint8_t army);
  int PassTurnTo(uint8_t id);
  int SendCorpsIdentity(const uint8_t identity[kCorpsIdentityBytes]);
  int SendDefeatNotice(uint16_t army, uint16_t endKind);
  int SendDefeatNoticeDone();
  // Takes every waiting message from the service and acts on it; hands
  // the kept queue-only sends to the service. Returns whether anything
  // was taken or sent. Does not nest (a message box shown from inside it
  // pumps).
  bool PumpLinkMessages();

  // ---- state ----
  bool IsLinkConnected() const { return connected_; }
  bool IsLinkLost() const { return lost_; }
  void ClearLinkLost() { lost_ = false; }
  bool IsLinkMaster() const { return master_; }
  bool FullStateReceived() const { return fullState_; }
  void ClearFullStateReceived() { fullState_ = false; }
  bool TurnReceived() const { return turn_; }
  void ClearTurnReceived() { turn_ = false; }
  bool LinkGotHeartbeat() const { return connected_ && heartbeat_; }
  int OwnLinkRank() const { return connected_ ? rank_ : 0; }
  void SetOwnRank(int rank) { rank_ = rank; }
  int ComputeOwnRank();
  bool IsPlayerPresent(uint8_t id);
  // Link lost and closed when the current peer is absent (0), else 1.
  int CheckPartnerPresent();
  int CountPresentPlayers();

  // ---- partners ----
  int SlotOfPlayerId(uint8_t id) const;
  int PartnerSlot() const;
  // Negative: no partner (1). Else, on a connected master only, the slot's
  // id (or the id itself with byId) becomes the partner when it is not
  // this machine's and is present (1); else 0.
  int SelectLinkPartner(int slotOrId, bool byId = false);
  int SelectFirstOpenPartner();
  int SelectNextOpenPartner();
  void MarkSlotFinished(int slot);
  bool SlotFinished(int slot) const { return slot >= 0 && slot < kLinkSlots && finished_[slot]; }
  // The sender's army as its player record said (0 unknown).
  int SlotArmy(int slot) const { return slot > 0 && slot < kLinkSlots ? slotArmy_[slot] : 0; }

  // ---- readiness and heartbeat ----
  bool AllPlayersReady();
  void ClearReady();
  bool SlotReady(int slot) const { return slot >= 0 && slot < kLinkSlots && ready_[slot]; }
  void AddHeartbeatSlot();
  void SendHeartbeats();
  void ClearHeartbeat();
  // While a game is played the heartbeats rest (the frames are the traffic
  // then): the pump is not woken for them.
  void RestHeartbeats(bool rest) { heartbeatsRest_ = rest; }

  // Closes the service's session without waiting and forgets the service;
  // the lost mark stays for the shell's check.
  void CloseLink();
  // The partner is gone: lost mark set, link closed.
  void MarkLost();
  // One pass of the shell's pump inside a wait of at most kLinkRetryMs,
  // which the worker's wake-up ends as soon as a message arrives. Throws
  // what the pump throws (a lost link with an armed restart point, quit).
  void WaitPass();

  // Milliseconds from now (tick) until the link has something due on the
  // game thread (kept sends, the heartbeat's next round); -1 when nothing.
  int MsUntilDue(uint32_t now) const;

  // ---- the modem line: a second backend beside the play service ----
  // A line with a carrier (not owned) carries the session in its place:
  // every message that the play service would take travels on the line in
  // a frame of its own (line_frame.h), so the stream and the control codes
  // above behave as over the network. The caller is player id 1 and the
  // master, the answerer id 2. Attaching marks the link connected;
  // CloseLink forgets the line without hanging it up. pending: bytes
  // already read from the line after the modem's CONNECT.
  void AttachLine(Line* line, bool caller, const std::vector<uint8_t>& pending = {});
  Line* AttachedLine() const { return line_; }
  // A play service or a line carries the link.
  bool HasTransport() const { return play_ != nullptr || line_ != nullptr; }

 private:
  struct Slot {
    uint8_t buffer[kStreamMessageMax] = {};
    size_t waiting = 0;
    size_t readPos = 0;
    // Code-129 messages, code byte included, and the code-137 messages
    // that came behind stream bytes not yet read.
    std::deque<std::vector<uint8_t>> queue;
  };

  int SendRetrying(uint8_t to, const uint8_t* message, size_t length);
  bool QueueOnly(int slot, const uint8_t* message, size_t length);
  bool FlushKept();
  void Dispatch(uint8_t from, uint8_t to, const uint8_t* data, size_t length);
  uint8_t PeerId() const { return master_ ? partnerId_ : masterId_; }
  void EmptyStreams();
  void ApplyPassedArmyUnits(int slot);
  int SendWhole(const std::vector<uint8_t>& message) { return BroadcastLinkPacket(message.data(), message.size()); }
  int SendToPeer(const std::vector<uint8_t>& message);
  void QueueOnlyToAll(std::optional<uint32_t>* kept, const std::vector<uint8_t>& message);

  // The transport of the messages: the play service's operations, or the
  // line's frames while a line is attached.
  uint32_t TransportSend(uint8_t to, const uint8_t* message, size_t length);
  uint32_t TransportReceive(uint8_t& from, uint8_t& to, bool peek, uint8_t* buffer, size_t& length);
  void TransportEnumPlayers(const std::function<bool(uint8_t id)>& found);
  void CloseTransport();
  // The line's side of them (game_link_line.cpp).
  uint32_t LineSend(const uint8_t* message, size_t length);
  uint32_t LineReceive(uint8_t& from, uint8_t& to, bool peek, uint8_t* buffer, size_t& length);
  bool LinePeerPresent();

  NetPlay* play_ = nullptr;
  Line* line_ = nullptr;
  std::vector<uint8_t> lineIn_;  // line bytes not yet taken as frames
  bool lineDown_ = false;        // the carrier went, since lineDownAt_
  uint32_t lineDownAt_ = 0;
  uint32_t lineHeardAt_ = 0, lineSentAt_ = 0;  // the last frame each way
  void KeepLineAlive(uint32_t now);
  // The pump's next look at the line (see MsUntilDue).
  int LineMsUntilDue(uint32_t now) const;
  LinkGameSide* side_;
  LinkGameSide noSide_;
  size_t slotQueueLimit_;
  int count_ = 1;
  uint8_t ids_[kLinkSlots] = {};
  Slot slots_[kLinkSlots];
  bool connected_ = false, lost_ = false, heartbeat_ = false;
  int heartbeatSlots_ = 0;
  bool heartbeatStarted_ = false, heartbeatsRest_ = false;
  uint32_t lastHeartbeat_ = 0;
  uint8_t masterId_ = 0;
  bool master_ = false;
  uint8_t partnerId_ = 0;
  bool fullState_ = false, turn_ = false;
  bool finished_[kLinkSlots] = {};
  bool ready_[kLinkSlots] = {};
  int slotArmy_[kLinkSlots] = {};
  int rank_ = 0;
  std::optional<StartMessage> start_;
  // Queue-only sends the service's queue refused: the latest per slot.
  std::optional<uint32_t> keptSpeed_[kLinkSlots];
  std::optional<uint32_t> keptBusy_[kLinkSlots];
  bool keptHeartbeat_[kLinkSlots] = {};
  bool pumping_ = false;
  std::vector<uint8_t> peek_;
};

}  // namespace dz::link
