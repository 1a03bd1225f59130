// Byte-oriented run-length code used for the large sections of saved games
// and map files and for the map or game image sent to the link partner.
//
// Stream format (read from its first byte):
//   - a byte that differs from the byte after it is a literal;
//   - two equal bytes v v form a pair, followed by a count n:
//       n = 1..255: n copies of v (the pair itself is not output again);
//       n = 0     : end of stream, the pair stands for nothing;
//   - after a count the next byte starts afresh.
// The compressor writes counts 2..254 only and always closes its stream:
//   data ending in a literal x : x, x-1, x-1, 0
//   data ending inside a run   : n, n-1, n-1, 0
// The expander also accepts a stream that ends right after a count byte.
//
// All offsets and lengths are unsigned 16-bit; the only failure value is
// kRunLengthFail (0xFFFF).
#pragma once

#include <cstdint>

namespace dz {

constexpr uint16_t kRunLengthFail = 0xFFFF;

// Mode bit 0: set expands, clear compresses.
constexpr uint16_t kRunLengthCompressMode = 0;
constexpr uint16_t kRunLengthExpandMode = 1;

// The one entry of the codec (`RunLengthStream`). Reads
// src[srcOffset .. srcOffset+srcLength-1] and writes into
// dst[dstOffset .. dstOffset+dstLimit-1]. Returns the number of bytes
// written or kRunLengthFail. Both buffers must be at least as large as the
// ranges named; nothing outside them is touched.
uint16_t RunLengthCode(uint16_t mode, uint16_t srcLength, uint16_t dstLimit, uint16_t srcOffset,
                       const uint8_t* src, uint16_t dstOffset, uint8_t* dst);

uint16_t RunLengthExpand(uint16_t srcLength, uint16_t dstLimit, uint16_t srcOffset, const uint8_t* src,
                         uint16_t dstOffset, uint8_t* dst);
uint16_t RunLengthCompress(uint16_t srcLength, uint16_t dstLimit, uint16_t srcOffset, const uint8_t* src,
                           uint16_t dstOffset, uint8_t* dst);

// Whole buffers: both offsets 0.
uint16_t RunBlockCodec(uint16_t mode, uint16_t srcLength, uint16_t dstLimit, const uint8_t* src, uint8_t* dst);

// Source offset 0, destination at a running offset (the save writer codes
// each section straight into its output buffer).
uint16_t CompressSaveBlock(uint16_t mode, uint16_t srcLength, uint16_t dstLimit, const uint8_t* src,
                           uint16_t dstOffset, uint8_t* dst);

}  // namespace dz
