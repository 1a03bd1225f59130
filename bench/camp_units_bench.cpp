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
#include "udp_link_pair.h"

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
#include "link/transport/datagram.h"
#include "link/session/game_link.h"
#include "link/session/link_bytes.h"
#include "link/service/net_play.h"
#include "link/setup/setup_codes.h"
#include "link/udp_ports.h"
#include "link/setup/unit_record_messages.h"
#include "platform/clock.h"
#include "records/game_settings.h"
#include "screens/setup_steps.h"
#include "shell/host.h"

namespace dz::link {
namespace {

using bench::Pair;
using bench::SleepingHost;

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
