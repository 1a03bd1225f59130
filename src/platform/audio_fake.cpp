/*
 * Simulates audio streams in memory, without sound: Open stores a record under a rising id, the
 * other calls change it, and Advance moves playing streams toward the shared length. Stopping,
 * restarting, seeking and closing a playing stream, or letting it run out, adds to one queue that
 * TakeNotices empties. Ids start at 1, so 0 can mean failure or no stream.
 */
#include "platform/audio_fake.h"

#include <algorithm>

namespace dz {

bool FakeAudioDevice::CanPlay(AudioStreamKind kind) {
  return kind == AudioStreamKind::Music ? canPlayMusic : canPlayWave;
}

int FakeAudioDevice::Open(AudioStreamKind kind, const std::string& file) {
  if (!CanPlay(kind)) return 0;
  if (!files.empty() && std::find(files.begin(), files.end(), file) == files.end()) return 0;
  int id = nextId_++;
  Stream s;
  s.kind = kind;
  s.file = file;
  streams_[id] = s;
  ++openCount;
  return id;
}

void FakeAudioDevice::Close(int id) {
  auto it = streams_.find(id);
  if (it == streams_.end()) return;
  // Must come before the erase: a stream still playing leaves its aborted notice, and Stop keeps
  // the map entry, so the iterator stays valid.
  Stop(id);
  streams_.erase(it);
  ++closeCount;
}

void FakeAudioDevice::Stop(int id) {
  auto it = streams_.find(id);
  if (it == streams_.end() || !it->second.playing) return;
  it->second.playing = false;
  notices_.push_back({id, false});
}

void FakeAudioDevice::Play(int id, int fromMs) {
  auto it = streams_.find(id);
  if (it == streams_.end()) return;
  if (it->second.playing) notices_.push_back({id, false});  // superseded
  // A negative start keeps the stored position, so a stopped stream resumes there.
  if (fromMs >= 0) it->second.position = std::min(fromMs, lengthMs);
  it->second.playing = true;
  ++it->second.plays;
}

int FakeAudioDevice::Position(int id) {
  auto it = streams_.find(id);
  return it == streams_.end() ? -1 : it->second.position;
}

void FakeAudioDevice::Seek(int id, int ms) {
  auto it = streams_.find(id);
  if (it == streams_.end()) return;
  if (it->second.playing) {
    it->second.playing = false;
    notices_.push_back({id, false});
  }
  it->second.position = std::clamp(ms, 0, lengthMs);
}

std::vector<AudioNotice> FakeAudioDevice::TakeNotices() {
  std::vector<AudioNotice> out;
  out.swap(notices_);
  return out;
}

void FakeAudioDevice::Advance(int ms) {
  for (auto& [id, s] : streams_) {
    if (!s.playing) continue;
    s.position += ms;
    // With lengthMs 10000, a stream at 9900 advanced by 250 ends at 10000, not 10150.
    if (s.position >= lengthMs) {
      s.position = lengthMs;
      s.playing = false;
      notices_.push_back({id, true});
    }
  }
}

const FakeAudioDevice::Stream* FakeAudioDevice::OpenStream(AudioStreamKind kind) const {
  for (const auto& [id, s] : streams_)
    if (s.kind == kind) return &s;
  return nullptr;
}

int FakeAudioDevice::OpenId(AudioStreamKind kind) const {
  for (const auto& [id, s] : streams_)
    if (s.kind == kind) return id;
  return 0;
}

}  // namespace dz
