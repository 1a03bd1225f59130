#include "game/scene_loop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "records/shared_block.h"
#include "shell/app.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "support/scripted_host.h"

#include "screen/command_routing.h"
#include "shell/sound.h"
#include "platform/audio_fake.h"
namespace dz {
namespace {

// The partner slot is a plain field, so a scene can change it directly and a test can see whether
// the loop put the starting value 2 back.
class SlotLink : public LinkSession {
 public:
  int CurrentPartnerSlot() override { return slot; }
  void SelectPartnerSlot(int s) override { slot = s; }
  int slot = 2;
};

class SceneLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearScenes();
    block.assign(kBlockSize, 0);
    WorkAreas().sharedGameBlock = block.data();
    SetLinkSession(&link);
    // The settings live in global storage; zeroing them keeps the devices and options set by one
    // test out of the next.
    std::memset(GameTableStorage().entry[kTableGameSettings], 0, 48);
    RegisterScriptedScenes();
  }
  void TearDown() override {
    WorkAreas().sharedGameBlock = nullptr;
    SetLinkSession(nullptr);
    ClearScenes();
  }

  // Every scene but `missing` takes its next state from the script and logs
  // itself.
  void RegisterScriptedScenes(int missing = kSceneEnd) {
    ClearScenes();
    for (int s = 1; s <= 5; ++s) {
      if (s == missing) continue;
      RegisterScene(s, [this, s] {
        log.push_back(s);
        // Read inside the play scene, because the flag is off again by the time the loop returns.
        if (s == 3) busyLogicSeen = Shell().busyLogic;
        if (s >= 4) resultKind = static_cast<char>(block[kBlockListRegion]);
        link.slot = 7;  // a scene selects another partner
        // An empty script gives 0, which ends the loop, so a script that is too short cannot keep
        // it running.
        int next = script.empty() ? 0 : script.front();
        if (!script.empty()) script.pop_front();
        return next;
      });
    }
  }

  std::vector<uint8_t> block;
  SlotLink link;
  std::deque<int> script;
  std::vector<int> log;
  bool busyLogicSeen = false;
  char resultKind = 0;
};

TEST_F(SceneLoopTest, ScenesFollowTheirResults) {
  struct Case {
    std::deque<int> results;
    std::vector<int> scenes;
  } cases[] = {
      {{0}, {1}},                          // quit at the title
      {{2, 3, 2, 0}, {1, 2, 3, 2}},        // play, back to preparation, quit
      {{2, 3, 4, 2, 0}, {1, 2, 3, 4, 2}},  // defeat -> result -> preparation
      {{2, 3, 5, 2, 0}, {1, 2, 3, 5, 2}},  // victory -> result -> preparation
      {{2, 2, 2, 0}, {1, 2, 2, 2}},        // preparation starts again
      {{2, 9}, {1, 2}},                    // unknown state: as 0
      {{2, -1}, {1, 2}},
      {{2, 3, 0}, {1, 2, 3}},              // quit from play
  };
  // Each result picks the next scene: {2, 3, 0} logs 1, then 2, then 3, and the 0 from scene 3
  // ends the loop.
  for (const Case& c : cases) {
    log.clear();
    script = c.results;
    RunSceneLoop();
    EXPECT_EQ(log, c.scenes);
  }
}

TEST_F(SceneLoopTest, ResultKindAndBusyLogic) {
  // Scenes 4 and 5 are replaced below and take nothing from the script. Scene 4 returns 2 itself
  // and the following 2 repeats the preparation, so the run is 1, 2, 3, 4, 2, 2, 3, 5 and the last
  // two zeros stay unused.
  script = {2, 3, 4, 2, 3, 5, 0, 0};
  std::vector<char> kinds;
  RegisterScene(4, [&] { kinds.push_back(static_cast<char>(block[kBlockListRegion])); return 2; });
  RegisterScene(5, [&] { kinds.push_back(static_cast<char>(block[kBlockListRegion])); return 0; });
  RunSceneLoop();
  EXPECT_EQ(kinds, (std::vector<char>{'E', 'W'}));
  EXPECT_TRUE(busyLogicSeen);
  EXPECT_FALSE(Shell().busyLogic);  // disabled again after play
}

TEST_F(SceneLoopTest, ActiveScreenKindIsClearedBeforeTitleAndResult) {
  // Every scene leaves the game screen kind behind; the loop clears it
  // before the title and before the result screen, not before the others.
  std::vector<int> kinds;
  for (int state = 1; state <= 5; ++state) {
    RegisterScene(state, [&] {
      kinds.push_back(MenuRouting().ActiveScreenKind);
      MenuRouting().ActiveScreenKind = kScreenKindGame;
      int next = script.empty() ? 0 : script.front();
      if (!script.empty()) script.pop_front();
      return next;
    });
  }
  MenuRouting().ActiveScreenKind = kScreenKindSetup;
  // Runs 1, 2, 3, 4: the title and scene 4 find 0, while 2 and 3 find the game kind left by the
  // scene before them.
  script = {2, 3, 4, 0, 0};
  RunSceneLoop();
  EXPECT_EQ(kinds, (std::vector<int>{0, kScreenKindGame, kScreenKindGame, 0}));
}

TEST_F(SceneLoopTest, PartnerSlotIsRestoredAfterEveryScene) {
  std::vector<int> slotsAtStart;
  RegisterScene(2, [&] {
    slotsAtStart.push_back(link.slot);
    link.slot = 5;
    // Runs three times, leaving slot 5 behind each time; the title before it leaves 7.
    return slotsAtStart.size() < 3 ? 2 : 0;
  });
  script = {2};
  RunSceneLoop();
  EXPECT_EQ(slotsAtStart, (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(link.slot, 2);
}

TEST_F(SceneLoopTest, PartnerSlotIsRestoredWhenAQuitLeavesAScene) {
  RegisterScene(1, [&] {
    link.slot = 6;
    throw QuitException();
    // Never reached, but it makes the lambda return int; without it the deduced type would be
    // void, which is no scene result.
    return 0;
  });
  EXPECT_THROW(RunSceneLoop(), QuitException);
  EXPECT_EQ(link.slot, 2);
}

TEST_F(SceneLoopTest, UnregisteredSceneEndsTheLoop) {
  // A state without a scene ends the loop as if that scene had returned 0:
  // no later scene of the script runs, and the loop still ends as usual.
  struct Case {
    int missing;
    std::deque<int> results;
    std::vector<int> scenes;
  } cases[] = {
      {kSceneTitle, {2, 0}, {}},
      {kScenePreparation, {2, 3, 0}, {1}},
      {kScenePlay, {2, 3, 4, 2, 0}, {1, 2}},
      {kSceneDefeat, {2, 3, 4, 2, 0}, {1, 2, 3}},
      {kSceneVictory, {2, 3, 5, 2, 3, 0}, {1, 2, 3}},
  };
  FakeAudioDevice audio;
  Sound().device = &audio;
  CreateSoundPlayer();
  GameTableStorage().settings()->devices = 0x07;
  GameTableStorage().settings()->options = kOptionMusic;
  auto musicPlaying = [&] {
    const FakeAudioDevice::Stream* m = audio.OpenStream(AudioStreamKind::Music);
    // No open music stream counts as not playing.
    return m && m->playing;
  };
  for (const Case& c : cases) {
    // Registers all five anew before leaving one out, so the scene missing in the previous case is
    // back.
    RegisterScriptedScenes(c.missing);
    // The loop stopped the music in the previous case, so each case starts it again.
    PlayBgm(2);
    ASSERT_TRUE(musicPlaying());
    log.clear();
    script = c.results;
    RunSceneLoop();
    EXPECT_EQ(log, c.scenes) << "without scene " << c.missing;
    EXPECT_FALSE(musicPlaying()) << "without scene " << c.missing;  // stopped at the end
    EXPECT_FALSE(Shell().busyLogic) << "without scene " << c.missing;
    EXPECT_EQ(link.slot, 2) << "without scene " << c.missing;
  }
  // The fake device is a local of this test, so the player has to go while the device still
  // exists.
  DestroySoundPlayer();
}

TEST_F(SceneLoopTest, HasSceneTellsRegisteredStates) {
  for (int s = 1; s <= 5; ++s) EXPECT_TRUE(HasScene(s)) << s;
  // Registering a null function takes out that one scene and leaves the others.
  RegisterScene(kScenePlay, nullptr);
  EXPECT_FALSE(HasScene(kScenePlay));
  EXPECT_TRUE(HasScene(kSceneTitle));
  for (int s : {-1, 0, 6}) EXPECT_FALSE(HasScene(s)) << s;
  ClearScenes();
  EXPECT_FALSE(HasScene(kSceneTitle));
}

TEST_F(SceneLoopTest, BlockGetsTagDirectoryAndFreeWeaponCache) {
  uint8_t* index = GameTableStorage().entry[kTableWeaponCacheIndex];
  // A filler that differs from the expected bytes, so the free marks checked below must have been
  // written by the loop. The 192 bytes are 48 entries of 4.
  std::memset(index, 0x11, 192);
  script = {0};
  RunSceneLoop();
  EXPECT_EQ(block[0x1F00], 'R');
  EXPECT_EQ(block[0x1F01], 'Q');
  TableDirectory d;
  // Binding the block afresh must lead to the same tables as the game's own storage, entry by
  // entry.
  ASSERT_EQ(BindSharedBlock(block.data(), d), 0);
  for (int i = 0; i < kTableDirectoryEntries; ++i) EXPECT_EQ(d.entry[i], GameTableStorage().entry[i]) << i;
  for (int e = 0; e < 48; ++e) {
    EXPECT_EQ(index[e * 4], 0xFF);
    EXPECT_EQ(index[e * 4 + 1], 0xFF);
    EXPECT_EQ(index[e * 4 + 2], 0);
  }
  EXPECT_EQ(Shell().gameSettingsRecord, GameTableStorage().entry[kTableGameSettings]);
}

TEST_F(SceneLoopTest, MusicIsStoppedAtTheEndWhenSwitchedOn) {
  FakeAudioDevice audio;
  Sound().device = &audio;
  CreateSoundPlayer();
  auto musicPlaying = [&] {
    const FakeAudioDevice::Stream* m = audio.OpenStream(AudioStreamKind::Music);
    return m && m->playing;
  };
  GameTableStorage().settings()->devices = 0x07;
  for (const bool on : {false, true}) {
    GameTableStorage().settings()->options = kOptionMusic;
    PlayBgm(2);
    ASSERT_TRUE(musicPlaying());
    // Changed only after the music has started, so both rounds enter the loop with music playing
    // and differ in the option alone.
    GameTableStorage().settings()->options = on ? kOptionMusic : 0;
    script = {0};
    RunSceneLoop();
    EXPECT_EQ(musicPlaying(), !on) << on;
    // With the option off the loop leaves the music running; this ends it before the next round.
    StopBgm();
  }
  DestroySoundPlayer();
}

}  // namespace
}  // namespace dz
