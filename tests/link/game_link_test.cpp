#include "link/session/game_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "link/front/link_session.h"
#include "records/game_settings.h"
#include "records/shared_block.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"
#include "shell/wait_scope.h"
#include "two_links.h"

namespace dz::link::test {
namespace {

using GameLinkTest = TwoLinks;

// The messages the guest's service holds, without handing them to the
// partner's link.
std::vector<std::vector<uint8_t>> GuestQueue(NetPlay& guest) {
  std::vector<std::vector<uint8_t>> v;
  Drain(guest, v);
  return v;
}

TEST_F(GameLinkTest, StreamBytesArriveInOrderWhateverTheWrites) {
  struct Case {
    const char* name;
    std::vector<size_t> writes;
  };
  std::vector<size_t> small;
  for (int i = 0; i < 300; ++i) small.push_back(1 + i % 7);
  const Case cases[] = {{"one byte", {1}}, {"a full write", {1024}}, {"many small writes", small},
                        {"mixed", {1024, 1, 1023, 2, 512}}};
  // Both sides take their messages while the other writes.
  eachPass = [this] {
    partner.PumpLinkMessages();
    master.PumpLinkMessages();
  };
  unsigned n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> sent;
    for (size_t w : c.writes) {
      const std::vector<uint8_t> bytes = Pattern(w, n++);
      ASSERT_EQ(master.LinkWrite(bytes.data(), bytes.size()), 1);
      sent.insert(sent.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(ReadAll(partner, sent.size()), sent);
    size_t left = 99;
    EXPECT_EQ(partner.LinkAvailable(&left), 1);
    EXPECT_EQ(left, 0u);
  }
  // And the other way.
  const std::vector<uint8_t> back = Pattern(700, 9);
  ASSERT_EQ(partner.LinkWrite(back.data(), back.size()), 1);
  EXPECT_EQ(ReadAll(master, back.size()), back);
}

TEST_F(GameLinkTest, AWriteIsOneMessageOfAtMost1025Bytes) {
  const std::vector<uint8_t> full = Pattern(1024, 1);
  ASSERT_EQ(master.LinkWrite(full.data(), full.size()), 1);
  std::vector<uint8_t> over(1025, 7);
  EXPECT_EQ(master.LinkWrite(over.data(), over.size()), 0);
  Step(200);
  const auto q = GuestQueue(*formed.guest);
  ASSERT_EQ(q.size(), 1u);
  ASSERT_EQ(q[0].size(), 1025u);
  EXPECT_EQ(q[0][0], kCodeStream);
  EXPECT_TRUE(std::equal(full.begin(), full.end(), q[0].begin() + 1));
}

TEST_F(GameLinkTest, ReadsDeliverWhatHasArrivedAndNeverWait) {
  uint8_t buf[16] = {};
  size_t n = 5;
  const int64_t before = host.NowMs();
  EXPECT_EQ(partner.LinkRead(buf, n), 0);  // nothing queued
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(host.NowMs(), before);

  const std::vector<uint8_t> ten = Pattern(10, 3);
  ASSERT_EQ(master.LinkWrite(ten.data(), ten.size()), 1);
  Step(200);
  size_t avail = 0;
  EXPECT_EQ(partner.LinkAvailable(&avail), 1);
  EXPECT_EQ(avail, 10u);
  n = 3;
  EXPECT_EQ(partner.LinkRead(buf, n), 1);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(partner.LinkAvailable(&avail), 1);
  EXPECT_EQ(avail, 7u);  // left buffered
  n = 5;
  EXPECT_EQ(partner.LinkRead(buf + 3, n), 1);
  n = 5;  // two buffered, five asked
  EXPECT_EQ(partner.LinkRead(buf + 8, n), 1);
  EXPECT_EQ(n, 2u);
  EXPECT_TRUE(std::equal(ten.begin(), ten.end(), buf));
}

class GameLinkSmallSlot : public TwoLinks {
 protected:
  GameLinkSmallSlot() : TwoLinks(4) {}
};

// A partner that reads late holds the stream back instead of losing it: its
// slot keeps four messages, the service's queue holds the rest and the
// master's writes wait for room.
TEST_F(GameLinkSmallSlot, AFullSlotHoldsTheStreamBackWithoutLoss) {
  eachPass = [this] { partner.PumpLinkMessages(); };
  std::vector<uint8_t> sent;
  for (unsigned i = 0; i < 30; ++i) {
    const uint8_t b = static_cast<uint8_t>(i * 37 + 1);
    ASSERT_EQ(master.LinkWrite(&b, 1), 1);
    sent.push_back(b);
  }
  for (int i = 0; i < 100; ++i) {
    Step(20);
    partner.PumpLinkMessages();
  }
  EXPECT_GT(formed.guest->Snapshot().receiveQueued, 0u);  // held on the service's queue
  eachPass = nullptr;
  EXPECT_EQ(ReadAll(partner, sent.size()), sent);
  EXPECT_TRUE(partner.IsLinkConnected());
}

// Unit blocks (137) sent between stream writes keep their place while the
// stream is held back: each comes into force once the bytes before it are
// read, never earlier.
TEST_F(GameLinkSmallSlot, UnitBlocksKeepTheirPlaceInAHeldStream) {
  struct Side final : LinkGameSide {
    size_t read = 0;
    std::vector<std::pair<int, size_t>> applied;  // army, bytes read by then
    void OnArmyUnits(int, const LinkMessage& m) override { applied.emplace_back(m.army, read); }
  } side;
  partner.SetGameSide(&side);
  eachPass = [this] { partner.PumpLinkMessages(); };
  const uint8_t units[kArmyUnitBytes] = {};
  for (int army = 1; army <= 3; ++army) {
    for (int i = 0; i < 5; ++i) {
      const uint8_t b = static_cast<uint8_t>(army * 10 + i);
      ASSERT_EQ(master.LinkWrite(&b, 1), 1);
    }
    ASSERT_EQ(master.SendArmyUnits(static_cast<uint8_t>(army), units), 1);
  }
  for (int i = 0; i < 100; ++i) {
    Step(20);
    partner.PumpLinkMessages();
  }
  EXPECT_GT(formed.guest->Snapshot().receiveQueued, 0u);  // held on the service's queue
  EXPECT_TRUE(side.applied.empty());
  eachPass = nullptr;
  for (; side.read < 15; ++side.read) ASSERT_EQ(ReadAll(partner, 1).size(), 1u);
  size_t waiting = 9;
  EXPECT_EQ(partner.LinkAvailable(&waiting), 1);  // asks past the last block
  EXPECT_EQ(waiting, 0u);
  EXPECT_EQ(side.applied, (std::vector<std::pair<int, size_t>>{{1, 5}, {2, 10}, {3, 15}}));
  partner.SetGameSide(nullptr);
}

TEST_F(GameLinkTest, APartnerGoneMarksTheLinkLostAndClosesIt) {
  const int64_t cutAt = host.NowMs();
  rig.Net().SetCut("host", true);
  uint8_t b = 0;
  size_t n = 1;
  int tries = 0;
  while (partner.Service() && tries++ < 5000) {
    Step(10);
    n = 1;
    EXPECT_EQ(partner.LinkRead(&b, n), 0);
  }
  EXPECT_TRUE(partner.IsLinkLost());
  EXPECT_FALSE(partner.IsLinkConnected());
  EXPECT_EQ(partner.Service(), nullptr);
  EXPECT_GE(host.NowMs() - cutAt, 27000);  // the service's silence limit
  n = 1;
  EXPECT_EQ(partner.LinkRead(&b, n), 0);
  partner.ClearLinkLost();
  EXPECT_FALSE(partner.IsLinkLost());
}

// A partner that leaves the session is found by the presence check of the
// stream's reads: the link is lost and closed and the call gives 0.
struct LeftCall {
  const char* name;
  int (*call)(GameLink&);
};
const LeftCall kLeftCalls[] = {
    {"available", [](GameLink& l) { return l.LinkAvailable(nullptr); }},
    {"read",
     [](GameLink& l) {
       uint8_t b;
       size_t n = 1;
       return l.LinkRead(&b, n);
     }},
};

class PartnerLeft : public TwoLinks, public ::testing::WithParamInterface<LeftCall> {};

TEST_P(PartnerLeft, IsFoundByTheCall) {
  ASSERT_EQ(formed.guest->DestroyPlayer(formed.guestId), kOk);
  Step(200);
  master.PumpLinkMessages();  // the notice: the player is flagged gone
  EXPECT_TRUE(master.IsLinkConnected());
  EXPECT_EQ(GetParam().call(master), 0);
  EXPECT_TRUE(master.IsLinkLost());
  EXPECT_EQ(master.Service(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Calls, PartnerLeft, ::testing::ValuesIn(kLeftCalls),
                         [](const auto& info) { return std::string(info.param.name); });

class RecordingSide : public LinkGameSide {
 public:
  bool OwnCorpsIdentity(uint8_t out[kCorpsIdentityBytes]) override {
    std::memcpy(out, own, sizeof own);
    return true;
  }
  void ShowMessage(int id) override { shown.push_back(id); }
  void OnFullState(int, const LinkMessage&) override { ++fullStates; }
  void OnDefeatNotice(int, const LinkMessage&) override { ++defeats; }
  void OnArmyUnits(int, const LinkMessage& m) override { armies.push_back(m.army); }
  uint8_t own[kCorpsIdentityBytes] = {'A', 'L', 'P', 'H', 'A', 0};
  std::vector<int> shown;
  std::vector<int> armies;
  int fullStates = 0, defeats = 0;
};

TEST_F(GameLinkTest, ACorpsIdentityIsStoredAndTheOwnOneIsTold) {
  RecordingSide side;
  partner.SetGameSide(&side);
  uint8_t other[kCorpsIdentityBytes] = {'B', 'E', 'T', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 26, 12, 24, 9, 30, 0};
  ASSERT_EQ(master.SendCorpsIdentity(other), 1);
  Step(200);
  partner.PumpLinkMessages();
  EXPECT_EQ(std::memcmp(GameTableStorage().settings(), other, sizeof other), 0);
  EXPECT_TRUE(side.shown.empty());

  ASSERT_EQ(master.SendCorpsIdentity(side.own), 1);
  Step(200);
  partner.PumpLinkMessages();
  EXPECT_EQ(std::memcmp(GameTableStorage().settings(), side.own, sizeof side.own), 0);
  EXPECT_EQ(side.shown, std::vector<int>{11076});
  partner.SetGameSide(nullptr);
}

TEST_F(GameLinkTest, SpeedAndBusyStateReachTheShell) {
  EnableWaitDisplay();
  master.SendGameSpeed(25);
  Step(200);
  partner.PumpLinkMessages();
  EXPECT_EQ(GetGameSpeed(), 10);
  master.SendGameSpeed(-3);  // travels as a large u32
  Step(200);
  partner.PumpLinkMessages();
  EXPECT_EQ(GetGameSpeed(), 10);
  master.SendGameSpeed(0);
  Step(200);
  partner.PumpLinkMessages();
  EXPECT_EQ(GetGameSpeed(), 1);

  // The remote busy bit counts for the sender's slot, whatever partner is
  // selected at the time.
  partner.SelectLinkPartner(-1);
  master.SendBusyState(1);
  Step(200);
  partner.PumpLinkMessages();
  EXPECT_TRUE(IsAnyoneBusy());
  EXPECT_EQ(Shell().remoteBusyBits, 1u << 1);
  master.SendBusyState(0);
  Step(200);
  partner.PumpLinkMessages();
  EXPECT_FALSE(IsAnyoneBusy());
  DisableWaitDisplay();
}

// The sends the pump makes never wait: with the service's queue full they
// are kept, the newest value each, and go out once there is room, behind
// what was queued before.
TEST_F(GameLinkTest, QueueOnlySendsKeepTheNewestValueUntilThereIsRoom) {
  EnableWaitDisplay();
  SetGameSpeed(5);
  rig.Pause(formed.guest, true);  // its turns stop: the send queue fills
  std::vector<uint8_t> queued;
  for (uint8_t i = 1;; ++i) {
    const uint8_t m[2] = {kCodeStream, i};
    if (formed.guest->SendPlayerMessage(formed.guestId, formed.hostId, m, 2) != kOk) break;
    queued.push_back(i);
  }
  const int64_t before = host.NowMs();
  partner.SendBusyState(1);
  partner.SendBusyState(0);
  partner.SendBusyState(1);
  partner.SendGameSpeed(8);
  partner.SendGameSpeed(3);
  EXPECT_EQ(host.NowMs(), before);  // nothing waited
  EXPECT_EQ(partner.MsUntilDue(host.clock().TickCount()), kLinkRetryMs);
  rig.Pause(formed.guest, false);
  for (int i = 0; i < 200 && partner.MsUntilDue(host.clock().TickCount()) >= 0; ++i) {
    Step(20);
    partner.PumpLinkMessages();
    master.PumpLinkMessages();
  }
  EXPECT_EQ(partner.MsUntilDue(host.clock().TickCount()), -1);
  EXPECT_EQ(ReadAll(master, queued.size()), queued);
  Step(500);
  master.PumpLinkMessages();
  EXPECT_EQ(GetGameSpeed(), 3);
  EXPECT_TRUE(IsAnyoneBusy());
  DisableWaitDisplay();
}

TEST_F(GameLinkTest, HeartbeatsGoOnceEvery2000Ms) {
  master.AddHeartbeatSlot();  // one at once
  master.SendHeartbeats();    // the first round
  Step(1000);
  master.SendHeartbeats();
  Step(1000);
  master.SendHeartbeats();  // 2000 ms: not yet
  Step(1);
  master.SendHeartbeats();  // past 2000 ms
  Step(200);
  int beats = 0;
  for (const auto& m : GuestQueue(*formed.guest)) beats += m == std::vector<uint8_t>{kCodeHeartbeat};
  EXPECT_EQ(beats, 3);
  EXPECT_EQ(master.MsUntilDue(host.clock().TickCount()), 2001 - 200);
  // In play nobody sends them: once overdue they must not keep the pump
  // awake.
  master.RestHeartbeats(true);
  Step(3000);
  EXPECT_EQ(master.MsUntilDue(host.clock().TickCount()), -1);
  master.RestHeartbeats(false);
  EXPECT_EQ(master.MsUntilDue(host.clock().TickCount()), 0);

  EXPECT_FALSE(partner.LinkGotHeartbeat());
  master.SendHeartbeatTo(1);
  Step(200);
  partner.PumpLinkMessages();
  EXPECT_TRUE(partner.LinkGotHeartbeat());
  partner.ClearHeartbeat();
  EXPECT_FALSE(partner.LinkGotHeartbeat());
}

TEST_F(GameLinkTest, PartnersAreChosenOnTheMasterOnly) {
  EXPECT_EQ(partner.SelectLinkPartner(1), 0);
  EXPECT_EQ(partner.SelectLinkPartner(formed.hostId, true), 0);
  EXPECT_EQ(partner.SelectLinkPartner(-1), 1);
  EXPECT_EQ(partner.PartnerSlot(), 1);  // the master stays its peer
  EXPECT_EQ(partner.SelectNextOpenPartner(), 0);

  EXPECT_EQ(master.SelectLinkPartner(0), 0);  // its own slot
  EXPECT_EQ(master.SelectLinkPartner(-1), 1);
  EXPECT_EQ(master.PartnerSlot(), -1);
  EXPECT_EQ(master.SelectFirstOpenPartner(), 1);
  EXPECT_EQ(master.PartnerSlot(), 1);
  EXPECT_EQ(master.SelectNextOpenPartner(), 0);
  EXPECT_EQ(master.SelectLinkPartner(formed.guestId, true), 1);

  EXPECT_EQ(master.CountPresentPlayers(), 2);
  EXPECT_EQ(master.ComputeOwnRank(), formed.hostId < formed.guestId ? 1 : 2);
  EXPECT_EQ(master.CheckPartnerPresent(), 1);
}

TEST_F(GameLinkTest, ReadyFlagsGatherOnEverySide) {
  EXPECT_FALSE(master.AllPlayersReady());
  ASSERT_EQ(partner.SendReady(), 1);
  EXPECT_TRUE(partner.SlotReady(0));
  Step(200);
  master.PumpLinkMessages();
  EXPECT_TRUE(master.AllPlayersReady());
  master.ClearReady();
  EXPECT_FALSE(master.AllPlayersReady());
}

// What a hostile partner could try on the master: each message is refused
// and leaves the link's and the game's state as it was.
TEST_F(GameLinkTest, AHostileTableIsRefusedWithStateUnchanged) {
  RecordingSide side;
  master.SetGameSide(&side);
  auto bytes = [](std::initializer_list<uint8_t> head, size_t length) {
    std::vector<uint8_t> v(length, 0);
    std::copy_n(head.begin(), std::min(head.size(), length), v.begin());
    return v;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> message;
  };
  const uint8_t ids[4] = {formed.guestId, formed.hostId, 0, 0};
  std::vector<uint8_t> start = MakeStartMessage(1, ids);
  const Case cases[] = {
      {"short speed", bytes({kCodeGameSpeed, 3}, 4)},
      {"long speed", bytes({kCodeGameSpeed, 3}, 6)},
      {"short busy", bytes({kCodeBusy, 1}, 2)},
      {"long heartbeat", bytes({kCodeHeartbeat}, 2)},
      {"hand-over", bytes({kCodeHandOver}, kHandOverLength)},
      {"start from the partner", start},
      {"full state from a non-master", bytes({kCodeFullState}, kFullStateLength)},
      {"defeat from a non-master", bytes({kCodeDefeat, 1, 0, 0, 0, 2}, kDefeatLength)},
      {"stream over 1025 bytes", bytes({kCodeStream, 1, 2, 3}, 1026)},
      {"short identity", bytes({kCodeCorpsIdentity, 'A'}, 1024)},
      {"army 0 units", bytes({kCodeArmyUnits, 0}, kArmyUnitsLength)},
      {"army 5 units", bytes({kCodeArmyUnits, 5}, kArmyUnitsLength)},
      {"long ready", bytes({kCodeReady}, 3)},
      {"unknown code 2", bytes({2}, 5)},
      {"unknown code 132", bytes({132}, 1)},
      {"unknown code 200", bytes({200}, 9)},
      {"long peer gone", bytes({kCodePeerGone}, 2)},
      {"the service's connection-lost byte from the partner", bytes({kCodePeerGone}, 1)},
  };
  SetGameSpeed(4);
  uint8_t settings[48];
  std::memcpy(settings, GameTableStorage().settings(), sizeof settings);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(formed.guest->SendPlayerMessage(formed.guestId, formed.hostId, c.message.data(), c.message.size()),
              kOk);
    Step(200);
    EXPECT_TRUE(master.PumpLinkMessages());  // taken
    EXPECT_EQ(GetGameSpeed(), 4);
    EXPECT_FALSE(IsAnyoneBusy());
    EXPECT_FALSE(master.LinkGotHeartbeat());
    EXPECT_FALSE(master.FullStateReceived());
    EXPECT_FALSE(master.TakeStartMessage().has_value());
    EXPECT_FALSE(master.AllPlayersReady());
    EXPECT_TRUE(master.IsLinkConnected());
    EXPECT_FALSE(master.IsLinkLost());
    size_t avail = 9;
    EXPECT_EQ(master.LinkAvailable(&avail), 1);
    EXPECT_EQ(avail, 0u);
    EXPECT_EQ(std::memcmp(settings, GameTableStorage().settings(), sizeof settings), 0);
    EXPECT_TRUE(side.shown.empty());
    EXPECT_EQ(side.fullStates + side.defeats, 0);
    EXPECT_TRUE(side.armies.empty());
  }
  // The same pipe carries what is allowed.
  const uint8_t units[kArmyUnitBytes] = {};
  ASSERT_EQ(partner.SendArmyUnits(2, units), 1);
  ASSERT_EQ(partner.SendReady(), 1);
  Step(300);
  master.PumpLinkMessages();
  EXPECT_EQ(side.armies, std::vector<int>{2});
  EXPECT_TRUE(master.AllPlayersReady());
  master.SetGameSide(nullptr);
}

TEST_F(GameLinkTest, TheMastersStartMessageFullStateAndNoticesReachTheGuest) {
  RecordingSide side;
  partner.SetGameSide(&side);
  partner.SetMasterId(0);  // the start message names the master
  const uint8_t ids[4] = {formed.hostId, formed.guestId, 0, 0};
  const std::vector<uint8_t> start = MakeStartMessage(1, ids);
  ASSERT_EQ(master.SendToLinkSlot(1, start.data(), start.size()), 1);
  Step(200);
  partner.PumpLinkMessages();
  auto got = partner.TakeStartMessage();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->from, formed.hostId);
  EXPECT_EQ(got->value, 1u);
  EXPECT_EQ(std::memcmp(got->ids, ids, 4), 0);
  EXPECT_FALSE(partner.TakeStartMessage().has_value());

  partner.SetMasterId(formed.hostId);
  const uint8_t block[kFullStateBlockBytes] = {};
  ASSERT_EQ(master.SendFullState(block), 1);
  ASSERT_EQ(master.SendDefeatNotice(2, 1), 1);
  Step(400);
  partner.PumpLinkMessages();
  EXPECT_TRUE(partner.FullStateReceived());
  EXPECT_EQ(side.fullStates, 1);
  EXPECT_EQ(side.defeats, 1);
  partner.SetGameSide(nullptr);
}

TEST_F(GameLinkTest, TheInstalledSessionRunsFromThePumpAndTheLostLinkRestarts) {
  GameLinkSession session(partner, [] { return 2; });
  SetLinkSession(&session);
  SetLinkMode(2);
  EXPECT_TRUE(Link().IsLinkGame());
  EXPECT_TRUE(Link().PartnerSide());
  EXPECT_EQ(Link().LocalRecordNumber(), 2);
  EXPECT_EQ(Link().CurrentPartnerSlot(), 1);

  master.SendGameSpeed(7);
  Step(200);
  PumpMessages(1);  // the pump takes it
  EXPECT_EQ(GetGameSpeed(), 7);

  rig.Net().SetCut("host", true);
  LinkRestartGuard armed;
  bool restarted = false;
  int64_t before = 0;
  try {
    for (int i = 0; i < 5000; ++i) {
      Step(10);
      before = rig.Now();
      PumpMessages(1);
    }
  } catch (const LinkLostException&) {
    restarted = true;
  }
  EXPECT_TRUE(restarted);
  EXPECT_LT(rig.Now() - before, 100);  // closing did not wait for the queue
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.messageBoxes[0].text, LoadResStringUtf8(61206));
  EXPECT_EQ(LinkMode(), 0);
  EXPECT_FALSE(Link().IsConnected());
  EXPECT_FALSE(Link().IsLost());
  EXPECT_EQ(Link().LocalRecordNumber(), 1);
  SetLinkSession(nullptr);
}

// A link wait sleeps at most the short retry between tries, and until the
// kept sends' or the heartbeat's turn when it waits on events.
TEST_F(GameLinkTest, WaitsSleepUntilTheLinksNextTurn) {
  GameLinkSession session(master, nullptr);
  SetLinkSession(&session);
  master.AddHeartbeatSlot();
  master.SendHeartbeats();
  Step(1500);
  {
    WaitScope events;
    PumpMessages(1);  // a new scope's first pass looks at once
    host.blocks.clear();
    PumpMessages(1);
  }
  ASSERT_EQ(host.blocks.size(), 1u);
  EXPECT_GE(host.blocks[0], 490);
  EXPECT_LE(host.blocks[0], 501);
  host.blocks.clear();
  master.WaitPass();
  ASSERT_EQ(host.blocks.size(), 1u);
  EXPECT_LE(host.blocks[0], kLinkRetryMs);
  SetLinkSession(nullptr);
}

}  // namespace
}  // namespace dz::link::test
