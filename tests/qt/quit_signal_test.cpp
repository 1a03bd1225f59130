// SIGTERM, SIGINT and SIGHUP reach the game as a quit request through the
// host's event processing, once per signal, with the window placement saved
// as on a confirmed close; a modal box open at the time is closed.
#include "platform/quit_signal.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>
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
    DrainQuitSignalWake();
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

TEST_F(QuitSignalTest, ASignalDuringAModalBoxClosesItAndQuits) {
  ASSERT_TRUE(InstallQuitSignalHandlers());
  const struct {
    const char* name;
    int sig;
    bool yesNo;
  } cases[] = {{"SIGTERM, OK box", SIGTERM, false}, {"SIGHUP, yes/no box", SIGHUP, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int quitsBefore = sink.quits;
    bool watchdog = false;
    QTimer signal, guard;
    signal.setSingleShot(true);
    guard.setSingleShot(true);
    QObject::connect(&signal, &QTimer::timeout, [&] { std::raise(c.sig); });
    // Only if the signal did not close the box: end it so the test ends.
    QObject::connect(&guard, &QTimer::timeout, [&] {
      watchdog = true;
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    signal.start(50);
    guard.start(10000);
    const bool answer = host.MessageBox("box", "", MessageIcon::Warning, c.yesNo);
    EXPECT_FALSE(watchdog);
    if (c.yesNo) {
      EXPECT_FALSE(answer);  // closed, not confirmed
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The next pass of the pump takes the signal as the quit.
    host.ProcessEvents(0);
    EXPECT_EQ(sink.quits, quitsBefore + 1);
  }
}

TEST_F(QuitSignalTest, NoBoxOpensWhileASignalWaits) {
  RaiseQuitSignalFlag();
  QTimer guard;
  guard.setSingleShot(true);
  bool shown = false;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      shown = true;
      d->reject();
    }
  });
  guard.start(200);
  EXPECT_FALSE(host.MessageBox("box", "", MessageIcon::None, true));
  EXPECT_FALSE(shown);
  host.ProcessEvents(0);
  EXPECT_EQ(sink.quits, 1);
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

// A wake-up (the link's worker with a partner's frame) brings no input: the
// busy state's Shift is not asked of the window system again for it.
TEST_F(QuitSignalTest, WakeUpsLeaveTheInputStateAsItWas) {
  host.ProcessEvents(0);
  host.IsKeyDown(PhysicalKey::Shift);
  host.CursorScreenPos();
  const uint64_t asked = host.inputStateQueries();
  for (int i = 0; i < 5; ++i) {
    std::thread worker([this] { host.WakeUp(); });
    worker.join();
    EXPECT_TRUE(host.ProcessEvents(600000));
    host.IsKeyDown(PhysicalKey::Shift);
    host.IsKeyDown(PhysicalKey::Control);
  }
  // At most the timed look of a window without the pointer in it.
  EXPECT_LE(host.inputStateQueries(), asked + 1);
}

TEST_F(QuitSignalTest, NoQuitWithoutASignal) {
  for (int i = 0; i < 3; ++i) host.ProcessEvents(0);
  EXPECT_EQ(sink.quits, 0);
  EXPECT_EQ(placements, 0);
}

}  // namespace
}  // namespace dz::qt
