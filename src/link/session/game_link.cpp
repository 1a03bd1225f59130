/*
 * Carries the game's link messages over either the play service or a line, and turns what arrives
 * into flags, slot queues and calls on side_. PumpLinkMessages takes messages off the transport
 * and Dispatch checks and routes each one. Slot 0 of ids_ is the own player, the slots from 1 are
 * the partners. SendRetrying pumps and waits until a message is accepted, while QueueOnly tries
 * once and its callers keep what did not go for FlushKept. A pump or a send can end in CloseLink,
 * so HasTransport is asked again after one.
 */
#include "link/session/game_link.h"

#include <algorithm>
#include <cstring>

#include "link/service/net_play.h"
#include "platform/le.h"
#include "platform/clock.h"
#include "records/game_settings.h"
#include "records/shared_block.h"
#include "shell/pump.h"
#include "shell/wait_scope.h"

namespace dz::link {

namespace {

// The largest message the play service carries: a peek never finds a head
// longer than this buffer, so no head can wedge the queue.
constexpr size_t kPeekBytes = 131072;
constexpr int kOwnCorpsSameName = 11076;

uint32_t TickNow() { return CurrentClock().TickCount(); }

}  // namespace

// The pump holds a stream message back when the slot's queue size has reached the limit, so a
// limit of 0 would hold back all of them for good; hence at least 1.
GameLink::GameLink(size_t slotQueueLimit)
    : side_(&noSide_), slotQueueLimit_(std::max<size_t>(slotQueueLimit, 1)), peek_(kPeekBytes) {}

// side_ is called from here when a transport is still open, so it must outlive the link.
GameLink::~GameLink() { CloseLink(); }

// ---------------------------------------------------------------- set-up

void GameLink::ResetForStart() {
  // The own id in slot 0 is cleared too. It has to be set again before SetPlayerOrder, which
  // carries it over, and before Dispatch accepts messages from partners. The transport and the
  // slot streams are left alone.
  std::memset(ids_, 0, sizeof ids_);
  count_ = 1;
  rank_ = 0;
  masterId_ = partnerId_ = 0;
  ClearHeartbeat();
  ClearReady();
  std::fill(std::begin(finished_), std::end(finished_), false);
  std::fill(std::begin(slotArmy_), std::end(slotArmy_), 0);
  start_.reset();
}

// The own id stays in slot 0 and the others follow in the given order; zeros, ids above 4, the own
// id and repeats are dropped. With own id 2, the list 1, 2, 3, 3 gives 2, 1, 3 and count_ 3, with
// the unused slots 0.
void GameLink::SetPlayerOrder(const uint8_t* ids, int count) {
  uint8_t order[kLinkSlots] = {ids_[0]};
  int n = 1;
  for (int i = 0; i < count && n < kLinkSlots; ++i) {
    const uint8_t id = ids[i];
    if (id == 0 || id > 4 || id == ids_[0]) continue;
    if (std::find(order, order + n, id) != order + n) continue;
    order[n++] = id;
  }
  std::memcpy(ids_, order, sizeof ids_);
  count_ = n;
}

// Stream bytes and the full-state and turn flags left from an earlier link would be taken for the
// new partner's, so they are dropped here.
void GameLink::MarkConnected() {
  connected_ = true;
  lost_ = false;
  EmptyStreams();
  fullState_ = turn_ = false;
}

// Hands the message over once: a second call gives nothing until another start message arrives.
std::optional<StartMessage> GameLink::TakeStartMessage() {
  std::optional<StartMessage> s = start_;
  start_.reset();
  return s;
}

void GameLink::EmptyStreams() {
  for (Slot& s : slots_) {
    s.waiting = s.readPos = 0;
    s.queue.clear();
  }
}

// ---------------------------------------------------------------- closing

void GameLink::CloseLink() {
  // Asked before CloseTransport drops the pointers. OnLinkClosed is thus called only for a link
  // that had a transport, and a repeated close stays silent.
  const bool open = HasTransport();
  // Closing never waits for the send queue to drain: it may run inside the
  // pump, where a wait would hold the window.
  CloseTransport();
  connected_ = false;
  fullState_ = turn_ = false;
  rank_ = 0;
  EmptyStreams();
  // A value kept for a full queue belongs to the link being closed; left here, FlushKept would
  // send it over the next one.
  for (int i = 0; i < kLinkSlots; ++i) {
    keptSpeed_[i].reset();
    keptBusy_[i].reset();
    keptHeartbeat_[i] = false;
  }
  if (open) side_->OnLinkClosed();
}

// lost_ is set before the close, so OnLinkClosed can already tell a lost link from a deliberate
// close. CloseLink leaves it set; MarkConnected clears it.
void GameLink::MarkLost() {
  lost_ = true;
  CloseLink();
}

void GameLink::WaitPass() {
  Clock& clock = CurrentClock();
  // The deadline is in performance counter units: at a frequency of 1000000, a wait of 5 ms would
  // be 5000 counts.
  WaitScope scope(clock.PerfCounter() + clock.PerfFrequency() * kLinkRetryMs / 1000);
  PumpMessages(1);
}

// ---------------------------------------------------------------- partners

int GameLink::SlotOfPlayerId(uint8_t id) const {
  // Unused entries of ids_ are 0, so 0 must never be looked up. The search starts at slot 1, so
  // the own id gives -1 as well.
  if (id == 0) return -1;
  for (int s = 1; s < count_; ++s)
    if (ids_[s] == id) return s;
  return -1;
}

int GameLink::PartnerSlot() const { return SlotOfPlayerId(PeerId()); }

bool GameLink::IsPlayerPresent(uint8_t id) {
  if (!HasTransport() || id == 0) return false;
  bool present = false;
  TransportEnumPlayers([&](uint8_t listed) {
    if (listed == id) present = true;
    // Returning false ends the walk at the first match.
    return !present;
  });
  return present;
}

int GameLink::CheckPartnerPresent() {
  if (IsPlayerPresent(PeerId())) return 1;
  // A missing partner ends the whole link: after a result of 0 the transport is gone and the slot
  // streams are empty.
  MarkLost();
  return 0;
}

int GameLink::CountPresentPlayers() {
  if (!HasTransport()) return 0;
  int n = 0;
  TransportEnumPlayers([&](uint8_t id) {
    // The own id is in ids_ and so counts too; a listed player outside ids_ does not.
    if (std::find(ids_, ids_ + count_, id) != ids_ + count_) ++n;
    return true;
  });
  return n;
}

// The rank is 1 plus the number of listed ids below the own one: own id 3 among 1, 3 and 4 gives
// 2. 0 means the own player is not listed.
int GameLink::ComputeOwnRank() {
  if (!IsPlayerPresent(ids_[0])) return 0;
  int lower = 0;
  TransportEnumPlayers([&](uint8_t id) {
    if (id < ids_[0]) ++lower;
    return true;
  });
  return 1 + lower;
}

// A negative argument clears the choice, whatever the link's state; choosing needs a connected
// master. With ids_ 2, 1, 3, slot 2 and id 3 name the same partner. A refusal leaves the earlier
// choice in place.
int GameLink::SelectLinkPartner(int slotOrId, bool byId) {
  if (slotOrId < 0) {
    partnerId_ = 0;
    return 1;
  }
  if (!connected_ || !master_) return 0;
  uint8_t id = 0;
  if (byId) {
    if (slotOrId > 4) return 0;
    id = static_cast<uint8_t>(slotOrId);
  } else {
    if (slotOrId >= count_) return 0;
    id = ids_[slotOrId];
  }
  if (id == 0 || id == ids_[0] || !IsPlayerPresent(id)) return 0;
  partnerId_ = id;
  return 1;
}

// A slot is open while it is not marked finished and its player is present. If none is, partnerId_
// keeps its value.
int GameLink::SelectFirstOpenPartner() {
  for (int s = 1; s < count_; ++s) {
    if (finished_[s] || !IsPlayerPresent(ids_[s])) continue;
    partnerId_ = ids_[s];
    return 1;
  }
  return 0;
}

int GameLink::SelectNextOpenPartner() {
  if (!master_) return 0;
  // Without a partner in the list PartnerSlot gives -1, which the max turns into a start at slot
  // 1; from slot 1 the walk starts at 2. It does not wrap round to earlier slots.
  for (int s = std::max(PartnerSlot(), 0) + 1; s < count_; ++s) {
    if (finished_[s] || !IsPlayerPresent(ids_[s])) continue;
    partnerId_ = ids_[s];
    return 1;
  }
  return 0;
}

void GameLink::MarkSlotFinished(int slot) {
  if (!master_ || slot < 1 || slot >= kLinkSlots) return;
  SetLinkMode(0);
  finished_[slot] = true;
}

// ---------------------------------------------------------------- ready, heartbeat

bool GameLink::AllPlayersReady() {
  // A player who has left is not waited for, since no ready message can come from them any more.
  // Without a connection there is nobody to wait for at all.
  if (!connected_) return true;
  for (int s = 1; s < count_; ++s)
    if (!ready_[s] && IsPlayerPresent(ids_[s])) return false;
  return true;
}

void GameLink::ClearReady() { std::fill(std::begin(ready_), std::end(ready_), false); }

// The new slot gets its first beat at once instead of at the next interval. At the last slot the
// count stays, and that slot is sent another beat.
void GameLink::AddHeartbeatSlot() {
  if (heartbeatSlots_ < kLinkSlots - 1) ++heartbeatSlots_;
  SendHeartbeatTo(heartbeatSlots_);
}

void GameLink::SendHeartbeats() {
  if (!connected_ || !master_ || !HasTransport()) return;
  const uint32_t now = TickNow();
  // The unsigned difference holds across the tick's wrap: from 0xFFFFFFF0 to 0x10 it is 32. A beat
  // goes out only when more than the interval has passed.
  if (heartbeatStarted_ && now - lastHeartbeat_ <= kHeartbeatIntervalMs) return;
  heartbeatStarted_ = true;
  lastHeartbeat_ = now;
  for (int s = 1; s <= heartbeatSlots_; ++s) SendHeartbeatTo(s);
}

void GameLink::ClearHeartbeat() {
  heartbeat_ = false;
  heartbeatSlots_ = 0;
}

// Gives the wait until the link next needs a turn, or -1 when nothing is timed. Kept messages come
// before the heartbeat, because they are retried at the short kLinkRetryMs.
int GameLink::MsUntilDue(uint32_t now) const {
  if (!HasTransport()) return -1;
  if (line_) return LineMsUntilDue(now);
  for (int s = 0; s < kLinkSlots; ++s)
    if (keptSpeed_[s] || keptBusy_[s] || keptHeartbeat_[s]) return kLinkRetryMs;
  if (!connected_ || !master_ || heartbeatSlots_ == 0 || heartbeatsRest_) return -1;
  if (!heartbeatStarted_) return 0;
  const uint32_t since = now - lastHeartbeat_;
  // SendHeartbeats still holds back when exactly the interval has passed, so that case gives 1,
  // not 0; a wake-up without the + 1 would come too early to send.
  return since > kHeartbeatIntervalMs ? 0 : static_cast<int>(kHeartbeatIntervalMs + 1 - since);
}

// ---------------------------------------------------------------- sending

// Sends until the service's queue takes the message; a full queue empties
// as the partner acknowledges, so the retries wait in short pump passes.
int GameLink::SendRetrying(uint8_t to, const uint8_t* message, size_t length) {
  while (HasTransport()) {
    const Status st = TransportSend(to, message, length);
    // Retrying cannot help when the receiver is gone, so the link is given up.
    if (st == kNoPlayer) {
      MarkLost();
      return 0;
    }
    // Runs after a success too, so that incoming messages are taken while sending. The pump may
    // close the link, yet a message already accepted still gives 1.
    PumpLinkMessages();
    if (st == kOk) return 1;
    if (HasTransport()) WaitPass();
  }
  return 0;
}

int GameLink::SendToLinkSlot(int slot, const uint8_t* message, size_t length) {
  if (!HasTransport() || !connected_ || slot < 1 || slot >= count_) return 0;
  return SendRetrying(ids_[slot], message, length);
}

int GameLink::BroadcastLinkPacket(const uint8_t* message, size_t length) {
  if (!HasTransport() || !connected_) return 0;
  int ok = 1;
  // A failed slot does not stop the walk, but it makes the result 0. Once the link is lost, the
  // remaining sends return 0 at once.
  for (int s = 1; s < count_; ++s)
    if (!SendToLinkSlot(s, message, length)) ok = 0;
  return ok;
}

int GameLink::SendToPeer(const std::vector<uint8_t>& message) {
  const int slot = PartnerSlot();
  return slot < 0 ? 0 : SendToLinkSlot(slot, message.data(), message.size());
}

// One attempt, without pumping or waiting. True means there is nothing to keep: the message was
// accepted, the slot cannot be sent to, or the link was lost. False asks the caller to keep the
// message.
bool GameLink::QueueOnly(int slot, const uint8_t* message, size_t length) {
  if (!HasTransport() || slot < 1 || slot >= count_) return true;
  const Status st = TransportSend(ids_[slot], message, length);
  if (st == kNoPlayer) {
    MarkLost();
    // MarkLost has just emptied the kept values; false would make the caller store one again for a
    // closed link.
    return true;
  }
  return st == kOk;
}

// kept is indexed by slot. A slot still holding speed 3 when 5 is sent ends up with 5 alone, and 3
// never goes out to it.
void GameLink::QueueOnlyToAll(std::optional<uint32_t>* kept, const std::vector<uint8_t>& message) {
  // Both kinds carry one u32 after the code.
  const uint32_t value = ReadField<u32le>(&message[1]);
  for (int s = 1; s < count_ && HasTransport(); ++s) {
    // A kept older value is replaced, so the newest goes out last.
    if (kept[s] || !QueueOnly(s, message.data(), message.size())) kept[s] = value;
  }
}

void GameLink::SendGameSpeed(int speed) {
  if (!HasTransport() || !connected_) return;
  QueueOnlyToAll(keptSpeed_, MakeGameSpeedMessage(static_cast<uint32_t>(speed)));
}

void GameLink::SendBusyState(uint32_t value) {
  if (!HasTransport() || !connected_) return;
  QueueOnlyToAll(keptBusy_, MakeBusyMessage(value));
}

void GameLink::SendHeartbeatTo(int slot) {
  if (!HasTransport() || !connected_ || slot < 1 || slot >= count_) return;
  const uint8_t beat = kCodeHeartbeat;
  // A beat carries no value, so one kept beat stands for however many could not be sent.
  if (keptHeartbeat_[slot]) return;
  if (!QueueOnly(slot, &beat, 1)) keptHeartbeat_[slot] = true;
}

// Tries each kept message once more and clears those that need no further try. The transport is
// asked for again between the kinds, because a QueueOnly that finds the player gone closes the
// link.
bool GameLink::FlushKept() {
  bool sent = false;
  for (int s = 1; s < count_ && HasTransport(); ++s) {
    // The temporary message lives until the end of the whole condition, so its data pointer holds
    // during the call.
    if (keptSpeed_[s] && QueueOnly(s, MakeGameSpeedMessage(*keptSpeed_[s]).data(), kGameSpeedLength)) {
      keptSpeed_[s].reset();
      sent = true;
    }
    if (HasTransport() && keptBusy_[s] && QueueOnly(s, MakeBusyMessage(*keptBusy_[s]).data(), kBusyLength)) {
      keptBusy_[s].reset();
      sent = true;
    }
    const uint8_t beat = kCodeHeartbeat;
    if (HasTransport() && keptHeartbeat_[s] && QueueOnly(s, &beat, 1)) {
      keptHeartbeat_[s] = false;
      sent = true;
    }
  }
  return sent;
}

int GameLink::SendReady() {
  // Set even if the broadcast then fails; AllPlayersReady looks only at the slots from 1.
  ready_[0] = true;
  const uint8_t m = kCodeReady;
  return BroadcastLinkPacket(&m, 1);
}

int GameLink::SendArmyUnits(uint8_t army, const uint8_t units[kArmyUnitBytes]) {
  return SendWhole(MakeArmyUnitsMessage(army, units));
}

int GameLink::SendNewsAndGameBlock(uint8_t armyIndex, const uint8_t news[kNewsAreaBytes],
                                   const uint8_t chat[kChatBufferBytes]) {
  return SendToPeer(MakeNewsBlockMessage(armyIndex, news, chat));
}

int GameLink::SendPlayerRecord(const uint8_t record[kPlayerRecordBytes]) {
  return SendToPeer(MakePlayerRecordMessage(record));
}

int GameLink::SendFullState(const uint8_t block[kFullStateBlockBytes]) {
  return SendWhole(MakeFullStateMessage(block));
}

int GameLink::SendArmyDone(uint8_t army) { return SendWhole(MakeArmyDoneMessage(army)); }

int GameLink::PassTurnTo(uint8_t id) {
  const int slot = SlotOfPlayerId(id);
  const uint8_t m = kCodeYourTurn;
  return slot < 0 ? 0 : SendToLinkSlot(slot, &m, 1);
}

int GameLink::SendCorpsIdentity(const uint8_t identity[kCorpsIdentityBytes]) {
  return SendWhole(MakeCorpsIdentityMessage(identity));
}

int GameLink::SendDefeatNotice(uint16_t army, uint16_t endKind) {
  return SendWhole(MakeDefeatMessage(1, army, endKind));
}

int GameLink::SendDefeatNoticeDone() { return SendWhole(MakeDefeatMessage(0, 0, 0)); }

// ---------------------------------------------------------------- stream

int GameLink::LinkWrite(const void* bytes, size_t length) {
  // Too long a write is refused whole, not split. LinkRead depends on the bound, since it puts the
  // rest of a message into the slot's fixed buffer.
  if (!HasTransport() || length > kMaxStreamData) return 0;
  const uint8_t peer = PeerId();
  if (peer == 0) return 0;
  // Nothing to write goes as no message: the partner takes no empty one.
  if (length == 0) return 1;
  // One byte more for the code in front: 3 data bytes travel as 4, and the readers take the 1 off
  // again.
  std::vector<uint8_t> m(1 + length);
  m[0] = kCodeStream;
  std::memcpy(&m[1], bytes, length);
  return SendRetrying(peer, m.data(), m.size());
}

// count is the number wanted going in and the number read coming out; a read may give fewer and
// does not wait for more. With 10 wanted, 4 left in the buffer and 8 data bytes queued, it copies
// 4, then 6 directly, and leaves 2 in the buffer. A result of 0 with a count above 0 means the
// partner was lost partway.
int GameLink::LinkRead(void* buffer, size_t& count) {
  const size_t want = count;
  count = 0;
  if (!HasTransport()) return 0;
  const int slot = PartnerSlot();
  if (slot < 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  for (;;) {
    Slot& s = slots_[slot];
    const size_t take = std::min(s.waiting, want - got);
    std::memcpy(out + got, s.buffer + s.readPos, take);
    got += take;
    s.waiting -= take;
    s.readPos = s.waiting ? s.readPos + take : 0;
    if (got == want) break;
    // Getting here means the slot's buffer is used up, so a queued unit block may be applied and
    // the next message may fill the buffer from its start.
    if (!CheckPartnerPresent()) {
      count = got;
      return 0;
    }
    PumpLinkMessages();
    // Every byte before a unit block behind the stream is read now.
    ApplyPassedArmyUnits(slot);
    if (s.queue.empty()) break;
    // Only checked stream messages reach the slot queue: the data fits the
    // buffer.
    std::vector<uint8_t> m = std::move(s.queue.front());
    s.queue.pop_front();
    const size_t data = m.size() - 1;
    const size_t direct = std::min(data, want - got);
    std::memcpy(out + got, m.data() + 1, direct);
    got += direct;
    std::memcpy(s.buffer, m.data() + 1 + direct, data - direct);
    s.waiting = data - direct;
    s.readPos = 0;
    if (got == want) break;
  }
  count = got;
  return got > 0 ? 1 : 0;
}

// Counts only the next piece, not the whole queue: with 2 bytes left in the buffer and 8 queued,
// count is 2. A result of 1 with count 0 means there is nothing to read yet.
int GameLink::LinkAvailable(size_t* count) {
  if (count) *count = 0;
  if (!HasTransport() || !connected_) return 0;
  const int slot = PartnerSlot();
  if (slot < 0) return 0;
  Slot& s = slots_[slot];
  if (s.waiting) {
    if (count) *count = s.waiting;
    return 1;
  }
  if (!CheckPartnerPresent()) return 0;
  PumpLinkMessages();
  // The reader asks past everything read so far.
  ApplyPassedArmyUnits(slot);
  if (count && !s.queue.empty()) *count = s.queue.front().size() - 1;
  return 1;
}

// A unit block (code 137) that came behind stream bytes still unread waits
// in the slot's queue: the records the partner sent before it must not
// overwrite it. It is applied once the reader has taken every byte ahead
// of it.
void GameLink::ApplyPassedArmyUnits(int slot) {
  Slot& s = slots_[slot];
  // Several unit blocks in a row are applied in their order; the first stream message ends the
  // loop.
  while (s.waiting == 0 && !s.queue.empty() && s.queue.front()[0] == kCodeArmyUnits) {
    // units.body points into m, so it is valid only during the OnArmyUnits call. Popping first
    // leaves the queue consistent if that call comes back into the link.
    const std::vector<uint8_t> m = std::move(s.queue.front());
    s.queue.pop_front();
    // Checked on arrival: the army byte and the records follow the code.
    LinkMessage units;
    units.code = kCodeArmyUnits;
    units.body = m.data() + 1;
    units.bodyLength = m.size() - 1;
    units.army = m[1];
    side_->OnArmyUnits(slot, units);
  }
}

// ---------------------------------------------------------------- transport

uint32_t GameLink::TransportSend(uint8_t to, const uint8_t* message, size_t length) {
  // A line has a single partner, so the id is not passed on. With neither transport the answer is
  // kNoPlayer, which the senders treat as a lost link.
  if (line_) return LineSend(message, length);
  return play_ ? play_->SendPlayerMessage(ids_[0], to, message, length) : kNoPlayer;
}

uint32_t GameLink::TransportReceive(uint8_t& from, uint8_t& to, bool peek, uint8_t* buffer, size_t& length) {
  if (line_) return LineReceive(from, to, peek, buffer, length);
  return play_ ? play_->ReceivePlayerMessage(from, to, peek, buffer, length) : kNoPlayer;
}

void GameLink::TransportEnumPlayers(const std::function<bool(uint8_t id)>& found) {
  // For a line the list is made up from the own id and, while the peer is present, the id in slot
  // 1. As with the service, false from found stops it.
  if (line_) {
    if (!found(ids_[0])) return;
    if (LinePeerPresent()) found(ids_[1]);
    return;
  }
  if (play_) play_->EnumPlayers([&](uint8_t id, const std::string&) { return found(id); });
}

void GameLink::CloseTransport() {
  // The pointers are cleared before the service closes its session, so a call coming back in
  // meanwhile finds no service to send on.
  NetPlay* play = play_;
  play_ = nullptr;
  line_ = nullptr;
  lineIn_.clear();
  if (play) play->CloseSessionNow();
}

// In-game frames: peeking at the stream.
bool GameLink::LinkPeekByte(uint8_t& byte) {
  size_t n = 0;
  if (!LinkAvailable(&n) || n == 0) return false;
  const int slot = PartnerSlot();
  if (slot < 0) return false;
  Slot& s = slots_[slot];
  if (s.waiting) {
    byte = s.buffer[s.readPos];
    return true;
  }
  if (s.queue.empty() || s.queue.front().size() < 2) return false;
  // LinkAvailable has applied any unit block at the head, so this is a stream message: byte 0 is
  // the code and byte 1 the first data byte.
  byte = s.queue.front()[1];
  return true;
}

// ---------------------------------------------------------------- receiving

bool GameLink::PumpLinkMessages() {
  // A side_ callback that sends comes back here through SendRetrying. peek_ still holds the
  // message being dispatched, and a nested receive would overwrite it.
  if (pumping_) return false;
  pumping_ = true;
  // Clears the flag on every way out, an exception included; left set, it would stop all later
  // pumping.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{pumping_};
  bool acted = FlushKept();
  while (HasTransport()) {
    uint8_t from = 0, to = 0;
    size_t length = peek_.size();
    // Only a look: the message must stay on the transport until it is known that its slot can take
    // it.
    if (TransportReceive(from, to, true, peek_.data(), length) != kOk) break;
    // A stream message whose slot holds its limit stays on the service's
    // queue: the service then holds back its acknowledgements and the
    // partner's writes wait. Nothing behind it is taken meanwhile, so the
    // order of everything the partner sent is kept. A unit block, which
    // would wait in the slot behind the stream, is held back the same way.
    if (length > 0 && (peek_[0] == kCodeStream || peek_[0] == kCodeArmyUnits)) {
      // A sender outside the list is not held back: Dispatch drops its message, while holding it
      // would block the queue for a reader that never comes.
      const int slot = SlotOfPlayerId(from);
      if (slot > 0 && slots_[slot].queue.size() >= slotQueueLimit_) break;
    }
    // The peek left the message's length here, so the capacity is put back.
    length = peek_.size();
    from = to = 0;
    if (TransportReceive(from, to, false, peek_.data(), length) != kOk) break;
    acted = true;
    Dispatch(from, to, peek_.data(), length);
  }
  return acted;
}

void GameLink::Dispatch(uint8_t from, uint8_t to, const uint8_t* data, size_t length) {
  // The service's own "connection lost" message carries no ids; every
  // message from the wire names its sender, so the same byte from a
  // partner is no such message.
  if (from == 0) {
    if (length == 1 && data[0] == kCodePeerGone) MarkLost();
    return;
  }
  if (length > 0 && data[0] == kCodePeerGone) return;
  // While the own id is 0 nothing from a partner is accepted, not even the start message.
  if (to != ids_[0] || ids_[0] == 0) return;
  const int slot = SlotOfPlayerId(from);
  // Gives the validator what the bytes alone cannot tell. senderArmy stays 0 until a player record
  // has named that slot's army.
  LinkSender who;
  who.fromId = from;
  who.masterKnown = masterId_ != 0;
  who.fromMaster = who.masterKnown && from == masterId_;
  who.selfIsMaster = master_;
  who.senderArmy = slot > 0 ? slotArmy_[slot] : 0;
  const LinkVerdict v = ValidateLinkMessage(data, length, who);
  if (!v.ok()) return;
  const LinkMessage& m = v.message;
  // The start message comes before the id list is known; everything else
  // only from a player of the list.
  if (m.code == kCodeStart) {
    StartMessage s;
    s.from = from;
    s.value = m.value;
    std::memcpy(s.ids, m.ids, 4);
    // A newer start message replaces one that has not been taken yet.
    start_ = s;
    return;
  }
  // From here on slot is a valid index into the per-slot arrays.
  if (slot < 1) return;
  switch (m.code) {
    case kCodeStream:
      slots_[slot].queue.emplace_back(data, data + length);
      break;
    case kCodeGameSpeed:
      // Limited while still unsigned: 0xFFFFFFFF becomes 10, where casting first would give -1 and
      // slip under the limit.
      SetGameSpeed(static_cast<int>(std::min<uint32_t>(m.value, 10)));
      break;
    case kCodeBusy:
      SetBusyState(m.value != 0, false, slot);
      break;
    case kCodeHeartbeat:
      heartbeat_ = true;
      break;
    case kCodeReady:
      ready_[slot] = true;
      break;
    case kCodeArmyUnits: {
      // In stream order: behind unread stream bytes it waits for the
      // reader (ApplyPassedArmyUnits).
      Slot& s = slots_[slot];
      // Stored with its code byte, by which ApplyPassedArmyUnits tells it from stream data.
      if (s.waiting || !s.queue.empty()) s.queue.emplace_back(data, data + length);
      else side_->OnArmyUnits(slot, m);
      break;
    }
    case kCodeNewsBlock:
      side_->OnNewsBlock(slot, m);
      break;
    case kCodePlayerRecord:
      // An army of 0 keeps the one already known. It is stored before the callback, so the slot's
      // next messages are checked against the new one.
      if (m.army != 0) slotArmy_[slot] = m.army;
      side_->OnPlayerRecord(slot, m);
      break;
    case kCodeFullState:
      fullState_ = true;
      side_->OnFullState(slot, m);
      break;
    case kCodeArmyDone:
      side_->OnArmyDone(slot, m);
      break;
    case kCodeYourTurn:
      turn_ = true;
      break;
    case kCodeCorpsIdentity: {
      uint8_t identity[kCorpsIdentityBytes];
      std::memcpy(identity, m.body, sizeof identity);
      std::memcpy(GameTableStorage().settings(), identity, sizeof identity);
      uint8_t own[kCorpsIdentityBytes];
      // The partner's identity has been stored in the settings either way; an identical own one
      // only brings up the message.
      if (side_->OwnCorpsIdentity(own) && std::memcmp(own, identity, sizeof own) == 0)
        side_->ShowMessage(kOwnCorpsSameName);
      break;
    }
    case kCodeDefeat:
      side_->OnDefeatNotice(slot, m);
      break;
    default:
      break;
  }
}

}  // namespace dz::link
