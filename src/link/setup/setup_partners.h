// Sending to every open partner in turn during the set-up: the partner
// selection is remembered, each open partner selected in turn (on a
// machine that is not the master: the master, once), and the remembered
// selection comes back, also when a send throws.
#pragma once

#include "link/session/game_link.h"

namespace dz::link {

// Calls send with each open partner selected, except the one in slot
// except (-1: none left out).
template <class Send>
void ForEachOpenPartner(GameLink& link, int except, Send send) {
  if (!link.IsLinkMaster()) {
    if (except != link.PartnerSlot()) send();
    return;
  }
  struct Restore {
    GameLink& link;
    int slot;
    ~Restore() {
      if (slot >= 0) link.SelectLinkPartner(slot);
    }
  } restore{link, link.PartnerSlot()};
  for (int ok = link.SelectFirstOpenPartner(); ok > 0; ok = link.SelectNextOpenPartner())
    if (link.PartnerSlot() != except) send();
}

}  // namespace dz::link
