// The SDL mixer back end: music through its MIDI decoder with a General
// MIDI sound font, waves on mixer channel 0. Completion callbacks run on
// the audio thread (or inside a halt call); they only queue a notice and
// wake the main loop. The output device is paused while nothing plays, so
// the audio thread does not mix silence.
#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/stat.h>

#include "platform/audio.h"
#include "platform/wake.h"

namespace dz {

namespace {

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class SdlAudioDevice;
SdlAudioDevice* g_device = nullptr;

class SdlAudioDevice final : public AudioDevice {
 public:
  // Each stream's share of full scale: 80 of 128 (62.5 %).
  static constexpr int kStreamVolume = MIX_MAX_VOLUME * 5 / 8;
  SdlAudioDevice() {
    g_device = this;
    // SIGINT and SIGTERM stay with the program (its quit request), SDL
    // would otherwise take them for its own event queue.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) return;
    opened_ = true;
    Mix_AllocateChannels(1);
    // Headroom: a tune and an effect at their loudest together stay below
    // full scale (both streams peak at about 0.7 of it).
    Mix_Volume(0, kStreamVolume);
    Mix_VolumeMusic(kStreamVolume);
    Mix_QuerySpec(&freq_, &format_, &channels_);
    frameBytes_ = channels_ * (SDL_AUDIO_BITSIZE(format_) / 8);
    std::string font = FindSoundFont();
    if (!font.empty()) Mix_SetSoundFonts(font.c_str());
    midi_ = !font.empty() && (Mix_Init(MIX_INIT_MID) & MIX_INIT_MID) != 0;
    Mix_HookMusicFinished(&SdlAudioDevice::MusicFinished);
    Mix_ChannelFinished(&SdlAudioDevice::ChannelFinished);
    PauseWhenSilent();
  }
  // The device lives for the whole process; the output is released by the
  // system at exit.

  bool CanPlay(AudioStreamKind kind) override {
    return opened_ && (kind == AudioStreamKind::Wave || midi_);
  }

  int Open(AudioStreamKind kind, const std::string& file) override {
    if (!CanPlay(kind) || !FileExists(file)) return 0;
    Stream s;
    s.kind = kind;
    if (kind == AudioStreamKind::Music) {
      s.music = Mix_LoadMUS(file.c_str());
      if (!s.music) return 0;
      double d = Mix_MusicDuration(s.music);
      s.lengthMs = d > 0 ? static_cast<int>(d * 1000) : -1;
    } else {
      s.chunk = Mix_LoadWAV(file.c_str());
      if (!s.chunk) return 0;
      s.lengthMs = FramesToMs(s.chunk->alen / frameBytes_);
    }
    int id = nextId_++;
    streams_[id] = s;
    return id;
  }

  void Close(int id) override {
    auto it = streams_.find(id);
    if (it == streams_.end()) return;
    Stop(id);
    FreeSubChunk(it->second);
    if (it->second.music) Mix_FreeMusic(it->second.music);
    if (it->second.chunk) Mix_FreeChunk(it->second.chunk);
    streams_.erase(it);
  }

  void Stop(int id) override {
    auto it = streams_.find(id);
    if (it == streams_.end() || !it->second.playing) return;
    Stream& s = it->second;
    s.basePos = CurrentPos(s);
    s.playing = false;
    if (s.kind == AudioStreamKind::Music) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        musicHalt_ = true;
      }
      Mix_HaltMusic();
    } else {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        waveHalt_ = true;
      }
      Mix_HaltChannel(0);
    }
    PauseWhenSilent();
  }

  void Play(int id, int fromMs) override {
    auto it = streams_.find(id);
    if (it == streams_.end()) return;
    Stream& s = it->second;
    if (s.playing) Stop(id);
    int from = fromMs >= 0 ? fromMs : s.basePos;
    if (s.lengthMs >= 0 && from > s.lengthMs) from = s.lengthMs;
    if (from < 0) from = 0;
    Resume();
    if (s.kind == AudioStreamKind::Music) {
      SetPlaying(true, id);
      if (Mix_PlayMusic(s.music, 0) != 0) {
        SetPlaying(true, 0);
        return;
      }
      Mix_VolumeMusic(kStreamVolume);  // some decoders take the volume at the start
      // Where the decoder cannot seek, the tune starts from its beginning.
      if (from > 0 && Mix_SetMusicPosition(from / 1000.0) != 0) from = 0;
    } else {
      FreeSubChunk(s);
      Mix_Chunk* play = s.chunk;
      if (from > 0) {
        Uint32 offset = static_cast<Uint32>(MsToFrames(from)) * frameBytes_;
        if (offset >= s.chunk->alen) offset = s.chunk->alen;
        s.sub = Mix_QuickLoad_RAW(s.chunk->abuf + offset, s.chunk->alen - offset);
        if (!s.sub) return;
        play = s.sub;
      }
      SetPlaying(false, id);
      if (Mix_PlayChannel(0, play, 0) < 0) {
        SetPlaying(false, 0);
        return;
      }
    }
    s.basePos = from;
    s.startTick = SDL_GetTicks();
    s.playing = true;
  }

  int Position(int id) override {
    auto it = streams_.find(id);
    if (it == streams_.end()) return -1;
    Sync(it->first, it->second);
    return CurrentPos(it->second);
  }

  void Seek(int id, int ms) override {
    auto it = streams_.find(id);
    if (it == streams_.end()) return;
    Stop(id);
    Stream& s = it->second;
    s.basePos = ms < 0 ? 0 : (s.lengthMs >= 0 && ms > s.lengthMs ? s.lengthMs : ms);
  }

  std::vector<AudioNotice> TakeNotices() override {
    std::vector<AudioNotice> out;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      out.swap(notices_);
    }
    for (const AudioNotice& n : out) {
      auto it = streams_.find(n.device);
      if (it != streams_.end() && n.successful && it->second.playing) {
        it->second.playing = false;
        it->second.basePos = it->second.lengthMs >= 0 ? it->second.lengthMs : CurrentPos(it->second);
      }
    }
    if (!out.empty()) PauseWhenSilent();
    return out;
  }

 private:
  struct Stream {
    AudioStreamKind kind = AudioStreamKind::Music;
    Mix_Music* music = nullptr;
    Mix_Chunk* chunk = nullptr;
    Mix_Chunk* sub = nullptr;  // the tail of chunk played from a position
    int lengthMs = -1;
    int basePos = 0;
    Uint32 startTick = 0;
    bool playing = false;
  };

  static void MusicFinished() {
    SdlAudioDevice* d = g_device;
    {
      std::lock_guard<std::mutex> lock(d->mutex_);
      if (d->musicId_ != 0) d->notices_.push_back({d->musicId_, !d->musicHalt_});
      d->musicId_ = 0;
      d->musicHalt_ = false;
    }
    WakeMainLoop();  // the player loops its tune from the main thread
  }

  static void ChannelFinished(int channel) {
    SdlAudioDevice* d = g_device;
    if (channel != 0) return;
    {
      std::lock_guard<std::mutex> lock(d->mutex_);
      if (d->waveId_ != 0) d->notices_.push_back({d->waveId_, !d->waveHalt_});
      d->waveId_ = 0;
      d->waveHalt_ = false;
    }
    WakeMainLoop();
  }

  // Main thread only (never from a callback: pausing takes the device lock).
  void PauseWhenSilent() {
    if (!opened_ || paused_ || Mix_PlayingMusic() || Mix_Playing(-1)) return;
    SDL_PauseAudio(1);
    paused_ = true;
  }
  void Resume() {
    if (!opened_ || !paused_) return;
    SDL_PauseAudio(0);
    paused_ = false;
  }

  void SetPlaying(bool music, int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (music) {
      musicId_ = id;
      musicHalt_ = false;
    } else {
      waveId_ = id;
      waveHalt_ = false;
    }
  }

  // A stream whose end has been queued but not yet taken is no longer
  // playing.
  void Sync(int id, Stream& s) {
    if (!s.playing) return;
    std::lock_guard<std::mutex> lock(mutex_);
    int current = s.kind == AudioStreamKind::Music ? musicId_ : waveId_;
    if (current != id && s.lengthMs >= 0) {
      s.playing = false;
      s.basePos = s.lengthMs;
    }
  }

  int CurrentPos(const Stream& s) const {
    if (!s.playing) return s.basePos;
    int64_t pos = s.basePos + static_cast<int64_t>(SDL_GetTicks() - s.startTick);
    if (s.lengthMs >= 0 && pos > s.lengthMs) pos = s.lengthMs;
    return static_cast<int>(pos);
  }

  void FreeSubChunk(Stream& s) {
    if (!s.sub) return;
    Mix_HaltChannel(0);
    Mix_FreeChunk(s.sub);
    s.sub = nullptr;
  }

  int FramesToMs(int64_t frames) const { return freq_ > 0 ? static_cast<int>(frames * 1000 / freq_) : 0; }
  int64_t MsToFrames(int ms) const { return static_cast<int64_t>(ms) * freq_ / 1000; }

  bool opened_ = false;
  bool paused_ = false;  // the output device is paused
  bool midi_ = false;
  int freq_ = 0;
  Uint16 format_ = 0;
  int channels_ = 0;
  int frameBytes_ = 4;
  std::map<int, Stream> streams_;
  int nextId_ = 1;

  std::mutex mutex_;  // guards the fields below (shared with callbacks)
  std::vector<AudioNotice> notices_;
  int musicId_ = 0;
  int waveId_ = 0;
  bool musicHalt_ = false;
  bool waveHalt_ = false;
};

}  // namespace

std::string FindSoundFont() {
  if (const char* env = std::getenv("DZ_SOUNDFONT"); env && FileExists(env)) return env;
  static const char* const kFonts[] = {
      "/usr/share/sounds/sf2/TimGM6mb.sf2",
      "/usr/share/sounds/sf2/default-GM.sf2",
      "/usr/share/sounds/sf2/FluidR3_GM.sf2",
      "/usr/share/soundfonts/default.sf2",
  };
  for (const char* f : kFonts)
    if (FileExists(f)) return f;
  return {};
}

AudioDevice& SystemAudioDevice() {
  static SdlAudioDevice* device = new SdlAudioDevice();
  return *device;
}

}  // namespace dz
