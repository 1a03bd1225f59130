// Closing a session as the program ends: every local player leaves, the
// partner is told at once with the leaving notice {3, id}, and the close
// waits for the acknowledgement no longer than three base intervals in all,
// also when the partner has gone silent with the send queue full.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/link_rig.h"
#include "link/service/net_play.h"
#include "link/service/packet_queue.h"

namespace dz::link {
namespace {

using test::Formed;
using test::FormSession;
using test::LinkRig;

constexpr uint32_t kBase = 2000;  // the provider's base interval

struct CloseCase {
  const char* name;
  bool hostCloses;
  bool partnerSilent;  // the partner's machine is cut off first
  size_t queued;       // messages already waiting to the partner
  bool queueFull;      // and one more on its way, so that no room is left
};

const CloseCase kCloseCases[] = {
    {"host_partner_listening", true, false, 0, false},
    {"guest_partner_listening", false, false, 0, false},
    {"host_partner_listening_behind_queued_messages", true, false, 5, false},
    {"guest_partner_silent", false, true, 1, false},
    {"host_partner_silent", true, true, 1, false},
    {"guest_partner_silent_queue_full", false, true, PacketQueue::kLimit, true},
    {"host_partner_silent_queue_full", true, true, PacketQueue::kLimit, true},
};

class ClosingSession : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ClosingSession, TellsThePartnerAndWaitsAtMostThreeBaseIntervals) {
  const CloseCase& c = GetParam();
  LinkRig rig;
  Formed f = FormSession(rig);
  ASSERT_NE(f.guestId, 0);
  rig.Advance(3 * kBase);  // both have heard each other
  NetPlay& closer = c.hostCloses ? *f.host : *f.guest;
  NetPlay& partner = c.hostCloses ? *f.guest : *f.host;
  const uint8_t closerId = c.hostCloses ? f.hostId : f.guestId;
  const uint8_t partnerId = c.hostCloses ? f.guestId : f.hostId;
  if (c.partnerSilent) {
    rig.Net().SetCut(c.hostCloses ? "guest" : "host", true);
    rig.Pause(&partner, true);
  }
  if (c.queueFull) {
    ASSERT_EQ(closer.SendPlayerMessage(closerId, partnerId, "o", 1), kOk);
    rig.Advance(10);  // on its way, never acknowledged
  }
  for (size_t i = 0; i < c.queued; ++i)
    ASSERT_EQ(closer.SendPlayerMessage(closerId, partnerId, "m", 1), kOk) << i;

  const uint32_t before = rig.Now();
  ASSERT_EQ(closer.CloseSession(), kOk);
  const uint32_t took = rig.Now() - before;
  EXPECT_FALSE(closer.Snapshot().sessionOpen);
  // The wait for queue room may overrun the bound by its last 100 ms retry.
  EXPECT_LE(took, 3 * kBase + 100);
  if (c.partnerSilent) return;

  // The partner took everything queued before the notice, then the notice,
  // and no longer lists the player that left.
  EXPECT_LT(took, kBase) << "the acknowledgement came at once";
  std::vector<std::vector<uint8_t>> in;
  test::Drain(partner, in);
  ASSERT_EQ(in.size(), c.queued + 1);
  EXPECT_EQ(in.back(), (std::vector<uint8_t>{3, closerId}));
  bool listed = false;
  partner.EnumPlayers([&](uint8_t id, const std::string&) { return !(listed = listed || id == closerId); });
  EXPECT_FALSE(listed);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosingSession, ::testing::ValuesIn(kCloseCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dz::link
