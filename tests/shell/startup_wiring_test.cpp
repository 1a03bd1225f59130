// The services a scripted start connects: the menu command router, the
// sound player with activation and completion notices through the pump,
// the click-zone table behind the map waits, and the game's own boxes for
// the file routines' messages; and what the exit takes down again.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "records/game_settings.h"
#include "platform/audio_fake.h"
#include "screen/raster.h"
#include "screen/zones.h"
#include "shell/app.h"
#include "screen/command_routing.h"
#include "shell/file_access.h"
#include "shell/fonts.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "shell/sound.h"
#include "shell/view.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "screen/input.h"
#include "world/map_input.h"

namespace dz {
namespace {

// Each test puts its body in game_ before calling Run, which carries a whole start and exit. The
// body runs while the app is up and copies what it sees into locals, so most checks can wait until
// the exit is done.
class StartupWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sound().Reset();
    InputWakeFlag() = 0;
    settings_ = GameSettings{};
    settings_.devices = 0x07;
    settings_.options = kOptionMusic;
    Sound().device = &audio_;
    Sound().settings = &settings_;
    SetFontCreator([] { return true; });
    // Each required name gets a one-byte file in the folder that becomes programDirectory, so the
    // start finds the names present; the content is only a placeholder.
    for (const char* name : kRequiredFileTable) ASSERT_TRUE(dir_.Write(name, "x"));
    options_.programDirectory = dir_.path();
    options_.lockPath = lockDir_.File("lock");
    options_.socketsAvailable = [] { return true; };
    // The lambda looks up game_ when it is called, not here, so a test can assign its body after
    // SetUp. An empty game_ is skipped.
    options_.runGame = [this] {
      if (game_) game_();
    };
  }
  // Sound() is shared between tests and holds pointers to audio_ and settings_, so it is reset
  // before those members are destroyed.
  void TearDown() override {
    SetFontCreator(nullptr);
    Sound().Reset();
    ResetMenuRouting();
  }
  // The app is local to this call, so whatever a test checks after Run is the state left behind
  // once the app has exited and been destroyed.
  CZlkwApp::StartResult Run() {
    CZlkwApp app(host_, options_);
    EXPECT_EQ(app.InitInstance(), 0);
    EXPECT_EQ(app.ExitInstance(), 0);
    return app.startResult();
  }
  // Pumps until the clock has moved on by ms.
  void PumpFor(int ms) {
    // The loop ends only because the scripted clock moves on during pumping; with a clock that
    // stood still it would spin forever.
    const int64_t end = host_.NowMs() + ms;
    while (host_.NowMs() < end) PumpMessages(0);
  }

  test::TempDir dir_, lockDir_;
  test::ScriptedHost host_;
  AppOptions options_;
  std::function<void()> game_;
  GameSettings settings_{};
  FakeAudioDevice audio_;
};

TEST_F(StartupWiringTest, MenuCommandsReachTheActiveScreen) {
  int index = -2, pending = -1, wake = -1;
  game_ = [&] {
    MenuRouting().ActiveScreenKind = kScreenKindGame;
    // The command is set two polls ahead of the current count, so it arrives inside PumpFor, after
    // the screen kind has been chosen.
    host_.AtPoll(host_.polls + 2).Command(57603);  // ゲーム保存...
    PumpFor(10);
    index = MenuRouting().GameCommandIndex;
    pending = MenuRouting().MenuCommandPending;
    wake = InputWakeFlag();
  };
  EXPECT_EQ(Run(), CZlkwApp::StartResult::GameEnded);
  // On the game screen, menu id 57603 has to come out as command index 29.
  EXPECT_EQ(index, 29);
  EXPECT_EQ(pending, 1);
  EXPECT_NE(wake, 0);
}

TEST_F(StartupWiringTest, SoundPlayerLivesWithTheViewAndFollowsActivation) {
  const FakeAudioDevice::Stream* music = nullptr;
  bool existed = false, pausedWhileInactive = false, playingAgain = false;
  int playsBeforeEnd = 0, playsAfterEnd = 0;
  game_ = [&] {
    existed = SoundPlayer() != nullptr;
    PlayBgm(3);
    // The stream is looked up again after every pump, because a restart or a pause may close the
    // old one and leave this pointer stale.
    music = audio_.OpenStream(AudioStreamKind::Music);
    // A failed ASSERT leaves only this lambda; the exit and the checks after Run still take place.
    ASSERT_NE(music, nullptr);
    // The tune ends: the pump hands the notice over and the tune loops.
    playsBeforeEnd = music->plays;
    // Advancing by the full length brings the tune to its end, but the restart is counted only
    // after the next pump: one play before gives two after.
    audio_.Advance(audio_.lengthMs);
    PumpMessages(0);
    music = audio_.OpenStream(AudioStreamKind::Music);
    ASSERT_NE(music, nullptr);
    playsAfterEnd = music->plays;
    // Another window becomes active, then the game again.
    host_.Now().Activate(false);
    PumpMessages(0);
    music = audio_.OpenStream(AudioStreamKind::Music);
    // A closed stream and an open one that is not playing both count as silence.
    pausedWhileInactive = music == nullptr || !music->playing;
    host_.Now().Activate(true);
    PumpMessages(0);
    music = audio_.OpenStream(AudioStreamKind::Music);
    playingAgain = music != nullptr && music->playing;
  };
  EXPECT_EQ(Run(), CZlkwApp::StartResult::GameEnded);
  EXPECT_TRUE(existed);
  EXPECT_EQ(playsAfterEnd, playsBeforeEnd + 1) << "the end notice was not delivered by the pump";
  EXPECT_TRUE(pausedWhileInactive);
  EXPECT_TRUE(playingAgain);
  EXPECT_EQ(SoundPlayer(), nullptr) << "the exit left the player alive";
  EXPECT_EQ(audio_.OpenStream(AudioStreamKind::Music), nullptr);
}

TEST_F(StartupWiringTest, MapWaitsHitTestTheClickZoneTable) {
  int hit = -2, miss = -2;
  bool inUse = false;
  game_ = [&] {
    ClearClickZones(0);
    // Read as left 0, top -2, right 0, bottom -2, each lower zone lies above row 0, so only the
    // map zone can answer.
    for (int i = 0; i < kZoneMapArea; ++i) SetClickZone(i, 0, -2, 0, -2);  // hit by no position
    // The no-highlight mark is added to the left edge, so one argument carries both; the zone
    // itself spans x 100 to 200 and y 50 to 70.
    SetClickZone(kZoneMapArea, 100 + kZoneNoHighlight, 50, 200, 70);
    Input().polledPointer = {200, 70};  // far edges count on the map screen
    hit = TrackMapZoneHover(-1);
    // One pixel beyond the right edge, with the row unchanged, must already give -1.
    Input().polledPointer = {201, 70};
    miss = TrackMapZoneHover(hit);
    inUse = ZoneInUse(kZoneMapArea);
  };
  EXPECT_EQ(Run(), CZlkwApp::StartResult::GameEnded);
  EXPECT_EQ(hit, kZoneMapArea);
  EXPECT_EQ(miss, -1);
  EXPECT_TRUE(inUse);
}

TEST_F(StartupWiringTest, FileMessagesUseTheGameBoxesWhileTheViewLives) {
  const std::string missingDir = dir_.path() + "no-such-folder/";
  size_t nativeBoxes = 0;
  int64_t diskMs = 0, openMs = 0;
  bool restored = false;
  game_ = [&] {
    nativeBoxes = host_.messageBoxes.size();
    // A copy of the whole draw page, compared afterwards to prove that the boxes put back the
    // pixels they covered.
    std::vector<uint8_t> before(Pages().DrawPage().pixels, Pages().DrawPage().pixels + kPageBytes);
    int64_t t0 = host_.NowMs();
    EXPECT_EQ(CheckDiskReady(missingDir, 1), -1);  // the general box, 1.5 s
    diskMs = host_.NowMs() - t0;
    t0 = host_.NowMs();
    EXPECT_EQ(OpenDataFile(dir_.path(), "NOFILE.RQA", 0), kInvalidFileHandle);  // seven map boxes
    openMs = host_.NowMs() - t0;
    restored = std::equal(before.begin(), before.end(), Pages().DrawPage().pixels);
    nativeBoxes = host_.messageBoxes.size() - nativeBoxes;
  };
  EXPECT_EQ(Run(), CZlkwApp::StartResult::GameEnded);
  EXPECT_EQ(nativeBoxes, 0u);
  EXPECT_GE(diskMs, 1500);
  // Seven boxes of 2000 ms make at least 14000 ms; the bound is a minimum because polling may run
  // past it.
  EXPECT_GE(openMs, 7 * 2000);
  EXPECT_TRUE(restored);
  // After the exit the host's box serves again.
  SetCurrentHost(&host_);
  const size_t shown = host_.messageBoxes.size();
  EXPECT_EQ(CheckDiskReady(missingDir, 1), -1);
  EXPECT_EQ(host_.messageBoxes.size(), shown + 1);
}

}  // namespace
}  // namespace dz
