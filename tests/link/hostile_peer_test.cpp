// Datagrams a hostile or broken peer could send: each is refused and the
// live tables of host and guest stay as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "link/link_rig.h"

namespace dz::link::test {
namespace {

NetAddress At(LinkRig& rig, const std::string& node) {
  return MakeAddress(rig.Net().NodeAddress(node), kFirstSocketNumber);
}

template <typename R>
std::vector<uint8_t> AsBytes(const R& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return std::vector<uint8_t>(p, p + sizeof r);
}

std::vector<uint8_t> Data(uint8_t type, uint16_t seq, uint16_t ack, uint8_t from, uint8_t to, size_t payload) {
  std::vector<uint8_t> b(sizeof(NetDataHeader) + payload, 0x66);
  NetDataHeader h;
  h.type = type;
  h.length = static_cast<uint16_t>(b.size());
  h.sequence = seq;
  h.acknowledged = ack;
  h.sender = from;
  h.receiver = to;
  StoreRecord(h, b.data());
  return b;
}

// The host's table as the host sends it (the host's player and the
// guest's).
PlayerTableDatagram HostTable(const Formed& s) {
  PlayerTableDatagram t{};
  SetHead(t, kPlayerTable);
  const NetPlay::View g = s.guest->Snapshot();
  for (uint8_t id : {s.hostId, s.guestId}) {
    PlayerEntryRecord& e = t.entries[id - 1];
    e.inUse = 1;
    e.guid = g.players[id - 1].guid;
    e.addressIsHost = id == s.hostId ? 1u : 0u;
    std::memcpy(e.name, id == s.hostId ? "HOST" : "GUEST", id == s.hostId ? 4 : 5);
  }
  return t;
}

struct Hostile {
  const char* what;
  // Makes the datagram and says where it comes from and goes to.
  std::function<void(LinkRig&, Formed&, NetAddress& from, NetAddress& to, std::vector<uint8_t>& bytes)> make;
};

TEST(HostilePeer, EveryDatagramIsRefusedWithTheTablesUnchanged) {
  const Hostile cases[] = {
      {"player table to the guest from a stranger",
       [](LinkRig& rig, Formed& s, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         PlayerTableDatagram t{};
         SetHead(t, kPlayerTable);
         t.entries[2].inUse = 1;
         t.entries[2].guid.bytes[0] = 0xEE;
         t.entries[2].address = At(rig, "stranger");
         (void)s;
         from = At(rig, "stranger");
         to = At(rig, "guest");
         b = AsBytes(t);
       }},
      {"data from a wrong address",
       [](LinkRig& rig, Formed& s, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         const uint16_t r = s.host->Snapshot().receiveSeq[s.guestId - 1][s.hostId - 1];
         from = At(rig, "stranger");
         to = At(rig, "host");
         b = Data(kDataLast, static_cast<uint16_t>(r + 1), 0, s.guestId, s.hostId, 4);
       }},
      {"data naming the receiver's own player as sender",
       [](LinkRig& rig, Formed& s, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         from = At(rig, "guest");
         to = At(rig, "host");
         b = Data(kDataLast, 1, 0, s.hostId, s.hostId, 4);
       }},
      {"data for a player of another machine",
       [](LinkRig& rig, Formed& s, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         from = At(rig, "guest");
         to = At(rig, "host");
         b = Data(kDataLast, 1, 0, s.guestId, s.guestId, 4);
       }},
      {"data with sender id 0",
       [](LinkRig& rig, Formed& s, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         from = At(rig, "guest");
         to = At(rig, "host");
         b = Data(kDataLast, 1, 0, 0, s.hostId, 4);
       }},
      {"data with receiver id 7",
       [](LinkRig& rig, Formed& s, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         from = At(rig, "guest");
         to = At(rig, "host");
         b = Data(kDataLast, 1, 0, s.guestId, 7, 4);
       }},
      {"oversize datagram of 600 bytes",
       [](LinkRig& rig, Formed& s, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         const uint16_t r = s.host->Snapshot().receiveSeq[s.guestId - 1][s.hostId - 1];
         from = At(rig, "guest");
         to = At(rig, "host");
         b = Data(kDataLast, static_cast<uint16_t>(r + 1), 0, s.guestId, s.hostId, 591);
       }},
      {"undersize data datagram",
       [](LinkRig& rig, Formed& s, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         from = At(rig, "guest");
         to = At(rig, "host");
         b = Data(kDataLast, 1, 0, s.guestId, s.hostId, 0);
         b.resize(5);
         b[1] = 5;
       }},
      {"length field beyond the datagram",
       [](LinkRig& rig, Formed& s, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         const uint16_t r = s.host->Snapshot().receiveSeq[s.guestId - 1][s.hostId - 1];
         from = At(rig, "guest");
         to = At(rig, "host");
         b = Data(kDataLast, static_cast<uint16_t>(r + 1), 0, s.guestId, s.hostId, 10);
         b[1] = 200;
       }},
      {"unknown type 9",
       [](LinkRig& rig, Formed&, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         from = At(rig, "guest");
         to = At(rig, "host");
         b = {9, 3, 0};
       }},
      {"create request from a stranger to a full host",
       [](LinkRig& rig, Formed&, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         CreateRequestDatagram q{};
         SetHead(q, kCreateRequest);
         q.guid.bytes[0] = 0x77;
         from = At(rig, "stranger");
         to = At(rig, "host");
         b = AsBytes(q);
       }},
  };
  for (const Hostile& c : cases) {
    LinkRig rig;
    Formed s = FormSession(rig);
    rig.Advance(100);
    NetAddress from{}, to{};
    std::vector<uint8_t> bytes;
    c.make(rig, s, from, to, bytes);
    const NetPlay::View host = s.host->Snapshot(), guest = s.guest->Snapshot();
    rig.Net().Inject(from, to, bytes.data(), bytes.size());
    rig.Advance(10);
    EXPECT_EQ(s.host->Snapshot(), host) << c.what;
    EXPECT_EQ(s.guest->Snapshot(), guest) << c.what;
  }
}

TEST(HostilePeer, ALostNoticeIsTakenOnlyForTheSendersOwnPlayer) {
  LinkRig rig;
  Formed s = FormSession(rig);
  rig.Advance(100);
  const uint8_t forHost[2] = {3, s.hostId}, forNobody[2] = {3, 9};
  ASSERT_EQ(s.guest->SendPlayerMessage(s.guestId, s.hostId, forHost, 2), kOk);
  ASSERT_EQ(s.guest->SendPlayerMessage(s.guestId, s.hostId, forNobody, 2), kOk);
  rig.Advance(100);
  std::vector<std::vector<uint8_t>> in;
  Drain(*s.host, in);
  ASSERT_EQ(in.size(), 2u);
  const NetPlay::View v = s.host->Snapshot();
  EXPECT_FALSE(v.players[s.hostId - 1].lost);
  EXPECT_FALSE(v.players[s.guestId - 1].lost);
}

TEST(HostilePeer, SessionClosedCountsOnlyFromTheSessionsHost) {
  LinkRig rig;
  Formed s = FormSession(rig, 3);
  NetPlay* watcher = rig.Make("watcher");
  FoundSessions(*watcher);
  rig.Advance(2500);
  ASSERT_EQ(FoundSessions(*watcher).size(), 1u);
  SessionDesc desc;
  s.host->GetSessionDesc(desc);
  SessionClosedDatagram c{};
  SetHead(c, kSessionClosed);
  c.application = desc.application;
  c.instance = desc.instance;
  rig.Net().Inject(At(rig, "stranger"), At(rig, "watcher"), &c, sizeof c);
  rig.Advance(10);
  EXPECT_EQ(FoundSessions(*watcher).size(), 1u);
  rig.Net().Inject(At(rig, "host"), At(rig, "watcher"), &c, sizeof c);
  rig.Advance(10);
  EXPECT_TRUE(FoundSessions(*watcher).empty());
}

TEST(HostilePeer, EndlessFragmentsStayBoundedAndNeverMakeAMessage) {
  LinkRig rig;
  Formed s = FormSession(rig);
  rig.Advance(100);
  const NetPlay::View before = s.host->Snapshot();
  uint16_t seq = before.receiveSeq[s.guestId - 1][s.hostId - 1];
  for (int i = 0; i < 400; ++i) {
    auto b = Data(kDataMore, ++seq, 0, s.guestId, s.hostId, kFragmentPayload);
    rig.Net().Inject(At(rig, "guest"), At(rig, "host"), b.data(), b.size());
    rig.RunDue();
    ASSERT_LE(s.host->Snapshot().reassembled, kMaxMessage);
  }
  auto last = Data(kDataLast, ++seq, 0, s.guestId, s.hostId, 10);
  rig.Net().Inject(At(rig, "guest"), At(rig, "host"), last.data(), last.size());
  rig.Advance(10);
  const NetPlay::View after = s.host->Snapshot();
  EXPECT_EQ(after.receiveQueued, 0u);
  EXPECT_EQ(after.reassembled, 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(after.players[i], before.players[i]);
}

TEST(HostilePeer, ARepeatedCreateRequestKeepsItsFirstId) {
  LinkRig rig;
  NetPlay* host = rig.Make("host");
  SessionDesc desc = RoomDesc(4);
  ASSERT_EQ(host->OpenSession(desc, NetPlay::kCreateSession), kOk);
  uint8_t hid = 0;
  ASSERT_EQ(host->CreatePlayer(hid, "HOST"), kOk);
  CreateRequestDatagram q{};
  SetHead(q, kCreateRequest);
  q.guid.bytes[0] = 0x42;
  std::memcpy(q.name, "SLOW", 4);
  for (int i = 0; i < 3; ++i) {
    rig.Net().Inject(At(rig, "slow"), At(rig, "host"), &q, sizeof q);
    rig.Advance(2000);
  }
  int players = 0;
  for (const NetPlay::PlayerView& p : host->Snapshot().players) players += p.inUse;
  EXPECT_EQ(players, 2);
  SessionDesc now;
  host->GetSessionDesc(now);
  EXPECT_EQ(now.curPlayers, 2u);
}

TEST(HostilePeer, AHalfRebuiltMessageGoesWhenItsSenderLeavesTheTable) {
  LinkRig rig;
  Formed s = FormSession(rig, 3);
  rig.Advance(100);
  // The host's table with a third player on another machine, then without.
  PlayerTableDatagram t = HostTable(s);
  t.entries[2].inUse = 1;
  t.entries[2].guid.bytes[0] = 0x33;
  t.entries[2].address = At(rig, "third");
  rig.Net().Inject(At(rig, "host"), At(rig, "guest"), &t, sizeof t);
  rig.RunDue();
  ASSERT_TRUE(s.guest->Snapshot().players[2].inUse);
  auto frag = Data(kDataMore, 1, 0, 3, s.guestId, kFragmentPayload);
  rig.Net().Inject(At(rig, "third"), At(rig, "guest"), frag.data(), frag.size());
  rig.RunDue();
  ASSERT_EQ(s.guest->Snapshot().reassembled, kFragmentPayload);
  t.entries[2] = PlayerEntryRecord{};
  rig.Net().Inject(At(rig, "host"), At(rig, "guest"), &t, sizeof t);
  rig.RunDue();
  const NetPlay::View after = s.guest->Snapshot();
  EXPECT_EQ(after.reassembled, 0u);
  EXPECT_FALSE(after.players[2].inUse);
  EXPECT_TRUE(after.players[s.guestId - 1].local);
  EXPECT_TRUE(after.players[s.hostId - 1].inUse);
}

}  // namespace
}  // namespace dz::link::test
