// Two link sessions in one process: a master on the host's play service
// and a partner on the guest's, over the in-memory network. One virtual
// clock (the scripted host's) drives both: every pump pass moves the
// network's time on to the host's and runs the services' due turns.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "link/session/game_link.h"
#include "link_rig.h"
#include "shell/app.h"
#include "shell/shell_state.h"
#include "support/scripted_host.h"

namespace dz::link::test {

class TwoLinks : public ::testing::Test {
 protected:
  explicit TwoLinks(size_t partnerSlotLimit = 4096) : partner(partnerSlotLimit) {}

  void SetUp() override {
    Shell().active = true;
    host.SetEventSink(&AppEventSink());
    formed = FormSession(rig);
    ASSERT_NE(formed.hostId, 0);
    ASSERT_NE(formed.guestId, 0);
    // Both services see both players.
    for (int i = 0; i < 200 && (Players(*formed.host) < 2 || Players(*formed.guest) < 2); ++i) rig.Advance(100);
    ASSERT_EQ(Players(*formed.guest), 2);
    const uint8_t ids[2] = {formed.hostId, formed.guestId};
    Connect(master, *formed.host, formed.hostId, true, ids);
    Connect(partner, *formed.guest, formed.guestId, false, ids);
    master.SetPartnerId(formed.guestId);
    partner.SetMasterId(formed.hostId);
    lastMs_ = host.NowMs();
    host.eachPass = [this] {
      Follow();
      if (eachPass) eachPass();
    };
  }

  void TearDown() override {
    host.eachPass = nullptr;
    master.CloseLink();
    partner.CloseLink();
  }

  static void Connect(GameLink& link, NetPlay& play, uint8_t own, bool isMaster, const uint8_t ids[2]) {
    link.AttachService(&play);
    link.ResetForStart();
    link.SetOwnId(own);
    link.SetMaster(isMaster);
    link.SetPlayerOrder(ids, 2);
    link.MarkConnected();
  }

  static int Players(NetPlay& p) {
    int n = 0;
    p.EnumPlayers([&](uint8_t, const std::string&) { return ++n, true; });
    return n;
  }

  // Brings the network's time up to the host's clock.
  void Follow() {
    const int64_t now = host.NowMs();
    rig.Advance(static_cast<int>(now - lastMs_));
    lastMs_ = now;
  }
  // Moves both clocks on by ms.
  void Step(int ms) {
    host.clock().AdvanceMs(ms);
    Follow();
  }

  // Reads exactly n bytes on link, stepping time between tries; fewer when
  // they do not come within the tries.
  std::vector<uint8_t> ReadAll(GameLink& link, size_t n, int tries = 20000) {
    std::vector<uint8_t> out(n);
    size_t got = 0;
    for (int i = 0; i < tries && got < n; ++i) {
      size_t count = n - got;
      link.LinkRead(out.data() + got, count);
      got += count;
      if (got < n) Step(1);
    }
    out.resize(got);
    return out;
  }

  dz::test::ScriptedHost host;
  LinkRig rig;
  Formed formed;
  GameLink master;
  GameLink partner;
  // Runs at every pump pass after the network's turns.
  std::function<void()> eachPass;

 private:
  int64_t lastMs_ = 0;
};

}  // namespace dz::link::test
