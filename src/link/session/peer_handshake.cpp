#include "link/session/peer_handshake.h"

#include <cstring>

#include "link/session/game_link.h"
#include "link/session/link_bytes.h"
#include "platform/clock.h"
#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/message_box.h"
#include "screen/raster.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/wait_scope.h"

namespace dz::link {

const char kTransferCodeTable[kTransferCodeCount][3] = {
    "ln", "kO", "oN", "rE", "qC", "oG", "tD", "vO", "8-", "pS", "0Q", "1Q", "2Q", "ln", "ln", "ln",
};

namespace {

constexpr uint8_t kCodeLead = '0';
constexpr uint8_t kCodeMark = 0xFE;
constexpr uint32_t kCodeWaitMs = 50;
constexpr int kCodeWaitCount = 100;

// The digit steps' progress bar on the page.
constexpr int kBarColumn = 22;
constexpr int kBarRow = 146;
constexpr int kDigitSteps = 9;

void MarkStep(int step) { FillRectCells(kBarColumn + step, kBarRow, 1, 8, 5, kDrawSet); }

void FinishBar() { FillRectCells(kBarColumn, kBarRow, kDigitSteps + 1, 8, 6, kDrawSet); }

int Fail(PeerHandshake& h, int stringId) {
  CloseMultiLineBox();
  FlushKeyQueue();
  h.lastMessage = stringId;
  ShowMessageBox(LoadResString(stringId).c_str());
  return -1;
}

void OwnIdentity(const PeerHandshake& h, uint8_t out[kCorpsIdentitySize]) {
  std::memset(out, 0, kCorpsIdentitySize);
  if (!h.corps) return;
  std::memcpy(out, h.corps->corpsName, 16);
  std::memcpy(out + 16, h.corps->creationStamp, 6);
}

LinkPlayerRecord OwnRecord(const PeerHandshake& h) {
  LinkPlayerRecord r{};
  uint8_t identity[kCorpsIdentitySize];
  OwnIdentity(h, identity);
  std::memcpy(r.corpsName, identity, 16);
  std::memcpy(r.corpsStamp, identity + 16, 6);
  if (h.settings) {
    r.army = h.settings->ownArmy <= 4 ? h.settings->ownArmy : 0;
    r.ally = r.army ? h.settings->alliedArmy : 0;
    r.optionBits = h.settings->options;
    r.combatDisplay = h.settings->displayOptions;
  }
  r.playerId = h.link ? h.link->OwnId() : 0;
  if (h.corps) std::memcpy(r.gameStamp, h.corps->sortieStamp, 4);
  return r;
}

bool Used(const LinkPlayerRecord& r) { return r.corpsName[0] != 0; }

// The digit steps, then the role claims. 0 or the string of the failure.
int DigitStepsAndClaims(PeerHandshake& h, int mode) {
  GameLink& link = *h.link;
  Clock& clock = CurrentClock();
  ShowMultiLineBox(LoadResString(kStrCalling).c_str());
  LinkSendByte(link, '0');
  int step = 0;
  uint32_t stepStart = clock.TickCount();
  while (step < kDigitSteps) {
    int input;
    {
      // A look at the keys only: the wait for the partner's bytes is the
      // timed wait below. Without a scope of its own this pass would sleep
      // as the screen's loop around it allows, with the partner's byte
      // already waiting.
      WaitScope look(clock.PerfCounter());
      input = PollInputKeysFirst();
    }
    if (input == kKeyEsc || input == kPollRightClick) return kStrAborted;
    if ((mode == 3 || mode == 4) && LinkIsDown(link)) return kStrLineCut;
    if (LinkBytesWaiting(link) > 0) {
      const int b = LinkReceiveByte(link);
      if (b == '0' + step) {
        MarkStep(step);
        LinkSendByte(link, static_cast<uint8_t>('0' + step));
        LinkSendByte(link, static_cast<uint8_t>('0' + step + 1));
        ++step;
        stepStart = clock.TickCount();
      }
      continue;
    }
    const uint32_t limit = step == 0 ? kFirstStepLimitMs : kLaterStepLimitMs;
    if (clock.TickCount() - stepStart > limit) return step == 0 ? kStrNoAnswer : kStrNoDialogue;
    WaitForPeerBytes(link, 100);
  }
  FinishBar();

  const int claim = (mode == 1 || mode == 3) ? kCodeClaimPlayer1 : kCodeClaimPlayer2;
  if (!SendTransferCode(link, claim)) return kStrNoDialogue;
  TransferCodeReader reader;
  // The partner's claim follows its digit steps at once; a partner that
  // stays silent for the later steps' limit is not answering.
  const uint32_t claimStart = clock.TickCount();
  int got = kCodeNone;
  for (;;) {
    got = ReceiveTransferCode(link, reader);
    if (got == kCodeClaimPlayer1 || got == kCodeClaimPlayer2) break;
    if (LinkIsDown(link) || clock.TickCount() - claimStart > kLaterStepLimitMs) return kStrNoDialogue;
  }
  if (got == claim) return claim == kCodeClaimPlayer1 ? kStrAlsoPlayer1 : kStrAlsoPlayer2;
  return 0;
}

}  // namespace

uint32_t WaitForPeerBytes(GameLink& link, uint32_t ms) {
  Clock& clock = CurrentClock();
  const uint32_t start = clock.TickCount();
  const int64_t end = clock.PerfCounter() + clock.PerfFrequency() * ms / 1000;
  WaitScope scope(end);
  while (LinkBytesWaiting(link) <= 0 && !LinkIsDown(link) && clock.PerfCounter() < end) PumpMessages(1);
  return clock.TickCount() - start;
}

int TryTransferCode(GameLink& link, TransferCodeReader& reader) {
  while (LinkBytesWaiting(link) > 0) {
    const int b = LinkReceiveByte(link);
    if (b < 0) return kCodeNone;
    reader.window[0] = reader.window[1];
    reader.window[1] = reader.window[2];
    reader.window[2] = static_cast<uint8_t>(b);
    if (reader.window[0] != kCodeMark) continue;
    for (int i = 0; i < kTransferCodeCount; ++i)
      if (reader.window[1] == static_cast<uint8_t>(kTransferCodeTable[i][0]) &&
          reader.window[2] == static_cast<uint8_t>(kTransferCodeTable[i][1]))
        return i;
  }
  return kCodeNone;
}

bool SendTransferCode(GameLink& link, int index) {
  if (index < 0 || index >= kTransferCodeCount) return false;
  const uint8_t bytes[4] = {kCodeLead, kCodeMark, static_cast<uint8_t>(kTransferCodeTable[index][0]),
                            static_cast<uint8_t>(kTransferCodeTable[index][1])};
  // The four bytes in one write: the stream keeps them in order either
  // way, and one message costs the reliable channel one acknowledgement
  // where four cost four (each a resend interval when its datagram is lost).
  for (;;) {
    if (link.LinkWrite(bytes, 4)) return true;
    if (LinkIsDown(link)) return false;
    PumpMessages(1);
  }
}

int ReceiveTransferCode(GameLink& link, TransferCodeReader& reader) {
  int count = 0;
  uint32_t silentMs = 0;
  for (;;) {
    if (LinkBytesWaiting(link) > 0) {
      const int b = LinkReceiveByte(link);
      if (b < 0) return kCodeNone;
      reader.window[0] = reader.window[1];
      reader.window[1] = reader.window[2];
      reader.window[2] = static_cast<uint8_t>(b);
      if (reader.window[0] != kCodeMark) continue;
      for (int i = 0; i < kTransferCodeCount; ++i)
        if (reader.window[1] == static_cast<uint8_t>(kTransferCodeTable[i][0]) &&
            reader.window[2] == static_cast<uint8_t>(kTransferCodeTable[i][1]))
          return i;
      ++count;
      continue;
    }
    if (LinkIsDown(link)) return kCodeNone;
    // A wait taken while the count is above its limit is the last one. The
    // waits of 50 ms count by the time they cover: a wait ends early when
    // bytes arrive.
    const bool last = count > kCodeWaitCount;
    silentMs += WaitForPeerBytes(link, kCodeWaitMs);
    if (last) return kCodeNone;
    while (silentMs >= kCodeWaitMs) {
      silentMs -= kCodeWaitMs;
      ++count;
    }
  }
}

void StorePlayerRecord(PeerHandshake& h, const uint8_t record[sizeof(LinkPlayerRecord)], int slot) {
  if (!h.players) return;
  LinkPlayerRecord in;
  std::memcpy(&in, record, sizeof in);
  if (slot >= 0 && (in.armyDone.get() != 0 || in.army > kLinkPlayerRecords)) {
    if (h.receivedRecords) ++*h.receivedRecords;
    return;
  }
  const int entry = in.army != 0 ? in.army - 1 : slot;
  if (slot >= 0 && entry >= 0 && entry < kLinkPlayerRecords) {
    h.players->player[entry] = in;
    if (h.receivedRecords) ++*h.receivedRecords;
    return;
  }
  for (LinkPlayerRecord& r : h.players->player) {
    if (Used(r)) continue;
    std::memcpy(&r, record, sizeof r);
    if (h.receivedRecords) ++*h.receivedRecords;
    return;
  }
}

int ConnectToPeer(PeerHandshake& h, int mode) {
  if (!h.link || !h.settings || !h.localRecordNumber || !h.setupProgressFlags || !h.players ||
      !h.receivedRecords)
    return -1;
  GameLink& link = *h.link;
  std::memset(h.players, 0, sizeof *h.players);
  *h.receivedRecords = 0;
  h.lastMessage = 0;
  if (h.settings->linkMode != 0 || mode < 1 || mode > 4) {
    AlertPause(0);
    return -1;
  }
  link.ClearFullStateReceived();
  if (h.fullStates) *h.fullStates = 0;
  const int rememberedSlot = link.PartnerSlot();
  struct RestorePeer {
    GameLink& link;
    int slot;
    ~RestorePeer() {
      if (link.IsLinkMaster() && slot > 0) link.SelectLinkPartner(slot);
    }
  } restore{link, rememberedSlot};
  link.SelectFirstOpenPartner();

  if (const int failed = DigitStepsAndClaims(h, mode)) return Fail(h, failed);
  CloseMultiLineBox();
  FlushKeyQueue();

  uint8_t own[kCorpsIdentitySize];
  OwnIdentity(h, own);
  uint8_t peer[kCorpsIdentitySize];
  // The partner's identity is taken only when its check holds.
  if (LinkSendBlock(link, own, kCorpsIdentitySize) != 0) return Fail(h, kStrNoDialogue);
  if (LinkReceiveBlock(link, peer, kCorpsIdentitySize) != 0) return Fail(h, kStrNoDialogue);
  std::memcpy(h.settings->partnerCorpsName, peer, 16);
  std::memcpy(h.settings->partnerCorpsStamp, peer + 16, 6);
  h.settings->linkMode = static_cast<uint8_t>(mode);
  *h.localRecordNumber = static_cast<uint8_t>(mode == 2 || mode == 4 ? 2 : 1);
  if (std::memcmp(own, peer, kCorpsIdentitySize) == 0) {
    h.lastMessage = kStrSameCorps;
    ShowMessageBox(LoadResString(kStrSameCorps).c_str());
  }
  *h.setupProgressFlags = 3;
  h.settings->setupProgress = 3;

  const LinkPlayerRecord mine = OwnRecord(h);
  if (link.IsLinkMaster()) {
    // The partners' records come through the session's pump; a partner
    // that never sends one ends the wait at the limit.
    // The players present are counted at every turn: one that leaves is
    // no longer waited for.
    Clock& clock = CurrentClock();
    const uint32_t start = clock.TickCount();
    {
      WaitScope scope;
      while (*h.receivedRecords < link.CountPresentPlayers() - 1) {
        if (LinkIsDown(link) || clock.TickCount() - start > kPlayerRecordWaitMs) return Fail(h, kStrNoDialogue);
        WaitForPeerBytes(link, kLinkRetryMs * 10);
        link.PumpLinkMessages();
      }
    }
    for (LinkPlayerRecord& r : h.players->player) {
      if (Used(r)) continue;
      r = mine;
      break;
    }
  } else {
    link.SendPlayerRecord(reinterpret_cast<const uint8_t*>(&mine));
  }
  bool same = false;
  for (int i = 0; i < kLinkPlayerRecords; ++i)
    for (int j = i + 1; j < kLinkPlayerRecords; ++j) {
      const LinkPlayerRecord& a = h.players->player[i];
      const LinkPlayerRecord& b = h.players->player[j];
      if (Used(a) && Used(b) && std::memcmp(&a, &b, kCorpsIdentitySize) == 0) same = true;
    }
  if (same) {
    h.lastMessage = kStrSameCorps;
    ShowMessageBox(LoadResString(kStrSameCorps).c_str());
  }
  return 0;
}

}  // namespace dz::link
