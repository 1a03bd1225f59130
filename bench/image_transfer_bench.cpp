// MAP01's image from the master's load to the partner's take-over: two
// whole games, each on its own thread with its own game object.
//  - Udp: over loopback UDP, each play service with its worker thread, the
//    waits pumping through a host that sleeps until its wake-up (which the
//    workers call when a message arrives); pacedSleepMs 10 is the plain
//    pacing of one datagram per turn and a 10 ms sleep after every turn, for
//    comparison. Reported: wall time per transfer (manual time), the coded
//    length and the blocks.
//  - InMemory: the two games as twin machines over the in-memory network on
//    their shared virtual time; the wall time the whole transfer takes, and
//    the virtual milliseconds it covers.
// DZ_LINK_BENCH_PORT sets the first of the ports (default a range picked
// from the process id); DZ_LINK_BENCH_QUICK=1 runs two transfers only.
#include <benchmark/benchmark.h>

#include "bench_main.h"
#include "udp_link_pair.h"

#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "corps/gamefile_load.h"
#include "corps/mapsetup.h"
#include "game/game.h"
#include "game/table_binding.h"
#include "link/transport/datagram.h"
#include "link/session/game_link.h"
#include "link/setup/image_transfer.h"
#include "link/service/net_play.h"
#include "link/setup/setup_codes.h"
#include "link/twin_link.h"
#include "link/link_rig.h"
#include "platform/clock.h"
#include "records/game_settings.h"
#include "shell/app.h"
#include "shell/host.h"
#include "shell/link_iface.h"
#include "shell/pages.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/shipped_game.h"
#include "support/twin_machines.h"

namespace dz::link {
namespace {

using Clock = std::chrono::steady_clock;

// The variable's value is shifted by 40, so 47000 gives 47040. Without it each process gets a
// block of 20 ports from 45000 up: process 12345 leaves the remainder 45 and starts at 45900.
uint16_t BasePort() {
  if (const char* p = std::getenv("DZ_LINK_BENCH_PORT")) return static_cast<uint16_t>(std::atoi(p) + 40);
  return static_cast<uint16_t>(45000 + (getpid() % 300) * 20);
}

// Called both when Udp is registered, for its iteration count, and inside Udp, for the transfers
// really run; the two must agree. The result must not exceed 16, the size of the time arrays
// there.
int Transfers() {
  const char* q = std::getenv("DZ_LINK_BENCH_QUICK");
  return q && std::string(q) == "1" ? 2 : 10;
}

using bench::Env;
using bench::Players;
using bench::SleepingHost;

// This thread's game on the shipped folder with a corps of its own, its
// link session on play as master or partner.
void StartGame(Host& host, NetPlay& play, bool master, uint8_t own, uint8_t peer) {
  SetCurrentHost(&host);
  Shell().active = true;
  Shell().viewExists = true;
  Pages().paletteOffset = 13;
  std::memset(GameTableStorage().settings(), 0, sizeof(GameSettings));
  const std::string dir = dz::test::ShippedGameDir();
  Shell().gameDirectory = Shell().dataDirectory = Shell().userDirectory = Shell().programDirectory = dir;
  TableBinding& b = GameTables();
  b.world->dataDirectory = dir;
  LoadCatalogues(b);
  // The lengths are those of the bare names, 9 and 10 letters, so no terminating zero is copied.
  std::memcpy(b.files.live.corps->corpsName, master ? "HOSTCORPS" : "GUESTCORPS", master ? 9 : 10);
  // Keeps the transfer's boxes off the screen, so that drawing them is not part of the measured
  // time.
  GamePart().imageTransfer.drawBoxes = false;
  GameLink& link = GamePart().gameLink;
  link.AttachService(&play);
  link.ResetForStart();
  link.SetOwnId(own);
  link.SetMaster(master);
  // Both sides must name the same player as master: the master gives its own id, the partner its
  // peer's.
  link.SetMasterId(master ? own : peer);
  link.SetPartnerId(peer);
  const uint8_t ids[2] = {own, peer};
  link.SetPlayerOrder(ids, 2);
  link.MarkConnected();
  SetLinkMode(master ? 1 : 2);
  b.side.localRecordNumber = master ? 1 : 2;
}

// Serves the set-up codes until the map hook ran; its result.
int ServeUntilImage(const std::atomic<bool>& stop) {
  // -100 stands for "no result yet". The map hook replaces it with the receive result, which ends
  // the loop; a caller that raised stop first gets -100 back, which counts as a failure.
  int result = -100;
  // Without the preparation scene: none of its answers to the codes.
  SetupCodeActions& a = GamePart().linkSession.SetupActions();
  a.mapTaken = {};
  a.stage = {};
  a.drawLamp = {};
  // The hook writes into this call's local result, so it has to be installed anew on every call,
  // before any code is served.
  a.receiveMap = [&result](GameLink&, int) {
    result = ReceiveMapFromPeer(GamePart().imageTransfer);
    return result == 0;
  };
  while (result == -100 && !stop) {
    Link().PollLinkCodes();
    if (Link().LinkCodePending()) Link().HandleLinkCode(0);
    // The wait is skipped once the result is there, so that the caller takes its end time without
    // a further pass.
    if (result == -100) GamePart().gameLink.WaitPass();
  }
  return result;
}

// All transfers run before the benchmark loop starts; the loop only hands the recorded times to
// the library. The guest's game lives on a thread of its own and the host's on the benchmark
// thread, and they meet through the atomics below.
void Udp(benchmark::State& state) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) {
    state.SkipWithError("no shipped game folder");
    return;
  }
  // Serves as both switch and amount: any value but 0 limits the services to one datagram per
  // turn, and the value itself goes to the workers as their pacing.
  const int paced = static_cast<int>(state.range(0));
  SleepingHost hostHost, guestHost;
  const uint16_t base = BasePort();
  auto hostPlay = std::make_unique<NetPlay>(Env(base, hostHost));
  auto guestPlay = std::make_unique<NetPlay>(Env(base, guestHost));
  if (hostPlay->InitializeConnection(ProviderGuid()) != kOk || guestPlay->InitializeConnection(ProviderGuid()) != kOk) {
    state.SkipWithError("no UDP provider");
    return;
  }
  if (paced) {
    hostPlay->SetDatagramsPerTurn(1);
    guestPlay->SetDatagramsPerTurn(1);
  }
  // Declared after the services, so that on an early return the workers are destroyed first and
  // never outlive the service they run.
  auto hostWorker = std::make_unique<NetWorker>(*hostPlay, paced);
  auto guestWorker = std::make_unique<NetWorker>(*guestPlay, paced);
  SessionDesc desc;
  desc.application = NetAppGuid();
  desc.maxPlayers = 2;
  desc.name = "Bench";
  uint8_t hostId = 0, guestId = 0;
  SessionDesc filter;
  filter.application = NetAppGuid();
  std::vector<SessionDesc> found;
  if (hostPlay->OpenSession(desc, NetPlay::kCreateSession) == kOk && hostPlay->CreatePlayer(hostId, "HOST") == kOk) {
    // Up to 500 tries with 10 ms between them, so about five seconds for the host's session to
    // show up.
    for (int i = 0; i < 500 && found.empty(); ++i) {
      guestPlay->EnumSessions(filter, 0, [&](const SessionDesc& d) { return found.push_back(d), true; }, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (found.empty() || guestPlay->OpenSession(found[0], NetPlay::kJoinSession) != kOk ||
      guestPlay->CreatePlayer(guestId, "GUEST") != kOk) {
    state.SkipWithError("no session over loopback UDP");
    return;
  }
  // Waits until both services know both players, for at most about ten seconds.
  for (int i = 0; i < 1000 && (Players(*hostPlay) < 2 || Players(*guestPlay) < 2); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  const int transfers = Transfers();
  std::vector<double> wallMs(transfers, 0);
  // received holds the index of the last transfer the guest has finished, -1 before the first;
  // ready tells the host that the guest's game is set up.
  std::atomic<int> ready{0}, round{-1}, received{-1};
  std::atomic<bool> stop{false};
  size_t coded = 0;
  std::atomic<bool> failed{false};
  Clock::time_point t0[16], t1[16];
  std::thread guest([&] {
    Game g;
    StartGame(guestHost, *guestPlay, false, guestId, hostId);
    ++ready;
    for (int i = 0; i < transfers && !stop; ++i) {
      const int r = ServeUntilImage(stop);
      t1[i] = Clock::now();
      // Set before received moves on, so that a host released by the new index also sees the
      // failure and starts no further transfer.
      if (r != 0) failed = true;
      received = i;
    }
    // The link is closed while its service is still attached, then detached, so that the game goes
    // away without holding a pointer to a service it does not own.
    GamePart().gameLink.CloseLink();
    GamePart().gameLink.AttachService(nullptr);
  });
  {
    Game g;
    StartGame(hostHost, *hostPlay, true, hostId, guestId);
    while (ready == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TableBinding& b = GameTables();
    for (int i = 0; i < transfers && !failed; ++i) {
      t0[i] = Clock::now();
      // A failed load skips the preparation. The clock was started just before, so the master's
      // loading time belongs to the transfer.
      if (LoadMapOrGameFile(b.files, Shell().dataDirectory, 1) != 0 || PrepareLoadedMap(b.files) != 0) failed = true;
      coded = GamePart().imageTransfer.lastCodedLength;
      // The guest has 30 seconds to take over the image. The wait goes through the link's own pass
      // rather than a plain sleep, so that the link is served meanwhile.
      const auto end = Clock::now() + std::chrono::seconds(30);
      while (received < i && Clock::now() < end) GamePart().gameLink.WaitPass();
      if (received < i) failed = true;
    }
    // Releases a guest still waiting for an image when the host gave up early; without it the join
    // below could wait for ever.
    stop = true;
    GamePart().gameLink.CloseLink();
    GamePart().gameLink.AttachService(nullptr);
  }
  guest.join();
  // The workers stop only after both games have closed their links, since the closing may still
  // have something to send.
  hostWorker.reset();
  guestWorker.reset();
  if (failed) {
    state.SkipWithError("a transfer failed");
    return;
  }
  int i = 0;
  // Runs exactly as often as there are recorded transfers, because the registration uses the same
  // count; i would otherwise leave the arrays. The library wants seconds, so 250 ms is passed as
  // 0.25.
  for (auto _ : state) {
    const double ms = std::chrono::duration<double, std::milli>(t1[i] - t0[i]).count();
    state.SetIterationTime(ms / 1000.0);
    wallMs[i] = ms;
    ++i;
  }
  std::sort(wallMs.begin(), wallMs.end());
  state.counters["median_ms"] = wallMs[wallMs.size() / 2];
  state.counters["coded_bytes"] = static_cast<double>(coded);
  // Rounds up: one byte more than a full block counts as two blocks, and a length of 0 gives 0.
  state.counters["blocks"] = static_cast<double>((coded + kTransferBlockBytes - 1) / kTransferBlockBytes);
}
BENCHMARK(Udp)->ArgName("pacedSleepMs")->Arg(0)->Arg(10)->Iterations(Transfers())->UseManualTime()->Unit(benchmark::kMillisecond);

// Builds a fresh pair of machines for every iteration. The two sides meet through the shared ids
// and done arrays: a nonzero id says that the other player exists, and a done flag says that the
// other side needs no more serving.
void InMemory(benchmark::State& state) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) {
    state.SkipWithError("no shipped game folder");
    return;
  }
  for (auto _ : state) {
    Clock::time_point t0{}, t1{};
    int64_t virtualStart = 0, virtualEnd = 0;
    int result = -100;
    bool done[2] = {};
    {
      dz::test::TwinMachines twins;
      test::TwinNet tnet(twins, 1);
      uint8_t ids[2] = {};
      twins.AddMachine([&](dz::test::Machine& m) {
        dz::test::OpenGameWindow(m.host);
        auto play = tnet.Make("host", m.host);
        SessionDesc d = test::RoomDesc();
        play->OpenSession(d, NetPlay::kCreateSession);
        play->CreatePlayer(ids[0], "HOST");
        while (ids[1] == 0) GamePart().gameLink.WaitPass();
        StartGame(m.host, *play, true, ids[0], ids[1]);
        TableBinding& b = GameTables();
        t0 = Clock::now();
        virtualStart = m.host.NowMs();
        LoadMapOrGameFile(b.files, Shell().dataDirectory, 1);
        PrepareLoadedMap(b.files);
        while (!done[1]) GamePart().gameLink.WaitPass();
        // Answers the guest, which keeps its link going until the host has noticed that the image
        // arrived.
        done[0] = true;
      });
      twins.AddMachine([&](dz::test::Machine& m) {
        dz::test::OpenGameWindow(m.host);
        auto play = tnet.Make("guest", m.host);
        std::vector<SessionDesc> found;
        while ((found = test::FoundSessions(*play)).empty()) GamePart().gameLink.WaitPass();
        play->OpenSession(found[0], NetPlay::kJoinSession);
        play->CreatePlayer(ids[1], "GUEST");
        while (ids[0] == 0 || Players(*play) < 2) GamePart().gameLink.WaitPass();
        StartGame(m.host, *play, false, ids[1], ids[0]);
        std::atomic<bool> never{false};
        // Nothing raises this stop flag, so the guest waits until the map hook has delivered a
        // result.
        result = ServeUntilImage(never);
        t1 = Clock::now();
        virtualEnd = m.host.NowMs();
        done[1] = true;
        while (!done[0]) GamePart().gameLink.WaitPass();
      });
      twins.Run();
    }
    if (result != 0) {
      state.SkipWithError("the transfer failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    // Overwritten on each iteration, so the report shows the last transfer's virtual time.
    state.counters["virtual_ms"] = static_cast<double>(virtualEnd - virtualStart);
  }
}
BENCHMARK(InMemory)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dz::link

DZ_BENCHMARK_MAIN();
