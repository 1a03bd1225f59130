#include "link/play/defeat_notices.h"

#include <cstdio>

#include "link/session/game_link.h"
#include "link/session/link_dialogs.h"
#include "link/session/link_messages.h"
#include "shell/frame.h"
#include "shell/host.h"
#include "shell/res_strings.h"

namespace dz::link {

namespace {

// CDefeatDlg: the notice's text, OK on the master only, the 60 ms timer
// that keeps the link's messages flowing until the notice is done.
class DefeatDialog final : public LinkDialog {
 public:
  explicit DefeatDialog(DefeatNotices& notices) : notices_(notices) {}

  DialogDesc Describe() override {
    DialogDesc d;
    d.templateId = kDefeatDialog;
    DialogControl text;
    text.id = kDefeatTextControl;
    text.kind = DialogControlKind::Static;
    text.text = notices_.Notice().text;
    d.controls.push_back(text);
    if (notices_.OkShown()) {
      DialogControl ok;
      ok.id = kDefeatOkControl;
      ok.kind = DialogControlKind::Button;
      ok.text = LoadResStringUtf8(kStrDefeatOk);
      ok.isDefault = true;
      d.controls.push_back(ok);
    }
    return d;
  }
  bool HasTimer() const override { return true; }
  void Tick(DialogPort& port) override {
    notices_.DialogTick();
    if (notices_.Notice().done) port.End(1);
  }
  void OnEvent(DialogPort& port, const DialogEvent& e) override {
    // Only OK closes the notice: Esc or the close box would end it here
    // while the partner's dialog stayed open for ever.
    const bool ok = (e.kind == DialogEventKind::Button && e.control == kDefeatOkControl) ||
                    e.kind == DialogEventKind::Enter;
    if (!ok || !notices_.OkShown()) return;
    notices_.AcknowledgeFromDialog();
    port.End(1);
  }

 private:
  DefeatNotices& notices_;
};

}  // namespace

const char* ArmyColourName(int army) {
  static const char* const kNames[4] = {"BLUE", "RED", "GREEN", "YELLOW"};
  return army >= 1 && army <= 4 ? kNames[army - 1] : "";
}

std::string FormatDefeatText(int army) {
  if (army < 1 || army > 4) return {};
  const std::string pattern = LoadResStringUtf8(kStrDefeatText);
  const size_t at = pattern.find("%s");
  if (at == std::string::npos) return pattern;
  return pattern.substr(0, at) + ArmyColourName(army) + pattern.substr(at + 2);
}

void DefeatNotices::SetPending(bool pending) {
  n_.pending = pending;
  SetDefeatNoticePending(pending);
}

void DefeatNotices::Reset() {
  SetPending(false);
  n_.army = 0;
  n_.endKind = 0;
}

bool DefeatNotices::Notify(int army, int endKind) {
  if (army < 0 || army > 4 || endKind < 0 || endKind > 2) return false;
  if (army != 0) {
    n_.text = FormatDefeatText(army);
    if (withdrawArmy) withdrawArmy(army);
  }
  n_.army = static_cast<uint16_t>(army);
  if (link_.IsLinkConnected() && link_.IsLinkMaster())
    link_.SendDefeatNotice(static_cast<uint16_t>(army), static_cast<uint16_t>(endKind));
  n_.endKind = static_cast<uint16_t>(endKind);
  SetPending(true);
  return true;
}

void DefeatNotices::Receive(const LinkMessage& m) {
  // Notices come from the master only (the validator refuses others); a
  // master never takes one.
  if (link_.IsLinkMaster()) return;
  if (m.value == 1)
    Notify(m.army, m.endKind);
  else
    MarkDone();
}

void DefeatNotices::MarkDone() {
  n_.done = true;
  SetPending(false);
}

bool DefeatNotices::OkShown() const { return !link_.IsLinkConnected() || link_.IsLinkMaster(); }

void DefeatNotices::AcknowledgeFromDialog() {
  if (!link_.IsLinkConnected() || !link_.IsLinkMaster()) return;
  MarkDone();
  link_.SendDefeatNoticeDone();
}

void DefeatNotices::DialogTick() {
  if (link_.Service()) link_.PumpLinkMessages();
  if (serveFrames) serveFrames();
}

void DefeatNotices::ShowPending(Host* host) {
  if (n_.pending && n_.army != 0) {
    ShowPlayerBusyWait(false);
    n_.done = false;
    if (host) {
      DefeatDialog dialog(*this);
      RunLinkDialog(*host, dialog);
    }
    SetPending(false);
    n_.army = 0;
  }
  if (n_.endKind != 0) {
    const int kind = n_.endKind;
    n_.endKind = 0;
    // A general notice leaves nothing pending either: the busy box would
    // stay suppressed on the screens after the game.
    SetPending(false);
    if (peerGameEnd) peerGameEnd(kind);
  }
}

}  // namespace dz::link
