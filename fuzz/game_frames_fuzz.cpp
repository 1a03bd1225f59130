// In-game frames from a hostile partner: any bytes go through the frame
// decoder, the kind's validator and, for unit records, the delta against a
// mirror; nothing reads or writes outside its buffers, and what passes has
// its kind's length.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "link/game_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dz::link;
  if (size < 1) return 0;
  FrameOrigin from;
  from.fromWorldRunner = data[0] & 1;
  from.headerExpected = data[0] & 2;
  from.senderArmy = static_cast<uint8_t>((data[0] >> 2) % 6);
  const uint8_t* p = data + 1;
  size_t n = size - 1;
  static UnitCopies mirror;
  // Every frame the bytes hold, as a receiver scanning the stream.
  while (n > 0) {
    const FrameDecode d = DecodeGameFrame(p, n);
    if (d.status == FrameStatus::NeedMore) break;
    if (d.consumed == 0 || d.consumed > n) std::abort();
    if (d.status == FrameStatus::Frame) {
      if (d.frame.length > kFramePayloadMax) std::abort();
      // The encoder gives the same bytes back.
      uint8_t again[kFrameMax];
      const size_t m = EncodeGameFrame(d.frame, again);
      if (m != d.consumed || std::memcmp(again, p, m) != 0) std::abort();
      if (ValidateGameMessage(d.frame, from, 0) == FrameFault::None && d.frame.kind == kMsgUnitRecord) {
        UnitMessage um;
        if (ParseUnitMessage(d.frame, um) != FrameFault::None) std::abort();
        dz::UnitRecord out{};
        if (ResolveUnitMessage(mirror, um, out) == FrameFault::None) CommitUnitMessage(mirror, um, out);
      }
    }
    p += d.consumed;
    n -= d.consumed;
  }
  // The packing of the same bytes as a delta: bounded both ways.
  uint8_t delta[kUnitBytes] = {}, packed[kUnitBytes], back[kUnitBytes];
  std::memcpy(delta, data, size < kUnitBytes ? size : kUnitBytes);
  const size_t k = PackZeroRuns(delta, packed, kUnitBytes);
  if (k > kUnitBytes) std::abort();
  if (k < kUnitBytes) {
    if (UnpackZeroRuns(packed, k, back, kUnitBytes) != static_cast<int>(kUnitBytes)) std::abort();
    if (std::memcmp(back, delta, kUnitBytes) != 0) std::abort();
  }
  uint8_t out[kUnitBytes];
  const int u = UnpackZeroRuns(data, size, out, kUnitBytes);
  if (u > static_cast<int>(kUnitBytes)) std::abort();
  return 0;
}
