// Starting a network game through its dialogs, driven by the scripted host,
// and the opening handshake against a partner that follows the protocol:
// play services on the in-memory network, turned from the host's passes on
// the host's virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "link/transport/datagram.h"
#include "game/table_binding.h"
#include "link/session/game_link.h"
#include "link/front/game_mode.h"
#include "link/session/link_bytes.h"
#include "link/session/link_dialogs.h"
#include "link/session/link_messages.h"
#include "link/transport/mem_network.h"
#include "link/service/net_play.h"
#include "link/session/net_play_owner.h"
#include "link/service/net_wire.h"
#include "link/session/peer_handshake.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/scripted_host.h"

namespace dz::link {
namespace {

using test::RecordedDialog;

// Services on one in-memory network whose time is the host's virtual clock;
// every pass of the host turns them, then runs the test's own step.
class Machines : public ::testing::Test {
 protected:
  // Each host pass turns the services first and then runs onPass, so a test step sees whatever
  // that pass delivered. Code that blocks in host passes, such as a dialog or the handshake,
  // therefore keeps the network moving by itself.
  void SetUp() override {
    test::OpenGameWindow(host);
    host.quitAfterPolls = 0;
    host.eachPass = [this] {
      Turns();
      // A step that itself causes another host pass would re-enter here. The nested pass still
      // turns the services but skips onPass, so a test step never runs inside itself.
      if (onPass && !inPass_) {
        inPass_ = true;
        onPass();
        inPass_ = false;
      }
    };
  }
  // The pass hook goes first, because its lambda reaches the services about to be destroyed. The
  // links follow, since they hold plain pointers to services, and then the services are destroyed
  // newest first.
  void TearDown() override {
    host.eachPass = {};
    links.clear();
    while (!owned.empty()) owned.pop_back();
  }

  // The one time source for the services, the network and Turns. It starts at 5000 when the host
  // clock reads 0 and moves with that clock alone, so waits of many seconds cost no real time.
  uint32_t Tick() const { return 5000u + static_cast<uint32_t>(host.NowMs()); }

  // Environment for one service on the shared network. A provider exists at index 0 alone; with
  // withProvider false even that index yields null, which stands for a machine without any
  // connection.
  NetPlayEnv Env(const std::string& node, bool withProvider = true) {
    NetPlayEnv env;
    env.tick = [this] { return Tick(); };
    env.sleep = [this](int ms) {
      // A sleeping service must not freeze the others, since it may be waiting for their answer.
      // The wait is cut into steps of at most 10 ms with a turn after each: 25 ms becomes 10, 10
      // and 5.
      for (int left = ms; left > 0; left -= 10) {
        host.clock().AdvanceMs(std::min(left, 10));
        Turns();
      }
    };
    env.wake = [this] { host.WakeUp(); };
    env.createProvider = [this, node, withProvider](int index) -> std::unique_ptr<DatagramProvider> {
      return index == 0 && withProvider ? net.MakeProvider(node) : nullptr;
    };
    return env;
  }
  // The fixture owns the service, and the returned pointer stays good as the vector grows because
  // the object sits on the heap. Pass init as false where the code under test opens the connection
  // itself, or where a service without one is wanted.
  NetPlay* Make(const std::string& node, bool init = true) {
    owned.push_back(std::make_unique<NetPlay>(Env(node)));
    NetPlay* p = owned.back().get();
    if (init) {
      EXPECT_EQ(p->InitializeConnection(ProviderGuid()), kOk);
    }
    return p;
  }
  // The reference survives later calls, because the vector moves its pointers and not the links
  // themselves.
  GameLink& NewLink() {
    links.push_back(std::make_unique<GameLink>());
    return *links.back();
  }
  // Delivers due datagrams and runs the services until none has work due at the present tick, so a
  // reply that is due at once goes out in the same call. The clock stands still here. The cap of
  // 16 rounds stops a service that keeps reporting 0 ms from hanging the test; what remains waits
  // for the next call.
  void Turns() {
    for (int round = 0; round < 16; ++round) {
      net.DeliverDue();
      for (auto& p : owned) p->RunTurn(Tick());
      bool again = false;
      for (auto& p : owned) again = again || p->MsUntilDue(Tick()) == 0;
      if (!again) return;
    }
  }
  // A session with its host's player; the host's id.
  uint8_t Host(NetPlay* p, const std::string& name) {
    SessionDesc d;
    d.application = NetAppGuid();
    // Room for four, so a second and third join are not refused by this limit; tests of two-player
    // rules must not lean on it.
    d.maxPlayers = 4;
    d.name = name;
    EXPECT_EQ(p->OpenSession(d, NetPlay::kCreateSession), kOk);
    uint8_t id = 0;
    EXPECT_EQ(p->CreatePlayer(id, "HOST"), kOk);
    return id;
  }
  // Lists what the service knows of at this moment, filtered by application and not by name. A
  // session may be absent at first, so callers ask again on later passes.
  std::vector<SessionDesc> Found(NetPlay* p) {
    std::vector<SessionDesc> out;
    SessionDesc filter;
    filter.application = NetAppGuid();
    p->EnumSessions(filter, 0, [&](const SessionDesc& d) { out.push_back(d); return true; }, 1);
    return out;
  }
  // Joins the named session once enumeration has found it; the new id or 0.
  uint8_t TryJoin(NetPlay* p, const std::string& name) {
    // The result 0 means not found, not opened or no player made. Callers treat all three alike
    // and try again on a later pass, so 0 must never be a valid player id.
    for (SessionDesc& d : Found(p)) {
      if (d.name != name) continue;
      if (p->OpenSession(d, NetPlay::kJoinSession) != kOk) return 0;
      uint8_t id = 0;
      return p->CreatePlayer(id, "GUEST") == kOk ? id : 0;
    }
    return 0;
  }
  // Callers do not rely on the order of the ids; they compare the first one with the known host id
  // to tell host from guest.
  std::vector<uint8_t> Players(NetPlay* p) {
    std::vector<uint8_t> ids;
    p->EnumPlayers([&](uint8_t id, const std::string&) { ids.push_back(id); return true; });
    return ids;
  }
  std::vector<std::vector<uint8_t>> Drain(NetPlay* p) {
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> buf(kMaxMessage);
    for (;;) {
      uint8_t from = 0, to = 0;
      // The length goes in as the room in the buffer and comes back as the message size, so it has
      // to be set anew for every receive.
      size_t len = buf.size();
      if (p->ReceivePlayerMessage(from, to, false, buf.data(), len) != kOk || len == 0) return out;
      out.emplace_back(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(len));
      // The one-byte notice that the peer is gone is kept as the last entry and ends the drain,
      // even if the service could still return something.
      if (len == 1 && buf[0] == kCodePeerGone) return out;
    }
  }
  // Matches by text, because the recorded boxes are compared with the loaded resource string and
  // not with an id.
  bool Shown(int stringId) const {
    const std::string text = LoadResStringUtf8(stringId);
    return std::any_of(host.messageBoxes.begin(), host.messageBoxes.end(),
                       [&](const test::RecordedMessageBox& b) { return b.text == text; });
  }
  // Gives -1 both when the control is missing and when no row has the text, so a step can poll it
  // while the list is still filling.
  static int RowOf(const RecordedDialog& d, int control, const std::string& text) {
    const DialogControl* c = d.Control(control);
    if (!c) return -1;
    for (size_t i = 0; i < c->rows.size(); ++i)
      if (c->rows[i] == text) return static_cast<int>(i);
    return -1;
  }

  // Declared before the network and the services because their clock callbacks read it; members
  // are destroyed in reverse order, so it also outlives them.
  test::ScriptedHost host;
  MemNetwork net{[this] { return Tick(); }, 7};
  std::vector<std::unique_ptr<NetPlay>> owned;
  std::vector<std::unique_ptr<GameLink>> links;  // go before their services
  // Test steps capture locals by reference, so a test empties this as soon as the blocking call
  // returns.
  std::function<void()> onPass;

 private:
  bool inPass_ = false;
};

// ---- connection type ----

TEST_F(Machines, TheOneProviderIsChosenWithoutADialogAndNoneCancels) {
  struct Case {
    bool provider;
    bool chosen;
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    // This service is a local and not in owned, so Turns does not run it; the choice has to work
    // from the provider list alone, before any connection is initialized.
    NetPlay play(Env("a", c.provider));
    Guid g;
    EXPECT_EQ(ChooseConnectionType(play, g), c.chosen) << c.provider;
    if (c.chosen) {
      EXPECT_EQ(g, ProviderGuid());
    }
  }
  EXPECT_EQ(host.DialogsOpened(kConnectionTypeDialog), 0);
}

// ---- host ----

TEST_F(Machines, HostWaitsWithStartDisabledUntilTheGuestJoinsThenStartsAndLocksTheSession) {
  NetPlay* hp = Make("host");
  NetPlay* gp = Make("guest");
  GameLink& link = NewLink();
  // Without a provider id the start is refused with 0. The test then attaches and resets the link
  // by hand and calls HostLinkGame directly.
  ASSERT_EQ(StartLink(link, true, hp, nullptr), 0) << "no connection data";
  link.AttachService(hp);
  link.ResetForStart();

  host.Now().DialogType(kCreateGameDialog, kDialogNameEdit, "Room").DialogButton(kCreateGameDialog, kDialogOk);
  // Alone: Enter, Esc and START change nothing.
  host.AtMs(500).DialogKey(kHostWaitDialog, DialogEventKind::Enter);
  host.DialogKey(kHostWaitDialog, DialogEventKind::Escape);
  host.DialogButton(kHostWaitDialog, kDialogStart);
  // The second START comes well after the guest may join, from 1000 ms on. If the one at 500 ms
  // had been accepted, HostLinkGame would have returned long before 6000 ms, which the time check
  // below would catch.
  host.AtMs(6000).DialogButton(kHostWaitDialog, kDialogStart);
  uint8_t guestId = 0;
  // Starts as true so that the test also fails if the sampling window is missed and the button's
  // state is never read.
  bool enabledAlone = true;
  onPass = [&] {
    RecordedDialog* d = host.OpenDialogOf(kHostWaitDialog);
    if (!d) return;
    // The window from 400 to 1000 ms closes before the first join attempt, so the state read here
    // is that of a host still alone.
    if (host.NowMs() > 400 && host.NowMs() < 1000) enabledAlone = d->Control(kDialogStart)->enabled;
    if (guestId == 0 && host.NowMs() >= 1000) guestId = TryJoin(gp, "Room");
  };
  EXPECT_EQ(HostLinkGame(link), 1);
  onPass = {};
  EXPECT_GE(host.NowMs(), 6000) << "the first START was pressed while alone";
  EXPECT_FALSE(enabledAlone);
  ASSERT_NE(guestId, 0);

  const RecordedDialog& wait = host.dialogs.back();
  ASSERT_EQ(wait.desc.templateId, kHostWaitDialog);
  EXPECT_FALSE(wait.open);
  const std::pair<int, std::string> connected{kDialogStatus, LoadResStringUtf8(kStrConnected)};
  EXPECT_NE(std::find(wait.textChanges.begin(), wait.textChanges.end(), connected), wait.textChanges.end());
  EXPECT_EQ(host.dialogs.front().desc.templateId, kCreateGameDialog);

  EXPECT_TRUE(link.IsLinkConnected());
  EXPECT_TRUE(link.IsLinkMaster());
  EXPECT_EQ(link.LinkPlayerCount(), 2);
  SessionDesc now;
  ASSERT_EQ(hp->GetSessionDesc(now), kOk);
  EXPECT_EQ(now.maxPlayers, 2u) << "no further guest can join";

  // HostLinkGame has returned and no host pass runs any more, so the start message has to be
  // carried to the guest by hand: send, let 100 ms go by, deliver.
  Turns();
  host.clock().AdvanceMs(100);
  Turns();
  const auto got = Drain(gp);
  ASSERT_FALSE(got.empty());
  // The start lists the host first, then the guest, and fills the unused places of the four with
  // 0.
  const uint8_t ids[4] = {link.OwnId(), guestId, 0, 0};
  EXPECT_EQ(got.front(), MakeStartMessage(1, ids));
}

TEST_F(Machines, HostDisconnectTellsTheGuestAndClosesItsSession) {
  NetPlay* hp = Make("host");
  NetPlay* gp = Make("guest");
  GameLink& link = NewLink();
  link.AttachService(hp);
  link.ResetForStart();
  // No name is typed, so the session opens under the preset text. The pass step reads that text
  // from the open dialog, and the guest looks for exactly that name.
  host.Now().DialogButton(kCreateGameDialog, kDialogOk);
  // Leaves four seconds after the first join attempt at 1000 ms, so there is a guest in the
  // session who can be told.
  host.AtMs(5000).DialogButton(kHostWaitDialog, kDialogDisconnect);
  uint8_t guestId = 0;
  std::string name;
  onPass = [&] {
    if (RecordedDialog* d = host.OpenDialogOf(kCreateGameDialog)) name = d->Control(kDialogNameEdit)->text;
    if (host.OpenDialogOf(kHostWaitDialog) && guestId == 0 && host.NowMs() >= 1000) guestId = TryJoin(gp, name);
  };
  EXPECT_EQ(HostLinkGame(link), 0);
  onPass = {};
  EXPECT_EQ(name, ComputerName()) << "the computer's name is preset";
  ASSERT_NE(guestId, 0);
  EXPECT_FALSE(hp->Snapshot().sessionOpen);
  EXPECT_FALSE(link.IsLinkConnected());
  // Ten steps of 20 ms give the notice 200 ms to reach the guest after the host has already closed
  // its session.
  for (int i = 0; i < 10; ++i) {
    host.clock().AdvanceMs(20);
    Turns();
  }
  const auto got = Drain(gp);
  ASSERT_FALSE(got.empty());
  // The length is asserted before the bytes are read. The message has the same code and length as
  // a start, and the second byte alone sets it apart: 1 starts the game, 0 ends it.
  ASSERT_EQ(got.front().size(), kStartLength);
  EXPECT_EQ(got.front()[0], kCodeStart);
  EXPECT_EQ(got.front()[1], 0) << "the disconnect value";
}

TEST_F(Machines, ASessionListThatCannotBeReadSaysSo) {
  NetPlay* gp = Make("guest", false);  // no connection: nothing can be listed
  host.AtMs(300).DialogKey(kJoinGameDialog, DialogEventKind::Escape);
  JoinGameDialog join(*gp);
  EXPECT_EQ(RunLinkDialog(host, join), 0);
  const DialogControl* list = host.dialogs.back().Control(kDialogSessionList);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->rows, std::vector<std::string>{LoadResStringUtf8(kStrSessionListError)});
  // The error text stands in the list as an ordinary row, so it must not come back as the name of
  // a chosen session.
  EXPECT_TRUE(join.chosenName().empty());
}

TEST_F(Machines, HostCancellingTheNameOpensNoSession) {
  // The service is left uninitialized because StartLink opens the connection itself with the
  // provider it is given.
  NetPlay* hp = Make("host", false);
  GameLink& link = NewLink();
  host.Now().DialogKey(kCreateGameDialog, DialogEventKind::Escape);
  const Guid provider = ProviderGuid();
  bool workerStarted = false;
  EXPECT_EQ(StartLink(link, true, hp, &provider, [&] { workerStarted = true; }), 0);
  // The callback tells this 0 apart from a failed connection: the link got as far as starting its
  // worker and ended at the cancelled name.
  EXPECT_TRUE(workerStarted) << "the connection opened";
  EXPECT_FALSE(hp->Snapshot().sessionOpen);
  EXPECT_EQ(host.DialogsOpened(kHostWaitDialog), 0);
}

// ---- guest ----

TEST_F(Machines, GuestPicksAFullSessionSeesTheMessagePicksAgainAndLeavesOnDisconnect) {
  NetPlay* full = Make("full");
  NetPlay* third = Make("third");
  NetPlay* open = Make("open");
  NetPlay* gp = Make("guest");
  // Host opens this session for four, so it still has room by its own limit. The second player
  // added below is enough for the test to expect the message that it is taken.
  Host(full, "Taken");
  const uint8_t openHost = Host(open, "Free");
  // The first session gets its second player.
  uint8_t thirdId = 0;
  // Sessions are found over virtual time, so joining is retried every 100 ms for at most 10 s.
  for (int i = 0; i < 100 && thirdId == 0; ++i) {
    host.clock().AdvanceMs(100);
    Turns();
    thirdId = TryJoin(third, "Taken");
  }
  ASSERT_NE(thirdId, 0);

  GameLink& link = NewLink();
  link.AttachService(gp);
  link.ResetForStart();
  bool disconnected = false;
  int picks = 0;
  onPass = [&] {
    if (RecordedDialog* d = host.OpenDialogOf(kJoinGameDialog)) {
      // Allows one pick per opened dialog. With one dialog opened and one pick made, 1 >= 1 holds
      // and the step waits; once the dialog opens again the count is 2 and the second pick may go
      // ahead.
      if (picks >= host.DialogsOpened(kJoinGameDialog)) return;
      const int row = RowOf(*d, kDialogSessionList, picks == 0 ? "Taken" : "Free");
      // Waits until both sessions are listed, so the choice does not depend on which of them was
      // found first.
      if (row < 0 || RowOf(*d, kDialogSessionList, "Free") < 0) return;
      // The selection has to be in place before OK is queued, since the dialog takes the selected
      // row when it handles the button.
      d->Control(kDialogSessionList)->selection = row;
      d->events.push_back({DialogEventKind::Button, kDialogOk});
      ++picks;
      return;
    }
    if (host.OpenDialogOf(kGuestWaitDialog) && !disconnected) {
      const std::vector<uint8_t> ids = Players(open);
      if (ids.size() < 2 || host.NowMs() < 3000) return;
      const uint8_t guest = ids[0] == openHost ? ids[1] : ids[0];
      const uint8_t list[4] = {openHost, guest, 0, 0};
      // A start message with value 0 is the host's disconnect, so the guest's wait has to end with
      // 0 and its session has to close.
      const std::vector<uint8_t> m = MakeStartMessage(0, list);
      ASSERT_EQ(open->SendPlayerMessage(openHost, guest, m.data(), m.size()), kOk);
      disconnected = true;
    }
  };
  EXPECT_EQ(JoinLinkGame(link), 0);
  onPass = {};
  EXPECT_TRUE(disconnected);
  EXPECT_EQ(picks, 2);
  EXPECT_EQ(host.DialogsOpened(kJoinGameDialog), 2);
  EXPECT_TRUE(Shown(kStrSessionTaken));
  EXPECT_EQ(host.DialogsOpened(kGuestWaitDialog), 1);
  EXPECT_FALSE(link.IsLinkConnected());
  EXPECT_FALSE(gp->Snapshot().sessionOpen) << "the guest closed its session";
}

TEST_F(Machines, GuestReachesTheHostsStartThroughTheDialogsAndKnowsItsMaster) {
  NetPlay* hp = Make("host");
  NetPlay* gp = Make("guest");
  const uint8_t hostId = Host(hp, "Room");
  GameLink& link = NewLink();
  link.AttachService(gp);
  link.ResetForStart();
  // Enter and Esc do not end the guest's wait.
  host.Now().DialogKey(kGuestWaitDialog, DialogEventKind::Enter).DialogKey(kGuestWaitDialog, DialogEventKind::Escape);
  bool started = false;
  bool picked = false;
  onPass = [&] {
    if (RecordedDialog* d = host.OpenDialogOf(kJoinGameDialog)) {
      if (picked || RowOf(*d, kDialogSessionList, "Room") < 0) return;
      // The step sets no selection of its own, so Enter picks the row that the dialog selected by
      // itself.
      EXPECT_EQ(d->Control(kDialogSessionList)->selection, 0) << "the first row is selected";
      d->events.push_back({DialogEventKind::Enter, 0});
      picked = true;
      return;
    }
    // Holding the start back until 4000 ms leaves time for the scripted Enter and Esc to take
    // effect; had either closed the wait, the call would have returned earlier.
    if (!host.OpenDialogOf(kGuestWaitDialog) || started || host.NowMs() < 4000) return;
    const std::vector<uint8_t> ids = Players(hp);
    if (ids.size() < 2) return;
    const uint8_t guest = ids[0] == hostId ? ids[1] : ids[0];
    const uint8_t list[4] = {hostId, guest, 0, 0};
    const std::vector<uint8_t> m = MakeStartMessage(1, list);
    ASSERT_EQ(hp->SendPlayerMessage(hostId, guest, m.data(), m.size()), kOk);
    started = true;
  };
  EXPECT_EQ(JoinLinkGame(link), 1);
  onPass = {};
  EXPECT_TRUE(started);
  EXPECT_GE(host.NowMs(), 4000) << "Enter and Esc left the wait open";
  EXPECT_TRUE(link.IsLinkConnected());
  EXPECT_FALSE(link.IsLinkMaster());
  EXPECT_EQ(link.MasterId(), hostId);
  EXPECT_EQ(link.LinkPlayerCount(), 2);
  // The message lists the host first, yet in the guest's own link the host stands at index 1.
  EXPECT_EQ(link.PlayerIds()[1], hostId);
}

TEST_F(Machines, AGuestWhoseHostVanishesBeforeTheStartStopsWaiting) {
  NetPlay* hp = Make("host");
  NetPlay* gp = Make("guest");
  Host(hp, "Room");
  GameLink& link = NewLink();
  link.AttachService(gp);
  link.ResetForStart();
  int64_t cutAt = -1;
  onPass = [&] {
    if (RecordedDialog* d = host.OpenDialogOf(kJoinGameDialog)) {
      const int row = RowOf(*d, kDialogSessionList, "Room");
      // OK is queued only while no event is pending, so passes that run before the dialog handles
      // it do not pile up more presses.
      if (row >= 0 && d->events.empty()) d->events.push_back({DialogEventKind::Button, kDialogOk});
      return;
    }
    if (host.OpenDialogOf(kGuestWaitDialog) && cutAt < 0 && Players(hp).size() == 2 && host.NowMs() > 2000) {
      // The name is the node name given to Make. A cut network carries no leaving notice, so the
      // guest has nothing but silence to judge by.
      net.SetCut("host", true);
      cutAt = host.NowMs();
    }
  };
  EXPECT_EQ(JoinLinkGame(link), 0);
  onPass = {};
  // A value of -1 means the cut never happened; without this check a join that failed early for
  // another reason could pass for a lost link.
  ASSERT_GE(cutAt, 0);
  EXPECT_TRUE(Shown(kStrLinkLost));
  EXPECT_LE(host.NowMs() - cutAt, 31000) << "within the silence limit";
  EXPECT_FALSE(gp->Snapshot().sessionOpen);
}

// A host that sends its start and then leaves the session (its leaving
// notice) before the guest has seen every listed player: the guest shows
// the lost link at once instead of waiting out the silence limit.
TEST_F(Machines, AGuestWhoseHostLeavesAfterItsStartShowsTheLostLinkAtOnce) {
  NetPlay* hp = Make("host");
  NetPlay* gp = Make("guest");
  const uint8_t hostId = Host(hp, "Room");
  GameLink& link = NewLink();
  link.AttachService(gp);
  link.ResetForStart();
  int64_t leftAt = -1;
  onPass = [&] {
    if (RecordedDialog* d = host.OpenDialogOf(kJoinGameDialog)) {
      const int row = RowOf(*d, kDialogSessionList, "Room");
      if (row >= 0 && d->events.empty()) d->events.push_back({DialogEventKind::Button, kDialogOk});
      return;
    }
    if (!host.OpenDialogOf(kGuestWaitDialog) || leftAt >= 0 || host.NowMs() < 2000) return;
    const std::vector<uint8_t> ids = Players(hp);
    if (ids.size() < 2) return;
    const uint8_t guest = ids[0] == hostId ? ids[1] : ids[0];
    // A third player that never comes keeps the guest waiting for it.
    const uint8_t list[4] = {hostId, guest, 4, 0};
    const std::vector<uint8_t> m = MakeStartMessage(1, list);
    ASSERT_EQ(hp->SendPlayerMessage(hostId, guest, m.data(), m.size()), kOk);
    // The start has to be sent before the player is destroyed, so that the guest is already
    // waiting for the listed players when the leaving notice comes.
    ASSERT_EQ(hp->DestroyPlayer(hostId), kOk);
    leftAt = host.NowMs();
  };
  EXPECT_EQ(JoinLinkGame(link), 0);
  onPass = {};
  ASSERT_GE(leftAt, 0);
  EXPECT_TRUE(Shown(kStrLinkLost));
  // Far below the 31 s allowed in the test of a vanished host, so a guest that merely waited for
  // silence would fail here.
  EXPECT_LE(host.NowMs() - leftAt, 5000) << "not the silence limit";
  EXPECT_FALSE(link.IsLinkConnected());
}

// ---- the opening handshake ----

// The partner's side of the handshake as a script on its own link: digit
// steps, its claim, its identity, its player record.
class ScriptedPeer {
 public:
  ScriptedPeer(GameLink& link, int claim, const uint8_t identity[kCorpsIdentitySize], bool silent = false)
      : link_(link), claim_(claim), silent_(silent) {
    std::memcpy(identity_, identity, kCorpsIdentitySize);
  }
  // One move of the peer, made once per host pass. It never blocks: it reads what has arrived,
  // answers it and leaves the rest to the next pass. The order is an opening 0, the digit steps,
  // then claim and identity.
  void Step() {
    // The silent peer still takes bytes off its link but answers nothing and records nothing.
    if (silent_) {
      size_t n = 64;
      uint8_t sink[64];
      link_.LinkRead(sink, n);
      return;
    }
    if (!started_) {
      Put('0');
      started_ = true;
    }
    uint8_t buf[256];
    size_t n = sizeof buf;
    link_.LinkRead(buf, n);
    for (size_t i = 0; i < n; ++i) {
      received.push_back(buf[i]);
      // Only the expected digit moves the peer on; other bytes are recorded and passed over. At
      // step 0 a received '0' is answered with '0' and '1' and the step becomes 1; a received '8'
      // is answered with '8' and '9' and leads to step 9, where the claim goes out.
      if (step_ < 9 && buf[i] == '0' + step_) {
        Put(static_cast<uint8_t>('0' + step_));
        Put(static_cast<uint8_t>('0' + step_ + 1));
        ++step_;
      }
    }
    if (step_ == 9 && !claimed_) {
      // The claim is four bytes: '0', 0xFE and the two characters of the transfer code. For the
      // master's own claim the exchange test looks for '0', 0xFE, '1', 'Q'.
      for (uint8_t b : {uint8_t('0'), uint8_t(0xFE), uint8_t(kTransferCodeTable[claim_][0]),
                        uint8_t(kTransferCodeTable[claim_][1])})
        Put(b);
      uint8_t block[kCorpsIdentitySize + 2];
      std::memcpy(block, identity_, kCorpsIdentitySize);
      // The check follows the identity low byte first, the same order as the data blocks of the
      // link use: a sum of 0xFE02 would go out as 02, FE.
      const uint16_t sum = BlockCheck(identity_, kCorpsIdentitySize);
      block[kCorpsIdentitySize] = static_cast<uint8_t>(sum);
      block[kCorpsIdentitySize + 1] = static_cast<uint8_t>(sum >> 8);
      link_.LinkWrite(block, sizeof block);
      claimed_ = true;
      // Just the guest's side sends its record unasked. The identity holds 16 bytes of corps name
      // followed by 6 of stamp, and the record takes them from those offsets.
      if (!link_.IsLinkMaster()) {
        LinkPlayerRecord r{};
        std::memcpy(r.corpsName, identity_, 16);
        std::memcpy(r.corpsStamp, identity_ + 16, 6);
        r.playerId = link_.OwnId();
        link_.SendPlayerRecord(reinterpret_cast<const uint8_t*>(&r));
      }
    }
  }
  std::vector<uint8_t> received;

 private:
  void Put(uint8_t b) { link_.LinkWrite(&b, 1); }
  GameLink& link_;
  int claim_;
  bool silent_;
  uint8_t identity_[kCorpsIdentitySize];
  bool started_ = false, claimed_ = false;
  int step_ = 0;
};

// Hands player records that arrive as link messages to the handshake's table. It keeps a
// reference, so the handshake must outlive it, and the link must let go of it before it is
// destroyed.
class StoresRecords final : public LinkGameSide {
 public:
  explicit StoresRecords(PeerHandshake& h) : h_(h) {}
  void OnPlayerRecord(int, const LinkMessage& m) override {
    // The body is stored as a whole record, so one of a different length is dropped instead of
    // being read past its end.
    if (m.bodyLength == sizeof(LinkPlayerRecord)) StorePlayerRecord(h_, m.body);
  }

 private:
  PeerHandshake& h_;
};

// Builds two joined services and links without dialogs, so the handshake starts from a known
// connected state. Either link can play the side under test while the other carries the scripted
// peer.
class Handshake : public Machines {
 protected:
  void SetUp() override {
    Machines::SetUp();
    NetPlay* hp = Make("host");
    NetPlay* gp = Make("guest");
    hostId = Host(hp, "Room");
    for (int i = 0; i < 100 && guestId == 0; ++i) {
      host.clock().AdvanceMs(100);
      Turns();
      guestId = TryJoin(gp, "Room");
    }
    ASSERT_NE(guestId, 0);
    master = &NewLink();
    partner = &NewLink();
    Connect(*master, hp, true, hostId, guestId);
    Connect(*partner, gp, false, guestId, hostId);
    // The names are padded with spaces to exactly 16 bytes and copied without a terminator, so
    // they have to be compared by length.
    std::memcpy(corps.corpsName, "OWN CORPS       ", 16);
    const uint8_t stamp[6] = {26, 12, 24, 17, 0, 0};
    std::memcpy(corps.creationStamp, stamp, 6);
    std::memcpy(peerIdentity, "PEER CORPS      ", 16);
    const uint8_t peerStamp[6] = {26, 11, 3, 9, 30, 0};
    std::memcpy(peerIdentity + 16, peerStamp, 6);
  }
  // Sets up directly what the dialogs would otherwise leave behind: the role, the ids and the
  // player order. Each link lists itself first, so index 1 is the other player on both sides. Only
  // the master then selects a partner.
  static void Connect(GameLink& l, NetPlay* p, bool isMaster, uint8_t own, uint8_t other) {
    l.AttachService(p);
    l.ResetForStart();
    l.SetMaster(isMaster);
    l.SetOwnId(own);
    if (!isMaster) l.SetMasterId(other);
    const uint8_t ids[2] = {own, other};
    l.SetPlayerOrder(ids, 2);
    l.MarkConnected();
    if (isMaster) l.SelectFirstOpenPartner();
  }
  // Runs this side's handshake in mode against the scripted peer.
  int Run(GameLink& self, GameLink& peerLink, int mode, int peerClaim, bool silent = false, int settlePasses = 0) {
    h.link = &self;
    h.settings = &settings;
    h.localRecordNumber = &localRecord;
    h.setupProgressFlags = &flags;
    h.corps = &corps;
    h.players = &table;
    h.receivedRecords = &received;
    StoresRecords side(h);
    self.SetGameSide(&side);
    ScriptedPeer peer(peerLink, peerClaim, peerIdentity, silent);
    onPass = [&] { peer.Step(); };
    const int r = ConnectToPeer(h, mode);
    onPass = {};
    // What this side sent last may still be on its way to the peer.
    for (int i = 0; i < settlePasses; ++i) {
      host.clock().AdvanceMs(10);
      Turns();
      peer.Step();
    }
    // The game side is a local, so the link has to drop it before this function returns.
    self.SetGameSide(nullptr);
    peerBytes = peer.received;
    return r;
  }

  uint8_t hostId = 0, guestId = 0;
  GameLink* master = nullptr;
  GameLink* partner = nullptr;
  GameSettings settings{};
  uint8_t localRecord = 1;
  uint8_t flags = 1;
  UserCorpsHeader corps{};
  LinkPlayerTable table{};
  int received = 0;
  PeerHandshake h;
  uint8_t peerIdentity[kCorpsIdentitySize] = {};
  std::vector<uint8_t> peerBytes;
};

TEST_F(Handshake, TheMasterAndItsPartnerExchangeIdentitiesAndRecords) {
  // Twenty settling passes of 10 ms let the last bytes of the master reach the peer before they
  // are examined.
  ASSERT_EQ(Run(*master, *partner, 1, kCodeClaimPlayer2, false, 20), 0) << h.lastMessage;
  EXPECT_EQ(h.lastMessage, 0);
  EXPECT_EQ(settings.linkMode, 1);
  EXPECT_EQ(localRecord, 1);
  // The flags went in as 1, so 3 means that the bit of value 2 was added and the first one kept.
  EXPECT_EQ(flags, 3);
  EXPECT_EQ(std::memcmp(settings.partnerCorpsName, peerIdentity, 16), 0);
  EXPECT_EQ(std::memcmp(settings.partnerCorpsStamp, peerIdentity + 16, 6), 0);
  // The partner's record first, the master's own after it.
  EXPECT_EQ(received, 1);
  EXPECT_EQ(std::memcmp(table.player[0].corpsName, peerIdentity, 16), 0);
  EXPECT_EQ(table.player[0].playerId, guestId);
  EXPECT_EQ(std::memcmp(table.player[1].corpsName, corps.corpsName, 16), 0);
  EXPECT_EQ(table.player[1].playerId, hostId);
  // What the partner got: the digits, the claim 1Q, the identity block.
  const std::vector<uint8_t> claim = {'0', 0xFE, '1', 'Q'};
  const auto at = std::search(peerBytes.begin(), peerBytes.end(), claim.begin(), claim.end());
  ASSERT_NE(at, peerBytes.end());
  // Checks that a whole identity and its two check bytes follow the four claim bytes before
  // anything there is read.
  ASSERT_GE(peerBytes.end() - (at + 4), kCorpsIdentitySize + 2);
  EXPECT_EQ(std::memcmp(&*(at + 4), corps.corpsName, 16), 0);
  const uint16_t sum = BlockCheck(&*(at + 4), kCorpsIdentitySize);
  EXPECT_EQ(*(at + 4 + kCorpsIdentitySize), static_cast<uint8_t>(sum));
}

TEST_F(Handshake, TheGuestTakesRecordTwoAndSendsItsRecord) {
  ASSERT_EQ(Run(*partner, *master, 2, kCodeClaimPlayer1), 0) << h.lastMessage;
  EXPECT_EQ(settings.linkMode, 2);
  EXPECT_EQ(localRecord, 2);
  EXPECT_EQ(std::memcmp(settings.partnerCorpsName, peerIdentity, 16), 0);
  // The master's side received the guest's record (code 139).
  PeerHandshake other;
  LinkPlayerTable otherTable{};
  int otherReceived = 0;
  other.players = &otherTable;
  other.receivedRecords = &otherReceived;
  StoresRecords side(other);
  master->SetGameSide(&side);
  // Run gave a game side to the guest's link alone. The master's link now has one too, and up to
  // 20 pumps, 50 ms apart, hand over the record the guest sent.
  for (int i = 0; i < 20 && otherReceived == 0; ++i) {
    host.clock().AdvanceMs(50);
    Turns();
    master->PumpLinkMessages();
  }
  master->SetGameSide(nullptr);
  ASSERT_EQ(otherReceived, 1);
  EXPECT_EQ(std::memcmp(otherTable.player[0].corpsName, corps.corpsName, 16), 0);
  EXPECT_EQ(otherTable.player[0].playerId, guestId);
}

TEST_F(Handshake, EqualClaimsEndTheHandshakeWithTheirMessage) {
  struct Case {
    int mode;
    int peerClaim;
    int message;
  } cases[] = {{1, kCodeClaimPlayer1, kStrAlsoPlayer1}, {2, kCodeClaimPlayer2, kStrAlsoPlayer2}};
  for (const Case& c : cases) {
    // The refused runs must leave linkMode at 0, and each case starts from cleared settings so
    // that this check stands by itself.
    settings = GameSettings{};
    GameLink& self = c.mode == 1 ? *master : *partner;
    GameLink& peer = c.mode == 1 ? *partner : *master;
    EXPECT_EQ(Run(self, peer, c.mode, c.peerClaim), -1) << c.mode;
    EXPECT_EQ(h.lastMessage, c.message) << c.mode;
    EXPECT_EQ(settings.linkMode, 0) << c.mode;
    EXPECT_EQ(flags, 1) << c.mode;
  }
}

TEST_F(Handshake, ASilentPartnerEndsTheFirstStepAfterAThousandPollsOfAHundredMilliseconds) {
  const int64_t start = host.NowMs();
  EXPECT_EQ(Run(*master, *partner, 1, kCodeClaimPlayer2, true), -1);
  EXPECT_EQ(h.lastMessage, kStrNoAnswer);
  const int64_t waited = host.NowMs() - start;
  // A thousand polls of 100 ms make 100000 ms; the upper bound leaves up to 4 s more.
  EXPECT_GE(waited, 100000);
  EXPECT_LT(waited, 104000);  // the message box's own time on top
}

TEST_F(Handshake, EscOrARightClickAbortsTheDigitSteps) {
  for (bool rightClick : {false, true}) {
    settings = GameSettings{};
    if (rightClick) {
      // The time is relative to the present because the first round has already moved the clock.
      // Two seconds lie far below the 100 s limit, so the peer's silence cannot be what ends the
      // run.
      host.AtMs(host.NowMs() + 2000).Click(1, 320, 200);
    } else {
      host.AtMs(host.NowMs() + 2000).Key(HostKey::Escape);
    }
    EXPECT_EQ(Run(*master, *partner, 1, kCodeClaimPlayer2, true), -1);
    EXPECT_EQ(h.lastMessage, kStrAborted) << rightClick;
  }
}

TEST_F(Handshake, EqualIdentitiesAreShownAndTheGameGoesOn) {
  // Name and stamp are both copied, so the whole identity is the same. The message is only a
  // notice: the run still returns 0 and sets the link mode.
  std::memcpy(peerIdentity, corps.corpsName, 16);
  std::memcpy(peerIdentity + 16, corps.creationStamp, 6);
  EXPECT_EQ(Run(*master, *partner, 1, kCodeClaimPlayer2), 0);
  EXPECT_EQ(h.lastMessage, kStrSameCorps);
  EXPECT_EQ(settings.linkMode, 1);
}

TEST_F(Handshake, ALinkModeAlreadySetOrAModeOutOfRangeRunsNothing) {
  // The two refusals are tried apart: first a valid mode while a link mode is set, then mode 5
  // with the link mode back at 0.
  settings.linkMode = 2;
  EXPECT_EQ(Run(*master, *partner, 1, kCodeClaimPlayer2), -1);
  settings.linkMode = 0;
  EXPECT_EQ(Run(*master, *partner, 5, kCodeClaimPlayer2), -1);
  EXPECT_TRUE(peerBytes.empty());
}

// ---- the application's one service ----

TEST_F(Machines, ANewServiceDetachesTheLinkFromTheOldOne) {
  GameLink& link = NewLink();
  NetPlayOwner owner(link);
  int made = 0;
  owner.SetMaker([&]() -> std::unique_ptr<NetPlay> {
    ++made;
    // The count goes up before the name is built, so the two services get the node names n1 and n2
    // on the shared network.
    return std::make_unique<NetPlay>(Env("n" + std::to_string(made)));
  }, false);
  ASSERT_EQ(owner.CreateNetPlay(), 1);
  link.AttachService(owner.GetNetPlay());
  ASSERT_EQ(owner.CreateNetPlay(), 1);
  EXPECT_EQ(link.Service(), nullptr) << "never a pointer to the destroyed service";
  // A maker that yields nothing still costs the old service: the creation reports 0, the owner
  // holds null and the link is detached as well.
  owner.SetMaker([] { return std::unique_ptr<NetPlay>(); }, false);
  link.AttachService(owner.GetNetPlay());
  EXPECT_EQ(owner.CreateNetPlay(), 0);
  EXPECT_EQ(link.Service(), nullptr);
  EXPECT_EQ(owner.GetNetPlay(), nullptr);
}


// ---- the game-mode choice ----


struct ModeCase {
  const char* name;
  uint8_t flags;      // set-up progress
  uint8_t linkMode;   // before
  bool shift;         // held when the refusal closes
  int popupAnswer;    // -1 dismissed
  int result;
  uint8_t linkModeAfter;
  bool popupShown;
};
// GoogleTest finds this by argument lookup and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

// The rows follow the order of the checks. No corps or a running link refuses before the popup
// appears, unless Shift is held, which clears link mode 1 to 0 and lets the popup come. After that
// the answer decides: 33000 gives 0, while a dismissal or 33001 without a provider gives -1.
const ModeCase kModeCases[] = {
    {"no corps yet", 0, 0, false, 33000, -1, 0, false},
    {"dismissed", 1, 0, false, -1, -1, 0, true},
    {"standard game", 1, 0, false, 33000, 0, 0, true},
    {"link running", 1, 1, false, 33000, -1, 1, false},
    {"link running, Shift held", 1, 1, true, 33000, 0, 0, true},
    {"network game without a provider", 1, 0, false, 33001, -1, 0, true},
};

class GameModeChoice : public Machines, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(GameModeChoice, PopupAndRefusal) {
  const ModeCase& m = GetParam();
  Shell().networkAvailable = 1;
  TableBinding& b = GameTables();
  SetupContext c;
  c.world = b.world;
  c.files = &b.files;
  c.Flags() = m.flags;
  // The settings belong to the tables from GameTables and not to the fixture, so every case writes
  // its starting link mode.
  b.settings()->linkMode = m.linkMode;
  GameLink& link = NewLink();
  NetPlayOwner owner(link);
  owner.SetMaker([this] { return std::make_unique<NetPlay>(Env("here", false)); }, false);
  NetworkGameMode mode(link, owner);
  if (m.shift) host.Now().Hold(PhysicalKey::Shift, true);
  // Queued for every row, even where no popup is expected; the number of recorded popups tells
  // whether it was asked for.
  host.QueuePopupAnswer(m.popupAnswer);
  EXPECT_EQ(mode.ChooseGameMode(c), m.result);
  EXPECT_EQ(b.settings()->linkMode, m.linkModeAfter);
  EXPECT_EQ(host.popupMenus.size(), m.popupShown ? 1u : 0u);
  if (m.popupShown) {
    EXPECT_EQ(host.popupMenus[0], kGameModePopup);
  }
  EXPECT_TRUE(host.dialogs.empty()) << "no dialog without a connection";
  EXPECT_EQ(link.Service(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, GameModeChoice, ::testing::ValuesIn(kModeCases));

}  // namespace
}  // namespace dz::link
