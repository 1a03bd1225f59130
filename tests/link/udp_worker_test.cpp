// Two play services with their real worker threads over UDP on loopback:
// a session forms and messages make the round trip. (This is what the
// ThreadSanitizer build runs.)
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

// The host opens a session for maxPlayers and makes its player; the guest
// finds it, joins and makes its own.
void FormSession(Machine& host, Machine& guest, uint32_t maxPlayers, uint8_t& hid, uint8_t& gid) {
  SessionDesc desc = RoomDesc(maxPlayers);
  ASSERT_EQ(host.play->OpenSession(desc, NetPlay::kCreateSession), kOk);
  ASSERT_EQ(host.play->CreatePlayer(hid, "HOST"), kOk);
  std::vector<SessionDesc> found;
  for (int i = 0; i < 500 && found.empty(); ++i) {
    found = FoundSessions(*guest.play);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(guest.play->OpenSession(found[0], NetPlay::kJoinSession), kOk);
  ASSERT_EQ(guest.play->CreatePlayer(gid, "GUEST"), kOk);
}

TEST(UdpWorker, TwoMachinesFormASessionAndMessagesMakeTheRoundTrip) {
  const uint16_t base = FreePortRange();
  ASSERT_NE(base, 0);
  Machine host(base), guest(base);
  uint8_t hid = 0, gid = 0;
  FormSession(host, guest, 2, hid, gid);
  if (HasFatalFailure()) return;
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

// A stranger's socket on loopback.
struct Stranger {
  Stranger() {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }
  ~Stranger() { ::close(fd); }
  void SendTo(uint16_t port, const void* data, size_t n) const {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, data, n, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }
  // Bytes that came back within ms.
  size_t Answers(int ms) const {
    size_t total = 0;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0) {
      uint8_t buf[2048];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      total += static_cast<size_t>(n);
      ms = 0;
    }
    return total;
  }
  int fd = -1;
};

int Listed(NetPlay& p) {
  int n = 0;
  p.EnumPlayers([&](uint8_t, const std::string&) { return ++n, true; });
  return n;
}

// The hostile cases over real UDP with the real workers: a keep-alive from
// a stranger gets nothing back, a join flood is not listed, a forged data
// datagram and a flood of 20,000 datagrams do not hold up the session's
// messages.
TEST(UdpWorker, AStrangerNeitherGetsAnswersNorHoldsUpTheSession) {
  const uint16_t base = FreePortRange();
  ASSERT_NE(base, 0);
  Machine host(base), guest(base);
  uint8_t hid = 0, gid = 0;
  FormSession(host, guest, 4, hid, gid);
  if (HasFatalFailure()) return;
  EXPECT_EQ(Listed(*host.play), 2);
  const uint16_t hostPort = base;  // the host bound the first port

  Stranger stranger;
  const uint8_t keepAlive[3] = {kKeepAlive, 3, 0};
  stranger.SendTo(hostPort, keepAlive, sizeof keepAlive);
  EXPECT_EQ(stranger.Answers(300), 0u) << "no player table for a stranger";

  for (uint8_t i = 1; i <= 3; ++i) {
    CreateRequestDatagram q{};
    SetHead(q, kCreateRequest);
    q.guid.bytes[0] = static_cast<uint8_t>(0xE0 + i);
    stranger.SendTo(hostPort, &q, sizeof q);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Listed(*host.play), 2) << "players that never spoke are not listed";

  NetDataHeader h;
  h.type = kDataLast;
  h.length = sizeof h + 4;
  h.sequence = 1;
  h.acknowledged = 0x7777;
  h.sender = gid;
  h.receiver = hid;
  uint8_t forged[sizeof h + 4] = {};
  StoreRecord(h, forged);
  stranger.SendTo(hostPort, forged, sizeof forged);

  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    EnumRequestDatagram e{};
    SetHead(e, kEnumRequest);
    e.application = NetAppGuid();
    for (int i = 0; i < 20000 && flooding.load(); ++i) stranger.SendTo(hostPort, &e, sizeof e);
  });
  for (unsigned i = 0; i < 20; ++i) {
    const auto out = Pattern(600, i);
    ASSERT_EQ(guest.play->SendPlayerMessage(gid, hid, out.data(), out.size()), kOk);
    ASSERT_EQ(host.Receive(10000), out) << i;
  }
  flooding = false;
  flood.join();
  EXPECT_EQ(Listed(*host.play), 2);
  EXPECT_FALSE(host.play->Snapshot().connectionLost);
  guest.play->CloseSessionNow();
  host.play->CloseSessionNow();
}

}  // namespace
}  // namespace dz::link::test
