/*
 * Turns received bytes into typed results or nothing. Each parser passes its bytes through
 * CheckDatagram, which compares the length field and the type with the received size, and reads
 * the record's fields only after that. No state is kept between calls, so the parsers can run in
 * any order. The fixed-size results own their data, while a parsed data datagram points into the
 * caller's buffer.
 */
#include "link/service/net_wire.h"

#include <cstring>

namespace dz::link {

namespace {

// 0 means the type has no fixed size, which CheckDatagram turns into a refusal. The data types
// never reach this switch, because CheckDatagram settles them first.
size_t FixedSize(uint8_t type) {
  switch (type) {
    case kEnumRequest: return sizeof(EnumRequestDatagram);
    case kSessionReply: return sizeof(SessionReplyDatagram);
    case kSessionClosed: return sizeof(SessionClosedDatagram);
    case kKeepAlive: return sizeof(DatagramHead);
    case kPlayerTable: return sizeof(PlayerTableDatagram);
    case kCreateRequest: return sizeof(CreateRequestDatagram);
    case kCreateRefused: return sizeof(CreateRefusedDatagram);
    default: return 0;
  }
}

template <typename R>
bool Load(R& r, const uint8_t* data, size_t size, uint8_t type) {
  if (CheckDatagram(data, size) != type) return false;
  LoadRecord(r, data);
  return true;
}

// The eighth byte on the wire need not be NUL, so it is overwritten: "ABCDEFGH" arrives as
// "ABCDEFG".
void CopyName8(char (&dst)[8], const char (&src)[8]) {
  std::memcpy(dst, src, 8);
  dst[7] = 0;
}

}  // namespace

uint8_t CheckDatagram(const uint8_t* data, size_t size) {
  if (!data || size < sizeof(DatagramHead) || size > kLargestDatagram) return 0;
  const uint8_t type = data[0];
  const uint16_t length = ReadField<u16le>(data + 1);
  if (length != size) return 0;
  // Data datagrams vary in length, so only the lower bound is tested here: 9 bytes, a header
  // without payload, pass.
  if (type >= kDataPlain && type <= kDataAck) return size >= sizeof(NetDataHeader) ? type : 0;
  const size_t fixed = FixedSize(type);
  return fixed && fixed == size ? type : 0;
}

std::optional<EnumRequest> ParseEnumRequest(const uint8_t* data, size_t size) {
  EnumRequestDatagram d;
  if (!Load(d, data, size, kEnumRequest)) return std::nullopt;
  return EnumRequest{d.application};
}

std::optional<SessionReply> ParseSessionReply(const uint8_t* data, size_t size) {
  SessionReplyDatagram d;
  if (!Load(d, data, size, kSessionReply)) return std::nullopt;
  SessionReply r;
  r.application = d.application;
  r.instance = d.instance;
  r.maxPlayers = d.maxPlayers;
  r.curPlayers = d.curPlayers;
  // The search stops at 255 bytes, so a name without a NUL is cut there instead of being read past
  // its field.
  r.name.assign(d.name, strnlen(d.name, sizeof d.name - 1));
  return r;
}

std::optional<SessionClosed> ParseSessionClosed(const uint8_t* data, size_t size) {
  SessionClosedDatagram d;
  if (!Load(d, data, size, kSessionClosed)) return std::nullopt;
  return SessionClosed{d.application, d.instance};
}

std::optional<PlayerTable> ParsePlayerTable(const uint8_t* data, size_t size) {
  PlayerTableDatagram d;
  if (!Load(d, data, size, kPlayerTable)) return std::nullopt;
  PlayerTable t{};
  for (size_t i = 0; i < kMaxPlayers; ++i) {
    const PlayerEntryRecord& e = d.entries[i];
    PlayerEntryInfo& o = t.entries[i];
    o.guid = e.guid;
    o.address = e.address;
    o.addressIsHost = e.addressIsHost != 0;
    CopyName8(o.name, e.name);
    o.inUse = e.inUse != 0;
  }
  return t;
}

std::optional<CreateRequest> ParseCreateRequest(const uint8_t* data, size_t size) {
  CreateRequestDatagram d;
  if (!Load(d, data, size, kCreateRequest)) return std::nullopt;
  CreateRequest r;
  r.guid = d.guid;
  CopyName8(r.name, d.name);
  return r;
}

std::optional<Guid> ParseCreateRefused(const uint8_t* data, size_t size) {
  CreateRefusedDatagram d;
  if (!Load(d, data, size, kCreateRefused)) return std::nullopt;
  return d.guid;
}

std::optional<DataDatagram> ParseDataDatagram(const uint8_t* data, size_t size) {
  const uint8_t type = CheckDatagram(data, size);
  // The 0 for a malformed datagram is below kDataPlain, so this test refuses it along with the
  // other types.
  if (type < kDataPlain || type > kDataAck) return std::nullopt;
  NetDataHeader h;
  LoadRecord(h, data);
  if (h.sender < 1 || h.sender > kMaxPlayers || h.receiver < 1 || h.receiver > kMaxPlayers) return std::nullopt;
  DataDatagram d;
  d.type = type;
  d.sequence = h.sequence;
  d.acknowledged = h.acknowledged;
  d.sender = h.sender;
  d.receiver = h.receiver;
  // Not copied: the payload is valid only as long as the caller's buffer is.
  d.payload = data + sizeof h;
  d.payloadLength = size - sizeof h;
  return d;
}

}  // namespace dz::link
