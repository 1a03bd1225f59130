// Music and sound effects: the view's sound player with one music stream
// and one wave stream, and the game-level routines the screens call. Every
// failure of the audio device is silent: a stream that cannot open stays
// closed and later operations on it do nothing.
#pragma once

#include <string>

#include "platform/audio.h"

namespace dz {

struct GameSettings;

class CSoundPlayer {
 public:
  explicit CSoundPlayer(AudioDevice& device);
  ~CSoundPlayer();
  CSoundPlayer(const CSoundPlayer&) = delete;
  CSoundPlayer& operator=(const CSoundPlayer&) = delete;

  // Seek modes.
  static constexpr int kSeekToPosition = 0;
  static constexpr int kSeekToStart = 1;

  void OpenMusic(const std::string& file);
  void CloseMusic();
  int PlayMusic(bool loop, int from);  // 1, or 0 without a stream
  void ResumeMusic();
  void StopMusic();
  int GetMusicPosition();  // -1 without a stream
  void SeekMusic(int mode, int position);
  void SetMusicMilliseconds() {}

  void OpenWave(const std::string& file);
  void CloseWave();
  int PlayWave(bool loop, int from);
  void ResumeWave();
  void StopWave();
  int GetWavePosition();
  void SeekWave(int mode, int position);
  void SetWaveMilliseconds() {}

  // Closes the last wave, opens file and plays it once, when effects are on.
  void PlayWaveFile(const std::string& file, bool effectsOn);

  // A completion notice for a device id; others' ids are ignored.
  void OnMciNotifyDevice(bool successful, int device);
  void LoopMusic(bool successful);
  void LoopWave(bool successful);
  // Takes the device's notices and handles them (on the UI thread).
  void DeliverNotices();

  void PauseSoundOnDeactivation();
  void ResumeSoundAfterActivation();

  int musicStatus() const { return musicStatus_; }
  const std::string& musicFile() const { return music_.name; }
  const std::string& waveFile() const { return wave_.name; }
  bool musicPlaying() const { return music_.playing; }
  bool wavePlaying() const { return wave_.playing; }

 private:
  struct Stream {
    std::string name;
    int id = 0;
    bool loop = false;
    bool playing = false;
    int savedPosition = 0;
    bool paused = false;
    bool savedStatus = false;
  };
  void Open(Stream& s, AudioStreamKind kind, const std::string& file);
  void Close(Stream& s);
  void Loop(Stream& s, bool successful, bool music);
  void Pause(Stream& s, bool music);
  void Resume(Stream& s, AudioStreamKind kind, bool music);

  AudioDevice& device_;
  Stream music_;
  Stream wave_;
  int musicStatus_ = 0;
};

// The sound state of this process.
struct SoundContext {
  AudioDevice* device = nullptr;       // null: the system device
  CSoundPlayer* player = nullptr;      // owned; created with the view
  GameSettings* settings = nullptr;    // null: the directory's record
  int currentTune = 0;                 // the tune last asked for
  SoundContext() = default;
  SoundContext(const SoundContext&) = delete;
  SoundContext& operator=(const SoundContext&) = delete;
  ~SoundContext();
  void Reset();
};
SoundContext& Sound();

// The view's creation and destruction of its player. CreateSoundPlayer
// also connects activation and completion notices to it.
void CreateSoundPlayer();
void DestroySoundPlayer();
// The player, or null before the view made one.
CSoundPlayer* SoundPlayer();
// Hands the audio device's completion notices to the player (the pump
// calls it; the game-level routines call it too).
void DeliverSoundNotices();
// Activation and deactivation of the application.
void OnSoundActivation(bool active);

// Device presence for the start-up stage: 0 when the device can play,
// else -1.
int WaveDevicePresent();
int MidiDevicePresent();

// Remembers n as the current tune; with music on and n not 0 plays
// DataDirectory + "RQBGM<n>.MID" from the start, looping unless n is 1.
// Always 0.
int PlayBgm(int n);
void StopBgm();
void RestartBgm(int n);  // nothing for 0; else StopBgm, PlayBgm(n)
int GetBgmStatus();      // 1 while the music plays
int CurrentBgmTune();
// DataDirectory + name + ".WAV", once, when effects are on.
void PlaySoundEffect(const char* name);
// Closes the open wave stream.
void CloseWave();

}  // namespace dz
