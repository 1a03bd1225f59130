// Two whole games in one process call each other over the TCP modem line on
// loopback: one answers, the other calls the first entry of its phone book,
// and both come out of the game-mode popup connected, with the roles and
// the corps identities of the opening handshake.
//
// The machines share one virtual time (support/twin_machines.h) while the
// sockets are real: a service of the test is due every virtual millisecond
// and waits up to a real millisecond for the lines, waking the machine
// whose line has something; so virtual time moves no faster than the
// sockets can answer, and every wait of the game still runs on it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "game/game.h"
#include "game/table_binding.h"
#include "link/session/game_link.h"
#include "link/front/game_mode.h"
#include "link/line/line.h"
#include "link/modem/modem.h"
#include "records/game_settings.h"
#include "screens/setup_steps.h"
#include "shell/link_iface.h"
#include "support/game_window.h"
#include "support/twin_machines.h"

namespace dz::link {
namespace {

// A loopback port free right now.
uint16_t FreeTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// The machines' lines as the pacing service sees them (touched only by
// whoever holds the baton).
struct Lines {
  Line* line[2] = {};
  dz::test::ScriptedHost* host[2] = {};
};

struct Side {
  int choice = -99;
  int linkMode = -1;
  int localRecord = -1;
  bool connected = false, master = false, carrier = false;
  std::string partnerCorps;
  std::string error;
};

void ModemSide(dz::test::Machine& m, bool caller, uint16_t port, const char* corpsName, Lines& lines,
               bool (&listening)[1], Side& out, bool (&done)[2]) {
  const int me = m.index;
  dz::test::OpenGameWindow(m.host);
  TableBinding& b = GameTables();
  SetupContext c;
  c.world = b.world;
  c.files = &b.files;
  c.gameMode = &GamePart().gameMode;
  c.Flags() = kSetupCorps;
  UserCorpsHeader& corps = c.Corps();
  std::memset(corps.corpsName, 0, sizeof corps.corpsName);
  std::memcpy(corps.corpsName, corpsName, std::strlen(corpsName));

  Modem& modem = GamePart().modemLine;
  TcpLineSettings s;
  s.listenPort = caller ? 0 : port;
  s.bindAddress = "127.0.0.1";
  std::unique_ptr<TcpLine> line = MakeTcpLine(s);
  TcpLine* tcp = line.get();
  modem.SetLine(std::move(line));
  modem.loadState = {};
  modem.State().selected.caps = 0x1F;
  modem.State().speedIndex = 4;
  modem.loadPhoneBook = [port](PhoneBook& book) {
    book[0].name = "Partner";
    book[0].number = "127.0.0.1:" + std::to_string(port);
    book[0].flags = 4;
    return true;
  };
  modem.pickPhoneEntry = [](const PhoneBook&) { return 0; };
  lines.line[me] = tcp;
  lines.host[me] = &m.host;

  // The caller dials once the answerer listens.
  m.host.eachPass = [&] {
    if (!caller && tcp->ListeningPort() != 0) listening[0] = true;
  };
  if (caller)
    while (!listening[0]) GamePart().gameLink.WaitPass();
  m.host.QueuePopupAnswer(caller ? 33003 : 33004);
  try {
    out.choice = GamePart().gameMode.ChooseGameMode(c);
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  m.host.eachPass = {};
  GameLink& link = GamePart().gameLink;
  out.linkMode = LinkMode();
  out.localRecord = Link().LocalRecordNumber();
  out.connected = link.IsLinkConnected();
  out.master = link.IsLinkMaster();
  out.carrier = modem.LineCarrier();
  const GameSettings& g = *b.settings();
  out.partnerCorps.assign(reinterpret_cast<const char*>(g.partnerCorpsName),
                          strnlen(reinterpret_cast<const char*>(g.partnerCorpsName), 16));
  done[me] = true;
  while (!done[1 - me]) link.WaitPass();
  lines.line[me] = nullptr;
  lines.host[me] = nullptr;
}

TEST(ModemTwin, TwoGamesCallAndAnswerOverTheTcpLineAndShakeHands) {
  const uint16_t port = FreeTcpPort();
  ASSERT_NE(port, 0);
  Side side[2];
  bool done[2] = {};
  bool listening[1] = {};
  Lines lines;
  dz::test::TwinMachines twins;
  twins.limitMs = 120000;
  twins.AddService([](int64_t now) { return now + 1000; },
                   [&lines](int64_t) {
                     pollfd fds[4];
                     int owner[4];
                     nfds_t n = 0;
                     for (int i = 0; i < 2; ++i) {
                       if (!lines.line[i]) continue;
                       int f[2];
                       const int k = lines.line[i]->WaitFds(f);
                       for (int j = 0; j < k; ++j) {
                         fds[n] = {f[j], POLLIN, 0};
                         owner[n++] = i;
                       }
                     }
                     if (::poll(fds, n, 1) <= 0) return;
                     for (nfds_t j = 0; j < n; ++j)
                       if (fds[j].revents && lines.host[owner[j]]) lines.host[owner[j]]->WakeUp();
                   });
  twins.AddMachine([&](dz::test::Machine& m) { ModemSide(m, false, port, "ANSWERCORPS", lines, listening, side[0], done); });
  twins.AddMachine([&](dz::test::Machine& m) { ModemSide(m, true, port, "CALLERCORPS", lines, listening, side[1], done); });
  twins.Run();
  EXPECT_EQ(twins.StopReason(), "");
  EXPECT_EQ(twins.Error(0), "");
  EXPECT_EQ(twins.Error(1), "");

  const Side& answerer = side[0];
  const Side& caller = side[1];
  EXPECT_EQ(caller.error, "");
  EXPECT_EQ(answerer.error, "");
  EXPECT_EQ(caller.choice, 3);
  EXPECT_EQ(answerer.choice, 4);
  EXPECT_EQ(caller.linkMode, 3);
  EXPECT_EQ(answerer.linkMode, 4);
  EXPECT_EQ(caller.localRecord, 1);
  EXPECT_EQ(answerer.localRecord, 2);
  EXPECT_TRUE(caller.connected && answerer.connected);
  EXPECT_TRUE(caller.master);
  EXPECT_FALSE(answerer.master);
  EXPECT_TRUE(caller.carrier && answerer.carrier);
  EXPECT_EQ(caller.partnerCorps, "ANSWERCORPS");
  EXPECT_EQ(answerer.partnerCorps, "CALLERCORPS");
}

}  // namespace
}  // namespace dz::link
