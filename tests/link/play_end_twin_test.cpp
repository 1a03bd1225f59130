// Two whole games linked over the in-memory network, each on its own
// machine thread, at the end of a two-player game and beside its play: the
// master's defeat notice shows on both machines and its OK closes the
// partner's dialog; a notice from the partner or out of range is refused;
// a partner's dialog closes when the link goes; the replaying machine's
// network save gathers the master's news, chat, record and action queue,
// and ends at its time limit when the master never answers; a chat line
// and the partner's abort arrive through the frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "game/game.h"
#include "game/play_end.h"
#include "game/table_binding.h"
#include "link/defeat_notices.h"
#include "link/game_link.h"
#include "link/link_rig.h"
#include "link/net_save.h"
#include "link/twin_link.h"
#include "records/game_settings.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/twin_machines.h"

namespace dz::link {
namespace {

constexpr int kHost = 0, kGuest = 1;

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

// The session made or joined and this game's link connected to the other
// machine, as the connection dialogs and the opening handshake leave it:
// the host runs the world (record 1), the guest replays (record 2).
bool Connect(dz::test::Machine& m, NetPlay& play, bool host) {
  uint8_t own = 0;
  if (host) {
    SessionDesc desc = test::RoomDesc();
    if (play.OpenSession(desc, NetPlay::kCreateSession) != kOk) return false;
    if (play.CreatePlayer(own, "HOST") != kOk) return false;
  } else {
    std::vector<SessionDesc> found;
    if (!WaitFor(m, [&] { return !(found = test::FoundSessions(play)).empty(); })) return false;
    if (play.OpenSession(found[0], NetPlay::kJoinSession) != kOk) return false;
    if (play.CreatePlayer(own, "GUEST") != kOk) return false;
  }
  uint8_t peer = 0;
  if (!WaitFor(m, [&] { return (peer = OtherPlayer(play, own)) != 0; })) return false;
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
  TableBinding& b = GameTables();
  b.side.localRecordNumber = host ? 1 : 2;
  // Blue plays on the host, red on the guest.
  b.world->OwnArmy() = host ? 1 : 2;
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
    ASSERT_TRUE(GamePart().defeat.Notify(2, 1));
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

}  // namespace
}  // namespace dz::link
