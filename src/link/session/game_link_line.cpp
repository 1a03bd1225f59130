// The modem line as the link session's transport: the messages the play
// service would carry travel in frames on the line's byte stream. Only the
// two ends exist: the caller (player id 1, master) and the answerer (id 2).
#include <algorithm>
#include <cstring>

#include "link/session/game_link.h"
#include "link/line/line.h"
#include "link/line/line_frame.h"
#include "link/session/link_messages.h"
#include "link/service/net_play.h"
#include "platform/clock.h"

namespace dz::link {

// A frame carries every message the session sends or accepts, and nothing
// longer.
static_assert(kLineFrameMaxMessage == kLongestLinkMessage);

namespace {
// Line bytes kept unread before the line is read no further (back-pressure
// when the game does not take its messages).
constexpr size_t kLineInLimit = 4 * (kLineFrameHeader + kLineFrameMaxMessage + kLineFrameTrailer);
// How long stream bytes that came before a hang-up wait to be read before
// the partner is reported gone all the same.
constexpr uint32_t kLineDrainMs = 3000;
// A frame of its own that only says the sender is there: sent when nothing
// else went out for a while; a partner silent for the limit is gone even
// while its modem (or the TCP connection) keeps the carrier.
constexpr uint8_t kLineKeepAlive = 0;
constexpr uint32_t kLineKeepAliveMs = 2000;
constexpr uint32_t kLineSilenceMs = 30000;
// How often the pump looks at a watched line that has nothing else due
// (the carrier of a serial line is no descriptor event).
constexpr int kLineLookMs = 250;
}  // namespace

void GameLink::AttachLine(Line* line, bool caller, const std::vector<uint8_t>& pending) {
  if (HasTransport()) CloseLink();
  ResetForStart();
  if (!line) return;
  line_ = line;
  lineDown_ = false;
  lineHeardAt_ = lineSentAt_ = CurrentClock().TickCount();
  const uint8_t own = caller ? 1 : 2;
  const uint8_t peer = caller ? 2 : 1;
  ids_[0] = own;
  ids_[1] = peer;
  count_ = 2;
  master_ = caller;
  masterId_ = 1;
  partnerId_ = caller ? peer : 0;
  MarkConnected();
  lineIn_ = pending;
}

// A watched line wakes the pump itself when bytes come (Line::ArmWatch);
// one that is not, or that holds bytes still to go out or to be taken, is
// looked at again soon.
int GameLink::LineMsUntilDue(uint32_t now) const {
  if (!line_->Watched() || line_->Unsent() > 0 || !lineIn_.empty() || lineDown_) return kLinkRetryMs;
  line_->ArmWatch();
  const uint32_t sinceSent = now - lineSentAt_;
  const int keepAlive = sinceSent >= kLineKeepAliveMs ? 0 : static_cast<int>(kLineKeepAliveMs - sinceSent);
  return std::min(keepAlive, kLineLookMs);
}

// The partner counts as present while bytes it sent before hanging up are
// still to be taken: the pump reports it gone once they are.
bool GameLink::LinePeerPresent() {
  return line_ && (line_->Carrier() || !lineIn_.empty() || line_->Available() > 0);
}

uint32_t GameLink::LineSend(const uint8_t* message, size_t length) {
  if (!line_->Carrier()) return kNoPlayer;
  const std::vector<uint8_t> frame = MakeLineFrame(message, length);
  if (frame.empty()) return kFail;
  // A full line waits as a full send queue of the play service does.
  if (line_->Unsent() + frame.size() > kLineOutLimit) {
    line_->Poll();
    return kFail;
  }
  if (!line_->Write(frame.data(), frame.size())) return kFail;
  lineSentAt_ = CurrentClock().TickCount();
  return kOk;
}

void GameLink::KeepLineAlive(uint32_t now) {
  if (now - lineSentAt_ < kLineKeepAliveMs || !line_->Carrier()) return;
  const std::vector<uint8_t> frame = MakeLineFrame(&kLineKeepAlive, 1);
  if (line_->Unsent() + frame.size() <= kLineOutLimit && line_->Write(frame.data(), frame.size())) lineSentAt_ = now;
}

uint32_t GameLink::LineReceive(uint8_t& from, uint8_t& to, bool peek, uint8_t* buffer, size_t& length) {
  const size_t room = length;
  length = 0;
  const uint32_t now = CurrentClock().TickCount();
  KeepLineAlive(now);
  for (;;) {
    const LineFrameScan scan = ScanLineFrame(lineIn_.data(), lineIn_.size());
    if (scan.kind == LineFrameScan::kSkip) {
      lineIn_.erase(lineIn_.begin(), lineIn_.begin() + static_cast<std::ptrdiff_t>(scan.consumed));
      continue;
    }
    if (scan.kind == LineFrameScan::kFrame) {
      lineHeardAt_ = now;
      // Only the line itself tells that the partner is gone; keep-alives
      // carry nothing.
      const uint8_t first = lineIn_[scan.messageOffset];
      const bool peerGone = scan.messageLength == 1 && first == kCodePeerGone;
      const bool keepAlive = scan.messageLength == 1 && first == kLineKeepAlive;
      if (scan.messageLength > room || peerGone || keepAlive) {
        lineIn_.erase(lineIn_.begin(), lineIn_.begin() + static_cast<std::ptrdiff_t>(scan.consumed));
        continue;
      }
      std::memcpy(buffer, lineIn_.data() + scan.messageOffset, scan.messageLength);
      length = scan.messageLength;
      from = ids_[1];
      to = ids_[0];
      if (!peek) lineIn_.erase(lineIn_.begin(), lineIn_.begin() + static_cast<std::ptrdiff_t>(scan.consumed));
      return kOk;
    }
    if (lineIn_.size() >= kLineInLimit) break;
    uint8_t chunk[4096];
    const size_t n = line_->Read(chunk, std::min(sizeof chunk, kLineInLimit - lineIn_.size()));
    if (n == 0) break;
    lineIn_.insert(lineIn_.end(), chunk, chunk + n);
  }
  // The carrier is gone once everything that came before it is taken (the
  // stream the game reads too, for a while): the partner hung up or
  // vanished, as the service's "connection lost" says.
  if (line_->Carrier() && now - lineHeardAt_ <= kLineSilenceMs) {
    lineDown_ = false;
    return kNothingReceived;
  }
  if (!lineDown_) {
    lineDown_ = true;
    lineDownAt_ = now;
  }
  const Slot& peer = slots_[1];
  const bool streamTaken = peer.waiting == 0 && peer.queue.empty();
  if (room > 0 && (streamTaken || now - lineDownAt_ > kLineDrainMs)) {
    from = to = 0;
    buffer[0] = kCodePeerGone;
    length = 1;
    return kOk;
  }
  return kNothingReceived;
}

}  // namespace dz::link
