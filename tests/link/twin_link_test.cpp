// Two whole games linked over the in-memory network, each on its own
// machine thread: the host makes a session, the guest finds and joins it,
// both link sessions connect and stream blocks cross byte for byte, in
// the same way in every run; a partner that stops serving its play service
// is declared lost 30 s after its last datagram, and the pump shows 61206
// and returns to the armed restart point. Then the whole connection as the
// players make it: the game-mode popup, the connection dialogs and the
// opening handshake of both games, in bare game-mode steps and in both
// preparation scenes, where the guest's quit then sends the host back to a
// fresh preparation screen through the lost link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "corps/corps_slots.h"
#include "game/game.h"
#include "game/prep_scene.h"
#include "game/table_binding.h"
#include "link/session/game_link.h"
#include "link/session/link_bytes.h"
#include "link/session/link_dialogs.h"
#include "link/link_rig.h"
#include "link/twin_corps_game.h"
#include "link/twin_link.h"
#include "records/corps_file.h"
#include "records/game_settings.h"
#include "screens/setup_steps.h"
#include "shell/link_iface.h"
#include "shell/shell_state.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/wait_scope.h"
#include "platform/files.h"
#include "support/game_window.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "support/twin_machines.h"

namespace dz::link {
namespace {

constexpr int kHost = 0, kGuest = 1;
constexpr size_t kBlocks = 3;

// What each side of a run saw.
struct Side {
  uint8_t ownId = 0, peerId = 0;
  int64_t connectedMs = -1;
  std::vector<std::vector<uint8_t>> received;
  int64_t lostMs = -1;
  std::string lostBox;
  int linkModeAfter = -1;
};

struct LinkRun {
  Side side[2];
  int64_t guestLastSendMs = -1;
  int64_t stoppedServingMs = -1;
  std::string hostError, guestError, stopReason;
};

// Waits for cond, pumping in the link's short passes; false after limitMs.
template <class Cond>
bool WaitFor(dz::test::Machine& m, Cond cond, int64_t limitMs = 60000) {
  const int64_t end = m.host.NowMs() + limitMs;
  while (!cond()) {
    if (m.host.NowMs() >= end) return false;
    GamePart().gameLink.WaitPass();
  }
  return true;
}

uint8_t OtherPlayer(NetPlay& play, uint8_t own) {
  uint8_t other = 0;
  play.EnumPlayers([&](uint8_t id, const std::string&) {
    if (id != own) other = id;
    return other == 0;
  });
  return other;
}

// The session made or joined, then this game's link session connected to
// the other machine (what the connection dialogs leave behind).
void Connect(dz::test::Machine& m, NetPlay& play, bool host, Side& out) {
  uint8_t own = 0;
  if (host) {
    SessionDesc desc = test::RoomDesc();
    ASSERT_EQ(play.OpenSession(desc, NetPlay::kCreateSession), kOk);
    ASSERT_EQ(play.CreatePlayer(own, "HOST"), kOk);
  } else {
    std::vector<SessionDesc> found;
    ASSERT_TRUE(WaitFor(m, [&] { return !(found = test::FoundSessions(play)).empty(); }));
    ASSERT_EQ(play.OpenSession(found[0], NetPlay::kJoinSession), kOk);
    ASSERT_EQ(play.CreatePlayer(own, "GUEST"), kOk);
  }
  uint8_t peer = 0;
  ASSERT_TRUE(WaitFor(m, [&] { return (peer = OtherPlayer(play, own)) != 0; }));
  GameLink& link = GamePart().gameLink;
  link.AttachService(&play);
  link.ResetForStart();
  link.SetOwnId(own);
  link.SetMaster(host);
  link.SetMasterId(host ? own : peer);
  link.SetPartnerId(peer);
  const uint8_t ids[2] = {own, peer};
  link.SetPlayerOrder(ids, 2);
  link.MarkConnected();
  SetLinkMode(host ? 1 : 2);
  out.ownId = own;
  out.peerId = peer;
  out.connectedMs = m.host.NowMs();
}

// Block n of a run: 1022 bytes that differ from block to block.
std::vector<uint8_t> Block(unsigned n) { return test::Pattern(kMaxBlock, n + 1); }

// The host streams kBlocks blocks, the guest answers each with its bytes
// reversed. With loseGuest, the guest then stops serving its play service
// while the host waits at an armed restart point.
LinkRun RunLink(bool loseGuest, const MemFaults& faults = {}) {
  LinkRun run;
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 7);
  tnet.Net().SetFaults(faults);
  const NetNode guestNode = tnet.Net().NodeAddress("guest");
  tnet.onSend = [&](const NetAddress& from, const NetAddress&, const uint8_t*, size_t) {
    if (from.node == guestNode) run.guestLastSendMs = twins.NowMs();
  };
  bool hostDone = false;

  twins.AddMachine([&](dz::test::Machine& m) {
    Side& me = run.side[kHost];
    dz::test::OpenGameWindow(m.host);
    auto play = tnet.Make("host", m.host);
    Connect(m, *play, true, me);
    if (me.connectedMs < 0) return;
    GameLink& link = GamePart().gameLink;
    for (unsigned n = 0; n < kBlocks; ++n) {
      const std::vector<uint8_t> b = Block(n);
      ASSERT_EQ(LinkSendBlock(link, b.data(), b.size()), 0) << n;
      std::vector<uint8_t> answer(kMaxBlock);
      ASSERT_EQ(LinkReceiveBlock(link, answer.data(), answer.size()), 0) << n;
      me.received.push_back(answer);
    }
    if (loseGuest) {
      LinkRestartGuard guard;
      try {
        WaitScope scope;
        for (;;) PumpMessages(1);
      } catch (const LinkLostException&) {
        me.lostMs = m.host.NowMs();
      }
      if (!m.host.messageBoxes.empty()) me.lostBox = m.host.messageBoxes.back().text;
      me.linkModeAfter = LinkMode();
    }
    hostDone = true;
  });

  twins.AddMachine([&](dz::test::Machine& m) {
    Side& me = run.side[kGuest];
    dz::test::OpenGameWindow(m.host);
    auto play = tnet.Make("guest", m.host);
    Connect(m, *play, false, me);
    if (me.connectedMs < 0) return;
    GameLink& link = GamePart().gameLink;
    for (unsigned n = 0; n < kBlocks; ++n) {
      std::vector<uint8_t> b(kMaxBlock);
      ASSERT_EQ(LinkReceiveBlock(link, b.data(), b.size()), 0) << n;
      me.received.push_back(b);
      std::reverse(b.begin(), b.end());
      ASSERT_EQ(LinkSendBlock(link, b.data(), b.size()), 0) << n;
    }
    if (loseGuest) {
      // Lets its last answer be acknowledged, then goes silent.
      WaitFor(m, [] { return false; }, 3000);
      tnet.Serve(play.get(), false);
      run.stoppedServingMs = m.host.NowMs();
    }
    WaitFor(m, [&] { return hostDone; }, 120000);
  });

  twins.Run();
  run.hostError = twins.Error(kHost);
  run.guestError = twins.Error(kGuest);
  run.stopReason = twins.StopReason();
  return run;
}

// On a clean network and on one that loses, duplicates, reorders and
// delays datagrams.
TEST(TwinLink, TwoGamesFormASessionAndStreamBlocksByteForByteTheSameWayInEveryRun) {
  MemFaults lossy;
  lossy.loss = 0.1;
  lossy.duplicate = 0.05;
  lossy.reorder = 0.1;
  lossy.delayMs = 3;
  for (const MemFaults& faults : {MemFaults{}, lossy}) {
    SCOPED_TRACE(faults.loss > 0 ? "lossy" : "clean");
    const LinkRun run = RunLink(false, faults);
    EXPECT_EQ(run.hostError, "");
    EXPECT_EQ(run.guestError, "");
    EXPECT_EQ(run.stopReason, "");
    const Side& host = run.side[kHost];
    const Side& guest = run.side[kGuest];
    ASSERT_GE(host.connectedMs, 0);
    ASSERT_GE(guest.connectedMs, 0);
    EXPECT_EQ(host.peerId, guest.ownId);
    EXPECT_EQ(guest.peerId, host.ownId);
    ASSERT_EQ(guest.received.size(), kBlocks);
    ASSERT_EQ(host.received.size(), kBlocks);
    for (unsigned n = 0; n < kBlocks; ++n) {
      std::vector<uint8_t> reversed = Block(n);
      std::reverse(reversed.begin(), reversed.end());
      EXPECT_EQ(guest.received[n], Block(n)) << n;
      EXPECT_EQ(host.received[n], reversed) << n;
    }
    const LinkRun again = RunLink(false, faults);
    EXPECT_EQ(again.side[kHost].connectedMs, host.connectedMs);
    EXPECT_EQ(again.side[kGuest].connectedMs, guest.connectedMs);
    EXPECT_EQ(again.guestLastSendMs, run.guestLastSendMs);
    EXPECT_EQ(again.side[kHost].received, host.received);
  }
}

TEST(TwinLink, APartnerThatStopsServingIsLostAfterThirtySecondsAndThePumpShows61206) {
  const LinkRun run = RunLink(true);
  EXPECT_EQ(run.hostError, "");
  EXPECT_EQ(run.guestError, "");
  EXPECT_EQ(run.stopReason, "");
  const Side& host = run.side[kHost];
  ASSERT_EQ(host.received.size(), kBlocks);
  ASSERT_GE(run.stoppedServingMs, 0);
  ASSERT_GE(host.lostMs, 0) << "the host never saw the link lost";
  EXPECT_LE(run.guestLastSendMs, run.stoppedServingMs);
  // The silence limit counts from the partner's last datagram, up to one
  // turn of the host's service late.
  EXPECT_GE(host.lostMs - run.guestLastSendMs, 30000);
  EXPECT_LE(host.lostMs - run.guestLastSendMs, 30010);
  EXPECT_EQ(host.lostBox, LoadResStringUtf8(61206));
  EXPECT_EQ(host.linkModeAfter, 0);
}

// What a game ends with after its game-mode step.
struct Chosen {
  int choice = -2;
  int linkMode = -1;
  int localRecord = -1;
  bool connected = false, master = false;
  std::string partnerCorps;
  uint8_t partnerStamp[6] = {};
  std::string error;
};

// The game-mode step of a game whose corps is name (stamp: its creation),
// the network choice of the popup, then the dialogs as a player answers
// them: the host names its session "Room" and presses START once the
// guest is there; the guest picks "Room" once it is listed. Both wait for
// each other's end before their games go.
void ChooseNetworkMode(dz::test::Machine& m, test::TwinNet& tnet, bool host, const char* name,
                       const uint8_t (&stamp)[6], Chosen& out, bool (&done)[2]) {
  dz::test::OpenGameWindow(m.host);
  Shell().networkAvailable = 1;
  TableBinding& b = GameTables();
  SetupContext c;
  c.world = b.world;
  c.files = &b.files;
  c.gameMode = &GamePart().gameMode;
  c.Flags() = kSetupCorps;
  UserCorpsHeader& corps = c.Corps();
  std::memset(corps.corpsName, 0, sizeof corps.corpsName);
  std::memcpy(corps.corpsName, name, std::strlen(name));
  std::memcpy(corps.creationStamp, stamp, 6);
  const auto served = tnet.ServeGame(GamePart().netPlay, host ? "host" : "guest", m.host);

  m.host.QueuePopupAnswer(host ? 33001 : 33002);
  if (host) m.host.Now().DialogType(kCreateGameDialog, kDialogNameEdit, "Room").DialogButton(kCreateGameDialog, kDialogOk);
  bool answered = false;
  m.host.eachPass = [&] {
    if (answered) return;
    if (host) {
      dz::test::RecordedDialog* d = m.host.OpenDialogOf(kHostWaitDialog);
      if (!d || !d->Control(kDialogStart)->enabled) return;
      d->events.push_back({DialogEventKind::Button, kDialogStart});
      answered = true;
      return;
    }
    dz::test::RecordedDialog* d = m.host.OpenDialogOf(kJoinGameDialog);
    if (!d) return;
    DialogControl* list = d->Control(kDialogSessionList);
    const auto row = std::find(list->rows.begin(), list->rows.end(), "Room");
    if (row == list->rows.end()) return;
    list->selection = static_cast<int>(row - list->rows.begin());
    d->events.push_back({DialogEventKind::Enter, 0});
    answered = true;
  };
  try {
    out.choice = GamePart().gameMode.ChooseGameMode(c);
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  m.host.eachPass = {};
  GameLink& link = GamePart().gameLink;
  out.linkMode = LinkMode();
  out.localRecord = Link().LocalRecordNumber();
  out.connected = link.IsLinkConnected();
  out.master = link.IsLinkMaster();
  const GameSettings& g = *b.settings();
  out.partnerCorps.assign(reinterpret_cast<const char*>(g.partnerCorpsName),
                          strnlen(reinterpret_cast<const char*>(g.partnerCorpsName), 16));
  std::memcpy(out.partnerStamp, g.partnerCorpsStamp, 6);
  done[host ? kHost : kGuest] = true;
  WaitFor(m, [&] { return done[host ? kGuest : kHost]; });
}

struct Connection {
  Chosen side[2];
  std::vector<int64_t> timeSteps;
};

constexpr uint8_t kHostStamp[6] = {26, 12, 19, 8, 0, 0};
constexpr uint8_t kGuestStamp[6] = {26, 12, 20, 9, 30, 0};

Connection RunConnection() {
  Connection out;
  bool done[2] = {};
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins);
  twins.AddMachine([&](dz::test::Machine& m) { ChooseNetworkMode(m, tnet, true, "HOSTCORPS", kHostStamp, out.side[kHost], done); });
  twins.AddMachine([&](dz::test::Machine& m) { ChooseNetworkMode(m, tnet, false, "GUESTCORPS", kGuestStamp, out.side[kGuest], done); });
  twins.Run();
  EXPECT_EQ(twins.StopReason(), "");
  EXPECT_EQ(twins.Error(kHost), "");
  EXPECT_EQ(twins.Error(kGuest), "");
  out.timeSteps = twins.TimeSteps();
  return out;
}

TEST(TwinLink, TwoGamesConnectThroughThePopupTheDialogsAndTheHandshake) {
  const Connection run = RunConnection();
  const Chosen* side = run.side;
  const Chosen& host = side[kHost];
  const Chosen& guest = side[kGuest];
  EXPECT_EQ(host.error, "");
  EXPECT_EQ(guest.error, "");
  EXPECT_EQ(host.choice, 1);
  EXPECT_EQ(guest.choice, 2);
  EXPECT_EQ(host.linkMode, 1);
  EXPECT_EQ(guest.linkMode, 2);
  EXPECT_EQ(host.localRecord, 1);
  EXPECT_EQ(guest.localRecord, 2);
  EXPECT_TRUE(host.connected);
  EXPECT_TRUE(guest.connected);
  EXPECT_TRUE(host.master);
  EXPECT_FALSE(guest.master);
  EXPECT_EQ(host.partnerCorps, "GUESTCORPS");
  EXPECT_EQ(guest.partnerCorps, "HOSTCORPS");
  EXPECT_EQ(std::memcmp(host.partnerStamp, kGuestStamp, 6), 0);
  EXPECT_EQ(std::memcmp(guest.partnerStamp, kHostStamp, 6), 0);
  EXPECT_EQ(RunConnection().timeSteps, run.timeSteps) << "the same connection in every run";
}

// The preparation scenes of both games, each on a copy of the shipped game
// folder with a corps of its own. Space runs the game-mode step; the popup
// and the dialogs are answered as above. Two seconds after both are
// connected the guest quits; the host's scene ends on the lost link and
// starts again, drawing its screen and taking keys until its own quit.
struct PrepSide {
  int linkMode = -1, localRecord = -1;
  std::string partnerCorps;
  int64_t connectedMs = -1;
  int scenes = 0;             // scene runs
  int firstResult = -100;     // what the first run returned
  bool sawLinkLost = false;   // the 61206 box
  int linkModeAfter = -1;     // after the restart
  int presentsAtRestart = -1, presents = 0;
  std::string error;
};

void RunPreparation(dz::test::Machine& m, test::TwinNet& tnet, bool host, const char* name, PrepSide& out,
                    int64_t (&connected)[2]) {
  dz::test::TempDir dir;
  ASSERT_TRUE(test::SetUpCorpsGame(m, dir, name, host ? kHostStamp : kGuestStamp));
  TableBinding& b = GameTables();
  const auto served = tnet.ServeGame(GamePart().netPlay, host ? "host" : "guest", m.host);

  const int me = host ? kHost : kGuest;
  m.host.AtMs(1000).Key(HostKey::Space);
  m.host.QueuePopupAnswer(host ? 33001 : 33002);
  if (host) m.host.DialogType(kCreateGameDialog, kDialogNameEdit, "Room").DialogButton(kCreateGameDialog, kDialogOk);
  bool answered = false, quitQueued = false, spaceAgain = false;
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
    if (connected[me] < 0 && LinkMode() != 0 && (b.side.setupProgressFlags & kSetupMode)) {
      connected[me] = m.host.NowMs();
      out.connectedMs = connected[me];
      out.linkMode = LinkMode();
      out.localRecord = Link().LocalRecordNumber();
      const GameSettings& g = *b.settings();
      out.partnerCorps.assign(reinterpret_cast<const char*>(g.partnerCorpsName),
                              strnlen(reinterpret_cast<const char*>(g.partnerCorpsName), 16));
    }
    const int64_t both = std::max(connected[kHost], connected[kGuest]);
    if (!host && connected[kHost] >= 0 && connected[kGuest] >= 0 && !quitQueued && m.host.NowMs() >= both + 2000) {
      m.host.Now().Quit();
      quitQueued = true;
    }
    if (host && out.scenes == 2 && !spaceAgain) {
      out.presentsAtRestart = m.host.presents;
      m.host.Now().Key(HostKey::Space);
      m.host.AtMs(m.host.NowMs() + 2000).Quit();
      spaceAgain = true;
    }
  };
  try {
    for (;;) {
      ++out.scenes;
      const int r = RunGameSetupScene();
      if (out.scenes == 1) out.firstResult = r;
      if (r != kScenePreparation || out.scenes >= 2) break;
    }
  } catch (const QuitException&) {
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  m.host.eachPass = {};
  const std::string lost = LoadResStringUtf8(kStrLinkLost);
  for (const auto& box : m.host.messageBoxes) out.sawLinkLost = out.sawLinkLost || box.text == lost;
  out.linkModeAfter = LinkMode();
  out.presents = m.host.presents;
}

TEST(TwinLink, TwoPreparationScreensConnectAndTheGuestsQuitSendsTheHostBackToAFreshOne) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  PrepSide side[2];
  int64_t connected[2] = {-1, -1};
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins);
  twins.AddMachine([&](dz::test::Machine& m) { RunPreparation(m, tnet, true, "HOSTCORPS", side[kHost], connected); });
  twins.AddMachine([&](dz::test::Machine& m) { RunPreparation(m, tnet, false, "GUESTCORPS", side[kGuest], connected); });
  twins.Run();
  EXPECT_EQ(twins.StopReason(), "");
  EXPECT_EQ(twins.Error(kHost), "");
  EXPECT_EQ(twins.Error(kGuest), "");
  const PrepSide& host = side[kHost];
  const PrepSide& guest = side[kGuest];
  EXPECT_EQ(host.error, "");
  EXPECT_EQ(guest.error, "");
  ASSERT_GE(host.connectedMs, 0);
  ASSERT_GE(guest.connectedMs, 0);
  // The handshake's waits wake when the partner's bytes come, inside the
  // preparation screen as outside it (a pass that slept as the screen's
  // loop allows cost a second a digit step).
  EXPECT_LT(host.connectedMs, 3000);
  EXPECT_LT(guest.connectedMs, 3000);
  EXPECT_EQ(host.linkMode, 1);
  EXPECT_EQ(guest.linkMode, 2);
  EXPECT_EQ(host.localRecord, 1);
  EXPECT_EQ(guest.localRecord, 2);
  EXPECT_EQ(host.partnerCorps, "GUESTCORPS");
  EXPECT_EQ(guest.partnerCorps, "HOSTCORPS");
  // The guest quit from its preparation screen; the host's scene ended on
  // the lost link with its box, and the next one runs without the link.
  EXPECT_EQ(guest.scenes, 1);
  EXPECT_FALSE(guest.sawLinkLost);
  EXPECT_EQ(host.firstResult, kScenePreparation);
  EXPECT_EQ(host.scenes, 2);
  EXPECT_TRUE(host.sawLinkLost);
  EXPECT_EQ(host.linkModeAfter, 0);
  EXPECT_GT(host.presents, host.presentsAtRestart) << "the fresh screen is drawn";
}

}  // namespace
}  // namespace dz::link
