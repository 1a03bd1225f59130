// The game-mode choice with the network modes: the popup at the pointer,
// a fresh play service, the connection dialogs and the opening handshake.
#pragma once

#include "link/peer_handshake.h"
#include "records/link_player.h"
#include "screens/setup_steps.h"

namespace dz::link {

class GameLink;
class NetPlayOwner;

constexpr int kGameModePopup = 500;
enum GameModeStrings : int {
  kStrModeLocked = 11117,
  kStrCarrierCheck = 11118,
};

class NetworkGameMode final : public GameModeChooser {
 public:
  NetworkGameMode(GameLink& link, NetPlayOwner& owner) : link_(link), owner_(owner) {}
  int ChooseGameMode(SetupContext& c) override;

  // The live player table and the records received into it; the session's
  // handler for player records stores through Handshake().
  PeerHandshake& Handshake() { return handshake_; }
  LinkPlayerTable& Players() { return players_; }

 private:
  GameLink& link_;
  NetPlayOwner& owner_;
  LinkPlayerTable players_{};
  int received_ = 0;
  PeerHandshake handshake_{};
};

}  // namespace dz::link
