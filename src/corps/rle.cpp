/*
 * Codes and decodes byte runs between two caller-owned buffers, with bit 0 of the mode choosing
 * the direction. The compressor starts in a loop that checks space once per step and hands its
 * position to a second loop with a check per byte when the destination runs short. The expander
 * holds one byte back until the next shows whether it is a literal or half of a pair. Either
 * direction may fail after writing part of its output, so a failed call leaves the destination
 * range undefined for the caller.
 */
#include "corps/rle.h"

#include <cstring>

namespace dz {

namespace {

constexpr uint32_t kMax16 = 0xFFFF;
// Longer runs are split: 300 equal bytes x become x x 254, then x x 46, then the closing 45 45 0.
constexpr uint32_t kMaxRunCount = 254;

// Output cursor that refuses every byte past the destination limit.
struct Out {
  uint8_t* p;
  uint32_t n = 0;
  uint32_t limit;
  bool Put(uint8_t v) {
    if (n >= limit) return false;
    p[n++] = v;
    return true;
  }
  // Terminator after a literal x or a run count c: v, v-1, v-1, 0.
  bool Close(uint8_t v) {
    // v - 1 always differs from v, even when 0 wraps to 255, so a literal v cannot pair with the
    // terminator.
    const uint8_t m = static_cast<uint8_t>(v - 1);
    return Put(v) && Put(m) && Put(m) && Put(0);
  }
};

}  // namespace

uint16_t RunLengthCompress(uint16_t srcLength, uint16_t dstLimit, uint16_t srcOffset, const uint8_t* src,
                           uint16_t dstOffset, uint8_t* dst) {
  if (srcLength == 0) return kRunLengthFail;
  // Summed in 32 bits, because 40000 + 30000 would wrap in 16 and pass the test.
  if (uint32_t(srcOffset) + srcLength > kMax16) return kRunLengthFail;
  if (uint32_t(dstOffset) + dstLimit > kMax16) return kRunLengthFail;
  const uint8_t* s = src + srcOffset;
  const uint32_t end = srcLength;
  uint8_t* d = dst + dstOffset;
  const uint32_t limit = dstLimit;
  uint32_t n = 0;
  uint32_t i = 0;
  for (;;) {
    // One step writes at most 4 bytes; with room for them the step needs
    // no per-byte check. Near the limit the careful path below takes over.
    if (limit - n < 4) break;
    const uint8_t x = s[i];
    if (i + 1 == end) {
      const uint8_t m = static_cast<uint8_t>(x - 1);
      d[n] = x;
      d[n + 1] = m;
      d[n + 2] = m;
      d[n + 3] = 0;
      return static_cast<uint16_t>(n + 4);
    }
    d[n++] = x;
    if (s[i + 1] != x) {
      ++i;
      continue;
    }
    d[n++] = x;
    uint32_t j = i + 2;
    // j is already two bytes into the run, so 252 more reach the cap of 254. Comparing the
    // distance left keeps stop from going past end.
    const uint32_t stop = end - j < kMaxRunCount - 2 ? end : j + (kMaxRunCount - 2);
    while (j < stop && s[j] == x) ++j;
    const uint32_t count = j - i;
    if (j == end) {
      // The pair has used two of the four bytes checked at the top of the step, so the closing
      // four need their own check.
      if (limit - n < 4) return kRunLengthFail;
      const uint8_t m = static_cast<uint8_t>(count - 1);
      d[n] = static_cast<uint8_t>(count);
      d[n + 1] = m;
      d[n + 2] = m;
      d[n + 3] = 0;
      return static_cast<uint16_t>(n + 4);
    }
    if (n >= limit) return kRunLengthFail;
    d[n++] = static_cast<uint8_t>(count);
    i = j;
  }
  // Careful path: every byte checked against the limit.
  Out out{d, n, limit};
  // The first loop breaks only between steps, so i is at the next uncoded byte and no run is half
  // written. Both loops must split runs alike, or the output would depend on the limit.
  for (;;) {
    const uint8_t x = s[i];
    if (i + 1 == end) {
      if (!out.Close(x)) return kRunLengthFail;
      return static_cast<uint16_t>(out.n);
    }
    if (!out.Put(x)) return kRunLengthFail;
    if (s[i + 1] != x) {
      ++i;
      continue;
    }
    if (!out.Put(x)) return kRunLengthFail;
    uint32_t count = 2;
    uint32_t j = i + 2;
    while (j < end && s[j] == x && count < kMaxRunCount) {
      ++count;
      ++j;
    }
    if (j == end) {
      if (!out.Close(static_cast<uint8_t>(count))) return kRunLengthFail;
      return static_cast<uint16_t>(out.n);
    }
    if (!out.Put(static_cast<uint8_t>(count))) return kRunLengthFail;
    i = j;
  }
}

uint16_t RunLengthExpand(uint16_t srcLength, uint16_t dstLimit, uint16_t srcOffset, const uint8_t* src,
                         uint16_t dstOffset, uint8_t* dst) {
  if (uint32_t(srcOffset) + srcLength > kMax16) return kRunLengthFail;
  if (srcLength == 0) return kRunLengthFail;
  const uint8_t* s = src + srcOffset;
  const uint32_t end = srcLength;
  uint8_t* d = dst + dstOffset;
  const uint32_t limit = dstLimit;
  uint32_t n = 0;
  uint32_t i = 0;
  // x is the byte read but not yet written. The stream 5 5 3 9 8 8 0 gives three 5s, then 9
  // because 8 follows it, and the pair 8 8 with count 0 ends it with n = 4.
  uint8_t x = s[0];
  for (;;) {
    if (i + 1 >= end) return kRunLengthFail;  // no terminator
    const uint8_t y = s[i + 1];
    if (y != x) {
      if (n >= limit) return kRunLengthFail;
      d[n++] = x;
      x = y;
      ++i;
      continue;
    }
    if (i + 2 >= end) return kRunLengthFail;  // pair without its count
    const uint32_t count = s[i + 2];
    if (count == 0) return static_cast<uint16_t>(n);
    // n never exceeds limit, so the subtraction cannot wrap.
    if (limit - n < count) {
      // Write what fits, then fail: the bytes written before stay.
      if (limit > n) std::memset(d + n, x, limit - n);
      return kRunLengthFail;
    }
    std::memset(d + n, x, count);
    n += count;
    i += 3;
    // The byte after a count is loaded without comparing it to the run before, which lets a run
    // split at the cap continue with the same value.
    if (i >= end) return static_cast<uint16_t>(n);
    x = s[i];
  }
}

uint16_t RunLengthCode(uint16_t mode, uint16_t srcLength, uint16_t dstLimit, uint16_t srcOffset,
                       const uint8_t* src, uint16_t dstOffset, uint8_t* dst) {
  if (mode & 1) return RunLengthExpand(srcLength, dstLimit, srcOffset, src, dstOffset, dst);
  return RunLengthCompress(srcLength, dstLimit, srcOffset, src, dstOffset, dst);
}

uint16_t RunBlockCodec(uint16_t mode, uint16_t srcLength, uint16_t dstLimit, const uint8_t* src, uint8_t* dst) {
  return RunLengthCode(mode, srcLength, dstLimit, 0, src, 0, dst);
}

uint16_t CompressSaveBlock(uint16_t mode, uint16_t srcLength, uint16_t dstLimit, const uint8_t* src,
                           uint16_t dstOffset, uint8_t* dst) {
  return RunLengthCode(mode, srcLength, dstLimit, 0, src, dstOffset, dst);
}

}  // namespace dz
