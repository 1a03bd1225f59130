// The per-game play link on the stream between two link sessions: the
// replaying machine reports no world change of its own and speaks only
// after the partner's sync; its drain before play keeps a start frame that
// already came; the world-running machine's reports go out as frames; what
// the player clicks or types while the link waits is the waiting screen's.
#include "link/play/game_play.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "link/session/link_bytes.h"
#include "screen/command_routing.h"
#include "shell/link_iface.h"
#include "shell/shell_state.h"
#include "shell/view.h"
#include "two_links.h"

namespace dz::link::test {
namespace {

class GamePlayLinkTest : public TwoLinks {
 protected:
  void SetUp() override {
    TwoLinks::SetUp();
    w->settings->linkMode = 2;
    w->OwnArmy() = 2;
    w->PeerArmy() = 1;
    UnitRecord& u = w->unit(60);
    u.army = 2;
    u.members = 4;
    u.typeIndex = 3;
    u.weaponId = 1;
    u.x = 20;
    u.y = 20;
    u.fuel = 50;
    u.target = u.targetX = u.targetY = u.destUnit = u.destX = u.destY = 255;
  }
  void Begin(bool runsWorld) {
    GamePlayLink::Setup s;
    s.world = w.get();
    s.engine = e.get();
    s.runsWorld = runsWorld;
    s.partnerArmy = runsWorld ? 2 : 1;
    play.Begin(s);
  }
  // The partner's clock frames for the minutes first..last, in one write,
  // arrived.
  void SendClocks(int first, int last) {
    std::vector<uint8_t> bytes;
    for (int minute = first; minute <= last; ++minute) {
      GameBuffer clock;
      MakeClock(1, minute, 8, clock);
      const auto b = Wire(clock);
      bytes.insert(bytes.end(), b.begin(), b.end());
    }
    ASSERT_TRUE(partner.LinkWrite(bytes.data(), bytes.size()));
    Step(20);
  }
  std::vector<uint8_t> Wire(const GameBuffer& b) {
    std::vector<uint8_t> out(kFrameMax);
    out.resize(EncodeGameFrame(b, out.data()));
    return out;
  }
  // The partner answers every whole frame that reaches it with '1'.
  void PartnerTakesFrames(std::vector<GameBuffer>& got) {
    eachPass = [this, &got] {
      uint8_t buf[kFrameMax];
      size_t n = sizeof buf;
      if (!partner.LinkRead(buf, n) || n == 0) return;
      pending_.insert(pending_.end(), buf, buf + n);
      for (;;) {
        const FrameDecode d = DecodeGameFrame(pending_.data(), pending_.size());
        if (pending_.empty() || d.status == FrameStatus::NeedMore) return;
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(d.consumed));
        if (d.status != FrameStatus::Frame) continue;
        got.push_back(d.frame);
        const uint8_t taken = kReplyTaken;
        partner.LinkWrite(&taken, 1);
      }
    };
  }

  std::unique_ptr<WorldState> w = std::make_unique<WorldState>();
  std::unique_ptr<EngineState> e = std::make_unique<EngineState>();
  GamePlayLink play{master};

 private:
  std::vector<uint8_t> pending_;
};

TEST_F(GamePlayLinkTest, ReplayingMachineReportsNothingAndTheMasterSendsItsChanges) {
  Begin(false);
  EXPECT_FALSE(w->game.reportChanges);
  play.Report(EngineChange::MapCell, 100, 0);
  play.SendUnit(UnitNotice::Destroyed, 60);
  play.SendTurnSignal();
  Step(50);
  EXPECT_TRUE(ReadAll(partner, 1, 50).empty());
  EXPECT_EQ(play.framesSent, 0u);

  std::vector<GameBuffer> got;
  PartnerTakesFrames(got);
  Begin(true);
  EXPECT_TRUE(w->game.reportChanges);
  play.Report(EngineChange::MapCell, 100, 0);
  play.SendUnit(UnitNotice::Changed, 60);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, kMsgCellChange);
  EXPECT_EQ(got[0].payload[0], 100 % kMapWidth);
  EXPECT_EQ(got[1].kind, kMsgUnitRecord);
  EXPECT_EQ(got[1].payload[0], 60);
}

TEST_F(GamePlayLinkTest, ReplayingMachineSpeaksAfterTheSyncAndKeepsAStartFrameOverItsDrain) {
  Begin(false);
  GameBuffer start, clock, sync;
  MakeSignal(kMsgGameStart, start);
  MakeClock(1, 2, 8, clock);
  MakeSignal(kMsgSync, sync);
  // Bytes left from the set-up, then the partner's start, already there.
  std::vector<uint8_t> bytes{0x31, 0x00, 0x6B};
  const auto s = Wire(start);
  bytes.insert(bytes.end(), s.begin(), s.end());
  ASSERT_TRUE(partner.LinkWrite(bytes.data(), bytes.size()));
  Step(20);
  play.DrainLinkInput();
  ASSERT_EQ(play.ExchangeGameStart(), 0);
  EXPECT_EQ(ReadAll(partner, 1), std::vector<uint8_t>{kReplyTaken});

  // The order waits for the sync: the clock before it is taken (with the
  // sync request), then the sync, then the order goes out.
  auto more = Wire(clock);
  const auto y = Wire(sync);
  more.insert(more.end(), y.begin(), y.end());
  ASSERT_TRUE(partner.LinkWrite(more.data(), more.size()));
  std::vector<GameBuffer> got;
  int replies = 0;
  std::vector<uint8_t> replyBytes;
  eachPass = [&] {
    if (replies < 2) {
      uint8_t r = 0;
      size_t n = 1;
      if (partner.LinkRead(&r, n) && n == 1) {
        replyBytes.push_back(r);
        ++replies;
        if (replies == 2) PartnerTakesFrames(got);
      }
    }
  };
  UnitRecord staged = w->unit(60);
  staged.destX = 22;
  play.SendUnitFields(60, 0x0800, staged);
  EXPECT_EQ(replyBytes, (std::vector<uint8_t>{kReplySyncRequest, kReplyTaken}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, kMsgUnitFields);
  EXPECT_EQ(got[0].payload[0], 60);
  EXPECT_EQ(e->clock->minute, 2) << "the clock taken while waiting was handled";
}

// The map wait's passes do not sleep while frames wait for its next round,
// and sleep again once they are taken; the first bytes of a frame whose
// rest has not come do not keep them awake.
TEST_F(GamePlayLinkTest, FramesWaitForTheMapWaitsNextRoundUntilTaken) {
  Begin(false);
  EXPECT_FALSE(play.FramesWaiting());
  GameBuffer clock;
  MakeClock(1, 2, 8, clock);
  const auto w = Wire(clock);
  ASSERT_TRUE(partner.LinkWrite(w.data(), w.size()));
  bool waiting = false;
  for (int i = 0; i < 50 && !waiting; ++i) {
    Step(1);
    waiting = play.FramesWaiting();
  }
  EXPECT_TRUE(waiting);
  EXPECT_EQ(play.TakeGameFrames(), 1);
  EXPECT_FALSE(play.FramesWaiting());
  // A lone start byte and header: taken into the frame under way.
  ASSERT_TRUE(partner.LinkWrite(w.data(), 4));
  for (int i = 0; i < 20; ++i) Step(1);
  EXPECT_EQ(play.TakeGameFrames(), 0);
  EXPECT_FALSE(play.FramesWaiting());
  ASSERT_TRUE(partner.LinkWrite(w.data() + 4, w.size() - 4));
  for (int i = 0; i < 20; ++i) Step(1);
  EXPECT_TRUE(play.FramesWaiting());
  EXPECT_EQ(play.TakeGameFrames(), 1);
}

// The shell's view of the master's session: its lost mark and its close.
class MasterSession final : public LinkSession {
 public:
  explicit MasterSession(GameLink& l) : link(l) {}
  bool IsLost() override { return link.IsLinkLost(); }
  void ClearLost() override { link.ClearLinkLost(); }
  void Close() override { link.CloseLink(); }
  GameLink& link;
};

// The world-running machine's frame waits for a partner gone silent: the
// busy box shows after 5 s; when the session then finds the link lost (in
// a pass of the same wait), the box is gone before the lost-link message
// is shown, and the send ends.
TEST_F(GamePlayLinkTest, TheLostLinkMessageHasNoWaitBoxUnderIt) {
  MasterSession session(master);
  SetLinkSession(&session);
  Begin(true);
  const int64_t start = host.NowMs();
  bool boxShown = false;
  eachPass = [&] {
    for (const auto& b : host.waitBoxes) boxShown = boxShown || (b.id == 1538 && b.show);
    if (boxShown && host.NowMs() - start >= 8000 && master.IsLinkConnected()) master.MarkLost();
  };
  EXPECT_EQ(play.SendSignal(kMsgTurn), -1);
  eachPass = nullptr;
  SetLinkSession(nullptr);
  SetLinkMode(0);
  EXPECT_TRUE(boxShown) << "the busy box never showed";
  ASSERT_EQ(host.messageBoxes.size(), 1u);
  EXPECT_EQ(host.messageBoxes[0].text, "回線が切断されました。");
  EXPECT_EQ(host.messageBoxes[0].waitBoxesShown, std::vector<int>{}) << "a wait box was under the message";
  ASSERT_FALSE(host.waitBoxes.empty());
  EXPECT_FALSE(host.waitBoxes.back().show);
}

// A partner's message outside the frames that comes while this machine
// shows a frame and keeps the later ones acts only once the frames that
// came before it are handled; with none waiting it acts at once.
class KeepingDisplay final : public FrameDisplay {
 public:
  explicit KeepingDisplay(GamePlayLink& p) : play(p) {}
  void DrawClockPanel() override {
    if (++shown != 1) return;
    play.ServeArrivedFrames();
    play.AfterEarlierFrames([this] { actedAfter = handled; });
  }
  GamePlayLink& play;
  int shown = 0, handled = 0, actedAfter = -1;
};

TEST_F(GamePlayLinkTest, AMessageOutsideTheFramesActsAfterTheFramesKeptBeforeIt) {
  Begin(false);
  KeepingDisplay keeping(play);
  play.SetDisplay(&keeping);
  play.afterDispatch = [&keeping](const GameBuffer&, int) { ++keeping.handled; };
  SendClocks(1, 3);
  EXPECT_EQ(play.TakeGameFrames(), 3);
  EXPECT_EQ(keeping.shown, 3);
  EXPECT_EQ(keeping.actedAfter, 3) << "it acted before the frames kept ahead of it";
  bool now = false;
  play.AfterEarlierFrames([&now] { now = true; });
  EXPECT_TRUE(now);
  play.afterDispatch = nullptr;
  play.SetDisplay(nullptr);
}

// A play starts with none of the frames an earlier one kept, nor the first
// bytes of one under way, whether that play ended or not: its first
// receive takes the partner's new frame alone.
TEST_F(GamePlayLinkTest, APlayBegunAfterAnotherTakesNoneOfTheFramesThatOneKept) {
  for (const bool ended : {true, false}) {
    SCOPED_TRACE(ended ? "the last play ended" : "the last play did not end");
    Begin(false);
    SendClocks(1, 2);
    GameBuffer clock;
    MakeClock(1, 3, 8, clock);
    const auto part = Wire(clock);
    ASSERT_TRUE(partner.LinkWrite(part.data(), 4));
    Step(20);
    ASSERT_EQ(play.Frames().ServeArrivedFrames(), 2);
    ASSERT_TRUE(play.Frames().FramesWaiting());
    if (ended) play.End();
    Begin(false);
    SendClocks(7, 7);
    std::vector<int> minutes;
    play.afterDispatch = [&](const GameBuffer& b, int) { minutes.push_back(b.kind == kMsgClock ? b.payload[2] : -1); };
    EXPECT_EQ(play.TakeGameFrames(), 1);
    play.afterDispatch = nullptr;
    EXPECT_EQ(minutes, std::vector<int>{7});
    EXPECT_EQ(e->clock->minute, 7);
    play.End();
  }
}

// A partner who keeps sending cannot hold the map wait's turn while the
// player's input waits: once a key is typed or a menu command waits, a turn
// takes one frame and leaves the rest for the next turns, in their order.
TEST_F(GamePlayLinkTest, FramesKeptDuringATurnWaitForTheNextOnceThePlayerHasTyped) {
  Begin(false);
  KeepingDisplay keeping(play);
  play.SetDisplay(&keeping);
  play.afterDispatch = [&keeping](const GameBuffer&, int) { ++keeping.handled; };
  SendClocks(1, 3);
  HostKeyEvent key;
  key.key = HostKey::Escape;
  ViewKeyDown(key);
  EXPECT_EQ(play.TakeGameFrames(), 1);
  EXPECT_EQ(keeping.handled, 1);
  EXPECT_EQ(PopKey(true).key, HostKey::Escape) << "the key is still the waiting screen's";
  EXPECT_EQ(play.TakeGameFrames(), 2);
  EXPECT_EQ(keeping.handled, 3);
  EXPECT_EQ(keeping.actedAfter, 3);
  // A menu command waiting to be run (one that does not wake the wait)
  // holds the kept frames back the same way.
  keeping.shown = 0;
  SendClocks(4, 6);
  MenuRouting().MenuCommandPending = 1;
  EXPECT_EQ(play.TakeGameFrames(), 1);
  MenuRouting().MenuCommandPending = 0;
  EXPECT_EQ(play.TakeGameFrames(), 2);
  EXPECT_EQ(keeping.handled, 6);
  play.afterDispatch = nullptr;
  play.SetDisplay(nullptr);
}

// A display of the clock or of a chat line: while it is shown `during`
// happens (input that comes while it is up), then, greedy, it takes every
// click and key there is, as a news strip's wait for a click does.
class InputDisplay final : public FrameDisplay {
 public:
  void ShowChat(const uint8_t*) override { DrawClockPanel(); }
  void DrawClockPanel() override {
    if (during) during();
    if (greedy) {
      TakeMouseButton(0);
      TakeMouseButton(1);
      while (PopKey(true).key != HostKey::None) {
      }
    }
    ++shown;
  }
  std::function<void()> during;
  bool greedy = true;
  int shown = 0;
};

class HeldInputTest : public GamePlayLinkTest {
 protected:
  void SetUp() override {
    GamePlayLinkTest::SetUp();
    View().Reset();
    Begin(false);
    play.SetDisplay(&display);
  }
  void TearDown() override {
    play.SetDisplay(nullptr);
    View().Reset();
    GamePlayLinkTest::TearDown();
  }
  // An order (unit 60's destination) waits for its turn: at the first pass
  // of the wait `arrive` runs, then the partner sends a clock (shown by the
  // display) and the sync, and takes the order.
  void OrderWaits(const std::function<void()>& arrive) {
    GameBuffer clock, sync;
    MakeClock(1, ++minute_, 8, clock);
    MakeSignal(kMsgSync, sync);
    auto bytes = Wire(clock);
    const auto y = Wire(sync);
    bytes.insert(bytes.end(), y.begin(), y.end());
    bool written = false;
    int replies = 0;
    got.clear();
    eachPass = [&, bytes] {
      if (!written) {
        written = true;
        if (arrive) arrive();
        partner.LinkWrite(bytes.data(), bytes.size());
        return;
      }
      uint8_t r = 0;
      size_t n = 1;
      if (replies < 2 && partner.LinkRead(&r, n) && n == 1 && ++replies == 2) PartnerTakesFrames(got);
    };
    UnitRecord staged = w->unit(60);
    staged.destX = 22;
    const int shownBefore = display.shown;
    play.SendUnitFields(60, 0x0800, staged);
    ASSERT_EQ(got.size(), 1u) << "the order went out";
    EXPECT_EQ(display.shown, shownBefore + 1) << "the clock was shown in the wait";
  }
  static void RightClickAndKey(char c) {
    ViewButtonDown(1);
    HostKeyEvent k;
    k.key = HostKey::Character;
    k.unshifted = c;
    ViewKeyDown(k);
  }

  InputDisplay display;
  std::vector<GameBuffer> got;

 private:
  int minute_ = 1;
};

TEST_F(HeldInputTest, WhatComesWhileTheLinkWaitsIsTheWaitingScreensNotADisplaysInTheWait) {
  // The right click that closes the command panel and a key come while the
  // order is on its way; a greedy display in the wait leaves them.
  OrderWaits([] { RightClickAndKey('a'); });
  EXPECT_EQ(TakeMouseButton(1), 1) << "the right click was lost";
  EXPECT_EQ(PopKey(true).unshifted, 'a');
  EXPECT_EQ(PopKey(true).key, HostKey::None);

  // Input that comes while a display that reads none is up is kept too,
  // and the sending screen's own emptying of the input that gave the
  // order (inside its scope) does not take it.
  display.greedy = false;
  display.during = [] { RightClickAndKey('b'); };
  {
    HeldInputScope panel;
    OrderWaits([] { RightClickAndKey('c'); });
    EXPECT_EQ(TakeMouseButton(1), 0);
    EXPECT_EQ(PopKey(true).key, HostKey::None);
  }
  EXPECT_EQ(TakeMouseButton(1), 1) << "the right click was lost";
  EXPECT_EQ(PopKey(true).unshifted, 'c');
  EXPECT_EQ(PopKey(true).unshifted, 'b');
  EXPECT_EQ(PopKey(true).key, HostKey::None);
}

// The world-running machine's frames wait a round trip each for the
// partner's answer, and for the partner's own frame when it asked to speak
// (a chat line, shown by a display in the wait): what the player clicks or
// types meanwhile is the sending screen's there too, past its own emptying
// of the input that gave the order.
TEST_F(HeldInputTest, OnTheWorldRunningMachineWhatComesWhileItsFramesWaitIsTheSendingScreens) {
  Begin(true);
  constexpr int kRoundTripMs = 150;
  // The partner answers each whole frame kRoundTripMs after it was sent:
  // the first of each order with '4' (it wants to speak), then the sync
  // with '1' and its chat line, and anything else with '1'.
  struct Partner {
    std::vector<uint8_t> bytes;
    int64_t frameAt = -1;
    int frames = 0;
    bool asks = false;
  } pp;
  GameBuffer chat;
  const uint8_t text[] = "on the way";
  MakeChat(text, sizeof text, chat);
  const auto chatWire = Wire(chat);
  std::function<void()> arrive;
  eachPass = [&] {
    if (arrive && host.NowMs() - pp.frameAt >= kRoundTripMs / 2 && pp.frameAt >= 0) {
      arrive();
      arrive = nullptr;
    }
    uint8_t buf[kFrameMax];
    size_t n = sizeof buf;
    if (partner.LinkRead(buf, n) && n > 0) {
      pp.bytes.insert(pp.bytes.end(), buf, buf + n);
      if (pp.frameAt < 0) pp.frameAt = host.NowMs();
    }
    if (pp.bytes.empty() || host.NowMs() - pp.frameAt < kRoundTripMs) return;
    const FrameDecode d = DecodeGameFrame(pp.bytes.data(), pp.bytes.size());
    if (d.status == FrameStatus::NeedMore) return;
    pp.bytes.erase(pp.bytes.begin(), pp.bytes.begin() + static_cast<long>(d.consumed));
    pp.frameAt = pp.bytes.empty() ? -1 : host.NowMs();
    if (d.status != FrameStatus::Frame || d.frame.kind == kMsgChat) return;
    ++pp.frames;
    const uint8_t reply = pp.asks && d.frame.kind != kMsgSync ? kReplySyncRequest : kReplyTaken;
    partner.LinkWrite(&reply, 1);
    if (d.frame.kind == kMsgSync) partner.LinkWrite(chatWire.data(), chatWire.size());
  };
  UnitRecord staged = w->unit(60);
  staged.destX = 22;

  // The order and the panel's emptying after it, inside the panel's scope.
  arrive = [] { RightClickAndKey('f'); };
  {
    HeldInputScope panel;
    play.SendUnitFields(60, 0x0800, staged);
    EXPECT_EQ(pp.frames, 1);
    EXPECT_EQ(TakeMouseButton(1), 0);
    EXPECT_EQ(PopKey(true).key, HostKey::None);
  }
  EXPECT_EQ(TakeMouseButton(1), 1) << "the right click was lost";
  EXPECT_EQ(PopKey(true).unshifted, 'f');

  // The partner speaks after the order: its chat line is shown in the wait
  // by a display that takes every click and key it finds.
  pp.asks = true;
  arrive = [] { RightClickAndKey('g'); };
  const int shown = display.shown;
  play.SendUnitFields(60, 0x0800, staged);
  EXPECT_EQ(pp.frames, 3) << "the order and the sync";
  EXPECT_EQ(display.shown, shown + 1) << "the chat line was not shown in the wait";
  EXPECT_EQ(TakeMouseButton(1), 1) << "the right click was lost";
  EXPECT_EQ(PopKey(true).unshifted, 'g');
  eachPass = nullptr;
}

TEST_F(HeldInputTest, WhatWasThereBeforeTheWaitOrCameWhileADisplayWasUpIsTheDisplays) {
  // The click that gave the order, still latched when the wait began, is
  // the display's to take as before: it is not seen a second time after.
  ViewButtonDown(0);
  HostKeyEvent esc;
  esc.key = HostKey::Escape;
  ViewKeyDown(esc);
  OrderWaits(nullptr);
  EXPECT_EQ(TakeMouseButton(0), 0) << "the old click came back";
  EXPECT_EQ(PopKey(true).key, HostKey::None) << "the old key came back";
  // What comes while a display is up answers that display.
  display.during = [] { RightClickAndKey('d'); };
  OrderWaits(nullptr);
  EXPECT_EQ(TakeMouseButton(1), 0);
  EXPECT_EQ(PopKey(true).key, HostKey::None);

  // A click there before the map wait's turn began is the display's to
  // take, as before.
  display.during = nullptr;
  ViewButtonDown(1);
  GameBuffer clock;
  MakeClock(1, 30, 8, clock);
  const auto c = Wire(clock);
  eachPass = nullptr;
  ASSERT_TRUE(partner.LinkWrite(c.data(), c.size()));
  const int shown = display.shown;
  for (int i = 0; i < 50 && display.shown == shown; ++i) {
    Step(1);
    play.TakeGameFrames();
  }
  EXPECT_EQ(display.shown, shown + 1);
  EXPECT_EQ(TakeMouseButton(1), 0);
}

}  // namespace
}  // namespace dz::link::test
