// The application's view of the two-player link session. The session
// itself is built by the link subsystem; until one is installed the
// standalone session stands in: it never reports a lost link and sends
// nothing.
#pragma once

namespace dz {

class LinkSession {
 public:
  virtual ~LinkSession() = default;
  // The session has noticed that the partner is gone.
  virtual bool IsLost() { return false; }
  virtual void ClearLost() {}
  // Closes the link (CloseLink); harmless when none is open.
  virtual void Close() {}
  // Tells the partners about this machine's busy state (control code 131).
  virtual void SendBusy(bool /*busy*/) {}
  // The partner slot the session talks to; scenes may change it and the
  // scene loop puts it back after each scene.
  virtual int CurrentPartnerSlot() { return 0; }
  virtual void SelectPartnerSlot(int /*slot*/) {}
};

// The session of this process (the standalone one unless the link
// subsystem installed its own). Never null.
LinkSession& Link();
// Installs a session (nullptr restores the standalone one). Not owned.
void SetLinkSession(LinkSession* session);

// The game's link mode: 0 standard, 1 network host, 2 network guest,
// 3 modem caller, 4 modem answerer.
extern int LinkMode;

}  // namespace dz
