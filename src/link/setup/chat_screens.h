// The chat's screens: the log box, typing a message, picking a canned
// message and editing the canned messages. Each is written once for both
// copies of the game's widgets (the play scene's map copy and the
// preparation side's general copy); the side says which boxes, messages
// and sender it uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "link/setup/chat.h"
#include "screen/widget_policy.h"

namespace dz::link {

struct ChatSide {
  const WidgetPolicy* widgets = &kGeneralWidgets;
  // The log the screens show and add to (500 bytes).
  uint8_t* log = nullptr;
  // The data directory holding USR_CHAT.RQA (ending in '/').
  std::string directory;
  // Messages: no canned file when sending; creating it; it cannot be
  // created; it is damaged; it cannot be written.
  int strNoFile = 0, strCreating = 0, strCannotCreate = 0, strDamaged = 0, strWriteFailed = 0;
  // -1 when an earlier message still waits for its answer (nothing is
  // sent or edited then), else 0.
  std::function<int()> pending;
  // Sends the text (at most 49 bytes, cut at its NUL) to the partners.
  std::function<void(const uint8_t* text, size_t length)> send;
  // After a canned message was sent (the play scene's confirmation).
  std::function<void()> sent;
  // After the canned-message list was left (the play scene redraws the map
  // cells under it).
  std::function<void()> afterList;
};

// The box the log is shown in: the screen under it saved, a white frame.
void OpenChatBox();
void CloseChatBox();
// The box with the log's lines: own ones in colour 5, received in 15.
void DrawChatLog(const uint8_t* log);

void EnterChatMessageWith(const ChatSide& side);
void ShowChatLogWith(const ChatSide& side, int halfSeconds);
void SendCannedMessageWith(const ChatSide& side);
void EditCannedMessagesWith(const ChatSide& side);

// The preparation side's forms, on the game's set-up chat.
ChatSide SetupChatSide(SetupChat& chat, const std::string& dataDirectory);
void EnterChatMessageSetup(SetupChat& chat, const std::string& dataDirectory);
void ShowChatLogSetup(SetupChat& chat, int halfSeconds);
void SendCannedMessageSetup(SetupChat& chat, const std::string& dataDirectory);
void EditCannedMessagesSetup(SetupChat& chat, const std::string& dataDirectory);

// The play scene's forms: the map copy of the widgets, the play scene's
// boxes; a text goes into the outbox (49 bytes) and to sendText. Nothing
// is sent while an earlier preparation-side message is unanswered
// (message 10014).
ChatSide GameChatSide(SetupChat& chat, const std::string& dataDirectory,
                      std::function<void(const uint8_t* outbox, size_t length)> sendText);
// 0, or -1 after message 10014 while the undelivered count is not 0.
int ChatStillPending(const SetupChat& chat);

// String ids of the chat's boxes.
constexpr int kStrChatStillPending = 10014;
constexpr int kStrCannedMissing = 10015;
constexpr int kStrCannedSent = 10016;
constexpr int kStrCannedCreating = 10017;
constexpr int kStrCannedCannotCreate = 10018;
constexpr int kStrCannedDamaged = 10012;
constexpr int kStrCannedWriteFailed = 10013;
constexpr int kStrSetupChatArrived = 11013;
constexpr int kStrSetupChatFailed = 11014;
constexpr int kStrSetupCannedMissing = 11015;
constexpr int kStrSetupCannedCreating = 11016;
constexpr int kStrSetupCannedCannotCreate = 11017;
constexpr int kStrSetupCannedDamaged = 11026;
constexpr int kStrSetupCannedWriteFailed = 11027;

}  // namespace dz::link
