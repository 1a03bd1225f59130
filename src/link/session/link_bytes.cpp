#include "link/session/link_bytes.h"

#include <cstring>

#include "link/session/game_link.h"
#include "platform/clock.h"
#include "shell/frame.h"

namespace dz::link {

namespace {

// Reads exactly length bytes, waiting in short pump passes that the
// worker's wake-up ends. Ends when the link goes down, or at the wait limit
// (the link is then closed as lost: a partner that is present but sends
// nothing for that long has left the exchange). With box, the partner's
// busy box shows from 5 s on until the bytes are in or the wait ends.
int ReadExact(GameLink& link, uint8_t* out, size_t length, bool box) {
  Clock& clock = CurrentClock();
  const uint32_t start = clock.TickCount();
  struct BusyBox {
    bool shown = false;
    ~BusyBox() {
      if (shown) ShowPlayerBusyWait(false);
    }
  } busy;
  size_t got = 0;
  for (;;) {
    size_t n = length - got;
    link.LinkRead(out + got, n);
    got += n;
    if (got == length) return 0;
    if (!link.IsLinkConnected()) return 1;
    const uint32_t waited = clock.TickCount() - start;
    if (waited >= kByteWaitLimitMs) {
      link.MarkLost();
      return 1;
    }
    if (box && !busy.shown && waited >= kBusyBoxAfterMs) {
      ShowPlayerBusyWait(true);
      busy.shown = true;
    }
    link.WaitPass();
  }
}

}  // namespace

uint16_t BlockCheck(const uint8_t* bytes, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += bytes[i];
  return static_cast<uint16_t>(sum);
}

int LinkPutByte(GameLink& link, uint8_t byte) { return link.LinkWrite(&byte, 1) ? 0 : 1; }

int16_t LinkSendByte(GameLink& link, uint8_t byte) { return static_cast<int16_t>(LinkPutByte(link, byte)); }

// LinkWrite itself retries while the service's queue refuses; it gives up
// only once the link is down.
int LinkSendFill(GameLink& link, uint8_t value, size_t count) {
  uint8_t bytes[kMaxFill];
  if (count > kMaxFill) return 1;
  std::memset(bytes, value, count);
  return link.LinkWrite(bytes, count) ? 0 : 1;
}

int LinkSendBlock(GameLink& link, const uint8_t* bytes, size_t length) {
  uint8_t block[kMaxBlock + 2];
  if (length > kMaxBlock) return 1;
  std::memcpy(block, bytes, length);
  const uint16_t check = BlockCheck(bytes, length);
  block[length] = static_cast<uint8_t>(check);
  block[length + 1] = static_cast<uint8_t>(check >> 8);
  return link.LinkWrite(block, length + 2) ? 0 : 1;
}

int LinkGetByteWait(GameLink& link, uint8_t& byte) { return ReadExact(link, &byte, 1, true); }

int LinkReceiveByte(GameLink& link) {
  uint8_t b = 0;
  return LinkGetByteWait(link, b) == 0 ? b : -1;
}

int LinkGetU16(GameLink& link, uint16_t& value) {
  uint8_t b[2];
  if (ReadExact(link, b, 2, false)) return 1;
  value = static_cast<uint16_t>(b[0] | b[1] << 8);
  return 0;
}

int LinkReceiveBlock(GameLink& link, uint8_t* buffer, size_t length) {
  if (ReadExact(link, buffer, length, false)) return 1;
  uint16_t check = 0;
  if (LinkGetU16(link, check)) return 1;
  return check == BlockCheck(buffer, length) ? 0 : 3;
}

int LinkQueryAvailable(GameLink& link, size_t& count) {
  count = 0;
  if (!link.HasTransport() || !link.IsLinkConnected()) return 1;
  link.LinkAvailable(&count);
  return 0;
}

int LinkBytesWaiting(GameLink& link) {
  size_t n = 0;
  return LinkQueryAvailable(link, n) ? -1 : static_cast<int>(n);
}

bool LinkIsDown(GameLink& link) { return !link.IsLinkConnected(); }

}  // namespace dz::link
