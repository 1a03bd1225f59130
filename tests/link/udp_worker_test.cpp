// Two play services with their real worker threads over UDP on loopback:
// a session forms and messages make the round trip. (This is what the
// ThreadSanitizer build runs.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "link/link_rig.h"
#include "link/udp_ports.h"
#include "platform/clock.h"

namespace dz::link::test {
namespace {

struct Machine {
  explicit Machine(uint16_t base) {
    NetPlayEnv env;
    env.tick = [] { return RealClock().TickCount(); };
    env.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    env.wake = [this] { wakes.fetch_add(1); };
    env.createProvider = [base](int index) { return CreateProvider(index, Loopback(base)); };
    play = std::make_unique<NetPlay>(std::move(env));
    EXPECT_EQ(play->InitializeConnection(ProviderGuid()), kOk);
    worker = std::make_unique<NetWorker>(*play);
  }
  // Waits (real time, at most limitMs) for the next message.
  std::vector<uint8_t> Receive(int limitMs) {
    std::vector<uint8_t> buf(kMaxMessage);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
      uint8_t from = 0, to = 0;
      size_t len = buf.size();
      if (play->ReceivePlayerMessage(from, to, false, buf.data(), len) == kOk) {
        buf.resize(len);
        return buf;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
  }
  std::atomic<int> wakes{0};
  std::unique_ptr<NetPlay> play;
  std::unique_ptr<NetWorker> worker;
};

TEST(UdpWorker, TwoMachinesFormASessionAndMessagesMakeTheRoundTrip) {
  const uint16_t base = FreePortRange();
  ASSERT_NE(base, 0);
  Machine host(base), guest(base);
  SessionDesc desc = RoomDesc();
  ASSERT_EQ(host.play->OpenSession(desc, NetPlay::kCreateSession), kOk);
  uint8_t hid = 0, gid = 0;
  ASSERT_EQ(host.play->CreatePlayer(hid, "HOST"), kOk);

  std::vector<SessionDesc> found;
  for (int i = 0; i < 500 && found.empty(); ++i) {
    found = FoundSessions(*guest.play);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(guest.play->OpenSession(found[0], NetPlay::kJoinSession), kOk);
  ASSERT_EQ(guest.play->CreatePlayer(gid, "GUEST"), kOk);
  EXPECT_NE(hid, gid);

  for (size_t size : {size_t{1}, size_t{8965}, kMaxMessage}) {
    const auto out = Pattern(size, 5);
    ASSERT_EQ(host.play->SendPlayerMessage(hid, gid, out.data(), out.size()), kOk);
    const auto there = guest.Receive(20000);
    ASSERT_EQ(there, out) << size;
    ASSERT_EQ(guest.play->SendPlayerMessage(gid, hid, there.data(), there.size()), kOk);
    EXPECT_EQ(host.Receive(20000), out) << size;
  }
  EXPECT_GT(host.wakes.load(), 0);
  EXPECT_GT(guest.wakes.load(), 0);

  ASSERT_EQ(guest.play->CloseSession(), kOk);
  const auto notice = host.Receive(5000);
  EXPECT_EQ(notice, (std::vector<uint8_t>{3, gid}));
  EXPECT_EQ(host.play->CloseSessionNow(), kOk);
  guest.worker->Stop();
  guest.worker->Stop();  // a second stop does nothing
}

}  // namespace
}  // namespace dz::link::test
