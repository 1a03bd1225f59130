// The view's key queue and click latch as the game's input routines see
// them through the pump.
#include <gtest/gtest.h>

#include "shell/app.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "shell/view.h"
#include "support/scripted_host.h"

namespace dz {
namespace {

class InputQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.SetEventSink(&AppEventSink());
  }
  test::ScriptedHost host;
};

// A full queue keeps the oldest keys: of 'a' to 'q' it is the last, 'q', that is dropped.
TEST_F(InputQueueTest, SixteenKeysWaitAndTheSeventeenthIsLost) {
  for (int i = 0; i < 17; ++i) host.Now().Char(static_cast<char>('a' + i));
  host.Now().Key(HostKey::Control).Key(HostKey::Shift);
  PumpMessages(1);
  EXPECT_EQ(View().keyCount, 16);
  EXPECT_EQ(PopKey(false).unshifted, 'a');  // peek
  for (int i = 0; i < 16; ++i) EXPECT_EQ(PopKey(true).unshifted, 'a' + i);
  EXPECT_EQ(PopKey(true).key, HostKey::None);
}

// A click sets a latch for its button and taking it clears the latch, so nothing is counted up. A
// button number out of range, such as -1, gives 0.
TEST_F(InputQueueTest, TwoClicksBeforeThePollCountAsOne) {
  host.Now().Click(0, 5, 5).Click(0, 6, 6).Click(1, 7, 7);
  for (int i = 0; i < 6; ++i) PumpMessages(1);
  EXPECT_EQ(TakeMouseButton(0), 1);
  EXPECT_EQ(TakeMouseButton(0), 0);
  EXPECT_EQ(TakeMouseButton(1), 1);
  EXPECT_EQ(TakeMouseButton(2), 0);
  EXPECT_EQ(TakeMouseButton(-1), 0);
}

TEST_F(InputQueueTest, ScriptedPointerAndButtonState) {
  host.client = HostRect{100, 50, 1380, 850};  // doubled view
  host.Now().MoveTo(320, 200).Button(0, true);
  PumpMessages(1);
  // The client area is 1280 by 800 for a view of 640 by 400, so 100 + 320 * 2 = 740 and 50 + 200 *
  // 2 = 450.
  EXPECT_EQ(host.CursorScreenPos().x, 740);
  EXPECT_EQ(host.CursorScreenPos().y, 450);
  EXPECT_TRUE(host.IsMouseButtonDown(0));
  host.Now().Button(0, false);
  PumpMessages(1);
  EXPECT_FALSE(host.IsMouseButtonDown(0));
  // The release does not clear the latch, so a press that ended before the game looked is still
  // seen.
  EXPECT_EQ(TakeMouseButton(0), 1);
}

TEST_F(InputQueueTest, StepsWaitForTheirPollOrTime) {
  host.AtPoll(3).Char('x');
  host.AtMs(100).Char('y');
  PumpMessages(1);
  PumpMessages(1);
  EXPECT_EQ(View().keyCount, 0);
  PumpMessages(1);
  EXPECT_EQ(View().keyCount, 1);
  while (host.NowMs() < 100) PumpMessages(1);
  // The clock may reach 100 only at the end of the loop's last round, so one more round takes the
  // key.
  PumpMessages(1);
  EXPECT_EQ(View().keyCount, 2);
  EXPECT_TRUE(host.ScriptDone());
}

}  // namespace
}  // namespace dz
