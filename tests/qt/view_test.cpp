/*
 * Checks the way of a page from indexed pixels to the window, and of input and menu commands back
 * to the event sink. The stretch tests need no window: they compare the scaling functions with a
 * plain round-down formula. The fixture tests create a host window, present pages through it, and
 * compare the view's rendering with a grab of the window. The remaining tests send or post Qt
 * events, or trigger menu actions, and read what the sink recorded.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>

#include "qt/menu_items.h"
#include "qt/qt_app.h"
#include "qt/recording_sink.h"
#include "shell/menu_defs.h"
#include "shell/pages.h"
#include "screen/command_routing.h"
#include "shell/qt/qt_host.h"
#include "shell/qt/qt_stretch.h"

namespace dz::qt {
namespace {

// A page whose every pixel tells its own position: index = (x * 7 + y * 13)
// mod 256, colour i = 0x00010203 * i mod 2^24 (distinct for each index).
struct PatternPage {
  ScreenPage page;
  uint32_t colours[256];
  // One step right changes the index by 7 and one step down by 13, so a sample taken one pixel off
  // shows as a wrong colour.
  PatternPage() {
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x) page.At(x, y) = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
    // The red byte is the index itself, so no two of the 256 colours are equal; index 1 gives
    // 0x01FE5B.
    for (int i = 0; i < 256; ++i) colours[i] = (static_cast<uint32_t>(i) << 16) | ((255u - i) << 8) | (i ^ 0x5A);
  }
  // The colour table leaves the top byte 0, while QImage::pixel reports an RGB32 pixel as opaque,
  // so the alpha is added here.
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
        // At width 1 the list becomes 0, 1, 0, -1, 0; the columns outside the image are skipped.
        if (x < 0 || x >= s.width()) continue;
        // The source pixel is rounded down: at width 1000, x = 999 gives 639360 / 1000 = 639, the
        // last page column. The product is taken in 64 bits before the division.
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
  // The odd strides land on both halves of doubled pixels: x = 0 is a left half, x = 29 the right
  // half of page column 14.
  for (int y = 0; y < 800; y += 37)
    for (int x = 0; x < 1280; x += 29) ASSERT_EQ(img.pixel(x, y), p.Expected(x / 2, y / 2));
  // At natural size the image is the page itself; rows were stored bottom-up.
  QImage same(640, 400, QImage::Format_RGB32);
  StretchPage(p.page.pixels, p.colours, same);
  EXPECT_EQ(same.pixel(0, 0), p.Expected(0, 0));
  EXPECT_EQ(same.pixel(639, 399), p.Expected(639, 399));
  EXPECT_EQ(same.pixel(5, 398), p.Expected(5, 398));
}

// Every pixel of the whole picture and of bands of rows stretched alone
// (integer scales have their own path); rows outside a band stay as they were.
TEST(QtStretch, RowBandsGiveTheSamePixelsAsTheWholePicture) {
  PatternPage p;
  // Scales of exactly 1 to 4 stand beside 1280x801 and 1921x1200, where only one direction is a
  // whole multiple. A shortcut chosen by looking at one side alone would fail on these.
  const QSize sizes[] = {{640, 400}, {1280, 800}, {1920, 1200}, {2560, 1600}, {1280, 801}, {1000, 700}, {1921, 1200}};
  for (QSize s : sizes) {
    SCOPED_TRACE(std::to_string(s.width()) + "x" + std::to_string(s.height()));
    QImage whole(s, QImage::Format_RGB32);
    StretchPage(p.page.pixels, p.colours, whole);
    for (int y = 0; y < s.height(); ++y) {
      const int sy = static_cast<int>(static_cast<int64_t>(y) * 400 / s.height());
      const QRgb* row = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
      for (int x = 0; x < s.width(); ++x) {
        const int sx = static_cast<int>(static_cast<int64_t>(x) * 640 / s.width());
        // FAIL leaves the test at the first wrong pixel, so a broken stretch does not report
        // millions of them.
        if (row[x] != p.Expected(sx, sy)) FAIL() << "at " << x << "," << y;
      }
    }
    const int h = s.height();
    // Bands are half-open ranges of destination rows: the first row, the last row, seven rows from
    // a third of the way down, and all but the two edge rows.
    for (auto [y0, y1] : {std::pair{0, 1}, {h - 1, h}, {h / 3, h / 3 + 7}, {1, h - 1}}) {
      QImage band(s, QImage::Format_RGB32);
      // The fill cannot pass for a page colour, because red 0x12 goes with green 0xED in the
      // table, not 0x34. A write outside the band therefore shows.
      band.fill(0xFF123456u);
      // The call gets the whole image's buffer and full height, so scale and row positions match a
      // whole stretch; y0 and y1 only limit which rows are written.
      StretchPageRows(p.page.pixels, p.colours, band.bits(), band.bytesPerLine(), s.width(), h, y0, y1);
      for (int y = 0; y < h; ++y) {
        const bool in = y >= y0 && y < y1;
        const QRgb* got = reinterpret_cast<const QRgb*>(band.constScanLine(y));
        const QRgb* want = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
        for (int x = 0; x < s.width(); ++x)
          if (got[x] != (in ? want[x] : 0xFF123456u)) FAIL() << "band " << y0 << ".." << y1 << " at " << x << "," << y;
      }
    }
  }
}

TEST(QtStretch, DestinationRowsAreExactlyThoseShowingThePageRows) {
  for (int h : {400, 800, 1200, 1600, 401, 700, 333, 1}) {
    for (auto [r0, r1] : {std::pair{0, 0}, {399, 399}, {0, 399}, {17, 18}, {200, 260}}) {
      int first = 0, end = 0;
      // Page rows r0 to r1 are inclusive, while first to end is half-open: at height 800, page
      // rows 17 to 18 give 34 and 38. A shrunk picture skips page rows, so at height 1 page row
      // 399 must give an empty range.
      DestinationRowsOf(r0, r1, h, first, end);
      for (int y = 0; y < h; ++y) {
        const int shows = static_cast<int>(static_cast<int64_t>(y) * 400 / h);
        EXPECT_EQ(y >= first && y < end, shows >= r0 && shows <= r1)
            << "height " << h << " rows " << r0 << ".." << r1 << " y " << y;
      }
    }
  }
}

// Gives each test a fresh host, window and sink, while the QApplication is shared by the whole
// process.
class QtViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TestApp();
    // A failed ASSERT in SetUp makes gtest skip the test body, so the tests can use the view and
    // frame without checking them.
    ASSERT_TRUE(host.CreateMainWindow());
    host.SetEventSink(&sink);
  }
  QApplication& app_ = test::TestApp();  // before the host
  QtHost host;
  test::RecordingSink sink;
};

TEST_F(QtViewTest, PresentedPageFillsTheViewAtItsSize) {
  PatternPage p;
  host.PlaceMainWindow(HostRect{10, 10, 900, 700});
  QSize want(960, 600);
  for (int pass = 0; pass < 3; ++pass) {
    // The frame is larger than the view by whatever surrounds it, so it grows by what the view
    // still lacks. Sizes settle while events are processed; a later pass corrects the rest, and
    // adds zero once the view fits.
    host.frame()->resize(host.frame()->size() + (want - host.view()->size()));
    QCoreApplication::processEvents();
  }
  ASSERT_EQ(host.view()->size(), want);
  host.PresentPage(p.page.pixels, p.colours);
  QImage img = host.view()->Rendered();
  ASSERT_EQ(img.size(), want);
  EXPECT_EQ(img.pixel(0, 0), p.Expected(0, 0));
  EXPECT_EQ(img.pixel(959, 599), p.Expected(639, 399));
  // At this scale of 1.5 the point (481, 301) comes from page pixel (320, 200), both quotients
  // rounded down from about .67.
  EXPECT_EQ(img.pixel(481, 301), p.Expected(481 * 640 / 960, 301 * 400 / 600));
  // What reached the window itself: its image on screen, at the view's place.
  QPixmap shot = host.frame()->screen()->grabWindow(host.frame()->winId());
  QImage win = shot.toImage().convertToFormat(QImage::Format_RGB32);
  // The grab covers the whole frame, so view coordinates must be shifted by the view's place in
  // it.
  QPoint o = host.view()->mapTo(host.frame(), QPoint(0, 0));
  ASSERT_GE(win.width(), o.x() + 960);
  ASSERT_GE(win.height(), o.y() + 600);
  for (QPoint at : {QPoint(0, 0), QPoint(959, 599), QPoint(481, 301), QPoint(100, 17)})
    EXPECT_EQ(win.pixel(o + at), img.pixel(at)) << at.x() << "," << at.y();
}

// Presents that change a few rows, or only the colours, repaint what
// changed: the window then shows the new page everywhere.
TEST_F(QtViewTest, ChangedRowsAndColoursReachTheWindow) {
  host.PlaceMainWindow(HostRect{10, 10, 900, 700});
  const QSize want(1280, 800);
  for (int pass = 0; pass < 3; ++pass) {
    host.frame()->resize(host.frame()->size() + (want - host.view()->size()));
    QCoreApplication::processEvents();
  }
  ASSERT_EQ(host.view()->size(), want);
  PatternPage p;
  host.PresentPage(p.page.pixels, p.colours);
  struct Change {
    const char* name;
    void (*apply)(PatternPage&);
  };
  // The changes pile up on one page, each starting from what the last present left. The last one
  // leaves every index alone, so a comparison of page rows by themselves would miss it.
  const Change changes[] = {
      {"top row", [](PatternPage& q) { q.page.At(5, 0) ^= 0x40; }},
      {"bottom row", [](PatternPage& q) { q.page.At(639, 399) ^= 0x40; }},
      {"a band", [](PatternPage& q) { for (int y = 150; y < 190; ++y) q.page.At(y, y) ^= 0x11; }},
      {"two far rows", [](PatternPage& q) { q.page.At(1, 3) ^= 1, q.page.At(2, 396) ^= 1; }},
      {"colours only", [](PatternPage& q) { for (auto& c : q.colours) c ^= 0x00808080u; }},
  };
  const QPoint o = host.view()->mapTo(host.frame(), QPoint(0, 0));
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    c.apply(p);
    host.PresentPage(p.page.pixels, p.colours);
    QImage img = host.view()->Rendered();
    QImage win = host.frame()->screen()->grabWindow(host.frame()->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_GE(win.width(), o.x() + want.width());
    ASSERT_GE(win.height(), o.y() + want.height());
    // The whole view area is compared, not just the changed rows, so a row left stale by too small
    // a repaint is found. The reference is the view's own rendering.
    EXPECT_EQ(win.copy(QRect(o, want)), img);
  }
}

TEST_F(QtViewTest, KeysAndClicksReachTheSink) {
  GameView* v = host.view();
  // The event carries the shifted character; the sink must get the key's unshifted '1' together
  // with the Shift flag.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, "!");
  QApplication::sendEvent(v, &press);
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  // Qt normally uses Tab to move the focus between widgets, so the view has to claim it for the
  // game.
  QApplication::sendEvent(v, &tab);
  // Alt combinations belong to the menu.
  QKeyEvent alt(QEvent::KeyPress, Qt::Key_X, Qt::AltModifier, "x");
  QApplication::sendEvent(v, &alt);
  ASSERT_EQ(sink.keys.size(), 2u);
  EXPECT_EQ(sink.keys[0].key, HostKey::Character);
  EXPECT_EQ(sink.keys[0].unshifted, '1');
  EXPECT_TRUE(sink.keys[0].shift);
  EXPECT_EQ(sink.keys[1].key, HostKey::Tab);

  QPointF at(5, 5);
  QMouseEvent down(QEvent::MouseButtonPress, at, v->mapToGlobal(at), Qt::RightButton, Qt::RightButton, {});
  QApplication::sendEvent(v, &down);
  // Qt reports the second press of a double click as this event in place of a plain press; a view
  // that ignored it would lose every second fast click.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, v->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(v, &dbl);
  ASSERT_EQ(sink.buttons.size(), 2u);
  // A right click opens no context menu over the game.
  EXPECT_EQ(v->contextMenuPolicy(), Qt::PreventContextMenu);
  EXPECT_EQ(host.frame()->contextMenuPolicy(), Qt::PreventContextMenu);
  EXPECT_EQ(sink.buttons[0], std::make_pair(1, true));
  EXPECT_EQ(sink.buttons[1], std::make_pair(0, true));  // the second click of a double click counts
}

TEST_F(QtViewTest, ProcessEventsDispatchesAndReturnsWhenIdle) {
  GameView* v = host.view();
  // postEvent takes ownership and deletes the event after delivery, so it must be on the heap,
  // unlike the stack events given to sendEvent.
  QCoreApplication::postEvent(v, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  EXPECT_TRUE(host.ProcessEvents(0));
  ASSERT_EQ(sink.keys.size(), 1u);
  EXPECT_EQ(sink.keys[0].key, HostKey::Escape);
  // Nothing waits: the pass blocks for its time-out and comes back.
  for (int i = 0; i < 5; ++i) host.ProcessEvents(2);
  // The idle passes must not deliver the Escape a second time.
  EXPECT_EQ(sink.keys.size(), 1u);
}

TEST_F(QtViewTest, MenuCommandsFollowTheUpdateHandlers) {
  MainFrame* f = host.frame();
  f->RefreshCommandStates();
  // Every command action shows what its update handler answers, and only
  // enabled commands are delivered.
  int checked = 0, enabledSent = 0, disabledHeld = 0;
  for (const MenuItemDef* d : test::MenuCommandItems()) {
    QAction* a = f->ActionFor(d->id);
    // Ids without an action are passed over, as are three fixed ids; 32771 gets its own check
    // below.
    if (!a || d->id == 32771 || d->id == 57664 || d->id == 57665) continue;
    MenuUpdate u = QueryMenuUpdate(d->id);
    EXPECT_EQ(a->isEnabled(), u.enabled) << d->id;
    EXPECT_EQ(a->isChecked(), u.checked) << d->id;
    ++checked;
    // Emptied for each command, so the comparison below sees this trigger alone.
    sink.commands.clear();
    f->Trigger(d->id);
    if (u.enabled) {
      EXPECT_EQ(sink.commands, std::vector<int>{d->id}) << d->id;
      ++enabledSent;
    } else {
      EXPECT_TRUE(sink.commands.empty()) << d->id;
      ++disabledHeld;
    }
  }
  // Without this, an empty command list would let the loop pass with nothing tested.
  EXPECT_GT(checked, 0);
  // Natural Size is the frame's own command.
  sink.commands.clear();
  f->Trigger(32771);
  EXPECT_TRUE(sink.commands.empty());
}

}  // namespace
}  // namespace dz::qt
