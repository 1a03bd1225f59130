// The set-up chat over real link sessions on the in-memory network, two or
// three of them in one process on the scripted host's virtual clock: a
// message each way, answered kC; the master passing a guest's message on
// to the other guest; a text that never comes given up after a time with
// eC, which brings it again; the abort chord asking for it once.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/setup/chat.h"
#include "link/session/game_link.h"
#include "link/session/link_bytes.h"
#include "link/link_rig.h"
#include "link/setup/setup_codes.h"
#include "records/game_settings.h"
#include "shell/app.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/scripted_host.h"

namespace dz::link {
namespace {

// One machine of the fixture: its link session, chat and set-up codes.
struct Party {
  GameLink link;
  SetupChat chat{link};
  SetupLinkCodes codes;
  uint8_t log[kChatLogUsedBytes] = {};
  int codesHandled = 0;

  Party() {
    chat.SetLog(log);
    codes.actions.receiveChat = [this](GameLink&, int) { chat.ReceiveChatSetup(); };
    codes.actions.chatDelivered = [this](GameLink&, int) { chat.ChatDelivered(); };
    codes.actions.resendChat = [this](GameLink&, int) { chat.ResendChat(); };
  }
  // The preparation screen's main loop: a code handled, else looked for.
  void Serve() {
    if (!codes.pending) PollLinkCodes(link, codes);
    if (codes.pending) {
      ++codesHandled;
      HandleLinkCode(link, codes, 0);
    }
  }
  // The received lines of the log, oldest first.
  std::vector<std::string> Received() const {
    std::vector<std::string> out;
    for (int i = 0; i < kChatLogLines; ++i) {
      const uint8_t* l = log + i * kChatLineBytes;
      if (l[0] == kChatReceivedMark) out.emplace_back(reinterpret_cast<const char*>(l + 1), strnlen(reinterpret_cast<const char*>(l + 1), 49));
    }
    return out;
  }
};

class ChatLinks : public ::testing::Test {
 protected:
  // parties: 2 (host and one guest) or 3.
  void Form(int parties) {
    dz::test::OpenGameWindow(host);
    SetLinkMode(1);
    NetPlay* hostPlay = rig.Make("host");
    SessionDesc desc = test::RoomDesc(static_cast<uint32_t>(parties));
    ASSERT_EQ(hostPlay->OpenSession(desc, NetPlay::kCreateSession), kOk);
    uint8_t ids[3] = {};
    ASSERT_EQ(hostPlay->CreatePlayer(ids[0], "HOST"), kOk);
    services.push_back(hostPlay);
    for (int g = 1; g < parties; ++g) {
      NetPlay* guest = rig.Make("guest" + std::to_string(g));
      std::vector<SessionDesc> found;
      for (int i = 0; i < 300 && found.empty(); ++i) {
        found = test::FoundSessions(*guest);
        rig.Advance(100);
      }
      ASSERT_EQ(found.size(), 1u);
      ASSERT_EQ(guest->OpenSession(found[0], NetPlay::kJoinSession), kOk);
      ASSERT_EQ(guest->CreatePlayer(ids[g], "GUEST"), kOk);
      services.push_back(guest);
    }
    for (int i = 0; i < 300 && !AllSeeAll(parties); ++i) rig.Advance(100);
    ASSERT_TRUE(AllSeeAll(parties));
    for (int i = 0; i < parties; ++i) {
      auto p = std::make_unique<Party>();
      GameLink& l = p->link;
      l.AttachService(services[i]);
      l.ResetForStart();
      l.SetOwnId(ids[i]);
      l.SetMaster(i == 0);
      l.SetMasterId(ids[0]);
      l.SetPlayerOrder(ids, parties);
      l.MarkConnected();
      if (i == 0) l.SetPartnerId(ids[1]);
      party.push_back(std::move(p));
    }
    last_ = host_ms();
    host.eachPass = [this] { Follow(); };
  }
  void TearDown() override {
    host.eachPass = nullptr;
    for (auto& p : party) p->link.CloseLink();
    SetLinkMode(0);
  }

  bool AllSeeAll(int parties) {
    for (NetPlay* s : services) {
      int n = 0;
      s->EnumPlayers([&](uint8_t, const std::string&) { return ++n, true; });
      if (n < parties) return false;
    }
    return true;
  }
  int64_t host_ms() const { return host.NowMs(); }
  void Follow() {
    const int64_t now = host.NowMs();
    rig.Advance(static_cast<int>(now - last_));
    last_ = now;
  }
  // Every party serves its codes, time moving on, until cond or a minute.
  bool RunUntil(const std::function<bool()>& cond, int limitMs = 60000) {
    const int64_t end = host.NowMs() + limitMs;
    while (!cond()) {
      if (host.NowMs() >= end) return false;
      for (auto& p : party) p->Serve();
      host.clock().AdvanceMs(1);
      Follow();
    }
    return true;
  }
  void SetOutbox(Party& p, const char* text) {
    std::memset(p.chat.SetupOutbox(), 0, kSetupChatOutboxBytes);
    std::memcpy(p.chat.SetupOutbox(), text, std::strlen(text));
  }
  static const uint8_t* Bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
  static void Send(Party& p, const char* text) { p.chat.SendTextToAll(Bytes(text), std::strlen(text) + 1); }

  dz::test::ScriptedHost host;
  test::LinkRig rig;
  std::vector<NetPlay*> services;
  std::vector<std::unique_ptr<Party>> party;

 private:
  int64_t last_ = 0;
};

TEST_F(ChatLinks, MessagesEachWayArriveInOrderAndTheAnswersClearTheUndeliveredCount) {
  Form(2);
  ASSERT_FALSE(HasFatalFailure());
  Party& master = *party[0];
  Party& guest = *party[1];
  // A second message while the first is unanswered is still sent.
  Send(master, "from the host");
  Send(master, "and again");
  EXPECT_EQ(master.chat.PendingCount(), 2);
  ASSERT_TRUE(RunUntil([&] { return guest.Received().size() == 2 && master.chat.PendingCount() == 0; }));
  EXPECT_EQ(guest.Received(), (std::vector<std::string>{"from the host", "and again"}));

  Send(guest, "from the guest");
  EXPECT_EQ(guest.chat.PendingCount(), 1);
  ASSERT_TRUE(RunUntil([&] { return master.Received().size() == 1 && guest.chat.PendingCount() == 0; }));
  EXPECT_EQ(master.Received(), std::vector<std::string>{"from the guest"});
  EXPECT_EQ(guest.Received().size(), 2u) << "the master does not send a guest's message back";
}

TEST_F(ChatLinks, TheMasterPassesAGuestsMessageOnToTheOtherGuestOnly) {
  Form(3);
  ASSERT_FALSE(HasFatalFailure());
  Party& master = *party[0];
  Party& first = *party[1];
  Party& second = *party[2];
  Send(first, "to everybody");
  ASSERT_TRUE(RunUntil([&] {
    return second.Received().size() == 1 && first.chat.PendingCount() == 0 && master.chat.PendingCount() == 0;
  }));
  EXPECT_EQ(master.Received(), std::vector<std::string>{"to everybody"});
  EXPECT_EQ(second.Received(), std::vector<std::string>{"to everybody"});
  EXPECT_TRUE(first.Received().empty());
  // The master's own message reaches both guests.
  Send(master, "from the host");
  EXPECT_EQ(master.chat.PendingCount(), 2);
  ASSERT_TRUE(RunUntil([&] { return second.Received().size() == 2 && first.Received().size() == 1; }));
  ASSERT_TRUE(RunUntil([&] { return master.chat.PendingCount() == 0; }));
  EXPECT_EQ(first.Received(), std::vector<std::string>{"from the host"});
}

// The peer sends mC and no text: the receiver waits ten seconds of time
// (not a count of polls), says so and asks again with eC; the sender sends
// its last text again, which then arrives.
TEST_F(ChatLinks, ATextThatNeverComesIsGivenUpAfterTenSecondsAndTheResentOneArrives) {
  Form(2);
  ASSERT_FALSE(HasFatalFailure());
  Party& master = *party[0];
  Party& guest = *party[1];
  SetOutbox(master, "second try");
  ASSERT_EQ(SendLinkCode(master.link, kCodeChat), 0);
  ASSERT_TRUE(RunUntil([&] {
    if (!guest.codes.pending) PollLinkCodes(guest.link, guest.codes);
    return guest.codes.pending != 0;
  }));
  const int64_t start = host.NowMs();
  const int passes = host.polls;
  EXPECT_FALSE(guest.chat.ReceiveChatSetup());
  guest.codes.pending = 0;
  EXPECT_GE(host.NowMs() - start, int64_t{kSetupChatByteWaitMs});
  EXPECT_LT(host.polls - passes, 20000) << "the wait sleeps between its tries";
  ASSERT_TRUE(RunUntil([&] { return guest.Received().size() == 1; }));
  EXPECT_EQ(guest.Received(), std::vector<std::string>{"second try"});
  ASSERT_TRUE(RunUntil([&] { return master.chat.PendingCount() == 0; }));
}

// A peer's text without its NUL: the receiver takes a full buffer, keeps
// 48 bytes of it, terminated, and the bytes after it go to the scanner,
// which finds the next code behind them.
TEST_F(ChatLinks, AnOverlongTextIsCutToTheLineAndTheNextMessageStillArrives) {
  Form(2);
  ASSERT_FALSE(HasFatalFailure());
  Party& master = *party[0];
  Party& guest = *party[1];
  ASSERT_EQ(SendLinkCode(master.link, kCodeChat), 0);
  const std::vector<uint8_t> flood(60, 'y');
  ASSERT_EQ(master.link.LinkWrite(flood.data(), flood.size()), 1);
  Send(master, "after the flood");
  ASSERT_TRUE(RunUntil([&] { return guest.Received().size() == 2 && master.chat.PendingCount() == 0; }));
  EXPECT_EQ(guest.Received(), (std::vector<std::string>{std::string(48, 'y'), "after the flood"}));
  const uint8_t* line = guest.log + 8 * kChatLineBytes;
  EXPECT_EQ(line[49], 0) << "the cut text is terminated inside its line";
}

// Shift and Ctrl held through the whole wait: one eC, not one a try, and
// none more when the wait then gives up.
TEST_F(ChatLinks, HoldingTheAbortChordAsksForTheTextOnce) {
  Form(2);
  ASSERT_FALSE(HasFatalFailure());
  Party& master = *party[0];
  Party& guest = *party[1];
  ASSERT_EQ(SendLinkCode(master.link, kCodeChat), 0);
  ASSERT_TRUE(RunUntil([&] {
    if (!guest.codes.pending) PollLinkCodes(guest.link, guest.codes);
    return guest.codes.pending != 0;
  }));
  host.Now().Hold(PhysicalKey::Shift, true).Hold(PhysicalKey::Control, true);
  EXPECT_FALSE(guest.chat.ReceiveChatSetup());
  guest.codes.pending = 0;
  host.Now().Hold(PhysicalKey::Shift, false).Hold(PhysicalKey::Control, false);
  // What reached the master: count the eC codes.
  std::vector<uint8_t> got;
  for (int i = 0; i < 3000; ++i) {
    uint8_t buf[256];
    size_t n = sizeof buf;
    master.link.LinkRead(buf, n);
    got.insert(got.end(), buf, buf + n);
    host.clock().AdvanceMs(1);
    Follow();
  }
  int resends = 0;
  for (size_t i = 0; i + 3 < got.size(); ++i)
    resends += got[i] == '0' && got[i + 1] == 0xFE && got[i + 2] == 'e' && got[i + 3] == 'C';
  EXPECT_EQ(resends, 1);
}

}  // namespace
}  // namespace dz::link
