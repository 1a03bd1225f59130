// Two whole games linked over the in-memory network, each on its own
// machine thread, at the end of a two-player game and beside its play: the
// master's defeat notice shows on both machines and its OK closes the
// partner's dialog; a notice from the partner or out of range is refused;
// a defeat decided while the replaying machine keeps frames ends alike on
// both, and the next play on the same link takes none of those frames;
// a partner's dialog closes when the link goes; the replaying machine's
// network save gathers the master's news, chat, record and action queue,
// and ends at its time limit when the master never answers; a chat line
// and the partner's abort arrive through the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "corps/gamefile.h"
#include "corps/save.h"
#include "corps/corps_result.h"
#include "corps/gamefile_load.h"
#include "corps/mapsetup.h"
#include "engine/engine_state.h"
#include "engine/game_clock.h"
#include "engine/victory.h"
#include "game/game.h"
#include "game/play_end.h"
#include "game/map_viewer_scene.h"
#include "game/play_scene.h"
#include "game/table_binding.h"
#include "records/army_record.h"
#include "link/play/defeat_notices.h"
#include "link/play/game_play.h"
#include "link/session/game_link.h"
#include "link/link_rig.h"
#include "link/play/net_save.h"
#include "link/masked_world.h"
#include "link/twin_corps_game.h"
#include "link/twin_link.h"
#include "platform/files.h"
#include "records/game_settings.h"
#include "shell/link_iface.h"
#include "screen/command_routing.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "support/twin_machines.h"
#include "world/unitops.h"
#include "link/twin_session.h"

namespace dz::link {
namespace {

using test::OtherPlayer;
using test::WaitFor;

constexpr int kHost = 0, kGuest = 1;

// The session made or joined and this game's link connected to the other
// machine, as the connection dialogs and the opening handshake leave it:
// the host runs the world (record 1), the guest replays (record 2).
bool Connect(dz::test::Machine& m, NetPlay& play, bool host) {
  if (!test::ConnectTwoPlayers(m, play, host)) return false;
  TableBinding& b = GameTables();
  // Blue plays on the host, red on the guest.
  b.world->OwnArmy() = host ? 1 : 2;
  test::BeginPlayLink(host);
  GamePart().playLink.SetDisplay(&GamePart().frameDisplay);
  StartPlayEnd();
  return true;
}

struct Seen {
  bool connected = false;
  bool pending = false;
  int army = -1;
  std::string text;
  std::vector<int> withdrawn;
  int peerEnd = -1;
  int64_t dialogClosedMs = -1;
  bool okShown = false;
  bool refusedWasPending = true;
};

// ---------------------------------------------------------------- defeat

struct DefeatRun {
  Seen side[2];
  int64_t okMs = -1;
  std::string error[2];
};

DefeatRun RunDefeat(bool pullLink) {
  DefeatRun run;
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 11);
  int stage = 0;  // 1 the guest's bad notice sent, 2 the master's out-of-range one, 3 the real one

  auto record = [](Seen& me) {
    DefeatNotices& d = GamePart().defeat;
    d.withdrawArmy = [&me](int a) { me.withdrawn.push_back(a); };
    d.peerGameEnd = [&me](int k) { me.peerEnd = k; };
  };

  twins.AddMachine([&](dz::test::Machine& m) {
    Seen& me = run.side[kHost];
    dz::test::OpenGameWindow(m.host);
    auto play = tnet.Make("host", m.host);
    ASSERT_TRUE(Connect(m, *play, true));
    me.connected = true;
    record(me);
    GameLink& link = GamePart().gameLink;
    ASSERT_TRUE(WaitFor(m, [&] { return stage >= 1; }));
    // The partner may not send notices: refused at arrival.
    WaitFor(m, [] { return false; }, 2000);
    me.refusedWasPending = GamePart().defeat.IsPending();
    // A notice of army 5 and one of end kind 3 from the master itself.
    const auto bad1 = MakeDefeatMessage(1, 5, 1);
    const auto bad2 = MakeDefeatMessage(1, 2, 3);
    ASSERT_TRUE(link.BroadcastLinkPacket(bad1.data(), bad1.size()));
    ASSERT_TRUE(link.BroadcastLinkPacket(bad2.data(), bad2.size()));
    EXPECT_FALSE(GamePart().defeat.Notify(5, 1));
    stage = 2;
    WaitFor(m, [] { return false; }, 2000);
    stage = 3;
    // The victory rules found red without headquarters: its units and the
    // notice go out; asked again, nothing more is sent.
    GameParts& g = GamePart();
    g.engine.Army(1)->status = kArmyActive;
    g.engine.Army(2)->status = kArmyActive;
    const int hq[5] = {0, 1, 0, 0, 0};
    g.engineServices.NotifyLinkArmies(hq, 1);
    g.engine.Army(2)->status = kArmyDestroyed;  // what the withdrawal does
    g.engineServices.NotifyLinkArmies(hq, 1);
    if (pullLink) {
      // Gone without a word: the partner hears nothing more.
      WaitFor(m, [] { return false; }, 3000);
      tnet.Serve(play.get(), false);
      link.AttachService(nullptr);
      WaitFor(m, [&] { return run.side[kGuest].dialogClosedMs >= 0; }, 120000);
      return;
    }
    m.host.AtMs(m.host.NowMs() + 5000).DialogButton(kDefeatDialog, kDefeatOkControl);
    const int64_t before = m.host.NowMs();
    ServePlayEnd();
    run.okMs = m.host.NowMs();
    EXPECT_GE(run.okMs, before + 5000);
    me.okShown = m.host.dialogs.back().Control(kDefeatOkControl) != nullptr;
    WaitFor(m, [&] { return run.side[kGuest].dialogClosedMs >= 0; });
  });

  twins.AddMachine([&](dz::test::Machine& m) {
    Seen& me = run.side[kGuest];
    dz::test::OpenGameWindow(m.host);
    auto play = tnet.Make("guest", m.host);
    ASSERT_TRUE(Connect(m, *play, false));
    me.connected = true;
    record(me);
    GameLink& link = GamePart().gameLink;
    const auto fromPartner = MakeDefeatMessage(1, 1, 1);
    ASSERT_TRUE(link.BroadcastLinkPacket(fromPartner.data(), fromPartner.size()));
    stage = 1;
    ASSERT_TRUE(WaitFor(m, [&] { return stage >= 2; }));
    WaitFor(m, [] { return false; }, 1500);
    me.refusedWasPending = GamePart().defeat.IsPending();
    ASSERT_TRUE(WaitFor(m, [] { return GamePart().defeat.IsPending(); }));
    me.pending = true;
    me.army = GamePart().defeat.Notice().army;
    me.text = GamePart().defeat.Notice().text;
    LinkRestartGuard guard;
    try {
      ServePlayEnd();
    } catch (const LinkLostException&) {
    }
    me.dialogClosedMs = m.host.NowMs();
    if (dz::test::RecordedDialog* d = m.host.dialogs.empty() ? nullptr : &m.host.dialogs.back())
      me.okShown = d->desc.templateId == kDefeatDialog && d->Control(kDefeatOkControl) != nullptr;
  });

  twins.Run();
  run.error[kHost] = twins.Error(kHost);
  run.error[kGuest] = twins.Error(kGuest);
  return run;
}

TEST(PlayEndTwin, TheMastersDefeatNoticeShowsOnBothAndItsOkClosesThePartnersDialog) {
  const DefeatRun run = RunDefeat(false);
  EXPECT_EQ(run.error[kHost], "");
  EXPECT_EQ(run.error[kGuest], "");
  const Seen& host = run.side[kHost];
  const Seen& guest = run.side[kGuest];
  // Refused: the partner's notice on the master, the master's out-of-range
  // ones on the partner.
  EXPECT_FALSE(host.refusedWasPending);
  EXPECT_FALSE(guest.refusedWasPending);
  ASSERT_TRUE(guest.pending);
  EXPECT_EQ(guest.army, 2);
  EXPECT_NE(guest.text.find("RED"), std::string::npos) << guest.text;
  EXPECT_EQ(host.withdrawn, std::vector<int>{2});
  EXPECT_EQ(guest.withdrawn, std::vector<int>{2});
  EXPECT_TRUE(host.okShown);
  EXPECT_FALSE(guest.okShown);
  // The partner's dialog stays until the master's OK, then both end.
  EXPECT_GE(guest.dialogClosedMs, run.okMs);
  EXPECT_EQ(host.peerEnd, 1);
  EXPECT_EQ(guest.peerEnd, 1);
}

TEST(PlayEndTwin, APartnersDefeatDialogClosesWhenTheLinkIsLost) {
  const DefeatRun run = RunDefeat(true);
  EXPECT_EQ(run.error[kHost], "");
  EXPECT_EQ(run.error[kGuest], "");
  EXPECT_TRUE(run.side[kGuest].pending);
  EXPECT_GE(run.side[kGuest].dialogClosedMs, 0);
}

// ---------------------------------------------------------------- defeat, frames kept

// A game on MAP01 that the master decides: red's headquarters is destroyed
// while the replaying machine shows the minute's clock and keeps the
// frames that come meanwhile (the loss, red's army record as the rules
// send it), then the notice's army units and the notice itself, and, in
// some runs, frames of the rest of the master's tick. Both machines show
// the notice over the same world, unless the rest of the tick comes only
// once the replaying machine shows it; afterwards both worlds are the
// same, blue has won on both machines, red has lost, and each corps is
// booked the same from either machine's world.
struct KeptDefeat {
  int framesAfter = 0;       // frames the master sends after its notice
  bool oneATurn = false;     // a menu command waits: the map wait takes a frame a turn
  bool afterDialog = false;  // those frames come once the replaying machine shows the notice
  // The master's player clicks OK as its notice opens, before the other
  // machine has caught up (its own notice then closes before it opens);
  // otherwise once both show the notice.
  bool okAtOnce = false;
};

struct KeptDefeatSide {
  int end = -1;  // the game's end code
  test::WorldSnapshot world;
  std::vector<uint8_t> booked[2];  // the corps of blue and red, booked on this machine
  size_t kept = 0;                  // frames kept behind the first clock
  test::WorldSnapshot shown;        // the world as the notice opened
  bool dialogOpened = false;
  std::string error;
};

constexpr uint8_t kDefeatStamp[2][6] = {{26, 12, 19, 8, 0, 0}, {26, 12, 20, 9, 30, 0}};
constexpr int kRed = 2;

// MAP01 for both players, its armies as the set-up leaves them: those with
// units active, blue and red the players'.
bool LoadDefeatMap(dz::test::Machine& m, const dz::test::TempDir& dir, bool host) {
  if (!test::SetUpCorpsGame(m, dir, host ? "HOSTCORPS" : "GUESTCORPS", kDefeatStamp[host ? 0 : 1])) return false;
  TableBinding& b = GameTables();
  if (LoadMapOrGameFile(b.files, dir.path(), 1) != 0) return ADD_FAILURE() << "MAP01", false;
  ComputeNeighbourTerrainFlags(b.world->map);
  ShowMapToArmy(b, host ? 1 : 2);
  const ArmyCounts n = CountArmies(*b.world);
  for (int a = 1; a <= kArmyCount; ++a) {
    ArmyRecord& r = *GameEngine().Army(a);
    r.status = n.live[a] > 0 || n.headquarters[a] > 0 ? kArmyActive : kArmyNotDeployed;
    r.commander = static_cast<uint8_t>(a <= 2 ? a : 0);
    r.ally = 0;
  }
  if (n.headquarters[kRed] == 0) return ADD_FAILURE() << "red has no headquarters", false;
  b.world->PeerArmy() = host ? 2 : 1;
  return true;
}

// As the play scene runs, for the scope's lifetime: the engine reaches the
// game, and messages beside the frames wait for the frames before them.
struct InPlay {
  InPlay() {
    GamePart().play.running = true;
    GamePart().engine.services = &GamePart().engineServices;
  }
  ~InPlay() {
    GameParts& g = GamePart();
    g.playLink.SetDisplay(&g.frameDisplay);
    g.playLink.End();
    g.play.running = false;
    g.engine.services = &g.engine.noServices;
  }
  InPlay(const InPlay&) = delete;
  InPlay& operator=(const InPlay&) = delete;
};

// One machine of those games: MAP01 in its own folder, the link connected
// to the other machine, the play running for the object's lifetime.
struct DefeatMachine {
  DefeatMachine(dz::test::Machine& m, test::TwinNet& tnet, bool host)
      : play(tnet.Make(host ? "host" : "guest", m.host)) {
    ready = LoadDefeatMap(m, dir, host) && Connect(m, *play, host);
    if (ready) inPlay.emplace();
  }
  dz::test::TempDir dir;
  test::TwinNet::Play play;
  std::optional<InPlay> inPlay;
  bool ready = false;
};

// The master's clock moves to hours:minute and its frame goes out.
void SendClockFrame(int hours, int minute) {
  GameClock& clock = *GamePart().engine.clock;
  clock.elapsedHours = static_cast<uint16_t>(hours);
  clock.minute = static_cast<uint8_t>(minute);
  GameBuffer b;
  MakeClock(clock.elapsedHours, clock.minute, clock.hourOfDay, b);
  ASSERT_GE(SendPlayFrame(b, false), 0);
}

// The master loses red's headquarters (its frame goes out).
void DestroyRedHeadquarters() {
  WorldState& w = GamePart().world;
  for (int i = 0; i < kUnitCount; ++i)
    if (w.unit(i).members != 0 && w.unit(i).army == kRed && w.unit(i).typeIndex == kHeadquartersType)
      DestroyUnit(w, i);
}

// The corps of an army as it went out: one record for each of its units
// at the start (the same on both machines).
UserCorpsFile SortieCorps(const WorldState& w, int army) {
  UserCorpsFile f{};
  std::snprintf(reinterpret_cast<char*>(f.header.corpsName), sizeof f.header.corpsName, "CORPS%d", army);
  f.header.funds = 5000;
  f.header.fuel = 700;
  f.header.materials = 300;
  int n = 0;
  for (int i = 0; i < kUnitCount && n < kUserUnitCount; ++i) {
    const UnitRecord& u = w.unit(i);
    if (u.members == 0 || u.army != army) continue;
    UserUnitRecord& r = f.units[n++];
    r.weaponId = u.weaponId;
    r.members = u.members;
    r.serial = u.serial.get();
    r.deployedRef = static_cast<uint8_t>(i + 1);
    SetUserUnitChecksum(r);
  }
  return f;
}

// The booking of the result screen: the money of the army, then its
// records against this machine's units; the bytes the corps file takes.
std::vector<uint8_t> BookCorps(UserCorpsFile f, ArmyRecord army, const UnitTable& units, bool won) {
  BookResultMoney(army, f.header, won);
  FinishResultRecords(f, f.header, units);
  const auto* p = reinterpret_cast<const uint8_t*>(&f);
  return std::vector<uint8_t>(p, p + sizeof f);
}

// The replaying machine's clock panel of the first minute stays up for a
// few seconds, as a news strip would: the frames that come meanwhile are
// answered and kept.
struct SlowFirstClock final : FrameDisplayOfGame {
  int clocks = 0;
  size_t kept = 0;  // the frames kept once it is taken down
  void DrawClockPanel() override {
    if (++clocks == 1) {
      WaitMilliseconds(4000);
      kept = GamePart().playLink.Frames().KeptFrames();
    }
    FrameDisplayOfGame::DrawClockPanel();
  }
};

void RunKeptDefeatSide(dz::test::Machine& m, test::TwinNet& tnet, bool host, const KeptDefeat& c,
                       KeptDefeatSide& out, bool& guestReady, const bool& guestShows) {
  DefeatMachine me(m, tnet, host);
  ASSERT_TRUE(me.ready);
  GameParts& g = GamePart();
  const UserCorpsFile corps[2] = {SortieCorps(g.world, 1), SortieCorps(g.world, kRed)};
  SlowFirstClock slow;
  if (!host) g.playLink.SetDisplay(&slow);
  // The world as this machine's notice opens; the master's player clicks
  // OK once both show it (or at once).
  bool ok = false;
  m.host.eachPass = [&] {
    dz::test::RecordedDialog* d = m.host.OpenDialogOf(kDefeatDialog);
    if (!d) return;
    if (!out.dialogOpened) {
      out.dialogOpened = true;
      out.shown = test::SnapWorld(g.world, g.engine);
    }
    if (host && (guestShows || c.okAtOnce) && !ok) {
      ok = true;
      d->events.push_back({DialogEventKind::Button, kDefeatOkControl});
    }
  };
  try {
    if (host) {
      ASSERT_TRUE(WaitFor(m, [&] { return guestReady; }));
      SendClockFrame(0, 1);
      // Red's headquarters is lost; the rules send red's record.
      DestroyRedHeadquarters();
      GameBuffer army;
      MakeArmyData(kRed, g.engine.Army(kRed), army);
      ASSERT_GE(SendPlayFrame(army, false), 0);
      // The victory rules: red's units and the notice go out.
      const ArmyCounts n = CountArmies(g.world);
      ASSERT_EQ(LinkEndKind(g.engine, n), 1);
      g.engineServices.NotifyLinkArmies(n.headquarters, 1);
      if (c.afterDialog) {
        ASSERT_TRUE(WaitFor(m, [&] { return guestShows; }));
      }
      for (int i = 0; i < c.framesAfter; ++i) SendClockFrame(0, 2 + i);
      ServePlayEnd();
      ADD_FAILURE() << "the master's game did not end";
    } else {
      if (c.oneATurn) MenuRouting().MenuCommandPending = 1;
      guestReady = true;
      // The map wait's rounds: the notice served, then the frames taken.
      const int64_t end = m.host.NowMs() + 120000;
      while (m.host.NowMs() < end) {
        ServePlayEnd();
        g.playLink.TakeGameFrames();
        g.gameLink.WaitPass();
      }
      ADD_FAILURE() << "the replaying machine's game did not end";
    }
  } catch (const GameEndException& e) {
    out.end = e.code;
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  m.host.eachPass = {};
  MenuRouting().MenuCommandPending = 0;
  out.kept = slow.kept;
  out.world = test::SnapWorld(g.world, g.engine);
  // Each machine books both corps with the outcome it decided for the
  // own army.
  const bool ownWon = out.end == kGameEndWon;
  for (int a = 1; a <= 2; ++a) {
    const bool won = a == g.world.OwnArmy() ? ownWon : !ownWon;
    out.booked[a - 1] = BookCorps(corps[a - 1], *g.engine.Army(a), g.world.units, won);
  }
  // The partner's last replies are taken before the link closes.
  WaitFor(m, [] { return false; }, 3000);
}

TEST(PlayEndTwin, ADefeatWithFramesKeptOnTheReplayingMachineEndsAlikeOnBoth) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  const struct {
    const char* what;
    KeptDefeat run;
  } cases[] = {
      {"nothing after the notice, OK before the other caught up", {0, false, false, true}},
      {"nothing after the notice", {0, false}},
      {"the rest of the tick after the notice", {2, false}},
      {"a frame a turn, the rest of the tick after the notice", {2, true}},
      {"the rest of the tick once the replaying machine shows the notice", {2, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeptDefeatSide side[2];
    bool guestReady = false;
    dz::test::TwinMachines twins;
    test::TwinNet tnet(twins, 31);
    const bool& guestShows = side[kGuest].dialogOpened;
    twins.AddMachine(
        [&](dz::test::Machine& m) { RunKeptDefeatSide(m, tnet, true, c.run, side[kHost], guestReady, guestShows); });
    twins.AddMachine(
        [&](dz::test::Machine& m) { RunKeptDefeatSide(m, tnet, false, c.run, side[kGuest], guestReady, guestShows); });
    twins.Run();
    EXPECT_EQ(twins.Error(kHost), "");
    EXPECT_EQ(twins.Error(kGuest), "");
    EXPECT_EQ(side[kHost].error, "");
    EXPECT_EQ(side[kGuest].error, "");
    // The loss and red's record, and the rest of the tick as far as it came.
    EXPECT_GE(side[kGuest].kept, 2u) << "the replaying machine kept no frames";
    EXPECT_TRUE(side[kHost].dialogOpened);
    EXPECT_TRUE(side[kGuest].dialogOpened || c.run.okAtOnce) << "the replaying machine showed no notice";
    if (side[kGuest].dialogOpened && !c.run.afterDialog) {
      EXPECT_EQ(test::FirstWorldDifference(side[kHost].shown, side[kGuest].shown, true), "")
          << "the notice showed over another world";
    }
    EXPECT_EQ(side[kHost].end, kGameEndWon);
    EXPECT_EQ(side[kGuest].end, kGameEndLost);
    EXPECT_EQ(test::FirstWorldDifference(side[kHost].world, side[kGuest].world, true), "");
    EXPECT_EQ(side[kHost].world.armies[kRed - 1].status, kArmyDestroyed);
    for (int a = 0; a < 2; ++a) {
      const auto& x = side[kHost].booked[a];
      const auto& y = side[kGuest].booked[a];
      const auto at = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
      EXPECT_TRUE(at.first == x.end() && at.second == y.end())
          << "the corps of army " << a + 1 << " is booked otherwise from byte " << (at.first - x.begin());
    }
  }
}

// The replaying machine's game ends while it keeps frames: red's
// headquarters is lost and the master's game-over frame (evaluate) comes
// while the first clock is shown, with two more clock frames behind it.
// Red evaluates its defeat and ends with those two kept. The next play on
// the same link starts from the master's start and takes only its own
// frames.
TEST(PlayEndTwin, TheNextPlayOnTheSameLinkTakesNoneOfTheFramesTheLastOneKept) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  bool guestReady = false, guestEnded = false, nextStarted = false;
  int guestEnd = -1;
  size_t keptAtEnd = 0;
  std::vector<int> nextKinds;
  test::WorldSnapshot world[2];
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 37);

  // As the play scene starts a play.
  auto next = [](bool host) {
    test::BeginPlayLink(host);
    if (!host) GamePart().playLink.DrainLinkInput();
    return GamePart().playLink.ExchangeGameStart();
  };

  twins.AddMachine([&](dz::test::Machine& m) {
    DefeatMachine me(m, tnet, true);
    ASSERT_TRUE(me.ready);
    GameParts& g = GamePart();
    ASSERT_TRUE(WaitFor(m, [&] { return guestReady; }));
    SendClockFrame(1, 0);
    DestroyRedHeadquarters();
    ASSERT_GE(SendGameSignal(kMsgGameOver), 0);
    SendClockFrame(2, 0);
    SendClockFrame(3, 0);
    // The end texts' replies are read, then the next play.
    ASSERT_TRUE(WaitFor(m, [&] { return guestEnded; }));
    g.playLink.End();
    WaitFor(m, [] { return false; }, 6000);
    uint8_t byte;
    size_t one = 1;
    while (g.gameLink.LinkRead(&byte, one) && one == 1) one = 1;
    nextStarted = true;
    ASSERT_EQ(next(true), 0);
    SendClockFrame(7, 0);
    WaitFor(m, [&] { return nextKinds.size() >= 2; }, 30000);
    world[kHost] = test::SnapWorld(g.world, g.engine);
  });

  twins.AddMachine([&](dz::test::Machine& m) {
    DefeatMachine me(m, tnet, false);
    ASSERT_TRUE(me.ready);
    GameParts& g = GamePart();
    SlowFirstClock slow;
    g.playLink.SetDisplay(&slow);
    guestReady = true;
    try {
      for (int i = 0; i < 10; ++i) g.playLink.ReceiveGameMessage();
    } catch (const GameEndException& e) {
      guestEnd = e.code;
    }
    keptAtEnd = g.playLink.Frames().KeptFrames();
    // As the play scene leaves.
    g.playLink.SetDisplay(&g.frameDisplay);
    g.playLink.End();
    guestEnded = true;
    ASSERT_TRUE(WaitFor(m, [&] { return nextStarted; }));
    g.playLink.afterDispatch = [&](const GameBuffer& b, int) { nextKinds.push_back(b.kind); };
    ASSERT_EQ(next(false), 0);
    g.playLink.ReceiveGameMessage();
    g.playLink.afterDispatch = nullptr;
    world[kGuest] = test::SnapWorld(g.world, g.engine);
    WaitFor(m, [] { return false; }, 3000);
  });

  twins.Run();
  EXPECT_EQ(twins.Error(kHost), "");
  EXPECT_EQ(twins.Error(kGuest), "");
  EXPECT_EQ(guestEnd, kGameEndLost);
  EXPECT_EQ(keptAtEnd, 2u) << "the game did not end with frames kept";
  EXPECT_EQ(nextKinds, (std::vector<int>{kMsgGameStart, kMsgClock}));
  EXPECT_EQ(world[kHost].elapsedHours, 7);
  EXPECT_EQ(world[kGuest].elapsedHours, 7);
}

// ---------------------------------------------------------------- save

// How the master answers the partner's save: as it should, with a save
// block one byte short, not at all, or with a news block claiming the
// saver's own army sent before its record and its own news block.
enum class MasterAnswer { Normal, WrongBlock, Silent, ClaimsTheSaversNews };

struct SaveRun {
  GatherResult result = GatherResult::LinkDown;
  int64_t gatherMs = -1;
  bool masterAnswered = false;
  std::vector<uint8_t> masterNews, guestNews, masterChat, masterRecord, guestRecord, queue, flags, fileNews;
  int written = -9;
  std::string error[2];
};

constexpr uint8_t kQueueMark = 7, kFlagMark = 3;

SaveRun RunSave(MasterAnswer answer) {
  SaveRun run;
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 13);
  bool guestDone = false;

  twins.AddMachine([&](dz::test::Machine& m) {
    dz::test::OpenGameWindow(m.host);
    auto play = tnet.Make("host", m.host);
    ASSERT_TRUE(Connect(m, *play, true));
    GameParts& g = GamePart();
    TableBinding& b = GameTables();
    std::memset(b.files.live.newsLog, 0x11, 14);
    std::memcpy(b.files.live.corps->corpsName, "HOSTCORPS", 9);
    g.engine.Army(1)->ally = 3;  // each player's ally goes into its player record
    const uint8_t said[] = "from the host";
    AddChatLine(g.chat.Log(), kChatOwnMark, said, sizeof said);
    for (int i = 0; i < 200; ++i) {
      g.engine.queueUnit[i] = static_cast<uint8_t>(i % kQueueMark);
      g.engine.queueFlags[i] = static_cast<uint8_t>(i % kFlagMark);
    }
    // The partner's kind 6 as the play link dispatches it.
    struct Display : FrameDisplayOfGame {
      MasterAnswer answer;
      SaveRun* run;
      dz::test::Machine* machine;
      bool silent = false;
      void PartnerSaving() override {
        GameParts& g = GamePart();
        if (answer == MasterAnswer::Silent) {
          silent = true;
          return;
        }
        if (answer == MasterAnswer::WrongBlock) {
          GameBuffer q;
          MakeBytes(kMsgSaveBlocks, g.engine.queueUnit, kSaveBlocksLength - 1, q);
          ASSERT_EQ(PlayFrames().SendFrame(q), 0);
          MakeBytes(kMsgSaveBlocks, g.engine.queueFlags, kSaveBlocksLength, q);
          ASSERT_EQ(PlayFrames().SendFrame(q), 0);
          run->masterAnswered = g.netSave.AnswerSave(PlayFrames(), false) == 0;
          return;
        }
        if (answer == MasterAnswer::ClaimsTheSaversNews) {
          OwnSaveBlocks own;
          g.netSave.fillOwn(own);
          ASSERT_EQ(PlayFrames().SendSaveBlocks(g.engine.queueUnit, g.engine.queueFlags), 0);
          // A record and a news block that both claim the saver's army,
          // then the own record and, a while later, the own news block.
          uint8_t forged[kNewsAreaBytes], forgedRecord[kPlayerRecordBytes];
          std::memset(forged, 0x33, sizeof forged);
          std::memcpy(forgedRecord, own.record, sizeof forgedRecord);
          const uint8_t saverArmy = 2;  // red, the guest's
          forgedRecord[22] = saverArmy;
          g.gameLink.SendPlayerRecord(forgedRecord);
          g.gameLink.SendNewsAndGameBlock(saverArmy - 1, forged, own.chat);
          g.gameLink.SendPlayerRecord(own.record);
          WaitFor(*machine, [] { return false; }, 500);
          g.gameLink.SendNewsAndGameBlock(static_cast<uint8_t>(own.army - 1), own.news, own.chat);
          for (;;) {
            GameBuffer b;
            if (PlayFrames().ReceiveFrame(b) != 0 || b.kind == kMsgSaveDone) break;
          }
          run->masterAnswered = true;
          return;
        }
        FrameDisplayOfGame::PartnerSaving();
        run->masterAnswered = true;
      }
    } display;
    display.answer = answer;
    display.run = &run;
    display.machine = &m;
    g.playLink.SetDisplay(&display);
    const bool& silent = display.silent;
    // The world runs: a clock frame now and then, which also serves the
    // partner's sync requests.
    for (uint16_t minute = 0; !guestDone && !silent && minute < 2000; ++minute) {
      GameBuffer c;
      MakeClock(minute / 60, minute % 60, 6, c);
      if (SendPlayFrame(c, false) < 0) break;
      WaitFor(m, [] { return false; }, 100);
    }
    WaitFor(m, [&] { return guestDone; }, 120000);
    g.playLink.SetDisplay(&g.frameDisplay);
  });

  twins.AddMachine([&](dz::test::Machine& m) {
    dz::test::OpenGameWindow(m.host);
    auto play = tnet.Make("guest", m.host);
    ASSERT_TRUE(Connect(m, *play, false));
    GameParts& g = GamePart();
    TableBinding& b = GameTables();
    std::memset(b.files.live.newsLog, 0x22, 14);
    std::memcpy(b.files.live.corps->corpsName, "GUESTCORPS", 10);
    g.engine.Army(2)->ally = 4;
    std::memset(g.engine.queueUnit, 255, 200);
    std::memset(g.engine.queueFlags, 0, 200);
    WaitFor(m, [] { return false; }, 1000);
    const int64_t start = m.host.NowMs();
    // What the save screen does first in a network game.
    run.result = g.netSave.Gather(PlayFrames(), true);
    run.gatherMs = m.host.NowMs() - start;
    const uint8_t* news = b.files.link.armyNewsBlocks;
    const uint8_t* chat = b.files.link.armyChatLogs;
    const uint8_t* table = b.files.link.linkTable;
    ASSERT_NE(news, nullptr);
    ASSERT_NE(table, nullptr);
    run.masterNews.assign(news, news + 14);
    run.guestNews.assign(news + kNewsAreaBytes, news + kNewsAreaBytes + 14);
    run.masterChat.assign(chat + 1 + 9 * kChatLineBytes, chat + 10 * kChatLineBytes);
    run.masterRecord.assign(table, table + kPlayerRecordBytes);
    run.guestRecord.assign(table + kPlayerRecordBytes, table + 2 * kPlayerRecordBytes);
    run.queue.assign(g.engine.queueUnit, g.engine.queueUnit + 200);
    run.flags.assign(g.engine.queueFlags, g.engine.queueFlags + 200);
    // A partner that does not listen any more is not sent the save-done.
    if (answer != MasterAnswer::Silent) Link().SendSaveDone();
    WaitFor(m, [] { return false; }, 1000);
    guestDone = true;
  });

  twins.Run();
  run.error[kHost] = twins.Error(kHost);
  run.error[kGuest] = twins.Error(kGuest);
  return run;
}

TEST(PlayEndTwin, TheReplayingMachinesSaveGathersTheMastersBlocksAndActionQueue) {
  const SaveRun run = RunSave(MasterAnswer::Normal);
  EXPECT_EQ(run.error[kHost], "");
  EXPECT_EQ(run.error[kGuest], "");
  EXPECT_EQ(run.result, GatherResult::Done);
  EXPECT_TRUE(run.masterAnswered);
  EXPECT_EQ(run.masterNews, std::vector<uint8_t>(14, 0x11));
  EXPECT_EQ(run.guestNews, std::vector<uint8_t>(14, 0x22));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(run.masterChat.data())), "from the host");
  ASSERT_EQ(run.masterRecord.size(), kPlayerRecordBytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(run.masterRecord.data()), 9), "HOSTCORPS");
  EXPECT_EQ(run.masterRecord[22], 1);
  EXPECT_EQ(run.masterRecord[23], 3) << "the partner's ally";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(run.guestRecord.data()), 10), "GUESTCORPS");
  EXPECT_EQ(run.guestRecord[22], 2);
  EXPECT_EQ(run.guestRecord[23], 4) << "the saver's own ally";
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(run.queue[i], i % kQueueMark) << i;
    EXPECT_EQ(run.flags[i], i % kFlagMark) << i;
  }
}

TEST(PlayEndTwin, ASaveBlockOfTheWrongLengthLeavesTheOwnActionQueue) {
  const SaveRun run = RunSave(MasterAnswer::WrongBlock);
  EXPECT_EQ(run.error[kHost], "");
  EXPECT_EQ(run.error[kGuest], "");
  EXPECT_EQ(run.result, GatherResult::Done);
  EXPECT_TRUE(run.masterAnswered);
  EXPECT_EQ(run.queue, std::vector<uint8_t>(200, 255));
  EXPECT_EQ(run.flags, std::vector<uint8_t>(200, 0));
}

TEST(PlayEndTwin, ASaveBlockIsTakenOnlyWithItsKindAndLength) {
  uint8_t bytes[kSaveBlocksLength + 1];
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(i);
  const struct {
    uint8_t kind;
    size_t length;
    bool taken;
  } cases[] = {{kMsgSaveBlocks, kSaveBlocksLength, true},
               {kMsgSaveBlocks, kSaveBlocksLength - 1, false},
               {kMsgSaveBlocks, kSaveBlocksLength + 1, false},
               {kMsgUnitFields, kSaveBlocksLength, false}};
  for (const auto& c : cases) {
    GameBuffer b;
    MakeBytes(c.kind, bytes, c.length, b);
    uint8_t out[kSaveBlocksLength];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(TakeSaveBlock(b, out), c.taken) << c.length;
    EXPECT_EQ(out[kSaveBlocksLength - 1], c.taken ? bytes[kSaveBlocksLength - 1] : 0xEE) << c.length;
  }
}

// A news block that claims the saver's own army is not the partner's: the
// gathering waits for the partner's real one and keeps its own.
TEST(PlayEndTwin, ANewsBlockClaimingTheSaversArmyDoesNotEndTheGathering) {
  const SaveRun run = RunSave(MasterAnswer::ClaimsTheSaversNews);
  EXPECT_EQ(run.error[kHost], "");
  EXPECT_EQ(run.error[kGuest], "");
  EXPECT_EQ(run.result, GatherResult::Done);
  EXPECT_TRUE(run.masterAnswered);
  EXPECT_EQ(run.masterNews, std::vector<uint8_t>(14, 0x11));
  EXPECT_EQ(run.guestNews, std::vector<uint8_t>(14, 0x22));
  EXPECT_EQ(run.guestRecord[22], 2);
}

TEST(PlayEndTwin, AGatheringThatNobodyAnswersEndsAtItsTimeLimit) {
  const SaveRun run = RunSave(MasterAnswer::Silent);
  EXPECT_EQ(run.error[kHost], "");
  EXPECT_EQ(run.error[kGuest], "");
  EXPECT_EQ(run.result, GatherResult::TimeLimit);
  EXPECT_GE(run.gatherMs, kSaveGatherLimitMs);
  EXPECT_LT(run.gatherMs, kSaveGatherLimitMs + 5000);
  EXPECT_EQ(run.guestNews, std::vector<uint8_t>(14, 0x22));
}

// The master saves: its partner answers from the frames it takes (its news
// block and record; no action queue, which the master holds itself) and
// waits for the save-done.
TEST(PlayEndTwin, TheMastersSaveGathersThePartnersBlocksWhileThePartnerWaits) {
  SaveRun run;
  bool hostDone = false;
  int guestFrames = 0;
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 19);

  twins.AddMachine([&](dz::test::Machine& m) {
    dz::test::OpenGameWindow(m.host);
    auto play = tnet.Make("host", m.host);
    ASSERT_TRUE(Connect(m, *play, true));
    GameParts& g = GamePart();
    TableBinding& b = GameTables();
    std::memset(b.files.live.newsLog, 0x11, 14);
    std::memset(g.engine.queueUnit, 9, 200);
    WaitFor(m, [] { return false; }, 1000);
    run.result = g.netSave.Gather(PlayFrames(), false);
    const uint8_t* news = b.files.link.armyNewsBlocks;
    const uint8_t* table = b.files.link.linkTable;
    run.masterNews.assign(news, news + 14);
    run.guestNews.assign(news + kNewsAreaBytes, news + kNewsAreaBytes + 14);
    run.guestRecord.assign(table + kPlayerRecordBytes, table + 2 * kPlayerRecordBytes);
    run.queue.assign(g.engine.queueUnit, g.engine.queueUnit + 200);
    // Written as the save screen writes it: the file's network tail holds
    // the partner's block where its army's goes.
    dz::test::TempDir dir;
    StampSaveHeader(b.files);
    run.written = WriteGameSaveSlot(b.files, dir.path(), 43);
    std::vector<uint8_t> file;
    if (ReadWholeFile(dir.File("MAP43.RQA"), file) && file.size() >= kNetTailBytes) {
      const size_t tail = file.size() - kNetTailBytes;
      run.fileNews.assign(file.begin() + tail + kNewsAreaBytes, file.begin() + tail + kNewsAreaBytes + 14);
    }
    Link().SendSaveDone();
    hostDone = true;
    // One more frame, so that the partner's wait ends.
    GameBuffer c;
    MakeClock(1, 0, 7, c);
    SendPlayFrame(c, false);
    WaitFor(m, [] { return false; }, 1000);
  });

  twins.AddMachine([&](dz::test::Machine& m) {
    dz::test::OpenGameWindow(m.host);
    auto play = tnet.Make("guest", m.host);
    ASSERT_TRUE(Connect(m, *play, false));
    std::memset(GameTables().files.live.newsLog, 0x22, 14);
    std::memcpy(GameTables().files.live.corps->corpsName, "GUESTCORPS", 10);
    GamePart().engine.Army(2)->ally = 1;
    while (!hostDone && GamePart().playLink.ReceiveGameMessage() >= 0) ++guestFrames;
  });

  twins.Run();
  EXPECT_EQ(twins.Error(kHost), "");
  EXPECT_EQ(twins.Error(kGuest), "");
  EXPECT_EQ(run.result, GatherResult::Done);
  EXPECT_EQ(run.masterNews, std::vector<uint8_t>(14, 0x11));
  EXPECT_EQ(run.guestNews, std::vector<uint8_t>(14, 0x22));
  ASSERT_EQ(run.guestRecord.size(), kPlayerRecordBytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(run.guestRecord.data()), 10), "GUESTCORPS");
  EXPECT_EQ(run.guestRecord[22], 2);
  EXPECT_EQ(run.guestRecord[23], 1) << "the partner's ally";
  EXPECT_EQ(run.queue, std::vector<uint8_t>(200, 9));
  EXPECT_EQ(run.written, 0);
  EXPECT_EQ(run.fileNews, std::vector<uint8_t>(14, 0x22));
  // The kind 6, then the closing clock frame (the save-done is taken
  // inside the partner's wait).
  EXPECT_EQ(guestFrames, 2);
}

// ---------------------------------------------------------------- chat, abort

struct AbortSide {
  int endCode = -1;
  int linkModeAfter = -1;
  bool connectedAfter = true;
  std::vector<std::string> lines;  // the chat log's lines, mark first
};

std::vector<std::string> LogLines() {
  std::vector<std::string> out;
  const uint8_t* log = GamePart().chat.Log();
  for (int i = 0; i < kChatLogLines; ++i) {
    const uint8_t* l = log + i * kChatLineBytes;
    if (l[0] == 0) continue;
    out.push_back(std::string(1, static_cast<char>(l[0])) +
                  std::string(reinterpret_cast<const char*>(l + 1), strnlen(reinterpret_cast<const char*>(l + 1), 49)));
  }
  return out;
}

TEST(PlayEndTwin, AChatLineGoesAcrossAndBackToPreparationEndsThePartnersGameWithoutALinkMode) {
  AbortSide side[2];
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 17);

  twins.AddMachine([&](dz::test::Machine& m) {
    AbortSide& me = side[kHost];
    dz::test::OpenGameWindow(m.host);
    auto play = tnet.Make("host", m.host);
    ASSERT_TRUE(Connect(m, *play, true));
    // An unanswered message of the preparation screen does not hold the
    // game's chat.
    GamePart().chat.SendTextToAll(reinterpret_cast<const uint8_t*>("x"), 1);
    StartPlayEnd();
    EXPECT_EQ(GamePart().chat.PendingCount(), 0);
    m.host.textLineDialog = [](std::string& text, int) {
      text = "hello partner";
      return true;
    };
    ChatCommand(1);
    me.lines = LogLines();
    WaitFor(m, [] { return false; }, 2000);
    // The confirmation's OK: the pointer on its button, then Return.
    m.host.AtMs(m.host.NowMs() + 500).MoveTo(480, 88);
    m.host.AtMs(m.host.NowMs() + 700).Key(HostKey::Return);
    try {
      BackToPreparationCommand();
    } catch (const GameEndException& e) {
      me.endCode = e.code;
    }
    me.linkModeAfter = LinkMode();
    me.connectedAfter = GamePart().gameLink.IsLinkConnected();
  });

  twins.AddMachine([&](dz::test::Machine& m) {
    AbortSide& me = side[kGuest];
    dz::test::OpenGameWindow(m.host);
    auto play = tnet.Make("guest", m.host);
    ASSERT_TRUE(Connect(m, *play, false));
    try {
      for (int i = 0; i < 100 && GamePart().playLink.ReceiveGameMessage() >= 0; ++i) {
      }
    } catch (const GameEndException& e) {
      me.endCode = e.code;
    }
    me.lines = LogLines();
    me.linkModeAfter = LinkMode();
    me.connectedAfter = GamePart().gameLink.IsLinkConnected();
  });

  twins.Run();
  EXPECT_EQ(twins.Error(kHost), "");
  EXPECT_EQ(twins.Error(kGuest), "");
  EXPECT_EQ(side[kHost].lines, std::vector<std::string>{">hello partner"});
  EXPECT_EQ(side[kGuest].lines, std::vector<std::string>{"<hello partner"});
  for (const AbortSide& s : side) {
    EXPECT_EQ(s.endCode, kGameEndPreparation);
    EXPECT_EQ(s.linkModeAfter, 0);
    EXPECT_FALSE(s.connectedAfter);
  }
}

// The master's retreat (kind 3): the partner evaluates; without
// headquarters of its own it has lost, shows the end texts, gives the
// master its twenty taken-replies and ends lost too.
TEST(PlayEndTwin, ARetreatMakesThePartnerEvaluateAndEndWithItsOwnResult) {
  int endCode[2] = {-1, -1};
  size_t repliesSeen = 0;
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 23);

  twins.AddMachine([&](dz::test::Machine& m) {
    dz::test::OpenGameWindow(m.host);
    auto play = tnet.Make("host", m.host);
    ASSERT_TRUE(Connect(m, *play, true));
    WaitFor(m, [] { return false; }, 1000);
    m.host.AtMs(m.host.NowMs() + 500).MoveTo(480, 88);
    m.host.AtMs(m.host.NowMs() + 700).Key(HostKey::Return);
    try {
      RetreatCommand();
    } catch (const GameEndException& e) {
      endCode[kHost] = e.code;
    }
    // The partner's replies arrive on the stream.
    GameLink& link = GamePart().gameLink;
    WaitFor(m, [&] {
      uint8_t buf[32];
      size_t n = sizeof buf;
      if (link.LinkRead(buf, n))
        for (size_t i = 0; i < n; ++i) repliesSeen += buf[i] == kReplyTaken;
      return repliesSeen >= 20;
    }, 30000);
  });

  twins.AddMachine([&](dz::test::Machine& m) {
    dz::test::OpenGameWindow(m.host);
    auto play = tnet.Make("guest", m.host);
    ASSERT_TRUE(Connect(m, *play, false));
    try {
      for (int i = 0; i < 10 && GamePart().playLink.ReceiveGameMessage() >= 0; ++i) {
      }
    } catch (const GameEndException& e) {
      endCode[kGuest] = e.code;
    }
  });

  twins.Run();
  EXPECT_EQ(twins.Error(kHost), "");
  EXPECT_EQ(twins.Error(kGuest), "");
  EXPECT_EQ(endCode[kHost], kGameEndLost);
  EXPECT_EQ(endCode[kGuest], kGameEndLost);
  EXPECT_EQ(repliesSeen, 20u);
}

}  // namespace
}  // namespace dz::link
