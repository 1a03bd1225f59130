// Sessions, players and the reliable channel of the play service, over the
// in-memory network on virtual time.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "link/link_rig.h"

namespace dz::link::test {
namespace {

// One run of the lossy test: `loss` is a fraction from 0 to 1 and `seed` goes to the rig.
struct LossCase {
  double loss;
  uint64_t seed;
};

class LossyChannel : public ::testing::TestWithParam<LossCase> {};

TEST_P(LossyChannel, SessionsFormAndEveryMessageArrivesOnceInOrder) {
  LinkRig rig(GetParam().seed);
  // With a loss of 0 the network keeps its default behaviour, so that run also has no added
  // duplicates or reordering. Otherwise the faults are set before the session is formed, so
  // joining has to survive them as well as the messages.
  if (GetParam().loss > 0) {
    MemFaults f;
    f.loss = GetParam().loss;
    f.duplicate = 0.1;
    f.reorder = 0.1;
    rig.Net().SetFaults(f);
  }
  Formed s = FormSession(rig);
  ASSERT_NE(s.hostId, 0);
  ASSERT_NE(s.guestId, 0);
  EXPECT_NE(s.hostId, s.guestId);

  // The sizes sit around the 503-byte fragment: 503 fills one, 504 spills a single byte into a
  // second, 1006 fills exactly two. 8965 needs 18 fragments and 131072, the largest message
  // allowed, needs 261.
  const size_t sizes[] = {1, 503, 504, 1006, 8965, 131072};
  // Both directions at once: the host sends to the guest and back.
  std::vector<std::vector<uint8_t>> toGuest, toHost;
  // The pattern number tells messages apart: the host sends 0 to 5 and the guest 100 to 105, so a
  // message out of order or in the wrong direction fails the comparison below. Each pattern is a
  // temporary that is gone after its statement, so the test relies on the service keeping the
  // bytes itself.
  unsigned n = 0;
  for (size_t size : sizes) {
    ASSERT_EQ(s.host->SendPlayerMessage(s.hostId, s.guestId, Pattern(size, n).data(), size), kOk);
    ASSERT_EQ(s.guest->SendPlayerMessage(s.guestId, s.hostId, Pattern(size, n + 100).data(), size), kOk);
    ++n;
  }
  // Both queues are drained on every pass because a full receive queue holds the sender back. The
  // limit is 2,000,000 virtual ms, and the loop ends as soon as both sides have six messages.
  for (int i = 0; i < 20000 && (toGuest.size() < 6 || toHost.size() < 6); ++i) {
    rig.Advance(100);
    Drain(*s.guest, toGuest);
    Drain(*s.host, toHost);
  }
  ASSERT_EQ(toGuest.size(), 6u);
  ASSERT_EQ(toHost.size(), 6u);
  for (unsigned i = 0; i < 6; ++i) {
    EXPECT_EQ(toGuest[i], Pattern(sizes[i], i)) << sizes[i];
    EXPECT_EQ(toHost[i], Pattern(sizes[i], i + 100)) << sizes[i];
  }
  EXPECT_FALSE(s.host->Snapshot().connectionLost);
  EXPECT_FALSE(s.guest->Snapshot().connectionLost);
  const MemStats st = rig.Net().Stats();
  if (GetParam().loss > 0) {
    // Half the nominal rate leaves room for chance: at a loss of 0.3, more than 15 percent of what
    // was sent must have been dropped. This shows that the faults really took effect.
    EXPECT_GT(st.dropped, st.sent * GetParam().loss / 2);
    EXPECT_GT(st.duplicated, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Loss, LossyChannel,
                         ::testing::Values(LossCase{0, 1}, LossCase{0.1, 2}, LossCase{0.3, 3}),
                         [](const auto& info) { return "Loss" + std::to_string(int(info.param.loss * 100)); });

// Data datagrams as the network saw them.
struct Seen {
  // First byte of the datagram: 21 when more fragments follow, 22 on the last one.
  uint8_t type;
  // Whole datagram, which is the payload plus 9 bytes of header; a 1-byte message is seen as 10.
  size_t size;
};

TEST(Channel, MessagesAreCutInto503ByteFragments) {
  LinkRig rig;
  Formed s = FormSession(rig);
  rig.Advance(100);
  std::vector<Seen> seen;
  // The tap is set once the session stands and keeps only the two data types, so acknowledgements
  // and session traffic do not disturb the exact comparison below.
  rig.Net().SetTap([&](const NetAddress&, const NetAddress&, const uint8_t* d, size_t n) {
    if (d[0] == kDataMore || d[0] == kDataLast) seen.push_back({d[0], n});
  });
  // Expected type and size of each datagram, in order. 504 bytes are cut into 503 + 1, seen as 512
  // with type 21 and then 10 with type 22; 1006 bytes give two full datagrams of which only the
  // second is marked last.
  struct Case {
    size_t size;
    std::vector<std::pair<uint8_t, size_t>> want;
  } cases[] = {
      {1, {{22, 10}}},
      {503, {{22, 512}}},
      {504, {{21, 512}, {22, 10}}},
      {1006, {{21, 512}, {22, 512}}},
  };
  for (const Case& c : cases) {
    seen.clear();
    ASSERT_EQ(s.host->SendPlayerMessage(s.hostId, s.guestId, Pattern(c.size, 1).data(), c.size), kOk);
    rig.Advance(50);
    std::vector<std::pair<uint8_t, size_t>> got;
    for (const Seen& x : seen) got.emplace_back(x.type, x.size);
    // The lists must match exactly, so a repeated fragment would fail here just as a wrong cut
    // would.
    EXPECT_EQ(got, c.want) << c.size;
    std::vector<std::vector<uint8_t>> in;
    Drain(*s.guest, in);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0], Pattern(c.size, 1));
  }
}

TEST(Channel, SequencesWrapAndTheExchangeGoesOn) {
  LinkRig rig;
  Formed s = FormSession(rig);
  rig.Advance(100);
  // Both calls name the same direction, host to guest. The host's send counter and the guest's
  // receive counter must start at the same value, or the guest would not take the first fragment
  // as the one it expects.
  s.host->PresetSequences(s.hostId, s.guestId, 65533, 0);
  s.guest->PresetSequences(s.hostId, s.guestId, 0, 65533);
  std::vector<std::vector<uint8_t>> in;
  for (unsigned i = 0; i < 5; ++i) {
    // 600 bytes are cut into 503 + 97, two fragments a message, so five messages use ten sequence
    // numbers and carry the counter past 65535.
    ASSERT_EQ(s.host->SendPlayerMessage(s.hostId, s.guestId, Pattern(600, i).data(), 600), kOk);
  }
  rig.Advance(500);
  Drain(*s.guest, in);
  ASSERT_EQ(in.size(), 5u);
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(in[i], Pattern(600, i));
  // 65533 + 10 fragments wraps to 7.
  EXPECT_EQ(s.host->Snapshot().sendSeq[s.hostId - 1][s.guestId - 1], 7);
  EXPECT_EQ(s.guest->Snapshot().receiveSeq[s.hostId - 1][s.guestId - 1], 7);
}

// The resend timer of the outstanding fragment comes from the measured
// round trip (30 ms here: 15 ms each way), doubles at every repeat and stops
// at the base interval.
TEST(Channel, ALostFragmentIsRepeatedAfterTheRoundTripTimerDoublingUpToTheBaseInterval) {
  LinkRig rig;
  Formed s = FormSession(rig);
  MemFaults delay;
  // The delay applies one way, so a fragment and its acknowledgement take 30 ms together.
  delay.delayMs = 15;
  rig.Net().SetFaults(delay);
  rig.Advance(100);
  // These eight exchanges give the timer round trips to measure. The 100 ms between them lets each
  // be acknowledged before the next is sent.
  for (unsigned i = 0; i < 8; ++i) {
    ASSERT_EQ(s.host->SendPlayerMessage(s.hostId, s.guestId, Pattern(10, i).data(), 10), kOk);
    rig.Advance(100);
  }
  std::vector<std::vector<uint8_t>> in;
  Drain(*s.guest, in);
  ASSERT_EQ(in.size(), 8u);
  std::vector<uint32_t> sentAt;
  // The tap records sends even while the guest is cut off, which is how the repeats can be timed
  // although none of them arrives.
  rig.Net().SetTap([&](const NetAddress&, const NetAddress&, const uint8_t* d, size_t) {
    if (d[0] == kDataLast) sentAt.push_back(rig.Now());
  });
  rig.Net().SetCut("guest", true);
  ASSERT_EQ(s.host->SendPlayerMessage(s.hostId, s.guestId, "x", 1), kOk);
  // Long enough to reach the ceiling: from a first gap of 40 ms the doubling runs 80, 160, 320,
  // 640, 1280 and then stays at 2000.
  rig.Advance(12000);
  rig.Net().SetCut("guest", false);
  // Just over the base interval of 2000 ms, so at least one repeat falls after the link is back.
  rig.Advance(2100);
  ASSERT_GE(sentAt.size(), 8u);
  const uint32_t first = sentAt[1] - sentAt[0];
  EXPECT_GE(first, 30u) << "not before a round trip";
  EXPECT_LE(first, 60u) << "a few round trips, not the base interval";
  // Each gap is twice the one before, limited to 2000: after 640 comes 1280, and after 1280 comes
  // 2000 rather than 2560.
  for (size_t i = 2; i < sentAt.size(); ++i)
    EXPECT_EQ(sentAt[i] - sentAt[i - 1], std::min<uint32_t>(2 * (sentAt[i - 1] - sentAt[i - 2]), 2000)) << i;
  EXPECT_EQ(sentAt.back() - sentAt[sentAt.size() - 2], 2000u);
  in.clear();
  Drain(*s.guest, in);
  // Many copies were sent, but the guest gets the message once.
  EXPECT_EQ(in.size(), 1u);
}

// Every copy of a fragment the receiver already has is acknowledged at once
// (the sender's timer need not run out again), and the message is delivered
// once.
TEST(Channel, ARepeatedFragmentIsAcknowledgedEachTimeAndDeliveredOnce) {
  LinkRig rig;
  Formed s = FormSession(rig);
  rig.Advance(100);
  std::vector<std::vector<uint8_t>> copies;
  rig.Net().SetTap([&](const NetAddress&, const NetAddress&, const uint8_t* d, size_t n) {
    if (d[0] == kDataLast) copies.emplace_back(d, d + n);
  });
  ASSERT_EQ(s.host->SendPlayerMessage(s.hostId, s.guestId, "once", 4), kOk);
  rig.Advance(50);
  ASSERT_EQ(copies.size(), 1u);
  // Copied out of the vector, since the injected bytes must not depend on what a tap collects
  // later.
  const std::vector<uint8_t> copy = copies[0];
  int acks = 0;
  rig.Net().SetTap([&](const NetAddress&, const NetAddress&, const uint8_t* d, size_t) { acks += d[0] == kDataAck; });
  // The copies are injected with the addresses of the original datagram, so the guest takes them
  // for the host's. The host itself sends nothing here, and its resend timer plays no part.
  const NetAddress from = MakeAddress(rig.Net().NodeAddress("host"), kFirstSocketNumber);
  const NetAddress to = MakeAddress(rig.Net().NodeAddress("guest"), kFirstSocketNumber);
  for (int i = 0; i < 10; ++i) {
    rig.Net().Inject(from, to, copy.data(), copy.size());
    rig.RunDue();
  }
  // One acknowledgement for each injected copy: without it, a sender whose first acknowledgement
  // was lost would go on repeating.
  EXPECT_EQ(acks, 10);
  std::vector<std::vector<uint8_t>> in;
  Drain(*s.guest, in);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0], std::vector<uint8_t>({'o', 'n', 'c', 'e'}));
}

TEST(Channel, AFullReceiveQueueHoldsTheSenderBackWithoutLosingAMessage) {
  LinkRig rig;
  Formed s = FormSession(rig);
  // One message more than the 16 the receive queue holds. The guest does not read during the loop,
  // so the last one finds no room.
  for (unsigned i = 0; i < 17; ++i) {
    ASSERT_EQ(s.host->SendPlayerMessage(s.hostId, s.guestId, Pattern(10, i).data(), 10), kOk) << i;
    rig.Advance(20);
  }
  rig.Advance(5000);
  EXPECT_EQ(s.guest->Snapshot().receiveQueued, 16u);
  // The seventeenth is not acknowledged while the queue is full, so the host still holds it and
  // can send it again.
  EXPECT_TRUE(s.host->Snapshot().outstanding);
  std::vector<std::vector<uint8_t>> in;
  Drain(*s.guest, in);
  // The first drain made room; waiting longer than the 2000 ms base interval lets the host's next
  // repeat bring the seventeenth message in.
  rig.Advance(2100);
  Drain(*s.guest, in);
  ASSERT_EQ(in.size(), 17u);
  for (unsigned i = 0; i < 17; ++i) EXPECT_EQ(in[i], Pattern(10, i));
}

TEST(Channel, AHeadLargerThanTheBufferIsReportedAndTakenWithALargerOne) {
  LinkRig rig;
  Formed s = FormSession(rig);
  // 70000 bytes do not fit the 65537-byte buffer used first. The one-byte message queued behind it
  // would fit, but must not overtake it.
  ASSERT_EQ(s.host->SendPlayerMessage(s.hostId, s.guestId, Pattern(70000, 3).data(), 70000), kOk);
  ASSERT_EQ(s.host->SendPlayerMessage(s.hostId, s.guestId, "z", 1), kOk);
  rig.Advance(3000);
  std::vector<uint8_t> buf(65537);
  uint8_t from = 0, to = 0;
  // `len` goes in as the capacity and comes back as the message's length, so it has to be set
  // again before a call that should offer the whole buffer.
  size_t len = buf.size();
  // The refused message stays at the head of the queue and its needed size is returned in `len`;
  // the caller enlarges the buffer and asks again.
  EXPECT_EQ(s.guest->ReceivePlayerMessage(from, to, false, buf.data(), len), kFail);
  EXPECT_EQ(len, 70000u);
  buf.resize(len);
  ASSERT_EQ(s.guest->ReceivePlayerMessage(from, to, false, buf.data(), len), kOk);
  EXPECT_EQ(buf, Pattern(70000, 3));
  EXPECT_EQ(from, s.hostId);
  EXPECT_EQ(to, s.guestId);
  len = buf.size();
  ASSERT_EQ(s.guest->ReceivePlayerMessage(from, to, false, buf.data(), len), kOk);
  EXPECT_EQ(len, 1u);
}

TEST(Channel, ACutLinkIsLostOnBothSidesAfterThirtySeconds) {
  LinkRig rig;
  Formed s = FormSession(rig);
  rig.Advance(10000);  // idle: the periodic acknowledgements keep both alive
  EXPECT_FALSE(s.host->Snapshot().connectionLost);
  EXPECT_FALSE(s.guest->Snapshot().connectionLost);
  rig.Net().SetCut("guest", true);
  const uint32_t cutAt = rig.Now();
  const int wakesBefore = rig.wakes;
  // Milliseconds from the cut until each side reports the loss; 0 means not yet.
  uint32_t hostLost = 0, guestLost = 0;
  while ((!hostLost || !guestLost) && rig.Now() - cutAt < 60000) {
    rig.Advance(100);
    if (!hostLost && s.host->Snapshot().connectionLost) hostLost = rig.Now() - cutAt;
    if (!guestLost && s.guest->Snapshot().connectionLost) guestLost = rig.Now() - cutAt;
  }
  for (uint32_t t : {hostLost, guestLost}) {
    EXPECT_GE(t, 28000u);  // last heard up to 2 s before the cut
    // The extra 100 ms is the step in which the loop above looks.
    EXPECT_LE(t, 30100u);
  }
  // The loss also wakes the waiting program, so it need not poll to find out.
  EXPECT_GT(rig.wakes, wakesBefore);
  // After a loss each receive call gives a one-byte message with the value 1. It is asked three
  // times because this answer is not used up by reading it.
  for (int i = 0; i < 3; ++i) {
    uint8_t buf[4] = {}, from = 9, to = 9;
    size_t len = sizeof buf;
    ASSERT_EQ(s.host->ReceivePlayerMessage(from, to, false, buf, len), kOk);
    EXPECT_EQ(len, 1u);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(from, 9);  // the ids are left as they were
  }
}

TEST(Channel, TwoGuestsSendingAtOnceToTheHostBothArriveWhole) {
  LinkRig rig;
  // A session for three players, so that the second guest finds a free place.
  Formed s = FormSession(rig, 3);
  NetPlay* second = rig.Make("second");
  auto found = FoundSessions(*second);
  // The first search can come back empty, as answers need time to arrive, so it is repeated every
  // 100 ms for up to 5 s.
  for (int i = 0; i < 50 && found.empty(); ++i) {
    rig.Advance(100);
    found = FoundSessions(*second);
  }
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(second->OpenSession(found[0], NetPlay::kJoinSession), kOk);
  uint8_t sid = 0;
  ASSERT_EQ(second->CreatePlayer(sid, "SECOND"), kOk);
  rig.Advance(7000);  // the first guest learns of the second through the host's table
  ASSERT_TRUE(s.guest->Snapshot().players[sid - 1].inUse);

  // Two 18-fragment messages travel to the host at the same time, so it has to assemble each
  // sender's fragments separately. The second guest also sends to the first, which needs the
  // player entry checked above.
  ASSERT_EQ(s.guest->SendPlayerMessage(s.guestId, s.hostId, Pattern(8965, 1).data(), 8965), kOk);
  ASSERT_EQ(second->SendPlayerMessage(sid, s.hostId, Pattern(8965, 2).data(), 8965), kOk);
  ASSERT_EQ(second->SendPlayerMessage(sid, s.guestId, Pattern(3000, 3).data(), 3000), kOk);
  std::vector<std::vector<uint8_t>> atHost, atGuest;
  for (int i = 0; i < 600 && (atHost.size() < 2 || atGuest.size() < 1); ++i) {
    rig.Advance(100);
    Drain(*s.host, atHost);
    Drain(*s.guest, atGuest);
  }
  ASSERT_EQ(atHost.size(), 2u);
  // Order is kept only within one sender, so either message may be first, but each must be whole.
  EXPECT_TRUE((atHost[0] == Pattern(8965, 1) && atHost[1] == Pattern(8965, 2)) ||
              (atHost[0] == Pattern(8965, 2) && atHost[1] == Pattern(8965, 1)));
  ASSERT_EQ(atGuest.size(), 1u);
  EXPECT_EQ(atGuest[0], Pattern(3000, 3));
}

TEST(Sessions, AGuestSeesANewSessionWithinTheEnumerationBoundAndLosesIt) {
  LinkRig rig;
  auto guest = rig.Make("guest");
  // Called for its effect: the guest is already searching when the session appears, and the result
  // is not needed.
  FoundSessions(*guest);
  rig.Advance(1000);
  auto host = rig.Make("host");
  SessionDesc desc = RoomDesc();
  ASSERT_EQ(host->OpenSession(desc, NetPlay::kCreateSession), kOk);
  const uint32_t created = rig.Now();
  while (FoundSessions(*guest).empty() && rig.Now() - created < 5000) rig.Advance(10);
  EXPECT_LE(rig.Now() - created, 2200u);
  ASSERT_EQ(FoundSessions(*guest).size(), 1u);
  EXPECT_EQ(FoundSessions(*guest)[0].name, "Room");
  EXPECT_EQ(FoundSessions(*guest)[0].instance, desc.instance);

  // Gone 10 s after its host stops answering.
  rig.Net().SetCut("host", true);
  const uint32_t cut = rig.Now();
  while (!FoundSessions(*guest).empty() && rig.Now() - cut < 20000) rig.Advance(100);
  // The host's last answer may be up to 2 s older than the cut, so the 10 s can end as early as 8
  // s after it. The upper bound adds one 100 ms step.
  EXPECT_GE(rig.Now() - cut, 8000u);
  EXPECT_LE(rig.Now() - cut, 10100u);

  // Gone at once when the host closes it, without waiting.
  rig.Net().SetCut("host", false);
  while (FoundSessions(*guest).empty() && rig.Now() - cut < 40000) rig.Advance(100);
  // The loop above can also end at its time limit, so this confirms that the session was really
  // found again.
  ASSERT_EQ(FoundSessions(*guest).size(), 1u);
  const uint32_t before = rig.Now();
  ASSERT_EQ(host->CloseSessionNow(), kOk);
  EXPECT_EQ(rig.Now(), before);
  // One millisecond instead of the 10 s expiry: the guest learns of the closing from the host and
  // not from its silence.
  rig.Advance(1);
  EXPECT_TRUE(FoundSessions(*guest).empty());
}

TEST(Sessions, AFullHostRefusesAndTheGuestFailsAtOnce) {
  LinkRig rig;
  auto host = rig.Make("host");
  // Two places, one of which the host's own player takes, so a single guest can still enter.
  SessionDesc desc = RoomDesc(2);
  ASSERT_EQ(host->OpenSession(desc, NetPlay::kCreateSession), kOk);
  uint8_t hid = 0;
  ASSERT_EQ(host->CreatePlayer(hid, "HOST"), kOk);
  auto late = rig.Make("late");
  auto early = rig.Make("early");
  FoundSessions(*late);
  rig.Advance(2500);
  auto found = FoundSessions(*late);
  ASSERT_EQ(found.size(), 1u);
  // Joining the session takes no place yet, so both guests succeed here. The place is taken by
  // CreatePlayer, where the early guest goes first. It never searched and uses the description the
  // late one found.
  ASSERT_EQ(late->OpenSession(found[0], NetPlay::kJoinSession), kOk);
  ASSERT_EQ(early->OpenSession(found[0], NetPlay::kJoinSession), kOk);
  uint8_t eid = 0;
  ASSERT_EQ(early->CreatePlayer(eid, "EARLY"), kOk);
  EXPECT_EQ(host->Snapshot().players[1].inUse, true);

  const uint32_t start = rig.Now();
  // Starts at 9 so that the 0 set by the failed call can be seen.
  uint8_t lid = 9;
  EXPECT_EQ(late->CreatePlayer(lid, "LATE"), kFail);
  EXPECT_EQ(lid, 0);
  // The refusal is an answer from the host, so the call returns well before the 30 s it waits for
  // a host that is silent.
  EXPECT_LT(rig.Now() - start, 2500u);

  // A full host answers no enumeration.
  auto third = rig.Make("third");
  FoundSessions(*third);
  // Longer than the 2200 ms in which a new session must show up, so an empty list means that the
  // host did not answer.
  rig.Advance(3000);
  EXPECT_TRUE(FoundSessions(*third).empty());
}

TEST(Sessions, AGuestWhoseHostIsGoneFailsAfterThirtySeconds) {
  LinkRig rig;
  auto host = rig.Make("host");
  SessionDesc desc = RoomDesc();
  ASSERT_EQ(host->OpenSession(desc, NetPlay::kCreateSession), kOk);
  auto guest = rig.Make("guest");
  FoundSessions(*guest);
  rig.Advance(2500);
  auto found = FoundSessions(*guest);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(guest->OpenSession(found[0], NetPlay::kJoinSession), kOk);
  // Cut after the join but before the player is created, so the host's silence is met inside
  // CreatePlayer.
  rig.Net().SetCut("host", true);
  const uint32_t start = rig.Now();
  uint8_t id = 9;
  EXPECT_EQ(guest->CreatePlayer(id, "G"), kFail);
  EXPECT_EQ(id, 0);
  // CreatePlayer waits on the virtual clock itself; the test does not advance time here.
  EXPECT_GE(rig.Now() - start, 30000u);
  EXPECT_LE(rig.Now() - start, 30200u);
}

TEST(Sessions, SendRulesAndQueueLimit) {
  LinkRig rig;
  Formed s = FormSession(rig);
  // With the host paused, accepted messages stay queued and the count at the end of the test is
  // exact.
  rig.Pause(s.host, true);  // nothing leaves the queue
  const uint8_t b = 1;
  // A receiver id of 0 or 5 gives kFail, while an id from 1 to 4 that cannot be used gives
  // kNoPlayer. A sender id of 0 gives kNoPlayer too.
  struct Case {
    const char* what;
    uint8_t from, to;
    size_t len;
    Status want;
  } cases[] = {
      {"to a local player", s.hostId, s.hostId, 1, kNoPlayer},
      {"from a remote player", s.guestId, s.hostId, 1, kNoPlayer},
      {"to no player", s.hostId, 3, 1, kNoPlayer},
      {"to id 0", s.hostId, 0, 1, kFail},
      {"to id 5", s.hostId, 5, 1, kFail},
      {"from id 0", 0, s.guestId, 1, kNoPlayer},
      {"empty", s.hostId, s.guestId, 0, kFail},
      {"over 131072 bytes", s.hostId, s.guestId, kMaxMessage + 1, kFail},
  };
  // One byte over the limit, so the pointer is valid for the whole length of the oversized case
  // and only the length is wrong.
  std::vector<uint8_t> big(kMaxMessage + 1);
  for (const Case& c : cases)
    EXPECT_EQ(s.host->SendPlayerMessage(c.from, c.to, c.len > 1 ? big.data() : &b, c.len), c.want) << c.what;
  // All 16 places are still free, which also shows that none of the refused messages above was
  // queued.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(s.host->SendPlayerMessage(s.hostId, s.guestId, &b, 1), kOk) << i;
  EXPECT_EQ(s.host->SendPlayerMessage(s.hostId, s.guestId, &b, 1), kFail);
}

struct NoticeCase {
  bool hostSide;  // the host sees the guest leave, or the guest the host
  // How long the entry stays in the table after the notice.
  uint32_t keepMs;
};

class LeavingPlayer : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(LeavingPlayer, ANoticeFlagsThePlayerLostAndTheNextMessageAfterTheKeepTimeRemovesIt) {
  LinkRig rig;
  Formed s = FormSession(rig);
  rig.Advance(100);
  NetPlay& leaver = GetParam().hostSide ? *s.guest : *s.host;
  NetPlay& stayer = GetParam().hostSide ? *s.host : *s.guest;
  const uint8_t leaverId = GetParam().hostSide ? s.guestId : s.hostId;
  const uint8_t stayerId = GetParam().hostSide ? s.hostId : s.guestId;
  ASSERT_EQ(leaver.DestroyPlayer(leaverId), kOk);
  rig.Advance(100);
  std::vector<std::vector<uint8_t>> in;
  Drain(stayer, in);
  ASSERT_EQ(in.size(), 1u);
  // The notice reaches the reader as an ordinary message of two bytes: 3 and the id of the player
  // who left.
  EXPECT_EQ(in[0], (std::vector<uint8_t>{3, leaverId}));
  const uint32_t flagged = rig.Now();
  auto ids = [&] {
    std::vector<uint8_t> v;
    stayer.EnumPlayers([&](uint8_t id, const std::string&) { v.push_back(id); return true; });
    return v;
  };
  // The player is no longer listed, but the entry stays in use, so its id is still taken and its
  // messages are still accepted.
  EXPECT_EQ(ids(), std::vector<uint8_t>{stayerId});
  EXPECT_TRUE(stayer.Snapshot().players[leaverId - 1].inUse);

  // A message just before the keep time leaves the entry; one after removes it.
  rig.Advance(static_cast<int>(GetParam().keepMs) - 300);
  // With 6000 ms to keep, this is sent 5700 ms after `flagged` and the next one at 6100. `flagged`
  // can be up to 100 ms later than the notice itself, which the margin of 300 covers.
  ASSERT_EQ(leaver.SendPlayerMessage(leaverId, stayerId, "a", 1), kOk);
  rig.Advance(100);
  Drain(stayer, in);
  ASSERT_EQ(in.size(), 2u);
  EXPECT_TRUE(stayer.Snapshot().players[leaverId - 1].inUse);
  rig.Advance(300);
  // The removal is done when a message arrives and not by a timer, so the test has to send one
  // after the keep time. That message is still delivered.
  ASSERT_EQ(leaver.SendPlayerMessage(leaverId, stayerId, "b", 1), kOk);
  rig.Advance(100);
  Drain(stayer, in);
  ASSERT_EQ(in.size(), 3u);
  EXPECT_GE(rig.Now() - flagged, GetParam().keepMs);
  EXPECT_FALSE(stayer.Snapshot().players[leaverId - 1].inUse);
}

// The host keeps the entry for 6 s, a guest for 12 s.
INSTANTIATE_TEST_SUITE_P(Sides, LeavingPlayer, ::testing::Values(NoticeCase{true, 6000}, NoticeCase{false, 12000}),
                         [](const auto& info) { return info.param.hostSide ? "OnTheHost" : "OnAGuest"; });

TEST(Sessions, CloseSessionDeliversTheLeavingNoticeAndCloseNowDoesNotWait) {
  LinkRig rig;
  Formed s = FormSession(rig);
  rig.Advance(100);
  // CloseSession itself waits until the notice is delivered: the host reads it below without the
  // test advancing time.
  ASSERT_EQ(s.guest->CloseSession(), kOk);
  EXPECT_FALSE(s.guest->Snapshot().sessionOpen);
  EXPECT_EQ(s.guest->CloseSession(), kFail);
  std::vector<std::vector<uint8_t>> in;
  Drain(*s.host, in);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0], (std::vector<uint8_t>{3, s.guestId}));

  // With the partner gone, closing now takes no time.
  rig.Net().SetCut("guest", true);
  // Leaves a message that cannot be acknowledged, which a waiting close would be held up by.
  ASSERT_EQ(s.host->SendPlayerMessage(s.hostId, s.guestId, "q", 1), kOk);
  const uint32_t before = rig.Now();
  ASSERT_EQ(s.host->CloseSessionNow(), kOk);
  EXPECT_EQ(rig.Now(), before);
  EXPECT_FALSE(s.host->Snapshot().sessionOpen);
}

TEST(Sessions, DescriptionAndConnections) {
  LinkRig rig;
  NetPlay play(rig.Env("solo"));
  std::vector<std::string> names;
  ASSERT_EQ(play.EnumConnections([&](const Guid& g, const std::string& n) {
    EXPECT_EQ(g, ProviderGuid());
    names.push_back(n);
    return true;
  }), kOk);
  EXPECT_EQ(names, std::vector<std::string>{"IPX network"});
  EXPECT_FALSE(play.HasProvider());
  // An id that differs from the provider's; refusing it must leave the service free for the right
  // one.
  Guid other;
  other.bytes[0] = 1;
  EXPECT_EQ(play.InitializeConnection(other), kFail);
  ASSERT_EQ(play.InitializeConnection(ProviderGuid()), kOk);
  EXPECT_EQ(play.InitializeConnection(ProviderGuid()), kFail);  // one connection per service
  // Connections can be listed only until one is initialized.
  EXPECT_EQ(play.EnumConnections([](const Guid&, const std::string&) { return true; }), kFail);

  SessionDesc desc = RoomDesc(4);
  // Too long on purpose: opening the session cuts the name to 255 bytes in the caller's own
  // description and fills in the instance id there.
  desc.name = std::string(300, 'n');
  EXPECT_EQ(play.SetSessionDesc(desc), kFail);  // not a host yet
  ASSERT_EQ(play.OpenSession(desc, NetPlay::kCreateSession), kOk);
  EXPECT_EQ(desc.name.size(), 255u);
  EXPECT_NE(desc.instance, Guid{});
  SessionDesc got;
  ASSERT_EQ(play.GetSessionDesc(got), kOk);
  EXPECT_EQ(got.instance, desc.instance);
  // Changes the description of the open session; the read below shows that the new limit was
  // stored.
  desc.maxPlayers = 1;
  EXPECT_EQ(play.SetSessionDesc(desc), kOk);
  ASSERT_EQ(play.GetSessionDesc(got), kOk);
  EXPECT_EQ(got.maxPlayers, 1u);
  EXPECT_EQ(play.OpenSession(desc, 0), kFail);
}

}  // namespace
}  // namespace dz::link::test
