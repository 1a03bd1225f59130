/*
 * Copies messages into and out of a bounded queue. Taking the head is the same as taking position
 * 0, and no locking is done here, so callers on several threads need their own.
 */
#include "link/service/packet_queue.h"

#include <cstring>

namespace dz::link {

bool PacketQueue::AddPacket(uint8_t from, uint8_t to, const void* data, size_t length) {
  if (packets_.size() >= kLimit) return false;
  NetPacket p;
  p.from = from;
  p.to = to;
  const auto* b = static_cast<const uint8_t*>(data);
  if (length) p.bytes.assign(b, b + length);
  packets_.push_back(std::move(p));
  return true;
}

bool PacketQueue::TakeFirstPacket(uint8_t& from, uint8_t& to, void* buf, size_t capacity, size_t& length,
                                  bool remove) {
  return TakePacketAt(0, from, to, buf, capacity, length, remove);
}

bool PacketQueue::TakePacketAt(size_t position, uint8_t& from, uint8_t& to, void* buf, size_t capacity,
                               size_t& length, bool remove) {
  if (position >= packets_.size()) return false;
  auto it = packets_.begin() + static_cast<std::ptrdiff_t>(position);
  // Set before the capacity test, so a caller with too small a buffer learns the size it needs;
  // from and to stay untouched then.
  length = it->bytes.size();
  if (length > capacity) return false;
  from = it->from;
  to = it->to;
  if (length) std::memcpy(buf, it->bytes.data(), length);
  if (remove) packets_.erase(it);
  return true;
}

}  // namespace dz::link
