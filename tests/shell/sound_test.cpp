// The sound player's logic against a fake device (loops, pauses, the music
// and effect switches), and one real run through the SDL mixer's disk
// driver showing that a tune produces sound.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "records/game_settings.h"
#include "platform/audio.h"
#include "platform/audio_fake.h"
#include "shell/shell_state.h"
#include "shell/sound.h"

#include "shell/app.h"

namespace dz {
namespace {

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sound().Reset();
    Shell().dataDirectory = "/data/";
    settings_ = GameSettings{};
    settings_.devices = 0x07;
    settings_.options = kOptionMusic | kOptionSoundEffects;
    Sound().device = &audio_;
    Sound().settings = &settings_;
    CreateSoundPlayer();
  }
  void TearDown() override {
    Sound().Reset();
  }
  const FakeAudioDevice::Stream* Music() const { return audio_.OpenStream(AudioStreamKind::Music); }
  const FakeAudioDevice::Stream* Wave() const { return audio_.OpenStream(AudioStreamKind::Wave); }
  void RunToEnd() {
    audio_.Advance(audio_.lengthMs);
    DeliverSoundNotices();
  }

  GameSettings settings_{};
  FakeAudioDevice audio_;
};

TEST_F(SoundTest, TuneOnePlaysOnceTheOthersLoop) {
  struct Case {
    int tune;
    bool loops;
  } cases[] = {{1, false}, {2, true}, {3, true}, {4, true}, {5, true}};
  for (const Case& c : cases) {
    PlayBgm(c.tune);
    ASSERT_NE(Music(), nullptr) << c.tune;
    EXPECT_EQ(Music()->file, "/data/RQBGM" + std::to_string(c.tune) + ".MID");
    EXPECT_EQ(GetBgmStatus(), 1);
    RunToEnd();
    ASSERT_NE(Music(), nullptr);
    EXPECT_EQ(Music()->playing, c.loops) << c.tune;
    EXPECT_EQ(GetBgmStatus(), c.loops ? 1 : 0) << c.tune;
    if (c.loops) {
      EXPECT_EQ(Music()->position, 0);
      EXPECT_EQ(Music()->plays, 2);
    }
    StopBgm();
    EXPECT_EQ(Music(), nullptr);
  }
}

TEST_F(SoundTest, OnlyASuccessfulEndOfTheOpenStreamRestartsIt) {
  PlayBgm(5);
  const int id = audio_.OpenId(AudioStreamKind::Music);
  SoundPlayer()->OnMciNotifyDevice(false, id);  // aborted
  EXPECT_EQ(Music()->plays, 1);
  SoundPlayer()->OnMciNotifyDevice(true, id + 100);  // some other device
  EXPECT_EQ(Music()->plays, 1);
  EXPECT_EQ(GetBgmStatus(), 1);
}

TEST_F(SoundTest, MusicOffRemembersTheTune) {
  settings_.options = 0;
  EXPECT_EQ(PlayBgm(3), 0);
  EXPECT_EQ(Music(), nullptr);
  EXPECT_EQ(GetBgmStatus(), 0);
  EXPECT_EQ(CurrentBgmTune(), 3);
  settings_.options = kOptionMusic;
  PlayBgm(CurrentBgmTune());
  EXPECT_EQ(GetBgmStatus(), 1);
}

TEST_F(SoundTest, RestartZeroKeepsTheMusicAndAMissingFileIsSilent) {
  PlayBgm(4);
  RestartBgm(0);
  EXPECT_EQ(GetBgmStatus(), 1);
  EXPECT_EQ(Music()->plays, 1);
  audio_.files = {"/data/RQBGM4.MID"};
  RestartBgm(2);  // not there
  EXPECT_EQ(Music(), nullptr);
  EXPECT_EQ(GetBgmStatus(), 0);
  EXPECT_TRUE(SoundPlayer()->musicFile().empty());
}

TEST_F(SoundTest, ANewEffectCutsTheOldOneAndEffectsOffPlayNothing) {
  PlaySoundEffect("expl");
  ASSERT_NE(Wave(), nullptr);
  EXPECT_EQ(Wave()->file, "/data/expl.WAV");
  audio_.Advance(100);
  PlaySoundEffect("news");
  EXPECT_EQ(Wave()->file, "/data/news.WAV");
  EXPECT_EQ(Wave()->position, 0);
  EXPECT_EQ(audio_.closeCount, 1);
  RunToEnd();
  EXPECT_FALSE(Wave()->playing);
  EXPECT_EQ(Wave()->plays, 1);  // once, no loop
  settings_.options = kOptionMusic;
  CloseWave();
  PlaySoundEffect("expl");
  EXPECT_EQ(Wave(), nullptr);
}

TEST_F(SoundTest, DeactivationPausesAndActivationResumesWhereItWas) {
  PlayBgm(5);
  PlaySoundEffect("expl");
  audio_.Advance(1234);
  AppEventSink().OnActivate(false);
  EXPECT_EQ(Music(), nullptr);
  EXPECT_EQ(Wave(), nullptr);
  EXPECT_EQ(GetBgmStatus(), 1);  // a pause is not the end of the tune
  AppEventSink().OnActivate(true);
  ASSERT_NE(Music(), nullptr);
  EXPECT_TRUE(Music()->playing);
  EXPECT_EQ(Music()->position, 1234);
  ASSERT_NE(Wave(), nullptr);
  EXPECT_EQ(Wave()->position, 1234);
  // A second activation reopens nothing.
  int opens = audio_.openCount;
  AppEventSink().OnActivate(true);
  EXPECT_EQ(audio_.openCount, opens);
}

TEST_F(SoundTest, AStreamThatEndedIsNotHeardAgainAfterActivation) {
  PlayBgm(1);
  RunToEnd();
  AppEventSink().OnActivate(false);
  AppEventSink().OnActivate(true);
  ASSERT_NE(Music(), nullptr);
  EXPECT_FALSE(Music()->playing);
  EXPECT_EQ(Music()->plays, 0);  // reopened, not played
  EXPECT_EQ(GetBgmStatus(), 0);
}

TEST_F(SoundTest, DevicePresenceMeansTheDeviceCanPlay) {
  EXPECT_EQ(WaveDevicePresent(), 0);
  EXPECT_EQ(MidiDevicePresent(), 0);
  audio_.canPlayMusic = false;
  EXPECT_EQ(MidiDevicePresent(), -1);
  PlayBgm(2);
  EXPECT_EQ(GetBgmStatus(), 0);
}

TEST_F(SoundTest, NoticesFromTheHostReachThePlayer) {
  PlayBgm(2);
  audio_.Advance(audio_.lengthMs);
  audio_.TakeNotices();  // the host delivers them instead
  AppEventSink().OnSoundNotify(audio_.OpenId(AudioStreamKind::Music), true);
  EXPECT_EQ(Music()->plays, 2);
}

// ---------------------------------------------------------------- real device

// A short tune: a few quarter notes on a piano at 120 beats per minute.
std::string SmallMidiFile() {
  std::string track;
  auto add = [&track](std::initializer_list<int> bytes) {
    for (int b : bytes) track.push_back(static_cast<char>(b));
  };
  add({0x00, 0xC0, 0x00});
  for (int note : {60, 64, 67, 72, 67, 64}) {
    add({0x00, 0x90, note, 0x70});
    add({0x60, 0x80, note, 0x40});
  }
  add({0x00, 0xFF, 0x2F, 0x00});
  std::string file = "MThd";
  add({});
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  file += be32(6);
  file += std::string{0, 0, 0, 1, 0, 96};
  file += "MTrk" + be32(static_cast<uint32_t>(track.size())) + track;
  return file;
}

// A WAV file of a 200 Hz square wave at 0.7 of full scale (as loud as the
// game's loudest effect), 1.5 s of 44.1 kHz 16-bit stereo.
std::string LoudWaveFile() {
  constexpr uint32_t kFrames = 44100 * 3 / 2;
  constexpr uint32_t kData = kFrames * 4;
  auto le32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  auto le16 = [](uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
  std::string f = "RIFF" + le32(36 + kData) + "WAVEfmt " + le32(16) + le16(1) + le16(2) + le32(44100) +
                  le32(44100 * 4) + le16(4) + le16(16) + "data" + le32(kData);
  for (uint32_t i = 0; i < kFrames; ++i) {
    const int16_t v = (i / 110) % 2 ? 22937 : -22937;
    f += le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v));
  }
  return f;
}

// Runs in a child process with the disk driver (the SDL output is opened
// once per process).
TEST(SoundDiskRun, Child) {
  const char* file = std::getenv("DZ_SOUND_CHILD_FILE");
  if (!file) GTEST_SKIP() << "runs inside StreamsProduceSamples";
  const bool wave = std::string(std::getenv("DZ_SOUND_CHILD_KIND") ? std::getenv("DZ_SOUND_CHILD_KIND") : "") == "wave";
  const AudioStreamKind kind = wave ? AudioStreamKind::Wave : AudioStreamKind::Music;
  AudioDevice& d = SystemAudioDevice();
  ASSERT_TRUE(d.CanPlay(kind));
  int id = d.Open(kind, file);
  ASSERT_NE(id, 0);
  d.Play(id, 0);
  // A second stream of the other kind at the same time (a tune under an
  // effect), when one is given.
  int second = 0;
  if (const char* other = std::getenv("DZ_SOUND_CHILD_WAVE")) {
    second = d.Open(AudioStreamKind::Wave, other);
    ASSERT_NE(second, 0);
    d.Play(second, 0);
  }
  usleep(1500 * 1000);
  if (second) d.Close(second);
  d.Close(id);
}

// A stream played through SDL's disk driver in a child process: the file
// it writes must hold audible samples. The built tune, the shipped title
// tune and the shipped news sound.
TEST(SoundDiskRun, StreamsProduceSamples) {
  if (FindSoundFont().empty()) FAIL() << "no General MIDI sound font (scripts/deps.sh installs one)";
  char dir[] = "/tmp/dzsoundXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string built = std::string(dir) + "/RQBGM2.MID";
  {
    std::ofstream f(built, std::ios::binary);
    f << SmallMidiFile();
  }
  const std::string loud = std::string(dir) + "/LOUD.WAV";
  {
    std::ofstream f(loud, std::ios::binary);
    f << LoudWaveFile();
  }
  const std::string game = std::getenv("DZ_GAME_DIR") ? std::getenv("DZ_GAME_DIR") : DZ_GAME_DIR;
  const struct {
    std::string file;
    const char* kind;
    std::string wave;  // an effect played over it, or none
  } cases[] = {{built, "music", ""},
               {game + "/RQBGM1.MID", "music", ""},
               {game + "/NEWS.WAV", "wave", ""},
               // A tune of play under the loudest effect, and under a
               // constant effect as loud: the mix keeps headroom.
               {game + "/RQBGM3.MID", "music", game + "/EXPL_M.WAV"},
               {game + "/RQBGM3.MID", "music", loud}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string out = std::string(dir) + "/out.raw";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("SDL_AUDIODRIVER", "disk", 1);
      setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
      setenv("DZ_SOUND_CHILD_FILE", c.file.c_str(), 1);
      setenv("DZ_SOUND_CHILD_KIND", c.kind, 1);
      if (!c.wave.empty()) setenv("DZ_SOUND_CHILD_WAVE", c.wave.c_str(), 1);
      execl("/proc/self/exe", "sound_child", "--gtest_filter=SoundDiskRun.Child", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream f(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44100u);
    size_t loud = 0, clipped = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      int16_t s = static_cast<int16_t>((static_cast<uint8_t>(bytes[i + 1]) << 8) | static_cast<uint8_t>(bytes[i]));
      if (s > 300 || s < -300) ++loud;
      if (s >= 32767 || s <= -32767) ++clipped;
    }
    EXPECT_GT(loud, 1000u);
    EXPECT_EQ(clipped, 0u) << "samples at full scale";
    std::remove(out.c_str());
  }
  std::remove(built.c_str());
  std::remove(loud.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace dz
