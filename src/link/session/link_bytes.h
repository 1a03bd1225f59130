// Byte primitives on the link's stream to the current peer: single bytes,
// fills, blocks with a 16-bit additive check, and reads that wait for the
// partner. Results: 0 success, 1 the link is down, 3 (block reads) the
// check differs; single-byte reads give 0-255 or -1.
//
// Every wait pumps in short passes that end as soon as the worker reports
// an arrival, and ends when the link goes down (the play service declares
// a silent partner lost after 30 s) or at its time limit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dz::link {

class GameLink;

constexpr size_t kMaxFill = 140;
constexpr size_t kMaxBlock = 1022;
// After this long without a byte the partner's busy box is shown.
constexpr uint32_t kBusyBoxAfterMs = 5000;
// The longest a read waits for bytes while the link stays up; then the
// link is closed as lost.
constexpr uint32_t kByteWaitLimitMs = 600000;

// The 16-bit additive check of a block: the sum of its bytes mod 65536.
uint16_t BlockCheck(const uint8_t* bytes, size_t length);

int LinkPutByte(GameLink& link, uint8_t byte);
int16_t LinkSendByte(GameLink& link, uint8_t byte);
// count (at most 140) copies of value in one write; 0 or 1 (also for a
// longer count, which is not sent).
int LinkSendFill(GameLink& link, uint8_t value, size_t count);
// The bytes (at most 1022) and their check in one write; 0 or 1 (also for
// a longer block, which is not sent).
int LinkSendBlock(GameLink& link, const uint8_t* bytes, size_t length);
// Waits for one byte; the busy box after 5 s until it comes. 0 with the
// byte; 1 when the link is down or the wait reached its limit.
int LinkGetByteWait(GameLink& link, uint8_t& byte);
int LinkReceiveByte(GameLink& link);
// Two bytes, little-endian, without the busy box; 0 or 1.
int LinkGetU16(GameLink& link, uint16_t& value);
// length bytes into buffer, then the check: 0, 1 down, 3 the check differs
// (the bytes are stored).
int LinkReceiveBlock(GameLink& link, uint8_t* buffer, size_t length);
// The bytes waiting from the current peer; 1 when that cannot be asked.
int LinkQueryAvailable(GameLink& link, size_t& count);
int LinkBytesWaiting(GameLink& link);
bool LinkIsDown(GameLink& link);

}  // namespace dz::link
