// Frames of the link's messages on a modem line: two sync bytes, the
// message length (u16, little-endian), the message (control code first, as
// the play service carries it) and a CRC-16 (CCITT, initial 0xFFFF) over
// length and message. The scanner finds frames in a byte stream that may
// also hold a modem's result codes or damaged bytes: whatever is not a
// whole frame with a good check is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dz::link {

constexpr uint8_t kLineFrameSync0 = 0xA5;
constexpr uint8_t kLineFrameSync1 = 0x5A;
constexpr size_t kLineFrameHeader = 4;
constexpr size_t kLineFrameTrailer = 2;
// The longest message a frame carries: the link session's longest control
// message (the full state), which the session checks against this.
constexpr size_t kLineFrameMaxMessage = 8965;

uint16_t LineFrameCrc(const uint8_t* bytes, size_t length, uint16_t crc = 0xFFFF);

// The frame of a message of 1 to kLineFrameMaxMessage bytes (empty for
// any other length).
std::vector<uint8_t> MakeLineFrame(const uint8_t* message, size_t length);

struct LineFrameScan {
  enum Kind { kNeedMore, kSkip, kFrame } kind = kNeedMore;
  size_t consumed = 0;       // bytes to drop from the front (kSkip, kFrame)
  size_t messageOffset = 0;  // kFrame: where the message starts
  size_t messageLength = 0;
};

// Looks at the front of the bytes: a whole frame, bytes to skip, or not
// enough bytes yet to tell.
LineFrameScan ScanLineFrame(const uint8_t* bytes, size_t length);

}  // namespace dz::link
