// Datagrams a hostile or broken peer could send: each is refused and the
// live tables of host and guest stay as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/link_rig.h"
#include "link/setup/chat.h"
#include "link/setup/setup_codes.h"
#include "link/two_links.h"
#include "link/udp_ports.h"
#include "link/udp_station.h"
#include "records/game_settings.h"
#include "support/game_window.h"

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

// A player on a third machine in the first free entry of the table.
void AddThirdPlayer(LinkRig& rig, const Formed& s, PlayerTableDatagram& t) {
  for (uint8_t id = 1; id <= 4; ++id) {
    if (id == s.hostId || id == s.guestId) continue;
    PlayerEntryRecord& e = t.entries[id - 1];
    e.inUse = 1;
    e.guid.bytes[0] = 0x33;
    e.address = At(rig, "third");
    return;
  }
}

struct Hostile {
  std::string what;
  // Makes the datagram and says where it comes from and goes to.
  std::function<void(LinkRig&, Formed&, NetAddress& from, NetAddress& to, std::vector<uint8_t>& bytes)> make;
};

// The host's table with the guest's own id or the host's given to another
// identity, and a third player: a table that were taken would add that
// player, so keeping the named entry as it was is not enough.
Hostile GivesAnIdToAnother(const char* whose, uint8_t Formed::*id) {
  return {std::string("player table that gives the ") + whose + " id to another identity",
          [id](LinkRig& rig, Formed& s, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
            PlayerTableDatagram t = HostTable(s);
            t.entries[s.*id - 1].guid.bytes[0] ^= 0x5A;
            AddThirdPlayer(rig, s, t);
            from = At(rig, "host");
            to = At(rig, "guest");
            b = AsBytes(t);
          }};
}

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
      {"keep-alive from a stranger",
       [](LinkRig& rig, Formed&, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         from = At(rig, "stranger");
         to = At(rig, "host");
         b = {kKeepAlive, 3, 0};
       }},
      {"garbage player table from the host's address",
       [](LinkRig& rig, Formed&, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         b.resize(sizeof(PlayerTableDatagram));
         uint32_t x = 12345;
         for (uint8_t& c : b) c = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
         b[0] = kPlayerTable;
         b[1] = static_cast<uint8_t>(b.size());
         b[2] = 0;
         from = At(rig, "host");
         to = At(rig, "guest");
       }},
      {"player table without the guest's own player",
       [](LinkRig& rig, Formed& s, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         PlayerTableDatagram t = HostTable(s);
         t.entries[s.guestId - 1] = PlayerEntryRecord{};
         from = At(rig, "host");
         to = At(rig, "guest");
         b = AsBytes(t);
       }},
      {"player table that moves the host's player",
       [](LinkRig& rig, Formed& s, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         PlayerTableDatagram t = HostTable(s);
         t.entries[3] = t.entries[s.hostId - 1];
         t.entries[s.hostId - 1] = PlayerEntryRecord{};
         from = At(rig, "host");
         to = At(rig, "guest");
         b = AsBytes(t);
       }},
      {"player table that puts the guest's player on the host",
       [](LinkRig& rig, Formed& s, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         PlayerTableDatagram t = HostTable(s);
         t.entries[s.guestId - 1].addressIsHost = 1;
         from = At(rig, "host");
         to = At(rig, "guest");
         b = AsBytes(t);
       }},
      {"player table naming one identity twice",
       [](LinkRig& rig, Formed& s, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         PlayerTableDatagram t = HostTable(s);
         t.entries[3] = t.entries[s.guestId - 1];
         t.entries[3].address = At(rig, "stranger");
         from = At(rig, "host");
         to = At(rig, "guest");
         b = AsBytes(t);
       }},
      GivesAnIdToAnother("guest's", &Formed::guestId),
      GivesAnIdToAnother("host's", &Formed::hostId),
      {"data two sequences ahead",
       [](LinkRig& rig, Formed& s, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         const uint16_t r = s.host->Snapshot().receiveSeq[s.guestId - 1][s.hostId - 1];
         from = At(rig, "guest");
         to = At(rig, "host");
         b = Data(kDataLast, static_cast<uint16_t>(r + 2), 0, s.guestId, s.hostId, 4);
       }},
      {"acknowledgement ahead of the sequence",
       [](LinkRig& rig, Formed& s, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         const uint16_t r = s.host->Snapshot().receiveSeq[s.guestId - 1][s.hostId - 1];
         from = At(rig, "guest");
         to = At(rig, "host");
         b = Data(kDataAck, static_cast<uint16_t>(r + 9), 0, s.guestId, s.hostId, 0);
       }},
      {"data acknowledging a fragment never sent",
       [](LinkRig& rig, Formed& s, NetAddress& from, NetAddress& to, std::vector<uint8_t>& b) {
         const NetPlay::View v = s.host->Snapshot();
         const uint16_t r = v.receiveSeq[s.guestId - 1][s.hostId - 1];
         const uint16_t sent = v.sendSeq[s.hostId - 1][s.guestId - 1];
         from = At(rig, "guest");
         to = At(rig, "host");
         b = Data(kDataLast, static_cast<uint16_t>(r + 1), static_cast<uint16_t>(sent + 1), s.guestId, s.hostId, 4);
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
    // Nothing a forged datagram makes a service send may be larger than
    // the datagram itself.
    size_t answered = 0;
    const NetAddress stranger = At(rig, "stranger");
    rig.Net().SetTap([&](const NetAddress&, const NetAddress& t, const uint8_t*, size_t n) {
      if (SameAddress(t, stranger)) answered += n;
    });
    rig.Net().Inject(from, to, bytes.data(), bytes.size());
    rig.Advance(10);
    EXPECT_EQ(s.host->Snapshot(), host) << c.what;
    EXPECT_EQ(s.guest->Snapshot(), guest) << c.what;
    EXPECT_LE(answered, bytes.size()) << c.what;
    rig.Net().SetTap({});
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

// Create requests with fresh identities and nothing after them: the host
// lists none of them, acknowledges none, and forgets them after the long
// time-out; a real guest then joins.
TEST(HostilePeer, AJoinFloodInTheWaitDialogNeitherShowsNorHoldsItsPlayers) {
  LinkRig rig;
  NetPlay* host = rig.Make("host");
  SessionDesc desc = RoomDesc(4);
  ASSERT_EQ(host->OpenSession(desc, NetPlay::kCreateSession), kOk);
  uint8_t hid = 0;
  ASSERT_EQ(host->CreatePlayer(hid, "HOST"), kOk);
  size_t toFlood = 0;
  const NetAddress flood[3] = {At(rig, "f1"), At(rig, "f2"), At(rig, "f3")};
  rig.Net().SetTap([&](const NetAddress&, const NetAddress& t, const uint8_t*, size_t) {
    for (const NetAddress& a : flood) toFlood += SameAddress(t, a);
  });
  for (uint8_t i = 1; i <= 3; ++i) {
    CreateRequestDatagram q{};
    SetHead(q, kCreateRequest);
    q.guid.bytes[0] = static_cast<uint8_t>(0xF0 + i);
    rig.Net().Inject(At(rig, "f" + std::to_string(i)), At(rig, "host"), &q, sizeof q);
  }
  rig.Advance(100);
  auto listed = [&] {
    int n = 0;
    host->EnumPlayers([&](uint8_t, const std::string&) { return ++n, true; });
    return n;
  };
  EXPECT_EQ(listed(), 1);
  rig.Advance(static_cast<int>(kLongTimeoutMs));
  EXPECT_EQ(toFlood, 0u) << "no acknowledgements to players that never spoke";
  SessionDesc now;
  host->GetSessionDesc(now);
  EXPECT_EQ(now.curPlayers, 1u);
  for (const NetPlay::PlayerView& p : host->Snapshot().players) EXPECT_EQ(p.inUse, p.local);
  // A guest that speaks is listed.
  NetPlay* guest = rig.Make("guest");
  std::vector<SessionDesc> found;
  for (int i = 0; i < 100 && found.empty(); ++i) {
    found = FoundSessions(*guest);
    rig.Advance(100);
  }
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(guest->OpenSession(found[0], NetPlay::kJoinSession), kOk);
  uint8_t gid = 0;
  ASSERT_EQ(guest->CreatePlayer(gid, "GUEST"), kOk);
  EXPECT_EQ(listed(), 2);
  rig.Advance(static_cast<int>(2 * kLongTimeoutMs));
  EXPECT_EQ(listed(), 2) << "a guest that speaks stays";
}

// The host's table may name a player on a third machine; the guest takes
// the entry but sends nothing to its address until that machine speaks.
TEST(HostilePeer, AGhostInTheHostsTableIsNotAcknowledgedBeforeItSpeaks) {
  LinkRig rig;
  Formed s = FormSession(rig, 4);
  rig.Advance(100);
  PlayerTableDatagram t = HostTable(s);
  for (uint8_t k : {2, 3}) {
    t.entries[k].inUse = 1;
    t.entries[k].guid.bytes[0] = static_cast<uint8_t>(0xA0 + k);
    t.entries[k].address = At(rig, "ghost" + std::to_string(k));
  }
  size_t toGhosts = 0;
  const NetAddress ghost2 = At(rig, "ghost2"), ghost3 = At(rig, "ghost3");
  rig.Net().SetTap([&](const NetAddress&, const NetAddress& to, const uint8_t*, size_t) {
    toGhosts += SameAddress(to, ghost2) || SameAddress(to, ghost3);
  });
  // The table comes again and again (the host's own ones in between have
  // no ghosts).
  const NetAddress host = At(rig, "host"), guest = At(rig, "guest");
  for (int i = 0; i < 10; ++i) {
    rig.Net().Inject(host, guest, &t, sizeof t);
    rig.RunDue();
    ASSERT_TRUE(s.guest->Snapshot().players[2].inUse);
    rig.Advance(1000);
  }
  EXPECT_EQ(toGhosts, 0u);
  // Once player 3's machine has spoken, it is acknowledged like any other.
  rig.Net().Inject(host, guest, &t, sizeof t);
  rig.RunDue();
  auto ack = Data(kDataAck, 0, 0, 3, s.guestId, 0);
  rig.Net().Inject(ghost2, guest, ack.data(), ack.size());
  rig.Advance(2500);
  EXPECT_GT(toGhosts, 0u);
}

// A message stream in both directions with forged datagrams injected in the
// middle: every message arrives once, in order, as fast as without them.
TEST(HostilePeer, ForgedDatagramsInALiveStreamChangeNothing) {
  for (bool forged : {false, true}) {
    SCOPED_TRACE(forged ? "forged" : "clean");
    LinkRig rig;
    Formed s = FormSession(rig);
    MemFaults delay;
    delay.delayMs = 5;
    rig.Net().SetFaults(delay);
    rig.Advance(100);
    const uint32_t start = rig.Now();
    std::vector<std::vector<uint8_t>> atGuest, atHost;
    for (unsigned i = 0; i < 40; ++i) {
      for (int k = 0; k < 1000 && s.host->SendPlayerMessage(s.hostId, s.guestId, Pattern(700, i).data(), 700) != kOk; ++k)
        rig.Advance(1);
      for (int k = 0; k < 1000 && s.guest->SendPlayerMessage(s.guestId, s.hostId, Pattern(300, i).data(), 300) != kOk; ++k)
        rig.Advance(1);
      rig.Advance(3);
      if (forged) {
        const NetPlay::View h = s.host->Snapshot(), g = s.guest->Snapshot();
        const uint16_t rHost = h.receiveSeq[s.guestId - 1][s.hostId - 1];
        const uint16_t sHost = h.sendSeq[s.hostId - 1][s.guestId - 1];
        const uint16_t rGuest = g.receiveSeq[s.hostId - 1][s.guestId - 1];
        // Well outside what the partner can have sent by the time they
        // arrive (the real sequences move on meanwhile).
        const std::vector<uint8_t> forgeries[] = {
            Data(kDataLast, static_cast<uint16_t>(rHost + 50), sHost, s.guestId, s.hostId, 8),
            Data(kDataAck, rHost, static_cast<uint16_t>(sHost + 50), s.guestId, s.hostId, 0),
            Data(kDataMore, static_cast<uint16_t>(rHost + 1), static_cast<uint16_t>(sHost + 60), s.guestId, s.hostId, 9),
            Data(kDataLast, static_cast<uint16_t>(rHost - 40), sHost, s.guestId, s.hostId, 8),
        };
        for (const auto& f : forgeries) rig.Net().Inject(At(rig, "guest"), At(rig, "host"), f.data(), f.size());
        auto toGuest = Data(kDataLast, static_cast<uint16_t>(rGuest + 1), 0, s.hostId, s.guestId, 8);
        rig.Net().Inject(At(rig, "stranger"), At(rig, "guest"), toGuest.data(), toGuest.size());
      }
      Drain(*s.guest, atGuest);
      Drain(*s.host, atHost);
    }
    for (int i = 0; i < 100 && (atGuest.size() < 40 || atHost.size() < 40); ++i) {
      rig.Advance(10);
      Drain(*s.guest, atGuest);
      Drain(*s.host, atHost);
    }
    ASSERT_EQ(atGuest.size(), 40u);
    ASSERT_EQ(atHost.size(), 40u);
    for (unsigned i = 0; i < 40; ++i) {
      EXPECT_EQ(atGuest[i], Pattern(700, i)) << i;
      EXPECT_EQ(atHost[i], Pattern(300, i)) << i;
    }
    EXPECT_LT(rig.Now() - start, 2000u) << "no wait for the base interval";
  }
}

// Tens of thousands of datagrams from strangers at once: the session's own
// traffic is still handled in the same moments, and only a few of the
// strangers' datagrams a turn get any work.
TEST(HostilePeer, AFloodCostsReadingButNotTheLink) {
  LinkRig rig;
  Formed s = FormSession(rig, 4);
  rig.Advance(100);
  size_t toStranger = 0;
  const NetAddress stranger = At(rig, "stranger");
  rig.Net().SetTap([&](const NetAddress&, const NetAddress& to, const uint8_t*, size_t) {
    toStranger += SameAddress(to, stranger);
  });
  EnumRequestDatagram q{};
  SetHead(q, kEnumRequest);
  q.application = NetAppGuid();
  constexpr int kFlood = 20000;
  const uint32_t start = rig.Now();
  for (int i = 0; i < kFlood; ++i) rig.Net().Inject(At(rig, "stranger"), At(rig, "host"), &q, sizeof q);
  std::vector<std::vector<uint8_t>> in;
  for (unsigned i = 0; i < 10; ++i) {
    ASSERT_EQ(s.guest->SendPlayerMessage(s.guestId, s.hostId, Pattern(20, i).data(), 20), kOk);
    for (int k = 0; k < 50 && in.size() <= i; ++k) {
      rig.Advance(1);
      Drain(*s.host, in);
    }
  }
  ASSERT_EQ(in.size(), 10u);
  EXPECT_LT(rig.Now() - start, 500u);
  EXPECT_LT(toStranger, static_cast<size_t>(kFlood / 8)) << "most of the flood is only read";
}

// ---------------------------------------------------------------- the set-up stream

// Messages too short for their code, as the partner's own service sends
// them into the host's set-up: every code alone, and with one byte after
// it. Those that are whole messages of their code (a heartbeat, a ready
// or a turn message alone, a stream message of one byte) are taken, the
// others dropped; none may hold up the stream.
struct ShortMessage {
  std::string what;
  std::vector<uint8_t> bytes;
};

std::vector<ShortMessage> ShortMessages(const std::vector<int>& codes) {
  std::vector<ShortMessage> out;
  for (int code : codes) {
    const uint8_t c = static_cast<uint8_t>(code);
    out.push_back({"code " + std::to_string(code) + " alone", {c}});
    out.push_back({"code " + std::to_string(code) + " and one byte", {c, 0}});
  }
  return out;
}

std::vector<int> EveryCode() {
  std::vector<int> v;
  for (int c = 0; c < 256; ++c) v.push_back(c);
  return v;
}

// The host's preparation loop (codes handled as they come, the chat shown)
// and the partner's, with one pass of time between turns.
class SetupLoops {
 public:
  SetupLoops(GameLink& master, GameLink& partner, std::function<void()> pass)
      : master_(master), partner_(partner), pass_(std::move(pass)) {
    chat_.SetLog(log_);
    masterCodes_.actions.receiveChat = [this](GameLink&, int) { chat_.ReceiveChatSetup(); };
  }

  // The partner's ping: true once its answer came.
  bool PingAnswered(int passes) {
    if (SendLinkCode(partner_, kCodePing) != 0) return false;
    return Serve([&] { return answered_; }, passes);
  }
  // A chat text from the partner: true once the host's log shows it.
  bool ChatShown(const std::string& text, int passes) {
    partnerChat_.SendTextToAll(reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
    return Serve([&] { return Shown(text); }, passes);
  }

 private:
  bool Serve(const std::function<bool()>& done, int passes) {
    answered_ = false;
    for (int i = 0; i < passes; ++i) {
      if (!masterCodes_.pending) PollLinkCodes(master_, masterCodes_);
      if (masterCodes_.pending) HandleLinkCode(master_, masterCodes_, 0);
      if (!partnerCodes_.pending) PollLinkCodes(partner_, partnerCodes_);
      if (partnerCodes_.pending) {
        answered_ = answered_ || partnerCodes_.pending == PendingOf(kCodePingAnswer);
        HandleLinkCode(partner_, partnerCodes_, 0);
      }
      if (done()) return true;
      pass_();
    }
    return false;
  }
  bool Shown(const std::string& text) const {
    for (int i = 0; i < kChatLogLines; ++i) {
      const uint8_t* l = log_ + i * kChatLineBytes;
      if (l[0] == kChatReceivedMark && text == reinterpret_cast<const char*>(l + 1)) return true;
    }
    return false;
  }

  GameLink& master_;
  GameLink& partner_;
  std::function<void()> pass_;
  SetupChat chat_{master_};
  SetupChat partnerChat_{partner_};
  SetupLinkCodes masterCodes_, partnerCodes_;
  uint8_t log_[kChatLogUsedBytes] = {};
  bool answered_ = false;
};

// Sends each message from the partner's service, then a ping behind it
// (chatEach: and a chat text): the host answers the ping and shows the
// text; a last text after them all is shown too. (Showing a text takes the
// portrait box's seconds.)
void ExpectTheStreamGoesOn(NetPlay& partnerPlay, uint8_t from, uint8_t to, SetupLoops& loops,
                           const std::vector<ShortMessage>& messages, bool chatEach, int passes,
                           const std::function<void()>& pass) {
  for (size_t i = 0; i < messages.size(); ++i) {
    const ShortMessage& m = messages[i];
    SCOPED_TRACE(m.what);
    for (int k = 0; k < passes && partnerPlay.SendPlayerMessage(from, to, m.bytes.data(), m.bytes.size()) != kOk; ++k)
      pass();
    ASSERT_TRUE(loops.PingAnswered(passes)) << "the ping behind it was not answered";
    if (chatEach) {
      ASSERT_TRUE(loops.ChatShown("after " + std::to_string(i), passes)) << "the chat behind it was not shown";
    }
  }
  EXPECT_TRUE(loops.ChatShown("after them all", passes));
}

class HostileSetupStream : public TwoLinks {
 protected:
  void SetUp() override {
    TwoLinks::SetUp();
    if (HasFatalFailure()) return;
    dz::test::OpenGameWindow(host);
    SetLinkMode(1);
  }
  void TearDown() override {
    TwoLinks::TearDown();
    SetLinkMode(0);
  }
  // A pass of the host's clock, as a pump pass that waited 1 ms.
  std::function<void()> Pass() {
    return [this] { Step(1); };
  }
  // 10 s of the virtual clock: far beyond what a ping and a chat text take.
  static constexpr int kPasses = 10000;
};

TEST_F(HostileSetupStream, AMessageTooShortForItsCodeIsDroppedAndTheNextPingIsAnswered) {
  SetupLoops loops(master, partner, Pass());
  ExpectTheStreamGoesOn(*formed.guest, formed.guestId, formed.hostId, loops, ShortMessages(EveryCode()), true,
                        kPasses, Pass());
}

// A datagram forged as the partner's next fragment that carries nothing:
// the channel takes it (it cannot tell it from the partner's), and the
// partner's own next fragment then counts as a repeat; the stream goes on
// with the fragments after it.
TEST_F(HostileSetupStream, AnEmptyLastFragmentWithTheNextSequenceHoldsNothingUp) {
  SetupLoops loops(master, partner, Pass());
  ASSERT_TRUE(loops.PingAnswered(kPasses));
  Step(100);
  const NetPlay::View g = formed.guest->Snapshot();
  ASSERT_FALSE(g.outstanding);
  const uint16_t next = static_cast<uint16_t>(g.sendSeq[formed.guestId - 1][formed.hostId - 1] + 1);
  const uint16_t acked = g.receiveSeq[formed.hostId - 1][formed.guestId - 1];
  const auto empty = Data(kDataLast, next, acked, formed.guestId, formed.hostId, 0);
  rig.Net().Inject(At(rig, "guest"), At(rig, "host"), empty.data(), empty.size());
  Step(1);
  ASSERT_EQ(formed.host->Snapshot().receiveSeq[formed.guestId - 1][formed.hostId - 1], next) << "the channel took it";
  EXPECT_EQ(formed.host->Snapshot().receiveQueued, 0u);
  EXPECT_TRUE(loops.PingAnswered(kPasses));
  EXPECT_TRUE(loops.ChatShown("after the empty fragment", kPasses));
}

// The same over loopback UDP with both services' real workers: the host's
// link on this thread's scripted host, whose clock follows real time.
class HostileSetupStreamUdp : public ::testing::Test {
 protected:
  // The fixture's Connect, reached from here.
  struct Links : TwoLinks {
    using TwoLinks::Connect;
    using TwoLinks::Players;
  };

  void SetUp() override {
    host.advanceOnBlock = false;
    synced_ = std::chrono::steady_clock::now();
    host.eachPass = [this] { Pass(); };
    Shell().active = true;
    host.SetEventSink(&AppEventSink());
    dz::test::OpenGameWindow(host);
    SetLinkMode(1);
    const uint16_t base = FreePortRange();
    ASSERT_NE(base, 0);
    // The scripted pump never blocks here (advanceOnBlock off), and its
    // wake flag belongs to this thread: the two workers wake nothing.
    hostStation = std::make_unique<UdpStation>(base, [] {});
    guestStation = std::make_unique<UdpStation>(base, [] {});
    ASSERT_TRUE(hostStation->ok && guestStation->ok);
    NetPlay& h = *hostStation->play;
    NetPlay& g = *guestStation->play;
    SessionDesc desc = RoomDesc(2);
    ASSERT_EQ(h.OpenSession(desc, NetPlay::kCreateSession), kOk);
    ASSERT_EQ(h.CreatePlayer(hostStation->id, "HOST"), kOk);
    std::vector<SessionDesc> found;
    for (int i = 0; i < 500 && found.empty(); ++i) {
      found = FoundSessions(g);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(g.OpenSession(found[0], NetPlay::kJoinSession), kOk);
    ASSERT_EQ(g.CreatePlayer(guestStation->id, "GUEST"), kOk);
    for (int i = 0; i < 500 && (Links::Players(h) < 2 || Links::Players(g) < 2); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Links::Players(h), 2);
    const uint8_t ids[2] = {hostStation->id, guestStation->id};
    Links::Connect(master, h, ids[0], true, ids);
    Links::Connect(partner, g, ids[1], false, ids);
    master.SetPartnerId(ids[1]);
    partner.SetMasterId(ids[0]);
  }
  void TearDown() override {
    host.eachPass = nullptr;
    master.CloseLink();
    partner.CloseLink();
    guestStation.reset();
    hostStation.reset();
    SetLinkMode(0);
  }
  // A short real sleep; the scripted clock moves on by the real time gone.
  void Pass() {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto now = std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - synced_).count();
    if (ms > 0) {
      host.clock().AdvanceMs(static_cast<int>(ms));
      synced_ += std::chrono::milliseconds(ms);
    }
  }

  dz::test::ScriptedHost host;
  std::unique_ptr<UdpStation> hostStation, guestStation;
  GameLink master, partner;

 private:
  std::chrono::steady_clock::time_point synced_;
};

TEST_F(HostileSetupStreamUdp, AMessageTooShortForItsCodeIsDroppedAndTheNextPingIsAnswered) {
  // The session's codes and a few it never uses.
  std::vector<int> codes = {0, 1, 2, 128, 145, 255};
  for (int c = kCodeStream; c <= kCodeDefeat; ++c) codes.push_back(c);
  const std::function<void()> pass = [this] { Pass(); };
  SetupLoops loops(master, partner, pass);
  // Passes of at least 0.2 ms: a limit of ten seconds or more.
  ExpectTheStreamGoesOn(*guestStation->play, guestStation->id, hostStation->id, loops, ShortMessages(codes), false,
                        50000, pass);
}

}  // namespace
}  // namespace dz::link::test
