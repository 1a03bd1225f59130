// The palette cycling of the water on a shown map: after every step the
// window shows exactly the page converted whole in the colours of that step,
// while the page stands still, when a few of its pixels change between
// steps, and after the view is resized.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QPixmap>
#include <QScreen>

#include "platform/clock.h"
#include "qt/qt_app.h"
#include "qt/recording_sink.h"
#include "screen/raster.h"
#include "shell/host.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/qt/qt_host.h"
#include "shell/qt/qt_stretch.h"
#include "shell/shell_state.h"
#include "support/shipped_game.h"
#include "world/mapview.h"
#include "world/overview.h"
#include "world/render_fixture.h"
#include "world/renderer.h"

namespace dz::qt {
namespace {

// The fixture island, drawn with the game folder's tile sheet when it has
// one (its water holds the cycled colours).
std::unique_ptr<test::FixtureWorld> MapWithWater() {
  auto world = test::MakeFixtureWorld();
  if (test::ShippedGameHas({"HEXDATA.BMP"})) LoadHexTiles(world->sheet, test::ShippedGameDir());
  world->Bind();
  return world;
}

class CyclingViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.CreateMainWindow());
    host.SetEventSink(&sink);
    SetCurrentHost(&host);
    SetCurrentClock(&clock);
    Shell().active = true;
    Shell().viewExists = true;
    ResetPageTiming();
    CreateGamePalette();
    CreateDrawPages();
    world = MapWithWater();
    MapView& v = TheMapView();
    v.Reset();
    v.wantedX = 8;
    v.wantedY = 8;
    LoadColourSet(kDayColourSet);
    FillDrawPage(0);
    DrawViewRectOnOverview();
    RedrawMapAndOverview();
    host.PlaceMainWindow(HostRect{10, 10, 900, 700});
  }
  void TearDown() override {
    EnablePaletteCycling(false);
    SetCurrentHost(nullptr);
    SetCurrentClock(nullptr);
    Shell().Reset();
    ResetPageTiming();
  }
  void Resize(QSize want) {
    for (int pass = 0; pass < 3; ++pass) {
      host.frame()->resize(host.frame()->size() + (want - host.view()->size()));
      QCoreApplication::processEvents();
    }
    ASSERT_EQ(host.view()->size(), want);
  }
  // What the window shows at the view's place.
  QImage Shown() {
    const QPoint o = host.view()->mapTo(host.frame(), QPoint(0, 0));
    QImage win = host.frame()->screen()->grabWindow(host.frame()->winId()).toImage();
    return win.convertToFormat(QImage::Format_RGB32).copy(QRect(o, host.view()->size()));
  }
  // The shown page converted whole in the current colours.
  QImage Expected() {
    QImage img(host.view()->size(), QImage::Format_RGB32);
    StretchPage(Pages().ShownPage().pixels, Pages().colourTable, img);
    return img;
  }
  // One cycling step: its time passes and the pump runs it and repaints.
  void Step() {
    clock.AdvanceMs(63);
    PumpMessages(0);
  }

  QApplication& app_ = test::TestApp();  // before the host
  QtHost host;
  test::RecordingSink sink;
  VirtualClock clock;
  std::unique_ptr<test::FixtureWorld> world;
};

int CycledPixels() {
  int n = 0;
  for (uint8_t px : Pages().ShownPage().pixels)
    n += px == GameColourToPalette(3) || px == GameColourToPalette(11);
  return n;
}

TEST_F(CyclingViewTest, EveryStepShowsThePageConvertedWhole) {
  ASSERT_GT(CycledPixels(), 0) << "the map shows no cycled colour";
  for (const QSize size : {QSize(1280, 800), QSize(1000, 700)}) {
    SCOPED_TRACE(size.width());
    Resize(size);
    PumpMessages(0);
    EnablePaletteCycling(true);
    QImage before = Shown();
    int changedSteps = 0;
    for (int step = 0; step < 40; ++step) {
      SCOPED_TRACE(step);
      if (step == 12) {
        // A unit drawn over the water between two steps.
        for (int y = 100; y < 130; ++y)
          for (int x = 200; x < 230; ++x) Pages().ShownPage().At(x, y) = GameColourToPalette(x % 16);
        RequestRedraw();
      }
      if (step == 25) Resize(size + QSize(16, 10));
      Step();
      const QImage shown = Shown();
      ASSERT_EQ(shown, Expected());
      changedSteps += shown != before;
      before = shown;
    }
    // The water is seen cycling.
    EXPECT_GE(changedSteps, 30);
    EnablePaletteCycling(false);
  }
}

}  // namespace
}  // namespace dz::qt
