// Two whole games prepare a two-player game together over the in-memory
// network with loss, duplication and reordering: both connect from their
// preparation screens, the guest's recall pings the host and is answered,
// both claim a country and deploy, the host presses start first and waits
// with its box until the guest has pressed start too, and both leave the
// preparation scene for the play scene, which they enter without a hang;
// the same in every run. Or the guest calls its corps back instead, and the
// host's set-up starts again. Or one of them announces its leaving, or its
// program ends, on the preparation screen or in play: the other shows the
// lost link, comes back to its preparation screen and sets up a standard
// game there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "corps/corps_slots.h"
#include "corps/gamefile_load.h"
#include "corps/mapsetup.h"
#include "game/game.h"
#include "game/play_scene.h"
#include "game/prep_scene.h"
#include "game/scene_loop.h"
#include "game/table_binding.h"
#include "link/session/game_link.h"
#include "link/session/link_dialogs.h"
#include "link/setup/setup_codes.h"
#include "link/twin_corps_game.h"
#include "link/twin_link.h"
#include "records/corps_file.h"
#include "records/game_settings.h"
#include "screen/command_routing.h"
#include "screens/setup_steps.h"
#include "shell/app.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"
#include "platform/files.h"
#include "support/game_window.h"
#include "support/page_png.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "support/twin_machines.h"

namespace dz::link {
namespace {

constexpr int kHost = 0, kGuest = 1;
constexpr uint8_t kHostStamp[6] = {26, 12, 19, 8, 0, 0};
constexpr uint8_t kGuestStamp[6] = {26, 12, 20, 9, 30, 0};
constexpr int kRecallByHand = 32805;
constexpr int kCancelSortie = 32809;

struct StartSide {
  int64_t connectedMs = -1;
  int64_t confirmedMs = -1;   // the start confirmed (bit 0x40)
  int64_t leftMs = -1;        // the preparation scene returned
  int result = -100;          // what it returned
  bool waited = false;        // seen in the start wait (bit 0x80)
  int pingsTaken = 0;         // cR answered on this side
  bool pingAnswered = false;  // this side's ping was answered (kR)
  bool enteredPlay = false;
  bool playEnded = false;
  int flags = 0;       // the set-up flags when the scene ended
  int sortieArmy = -1;  // the working corps file's at the end
  std::string error;
  // A partner's leaving: when this side announced its own, when it showed
  // the lost link (and how many times), its link mode then, and its
  // preparation screen entered again (the result, the flags after its
  // game-mode step, the mode popups it showed).
  int64_t announcedMs = -1;
  int64_t exitedMs = -1;  // the application's exit was done
  int64_t lostShownMs = -1;
  int lostBoxes = 0;
  int linkModeAfterLost = -1;
  int playResult = -100;
  int againResult = -100;
  int againFlags = -1;
  int againPopups = 0;
  // ms:flags, ms:code (pending set-up code), ms:cmd (menu command) changes
  std::vector<std::string> trace;
};

// How the run ends: both start (the host first), or the guest calls its
// corps back from the sortie, which restarts the host's set-up too, or one
// side announces its leaving four seconds after both are connected or two
// seconds after both are in play, and quits ten seconds later.
enum class Ending { kStartTogether, kGuestRestarts, kLeaveInPreparation, kLeaveInPlay };
// How the leaving side goes: its play service's leaving notice and a quit
// later, or the program ending at once on the confirmed close (the menu's
// ゲーム終了 is the frame's close of the window) or on a termination signal,
// and then running the application's exit.
enum class Leave { kNotice, kQuitRequest, kQuitSignal };

struct Shared {
  Ending ending = Ending::kStartTogether;
  bool hostLeaves = false;
  Leave leave = Leave::kNotice;
  int64_t connected[2] = {-1, -1};
  bool inPlay[2] = {false, false};
};

// One machine's preparation, scripted by time from the moment both are
// connected. DZ_PAGE_PNG_DIR=<folder>: a picture of each machine's screen
// every second.
void RunPreparation(dz::test::Machine& m, test::TwinNet& tnet, bool host, const char* name, StartSide& out,
                    Shared& shared) {
  int64_t (&connected)[2] = shared.connected;
  bool (&inPlay)[2] = shared.inPlay;
  const Ending ending = shared.ending;
  const bool leaving = ending == Ending::kLeaveInPreparation || ending == Ending::kLeaveInPlay;
  const bool leaver = leaving && host == shared.hostLeaves;
  dz::test::TempDir dir, lockDir;
  // A side that ends its program is an application whose exit runs once
  // its game has left by the quit, as the program's is.
  std::optional<CZlkwApp> app;
  if (leaver && shared.leave != Leave::kNotice) {
    AppOptions options;
    options.programDirectory = dir.path();
    options.lockPath = lockDir.File("lock");
    app.emplace(m.host, options);
  }
  ASSERT_TRUE(test::SetUpCorpsGame(m, dir, name, host ? kHostStamp : kGuestStamp));
  TableBinding& b = GameTables();
  // Once connected both take MAP01, as the host's choice and its transfer
  // would leave them (the transfer is tested on its own).
  const std::string folder = dir.path();
  const auto served = tnet.ServeGame(GamePart().netPlay, host ? "host" : "guest", m.host);

  const int me = host ? kHost : kGuest;
  m.host.AtMs(1000).Key(HostKey::Space);
  m.host.QueuePopupAnswer(host ? 33001 : 33002);
  if (host) m.host.DialogType(kCreateGameDialog, kDialogNameEdit, "Room").DialogButton(kCreateGameDialog, kDialogOk);
  // The rest once both are connected, from then on (ms).
  auto clickAt = [&m](int64_t ms, int x, int y) {
    m.host.AtMs(ms).MoveTo(x + 1, y + 1);
    m.host.AtMs(ms + 300).Click(0, x + 1, y + 1);
  };
  auto scriptSteps = [&m, &clickAt, host, ending](int64_t t) {
    if (ending == Ending::kLeaveInPreparation) return;  // nothing but the leaving
    m.host.AtMs(t + 6000).Key(HostKey::Space);                // the country menu
    clickAt(t + 7500, 560, host ? 220 : 240);    // the first or the second country
    // The pointer leaves the status rows (a Return there would run the
    // row's step again); the notice on purchases closes by itself.
    m.host.AtMs(t + 8500).MoveTo(561, 361);
    m.host.AtMs(t + 11000).Key(HostKey::Space);               // automatic deployment
    m.host.AtMs(t + 12500).Key(HostKey::Return);
    if (!host) {
      // The recall pings the host; the host's screen answers.
      m.host.AtMs(t + 14000).Command(kRecallByHand);
      m.host.AtMs(t + 17000).Key(HostKey::Escape);
    }
    if (ending == Ending::kGuestRestarts) {
      if (!host) {
        m.host.AtMs(t + 20000).Command(kCancelSortie);
        clickAt(t + 22000, 140, 78);                          // the confirm box's button
        m.host.AtMs(t + 26000).Key(HostKey::Return);          // the commander's words
      }
      m.host.AtMs(t + 45000).Quit();
      return;
    }

    const int64_t startAt = t + (host ? 20000 : 30000);      // the host is first
    m.host.AtMs(startAt).Key(HostKey::Space);                 // start: the confirm box
    clickAt(startAt + 1500, 560, 280);                        // its button
  };
  bool scripted = false;
  int64_t lastShot = -1;

  SetupLinkCodes& codes = GamePart().linkSession.SetupCodes();
  bool answered = false, mapMarked = false, quitQueued = false;
  uint8_t lastPings = 0, lastFlags = 0;
  uint16_t lastPending = 0;
  int lastCommand = -1;
  const std::string lostText = LoadResStringUtf8(kStrLinkLost);
  size_t boxesSeen = 0;
  int64_t bothInPlayMs = -1;
  m.host.eachPass = [&] {
    for (; boxesSeen < m.host.messageBoxes.size(); ++boxesSeen) {
      if (m.host.messageBoxes[boxesSeen].text != lostText) continue;
      ++out.lostBoxes;
      if (out.lostShownMs < 0) out.lostShownMs = m.host.NowMs();
    }
    if (!answered) {
      if (host) {
        dz::test::RecordedDialog* d = m.host.OpenDialogOf(kHostWaitDialog);
        if (d && d->Control(kDialogStart)->enabled) {
          d->events.push_back({DialogEventKind::Button, kDialogStart});
          answered = true;
        }
      } else if (dz::test::RecordedDialog* d = m.host.OpenDialogOf(kJoinGameDialog)) {
        DialogControl* list = d->Control(kDialogSessionList);
        const auto row = std::find(list->rows.begin(), list->rows.end(), "Room");
        if (row != list->rows.end()) {
          list->selection = static_cast<int>(row - list->rows.begin());
          d->events.push_back({DialogEventKind::Enter, 0});
          answered = true;
        }
      }
      return;
    }
    if (connected[me] < 0 && LinkMode() != 0 && (b.side.setupProgressFlags & kSetupMode)) {
      connected[me] = m.host.NowMs();
      out.connectedMs = connected[me];
    }
    if (!scripted && connected[kHost] >= 0 && connected[kGuest] >= 0) {
      scripted = true;
      scriptSteps(std::max(connected[kHost], connected[kGuest]));
    }
    // The map is chosen right after connecting; the preparation scene may
    // enter again just after that (from the progress the handshake left),
    // and the map is chosen again then.
    if (connected[me] >= 0 && !(b.side.setupProgressFlags & kSetupMap) &&
        (!mapMarked || m.host.NowMs() - connected[me] < 1000)) {
      mapMarked = true;
      if (LoadMapOrGameFile(b.files, folder, 1) == 0) {
        ComputeNeighbourTerrainFlags(b.world->map);
        b.side.setupProgressFlags |= kSetupMap;
      }
    }
    if (b.side.setupProgressFlags != lastFlags) {
      lastFlags = b.side.setupProgressFlags;
      out.trace.push_back(std::to_string(m.host.NowMs()) + ":" + std::to_string(lastFlags));
    }
    if (const char* dirOut = std::getenv("DZ_PAGE_PNG_DIR")) {
      const int64_t now = m.host.NowMs();
      if (now / 1000 != lastShot && scripted) {
        lastShot = now / 1000;
        dz::test::WritePagePng(m.host.LastPage(), m.host.LastColours(),
                               std::string(dirOut) + "/twin_" + (host ? "h" : "g") + std::to_string(lastShot) + ".png");
      }
    }
    if (MenuRouting().SetupCommandIndex != lastCommand) {
      lastCommand = MenuRouting().SetupCommandIndex;
      out.trace.push_back(std::to_string(m.host.NowMs()) + ":cmd" + std::to_string(lastCommand));
    }
    if (codes.pending != lastPending) {
      lastPending = codes.pending;
      out.trace.push_back(std::to_string(m.host.NowMs()) + ":code" + std::to_string(lastPending));
    }
    if (codes.pings > lastPings) ++out.pingsTaken;
    lastPings = codes.pings;
    if (out.confirmedMs < 0 && (b.side.setupProgressFlags & kSetupConfirmed)) out.confirmedMs = m.host.NowMs();
    if (b.side.setupProgressFlags & kSetupWaiting) out.waited = true;
    // Both quit 3 s after both are in the play scene.
    if (MenuRouting().ActiveScreenKind == kScreenKindGame) {
      out.enteredPlay = true;
      inPlay[me] = true;
    }
    if (inPlay[kHost] && inPlay[kGuest] && bothInPlayMs < 0) bothInPlayMs = m.host.NowMs();
    if (!leaving && bothInPlayMs >= 0 && !quitQueued) {
      quitQueued = true;
      m.host.AtMs(m.host.NowMs() + 3000).Quit();
    }
    // The leaving side says so as the play service does when a player
    // leaves (the notice to every other player, queued behind the frames
    // already on their way), and quits once it has had time to go out.
    int64_t leaveAt = -1;
    if (ending == Ending::kLeaveInPreparation && scripted)
      leaveAt = std::max(connected[kHost], connected[kGuest]) + 4000;
    else if (ending == Ending::kLeaveInPlay && bothInPlayMs >= 0)
      leaveAt = bothInPlayMs + 2000;
    if (leaver && out.announcedMs < 0 && leaveAt >= 0 && m.host.NowMs() >= leaveAt) {
      out.announcedMs = m.host.NowMs();
      if (shared.leave == Leave::kQuitRequest) {
        m.host.AtMs(out.announcedMs).Quit();
        return;
      }
      if (shared.leave == Leave::kQuitSignal) {
        m.host.AtMs(out.announcedMs).QuitSignal();
        return;
      }
      link::GameLink& gl = GamePart().gameLink;
      ASSERT_NE(gl.Service(), nullptr);
      ASSERT_EQ(gl.Service()->DestroyPlayer(gl.OwnId()), kOk);
      m.host.AtMs(out.announcedMs + 10000).Quit();
    }
  };
  // The side left behind, back on its preparation screen: a standard game
  // chosen in the game-mode step (the status panel's first row).
  auto prepareAgain = [&] {
    out.linkModeAfterLost = LinkMode();
    const size_t popups = m.host.popupMenus.size();
    const int64_t now = m.host.NowMs();
    m.host.QueuePopupAnswer(33000);
    clickAt(now + 2000, 560, 170);
    m.host.AtMs(now + 6000).Quit();
    try {
      out.againResult = RunGameSetupScene();
    } catch (const QuitException&) {
    }
    out.againFlags = b.side.setupProgressFlags;
    out.againPopups = static_cast<int>(m.host.popupMenus.size() - popups);
  };
  try {
    out.result = RunGameSetupScene();
    out.leftMs = m.host.NowMs();
    out.flags = b.side.setupProgressFlags;
    if (out.result == kScenePlay) {
      out.playResult = RunGame();
      out.playEnded = true;
    }
    if (leaving && !leaver) prepareAgain();
  } catch (const QuitException&) {
    out.playEnded = out.enteredPlay;

    if (out.result == -100) out.flags = b.side.setupProgressFlags;
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  m.host.eachPass = {};
  if (app) {
    app->ExitInstance();
    out.exitedMs = m.host.NowMs();
  }
  UserCorpsFile working;
  if (ReadCorpsFile(dir.path(), kWorkingCorpsFile, working, 0) == CorpsFileStatus::kOk)
    out.sortieArmy = working.header.sortieArmy;
  out.pingAnswered = host ? true : codes.pings == 0;
}

std::string Trace(const StartSide& s) {
  std::string t;
  for (const std::string& e : s.trace) t += e + " ";
  return t;
}

// Both machines over the in-memory network at 10% loss with duplication and
// reordering.
void RunBoth(Ending ending, StartSide (&side)[2], bool hostLeaves = false, Leave leave = Leave::kNotice) {
  Shared shared;
  shared.ending = ending;
  shared.hostLeaves = hostLeaves;
  shared.leave = leave;
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 7);
  MemFaults faults;
  faults.loss = 0.10;
  faults.duplicate = 0.05;
  faults.reorder = 0.10;
  tnet.Net().SetFaults(faults);
  twins.AddMachine([&](dz::test::Machine& m) { RunPreparation(m, tnet, true, "HOSTCORPS", side[kHost], shared); });
  twins.AddMachine([&](dz::test::Machine& m) { RunPreparation(m, tnet, false, "GUESTCORPS", side[kGuest], shared); });
  twins.Run();
  EXPECT_EQ(twins.StopReason(), "");
  EXPECT_EQ(twins.Error(kHost), "");
  EXPECT_EQ(twins.Error(kGuest), "");
  EXPECT_EQ(side[kHost].error, "");
  EXPECT_EQ(side[kGuest].error, "");
  EXPECT_GE(side[kHost].connectedMs, 0);
  EXPECT_GE(side[kGuest].connectedMs, 0);
}

TEST(TwinSetup, BothPressStartTheFirstWaitsAndBothEnterThePlayScene) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  StartSide side[2];
  RunBoth(Ending::kStartTogether, side);
  const StartSide& host = side[kHost];
  const StartSide& guest = side[kGuest];
  auto trace = Trace;
  // The guest's ping reached the host and was answered.
  EXPECT_GE(host.pingsTaken, 1) << trace(host) << "\n" << trace(guest);
  EXPECT_TRUE(guest.pingAnswered);
  // The host confirmed first and waited for the guest; both left together.
  ASSERT_GE(host.confirmedMs, 0) << "host " << trace(host);
  ASSERT_GE(guest.confirmedMs, 0) << "guest " << trace(guest);
  EXPECT_LT(host.confirmedMs, guest.confirmedMs);
  EXPECT_TRUE(host.waited);
  EXPECT_EQ(host.result, kScenePlay);
  EXPECT_EQ(guest.result, kScenePlay);
  EXPECT_GE(host.leftMs, guest.confirmedMs) << "the host waited for the guest";
  EXPECT_TRUE(host.enteredPlay);
  EXPECT_TRUE(guest.enteredPlay);
  EXPECT_TRUE(host.playEnded);
  EXPECT_TRUE(guest.playEnded);
  // The same scene in every run.
  StartSide again[2];
  RunBoth(Ending::kStartTogether, again);
  EXPECT_EQ(again[kHost].trace, host.trace);
  EXPECT_EQ(again[kGuest].trace, guest.trace);
}

// The guest calls its corps back: the host's commander says why, the host's
// corps comes back from its sortie too and its set-up starts again from the
// map.
TEST(TwinSetup, AGuestsSortieCancelRestartsTheHostsSetUp) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  StartSide side[2];
  RunBoth(Ending::kGuestRestarts, side);
  EXPECT_EQ(side[kGuest].sortieArmy, 0) << Trace(side[kGuest]);
  EXPECT_EQ(side[kHost].sortieArmy, 0) << Trace(side[kHost]);
  EXPECT_EQ(side[kHost].flags, kSetupCorps | kSetupMode) << Trace(side[kHost]);
  EXPECT_EQ(side[kHost].result, -100) << "still on the preparation screen";
}

// One side announces its leaving, on the preparation screen or in play, in
// either role, or its program ends there, on the confirmed close or on a
// termination signal: the other shows the lost link once, within a few
// seconds of the notice and within 3 s of the end (the exit tells the
// partner, it does not leave it to find the silence), leaves the scene it
// was in for its preparation screen in a standard game and chooses the
// game mode there as a player alone does. The ending side's exit is done
// within its bounded wait for the partner's acknowledgements.
struct LeaveCase {
  const char* name;
  Ending ending;
  bool hostLeaves;
  Leave leave;
};
const LeaveCase kLeaveCases[] = {
    {"guest_leaves_the_preparation_screen", Ending::kLeaveInPreparation, false, Leave::kNotice},
    {"host_leaves_the_preparation_screen", Ending::kLeaveInPreparation, true, Leave::kNotice},
    {"guest_leaves_the_game", Ending::kLeaveInPlay, false, Leave::kNotice},
    {"host_leaves_the_game", Ending::kLeaveInPlay, true, Leave::kNotice},
    {"guest_quits_on_the_preparation_screen", Ending::kLeaveInPreparation, false, Leave::kQuitRequest},
    {"host_quits_on_the_preparation_screen", Ending::kLeaveInPreparation, true, Leave::kQuitRequest},
    {"guest_quits_in_play", Ending::kLeaveInPlay, false, Leave::kQuitRequest},
    {"host_quits_in_play", Ending::kLeaveInPlay, true, Leave::kQuitRequest},
    {"guest_is_signalled_on_the_preparation_screen", Ending::kLeaveInPreparation, false, Leave::kQuitSignal},
    {"host_is_signalled_on_the_preparation_screen", Ending::kLeaveInPreparation, true, Leave::kQuitSignal},
    {"guest_is_signalled_in_play", Ending::kLeaveInPlay, false, Leave::kQuitSignal},
    {"host_is_signalled_in_play", Ending::kLeaveInPlay, true, Leave::kQuitSignal},
};

class TwinPartnerLeaves : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(TwinPartnerLeaves, TheOtherShowsTheLostLinkAndPreparesAStandardGame) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  const LeaveCase& c = GetParam();
  StartSide side[2];
  RunBoth(c.ending, side, c.hostLeaves, c.leave);
  const StartSide& leaver = side[c.hostLeaves ? kHost : kGuest];
  const StartSide& stayer = side[c.hostLeaves ? kGuest : kHost];
  ASSERT_GE(leaver.announcedMs, 0) << Trace(leaver);
  if (c.ending == Ending::kLeaveInPlay) {
    EXPECT_TRUE(stayer.enteredPlay);
    EXPECT_EQ(stayer.result, kScenePlay);
    EXPECT_EQ(stayer.playResult, kScenePreparation) << "the game ends back on the preparation screen";
  } else {
    EXPECT_FALSE(stayer.enteredPlay);
    EXPECT_EQ(stayer.result, kScenePreparation) << "the preparation scene starts again";
  }
  EXPECT_EQ(stayer.lostBoxes, 1) << Trace(stayer);
  ASSERT_GE(stayer.lostShownMs, leaver.announcedMs);
  const bool ended = c.leave != Leave::kNotice;
  EXPECT_LT(stayer.lostShownMs - leaver.announcedMs, ended ? 3000 : 5000);
  if (ended) {
    ASSERT_GE(leaver.exitedMs, leaver.announcedMs);
    EXPECT_LE(leaver.exitedMs - leaver.announcedMs, 3 * 2000 + 100) << "the exit's wait is bounded";
  }
  EXPECT_EQ(stayer.linkModeAfterLost, 0);
  // The preparation screen entered again takes input and runs a step.
  EXPECT_EQ(stayer.againPopups, 1);
  EXPECT_EQ(stayer.againFlags, kSetupCorps | kSetupMode);
  EXPECT_EQ(stayer.againResult, -100) << "still on the preparation screen when it quit";
}

INSTANTIATE_TEST_SUITE_P(Cases, TwinPartnerLeaves, ::testing::ValuesIn(kLeaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dz::link

