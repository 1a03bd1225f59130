// A short two-player game over loopback UDP, each machine a whole game on a
// thread of its own with its play service's real worker thread: the master
// runs the world of the first map (every army the computer's) and its
// reports go out as frames through its game link; the replaying machine
// takes them and dispatches them into its own world, and now and then sends
// its player's orders (kind 23) back after the sync. At the end both worlds
// are equal under the mask of what the frames leave unsent, and each side
// handled exactly the frames the other sent, in order. Real clocks; the
// ThreadSanitizer build runs it with the other link tests.
//
// DZ_UDP_PLAY_MINUTES: the game minutes to play (default one game hour).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_state.h"
#include "engine/victory.h"
#include "game/game.h"
#include "game/headless.h"
#include "link/session/game_link.h"
#include "link/play/game_play.h"
#include "link/link_rig.h"
#include "link/masked_world.h"
#include "link/service/net_play.h"
#include "link/udp_ports.h"
#include "link/udp_station.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "screens/command_panel.h"
#include "shell/host.h"
#include "shell/shell_state.h"
#include "support/shipped_game.h"
#include "world/world_state.h"

namespace dz::link::test {
namespace {

// A host without a window: a blocking pass sleeps until the worker's
// wake-up or its time.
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

using Station = UdpStation;

// The engine's and the world's reports of the master, as the play scene
// hands them to its frames.
class ReportsToFrames final : public EngineServices, public WorldServices {
 public:
  explicit ReportsToFrames(GamePlayLink& play) : play_(play) {}
  void Report(EngineChange change, int value, int detail) override { play_.Report(change, value, detail); }
  void SendBattle(const CombatRecord& r) override { play_.SendBattle(r); }
  void SendAreaFire(const AreaFireRecord& r) override { play_.SendAreaFire(r); }
  void PostNewsEvent(const NewsEvent& ev, bool partner) override {
    if (partner) play_.SendNews(ev);
  }
  void UnitServed() override { play_.UnitServed(); }
  void SendUnit(UnitNotice n, int unit) override { play_.SendUnit(n, unit); }

 private:
  GamePlayLink& play_;
};

using Frame = std::vector<uint8_t>;
Frame Bytes(const GameBuffer& b) {
  Frame f(3 + b.length);
  f[0] = b.kind;
  f[1] = static_cast<uint8_t>(b.length & 0xFF);
  f[2] = static_cast<uint8_t>(b.length >> 8);
  if (b.length) std::memcpy(f.data() + 3, b.payload, b.length);
  return f;
}

constexpr int kMaster = 0, kReplica = 1;

struct Shared {
  int minutes = 60;
  Station* station[2] = {};
  uint8_t ids[2] = {};
  // Written by each machine's thread before playDone, read by the test
  // after it (the latch orders them).
  WorldState* world[2] = {};
  EngineState* engine[2] = {};
  std::vector<Frame> sent[2], handled[2];
  int refused[2] = {};
  std::string error[2];
  std::string atStart[2];  // each machine's tables before the play, as bytes
  int clockFrames = 0, orders = 0;
  int played = 0;  // game minutes the master ran
  std::latch playDone{2};
  std::latch compared{1};
};

// The same game on both machines: the first map, every army the
// computer's, the generator seeded alike, the armies' derived counts as
// the first evaluation leaves them; then the link roles.
bool LoadGame(bool master) {
  HeadlessOptions o;
  o.dataDirectory = dz::test::ShippedGameDir();
  o.check = HeadlessCheck::None;
  o.allAutomatic = true;
  std::string message;
  if (LoadHeadlessGame(o, message) != 0) return ADD_FAILURE() << message, false;
  MakeEveryArmyAutomatic();
  SeedGameRandom(7);
  WorldState& w = GameWorld();
  if (EvaluateVictory(w, GameEngine()) != kVictoryNone) return ADD_FAILURE() << "the game is over at once", false;
  // The news the replaying machine's detection pops up pause briefly (no
  // one clicks them away).
  w.settings->displayOptions |= kDisplayFastMessages;
  Shell().gameSettingsRecord = reinterpret_cast<const uint8_t*>(w.settings);
  w.settings->linkMode = 1;
  w.OwnArmy() = static_cast<uint8_t>(master ? 1 : 2);
  w.PeerArmy() = static_cast<uint8_t>(master ? 2 : 1);
  return true;
}

void ConnectLink(GameLink& link, const Shared& s, bool master) {
  link.AttachService(s.station[master ? kMaster : kReplica]->play.get());
  link.ResetForStart();
  link.SetOwnId(s.ids[master ? kMaster : kReplica]);
  link.SetMaster(master);
  link.SetPlayerOrder(s.ids, 2);
  link.MarkConnected();
  if (master) link.SetPartnerId(s.ids[kReplica]);
  else link.SetMasterId(s.ids[kMaster]);
}

// A few of the replaying player's units (not its headquarters, which stay
// home so that the game lasts) are sent two hexes east: its own record at
// once, the master's when the order applies.
void SendOrders(GamePlayLink& play, uint32_t& lcg, int& orders) {
  WorldState& w = GameWorld();
  for (int i = 0; i < kUnitCount; ++i) {
    UnitRecord& u = w.unit(i);
    lcg = lcg * 1103515245u + 12345u;
    if (u.members == 0 || u.army != w.OwnArmy() || !u.OnMap() || u.typeIndex == kHeadquartersType ||
        (lcg >> 16) % 2 != 0)
      continue;
    StagedUnitChanges st;
    st.staged = u;
    st.staged.destKind = 0;
    st.staged.destUnit = kRefHex;
    st.staged.destX = static_cast<uint8_t>(std::min(63, u.x + 2));
    st.staged.destY = u.y;
    st.staged.RouteSteps[0] = kOffMap;
    st.mask = kStageDestUnitKind | kStageDestX | kStageDestY | kStageRouteStart;
    play.SendUnitFields(i, st.mask, st.staged);
    CopyStagedFields(st, u);
    ++orders;
  }
}

void RunMachine(Shared& s, SleepingHost& host, bool master) {
  const int me = master ? kMaster : kReplica;
  Game game;
  SetCurrentHost(&host);
  GameParts& g = GamePart();
  GamePlayLink& play = g.playLink;
  ReportsToFrames reports(play);
  bool waited = false;
  auto finish = [&] {
    if (!waited) s.playDone.count_down();
    waited = true;
    s.compared.wait();
  };
  try {
    if (!LoadGame(master)) {
      s.error[me] = "the game did not load";
      finish();
      return;
    }
    WorldState& w = GameWorld();
    EngineState& e = GameEngine();
    s.world[me] = &w;
    s.engine[me] = &e;
    const std::vector<uint8_t> tables = SnapshotWorldTables();
    s.atStart[me].assign(tables.begin(), tables.end());
    ConnectLink(g.gameLink, s, master);
    play.onSent = [&s, me](const GameBuffer& b) { s.sent[me].push_back(Bytes(b)); };
    play.afterDispatch = [&s, me, master](const GameBuffer& b, int r) {
      if (b.kind == kMsgSync) return;
      s.handled[me].push_back(Bytes(b));
      if (r < 0) ++s.refused[me];
      if (!master && b.kind == kMsgClock) ++s.clockFrames;
    };
    GamePlayLink::Setup setup;
    setup.world = &w;
    setup.engine = &e;
    setup.runsWorld = master;
    setup.partnerArmy = static_cast<uint8_t>(master ? 2 : 1);
    play.Begin(setup);
    if (master) {
      e.services = &reports;
      w.services = &reports;
      if (play.ExchangeGameStart() != 0) throw std::runtime_error("no start");
      HeadlessOptions o;
      o.check = HeadlessCheck::None;
      o.allAutomatic = true;
      o.minutes = 1;
      // Minute by minute until an army loses its headquarters: from there
      // the game's end goes through the defeat notices, not the frames.
      while (s.played < s.minutes && !e.Ended() && !ArmyWithoutHeadquarters(w, e)) {
        const HeadlessResult r = RunHeadlessMinutes(o);
        if (r.status != 0) throw std::runtime_error(r.message);
        s.played += r.minutes;
      }
      // The end: a turn signal, which also serves a sync the other may
      // still ask for.
      if (play.SendGameMessage(kMsgTurn, nullptr, 0) != 0) throw std::runtime_error("the end was not sent");
      e.services = &e.noServices;
      w.services = &w.noServices;
    } else {
      play.DrainLinkInput();
      if (play.ExchangeGameStart() != 0) throw std::runtime_error("no start");
      uint32_t lcg = 4711;
      int ordered = 0;
      for (;;) {
        if (play.ReceiveGameMessage() < 0) throw std::runtime_error("the link went down");
        if (!s.handled[me].empty() && s.handled[me].back()[0] == kMsgTurn) break;
        // Orders every five game minutes until shortly before the end.
        if (s.clockFrames >= ordered + 5 && s.clockFrames + 2 < s.minutes) {
          ordered = s.clockFrames;
          SendOrders(play, lcg, s.orders);
        }
      }
    }
  } catch (const std::exception& ex) {
    s.error[me] = ex.what();
  } catch (...) {
    s.error[me] = "an exception";
  }
  // A machine that failed leaves the session, so that the other's wait
  // ends with the lost link instead of its time limit.
  if (!s.error[me].empty()) g.gameLink.CloseLink();
  finish();
  play.End();
  play.onSent = {};
  play.afterDispatch = {};
  g.gameLink.CloseLink();
  SetCurrentHost(nullptr);
}

TEST(UdpPlay, ReplicaFollowsTheMasterOverLoopbackWithBothWorkers) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MARK.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  const uint16_t base = FreePortRange();
  ASSERT_NE(base, 0);
  auto s = std::make_unique<Shared>();
  if (const char* m = std::getenv("DZ_UDP_PLAY_MINUTES")) s->minutes = std::max(1, std::atoi(m));
  SleepingHost hosts[2];
  Station master(base, hosts[kMaster]), replica(base, hosts[kReplica]);
  ASSERT_TRUE(master.ok && replica.ok);
  s->station[kMaster] = &master;
  s->station[kReplica] = &replica;

  // The session: the master opens it, the other finds and joins it.
  SessionDesc desc = RoomDesc();
  ASSERT_EQ(master.play->OpenSession(desc, NetPlay::kCreateSession), kOk);
  ASSERT_EQ(master.play->CreatePlayer(master.id, "HOST"), kOk);
  std::vector<SessionDesc> found;
  for (int i = 0; i < 500 && found.empty(); ++i) {
    found = FoundSessions(*replica.play);
    if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(replica.play->OpenSession(found[0], NetPlay::kJoinSession), kOk);
  ASSERT_EQ(replica.play->CreatePlayer(replica.id, "GUEST"), kOk);
  auto players = [](NetPlay& p) {
    int n = 0;
    p.EnumPlayers([&](uint8_t, const std::string&) { return ++n, true; });
    return n;
  };
  for (int i = 0; i < 1000 && (players(*master.play) < 2 || players(*replica.play) < 2); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(players(*master.play), 2);
  ASSERT_EQ(players(*replica.play), 2);
  s->ids[kMaster] = master.id;
  s->ids[kReplica] = replica.id;

  std::thread runs[2] = {std::thread([&] { RunMachine(*s, hosts[kMaster], true); }),
                         std::thread([&] { RunMachine(*s, hosts[kReplica], false); })};
  s->playDone.wait();
  std::string atEnd = "not compared", start;
  if (s->world[kMaster] && s->world[kReplica]) {
    atEnd = FirstWorldDifference(*s->world[kMaster], *s->engine[kMaster], *s->world[kReplica], *s->engine[kReplica],
                                 s->engine[kMaster]->newsCounter == 0);
  }
  s->compared.count_down();
  for (std::thread& t : runs) t.join();

  EXPECT_EQ(s->error[kMaster], "");
  EXPECT_EQ(s->error[kReplica], "");
  EXPECT_EQ(s->atStart[kMaster], s->atStart[kReplica]) << "the machines started from different tables";
  EXPECT_EQ(s->played, s->minutes) << "the game was decided early";
  EXPECT_EQ(s->clockFrames, s->played);
  EXPECT_EQ(atEnd, "");
  EXPECT_EQ(s->refused[kMaster], 0);
  EXPECT_EQ(s->refused[kReplica], 0);
  EXPECT_GT(s->orders, 0);
  // Each direction: what one sent, the other handled, in order, none lost
  // and none twice.
  for (int from : {kMaster, kReplica}) {
    const auto& sent = s->sent[from];
    const auto& handled = s->handled[1 - from];
    ASSERT_EQ(handled.size(), sent.size()) << "from " << from;
    for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(handled[i], sent[i]) << "frame " << i << " from " << from;
  }
  std::printf("%d game minutes, %zu frames from the master, %zu from the other (%d orders)\n", s->played,
              s->sent[kMaster].size(), s->sent[kReplica].size(), s->orders);
}

}  // namespace
}  // namespace dz::link::test
