// The link's play service with its real worker threads:
//  - a 131072-byte message from host to guest over loopback UDP, with the
//    worker waiting for what is due and, for comparison, paced at one
//    datagram per 10 ms turn (Paced);
//  - the same over the in-memory network with no delay;
//  - a one-byte message's round trip over loopback UDP (median), both ways
//    of pacing;
//  - the CPU time of the workers of a connected, silent link (per worker,
//    in percent of one core, over 10 s);
//  - how long a continuously enumerating guest takes to see a new session;
//  - a one-byte message's round trip over the in-memory network with 1 %
//    and 10 % of the datagrams lost each way (median, 95th percentile,
//    worst): a lost datagram costs the resend timer of the measured round
//    trip, not the base interval.
// With DZ_LINK_BENCH_QUICK set (the benchmark's test run) the paced runs
// are skipped and the idle measurement is short.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/transport/datagram.h"
#include "link/transport/mem_network.h"
#include "link/service/net_play.h"
#include "link/service/net_wire.h"
#include "link/udp_ports.h"
#include "platform/clock.h"

namespace dz::link {
namespace {

using Clock = std::chrono::steady_clock;

bool Quick() { return std::getenv("DZ_LINK_BENCH_QUICK") != nullptr; }

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Machine {
  Machine(std::function<std::unique_ptr<DatagramProvider>(int)> make, bool paced) {
    NetPlayEnv env;
    env.tick = [] { return RealClock().TickCount(); };
    env.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    env.wake = [this] {
      std::lock_guard lk(mu);
      ++wakes;
      cv.notify_all();
    };
    env.createProvider = std::move(make);
    play = std::make_unique<NetPlay>(std::move(env));
    play->InitializeConnection(ProviderGuid());
    if (paced) play->SetDatagramsPerTurn(1);
    worker = std::make_unique<NetWorker>(*play, paced ? 10 : 0);
  }
  ~Machine() {
    play->CloseSessionNow();
    worker.reset();
  }
  // The next message, woken by the worker; empty after limitMs.
  std::vector<uint8_t> Receive(int limitMs) {
    std::vector<uint8_t> buf(kMaxMessage);
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
      uint64_t seen;
      {
        std::lock_guard lk(mu);
        seen = wakes;
      }
      uint8_t from = 0, to = 0;
      size_t len = buf.size();
      if (play->ReceivePlayerMessage(from, to, false, buf.data(), len) == kOk) {
        buf.resize(len);
        return buf;
      }
      std::unique_lock lk(mu);
      if (!cv.wait_until(lk, end, [&] { return wakes != seen; })) return {};
    }
  }
  std::mutex mu;
  std::condition_variable cv;
  uint64_t wakes = 0;
  std::unique_ptr<NetPlay> play;
  std::unique_ptr<NetWorker> worker;
};

struct Pair {
  std::unique_ptr<MemNetwork> net;
  std::unique_ptr<Machine> host, guest;
  uint8_t hid = 0, gid = 0;
  bool ok = false;

  // Over loopback UDP (memory = false) or the in-memory network.
  Pair(bool memory, bool paced) {
    std::function<std::unique_ptr<DatagramProvider>(int)> hostMake, guestMake;
    if (memory) {
      net = std::make_unique<MemNetwork>([] { return RealClock().TickCount(); });
      hostMake = [this](int i) { return i == 0 ? net->MakeProvider("host") : nullptr; };
      guestMake = [this](int i) { return i == 0 ? net->MakeProvider("guest") : nullptr; };
    } else {
      const uint16_t base = test::FreePortRange();
      if (!base) return;
      hostMake = guestMake = [base](int i) { return CreateProvider(i, test::Loopback(base)); };
    }
    host = std::make_unique<Machine>(hostMake, paced);
    guest = std::make_unique<Machine>(guestMake, paced);
    SessionDesc desc;
    desc.application = NetAppGuid();
    desc.maxPlayers = 2;
    desc.name = "Bench";
    if (host->play->OpenSession(desc, NetPlay::kCreateSession) != kOk) return;
    if (host->play->CreatePlayer(hid, "HOST") != kOk) return;
    if (guest->play->OpenSession(desc, NetPlay::kJoinSession) != kOk) return;
    if (guest->play->CreatePlayer(gid, "GUEST") != kOk) return;
    ok = true;
  }
  ~Pair() {
    guest.reset();
    host.reset();
  }
};

void Send131072(benchmark::State& state, bool memory, bool paced) {
  if (paced && Quick()) {
    state.SkipWithError("skipped in the quick run");
    return;
  }
  Pair p(memory, paced);
  if (!p.ok) {
    state.SkipWithError("no session");
    return;
  }
  std::vector<uint8_t> msg(kMaxMessage, 0x5A);
  for (auto _ : state) {
    p.host->play->SendPlayerMessage(p.hid, p.gid, msg.data(), msg.size());
    if (p.guest->Receive(60000).size() != msg.size()) {
      state.SkipWithError("message lost");
      return;
    }
  }
}
void BM_Udp131072(benchmark::State& s) { Send131072(s, false, false); }
void BM_Udp131072Paced(benchmark::State& s) { Send131072(s, false, true); }
void BM_Mem131072(benchmark::State& s) { Send131072(s, true, false); }
BENCHMARK(BM_Udp131072)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Udp131072Paced)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Mem131072)->Unit(benchmark::kMillisecond)->UseRealTime();

void RoundTrip(benchmark::State& state, bool paced) {
  if (paced && Quick()) {
    state.SkipWithError("skipped in the quick run");
    return;
  }
  Pair p(false, paced);
  if (!p.ok) {
    state.SkipWithError("no session");
    return;
  }
  std::vector<double> ms;
  const uint8_t one = 7;
  for (auto _ : state) {
    const auto t = Clock::now();
    p.host->play->SendPlayerMessage(p.hid, p.gid, &one, 1);
    auto there = p.guest->Receive(10000);
    p.guest->play->SendPlayerMessage(p.gid, p.hid, there.data(), there.size());
    if (p.host->Receive(10000).size() != 1) {
      state.SkipWithError("message lost");
      return;
    }
    ms.push_back(MsSince(t));
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
  state.counters["max_ms"] = ms.empty() ? 0 : ms.back();
}
void BM_UdpRoundTrip1(benchmark::State& s) { RoundTrip(s, false); }
void BM_UdpRoundTrip1Paced(benchmark::State& s) { RoundTrip(s, true); }
BENCHMARK(BM_UdpRoundTrip1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_UdpRoundTrip1Paced)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_SilentLinkWorkerCpu(benchmark::State& state) {
  Pair p(false, false);
  if (!p.ok) {
    state.SkipWithError("no session");
    return;
  }
  const int seconds = Quick() ? 1 : 10;
  double percent = 0;
  for (auto _ : state) {
    const double c0 = CpuSeconds();
    const auto t = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Two workers run; the benchmark's own thread sleeps.
    percent = (CpuSeconds() - c0) / 2 / (MsSince(t) / 1000) * 100;
  }
  state.counters["cpu_percent_per_worker"] = percent;
}
BENCHMARK(BM_SilentLinkWorkerCpu)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_GuestSeesNewSession(benchmark::State& state) {
  const uint16_t base = test::FreePortRange();
  if (!base) {
    state.SkipWithError("no ports");
    return;
  }
  auto make = [base](int i) { return CreateProvider(i, test::Loopback(base)); };
  // The guest takes the first port, so the requests reach each new host
  // only on their turn of the rotation.
  Machine guest(make, false);
  SessionDesc filter;
  filter.application = NetAppGuid();
  double worst = 0;
  for (auto _ : state) {
    Machine host(make, false);
    SessionDesc desc = filter;
    desc.maxPlayers = 2;
    desc.name = "Bench";
    host.play->OpenSession(desc, NetPlay::kCreateSession);
    const auto t = Clock::now();
    bool seen = false;
    while (!seen && MsSince(t) < 15000) {
      guest.play->EnumSessions(
          filter, 0, [&](const SessionDesc& d) { seen = seen || d.instance == desc.instance; return true; }, 1);
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double ms = MsSince(t);
    worst = std::max(worst, ms);
    state.SetIterationTime(ms / 1000);
    host.play->CloseSessionNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(137));  // another point of the rotation
  }
  state.counters["worst_ms"] = worst;
}
void BM_MemRoundTripLoss(benchmark::State& state) {
  Pair p(true, false);
  if (!p.ok) {
    state.SkipWithError("no session");
    return;
  }
  MemFaults faults;
  faults.loss = static_cast<double>(state.range(0)) / 100;
  p.net->SetFaults(faults);
  std::vector<double> ms;
  const uint8_t one = 7;
  for (auto _ : state) {
    const auto t = Clock::now();
    p.host->play->SendPlayerMessage(p.hid, p.gid, &one, 1);
    auto there = p.guest->Receive(60000);
    p.guest->play->SendPlayerMessage(p.gid, p.hid, there.data(), there.size());
    if (there.size() != 1 || p.host->Receive(60000).size() != 1) {
      state.SkipWithError("message lost");
      return;
    }
    ms.push_back(MsSince(t));
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
  state.counters["p95_ms"] = ms.empty() ? 0 : ms[ms.size() * 95 / 100];
  state.counters["max_ms"] = ms.empty() ? 0 : ms.back();
}
BENCHMARK(BM_MemRoundTripLoss)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Quick() ? 20 : 300);

BENCHMARK(BM_GuestSeesNewSession)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Quick() ? 1 : 8);

}  // namespace
}  // namespace dz::link

BENCHMARK_MAIN();
