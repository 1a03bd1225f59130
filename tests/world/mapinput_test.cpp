// The game-side polls and waits through the scripted host: the tick cadence
// of the two map waits, what stops ticks, what ends the waits, the pointer
// classification at the edges and the overview frame drag.
#include "world/map_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render_fixture.h"
#include "screen/input.h"
#include "shell/app.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "screen/zones.h"
#include "shell/shell_state.h"
#include "shell/view.h"
#include "support/scripted_host.h"
#include "support/test_upcalls.h"
#include "world/mapview.h"

namespace dz {
namespace {

class MapInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Shell().active = true;
    Pages().paletteOffset = 13;
    host.client = {0, 0, 640, 400};
    host.SetEventSink(&AppEventSink());
    world = test::MakeFixtureWorld();
    TheMapView().playStateFlags = &playFlags;
    // The play screen's zones: 0 to 10 hit by no position, the map area and
    // the overview box.
    ClearClickZones(0);
    for (int i = 0; i < kZoneMapArea; ++i) SetClickZone(i, 0, -2, 0, -2);
    SetClickZone(kZoneMapArea, kZoneNoHighlight, 21, 495, 399);
    SetClickZone(kZoneOverview, kOverviewLeft + kZoneNoHighlight, kOverviewTop, kOverviewRight, kOverviewBottom);
    upcalls.gameTick = [this] {
      tickPolls.push_back(host.polls);
      GameTickResult r;
      if (onTick) onTick(r);
      return r;
    };
  }
  void TearDown() override {
    MapRenderer().Reset();
    TheMapView().Reset();
  }
  // A scripted move that reads back as page (x, y) on a 640 x 400 client.
  test::ScriptedHost& MoveTo(int x, int y) { return host.MoveTo(x + 1, y + 1); }
  // Ends a wait at a poll with a key.
  void KeyAt(int poll) { host.AtPoll(poll).Key(HostKey::Return); }

  test::ScriptedHost host;
  test::TestUpcalls upcalls;
  test::TestLink link;
  std::unique_ptr<test::FixtureWorld> world;
  uint8_t playFlags = 0;
  std::vector<int> tickPolls;
  std::function<void(GameTickResult&)> onTick;
};

// Each round of a map wait reads the pointer and the key queue: two polls.
TEST_F(MapInputTest, MainWaitTicksOnEveryFourthIdleRound) {
  KeyAt(41);
  int zone = -1;
  EXPECT_EQ(WaitMapInput(zone), 0x1C00);
  EXPECT_EQ(tickPolls, (std::vector<int>{8, 16, 24, 32, 40}));
}

TEST_F(MapInputTest, UnitWaitTicksOnEveryEleventhIdleRound) {
  KeyAt(67);
  EXPECT_EQ(WaitMapInputOrEvent(), 0x1C00);
  EXPECT_EQ(tickPolls, (std::vector<int>{22, 44, 66}));
}

TEST_F(MapInputTest, HoldingDStopsTimeAndReleasingLetsItRun) {
  host.Now().Hold(PhysicalKey::D, true);
  host.AtPoll(30).Hold(PhysicalKey::D, false);
  KeyAt(41);
  int zone = -1;
  WaitMapInput(zone);
  // The countdown ran out at poll 6; the first round after the release ticks.
  EXPECT_EQ(tickPolls, (std::vector<int>{30, 38}));
}

TEST_F(MapInputTest, HeldWorldGivesNoTickAndSignalsThePartnerInALinkGame) {
  int signals = 0;
  link.linkGame = [] { return true; };
  link.sendTurnSignal = [&] { ++signals; };
  playFlags = 0x40;
  KeyAt(20);
  int zone = -1;
  WaitMapInput(zone);
  EXPECT_TRUE(tickPolls.empty());
  EXPECT_EQ(signals, 6);  // rounds 4 to 9 found the countdown at 0
}

TEST_F(MapInputTest, ReplayingMachineOnlyTakesGameFrames) {
  int frames = 0;
  link.linkGame = [] { return true; };
  link.localRecordNumber = [] { return 2; };
  link.takeGameFrames = [&] { ++frames; };
  KeyAt(20);
  int zone = -1;
  WaitMapInput(zone);
  EXPECT_TRUE(tickPolls.empty());
  EXPECT_EQ(frames, 3 * 9);  // three times in each of the 9 idle rounds
}

// The replaying machine's rounds act on the partner's frames, whose arrival
// wakes the pump: between arrivals its wait sleeps instead of polling.
TEST_F(MapInputTest, ReplayingMachinesWaitSleepsBetweenArrivals) {
  int frames = 0;
  link.linkGame = [] { return true; };
  link.localRecordNumber = [] { return 2; };
  link.takeGameFrames = [&] { ++frames; };
  host.AtMs(5000).Key(HostKey::Return);
  int zone = -1;
  WaitMapInput(zone);
  EXPECT_GE(host.NowMs(), 5000);
  EXPECT_LT(host.polls, 40);
  EXPECT_GT(frames, 0);
}

TEST_F(MapInputTest, AnAttackPostponesTheNextTickBy100IdlePolls) {
  onTick = [this](GameTickResult&) {
    if (tickPolls.size() == 1) MapInput().idlePollCountdown += 100;
  };
  KeyAt(8 + 2 * 104 + 1);
  int zone = -1;
  WaitMapInput(zone);
  EXPECT_EQ(tickPolls, (std::vector<int>{8, 8 + 2 * 104}));
}

// Game time through the step timer: a model tick arms the timer after each
// minute of 12 units and serves one unit per due tick, every fifth unit an
// attack. Over 6 virtual seconds the number of units served and minutes
// ended at speeds 1, 5 and 10 are those of a pump that never sleeps
// (recorded before the pump slept until deadlines).
TEST_F(MapInputTest, StepTimerPacesTheSameTicksAtEverySpeed) {
  struct Case {
    int speed;
    bool unitWait;
    int units, minutes;
  } cases[] = {
      {1, false, 45, 3}, {5, false, 92, 7}, {10, false, 125, 10},
      {1, true, 36, 3},  {5, true, 75, 6},  {10, true, 95, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << (c.unitWait ? " unit wait" : " main wait"));
    test::ScriptedHost h;
    h.SetEventSink(&AppEventSink());
    Shell().quitRequested = false;
    Shell().active = true;
    Shell().stepDeadline = 0;  // each case has a clock of its own
    SetGameSpeed(c.speed);
    bool rearm = true;
    int units = 0, minutes = 0;
    upcalls.gameTick = [&] {
      GameTickResult r;
      if (rearm) {
        StartStepTimer();
        rearm = false;
      }
      if (!IsStepDue()) return r;
      ++units;
      if (units % 5 == 0) MapInput().idlePollCountdown += 100;
      if (units % 12 == 0) {
        ++minutes;
        rearm = true;
      }
      return r;
    };
    h.AtMs(6000).Quit();
    int zone = -1;
    EXPECT_THROW(
        {
          for (;;) c.unitWait ? WaitMapInputOrEvent() : WaitMapInput(zone);
        },
        QuitException);
    EXPECT_EQ(units, c.units);
    EXPECT_EQ(minutes, c.minutes);
    // The rounds before a deadline are slept through; at speed 10 the
    // deadline has always passed and no pass sleeps beyond 1 ms.
    const int longest = *std::max_element(h.blocks.begin(), h.blocks.end());
    if (c.speed == 10) {
      EXPECT_EQ(longest, 1);
    } else {
      EXPECT_GT(longest, 1);
      EXPECT_LT(h.polls, 5000);
    }
  }
}

TEST_F(MapInputTest, WakeFlagEndsTheWaitsWithZero) {
  onTick = [](GameTickResult&) { InputWakeFlag() = 1; };
  int zone = -1;
  EXPECT_EQ(WaitMapInput(zone), 0);
  EXPECT_EQ(InputWakeFlag(), 0);
  EXPECT_EQ(WaitMapInputOrEvent(), 0);
}

TEST_F(MapInputTest, UnitWaitEndsForTheFocusUnitTheFogAndAMovedPointer) {
  onTick = [](GameTickResult& r) { r.servedFocusUnit = true; };
  EXPECT_EQ(WaitMapInputOrEvent(), 0);
  EXPECT_EQ(tickPolls.size(), 1u);
  EXPECT_TRUE(playFlags & 0x08);

  onTick = nullptr;
  playFlags = 0x04 | 0x10;  // sight changed but a viewer is open: go on
  const int start = host.polls;
  host.Now();
  MoveTo(100, 100);  // delivered at the next poll: the pointer moved
  EXPECT_EQ(WaitMapInputOrEvent(), 0);
  EXPECT_EQ(host.polls, start + 1);
  playFlags = 0x04;
  EXPECT_EQ(WaitMapInputOrEvent(), 0);
  EXPECT_EQ(host.polls, start + 3);
}

TEST_F(MapInputTest, ButtonsAndKeysEndTheMainWait) {
  int zone = -1;
  host.Now().Click(0, 100, 100);
  EXPECT_EQ(WaitMapInput(zone), 0x1C00);
  FlushInput();
  host.Now().Click(1, 100, 100);
  EXPECT_EQ(WaitMapInput(zone), -1);
  FlushInput();
  host.Now().Key(HostKey::Escape, 0x1B);
  EXPECT_EQ(WaitMapInput(zone), 0x011B);
  EXPECT_EQ(zone, kZoneMapArea);  // the pointer moved into the map area
}

TEST_F(MapInputTest, PollsGiveClicksFirstOrKeysFirst) {
  host.Now().Key(HostKey::Escape, 0x1B);
  EXPECT_EQ(PollInput(), -1);  // Esc reads as -1
  EXPECT_EQ(PollInput(), 0);
  host.Now().Key(HostKey::Up).Click(0, 10, 30);
  PumpMessages(0);
  EXPECT_EQ(PollInput(), 0x1C00);  // pointer first
  EXPECT_EQ(PollInput(), 0x3A00);
  host.Now().Key(HostKey::Up).Click(0, 10, 30);
  PumpMessages(0);
  EXPECT_EQ(PollInputKeysFirst(), 0x3A00);  // keys first
  EXPECT_EQ(PollInputKeysFirst(), 0x1C00);
}

TEST_F(MapInputTest, TimedWaitsCountRoundsOf50Ms) {
  const int64_t t0 = host.NowMs();
  EXPECT_EQ(WaitClickOrTimeout(1), 0);  // 10 rounds of 50 ms
  EXPECT_NEAR(static_cast<double>(host.NowMs() - t0), 500.0, 30.0);
  host.AtMs(host.NowMs() + 120).Key(HostKey::Character, 'a');
  host.AtMs(host.NowMs() + 220).Click(1, 50, 50);
  const int64_t t1 = host.NowMs();
  EXPECT_EQ(WaitClickOrTimeout(0), -1);  // other keys are ignored
  EXPECT_LT(host.NowMs() - t1, 400);
}

TEST_F(MapInputTest, AbortChordAndCompareBytes) {
  EXPECT_EQ(IsAbortChordHeld(), -1);
  host.Now().Hold(PhysicalKey::Shift, true).Hold(PhysicalKey::Control, true);
  PumpMessages(0);
  EXPECT_EQ(IsAbortChordHeld(), 0);
  host.Now().Hold(PhysicalKey::D, true);
  PumpMessages(0);
  EXPECT_EQ(IsAbortChordHeld(), -1);
  EXPECT_EQ(CompareBytes("abcd", "abXd", 4), 2);
  EXPECT_EQ(CompareBytes("abcd", "abcd", 4), 0);
  EXPECT_EQ(CompareBytes("abcd", "xbcd", 0), 0);
}

// ---------------------------------------------------------------------------
// Pointer classification

TEST_F(MapInputTest, PointerOverThePanelGivesShapeZeroAndKeepsTheCursor) {
  MapView& v = TheMapView();
  v.cursorX = 7;
  v.cursorY = 8;
  Input().polledPointer = {500, 100};
  EXPECT_EQ(ClassifyMapPointer(), 0);
  EXPECT_EQ(v.cursorX, 7);
  EXPECT_EQ(v.cursorY, 8);
  Input().polledPointer = {200, 10};  // top edge, middle third
  EXPECT_EQ(ClassifyMapPointer(), 6);
  Input().polledPointer = {20, 10};  // near the corner
  EXPECT_EQ(ClassifyMapPointer(), 2);
  Input().polledPointer = {100, 100};
  EXPECT_EQ(ClassifyMapPointer(), 1);
}

TEST_F(MapInputTest, PointerNeverYieldsAHexOffTheMap) {
  MapView& v = TheMapView();
  v.zoom = 0;
  v.shownX = v.wantedX = 49;
  v.shownY = v.wantedY = 50;
  // View row 14 is map row 64 at this origin.
  Input().polledPointer = {100, 25 + 24 * 14 + 12};
  EXPECT_EQ(ClassifyMapPointer(), 1);
  EXPECT_EQ(v.cursorX, -1);
  EXPECT_EQ(v.cursorY, -1);
  Input().polledPointer = {100, 25 + 24 * 13 + 12};
  ClassifyMapPointer();
  EXPECT_EQ(v.cursorY, 63);
  EXPECT_GE(v.cursorX, 49);
  EXPECT_LE(v.cursorX, 63);
}

TEST_F(MapInputTest, CursorShapeIsSetOnlyWhenItChanges) {
  SetCursorKindCached(3);
  EXPECT_EQ(Input().cachedCursorKind, 3);
  host.cursorShape = -5;  // a repeat of the same kind does not reach the host
  SetCursorKindCached(3);
  EXPECT_EQ(host.cursorShape, -5);
  SetCursorKindCached(4);
  EXPECT_NE(host.cursorShape, -5);
  EXPECT_EQ(Input().cachedCursorKind, 4);
}

// ---------------------------------------------------------------------------
// Picking a hex (preparation side)

class PickHexTest : public MapInputTest {
 protected:
  void SetUp() override {
    MapInputTest::SetUp();
    upcalls.findUnitAtHex = [this](int x, int y) {
      for (int i = 0; i < kUnitCount; ++i) {
        const UnitRecord& u = world->units.units[i];
        if (u.members && u.x == x && u.y == y) return i + 1;
      }
      return 0;
    };
    std::memset(world->map.flags, 0, sizeof world->map.flags);
    std::memset(&world->units, 0, sizeof world->units);
    world->map.flags[CellIndex(3, 2)] = kFlagHighlight;
    world->map.flags[CellIndex(5, 2)] = kFlagHighlight;
    world->PlaceUnit(57, 2, 0, 5, 2);
    TheMapView().zoom = 0;
    RedrawMapView();
  }
  void TearDown() override {
    MapInputTest::TearDown();
  }
  // Centre of a hex of the view at zoom 0, origin (0, 0).
  void PointAt(int x, int y, int& px, int& py) {
    bool inner;
    ASSERT_TRUE(MapCellTilePosition(0, 0, 0, x, y, px, py, inner));
    px += 16;
    py += 16;
  }
};

TEST_F(PickHexTest, ClickOnAHighlightedHexGivesItsUnit) {
  int px, py;
  PointAt(5, 2, px, py);
  host.Now();
  MoveTo(px, py);
  host.AtPoll(6).Click(0, px + 1, py + 1);
  const auto before = std::vector<uint8_t>(Pages().DrawPage().pixels, Pages().DrawPage().pixels + kPageBytes);
  EXPECT_EQ(PickMapHex("pick"), 58);
  // The prompt strip is gone again.
  EXPECT_EQ(0, std::memcmp(before.data(), Pages().DrawPage().pixels, kPageBytes));
}

TEST_F(PickHexTest, EmptyHighlightedHexGivesZeroAndOthersAreRefused) {
  int px, py, qx, qy;
  PointAt(4, 4, qx, qy);  // not highlighted: refused, the prompt goes on
  PointAt(3, 2, px, py);
  host.Now();
  MoveTo(qx, qy);
  host.AtPoll(5).Click(0, qx + 1, qy + 1);
  host.AtPoll(9);
  MoveTo(px, py);
  host.AtPoll(13).Click(0, px + 1, py + 1);
  EXPECT_EQ(PickMapHex("pick"), 0);
  EXPECT_GE(host.polls, 13);
}

TEST_F(PickHexTest, EscapeOrTheLinkCancels) {
  host.AtPoll(4).Key(HostKey::Escape, 0x1B);
  EXPECT_EQ(PickMapHex("pick"), -1);
  link.linkGame = [] { return true; };
  link.linkCodePending = [] { return true; };  // a code stays pending
  int handled = 0;
  link.handleLinkCode = [&](int busy) {
    ++handled;
    EXPECT_EQ(busy, 1);
  };
  EXPECT_EQ(PickMapHex("pick"), -1);
  EXPECT_EQ(handled, 1);
}

// ---------------------------------------------------------------------------
// Overview frame drag

class OverviewDragTest : public MapInputTest {
 protected:
  void StartAt(int zoom, int x, int y) {
    MapView& v = TheMapView();
    v.zoom = zoom;
    v.wantedX = static_cast<int16_t>(x);
    v.wantedY = static_cast<int16_t>(y);
    RedrawMapAndOverview();
  }
  int FrameLeft() const { return 502 + 2 * TheMapView().shownX; }
  int FrameTop() const { return 24 + 2 * TheMapView().shownY; }
};

TEST_F(OverviewDragTest, PressOutsideTheFrameBringsItUnderThePointer) {
  StartAt(0, 0, 0);
  MoveTo(600, 120);
  host.Button(0, true);
  host.AtPoll(3).Button(0, false);
  EXPECT_EQ(DragOverviewFrame(), 1);
  const MapView& v = TheMapView();
  // Right of and below the frame: (600 - 32 - 502) / 2 + 2, (120 - 30 - 24) / 2 + 2.
  EXPECT_EQ(v.wantedX, 35);
  EXPECT_EQ(v.wantedY, 34);
  EXPECT_EQ(v.shownX, 35);
  EXPECT_EQ(v.shownY, 34);
  EXPECT_FALSE(host.pointerConfined);
}

// A release outside the box: the game screen leaves the view where it was;
// the preparation screen counts it as a release inside and moves the view
// to the dragged origin (10 hexes right, 6 rows down).
TEST_F(OverviewDragTest, ReleaseOutsideTheBoxByTheScreensRule) {
  struct Case {
    const char* screen;
    int (*drag)();
    int x, y;  // the origin afterwards
  } cases[] = {
      {"game", DragOverviewFrame, 10, 10},
      {"preparation", DragOverviewViewportSetup, 20, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    StartAt(0, 10, 10);
    std::vector<uint8_t> page(Pages().DrawPage().pixels, Pages().DrawPage().pixels + kPageBytes);
    const int p = host.polls;
    MoveTo(FrameLeft() + 10, FrameTop() + 10);
    host.Button(0, true);
    host.AtPoll(p + 3);
    MoveTo(FrameLeft() + 30, FrameTop() + 20);
    host.AtPoll(p + 5);
    MoveTo(630, 200);  // outside the box
    host.AtPoll(p + 6).Button(0, false);
    EXPECT_EQ(c.drag(), 1);
    const MapView& v = TheMapView();
    EXPECT_EQ(v.wantedX, c.x);
    EXPECT_EQ(v.wantedY, c.y);
    EXPECT_EQ(v.shownX, c.x);
    EXPECT_EQ(v.shownY, c.y);
    EXPECT_FALSE(host.pointerConfined);
    if (c.x == 10) {
      EXPECT_EQ(0, std::memcmp(page.data(), Pages().DrawPage().pixels, kPageBytes));
    } else {
      // The page shows the map at the new origin.
      std::vector<uint8_t> dragged(Pages().DrawPage().pixels, Pages().DrawPage().pixels + kPageBytes);
      RedrawMapAtZoom(0, v.shownX, v.shownY);
      EXPECT_EQ(0, std::memcmp(dragged.data(), Pages().DrawPage().pixels, kPageBytes));
    }
  }
}

TEST_F(OverviewDragTest, DragMovesByHexesRowsByTwoAndRedrawsOnRelease) {
  StartAt(1, 10, 10);
  MoveTo(FrameLeft() + 20, FrameTop() + 20);
  host.Button(0, true);
  host.AtPoll(3);
  MoveTo(FrameLeft() + 20 + 8, FrameTop() + 20 + 6);  // 4 hexes right, 3 down
  host.AtPoll(5).Button(0, false);
  Pages().redrawRequested = false;
  EXPECT_EQ(DragOverviewFrame(), 1);
  const MapView& v = TheMapView();
  EXPECT_EQ(v.wantedX, 14);
  EXPECT_EQ(v.wantedY % 2, 0);
  EXPECT_TRUE(v.wantedY == 12 || v.wantedY == 14);
  EXPECT_EQ(v.shownX, v.wantedX);
  EXPECT_EQ(v.shownY, v.wantedY);
  EXPECT_TRUE(Pages().redrawRequested);
  // The page now shows the map at the new origin.
  std::vector<uint8_t> dragged(Pages().DrawPage().pixels, Pages().DrawPage().pixels + kPageBytes);
  RedrawMapAtZoom(1, v.shownX, v.shownY);
  EXPECT_EQ(0, std::memcmp(dragged.data(), Pages().DrawPage().pixels, kPageBytes));
}

// The origin a press gives is kept inside the limits with an even row.
TEST_F(OverviewDragTest, PressNearTheEdgesKeepsTheOriginInsideAndEven) {
  StartAt(0, 1, 0);
  MoveTo(503, 26);
  host.Button(0, true);
  host.AtPoll(2).Button(0, false);
  DragOverviewFrame();
  EXPECT_EQ(TheMapView().wantedX, 0);
  EXPECT_EQ(TheMapView().wantedY, 0);

  StartAt(0, 0, 0);
  MoveTo(520, 149);  // below the frame: row (149 - 30 - 24) / 2 + 2 = 49
  host.Button(0, true);
  host.AtPoll(host.polls + 2).Button(0, false);
  DragOverviewFrame();
  EXPECT_EQ(TheMapView().wantedY % 2, 0);
  EXPECT_LE(TheMapView().wantedY, 50);
}

TEST_F(OverviewDragTest, NoPressOrAPressElsewhereDoesNothing) {
  StartAt(0, 4, 4);
  EXPECT_EQ(DragOverviewFrame(), 0);
  MoveTo(300, 200);
  host.Button(0, true);
  EXPECT_EQ(DragOverviewFrame(), 0);
  EXPECT_EQ(TheMapView().wantedX, 4);
}

}  // namespace
}  // namespace dz
