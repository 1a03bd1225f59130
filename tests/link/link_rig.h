// Play services over the in-memory network on one virtual clock, driven on
// the test's thread: a wait inside an operation moves time and runs the
// due turns of every service, so time jumps from deadline to deadline.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/transport/datagram.h"
#include "link/transport/mem_network.h"
#include "link/service/net_play.h"
#include "link/service/net_wire.h"

namespace dz::link::test {

class LinkRig {
 public:
  explicit LinkRig(uint64_t seed = 1, uint32_t start = 5000) : now_(start), net_([this] { return now_; }, seed) {}
  // The services go last made first, each still served while it closes.
  ~LinkRig() {
    net_.SetTap({});
    while (!owned_.empty()) {
      NetPlay* p = owned_.back().get();
      owned_.back().reset();
      owned_.pop_back();
      Forget(p);
    }
  }
  LinkRig(const LinkRig&) = delete;
  LinkRig& operator=(const LinkRig&) = delete;

  uint32_t Now() const { return now_; }
  MemNetwork& Net() { return net_; }

  NetPlayEnv Env(const std::string& node) {
    NetPlayEnv env;
    env.tick = [this] { return now_; };
    env.sleep = [this](int ms) { Advance(ms); };
    env.wake = [this] { ++wakes; };
    env.createProvider = [this, node](int index) -> std::unique_ptr<DatagramProvider> {
      return index == 0 ? net_.MakeProvider(node) : nullptr;
    };
    return env;
  }

  // A service on the named node with its connection initialised; the rig
  // owns it.
  NetPlay* Make(const std::string& node) {
    owned_.push_back(std::make_unique<NetPlay>(Env(node)));
    NetPlay* p = owned_.back().get();
    EXPECT_EQ(p->InitializeConnection(ProviderGuid()), kOk);
    services_.push_back(p);
    return p;
  }
  void Forget(NetPlay* p) { services_.erase(std::remove(services_.begin(), services_.end(), p), services_.end()); }
  void Pause(NetPlay* p, bool paused) {
    if (paused) {
      paused_.push_back(p);
    } else {
      paused_.erase(std::remove(paused_.begin(), paused_.end(), p), paused_.end());
    }
  }

  // Moves time on by ms, running every due turn on the way.
  void Advance(int ms) {
    const uint64_t target = clock_ + static_cast<uint64_t>(std::max(ms, 0));
    for (;;) {
      RunDue();
      if (clock_ >= target) return;
      uint64_t step = target - clock_;
      for (NetPlay* s : Active()) step = std::min<uint64_t>(step, std::max(1, s->MsUntilDue(now_)));
      if (auto due = net_.NextDeliveryDue())
        step = std::min<uint64_t>(step, std::max<int32_t>(1, static_cast<int32_t>(*due - now_)));
      clock_ += step;
      now_ += static_cast<uint32_t>(step);
    }
  }
  void RunDue() {
    for (int round = 0; round < 64; ++round) {
      bool again = false;
      for (NetPlay* s : Active()) s->RunTurn(now_);
      for (NetPlay* s : Active()) again = again || s->MsUntilDue(now_) == 0;
      if (!again) return;
    }
  }

  int wakes = 0;

 private:
  std::vector<NetPlay*> Active() {
    std::vector<NetPlay*> v;
    for (NetPlay* s : services_)
      if (std::find(paused_.begin(), paused_.end(), s) == paused_.end()) v.push_back(s);
    return v;
  }

  uint32_t now_;
  uint64_t clock_ = 0;
  MemNetwork net_;
  std::vector<std::unique_ptr<NetPlay>> owned_;
  std::vector<NetPlay*> services_;
  std::vector<NetPlay*> paused_;
};

inline SessionDesc RoomDesc(uint32_t maxPlayers = 2) {
  SessionDesc d;
  d.application = NetAppGuid();
  d.maxPlayers = maxPlayers;
  d.name = "Room";
  return d;
}

// The sessions a continuously enumerating service has found.
inline std::vector<SessionDesc> FoundSessions(NetPlay& p) {
  std::vector<SessionDesc> out;
  SessionDesc filter;
  filter.application = NetAppGuid();
  p.EnumSessions(filter, 0, [&](const SessionDesc& d) { out.push_back(d); return true; }, 1);
  return out;
}

// A host with one player and a guest that joined and made its own.
struct Formed {
  NetPlay* host = nullptr;
  NetPlay* guest = nullptr;
  uint8_t hostId = 0, guestId = 0;
};

inline Formed FormSession(LinkRig& rig, uint32_t maxPlayers = 2, const std::string& guestNode = "guest") {
  Formed f;
  f.host = rig.Make("host");
  SessionDesc desc = RoomDesc(maxPlayers);
  EXPECT_EQ(f.host->OpenSession(desc, NetPlay::kCreateSession), kOk);
  EXPECT_EQ(f.host->CreatePlayer(f.hostId, "HOST"), kOk);
  f.guest = rig.Make(guestNode);
  std::vector<SessionDesc> found;
  for (int i = 0; i < 300 && found.empty(); ++i) {
    found = FoundSessions(*f.guest);
    rig.Advance(100);
  }
  EXPECT_EQ(found.size(), 1u);
  if (found.empty()) return f;
  EXPECT_EQ(f.guest->OpenSession(found[0], NetPlay::kJoinSession), kOk);
  EXPECT_EQ(f.guest->CreatePlayer(f.guestId, "GUEST"), kOk);
  return f;
}

// The bytes of test message number n.
inline std::vector<uint8_t> Pattern(size_t size, unsigned n) {
  std::vector<uint8_t> v(size);
  for (size_t j = 0; j < size; ++j) v[j] = static_cast<uint8_t>(n * 131 + j * 7 + (j >> 8));
  return v;
}

// Takes every queued message of a service.
inline void Drain(NetPlay& p, std::vector<std::vector<uint8_t>>& into) {
  std::vector<uint8_t> buf(kMaxMessage);
  for (;;) {
    uint8_t from = 0, to = 0;
    size_t len = buf.size();
    if (p.ReceivePlayerMessage(from, to, false, buf.data(), len) != kOk) return;
    if (len == 1 && buf[0] == 1 && p.Snapshot().connectionLost && p.Snapshot().receiveQueued == 0) return;
    into.emplace_back(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(len));
  }
}

}  // namespace dz::link::test
