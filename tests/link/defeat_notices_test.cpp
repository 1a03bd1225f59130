// The defeat notice on one machine: without a link the player's own OK
// closes the dialog (Esc does not), the army's colour is in its text and
// the army withdraws; a general notice shows no dialog and ends the game
// with its kind; nothing stays pending for the busy box afterwards.
#include "link/play/defeat_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/session/game_link.h"
#include "shell/host.h"
#include "shell/shell_parts.h"
#include "support/game_window.h"
#include "support/scripted_host.h"

namespace dz::link {
namespace {

struct Notices {
  GameLink link;
  DefeatNotices notices{link};
  std::vector<int> withdrawn;
  int ended = -1;
  Notices() {
    notices.withdrawArmy = [this](int a) { withdrawn.push_back(a); };
    notices.peerGameEnd = [this](int k) { ended = k; };
  }
};

TEST(DefeatNotices, WithoutALinkTheOwnOkClosesTheDialogAndTheGameEnds) {
  dz::test::ScriptedHost host;
  dz::test::OpenGameWindow(host);
  SetCurrentHost(&host);
  Notices n;
  ASSERT_TRUE(n.notices.Notify(4, 1));
  EXPECT_TRUE(ShellPart().defeatNoticePending);
  EXPECT_EQ(n.withdrawn, std::vector<int>{4});
  host.DialogKey(kDefeatDialog, DialogEventKind::Escape).DialogButton(kDefeatDialog, kDefeatOkControl);
  n.notices.ShowPending(&host);
  ASSERT_EQ(host.DialogsOpened(kDefeatDialog), 1);
  const dz::test::RecordedDialog& d = host.dialogs.back();
  ASSERT_NE(d.Control(kDefeatTextControl), nullptr);
  EXPECT_NE(d.Control(kDefeatTextControl)->text.find("YELLOW"), std::string::npos);
  EXPECT_NE(d.Control(kDefeatOkControl), nullptr);
  EXPECT_TRUE(host.ScriptDone());  // Esc came first and left it open
  EXPECT_EQ(n.ended, 1);
  EXPECT_FALSE(n.notices.IsPending());
  EXPECT_FALSE(ShellPart().defeatNoticePending);
  SetCurrentHost(nullptr);
}

TEST(DefeatNotices, AGeneralNoticeShowsNoDialogAndEndsWithItsKind) {
  dz::test::ScriptedHost host;
  dz::test::OpenGameWindow(host);
  Notices n;
  ASSERT_TRUE(n.notices.Notify(0, 2));
  EXPECT_TRUE(n.withdrawn.empty());
  n.notices.ShowPending(&host);
  EXPECT_EQ(host.DialogsOpened(kDefeatDialog), 0);
  EXPECT_EQ(n.ended, 2);
  EXPECT_FALSE(ShellPart().defeatNoticePending);
  // Shown once: a second turn does nothing.
  n.ended = -1;
  n.notices.ShowPending(&host);
  EXPECT_EQ(n.ended, -1);
}

TEST(DefeatNotices, OutOfRangeNoticesAreRefusedAndChangeNothing) {
  Notices n;
  for (const auto& [army, kind] : {std::pair{5, 1}, std::pair{-1, 1}, std::pair{2, 3}}) {
    EXPECT_FALSE(n.notices.Notify(army, kind)) << army << " " << kind;
  }
  EXPECT_FALSE(n.notices.IsPending());
  EXPECT_TRUE(n.withdrawn.empty());
  EXPECT_EQ(n.notices.Notice().endKind, 0);
}

}  // namespace
}  // namespace dz::link
