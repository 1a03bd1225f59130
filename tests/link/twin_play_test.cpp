// Two whole games play a two-player game together over the in-memory
// network with loss, duplication and reordering: both set up on MAP01 (or
// the map named below) and start together, the computer commands the units
// of both armies and the replaying player sends its own orders now and
// then. At every game minute the master's world as it sent the clock frame
// (it has reported the whole minute by then) is compared with the other's
// once it handled that frame, under the mask of the unit bytes the frames
// leave unsent, with the map layers, cities, armies and clock; the frames
// each side sent are exactly the frames the other handled, in order, none
// lost and none twice. While the replaying player holds Shift, the
// master's clock stands.
//
// DZ_TWIN_PLAY_MINUTES: the game minutes to play (default one game hour,
// half of one under the sanitizers); DZ_TWIN_PLAY_MAP=N: MAPnn instead of
// MAP01 (on MAP01 the second army has three units and loses its
// headquarters after two to four game hours; on MAP02 every army lasts
// for days; scripts/twin_soak plays ten game days on every map, clean and
// lossy); DZ_TWIN_PLAY_CLEAN=1: no network faults;
// DZ_TWIN_PLAY_SEED=N: the network's seed (default 7). An army that loses
// its headquarters ends the run through the defeat notice, which the
// master's player answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "corps/corps_slots.h"
#include "corps/gamefile_load.h"
#include "corps/mapsetup.h"
#include "engine/game_clock.h"
#include "engine/victory.h"
#include "game/game.h"
#include "game/map_viewer_scene.h"
#include "game/play_scene.h"
#include "game/prep_scene.h"
#include "game/scene_loop.h"
#include "game/table_binding.h"
#include "link/play/defeat_notices.h"
#include "link/session/game_link.h"
#include "link/play/game_play.h"
#include "link/session/link_dialogs.h"
#include "link/masked_world.h"
#include "link/twin_corps_game.h"
#include "link/twin_link.h"
#include "platform/files.h"
#include "records/corps_file.h"
#include "records/game_settings.h"
#include "screen/command_routing.h"
#include "screens/command_panel.h"
#include "screens/setup_steps.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "support/twin_machines.h"

namespace dz::link {
namespace {

constexpr int kHost = 0, kGuest = 1;
// One game hour in the normal build (about 25 s), half an hour under the
// sanitizers: enough for the Shift hold after minute 20 and the clock
// going on after it. The long runs are opt-in (above).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kDefaultMinutes = 30;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kDefaultMinutes = 30;
#else
constexpr int kDefaultMinutes = 60;
#endif
#else
constexpr int kDefaultMinutes = 60;
#endif
// The game until its decision runs some three game hours: too long for
// the repeated runs under ThreadSanitizer.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif
constexpr uint8_t kHostStamp[6] = {26, 12, 19, 8, 0, 0};
constexpr uint8_t kGuestStamp[6] = {26, 12, 20, 9, 30, 0};

using Frame = std::vector<uint8_t>;
Frame Bytes(const GameBuffer& b) {
  Frame f(3 + b.length);
  f[0] = b.kind;
  f[1] = static_cast<uint8_t>(b.length & 0xFF);
  f[2] = static_cast<uint8_t>(b.length >> 8);
  if (b.length) std::memcpy(f.data() + 3, b.payload, b.length);
  return f;
}

std::string Hex(const GameBuffer& b) {
  std::string s;
  char t[4];
  for (size_t i = 0; i < std::min<size_t>(b.length, 16); ++i) {
    std::snprintf(t, sizeof t, " %02x", b.payload[i]);
    s += t;
  }
  return s;
}

struct MasterAtClock {
  test::WorldSnapshot world;
  bool armies = false;  // the army records were sent before the clock
};

struct Shared {
  int64_t connected[2] = {-1, -1};
  bool inPlay[2] = {false, false};
  WorldState* world[2] = {};
  EngineState* engine[2] = {};
  std::vector<Frame> sent[2], handled[2];
  int refused[2] = {};
  std::string firstRefused[2];
  int minutes = 0, compared = 0, differing = 0;
  // Both sides' worlds at each clock frame not compared yet, in order.
  std::deque<MasterAtClock> masterAtClock;
  std::deque<test::WorldSnapshot> guestAtClock;
  int decided = -1;  // the minute an army lost its headquarters
  // Shift held on the replaying machine: since when, and the master's
  // clock (in game minutes) 5 s after it went down and while it stayed down.
  int64_t busyHeldMs = -1;
  int busyFrom = -1, busyTo = -1;
  dz::test::TwinMachines* twins = nullptr;
  int64_t firstMinuteMs = -1, lastMinuteMs = -1;  // virtual time of the clock frames
  std::string first;
  std::string atStart = "not compared";
  int orders = 0;
  int playMinutes = kDefaultMinutes;
  int map = 1;
  int endCode[2] = {-1, -1};
  bool done = false;
  std::string error[2];
  int result[2] = {-100, -100};
  uint64_t bytesSent[2] = {};
  int64_t playStartMs[2] = {-1, -1};
  // The variant with the replaying machine's displays taking time (0: they
  // return at once), and whether the replaying player holds Shift and
  // gives orders.
  int displayMs = 0;
  bool holdShift = true, guestOrders = true;
  bool faults = true;
  int displays = 0;
  int64_t displayTotalMs = 0;
  uint64_t longestSendUs[2] = {}, sendWaitUs[2] = {};
};

// The replaying machine's displays as a window shows them: each one (a
// battle, a news strip, an alert, a chat line) waits ms in the pump before
// the game's own display runs. Every third clock frame's panel waits as
// well, standing in for the news strips of a busier map (MAP01 has few
// battles and news in its first game hours).
class WaitingDisplay final : public FrameDisplay {
 public:
  WaitingDisplay(FrameDisplay& inner, Shared& s) : inner_(inner), s_(s) {}
  void DrawClockPanel() override {
    if (++clocks_ % 3 == 0) Wait();
    inner_.DrawClockPanel();
  }
  void ApplyDayNight(bool night) override { inner_.ApplyDayNight(night); }
  void RedrawResourcePanel() override { inner_.RedrawResourcePanel(); }
  void ShowBattle(const CombatRecord& r, bool shown, bool summary) override {
    Wait();
    inner_.ShowBattle(r, shown, summary);
  }
  void ShowAreaFire(const AreaFireRecord& r, bool shown, bool summary) override {
    Wait();
    inner_.ShowAreaFire(r, shown, summary);
  }
  void PopUpNews(int index) override {
    Wait();
    inner_.PopUpNews(index);
  }
  void ShowChat(const uint8_t* text) override {
    Wait();
    inner_.ShowChat(text);
  }
  void AlertPause() override {
    Wait();
    inner_.AlertPause();
  }
  int CommandPanelUnit() override { return inner_.CommandPanelUnit(); }
  int EvaluateVictory() override { return inner_.EvaluateVictory(); }
  void GameOver(int result) override { inner_.GameOver(result); }
  void PartnerAborted() override { inner_.PartnerAborted(); }
  void PartnerEndedLink() override { inner_.PartnerEndedLink(); }
  void PartnerSaving() override { inner_.PartnerSaving(); }

 private:
  void Wait() {
    ++s_.displays;
    s_.displayTotalMs += s_.displayMs;
    WaitMilliseconds(s_.displayMs);
  }
  FrameDisplay& inner_;
  Shared& s_;
  int clocks_ = 0;
};

// The clock frames both sides have seen, compared in order.
void CompareClockFrames(Shared& s) {
  while (!s.masterAtClock.empty() && !s.guestAtClock.empty()) {
    const MasterAtClock& m = s.masterAtClock.front();
    ++s.compared;
    const std::string d = test::FirstWorldDifference(m.world, s.guestAtClock.front(), m.armies);
    if (!d.empty() && s.differing++ == 0) s.first = "minute " + std::to_string(s.compared) + ": " + d;
    s.masterAtClock.pop_front();
    s.guestAtClock.pop_front();
  }
}

// Both machines start from MAP01 as the file has it (the set-up's own unit
// transfer is tested on its own): armies with units active, armies 1 and 2
// the two players', the link settings as the set-up left them.
bool SetUpDirectly(TableBinding& b, const std::string& folder, int map) {
  GameSettings& s = *b.world->settings;
  const GameSettings kept = s;
  s.linkMode = 0;  // read as a plain map; the link settings come back below
  if (LoadViewerMap(b, folder, map) != 0) return false;
  ShowMapToArmy(b, kept.ownArmy);
  s.linkMode = kept.linkMode;
  s.ownArmy = kept.ownArmy;
  s.alliedArmy = 0;
  s.partnerArmy = static_cast<uint8_t>(kept.ownArmy == 1 ? 2 : 1);
  EngineState& e = GameEngine();
  const ArmyCounts n = CountArmies(*b.world);
  for (int a = 1; a <= kArmyCount; ++a) {
    ArmyRecord& r = *e.Army(a);
    if (r.status == kArmyNotDeployed && (n.live[a] > 0 || n.headquarters[a] > 0)) r.status = kArmyActive;
    r.commander = static_cast<uint8_t>(a <= 2 ? a : 0);
    r.ally = 0;
    if (std::getenv("DZ_TWIN_PLAY_TRACE"))
      std::printf("army %d: status %d, %d live, %d headquarters\n", a, r.status, n.live[a], n.headquarters[a]);
  }
  return true;
}

// Every unit of both armies but the headquarters goes to the computer (the
// armies' commanders stay: both players are still in the game; the
// headquarters stay home, so that the game lasts).
void EveryUnitAutomatic(WorldState& w) {
  for (UnitRecord& u : w.units.units) {
    if (u.members == 0 || u.army == 0 || u.typeIndex == kHeadquartersType) continue;
    u.unitFlags = static_cast<uint8_t>(u.unitFlags | kUnitAutomatic);
    u.aiModeSet = 0;
  }
}

// The replaying player sends a few of its units two hexes east: kind 23,
// its own record at once, the master's once the order is applied.
void SendGuestOrders(Shared& s, uint32_t& lcg) {
  WorldState& w = GameWorld();
  GamePlayLink& play = GamePart().playLink;
  for (int i = 0; i < kUnitCount; ++i) {
    UnitRecord& u = w.unit(i);
    lcg = lcg * 1103515245u + 12345u;
    if (u.members == 0 || u.army != w.OwnArmy() || !u.OnMap() || (lcg >> 16) % 3 != 0) continue;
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
    ++s.orders;
  }
}

void RunMachine(dz::test::Machine& m, test::TwinNet& tnet, bool host, Shared& shared) {
  const int me = host ? kHost : kGuest;
  // The game stops through its own ends and the run's virtual time limit,
  // not after the host's poll count (a three-day game polls far more).
  m.host.quitAfterPolls = 0;
  dz::test::TempDir dir;
  ASSERT_TRUE(test::SetUpCorpsGame(m, dir, host ? "HOSTCORPS" : "GUESTCORPS", host ? kHostStamp : kGuestStamp));
  TableBinding& b = GameTables();
  const std::string folder = dir.path();
  const auto served = tnet.ServeGame(GamePart().netPlay, host ? "host" : "guest", m.host);

  m.host.AtMs(1000).Key(HostKey::Space);
  m.host.QueuePopupAnswer(host ? 33001 : 33002);
  if (host) m.host.DialogType(kCreateGameDialog, kDialogNameEdit, "Room").DialogButton(kCreateGameDialog, kDialogOk);
  auto clickAt = [&m](int64_t ms, int x, int y) {
    m.host.AtMs(ms).MoveTo(x + 1, y + 1);
    m.host.AtMs(ms + 300).Click(0, x + 1, y + 1);
  };
  // The set-up once both are connected: a country each, automatic
  // deployment, start (the host first).
  auto scriptSteps = [&m, &clickAt, host](int64_t t) {
    m.host.AtMs(t + 6000).Key(HostKey::Space);
    clickAt(t + 7500, 560, host ? 220 : 240);
    m.host.AtMs(t + 8500).MoveTo(561, 361);
    m.host.AtMs(t + 11000).Key(HostKey::Space);
    m.host.AtMs(t + 12500).Key(HostKey::Return);
    const int64_t startAt = t + (host ? 16000 : 26000);
    m.host.AtMs(startAt).Key(HostKey::Space);
    clickAt(startAt + 1500, 560, 280);
  };
  bool answered = false, scripted = false, quitQueued = false, defeatAnswered = false;
  int64_t scriptAt = -1, nextStartTry = -1;
  int startTries = 0;
  uint32_t lcg = 977;
  int lastOrderMinute = 0;
  GamePlayLink& play = GamePart().playLink;
  WaitingDisplay waiting(GamePart().frameDisplay, shared);
  bool waitingSet = false;
  m.host.eachPass = [&] {
    if (!answered) {
      if (host) {
        dz::test::RecordedDialog* d = m.host.OpenDialogOf(kHostWaitDialog);
        if (d && d->Control(kDialogStart)->enabled) {
          d->events.push_back({DialogEventKind::Button, kDialogStart});
          answered = true;
        }
      } else if (dz::test::RecordedDialog* d = m.host.OpenDialogOf(kJoinGameDialog)) {
        DialogControl* list = d->Control(kDialogSessionList);
        const auto row = std::find(list->rows.begin(), list->rows.end(), "Room");
        if (row != list->rows.end()) {
          list->selection = static_cast<int>(row - list->rows.begin());
          d->events.push_back({DialogEventKind::Enter, 0});
          answered = true;
        }
      }
      return;
    }
    if (shared.connected[me] < 0 && LinkMode() != 0 && (b.side.setupProgressFlags & kSetupMode))
      shared.connected[me] = m.host.NowMs();
    if (!scripted && shared.connected[kHost] >= 0 && shared.connected[kGuest] >= 0) {
      scripted = true;
      scriptAt = std::max(shared.connected[kHost], shared.connected[kGuest]);
      scriptSteps(scriptAt);
    }
    // The map as the file has it once the link is up, and again when the
    // end of the identity exchange reset the progress flags after that (a
    // set-up slowed by losses), until the scripted steps begin.
    if (shared.connected[me] >= 0 && !(b.side.setupProgressFlags & kSetupMap) &&
        (scriptAt < 0 || m.host.NowMs() < scriptAt + 6000)) {
      if (LoadMapOrGameFile(b.files, folder, 1) == 0) {
        ComputeNeighbourTerrainFlags(b.world->map);
        b.side.setupProgressFlags |= kSetupMap;
      }
    }
    // An army lost its headquarters: the master's player gets the defeat
    // notice with its OK (the other machine shows it too, waiting for that
    // OK), and the clock stands until it is answered. The game is decided;
    // the run ends once the master's player has clicked OK.
    if (host && !defeatAnswered && m.host.OpenDialogOf(kDefeatDialog)) {
      defeatAnswered = true;
      if (shared.decided < 0) shared.decided = shared.minutes;
      shared.done = true;
      m.host.AtMs(m.host.NowMs() + 2000).DialogButton(kDefeatDialog, kDefeatOkControl);
    }
    // A start refused because the partner's deployment has not come yet
    // over the lossy set-up (an army without headquarters): tried again, as
    // a player would, every 10 s after the scripted one until confirmed.
    if (scriptAt >= 0 && !play.Active() && (b.side.setupProgressFlags & kSetupDeployed) &&
        !(b.side.setupProgressFlags & kSetupConfirmed) && m.host.NowMs() >= nextStartTry) {
      if (nextStartTry >= 0) {
        m.host.AtMs(m.host.NowMs() + 100).Key(HostKey::Space);
        clickAt(m.host.NowMs() + 1600, 560, 280);
      }
      nextStartTry = scriptAt + (host ? 16000 : 26000) + 10000 * (++startTries);
    }
    if (!play.Active()) return;
    if (!host && shared.displayMs > 0 && !waitingSet && play.Idle()) {
      waitingSet = true;
      play.SetDisplay(&waiting);
    }
    if (shared.done && !quitQueued) {
      quitQueued = true;
      m.host.AtMs(m.host.NowMs() + 100).Quit();
    }
    // The replaying player holds Shift for a minute of real time after
    // game minute 20: the master's clock stands meanwhile.
    if (!host && shared.holdShift && shared.minutes >= 20 && shared.busyHeldMs < 0) {
      shared.busyHeldMs = m.host.NowMs();
      m.host.AtMs(shared.busyHeldMs + 100).Hold(PhysicalKey::Shift, true);
      m.host.AtMs(shared.busyHeldMs + 60100).Hold(PhysicalKey::Shift, false);
    }
    if (!host && shared.busyHeldMs >= 0 && shared.engine[kHost]) {
      const int64_t t = m.host.NowMs() - shared.busyHeldMs;
      const GameClock& c = *shared.engine[kHost]->clock;
      const int now = c.elapsedHours * 60 + c.minute;
      if (t >= 5000 && shared.busyFrom < 0) shared.busyFrom = now;
      if (t >= 5000 && t <= 60000) shared.busyTo = now;
    }
    // The replaying player's orders, every five game minutes, between its
    // frame turns.
    if (!host && shared.guestOrders && play.Idle() && shared.minutes >= lastOrderMinute + 5) {
      lastOrderMinute = shared.minutes;
      SendGuestOrders(shared, lcg);
    }
  };
  play.onSent = [&shared, me, host](const GameBuffer& fb) {
    shared.sent[me].push_back(Bytes(fb));
    // The master's world as it sent the minute's clock frame (it has
    // reported the whole minute; its army records follow the clock when
    // their news counter is set).
    if (host && fb.kind == kMsgClock && !shared.done && shared.world[kHost]) {
      shared.masterAtClock.push_back({test::SnapWorld(*shared.world[kHost], *shared.engine[kHost]),
                                      shared.engine[kHost]->newsCounter == 0});
      CompareClockFrames(shared);
    }
  };
  play.afterDispatch = [&shared, me, host](const GameBuffer& fb, int r) {
    if (fb.kind == kMsgSync) return;
    shared.handled[me].push_back(Bytes(fb));
    if (r < 0 && shared.refused[me]++ == 0)
      shared.firstRefused[me] = "kind " + std::to_string(fb.kind) + " unit " + std::to_string(fb.payload[0]) + ": " +
                                FrameFaultName(GamePart().playLink.Handlers().lastFault) + " at minute " +
                                std::to_string(shared.minutes) + ", bytes" + Hex(fb);
    if (host || !shared.world[kHost] || shared.done) return;
    if (fb.kind == kMsgGameStart) {
      shared.atStart = test::FirstWorldDifference(*shared.world[kHost], *shared.engine[kHost],
                                                  *shared.world[kGuest], *shared.engine[kGuest], true);
      return;
    }
    if (fb.kind != kMsgClock) return;
    // An army without headquarters: the game's end goes through the end
    // notices from here on.
    if (test::ArmyWithoutHeadquarters(*shared.world[kHost], *shared.engine[kHost])) {
      shared.decided = shared.minutes;
      shared.done = true;
      return;
    }
    // The other machine's world once it handled the clock frame: compared
    // with the master's as it sent that frame (the master may have gone
    // on meanwhile, while this machine's handling waited for a repaint).
    ++shared.minutes;
    if (shared.firstMinuteMs < 0) shared.firstMinuteMs = shared.twins->NowMs();
    shared.lastMinuteMs = shared.twins->NowMs();
    shared.guestAtClock.push_back(test::SnapWorld(*shared.world[kGuest], *shared.engine[kGuest]));
    CompareClockFrames(shared);
    if (shared.minutes >= shared.playMinutes) shared.done = true;
  };
  try {
    shared.result[me] = RunGameSetupScene();
    if (shared.result[me] == kScenePlay) {
      ASSERT_TRUE(SetUpDirectly(b, folder, shared.map));
      // DZ_TWIN_PLAY_CLEAN=1: the play on a network without faults (the
      // pace without resends).
      MemFaults play;
      if (shared.faults && !std::getenv("DZ_TWIN_PLAY_CLEAN")) play.loss = play.duplicate = play.reorder = 0.10;
      tnet.Net().SetFaults(play);
      EveryUnitAutomatic(GameWorld());
      shared.world[me] = &GameWorld();
      shared.engine[me] = &GameEngine();
      shared.inPlay[me] = true;
      shared.playStartMs[me] = m.host.NowMs();
      // As the scene loop runs the play scene: with the busy logic.
      EnableWaitDisplay();
      RunGame();
      DisableWaitDisplay();
      shared.endCode[me] = GameEngine().endCode;
    }
  } catch (const QuitException&) {
  } catch (const dz::test::MachinesStopped&) {
  } catch (const std::exception& e) {
    shared.error[me] = e.what();
  }
  shared.bytesSent[me] = play.bytesSent;
  shared.longestSendUs[me] = play.longestSendUs;
  shared.sendWaitUs[me] = play.sendWaitUs;
  play.SetDisplay(nullptr);
  shared.world[me] = nullptr;
  shared.engine[me] = nullptr;
  m.host.eachPass = {};
  play.onSent = {};
  play.afterDispatch = {};
}

// Both machines play on one virtual clock over the in-memory network (the
// set-up with loss, duplication and reordering); the reason the run
// stopped, with both machines' errors.
std::string PlayTwins(Shared& shared) {
  dz::test::TwinMachines twins;
  shared.twins = &twins;
  // The set-up takes a few minutes of virtual time, a game minute about
  // four seconds at game speed 10: a generous bound either way.
  twins.limitMs = std::max<int64_t>(4LL * 3600 * 1000, 3600LL * 1000 + shared.playMinutes * 12000LL);
  uint64_t seed = 7;
  if (const char* v = std::getenv("DZ_TWIN_PLAY_SEED")) seed = std::strtoull(v, nullptr, 10);
  test::TwinNet tnet(twins, seed);
  MemFaults faults;
  faults.loss = 0.10;
  faults.duplicate = 0.05;  // 0.10 once the play starts
  faults.reorder = 0.10;
  tnet.Net().SetFaults(faults);
  twins.AddMachine([&](dz::test::Machine& m) { RunMachine(m, tnet, true, shared); });
  twins.AddMachine([&](dz::test::Machine& m) { RunMachine(m, tnet, false, shared); });
  twins.Run();
  shared.twins = nullptr;
  return twins.StopReason() + "; " + twins.Error(kHost) + "; " + twins.Error(kGuest) + " at " +
         std::to_string(twins.NowMs());
}

// Each direction: what one sent, the other handled, in order. The run may
// stop between the partner's reply and the sender's count, or with the
// last frame on its way; kept: the replaying machine may stop with as many
// frames answered and kept, not handled yet.
void ExpectSentFramesHandledInOrder(const Shared& shared, size_t kept = 0) {
  for (int from : {kHost, kGuest}) {
    const int to = 1 - from;
    const auto& s = shared.sent[from];
    const auto& h = shared.handled[to];
    const size_t n = std::min(s.size(), h.size());
    EXPECT_LE(h.size(), s.size() + 1) << "frames sent " << s.size() << ", handled " << h.size();
    EXPECT_LE(s.size() - n, 1u + (from == kHost ? kept : 0)) << "frames sent " << s.size() << ", handled " << h.size();
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(h[i], s[i]) << "frame " << i << " from " << from;
  }
}

// Plays shared.playMinutes on MAP shared.map and checks the run.
void PlayAndCompare(Shared& shared) {
  const std::string stopped = PlayTwins(shared);
  EXPECT_EQ(shared.error[kHost], "");
  EXPECT_EQ(shared.error[kGuest], "");
  ASSERT_EQ(shared.result[kHost], kScenePlay) << stopped << " connected " << shared.connected[kHost] << "/"
                                             << shared.connected[kGuest];
  ASSERT_EQ(shared.result[kGuest], kScenePlay);
  if (shared.decided >= 0) {
    std::printf("an army lost its headquarters at minute %d\n", shared.decided);
    EXPECT_GE(shared.decided, std::min(120, shared.playMinutes)) << "decided early";
  } else {
    EXPECT_GE(shared.minutes, shared.playMinutes)
        << stopped << "; end codes " << shared.endCode[kHost] << "/" << shared.endCode[kGuest];
  }
  EXPECT_EQ(shared.atStart, "");
  ASSERT_GE(shared.busyFrom, 0) << "Shift was not held";
  EXPECT_EQ(shared.busyTo, shared.busyFrom) << "the master's clock ran while the other player held Shift";
  EXPECT_GT(shared.minutes, 21) << "the clock did not run on after Shift was let go";
  EXPECT_EQ(shared.differing, 0) << "first: " << shared.first << " (" << shared.compared << " compared)";
  EXPECT_GE(shared.compared + 1, shared.minutes) << "clock frames left uncompared";
  EXPECT_EQ(shared.refused[kHost], 0) << shared.firstRefused[kHost];
  EXPECT_EQ(shared.refused[kGuest], 0) << shared.firstRefused[kGuest];
  EXPECT_GT(shared.orders, 0);
  // A decided run stops as the master's defeat notice opens: the other may
  // still hold frames it answered and kept, not handled yet.
  ExpectSentFramesHandledInOrder(shared, shared.decided >= 0 ? FrameLink::kKeptMost : 0);
  const double minutes = std::max(1, shared.minutes);
  if (shared.minutes > 1)
    std::printf("pace at game speed %d: %.1f virtual ms a game minute\n", Shell().gameSpeed,
                static_cast<double>(shared.lastMinuteMs - shared.firstMinuteMs) / (shared.minutes - 1));
  std::printf("%d game minutes, %zu frames (%.1f a minute), %.0f bytes a minute from the master; %zu frames, %d "
              "orders from the other\n",
              shared.minutes, shared.sent[kHost].size(), shared.sent[kHost].size() / minutes,
              shared.bytesSent[kHost] / minutes, shared.sent[kGuest].size(), shared.orders);
  const auto battles = std::count_if(shared.sent[kHost].begin(), shared.sent[kHost].end(),
                                     [](const Frame& f) { return f[0] == kMsgCombat || f[0] == kMsgAreaFire; });
  std::printf("%d compares, %d differing; frames handled %zu by the other, %zu by the master; %ld battles\n",
              shared.compared, shared.differing, shared.handled[kGuest].size(), shared.handled[kHost].size(),
              static_cast<long>(battles));
}

TEST(TwinPlay, BothWorldsStayEqualOverALossyNetwork) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  Shared shared;
  if (const char* m = std::getenv("DZ_TWIN_PLAY_MINUTES")) shared.playMinutes = std::max(1, std::atoi(m));
  if (const char* m = std::getenv("DZ_TWIN_PLAY_MAP")) shared.map = std::max(1, std::atoi(m));
  PlayAndCompare(shared);
}

// On MAP01 the second army loses its headquarters within hours: the
// master's defeat notice stops both clocks until its OK, after which both
// games end with the worlds equal to the last minute and every frame
// handled.
TEST(TwinPlay, ADecidedGameEndsThroughTheDefeatNoticeWithBothWorldsEqual) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  if (kThreadSanitizer) GTEST_SKIP() << "three game hours: not under ThreadSanitizer";
  Shared shared;
  shared.map = 1;
  shared.playMinutes = 24 * 60;
  PlayAndCompare(shared);
  EXPECT_GE(shared.decided, 0) << "no army lost its headquarters";
  EXPECT_LT(shared.minutes, shared.playMinutes);
}

// The replaying machine's displays take time, as in a window (a few
// hundred ms each): the world-running machine never waits for them, the two
// worlds stay equal at every clock frame and the world-running machine's
// frames are the same, in the same order, as when the displays return at
// once. With the replaying player's orders too, whose sync may come while
// a display is up. A network without faults, so that a reply's wait is the
// display's or none.
TEST(TwinPlay, TheWorldRunnerNeverWaitsForThePartnersDisplays) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  constexpr int kDisplayMs = 400;
  auto play = [](int displayMs, bool orders) {
    Shared s;
    s.playMinutes = 90;
    s.holdShift = false;
    s.guestOrders = orders;
    s.faults = false;
    s.displayMs = displayMs;
    const std::string stopped = PlayTwins(s);
    EXPECT_EQ(s.error[kHost], "");
    EXPECT_EQ(s.error[kGuest], "");
    EXPECT_EQ(s.result[kHost], kScenePlay) << stopped;
    EXPECT_TRUE(s.minutes >= s.playMinutes || s.decided >= 0) << stopped;
    EXPECT_EQ(s.differing, 0) << "first: " << s.first << " (" << s.compared << " compared)";
    EXPECT_EQ(s.refused[kHost] + s.refused[kGuest], 0) << s.firstRefused[kHost] << s.firstRefused[kGuest];
    ExpectSentFramesHandledInOrder(s, FrameLink::kKeptMost);
    std::printf("displays of %d ms: %d shown (%lld ms); the master's longest send %.1f ms, %.1f ms in sends; "
                "%zu frames\n",
                displayMs, s.displays, static_cast<long long>(s.displayTotalMs), s.longestSendUs[kHost] / 1000.0,
                s.sendWaitUs[kHost] / 1000.0, s.sent[kHost].size());
    return s;
  };
  const Shared atOnce = play(0, false);
  const Shared shown = play(kDisplayMs, false);
  ASSERT_GT(shown.displays, 10) << "too little was shown";
  EXPECT_LT(shown.longestSendUs[kHost], kDisplayMs * 1000u / 4) << "the master waited for a display";
  // The same frames in the same order, however long the displays took
  // (the shorter run's frames are the longer one's first).
  const size_t n = std::min(atOnce.sent[kHost].size(), shown.sent[kHost].size());
  EXPECT_GT(n, 100u);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(shown.sent[kHost][i], atOnce.sent[kHost][i]) << "frame " << i;
  // With orders: their waits for the sync (the master's frames come when
  // its world makes them) are the same with displays as without.
  const Shared ordersAtOnce = play(0, true);
  const Shared ordersShown = play(kDisplayMs, true);
  EXPECT_GT(ordersShown.orders, 0);
  EXPECT_GT(ordersShown.displays, 10);
  EXPECT_LT(ordersShown.longestSendUs[kHost], ordersAtOnce.longestSendUs[kHost] + kDisplayMs * 1000u / 4)
      << "the master waited for a display";
}

// For the pace figure only (DZ_TWIN_PLAY_PACE=1): a standalone game on the
// same map, units automatic, on the same virtual clock; virtual ms a game
// minute.
TEST(TwinPlay, StandalonePaceForComparison) {
  if (!std::getenv("DZ_TWIN_PLAY_PACE")) GTEST_SKIP() << "a measurement: DZ_TWIN_PLAY_PACE=1";
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  dz::test::TwinMachines twins;
  twins.limitMs = 3600 * 1000;
  int64_t first = -1, last = -1;
  int minutes = 0;
  twins.AddMachine([&](dz::test::Machine& m) {
    dz::test::TempDir dir;
    dz::test::CopyShippedGame(dir.path());
    dz::test::OpenGameWindow(m.host);
    Shell().gameDirectory = Shell().dataDirectory = Shell().userDirectory = Shell().programDirectory = dir.path();
    TableBinding& b = GameTables();
    ASSERT_EQ(LoadInterimGame(b, 1), 0);
    EveryUnitAutomatic(GameWorld());
    int lastMinute = -1;
    bool quit = false;
    m.host.eachPass = [&] {
      const GameClock& c = *GameEngine().clock;
      const int now = c.elapsedHours * 60 + c.minute;
      if (now == lastMinute) return;
      lastMinute = now;
      ++minutes;
      if (first < 0) first = m.host.NowMs();
      last = m.host.NowMs();
      if (minutes >= 120 && !quit) {
        quit = true;
        m.host.AtMs(m.host.NowMs() + 10).Quit();
      }
    };
    try {
      RunGame();
    } catch (const QuitException&) {
    }
    m.host.eachPass = {};
  });
  twins.Run();
  ASSERT_GT(minutes, 2);
  std::printf("standalone pace at game speed %d: %.1f virtual ms a game minute\n", Shell().gameSpeed,
              static_cast<double>(last - first) / (minutes - 1));
}

}  // namespace
}  // namespace dz::link
