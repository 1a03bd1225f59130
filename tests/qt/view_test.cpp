#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>

#include "qt/qt_app.h"
#include "qt/recording_sink.h"
#include "shell/pages.h"
#include "shell/qt/qt_host.h"
#include "shell/qt/qt_stretch.h"

namespace dz::qt {
namespace {

// A page whose every pixel tells its own position: index = (x * 7 + y * 13)
// mod 256, colour i = 0x00010203 * i mod 2^24 (distinct for each index).
struct PatternPage {
  ScreenPage page;
  uint32_t colours[256];
  PatternPage() {
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x) page.At(x, y) = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
    for (int i = 0; i < 256; ++i) colours[i] = (static_cast<uint32_t>(i) << 16) | ((255u - i) << 8) | (i ^ 0x5A);
  }
  uint32_t Expected(int x, int y) const { return 0xFF000000u | colours[page.At(x, y)]; }
};

TEST(QtStretch, SamplesNearestPagePixelAtAnySize) {
  PatternPage p;
  const QSize sizes[] = {{640, 400}, {1280, 800}, {641, 401}, {1000, 700}, {320, 200}, {1, 1}, {1920, 1137}};
  for (QSize s : sizes) {
    QImage img(s, QImage::Format_RGB32);
    StretchPage(p.page.pixels, p.colours, img);
    for (int y : {0, s.height() / 3, s.height() / 2, s.height() - 1}) {
      for (int x : {0, 1, s.width() / 2, s.width() - 2, s.width() - 1}) {
        if (x < 0 || x >= s.width()) continue;
        int sx = static_cast<int>(static_cast<int64_t>(x) * 640 / s.width());
        int sy = static_cast<int>(static_cast<int64_t>(y) * 400 / s.height());
        ASSERT_EQ(img.pixel(x, y), p.Expected(sx, sy)) << s.width() << "x" << s.height() << " at " << x << "," << y;
      }
    }
  }
}

TEST(QtStretch, DoublesWholePixelsWithoutBlending) {
  PatternPage p;
  QImage img(1280, 800, QImage::Format_RGB32);
  StretchPage(p.page.pixels, p.colours, img);
  for (int y = 0; y < 800; y += 37)
    for (int x = 0; x < 1280; x += 29) ASSERT_EQ(img.pixel(x, y), p.Expected(x / 2, y / 2));
  // At natural size the image is the page itself; rows were stored bottom-up.
  QImage same(640, 400, QImage::Format_RGB32);
  StretchPage(p.page.pixels, p.colours, same);
  EXPECT_EQ(same.pixel(0, 0), p.Expected(0, 0));
  EXPECT_EQ(same.pixel(639, 399), p.Expected(639, 399));
  EXPECT_EQ(same.pixel(5, 398), p.Expected(5, 398));
}

class QtViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TestApp();
    ASSERT_TRUE(host.CreateMainWindow());
    host.SetEventSink(&sink);
  }
  QtHost host;
  test::RecordingSink sink;
};

TEST_F(QtViewTest, PresentedPageFillsTheViewAtItsSize) {
  PatternPage p;
  host.PlaceMainWindow(HostRect{10, 10, 900, 700});
  host.frame()->view()->resize(960, 600);
  host.PresentPage(p.page.pixels, p.colours);
  const QImage& img = host.view()->image();
  ASSERT_EQ(img.size(), QSize(960, 600));
  EXPECT_EQ(img.pixel(0, 0), p.Expected(0, 0));
  EXPECT_EQ(img.pixel(959, 599), p.Expected(639, 399));
  EXPECT_EQ(img.pixel(481, 301), p.Expected(481 * 640 / 960, 301 * 400 / 600));
}

TEST_F(QtViewTest, KeysAndClicksReachTheSink) {
  GameView* v = host.view();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, "!");
  QApplication::sendEvent(v, &press);
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QApplication::sendEvent(v, &tab);
  ASSERT_EQ(sink.keys.size(), 2u);
  EXPECT_EQ(sink.keys[0].key, HostKey::Character);
  EXPECT_EQ(sink.keys[0].unshifted, '1');
  EXPECT_TRUE(sink.keys[0].shift);
  EXPECT_EQ(sink.keys[1].key, HostKey::Tab);

  QPointF at(5, 5);
  QMouseEvent down(QEvent::MouseButtonPress, at, v->mapToGlobal(at), Qt::RightButton, Qt::RightButton, {});
  QApplication::sendEvent(v, &down);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, v->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(v, &dbl);
  ASSERT_EQ(sink.buttons.size(), 2u);
  EXPECT_EQ(sink.buttons[0], std::make_pair(1, true));
  EXPECT_EQ(sink.buttons[1], std::make_pair(0, true));  // the second click of a double click counts
}

TEST_F(QtViewTest, ProcessEventsDispatchesAndReturnsWhenIdle) {
  GameView* v = host.view();
  QCoreApplication::postEvent(v, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  EXPECT_TRUE(host.ProcessEvents(0));
  ASSERT_EQ(sink.keys.size(), 1u);
  EXPECT_EQ(sink.keys[0].key, HostKey::Escape);
  // Nothing waits: the pass blocks for its time-out and comes back.
  for (int i = 0; i < 5; ++i) host.ProcessEvents(2);
  EXPECT_EQ(sink.keys.size(), 1u);
}

TEST_F(QtViewTest, MenuCommandsFollowTheUpdateHandlers) {
  MainFrame* f = host.frame();
  f->RefreshCommandStates();
  ASSERT_NE(f->ActionFor(57603), nullptr);
  EXPECT_FALSE(f->ActionFor(57603)->isEnabled());
  EXPECT_TRUE(f->ActionFor(32776)->isChecked());
  f->Trigger(57603);  // disabled: not delivered
  f->Trigger(32858);
  f->Trigger(32771);  // Natural Size is the frame's own
  EXPECT_EQ(sink.commands, std::vector<int>{32858});
}

}  // namespace
}  // namespace dz::qt
