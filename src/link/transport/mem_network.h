// An in-memory datagram network for tests: named nodes, socket numbers,
// broadcast to a socket number on every node, and seeded faults (loss,
// duplication, reordering, delay) on an injected millisecond tick. All of
// it is guarded by one mutex, so endpoints may be used from several
// threads; a scheduler that moves virtual time asks NextDeliveryDue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/transport/datagram.h"

namespace dz::link {

struct MemFaults {
  double loss = 0;       // share of datagrams dropped
  double duplicate = 0;  // share delivered twice
  double reorder = 0;    // share held back by 1..reorderSpanMs so later ones overtake
  uint32_t reorderSpanMs = 30;
  uint32_t delayMs = 0;  // every delivery's delay
};

struct MemStats {
  uint64_t sent = 0, dropped = 0, duplicated = 0, delivered = 0;
};

class MemNetwork {
 public:
  // tick: the current millisecond tick (wraps); seed: the fault source.
  explicit MemNetwork(std::function<uint32_t()> tick, uint64_t seed = 1);
  ~MemNetwork();
  MemNetwork(const MemNetwork&) = delete;
  MemNetwork& operator=(const MemNetwork&) = delete;

  void SetFaults(const MemFaults& faults);
  // A new endpoint on the named node (nodes are made on first use; node n
  // has the address 10.0.0.n).
  std::unique_ptr<DatagramTransport> Attach(const std::string& node);
  // A provider over a new endpoint on the named node.
  std::unique_ptr<DatagramProvider> MakeProvider(const std::string& node, uint16_t firstSocket = kFirstSocketNumber);
  NetNode NodeAddress(const std::string& node);
  // A cut node sends and receives nothing (datagrams to or from it vanish).
  void SetCut(const std::string& node, bool cut);
  // The tick at which the earliest held-back datagram is due; none when
  // nothing is held back.
  std::optional<uint32_t> NextDeliveryDue();
  // Hands every held-back datagram whose time has come to its endpoint.
  void DeliverDue();
  MemStats Stats();
  // Sends a datagram with any source address (as a spoofing host on the
  // network could), through the faults.
  void Inject(const NetAddress& from, const NetAddress& to, const void* data, size_t length);
  // Called for every datagram an endpoint sends (before the faults), with
  // the network's lock held: it must not call back into the network.
  using Tap = std::function<void(const NetAddress& from, const NetAddress& to, const uint8_t* data, size_t length)>;
  void SetTap(Tap tap);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace dz::link
