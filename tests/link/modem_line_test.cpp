// The modem line and the modem procedures: the TCP line's own command
// interpreter on loopback (dial, answer, data, the escape, hang-up, a
// partner that vanishes), the link session's frames on a line, and the
// exact AT bytes and pauses of the procedures through a pseudo-terminal
// with a scripted modem on the other side, on the host's virtual clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/table_binding.h"
#include "link/session/game_link.h"
#include "link/front/game_mode.h"
#include "link/line/line.h"
#include "link/line/line_frame.h"
#include "link/session/link_bytes.h"
#include "link/modem/modem.h"
#include "link/session/net_play_owner.h"
#include "link/session/peer_handshake.h"
#include "platform/clock.h"
#include "screens/setup_steps.h"
#include "support/game_window.h"
#include "support/scripted_host.h"

namespace dz::link {
namespace {

// ---------------------------------------------------------------- TCP line

// Polls the lines until cond holds or a generous real-time bound passes
// (the bound only ends a broken run; nothing is measured).
template <typename Cond>
bool Until(std::initializer_list<Line*> lines, Cond cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::vector<pollfd> fds;
    for (Line* l : lines) {
      int f[2];
      const int n = l->WaitFds(f);
      for (int i = 0; i < n; ++i) fds.push_back({f[i], POLLIN | POLLOUT, 0});
      l->Poll();
    }
    ::poll(fds.data(), fds.size(), 1);
  }
  return true;
}

std::string ReadAll(Line& l) {
  std::string s;
  uint8_t b[512];
  size_t n;
  while ((n = l.Read(b, sizeof b)) > 0) s.append(reinterpret_cast<char*>(b), n);
  return s;
}

void Say(Line& l, const std::string& text) {
  ASSERT_TRUE(l.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Two TCP lines on loopback on a virtual clock of the test's own (the
// escape's guard time runs on it; the sockets are real).
class TcpLines : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCurrentClock(&clock);
    TcpLineSettings s;
    s.listenPort = 0;  // a free port, read back
    s.bindAddress = "127.0.0.1";
    answerer = MakeTcpLine(s);
    caller = MakeTcpLine(TcpLineSettings{});
    ASSERT_TRUE(answerer->Open());
    ASSERT_TRUE(caller->Open());
  }
  void TearDown() override { SetCurrentClock(nullptr); }

  // Answering on, then a call to it; both see the carrier.
  void Connect() {
    Say(*answerer, "ATS0=1\r");
    EXPECT_EQ(ReadAll(*answerer), "\r\nOK\r\n");
    ASSERT_NE(answerer->ListeningPort(), 0);
    Say(*caller, "ATDT127.0.0.1:" + std::to_string(answerer->ListeningPort()) + "\r");
    ASSERT_TRUE(Until({caller.get(), answerer.get()}, [&] { return caller->Carrier() && answerer->Carrier(); }));
  }

  VirtualClock clock;
  std::unique_ptr<TcpLine> answerer, caller;
};

TEST_F(TcpLines, DialAndAnswerConnectCarryBytesBothWaysAndTheEscapeThenH0HangsUp) {
  Connect();
  EXPECT_EQ(ReadAll(*caller), "\r\nCONNECT 2400\r\n");
  EXPECT_EQ(ReadAll(*answerer), "\r\nRING\r\n\r\nCONNECT 2400\r\n");

  // Online, bytes are the partner's, "AT" included.
  Say(*caller, "ATH0\r+x");
  std::string got;
  ASSERT_TRUE(Until({caller.get(), answerer.get()}, [&] { return (got += ReadAll(*answerer)).size() >= 7; }));
  EXPECT_EQ(got, "ATH0\r+x");
  Say(*answerer, "back");
  got.clear();
  ASSERT_TRUE(Until({caller.get(), answerer.get()}, [&] { return (got += ReadAll(*caller)).size() >= 4; }));
  EXPECT_EQ(got, "back");

  // Three pluses without the guard time before them are data too.
  Say(*caller, "+++");
  clock.AdvanceMs(1500);
  got.clear();
  ASSERT_TRUE(Until({caller.get(), answerer.get()}, [&] { return (got += ReadAll(*answerer)).size() >= 3; }));
  EXPECT_EQ(got, "+++");
  EXPECT_EQ(ReadAll(*caller), "");

  // The hang-up's escape: a second of silence, "+" "+" "+" 100 ms apart,
  // two seconds of silence: commands again, the connection still up.
  clock.AdvanceMs(1000);
  Say(*caller, "+");
  clock.AdvanceMs(100);
  Say(*caller, "+");
  clock.AdvanceMs(100);
  Say(*caller, "+");
  clock.AdvanceMs(2000);
  caller->Poll();
  EXPECT_EQ(ReadAll(*caller), "\r\nOK\r\n");
  EXPECT_TRUE(caller->Carrier());
  Say(*caller, "ATH0\r");
  EXPECT_EQ(ReadAll(*caller), "\r\nOK\r\n");
  EXPECT_FALSE(caller->Carrier());
  ASSERT_TRUE(Until({answerer.get()}, [&] { return !answerer->Carrier(); }));
  EXPECT_EQ(ReadAll(*answerer), "\r\nNO CARRIER\r\n") << "the pluses never reached the partner";
}

TEST_F(TcpLines, APartnerThatVanishesOrDropsDtrLeavesNoCarrier) {
  Connect();
  ReadAll(*caller);
  ReadAll(*answerer);
  answerer->Close();  // the partner's program is gone
  ASSERT_TRUE(Until({caller.get()}, [&] { return !caller->Carrier(); }));
  EXPECT_EQ(ReadAll(*caller), "\r\nNO CARRIER\r\n");

  // DTR dropped: the line hangs up by itself.
  ASSERT_TRUE(answerer->Open());
  Connect();
  ReadAll(*caller);
  caller->SetDtr(false);
  EXPECT_FALSE(caller->Carrier());
  ASSERT_TRUE(Until({answerer.get()}, [&] { return !answerer->Carrier(); }));
}

TEST_F(TcpLines, CommandLinesGiveTheResultCodesOfAModem) {
  struct Case {
    const char* command;
    const char* result;
  } cases[] = {
      {"ATZ\r", "\r\nOK\r\n"},
      {"at&f&c1&d2\\n3%c0x4e0v1\r", "\r\nOK\r\n"},  // init strings of real modems
      {"ATS0=2S0?\r", "\r\n2\r\n\r\nOK\r\n"},
      {"ATS0=0\r", "\r\nOK\r\n"},
      {"AT!\r", "\r\nERROR\r\n"},
      {"ATDnot-an-address\r", "\r\nNO CARRIER\r\n"},
      {"ATO\r", "\r\nNO CARRIER\r\n"},  // nothing to go back to
      {"hello\r", ""},                  // not a command line
  };
  for (const Case& c : cases) {
    Say(*caller, c.command);
    EXPECT_EQ(ReadAll(*caller), c.result) << c.command;
  }
  EXPECT_EQ(answerer->ListeningPort(), 0) << "nothing listens without answering";

  // A call nobody takes; a call still waiting ends with any byte.
  const uint16_t closedPort = [&] {
    std::unique_ptr<TcpLine> probe = MakeTcpLine({});
    probe->Open();
    probe->StartListening();
    return probe->ListeningPort();
  }();
  Say(*caller, "ATD127.0.0.1:" + std::to_string(closedPort) + "\r");
  std::string got;
  ASSERT_TRUE(Until({caller.get()}, [&] { return !(got += ReadAll(*caller)).empty(); }));
  EXPECT_EQ(got, "\r\nBUSY\r\n");
  Say(*answerer, "ATA\r");
  ASSERT_NE(answerer->ListeningPort(), 0);
  Say(*answerer, "\r");
  EXPECT_EQ(ReadAll(*answerer), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(answerer->ListeningPort(), 0);
}

// The direct line (Shift held): the calling side answers with ATA, the
// answering side dials the settings' address with a bare ATD.
TEST_F(TcpLines, TheDirectLineAnswersWithAtaAndDialsTheSettingsAddress) {
  ASSERT_TRUE(answerer->StartListening());
  TcpLineSettings s;
  s.directAddress = "127.0.0.1:" + std::to_string(answerer->ListeningPort());
  std::unique_ptr<TcpLine> direct = MakeTcpLine(s);
  ASSERT_TRUE(direct->Open());
  Say(*answerer, "ATA\r");
  Say(*direct, "ATD\r");
  ASSERT_TRUE(Until({direct.get(), answerer.get()}, [&] { return direct->Carrier() && answerer->Carrier(); }));
  EXPECT_EQ(ReadAll(*answerer), "\r\nCONNECT 2400\r\n") << "no RING for an answer by command";
  EXPECT_EQ(ReadAll(*direct), "\r\nCONNECT 2400\r\n");
}

// ---------------------------------------------------------------- frames

TEST(LineFrames, ScanFindsFramesBetweenResultCodesAndSkipsDamagedOnes) {
  const uint8_t a[] = {129, 'x', 'y'};
  const uint8_t b[] = {133};
  std::vector<uint8_t> bytes;
  const std::string text = "\r\nCONNECT 9600\r\n";
  bytes.insert(bytes.end(), text.begin(), text.end());
  std::vector<uint8_t> fa = MakeLineFrame(a, sizeof a);
  std::vector<uint8_t> damaged = fa;
  damaged[5] ^= 0x40;
  bytes.insert(bytes.end(), damaged.begin(), damaged.end());
  bytes.insert(bytes.end(), fa.begin(), fa.end());
  std::vector<uint8_t> fb = MakeLineFrame(b, 1);
  bytes.insert(bytes.end(), fb.begin(), fb.end() - 1);  // the last byte still to come

  std::vector<std::vector<uint8_t>> frames;
  size_t pos = 0;
  for (;;) {
    const LineFrameScan s = ScanLineFrame(bytes.data() + pos, bytes.size() - pos);
    if (s.kind == LineFrameScan::kNeedMore) break;
    if (s.kind == LineFrameScan::kFrame)
      frames.emplace_back(bytes.begin() + static_cast<long>(pos + s.messageOffset),
                          bytes.begin() + static_cast<long>(pos + s.messageOffset + s.messageLength));
    ASSERT_GT(s.consumed, 0u);
    pos += s.consumed;
  }
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], std::vector<uint8_t>(a, a + sizeof a));
  EXPECT_EQ(bytes.size() - pos, fb.size() - 1) << "the unfinished frame waits";
  EXPECT_TRUE(MakeLineFrame(a, 0).empty());
  EXPECT_TRUE(MakeLineFrame(a, kLineFrameMaxMessage + 1).empty());
}

// The link session on two connected TCP lines: the stream and the control
// messages arrive as over the network; the partner's hang-up is a lost link.
TEST_F(TcpLines, TheLinkSessionRunsOnTheLineAndLosesItWithTheCarrier) {
  Connect();
  GameLink master, guest;
  master.AttachLine(caller.get(), true);
  guest.AttachLine(answerer.get(), false);
  EXPECT_TRUE(master.IsLinkMaster());
  EXPECT_FALSE(guest.IsLinkMaster());
  EXPECT_EQ(master.CountPresentPlayers(), 2);
  EXPECT_EQ(master.ComputeOwnRank(), 1);
  EXPECT_EQ(guest.ComputeOwnRank(), 2);

  const uint8_t block[5] = {1, 2, 3, 0xA5, 0x5A};
  ASSERT_EQ(LinkSendBlock(master, block, sizeof block), 0);
  ASSERT_EQ(guest.SendReady(), 1);
  ASSERT_TRUE(Until({caller.get(), answerer.get()}, [&] {
    guest.PumpLinkMessages();
    master.PumpLinkMessages();
    return LinkBytesWaiting(guest) >= 7 && master.SlotReady(1);
  }));
  uint8_t got[5] = {};
  EXPECT_EQ(LinkReceiveBlock(guest, got, sizeof got), 0);
  EXPECT_EQ(std::memcmp(got, block, sizeof block), 0);

  // The master's last bytes, then its hang-up: the guest takes the bytes
  // and only then finds the partner gone.
  const uint8_t last[3] = {7, 8, 9};
  ASSERT_EQ(LinkSendBlock(master, last, sizeof last), 0);
  ASSERT_TRUE(Until({caller.get()}, [&] { return caller->Unsent() == 0; }));
  caller->SetDtr(false);
  ASSERT_TRUE(Until({answerer.get()}, [&] { return !answerer->Carrier(); }));
  uint8_t lastGot[3] = {};
  EXPECT_EQ(LinkReceiveBlock(guest, lastGot, sizeof lastGot), 0);
  EXPECT_EQ(std::memcmp(lastGot, last, sizeof last), 0);
  ASSERT_TRUE(Until({answerer.get()}, [&] {
    guest.PumpLinkMessages();
    return !guest.IsLinkConnected();
  }));
  EXPECT_TRUE(guest.IsLinkLost());
  EXPECT_EQ(guest.AttachedLine(), nullptr) << "the session lets go of the line";
  EXPECT_EQ(LinkSendByte(guest, 1), 1);
}

// A watched line wakes the pump when the partner's bytes come, once per
// arming (so unread bytes make no busy loop), and the link session then
// sleeps until the keep-alive instead of looking every few milliseconds.
TEST_F(TcpLines, AWatchedLineWakesThePumpWhenBytesComeAndLetsItSleepOtherwise) {
  Connect();
  ReadAll(*caller);
  ReadAll(*answerer);
  std::mutex mu;
  std::condition_variable cv;
  int wakes = 0;
  answerer->SetWake([&] {
    std::lock_guard lk(mu);
    ++wakes;
    cv.notify_all();
  });
  auto wakesWithin = [&](int ms) {
    std::unique_lock lk(mu);
    cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return wakes > 0; });
    const int n = wakes;
    wakes = 0;
    return n;
  };
  GameLink link;
  link.AttachLine(answerer.get(), false);
  const int sleep = link.MsUntilDue(clock.TickCount());
  EXPECT_GT(sleep, kLinkRetryMs) << "no look every few milliseconds";
  EXPECT_LE(sleep, 2000) << "the keep-alive is still kept";
  EXPECT_EQ(wakesWithin(100), 0) << "nothing came";
  Say(*caller, "wake");
  caller->Poll();
  EXPECT_EQ(wakesWithin(5000), 1);
  EXPECT_EQ(wakesWithin(100), 0) << "the bytes are unread, but the watch waits to be armed again";
  answerer->ArmWatch();
  EXPECT_EQ(wakesWithin(5000), 1) << "armed again with the bytes still there";
  link.CloseLink();
}

// Keep-alives go out when nothing else did and never reach the stream; a
// partner whose game stops (its connection still up) is lost after 30 s
// of silence.
TEST_F(TcpLines, APartnerThatFallsSilentIsLostThoughTheCarrierStays) {
  Connect();
  GameLink master, guest;
  master.AttachLine(caller.get(), true);
  guest.AttachLine(answerer.get(), false);
  clock.AdvanceMs(20000);
  master.PumpLinkMessages();  // the keep-alive
  ASSERT_TRUE(Until({caller.get(), answerer.get()}, [&] { return caller->Unsent() == 0 && answerer->Available() > 0; }));
  guest.PumpLinkMessages();
  EXPECT_EQ(LinkBytesWaiting(guest), 0);
  clock.AdvanceMs(20000);  // 40 s since the start, 20 s since the keep-alive
  guest.PumpLinkMessages();
  EXPECT_TRUE(guest.IsLinkConnected());
  clock.AdvanceMs(10001);  // the master's game stays still
  guest.PumpLinkMessages();
  EXPECT_FALSE(guest.IsLinkConnected());
  EXPECT_TRUE(guest.IsLinkLost());
  EXPECT_TRUE(answerer->Carrier()) << "the line itself still stands; hanging up is the modem's";
}

// ---------------------------------------------------------------- modem on a pty

// The modem's status lines as the test sets them.
class FakeStatus final : public LineStatus {
 public:
  bool Carrier(int) override { return carrier; }
  void SetDtr(int, bool on) override {
    dtr.push_back(on);
    if (!on && dtrHangsUp) carrier = false;
  }
  bool carrier = false;
  bool dtrHangsUp = true;
  std::vector<bool> dtr;
};

// A scripted modem on the pseudo-terminal's master side: every pass of the
// host reads what the game wrote (stamped with the virtual time, which
// moves only while the host blocks, so a stamp is the time of the write)
// and answers each command line.
class PtyModem : public ::testing::Test {
 protected:
  void SetUp() override {
    test::OpenGameWindow(host);
    host.quitAfterPolls = 0;
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    const std::string slave = ::ptsname(master);
    modem.SetLine(MakeSerialLine(slave, &status));
    ASSERT_TRUE(modem.ModemPresent());
    host.eachPass = [this] { Serve(); };
  }
  void TearDown() override {
    host.eachPass = {};
    modem.SetLine(nullptr);
    if (master >= 0) ::close(master);
  }

  void Serve() {
    if (carrierAt >= 0 && host.NowMs() >= carrierAt) {
      status.carrier = true;
      carrierAt = -1;
    }
    uint8_t b[256];
    ssize_t n;
    while ((n = ::read(master, b, sizeof b)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        const char c = static_cast<char>(b[i]);
        if (c == '+' && pending.empty()) {
          writes.push_back({"+", host.NowMs()});
          continue;
        }
        if (pending.empty()) pendingMs = host.NowMs();
        pending.push_back(c);
        if (c != '\r') continue;
        writes.push_back({pending, pendingMs});
        Answer(pending);
        pending.clear();
      }
    }
  }
  void Answer(const std::string& line) {
    std::string reply = "\r\nOK\r\n";
    if (line.rfind("ATD", 0) == 0 || line == "ATA\r") reply = dialResult;
    if (line == "ATH0\r" && h0HangsUp) status.carrier = false;
    if (reply == "\r\nCONNECT 2400\r\n") {
      if (carrierDelayMs == 0)
        status.carrier = true;
      else
        carrierAt = host.NowMs() + carrierDelayMs;
    }
    ::write(master, reply.data(), reply.size());
  }

  struct Write {
    std::string bytes;
    int64_t ms;
  };
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const Write& w : writes) out.push_back(w.bytes);
    return out;
  }

  test::ScriptedHost host;
  int master = -1;
  FakeStatus status;
  Modem modem{GamePart().gameLink};
  std::string pending;
  int64_t pendingMs = 0;
  std::vector<Write> writes;
  std::string dialResult = "\r\nNO CARRIER\r\n";
  bool h0HangsUp = true;
  int carrierDelayMs = 0;  // after CONNECT
  int64_t carrierAt = -1;
};

TEST_F(PtyModem, HangUpSendsTheEscapeWithItsGuardTimesThenH0AndS0) {
  struct Case {
    bool h0HangsUp;
    // Times from the first byte: the three pluses, H0, S0=0.
    std::vector<int64_t> at;
    std::vector<bool> dtr;
  } cases[] = {
      // Speed index 2: every command is followed by 1000 ms.
      {true, {0, 100, 200, 2200, 3200}, {}},
      // A modem that keeps its carrier: after 5 s DTR drops, then comes up.
      {false, {0, 100, 200, 2200, 3200 + 5000}, {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h0HangsUp);
    writes.clear();
    status.dtr.clear();
    status.carrier = true;
    h0HangsUp = c.h0HangsUp;
    const int64_t start = host.NowMs();
    modem.ModemHangUp();
    Serve();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"+", "+", "+", "ATH0\r", "ATS0=0\r"}));
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_NEAR(writes[0].ms - start, 1000, 2) << "a second of silence first";
    for (size_t i = 1; i < writes.size(); ++i) EXPECT_NEAR(writes[i].ms - writes[0].ms, c.at[i], 2) << i;
    EXPECT_EQ(status.dtr, c.dtr);
    EXPECT_FALSE(status.carrier);
  }
  // No carrier: nothing is sent.
  writes.clear();
  modem.ModemHangUp();
  Serve();
  EXPECT_TRUE(writes.empty());
}

TEST_F(PtyModem, DialSendsTheInitCommandsTheDialTypeAndTheNumberWithTheirPauses) {
  ModemState& s = modem.State();
  s.selected.init = {"&F", "ATX4", ""};
  s.selected.mnpOn = "\\N3";
  s.selected.mnpOff = "\\N0";
  s.selected.caps = 0x1F;
  s.speedIndex = 4;  // 3000 / 5 = 600 ms after each command
  s.dialType = 1;
  s.phone.number = "0312345678";
  s.phone.flags = 1;  // the entry's speed index: 1500 ms after the number
  PeerHandshake h;
  EXPECT_EQ(modem.ModemDial(0, h), -1);
  EXPECT_EQ(modem.LastMessage(), kStrCallFailed) << "the modem's NO CARRIER ends the call";
  EXPECT_EQ(Lines(), (std::vector<std::string>{"ATZ\r", "AT&F\r", "ATX4\r", "AT\\N0\r", "ATP1\r", "ATD0312345678\r"}));
  ASSERT_EQ(writes.size(), 6u);
  for (size_t i = 1; i < writes.size(); ++i) EXPECT_NEAR(writes[i].ms - writes[i - 1].ms, 600, 2) << i;

  // Escape while the modem dials: a carriage return, the abort message.
  writes.clear();
  dialResult = "";
  host.AtMs(host.NowMs() + 9000).Key(HostKey::Escape);
  EXPECT_EQ(modem.ModemDial(0, h), -1);
  EXPECT_EQ(modem.LastMessage(), kStrDialAborted);
  ASSERT_GE(writes.size(), 1u);
  EXPECT_EQ(writes.back().bytes, "\r");
}

// A modem whose carrier line rises a moment after its CONNECT: the call
// goes on to the handshake. Nobody answers it here: after 30 s of silence
// on the line it counts as cut, and the line is hung up.
TEST_F(PtyModem, ACarrierThatFollowsItsConnectIsACall) {
  dialResult = "\r\nCONNECT 2400\r\n";
  carrierDelayMs = 1000;
  modem.State().selected.caps = 0x1F;
  modem.State().phone.number = "1";
  PeerHandshake h;
  h.link = &GamePart().gameLink;
  h.settings = GameTables().settings();
  uint8_t record = 0, flags = 0;
  LinkPlayerTable players{};
  int received = 0;
  h.localRecordNumber = &record;
  h.setupProgressFlags = &flags;
  h.players = &players;
  h.receivedRecords = &received;
  EXPECT_EQ(modem.ModemDial(0, h), -1);
  EXPECT_EQ(modem.LastMessage(), 0) << "not a failed call";
  EXPECT_EQ(h.lastMessage, kStrLineCut);
  EXPECT_FALSE(status.carrier) << "hung up";
  EXPECT_FALSE(GamePart().gameLink.IsLinkConnected());
}

TEST_F(PtyModem, TheSerialLineIsRaw8N1AtTheSpeedOfItsIndex) {
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const speed_t speeds[kLineSpeedCount] = {B300, B1200, B2400, B4800, B9600};
  for (int i = 0; i < kLineSpeedCount; ++i) {
    ASSERT_TRUE(modem.GetLine()->SetSpeed(i));
    termios t{};
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speeds[i]) << kLineSpeedBps[i];
    EXPECT_EQ(::cfgetispeed(&t), speeds[i]) << kLineSpeedBps[i];
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
  }
  EXPECT_FALSE(modem.GetLine()->SetSpeed(5));
  ::close(slave);
}

TEST_F(PtyModem, AnswerSetsAutoAnswerAndTheCallWithNoLineSaysThereIsNoModem) {
  dialResult = "\r\nCONNECT 2400\r\n";
  status.carrier = true;  // a connection left over: hung up first
  host.Hold(PhysicalKey::Shift, false);
  host.AtMs(host.NowMs() + 20000).Key(HostKey::Escape);
  PeerHandshake h;
  EXPECT_EQ(modem.ModemAnswer(h), -1) << "nobody calls";
  EXPECT_EQ(modem.LastMessage(), kStrAnswerAborted);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"+", "+", "+", "ATH0\r", "ATS0=0\r", "ATZ\r", "ATS0=1\r", "\r"}));

  Modem none(GamePart().gameLink);
  EXPECT_FALSE(none.ModemPresent());
  EXPECT_EQ(none.ModemCall(h), -1);
  EXPECT_EQ(none.LastMessage(), kStrCallNoModem);
  EXPECT_EQ(none.ModemAnswer(h), -1);
  EXPECT_EQ(none.LastMessage(), kStrAnswerNoModem);
}

// ---------------------------------------------------------------- game modes

// The game-mode popup's modem choices on the game's own modem, with a TCP
// line and a partner line of the test's that every host pass serves.
class ModemModes : public ::testing::Test {
 protected:
  void SetUp() override {
    test::OpenGameWindow(host);
    host.quitAfterPolls = 0;
    TableBinding& b = GameTables();
    c.world = b.world;
    c.files = &b.files;
    c.Flags() = kSetupCorps;
    std::memcpy(c.Corps().corpsName, "MODEMCORPS", 10);
    ModemState& st = GamePart().modemLine.State();
    st.selected.caps = 0x1F;
    st.speedIndex = 4;
    GamePart().modemLine.loadState = {};
    host.eachPass = [this] {
      if (!partner) return;
      partner->Poll();
      int fds[2];
      const int n = partner->WaitFds(fds);
      pollfd p[2];
      for (int i = 0; i < n; ++i) p[i] = {fds[i], POLLIN, 0};
      ::poll(p, static_cast<nfds_t>(n), 1);
      if (onPass) onPass();
    };
  }
  void TearDown() override { host.eachPass = {}; }

  int Choose(int command) {
    host.QueuePopupAnswer(command);
    return GamePart().gameMode.ChooseGameMode(c);
  }

  test::ScriptedHost host;
  SetupContext c;
  std::unique_ptr<TcpLine> partner;
  std::function<void()> onPass;
};

TEST_F(ModemModes, WithNoLineSetCallingAndAnsweringSayThereIsNoModem) {
  for (const auto& [command, message] : {std::pair{33003, kStrCallNoModem}, std::pair{33004, kStrAnswerNoModem}}) {
    EXPECT_EQ(Choose(command), -1);
    EXPECT_EQ(GamePart().modemLine.LastMessage(), message);
    EXPECT_EQ(GameTables().settings()->linkMode, 0);
  }
}

// The partner answers and hangs up at the first byte of the handshake: the
// call fails with the cut line's message and leaves no session, no link
// mode and no open line behind.
TEST_F(ModemModes, AHandshakeThatFailsOnTheLineLeavesNoHalfOpenLink) {
  TcpLineSettings ps;
  ps.bindAddress = "127.0.0.1";
  partner = MakeTcpLine(ps);
  ASSERT_TRUE(partner->Open());
  ASSERT_TRUE(partner->StartListening());
  Say(*partner, "ATS0=1\r");
  const uint16_t port = partner->ListeningPort();
  Modem& modem = GamePart().modemLine;
  modem.SetLine(MakeTcpLine({}));
  modem.loadPhoneBook = [port](PhoneBook& book) {
    book[0].name = "Partner";
    book[0].number = "127.0.0.1:" + std::to_string(port);
    book[0].flags = 4;
    return true;
  };
  // After the failed call the phone book comes again: the player leaves.
  int picks = 0;
  modem.pickPhoneEntry = [&picks](const PhoneBook&) { return picks++ == 0 ? 0 : -1; };
  bool hungUp = false;
  std::string got;
  onPass = [&] {
    if (hungUp || !partner->Carrier()) return;
    got += ReadAll(*partner);
    if (got.find(static_cast<char>(kLineFrameSync0)) != std::string::npos) {
      partner->Close();
      hungUp = true;
    }
  };
  EXPECT_EQ(Choose(33003), -1);
  EXPECT_TRUE(hungUp);
  EXPECT_EQ(picks, 2);
  EXPECT_EQ(GamePart().gameMode.Handshake().lastMessage, kStrLineCut);
  EXPECT_EQ(GameTables().settings()->linkMode, 0);
  EXPECT_FALSE(GamePart().gameLink.IsLinkConnected());
  EXPECT_EQ(GamePart().gameLink.AttachedLine(), nullptr);
  EXPECT_EQ(modem.GetLine(), nullptr) << "closed: the next call opens the settings' line afresh";
}

// A phone book entry the selected modem cannot serve is refused with its
// message, and that is no link (whatever the entry's number).
TEST_F(ModemModes, AnEntryTheModemCannotServeIsRefused) {
  struct Case {
    uint8_t caps, entryFlags;
    int message;
  } cases[] = {
      {0x1F, 0x80 | 2, kStrEntryNeedsMnp},
      {0x80 | 0x03, 2, kStrEntrySpeedMissing},
  };
  Modem& modem = GamePart().modemLine;
  modem.SetLine(MakeTcpLine({}));
  for (const Case& k : cases) {
    modem.State().selected.caps = k.caps;
    modem.loadPhoneBook = [&k](PhoneBook& book) {
      book[0].name = "Partner";
      book[0].number = "127.0.0.1:9";
      book[0].flags = k.entryFlags;
      return true;
    };
    modem.pickPhoneEntry = [](const PhoneBook&) { return 0; };
    EXPECT_EQ(Choose(33003), -1);
    EXPECT_EQ(modem.LastMessage(), k.message);
    EXPECT_EQ(GameTables().settings()->linkMode, 0);
    modem.SetLine(MakeTcpLine({}));
  }
}

// Shift held while the refusal closes: a network link still up is closed
// (not left half-open under a standard game), a modem line with a carrier
// is hung up.
TEST_F(ModemModes, AForcedModeChangeClosesTheLinkThatStillRuns) {
  GameLink& link = GamePart().gameLink;
  link.MarkConnected();
  GameTables().settings()->linkMode = 1;
  host.Now().Hold(PhysicalKey::Shift, true);
  EXPECT_EQ(Choose(33000), 0);
  EXPECT_FALSE(link.IsLinkConnected());

  TcpLineSettings ps;
  ps.bindAddress = "127.0.0.1";
  partner = MakeTcpLine(ps);
  ASSERT_TRUE(partner->Open());
  Say(*partner, "ATS0=1\r");
  TcpLine* line = MakeTcpLine({}).release();
  GamePart().modemLine.SetLine(std::unique_ptr<Line>(line));
  ASSERT_TRUE(GamePart().modemLine.ModemPresent());
  Say(*line, "ATD127.0.0.1:" + std::to_string(partner->ListeningPort()) + "\r");
  ASSERT_TRUE(Until({line, partner.get()}, [&] { return line->Carrier() && partner->Carrier(); }));
  link.AttachLine(line, true);
  GameTables().settings()->linkMode = 3;
  EXPECT_EQ(Choose(33000), 0);
  EXPECT_FALSE(line->Carrier());
  EXPECT_EQ(link.AttachedLine(), nullptr);
  ASSERT_TRUE(Until({partner.get()}, [&] { return !partner->Carrier(); }));
}

}  // namespace
}  // namespace dz::link
