// The link's top layer, src/link/front: its answers to the interfaces of
// the layers below: the shell's LinkSession on GameLink, the set-up and the
// play, and the game-mode choice that starts a network or a modem game. It
// may use every folder of the link and the layers below the link; only the
// game above it includes it.
//
// The shell's LinkSession on top of the game's GameLink. The top layer
// makes one per game object and installs it; while no link is connected it
// answers as the standalone session does.
#pragma once

#include <functional>

#include "link/setup/setup_codes.h"
#include "link/setup/unit_record_messages.h"
#include "shell/link_iface.h"

namespace dz::link {

class GameLink;
struct ImageTransfer;
class GamePlayLink;

class GameLinkSession final : public LinkSession {
 public:
  // localRecord: the local side's record number (1 or 2), kept by the game
  // files' side; empty gives 1.
  GameLinkSession(GameLink& link, std::function<int()> localRecord)
      : link_(link), localRecord_(std::move(localRecord)) {}

  bool IsLost() override;
  void ClearLost() override;
  void Close() override;
  void CloseAtExit() override;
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
  void SetImageTransfer(ImageTransfer* transfer) { image_ = transfer; }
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

  // Country claims, alliances and set-up unit records; the preparation
  // screen's tables they work on come from setup (null or unbound: none).
  void BroadcastCampMessage(int kind, int armyIndex, int value) override;
  void BroadcastSetupUnitRecord(int unit, int kind) override;
  void WaitUnitTransfer() override;
  void ForgetUnitTransfer() override { unitTransfer_.Clear(); }
  void SendArmyUnits(int army) override;
  void SendCorpsIdentity(const unsigned char* identity) override;
  void SetSetupTables(std::function<SetupContext*()> setup) { setup_ = std::move(setup); }
  SetupContext* SetupTables();
  UnitTransfer& Transfer() { return unitTransfer_; }
  // The actions of codes pU, kU, eU and mD and the transfer wait's hold on
  // input.
  void InstallCampUnitActions(SetupCodeActions& actions);
  // In-game frames: the running game's frame side; the replaying machine's
  // map-wait turn and the world-running machine's turn signal go to it.
  void SetPlayLink(GamePlayLink* play) { play_ = play; }
  void TakeGameFrames() override;
  bool GameFramesWaiting() override;
  void SendTurnSignal() override;
  // The end of the game and the network save: the game's actions for the
  // play screen's waits and the save screen.
  void ServeDefeatNotices() override {
    if (serveDefeatNotices) serveDefeatNotices();
  }
  void GatherSaveData() override {
    if (gatherSaveData) gatherSaveData();
  }
  void SendSaveDone() override {
    if (sendSaveDone) sendSaveDone();
  }
  std::function<void()> serveDefeatNotices;
  std::function<void()> gatherSaveData;
  std::function<void()> sendSaveDone;

 private:
  GameLink& link_;
  std::function<int()> localRecord_;
  SetupLinkCodes codes_;  // set-up link codes
  std::function<SetupContext*()> setup_;  // claims and unit records
  UnitTransfer unitTransfer_;
  ImageTransfer* image_ = nullptr;  // set-up records
  GamePlayLink* play_ = nullptr;  // in-game frames
};

}  // namespace dz::link
