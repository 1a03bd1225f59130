#include "link/front/game_mode.h"

#include "link/session/game_link.h"
#include "link/session/link_dialogs.h"
#include "link/modem/modem.h"
#include "link/session/net_play_owner.h"
#include "platform/stage_trace.h"
#include "records/game_settings.h"
#include "screen/message_box.h"
#include "shell/host.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/view.h"

namespace dz::link {

int NetworkGameMode::ChooseGameMode(SetupContext& c) {
  if (CheckSetupSteps(c, 1) != 0) return -1;
  Host* host = CurrentHost();
  GameSettings& settings = *c.world->settings;
  if (settings.linkMode > 0) {
    ShowMessageBox(LoadResString(kStrModeLocked).c_str());
    if (!host || !host->IsKeyDown(PhysicalKey::Shift)) return -1;
    settings.linkMode = 0;
    // The old link goes with its mode: a modem line with a carrier is hung
    // up (the carrier as the line reports it); a network link still up is
    // closed, and the player is told.
    if (modem_ && modem_->LineCarrier()) {
      modem_->ModemHangUp();
    } else if (link_.IsLinkConnected()) {
      link_.CloseLink();
      ShowMessageBox(LoadResString(kStrLinkClosed).c_str());
    }
  }
  View().gameTypeChoice = -1;
  if (host) host->TrackPopupMenu(kGameModePopup);
  // The chosen item's command arrives in one pump pass.
  PumpMessages(1);
  int choice = View().gameTypeChoice;
  if (choice == 1 || choice == 2) {
    Guid provider;
    if (owner_.CreateNetPlay() != 1 || !ChooseConnectionType(*owner_.GetNetPlay(), provider) ||
        StartLink(link_, choice == 1, owner_.GetNetPlay(), &provider, [this] { owner_.StartWorker(); }) != 1)
      choice = -1;
  }
  if (choice < 0 || choice > 4) return -1;
  if (choice == 0) {
    settings.linkMode = 0;
    return 0;
  }
  handshake_.link = &link_;
  handshake_.settings = &settings;
  handshake_.localRecordNumber = &c.files->live.side->localRecordNumber;
  handshake_.setupProgressFlags = &c.Flags();
  handshake_.corps = c.files->live.corps;
  handshake_.players = &players_;
  handshake_.receivedRecords = &received_;
  if (choice == 3 || choice == 4) return ModemMode(settings, choice);
  if (ConnectToPeer(handshake_, choice) != 0) {
    // A failed handshake leaves no half-open link behind.
    link_.CloseLink();
    settings.linkMode = 0;
    TraceStage("link-failed");
    return -1;
  }
  settings.linkMode = static_cast<uint8_t>(choice);
  TraceStage("link-connected");
  return choice;
}

// The modem modes: a call (3) or an answer (4) that ends with the
// handshake on the line; a failure leaves no session and no open line.
int NetworkGameMode::ModemMode(GameSettings& settings, int choice) {
  if (!modem_) {
    ShowMessageBox(LoadResString(choice == 3 ? kStrCallNoModem : kStrAnswerNoModem).c_str());
    return -1;
  }
  if (link_.HasTransport()) link_.CloseLink();
  const int r = choice == 3 ? modem_->ModemCall(handshake_) : modem_->ModemAnswer(handshake_);
  if (r != 0) {
    if (link_.AttachedLine()) link_.CloseLink();
    modem_->CloseLine();
    settings.linkMode = 0;
    TraceStage("link-failed");
    return -1;
  }
  settings.linkMode = static_cast<uint8_t>(choice);
  TraceStage("link-connected");
  return choice;
}

}  // namespace dz::link
