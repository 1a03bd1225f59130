// Two whole games in one process, connected through the game-mode popup
// and the connection dialogs on a network that loses, duplicates and
// reorders datagrams: on the preparation screens the host types a message
// through the menu's chat command, the guest's screen takes it from the
// link and logs it, answers with a message of its own the same way, and
// both undelivered counts come back to zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "corps/corps_slots.h"
#include "game/game.h"
#include "game/prep_scene.h"
#include "game/table_binding.h"
#include "link/setup/chat.h"
#include "link/session/link_dialogs.h"
#include "link/twin_corps_game.h"
#include "link/twin_link.h"
#include "platform/files.h"
#include "records/corps_file.h"
#include "records/game_settings.h"
#include "records/shared_block.h"
#include "screens/setup_steps.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "support/twin_machines.h"

namespace dz::link {
namespace {

// These index the arrays here and the machines in twins, so the host has to be added first. 1 - me
// gives the partner.
constexpr int kHost = 0, kGuest = 1;
constexpr int kSendMessageCommand = 32814;
constexpr uint8_t kHostStamp[6] = {26, 12, 19, 8, 0, 0};
constexpr uint8_t kGuestStamp[6] = {26, 12, 20, 9, 30, 0};
const char* const kSaid[2] = {"hello from the host", "and hello from the guest"};

// Times are in milliseconds of the machine's clock, and -1 means that the event never came.
// answeredMs is set on both sides, once the side's own line is logged, the partner's is heard and
// no message is pending.
struct ChatSideSeen {
  int64_t connectedMs = -1;
  int64_t sentMs = -1, heardMs = -1, answeredMs = -1;
  std::vector<std::string> received;  // '<' lines of the log at the end
  std::vector<std::string> own;       // '>' lines
  int pendingAtEnd = -1;
  std::string error;
};

// Both machines' hooks read this, but a side writes just the entries under its own index.
struct Shared {
  int64_t connected[2] = {-1, -1};
  bool done[2] = {false, false};
};

void ReadLog(ChatSideSeen& out) {
  const uint8_t* log = GameTableStorage().entry[kTableChatBuffer];
  // The lists are emptied first because the hook calls this again on later passes. Lines are taken
  // from the top, oldest first, and an unused line, whose mark is neither of the two, goes into
  // neither list.
  out.received.clear();
  out.own.clear();
  for (int i = 0; i < kChatLogLines; ++i) {
    const uint8_t* l = log + i * kChatLineBytes;
    const std::string text(reinterpret_cast<const char*>(l + 1), strnlen(reinterpret_cast<const char*>(l + 1), 49));
    if (l[0] == kChatReceivedMark) out.received.push_back(text);
    if (l[0] == kChatOwnMark) out.own.push_back(text);
  }
}

void RunChatPreparation(dz::test::Machine& m, test::TwinNet& tnet, bool host, ChatSideSeen& out, Shared& shared) {
  dz::test::TempDir dir;
  ASSERT_TRUE(test::SetUpCorpsGame(m, dir, host ? "HOSTCORPS" : "GUESTCORPS", host ? kHostStamp : kGuestStamp));
  TableBinding& b = GameTables();
  const auto served = tnet.ServeGame(GamePart().netPlay, host ? "host" : "guest", m.host);

  const int me = host ? kHost : kGuest;
  const int other = 1 - me;
  // The inputs are queued ahead, because RunGameSetupScene below keeps control until the game
  // quits.
  m.host.AtMs(1000).Key(HostKey::Space);
  m.host.QueuePopupAnswer(host ? 33001 : 33002);
  if (host) m.host.DialogType(kCreateGameDialog, kDialogNameEdit, "Room").DialogButton(kCreateGameDialog, kDialogOk);
  // The chat's text entry types this side's message.
  m.host.textLineDialog = [me](std::string& text, int) {
    text = kSaid[me];
    return true;
  };
  bool answered = false, quitQueued = false;
  // The hook works in stages over many passes: it answers the connection dialog, waits until both
  // sides are connected, lets this side talk when its turn comes, and quits when both sides are
  // done. A stage that is not ready returns and is tried again on the next pass.
  m.host.eachPass = [&] {
    if (!answered) {
      if (host) {
        dz::test::RecordedDialog* d = m.host.OpenDialogOf(kHostWaitDialog);
        // Start is pressed once it is enabled; until then the pass ends without an answer.
        if (d && d->Control(kDialogStart)->enabled) {
          d->events.push_back({DialogEventKind::Button, kDialogStart});
          answered = true;
        }
      } else if (dz::test::RecordedDialog* d = m.host.OpenDialogOf(kJoinGameDialog)) {
        DialogControl* list = d->Control(kDialogSessionList);
        const auto row = std::find(list->rows.begin(), list->rows.end(), "Room");
        // The room may not be listed yet, so the list is searched again on each pass. The
        // selection is set before Enter is queued, so that Enter finds the right row.
        if (row != list->rows.end()) {
          list->selection = static_cast<int>(row - list->rows.begin());
          d->events.push_back({DialogEventKind::Enter, 0});
          answered = true;
        }
      }
      return;
    }
    const int64_t now = m.host.NowMs();
    if (shared.connected[me] < 0 && LinkMode() != 0 && (b.side.setupProgressFlags & kSetupMode)) {
      shared.connected[me] = out.connectedMs = now;
    }
    // Neither side goes on until both are connected; otherwise a message could be typed before the
    // partner can take it.
    if (shared.connected[kHost] < 0 || shared.connected[kGuest] < 0) return;
    // A separate record is used for the look at the log, so out gets its lines once, after the
    // scene has ended.
    ChatSideSeen seen;
    ReadLog(seen);
    const bool heard = std::find(seen.received.begin(), seen.received.end(), kSaid[other]) != seen.received.end();
    if (heard && out.heardMs < 0) out.heardMs = now;
    // The host speaks first, two seconds after both are connected; the
    // guest answers once it has heard the host.
    const bool mayTalk = host ? now >= std::max(shared.connected[kHost], shared.connected[kGuest]) + 2000 : heard;
    // sentMs doubles as the latch that keeps the command from being given again on the next pass.
    if (mayTalk && out.sentMs < 0) {
      m.host.Now().Command(kSendMessageCommand);
      out.sentMs = now;
    }
    const bool typed = std::find(seen.own.begin(), seen.own.end(), kSaid[me]) != seen.own.end();
    // A count of zero proves nothing by itself, since it is also zero before anything is sent. It
    // counts together with the own line in the log and the partner's message heard.
    if (typed && heard && GamePart().chat.PendingCount() == 0 && !shared.done[me]) {
      shared.done[me] = true;
      out.answeredMs = now;
    }
    // A side that is done stays until the other is done too, because the partner may still be
    // waiting for something from it. quitQueued is local, so each machine queues its own quit.
    if (shared.done[kHost] && shared.done[kGuest] && !quitQueued) {
      m.host.Now().Quit();
      quitQueued = true;
    }
  };
  try {
    RunGameSetupScene();
  } catch (const QuitException&) {
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  // The hook refers to locals of this function, while the machine belongs to the caller, so it
  // must be removed before returning.
  m.host.eachPass = {};
  m.host.textLineDialog = {};
  ReadLog(out);
  out.pendingAtEnd = GamePart().chat.PendingCount();
}

TEST(ChatTwin, AMessageEachWayOnThePreparationScreensOverALossyNetwork) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  ChatSideSeen side[2];
  Shared shared;
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 11);
  MemFaults lossy;
  lossy.loss = 0.1;
  lossy.duplicate = 0.05;
  lossy.reorder = 0.1;
  lossy.delayMs = 3;
  // The faults are in place before the machines run, so the connection dialogs have to cope with
  // them as well.
  tnet.Net().SetFaults(lossy);
  twins.AddMachine([&](dz::test::Machine& m) { RunChatPreparation(m, tnet, true, side[kHost], shared); });
  twins.AddMachine([&](dz::test::Machine& m) { RunChatPreparation(m, tnet, false, side[kGuest], shared); });
  twins.Run();
  EXPECT_EQ(twins.StopReason(), "");
  EXPECT_EQ(twins.Error(kHost), "");
  EXPECT_EQ(twins.Error(kGuest), "");
  for (int i : {kHost, kGuest}) {
    SCOPED_TRACE(i == kHost ? "host" : "guest");
    const ChatSideSeen& s = side[i];
    EXPECT_EQ(s.error, "");
    // The assertion leaves the test at once, since without a connection the checks that follow
    // would merely repeat the failure.
    ASSERT_GE(s.connectedMs, 0);
    EXPECT_GE(s.sentMs, 0);
    EXPECT_GE(s.heardMs, 0);
    EXPECT_GE(s.answeredMs, 0);
    EXPECT_EQ(s.own, std::vector<std::string>{kSaid[i]});
    // The whole list is compared, so a duplicated datagram that was logged twice would fail here
    // just as a lost message would.
    EXPECT_EQ(s.received, std::vector<std::string>{kSaid[1 - i]});
    EXPECT_EQ(s.pendingAtEnd, 0);
  }
}

}  // namespace
}  // namespace dz::link
