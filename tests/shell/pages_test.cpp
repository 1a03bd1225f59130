/*
 * Checks how drawn pages and the colour table reach the screen, with a scripted host that counts
 * presents and a virtual clock that moves only as the tests and the host's own costs move it.
 * PaceRedraw decides whether to present, from the redraw request, the time of the last repaint and
 * whether the page or its colours changed. AppOnIdle drives the palette cycling, which changes two
 * colours and requests a redraw. The tests share the global page and shell state, so the fixture
 * rebuilds it before each one.
 */
#include <gtest/gtest.h>

#include "shell/app.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "shell/view.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace dz {
namespace {

class PagesTest : public ::testing::Test {
 protected:
  // The redraw request is cleared so that a test starts with nothing to show. The window must be
  // active and the view must exist, or PaceRedraw presents nothing.
  void SetUp() override {
    ASSERT_TRUE(CreateGamePalette());
    ASSERT_TRUE(CreateDrawPages());
    Pages().redrawRequested = false;
    Shell().active = true;
    Shell().viewExists = true;
    host.SetEventSink(&AppEventSink());
  }
  // Takes a game colour number and reads the table behind the palette offset: with offset 13,
  // colour 5 is entry 18.
  uint32_t Colour(int game) { return Pages().colourTable[game + Pages().paletteOffset]; }

  test::ScriptedHost host;
};

TEST_F(PagesTest, PaletteStartsWithTheStartupColoursAtOffset13) {
  EXPECT_EQ(Pages().paletteOffset, 13);
  EXPECT_FALSE(Pages().paletteDisplay);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Colour(i), kStartupColourTable[i]) << i;
  EXPECT_EQ(Colour(9), 0x0000FFu);
  EXPECT_EQ(Colour(12), 0xFF0000u);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(Pages().colourTable[i], 0u);
  // The 16 startup colours fill entries 13 to 28; the entries on both sides stay 0.
  for (int i = 29; i < 256; ++i) EXPECT_EQ(Pages().colourTable[i], 0u);
  EXPECT_EQ(GameColourToPalette(5), 18);
  EXPECT_EQ(PaletteToGameColour(18), 5);
}

// With n = 32 the wave climbs from 0 to 15, holds 15 for a second step (k = 15 and 16) and falls
// back to 0 at k = 31.
TEST_F(PagesTest, TriangleWave) {
  for (int k = 0; k < 64; ++k) {
    int m = k % 32;
    EXPECT_EQ(TriangleWave(k, 32), m < 16 ? m : 31 - m) << k;
  }
  EXPECT_EQ(TriangleWave(5, 1), 0);
  EXPECT_EQ(TriangleWave(3, 7), 3);  // odd n: 3 is not below 7 / 2, so 7 - 3 - 1
  EXPECT_EQ(TriangleWave(2, 7), 2);
  // A length of 0 has no remainder to take, so it must be caught before the division.
  EXPECT_EQ(TriangleWave(4, 0), 0);
}

TEST_F(PagesTest, NothingIsShownBeforeAnythingWasDrawnOrWhileInactive) {
  PaceRedraw();
  EXPECT_EQ(host.presents, 0);
  // This one request outlives the two refused calls and is served by the last one.
  RequestRedraw();
  Shell().active = false;
  PaceRedraw();
  Shell().active = true;
  Shell().viewExists = false;
  PaceRedraw();
  EXPECT_EQ(host.presents, 0);
  Shell().viewExists = true;
  PaceRedraw();
  EXPECT_EQ(host.presents, 1);
}

TEST_F(PagesTest, RepaintIsPacedToTwiceItsDuration) {
  host.presentCostMs = 30;
  host.clock().SetMicros(1'000'000);
  RequestRedraw();
  PaceRedraw();  // starts at 1000 ms, ends at 1030 ms
  ASSERT_EQ(host.presents, 1);
  // Without a changed pixel the page would be skipped as unchanged, and the test would say nothing
  // about the pacing.
  Pages().ShownPage().At(1, 1) ^= 1;  // something new to show
  host.clock().SetMicros(1'059'999);
  PaceRedraw();
  EXPECT_EQ(host.presents, 1);
  host.clock().SetMicros(1'060'000);
  PaceRedraw();  // at the next repaint time: still not
  EXPECT_EQ(host.presents, 1);
  host.clock().SetMicros(1'060'001);
  PaceRedraw();
  EXPECT_EQ(host.presents, 2);
  EXPECT_EQ(host.presentTimesUs[1] - host.presentTimesUs[0], 60'001);
}

TEST_F(PagesTest, AnUnchangedPageIsNotRepaintedAgain) {
  RequestRedraw();
  PaceRedraw();
  ASSERT_EQ(host.presents, 1);
  for (int i = 1; i <= 3; ++i) {
    host.clock().SetMicros(i * 1'000'000);
    PaceRedraw();
  }
  EXPECT_EQ(host.presents, 1);  // same pixels and colours: nothing new to show
  Pages().colourTable[200] = 0x123456;  // an entry the page does not use
  RequestRedraw();
  PaceRedraw();
  EXPECT_EQ(host.presents, 1);
  // The entry is looked up through a pixel, so it is certain to be a colour the page uses.
  Pages().colourTable[Pages().ShownPage().At(0, 0)] = 0x123456;
  RequestRedraw();
  PaceRedraw();
  EXPECT_EQ(host.presents, 2);  // a change of a colour on the page is shown at once
  Pages().ShownPage().At(639, 399) ^= 1;  // written without a request
  PaceRedraw();
  EXPECT_EQ(host.presents, 2);
  host.clock().SetMicros(3'100'000);
  PaceRedraw();
  EXPECT_EQ(host.presents, 3);  // shown by the next comparison, 50 ms on
}

// The next repaint was due at 20.06 s and the clock now reads 5 s. Waiting for that time would
// freeze the picture for 15 seconds, so a repaint time this far ahead counts as passed.
TEST_F(PagesTest, RepaintTimeFarAheadIsIgnored) {
  host.presentCostMs = 30;
  host.clock().SetMicros(20'000'000);
  RequestRedraw();
  PaceRedraw();
  host.clock().SetMicros(5'000'000);  // counter jumped back 15 s
  Pages().ShownPage().At(1, 1) ^= 1;
  PaceRedraw();
  EXPECT_EQ(host.presents, 2);
}

TEST_F(PagesTest, ShownPageAndColoursReachTheHost) {
  SetDrawPageIndex(1);
  Pages().DrawPage().At(10, 20) = GameColourToPalette(12);
  SetShownPageIndex(1);
  EXPECT_TRUE(Pages().redrawRequested);
  PaceRedraw();
  ASSERT_EQ(host.presents, 1);
  EXPECT_EQ(host.LastGameColour(10, 20), 12);
  EXPECT_EQ(host.LastColours()[host.LastPage().At(10, 20)], 0xFF0000u);
  test::TempDir d;
  EXPECT_TRUE(test::WritePagePng(host.LastPage(), host.LastColours(), d.File("page.png")));
  std::string png = d.Read("page.png");
  // 640 * 400 = 256000, so the file has to be larger than one byte for each pixel.
  ASSERT_GT(png.size(), 256000u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

// Each idle call comes 63 ms after the last, just over the 62 ms interval, and so makes one step.
// The greys are levels 0 to 15 times 17, which the division undoes. Colour 11 runs half a period
// ahead: at step 0 colour 3 has level 0 and colour 11 has TriangleWave(16, 32) = 15.
TEST_F(PagesTest, CyclingPulsesColours3And11InOppositePhase) {
  EnablePaletteCycling(true);
  EXPECT_TRUE(View().cyclingFlag);
  std::vector<int> a, b;
  for (int step = 0; step < 32; ++step) {
    host.clock().AdvanceMs(63);
    AppOnIdle(0);
    a.push_back(static_cast<int>(Colour(3) & 0xFF) / 17);
    b.push_back(static_cast<int>(Colour(11) & 0xFF) / 17);
    EXPECT_EQ(Colour(3) & 0xFF, (Colour(3) >> 8) & 0xFF);  // grey
  }
  for (int k = 0; k < 32; ++k) {
    EXPECT_EQ(a[k], TriangleWave(k, 32)) << k;
    EXPECT_EQ(b[k], TriangleWave(k + 16, 32)) << k;
  }
  EXPECT_TRUE(Pages().redrawRequested);
}

TEST_F(PagesTest, CyclingStepsEvery62MsOnly) {
  EnablePaletteCycling(true);
  host.clock().AdvanceMs(100);
  AppOnIdle(0);  // step 0: black
  uint32_t first = Colour(11);
  host.clock().AdvanceMs(30);
  AppOnIdle(0);
  EXPECT_EQ(Colour(11), first);
  // Now 63 ms after the first step, against 30 ms at the call before. Colour 11 goes from level 15
  // to 14.
  host.clock().AdvanceMs(33);
  AppOnIdle(0);
  EXPECT_NE(Colour(11), first);
}

TEST_F(PagesTest, CyclingWorksAcrossTheTickWrap) {
  // The 32-bit tick count starts about 100 ms before it wraps, so the 400 ms of the loop run
  // across the wrap.
  host.clock().tickBase = 0xFFFFFFFFu - 100;
  EnablePaletteCycling(true);
  int steps = 0;
  uint32_t last = Colour(11);
  for (int i = 0; i < 40; ++i) {
    host.clock().AdvanceMs(10);
    AppOnIdle(0);
    if (Colour(11) != last) ++steps;
    last = Colour(11);
  }
  EXPECT_GE(steps, 5);  // 400 ms: about six steps
  EXPECT_LE(steps, 7);
}

TEST_F(PagesTest, CyclingStepsAtMostOncePerCallAndPer62Ms) {
  // A step is counted by its redraw request. The colour setter pumps, and
  // a slow repaint inside that pump makes the tick pass the next cycling
  // time before the idle call returns.
  const struct {
    const char* name;
    uint32_t tickBase;
    int presentCostMs;
    int advanceMs;  // between idle calls
  } cases[] = {
      {"plain", 0, 0, 10},
      {"slow repaint", 0, 100, 10},
      {"slow repaint, rare calls", 0, 150, 200},
      {"across the wrap", 0xFFFFFFFFu - 300, 0, 10},
      {"slow repaint across the wrap", 0xFFFFFFFFu - 300, 100, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs the fixture's setup again, so that no row starts from the colours and requests of the
    // row before.
    SetUp();
    host.clock() = VirtualClock{};
    // Set after the clock was replaced, since the new clock would discard it.
    host.clock().tickBase = c.tickBase;
    host.presentCostMs = c.presentCostMs;
    EnablePaletteCycling(true);
    int steps = 0;
    bool haveLast = false;
    uint32_t lastStepTick = 0;
    for (int i = 0; i < 60; ++i) {
      host.clock().AdvanceMs(c.advanceMs);
      const uint32_t generation = Pages().redrawGeneration;
      // Read before the idle call, because a slow repaint inside it moves the clock on.
      const uint32_t tick = host.clock().TickCount();
      AppOnIdle(0);
      const uint32_t made = Pages().redrawGeneration - generation;
      ASSERT_LE(made, 1u) << "call " << i;
      if (made == 0) continue;
      ++steps;
      if (haveLast) {
        // The unsigned difference stays right across the wrap: from 0xFFFFFFF0 to 0x30 it is 0x40,
        // or 64 ms.
        EXPECT_GE(static_cast<int32_t>(tick - lastStepTick), 62) << "call " << i;
      }
      haveLast = true;
      lastStepTick = tick;
    }
    // Without a lower bound, cycling that never steps would pass the checks above.
    EXPECT_GE(steps, 5);
  }
  host.presentCostMs = 0;
}

// 500 ms is far more than one interval, so only the missing switch can keep colour 3 as it was
// set.
TEST_F(PagesTest, NoCyclingWhenSwitchedOffOrInactive) {
  uint32_t c3 = 0x112233;
  UpdateColourTable(3, 1, &c3);
  host.clock().AdvanceMs(500);
  AppOnIdle(0);
  EXPECT_EQ(Colour(3), 0x112233u);
  EnablePaletteCycling(true);
  Shell().active = false;
  AppOnIdle(0);
  EXPECT_EQ(Colour(3), 0x112233u);
}

TEST_F(PagesTest, CyclingInsideThePumpDoesNotNest) {
  // The colour setter pumps; the pump's idle step must not start another
  // cycling step from inside the first.
  EnablePaletteCycling(true);
  int idleCalls = 0;
  host.toolkitIdle = [&] { return ++idleCalls, 0; };
  host.clock().AdvanceMs(100);
  PumpMessages(1);
  // One step: colour 3 at level 0, colour 11 at level 15.
  EXPECT_EQ(Colour(3), 0u);
  // A nested second step would have left colour 3 at level 1 and colour 11 at level 14, or
  // 0xEEEEEE.
  EXPECT_EQ(Colour(11), 0xFFFFFFu);
}

// The range is judged after the offset is added: -20 becomes -7, before the table, and 250 becomes
// 263, past its last entry 255.
TEST_F(PagesTest, UpdateColourTableIgnoresOutOfRangeEntries) {
  uint32_t c[4] = {1, 2, 3, 4};
  UpdateColourTable(-20, 4, c);
  UpdateColourTable(250, 4, c);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(Pages().colourTable[i], 0u);
  EXPECT_EQ(Pages().colourTable[255], 0u);
}

}  // namespace
}  // namespace dz
