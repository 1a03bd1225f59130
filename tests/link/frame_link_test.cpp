// Frames on the stream between two link sessions: bad headers and checks
// get '3' and the good frame behind them is taken; a frame whose bytes
// arrive split is waited for; a sender sends again after a '3' and keeps a
// '4' as the partner's sync request.
#include "link/frame_link.h"

#include <gtest/gtest.h>

#include <vector>

#include "two_links.h"

namespace dz::link::test {
namespace {

using FrameLinkTest = TwoLinks;

std::vector<uint8_t> Wire(const GameBuffer& b) {
  std::vector<uint8_t> out(kFrameMax);
  out.resize(EncodeGameFrame(b, out.data()));
  return out;
}

TEST_F(FrameLinkTest, BadFramesGetAResendReplyAndTheGoodOneIsTaken) {
  GameBuffer good;
  MakeClock(12, 30, 12, good);
  auto bytes = std::vector<uint8_t>{0x00, 0x31};  // noise before a start byte
  auto bad = Wire(good);
  bad[4] = 16;  // second kind differs
  bytes.insert(bytes.end(), bad.begin(), bad.end());
  const uint8_t tooLong[] = {0xFE, 11, 0x58, 0x02, 11, 0x58, 0x02};  // n = 600
  bytes.insert(bytes.end(), tooLong, tooLong + sizeof tooLong);
  auto check = Wire(good);
  check[10] ^= 1;  // the last payload byte
  bytes.insert(bytes.end(), check.begin(), check.end());
  const auto w = Wire(good);
  bytes.insert(bytes.end(), w.begin(), w.end());
  ASSERT_TRUE(partner.LinkWrite(bytes.data(), bytes.size()));

  FrameLink link(master);
  GameBuffer got;
  ASSERT_EQ(link.ReceiveFrame(got), 0);
  EXPECT_EQ(got.kind, kMsgClock);
  EXPECT_EQ(got.payload[2], 30);
  EXPECT_GE(link.refused, 3u);
  const auto replies = ReadAll(partner, link.refused + 1);
  ASSERT_EQ(replies.size(), link.refused + 1);
  EXPECT_EQ(replies.back(), kReplyTaken);
  for (size_t i = 0; i + 1 < replies.size(); ++i) EXPECT_EQ(replies[i], kReplyResend);
}

TEST_F(FrameLinkTest, SplitFrameIsWaitedForAndAnsweredWithTheSyncRequest) {
  GameBuffer b;
  MakeTargetMoved(5, 6, 7, b);
  const auto w = Wire(b);
  ASSERT_TRUE(partner.LinkWrite(w.data(), 4));  // fewer than six behind the start byte
  int passes = 0;
  eachPass = [&] {
    if (++passes == 50) partner.LinkWrite(w.data() + 4, w.size() - 4);
  };
  FrameLink link(master);
  link.waitingForSync = true;
  GameBuffer got;
  ASSERT_EQ(link.ReceiveFrame(got), 0);
  eachPass = nullptr;
  EXPECT_GE(passes, 50);
  EXPECT_EQ(got.kind, kMsgTargetMoved);
  EXPECT_EQ(link.refused, 0u);
  EXPECT_EQ(ReadAll(partner, 1), std::vector<uint8_t>{kReplySyncRequest});
}

TEST_F(FrameLinkTest, SenderSendsAgainAfterAResendAndKeepsTheSyncRequest) {
  GameBuffer b;
  MakeCellChange(1, 2, 30, b);
  const auto w = Wire(b);
  std::vector<uint8_t> seen;
  int copies = 0;
  eachPass = [&] {
    uint8_t buf[64];
    size_t n = sizeof buf;
    while (partner.LinkRead(buf, n) && n > 0) {
      seen.insert(seen.end(), buf, buf + n);
      n = sizeof buf;
    }
    while (seen.size() >= w.size()) {
      seen.erase(seen.begin(), seen.begin() + static_cast<long>(w.size()));
      const uint8_t r = ++copies == 1 ? kReplyResend : kReplySyncRequest;
      partner.LinkWrite(&r, 1);
    }
  };
  FrameLink link(master);
  ASSERT_EQ(link.SendFrame(b), 0);
  eachPass = nullptr;
  EXPECT_EQ(copies, 2);
  EXPECT_EQ(link.resends, 1u);
  EXPECT_TRUE(link.syncRequested);
}

}  // namespace
}  // namespace dz::link::test
