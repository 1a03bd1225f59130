// Three whole games in one session over the in-memory network: the master
// and two partners. A chat line and then a back-to-preparation (or the
// link's end) from the first partner reach the master, which passes both
// on to the second partner (never back to the first); each machine then
// ends its game as the signal says.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "game/game.h"
#include "game/play_end.h"
#include "game/table_binding.h"
#include "link/setup/chat.h"
#include "link/session/game_link.h"
#include "link/play/game_play.h"
#include "link/link_rig.h"
#include "link/twin_link.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "support/game_window.h"
#include "support/twin_machines.h"
#include "link/twin_session.h"

namespace dz::link {
namespace {

using test::WaitFor;

constexpr int kMaster = 0, kFirst = 1, kSecond = 2;
const char* const kNames[3] = {"MASTER", "FIRST", "SECOND"};

// The ids of the session's players by name (0 not there yet).
uint8_t IdOf(NetPlay& play, const char* name) {
  uint8_t id = 0;
  play.EnumPlayers([&](uint8_t i, const std::string& n) {
    if (n == name) id = i;
    return id == 0;
  });
  return id;
}

// Everyone in the session, the link connected: the master's partners in
// the order first, second (the first selected), each partner's peer the
// master.
bool Connect(dz::test::Machine& m, NetPlay& play, int me, uint8_t (&ids)[3]) {
  uint8_t own = 0;
  const bool master = me == kMaster;
  if (!test::OpenOrJoinSession(m, play, master, kNames[me], own, test::RoomDesc(3))) return false;
  if (!WaitFor(m, [&] {
        for (int i = 0; i < 3; ++i) ids[i] = IdOf(play, kNames[i]);
        return ids[0] && ids[1] && ids[2];
      }))
    return false;
  if (master) {
    const uint8_t order[3] = {own, ids[kFirst], ids[kSecond]};
    test::ConnectGameLink(play, own, true, ids[kMaster], ids[kFirst], order, 3);
  } else {
    const uint8_t order[2] = {own, ids[kMaster]};
    test::ConnectGameLink(play, own, false, ids[kMaster], ids[kMaster], order, 2);
  }
  TableBinding& b = GameTables();
  b.world->OwnArmy() = static_cast<uint8_t>(me + 1);
  test::BeginPlayLink(master, true);
  return true;
}

std::vector<std::string> ReceivedLines() {
  std::vector<std::string> out;
  const uint8_t* log = GamePart().chat.Log();
  for (int i = 0; i < kChatLogLines; ++i) {
    const uint8_t* l = log + i * kChatLineBytes;
    if (l[0] == kChatReceivedMark)
      out.emplace_back(reinterpret_cast<const char*>(l + 1), strnlen(reinterpret_cast<const char*>(l + 1), 49));
  }
  return out;
}

struct Side {
  int endCode = -1;
  std::vector<std::string> lines;
  int framesTaken = 0;
  std::string error;
};

struct RelayRun {
  Side side[3];
  std::string error[3];
  bool firstDone = false;
};

// The first partner's chat line, then its end signal (kind 4 or 5).
RelayRun RunRelay(uint8_t endKind) {
  RelayRun run;
  Side (&side)[3] = run.side;
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 37);
  bool& firstDone = run.firstDone;
  for (int me : {kMaster, kFirst, kSecond}) {
    twins.AddMachine([&, me](dz::test::Machine& m) {
      Side& s = side[me];
      dz::test::OpenGameWindow(m.host);
      auto play = tnet.Make(kNames[me], m.host);
      uint8_t ids[3] = {};
      ASSERT_TRUE(Connect(m, *play, me, ids));
      GamePlayLink& pl = GamePart().playLink;
      try {
        if (me == kFirst) {
          WaitFor(m, [] { return false; }, 2000);
          GameBuffer chat;
          const uint8_t text[] = "relay me";
          MakeChat(text, sizeof text, chat);
          ASSERT_EQ(pl.Frames().SendFrame(chat), 0);
          GameBuffer abort;
          MakeSignal(endKind, abort);
          ASSERT_EQ(pl.Frames().SendFrame(abort), 0);
          firstDone = true;
          // Nothing comes back from the master.
          WaitFor(m, [&] {
            size_t n = 0;
            return GamePart().gameLink.LinkAvailable(&n) && n > 0;
          }, 20000);
          size_t n = 0;
          s.framesTaken = GamePart().gameLink.LinkAvailable(&n) ? static_cast<int>(n) : 0;
        } else {
          for (int i = 0; i < 10 && pl.ReceiveGameMessage() >= 0; ++i) ++s.framesTaken;
        }
      } catch (const GameEndException& e) {
        s.endCode = e.code;
      }
      s.lines = ReceivedLines();
      if (me == kMaster) WaitFor(m, [&] { return side[kSecond].endCode >= 0; }, 30000);
    });
  }
  twins.Run();
  for (int me : {kMaster, kFirst, kSecond}) run.error[me] = twins.Error(me);
  return run;
}

TEST(RelayTwin, TheMasterPassesAPartnersChatAndEndOnToTheOtherPartner) {
  const struct {
    const char* name;
    uint8_t kind;
    int endCode;
  } cases[] = {{"back to preparation", kMsgAborted, kGameEndPreparation}, {"link ended", kMsgLinkEnded, kGameEndQuit}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RelayRun run = RunRelay(c.kind);
    for (int me : {kMaster, kFirst, kSecond}) EXPECT_EQ(run.error[me], "") << kNames[me];
    EXPECT_TRUE(run.firstDone);
    EXPECT_EQ(run.side[kMaster].lines, std::vector<std::string>{"relay me"});
    EXPECT_EQ(run.side[kSecond].lines, std::vector<std::string>{"relay me"});
    EXPECT_EQ(run.side[kMaster].endCode, c.endCode);
    EXPECT_EQ(run.side[kSecond].endCode, c.endCode);
    EXPECT_EQ(run.side[kFirst].framesTaken, 0) << "the master sent the first partner's frames back to it";
  }
}

}  // namespace
}  // namespace dz::link
