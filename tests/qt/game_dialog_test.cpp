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

#include "qt/qt_app.h"
#include "shell/qt/qt_game_dialog.h"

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

}  // namespace
}  // namespace dz::qt
