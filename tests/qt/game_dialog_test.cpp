// The game-driven dialog of the Qt shell: its widgets only record what the
// user did (Enter and Esc included, never the dialog's own accept or
// reject), and the game's changes reach the widgets.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <QAction>
#include <QMenu>
#include <QTimer>

#include "qt/qt_app.h"
#include "qt/recording_sink.h"
#include "shell/qt/qt_game_dialog.h"
#include "shell/qt/qt_host.h"
#include "shell/shell_state.h"

namespace dz::qt {
namespace {

DialogDesc Desc() {
  DialogDesc d;
  d.templateId = 504;
  d.caption = "ネットワークゲーム受信側";
  DialogControl label;
  label.id = 1014;
  label.text = "しばらくお待ちください。";
  DialogControl edit;
  edit.id = 1000;
  edit.kind = DialogControlKind::Edit;
  edit.text = "host";
  DialogControl list;
  list.id = 1002;
  list.kind = DialogControlKind::List;
  list.rows = {"Room A", "Room B"};
  list.selection = 1;
  DialogControl start;
  start.id = 3;
  start.kind = DialogControlKind::Button;
  start.text = "START";
  start.enabled = false;
  d.controls = {label, edit, list, start};
  return d;
}

TEST(GameDialogTest, WidgetsRecordEventsAndFollowTheGamesChanges) {
  test::TestApp();
  GameDialog dlg(Desc(), nullptr);
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("ネットワークゲーム受信側"));
  EXPECT_EQ(dlg.Selection(1002), 1);
  EXPECT_EQ(dlg.Text(1000), "host");
  auto* start = qobject_cast<QPushButton*>(dlg.ControlWidget(3));
  ASSERT_NE(start, nullptr);
  EXPECT_FALSE(start->isEnabled());

  // Return, Esc and the close box are reported, and the dialog stays.
  for (Qt::Key k : {Qt::Key_Return, Qt::Key_Escape}) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &e);
  }
  dlg.close();
  EXPECT_TRUE(dlg.isVisible());
  DialogEvent ev;
  ASSERT_TRUE(dlg.TakeEvent(ev));
  EXPECT_EQ(ev.kind, DialogEventKind::Enter);
  ASSERT_TRUE(dlg.TakeEvent(ev));
  EXPECT_EQ(ev.kind, DialogEventKind::Escape);
  ASSERT_TRUE(dlg.TakeEvent(ev));
  EXPECT_EQ(ev.kind, DialogEventKind::Escape);
  EXPECT_FALSE(dlg.TakeEvent(ev));

  // A disabled button gives nothing; enabled, its click is the event.
  start->click();
  EXPECT_FALSE(dlg.TakeEvent(ev));
  dlg.SetEnabled(3, true);
  start->click();
  ASSERT_TRUE(dlg.TakeEvent(ev));
  EXPECT_EQ(ev.kind, DialogEventKind::Button);
  EXPECT_EQ(ev.control, 3);

  // The game's changes: a status text, new rows keep the selected row.
  dlg.SetText(1014, "接続が完了しました。");
  EXPECT_EQ(qobject_cast<QLabel*>(dlg.ControlWidget(1014))->text(), QString::fromUtf8("接続が完了しました。"));
  dlg.SetRows(1002, {"Room A", "Room B", "Room C"});
  EXPECT_EQ(qobject_cast<QListWidget*>(dlg.ControlWidget(1002))->count(), 3);
  EXPECT_EQ(dlg.Selection(1002), 1);
  dlg.SetSelection(1002, 7);
  EXPECT_EQ(dlg.Selection(1002), -1);
}

// The game-mode popup: a chosen item's command goes to the sink like any
// menu command; the network items follow their update handler; a dismissed
// popup delivers nothing.
TEST(GameModePopupTest, DeliversTheChosenCommandOrNothing) {
  test::TestApp();
  QtHost host;
  test::RecordingSink sink;
  host.SetEventSink(&sink);
  Shell().networkAvailable = 0;
  std::vector<bool> enabled;
  auto answer = [&](int item) {
    QTimer::singleShot(0, [&enabled, item] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      enabled.clear();
      for (QAction* a : menu->actions()) enabled.push_back(a->isEnabled());
      if (item >= 0) {
        menu->setActiveAction(menu->actions()[item]);
        QKeyEvent k(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &k);
      } else {
        menu->close();
      }
    });
  };
  answer(0);
  EXPECT_TRUE(host.TrackPopupMenu(500));
  EXPECT_EQ(sink.commands, std::vector<int>{33000});
  EXPECT_EQ(enabled, (std::vector<bool>{true, false, false, true, true}));
  answer(-1);
  EXPECT_FALSE(host.TrackPopupMenu(500));
  EXPECT_EQ(sink.commands.size(), 1u);
  Shell().networkAvailable = 1;
  answer(2);
  EXPECT_TRUE(host.TrackPopupMenu(500));
  EXPECT_EQ(sink.commands.back(), 33002);
  EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, true, true}));
  EXPECT_FALSE(host.TrackPopupMenu(128)) << "only the game-mode popup";
}

}  // namespace
}  // namespace dz::qt
