/*
 * Carries datagrams between in-process endpoints through one shared State, with seeded faults on
 * the way. A send goes through PostFrom, which shows it to the tap, applies cut, loss, duplication
 * and delay, and then either hands it to the target's inbox at once or puts it on the held list.
 * DeliverDueLocked later moves due datagrams from that list to the inboxes; Receive, WaitReadable,
 * Waiting and DeliverDue run it. State's own methods take no lock, so their callers hold mu.
 */
#include "link/transport/mem_network.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <vector>

namespace dz::link {

namespace {
constexpr size_t kInboxLimit = 4096;  // like a socket's receive buffer

struct Datagram {
  NetNode fromNode;
  uint16_t fromSocket = 0;
  std::vector<uint8_t> bytes;
};

// Lives inside its MemTransport while State::bound keeps a raw pointer to it, so Close must take
// it out of the map before the transport goes.
struct Endpoint {
  int node = 0;
  uint16_t socket = 0;
  bool bound = false;
  bool open = false;
  bool woken = false;
  std::deque<Datagram> inbox;
  std::atomic<size_t> queued{0};  // inbox.size(), readable without the lock
  std::condition_variable cv;
};

// The signed difference survives the tick's wrap: now 5 and at 0xFFFFFFFB give 10, so it is due.
// This holds while the two lie less than 2^31 ms apart.
bool Due(uint32_t now, uint32_t at) { return static_cast<int32_t>(now - at) >= 0; }
}  // namespace

struct MemNetwork::State {
  std::mutex mu;
  std::function<uint32_t()> tick;
  uint64_t rng;
  MemFaults faults;
  MemStats stats;
  std::vector<std::string> nodes;
  std::vector<bool> cut;
  std::map<std::pair<int, uint16_t>, Endpoint*> bound;
  struct Held {
    uint32_t at;
    int node;
    uint16_t socket;
    Datagram d;
  };
  std::list<Held> held;
  std::atomic<size_t> heldCount{0};  // held.size(), readable without the lock
  MemNetwork::Tap tap;

  double Roll() {
    // splitmix64: the same sequence on every platform.
    uint64_t z = (rng += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / 9007199254740992.0;
  }

  // nodes and cut grow together and never shrink, so an index stays valid for both. An unknown
  // name creates a node, which later broadcasts then also go to.
  int NodeIndex(const std::string& name) {
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i] == name) return static_cast<int>(i);
    nodes.push_back(name);
    cut.push_back(false);
    return static_cast<int>(nodes.size() - 1);
  }
  static NetNode NodeAddr(int index) {
    NetNode n;
    n.bytes[0] = 10;
    n.bytes[3] = static_cast<uint8_t>(index + 1);
    return n;
  }
  int NodeOfAddr(const NetNode& n) {
    if (n.bytes[0] != 10 || n.bytes[1] || n.bytes[2] || n.bytes[4] || n.bytes[5]) return -1;
    int i = n.bytes[3] - 1;
    return i >= 0 && i < static_cast<int>(nodes.size()) ? i : -1;
  }

  // The cut and the binding are looked up on delivery, not on sending, so a held datagram is
  // dropped if its node is cut or its socket number unbound by then.
  void Hand(int node, uint16_t socket, Datagram d) {
    if (cut[static_cast<size_t>(node)]) {
      ++stats.dropped;
      return;
    }
    auto it = bound.find({node, socket});
    if (it == bound.end() || it->second->inbox.size() >= kInboxLimit) {
      ++stats.dropped;
      return;
    }
    it->second->inbox.push_back(std::move(d));
    it->second->queued.store(it->second->inbox.size(), std::memory_order_release);
    ++stats.delivered;
    it->second->cv.notify_all();
  }

  // held is in posting order, so datagrams due in the same pass are handed over in that order
  // whatever their ticks. With A due at 120 and a later B at 110, a pass at 115 lets B overtake A,
  // but a first pass at 130 does not.
  void DeliverDueLocked() {
    if (held.empty()) return;
    uint32_t now = tick();
    for (auto it = held.begin(); it != held.end();) {
      if (Due(now, it->at)) {
        Hand(it->node, it->socket, std::move(it->d));
        it = held.erase(it);
        heldCount.store(held.size(), std::memory_order_release);
      } else {
        ++it;
      }
    }
  }

  // One datagram from an endpoint to (node, socket), through the faults.
  void Post(const Endpoint& from, int node, uint16_t socket, const void* data, size_t length) {
    PostFrom(NodeAddr(from.node), from.node, from.socket, node, socket, data, length);
  }
  void PostFrom(const NetNode& fromAddr, int fromNode, uint16_t fromSocket, int node, uint16_t socket,
                const void* data, size_t length) {
    ++stats.sent;
    if (tap) tap(MakeAddress(fromAddr, fromSocket), MakeAddress(NodeAddr(node), socket),
                 static_cast<const uint8_t*>(data), length);
    if (fromNode >= 0 && cut[static_cast<size_t>(fromNode)]) {
      ++stats.dropped;
      return;
    }
    int copies = 1;
    if (faults.loss > 0 && Roll() < faults.loss) copies = 0;
    if (copies && faults.duplicate > 0 && Roll() < faults.duplicate) {
      copies = 2;
      ++stats.duplicated;
    }
    if (!copies) ++stats.dropped;
    for (int c = 0; c < copies; ++c) {
      Datagram d;
      d.fromNode = fromAddr;
      d.fromSocket = fromSocket;
      const auto* p = static_cast<const uint8_t*>(data);
      d.bytes.assign(p, p + length);
      uint32_t delay = faults.delayMs;
      // With a span of 30, Roll() * 30 truncates to 0..29 and the extra delay is 1..30 ms; a roll
      // of 0.5 gives 16. Each copy of a duplicate draws its own.
      if (faults.reorder > 0 && Roll() < faults.reorder)
        delay += 1 + static_cast<uint32_t>(Roll() * faults.reorderSpanMs);
      if (delay == 0) {
        Hand(node, socket, std::move(d));
      } else {
        // No waiter is notified here. A thread already blocked in WaitReadable gets the datagram
        // after another call runs DeliverDueLocked.
        held.push_back({tick() + delay, node, socket, std::move(d)});
        heldCount.store(held.size(), std::memory_order_release);
      }
    }
  }
};

namespace {

class MemTransport final : public DatagramTransport {
 public:
  MemTransport(std::shared_ptr<MemNetwork::State> s, int node) : s_(std::move(s)) { ep_.node = node; }
  ~MemTransport() override { Close(); }

  bool Create() override {
    std::lock_guard lk(s_->mu);
    if (ep_.open) return false;
    ep_.open = true;
    return true;
  }
  Bind BindTo(uint16_t socket) override {
    std::lock_guard lk(s_->mu);
    if (!ep_.open || ep_.bound) return Bind::Failed;
    // The key includes the node, so two nodes can bind the same number. InUse leaves the endpoint
    // open for the provider's scan to try the next one.
    if (s_->bound.count({ep_.node, socket})) return Bind::InUse;
    ep_.socket = socket;
    ep_.bound = true;
    s_->bound[{ep_.node, socket}] = &ep_;
    return Bind::Ok;
  }
  void Close() override {
    std::lock_guard lk(s_->mu);
    if (ep_.bound) s_->bound.erase({ep_.node, ep_.socket});
    ep_.bound = false;
    ep_.open = false;
    ep_.inbox.clear();
    ep_.queued.store(0, std::memory_order_release);
  }
  bool IsOpen() const override {
    std::lock_guard lk(s_->mu);
    return ep_.open;
  }
  bool SendTo(const NetNode& node, uint16_t socket, const void* data, size_t length) override {
    std::lock_guard lk(s_->mu);
    if (!ep_.bound) return false;
    int n = s_->NodeOfAddr(node);
    if (n < 0) return true;  // sent into the void, like UDP to an absent host
    s_->Post(ep_, n, socket, data, length);
    return true;
  }
  bool Broadcast(uint16_t socket, const void* data, size_t length) override {
    std::lock_guard lk(s_->mu);
    if (!ep_.bound) return false;
    // The sender's own node is included, so an endpoint bound to that number hears its own
    // broadcast. Each node is a separate post: three nodes add 3 to sent and draw their faults
    // separately.
    for (size_t n = 0; n < s_->nodes.size(); ++n) s_->Post(ep_, static_cast<int>(n), socket, data, length);
    return true;
  }
  Recv Receive(NetNode& node, uint16_t& socket, void* buf, size_t capacity, size_t& fullLength) override {
    std::lock_guard lk(s_->mu);
    if (!ep_.bound) return Recv::Failed;
    s_->DeliverDueLocked();
    if (ep_.inbox.empty()) return Recv::None;
    Datagram d = std::move(ep_.inbox.front());
    ep_.inbox.pop_front();
    ep_.queued.store(ep_.inbox.size(), std::memory_order_release);
    fullLength = d.bytes.size();
    if (const size_t n = std::min(capacity, d.bytes.size())) std::memcpy(buf, d.bytes.data(), n);
    node = d.fromNode;
    socket = d.fromSocket;
    return Recv::Ok;
  }
  // The lock-free path is taken only when nothing is held back and no wake-up is pending, because
  // delivering the one and clearing the other both need the lock.
  bool WaitReadable(int timeoutMs) override {
    // A look without waiting need not take the network's lock.
    if (timeoutMs <= 0 && s_->heldCount.load(std::memory_order_acquire) == 0 &&
        !woken_.load(std::memory_order_acquire))
      return ep_.queued.load(std::memory_order_acquire) > 0;
    std::unique_lock lk(s_->mu);
    s_->DeliverDueLocked();
    const bool ready = ep_.cv.wait_for(lk, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                       [&] { return ep_.woken || !ep_.inbox.empty(); });
    // Cleared even when a datagram ended the wait, so one Wake ends at most one wait.
    ep_.woken = false;
    woken_.store(false, std::memory_order_release);
    return ready;
  }
  bool Waiting() override {
    std::lock_guard lk(s_->mu);
    s_->DeliverDueLocked();
    return ep_.bound && !ep_.inbox.empty();
  }
  void Wake() override {
    std::lock_guard lk(s_->mu);
    ep_.woken = true;
    woken_.store(true, std::memory_order_release);
    ep_.cv.notify_all();
  }

 private:
  std::shared_ptr<MemNetwork::State> s_;
  Endpoint ep_;
  std::atomic<bool> woken_{false};
};

}  // namespace

MemNetwork::MemNetwork(std::function<uint32_t()> tick, uint64_t seed) : state_(std::make_shared<State>()) {
  state_->tick = std::move(tick);
  state_->rng = seed;
}

// Attached transports share ownership of State and may outlive the network; whatever tick and tap
// refer to must then live as long as they do.
MemNetwork::~MemNetwork() = default;

void MemNetwork::SetFaults(const MemFaults& faults) {
  std::lock_guard lk(state_->mu);
  state_->faults = faults;
}

std::unique_ptr<DatagramTransport> MemNetwork::Attach(const std::string& node) {
  std::lock_guard lk(state_->mu);
  return std::make_unique<MemTransport>(state_, state_->NodeIndex(node));
}

std::unique_ptr<DatagramProvider> MemNetwork::MakeProvider(const std::string& node, uint16_t firstSocket) {
  return std::make_unique<DatagramProvider>(Attach(node), firstSocket);
}

NetNode MemNetwork::NodeAddress(const std::string& node) {
  std::lock_guard lk(state_->mu);
  return State::NodeAddr(state_->NodeIndex(node));
}

void MemNetwork::SetCut(const std::string& node, bool cut) {
  std::lock_guard lk(state_->mu);
  state_->cut[static_cast<size_t>(state_->NodeIndex(node))] = cut;
}

std::optional<uint32_t> MemNetwork::NextDeliveryDue() {
  std::lock_guard lk(state_->mu);
  if (state_->held.empty()) return std::nullopt;
  uint32_t now = state_->tick();
  // Signed differences order the ticks across a wrap, so 0xFFFFFFF0 counts as earlier than 0x10.
  // The result may already be past if no delivery has run since.
  uint32_t best = state_->held.front().at;
  for (const auto& h : state_->held)
    if (static_cast<int32_t>((h.at - now) - (best - now)) < 0) best = h.at;
  return best;
}

void MemNetwork::DeliverDue() {
  std::lock_guard lk(state_->mu);
  state_->DeliverDueLocked();
}

void MemNetwork::Inject(const NetAddress& from, const NetAddress& to, const void* data, size_t length) {
  std::lock_guard lk(state_->mu);
  const int node = state_->NodeOfAddr(to.node);
  // An unknown target ends here, before the tap and the counters.
  if (node < 0) return;
  state_->PostFrom(from.node, state_->NodeOfAddr(from.node), from.socket, node, to.socket, data, length);
}

// An empty function turns the tap off, as PostFrom tests it before the call.
void MemNetwork::SetTap(Tap tap) {
  std::lock_guard lk(state_->mu);
  state_->tap = std::move(tap);
}

MemStats MemNetwork::Stats() {
  std::lock_guard lk(state_->mu);
  return state_->stats;
}

}  // namespace dz::link
