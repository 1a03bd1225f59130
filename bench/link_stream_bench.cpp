// A one-byte round trip on the link's stream between two link sessions
// over loopback UDP, each on its own play service with its worker thread:
// the master writes a byte, the partner reads it and writes it back, the
// master reads it. Reported per variant: the median and 90th percentile in
// microseconds.
//  - due: the workers run a turn as soon as a datagram or a message is
//    there, otherwise sleep until their next deadline;
//  - paced: the plain pacing of one datagram per turn and a 10 ms sleep
//    after every turn, for comparison.
// The game thread polls without sleeping (no host), so the figures are the
// link's own. DZ_LINK_BENCH_PORT sets the first of the ports (default a
// range picked from the process id).
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "link/datagram.h"
#include "link/game_link.h"
#include "link/net_play.h"
#include "platform/clock.h"

namespace dz::link {
namespace {

uint16_t BasePort() {
  if (const char* p = std::getenv("DZ_LINK_BENCH_PORT")) return static_cast<uint16_t>(std::atoi(p));
  return static_cast<uint16_t>(41000 + (getpid() % 400) * 20);
}

NetPlayEnv Env(uint16_t base) {
  NetPlayEnv env;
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
  std::unique_ptr<NetPlay> hostPlay, guestPlay;
  std::unique_ptr<NetWorker> hostWorker, guestWorker;
  GameLink master, partner;
  bool ok = false;

  explicit Pair(int pacedSleepMs) {
    const uint16_t base = BasePort();
    hostPlay = std::make_unique<NetPlay>(Env(base));
    guestPlay = std::make_unique<NetPlay>(Env(base));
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
  }
};

bool ReadOne(GameLink& link, uint8_t& b) {
  for (int i = 0; i < 50000000; ++i) {
    size_t n = 1;
    if (link.LinkRead(&b, n) && n == 1) return true;
  }
  return false;
}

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
    if (!pair.master.LinkWrite(&value, 1) || !ReadOne(pair.partner, b) || !pair.partner.LinkWrite(&b, 1) ||
        !ReadOne(pair.master, b) || b != value) {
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

}  // namespace
}  // namespace dz::link

DZ_BENCHMARK_MAIN();
