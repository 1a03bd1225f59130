// The datagram provider over the in-memory network and over real UDP on
// loopback (ports from a free range of the test's own).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "link/transport/datagram.h"
#include "link/transport/mem_network.h"
#include "support/temp_dir.h"
#include "link/udp_ports.h"

namespace dz::link {
namespace {

using test::FreePortRange;
using test::Loopback;

TEST(Provider, CapsFactoryAndArgumentChecks) {
  EXPECT_EQ(ProviderCount(), 1);
  // Valid indexes run from 0 to ProviderCount() - 1, so with a count of 1 the index 1 is the first
  // one out of range and yields null.
  EXPECT_EQ(CreateProvider(1), nullptr);
  auto p = CreateProvider(0);
  ASSERT_NE(p, nullptr);
  ProviderCaps caps{};
  EXPECT_EQ(p->GetCaps(nullptr), kFail);
  ASSERT_EQ(p->GetCaps(&caps), kOk);
  // The comparison below is on raw bytes, so the order in memory counts and not just the value of
  // the fields.
  const uint8_t guid[16] = {0x85, 0x68, 0xF8, 0x1B, 0x83, 0x6B, 0xD1, 0x11,
                            0x9E, 0xDF, 0x00, 0x80, 0x48, 0xEC, 0xD6, 0x56};
  EXPECT_EQ(std::memcmp(caps.provider.bytes, guid, 16), 0);
  EXPECT_STREQ(caps.name, "IPX network");
  EXPECT_EQ(caps.largestDatagram, 512u);
  EXPECT_EQ(caps.longTimeoutMs, 30000u);
  EXPECT_EQ(caps.baseIntervalMs, 2000u);
  EXPECT_EQ(caps.reserved, 0u);
  EXPECT_EQ(p->Close(), kFail);  // no socket held
  // The number is reported before any Open. 34867 is 0x8833, the same number that the address
  // record below splits into 0x88 and 0x33.
  EXPECT_EQ(p->CurrentSocket(), 34867);

  // The address record: family 6, network, node, socket number big-endian.
  NetAddress a = MakeAddress(NetNode{{127, 0, 0, 1, 0, 0}}, 0x8833);
  // Bytes 0 and 1 hold the family low byte first, bytes 2 to 5 the network, 6 to 11 the node and
  // 12 to 13 the socket number high byte first. The two numbers thus have opposite byte orders.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&a);
  EXPECT_EQ(b[0], 6);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[6], 127);
  EXPECT_EQ(b[12], 0x88);
  EXPECT_EQ(b[13], 0x33);
}

TEST(Provider, BindScanOverUdpTakesTheFirstFreePortAndFailsWhenAllTenAreTaken) {
  const uint16_t base = FreePortRange();
  ASSERT_NE(base, 0);
  // The providers must stay alive here, because destroying one gives its port back and would upset
  // the scan of the next.
  std::vector<std::unique_ptr<DatagramProvider>> held;
  for (int i = 0; i < kSocketNumberCount; ++i) {
    // Each provider gets the same base, so Open number i finds i ports taken and settles on base +
    // i.
    held.push_back(CreateProvider(0, Loopback(base)));
    ASSERT_EQ(held.back()->Open(), kOk) << i;
    EXPECT_EQ(held.back()->CurrentSocket(), base + i);
  }
  EXPECT_EQ(held[0]->Open(), kFail);  // already open
  auto eleventh = CreateProvider(0, Loopback(base));
  EXPECT_EQ(eleventh->Open(), kFail);
  EXPECT_FALSE(eleventh->IsOpen());
  EXPECT_EQ(eleventh->Close(), kFail);

  // Closing one frees its port; the destructor closes the socket too.
  EXPECT_EQ(held[3]->Close(), kOk);
  held[5].reset();
  // The scan starts again from base: 0 to 2 are taken, so this one lands on 3. The next one finds
  // 3 and 4 taken and lands on 5.
  auto again = CreateProvider(0, Loopback(base));
  ASSERT_EQ(again->Open(), kOk);
  EXPECT_EQ(again->CurrentSocket(), base + 3);
  auto more = CreateProvider(0, Loopback(base));
  ASSERT_EQ(more->Open(), kOk);
  EXPECT_EQ(more->CurrentSocket(), base + 5);
}

TEST(Provider, UdpReceiveReportsNothingOversizeAndTheSource) {
  const uint16_t base = FreePortRange();
  ASSERT_NE(base, 0);
  auto a = CreateProvider(0, Loopback(base));
  auto b = CreateProvider(0, Loopback(base));
  ASSERT_EQ(a->Open(), kOk);
  ASSERT_EQ(b->Open(), kOk);

  uint8_t buf[1027];
  // The non-zero fill makes the check below meaningful: Receive clears the whole buffer even when
  // no datagram is waiting.
  std::memset(buf, 0xAA, sizeof buf);
  // The length goes in as the buffer's capacity and comes out as the datagram's size, so it is set
  // anew before every Receive.
  uint32_t len = sizeof buf;
  NetAddress from{};
  EXPECT_EQ(b->Receive(&from, buf, len), kNothingReceived);
  EXPECT_TRUE(std::all_of(buf, buf + sizeof buf, [](uint8_t c) { return c == 0; }));

  const NetAddress toB = MakeAddress(NetNode{{127, 0, 0, 1, 0, 0}}, static_cast<uint16_t>(base + 1));
  std::vector<uint8_t> big(600, 7), small(41, 9);
  // Send accepts 600 bytes although the caps name 512 as the largest datagram. The buffer has room
  // for 1027, so the refusal below comes from that limit and not from lack of space.
  ASSERT_EQ(a->Send(&toB, big.data(), 600), kOk);
  ASSERT_EQ(a->Send(&toB, small.data(), 40), kOk);
  b->WaitReadable(1000);
  len = sizeof buf;
  EXPECT_EQ(b->Receive(&from, buf, len), kFail);  // 600 bytes: consumed, refused
  b->WaitReadable(1000);
  len = sizeof buf;
  ASSERT_EQ(b->Receive(&from, buf, len), kOk);
  EXPECT_EQ(len, 40u);
  EXPECT_EQ(buf[0], 9);
  EXPECT_TRUE(SameAddress(from, MakeAddress(NetNode{{127, 0, 0, 1, 0, 0}}, base)));

  // A datagram longer than the buffer is refused as well.
  ASSERT_EQ(a->Send(&toB, small.data(), 40), kOk);
  b->WaitReadable(1000);
  len = 20;
  EXPECT_EQ(b->Receive(&from, buf, len), kFail);

  // A broadcast goes to the rotating port at every target: the first to
  // a's own port, the second to b's.
  ASSERT_EQ(a->Send(nullptr, small.data(), 40), kOk);
  ASSERT_EQ(a->Send(nullptr, small.data(), 41), kOk);
  b->WaitReadable(1000);
  len = sizeof buf;
  ASSERT_EQ(b->Receive(&from, buf, len), kOk);
  EXPECT_EQ(len, 41u);
  len = sizeof buf;
  a->WaitReadable(1000);
  ASSERT_EQ(a->Receive(&from, buf, len), kOk);
  EXPECT_EQ(len, 40u);
}

TEST(Provider, WakeEndsAWaitEvenWhenGivenBeforeIt) {
  auto p = CreateProvider(0, Loopback(FreePortRange()));
  ASSERT_EQ(p->Open(), kOk);
  p->Wake();
  // A lost wake would hold the test here for up to a minute.
  p->WaitReadable(60000);  // returns at once: the wake is kept
  SUCCEED();
}

TEST(Provider, BroadcastsRotateOverTheTenNumbers) {
  uint32_t now = 0;
  // The network reads its clock through a reference to now, which must therefore outlive it. Time
  // stands still at 0 throughout.
  MemNetwork net([&] { return now; });
  std::vector<std::unique_ptr<DatagramProvider>> listeners;
  for (int i = 0; i < kSocketNumberCount; ++i) {
    listeners.push_back(net.MakeProvider("listeners"));
    ASSERT_EQ(listeners.back()->Open(), kOk);
    EXPECT_EQ(listeners.back()->CurrentSocket(), kFirstSocketNumber + i);  // 34867 taken moves on
  }
  // Numbers are taken per name: "listeners" has used up all ten, while "sender" below can still
  // open one.
  auto eleventh = net.MakeProvider("listeners");
  EXPECT_EQ(eleventh->Open(), kFail);
  EXPECT_FALSE(eleventh->IsOpen());

  auto sender = net.MakeProvider("sender");
  ASSERT_EQ(sender->Open(), kOk);
  // The payload is the index of the send, so a listener can tell which broadcasts reached it.
  for (uint8_t n = 0; n < 11; ++n) ASSERT_EQ(sender->Send(nullptr, &n, 1), kOk);
  for (int i = 0; i < kSocketNumberCount; ++i) {
    std::vector<int> heard;
    // Drains the queue until Receive returns something other than kOk. The source address is not
    // needed, so null is passed for it.
    for (;;) {
      uint8_t b[16];
      uint32_t len = sizeof b;
      if (listeners[static_cast<size_t>(i)]->Receive(nullptr, b, len) != kOk) break;
      heard.push_back(b[0]);
    }
    std::vector<int> want = {i};
    // Eleven sends over ten numbers wrap once: send 10 goes to the first number again, so listener
    // 0 hears 0 and 10.
    if (i == 0) want.push_back(10);
    EXPECT_EQ(heard, want) << "socket " << kFirstSocketNumber + i;
  }
}

TEST(Provider, SettingsFileNamesTheBasePortAndFurtherHosts) {
  dz::test::TempDir dir;
  const std::string ini = dir.File("DODIZO.INI");
  // The temporary stream is destroyed at the end of the statement, which writes the file out
  // before it is read.
  std::ofstream(ini) << "[Network]\r\nBasePort=41000\r\nHosts=192.0.2.7, localhost ,,no..such..host\r\n";
  UdpSettings s = ReadUdpSettings(ini);
  EXPECT_EQ(s.firstPort, 41000);
  auto has = [&](uint32_t a) {
    return std::find(s.broadcastTargets.begin(), s.broadcastTargets.end(), a) != s.broadcastTargets.end();
  };
  EXPECT_TRUE(has(INADDR_LOOPBACK));
  EXPECT_TRUE(has(0xC0000207u));
  // Naming localhost in Hosts must not leave loopback in the list twice, or each broadcast would
  // have a repeated target.
  EXPECT_EQ(std::count(s.broadcastTargets.begin(), s.broadcastTargets.end(), INADDR_LOOPBACK), 1);

  // Opening the stream again truncates the file, so nothing of the first settings remains.
  std::ofstream(ini) << "[Network]\nBasePort=80\n";
  EXPECT_EQ(ReadUdpSettings(ini).firstPort, kFirstSocketNumber);  // out of range: the default
  EXPECT_EQ(ReadUdpSettings(dir.File("missing.ini")).firstPort, kFirstSocketNumber);
}

}  // namespace
}  // namespace dz::link
