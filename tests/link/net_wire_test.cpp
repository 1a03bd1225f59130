// The datagram parsers: what they refuse, and what they make of the bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link/service/net_wire.h"

namespace dz::link {
namespace {

// Feeds hand-made datagrams to the parsers and checks what is refused and what comes out. The
// buffers start with a three-byte head, the type and then a 16-bit length field, low byte first,
// and that field has to equal the datagram's real size. The first test covers the head alone. The
// later ones start from valid data, check the parsed values, then in places spoil a byte or the
// size and expect a refusal. The tests share no state.
std::vector<uint8_t> Bytes(uint8_t type, size_t size, uint16_t lengthField) {
  std::vector<uint8_t> v(size);
  if (size >= 1) v[0] = type;
  if (size >= 3) {
    v[1] = static_cast<uint8_t>(lengthField);
    v[2] = static_cast<uint8_t>(lengthField >> 8);
  }
  return v;
}

TEST(NetWire, CheckDatagramKeepsOnlyWellFormedHeads) {
  struct Case {
    const char* what;
    uint8_t type;
    size_t size;
    uint16_t field;
    // The accepted type itself, or 0 for a refused datagram.
    uint8_t want;
  } cases[] = {
      {"keep-alive", 4, 3, 3, 4},
      {"enumeration request", 1, 43, 43, 1},
      {"session reply", 2, 299, 299, 2},
      {"player table", 5, 195, 195, 5},
      {"refused", 7, 19, 19, 7},
      {"shorter than a head", 4, 2, 0, 0},
      {"field larger than the datagram", 4, 3, 40, 0},
      {"field smaller than the datagram", 1, 43, 42, 0},
      {"fixed type of the wrong size", 6, 28, 28, 0},
      {"unknown type 8", 8, 3, 3, 0},
      {"unknown type 24", 24, 9, 9, 0},
      {"data of 9", 22, 9, 9, 22},
      {"data of 512", 21, 512, 512, 21},
      {"data shorter than its header", 22, 8, 8, 0},
      {"data over 512", 21, 513, 513, 0},
      {"data with a field below the header", 22, 9, 5, 0},
  };
  for (const Case& c : cases) {
    auto b = Bytes(c.type, c.size, c.field);
    EXPECT_EQ(CheckDatagram(b.data(), b.size()), c.want) << c.what;
  }
  EXPECT_EQ(CheckDatagram(nullptr, 3), 0);
}

TEST(NetWire, DataDatagramsCarryRangeCheckedIdsAndTheirPayload) {
  // Nine header bytes and 20 of payload: the length field holds 29, and the parser has to report
  // 29 - 9 = 20.
  std::vector<uint8_t> b(9 + 20);
  NetDataHeader h;
  h.type = kDataMore;
  h.length = static_cast<uint16_t>(b.size());
  h.sequence = 0xFFFF;
  h.acknowledged = 7;
  h.sender = 2;
  h.receiver = 1;
  StoreRecord(h, b.data());
  b[9] = 0x5A;
  auto d = ParseDataDatagram(b.data(), b.size());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->sequence, 0xFFFF);
  EXPECT_EQ(d->acknowledged, 7);
  EXPECT_EQ(d->payloadLength, 20u);
  EXPECT_EQ(d->payload[0], 0x5A);
  // Byte 7 is the sender and byte 8 the receiver. The sender goes back to 2 before the receiver is
  // spoiled, so each refusal has a single cause.
  for (uint8_t bad : {0, 5, 255}) {
    b[7] = bad;
    EXPECT_FALSE(ParseDataDatagram(b.data(), b.size())) << int(bad);
    b[7] = 2;
    b[8] = bad;
    EXPECT_FALSE(ParseDataDatagram(b.data(), b.size())) << int(bad);
    b[8] = 1;
  }
  EXPECT_FALSE(ParseDataDatagram(b.data(), b.size() - 1));  // the field no longer matches
}

TEST(NetWire, NamesFromTheWireAreBoundedAndTerminated) {
  SessionReplyDatagram r{};
  SetHead(r, kSessionReply);
  std::memset(r.name, 'N', sizeof r.name);  // no NUL at all
  r.maxPlayers = 2;
  auto s = ParseSessionReply(reinterpret_cast<const uint8_t*>(&r), sizeof r);
  ASSERT_TRUE(s);
  // The length is bounded at 255 even though the field holds no terminator.
  EXPECT_EQ(s->name.size(), 255u);
  EXPECT_EQ(s->maxPlayers, 2u);

  CreateRequestDatagram q{};
  SetHead(q, kCreateRequest);
  std::memset(q.name, 'Q', sizeof q.name);
  auto c = ParseCreateRequest(reinterpret_cast<const uint8_t*>(&q), sizeof q);
  ASSERT_TRUE(c);
  EXPECT_EQ(std::strlen(c->name), 7u);

  PlayerTableDatagram t{};
  SetHead(t, kPlayerTable);
  std::memset(t.entries[2].name, 'P', 8);
  t.entries[2].inUse = 1;
  auto pt = ParsePlayerTable(reinterpret_cast<const uint8_t*>(&t), sizeof t);
  ASSERT_TRUE(pt);
  EXPECT_TRUE(pt->entries[2].inUse);
  EXPECT_FALSE(pt->entries[1].inUse);
  EXPECT_EQ(std::strlen(pt->entries[2].name), 7u);
  // One byte short refuses the whole table, not just its last entry.
  EXPECT_FALSE(ParsePlayerTable(reinterpret_cast<const uint8_t*>(&t), sizeof t - 1));
}

}  // namespace
}  // namespace dz::link
