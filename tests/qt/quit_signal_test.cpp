// SIGTERM, SIGINT and SIGHUP reach the game as a quit request through the host's
// event processing, once per signal, with the window placement saved as on
// a confirmed close.
#include "platform/quit_signal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "qt/qt_app.h"
#include "qt/recording_sink.h"
#include "shell/frame.h"
#include "platform/wake.h"
#include "shell/qt/qt_host.h"

namespace dz::qt {
namespace {

class QuitSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TestApp();
    Frame().Reset();
    ASSERT_TRUE(host.CreateMainWindow());
    host.SetEventSink(&sink);
    host.onSavePlacement = [this](const HostRect&) { ++placements; };
    TakeQuitSignal();
  }
  void TearDown() override {
    // Back to the default actions so later tests are not affected.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    TakeQuitSignal();
    host.onSavePlacement = nullptr;
    Frame().Reset();
  }
  QApplication& app_ = test::TestApp();
  QtHost host;
  test::RecordingSink sink;
  int placements = 0;
};

TEST_F(QuitSignalTest, EachSignalBecomesOneQuitRequest) {
  ASSERT_TRUE(InstallQuitSignalHandlers());
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    const int quitsBefore = sink.quits;
    const int placementsBefore = placements;
    ASSERT_EQ(std::raise(sig), 0) << sig;  // the process goes on
    EXPECT_TRUE(host.ProcessEvents(1)) << sig;
    EXPECT_EQ(sink.quits, quitsBefore + 1) << sig;
    EXPECT_EQ(placements, placementsBefore + 1) << sig;
    // Taken once: the next pass sees no quit.
    host.ProcessEvents(0);
    EXPECT_EQ(sink.quits, quitsBefore + 1) << sig;
  }
}

// A signal or another thread ends a long sleep of the host through its
// eventfd, not through the sleep's time-out.
TEST_F(QuitSignalTest, WakeUpsFromOtherThreadsEndASleep) {
  host.ProcessEvents(0);
  const uint64_t before = host.wakeUpsTaken();
  std::thread other([] { RaiseQuitSignalFlag(); });
  other.join();
  EXPECT_TRUE(host.ProcessEvents(600000));
  EXPECT_EQ(host.wakeUpsTaken(), before + 1);
  EXPECT_EQ(sink.quits, 1);
  std::thread music([this] { host.WakeUp(); });
  music.join();
  EXPECT_TRUE(host.ProcessEvents(600000));
  EXPECT_EQ(host.wakeUpsTaken(), before + 2);
  EXPECT_EQ(sink.quits, 1);
}

TEST_F(QuitSignalTest, NoQuitWithoutASignal) {
  for (int i = 0; i < 3; ++i) host.ProcessEvents(0);
  EXPECT_EQ(sink.quits, 0);
  EXPECT_EQ(placements, 0);
}

}  // namespace
}  // namespace dz::qt
