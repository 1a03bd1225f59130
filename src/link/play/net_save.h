// The network save: before a two-player game is saved, the saving machine
// tells its partners (kind 6) and gathers what only they hold: each one's
// news and chat block (code 138) and player record (code 139), and on the
// replaying machine the world-running machine's action queue (two kind-24
// frames). The partner answers from its kind-6 handler and then waits,
// taking frames undispatched, until the saver's kind 7 (save done).
//
// Every wait pumps and ends when the link goes down; the gathering also
// ends at a time limit, so that a partner that never answers cannot hold
// the save screen for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "link/play/frame_link.h"
#include "link/play/game_frames.h"
#include "link/session/link_messages.h"

namespace dz::link {

class GameLink;

constexpr int kSaveArmies = 4;
// How long the saver waits for the partners' blocks.
constexpr uint32_t kSaveGatherLimitMs = 30000;
// Byte 29 of a player record: the army's done word, kept over the save.
constexpr size_t kPlayerRecordDoneOffset = 29;

// What a machine contributes to a network save.
struct OwnSaveBlocks {
  int army = 0;  // 1 to 4
  uint8_t news[kNewsAreaBytes] = {};
  uint8_t chat[kChatBufferBytes] = {};
  uint8_t record[kPlayerRecordBytes] = {};
};

enum class GatherResult : uint8_t { Done, LinkDown, TimeLimit };

class NetSave {
 public:
  explicit NetSave(GameLink& link) : link_(link) {}

  // The tables the save writes: 4 x 8192 news blocks, 4 x 512 chat logs
  // (this object's own unless set), and the live player table (4 x 37).
  uint8_t* NewsBlocks() { return news_[0]; }
  uint8_t* ChatLogs() { return chat_[0]; }
  uint8_t* linkTable = nullptr;

  // Fills this machine's blocks (army, news block, chat log, record) as
  // they are now.
  std::function<void(OwnSaveBlocks&)> fillOwn;
  // The action queue's 200 places and 200 flag bytes (the world-running
  // machine's answer; the replaying machine's save takes them).
  uint8_t* queueUnit = nullptr;
  uint8_t* queueFlags = nullptr;
  // Frames taken inside the waits that are not the ones waited for.
  FrameLink::FrameSink sink;

  int NewsReceived() const { return newsReceived_; }
  int RecordsReceived() const { return recordsReceived_; }

  // The action of code 138 and 139 while a save gathers: stored under the
  // sender's army when it is a partner's (the sender's known army, never
  // the own one). False when refused.
  bool TakeNewsBlock(int slot, const LinkMessage& m);
  bool TakePlayerRecord(int slot, const LinkMessage& m);

  // The saver: kind 6 to every open partner (the replaying machine then
  // reads the two kind-24 frames into the action queue), the tables
  // cleared, the partners' blocks gathered and the own ones filled in.
  // replaying: this machine does not run the world.
  GatherResult Gather(FrameLink& frames, bool replaying, uint32_t limitMs = kSaveGatherLimitMs);
  // The saver after the save screen closed: kind 7 to every open partner.
  int SendSaveDone(FrameLink& frames);

  // The partner's answer to kind 6: on the world-running machine the two
  // kind-24 frames; then its news block and player record; then frames
  // are taken undispatched until kind 7 comes. 0, or 1 when the link went
  // down.
  int AnswerSave(FrameLink& frames, bool runsWorld);

 private:
  GameLink& link_;
  uint8_t news_[kSaveArmies][kNewsAreaBytes] = {};
  uint8_t chat_[kSaveArmies][kChatBufferBytes] = {};
  int newsReceived_ = 0;
  int recordsReceived_ = 0;
  bool gathering_ = false;
  int ownArmy_ = 0;
};

// A kind-24 frame of exactly 200 bytes into out; false (out untouched)
// for any other frame.
bool TakeSaveBlock(const GameBuffer& b, uint8_t out[kSaveBlocksLength]);

}  // namespace dz::link
