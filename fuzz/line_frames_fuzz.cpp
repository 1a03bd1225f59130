// The modem line's frames: any bytes from the partner scan to frames,
// skipped bytes or a wait for more, never reading outside what arrived; a
// link session on a line that delivers the bytes takes every frame through
// its validators (the stream keeps only checked messages) and stays within
// its buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "game/game.h"
#include "link/session/game_link.h"
#include "link/line/line.h"
#include "link/line/line_frame.h"

namespace {

using namespace dz::link;

// A line whose arrivals are the fuzzer's bytes, in chunks.
class BytesLine final : public Line {
 public:
  bool Open() override { return true; }
  void Close() override {}
  bool IsOpen() const override { return true; }
  bool SetSpeed(int) override { return true; }
  bool Write(const uint8_t*, size_t) override { return true; }
  size_t Read(uint8_t* out, size_t max) override {
    const size_t n = std::min({max, in.size(), chunk});
    for (size_t i = 0; i < n; ++i) {
      out[i] = in.front();
      in.pop_front();
    }
    return n;
  }
  size_t Available() override { return in.size(); }
  bool Carrier() override { return carrier; }
  void SetDtr(bool) override {}
  void Poll() override {}
  int WaitFds(int*) const override { return 0; }
  size_t Unsent() const override { return 0; }
  std::deque<uint8_t> in;
  size_t chunk = 1;
  bool carrier = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The scanner alone.
  size_t pos = 1;
  while (pos < size) {
    const LineFrameScan s = ScanLineFrame(data + pos, size - pos);
    if (s.kind == LineFrameScan::kNeedMore) break;
    if (s.consumed == 0 || s.consumed > size - pos) std::abort();
    if (s.kind == LineFrameScan::kFrame) {
      if (s.messageLength == 0 || s.messageLength > kLineFrameMaxMessage ||
          s.messageOffset + s.messageLength > s.consumed)
        std::abort();
      if (MakeLineFrame(data + pos + s.messageOffset, s.messageLength) !=
          std::vector<uint8_t>(data + pos, data + pos + s.consumed))
        std::abort();
    }
    pos += s.consumed;
  }

  // A session on a line that brings the same bytes.
  static dz::Game game;
  BytesLine line;
  line.in.assign(data + 1, data + size);
  line.chunk = 1 + data[0] % 64;
  GameLink link;
  link.AttachLine(&line, (data[0] & 0x80) != 0);
  for (int round = 0; round < 64 && link.IsLinkConnected(); ++round) {
    link.PumpLinkMessages();
    size_t n = 0;
    if (link.LinkAvailable(&n) && n > kMaxStreamData) std::abort();
    uint8_t buf[kMaxStreamData];
    size_t want = sizeof buf;
    link.LinkRead(buf, want);
    if (want > sizeof buf) std::abort();
    if (line.in.empty()) line.carrier = (data[0] & 0x40) != 0;
  }
  return 0;
}
