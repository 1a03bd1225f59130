// A one-byte round trip on the link's stream between two link sessions
// over loopback UDP, each on its own play service with its worker thread:
// the master writes a byte, the partner waits for it (LinkGetByteWait) and
// writes it back, the master waits for it. The waits pump through a host
// that sleeps until its wake-up, which the workers call when a message
// arrives, as the game's waits do. Reported per variant: the median and
// 90th percentile in microseconds.
//  - due: the workers run a turn as soon as a datagram or a message is
//    there, otherwise sleep until their next deadline;
//  - paced: the plain pacing of one datagram per turn and a 10 ms sleep
//    after every turn, for comparison.
// DZ_LINK_BENCH_PORT sets the first of the ports (default a range picked
// from the process id).
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/datagram.h"
#include "link/frame_link.h"
#include "link/game_frames.h"
#include "link/game_link.h"
#include "link/link_bytes.h"
#include "link/net_play.h"
#include "platform/clock.h"
#include "shell/host.h"

namespace dz::link {
namespace {

uint16_t BasePort() {
  if (const char* p = std::getenv("DZ_LINK_BENCH_PORT")) return static_cast<uint16_t>(std::atoi(p));
  return static_cast<uint16_t>(41000 + (getpid() % 400) * 20);
}

// A host without a window: a blocking pass sleeps until WakeUp.
class SleepingHost final : public Host {
 public:
  void SetEventSink(HostEvents*) override {}
  bool ProcessEvents(int block_ms) override {
    std::unique_lock<std::mutex> lock(m_);
    if (block_ms > 0 && !woken_) cv_.wait_for(lock, std::chrono::milliseconds(block_ms), [this] { return woken_; });
    woken_ = false;
    return false;
  }
  bool HasPendingEvents() override { return false; }
  void WakeUp() override {
    {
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

NetPlayEnv Env(uint16_t base, Host& host) {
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

int Players(NetPlay& p) {
  int n = 0;
  p.EnumPlayers([&](uint8_t, const std::string&) { return ++n, true; });
  return n;
}

struct Pair {
  SleepingHost sleeper;
  std::unique_ptr<NetPlay> hostPlay, guestPlay;
  std::unique_ptr<NetWorker> hostWorker, guestWorker;
  GameLink master, partner;
  bool ok = false;

  explicit Pair(int pacedSleepMs) {
    const uint16_t base = BasePort();
    SetCurrentHost(&sleeper);
    hostPlay = std::make_unique<NetPlay>(Env(base, sleeper));
    guestPlay = std::make_unique<NetPlay>(Env(base, sleeper));
    if (hostPlay->InitializeConnection(ProviderGuid()) != kOk) return;
    if (guestPlay->InitializeConnection(ProviderGuid()) != kOk) return;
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
    for (int i = 0; i < 500 && found.empty(); ++i) {
      guestPlay->EnumSessions(filter, 0, [&](const SessionDesc& d) { return found.push_back(d), true; }, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (found.empty() || guestPlay->OpenSession(found[0], NetPlay::kJoinSession) != kOk) return;
    if (guestPlay->CreatePlayer(guestId, "GUEST") != kOk) return;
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

void RoundTrip(benchmark::State& state) {
  Pair pair(static_cast<int>(state.range(0)));
  if (!pair.ok) {
    state.SkipWithError("no session over loopback UDP");
    return;
  }
  std::vector<double> us;
  uint8_t value = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    ++value;
    uint8_t b = 0;
    if (!pair.master.LinkWrite(&value, 1) || LinkGetByteWait(pair.partner, b) || !pair.partner.LinkWrite(&b, 1) ||
        LinkGetByteWait(pair.master, b) || b != value) {
      state.SkipWithError("round trip failed");
      return;
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p90_us"] = us[us.size() * 9 / 10];
}
BENCHMARK(RoundTrip)->ArgName("pacedSleepMs")->Arg(0)->Arg(10)->Iterations(200)->Unit(benchmark::kMicrosecond);

// In-game frames: a unit-update frame from the master, taken by the
// partner's ReceiveFrame with its reply, the reply read back.
void FrameRoundTrip(benchmark::State& state) {
  Pair pair(0);
  if (!pair.ok) {
    state.SkipWithError("no session over loopback UDP");
    return;
  }
  UnitCopies cache;
  UnitRecord u{};
  u.members = 4;
  u.army = 1;
  u.x = 10;
  u.y = 10;
  GameBuffer b;
  MakeUnitUpdate(cache, u, 7, kChangePlaced, b);
  uint8_t wire[kFrameMax];
  FrameLink receiver(pair.partner);
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const size_t n = EncodeGameFrame(b, wire);
    GameBuffer got;
    uint8_t reply = 0;
    if (!pair.master.LinkWrite(wire, n) || receiver.ReceiveFrame(got) || LinkGetByteWait(pair.master, reply) ||
        reply != kReplyTaken) {
      state.SkipWithError("frame round trip failed");
      return;
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    u.x = static_cast<uint8_t>(u.x == 10 ? 11 : 10);
    MakeUnitUpdate(cache, u, 7, kChangeMoved, b);
  }
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p90_us"] = us[us.size() * 9 / 10];
}
BENCHMARK(FrameRoundTrip)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dz::link

DZ_BENCHMARK_MAIN();
