#include "link/service/net_play.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "link/transport/datagram.h"
#include "link/service/net_wire.h"
#include "link/service/packet_queue.h"
#include "platform/random.h"

namespace dz::link {

namespace {

constexpr Guid kAppGuid{{0xB2, 0xAD, 0x64, 0x92, 0x62, 0xB2, 0xD1, 0x11, 0xA0, 0x5E, 0x00, 0x80, 0x48, 0xEC,
                         0xD6, 0x56}};
constexpr size_t kFoundSessions = 128;
constexpr int kIdleWaitMs = 1000;        // longest sleep of an idle worker
constexpr int kSpinWindowMs = 10;        // a deadline this near is looked for by spinning first
// Datagrams read in one turn, and how many of them from addresses that are
// no player of the session are handled (the rest are dropped): a flood
// costs reading, never the players' own datagrams.
constexpr int kMaxDatagramsPerTurn = 256;
constexpr int kStrangerDatagramsPerTurn = 16;
constexpr int kSpinMicros = 100;        // look-ahead of a worker with a fragment out
// The resend timer of the one outstanding fragment: the smoothed round trip
// plus four deviations, at least the floor, doubled at every resend, never
// above the base interval. Before any round trip is measured it starts
// from a tenth of the base interval.
constexpr uint32_t kResendFloorMs = 5;
constexpr int kSessionClosedCopies = 20;

bool Elapsed(uint32_t now, uint32_t start, uint32_t interval) { return now - start >= interval; }
int Remaining(uint32_t now, uint32_t start, uint32_t interval) {
  const uint32_t e = now - start;
  return e >= interval ? 0 : static_cast<int>(std::min<uint32_t>(interval - e, 1u << 30));
}

void CopyName8(char (&dst)[8], const char* src) {
  std::memset(dst, 0, sizeof dst);
  if (src) std::strncpy(dst, src, sizeof dst - 1);
}

struct Player {
  Guid guid;
  NetAddress address{};
  bool addressIsHost = false;
  char name[8] = {};
  bool inUse = false;
  bool local = false;
  bool lost = false;
  uint32_t lostTick = 0;
  uint32_t joinedTick = 0;  // host: when a guest's request gave it this id
};

// Round-trip estimate towards one player, in 1/8 ms (smoothed) and 1/4 ms
// (deviation).
struct RoundTrip {
  bool measured = false;
  int32_t srtt8 = 0, rttvar4 = 0;
  void Sample(uint32_t ms) {
    const int32_t m = static_cast<int32_t>(std::min<uint32_t>(ms, 1u << 20));
    if (!measured) {
      measured = true;
      srtt8 = m * 8;
      rttvar4 = m * 2;
      return;
    }
    const int32_t delta = m - (srtt8 >> 3);
    srtt8 += delta;
    rttvar4 += (delta < 0 ? -delta : delta) - (rttvar4 >> 2);
  }
  uint32_t Timeout(uint32_t base) const {
    if (!measured) return std::max(base / 10, kResendFloorMs);
    const uint32_t t = static_cast<uint32_t>(std::max((srtt8 >> 3) + rttvar4, 0));
    return std::clamp(t, kResendFloorMs, std::max(base, kResendFloorMs));
  }
};

struct Datagram {
  NetAddress from{};
  uint32_t length = 0;
  bool known = false;  // from a machine of the session when it was read
  uint8_t bytes[1027];
};

struct Found {
  Guid instance, application;
  uint32_t maxPlayers = 0, curPlayers = 0;
  std::string name;
  NetAddress host{};
  uint32_t lastReply = 0;
  bool valid = false;
};

}  // namespace

Guid NetAppGuid() { return kAppGuid; }

struct NetPlay::Impl {
  NetPlayEnv env;
  std::mutex mu;
  std::unique_ptr<DatagramProvider> provider;
  ProviderCaps caps{};
  uint32_t B = kBaseIntervalMs, L = kLongTimeoutMs;
  int datagramsPerTurn = 0;

  SessionDesc desc;
  bool sessionOpen = false, connectionLost = false, host = false, haveHostAddr = false;
  NetAddress hostAddr{};

  int enumMode = 0;
  Guid appFilter, instFilter;
  bool hasApp = false, hasInst = false;
  uint32_t lastEnum = 0;
  std::array<Found, kFoundSessions> found;

  std::array<Player, kMaxPlayers> players;
  Guid refused;
  // The identity of the player this guest is asking the host for: its entry
  // is this machine's from the moment the host's table names it, so that
  // data for it is taken in at once.
  Guid requested;
  bool requesting = false;
  uint32_t lastKeepAlive = 0;

  PacketQueue sendQ, recvQ;
  uint16_t S[kMaxPlayers][kMaxPlayers] = {}, R[kMaxPlayers][kMaxPlayers] = {};
  uint32_t lastSend[kMaxPlayers] = {}, lastHeard[kMaxPlayers] = {};
  bool heard[kMaxPlayers] = {};
  RoundTrip rtt[kMaxPlayers];
  std::vector<Datagram> inbox;  // one turn's datagrams
  bool backlog = false;         // the last turn left datagrams unread

  struct Outgoing {
    uint8_t from = 0, to = 0;
    std::vector<uint8_t> bytes;
    size_t offset = 0, fragLen = 0;
    bool outstanding = false, sendNow = false;
    uint32_t sentAt = 0, timeout = 0;  // the current fragment's last send and resend timer
    int sends = 0;                     // copies of the current fragment sent
  } out;
  struct Reassembly {
    bool claimed = false, discarding = false;
    uint8_t s = 0, r = 0;
    std::vector<uint8_t> buf;
  } re;

  bool notify = false;  // wake the game once the lock is left
  NetWorker* worker = nullptr;

  explicit Impl(NetPlayEnv e) : env(std::move(e)) {}

  uint32_t Now() const { return env.tick ? env.tick() : 0; }

  // Every wait of an operation: the lock is released while sleeping.
  void SleepUnlocked(std::unique_lock<std::mutex>& lk, int ms) {
    lk.unlock();
    if (env.sleep) {
      env.sleep(ms);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    lk.lock();
  }
  void Leave(std::unique_lock<std::mutex>& lk) {
    const bool n = notify;
    notify = false;
    lk.unlock();
    if (n && env.wake) env.wake();
  }
  void WakeWorker() {
    if (provider) provider->Wake();
  }

  // ---- players ----
  static size_t Index(uint8_t id) { return static_cast<size_t>(id - 1); }
  static bool ValidId(unsigned id) { return id >= 1 && id <= kMaxPlayers; }
  int CountPlayers() const {
    int n = 0;
    for (const Player& p : players) n += p.inUse;
    return n;
  }
  bool HasLocalPlayer() const {
    for (const Player& p : players)
      if (p.inUse && p.local) return true;
    return false;
  }
  uint32_t MaxPlayers() const { return std::min<uint32_t>(desc.maxPlayers, kMaxPlayers); }
  const NetAddress& AddressOf(uint8_t id) const {
    const Player& p = players[Index(id)];
    return p.addressIsHost ? hostAddr : p.address;
  }
  void ResetPlayerChannel(uint8_t id) {
    const size_t i = Index(id);
    for (size_t k = 0; k < kMaxPlayers; ++k) S[i][k] = S[k][i] = R[i][k] = R[k][i] = 0;
    lastSend[i] = lastHeard[i] = 0;
    heard[i] = false;
    rtt[i] = RoundTrip{};
    // A message half rebuilt from or for this player can never complete.
    if (re.claimed && (re.s == id || re.r == id)) re = Reassembly{};
  }
  void SetPlayerEntry(uint8_t id, const Guid* guid, const NetAddress* addr, const char* name, bool local) {
    Player& p = players[Index(id)];
    if (guid) {
      p.inUse = true;
      p.guid = *guid;
      p.addressIsHost = addr == nullptr;
      p.address = addr ? *addr : NetAddress{};
      CopyName8(p.name, name);
    } else {
      p = Player{};
    }
    p.lost = false;
    p.lostTick = 0;
    p.local = local;
    ResetPlayerChannel(id);
  }
  uint8_t AllocatePlayerId(const Guid& guid, const NetAddress* addr, const char* name, bool local) {
    if (CountPlayers() >= static_cast<int>(MaxPlayers())) return 0;
    for (uint8_t id = 1; id <= kMaxPlayers; ++id) {
      if (players[Index(id)].inUse) continue;
      SetPlayerEntry(id, &guid, addr, name, local);
      desc.curPlayers = static_cast<uint32_t>(CountPlayers());
      return id;
    }
    return 0;
  }
  void MarkPlayerLost(uint8_t id, uint32_t now) {
    players[Index(id)].lost = true;
    players[Index(id)].lostTick = now;
  }
  void ProcessPlayerNotice(uint8_t from, const uint8_t* msg, size_t len, uint32_t now) {
    // A player may only announce its own leaving.
    if (len > 1 && msg[0] == 3 && msg[1] == from && ValidId(from)) {
      Player& p = players[Index(from)];
      if (p.inUse && !p.lost) MarkPlayerLost(from, now);
    }
    const uint32_t keep = host ? 3 * B : 6 * B;
    for (uint8_t id = 1; id <= kMaxPlayers; ++id) {
      const Player& p = players[Index(id)];
      if (p.inUse && p.lost && Elapsed(now, p.lostTick, keep)) {
        SetPlayerEntry(id, nullptr, nullptr, nullptr, false);
        if (host) desc.curPlayers = static_cast<uint32_t>(CountPlayers());
      }
    }
  }

  // ---- datagrams ----
  bool SendRaw(const NetAddress* to, const void* data, size_t len) {
    return provider && provider->Send(to, data, static_cast<uint32_t>(len)) == kOk;
  }
  bool SendDataDatagram(uint8_t type, uint16_t seq, uint16_t ack, uint8_t from, uint8_t to, const uint8_t* payload,
                        size_t len, uint32_t now) {
    if (len > kFragmentPayload) return false;
    uint8_t buf[sizeof(NetDataHeader) + kFragmentPayload];
    NetDataHeader h;
    h.type = type;
    h.length = static_cast<uint16_t>(sizeof h + len);
    h.sequence = seq;
    h.acknowledged = ack;
    h.sender = from;
    h.receiver = to;
    StoreRecord(h, buf);
    if (len) std::memcpy(buf + sizeof h, payload, len);
    const bool ok = SendRaw(&AddressOf(to), buf, sizeof h + len);
    lastSend[Index(to)] = now;
    return ok;
  }
  void SendAckTo(uint8_t a, uint8_t b, uint32_t now) {
    if (!players[Index(b)].inUse) return;
    SendDataDatagram(kDataAck, S[Index(a)][Index(b)], R[Index(b)][Index(a)], a, b, nullptr, 0, now);
  }
  void SendKeepAlive(uint32_t now) {
    DatagramHead h{kKeepAlive, {}};
    h.length = sizeof h;
    SendRaw(&hostAddr, &h, sizeof h);
    lastKeepAlive = now;
  }
  void SendPlayerTable(const NetAddress& to) {
    PlayerTableDatagram d{};
    SetHead(d, kPlayerTable);
    for (size_t k = 0; k < kMaxPlayers; ++k) {
      const Player& p = players[k];
      PlayerEntryRecord& e = d.entries[k];
      e.guid = p.guid;
      e.address = p.address;
      e.addressIsHost = p.addressIsHost ? 1u : 0u;
      std::memcpy(e.name, p.name, sizeof e.name);
      e.inUse = p.inUse && !p.lost ? 1u : 0u;
    }
    SendRaw(&to, &d, sizeof d);
  }
  void BroadcastSessionClosed() {
    SessionClosedDatagram d{};
    SetHead(d, kSessionClosed);
    d.application = desc.application;
    d.instance = desc.instance;
    for (int i = 0; i < kSessionClosedCopies; ++i) SendRaw(nullptr, &d, sizeof d);
  }
  void SetEnumeration(bool on, const Guid* app, const Guid* inst, uint32_t now) {
    if (on && enumMode != 1) lastEnum = now - B / 10;  // the first request goes at once
    enumMode = on ? 1 : 0;
    hasApp = app != nullptr;
    appFilter = app ? *app : Guid{};
    hasInst = inst != nullptr;
    instFilter = inst ? *inst : Guid{};
  }

  // ---- periodic steps ----
  void ExpireFoundSessions(uint32_t now) {
    for (Found& f : found)
      if (f.valid && Elapsed(now, f.lastReply, 5 * B)) f.valid = false;
  }
  void EnumerationStep(uint32_t now) {
    if (enumMode != 1 || !Elapsed(now, lastEnum, B / 10)) return;
    EnumRequestDatagram d{};
    SetHead(d, kEnumRequest);
    d.application = appFilter;
    d.hasApplication = hasApp ? 1u : 0u;
    d.instance = instFilter;
    d.hasInstance = hasInst ? 1u : 0u;
    SendRaw(nullptr, &d, sizeof d);
    lastEnum = now;
  }
  void KeepAliveStep(uint32_t now) {
    if (!host && sessionOpen && haveHostAddr && Elapsed(now, lastKeepAlive, 3 * B)) SendKeepAlive(now);
  }
  void StartNextMessage() {
    while (!out.outstanding && sendQ.Front()) {
      const NetPacket& p = *sendQ.Front();
      if (p.bytes.empty() || p.bytes.size() > kMaxMessage || !ValidId(p.from) || !ValidId(p.to)) {
        sendQ.PopFront();
        continue;
      }
      out.from = p.from;
      out.to = p.to;
      out.bytes = p.bytes;
      sendQ.PopFront();
      out.offset = 0;
      out.fragLen = std::min(out.bytes.size(), kFragmentPayload);
      out.outstanding = true;
      out.sendNow = true;
      out.sends = 0;
      ++S[Index(out.from)][Index(out.to)];
    }
  }
  void SendFragmentStep(uint32_t now) {
    if (!sessionOpen || !out.outstanding) return;
    if (!players[Index(out.to)].inUse) {
      out.outstanding = false;
      return;
    }
    if (!out.sendNow && !Elapsed(now, out.sentAt, out.timeout)) return;
    // A new fragment starts from the measured round trip; each resend of
    // it waits twice as long, up to the base interval.
    out.timeout = out.sendNow ? rtt[Index(out.to)].Timeout(B) : std::min(out.timeout * 2, std::max(B, kResendFloorMs));
    out.sendNow = false;
    out.sentAt = now;
    ++out.sends;
    const uint8_t type = out.offset + out.fragLen >= out.bytes.size() ? kDataLast : kDataMore;
    SendDataDatagram(type, S[Index(out.from)][Index(out.to)], R[Index(out.to)][Index(out.from)], out.from, out.to,
                     out.bytes.data() + out.offset, out.fragLen, now);
  }
  void PeriodicAcks(uint32_t now) {
    for (uint8_t a = 1; a <= kMaxPlayers; ++a) {
      if (!players[Index(a)].inUse || !players[Index(a)].local) continue;
      for (uint8_t b = 1; b <= kMaxPlayers; ++b) {
        const Player& pb = players[Index(b)];
        if (b == a || !pb.inUse || pb.local || !Acknowledged(b)) continue;
        if (Elapsed(now, lastSend[Index(b)], B)) SendAckTo(a, b, now);
      }
    }
  }
  // Whether a remote player gets the periodic acknowledgements: once it has
  // been heard, or from the start when it lives on the host (a guest's
  // view). A table entry naming some other address is not sent to before
  // that machine has spoken.
  bool Acknowledged(uint8_t b) const {
    return heard[Index(b)] || (!host && haveHostAddr && SameAddress(AddressOf(b), hostAddr));
  }
  // A remote player of this host is one whose address is the sender's.
  bool FromPlayerOfSession(const NetAddress& from) const {
    for (const Player& p : players)
      if (p.inUse && !p.local && !p.lost && !p.addressIsHost && SameAddress(p.address, from)) return true;
    return false;
  }
  // Whether a datagram's sender is a machine of the session (the host, or a
  // remote player), whose datagrams a turn handles first.
  bool KnownSender(const NetAddress& from) const {
    if (!sessionOpen) return false;
    if (!host && haveHostAddr && SameAddress(from, hostAddr)) return true;
    return FromPlayerOfSession(from);
  }
  // A host forgets a guest's player that has not spoken within the long
  // time-out after its id was given: a create request that is never
  // followed by the guest's own traffic does not hold a place.
  void ExpireSilentJoiners(uint32_t now) {
    if (!host || !sessionOpen) return;
    for (uint8_t id = 1; id <= kMaxPlayers; ++id) {
      const Player& p = players[Index(id)];
      if (p.inUse && !p.local && !heard[Index(id)] && Elapsed(now, p.joinedTick, L)) {
        SetPlayerEntry(id, nullptr, nullptr, nullptr, false);
        desc.curPlayers = static_cast<uint32_t>(CountPlayers());
      }
    }
  }
  void SilenceWatch(uint32_t now) {
    if (!HasLocalPlayer()) return;
    for (uint8_t b = 1; b <= kMaxPlayers; ++b) {
      if (!sessionOpen || connectionLost) return;
      const Player& p = players[Index(b)];
      if (p.inUse && !p.local && heard[Index(b)] && !p.lost && Elapsed(now, lastHeard[Index(b)], L)) {
        connectionLost = true;
        notify = true;
      }
    }
  }

  // ---- handlers ----
  void AnswerEnumRequest(const EnumRequest& q, const NetAddress& from) {
    if (!host || !sessionOpen || CountPlayers() >= static_cast<int>(MaxPlayers())) return;
    if (!(q.application == desc.application)) return;
    SessionReplyDatagram d{};
    SetHead(d, kSessionReply);
    d.application = desc.application;
    d.instance = desc.instance;
    d.maxPlayers = desc.maxPlayers;
    d.curPlayers = desc.curPlayers;
    std::memcpy(d.name, desc.name.data(), std::min(desc.name.size(), sizeof d.name - 1));
    SendRaw(&from, &d, sizeof d);
  }
  void StoreSessionReply(SessionReply r, const NetAddress& from, uint32_t now) {
    if (enumMode != 1) return;
    if (hasApp && !(r.application == appFilter)) return;
    Found* slot = nullptr;
    for (Found& f : found)
      if (f.valid && f.instance == r.instance) slot = &f;
    if (!slot)
      for (Found& f : found)
        if (!f.valid && !slot) slot = &f;
    if (!slot) return;
    slot->instance = r.instance;
    slot->application = r.application;
    slot->maxPlayers = r.maxPlayers;
    slot->curPlayers = r.curPlayers;
    slot->name = std::move(r.name);
    slot->host = from;
    slot->lastReply = now;
    slot->valid = true;
  }
  void RemoveClosedSession(const SessionClosed& c, const NetAddress& from) {
    if (host) return;
    for (Found& f : found)
      if (f.valid && f.application == c.application && f.instance == c.instance && SameAddress(f.host, from))
        f.valid = false;
  }
  // Whether the host's table can stand beside what this guest knows: its
  // own players and the host's keep their ids, and no identity is named
  // twice. A table that cannot is dropped whole.
  bool AcceptableTable(const PlayerTable& t) const {
    for (size_t i = 0; i < kMaxPlayers; ++i) {
      const Player& p = players[i];
      const PlayerEntryInfo& e = t.entries[i];
      if (e.inUse)
        for (size_t k = i + 1; k < kMaxPlayers; ++k)
          if (t.entries[k].inUse && t.entries[k].guid == e.guid) return false;
      if (e.inUse && requesting && e.guid == requested && e.addressIsHost) return false;
      if (!p.inUse || p.lost || !(p.local || p.addressIsHost)) continue;
      if (!e.inUse || !(e.guid == p.guid) || e.addressIsHost != p.addressIsHost) return false;
    }
    return true;
  }
  void ApplyPlayerTable(const PlayerTable& t, const NetAddress& from) {
    if (host || !sessionOpen || !haveHostAddr || !SameAddress(from, hostAddr)) return;
    if (!AcceptableTable(t)) return;
    for (uint8_t id = 1; id <= kMaxPlayers; ++id) {
      Player& p = players[Index(id)];
      const PlayerEntryInfo& e = t.entries[Index(id)];
      if (p.inUse && p.lost) continue;
      // This machine's players and the host's stay as they are.
      if (p.inUse && (p.local || p.addressIsHost)) continue;
      // A player moved to another address is a new one: not acknowledged
      // before it has spoken from there.
      const bool same = p.inUse == e.inUse &&
                        (!e.inUse || (p.guid == e.guid && p.addressIsHost == e.addressIsHost &&
                                      (e.addressIsHost || SameAddress(p.address, e.address))));
      if (!same) ResetPlayerChannel(id);
      p.guid = e.guid;
      p.address = e.address;
      p.addressIsHost = e.addressIsHost;
      std::memcpy(p.name, e.name, sizeof p.name);
      p.inUse = e.inUse;
      p.local = requesting && e.inUse && e.guid == requested;
      p.lost = false;
    }
  }
  void HandleCreateRequest(const CreateRequest& q, const NetAddress& from, uint32_t now) {
    if (!host || !sessionOpen) return;
    // A repeated request (its answer was lost or slow) keeps its first id.
    for (const Player& p : players)
      if (p.inUse && p.guid == q.guid) return;
    if (const uint8_t id = AllocatePlayerId(q.guid, &from, q.name, false)) {
      players[Index(id)].joinedTick = now;
      return;
    }
    CreateRefusedDatagram d{};
    SetHead(d, kCreateRefused);
    d.guid = q.guid;
    SendRaw(&from, &d, sizeof d);
  }
  void AdvanceFragment(uint32_t now) {
    // Only a fragment sent once gives a round trip that is surely its own.
    if (out.sends == 1) rtt[Index(out.to)].Sample(now - out.sentAt);
    out.sends = 0;
    const size_t next = out.offset + out.fragLen;
    if (next >= out.bytes.size()) {
      out.outstanding = false;
      out.bytes.clear();
      return;
    }
    out.offset = next;
    out.fragLen = std::min(out.bytes.size() - next, kFragmentPayload);
    ++S[Index(out.from)][Index(out.to)];
    out.sendNow = true;
  }
  void StoreFragment(uint8_t s, uint8_t r, const uint8_t* p, size_t len, bool last, uint32_t now) {
    if (!re.claimed) {
      re = Reassembly{};
      re.claimed = true;
      re.s = s;
      re.r = r;
    } else if (re.s != s || re.r != r) {
      return;
    }
    // A message that would pass the largest size is taken in and thrown
    // away, so the sender's channel moves on.
    if (re.discarding || re.buf.size() + len > kMaxMessage) {
      re.discarding = true;
      re.buf.clear();
    } else {
      re.buf.insert(re.buf.end(), p, p + len);
    }
    if (last) {
      if (!re.discarding && !re.buf.empty()) {
        if (!recvQ.AddPacket(s, r, re.buf.data(), re.buf.size())) {
          re.buf.resize(re.buf.size() - len);
          return;
        }
        notify = true;
      }
      re = Reassembly{};
    }
    ++R[Index(s)][Index(r)];
    SendAckTo(r, s, now);
  }
  void HandleDataDatagram(const DataDatagram& d, const NetAddress& from, uint32_t now) {
    const uint8_t s = d.sender, r = d.receiver;
    const Player& ps = players[Index(s)];
    const Player& pr = players[Index(r)];
    // From a remote player at its own address, to a player of this machine.
    if (!ps.inUse || !pr.inUse || ps.local || !pr.local) return;
    if (!SameAddress(from, AddressOf(s))) return;
    // The partner has at most one fragment out beyond the last one accepted
    // here, and can only acknowledge what was sent from here: a datagram
    // with a sequence or an acknowledgement ahead of that is no datagram of
    // this channel and changes nothing.
    const uint16_t received = R[Index(s)][Index(r)], sent = S[Index(r)][Index(s)];
    const uint16_t seqAhead = static_cast<uint16_t>(d.sequence - received);
    const uint16_t ackBehind = static_cast<uint16_t>(sent - d.acknowledged);
    if ((seqAhead > 1 && seqAhead < 0x8000) || ackBehind >= 0x8000) return;
    if (out.outstanding && r == out.from && s == out.to && d.acknowledged == sent) AdvanceFragment(now);
    if (d.type == kDataMore || d.type == kDataLast) {
      if (seqAhead == 1) {
        lastHeard[Index(s)] = now;
        heard[Index(s)] = true;
        StoreFragment(s, r, d.payload, d.payloadLength, d.type == kDataLast, now);
      } else if (seqAhead == 0) {
        // A repeat: the acknowledgement of its first copy was lost or is
        // slow; the sender is told again at once.
        SendAckTo(r, s, now);
      }
    } else if (d.type == kDataAck && d.sequence == R[Index(s)][Index(r)]) {
      lastHeard[Index(s)] = now;
      heard[Index(s)] = true;
    }
  }
  void Dispatch(const uint8_t* buf, size_t len, const NetAddress& from, uint32_t now) {
    switch (CheckDatagram(buf, len)) {
      case kEnumRequest:
        if (auto q = ParseEnumRequest(buf, len)) AnswerEnumRequest(*q, from);
        break;
      case kSessionReply:
        if (auto r = ParseSessionReply(buf, len)) StoreSessionReply(std::move(*r), from, now);
        break;
      case kSessionClosed:
        if (auto c = ParseSessionClosed(buf, len)) RemoveClosedSession(*c, from);
        break;
      case kKeepAlive:
        // Only to the session's own guests: the table is 65 times the
        // keep-alive's size and names every player's address.
        if (host && sessionOpen && FromPlayerOfSession(from)) SendPlayerTable(from);
        break;
      case kPlayerTable:
        if (auto t = ParsePlayerTable(buf, len)) ApplyPlayerTable(*t, from);
        break;
      case kCreateRequest:
        if (auto q = ParseCreateRequest(buf, len)) HandleCreateRequest(*q, from, now);
        break;
      case kCreateRefused:
        if (auto g = ParseCreateRefused(buf, len)) refused = *g;
        break;
      case kDataPlain:
      case kDataMore:
      case kDataLast:
      case kDataAck:
        if (auto d = ParseDataDatagram(buf, len)) HandleDataDatagram(*d, from, now);
        break;
      default:
        break;
    }
  }

  // ---- waits inside operations ----
  bool FindSession(std::unique_lock<std::mutex>& lk, const Guid& app, const Guid& inst, NetAddress& hostOut) {
    const uint32_t start = Now();
    while (!Elapsed(Now(), start, L)) {
      SetEnumeration(true, &app, &inst, Now());
      for (const Found& f : found) {
        if (f.valid && f.application == app && f.instance == inst) {
          hostOut = f.host;
          return true;
        }
      }
      WakeWorker();
      SleepUnlocked(lk, 100);
    }
    return false;
  }
  // A host counts a guest's player once that machine has spoken: the new
  // player tells the host's players it is there at once and waits, for at
  // most the base interval, until the host answers, so that the host lists
  // it when CreatePlayer returns.
  bool HostHeard() const {
    for (uint8_t b = 1; b <= kMaxPlayers; ++b)
      if (players[Index(b)].inUse && players[Index(b)].addressIsHost && heard[Index(b)]) return true;
    return false;
  }
  uint8_t AwaitHostHearing(std::unique_lock<std::mutex>& lk, uint8_t id) {
    const uint32_t start = Now();
    for (uint8_t b = 1; b <= kMaxPlayers; ++b)
      if (players[Index(b)].inUse && players[Index(b)].addressIsHost) SendAckTo(id, b, start);
    while (sessionOpen && !HostHeard() && !Elapsed(Now(), start, B)) {
      WakeWorker();
      SleepUnlocked(lk, 10);
    }
    return id;
  }
  uint8_t GuestCreatePlayer(std::unique_lock<std::mutex>& lk, const Guid& guid, const char* name) {
    if (host) return 0;
    CreateRequestDatagram q{};
    SetHead(q, kCreateRequest);
    q.guid = guid;
    CopyName8(q.name, name);
    requested = guid;
    requesting = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{requesting};
    const uint32_t start = Now();
    while (!Elapsed(Now(), start, L)) {
      SendRaw(&hostAddr, &q, sizeof q);
      SendKeepAlive(Now());
      const uint32_t round = Now();
      while (!Elapsed(Now(), round, B)) {
        SleepUnlocked(lk, 100);
        for (uint8_t id = 1; id <= kMaxPlayers; ++id)
          if (players[Index(id)].inUse && players[Index(id)].guid == guid) return AwaitHostHearing(lk, id);
        if (refused == guid) return 0;
        if (Elapsed(Now(), start, L)) return 0;
      }
    }
    return 0;
  }
  Status DestroyPlayerLocked(std::unique_lock<std::mutex>& lk, uint8_t id, bool wait) {
    if (!provider || !sessionOpen || !ValidId(id)) return kFail;
    if (!players[Index(id)].inUse || !players[Index(id)].local) return kFail;
    const uint8_t notice[2] = {3, id};
    for (uint8_t b = 1; b <= kMaxPlayers && !connectionLost; ++b) {
      if (!players[Index(b)].inUse || players[Index(b)].local) continue;
      const uint32_t start = Now();
      while (!sendQ.AddPacket(id, b, notice, sizeof notice)) {
        if (!wait) break;
        if (Elapsed(Now(), start, 3 * B)) {
          connectionLost = true;
          notify = true;
          break;
        }
        WakeWorker();
        SleepUnlocked(lk, 100);
        if (!sessionOpen) return kFail;
      }
      WakeWorker();
    }
    MarkPlayerLost(id, Now());
    return kOk;
  }
  Status CloseLocked(std::unique_lock<std::mutex>& lk, bool drain) {
    if (!provider || !sessionOpen) return kFail;
    for (uint8_t id = 1; id <= kMaxPlayers; ++id)
      if (players[Index(id)].inUse && players[Index(id)].local) DestroyPlayerLocked(lk, id, drain);
    if (drain) {
      // The leaving notices go out and are acknowledged, for at most 3B;
      // a connection found lost (a notice that found no room in time, or
      // the silence limit) has nobody left to acknowledge them.
      const uint32_t start = Now();
      while (sessionOpen && !connectionLost && (sendQ.PacketCount() || out.outstanding) &&
             !Elapsed(Now(), start, 3 * B)) {
        WakeWorker();
        SleepUnlocked(lk, 10);
      }
    }
    if (!sessionOpen) return kOk;
    if (host) BroadcastSessionClosed();
    sessionOpen = false;
    return kOk;
  }
};

// ---------------------------------------------------------------------------

NetPlay::NetPlay(NetPlayEnv env) : impl_(std::make_unique<Impl>(std::move(env))) {}

NetPlay::~NetPlay() {
  {
    std::unique_lock lk(impl_->mu);
    if (impl_->sessionOpen) impl_->CloseLocked(lk, true);
    impl_->Leave(lk);
  }
  NetWorker* w = nullptr;
  {
    std::lock_guard lk(impl_->mu);
    w = impl_->worker;
  }
  if (w) w->Stop();
  std::lock_guard lk(impl_->mu);
  impl_->provider.reset();
}

Status NetPlay::EnumConnections(const std::function<bool(const Guid&, const std::string&)>& found) {
  NetPlayEnv env;
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->provider || !found) return kFail;
    env = impl_->env;
  }
  for (int i = 0; i < ProviderCount(); ++i) {
    auto p = env.createProvider ? env.createProvider(i) : nullptr;
    ProviderCaps caps{};
    if (!p || p->GetCaps(&caps) != kOk) continue;
    caps.name[sizeof caps.name - 1] = 0;
    if (!found(caps.provider, std::string(caps.name))) break;
  }
  return kOk;
}

Status NetPlay::InitializeConnection(const Guid& providerGuid) {
  std::lock_guard lk(impl_->mu);
  Impl& m = *impl_;
  if (m.provider || !m.env.createProvider) return kFail;
  m.enumMode = 0;
  m.hasApp = m.hasInst = false;
  for (Found& f : m.found) f = Found{};
  for (int i = 0; i < ProviderCount(); ++i) {
    auto p = m.env.createProvider(i);
    ProviderCaps caps{};
    if (!p || p->GetCaps(&caps) != kOk || !(caps.provider == providerGuid)) continue;
    if (p->Open() != kOk) continue;
    m.caps = caps;
    m.B = caps.baseIntervalMs ? caps.baseIntervalMs.get() : kBaseIntervalMs;
    m.L = caps.longTimeoutMs ? caps.longTimeoutMs.get() : kLongTimeoutMs;
    m.provider = std::move(p);
    return kOk;
  }
  return kFail;
}

bool NetPlay::HasProvider() {
  std::lock_guard lk(impl_->mu);
  return impl_->provider != nullptr;
}

Status NetPlay::EnumSessions(const SessionDesc& filter, uint32_t timeoutMs,
                             const std::function<bool(const SessionDesc&)>& found, uint32_t flags) {
  std::unique_lock lk(impl_->mu);
  Impl& m = *impl_;
  if (!m.provider) return kFail;
  switch (flags & 3) {
    case 1:
      m.SetEnumeration(true, &filter.application, nullptr, m.Now());
      m.WakeWorker();
      break;
    case 2:
      m.SetEnumeration(false, nullptr, nullptr, m.Now());
      break;
    default: {
      const uint32_t wait = timeoutMs ? timeoutMs : 5 * m.B;
      const uint32_t start = m.Now();
      while (!Elapsed(m.Now(), start, wait)) m.SleepUnlocked(lk, 100);
      break;
    }
  }
  if (!found) return kOk;
  std::vector<SessionDesc> list;
  for (const Found& f : m.found) {
    if (!f.valid) continue;
    SessionDesc d = filter;
    d.instance = f.instance;
    d.application = f.application;
    d.maxPlayers = f.maxPlayers;
    d.curPlayers = f.curPlayers;
    d.name = f.name;
    list.push_back(std::move(d));
  }
  lk.unlock();
  for (const SessionDesc& d : list)
    if (!found(d)) return kFail;
  return kOk;
}

Status NetPlay::OpenSession(SessionDesc& desc, uint32_t flags) {
  std::unique_lock lk(impl_->mu);
  Impl& m = *impl_;
  if (!m.provider) return kFail;
  if (m.sessionOpen) m.CloseLocked(lk, true);
  for (uint8_t id = 1; id <= kMaxPlayers; ++id) m.SetPlayerEntry(id, nullptr, nullptr, nullptr, false);
  std::memset(m.S, 0, sizeof m.S);
  std::memset(m.R, 0, sizeof m.R);
  m.out = Impl::Outgoing{};
  m.re = Impl::Reassembly{};
  m.sendQ.ClearPackets();
  m.recvQ.ClearPackets();
  m.desc = desc;
  if (m.desc.name.size() > 255) m.desc.name.resize(255);
  if (flags & kCreateSession) {
    if (!RandomIdentity(m.desc.instance.bytes, sizeof m.desc.instance.bytes)) return kFail;
    m.desc.curPlayers = 0;
    m.provider->PrepareSession(0);
    m.host = true;
    m.haveHostAddr = false;
    m.hostAddr = NetAddress{};
    m.SetEnumeration(false, nullptr, nullptr, m.Now());
  } else if (flags & kJoinSession) {
    m.provider->PrepareSession(1);
    NetAddress addr{};
    if (!m.FindSession(lk, desc.application, desc.instance, addr)) return kFail;
    m.host = false;
    m.haveHostAddr = true;
    m.hostAddr = addr;
    m.lastKeepAlive = m.Now();
    m.SetEnumeration(false, nullptr, nullptr, m.Now());
  } else {
    return kFail;
  }
  desc = m.desc;
  m.connectionLost = false;
  m.sessionOpen = true;
  return kOk;
}

Status NetPlay::CloseSession() {
  std::unique_lock lk(impl_->mu);
  Status st = impl_->CloseLocked(lk, true);
  impl_->Leave(lk);
  return st;
}

Status NetPlay::CloseSessionNow() {
  std::unique_lock lk(impl_->mu);
  Status st = impl_->CloseLocked(lk, false);
  impl_->Leave(lk);
  return st;
}

Status NetPlay::GetSessionDesc(SessionDesc& out) {
  std::lock_guard lk(impl_->mu);
  out = impl_->desc;
  return kOk;
}

Status NetPlay::SetSessionDesc(const SessionDesc& desc) {
  std::lock_guard lk(impl_->mu);
  if (!impl_->host) return kFail;
  impl_->desc = desc;
  if (impl_->desc.name.size() > 255) impl_->desc.name.resize(255);
  return kOk;
}

Status NetPlay::CreatePlayer(uint8_t& id, const char* name) {
  std::unique_lock lk(impl_->mu);
  Impl& m = *impl_;
  if (!m.provider || !m.sessionOpen) return kFail;
  Guid guid;
  if (!RandomIdentity(guid.bytes, sizeof guid.bytes)) return kFail;
  const uint8_t got = m.host ? m.AllocatePlayerId(guid, nullptr, name, true) : m.GuestCreatePlayer(lk, guid, name);
  id = got;
  if (!got) return kFail;
  m.players[Impl::Index(got)].local = true;
  return kOk;
}

Status NetPlay::DestroyPlayer(uint8_t id) {
  std::unique_lock lk(impl_->mu);
  Status st = impl_->DestroyPlayerLocked(lk, id, true);
  impl_->Leave(lk);
  return st;
}

Status NetPlay::EnumPlayers(const std::function<bool(uint8_t id, const std::string& name)>& found) {
  std::vector<std::pair<uint8_t, std::string>> list;
  {
    std::lock_guard lk(impl_->mu);
    if (!impl_->provider || !impl_->sessionOpen || !found) return kFail;
    for (uint8_t id = 1; id <= kMaxPlayers; ++id) {
      const Player& p = impl_->players[Impl::Index(id)];
      // A host lists a guest's player once that machine has spoken.
      if (impl_->host && !p.local && !impl_->heard[Impl::Index(id)]) continue;
      if (p.inUse && !p.lost) list.emplace_back(id, std::string(p.name, strnlen(p.name, sizeof p.name)));
    }
  }
  for (const auto& [id, name] : list)
    if (!found(id, name)) break;
  return kOk;
}

Status NetPlay::SendPlayerMessage(uint8_t from, uint8_t to, const void* data, size_t length) {
  std::lock_guard lk(impl_->mu);
  Impl& m = *impl_;
  if (!m.provider || !m.sessionOpen || !data || length == 0 || !Impl::ValidId(to)) return kFail;
  if (length > kMaxMessage) return kFail;
  if (!Impl::ValidId(from)) return kNoPlayer;
  const Player& pf = m.players[Impl::Index(from)];
  const Player& pt = m.players[Impl::Index(to)];
  if (!pf.inUse || !pt.inUse || !pf.local || pt.local) return kNoPlayer;
  if (!m.sendQ.AddPacket(from, to, data, length)) return kFail;
  m.WakeWorker();
  return kOk;
}

Status NetPlay::ReceivePlayerMessage(uint8_t& from, uint8_t& to, bool peek, void* buf, size_t& length) {
  std::unique_lock lk(impl_->mu);
  Impl& m = *impl_;
  if (!m.provider || !m.sessionOpen || !buf) return kFail;
  if (const NetPacket* head = m.recvQ.Front()) {
    if (head->bytes.size() > length) {
      length = head->bytes.size();  // stays queued: the caller may take it with a larger buffer
      return kFail;
    }
    from = head->from;
    to = head->to;
    length = head->bytes.size();
    std::memcpy(buf, head->bytes.data(), length);
    if (!peek) m.recvQ.PopFront();
    m.ProcessPlayerNotice(from, static_cast<const uint8_t*>(buf), length, m.Now());
    return kOk;
  }
  if (m.connectionLost && length >= 1) {
    static_cast<uint8_t*>(buf)[0] = 1;
    length = 1;
    return kOk;
  }
  return kFail;
}

void NetPlay::RunTurn(uint32_t now) {
  std::unique_lock lk(impl_->mu);
  Impl& m = *impl_;
  m.ExpireFoundSessions(now);
  if (!m.provider) return;
  m.EnumerationStep(now);
  m.KeepAliveStep(now);
  m.StartNextMessage();
  m.SendFragmentStep(now);
  m.PeriodicAcks(now);
  m.SilenceWatch(now);
  m.ExpireSilentJoiners(now);
  const int limit = m.datagramsPerTurn > 0 ? m.datagramsPerTurn : kMaxDatagramsPerTurn;
  m.inbox.resize(static_cast<size_t>(limit));
  size_t n = 0;
  m.backlog = false;
  for (int i = 0; i < limit; ++i) {
    Datagram& d = m.inbox[n];
    d.length = sizeof d.bytes;
    const Status st = m.provider->Receive(&d.from, d.bytes, d.length);
    if (st == kNothingReceived) break;
    m.backlog = i + 1 == limit;
    if (st != kOk) continue;
    d.known = m.KnownSender(d.from);
    ++n;
  }
  // The session's own machines first, in the order they came; then a few
  // of the rest.
  int strangers = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < n; ++i) {
      const Datagram& d = m.inbox[i];
      if (d.known != (pass == 0)) continue;
      if (pass == 1 && ++strangers > kStrangerDatagramsPerTurn) break;
      m.Dispatch(d.bytes, d.length, d.from, now);
      if (m.datagramsPerTurn == 0) {
        // An acknowledged fragment lets the next one go in this same turn.
        m.StartNextMessage();
        m.SendFragmentStep(now);
      }
    }
  }
  m.Leave(lk);
}

int NetPlay::MsUntilDue(uint32_t now) {
  std::lock_guard lk(impl_->mu);
  const Impl& m = *impl_;
  if (!m.provider) return kIdleWaitMs;
  if (m.sendQ.PacketCount() && !m.out.outstanding) return 0;
  if (m.sessionOpen && m.out.outstanding && m.out.sendNow) return 0;
  if (m.backlog || m.provider->Waiting()) return 0;
  int best = kIdleWaitMs;
  auto due = [&](uint32_t start, uint32_t interval) { best = std::min(best, Remaining(now, start, interval)); };
  for (const Found& f : m.found)
    if (f.valid) due(f.lastReply, 5 * m.B);
  if (m.enumMode == 1) due(m.lastEnum, m.B / 10);
  if (!m.host && m.sessionOpen && m.haveHostAddr) due(m.lastKeepAlive, 3 * m.B);
  if (m.sessionOpen && m.out.outstanding) due(m.out.sentAt, m.out.timeout);
  if (m.host && m.sessionOpen)
    for (uint8_t b = 1; b <= kMaxPlayers; ++b) {
      const Player& p = m.players[Impl::Index(b)];
      if (p.inUse && !p.local && !m.heard[Impl::Index(b)]) due(p.joinedTick, m.L);
    }
  if (m.HasLocalPlayer()) {
    for (uint8_t b = 1; b <= kMaxPlayers; ++b) {
      const Player& p = m.players[Impl::Index(b)];
      if (!p.inUse || p.local) continue;
      if (m.Acknowledged(b)) due(m.lastSend[Impl::Index(b)], m.B);
      if (m.sessionOpen && !m.connectionLost && m.heard[Impl::Index(b)] && !p.lost)
        due(m.lastHeard[Impl::Index(b)], m.L);
    }
  }
  return std::max(best, 0);
}

DatagramProvider* NetPlay::Provider() {
  std::lock_guard lk(impl_->mu);
  return impl_->provider.get();
}

void NetPlay::SetDatagramsPerTurn(int n) {
  std::lock_guard lk(impl_->mu);
  impl_->datagramsPerTurn = std::max(n, 0);
}

NetPlay::View NetPlay::Snapshot() {
  std::lock_guard lk(impl_->mu);
  const Impl& m = *impl_;
  View v;
  v.sessionOpen = m.sessionOpen;
  v.host = m.host;
  v.connectionLost = m.connectionLost;
  for (size_t i = 0; i < kMaxPlayers; ++i) {
    const Player& p = m.players[i];
    v.players[i].inUse = p.inUse;
    v.players[i].local = p.local;
    v.players[i].lost = p.lost;
    v.players[i].guid = p.guid;
    v.players[i].name.assign(p.name, strnlen(p.name, sizeof p.name));
  }
  for (const Found& f : m.found) v.foundSessions += f.valid;
  v.sendQueued = m.sendQ.PacketCount();
  v.receiveQueued = m.recvQ.PacketCount();
  v.reassembled = m.re.buf.size();
  v.outstanding = m.out.outstanding;
  std::memcpy(v.sendSeq, m.S, sizeof m.S);
  std::memcpy(v.receiveSeq, m.R, sizeof m.R);
  return v;
}

void NetPlay::PresetSequences(uint8_t from, uint8_t to, uint16_t send, uint16_t receive) {
  std::lock_guard lk(impl_->mu);
  if (!Impl::ValidId(from) || !Impl::ValidId(to)) return;
  impl_->S[Impl::Index(from)][Impl::Index(to)] = send;
  impl_->R[Impl::Index(from)][Impl::Index(to)] = receive;
}

// ---------------------------------------------------------------------------

struct NetWorker::Impl {
  static bool Spin(DatagramProvider& provider) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicros);
    do {
      if (provider.WaitReadable(0)) return true;
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  NetPlay* play = nullptr;
  int fixedSleepMs = 0;
  std::atomic<bool> stop{false};
  std::thread thread;

  void Loop() {
    NetPlay& p = *play;
    std::function<uint32_t()> tick = p.impl_->env.tick;
    while (!stop.load(std::memory_order_acquire)) {
      DatagramProvider* provider = p.Provider();
      p.RunTurn(tick());
      if (stop.load(std::memory_order_acquire)) break;
      const int ms = fixedSleepMs > 0 ? fixedSleepMs : p.MsUntilDue(tick());
      if (ms <= 0) continue;
      if (provider && fixedSleepMs == 0) {
        // While a fragment is out its acknowledgement is a round trip
        // away: look for it a little before sleeping, which saves the
        // cost of waking up on every fragment.
        if (ms <= kSpinWindowMs && Spin(*provider)) continue;
        provider->WaitReadable(ms);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
      }
    }
  }
};

NetWorker::NetWorker(NetPlay& play) : NetWorker(play, 0) {}

NetWorker::NetWorker(NetPlay& play, int fixedSleepMs) : impl_(std::make_unique<Impl>()) {
  impl_->play = &play;
  impl_->fixedSleepMs = fixedSleepMs;
  {
    std::lock_guard lk(play.impl_->mu);
    play.impl_->worker = this;
  }
  impl_->thread = std::thread([this] { impl_->Loop(); });
}

NetWorker::~NetWorker() { Stop(); }

void NetWorker::Stop() {
  if (!impl_->play) return;
  impl_->stop.store(true, std::memory_order_release);
  if (DatagramProvider* p = impl_->play->Provider()) p->Wake();
  if (impl_->thread.joinable()) impl_->thread.join();
  {
    std::lock_guard lk(impl_->play->impl_->mu);
    if (impl_->play->impl_->worker == this) impl_->play->impl_->worker = nullptr;
  }
  impl_->play = nullptr;
}

}  // namespace dz::link
