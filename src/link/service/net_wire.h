// The play service's datagrams as byte records, and their parsers: pure
// functions of the received bytes that give a typed result or nothing.
// Every datagram starts with a u8 type and a u16 total length (the 3-byte
// head included); numbers are little-endian, GUIDs their stored bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "link/transport/datagram.h"
#include "platform/le.h"

namespace dz::link {

enum NetDatagramType : uint8_t {
  kEnumRequest = 1,
  kSessionReply = 2,
  kSessionClosed = 3,
  kKeepAlive = 4,
  kPlayerTable = 5,
  kCreateRequest = 6,
  kCreateRefused = 7,
  kDataPlain = 20,
  kDataMore = 21,
  kDataLast = 22,
  kDataAck = 23,
};

constexpr size_t kMaxPlayers = 4;
constexpr size_t kFragmentPayload = 503;
constexpr size_t kMaxMessage = 131072;

struct DatagramHead {
  uint8_t type;
  u16le length;
};
static_assert(sizeof(DatagramHead) == 3);

struct EnumRequestDatagram {
  DatagramHead head;
  Guid application;
  u32le hasApplication;
  Guid instance;
  u32le hasInstance;
};
static_assert(sizeof(EnumRequestDatagram) == 43);

struct SessionReplyDatagram {
  DatagramHead head;
  Guid application;
  Guid instance;
  u32le maxPlayers;
  u32le curPlayers;
  char name[256];
};
static_assert(sizeof(SessionReplyDatagram) == 299);

struct SessionClosedDatagram {
  DatagramHead head;
  Guid application;
  Guid instance;
};
static_assert(sizeof(SessionClosedDatagram) == 35);

struct PlayerEntryRecord {
  Guid guid;
  NetAddress address;
  u32le addressIsHost;
  char name[8];
  u32le inUse;
};
static_assert(sizeof(PlayerEntryRecord) == 48);

struct PlayerTableDatagram {
  DatagramHead head;
  PlayerEntryRecord entries[kMaxPlayers];
};
static_assert(sizeof(PlayerTableDatagram) == 195);

struct CreateRequestDatagram {
  DatagramHead head;
  Guid guid;
  char name[8];
};
static_assert(sizeof(CreateRequestDatagram) == 27);

struct CreateRefusedDatagram {
  DatagramHead head;
  Guid guid;
};
static_assert(sizeof(CreateRefusedDatagram) == 19);

struct NetDataHeader {
  uint8_t type;
  u16le length;  // payload + 9
  u16le sequence;
  u16le acknowledged;
  uint8_t sender;
  uint8_t receiver;
};
static_assert(sizeof(NetDataHeader) == 9);

// The type of a well-formed datagram: the length field equals the received
// size, is at most 512 and is the type's size (9 to 512 for the data
// types); 0 for anything else (types 8 to 19 and above 23 included).
uint8_t CheckDatagram(const uint8_t* data, size_t size);

struct EnumRequest {
  Guid application;
};
struct SessionReply {
  Guid application, instance;
  uint32_t maxPlayers, curPlayers;
  std::string name;  // up to the first NUL, at most 255 bytes
};
struct SessionClosed {
  Guid application, instance;
};
struct PlayerEntryInfo {
  Guid guid;
  NetAddress address;
  bool addressIsHost;
  char name[8];  // always NUL-terminated
  bool inUse;
};
struct PlayerTable {
  PlayerEntryInfo entries[kMaxPlayers];
};
struct CreateRequest {
  Guid guid;
  char name[8];  // always NUL-terminated
};
struct DataDatagram {
  uint8_t type;
  uint16_t sequence, acknowledged;
  uint8_t sender, receiver;  // 1 to 4
  const uint8_t* payload;
  size_t payloadLength;  // 0 to 503
};

std::optional<EnumRequest> ParseEnumRequest(const uint8_t* data, size_t size);
std::optional<SessionReply> ParseSessionReply(const uint8_t* data, size_t size);
std::optional<SessionClosed> ParseSessionClosed(const uint8_t* data, size_t size);
std::optional<PlayerTable> ParsePlayerTable(const uint8_t* data, size_t size);
std::optional<CreateRequest> ParseCreateRequest(const uint8_t* data, size_t size);
std::optional<Guid> ParseCreateRefused(const uint8_t* data, size_t size);
// Sender and receiver ids outside 1 to 4 are refused.
std::optional<DataDatagram> ParseDataDatagram(const uint8_t* data, size_t size);

// Fills the head of a datagram record.
template <typename R>
void SetHead(R& r, uint8_t type) {
  r.head.type = type;
  r.head.length = static_cast<uint16_t>(sizeof(R));
}

}  // namespace dz::link
