// The session steps of the whole-game link tests: waits that pump through
// the game's link, the other player of a two-player session, and the game
// link connected as the connection dialogs and the opening handshake leave
// it (ids, roles, player order, link mode and record number).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/play_end.h"
#include "game/table_binding.h"
#include "link/play/game_play.h"
#include "link/session/game_link.h"
#include "link/service/net_play.h"
#include "link/link_rig.h"
#include "shell/link_iface.h"
#include "support/twin_machines.h"

namespace dz::link::test {

// Pumps in the link's short passes until cond holds (true) or the limit
// passed on the machine's clock (false).
template <class Cond>
bool WaitFor(dz::test::Machine& m, Cond cond, int64_t limitMs = 120000) {
  const int64_t end = m.host.NowMs() + limitMs;
  while (!cond()) {
    if (m.host.NowMs() >= end) return false;
    GamePart().gameLink.WaitPass();
  }
  return true;
}

// The first player of the session who is not own (0 none yet).
inline uint8_t OtherPlayer(NetPlay& play, uint8_t own) {
  uint8_t other = 0;
  play.EnumPlayers([&](uint8_t id, const std::string&) {
    if (id != own) other = id;
    return other == 0;
  });
  return other;
}

// A session made (create) or the first one found joined, and a player of
// this name in it; own its id. False on a failed step.
inline bool OpenOrJoinSession(dz::test::Machine& m, NetPlay& play, bool create, const char* name, uint8_t& own,
                              SessionDesc desc = RoomDesc()) {
  if (create) {
    if (play.OpenSession(desc, NetPlay::kCreateSession) != kOk) return false;
  } else {
    std::vector<SessionDesc> found;
    if (!WaitFor(m, [&] { return !(found = FoundSessions(play)).empty(); })) return false;
    if (play.OpenSession(found[0], NetPlay::kJoinSession) != kOk) return false;
  }
  return play.CreatePlayer(own, name) == kOk;
}

// This game's link on the service, connected: the master (record 1, link
// mode 1) or a partner (record 2, link mode 2), its partner selected.
inline void ConnectGameLink(NetPlay& play, uint8_t own, bool master, uint8_t masterId, uint8_t partner,
                            const uint8_t* order, int count) {
  GameLink& link = GamePart().gameLink;
  link.AttachService(&play);
  link.ResetForStart();
  link.SetOwnId(own);
  link.SetMaster(master);
  link.SetMasterId(masterId);
  link.SetPartnerId(partner);
  link.SetPlayerOrder(order, count);
  link.MarkConnected();
  SetLinkMode(master ? 1 : 2);
  GameTables().side.localRecordNumber = master ? 1 : 2;
}

// A two-player session: made on the host, joined on the guest, both
// players in it and the link connected (the host the master).
inline bool ConnectTwoPlayers(dz::test::Machine& m, NetPlay& play, bool host, uint8_t* ownOut = nullptr,
                              uint8_t* peerOut = nullptr) {
  uint8_t own = 0, peer = 0;
  if (!OpenOrJoinSession(m, play, host, host ? "HOST" : "GUEST", own)) return false;
  if (!WaitFor(m, [&] { return (peer = OtherPlayer(play, own)) != 0; })) return false;
  const uint8_t ids[2] = {own, peer};
  ConnectGameLink(play, own, host, host ? own : peer, peer, ids, 2);
  if (ownOut) *ownOut = own;
  if (peerOut) *peerOut = peer;
  return true;
}

// This game's play link begins a play as the play scene's start begins it:
// the host runs the world (record 1) and its partner is army 2, the other
// replays and its partner is army 1. withScene: the frames are shown on the
// game's own display and the play's end is made ready, as in the play scene.
inline void BeginPlayLink(bool host, bool withScene = false) {
  GameParts& g = GamePart();
  GamePlayLink::Setup setup;
  setup.world = &g.world;
  setup.engine = &g.engine;
  setup.runsWorld = host;
  setup.partnerArmy = host ? 2 : 1;
  setup.header = GameTables().files.live.header;
  g.playLink.Begin(setup);
  if (!withScene) return;
  g.playLink.SetDisplay(&g.frameDisplay);
  StartPlayEnd();
}

}  // namespace dz::link::test
