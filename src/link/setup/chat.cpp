/*
 * Keeps the chat log, reads and writes the canned texts, and runs the set-up exchange over the
 * link. A text to send goes through the set-up outbox, from which SendChatSetup writes it to the
 * current peer and raises the pending count. ReceiveChatSetup collects bytes until
 * ParseSetupChatText reports a whole message, then logs it, answers and, on the master, relays it
 * through that same outbox.
 */
#include "link/setup/chat.h"
#include "link/setup/setup_partners.h"

#include <cstring>
#include <vector>

#include "link/session/game_link.h"
#include "link/session/link_bytes.h"
#include "link/setup/setup_codes.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/stage_trace.h"
#include "records/game_settings.h"
#include "records/shared_block.h"
#include "screen/input_wait.h"
#include "screen/message_box.h"
#include "screen/portrait.h"
#include "shell/dialogs.h"
#include "shell/res_strings.h"

namespace dz::link {

namespace {

constexpr int kStrChatArrived = 11013;
constexpr int kStrChatReceiveFailed = 11014;

// The longest prefix of text (length bytes, none of them NUL) within max
// bytes that does not cut a two-byte character.
size_t FitLength(const uint8_t* text, size_t length, size_t max) {
  // Steps over whole characters: with a max of 48, one single-byte character and 24 two-byte ones
  // stop at 47, since 47 + 2 exceeds 48. A lead byte that ends the text without its second half is
  // dropped too.
  size_t i = 0;
  while (i < length) {
    const size_t step = IsSjisLeadByte(text[i]) ? 2 : 1;
    if (i + step > length || i + step > max) break;
    i += step;
  }
  return i;
}

}  // namespace

void AddChatLine(uint8_t* log, uint8_t mark, const uint8_t* text, size_t length) {
  if (!log) return;
  // The ranges overlap, hence memmove: 450 bytes move down by 50 and free the last line at offset
  // 450.
  std::memmove(log, log + kChatLineBytes, kChatLogUsedBytes - kChatLineBytes);
  uint8_t* line = log + kChatLogUsedBytes - kChatLineBytes;
  std::memset(line, 0, kChatLineBytes);
  line[0] = mark;
  size_t n = 0;
  if (text) {
    const size_t max = length < kChatLineTextBytes ? length : kChatLineTextBytes;
    while (n < max && text[n] != 0) ++n;
    std::memcpy(line + 1, text, n);
  }
}

SetupChatText ParseSetupChatText(const uint8_t* bytes, size_t n) {
  SetupChatText out;
  if (!bytes) return out;
  // "abc" and its NUL give end 3 and consumed 4. 52 bytes without a NUL also count as a whole
  // message, cut to 48; a shorter run without one, even an empty one, stays incomplete.
  const size_t scan = n < kSetupChatReceiveBytes ? n : kSetupChatReceiveBytes;
  size_t end = 0;
  while (end < scan && bytes[end] != 0) ++end;
  if (end < scan) {
    out.complete = true;
    out.consumed = end + 1;
  } else if (scan == kSetupChatReceiveBytes) {
    out.complete = true;
    out.consumed = kSetupChatReceiveBytes;
  } else {
    return out;
  }
  out.length = FitLength(bytes, end, kChatTextMax);
  std::memcpy(out.text, bytes, out.length);
  return out;
}

void RunChatTextEntry(char* buffer, size_t max) { RunTextEntryDialog(buffer, static_cast<int>(max)); }

// ---------------------------------------------------------------- canned

CannedRead ReadCannedMessages(const std::string& directory, uint8_t out[kCannedFileBytes]) {
  // Cleared first, so the missing and damaged returns leave zeros; file bytes reach out only after
  // the exact size check.
  std::memset(out, 0, kCannedFileBytes);
  const std::string path = FindFileNoCase(directory.empty() ? std::string(".") : directory, kCannedChatFile);
  if (path.empty()) return CannedRead::kMissing;
  std::vector<uint8_t> bytes;
  bool tooLarge = false;
  if (!ReadWholeFile(path, bytes, kCannedFileBytes, &tooLarge) || bytes.size() != kCannedFileBytes)
    return CannedRead::kDamaged;
  std::memcpy(out, bytes.data(), kCannedFileBytes);
  return CannedRead::kOk;
}

bool WriteCannedMessages(const std::string& directory, const uint8_t data[kCannedFileBytes], FileSystem& fs) {
  return WriteFileAtomically(FindFileNoCase(directory + kCannedChatFile), data, kCannedFileBytes, fs);
}

bool WriteCannedMessages(const std::string& directory, const uint8_t data[kCannedFileBytes]) {
  FileSystem fs;
  return WriteCannedMessages(directory, data, fs);
}

// ---------------------------------------------------------------- partners

// ---------------------------------------------------------------- transport

uint8_t* SetupChat::Log() { return log_ ? log_ : GameTableStorage().entry[kTableChatBuffer]; }

void SetupChat::SendCode(int entry) { SendLinkCode(link_, entry); }

void SetupChat::ResetChatOutbox() {
  std::memset(setupOutbox_, 0, sizeof setupOutbox_);
  pending_ = 0;
}

void SetupChat::SendChatSetup() {
  SendCode(kCodeChat);
  // SendTextToAll may fill 49 bytes; this zero replaces the last one, so the write is at most 49
  // bytes, NUL included.
  setupOutbox_[kChatTextMax] = 0;
  const size_t length = strnlen(reinterpret_cast<const char*>(setupOutbox_), kChatTextMax);
  link_.LinkWrite(setupOutbox_, length + 1);
  // Counted per send: a broadcast to two partners adds two, while one ChatDelivered clears the
  // whole count.
  ++pending_;
  TraceStage("chat-sent");
}

void SetupChat::BroadcastChatSetup() {
  if (LinkMode() == 0) return;
  ForEachOpenPartner(link_, -1, [this] { SendChatSetup(); });
}

void SetupChat::SendTextToAll(const uint8_t* text, size_t length) {
  std::memset(setupOutbox_, 0, sizeof setupOutbox_);
  size_t n = 0;
  const size_t max = length < kChatLineTextBytes ? length : kChatLineTextBytes;
  while (text && n < max && text[n] != 0) ++n;
  if (n) std::memcpy(setupOutbox_, text, n);
  BroadcastChatSetup();
}

bool SetupChat::ReceiveChatSetup() {
  TalkPortraitMenu(7, LoadResString(kStrChatArrived).c_str());
  uint8_t buffer[kSetupChatReceiveBytes] = {};
  size_t got = 0;
  // Shared by the abort chord and the time-out, so one call sends at most one resend request.
  bool askedAgain = false;
  auto askAgain = [&] {
    if (!askedAgain) SendCode(kCodeChatResend);
    askedAgain = true;
  };
  Clock& clock = CurrentClock();
  uint32_t lastByte = clock.TickCount();
  SetupChatText text;
  for (;;) {
    if (IsAbortChordHeld() == 0) askAgain();
    // One byte at a time: what follows the NUL belongs to the next code.
    size_t n = 1;
    // n goes in as the bytes wanted and comes back as the bytes read. The parser completes at 52
    // bytes at the latest, so got cannot run past the buffer.
    link_.LinkRead(buffer + got, n);
    if (n == 1) {
      ++got;
      lastByte = clock.TickCount();
      text = ParseSetupChatText(buffer, got);
      if (text.complete) break;
      continue;
    }
    if (!link_.IsLinkConnected()) {
      ClosePortraitBox();
      return false;
    }
    // Measured from the last byte, not from the start of the message; the unsigned difference
    // stays right when the tick count wraps.
    if (clock.TickCount() - lastByte >= kSetupChatByteWaitMs) {
      TypePortraitTextMenu(0, LoadResString(kStrChatReceiveFailed).c_str());
      askAgain();
      ClosePortraitBox();
      return false;
    }
    link_.WaitPass();
  }
  AddChatLine(Log(), kChatReceivedMark, text.text, text.length);
  TraceStage("chat-received");
  SendCode(kCodeChatTaken);
  if (link_.IsLinkMaster()) {
    const int from = link_.PartnerSlot();
    // The relayed text replaces what the outbox held, so a later ResendChat repeats this one.
    // Relays raise the pending count as well.
    std::memset(setupOutbox_, 0, sizeof setupOutbox_);
    std::memcpy(setupOutbox_, text.text, text.length);
    ForEachOpenPartner(link_, from, [this] { SendChatSetup(); });
  }
  ShowMessageLow(reinterpret_cast<const char*>(text.text), 1, 15);
  ClosePortraitBox();
  return true;
}

}  // namespace dz::link
