#include "link/game_mode.h"

#include "link/game_link.h"
#include "link/link_dialogs.h"
#include "link/net_play_owner.h"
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
    // A link that is still up stays as it is; the modem line's hang-up
    // comes with the modem modes.
    if (link_.IsLinkConnected()) ShowMessageBox(LoadResString(kStrCarrierCheck).c_str());
  }
  View().gameTypeChoice = -1;
  if (host) host->TrackPopupMenu(kGameModePopup);
  // The chosen item's command arrives in one pump pass.
  PumpMessages(1);
  int choice = View().gameTypeChoice;
  if (choice > 0) {
    Guid provider;
    if (choice > 2 || owner_.CreateNetPlay() != 1 || !ChooseConnectionType(*owner_.GetNetPlay(), provider) ||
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

}  // namespace dz::link
