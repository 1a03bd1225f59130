#include "link/link_session.h"

#include "link/game_link.h"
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

bool GameLinkSession::PumpLink() { return link_.HasTransport() ? link_.PumpLinkMessages() : false; }

int GameLinkSession::MsUntilLinkDue() { return link_.MsUntilDue(CurrentClock().TickCount()); }

}  // namespace dz::link
