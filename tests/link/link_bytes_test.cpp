#include "link/session/link_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "two_links.h"

namespace dz::link::test {
namespace {

using LinkBytesTest = TwoLinks;


TEST_F(LinkBytesTest, BlocksCarryTheirSumAndBadSumsAreTold) {
  const uint8_t three[] = {1, 2, 3};
  ASSERT_EQ(LinkSendBlock(master, three, 3), 0);
  EXPECT_EQ(ReadAll(partner, 5), (std::vector<uint8_t>{1, 2, 3, 6, 0}));

  // A full block: 1022 bytes of 0xFF, sum 0xFE02.
  const std::vector<uint8_t> full(kMaxBlock + 1, 0xFF);
  EXPECT_EQ(LinkSendBlock(master, full.data(), full.size()), 1);  // too long: not sent
  ASSERT_EQ(LinkSendBlock(master, full.data(), kMaxBlock), 0);
  uint8_t in[kMaxBlock];
  EXPECT_EQ(LinkReceiveBlock(partner, in, kMaxBlock), 0);
  EXPECT_TRUE(std::equal(in, in + kMaxBlock, full.begin()));

  const uint8_t wrong[] = {9, 8, 7, 24, 1};  // the check should be 24, 0
  ASSERT_EQ(master.LinkWrite(wrong, sizeof wrong), 1);
  uint8_t got[3] = {};
  EXPECT_EQ(LinkReceiveBlock(partner, got, 3), 3);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 3), (std::vector<uint8_t>{9, 8, 7}));  // stored all the same
}

TEST_F(LinkBytesTest, BytesWordsAndFills) {
  ASSERT_EQ(LinkPutByte(master, 0x41), 0);
  ASSERT_EQ(LinkSendByte(master, 0xFE), 0);
  EXPECT_EQ(LinkSendFill(master, 0x30, kMaxFill + 1), 1);  // too long: not sent
  ASSERT_EQ(LinkSendFill(master, 0x30, kMaxFill), 0);
  const uint8_t word[] = {0x34, 0x12};
  ASSERT_EQ(master.LinkWrite(word, 2), 1);
  EXPECT_EQ(LinkReceiveByte(partner), 0x41);
  uint8_t b = 0;
  EXPECT_EQ(LinkGetByteWait(partner, b), 0);
  EXPECT_EQ(b, 0xFE);
  EXPECT_EQ(ReadAll(partner, kMaxFill), std::vector<uint8_t>(kMaxFill, 0x30));
  uint16_t v = 0;
  EXPECT_EQ(LinkGetU16(partner, v), 0);
  EXPECT_EQ(v, 0x1234);
  EXPECT_EQ(LinkBytesWaiting(partner), 0);
  EXPECT_FALSE(LinkIsDown(partner));
}

// The busy box shows once the partner has been silent for 5 s and goes as
// soon as the byte arrives; every pass of the wait sleeps at most the short
// retry, and an arrival ends it.
TEST_F(LinkBytesTest, AByteWaitShowsTheBusyBoxAfterFiveSeconds) {
  struct Case {
    int sendAfterMs;
    bool box;
  };
  for (const Case c : {Case{4000, false}, Case{6000, true}}) {
    SCOPED_TRACE(c.sendAfterMs);
    host.waitBoxes.clear();
    host.blocks.clear();
    const int64_t start = host.NowMs();
    bool sent = false;
    eachPass = [&] {
      if (!sent && host.NowMs() - start >= c.sendAfterMs) sent = LinkPutByte(master, 0x77) == 0;
    };
    uint8_t b = 0;
    EXPECT_EQ(LinkGetByteWait(partner, b), 0);
    EXPECT_EQ(b, 0x77);
    EXPECT_LT(host.NowMs() - start, c.sendAfterMs + 100);
    eachPass = nullptr;
    std::vector<dz::test::RecordedWaitBox> expect;
    if (c.box) expect = {{1538, true}, {1538, false}};
    ASSERT_EQ(host.waitBoxes.size(), expect.size());
    for (size_t i = 0; i < expect.size(); ++i) {
      EXPECT_EQ(host.waitBoxes[i].id, expect[i].id);
      EXPECT_EQ(host.waitBoxes[i].show, expect[i].show);
    }
    EXPECT_LE(*std::max_element(host.blocks.begin(), host.blocks.end()), kLinkRetryMs);
  }
}

TEST_F(LinkBytesTest, WaitsEndWhenTheLinkCloses) {
  const int64_t start = host.NowMs();
  eachPass = [&] {
    if (host.NowMs() - start >= 1000) partner.CloseLink();
  };
  uint8_t b = 0;
  EXPECT_EQ(LinkGetByteWait(partner, b), 1);
  EXPECT_EQ(LinkReceiveByte(partner), -1);
  uint16_t v = 0;
  EXPECT_EQ(LinkGetU16(partner, v), 1);
  uint8_t block[4];
  EXPECT_EQ(LinkReceiveBlock(partner, block, 4), 1);
  EXPECT_EQ(LinkPutByte(partner, 1), 1);
  EXPECT_EQ(LinkSendFill(partner, 1, 4), 1);
  EXPECT_EQ(LinkSendBlock(partner, block, 4), 1);
  size_t n = 7;
  EXPECT_EQ(LinkQueryAvailable(partner, n), 1);
  EXPECT_EQ(LinkBytesWaiting(partner), -1);
  EXPECT_TRUE(LinkIsDown(partner));
  eachPass = nullptr;
}

// A partner that stays present but never sends ends the wait at its limit,
// as a lost link.
TEST_F(LinkBytesTest, AWaitForAPresentButSilentPartnerEndsAtItsLimit) {
  const int64_t start = host.NowMs();
  uint8_t b = 0;
  EXPECT_EQ(LinkGetByteWait(partner, b), 1);
  EXPECT_GE(host.NowMs() - start, static_cast<int64_t>(kByteWaitLimitMs));
  EXPECT_LT(host.NowMs() - start, static_cast<int64_t>(kByteWaitLimitMs) + 100);
  EXPECT_TRUE(partner.IsLinkLost());
  EXPECT_TRUE(LinkIsDown(partner));
}

}  // namespace
}  // namespace dz::link::test
