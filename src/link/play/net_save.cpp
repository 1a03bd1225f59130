#include "link/play/net_save.h"
#include "link/setup/setup_partners.h"

#include <cstring>

#include "link/setup/chat.h"
#include "link/session/game_link.h"
#include "platform/clock.h"

namespace dz::link {

bool TakeSaveBlock(const GameBuffer& b, uint8_t out[kSaveBlocksLength]) {
  if (b.kind != kMsgSaveBlocks || b.length != kSaveBlocksLength) return false;
  std::memcpy(out, b.payload, kSaveBlocksLength);
  return true;
}

bool NetSave::TakeNewsBlock(int slot, const LinkMessage& m) {
  if (!gathering_ || m.bodyLength != kNewsBlockLength - 1) return false;
  const int army = m.army + 1;  // the validator keeps the index to 0..3
  const int known = link_.SlotArmy(slot);
  if (army == ownArmy_ || (known != 0 && known != army)) return false;
  std::memcpy(news_[army - 1], m.body + 1, kNewsAreaBytes);
  std::memcpy(chat_[army - 1], m.body + 1 + kNewsAreaBytes, kChatBufferBytes);
  ++newsReceived_;
  return true;
}

bool NetSave::TakePlayerRecord(int slot, const LinkMessage& m) {
  if (!gathering_ || m.bodyLength != kPlayerRecordBytes) return false;
  const int army = m.army;
  const int known = link_.SlotArmy(slot);
  if (army < 1 || army > kSaveArmies || army == ownArmy_ || (known != 0 && known != army)) return false;
  if (linkTable) std::memcpy(linkTable + (army - 1) * kPlayerRecordBytes, m.body, kPlayerRecordBytes);
  ++recordsReceived_;
  return true;
}

GatherResult NetSave::Gather(FrameLink& frames, bool replaying, uint32_t limitMs) {
  struct Gathering {
    bool& on;
    explicit Gathering(bool& b) : on(b) { on = false; }
    ~Gathering() { on = false; }
  } scope{gathering_};
  newsReceived_ = recordsReceived_ = 0;
  OwnSaveBlocks own;
  if (fillOwn) fillOwn(own);
  ownArmy_ = own.army;

  // The tables are cleared before the partners are asked: their answers
  // may come while the kind-6 frames are still going out.
  std::memset(news_, 0, sizeof news_);
  std::memset(chat_, 0, sizeof chat_);
  uint32_t doneWord = 0;
  if (linkTable && ownArmy_ >= 1 && ownArmy_ <= kSaveArmies) {
    std::memcpy(&doneWord, linkTable + (ownArmy_ - 1) * kPlayerRecordBytes + kPlayerRecordDoneOffset, 4);
  }
  if (linkTable) std::memset(linkTable, 0, kSaveArmies * kPlayerRecordBytes);
  gathering_ = true;

  Clock& clock = CurrentClock();
  // The limit is for the partners' answers: it runs from the last kind 6
  // sent. (Before a replaying machine's kind 6 goes, the frames that come
  // first are handled, and their news may keep it for longer than the
  // limit; a limit run out by then would leave the master answering into
  // the save-done, both sides sending for ever.)
  uint32_t start = clock.TickCount();
  auto overdue = [&] { return clock.TickCount() - start >= limitMs; };
  // Pumps until the current partner's bytes wait: false when the link
  // went down or the time is up.
  auto bytesCome = [&] {
    for (;;) {
      if (!link_.IsLinkConnected() || link_.IsLinkLost()) return false;
      if (frames.FramesWaiting()) return true;
      size_t n = 0;
      if (link_.LinkAvailable(&n) && n > 0) return true;
      if (overdue()) return false;
      link_.WaitPass();
    }
  };
  bool down = false;
  ForEachOpenPartner(link_, -1, [&] {
    if (down) return;
    GameBuffer b;
    MakeSignal(kMsgSaving, b);
    if (frames.SendGameMessage(b, true, sink) < 0) {
      down = true;
      return;
    }
    start = clock.TickCount();
    if (!replaying) return;
    // The world-running machine's action queue, then its flags. Other
    // frames in between go to the sink; a block of the wrong length
    // refuses both and the own queue is kept.
    uint8_t blocks[2][kSaveBlocksLength];
    int taken = 0;
    bool bad = false;
    while (taken < 2) {
      if (!bytesCome()) return;
      GameBuffer got;
      if (frames.ReceiveFrame(got) != 0) {
        down = true;
        return;
      }
      if (got.kind == kMsgSaveBlocks) {
        // Both are read, so that the sender's second frame is answered.
        if (!TakeSaveBlock(got, blocks[taken])) bad = true;
        ++taken;
      } else if (sink) {
        sink(got);
      }
    }
    if (!bad && queueUnit && queueFlags) {
      std::memcpy(queueUnit, blocks[0], kSaveBlocksLength);
      std::memcpy(queueFlags, blocks[1], kSaveBlocksLength);
    }
  });
  if (down) return GatherResult::LinkDown;

  const int others = link_.CountPresentPlayers() - 1;
  auto waitFor = [&](const int& count) {
    while (count < others) {
      if (!link_.IsLinkConnected() || link_.IsLinkLost()) return GatherResult::LinkDown;
      if (overdue()) return GatherResult::TimeLimit;
      link_.WaitPass();
    }
    return GatherResult::Done;
  };
  GatherResult r = waitFor(newsReceived_);
  if (ownArmy_ >= 1 && ownArmy_ <= kSaveArmies) {
    std::memcpy(news_[ownArmy_ - 1], own.news, kNewsAreaBytes);
    std::memcpy(chat_[ownArmy_ - 1], own.chat, kChatBufferBytes);
  }
  if (r == GatherResult::Done) r = waitFor(recordsReceived_);
  if (linkTable && ownArmy_ >= 1 && ownArmy_ <= kSaveArmies) {
    uint8_t* mine = linkTable + (ownArmy_ - 1) * kPlayerRecordBytes;
    std::memcpy(mine, own.record, kPlayerRecordBytes);
    std::memcpy(mine + kPlayerRecordDoneOffset, &doneWord, 4);
  }
  return r;
}

int NetSave::SendSaveDone(FrameLink& frames) {
  int result = 0;
  ForEachOpenPartner(link_, -1, [&] {
    GameBuffer b;
    MakeSignal(kMsgSaveDone, b);
    if (frames.mark) frames.mark(FrameLink::kMarkSending);
    if (frames.SendFrame(b) != 0) result = 1;
    if (frames.mark) frames.mark(FrameLink::kMarkCleared);
  });
  return result;
}

int NetSave::AnswerSave(FrameLink& frames, bool runsWorld) {
  if (runsWorld) {
    uint8_t none[kSaveBlocksLength];
    std::memset(none, 255, sizeof none);
    const uint8_t* q = queueUnit ? queueUnit : none;
    uint8_t zero[kSaveBlocksLength] = {};
    const uint8_t* f = queueFlags ? queueFlags : zero;
    if (frames.SendSaveBlocks(q, f) != 0) return 1;
  }
  OwnSaveBlocks own;
  if (fillOwn) fillOwn(own);
  if (own.army >= 1 && own.army <= kSaveArmies) {
    if (!link_.SendNewsAndGameBlock(static_cast<uint8_t>(own.army - 1), own.news, own.chat)) return 1;
    if (!link_.SendPlayerRecord(own.record)) return 1;
  }
  // The saver's screen is open: frames are taken undispatched until its
  // save-done comes.
  for (;;) {
    GameBuffer b;
    if (frames.ReceiveFrame(b) != 0) return 1;
    if (b.kind == kMsgSaveDone) return 0;
  }
}

}  // namespace dz::link
