// A host's and a guest's play services fed datagrams from each other's
// addresses and from a stranger: fragment reassembly, the data channel,
// the player-table checks and every handler on hostile input. The input is
// a run of records:
//   u8 mode, u8 size, size bytes
// mode bits 0-1: 0 to the host from the guest's address, 1 to the host from
// a stranger, 2 to the guest from the host's address, 3 to the guest from a
// stranger; bit 2: make the bytes a data datagram of that sender with the
// next expected sequence (so reassembly goes deep; no bytes make a full
// fragment); bit 3: take a message with a small buffer; bits 4-7:
// milliseconds x 128 of virtual time before the datagram.
// The services must stay inside their bounds whatever comes, each keeps its
// own player and the guest its host's, and the host never hands its player
// table to the stranger.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/transport/mem_network.h"
#include "link/service/net_play.h"
#include "link/service/net_wire.h"

// Identities need no randomness here: numbered ones keep runs repeatable
// (the count starts again with every input).
namespace {
uint8_t identityCount = 0;
}
namespace dz {
bool RandomIdentity(void* buf, size_t size) {
  std::memset(buf, 0x5A, size);
  if (size) static_cast<uint8_t*>(buf)[0] = ++identityCount;
  return true;
}
}  // namespace dz

namespace {
using namespace dz::link;

void Check(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}
#define CHECK(x) Check((x), __LINE__)
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  identityCount = 0;
  uint32_t now = 1000;
  MemNetwork net([&] { return now; });
  NetPlay* services[2] = {};
  auto turns = [&] {
    for (int round = 0; round < 8; ++round)
      for (NetPlay* p : services)
        if (p) p->RunTurn(now);
  };
  auto env = [&](const char* node) {
    NetPlayEnv e;
    e.tick = [&] { return now; };
    e.sleep = [&](int ms) {
      now += static_cast<uint32_t>(ms);
      turns();
    };
    e.createProvider = [&net, node](int i) { return i == 0 ? net.MakeProvider(node) : nullptr; };
    return e;
  };
  const NetAddress hostAddr = MakeAddress(net.NodeAddress("host"), kFirstSocketNumber);
  const NetAddress guestAddr = MakeAddress(net.NodeAddress("guest"), kFirstSocketNumber);
  const NetAddress stranger = MakeAddress(net.NodeAddress("stranger"), kFirstSocketNumber);
  bool tableToStranger = false;
  net.SetTap([&](const NetAddress&, const NetAddress& to, const uint8_t* d, size_t n) {
    if (n >= 1 && d[0] == kPlayerTable && SameAddress(to, stranger)) tableToStranger = true;
  });

  NetPlay host(env("host"));
  services[0] = &host;
  CHECK(host.InitializeConnection(ProviderGuid()) == kOk);
  SessionDesc desc;
  desc.application = NetAppGuid();
  desc.maxPlayers = 3;
  desc.name = "Fuzz";
  CHECK(host.OpenSession(desc, NetPlay::kCreateSession) == kOk);
  uint8_t hid = 0;
  CHECK(host.CreatePlayer(hid, "HOST") == kOk);
  NetPlay guest(env("guest"));
  services[1] = &guest;
  CHECK(guest.InitializeConnection(ProviderGuid()) == kOk);
  SessionDesc found;
  for (int i = 0; i < 100 && found.name.empty(); ++i) {
    SessionDesc filter;
    filter.application = NetAppGuid();
    guest.EnumSessions(filter, 0, [&](const SessionDesc& d) { found = d; return false; }, 1);
    now += 100;
    turns();
  }
  CHECK(guest.OpenSession(found, NetPlay::kJoinSession) == kOk);
  uint8_t gid = 0;
  CHECK(guest.CreatePlayer(gid, "GUEST") == kOk && gid == 2);
  const NetPlay::View hostStart = host.Snapshot(), guestStart = guest.Snapshot();

  std::vector<uint8_t> buf(kMaxMessage), dgram;
  bool hostLeft = false;
  size_t pos = 0;
  while (pos + 2 <= size) {
    const uint8_t mode = data[pos];
    const size_t n = std::min<size_t>(data[pos + 1], size - pos - 2);
    const uint8_t* body = data + pos + 2;
    pos += 2 + n;
    now += static_cast<uint32_t>(mode >> 4) * 128;
    const int route = mode & 3;
    NetPlay& target = route < 2 ? host : guest;
    const NetAddress& to = route < 2 ? hostAddr : guestAddr;
    const NetAddress& from = route == 0 ? guestAddr : route == 2 ? hostAddr : stranger;
    if (mode & 4) {
      const NetPlay::View v = target.Snapshot();
      const uint8_t s = route < 2 ? gid : hid, r = route < 2 ? hid : gid;
      // An empty record makes a full fragment, so long messages are cheap.
      const size_t payload = n ? std::min<size_t>(n * 2, kFragmentPayload) : kFragmentPayload;
      dgram.assign(sizeof(NetDataHeader) + payload, 0);
      NetDataHeader h;
      h.type = static_cast<uint8_t>(n && (body[0] & 1) ? kDataLast : kDataMore);
      h.length = static_cast<uint16_t>(dgram.size());
      h.sequence = static_cast<uint16_t>(v.receiveSeq[s - 1][r - 1] + 1);
      h.acknowledged = v.sendSeq[r - 1][s - 1];
      h.sender = s;
      h.receiver = r;
      dz::StoreRecord(h, dgram.data());
      for (size_t i = 0; i < payload && n; ++i) dgram[sizeof h + i] = body[i / 2];
    } else {
      dgram.assign(body, body + n);
      if (n >= 3) {  // mostly a consistent length field
        dgram[1] = static_cast<uint8_t>(n);
        dgram[2] = 0;
      }
    }
    net.Inject(from, to, dgram.data(), dgram.size());
    turns();
    if (mode & 8) {
      uint8_t f = 0, dest = 0;
      size_t len = 600;
      if (target.ReceivePlayerMessage(f, dest, false, buf.data(), len) == kOk) CHECK(len <= 600);
    }
    const NetPlay::View h = host.Snapshot(), g = guest.Snapshot();
    CHECK(h.reassembled <= kMaxMessage && h.receiveQueued <= 16 && g.reassembled <= kMaxMessage &&
          g.receiveQueued <= 16);
    CHECK(h.players[hid - 1] == hostStart.players[hid - 1]);
    CHECK(g.players[gid - 1] == guestStart.players[gid - 1]);
    // Only the host's own leaving notice (a data message) takes its player away.
    hostLeft = hostLeft || g.players[hid - 1].lost;
    CHECK(hostLeft || (g.players[hid - 1].guid == guestStart.players[hid - 1].guid && g.players[hid - 1].inUse));
    CHECK(!tableToStranger);
  }
  for (NetPlay* p : services) {
    for (int i = 0; i < 64; ++i) {
      uint8_t from = 0, dest = 0;
      size_t len = buf.size();
      // A silent partner is lost after a while: then an empty queue gives
      // the one byte 1, for ever.
      if (p->Snapshot().receiveQueued == 0) break;
      if (p->ReceivePlayerMessage(from, dest, false, buf.data(), len) != kOk) break;
      CHECK(len >= 1 && len <= kMaxMessage && from >= 1 && from <= 2 && dest >= 1 && dest <= 2 && from != dest);
    }
  }
  net.SetTap({});
  guest.CloseSessionNow();
  host.CloseSessionNow();
  return 0;
}
