#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCursor>
#include <QMessageBox>
#include <QTimer>

#include "qt/qt_app.h"
#include "qt/recording_sink.h"
#include "shell/frame.h"
#include "shell/qt/qt_host.h"

namespace dz::qt {
namespace {

class QtActiveWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TestApp();
    ASSERT_TRUE(host.CreateMainWindow());
    host.SetEventSink(&sink);
  }
  void TearDown() override { Frame().Reset(); }
  // Shows the frame and waits (briefly) for the application to become
  // active; false when the platform never activates it.
  bool ShowActive(const HostRect& r) {
    host.PlaceMainWindow(r);
    for (int i = 0; i < 50 && !host.IsActive(); ++i) host.ProcessEvents(5);
    return host.IsActive();
  }
  QApplication& app_ = test::TestApp();  // before the host
  QtHost host;
  test::RecordingSink sink;
};

// The start-up sizes the frame to its natural size and then places it at
// the saved rectangle: that placement keeps its size through the first
// activation. A frame shown without a placement gets the natural size at
// its first activation, and only then.
TEST_F(QtActiveWindowTest, TheSavedPlacementKeepsItsSizeAndTheFirstActivationSizesAnUnplacedFrame) {
  if (!ShowActive(HostRect{50, 50, 950, 750})) GTEST_SKIP() << "no activation on this platform";
  for (int i = 0; i < 5; ++i) host.ProcessEvents(1);
  EXPECT_EQ(host.frame()->frameGeometry().size(), QSize(900, 700));
  EXPECT_FALSE(Frame().firstActivation);
  ASSERT_FALSE(sink.activations.empty());
  EXPECT_TRUE(sink.activations.back());
  // Later activations leave the size alone.
  host.frame()->resize(800, 600);
  for (int i = 0; i < 5; ++i) host.ProcessEvents(1);
  QSize later = host.view()->size();
  host.frame()->activateWindow();
  for (int i = 0; i < 5; ++i) host.ProcessEvents(1);
  EXPECT_EQ(host.view()->size(), later);

  host.frame()->hide();
  Frame().Reset();
  host.frame()->resize(900, 700);
  host.frame()->show();
  host.frame()->activateWindow();
  for (int i = 0; i < 50 && Frame().firstActivation; ++i) host.ProcessEvents(5);
  for (int i = 0; i < 5; ++i) host.ProcessEvents(1);
  EXPECT_FALSE(Frame().firstActivation);
  EXPECT_EQ(host.view()->size(), QSize(640, 400));
}

TEST_F(QtActiveWindowTest, ConfinedPointerIsPutBackInsideTheRectangle) {
  if (!ShowActive(HostRect{0, 0, 700, 520})) GTEST_SKIP() << "no activation on this platform";
  HostRect c = host.ClientRectOnScreen();
  HostRect r{c.left + 10, c.top + 20, c.left + 110, c.top + 220};
  host.ConfinePointer(&r);
  QCursor::setPos(c.left + 300, c.top + 5);
  if (QCursor::pos() != QPoint(c.left + 300, c.top + 5)) GTEST_SKIP() << "the pointer cannot be moved here";
  host.ProcessEvents(0);
  EXPECT_EQ(QCursor::pos(), QPoint(r.right - 1, r.top));
  host.ConfinePointer(nullptr);  // released: the pointer goes where it likes
  QCursor::setPos(c.left + 300, c.top + 5);
  host.ProcessEvents(0);
  EXPECT_EQ(QCursor::pos(), QPoint(c.left + 300, c.top + 5));
}

TEST_F(QtActiveWindowTest, CloseQuestionCancelKeepsEverythingOkStoresThePlacement) {
  host.PlaceMainWindow(HostRect{30, 40, 700, 520});
  host.ProcessEvents(0);
  int stored = 0;
  HostRect placement{};
  host.onSavePlacement = [&](const HostRect& r) {
    ++stored;
    placement = r;
  };
  auto answer = [](QMessageBox::StandardButton b) {
    QTimer::singleShot(0, [b] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      box->button(b)->click();
    });
  };
  answer(QMessageBox::Cancel);
  host.frame()->close();
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(sink.quits, 0);
  EXPECT_TRUE(host.frame()->isVisible());
  answer(QMessageBox::Ok);
  host.frame()->close();
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(sink.quits, 1);
  QRect fg = host.frame()->frameGeometry();
  EXPECT_EQ(placement.left, fg.x());
  EXPECT_EQ(placement.top, fg.y());
  EXPECT_EQ(placement.width(), fg.width());
  EXPECT_EQ(placement.height(), fg.height());
  // The window stays until the game has left its loops.
  EXPECT_TRUE(host.frame()->isVisible());
}

}  // namespace
}  // namespace dz::qt
