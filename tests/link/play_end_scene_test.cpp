// Two whole games in their play scenes over the in-memory network: the
// master stops serving its play service mid-game; the partner's play scene
// shows the lost-link message and returns to the preparation screen, and
// its corps file is as it was and loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corps/corps_slots.h"
#include "corps/gamefile_load.h"
#include "corps/mapsetup.h"
#include "game/game.h"
#include "game/play_scene.h"
#include "game/table_binding.h"
#include "link/session/game_link.h"
#include "link/play/game_play.h"
#include "link/link_rig.h"
#include "link/twin_link.h"
#include "platform/files.h"
#include "records/corps_file.h"
#include "records/game_settings.h"
#include "screen/command_routing.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "support/twin_machines.h"
#include "link/twin_session.h"

namespace dz::link {
namespace {

using test::OtherPlayer;
using test::WaitFor;

// Plays one linked game on two machines and cuts the master off in the middle. Both sides run the
// same routine: it prepares a game folder with a new corps, joins the session, sets up the link by
// hand and enters the real game loop. A hook called during that loop notes when play has begun
// and, on the host, stops the service. The two sides share the in-play flags and the stop time;
// the rest of each side's findings goes into its own record, which the test reads after both have
// finished.
constexpr int kHost = 0, kGuest = 1;
constexpr uint8_t kStamp[2][6] = {{26, 12, 19, 8, 0, 0}, {26, 12, 20, 9, 30, 0}};

struct SceneSide {
  int result = -100;
  // Both stay -1 until the moment is reached, which the test tells from a real time of 0 or more.
  int64_t inPlayMs = -1, endedMs = -1;
  std::string lastBox;
  bool corpsSame = false, corpsLoads = false;
  std::string error;
};

void RunSide(dz::test::Machine& m, test::TwinNet& tnet, bool host, SceneSide& out, bool (&inPlay)[2],
             int64_t& stoppedMs) {
  const int me = host ? kHost : kGuest;
  dz::test::TempDir dir;
  dz::test::CopyShippedGame(dir.path());
  dz::test::OpenGameWindow(m.host);
  // All four folders are the temporary copy, which keeps this side's corps file apart from the
  // other's.
  Shell().gameDirectory = Shell().dataDirectory = Shell().userDirectory = Shell().programDirectory = dir.path();
  Shell().networkAvailable = 1;
  TableBinding& b = GameTables();
  b.world->dataDirectory = dir.path();
  ASSERT_EQ(LoadCatalogues(b), 0);
  std::vector<uint8_t> cat;
  ASSERT_TRUE(ReadWholeFile(dir.File("UNIT.RQA"), cat));
  const auto offers = ReadWeaponTypeOffers(cat);
  ASSERT_FALSE(offers.empty());
  UserCorpsHeader h;
  BuildNewCorpsHeader(h, host ? "HOSTCORPS" : "GUESTCORPS", "PLAYER", kStamp[me], false, false, cat, offers[0].k);
  UserUnitRecord hq;
  ASSERT_TRUE(MakeFirstUnit(h, cat, b.world->unitTypes, hq));
  UserCorpsFile f;
  BuildNewCorpsFile(f, h, &hq);
  ASSERT_TRUE(WriteCorpsFile(dir.path(), kWorkingCorpsFile, f));
  // The bytes as they stand before play, kept for the comparison after the game.
  std::vector<uint8_t> corpsBefore;
  ASSERT_TRUE(ReadWholeFile(dir.File(kWorkingCorpsFile), corpsBefore));
  *b.files.live.corps = h;
  ASSERT_EQ(LoadMapOrGameFile(b.files, dir.path(), 1), 0);
  ComputeNeighbourTerrainFlags(b.world->map);

  auto play = tnet.Make(host ? "host" : "guest", m.host);
  uint8_t own = 0;
  if (host) {
    SessionDesc desc = test::RoomDesc();
    ASSERT_EQ(play->OpenSession(desc, NetPlay::kCreateSession), kOk);
    ASSERT_EQ(play->CreatePlayer(own, "HOST"), kOk);
  } else {
    std::vector<SessionDesc> found;
    // The guest may look before the host has created its session, so it searches again until one
    // turns up.
    ASSERT_TRUE(WaitFor(m, [&] { return !(found = test::FoundSessions(*play)).empty(); }));
    ASSERT_EQ(play->OpenSession(found[0], NetPlay::kJoinSession), kOk);
    ASSERT_EQ(play->CreatePlayer(own, "GUEST"), kOk);
  }
  uint8_t peer = 0;
  ASSERT_TRUE(WaitFor(m, [&] {
    play->EnumPlayers([&](uint8_t id, const std::string&) {
      // The own player can be listed too; only another id is taken as the peer.
      if (id != own) peer = id;
      return peer == 0;
    });
    return peer != 0;
  }));
  GameLink& link = GamePart().gameLink;
  link.AttachService(play.get());
  // The reset comes before the ids and roles are set, and the link is marked connected only once
  // they are complete.
  link.ResetForStart();
  link.SetOwnId(own);
  link.SetMaster(host);
  link.SetMasterId(host ? own : peer);
  link.SetPartnerId(peer);
  // Own id first, so the two machines hold the same pair in opposite order.
  const uint8_t ids[2] = {own, peer};
  link.SetPlayerOrder(ids, 2);
  link.MarkConnected();
  SetLinkMode(host ? 1 : 2);
  b.side.localRecordNumber = host ? 1 : 2;
  b.world->OwnArmy() = host ? 1 : 2;
  b.world->PeerArmy() = host ? 2 : 1;

  // RunGame keeps control until the game ends, so the test acts from this hook. It refers to
  // locals of this function and has to be cleared before they go.
  m.host.eachPass = [&] {
    // Playing: past the start together, frames going both ways.
    const link::GamePlayLink& pl = GamePart().playLink;
    // Sent and taken frames are added up: three sent and three taken make 6, enough to count as
    // playing. The time is noted once.
    if (MenuRouting().ActiveScreenKind == kScreenKindGame && pl.Active() && pl.framesSent + pl.framesTaken > 5 &&
        out.inPlayMs < 0) {
      out.inPlayMs = m.host.NowMs();
      inPlay[me] = true;
    }
    // The master goes silent a few seconds after both are playing.
    if (host && inPlay[kHost] && inPlay[kGuest] && stoppedMs < 0 && m.host.NowMs() >= out.inPlayMs + 5000) {
      stoppedMs = m.host.NowMs();
      // The link is not closed, so the guest gets no farewell and has to notice the silence
      // itself.
      tnet.Serve(play.get(), false);
      // The host's own loop is ended 60 s later, after the guest's latest permitted end at 45 s.
      m.host.AtMs(m.host.NowMs() + 60000).Quit();
    }
  };
  try {
    out.result = RunGame();
  } catch (const QuitException&) {
    // A quit is told apart from -100, which means that RunGame gave no result.
    out.result = -1;
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  out.endedMs = m.host.NowMs();
  m.host.eachPass = {};
  if (!m.host.messageBoxes.empty()) out.lastBox = m.host.messageBoxes.back().text;
  std::vector<uint8_t> corpsAfter;
  // A corps file that cannot be read counts as changed.
  out.corpsSame = ReadWholeFile(dir.File(kWorkingCorpsFile), corpsAfter) && corpsAfter == corpsBefore;
  UserCorpsFile back;
  out.corpsLoads = ReadCorpsFile(dir.path(), kWorkingCorpsFile, back, 0) == CorpsFileStatus::kOk;
  link.CloseLink();
  // The link holds a plain pointer to the service, which is destroyed when this function returns.
  link.AttachService(nullptr);
}

TEST(PlayEndScene, APartnerWhoseMasterGoesSilentMidGameReturnsToPreparationWithItsCorpsIntact) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  SceneSide side[2];
  bool inPlay[2] = {false, false};
  int64_t stoppedMs = -1;
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 29);
  // The host is added first so that its machine number matches kHost.
  twins.AddMachine([&](dz::test::Machine& m) { RunSide(m, tnet, true, side[kHost], inPlay, stoppedMs); });
  twins.AddMachine([&](dz::test::Machine& m) { RunSide(m, tnet, false, side[kGuest], inPlay, stoppedMs); });
  twins.Run();
  EXPECT_EQ(twins.Error(kHost), "");
  EXPECT_EQ(twins.Error(kGuest), "");
  const SceneSide& guest = side[kGuest];
  EXPECT_EQ(guest.error, "");
  // Without both times the limits below would be measured from -1 and mean nothing.
  ASSERT_GE(guest.inPlayMs, 0);
  ASSERT_GE(stoppedMs, 0);
  EXPECT_EQ(guest.result, kGameEndPreparation);
  EXPECT_EQ(guest.lastBox, LoadResStringUtf8(61206));
  // Lost 30 s after the master's last datagram, give or take the waits.
  EXPECT_GE(guest.endedMs, stoppedMs + 25000);
  EXPECT_LT(guest.endedMs, stoppedMs + 45000);
  EXPECT_TRUE(guest.corpsSame);
  EXPECT_TRUE(guest.corpsLoads);
}

}  // namespace
}  // namespace dz::link
