/*
 * Plays one music and one wave stream on an audio device and maps tune numbers and effect names to
 * files for the game. The game-level routines check the option bits, then drive the player held in
 * SoundContext; device id 0 marks a closed stream throughout. Completion notices wait in the
 * device until DeliverNotices takes them, which restarts a looping stream or marks it ended, so
 * routines that depend on the play state deliver them first. Deactivation closes both streams but
 * keeps name and position, from which activation reopens them.
 */
#include "shell/sound.h"

#include "shell/shell_parts.h"

#include <cstdio>

#include "records/game_settings.h"
#include "records/shared_block.h"
#include "platform/files.h"
#include "shell/shell_state.h"

namespace dz {

// ---------------------------------------------------------------- player

CSoundPlayer::CSoundPlayer(AudioDevice& device) : device_(device) {}

CSoundPlayer::~CSoundPlayer() {
  Close(music_);
  Close(wave_);
}

// The old stream is closed first, so a failed open leaves the slot closed with an empty name. The
// loop flag is not touched; the play calls set it.
void CSoundPlayer::Open(Stream& s, AudioStreamKind kind, const std::string& file) {
  Close(s);
  s.id = device_.Open(kind, file);
  s.name = s.id != 0 ? file : std::string();
}

// Name and saved position survive on purpose: Pause closes the stream and Resume reopens it from
// them.
void CSoundPlayer::Close(Stream& s) {
  if (s.id != 0) device_.Close(s.id);
  s.id = 0;
  s.playing = false;
}

void CSoundPlayer::OpenMusic(const std::string& file) { Open(music_, AudioStreamKind::Music, file); }

void CSoundPlayer::CloseMusic() {
  Close(music_);
  musicStatus_ = 0;
}

int CSoundPlayer::PlayMusic(bool loop, int from) {
  if (music_.id == 0) return 0;
  device_.Play(music_.id, from);
  music_.playing = true;
  music_.loop = loop;
  musicStatus_ = 1;
  return 1;
}

// Unlike PlayMusic, this keeps the loop flag, so a looping tune still loops after a pause.
void CSoundPlayer::ResumeMusic() {
  if (music_.id == 0) return;
  device_.Play(music_.id, -1);
  music_.playing = true;
  musicStatus_ = 1;
}

void CSoundPlayer::StopMusic() {
  if (music_.id != 0) device_.Stop(music_.id);
  music_.playing = false;
  musicStatus_ = 0;
}

int CSoundPlayer::GetMusicPosition() { return music_.id == 0 ? -1 : device_.Position(music_.id); }

void CSoundPlayer::SeekMusic(int mode, int position) {
  if (music_.id == 0) return;
  device_.Seek(music_.id, mode == kSeekToStart ? 0 : position);
}

void CSoundPlayer::OpenWave(const std::string& file) { Open(wave_, AudioStreamKind::Wave, file); }

void CSoundPlayer::CloseWave() { Close(wave_); }

int CSoundPlayer::PlayWave(bool loop, int from) {
  if (wave_.id == 0) return 0;
  device_.Play(wave_.id, from);
  wave_.playing = true;
  wave_.loop = loop;
  return 1;
}

void CSoundPlayer::ResumeWave() {
  if (wave_.id == 0) return;
  device_.Play(wave_.id, -1);
  wave_.playing = true;
}

void CSoundPlayer::StopWave() {
  if (wave_.id != 0) device_.Stop(wave_.id);
  wave_.playing = false;
}

int CSoundPlayer::GetWavePosition() { return wave_.id == 0 ? -1 : device_.Position(wave_.id); }

void CSoundPlayer::SeekWave(int mode, int position) {
  if (wave_.id == 0) return;
  device_.Seek(wave_.id, mode == kSeekToStart ? 0 : position);
}

// With effects off, a wave that is already playing is left alone; with them on, the new effect
// cuts it off.
void CSoundPlayer::PlayWaveFile(const std::string& file, bool effectsOn) {
  if (!effectsOn) return;
  CloseWave();
  OpenWave(file);
  PlayWave(false, 0);
}

void CSoundPlayer::OnMciNotifyDevice(bool successful, int device) {
  // Closed streams have id 0 too, so a notice for 0 would otherwise match one of them.
  if (device == 0) return;
  if (device == music_.id) LoopMusic(successful);
  else if (device == wave_.id) LoopWave(successful);
}

// A stream that ended by itself and does not loop is no longer playing,
// so that a later deactivation and activation do not start it again.
void CSoundPlayer::Loop(Stream& s, bool successful, bool music) {
  if (!successful) return;
  // Cleared before the loop check; for a looping tune PlayMusic sets it back to 1.
  if (music) musicStatus_ = 0;
  if (s.id != 0 && s.loop) {
    device_.Seek(s.id, 0);
    if (music) PlayMusic(true, 0);
    else PlayWave(true, 0);
  } else {
    s.playing = false;
  }
}

void CSoundPlayer::LoopMusic(bool successful) { Loop(music_, successful, true); }
void CSoundPlayer::LoopWave(bool successful) { Loop(wave_, successful, false); }

void CSoundPlayer::DeliverNotices() {
  for (const AudioNotice& n : device_.TakeNotices()) OnMciNotifyDevice(n.successful, n.device);
}

void CSoundPlayer::Pause(Stream& s, bool music) {
  if (s.id == 0) return;
  s.paused = true;
  bool wasPlaying = s.playing;
  s.savedStatus = music && musicStatus_ != 0;
  device_.Stop(s.id);
  // The position has to be read before Close, which forgets the id.
  s.savedPosition = device_.Position(s.id);
  Close(s);
  // Close cleared this flag; Resume needs it to tell a stream that was playing from one that was
  // merely open.
  s.playing = wasPlaying;
  // The music status stays as it was: a pause is not an end of the tune.
  if (music) musicStatus_ = s.savedStatus ? 1 : 0;
}

void CSoundPlayer::Resume(Stream& s, AudioStreamKind kind, bool music) {
  if (!s.paused) return;
  s.paused = false;
  bool wasPlaying = s.playing;
  s.playing = false;
  std::string name = s.name;
  s.id = device_.Open(kind, name);
  if (s.id == 0) {
    s.name.clear();
    if (music) musicStatus_ = 0;
    return;
  }
  // A negative saved position means no usable one, so the stream starts from the beginning.
  device_.Seek(s.id, s.savedPosition < 0 ? 0 : s.savedPosition);
  if (wasPlaying) {
    if (music) ResumeMusic();
    else ResumeWave();
  } else if (music) {
    musicStatus_ = 0;
  }
}

void CSoundPlayer::PauseSoundOnDeactivation() {
  // A stream that has already ended must be marked so before Pause records its state, or
  // activation would start it again.
  DeliverNotices();
  Pause(music_, true);
  Pause(wave_, false);
}

void CSoundPlayer::ResumeSoundAfterActivation() {
  Resume(music_, AudioStreamKind::Music, true);
  Resume(wave_, AudioStreamKind::Wave, false);
  music_.paused = false;
  wave_.paused = false;
}

// ---------------------------------------------------------------- game level

void SoundContext::Reset() {
  delete player;
  player = nullptr;
  device = nullptr;
  settings = nullptr;
  currentTune = 0;
}

// Deleting the player closes its open streams through the device, so a device set here must
// outlive the player.
SoundContext::~SoundContext() { delete player; }

SoundContext& Sound() { return ShellPart().sound; }

namespace {

AudioDevice& Device() { return Sound().device ? *Sound().device : SystemAudioDevice(); }

// Without a settings record the result is 0, which turns both music and effects off.
uint8_t OptionBits() {
  GameSettings* s = Sound().settings ? Sound().settings : GameTableStorage().settings();
  return s ? s->options : 0;
}

}  // namespace

// The player keeps a reference to the device chosen at this moment; changing Sound().device later
// does not affect an existing player.
void CreateSoundPlayer() {
  if (!Sound().player) Sound().player = new CSoundPlayer(Device());
}

void DestroySoundPlayer() {
  delete Sound().player;
  Sound().player = nullptr;
}

CSoundPlayer* SoundPlayer() { return Sound().player; }

void DeliverSoundNotices() {
  if (CSoundPlayer* p = SoundPlayer()) p->DeliverNotices();
}

void OnSoundActivation(bool active) {
  CSoundPlayer* p = SoundPlayer();
  if (!p) return;
  if (active) p->ResumeSoundAfterActivation();
  else p->PauseSoundOnDeactivation();
}

int WaveDevicePresent() { return Device().CanPlay(AudioStreamKind::Wave) ? 0 : -1; }
int MidiDevicePresent() { return Device().CanPlay(AudioStreamKind::Music) ? 0 : -1; }

int PlayBgm(int n) {
  // Stored before the checks, so CurrentBgmTune() reports the request even when there is no player
  // or music is off.
  Sound().currentTune = n;
  CSoundPlayer* p = SoundPlayer();
  if (!p) return 0;
  p->DeliverNotices();
  if ((OptionBits() & kOptionMusic) == 0 || n == 0) return 0;
  // Large enough for any int: 5 characters, up to 11 for the number, 4 for the extension and the
  // terminator make 21.
  char name[32];
  std::snprintf(name, sizeof name, "RQBGM%d.MID", n);
  p->OpenMusic(FindFileNoCase(Shell().dataDirectory + name));
  p->PlayMusic(n != 1, 0);
  return 0;
}

void StopBgm() {
  CSoundPlayer* p = SoundPlayer();
  if (!p) return;
  p->StopMusic();
  p->CloseMusic();
  // Delivered last, when the music id is already 0: a late completion of the closed tune matches
  // nothing and cannot loop it.
  p->DeliverNotices();
}

void RestartBgm(int n) {
  if (n == 0) return;
  StopBgm();
  PlayBgm(n);
}

int GetBgmStatus() {
  CSoundPlayer* p = SoundPlayer();
  if (!p) return 0;
  // Without this, a tune that has just ended would still be reported as playing.
  p->DeliverNotices();
  return p->musicStatus();
}

int CurrentBgmTune() { return Sound().currentTune; }

void PlaySoundEffect(const char* name) {
  CSoundPlayer* p = SoundPlayer();
  if (!p || !name || !*name) return;
  p->DeliverNotices();
  p->PlayWaveFile(FindFileNoCase(Shell().dataDirectory + name + ".WAV"), (OptionBits() & kOptionSoundEffects) != 0);
}

void CloseWave() {
  if (CSoundPlayer* p = SoundPlayer()) p->CloseWave();
}

}  // namespace dz
