// In-game frames from a hostile partner: any bytes go through the frame
// decoder, the kind's validator and, for unit records, the delta against a
// mirror; nothing reads or writes outside its buffers, and what passes has
// its kind's length and names only units, cells, armies and times that
// exist.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "link/play/game_frames.h"

namespace {

using namespace dz::link;

// What a frame that passed its validator may name, written out on its own:
// a known kind, units 0 to 199 (in the sender's 50 slots where the
// replaying machine sends), cells on the 64 x 64 map, land codes below 64,
// armies 0 to 4 and a clock of 0:00 to 23:59.
void CheckPassedFrame(const GameBuffer& f, const FrameOrigin& from) {
  const uint8_t* p = f.payload;
  auto onMap = [](uint8_t x, uint8_t y) { return x < 64 && y < 64; };
  auto ownSlot = [&](uint8_t unit) { return unit / 50 + 1 == from.senderArmy; };
  if (f.kind < 1 || f.kind > 24) std::abort();
  switch (f.kind) {
    case kMsgUnitRecord:
      if (p[0] >= 200 || p[1] > 3) std::abort();
      if (!from.fromWorldRunner && !ownSlot(p[0])) std::abort();
      break;
    case kMsgArmyData:
      if (p[0] > 4 || (p[0] == 0 && !from.headerExpected)) std::abort();
      break;
    case kMsgCombat:
      if (p[0] >= 200 || p[1] >= 200) std::abort();
      break;
    case kMsgCellChange:
      if (!onMap(p[0], p[1]) || p[2] >= 64) std::abort();
      break;
    case kMsgClock:
      if (p[2] >= 60 || p[3] >= 24) std::abort();
      break;
    case kMsgNews:
      if (p[0] < 1 || p[0] > 13 || p[6] >= 200 || !onMap(p[4], p[5])) std::abort();
      break;
    case kMsgTargetMoved:
      if (p[0] >= 200 || !onMap(p[1], p[2])) std::abort();
      break;
    case kMsgTargetGone:
      if (p[0] >= 200) std::abort();
      break;
    case kMsgUnitFields:
      if (p[0] >= 200 || !ownSlot(p[0])) std::abort();
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
      const bool passed = ValidateGameMessage(d.frame, from, 0) == FrameFault::None;
      if (passed) CheckPassedFrame(d.frame, from);
      if (passed && d.frame.kind == kMsgUnitRecord) {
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
