/*
 * Checks the run-length block codec in both directions: exact coded bytes, refusal of bad sizes,
 * and round trips. In the coded form a byte that differs from its neighbour stands for itself, and
 * two equal bytes are followed by a count giving the whole run length, at most 254. A stream
 * closes with an equal pair and a zero count, the pair being the last coded byte minus one so that
 * it cannot join what precedes it. Calls go mostly through RunBlockCodec, with some direct calls
 * to the functions that take offsets.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "corps/rle.h"

namespace dz {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Repeat(uint8_t v, size_t n) { return Bytes(n, v); }

// The buffer has 8 bytes more than the limit, and on success it is cut to the reported length, so
// comparing vectors checks length and content together. On failure it stays at full size.
Bytes Compress(const Bytes& src, uint16_t limit, uint16_t* result) {
  Bytes out(limit + 8, 0xEE);
  *result = RunBlockCodec(kRunLengthCompressMode, static_cast<uint16_t>(src.size()), limit, src.data(), out.data());
  if (*result != kRunLengthFail) out.resize(*result);
  return out;
}

struct CompressCase {
  const char* name;
  Bytes src;
  Bytes coded;
};

TEST(RunLengthCompress, GivesTheDocumentedStreams) {
  const uint8_t v = 0x5A;
  // 255 is one more than a count may hold, so the run splits into 254 and a lone literal v. The
  // closing pair is then v - 1, or 0x59.
  Bytes run255 = {v, v, 0xFE, v, static_cast<uint8_t>(v - 1), static_cast<uint8_t>(v - 1), 0};
  Bytes big;
  // Sixteen full counts cover 16 * 254 = 4064 bytes and the remaining 32 are the count 0x20, whose
  // closing pair is 0x1F. That makes 16 * 3 + 3 + 3 = 54 coded bytes.
  for (int i = 0; i < 16; ++i) big.insert(big.end(), {0x33, 0x33, 0xFE});
  big.insert(big.end(), {0x33, 0x33, 0x20, 0x1F, 0x1F, 0x00});
  const CompressCase cases[] = {
      {"one zero byte", {0x00}, {0x00, 0xFF, 0xFF, 0x00}},
      {"two literals", {0x61, 0x62}, {0x61, 0x62, 0x61, 0x61, 0x00}},
      {"run of three", {0x61, 0x61, 0x61}, {0x61, 0x61, 0x03, 0x02, 0x02, 0x00}},
      {"300 equal bytes", Repeat(0x07, 300), {0x07, 0x07, 0xFE, 0x07, 0x07, 0x2E, 0x2D, 0x2D, 0x00}},
      {"255 equal bytes", Repeat(v, 255), run255},
      {"4096-byte section of one value", Repeat(0x33, 4096), big},
      {"run of two at the end", {0x01, 0x09, 0x09}, {0x01, 0x09, 0x09, 0x02, 0x01, 0x01, 0x00}},
  };
  for (const auto& c : cases) {
    uint16_t n = 0;
    const Bytes out = Compress(c.src, 60000, &n);
    EXPECT_EQ(n, c.coded.size()) << c.name;
    EXPECT_EQ(out, c.coded) << c.name;
  }
  EXPECT_EQ(big.size(), 54u);
}

TEST(RunLengthCompress, RefusesEmptyAndOutOfRangeAndShortDestinations) {
  uint8_t src[4] = {1, 2, 3, 4};
  uint8_t dst[16];
  EXPECT_EQ(RunLengthCompress(0, 16, 0, src, 0, dst), kRunLengthFail);
  EXPECT_EQ(RunLengthCompress(2, 16, 65534, src, 0, dst), kRunLengthFail);   // source range passes 65535
  EXPECT_EQ(RunLengthCompress(2, 16, 0, src, 65530, dst), kRunLengthFail);   // destination range passes 65535
  // Two literals need 5 bytes: a limit equal to the source length fails.
  EXPECT_EQ(RunLengthCompress(2, 2, 0, src, 0, dst), kRunLengthFail);
  EXPECT_EQ(RunLengthCompress(2, 4, 0, src, 0, dst), kRunLengthFail);
  // The five bytes are the literals 1 and 2, the pair 1 1 and the zero count.
  EXPECT_EQ(RunLengthCompress(2, 5, 0, src, 0, dst), 5);
  // Offsets: source from byte 1, output at byte 3.
  uint8_t out[16] = {};
  // The source byte at offset 1 is 2, so the stream 2 1 1 0 lands in out[3] to out[6].
  EXPECT_EQ(RunLengthCode(0, 1, 4, 1, src, 3, out), 4);
  EXPECT_EQ(out[3], 2);
  EXPECT_EQ(out[4], 1);
  EXPECT_EQ(out[6], 0);
}

TEST(RunLengthExpand, AcceptsTerminatedAndCountEndedStreams) {
  struct Case {
    const char* name;
    Bytes stream;
    uint16_t limit;
    uint16_t result;
    Bytes written;
  } cases[] = {
      {"one byte", {0x00, 0xFF, 0xFF, 0x00}, 10, 1, {0x00}},
      {"run of three", {0x61, 0x61, 0x03, 0x02, 0x02, 0x00}, 10, 3, {0x61, 0x61, 0x61}},
      {"ends after a count", {0x41, 0x41, 0x05}, 10, 5, Repeat(0x41, 5)},
      {"no terminator", {0x41, 0x42}, 10, kRunLengthFail, {0x41}},
      {"pair without a count", {0x41, 0x42, 0x42}, 10, kRunLengthFail, {0x41}},
      {"destination too small", {0x41, 0x41, 0x06, 0x00, 0x00, 0x00}, 4, kRunLengthFail, Repeat(0x41, 4)},
      {"empty stream", {}, 10, kRunLengthFail, {}},
      {"count after count starts afresh", {0x05, 0x05, 0x02, 0x02, 0x02, 0x00}, 10, 2, {0x05, 0x05}},
  };
  for (const auto& c : cases) {
    Bytes out(32, 0xEE);
    // A literal is written once the byte after it is known to differ, which is why the
    // unterminated stream 0x41 0x42 leaves just 0x41 behind. A run too long for the limit is
    // written up to the limit before the call fails.
    const uint16_t n = RunBlockCodec(kRunLengthExpandMode, static_cast<uint16_t>(c.stream.size()), c.limit,
                                     c.stream.data(), out.data());
    EXPECT_EQ(n, c.result) << c.name;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.written.size()), c.written) << c.name;
    EXPECT_EQ(out[c.written.size()], 0xEE) << c.name << ": wrote past what it reports";
  }
  uint8_t s[2] = {1, 1};
  uint8_t d[4];
  EXPECT_EQ(RunLengthExpand(2, 4, 65534, s, 0, d), kRunLengthFail);
}

TEST(RunLengthCodec, RoundTripsEveryRunLengthAndRandomData) {
  std::mt19937 rng(1234);
  std::vector<Bytes> inputs;
  // The lengths sit on both sides of one full count (254) and of two (508), where a run has to be
  // split.
  for (size_t n : {1, 2, 3, 253, 254, 255, 256, 508, 509, 510}) {
    inputs.push_back(Repeat(0x00, n));
    inputs.push_back(Repeat(0xFF, n));
    Bytes mixed = Repeat(0x10, n);
    mixed.push_back(0x11);
    inputs.push_back(mixed);
  }
  for (int k = 0; k < 200; ++k) {
    Bytes b(1 + rng() % 3000);
    const int alphabet = 1 + static_cast<int>(rng() % 4);  // few values: many runs
    // Odd rounds start at 0xFD and can wrap to 0x00, which exercises the closing pair where
    // subtracting one wraps as well.
    for (auto& x : b) x = static_cast<uint8_t>(rng() % alphabet + (k % 2 ? 0xFD : 0));
    inputs.push_back(b);
  }
  Bytes alternating;
  // Pairs are the costly input: each two source bytes become three coded ones, so 2000 bytes grow
  // to 3000 plus the ending. The 2 * size + 8 buffer below leaves room for that.
  for (int i = 0; i < 500; ++i) alternating.insert(alternating.end(), {0x44, 0x44, 0x45, 0x45});
  inputs.push_back(alternating);
  for (const Bytes& in : inputs) {
    Bytes coded(2 * in.size() + 8);
    const uint16_t c = RunBlockCodec(0, static_cast<uint16_t>(in.size()), static_cast<uint16_t>(coded.size()),
                                     in.data(), coded.data());
    ASSERT_NE(c, kRunLengthFail);
    Bytes back(in.size() + 4, 0xEE);
    const uint16_t e = RunBlockCodec(1, c, static_cast<uint16_t>(in.size()), coded.data(), back.data());
    ASSERT_EQ(e, in.size());
    back.resize(in.size());
    ASSERT_EQ(back, in);
    // The coded form never holds the count 255.
    for (uint16_t i = 0; i + 2 < c; ++i) {
      // Skipping the whole triple keeps a count from being taken for the first byte of a pair.
      if (coded[i] == coded[i + 1]) {
        EXPECT_NE(coded[i + 2], 255);
        i += 2;
      }
    }
  }
}

TEST(RunLengthCodec, LimitEqualToSourceFailsWhenTheCodedFormDoesNotFit) {
  Bytes in;
  for (int i = 0; i < 100; ++i) in.push_back(static_cast<uint8_t>(i));
  Bytes out(100);
  // A hundred different bytes need 103 coded bytes and miss the limit by three, while a hundred
  // equal ones need 6.
  EXPECT_EQ(CompressSaveBlock(0, 100, 100, in.data(), 0, out.data()), kRunLengthFail);
  Bytes runs = Repeat(9, 100);
  EXPECT_EQ(CompressSaveBlock(0, 100, 100, runs.data(), 0, out.data()), 6);
}

}  // namespace
}  // namespace dz
