// One unit deployed on one preparation screen reaching the other over
// loopback UDP, each machine's link on its own play service with its
// worker thread: the master sends the unit's record (set-up code pU and
// the record), the partner's code scan finds it, takes the record into
// its unit table and map and answers kU, and the master's scan finds the
// kU that ends its transfer wait. The waits pump through a host that
// sleeps until its wake-up, as the game's waits do. Reported: the median
// and 90th percentile in microseconds of the whole exchange.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "game/table_binding.h"
#include "link/datagram.h"
#include "link/game_link.h"
#include "link/link_bytes.h"
#include "link/net_play.h"
#include "link/setup_codes.h"
#include "link/udp_ports.h"
#include "link/unit_record_messages.h"
#include "platform/clock.h"
#include "records/game_settings.h"
#include "screens/setup_steps.h"
#include "shell/host.h"

namespace dz::link {
namespace {

uint16_t BasePort() {
  if (const char* p = std::getenv("DZ_LINK_BENCH_PORT")) return static_cast<uint16_t>(std::atoi(p));
  return test::FreePortRange();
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
    if (base == 0) return;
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

// Waits in pump passes until the scan of link finds a code; false after
// two seconds.
bool WaitForCode(GameLink& link, SetupLinkCodes& codes, uint16_t want) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    PollLinkCodes(link, codes);
    if (codes.pending != 0) {
      const bool found = codes.pending == want;
      codes.pending = 0;
      if (found) return true;
      continue;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    link.WaitPass();
  }
}

void DeployedUnitReachesThePartner(benchmark::State& state) {
  Pair pair(0);
  if (!pair.ok) {
    state.SkipWithError("no session over loopback UDP");
    return;
  }
  SetLinkMode(1);
  TableBinding& b = GameTables();
  SetupContext c;
  c.world = b.world;
  c.files = &b.files;
  c.PlayFlags() |= kPlayOverlay;  // the status panel is not drawn
  c.world->PeerArmy() = 2;
  UnitRecord u{};
  u.members = 4;
  u.weaponId = 1;
  u.army = 2;
  u.target = u.destUnit = 255;
  SetupLinkCodes masterCodes, partnerCodes;
  UnitTransfer sent, relayed;
  std::vector<double> us;
  int n = 0;
  for (auto _ : state) {
    const int unit = 50 + n % 40;
    u.x = static_cast<uint8_t>(n % 64);
    u.y = static_cast<uint8_t>(n / 64 % 64);
    ++n;
    const auto t0 = std::chrono::steady_clock::now();
    if (SendSetupUnitRecord(pair.master, sent, u, unit, kUnitPlaced) != 0 ||
        !WaitForCode(pair.partner, partnerCodes, PendingOf(kCodeUnitRecord)) ||
        ReceiveSetupUnitRecord(pair.partner, relayed, c) != 0 ||
        !WaitForCode(pair.master, masterCodes, PendingOf(kCodeUnitTaken))) {
      state.SkipWithError("the unit record did not go across");
      break;
    }
    sent.Clear();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    // The next unit lands on a clean table.
    std::memset(&c.world->unit(unit), 0, sizeof(UnitRecord));
    for (uint8_t& f : c.world->map.flags) f = 0;
  }
  SetLinkMode(0);
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p90_us"] = us[us.size() * 9 / 10];
}
BENCHMARK(DeployedUnitReachesThePartner)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dz::link

DZ_BENCHMARK_MAIN();
