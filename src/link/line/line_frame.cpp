/*
 * Wraps outgoing messages in checked frames and finds such frames again in received bytes.
 * ScanLineFrame only looks at the front of the buffer: the caller drops the consumed bytes and
 * calls again until it asks for more. Both directions run LineFrameCrc over the two length bytes
 * and the message, so a change to one must be made in the other.
 */
#include "link/line/line_frame.h"

#include <cstring>

namespace dz::link {

uint16_t LineFrameCrc(const uint8_t* bytes, size_t length, uint16_t crc) {
  for (size_t i = 0; i < length; ++i) {
    crc = static_cast<uint16_t>(crc ^ (bytes[i] << 8));
    for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

std::vector<uint8_t> MakeLineFrame(const uint8_t* message, size_t length) {
  if (length == 0 || length > kLineFrameMaxMessage) return {};
  std::vector<uint8_t> f(kLineFrameHeader + length + kLineFrameTrailer);
  f[0] = kLineFrameSync0;
  f[1] = kLineFrameSync1;
  f[2] = static_cast<uint8_t>(length & 0xFF);
  f[3] = static_cast<uint8_t>(length >> 8);
  std::memcpy(&f[kLineFrameHeader], message, length);
  const uint16_t crc = LineFrameCrc(&f[2], 2 + length);
  f[kLineFrameHeader + length] = static_cast<uint8_t>(crc & 0xFF);
  f[kLineFrameHeader + length + 1] = static_cast<uint8_t>(crc >> 8);
  return f;
}

LineFrameScan ScanLineFrame(const uint8_t* bytes, size_t length) {
  LineFrameScan r;
  if (length == 0) return r;
  if (bytes[0] != kLineFrameSync0) {
    // Everything up to the next possible start goes.
    const void* next = std::memchr(bytes + 1, kLineFrameSync0, length - 1);
    r.kind = LineFrameScan::kSkip;
    r.consumed = next ? static_cast<size_t>(static_cast<const uint8_t*>(next) - bytes) : length;
    return r;
  }
  if (length < 2) return r;
  // From here the default answer is to skip a single byte, so a real frame that begins inside a
  // false one is still found.
  r.kind = LineFrameScan::kSkip;
  r.consumed = 1;
  if (bytes[1] != kLineFrameSync1) return r;
  if (length < kLineFrameHeader) {
    r.kind = LineFrameScan::kNeedMore;
    r.consumed = 0;
    return r;
  }
  // Low byte first: 0x2C 0x01 gives n = 300 and a total of 306. The length limit also bounds how
  // long a false start can hold up the scan, at 8971 bytes.
  const size_t n = bytes[2] | static_cast<size_t>(bytes[3]) << 8;
  if (n == 0 || n > kLineFrameMaxMessage) return r;
  const size_t total = kLineFrameHeader + n + kLineFrameTrailer;
  if (length < total) {
    r.kind = LineFrameScan::kNeedMore;
    r.consumed = 0;
    return r;
  }
  const uint16_t crc = LineFrameCrc(bytes + 2, 2 + n);
  if ((bytes[kLineFrameHeader + n] | bytes[kLineFrameHeader + n + 1] << 8) != crc) return r;
  r.kind = LineFrameScan::kFrame;
  r.consumed = total;
  r.messageOffset = kLineFrameHeader;
  r.messageLength = n;
  return r;
}

}  // namespace dz::link
