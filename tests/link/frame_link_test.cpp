// Frames on the stream between two link sessions: bad headers and checks
// get '3' and the good frame behind them is taken; a frame whose bytes
// arrive split is waited for; a sender sends again after a '3' and keeps a
// '4' as the partner's sync request.
#include "link/frame_link.h"

#include <gtest/gtest.h>

#include <functional>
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

// The other side played by a script on a stream: frames it gets and bare
// reply bytes, taken apart as they arrive.
struct StreamScript {
  explicit StreamScript(GameLink& l) : link(l) {}
  GameLink& link;
  std::vector<uint8_t> pending;
  std::vector<GameBuffer> frames;
  std::vector<uint8_t> replies;
  void Take() {
    uint8_t buf[256];
    size_t n = sizeof buf;
    while (link.LinkRead(buf, n) && n > 0) {
      pending.insert(pending.end(), buf, buf + n);
      n = sizeof buf;
    }
    while (!pending.empty()) {
      if (pending[0] != kFrameStart) {
        replies.push_back(pending[0]);
        pending.erase(pending.begin());
        continue;
      }
      const FrameDecode d = DecodeGameFrame(pending.data(), pending.size());
      if (d.status == FrameStatus::NeedMore) return;
      ASSERT_EQ(d.status, FrameStatus::Frame);
      frames.push_back(d.frame);
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(d.consumed));
      OnFrame(d.frame);
    }
  }
  std::function<void(const GameBuffer&)> OnFrame;
  void Send(const GameBuffer& b) {
    const auto w = Wire(b);
    link.LinkWrite(w.data(), w.size());
  }
  void Put(uint8_t byte) { link.LinkWrite(&byte, 1); }
};

TEST_F(FrameLinkTest, WorldRunnerServesTheSyncRequestAfterAFrameWithoutNoSync) {
  StreamScript replayer(partner);
  GameBuffer fields;
  UnitRecord staged{};
  MakeUnitFields(60, 0, staged, fields);
  replayer.OnFrame = [&](const GameBuffer& f) {
    if (f.kind == kMsgSync) {
      replayer.Put(kReplyTaken);
      replayer.Send(fields);
    } else {
      replayer.Put(kReplySyncRequest);  // it wants to speak
    }
  };
  eachPass = [&] { replayer.Take(); };
  FrameLink link(master);
  link.runsWorld = true;
  std::vector<int> marks;
  link.mark = [&](int colour) { marks.push_back(colour); };
  std::vector<int> dispatched;
  auto sink = [&](const GameBuffer& b) { dispatched.push_back(b.kind); };
  GameBuffer b;
  MakeCellChange(1, 1, 30, b);
  // A frame with the no-sync flag leaves the request waiting.
  EXPECT_EQ(link.SendGameMessage(b, true, sink), 1);
  EXPECT_TRUE(link.syncRequested);
  MakeClock(1, 2, 3, b);
  EXPECT_EQ(link.SendGameMessage(b, false, sink), kMsgUnitFields);
  EXPECT_FALSE(link.syncRequested);
  EXPECT_EQ(dispatched, std::vector<int>{kMsgUnitFields});
  // Sending, sending (the sync), receiving; each cleared.
  EXPECT_EQ(marks, (std::vector<int>{2, 15, 2, 15, 2, 15, 5, 15}));
  for (int i = 0; i < 100 && replayer.replies.empty(); ++i) {
    Step(1);
    replayer.Take();
  }
  eachPass = nullptr;
  ASSERT_EQ(replayer.frames.size(), 3u);
  EXPECT_EQ(replayer.frames[2].kind, kMsgSync);
  EXPECT_EQ(replayer.replies, std::vector<uint8_t>{kReplyTaken});
}

TEST_F(FrameLinkTest, ReplayingMachineSendsNothingUntilTheSync) {
  StreamScript runner(master);
  int step = 0;
  runner.OnFrame = [&](const GameBuffer&) { runner.Put(kReplyTaken); };
  eachPass = [&] {
    runner.Take();
    // The world-running machine sends a clock, then the sync once the '4'
    // has come back.
    if (step == 0) {
      GameBuffer c;
      MakeClock(5, 6, 7, c);
      runner.Send(c);
      step = 1;
    } else if (step == 1 && !runner.replies.empty()) {
      EXPECT_TRUE(runner.frames.empty()) << "the replaying machine spoke before the sync";
      GameBuffer s;
      MakeSignal(kMsgSync, s);
      runner.Send(s);
      step = 2;
    }
  };
  FrameLink link(partner);
  std::vector<int> dispatched;
  auto sink = [&](const GameBuffer& b) { dispatched.push_back(b.kind); };
  GameBuffer fields;
  UnitRecord staged{};
  MakeUnitFields(60, 0, staged, fields);
  EXPECT_EQ(link.SendGameMessage(fields, false, sink), 0);
  eachPass = nullptr;
  EXPECT_FALSE(link.waitingForSync);
  EXPECT_EQ(dispatched, (std::vector<int>{kMsgClock, kMsgSync}));
  ASSERT_EQ(runner.frames.size(), 1u);
  EXPECT_EQ(runner.frames[0].kind, kMsgUnitFields);
  // The clock got '4', the sync itself '1'.
  EXPECT_EQ(runner.replies, (std::vector<uint8_t>{kReplySyncRequest, kReplyTaken}));
}

}  // namespace
}  // namespace dz::link::test
