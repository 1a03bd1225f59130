/*
 * Sends and polls single datagrams on one port out of a small range, with the UDP sockets and the
 * settings that feed them underneath. CreateProvider wraps a UdpTransport built from UdpSettings
 * in a DatagramProvider, which checks arguments and sizes and turns the transport's results into
 * status codes. Open has to succeed before Send or Receive can. IPv4 values are kept in host order
 * and converted at the socket calls, while a NetAddress carries them as node bytes.
 */
#include "link/transport/datagram.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ini.h"

namespace dz::link {

namespace {
constexpr Guid kProviderGuid{{0x85, 0x68, 0xF8, 0x1B, 0x83, 0x6B, 0xD1, 0x11, 0x9E, 0xDF, 0x00, 0x80, 0x48, 0xEC,
                              0xD6, 0x56}};
}  // namespace

Guid ProviderGuid() { return kProviderGuid; }

NetAddress MakeAddress(const NetNode& node, uint16_t socket) {
  NetAddress a{};
  a.family = kAddressFamily;
  a.node = node;
  a.socket = socket;
  return a;
}

// The sizes add up as family 2, network 4, node 6 and socket 2, which makes 14; whatever sits in
// the two unused bytes cannot make equal addresses differ.
bool SameAddress(const NetAddress& a, const NetAddress& b) { return std::memcmp(&a, &b, 14) == 0; }

DatagramProvider::DatagramProvider(std::unique_ptr<DatagramTransport> transport, uint16_t firstSocket)
    : transport_(std::move(transport)), current_(firstSocket), first_(firstSocket), broadcast_(firstSocket) {
  caps_.provider = kProviderGuid;
  std::strncpy(caps_.name, "IPX network", sizeof caps_.name - 1);
  caps_.largestDatagram = kLargestDatagram;
  caps_.longTimeoutMs = kLongTimeoutMs;
  caps_.baseIntervalMs = kBaseIntervalMs;
  caps_.reserved = 0;
}

DatagramProvider::~DatagramProvider() { transport_->Close(); }

Status DatagramProvider::GetCaps(ProviderCaps* caps) const {
  if (!caps) return kFail;
  *caps = caps_;
  return kOk;
}

// Scans upward from current_, which keeps its value across Close, so a reopened provider tries its
// former number first and never goes back to lower ones. Only InUse moves the scan on; Failed ends
// it at once.
Status DatagramProvider::Open() {
  if (transport_->IsOpen()) return kFail;
  if (!transport_->Create()) {
    transport_->Close();
    return kFail;
  }
  for (;;) {
    switch (transport_->BindTo(current_)) {
      case DatagramTransport::Bind::Ok:
        return kOk;
      case DatagramTransport::Bind::Failed:
        transport_->Close();
        return kFail;
      case DatagramTransport::Bind::InUse:
        break;
    }
    // With first_ 34867 and count_ 10, the last number tried is 34876: there current_ + 1 reaches
    // 34877 and the loop ends, leaving current_ inside the range.
    if (current_ + 1 >= first_ + count_) break;
    ++current_;
  }
  transport_->Close();
  return kFail;
}

Status DatagramProvider::Close() {
  if (!transport_->IsOpen()) return kFail;
  transport_->Close();
  return kOk;
}

Status DatagramProvider::PrepareSession(int) { return kOk; }

Status DatagramProvider::Send(const NetAddress* to, const void* data, uint32_t length) {
  if (!transport_->IsOpen() || !data) return kFail;
  if (to) return transport_->SendTo(to->node, to->socket, data, length) ? kOk : kFail;
  if (!transport_->Broadcast(broadcast_, data, length)) return kFail;
  // One broadcast goes to a single socket number, so ten successful ones in a row cover the whole
  // range. After 34876 the rotation returns to 34867; a failed broadcast has returned above, so
  // the next call uses the same number again.
  broadcast_ = broadcast_ + 1 >= first_ + count_ ? first_ : static_cast<uint16_t>(broadcast_ + 1);
  return kOk;
}

Status DatagramProvider::Receive(NetAddress* from, void* buf, uint32_t& length) {
  if (!buf) return kFail;
  std::memset(buf, 0, length);
  if (!transport_->IsOpen()) return kFail;
  NetNode node;
  uint16_t socket = 0;
  size_t full = 0;
  switch (transport_->Receive(node, socket, buf, length, full)) {
    case DatagramTransport::Recv::None:
      return kNothingReceived;
    case DatagramTransport::Recv::Failed:
      return kFail;
    case DatagramTransport::Recv::Ok:
      break;
  }
  // The transport reports the true size, so a 600-byte datagram fails even with a 1024-byte
  // buffer. Clearing the buffer again keeps a partial datagram from the caller; length and *from
  // stay as they were.
  if (full > length || full > caps_.largestDatagram) {
    std::memset(buf, 0, length);
    return kFail;
  }
  length = static_cast<uint32_t>(full);
  if (from) *from = MakeAddress(node, socket);
  return kOk;
}

// ---------------------------------------------------------------------------
// POSIX UDP.

namespace {

NetNode NodeOf(uint32_t ipv4) {
  NetNode n;
  n.bytes[0] = static_cast<uint8_t>(ipv4 >> 24);
  n.bytes[1] = static_cast<uint8_t>(ipv4 >> 16);
  n.bytes[2] = static_cast<uint8_t>(ipv4 >> 8);
  n.bytes[3] = static_cast<uint8_t>(ipv4);
  return n;
}

uint32_t Ipv4Of(const NetNode& n) {
  return uint32_t{n.bytes[0]} << 24 | uint32_t{n.bytes[1]} << 16 | uint32_t{n.bytes[2]} << 8 | n.bytes[3];
}

sockaddr_in SockAddr(uint32_t ipv4, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(ipv4);
  return sa;
}

class UdpTransport final : public DatagramTransport {
 public:
  explicit UdpTransport(std::vector<uint32_t> targets) : targets_(std::move(targets)) {
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  ~UdpTransport() override {
    Close();
    if (wake_ >= 0) ::close(wake_);
  }

  bool Create() override {
    if (fd_ >= 0) return false;
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    int on = 1;
    return ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
  }

  Bind BindTo(uint16_t port) override {
    sockaddr_in sa = SockAddr(INADDR_ANY, port);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return Bind::Ok;
    return errno == EADDRINUSE ? Bind::InUse : Bind::Failed;
  }

  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool IsOpen() const override { return fd_ >= 0; }

  bool SendTo(const NetNode& node, uint16_t port, const void* data, size_t length) override {
    return SendOne(Ipv4Of(node), port, data, length);
  }

  bool Broadcast(uint16_t port, const void* data, size_t length) override {
    bool any = false;
    // SendOne stands left of || so that it runs for every target; the other way round, the first
    // success would skip the rest.
    for (uint32_t t : targets_) any = SendOne(t, port, data, length) || any;
    return any;
  }

  Recv Receive(NetNode& node, uint16_t& port, void* buf, size_t capacity, size_t& fullLength) override {
    if (fd_ < 0) return Recv::Failed;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // MSG_TRUNC makes recvfrom return the datagram's real length even when it exceeds capacity,
    // which the size check in DatagramProvider::Receive depends on.
    ssize_t n = ::recvfrom(fd_, buf, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sa), &len);
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? Recv::None : Recv::Failed;
    fullLength = static_cast<size_t>(n);
    node = NodeOf(ntohl(sa.sin_addr.s_addr));
    port = ntohs(sa.sin_port);
    return Recv::Ok;
  }

  bool WaitReadable(int timeoutMs) override {
    // poll skips negative descriptors, so with the socket closed this waits for a wake-up or the
    // timeout. A negative timeout would block without end, hence the clamp to 0.
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(p, 2, std::max(timeoutMs, 0)) <= 0) return false;
    if (p[1].revents & POLLIN) {
      uint64_t v;
      // The read sets the counter back to zero, so several Wake calls before it count as one and
      // the next wait blocks again.
      [[maybe_unused]] ssize_t n = ::read(wake_, &v, sizeof v);
    }
    return true;
  }

  bool Waiting() override {
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&p, 1, 0) > 0;
  }

  void Wake() override {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
  }

 private:
  bool SendOne(uint32_t ipv4, uint16_t port, const void* data, size_t length) {
    if (fd_ < 0) return false;
    sockaddr_in sa = SockAddr(ipv4, port);
    ssize_t n = ::sendto(fd_, data, length, 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    return n >= 0 && static_cast<size_t>(n) == length;
  }

  std::vector<uint32_t> targets_;
  int fd_ = -1;
  int wake_ = -1;
};

void AddUnique(std::vector<uint32_t>& v, uint32_t a) {
  if (std::find(v.begin(), v.end(), a) == v.end()) v.push_back(a);
}

}  // namespace

std::vector<uint32_t> DefaultBroadcastTargets() {
  std::vector<uint32_t> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      // ifa_broadaddr shares its storage with the point-to-point destination address, so
      // IFF_BROADCAST has to be checked before it is read.
      if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr) continue;
      AddUnique(out, ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr));
    }
    ::freeifaddrs(list);
  }
  // Loopback reaches peers on the same machine and leaves one target even when getifaddrs fails.
  AddUnique(out, INADDR_LOOPBACK);
  return out;
}

std::vector<uint32_t> ParseHostList(const std::string& text) {
  std::vector<uint32_t> out;
  size_t pos = 0;
  // The text "a, ,b" gives a, a blank item that is skipped, and b. The last item sets pos to size
  // + 1, which ends the loop.
  while (pos <= text.size()) {
    size_t end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t\r") + 1);
    pos = end + 1;
    if (item.empty()) continue;
    in_addr a{};
    if (::inet_pton(AF_INET, item.c_str(), &a) == 1) {
      AddUnique(out, ntohl(a.s_addr));
      continue;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(item.c_str(), nullptr, &hints, &res) == 0) {
      for (addrinfo* r = res; r; r = r->ai_next)
        AddUnique(out, ntohl(reinterpret_cast<const sockaddr_in*>(r->ai_addr)->sin_addr.s_addr));
      ::freeaddrinfo(res);
    }
  }
  return out;
}

UdpSettings ReadUdpSettings(const std::string& iniPath) {
  UdpSettings s;
  IniFile ini;
  ini.Load(iniPath);
  int base = ini.GetInt("Network", "BasePort", kFirstSocketNumber);
  // The upper bound keeps all ten ports within 16 bits: 65525 is accepted and ends at 65534, while
  // 65526 is refused and firstPort keeps its default.
  if (base >= 1024 && base <= 65535 - kSocketNumberCount) s.firstPort = static_cast<uint16_t>(base);
  s.broadcastTargets = DefaultBroadcastTargets();
  for (uint32_t h : ParseHostList(ini.GetString("Network", "Hosts", ""))) AddUnique(s.broadcastTargets, h);
  return s;
}

std::unique_ptr<DatagramTransport> MakeUdpTransport(const UdpSettings& settings) {
  // Default-constructed settings have no targets, and Broadcast over an empty list would always
  // report failure.
  return std::make_unique<UdpTransport>(settings.broadcastTargets.empty() ? DefaultBroadcastTargets()
                                                                          : settings.broadcastTargets);
}

int ProviderCount() { return 1; }

std::unique_ptr<DatagramProvider> CreateProvider(int index, const UdpSettings& settings) {
  if (index != 0) return nullptr;
  return std::make_unique<DatagramProvider>(MakeUdpTransport(settings), settings.firstPort);
}

}  // namespace dz::link
