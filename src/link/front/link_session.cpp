#include "link/front/link_session.h"

#include "link/setup/camp_messages.h"
#include "link/session/game_link.h"
#include "link/service/net_play.h"
#include "link/setup/image_transfer.h"
#include "link/play/game_play.h"
#include "platform/clock.h"
#include "records/game_settings.h"
#include "screen/input_wait.h"
#include "screens/setup_steps.h"

namespace dz::link {

bool GameLinkSession::IsLost() { return link_.IsLinkLost(); }

void GameLinkSession::ClearLost() { link_.ClearLinkLost(); }

void GameLinkSession::Close() { link_.CloseLink(); }

// A network session closes in full: every local player leaves, which tells
// each partner at once (it need not wait for the silence limit), and the
// leaving notices get a bounded time to go out and be acknowledged before
// a host's session-closed datagrams. A modem line closes as on any close.
void GameLinkSession::CloseAtExit() {
  if (NetPlay* play = link_.Service(); play && !link_.AttachedLine()) play->CloseSession();
  link_.CloseLink();
}

void GameLinkSession::SendBusy(bool busy) { link_.SendBusyState(busy ? 1 : 0); }

int GameLinkSession::CurrentPartnerSlot() { return link_.IsLinkConnected() ? link_.PartnerSlot() : 0; }

void GameLinkSession::SelectPartnerSlot(int slot) {
  if (link_.IsLinkConnected()) link_.SelectLinkPartner(slot);
}

bool GameLinkSession::IsLinkGame() { return LinkMode() != 0; }

bool GameLinkSession::IsConnected() { return link_.IsLinkConnected(); }

bool GameLinkSession::IsMaster() { return link_.IsLinkMaster(); }

bool GameLinkSession::PartnerSide() { return link_.IsLinkConnected() && !link_.IsLinkMaster(); }

int GameLinkSession::CountPresentPlayers() {
  return link_.IsLinkConnected() ? link_.CountPresentPlayers() : 0;
}

// The game files' side keeps the number; a standard game is always record 1.
int GameLinkSession::LocalRecordNumber() {
  if (!IsLinkGame() || !localRecord_) return 1;
  return localRecord_() == 2 ? 2 : 1;
}

void GameLinkSession::SendGameSpeed(int speed) { link_.SendGameSpeed(speed); }

bool GameLinkSession::PumpLink() {
  if (!link_.HasTransport()) return false;
  bool acted = link_.PumpLinkMessages();
  // A partner that announced its leaving (or that the service dropped)
  // sends nothing more, so no read ever finds it gone: the pump looks on
  // every pass, and its check then reports the lost link wherever the
  // game waits. A modem line reports its carrier itself.
  if (IsLinkGame() && link_.IsLinkConnected() && link_.Service() && !link_.AttachedLine() &&
      link_.PartnerSlot() > 0)
    link_.CheckPartnerPresent();
  // The replaying machine answers the partner's frames as they come.
  if (play_ && play_->ServeArrivedFrames() > 0) acted = true;
  return acted;
}

int GameLinkSession::MsUntilLinkDue() { return link_.MsUntilDue(CurrentClock().TickCount()); }

// ---- set-up records
void GameLinkSession::SendSetupRecord(int kind) {
  if (image_ && link_.IsLinkConnected()) ::dz::link::SendSetupRecord(*image_, kind);
}

void GameLinkSession::SendPlayerRecord() {
  if (!image_ || !image_->files || !link_.IsLinkConnected()) return;
  const LinkPlayerRecord r = OwnLinkPlayerRecord(*image_->files, link_.OwnId());
  link_.SendPlayerRecord(reinterpret_cast<const uint8_t*>(&r));
}

void GameLinkSession::AddHeartbeatSlot() {
  if (link_.IsLinkConnected() && link_.IsLinkMaster()) link_.AddHeartbeatSlot();
}

// ---- set-up link codes

bool GameLinkSession::LinkCodePending() { return codes_.pending != 0; }

void GameLinkSession::HandleLinkCode(int busy) { link::HandleLinkCode(link_, codes_, busy); }

void GameLinkSession::PollLinkCodes() { link::PollLinkCodes(link_, codes_); }

void GameLinkSession::BroadcastSetupPing() {
  codes_.pings = 0;
  BroadcastLinkCode(link_, kCodePing);
}

bool GameLinkSession::SetupInputHeld() {
  if (codes_.pings != 0) return true;
  return codes_.actions.unitTransferPending && codes_.actions.unitTransferPending();
}

void GameLinkSession::SendSetupRestart() {
  BroadcastStage(link_, kStageRestart);
}

// ---- country claims, alliances and set-up unit records

SetupContext* GameLinkSession::SetupTables() {
  SetupContext* c = setup_ ? setup_() : nullptr;
  return c && c->world && c->files ? c : nullptr;
}

void GameLinkSession::BroadcastCampMessage(int kind, int armyIndex, int value) {
  if (!IsLinkGame() || !link_.IsLinkConnected()) return;
  link::BroadcastCampMessage(link_, {static_cast<uint8_t>(kind), static_cast<uint8_t>(armyIndex),
                                     static_cast<uint8_t>(value)});
}

void GameLinkSession::BroadcastSetupUnitRecord(int unit, int kind) {
  SetupContext* c = SetupTables();
  if (!IsLinkGame() || !link_.IsLinkConnected() || !c || unit < 0 || unit >= kUnitCount) return;
  KeepPartnerSlot keep(link_);
  const UnitRecord& r = c->world->unit(unit);
  for (int ok = link_.SelectFirstOpenPartner(); ok > 0; ok = link_.IsLinkMaster() ? link_.SelectNextOpenPartner() : 0)
    SendSetupUnitRecord(link_, unitTransfer_, r, unit, kind);
}

void GameLinkSession::WaitUnitTransfer() {
  if (!IsLinkGame()) return;
  Clock& clock = CurrentClock();
  // The wait ends with the answer, the abort chord, a link gone down or
  // the transfer's time limit.
  while (unitTransfer_.PendingAt(clock.TickCount())) {
    if (IsAbortChordHeld() == 0 || !link_.IsLinkConnected()) return;
    if (!LinkCodePending()) PollLinkCodes();
    if (LinkCodePending()) {
      HandleLinkCode(1);
      // A code only the preparation screen's main loop may act on: the
      // main loop takes it (and the answer after it) later.
      if (LinkCodePending()) return;
      continue;
    }
    link_.WaitPass();
  }
}

void GameLinkSession::SendArmyUnits(int army) {
  SetupContext* c = SetupTables();
  if (!IsLinkGame() || !link_.IsLinkConnected() || !c || army < 1 || army > kArmyCount) return;
  link_.SendArmyUnits(static_cast<uint8_t>(army),
                      reinterpret_cast<const uint8_t*>(&c->world->unit(ArmyFirstUnit(army))));
}

void GameLinkSession::SendCorpsIdentity(const unsigned char* identity) {
  if (link_.IsLinkConnected()) link_.SendCorpsIdentity(identity);
}

void GameLinkSession::InstallCampUnitActions(SetupCodeActions& a) {
  a.receiveUnitRecord = [this](GameLink& l, int) {
    SetupContext* c = SetupTables();
    return c && ReceiveSetupUnitRecord(l, unitTransfer_, *c) >= 0;
  };
  a.unitRecordTaken = [this](GameLink&, int) { unitTransfer_.Clear(); };
  a.resendUnitRecord = [this](GameLink& l, int) {
    if (SetupContext* c = SetupTables()) ResendSetupUnitRecord(l, unitTransfer_, c->world->units);
  };
  a.receiveCampMessage = [this](GameLink& l, int) {
    if (SetupContext* c = SetupTables()) ReceiveCampMessage(l, *c);
  };
  a.unitTransferPending = [this] { return unitTransfer_.PendingAt(CurrentClock().TickCount()); };
}

void GameLinkSession::SendSetupStart() {
  if (!link_.IsLinkConnected()) return;
  BroadcastStage(link_, kStageStart);
  link_.SendReady();
}

bool GameLinkSession::AllPlayersReady() { return link_.AllPlayersReady(); }

void GameLinkSession::SendHeartbeats() { link_.SendHeartbeats(); }

void GameLinkSession::SendSetupReset() { BroadcastStage(link_, kStageReset); }

// In-game frames.
void GameLinkSession::TakeGameFrames() {
  if (play_ && play_->Active() && !play_->RunsWorld()) play_->TakeGameFrames();
}

bool GameLinkSession::GameFramesWaiting() { return play_ && play_->FramesWaiting(); }

void GameLinkSession::SendTurnSignal() {
  if (play_ && play_->RunsWorld()) play_->SendTurnSignal();
}

}  // namespace dz::link
