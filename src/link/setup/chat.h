// Chat between the players of a link game: the shared log of the last ten
// messages, the outboxes, the canned messages of USR_CHAT.RQA and the
// set-up transport (code mC, the text and a NUL, answered kC when it
// arrived or eC when it did not, so that the sender sends it again; the
// master passes a guest's message on to the other partners).
//
// The log and its bounded append serve both the preparation screens and
// the play scene; texts are Shift-JIS bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace dz {
class FileSystem;
}

namespace dz::link {

class GameLink;

// ---- the log ----
constexpr int kChatLogLines = 10;
constexpr size_t kChatLineBytes = 50;  // the mark, then 49 text bytes
constexpr size_t kChatLogUsedBytes = kChatLogLines * kChatLineBytes;  // 500 of the 512-byte buffer
constexpr size_t kChatLineTextBytes = kChatLineBytes - 1;              // 49
// The longest text a player types or a canned entry holds.
constexpr size_t kChatTextMax = 48;
constexpr uint8_t kChatOwnMark = '>';
constexpr uint8_t kChatReceivedMark = '<';

// Adds a line at the end of log (500 bytes, the oldest line first): the
// oldest line drops out; the new line gets mark and the text up to its
// first NUL, at most 49 bytes of it, the rest of the line zero. The copy
// never reads past length bytes of text.
void AddChatLine(uint8_t* log, uint8_t mark, const uint8_t* text, size_t length);

// The game's text entry on buffer (max bytes and a terminating zero);
// Esc leaves the buffer as it was.
void RunChatTextEntry(char* buffer, size_t max);

// ---- the outboxes ----
constexpr size_t kChatOutboxBytes = 49;       // the play scene's last message
constexpr size_t kSetupChatOutboxBytes = 52;  // the preparation side's last message

// ---- the set-up wire form ----
// The most stream bytes a message may take (a full receive buffer).
constexpr size_t kSetupChatReceiveBytes = 52;

// What the bytes after mC hold.
struct SetupChatText {
  // The message is there: its NUL came, or the receive buffer is full.
  bool complete = false;
  // The stream bytes that belong to it (the NUL included).
  size_t consumed = 0;
  // The text, at most 48 bytes and never ending in half of a two-byte
  // character, NUL-terminated.
  uint8_t text[kChatTextMax + 1] = {};
  size_t length = 0;
};
// The message at the start of bytes (n of them, as they arrived so far).
SetupChatText ParseSetupChatText(const uint8_t* bytes, size_t n);

// ---- canned messages ----
constexpr int kCannedEntries = 16;
constexpr size_t kCannedEntryBytes = 48;
constexpr size_t kCannedFileBytes = kCannedEntries * kCannedEntryBytes;  // 768
inline constexpr char kCannedChatFile[] = "USR_CHAT.RQA";

enum class CannedRead { kOk, kMissing, kDamaged };
// Reads USR_CHAT.RQA of directory (ending in '/', or empty) into out:
// kOk with exactly 768 bytes read, kMissing when there is no such file,
// kDamaged when it does not open or does not hold exactly 768 bytes (out
// is then all zero).
CannedRead ReadCannedMessages(const std::string& directory, uint8_t out[kCannedFileBytes]);
// Replaces (or creates) the file with the 768 bytes by the atomic replace:
// on failure the old file is untouched. True when written.
bool WriteCannedMessages(const std::string& directory, const uint8_t data[kCannedFileBytes]);
bool WriteCannedMessages(const std::string& directory, const uint8_t data[kCannedFileBytes], FileSystem& fs);

// ---- the set-up transport ----
// How long the receiver waits for the next byte of a text before it gives
// up and asks for it again (the stream is reliable: this only ends an
// exchange whose sender never sends the text).
constexpr uint32_t kSetupChatByteWaitMs = 10000;

// The chat's state of one game and its set-up exchanges on the game's
// link. The log is the shared block's chat buffer unless a test gives
// another.
class SetupChat {
 public:
  explicit SetupChat(GameLink& link) : link_(link) {}

  GameLink& Link() { return link_; }
  // The log the exchanges write (500 bytes); null: the shared block's.
  void SetLog(uint8_t* log) { log_ = log; }
  uint8_t* Log();

  uint8_t* SetupOutbox() { return setupOutbox_; }
  uint8_t* Outbox() { return outbox_; }
  int PendingCount() const { return pending_; }

  // ResetChatOutbox: the set-up outbox and the pending count cleared.
  void ResetChatOutbox();
  // SendChatSetup: mC, then the set-up outbox's text and a NUL in one
  // write, to the current peer; the pending count goes up by one.
  void SendChatSetup();
  // The outbox's text to every open partner (on a guest: the master).
  void BroadcastChatSetup();
  // The text (at most 49 bytes read, cut at its NUL) into the set-up
  // outbox and to every open partner.
  void SendTextToAll(const uint8_t* text, size_t length);
  // kC: the partners have the messages.
  void ChatDelivered() { pending_ = 0; }
  // eC: the last text again, to the current peer.
  void ResendChat() { SendChatSetup(); }
  // ReceiveChatSetup, the action of mC (the current peer is its sender):
  // the text read from the stream, waiting in pump passes that an arrival
  // ends; added to the log, answered kC, passed on by the master to every
  // other open partner, shown. After kSetupChatByteWaitMs without a byte:
  // message 11014 and eC. Holding the abort chord asks for the text again
  // (eC), once. Returns whether a text was taken.
  bool ReceiveChatSetup();

 private:
  void SendCode(int entry);

  GameLink& link_;
  uint8_t* log_ = nullptr;
  uint8_t setupOutbox_[kSetupChatOutboxBytes] = {};
  uint8_t outbox_[kChatOutboxBytes] = {};
  int pending_ = 0;
};


}  // namespace dz::link
