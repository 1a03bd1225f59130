// The game-mode choice: the popup at the pointer; for the network modes a
// fresh play service, the connection dialogs and the opening handshake; for
// the modem modes the call or the answer over the modem line.
#pragma once

#include "link/session/peer_handshake.h"
#include "records/link_player.h"
#include "screens/setup_steps.h"

namespace dz::link {

class GameLink;
class Modem;
class NetPlayOwner;

constexpr int kGameModePopup = 500;
enum GameModeStrings : int {
  kStrModeLocked = 11117,
  kStrLinkClosed = 11118,
};

class NetworkGameMode final : public GameModeChooser {
 public:
  NetworkGameMode(GameLink& link, NetPlayOwner& owner) : link_(link), owner_(owner) {}
  int ChooseGameMode(SetupContext& c) override;
  // The modem procedures of the modem modes (not owned; null: no modem).
  void SetModem(Modem* modem) { modem_ = modem; }

  // The live player table and the records received into it; the session's
  // handler for player records stores through Handshake().
  PeerHandshake& Handshake() { return handshake_; }
  LinkPlayerTable& Players() { return players_; }

 private:
  int ModemMode(GameSettings& settings, int choice);

  GameLink& link_;
  NetPlayOwner& owner_;
  Modem* modem_ = nullptr;
  LinkPlayerTable players_{};
  int received_ = 0;
  PeerHandshake handshake_{};
};

}  // namespace dz::link
