#include "link/setup/setup_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/session/link_bytes.h"
#include "link/front/link_session.h"
#include "link/service/net_play.h"
#include "screens/setup_steps.h"
#include "records/game_settings.h"
#include "two_links.h"
#include "world/mapview.h"

namespace dz::link::test {
namespace {

// ---------------------------------------------------------------- scanner

// Scripted bytes that arrive in chunks: each scan sees the bytes of the
// chunks delivered so far. gone: bytes are reported waiting but none comes,
// as when the link goes down between the two questions.
class ScriptSource final : public CodeByteSource {
 public:
  int Waiting() override {
    ++asked;
    if (gone) return failedReads < 100 ? 1 : 0;  // a spinning scan ends too
    return static_cast<int>(delivered - read);
  }
  int ReadByte() override {
    if (gone || read >= delivered) return ++failedReads, -1;
    return bytes[read++];
  }
  void Deliver(const std::vector<uint8_t>& chunk) {
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    delivered = bytes.size();
  }
  std::vector<uint8_t> bytes;
  size_t delivered = 0, read = 0;
  int asked = 0, failedReads = 0;
  bool gone = false;
};

std::vector<uint8_t> Code(int entry) {
  return {'0', 0xFE, static_cast<uint8_t>(LinkCodeTable[entry][0]), static_cast<uint8_t>(LinkCodeTable[entry][1])};
}
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct ScanCase {
  const char* name;
  std::vector<std::vector<uint8_t>> chunks;  // one scan after each
  std::vector<uint16_t> pending;             // after each scan (cleared before the next)
  size_t leftUnread;                         // after the last scan
};

const ScanCase kScanCases[] = {
    {"stray bytes before, later bytes left", {std::vector<uint8_t>{0x11, 0x22} + Code(kCodeChatTaken) + std::vector<uint8_t>{7, 8}}, {2}, 2},
    {"code split over reads", {{'0', 0xFE}, {'m'}, {'C', 9}}, {0, 0, 1}, 1},
    {"two codes together: the second after the first", {Code(kCodePing) + Code(kCodePingAnswer), {}}, {19, 20}, 0},
    {"no lead byte: no code", {{'0', 'k', 'C', 'x', 0xFE, 'z', 'z'}}, {0}, 0},
    {"lead byte repeated", {{0xFE, 0xFE, 0xFE, 's', 'G', 'G'}}, {17}, 1},
    {"lN: the first of its four entries", {Code(23)}, {21}, 0},
};

class Scanner : public ::testing::TestWithParam<ScanCase> {};

TEST_P(Scanner, FindsTheCodeWhereverTheBytesFall) {
  const ScanCase& c = GetParam();
  ScriptSource source;
  SetupLinkCodes codes;
  ASSERT_EQ(c.chunks.size(), c.pending.size());
  for (size_t i = 0; i < c.chunks.size(); ++i) {
    source.Deliver(c.chunks[i]);
    EXPECT_EQ(ScanCodeBytes(source, codes), c.pending[i] != 0) << i;
    EXPECT_EQ(codes.pending, c.pending[i]) << i;
    codes.pending = 0;
  }
  EXPECT_EQ(source.delivered - source.read, c.leftUnread);
}

INSTANTIATE_TEST_SUITE_P(Cases, Scanner, ::testing::ValuesIn(kScanCases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

// Bytes reported waiting whose read gives nothing (the link went down in
// between) end the scan instead of reading again for ever.
TEST(ScannerLinkGone, AReadThatGivesNothingEndsTheScan) {
  ScriptSource source;
  source.Deliver({0xFE, 'm'});
  SetupLinkCodes codes;
  source.gone = true;
  EXPECT_FALSE(ScanCodeBytes(source, codes));
  EXPECT_EQ(codes.pending, 0);
  EXPECT_EQ(source.failedReads, 1);
}

// ---------------------------------------------------------------- over the link

class SetupCodesTest : public TwoLinks {
 protected:
  void SetUp() override {
    TwoLinks::SetUp();
    SetLinkMode(1);
  }
  // Lets the network carry what was sent.
  void Deliver() { Step(200); }
  // Scans until a code is found (or nothing more comes).
  uint16_t PollFor(GameLink& link, SetupLinkCodes& codes) {
    for (int i = 0; i < 20 && !codes.pending; ++i) {
      PollLinkCodes(link, codes);
      if (!codes.pending) Deliver();
    }
    return codes.pending;
  }

  SetupLinkCodes masterCodes, partnerCodes;
};

TEST_F(SetupCodesTest, ACodeIsFourBytesAndNothingGoesWithoutALinkGame) {
  ASSERT_EQ(SendLinkCode(master, kCodePing), 0);
  EXPECT_EQ(ReadAll(partner, 4), Code(kCodePing));
  SetLinkMode(0);
  EXPECT_EQ(SendLinkCode(master, kCodePing), 0);
  BroadcastLinkCode(master, kCodePing);
  Deliver();
  EXPECT_EQ(LinkBytesWaiting(partner), 0);
  PollLinkCodes(partner, partnerCodes);
  EXPECT_EQ(partnerCodes.pending, 0);
}

// The action runs with the code's origin as the current peer and reads the
// code's data straight from the stream; the bytes after it stay for later.
TEST_F(SetupCodesTest, TheActionReadsItsDataFromTheOriginsStream) {
  std::vector<int> slots;
  std::string text;
  partnerCodes.actions.receiveChat = [&](GameLink& l, int slot) {
    slots.push_back(slot);
    uint8_t b[5] = {};
    ASSERT_EQ(LinkReceiveBlock(l, b, 5), 0);
    text.assign(b, b + 5);
  };
  const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
  master.LinkWrite("\x05\x06", 2);  // stray
  BroadcastLinkCode(master, kCodeChat);
  ASSERT_EQ(LinkSendBlock(master, hello, 5), 0);
  ASSERT_EQ(SendLinkCode(master, kCodeChatTaken), 0);
  EXPECT_EQ(PollFor(partner, partnerCodes), PendingOf(kCodeChat));
  EXPECT_EQ(partnerCodes.origin, partner.SlotOfPlayerId(formed.hostId));
  HandleLinkCode(partner, partnerCodes, 0);
  EXPECT_EQ(partnerCodes.pending, 0);
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(slots, std::vector<int>{1});
  int delivered = 0;
  partnerCodes.actions.chatDelivered = [&](GameLink&, int) { ++delivered; };
  EXPECT_EQ(PollFor(partner, partnerCodes), PendingOf(kCodeChatTaken));
  HandleLinkCode(partner, partnerCodes, 0);
  EXPECT_EQ(delivered, 1);
}

// Inside a nested screen (busy) the codes only the main loop may act on
// stay pending, and nothing more is scanned; the others run at once.
TEST_F(SetupCodesTest, BusyScreensLeaveTheMainLoopsCodesPending) {
  int chats = 0, taken = 0, stages = 0;
  partnerCodes.actions.receiveChat = [&](GameLink&, int) { ++chats; };
  partnerCodes.actions.chatDelivered = [&](GameLink&, int) { ++taken; };
  partnerCodes.actions.stage = [&](GameLink&, int, uint8_t) { ++stages; };
  for (int entry : {kCodeChat, kCodeMap, kCodeEndNotice, kCodeStage}) {
    SCOPED_TRACE(entry);
    EXPECT_TRUE(DeferredWhileBusy(PendingOf(entry)));
    partnerCodes.pending = PendingOf(entry);
    HandleLinkCode(partner, partnerCodes, 1);
    EXPECT_EQ(partnerCodes.pending, PendingOf(entry));
  }
  ASSERT_EQ(SendLinkCode(master, kCodeChat), 0);
  ASSERT_EQ(SendLinkCode(master, kCodeChatTaken), 0);
  partnerCodes.pending = 0;
  EXPECT_EQ(PollFor(partner, partnerCodes), PendingOf(kCodeChat));
  HandleLinkCode(partner, partnerCodes, 1);
  PollLinkCodes(partner, partnerCodes);
  EXPECT_EQ(partnerCodes.pending, PendingOf(kCodeChat));
  EXPECT_EQ(chats, 0);
  HandleLinkCode(partner, partnerCodes, 0);  // the main loop
  EXPECT_EQ(chats, 1);
  // The code behind it was left on the stream.
  EXPECT_EQ(PollFor(partner, partnerCodes), PendingOf(kCodeChatTaken));
  HandleLinkCode(partner, partnerCodes, 1);  // not deferred
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(stages, 0);
}

// A ping is counted and answered with kR only while fewer than 5 bytes wait
// behind it; the answer clears the pinger's count.
TEST_F(SetupCodesTest, APingIsAnsweredOnlyWhileLittleWaits) {
  struct Case {
    size_t behind;
    bool answered;
  };
  for (const Case c : {Case{0, true}, Case{4, true}, Case{5, false}}) {
    SCOPED_TRACE(c.behind);
    partnerCodes.Clear();
    masterCodes.pings = 3;
    ASSERT_EQ(SendLinkCode(master, kCodePing), 0);
    const std::vector<uint8_t> filler(c.behind, 0x55);
    if (c.behind) {
      ASSERT_EQ(master.LinkWrite(filler.data(), filler.size()), 1);
    }
    Deliver();
    // The ping and what follows arrive as separate messages: take them all
    // into the slot before the answer rule looks.
    EXPECT_EQ(PollFor(partner, partnerCodes), PendingOf(kCodePing));
    for (int i = 0; i < 5 && LinkBytesWaiting(partner) < static_cast<int>(c.behind); ++i) Deliver();
    HandleLinkCode(partner, partnerCodes, 0);
    EXPECT_EQ(partnerCodes.pings, 1);
    if (c.behind) {
      EXPECT_EQ(ReadAll(partner, c.behind), filler);
    }
    Deliver();
    PollLinkCodes(master, masterCodes);
    if (c.answered) {
      ASSERT_EQ(PollFor(master, masterCodes), PendingOf(kCodePingAnswer));
      HandleLinkCode(master, masterCodes, 0);
      EXPECT_EQ(masterCodes.pings, 0);
    } else {
      EXPECT_EQ(masterCodes.pending, 0);
      EXPECT_EQ(masterCodes.pings, 3);
    }
  }
}

// sP sets the waiting bit and oP clears it, each leaving the other bits;
// sG hands its byte on; a garbled unit record is answered eU.
TEST_F(SetupCodesTest, EachCodeDoesItsOwnAction) {
  uint8_t& flags = TheMapView().PlayFlags();
  struct FlagCase {
    int entry;
    uint8_t before, after;
  };
  for (const FlagCase f : {FlagCase{kCodeWaiting, 0x04, 0x05}, FlagCase{kCodeWaiting, 0x01, 0x01},
                           FlagCase{kCodeWaitOver, 0x05, 0x04}, FlagCase{kCodeWaitOver, 0x04, 0x04}}) {
    SCOPED_TRACE(f.entry);
    flags = f.before;
    partnerCodes.pending = PendingOf(f.entry);
    HandleLinkCode(partner, partnerCodes, 0);
    EXPECT_EQ(flags, f.after);
    EXPECT_EQ(partnerCodes.pending, 0);
  }

  std::vector<uint8_t> stages;
  partnerCodes.actions.stage = [&](GameLink&, int, uint8_t s) { stages.push_back(s); };
  for (uint8_t s : {kStageStart, kStageRestart, kStageReset}) {
    ASSERT_EQ(SendLinkCode(master, kCodeStage), 0);
    ASSERT_EQ(LinkPutByte(master, s), 0);
    ASSERT_EQ(PollFor(partner, partnerCodes), PendingOf(kCodeStage));
    HandleLinkCode(partner, partnerCodes, 0);
  }
  EXPECT_EQ(stages, (std::vector<uint8_t>{'G', 'I', 'R'}));

  int lamps = 0;
  partnerCodes.actions.drawLamp = [&](int active) { lamps += active ? 10 : 1; };
  partnerCodes.actions.receiveUnitRecord = [](GameLink&, int) { return false; };
  partnerCodes.pending = PendingOf(kCodeUnitRecord);
  partnerCodes.origin = 1;
  HandleLinkCode(partner, partnerCodes, 0);
  EXPECT_EQ(lamps, 11) << "lit while the code is served";
  EXPECT_EQ(PollFor(master, masterCodes), PendingOf(kCodeUnitResend));

  // A camp message adds a heartbeat slot on the master.
  int camps = 0;
  masterCodes.Clear();
  masterCodes.actions.receiveCampMessage = [&](GameLink&, int) { ++camps; };
  masterCodes.pending = PendingOf(kCodeCamp);
  masterCodes.origin = 1;
  HandleLinkCode(master, masterCodes, 0);
  EXPECT_EQ(camps, 1);
  EXPECT_GE(master.MsUntilDue(rig.Now()), 0) << "heartbeats now go to the partner";
}

// eG from the partner: the commander's end notice waits for a click or at
// most 5 s, then the preparation scene is left with 0 (the program ends);
// the lamp goes out and the selected partner stays.
TEST_F(SetupCodesTest, TheEndNoticeWaitsForAClickOrFiveSecondsAndLeavesWithZero) {
  struct Case {
    int64_t clickAfterMs;  // -1: no click
    int64_t lowMs, highMs;  // the notice's time on screen
  };
  for (const Case c : {Case{-1, 5000, 7000}, Case{1500, 1500, 2500}}) {
    SCOPED_TRACE(c.clickAfterMs);
    int lamps = 0;
    partnerCodes.Clear();
    partnerCodes.actions.drawLamp = [&](int active) { lamps += active ? 10 : 1; };
    ASSERT_EQ(SendLinkCode(master, kCodeEndNotice), 0);
    ASSERT_EQ(PollFor(partner, partnerCodes), PendingOf(kCodeEndNotice));
    const int slot = partner.PartnerSlot();
    const int64_t start = host.NowMs();
    if (c.clickAfterMs >= 0) host.AtMs(start + c.clickAfterMs).Click(0, 100, 100);
    int left = -1;
    try {
      HandleLinkCode(partner, partnerCodes, 0);
    } catch (const LeaveSetupScene& leave) {
      left = leave.code;
    }
    const int64_t shown = host.NowMs() - start;
    EXPECT_EQ(left, 0);
    EXPECT_GE(shown, c.lowMs);
    EXPECT_LE(shown, c.highMs);
    EXPECT_EQ(partnerCodes.pending, 0);
    EXPECT_EQ(lamps, 11);
    EXPECT_EQ(partner.PartnerSlot(), slot);
  }
}

// A partner that announces its leaving is a lost link on the other side,
// found by the set-up scan (even with no partner left to scan) and by the
// session's pump step on its own, in either role.
struct LeaveCase {
  const char* name;
  bool masterLeaves;
  bool bySessionPump;
};
const LeaveCase kLeaveCases[] = {
    {"guest_leaves_seen_by_the_scan", false, false},
    {"host_leaves_seen_by_the_scan", true, false},
    {"guest_leaves_seen_by_the_pump", false, true},
    {"host_leaves_seen_by_the_pump", true, true},
};

class SetupCodesPartnerLeaves : public SetupCodesTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(SetupCodesPartnerLeaves, TheOtherSideFindsTheLinkLost) {
  const LeaveCase& c = GetParam();
  NetPlay& leaver = c.masterLeaves ? *formed.host : *formed.guest;
  ASSERT_EQ(leaver.DestroyPlayer(c.masterLeaves ? formed.hostId : formed.guestId), kOk);
  GameLink& other = c.masterLeaves ? partner : master;
  SetupLinkCodes& codes = c.masterLeaves ? partnerCodes : masterCodes;
  GameLinkSession session(other, nullptr);
  for (int i = 0; i < 50 && !other.IsLinkLost(); ++i) {
    Deliver();
    if (c.bySessionPump)
      session.PumpLink();
    else
      PollLinkCodes(other, codes);
  }
  EXPECT_TRUE(other.IsLinkLost());
  EXPECT_FALSE(other.IsLinkConnected());
  EXPECT_EQ(other.Service(), nullptr);
  EXPECT_EQ(codes.pending, 0);
}

INSTANTIATE_TEST_SUITE_P(Roles, SetupCodesPartnerLeaves, ::testing::ValuesIn(kLeaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With the link gone a send gives up at once and the scan finds nothing.
TEST_F(SetupCodesTest, ALostLinkEndsSendsAndScans) {
  ASSERT_EQ(SendLinkCode(master, kCodeChatTaken), 0);
  Deliver();
  partner.CloseLink();
  EXPECT_EQ(SendLinkCode(partner, kCodePing), 1);
  PollLinkCodes(partner, partnerCodes);
  EXPECT_EQ(partnerCodes.pending, 0);
}

// The session's set-up turn: the ping clears this side's count and goes to
// the partner; input waits while a partner's ping is unmatched or a unit
// record is unacknowledged; a restart is sG followed by 'I'.
TEST_F(SetupCodesTest, TheSessionPingsHoldsInputAndSendsTheRestart) {
  GameLinkSession session(master, nullptr);
  session.SetupCodes().pings = 2;
  EXPECT_TRUE(session.SetupInputHeld());
  session.BroadcastSetupPing();
  EXPECT_EQ(session.SetupCodes().pings, 0);
  EXPECT_FALSE(session.SetupInputHeld());
  bool transfer = true;
  session.SetupActions().unitTransferPending = [&] { return transfer; };
  EXPECT_TRUE(session.SetupInputHeld());
  transfer = false;
  session.SendSetupRestart();
  session.SendSetupReset();
  EXPECT_EQ(ReadAll(partner, 14), Code(kCodePing) + Code(kCodeStage) + std::vector<uint8_t>{'I'} + Code(kCodeStage) +
                                      std::vector<uint8_t>{'R'});
  // A code waits until the session's turn handles it.
  ASSERT_EQ(SendLinkCode(partner, kCodeWaitOver), 0);
  for (int i = 0; i < 20 && !session.LinkCodePending(); ++i) {
    session.PollLinkCodes();
    Deliver();
  }
  EXPECT_TRUE(session.LinkCodePending());
  session.HandleLinkCode(1);  // not one the main loop keeps
  EXPECT_FALSE(session.LinkCodePending());
}

}  // namespace
}  // namespace dz::link::test
