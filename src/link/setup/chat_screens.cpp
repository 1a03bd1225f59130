/*
 * Runs the chat dialogs on a ChatSide, a bundle of widgets, strings and callbacks that
 * GameChatSide and SetupChatSide fill in. The shared routines draw a box, take input, add the text
 * to the side's log and hand it to send; a callback left empty is skipped. Small helpers choose
 * between map and general drawing by widgets->map. Canned messages are read from the file each
 * time a screen needs them, and edits stay in a local copy until the list is left.
 */
#include "link/setup/chat_screens.h"

#include <cstring>

#include "platform/files.h"
#include "screen/input_wait.h"
#include "screen/menu_box.h"
#include "screen/message_box.h"
#include "screen/portrait.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/zones.h"
#include "shell/res_strings.h"
#include "world/mapview.h"

namespace dz::link {

namespace {

constexpr int kBoxColumn = 10, kBoxY = 80, kBoxWidth = 61, kBoxHeight = 300;
constexpr int kMenuColumn = 12, kMenuY = 30, kMenuWidth = 51;

const char* Str(int id) { return LoadResString(id).c_str(); }

void MessageBox(const ChatSide& side, int id) {
  if (side.widgets->map)
    MapShowMessageBox(Str(id));
  else
    ShowMessageBox(Str(id));
}

// A side without a pending callback is never refused. The callback shows its own message, so
// callers just return.
bool Refused(const ChatSide& side) { return side.pending && side.pending() != 0; }

// A canned entry in the menu box's row.
void DrawEntry(int column, int row, const uint8_t* entry) {
  // An entry may fill all 48 bytes with no terminator; the extra zero byte ends the string. Row 0
  // is drawn at 38, row 15 at 338.
  char text[kCannedEntryBytes + 1] = {};
  std::memcpy(text, entry, kCannedEntryBytes);
  DrawTextCentredInWidth(column + 1, 38 + 20 * row, text, static_cast<int>(kCannedEntryBytes), 0, 9, 15);
}

int OpenCannedMenu(const ChatSide& side, const uint8_t* entries) {
  // Callers must hand the column returned here to CloseMenuBox.
  const int column = OpenMenuBoxWith(*side.widgets, kMenuColumn, kMenuY, kMenuWidth, kCannedEntries);
  for (int i = 0; i < kCannedEntries; ++i) DrawEntry(column, i, entries + i * kCannedEntryBytes);
  return column;
}

// The canned file read for a screen: false after the screen's message.
bool ReadCanned(const ChatSide& side, uint8_t* entries) {
  const CannedRead r = ReadCannedMessages(side.directory, entries);
  if (r == CannedRead::kOk) return true;
  MessageBox(side, r == CannedRead::kMissing ? side.strNoFile : side.strDamaged);
  return false;
}

int WaitOnSide(const ChatSide& side, int halfSeconds) {
  return side.widgets->map ? WaitClickOrTimeout(halfSeconds) : WaitClickOrTimeoutPlain(halfSeconds);
}

void TalkOnSide(const ChatSide& side, const char* text) {
  if (side.widgets->map)
    TalkPortraitInGame(0, text);
  else
    TalkPortraitMenu(0, text);
}

void TypeOnSide(const ChatSide& side, const char* text) { TypePortraitTextWith(*side.widgets, 0, text); }

}  // namespace

void OpenChatBox() {
  // 10 and 61 count steps of eight pixels, matching the 80 and 488 of the fill below. CloseChatBox
  // restores this same rectangle, so the two calls belong in pairs.
  SaveScreenRect(kBoxColumn, kBoxY, kBoxWidth, kBoxHeight);
  FillRectPixels(80, 80, 488, 300, 15, kDrawSet);
  FillRectPixels(84, 84, 484, 296, 0, kDrawSet);
}

void CloseChatBox() { RestoreScreenRect(kBoxColumn, kBoxY, kBoxWidth, kBoxHeight); }

void DrawChatLog(const uint8_t* log) {
  OpenChatBox();
  // The box is already open here, so callers close it even when there is no log.
  if (!log) return;
  for (int i = 0; i < kChatLogLines; ++i) {
    const uint8_t* line = log + i * kChatLineBytes;
    // A zero mark is an unused line. New lines enter at the bottom, so the first message in a
    // zeroed log appears in row 9, at 88 + 180 = 268.
    if (line[0] == 0) continue;
    // A line is 50 bytes with no terminator when its text is full.
    char text[kChatLineBytes + 1] = {};
    std::memcpy(text, line, kChatLineBytes);
    DrawTextAt(11, 88 + 20 * i, text, 1, line[0] == kChatOwnMark ? 5 : 15);
  }
}

void EnterChatMessageWith(const ChatSide& side) {
  if (Refused(side)) return;
  DrawChatLog(side.log);
  char buffer[kChatTextMax + 4] = {};
  RunChatTextEntry(buffer, kChatTextMax);
  // The buffer started as zeros and Esc leaves it alone, so this covers both cancelling and typing
  // nothing.
  if (buffer[0] == 0) {
    CloseChatBox();
    return;
  }
  const auto* text = reinterpret_cast<const uint8_t*>(buffer);
  AddChatLine(side.log, kChatOwnMark, text, kChatLineTextBytes);
  // Just one of the two closes runs: the map side restores the screen before the send, the other
  // side after it.
  if (side.widgets->map) CloseChatBox();
  if (side.send) side.send(text, kChatLineTextBytes);
  if (!side.widgets->map) CloseChatBox();
}

void ShowChatLogWith(const ChatSide& side, int halfSeconds) {
  DrawChatLog(side.log);
  WaitOnSide(side, halfSeconds);
  CloseChatBox();
}

void SendCannedMessageWith(const ChatSide& side) {
  if (Refused(side)) return;
  uint8_t entries[kCannedFileBytes];
  if (!ReadCanned(side, entries)) return;
  const int column = OpenCannedMenu(side, entries);
  const int picked = RunMenuSelectionWith(*side.widgets, -1, kCannedEntries);
  // Runs whether or not a message was picked, and before the list box is closed.
  if (side.afterList) side.afterList();
  if (picked >= 0 && picked < kCannedEntries) {
    const uint8_t* entry = entries + picked * kCannedEntryBytes;
    // An entry can fill its 48 bytes without a NUL; this length keeps the copy from running into
    // the next entry.
    AddChatLine(side.log, kChatOwnMark, entry, kCannedEntryBytes);
    if (side.send) side.send(entry, kCannedEntryBytes);
    if (side.sent) side.sent();
  }
  CloseMenuBox(column, kMenuY, kMenuWidth, kCannedEntries);
}

void EditCannedMessagesWith(const ChatSide& side) {
  if (Refused(side)) return;
  uint8_t entries[kCannedFileBytes] = {};
  CannedRead r = ReadCannedMessages(side.directory, entries);
  if (r == CannedRead::kMissing) {
    TalkOnSide(side, Str(side.strCreating));
    WaitOnSide(side, 2);
    std::memset(entries, 0, sizeof entries);
    if (!WriteCannedMessages(side.directory, entries)) {
      TypeOnSide(side, Str(side.strCannotCreate));
      WaitOnSide(side, 10);
      ClosePortraitBox();
      return;
    }
    ClosePortraitBox();
    // Read back so that the new file passes the same size check as an old one; a failure here ends
    // in the damaged message.
    r = ReadCannedMessages(side.directory, entries);
  }
  if (r != CannedRead::kOk) {
    // A damaged file is left as it is: nothing of it is lost.
    MessageBox(side, side.strDamaged);
    return;
  }
  const int column = OpenCannedMenu(side, entries);
  bool changed = false;
  for (;;) {
    const int row = RunMenuSelectionWith(*side.widgets, -1, kCannedEntries);
    if (row < 0 || row >= kCannedEntries) break;
    uint8_t* entry = entries + row * kCannedEntryBytes;
    char buffer[kCannedEntryBytes + 2] = {};
    std::memcpy(buffer, entry, kCannedEntryBytes);
    RunChatTextEntry(buffer, kCannedEntryBytes);
    // Zero padding clears leftovers: cutting six bytes to two leaves 46 zeros. After Esc a
    // zero-padded entry compares equal and is not marked as changed.
    uint8_t edited[kCannedEntryBytes] = {};
    std::memcpy(edited, buffer, strnlen(buffer, kCannedEntryBytes));
    if (std::memcmp(edited, entry, kCannedEntryBytes) == 0) continue;
    std::memcpy(entry, edited, kCannedEntryBytes);
    changed = true;
    // The old text is painted out first, or the ends of a longer one would stay visible.
    if (side.widgets->map)
      MapFillZone(ClickZones().ClickZoneBase + row, 1, kDrawSet);
    else
      FillZone(ClickZones().ClickZoneBase + row, 1, kDrawSet);
    DrawEntry(column, row, entry);
  }
  // One write covers all edits, and leaving the list without a change writes nothing.
  if (changed && !WriteCannedMessages(side.directory, entries)) MessageBox(side, side.strWriteFailed);
  CloseMenuBox(column, kMenuY, kMenuWidth, kCannedEntries);
}

// ---------------------------------------------------------------- play scene

int ChatStillPending(const SetupChat& chat) {
  // ChatDelivered or ResetChatOutbox brings the count to 0; until then the play side refuses
  // typing, sending and editing, but still shows the log.
  if (chat.PendingCount() == 0) return 0;
  MapShowMessageBox(kStrChatStillPending);
  return -1;
}

ChatSide GameChatSide(SetupChat& chat, const std::string& dataDirectory,
                      std::function<void(const uint8_t* outbox, size_t length)> sendText) {
  ChatSide side;
  side.widgets = &kMapWidgets;
  // Taken once: a later SetLog does not reach a side already built. The callbacks hold chat by
  // reference, so it must outlive the side.
  side.log = chat.Log();
  side.directory = dataDirectory;
  side.strNoFile = kStrCannedMissing;
  side.strCreating = kStrCannedCreating;
  side.strCannotCreate = kStrCannedCannotCreate;
  side.strDamaged = kStrCannedDamaged;
  side.strWriteFailed = kStrCannedWriteFailed;
  side.pending = [&chat] { return ChatStillPending(chat); };
  side.send = [&chat, sendText = std::move(sendText)](const uint8_t* text, size_t length) {
    uint8_t* outbox = chat.Outbox();
    std::memset(outbox, 0, kChatOutboxBytes);
    size_t n = 0;
    // A text of 49 bytes fills the outbox with no terminator, so sendText gets the fixed size and
    // must not rely on a NUL.
    const size_t max = length < kChatOutboxBytes ? length : kChatOutboxBytes;
    while (n < max && text[n] != 0) ++n;
    std::memcpy(outbox, text, n);
    if (sendText) sendText(outbox, kChatOutboxBytes);
  };
  side.sent = [] { MapShowAlertBox(LoadResString(kStrCannedSent).c_str()); };
  side.afterList = [] { RedrawMapCellsInGame(); };
  return side;
}

// ---------------------------------------------------------------- set-up side

ChatSide SetupChatSide(SetupChat& chat, const std::string& dataDirectory) {
  ChatSide side;
  side.widgets = &kGeneralWidgets;
  side.log = chat.Log();
  side.directory = dataDirectory;
  side.strNoFile = kStrSetupCannedMissing;
  side.strCreating = kStrSetupCannedCreating;
  side.strCannotCreate = kStrSetupCannedCannotCreate;
  side.strDamaged = kStrSetupCannedDamaged;
  side.strWriteFailed = kStrSetupCannedWriteFailed;
  // The preparation side sends a second message while the first is
  // unanswered.
  side.send = [&chat](const uint8_t* text, size_t length) { chat.SendTextToAll(text, length); };
  return side;
}

void EnterChatMessageSetup(SetupChat& chat, const std::string& dataDirectory) {
  EnterChatMessageWith(SetupChatSide(chat, dataDirectory));
}

// The directory can be empty because showing the log reads no canned file.
void ShowChatLogSetup(SetupChat& chat, int halfSeconds) { ShowChatLogWith(SetupChatSide(chat, {}), halfSeconds); }

void SendCannedMessageSetup(SetupChat& chat, const std::string& dataDirectory) {
  SendCannedMessageWith(SetupChatSide(chat, dataDirectory));
}

void EditCannedMessagesSetup(SetupChat& chat, const std::string& dataDirectory) {
  EditCannedMessagesWith(SetupChatSide(chat, dataDirectory));
}

}  // namespace dz::link
