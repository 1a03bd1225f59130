// Two link sessions over loopback UDP for the link benchmarks, each on its
// own play service with its worker thread, connected as master and partner.
// The waits pump through a host that sleeps until its wake-up, which the
// workers call when a message arrives, as the game's waits do.
// DZ_LINK_BENCH_PORT sets the first of the ports (default a free range).
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/transport/datagram.h"
#include "link/session/game_link.h"
#include "link/service/net_play.h"
#include "link/udp_ports.h"
#include "platform/clock.h"
#include "shell/host.h"

namespace dz::link::bench {

// Text that is not a number gives 0, which Pair takes as having no ports and so stops with ok
// false.
inline uint16_t BasePort() {
  if (const char* p = std::getenv("DZ_LINK_BENCH_PORT")) return static_cast<uint16_t>(std::atoi(p));
  return test::FreePortRange();
}

// A host without a window: a blocking pass sleeps until WakeUp.
class SleepingHost final : public Host {
 public:
  void SetEventSink(HostEvents*) override {}
  // A wake-up that came before the call is kept in woken_, so the wait is skipped instead of
  // sleeping although a message has arrived. The flag is cleared under the lock on the way out, so
  // several wake-ups before one pass count as one. With block_ms 0 the call does not sleep. The
  // result is false after a wake-up and a timeout alike.
  bool ProcessEvents(int block_ms) override {
    std::unique_lock<std::mutex> lock(m_);
    if (block_ms > 0 && !woken_) cv_.wait_for(lock, std::chrono::milliseconds(block_ms), [this] { return woken_; });
    woken_ = false;
    return false;
  }
  bool HasPendingEvents() override { return false; }
  void WakeUp() override {
    {
      // Setting the flag under the mutex keeps a waiter from missing it between its test and its
      // sleep. The notify follows the unlock, so the woken thread need not wait for this one.
      std::lock_guard<std::mutex> lock(m_);
      woken_ = true;
    }
    cv_.notify_one();
  }
  void PresentPage(const uint8_t*, const uint32_t*) override {}
  bool IsKeyDown(PhysicalKey) override { return false; }
  bool IsMouseButtonDown(int) override { return false; }
  HostPoint CursorScreenPos() override { return {}; }
  HostRect ClientRectOnScreen() override { return {0, 0, 640, 400}; }
  HostRect ScreenRect() override { return {0, 0, 1280, 800}; }
  bool IsActive() override { return true; }
  void SetCursorShape(int) override {}
  void ConfinePointer(const HostRect*) override {}
  bool MessageBox(const std::string&, const std::string&, MessageIcon, bool) override { return true; }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool woken_ = false;
};

// The wake function keeps a reference, so the host must outlive the service that gets this
// environment.
inline NetPlayEnv Env(uint16_t base, Host& host) {
  NetPlayEnv env;
  env.wake = [&host] { host.WakeUp(); };
  env.tick = [] { return RealClock().TickCount(); };
  env.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  env.createProvider = [base](int index) {
    UdpSettings s;
    s.firstPort = base;
    s.broadcastTargets = {INADDR_LOOPBACK};
    return CreateProvider(index, s);
  };
  return env;
}

inline int Players(NetPlay& p) {
  int n = 0;
  p.EnumPlayers([&](uint8_t, const std::string&) { return ++n, true; });
  return n;
}

// The sleeper is declared first and so destroyed last, since both services hold a wake function
// that refers to it. Users must check ok, which stays false when a step of the constructor gives
// up.
struct Pair {
  SleepingHost sleeper;
  std::unique_ptr<NetPlay> hostPlay, guestPlay;
  std::unique_ptr<NetWorker> hostWorker, guestWorker;
  GameLink master, partner;
  bool ok = false;

  explicit Pair(int pacedSleepMs) {
    const uint16_t base = BasePort();
    if (base == 0) return;
    SetCurrentHost(&sleeper);
    hostPlay = std::make_unique<NetPlay>(Env(base, sleeper));
    guestPlay = std::make_unique<NetPlay>(Env(base, sleeper));
    if (hostPlay->InitializeConnection(ProviderGuid()) != kOk) return;
    if (guestPlay->InitializeConnection(ProviderGuid()) != kOk) return;
    // Nonzero pacing limits each turn to one datagram; the workers below get the same sleep time.
    if (pacedSleepMs) {
      hostPlay->SetDatagramsPerTurn(1);
      guestPlay->SetDatagramsPerTurn(1);
    }
    hostWorker = std::make_unique<NetWorker>(*hostPlay, pacedSleepMs);
    guestWorker = std::make_unique<NetWorker>(*guestPlay, pacedSleepMs);
    SessionDesc desc;
    desc.application = NetAppGuid();
    desc.maxPlayers = 2;
    desc.name = "Bench";
    uint8_t hostId = 0, guestId = 0;
    if (hostPlay->OpenSession(desc, NetPlay::kCreateSession) != kOk) return;
    if (hostPlay->CreatePlayer(hostId, "HOST") != kOk) return;
    SessionDesc filter;
    filter.application = NetAppGuid();
    std::vector<SessionDesc> found;
    // The host's session must already be open here. Up to 500 tries with a 10 ms sleep after each
    // give the search at least 5 seconds, and the first find ends it.
    for (int i = 0; i < 500 && found.empty(); ++i) {
      guestPlay->EnumSessions(filter, 0, [&](const SessionDesc& d) { return found.push_back(d), true; }, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (found.empty() || guestPlay->OpenSession(found[0], NetPlay::kJoinSession) != kOk) return;
    if (guestPlay->CreatePlayer(guestId, "GUEST") != kOk) return;
    // Polls until each side lists both players, sleeping about 10 seconds at most (1000 times 10
    // ms).
    for (int i = 0; i < 1000 && (Players(*hostPlay) < 2 || Players(*guestPlay) < 2); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (Players(*guestPlay) < 2) return;
    const uint8_t ids[2] = {hostId, guestId};
    for (GameLink* l : {&master, &partner}) {
      const bool isMaster = l == &master;
      l->AttachService(isMaster ? hostPlay.get() : guestPlay.get());
      l->ResetForStart();
      l->SetOwnId(isMaster ? hostId : guestId);
      l->SetMaster(isMaster);
      l->SetPlayerOrder(ids, 2);
      l->MarkConnected();
    }
    master.SetPartnerId(guestId);
    partner.SetMasterId(hostId);
    ok = true;
  }
  // Closes the links while the workers and services still exist, then ends the workers before the
  // services they refer to. This also runs after an early return from the constructor, when some
  // pointers are still empty and resetting them does nothing.
  ~Pair() {
    master.CloseLink();
    partner.CloseLink();
    hostWorker.reset();
    guestWorker.reset();
    hostPlay.reset();
    guestPlay.reset();
    SetCurrentHost(nullptr);
  }
};

}  // namespace dz::link::bench
