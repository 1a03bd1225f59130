#include "link/setup/setup_codes.h"

#include "link/session/game_link.h"
#include "link/session/link_bytes.h"
#include "records/game_settings.h"
#include "screens/setup_steps.h"
#include "screen/input_wait.h"
#include "screen/message_box.h"
#include "screen/portrait.h"
#include "shell/res_strings.h"
#include "world/mapview.h"

namespace dz::link {

const char LinkCodeTable[kLinkCodeCount][2] = {
    {'m', 'C'}, {'k', 'C'}, {'e', 'C'}, {'p', 'M'}, {'s', 'M'}, {'e', 'M'}, {'p', 'U'}, {'k', 'U'},
    {'e', 'U'}, {'m', 'D'}, {'s', 'P'}, {'o', 'P'}, {'p', 'T'}, {'k', 'T'}, {'e', 'T'}, {'e', 'G'},
    {'s', 'G'}, {'s', 'N'}, {'c', 'R'}, {'k', 'R'}, {'l', 'N'}, {'l', 'N'}, {'l', 'N'}, {'l', 'N'},
};

namespace {

constexpr uint8_t kCodeLead = 0xFE;
constexpr int kStrUnitRecordError = 11019;
constexpr int kStrSessionEnded = 11020, kStrEnding = 11022;
// The end notice's wait for a click, in half seconds.
constexpr int kEndNoticeWait = 10;
// A ping is answered only while fewer bytes than this wait on the stream.
constexpr int kPingAnswerBacklog = 5;

void Run(const SetupCodeHook& hook, GameLink& link, int slot) {
  if (hook) hook(link, slot);
}

void Lamp(const SetupCodeActions& a, int active) {
  if (a.drawLamp) a.drawLamp(active);
}

}  // namespace

int SendLinkCode(GameLink& link, int entry) {
  if (LinkMode() == 0 || entry < 0 || entry >= kLinkCodeCount) return 0;
  // Each byte write retries while the service's queue refuses, so a write
  // that fails means the link went down: the shell's check takes it from
  // there.
  const uint8_t bytes[4] = {'0', kCodeLead, static_cast<uint8_t>(LinkCodeTable[entry][0]),
                            static_cast<uint8_t>(LinkCodeTable[entry][1])};
  for (uint8_t b : bytes)
    if (LinkSendByte(link, b)) return 1;
  return 0;
}

void BroadcastLinkCode(GameLink& link, int entry) {
  if (LinkMode() == 0) return;
  KeepPartnerSlot keep(link);
  if (!link.SelectFirstOpenPartner()) return;
  do {
    SendLinkCode(link, entry);
  } while (link.SelectNextOpenPartner());
}

void BroadcastStage(GameLink& link, uint8_t stage) {
  if (LinkMode() == 0 || !link.IsLinkConnected()) return;
  KeepPartnerSlot keep(link);
  if (!link.SelectFirstOpenPartner()) return;
  do {
    if (SendLinkCode(link, kCodeStage) == 0) LinkPutByte(link, stage);
  } while (link.SelectNextOpenPartner());
}

KeepPartnerSlot::KeepPartnerSlot(GameLink& link) : link_(link), slot_(link.PartnerSlot()) {}

KeepPartnerSlot::~KeepPartnerSlot() { link_.SelectLinkPartner(slot_); }

bool ScanCodeBytes(CodeByteSource& source, SetupLinkCodes& codes) {
  while (source.Waiting() > 0) {
    const int byte = source.ReadByte();
    // Nothing came although bytes were reported: the link went down
    // meanwhile (reading again would spin without end).
    if (byte < 0) return false;
    codes.window[0] = codes.window[1];
    codes.window[1] = codes.window[2];
    codes.window[2] = static_cast<uint8_t>(byte);
    if (codes.window[0] != kCodeLead) continue;
    for (int i = 0; i < kLinkCodeCount; ++i) {
      if (codes.window[1] == static_cast<uint8_t>(LinkCodeTable[i][0]) &&
          codes.window[2] == static_cast<uint8_t>(LinkCodeTable[i][1])) {
        codes.pending = PendingOf(i);
        return true;
      }
    }
  }
  return false;
}

namespace {

class StreamSource final : public CodeByteSource {
 public:
  explicit StreamSource(GameLink& link) : link_(link) {}
  int Waiting() override { return LinkBytesWaiting(link_); }
  int ReadByte() override {
    if (!link_.IsLinkConnected()) return -1;
    uint8_t b = 0;
    size_t n = 1;
    link_.LinkRead(&b, n);
    return n == 1 ? b : -1;
  }

 private:
  GameLink& link_;
};

}  // namespace

void ScanLinkCode(GameLink& link, SetupLinkCodes& codes) {
  if (codes.pending || LinkMode() == 0) return;
  StreamSource source(link);
  ScanCodeBytes(source, codes);
}

void PollLinkCodes(GameLink& link, SetupLinkCodes& codes) {
  if (codes.pending || LinkMode() == 0 || !link.IsLinkConnected()) return;
  KeepPartnerSlot keep(link);
  if (!link.SelectFirstOpenPartner()) {
    // No partner left to scan: one that left (its leaving notice, or the
    // service dropped it) is a lost link, which the pump's check reports.
    link.CheckPartnerPresent();
    return;
  }
  do {
    codes.origin = link.PartnerSlot();
    ScanLinkCode(link, codes);
  } while (!codes.pending && link.SelectNextOpenPartner());
}

bool DeferredWhileBusy(uint16_t pending) {
  return pending == PendingOf(kCodeChat) || pending == PendingOf(kCodeMap) ||
         pending == PendingOf(kCodeEndNotice) || pending == PendingOf(kCodeStage);
}

void HandleLinkCode(GameLink& link, SetupLinkCodes& codes, int busy) {
  const uint16_t code = codes.pending;
  if (!code) return;
  if (busy > 0 && DeferredWhileBusy(code)) {
    // The image waits for the main loop; its heartbeat stops already.
    if (code == PendingOf(kCodeMap)) link.ClearHeartbeat();
    return;
  }
  const SetupCodeActions& a = codes.actions;
  Lamp(a, 1);
  struct LampOff {
    const SetupCodeActions& a;
    ~LampOff() { Lamp(a, 0); }
  } lampOff{a};
  KeepPartnerSlot keep(link);
  const int slot = codes.origin;
  link.SelectLinkPartner(slot);
  // The code is taken before its action runs, so that an action that waits
  // (and serves further codes meanwhile) finds none pending.
  codes.pending = 0;
  switch (code - 1) {
    case kCodeChat: Run(a.receiveChat, link, slot); break;
    case kCodeChatTaken: Run(a.chatDelivered, link, slot); break;
    case kCodeChatResend: Run(a.resendChat, link, slot); break;
    case kCodeMap:
      link.ClearHeartbeat();
      if (a.receiveMap && a.receiveMap(link, slot) && a.mapTaken) a.mapTaken();
      break;
    case kCodeSetupRecord: Run(a.receiveSetupRecord, link, slot); break;
    case kCodeSetupResend: Run(a.sendRequestedSetupRecord, link, slot); break;
    case kCodeUnitRecord:
      if (a.receiveUnitRecord && !a.receiveUnitRecord(link, slot)) {
        ShowMessageBox(LoadResString(kStrUnitRecordError).c_str());
        SendLinkCode(link, kCodeUnitResend);
      }
      break;
    case kCodeUnitTaken: Run(a.unitRecordTaken, link, slot); break;
    case kCodeUnitResend: Run(a.resendUnitRecord, link, slot); break;
    case kCodeCamp:
      Run(a.receiveCampMessage, link, slot);
      if (link.IsLinkMaster()) link.AddHeartbeatSlot();
      break;
    case kCodeWaiting: TheMapView().PlayFlags() |= kPlayHeld; break;
    case kCodeWaitOver: TheMapView().PlayFlags() &= static_cast<uint8_t>(~kPlayHeld); break;
    case kCodeEndNotice:
      // The partner ended the session: the commander says so and the
      // preparation scene ends the program, as its own quit does.
      TalkPortraitMenu(0, LoadResString(kStrSessionEnded).c_str());
      TypePortraitTextMenu(0, LoadResString(kStrEnding).c_str());
      WaitClickOrTimeoutPlain(kEndNoticeWait);
      ClosePortraitBox();
      throw LeaveSetupScene(0);
    case kCodeStage: {
      // The byte that follows belongs to the code; a lost link gives none.
      uint8_t stage = 0;
      if (LinkGetByteWait(link, stage) == 0 && a.stage) a.stage(link, slot, stage);
      break;
    }
    case kCodePing: {
      ++codes.pings;
      const int waiting = LinkBytesWaiting(link);
      if (waiting >= 0 && waiting < kPingAnswerBacklog) SendLinkCode(link, kCodePingAnswer);
      break;
    }
    case kCodePingAnswer: codes.pings = 0; break;
    // The codes without an action.
    default: break;
  }
}

}  // namespace dz::link
