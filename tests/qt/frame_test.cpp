#include <gtest/gtest.h>

#include <QScreen>
#include <QKeyEvent>
#include <QMenuBar>
#include <QToolButton>
#include <QMenu>
#include <QTimer>

#include <set>

#include "qt/menu_items.h"
#include "qt/qt_app.h"
#include "records/game_settings.h"
#include "qt/recording_sink.h"
#include "screen/command_routing.h"
#include "shell/frame.h"
#include "shell/qt/qt_host.h"

namespace dz::qt {
namespace {

TEST(NaturalSizeRule, GrowsShrinksAndCentresWhenItDoesNotFit) {
  const HostRect work{0, 0, 1280, 1024};
  struct Case {
    const char* name;
    HostRect frame;
    int cw, ch;
    HostRect expect;
  } cases[] = {
      {"grow keeps the corner", {100, 50, 500, 400}, 484, 291, {100, 50, 656, 509}},
      {"shrink keeps the corner", {10, 20, 1210, 920}, 1184, 811, {10, 20, 666, 509}},
      {"already natural", {30, 40, 686, 499}, 640, 400, {30, 40, 686, 499}},
      {"left of the screen: centred", {-50, 100, 606, 559}, 640, 400, {312, 282, 968, 741}},
      {"above the screen: centred", {100, -5, 756, 454}, 640, 400, {312, 282, 968, 741}},
      {"as wide as the screen: centred", {0, 0, 1300, 459}, 640, 400, {-10, 282, 1290, 741}},
      {"as high as the screen: centred", {5, 5, 661, 1000}, 640, 100, {312, -135, 968, 1160}},
  };
  for (const Case& c : cases) {
    HostRect r = NaturalSizeRect(c.frame, c.cw, c.ch, work);
    EXPECT_EQ(r.left, c.expect.left) << c.name;
    EXPECT_EQ(r.top, c.expect.top) << c.name;
    EXPECT_EQ(r.right, c.expect.right) << c.name;
    EXPECT_EQ(r.bottom, c.expect.bottom) << c.name;
  }
  // A work area that does not start at the origin centres inside it.
  HostRect r = NaturalSizeRect({0, 0, 700, 500}, 600, 380, {1280, 0, 2560, 1024});
  EXPECT_EQ(r.left, 1280 + (1280 - 740) / 2);
}

class QtFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TestApp();
    ASSERT_TRUE(host.CreateMainWindow());
    host.SetEventSink(&sink);
    SetCurrentHost(&host);
  }
  void TearDown() override {
    SetCurrentHost(nullptr);
    Frame().Reset();
  }
  QApplication& app_ = test::TestApp();  // before the host
  QtHost host;
  test::RecordingSink sink;
};

TEST_F(QtFrameTest, NaturalSizeGivesA640By400View) {
  Frame().firstActivation = false;  // the command itself, not the first activation
  host.PlaceMainWindow(HostRect{40, 30, 1000, 800});
  QCoreApplication::processEvents();
  ASSERT_NE(host.view()->size(), QSize(640, 400));
  host.frame()->Trigger(32771);
  QCoreApplication::processEvents();
  EXPECT_EQ(host.view()->size(), QSize(640, 400));
  HostRect c = host.ClientRectOnScreen();
  EXPECT_EQ(c.width(), 640);
  EXPECT_EQ(c.height(), 400);
  // Before the window is shown the start-up's query sizes it the same way.
  QtHost fresh;
  ASSERT_TRUE(fresh.CreateMainWindow());
  HostRect f = fresh.NaturalSizeFrame();
  EXPECT_EQ(fresh.view()->size(), QSize(640, 400));
  EXPECT_GE(f.height(), 400);
  EXPECT_EQ(f.width(), fresh.frame()->frameGeometry().width());
}

TEST_F(QtFrameTest, PaletteAndWaitBoxesNeverTakeFocusOrActivation) {
  CommandPalette* p = host.palette();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(p->windowFlags().testFlag(Qt::Tool));
  EXPECT_TRUE(p->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(p->focusPolicy(), Qt::NoFocus);
  for (int i = 0; i < kPaletteButtonCount; ++i) EXPECT_EQ(p->button(i)->focusPolicy(), Qt::NoFocus);
  for (int id : {508, 1537, 1538}) {
    WaitBox* w = host.waitBox(id);
    ASSERT_NE(w, nullptr) << id;
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) << id;
    EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating)) << id;
  }
  host.PlaceMainWindow(HostRect{0, 0, 700, 500});
  ShowCommandPalette(100, 100);
  host.ShowWaitBox(508, true);
  QCoreApplication::processEvents();
  EXPECT_TRUE(p->isVisible());
  EXPECT_TRUE(host.waitBox(508)->isVisible());
  EXPECT_NE(QApplication::focusWidget(), p);
  for (int i = 0; i < kPaletteButtonCount; ++i) EXPECT_NE(QApplication::focusWidget(), p->button(i));
  host.ShowWaitBox(508, false);
  EXPECT_FALSE(host.waitBox(508)->isVisible());
}

TEST_F(QtFrameTest, PaletteButtonsFollowTheirStateAndReportTheChoice) {
  SetPaletteButton(2, 7, true);
  SetPaletteButton(3, kPaletteNoImage, true);  // blank and disabled
  CommandPalette* p = host.palette();
  EXPECT_TRUE(p->button(2)->isEnabled());
  EXPECT_FALSE(p->button(3)->isEnabled());
  EXPECT_FALSE(p->button(0)->isEnabled());
  EXPECT_EQ(Frame().paletteButtonImage[3], kPaletteBlankImage);
  InputWakeFlag() = 0;
  p->button(2)->click();
  EXPECT_EQ(Frame().paletteChoice, 3);
  EXPECT_EQ(InputWakeFlag(), 1);  // the waiting panel returns at once
  InputWakeFlag() = 0;
  p->button(3)->click();  // disabled: nothing
  EXPECT_EQ(Frame().paletteChoice, 3);
  EXPECT_EQ(InputWakeFlag(), 0);
  EXPECT_TRUE(sink.commands.empty());
}

TEST_F(QtFrameTest, PointInPaletteMapsThePageThroughTheView) {
  host.PlaceMainWindow(HostRect{0, 0, 700, 500});
  host.frame()->NaturalSize();
  QCoreApplication::processEvents();
  EXPECT_EQ(PointInCommandPalette(10, 10), 0);  // hidden
  ShowCommandPalette(200, 100);
  QCoreApplication::processEvents();
  HostRect r = host.palette()->WindowRect();
  HostRect c = host.ClientRectOnScreen();
  // A page point just inside the palette's top-left corner and one far away.
  int px = (r.left - c.left) * 640 / c.width() + 1;
  int py = (r.top - c.top) * 400 / c.height() + 1;
  EXPECT_EQ(PointInCommandPalette(px, py), 1);
  EXPECT_EQ(PointInCommandPalette(5, 390), 0);
  HideCommandPalette();
  EXPECT_EQ(PointInCommandPalette(px, py), 0);
}

TEST(WaitBoxRequests, BusyBoxIsHeldBackWhileADefeatNoticeIsPending) {
  test::TestApp();
  QtHost host;
  ASSERT_TRUE(host.CreateMainWindow());
  SetCurrentHost(&host);
  SetDefeatNoticePending(true);
  ShowPlayerBusyWait(true);
  EXPECT_FALSE(host.waitBox(1538)->isVisible());
  SetDefeatNoticePending(false);
  ShowPlayerBusyWait(true);
  EXPECT_TRUE(host.waitBox(1538)->isVisible());
  ShowPlayerBusyWait(false);
  EXPECT_FALSE(host.waitBox(1538)->isVisible());
  SetCurrentHost(nullptr);
}

// A menu opened with its Alt key and closed with Esc leaves the menu bar in
// keyboard mode holding the focus; a command then picked with the mouse must
// give the keys back to the game view, or the screen it opens never sees
// its Esc.
TEST_F(QtFrameTest, MenuCommandGivesTheKeysBackToTheView) {
  host.PlaceMainWindow(HostRect{0, 0, 700, 500});
  QCoreApplication::processEvents();
  QWidget* view = host.view();
  ASSERT_EQ(QApplication::focusWidget(), view);
  QMenuBar* bar = host.frame()->menuBar();
  bar->setFocus(Qt::MenuBarFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), bar);
  for (int id : {32803, 32771}) {  // one the idle shell refuses, one it runs
    bar->setFocus(Qt::MenuBarFocusReason);
    host.frame()->Trigger(id);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), view) << id;
  }
}

// A menu of the menu bar and its submenu, and a popup menu running its own
// loop, each hold the world from the first one shown to the last one hidden.
TEST_F(QtFrameTest, OpenMenusAreReportedAsOneHold) {
  host.PlaceMainWindow(HostRect{0, 0, 700, 500});
  QCoreApplication::processEvents();
  QList<QAction*> tops = host.frame()->menuBar()->actions();
  ASSERT_GE(tops.size(), 2);
  QMenu* view = tops[1]->menu();
  ASSERT_NE(view, nullptr);
  QMenu* sub = nullptr;
  for (QAction* a : view->actions())
    if (a->menu()) sub = a->menu();
  ASSERT_NE(sub, nullptr);
  view->popup(QPoint(10, 30));
  sub->popup(QPoint(120, 40));
  QCoreApplication::processEvents();
  EXPECT_EQ(sink.menuHolds, std::vector<bool>{true});
  sub->hide();
  QCoreApplication::processEvents();
  EXPECT_EQ(sink.menuHolds, std::vector<bool>{true}) << "the bar's menu is still open";
  view->hide();
  QCoreApplication::processEvents();
  EXPECT_EQ(sink.menuHolds, (std::vector<bool>{true, false}));
  // A popup in its own loop: the hold starts and ends inside it.
  QTimer::singleShot(50, [&] {
    if (QWidget* p = QApplication::activePopupWidget()) p->close();
  });
  sink.menuHolds.clear();
  host.TrackPopupMenu(500);
  EXPECT_EQ(sink.menuHolds, (std::vector<bool>{true, false}));
}

// Every toggle looks the same from the first time its menu opens: the check
// box is there, empty while the item is off (sound and music too, which are
// off on a machine without their device). The items with a box are exactly
// those whose update handlers set a check mark in some state.
TEST_F(QtFrameTest, EveryToggleShowsItsCheckBoxFromTheStart) {
  MainFrame* f = host.frame();
  std::vector<int> ids;
  for (const MenuItemDef* d : test::MenuCommandItems())
    if (f->ActionFor(d->id)) ids.push_back(d->id);
  std::set<int> boxed;  // before any refresh, as the first opening finds them
  for (int id : ids)
    if (f->ActionFor(id)->isCheckable()) boxed.insert(id);
  GameSettings settings{};
  settings.devices = 0x07;
  MenuRouting().settings = &settings;
  MenuRouting().ActiveScreenKind = kScreenKindGame;
  std::set<int> everChecked;
  const struct {
    uint8_t options, display, zoom;
  } states[] = {{0x00, 0x00, 0}, {0xFF, 0xFF, 1}, {0x00, 0x00, 2}, {0x00, 0x00, 0}};
  for (const auto& st : states) {
    settings.options = st.options;
    settings.displayOptions = st.display;
    settings.mapZoom = st.zoom;
    f->RefreshCommandStates();
    for (int id : ids) {
      const MenuUpdate u = QueryMenuUpdate(id);
      if (u.checked) everChecked.insert(id);
      EXPECT_EQ(f->ActionFor(id)->isChecked(), u.checked) << id;
      EXPECT_EQ(f->ActionFor(id)->isCheckable(), boxed.count(id) == 1) << id << " changed its look";
    }
  }
  EXPECT_EQ(boxed, everChecked);
  for (int id : {32817, 32818}) EXPECT_EQ(boxed.count(id), 1u) << id;
  MenuRouting().settings = nullptr;
  ResetMenuRouting();
}

// Esc on an open menu closes it and gives the keys back to the game view:
// the preparation screen's Space then reaches the game instead of opening
// the menu again.
TEST_F(QtFrameTest, EscOnAMenuGivesTheKeysBackToTheView) {
  host.PlaceMainWindow(HostRect{0, 0, 700, 500});
  QCoreApplication::processEvents();
  QWidget* view = host.view();
  QMenuBar* bar = host.frame()->menuBar();
  QList<QAction*> tops = bar->actions();
  ASSERT_GE(tops.size(), 5);
  bar->setActiveAction(tops[4]);  // 設定
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::activePopupWidget(), tops[4]->menu());
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(tops[4]->menu(), &esc);
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), view);
  sink.keys.clear();
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QApplication::sendEvent(QApplication::focusWidget(), &space);
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "Space opened a menu again";
  ASSERT_EQ(sink.keys.size(), 1u);
  EXPECT_EQ(sink.keys[0].key, HostKey::Space);
}

}  // namespace
}  // namespace dz::qt
