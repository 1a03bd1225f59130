// The audio output device behind the sound player: one music (MIDI) and
// one wave stream at a time, each opened on a file, played from a
// millisecond position with a completion notice, stopped, sought and
// closed. Notices are collected on whatever thread the back end finishes
// on and handed out by TakeNotices on the caller's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace dz {

enum class AudioStreamKind { Music, Wave };

struct AudioNotice {
  int device = 0;           // the id Open gave
  bool successful = false;  // the stream reached its end (not stopped)
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Whether a stream of this kind can actually be heard.
  virtual bool CanPlay(AudioStreamKind kind) = 0;
  // Opens file as a stream of kind; its id (above 0), or 0 on failure.
  virtual int Open(AudioStreamKind kind, const std::string& file) = 0;
  // Stops and closes; nothing for id 0 or an unknown id.
  virtual void Close(int id) = 0;
  // Stops without a successful-end notice (an aborted notice follows).
  virtual void Stop(int id) = 0;
  // Plays from fromMs (-1: the current position) to the end; a notice
  // follows when it ends or is stopped.
  virtual void Play(int id, int fromMs) = 0;
  // The current position in milliseconds, -1 for a closed id.
  virtual int Position(int id) = 0;
  // Seeks to ms (0: the start).
  virtual void Seek(int id, int ms) = 0;
  virtual std::vector<AudioNotice> TakeNotices() = 0;
};

// The SDL mixer device of this process (opens the audio output on first
// use; never null, but it may be unable to play).
AudioDevice& SystemAudioDevice();
// The General MIDI sound font the music uses: $DZ_SOUNDFONT when it names
// a file, else the first present of the system's known fonts; empty when
// none exists.
std::string FindSoundFont();

}  // namespace dz
