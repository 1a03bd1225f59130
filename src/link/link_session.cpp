/*
 * Answers the shell's link calls by passing them to one GameLink, with guards that give neutral
 * answers where a connection is needed. Set-up records also need the transfer state given through
 * SetImageTransfer and are silently not sent without it. The link-code calls share codes_, whose
 * ping count and callbacks decide whether set-up input is held.
 */
#include "link/link_session.h"

#include "link/game_link.h"
#include "link/image_transfer.h"
#include "platform/clock.h"
#include "records/game_settings.h"

namespace dz::link {

bool GameLinkSession::IsLost() { return link_.IsLinkLost(); }

void GameLinkSession::ClearLost() { link_.ClearLinkLost(); }

void GameLinkSession::Close() { link_.CloseLink(); }

void GameLinkSession::SendBusy(bool busy) { link_.SendBusyState(busy ? 1 : 0); }

int GameLinkSession::CurrentPartnerSlot() { return link_.IsLinkConnected() ? link_.PartnerSlot() : 0; }

void GameLinkSession::SelectPartnerSlot(int slot) {
  if (link_.IsLinkConnected()) link_.SelectLinkPartner(slot);
}

bool GameLinkSession::IsLinkGame() { return LinkMode() != 0; }

bool GameLinkSession::IsConnected() { return link_.IsLinkConnected(); }

bool GameLinkSession::IsMaster() { return link_.IsLinkMaster(); }

// Not the plain opposite of IsMaster: without a connection this is false whatever the role.
bool GameLinkSession::PartnerSide() { return link_.IsLinkConnected() && !link_.IsLinkMaster(); }

int GameLinkSession::CountPresentPlayers() {
  return link_.IsLinkConnected() ? link_.CountPresentPlayers() : 0;
}

// The game files' side keeps the number; a standard game is always record 1.
int GameLinkSession::LocalRecordNumber() {
  if (!IsLinkGame() || !localRecord_) return 1;
  // Any number but 2 from the callback becomes 1, so callers see only 1 or 2.
  return localRecord_() == 2 ? 2 : 1;
}

void GameLinkSession::SendGameSpeed(int speed) { link_.SendGameSpeed(speed); }

bool GameLinkSession::PumpLink() { return link_.Service() ? link_.PumpLinkMessages() : false; }

int GameLinkSession::MsUntilLinkDue() { return link_.MsUntilDue(CurrentClock().TickCount()); }

// ---- set-up records
void GameLinkSession::SendSetupRecord(int kind) {
  // The qualified name reaches the free function; unqualified, the call would find this method
  // instead.
  if (transfer_ && link_.IsLinkConnected()) ::dz::link::SendSetupRecord(*transfer_, kind);
}

void GameLinkSession::SendPlayerRecord() {
  if (!transfer_ || !transfer_->files || !link_.IsLinkConnected()) return;
  // The record is passed on as raw bytes without a length, so its memory layout must be the one
  // GameLink expects.
  const LinkPlayerRecord r = OwnLinkPlayerRecord(*transfer_->files, link_.OwnId());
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
  // Cleared before the broadcast: clearing afterwards would wipe a ping counted while sending.
  codes_.pings = 0;
  BroadcastLinkCode(link_, kCodePing);
}

bool GameLinkSession::SetupInputHeld() {
  if (codes_.pings != 0) return true;
  // An unset callback counts as no transfer pending.
  return codes_.actions.unitTransferPending && codes_.actions.unitTransferPending();
}

void GameLinkSession::SendSetupRestart() {
  BroadcastStage(link_, kStageRestart);
}

void GameLinkSession::SendSetupStart() {
  // One check covers both sends, so the ready message never goes out without the start stage ahead
  // of it.
  if (!link_.IsLinkConnected()) return;
  BroadcastStage(link_, kStageStart);
  link_.SendReady();
}

bool GameLinkSession::AllPlayersReady() { return link_.AllPlayersReady(); }

void GameLinkSession::SendHeartbeats() { link_.SendHeartbeats(); }

void GameLinkSession::SendSetupReset() { BroadcastStage(link_, kStageReset); }

}  // namespace dz::link
