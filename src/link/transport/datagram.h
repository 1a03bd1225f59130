// The link's lowest layer, src/link/transport: the datagram provider and
// its transports (POSIX UDP, the tests' in-memory network), with the status
// codes and identities the play service shares. It may use the layers below
// the link and nothing of the link's other folders.
//
// The datagram provider: one broadcast-capable datagram endpoint bound to
// the first free socket number of a range of ten, sending and polling
// single datagrams of at most 512 bytes. The provider's logic (the bind
// scan, the broadcast rotation, the size checks) sits on a transport with
// two implementations: POSIX UDP (a socket number is a UDP port, a node an
// IPv4 address) and an in-memory network for tests (mem_network.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/le.h"

namespace dz::link {

// 32-bit status codes of the provider and of the play service on it.
using Status = uint32_t;
constexpr Status kOk = 0;
constexpr Status kFail = 0x80004005u;
constexpr Status kNothingReceived = 0x80040005u;
constexpr Status kNoPlayer = 0x8004000Au;

struct Guid {
  uint8_t bytes[16] = {};
  friend bool operator==(const Guid&, const Guid&) = default;
};

constexpr uint16_t kFirstSocketNumber = 34867;  // 0x8833
constexpr uint16_t kSocketNumberCount = 10;
constexpr uint32_t kLargestDatagram = 512;
constexpr uint32_t kLongTimeoutMs = 30000;
constexpr uint32_t kBaseIntervalMs = 2000;
constexpr uint16_t kAddressFamily = 6;

// A node: four IPv4 bytes and two zero bytes.
struct NetNode {
  uint8_t bytes[6] = {};
  friend bool operator==(const NetNode&, const NetNode&) = default;
};

// The 14-byte address record in its 16-byte slot (the slot also travels
// inside the player table).
struct NetAddress {
  u16le family;
  uint8_t network[4];
  NetNode node;
  u16be socket;
  uint8_t unused[2];
};
static_assert(sizeof(NetAddress) == 16 && alignof(NetAddress) == 1);

NetAddress MakeAddress(const NetNode& node, uint16_t socket);
// The same address: the first 14 bytes of the slots compare equal.
bool SameAddress(const NetAddress& a, const NetAddress& b);

// The provider's description, copied as one block.
struct ProviderCaps {
  Guid provider;
  char name[256];
  u32le largestDatagram;
  u32le longTimeoutMs;
  u32le baseIntervalMs;
  u32le reserved;
};
static_assert(sizeof(ProviderCaps) == 288 && alignof(ProviderCaps) == 1);

// {1BF86885-6B83-11D1-9EDF-008048ECD656} as its 16 stored bytes.
Guid ProviderGuid();

// One endpoint of a datagram network.
class DatagramTransport {
 public:
  virtual ~DatagramTransport() = default;
  enum class Bind { Ok, InUse, Failed };
  enum class Recv { Ok, None, Failed };
  // Creates the endpoint (broadcast allowed, non-blocking); false on failure.
  virtual bool Create() = 0;
  virtual Bind BindTo(uint16_t socket) = 0;
  virtual void Close() = 0;  // idempotent
  virtual bool IsOpen() const = 0;
  // True when all bytes went out.
  virtual bool SendTo(const NetNode& node, uint16_t socket, const void* data, size_t length) = 0;
  // One send to the socket number at every broadcast target; true when at
  // least one target took the whole datagram.
  virtual bool Broadcast(uint16_t socket, const void* data, size_t length) = 0;
  // One datagram into buf (at most capacity bytes); fullLength is its true
  // size, so a longer one shows (it is consumed all the same).
  virtual Recv Receive(NetNode& node, uint16_t& socket, void* buf, size_t capacity, size_t& fullLength) = 0;
  // Blocks until a datagram may be waiting, Wake was called (before or
  // during the wait) or timeoutMs passed; true unless the time ran out.
  virtual bool WaitReadable(int timeoutMs) = 0;
  // Whether a datagram can be read at once (a wake-up is not taken).
  virtual bool Waiting() = 0;
  // Callable from any thread.
  virtual void Wake() = 0;
};

// The provider. No lock of its own: the play service calls it under its
// lock; WaitReadable and Wake may be called from the worker without it.
class DatagramProvider {
 public:
  explicit DatagramProvider(std::unique_ptr<DatagramTransport> transport,
                            uint16_t firstSocket = kFirstSocketNumber);
  virtual ~DatagramProvider();  // closes the endpoint
  DatagramProvider(const DatagramProvider&) = delete;
  DatagramProvider& operator=(const DatagramProvider&) = delete;

  Status GetCaps(ProviderCaps* caps) const;
  // Binds the first free number from the current one; kFail when every
  // number is taken (no endpoint is then held) or on any other error (the
  // endpoint is closed as well).
  Status Open();
  Status Close();
  Status PrepareSession(int joining);
  // To the first 14 bytes of *to, or a broadcast when to is null.
  Status Send(const NetAddress* to, const void* data, uint32_t length);
  // length: buffer size in, datagram size out. kNothingReceived when none
  // waits; kFail on an error or a datagram over 512 bytes or the buffer
  // (consumed).
  Status Receive(NetAddress* from, void* buf, uint32_t& length);

  bool WaitReadable(int timeoutMs) { return transport_->WaitReadable(timeoutMs); }
  bool Waiting() { return transport_->Waiting(); }
  void Wake() { transport_->Wake(); }
  bool IsOpen() const { return transport_->IsOpen(); }
  uint16_t CurrentSocket() const { return current_; }
  uint16_t FirstSocket() const { return first_; }
  // The socket number the next broadcast goes to.
  uint16_t NextBroadcastSocket() const { return broadcast_; }

 private:
  std::unique_ptr<DatagramTransport> transport_;
  uint16_t current_;
  uint16_t first_;
  uint16_t count_ = kSocketNumberCount;
  uint16_t broadcast_;
  ProviderCaps caps_{};
};

// Settings of the UDP transport.
struct UdpSettings {
  uint16_t firstPort = kFirstSocketNumber;
  // IPv4 addresses (host order) a broadcast goes to.
  std::vector<uint32_t> broadcastTargets;
};
// The local broadcast addresses and 127.0.0.1.
std::vector<uint32_t> DefaultBroadcastTargets();
// The settings from the settings file: section "Network", key "BasePort"
// (the first of the ten ports) and key "Hosts" (comma-separated IPv4
// addresses or host names, added to the default targets).
UdpSettings ReadUdpSettings(const std::string& iniPath);
// Parses a "Hosts" value; entries that do not resolve are skipped.
std::vector<uint32_t> ParseHostList(const std::string& text);

std::unique_ptr<DatagramTransport> MakeUdpTransport(const UdpSettings& settings);

// The factory of connection types.
int ProviderCount();
// A UDP provider for index 0; null for any other index.
std::unique_ptr<DatagramProvider> CreateProvider(int index, const UdpSettings& settings = {});

}  // namespace dz::link
