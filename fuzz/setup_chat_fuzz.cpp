// The set-up chat receiver's parser: any bytes after mC, taken in one go
// or one at a time as the receiver reads them, give the same message,
// never more than the receive buffer's 52 bytes, a text of at most 48
// bytes that ends in no half of a two-byte character and is NUL-terminated;
// its line in the log stays inside its 50 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "link/setup/chat.h"

namespace {

bool IsLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dz::link;
  const SetupChatText whole = ParseSetupChatText(data, size);
  if (whole.consumed > kSetupChatReceiveBytes || whole.consumed > size) std::abort();
  if (whole.complete != (whole.consumed != 0)) std::abort();
  if (whole.length > kChatTextMax || whole.text[whole.length] != 0) std::abort();
  if (std::memchr(whole.text, 0, whole.length)) std::abort();
  if (whole.length && std::memcmp(whole.text, data, whole.length) != 0) std::abort();
  for (size_t i = 0; i < whole.length; ++i)
    if (IsLead(whole.text[i]) && ++i >= whole.length) std::abort();

  // Byte by byte, as the receiver reads: complete at the same byte.
  SetupChatText step;
  size_t n = 0;
  while (n < size && !step.complete) step = ParseSetupChatText(data, ++n);
  if (step.complete != whole.complete || step.consumed != whole.consumed || step.length != whole.length ||
      std::memcmp(step.text, whole.text, sizeof step.text) != 0)
    std::abort();
  if (whole.complete && n != whole.consumed) std::abort();

  // The log line: guard bytes around the 500 used bytes stay untouched,
  // the new line has its mark and at most 49 text bytes.
  uint8_t log[kChatLogUsedBytes + 32];
  std::memset(log, 0xA5, sizeof log);
  uint8_t* used = log + 16;
  std::memset(used, 0, kChatLogUsedBytes);
  AddChatLine(used, kChatReceivedMark, whole.text, sizeof whole.text);
  AddChatLine(used, kChatOwnMark, data, size);
  for (int i = 0; i < 16; ++i)
    if (log[i] != 0xA5 || log[16 + kChatLogUsedBytes + i] != 0xA5) std::abort();
  const uint8_t* last = used + kChatLogUsedBytes - kChatLineBytes;
  const uint8_t* before = last - kChatLineBytes;
  if (last[0] != kChatOwnMark || before[0] != kChatReceivedMark) std::abort();
  if (std::memcmp(before + 1, whole.text, whole.length) != 0 || before[1 + whole.length] != 0) std::abort();
  return 0;
}
