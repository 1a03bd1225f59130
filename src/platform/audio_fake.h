// An audio device for tests: streams are remembered with their state, time
// moves only when a test says so, and ends are reported when a test asks.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace dz {

class FakeAudioDevice final : public AudioDevice {
 public:
  struct Stream {
    AudioStreamKind kind = AudioStreamKind::Music;
    std::string file;
    bool playing = false;
    int position = 0;
    int plays = 0;  // Play calls
  };

  bool canPlayMusic = true;
  bool canPlayWave = true;
  // Files that open; empty: every file opens.
  std::vector<std::string> files;
  int lengthMs = 10000;  // every stream's length

  bool CanPlay(AudioStreamKind kind) override;
  int Open(AudioStreamKind kind, const std::string& file) override;
  void Close(int id) override;
  void Stop(int id) override;
  void Play(int id, int fromMs) override;
  int Position(int id) override;
  void Seek(int id, int ms) override;
  std::vector<AudioNotice> TakeNotices() override;

  // Moves time on: playing streams advance, and those reaching their end
  // stop with a successful-end notice.
  void Advance(int ms);
  // The open stream of a kind (null when none).
  const Stream* OpenStream(AudioStreamKind kind) const;
  int OpenId(AudioStreamKind kind) const;
  int openCount = 0;
  int closeCount = 0;

 private:
  std::map<int, Stream> streams_;
  std::vector<AudioNotice> notices_;
  int nextId_ = 1;
};

}  // namespace dz
