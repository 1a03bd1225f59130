/*
 * Checks that the fixed-order integer types store their bytes in the stated order and give the
 * same values back, whatever the machine's own order.
 */
#include <gtest/gtest.h>

#include "platform/le.h"

namespace dz {
namespace {

struct Sample {
  u16le a;
  u32le b;
  i16le c;
  u16be port;
};
// 2 + 4 + 2 + 2 bytes: any padding would shift the later fields.
static_assert(sizeof(Sample) == 10 && alignof(Sample) == 1);

TEST(EndianTypes, ByteOrderAndSign) {
  Sample s{};
  s.a = 0x1234;
  s.b = 0xA1B2C3D4u;
  s.c = -2;
  s.port = 0x8833;
  const auto* p = reinterpret_cast<const unsigned char*>(&s);
  const unsigned char want[] = {0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0xFE, 0xFF, 0x88, 0x33};
  for (size_t i = 0; i < sizeof(want); ++i) EXPECT_EQ(p[i], want[i]) << i;
  EXPECT_EQ(s.c.get(), -2);
  EXPECT_EQ(s.b.get(), 0xA1B2C3D4u);
  EXPECT_EQ(s.port.get(), 0x8833);
}

}  // namespace
}  // namespace dz
