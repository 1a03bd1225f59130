// Run-length codec: any input must round-trip through the compressor, and
// the expander must stay inside its destination on any stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "corps/rle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dz;
  if (size > 60000) return 0;
  const uint16_t n = static_cast<uint16_t>(size);

  // Expansion of arbitrary bytes into a destination of exactly the limit.
  if (size >= 2) {
    const uint16_t limit = static_cast<uint16_t>((data[0] | data[1] << 8) % 20000);
    std::vector<uint8_t> out(limit);
    const uint16_t r = RunBlockCodec(kRunLengthExpandMode, static_cast<uint16_t>(n - 2), limit, data + 2,
                                     out.data());
    if (r != kRunLengthFail && r > limit) std::abort();
  }
  if (size == 0) return 0;

  // Compression round trip with room to spare.
  std::vector<uint8_t> coded(2 * size + 8);
  const uint16_t c = RunBlockCodec(kRunLengthCompressMode, n, static_cast<uint16_t>(coded.size()), data,
                                   coded.data());
  if (c == kRunLengthFail) std::abort();
  std::vector<uint8_t> back(size);
  const uint16_t e = RunBlockCodec(kRunLengthExpandMode, c, n, coded.data(), back.data());
  if (e != n || std::memcmp(back.data(), data, size) != 0) std::abort();

  // With a limit equal to the source length the coder either fits or fails.
  std::vector<uint8_t> tight(size);
  const uint16_t t = RunBlockCodec(kRunLengthCompressMode, n, n, data, tight.data());
  if (t != kRunLengthFail && (t > n || t != c || std::memcmp(tight.data(), coded.data(), t) != 0)) std::abort();
  if (t == kRunLengthFail && c <= n) std::abort();
  return 0;
}
