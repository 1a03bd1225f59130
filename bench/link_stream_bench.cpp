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
#include "udp_link_pair.h"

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

#include "link/transport/datagram.h"
#include "link/play/frame_link.h"
#include "link/play/game_frames.h"
#include "link/session/game_link.h"
#include "link/session/link_bytes.h"
#include "link/service/net_play.h"
#include "platform/clock.h"
#include "shell/host.h"

namespace dz::link {
namespace {

using bench::Pair;
using bench::SleepingHost;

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
