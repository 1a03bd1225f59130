// A host's play service fed datagrams from its guest's address and from a
// stranger: fragment reassembly, the data channel and every handler on
// hostile input. The input is a run of records:
//   u8 mode, u8 size, size bytes
// mode bit 0: from a stranger (else from the guest's address); bit 1: make
// the bytes a data datagram of the guest with the next expected sequence
// (so reassembly goes deep; no bytes make a full fragment); bit 2: take a message with a small buffer;
// bits 3-7: milliseconds x 64 of virtual time before the datagram.
// The service must stay inside its bounds whatever comes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/mem_network.h"
#include "link/net_play.h"
#include "link/net_wire.h"

// Identities need no randomness here; fixed ones keep runs repeatable.
namespace dz {
bool RandomIdentity(void* buf, size_t size) {
  std::memset(buf, 0x5A, size);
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
  uint32_t now = 1000;
  MemNetwork net([&] { return now; });
  NetPlayEnv env;
  env.tick = [&] { return now; };
  env.sleep = [&](int ms) { now += static_cast<uint32_t>(ms); };
  env.createProvider = [&](int i) { return i == 0 ? net.MakeProvider("host") : nullptr; };
  NetPlay host(env);
  CHECK(host.InitializeConnection(ProviderGuid()) == kOk);
  SessionDesc desc;
  desc.application = NetAppGuid();
  desc.maxPlayers = 3;
  desc.name = "Fuzz";
  CHECK(host.OpenSession(desc, NetPlay::kCreateSession) == kOk);
  uint8_t hid = 0;
  CHECK(host.CreatePlayer(hid, "HOST") == kOk);
  const NetAddress guest = MakeAddress(net.NodeAddress("guest"), kFirstSocketNumber);
  const NetAddress stranger = MakeAddress(net.NodeAddress("stranger"), kFirstSocketNumber);
  const NetAddress to = MakeAddress(net.NodeAddress("host"), kFirstSocketNumber);
  CreateRequestDatagram q{};
  SetHead(q, kCreateRequest);
  q.guid.bytes[0] = 1;
  net.Inject(guest, to, &q, sizeof q);
  host.RunTurn(now);
  CHECK(host.Snapshot().players[1].inUse);

  std::vector<uint8_t> buf(kMaxMessage), dgram;
  size_t pos = 0;
  while (pos + 2 <= size) {
    const uint8_t mode = data[pos];
    const size_t n = std::min<size_t>(data[pos + 1], size - pos - 2);
    const uint8_t* body = data + pos + 2;
    pos += 2 + n;
    now += static_cast<uint32_t>(mode >> 3) * 64;
    if (mode & 2) {
      const NetPlay::View v = host.Snapshot();
      // An empty record makes a full fragment, so long messages are cheap.
      const size_t payload = n ? std::min<size_t>(n * 2, kFragmentPayload) : kFragmentPayload;
      dgram.assign(sizeof(NetDataHeader) + payload, 0);
      NetDataHeader h;
      h.type = static_cast<uint8_t>(n && (body[0] & 1) ? kDataLast : kDataMore);
      h.length = static_cast<uint16_t>(dgram.size());
      h.sequence = static_cast<uint16_t>(v.receiveSeq[1][0] + 1);
      h.acknowledged = v.sendSeq[0][1];
      h.sender = 2;
      h.receiver = 1;
      dz::StoreRecord(h, dgram.data());
      for (size_t i = 0; i < payload && n; ++i) dgram[sizeof h + i] = body[i / 2];
    } else {
      dgram.assign(body, body + n);
      if (n >= 3) {  // mostly a consistent length field
        dgram[1] = static_cast<uint8_t>(n);
        dgram[2] = 0;
      }
    }
    net.Inject(mode & 1 ? stranger : guest, to, dgram.data(), dgram.size());
    host.RunTurn(now);
    if (mode & 4) {
      uint8_t from = 0, dest = 0;
      size_t len = 600;
      if (host.ReceivePlayerMessage(from, dest, false, buf.data(), len) == kOk) CHECK(len <= 600);
    }
    const NetPlay::View v = host.Snapshot();
    CHECK(v.reassembled <= kMaxMessage && v.receiveQueued <= 16 && v.players[0].inUse && v.players[0].local);
  }
  for (;;) {
    uint8_t from = 0, dest = 0;
    size_t len = buf.size();
    // A silent guest is lost after a while: then an empty queue gives the
    // one byte 1, for ever.
    if (host.Snapshot().receiveQueued == 0) break;
    if (host.ReceivePlayerMessage(from, dest, false, buf.data(), len) != kOk) break;
    CHECK(len >= 1 && len <= kMaxMessage && from == 2 && dest == 1);
  }
  host.CloseSessionNow();
  return 0;
}
