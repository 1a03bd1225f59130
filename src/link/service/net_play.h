// The link's play service layer, src/link/service: sessions and players
// over the datagram provider, the reliable channel, the wire records and
// queues, and the worker, the one thread beside the game's. It may use the
// layers below the link and the link's transport folder.
//
// The network play service: sessions of up to four numbered players over
// the datagram provider, and player-to-player messages carried reliably in
// acknowledged fragments. One object per connection attempt; its worker
// (NetWorker) runs the periodic turns on its own thread, or a test calls
// RunTurn itself on a virtual clock.
//
// Thread rules: every public operation takes the service's one mutex for its
// work and releases it around every wait; the worker takes it for one turn.
// Nothing here touches game state: time, waiting, the transport and the
// wake-up call are handed in at construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "link/transport/datagram.h"

namespace dz::link {

// The game's application identity, {9264ADB2-B262-11D1-A05E-008048ECD656}
// as its 16 stored bytes.
Guid NetAppGuid();

// A session as the service's callers see it.
struct SessionDesc {
  Guid instance;
  Guid application;
  uint32_t maxPlayers = 0;
  uint32_t curPlayers = 0;
  std::string name;  // at most 255 bytes travel
};

// What the service needs of its surroundings.
struct NetPlayEnv {
  // The 32-bit millisecond tick (wraps).
  std::function<uint32_t()> tick;
  // Waits inside operations (finding a session, creating a player, draining
  // the send queue): called with the lock released. In the game it keeps the
  // window painted; in tests it moves virtual time.
  std::function<void(int ms)> sleep;
  // Called (from the worker) when a message was queued for the game or the
  // connection was lost, so that the game's pump wakes up. May be empty.
  std::function<void()> wake;
  // Makes the provider for a connection index (0 only); null for others.
  std::function<std::unique_ptr<DatagramProvider>(int index)> createProvider;
};

class NetPlay {
 public:
  explicit NetPlay(NetPlayEnv env);
  ~NetPlay();  // closes an open session, stops the worker, closes the provider
  NetPlay(const NetPlay&) = delete;
  NetPlay& operator=(const NetPlay&) = delete;

  // Connection types: callback(providerGuid, name); false stops the walk.
  Status EnumConnections(const std::function<bool(const Guid&, const std::string&)>& found);
  // Opens the provider whose caps carry this GUID. Does not start a thread:
  // the owner starts a NetWorker (or a test drives RunTurn).
  Status InitializeConnection(const Guid& provider);
  bool HasProvider();

  // flags & 3: 1 continuous enumeration on (no wait), 2 off; else waits
  // timeoutMs (10000 when 0) and then walks the valid found sessions.
  // found(desc) false stops the walk and makes the result kFail.
  Status EnumSessions(const SessionDesc& filter, uint32_t timeoutMs,
                      const std::function<bool(const SessionDesc&)>& found, uint32_t flags);
  static constexpr uint32_t kCreateSession = 1, kJoinSession = 2;
  Status OpenSession(SessionDesc& desc, uint32_t flags);
  Status CloseSession();
  // Closes at once: local players are flagged lost without waiting for
  // queue room, the send queue is not drained, and a host's session-closed
  // datagrams go out at once. For closing from inside the game's pump.
  Status CloseSessionNow();
  Status GetSessionDesc(SessionDesc& out);
  Status SetSessionDesc(const SessionDesc& desc);  // host only

  Status CreatePlayer(uint8_t& id, const char* name);
  Status DestroyPlayer(uint8_t id);
  // found(id, name) for every player in use and not flagged lost, ids 1-4.
  Status EnumPlayers(const std::function<bool(uint8_t id, const std::string& name)>& found);

  // Queues a message (1 to 131072 bytes) from a local player to a remote one.
  Status SendPlayerMessage(uint8_t from, uint8_t to, const void* data, size_t length);
  // The head of the receive queue into buf (capacity in, message length
  // out); peek leaves it queued. A head longer than the buffer is reported
  // through length with kFail and stays queued (the caller may retry with a
  // larger buffer). After a lost connection, an empty queue gives the one
  // byte 1.
  Status ReceivePlayerMessage(uint8_t& from, uint8_t& to, bool peek, void* buf, size_t& length);

  // One worker turn at tick now (expire found sessions, enumeration,
  // keep-alive, the channel's steps, every waiting datagram dispatched).
  void RunTurn(uint32_t now);
  // Milliseconds from now until the next turn has something due (the
  // outstanding fragment's resend, an acknowledgement, a keep-alive, an
  // expiry; at most a second); 0 when work waits, a datagram among it.
  int MsUntilDue(uint32_t now);
  // The provider the worker waits on for datagrams (null without one).
  DatagramProvider* Provider();

  // Datagrams read per turn: 0 (the default) reads up to a bound (the
  // session's machines handled first, a few of the others); 1 paces the
  // service at one per turn (for comparisons).
  void SetDatagramsPerTurn(int n);

  // What the service holds, for tests and diagnostics.
  struct PlayerView {
    bool inUse = false, local = false, lost = false;
    Guid guid;
    std::string name;
    bool operator==(const PlayerView&) const = default;
  };
  struct View {
    bool sessionOpen = false, host = false, connectionLost = false;
    PlayerView players[4];
    int foundSessions = 0;
    size_t sendQueued = 0, receiveQueued = 0, reassembled = 0;
    bool outstanding = false;
    uint16_t sendSeq[4][4] = {}, receiveSeq[4][4] = {};
    bool operator==(const View&) const = default;
  };
  View Snapshot();
  // Sets the send sequence of the pair (from, to) and the receive sequence
  // of the same pair, e.g. to run a test across the 16-bit wrap.
  void PresetSequences(uint8_t from, uint8_t to, uint16_t send, uint16_t receive);

 private:
  friend class NetWorker;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs a NetPlay's turns on its own thread: a turn at once when a datagram
// arrives or the game queued a message, otherwise a sleep until the next
// deadline. Stopped with an atomic flag and joined, never killed.
class NetWorker {
 public:
  explicit NetWorker(NetPlay& play);
  // fixedSleepMs > 0: sleeps that long after every turn whatever is due
  // (the plain periodic pacing, for comparisons).
  NetWorker(NetPlay& play, int fixedSleepMs);
  ~NetWorker();  // Stop()
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dz::link
