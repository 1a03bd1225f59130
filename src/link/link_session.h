// The shell's LinkSession on top of the game's GameLink. The top layer
// makes one per game object and installs it; while no link is connected it
// answers as the standalone session does.
#pragma once

#include <functional>

#include "link/setup_codes.h"
#include "shell/link_iface.h"

namespace dz::link {

class GameLink;
struct ImageTransfer;

class GameLinkSession final : public LinkSession {
 public:
  // localRecord: the local side's record number (1 or 2), kept by the game
  // files' side; empty gives 1.
  GameLinkSession(GameLink& link, std::function<int()> localRecord)
      : link_(link), localRecord_(std::move(localRecord)) {}

  bool IsLost() override;
  void ClearLost() override;
  void Close() override;
  void SendBusy(bool busy) override;
  int CurrentPartnerSlot() override;
  void SelectPartnerSlot(int slot) override;
  bool IsLinkGame() override;
  bool IsConnected() override;
  bool IsMaster() override;
  bool PartnerSide() override;
  int CountPresentPlayers() override;
  int LocalRecordNumber() override;
  void SendGameSpeed(int speed) override;
  bool PumpLink() override;
  int MsUntilLinkDue() override;

  // Set-up records on the game's image transfer state.
  void SetImageTransfer(ImageTransfer* transfer) { transfer_ = transfer; }
  void SendSetupRecord(int kind) override;
  void SendPlayerRecord() override;
  void AddHeartbeatSlot() override;
  // Set-up link codes: this game's scanner state and the other areas'
  // actions on the codes (filled by the game object, see setup_codes.h).
  bool LinkCodePending() override;
  void HandleLinkCode(int busy) override;
  void PollLinkCodes() override;
  void BroadcastSetupPing() override;
  bool SetupInputHeld() override;
  void SendSetupRestart() override;
  void SendSetupStart() override;
  bool AllPlayersReady() override;
  void SendHeartbeats() override;
  void SendSetupReset() override;
  SetupLinkCodes& SetupCodes() { return codes_; }
  SetupCodeActions& SetupActions() { return codes_.actions; }

 private:
  GameLink& link_;
  std::function<int()> localRecord_;
  SetupLinkCodes codes_;  // set-up link codes
  ImageTransfer* transfer_ = nullptr;  // set-up records
};

}  // namespace dz::link
