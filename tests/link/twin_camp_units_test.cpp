// Two whole games linked over an in-memory network that loses, duplicates
// and reorders datagrams, both on the same shipped map: both players claim
// the same country at once (the master keeps it, the other player is told
// and claims another), alliances are set, changed and broken from either
// side, the host deploys by hand and the guest automatically, the guest
// recalls its corps and deploys again. At the end both machines hold the
// same unit table, the same armies and the same army marks on the map.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corps/corps_slots.h"
#include "corps/gamefile_load.h"
#include "platform/files.h"
#include "game/game.h"
#include "game/prep_scene.h"
#include "game/table_binding.h"
#include "link/session/game_link.h"
#include "link/link_rig.h"
#include "link/twin_link.h"
#include "records/corps_file.h"
#include "records/game_settings.h"
#include "screens/recall.h"
#include "screens/setup_steps.h"
#include "shell/link_iface.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/setup_fixture.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "support/twin_machines.h"
#include "world/hex.h"
#include "world/mapview.h"
#include "world/renderer.h"
#include "world/weapons.h"

namespace dz::link {
namespace {

constexpr int kHost = 0, kGuest = 1;

// What a machine holds at the end.
struct End {
  std::unique_ptr<UnitTable> units = std::make_unique<UnitTable>();
  uint8_t armies[4 * 64] = {};
  std::vector<uint8_t> marks;  // the army bits of every cell
  int own = -1, peer = -1, ally = -1;
  int hostUnits = 0, guestUnits = 0;
  bool lostClaim = false;      // the own claim was lost
  std::string partnerCorps;
  std::string error;
};

// The stages both machines go through; each machine waits for the other
// to reach a stage before it acts on the next.
struct Stages {
  int at[2] = {0, 0};
};

uint8_t OtherPlayer(NetPlay& play, uint8_t own) {
  uint8_t other = 0;
  play.EnumPlayers([&](uint8_t id, const std::string&) {
    if (id != own) other = id;
    return other == 0;
  });
  return other;
}

// Serves the set-up codes in the link's short passes until cond or the
// time is up.
template <class Cond>
bool ServeUntil(dz::test::Machine& m, Cond cond, int64_t limitMs = 60000) {
  const int64_t end = m.host.NowMs() + limitMs;
  while (!cond()) {
    if (m.host.NowMs() >= end) return false;
    ServeSetupLinkTurn(Link());
    GamePart().gameLink.WaitPass();
  }
  return true;
}

void Serve(dz::test::Machine& m, int64_t ms) {
  ServeUntil(m, [] { return false; }, ms);
}

// The corps: its headquarters and up to n more records of the first
// weapon type's list.
bool WriteCorps(const std::string& dir, const char* name, const uint8_t stamp[6], int n) {
  std::vector<uint8_t> cat;
  if (!ReadWholeFile(FindFileNoCase(dir, "UNIT.RQA"), cat)) return false;
  UserCorpsHeader h;
  BuildNewCorpsHeader(h, name, "PLAYER", stamp, false, false, cat, ReadWeaponTypeOffers(cat)[0].k);
  UserUnitRecord hq;
  if (!MakeFirstUnit(h, cat, GameWorld().unitTypes, hq)) return false;
  UserCorpsFile f;
  BuildNewCorpsFile(f, h, &hq);
  int at = 1;
  for (int i = 0; i < kPurchasableWeapons && at <= n; ++i) {
    const int id = h.purchasable[i].get();
    WeaponRecord rec;
    if (id == 0 || PeekWeaponRecord(GameWorld(), id, rec) != 0 || rec.typeIndex == kHeadquartersType) continue;
    UserUnitRecord& r = f.units[at++];
    r.weaponId = static_cast<uint16_t>(id);
    r.members = rec.members;
    r.strength = static_cast<uint8_t>(rec.members * rec.memberStrength);
    SetUserUnitChecksum(r);
  }
  *GameTables().files.live.corps = h;
  return WriteCorpsFile(dir, kWorkingCorpsFile, f);
}

void RunSide(dz::test::Machine& m, test::TwinNet& tnet, bool host, Stages& st, End& out) {
  const int me = host ? kHost : kGuest, other = 1 - me;
  auto reach = [&](int stage) {
    st.at[me] = stage;
    return ServeUntil(m, [&] { return st.at[other] >= stage; });
  };
  dz::test::TempDir dir;
  dz::test::CopyShippedGame(dir.path());
  dz::test::OpenGameWindow(m.host);
  m.host.quitAfterPolls = 50000000;
  SetupContext& c = Prep().ctx;
  ASSERT_TRUE(dz::test::BindSetupContext(c, dir.path(), dir.path()));
  ASSERT_EQ(LoadMapOrGameFile(*c.files, dir.path(), 1), 0);
  const uint8_t stamp[6] = {26, 1, 2, 3, static_cast<uint8_t>(4 + me), 0};
  ASSERT_TRUE(WriteCorps(dir.path(), host ? "HOSTCORPS" : "GUESTCORPS", stamp, 6));
  BindRendererToTables(GameTables());
  TheMapView().zoom = 0;
  c.Flags() = kSetupCorps | kSetupMode | kSetupMap;
  GameTables().side.localRecordNumber = static_cast<uint8_t>(host ? 1 : 2);

  // The session, and this game's link connected on it.
  auto play = tnet.Make(host ? "host" : "guest", m.host);
  uint8_t own = 0;
  if (host) {
    SessionDesc desc = test::RoomDesc();
    ASSERT_EQ(play->OpenSession(desc, NetPlay::kCreateSession), kOk);
    ASSERT_EQ(play->CreatePlayer(own, "HOST"), kOk);
  } else {
    std::vector<SessionDesc> found;
    ASSERT_TRUE(ServeUntil(m, [&] { return !(found = test::FoundSessions(*play)).empty(); }));
    ASSERT_EQ(play->OpenSession(found[0], NetPlay::kJoinSession), kOk);
    ASSERT_EQ(play->CreatePlayer(own, "GUEST"), kOk);
  }
  uint8_t peer = 0;
  ASSERT_TRUE(ServeUntil(m, [&] { return (peer = OtherPlayer(*play, own)) != 0; }));
  GameLink& link = GamePart().gameLink;
  link.AttachService(play.get());
  link.ResetForStart();
  link.SetOwnId(own);
  link.SetMaster(host);
  link.SetMasterId(host ? own : peer);
  link.SetPartnerId(peer);
  const uint8_t ids[2] = {own, peer};
  link.SetPlayerOrder(ids, 2);
  link.MarkConnected();
  SetLinkMode(host ? 1 : 2);
  GameLinkSession& session = GamePart().linkSession;
  session.SetupCodes().Clear();
  ASSERT_TRUE(reach(1));

  // Both claim the first country at once.
  ClaimArmy(c, 0);
  c.Flags() |= kSetupCountry;
  Serve(m, 3000);
  ASSERT_TRUE(reach(2));
  if (!host) {
    out.lostClaim = c.world->OwnArmy() == 0 && !(c.Flags() & kSetupCountry);
    // The other player claims the second.
    ClaimArmy(c, 1);
    c.Flags() |= kSetupCountry;
  }
  Serve(m, 2000);
  ASSERT_TRUE(reach(3));

  // Alliances: the guest allies the host's army with army 3, then with
  // army 4; the host allies the guest's with army 3 and breaks it again.
  auto ally = [&](int a, int with) {
    ChangeAlliance(c, a, with);
    Serve(m, 1500);
  };
  if (!host) ally(0, 3);
  ASSERT_TRUE(reach(4));
  if (!host) ally(0, 4);
  ASSERT_TRUE(reach(5));
  if (host) ally(1, 3);
  ASSERT_TRUE(reach(6));
  if (host) ally(1, 0);
  Serve(m, 2000);
  ASSERT_TRUE(reach(7));
  c.Flags() |= kSetupCountry;

  // Deployment: the host by hand (its headquarters from the list's first
  // row onto a free hex of its facility zone), the guest automatically.
  if (host) {
    WorldState& w = *c.world;
    int inside = -1;
    for (int cell = 0; cell < kMapCells && inside < 0; ++cell)
      if ((w.map.flags[cell] & kFlagArmyMask) == 0 && (w.deployZones.cells[cell] & DeployFacilityZoneBit(1)))
        inside = cell;
    ASSERT_GE(inside, 0);
    CentreViewOnCell(inside % kMapWidth, inside / kMapWidth);
    TheMapView().shownX = TheMapView().wantedX;
    TheMapView().shownY = TheMapView().wantedY;
    int ix = 0, iy = 0;
    ASSERT_EQ(CellToScreen(inside % kMapWidth, inside / kMapWidth, ix, iy), 0);
    const int64_t t0 = m.host.NowMs();
    m.host.AtMs(t0 + 1000).MoveTo(201, 75);
    m.host.AtMs(t0 + 1300).Click(0, 201, 75);
    m.host.AtMs(t0 + 3000).MoveTo(ix + 1, iy + 1);
    m.host.AtMs(t0 + 3300).Click(0, ix + 1, iy + 1);
    m.host.AtMs(t0 + 9000).Key(HostKey::Escape);
    EXPECT_EQ(RunManualDeployment(c), 0);
  } else {
    EXPECT_EQ(AutoDeployCorps(c), 0);
  }
  Serve(m, 3000);
  ASSERT_TRUE(reach(8));

  // The guest calls its corps back and deploys it again, and tells its
  // corps identity (as a corps slot change does).
  if (!host) {
    RecallAllCorps(c);
    Serve(m, 2000);
    EXPECT_EQ(AutoDeployCorps(c), 0);
    uint8_t identity[22];
    std::memcpy(identity, c.Corps().corpsName, 16);
    std::memcpy(identity + 16, c.Corps().creationStamp, 6);
    Link().SendCorpsIdentity(identity);
  }
  Serve(m, 4000);
  ASSERT_TRUE(reach(9));
  // The last whole-army block and the identity may need their lost
  // fragments sent again.
  Serve(m, 30000);
  ASSERT_TRUE(reach(10));

  *out.units = c.world->units;
  std::memcpy(out.armies, c.Armies(), sizeof out.armies);
  for (int cell = 0; cell < kMapCells; ++cell) out.marks.push_back(c.world->map.flags[cell] & kFlagArmyMask);
  out.own = c.world->OwnArmy();
  out.peer = c.world->PeerArmy();
  out.ally = c.world->AllyArmy();
  const GameSettings& g = *GameTables().settings();
  out.partnerCorps.assign(reinterpret_cast<const char*>(g.partnerCorpsName),
                          strnlen(reinterpret_cast<const char*>(g.partnerCorpsName), 16));
  out.hostUnits = CountArmyUnits(*c.world, 1);
  out.guestUnits = CountArmyUnits(*c.world, 2);
  ServeUntil(m, [&] { return false; }, 1000);
  link.CloseLink();
  link.AttachService(nullptr);
  SetLinkMode(0);
}

TEST(TwinCampUnits, ClaimsAlliancesAndDeploymentEndWithTheSameTablesOnBothMachines) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  End end[2];
  Stages st;
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 21);
  MemFaults faults;
  faults.loss = 0.1;
  faults.duplicate = 0.1;
  faults.reorder = 0.1;
  tnet.Net().SetFaults(faults);
  twins.AddMachine([&](dz::test::Machine& m) { RunSide(m, tnet, true, st, end[kHost]); });
  twins.AddMachine([&](dz::test::Machine& m) { RunSide(m, tnet, false, st, end[kGuest]); });
  twins.Run();
  ASSERT_EQ(twins.StopReason(), "");
  ASSERT_EQ(twins.Error(kHost), "");
  ASSERT_EQ(twins.Error(kGuest), "");
  const End& h = end[kHost];
  const End& g = end[kGuest];
  // The same country claimed at once: the master keeps it on both.
  EXPECT_EQ(h.own, 1);
  EXPECT_TRUE(g.lostClaim);
  EXPECT_EQ(g.own, 2);
  EXPECT_EQ(h.peer, 2);
  EXPECT_EQ(g.peer, 1);
  EXPECT_EQ(h.armies[18], 1);
  EXPECT_EQ(h.armies[64 + 18], 2);
  // The alliances: the host's army with army 4, the guest's with none.
  EXPECT_EQ(h.armies[19], 4);
  EXPECT_EQ(h.armies[64 + 19], 0);
  EXPECT_EQ(h.ally, 4);
  EXPECT_EQ(g.ally, 0);
  // Both deployed, and both machines see the same.
  EXPECT_EQ(h.hostUnits, 1);
  EXPECT_GT(h.guestUnits, 1);
  EXPECT_EQ(std::memcmp(h.units.get(), g.units.get(), sizeof(UnitTable)), 0) << "unit tables";
  EXPECT_EQ(std::memcmp(h.armies, g.armies, sizeof h.armies), 0) << "armies";
  EXPECT_EQ(h.marks, g.marks) << "army marks on the map";
  EXPECT_EQ(h.partnerCorps, "GUESTCORPS");
}

}  // namespace
}  // namespace dz::link
