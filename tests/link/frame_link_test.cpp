// Frames on the stream between two link sessions: bad headers and checks
// get '3' and the good frame behind them is taken; a frame whose bytes
// arrive split is waited for; a sender sends again after a '3' and keeps a
// '4' as the partner's sync request. The replaying machine answers the
// frames that come while it handles one (a display) at once and keeps
// them in order; a sync that comes then sends its own frame at once.
#include "link/play/frame_link.h"

#include <gtest/gtest.h>

#include <algorithm>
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

class FrameServeTest : public TwoLinks {
 protected:
  // A display on the replaying machine while it handles a frame: its pump
  // passes serve the link until pred holds (false when it never does).
  template <typename Pred>
  bool ShowUntil(FrameLink& link, StreamScript& other, Pred pred) {
    for (int i = 0; i < 2000; ++i) {
      link.ServeArrivedFrames();
      other.Take();
      if (pred()) return true;
      Step(1);
    }
    return false;
  }
};

TEST_F(FrameServeTest, ReplayingMachineAnswersFramesWhileItShowsOneAndHandlesThemInOrder) {
  StreamScript runner(master);
  runner.OnFrame = [](const GameBuffer&) {};
  GameBuffer first, news, clock, last;
  MakeClock(6, 0, 1, first);
  MakeTargetGone(9, news);
  MakeClock(6, 1, 1, clock);
  MakeCellChange(3, 4, 30, last);
  // The world-running machine sends on as each reply comes.
  const GameBuffer* order[] = {&first, &news, &clock, &last};
  size_t sent = 0;
  auto sendNext = [&] {
    if (sent < 4 && runner.replies.size() == sent) {
      const auto w = Wire(*order[sent]);
      if (sent == 3) {
        // The last one's bytes arrive split.
        master.LinkWrite(w.data(), 5);
        for (int i = 0; i < 20; ++i) Step(1);
        master.LinkWrite(w.data() + 5, w.size() - 5);
      } else {
        master.LinkWrite(w.data(), w.size());
      }
      ++sent;
    }
  };
  FrameLink link(partner);
  std::vector<std::vector<uint8_t>> handled;
  size_t repliesInDisplay = 0;
  auto handle = [&](const GameBuffer& b) {
    handled.push_back(Wire(b));
    if (handled.size() == 1) {
      // The first frame's display: every other frame is answered meanwhile.
      EXPECT_TRUE(ShowUntil(link, runner, [&] {
        sendNext();
        return runner.replies.size() == 4;
      }));
      repliesInDisplay = runner.replies.size();
      EXPECT_EQ(link.KeptFrames(), 3u);
    }
  };
  sendNext();
  GameBuffer b;
  for (int i = 0; i < 200 && handled.empty(); ++i) {
    if (link.TakeFrame(b) == 1) handle(b);
    Step(1);
  }
  // The kept frames come first, in the order they came, and no frame is
  // answered twice.
  while (link.TakeFrame(b) == 1) handle(b);
  EXPECT_EQ(repliesInDisplay, 4u);
  EXPECT_EQ(handled, (std::vector<std::vector<uint8_t>>{Wire(first), Wire(news), Wire(clock), Wire(last)}));
  runner.Take();
  EXPECT_EQ(runner.replies, std::vector<uint8_t>(4, kReplyTaken));
  EXPECT_FALSE(link.FramesWaiting());
}

TEST_F(FrameServeTest, ASyncThatComesWhileTheReplayingMachineShowsSomethingSendsItsFrameAtOnce) {
  StreamScript runner(master);
  runner.OnFrame = [&](const GameBuffer&) { runner.Put(kReplyTaken); };
  eachPass = [&] { runner.Take(); };
  FrameLink link(partner);
  GameBuffer clock, after;
  MakeClock(5, 6, 7, clock);
  MakeClock(5, 7, 7, after);
  bool syncSent = false, afterSent = false;
  size_t framesInDisplay = 0;
  std::vector<int> dispatched;
  auto sink = [&](const GameBuffer& b) {
    dispatched.push_back(b.kind);
    if (b.kind != kMsgClock || dispatched.size() != 1) return;
    // The clock's display: the '4' brings the sync, the sync this
    // machine's frame, and the world-running machine goes on.
    EXPECT_TRUE(ShowUntil(link, runner, [&] {
      if (!syncSent && !runner.replies.empty()) {
        GameBuffer s;
        MakeSignal(kMsgSync, s);
        runner.Send(s);
        syncSent = true;
      }
      if (!afterSent && runner.frames.size() == 1) {
        runner.Send(after);
        afterSent = true;
      }
      return runner.replies.size() == 3;
    }));
    framesInDisplay = runner.frames.size();
  };
  runner.Send(clock);
  GameBuffer fields;
  UnitRecord staged{};
  MakeUnitFields(60, 0, staged, fields);
  EXPECT_EQ(link.SendGameMessage(fields, false, sink), 0);
  EXPECT_EQ(framesInDisplay, 1u);
  EXPECT_FALSE(link.waitingForSync);
  EXPECT_EQ(dispatched, (std::vector<int>{kMsgClock, kMsgSync}));
  // The frame after the sync waits for the next turn, answered as taken.
  GameBuffer b;
  ASSERT_EQ(link.TakeFrame(b), 1);
  EXPECT_EQ(Wire(b), Wire(after));
  for (int i = 0; i < 50; ++i) {
    Step(1);
    runner.Take();
  }
  ASSERT_EQ(runner.frames.size(), 1u) << "the own frame went twice";
  EXPECT_EQ(runner.frames[0].kind, kMsgUnitFields);
  eachPass = nullptr;
  EXPECT_EQ(runner.replies, (std::vector<uint8_t>{kReplySyncRequest, kReplyTaken, kReplyTaken}));
}

TEST_F(FrameServeTest, TheReplayingMachineKeepsABoundedNumberOfFrames) {
  StreamScript runner(master);
  runner.OnFrame = [](const GameBuffer&) {};
  GameBuffer turn;
  MakeSignal(kMsgTurn, turn);
  const auto w = Wire(turn);
  const size_t total = FrameLink::kKeptMost + 10;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < total; ++i) bytes.insert(bytes.end(), w.begin(), w.end());
  for (size_t at = 0; at < bytes.size(); at += 700)
    ASSERT_TRUE(master.LinkWrite(bytes.data() + at, std::min<size_t>(700, bytes.size() - at)));
  eachPass = [&] { runner.Take(); };
  FrameLink link(partner);
  for (int i = 0; i < 200; ++i) {
    link.ServeArrivedFrames();
    Step(1);
  }
  EXPECT_EQ(link.KeptFrames(), FrameLink::kKeptMost);
  runner.Take();
  EXPECT_EQ(runner.replies.size(), FrameLink::kKeptMost);
  // Handling one makes room for one more.
  GameBuffer b;
  ASSERT_EQ(link.TakeFrame(b), 1);
  link.ServeArrivedFrames();
  EXPECT_EQ(link.KeptFrames(), FrameLink::kKeptMost);
  size_t taken = 1;
  while (link.TakeFrame(b) == 1) ++taken;
  EXPECT_EQ(taken, total);
  for (int i = 0; i < 50; ++i) Step(1);
  runner.Take();
  eachPass = nullptr;
  EXPECT_EQ(runner.replies, std::vector<uint8_t>(total, kReplyTaken));
}

}  // namespace
}  // namespace dz::link::test
