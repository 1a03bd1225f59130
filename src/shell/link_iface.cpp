/*
 * Decides which link session callers get through one installable pointer, and runs single set-up
 * turns on a session.
 */
#include "shell/link_iface.h"

#include "shell/shell_parts.h"

namespace dz {

LinkSession& Link() {
  ShellParts& p = ShellPart();
  return p.link ? *p.link : p.standaloneLink;
}

void SetLinkSession(LinkSession* session) { ShellPart().link = session; }

bool ServeSetupLinkTurn(LinkSession& link) {
  if (!link.LinkCodePending()) {
    link.PollLinkCodes();
    return true;
  }
  // Busy 1 marks a nested screen, so a code reserved for the preparation screen's main loop stays
  // pending and the answer is false.
  link.HandleLinkCode(1);
  return !link.LinkCodePending();
}

}  // namespace dz
