// A first-in first-out queue of player messages with a limit of 16: the
// play service's send and receive queues, and the link session's queue per
// partner slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace dz::link {

struct NetPacket {
  uint8_t from = 0;
  uint8_t to = 0;
  std::vector<uint8_t> bytes;
};

class PacketQueue {
 public:
  static constexpr size_t kLimit = 16;

  // Appends a copy at the tail; false when 16 messages are queued.
  bool AddPacket(uint8_t from, uint8_t to, const void* data, size_t length);
  // The head message: false when the queue is empty. Otherwise length is
  // the message's length; when it exceeds capacity the result is false and
  // the message stays; else ids and bytes are copied out, the message is
  // removed when asked, and the result is true.
  bool TakeFirstPacket(uint8_t& from, uint8_t& to, void* buf, size_t capacity, size_t& length, bool remove);
  // The same for the message at a position from the head (0).
  bool TakePacketAt(size_t position, uint8_t& from, uint8_t& to, void* buf, size_t capacity, size_t& length,
                    bool remove);
  // The head message itself, or null.
  const NetPacket* Front() const { return packets_.empty() ? nullptr : &packets_.front(); }
  void PopFront() { packets_.pop_front(); }
  void ClearPackets() { packets_.clear(); }
  size_t PacketCount() const { return packets_.size(); }
  bool Full() const { return packets_.size() >= kLimit; }

 private:
  std::deque<NetPacket> packets_;
};

}  // namespace dz::link
