// A two-player game saved and played again later: two whole games on their
// own machine threads over the in-memory network. In the first session A
// (creating, record 1, blue) and B (joining, record 2, red) are in a game
// on MAP01 and one of them saves through the network save's gathering (B's
// save carries A's action queue). In a new session one of them creates the
// link and loads that save (the file carried over when the other one wrote
// it), the other takes it over through the image transfer, and both play
// on: each corps is on its own army again whichever machine saved and
// whichever creates, the clock goes on from the saved one and both worlds
// stay equal at every clock frame.
//
// DZ_SAVE_RELOAD_CASE=n: only case n of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "corps/gamefile.h"
#include "corps/gamefile_load.h"
#include "corps/mapsetup.h"
#include "corps/save.h"
#include "engine/engine_state.h"
#include "engine/victory.h"
#include "world/sight.h"
#include "world/unitops.h"
#include "game/game.h"
#include "game/map_viewer_scene.h"
#include "game/play_end.h"
#include "game/play_scene.h"
#include "game/table_binding.h"
#include "link/session/game_link.h"
#include "link/play/game_play.h"
#include "link/play/world_hash.h"
#include "link/setup/image_transfer.h"
#include "link/link_rig.h"
#include "link/masked_world.h"
#include "link/setup/setup_codes.h"
#include "link/twin_corps_game.h"
#include "link/twin_link.h"
#include "records/army_record.h"
#include "records/game_settings.h"
#include "records/link_player.h"
#include "screen/input_wait.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "support/twin_machines.h"
#include "link/twin_session.h"

namespace dz::link {
namespace {

using test::OtherPlayer;
using test::WaitFor;

constexpr int kA = 0, kB = 1;
constexpr int kSlot = 48;
const char* const kNames[2] = {"ACORPS", "BCORPS"};
constexpr uint8_t kStamps[2][6] = {{26, 12, 19, 8, 0, 0}, {26, 12, 20, 9, 30, 0}};
constexpr uint8_t kGameStamp[4] = {24, 9, 30, 5};
constexpr int kSavedHours = 29, kSavedMinute = 41;
constexpr int kPlayMinutes = 30;

void Identity(int who, uint8_t name[16], uint8_t stamp[6]) {
  std::memset(name, 0, 16);
  std::memcpy(name, kNames[who], std::strlen(kNames[who]));
  std::memcpy(stamp, kStamps[who], 6);
}

// The session made (host) or joined and the game's link connected as the
// connection dialogs and the opening handshake leave it, with the live
// player table the handshake fills. False on a failed step.
bool Connect(dz::test::Machine& m, NetPlay& play, bool host, int me) {
  uint8_t own = 0, peer = 0;
  if (!test::ConnectTwoPlayers(m, play, host, &own, &peer)) return false;
  TableBinding& b = GameTables();
  GameSettings& s = *b.world->settings;
  Identity(1 - me, s.partnerCorpsName, s.partnerCorpsStamp);
  // The player table of the handshake: both corps, their ids, the game
  // stamp of their sortie.
  LinkPlayerTable& t = GamePart().gameMode.Players();
  std::memset(&t, 0, sizeof t);
  for (int who : {kA, kB}) {
    LinkPlayerRecord& r = t.player[who];
    Identity(who, r.corpsName, r.corpsStamp);
    r.playerId = who == me ? own : peer;
    std::memcpy(r.gameStamp, kGameStamp, 4);
  }
  return true;
}

// Both corps on the sortie of the saved game.
void MarkSortie(int me) {
  UserCorpsHeader& c = *GameTables().files.live.corps;
  std::memcpy(c.sortieStamp, kGameStamp, 4);
  c.sortieArmy = static_cast<uint8_t>(me + 1);
  std::memcpy(c.sortieMapName, GameTables().files.live.header->mapName, 16);
}

// The first session's world on both machines: MAP01, A's corps blue and
// record 1, B's red and record 2, the clock well into the game.
bool SetUpFirstWorld(int me, const std::string& folder, bool sightedBefore) {
  TableBinding& b = GameTables();
  if (LoadViewerMap(b, folder, 1) != 0) return false;
  ComputeNeighbourTerrainFlags(b.world->map);
  ShowMapToArmy(b, me + 1);
  GameFileHeader& h = *b.files.live.header;
  std::memcpy(h.startStamp, kGameStamp, 4);
  for (int who : {kA, kB}) {
    GamePlayerRecord& p = h.player[who];
    Identity(who, p.corpsName, p.corpsStamp);
    p.army = static_cast<uint8_t>(who + 1);
    p.allyArmy = 0;
  }
  EngineState& e = GameEngine();
  const ArmyCounts n = CountArmies(*b.world);
  for (int a = 1; a <= kArmyCount; ++a) {
    ArmyRecord& r = *e.Army(a);
    if (r.status == kArmyNotDeployed && (n.live[a] > 0 || n.headquarters[a] > 0)) r.status = kArmyActive;
    r.commander = static_cast<uint8_t>(a <= 2 ? a : 0);
    r.ally = 0;
  }
  e.clock->elapsedHours = kSavedHours;
  e.clock->minute = kSavedMinute;
  e.clock->hourOfDay = static_cast<uint8_t>(kSavedHours % 24);
  GameSettings& s = *b.world->settings;
  s.ownArmy = static_cast<uint8_t>(me + 1);
  s.alliedArmy = 0;
  s.partnerArmy = static_cast<uint8_t>(2 - me);
  MarkSortie(me);
  // The sighting pass the play scene's start runs: its news is told now,
  // or else inside the first frame the replaying machine takes (its news
  // boxes then keep it for longer than the save's gathering limit).
  if (sightedBefore) UpdateEnemyDetection(*b.world);
  return true;
}

using Bytes = std::vector<uint8_t>;
Bytes Of(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return Bytes(b, b + n);
}

// The tables a save holds and both machines must agree on.
struct World {
  Bytes units, terrain, cities, armies, queue;
  int hours = -1, minute = -1;
};
World Snapshot() {
  const GameFileTables& t = GameTables().files.live;
  World w;
  w.units = Of(t.units, sizeof *t.units);
  w.terrain = Of(t.map->terrain, kMapCells);
  w.cities = Of(t.cities, sizeof *t.cities);
  w.armies = Of(t.armies, kArmyTableSize);
  w.queue = Of(t.actionQueue, kActionQueueBytes);
  w.hours = t.header->clock.elapsedHours.get();
  w.minute = t.header->clock.minute;
  return w;
}
// The armies without their commander bytes (the loader may swap them).
Bytes ArmiesBesideCommanders(Bytes a) {
  for (int i = 0; i < kArmyCount; ++i) a[i * sizeof(ArmyRecord) + kArmyCommanderByte] = 0;
  return a;
}

struct FirstSession {
  World saved;
  Bytes masterQueue;
  int written = -9;
  GatherResult gathered = GatherResult::LinkDown;
  std::string errors;
};

// The first session: A creates, saver saves slot 48 into its folder.
FirstSession PlayAndSave(int saver, bool sightedBefore, dz::test::TempDir (&dirs)[2]) {
  FirstSession run;
  dz::test::TwinMachines twins;
  test::TwinNet tnet(twins, 29);
  bool saverDone = false;
  for (int me : {kA, kB}) {
    twins.AddMachine([&, me](dz::test::Machine& m) {
      const bool host = me == kA;
      ASSERT_TRUE(test::SetUpCorpsGame(m, dirs[me], kNames[me], kStamps[me]));
      ASSERT_TRUE(SetUpFirstWorld(me, dirs[me].path(), sightedBefore));
      auto play = tnet.Make(host ? "a" : "b", m.host);
      ASSERT_TRUE(Connect(m, *play, host, me));
      test::BeginPlayLink(host, true);
      GameParts& g = GamePart();
      TableBinding& b = GameTables();
      if (host) {
        // The master's action queue: every unit in use, in index order.
        std::memset(g.engine.queueUnit, kActionQueueEmpty, kActionQueueBytes);
        int at = 0;
        for (int i = 0; i < kUnitCount; ++i)
          if (g.world.unit(i).members != 0) g.engine.queueUnit[at++] = static_cast<uint8_t>(i);
        for (size_t i = 0; i < kActionQueueBytes; ++i) g.engine.queueFlags[i] = static_cast<uint8_t>(i % 2);
        run.masterQueue = Of(g.engine.queueUnit, kActionQueueBytes);
      } else {
        // The replaying machine keeps no queue of its own.
        std::memset(g.engine.queueUnit, kActionQueueEmpty, kActionQueueBytes);
      }
      if (me == saver) {
        WaitFor(m, [] { return false; }, 1000);
        run.gathered = g.netSave.Gather(PlayFrames(), !host);

        StampSaveHeader(b.files);
        run.written = WriteGameSaveSlot(b.files, dirs[me].path(), kSlot);
        run.saved = Snapshot();
        Link().SendSaveDone();
        saverDone = true;
        if (host) {
          // One more frame, so that the partner's wait ends.
          GameBuffer c;
          MakeClock(kSavedHours, kSavedMinute, kSavedHours % 24, c);
          SendPlayFrame(c, false);
        }
        WaitFor(m, [] { return false; }, 1000);
      } else if (host) {
        // The world runs: a clock frame now and then, after which the
        // partner's frames come (its kind 6 answered from the handler).
        for (uint16_t minute = 0; !saverDone; ++minute) {
          GameBuffer c;
          MakeClock(kSavedHours, kSavedMinute, kSavedHours % 24, c);
          if (SendPlayFrame(c, false) < 0) break;
          WaitFor(m, [] { return false; }, 100);
        }
      } else {
        while (!saverDone && GamePart().playLink.ReceiveGameMessage() >= 0) {
        }
      }
    });
  }
  twins.Run();
  run.errors = twins.StopReason() + twins.Error(kA) + twins.Error(kB);
  return run;
}


struct Loaded {
  int result = -100;
  int localRecord = -1, ownArmy = -1, partnerArmy = -1, setupFlags = -1;
  int commander[kArmyCount + 1] = {};
  uint8_t recordName[2][16] = {};
  int recordArmy[2] = {-1, -1};
  World world;
};

struct SecondSession {
  Loaded side[2];
  int minutes = 0, compared = 0, differing = 0;
  int firstMinute = -1;  // game minutes of the first clock frame
  std::string first;
  // The worlds at each clock frame: the master's as it sent the frame, the
  // other machine's once it handled it (the master may have gone on
  // meanwhile, while the other's handling redrew the map), compared in
  // order; the master's army records only when they went with the clock.
  struct MasterAtClock {
    test::WorldSnapshot world;
    bool armies = false;
  };
  std::deque<MasterAtClock> masterAtClock;
  std::deque<test::WorldSnapshot> guestAtClock;
  int refused[2] = {};
  std::string errors;
  std::vector<int> disbanded;  // the carrier, then its cargo
  int gone[2] = {};            // of those, the units gone on each machine at the end
};

void CompareClockFrames(SecondSession& s) {
  while (!s.masterAtClock.empty() && !s.guestAtClock.empty()) {
    const SecondSession::MasterAtClock& m = s.masterAtClock.front();
    ++s.compared;
    const std::string d = test::FirstWorldDifference(m.world, s.guestAtClock.front(), m.armies);
    if (!d.empty() && s.differing++ == 0) s.first = "minute " + std::to_string(s.compared) + ": " + d;
    s.masterAtClock.pop_front();
    s.guestAtClock.pop_front();
  }
}

// The second session: creator creates the link and loads the save (found
// in its folder), the other takes it over; then both play kPlayMinutes.
// A carrier of the replaying player's army loaded with two units of that
// army (the same on both machines): its index, -1 when none.
int LoadACarrier(WorldState& w, int army, int (&cargo)[2]) {
  int carrier = -1;
  for (int i = (army - 1) * kUnitsPerArmy; i < army * kUnitsPerArmy && carrier < 0; ++i) {
    const UnitRecord& u = w.unit(i);
    bool empty = true;
    for (uint8_t r : u.cargo) empty = empty && r == 0;
    if (u.members != 0 && u.OnMap() && u.typeIndex != kHeadquartersType && empty) carrier = i;
  }
  if (carrier < 0) return -1;
  int n = 0;
  for (int i = army * kUnitsPerArmy - 1; i >= (army - 1) * kUnitsPerArmy && n < 2; --i)
    if (w.unit(i).members == 0) cargo[n++] = i;
  if (n < 2) return -1;
  UnitRecord& k = w.unit(carrier);
  for (int j = 0; j < 2; ++j) {
    UnitRecord& p = w.unit(cargo[j]);
    p = k;
    p.x = p.y = kOffMap;
    p.carrier = UnitRefOf(carrier);
    std::memset(p.cargo, 0, sizeof p.cargo);
    k.cargo[j] = UnitRefOf(cargo[j]);
  }
  return carrier;
}

SecondSession LoadAndPlay(int creator, int saver, dz::test::TempDir (&firstDirs)[2], bool disband = false) {
  SecondSession run;
  dz::test::TwinMachines twins;
  twins.limitMs = 3600 * 1000;
  test::TwinNet tnet(twins, 31);
  WorldState* worlds[2] = {};
  EngineState* engines[2] = {};
  bool done = false;
  bool taken[2] = {};
  for (int me : {kA, kB}) {
    twins.AddMachine([&, me](dz::test::Machine& m) {
      const bool host = me == creator;
      dz::test::TempDir dir;
      ASSERT_TRUE(test::SetUpCorpsGame(m, dir, kNames[me], kStamps[me]));
      TableBinding& b = GameTables();
      ASSERT_EQ(LoadViewerMap(b, dir.path(), 1), 0);
      MarkSortie(me);
      if (host)
        std::filesystem::copy_file(firstDirs[saver].File("MAP48.RQA"), dir.File("MAP48.RQA"),
                                   std::filesystem::copy_options::overwrite_existing);
      auto play = tnet.Make(host ? "creator" : "joiner", m.host);
      ASSERT_TRUE(Connect(m, *play, host, me));
      Loaded& out = run.side[me];
      if (host) {
        ASSERT_EQ(LoadMapOrGameFile(b.files, dir.path(), kSlot), 0);
        out.result = PrepareLoadedMap(b.files);
      } else {
        SetupCodeActions& a = GamePart().linkSession.SetupActions();
        a.mapTaken = {};
        a.stage = {};
        a.drawLamp = {};
        a.receiveMap = [&out](GameLink&, int) {
          out.result = ReceiveMapFromPeer(GamePart().imageTransfer);
          return out.result == 0;
        };
        WaitFor(m, [&] {
          Link().PollLinkCodes();
          if (Link().LinkCodePending()) Link().HandleLinkCode(0);
          return out.result != -100;
        });
      }
      out.localRecord = b.side.localRecordNumber;
      out.ownArmy = b.world->settings->ownArmy;
      out.partnerArmy = b.world->settings->partnerArmy;
      out.setupFlags = b.side.setupProgressFlags;
      for (int a = 1; a <= kArmyCount; ++a) out.commander[a] = GameEngine().Army(a)->commander;
      for (int r = 0; r < 2; ++r) {
        std::memcpy(out.recordName[r], b.files.live.header->player[r].corpsName, 16);
        out.recordArmy[r] = b.files.live.header->player[r].army;
      }
      out.world = Snapshot();
      taken[me] = true;
      ASSERT_TRUE(WaitFor(m, [&] { return taken[0] && taken[1]; }));
      if (out.result != 0) return;

      int cargo[2] = {-1, -1};
      const int carrier = disband ? LoadACarrier(GameWorld(), (1 - creator) + 1, cargo) : -1;
      if (disband) {
        ASSERT_GE(carrier, 0);
        run.disbanded = {carrier, cargo[0], cargo[1]};
      }

      // Both start: the play scene with its link steps.
      GamePlayLink& pl = GamePart().playLink;
      bool quitQueued = false, disbanded = false;
      m.host.eachPass = [&, host, carrier] {
        if (done && !quitQueued && pl.Active()) {
          quitQueued = true;
          m.host.AtMs(m.host.NowMs() + 100).Quit();
        }
        // The replaying player disbands the loaded carrier as its command
        // panel does: the carrier and each unit it took are told.
        if (!host && carrier >= 0 && !disbanded && run.minutes >= 5 && pl.Active() && pl.Idle()) {
          disbanded = true;
          WorldState& w = GameWorld();
          bool had[kUnitCount];
          for (int i = 0; i < kUnitCount; ++i) had[i] = w.unit(i).members != 0;
          DestroyUnit(w, carrier);
          pl.SendUnitRecord(carrier, kChangeRemoved);
          DestroyCarriedUnits(w, carrier);
          for (int i = 0; i < kUnitCount; ++i)
            if (i != carrier && had[i] && w.unit(i).members == 0) pl.SendUnitRecord(i, kChangeRemoved);
        }
      };
      // The master's world as it sent the clock frame (it has reported the
      // whole minute by then), paired with the other's once it handled it.
      pl.onSent = [&, me, host](const GameBuffer& fb) {
        if (!host || fb.kind != kMsgClock || !worlds[me]) return;
        run.masterAtClock.push_back({test::SnapWorld(*worlds[me], *engines[me]), engines[me]->newsCounter == 0});
        CompareClockFrames(run);
      };
      pl.afterDispatch = [&, me, host](const GameBuffer& fb, int r) {
        if (fb.kind == kMsgSync) return;
        if (r < 0) ++run.refused[me];
        if (host || fb.kind != kMsgClock || done || !worlds[me]) return;
        const GameClock& c = *engines[me]->clock;
        if (run.firstMinute < 0) run.firstMinute = c.elapsedHours.get() * 60 + c.minute;
        ++run.minutes;
        run.guestAtClock.push_back(test::SnapWorld(*worlds[me], *engines[me]));
        CompareClockFrames(run);
        if (run.minutes >= kPlayMinutes) done = true;
      };
      worlds[me] = &GameWorld();
      engines[me] = &GameEngine();
      try {
        EnableWaitDisplay();
        RunGame();
      } catch (const QuitException&) {
      } catch (const dz::test::MachinesStopped&) {
      }
      DisableWaitDisplay();
      for (int u : run.disbanded) run.gone[me] += GameWorld().unit(u).members == 0;
      worlds[me] = nullptr;
      engines[me] = nullptr;
      m.host.eachPass = {};
      pl.onSent = {};
      pl.afterDispatch = {};
    });
  }
  twins.Run();
  run.errors = twins.StopReason() + twins.Error(kA) + twins.Error(kB);
  return run;
}

struct Case {
  const char* name;
  int saver, creator;
  bool sightedBefore = true;
};

TEST(SaveReloadTwin, ATwoPlayerSaveLoadsAgainWithEachCorpsOnItsOwnArmyAndPlayGoesOn) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  const Case cases[] = {
      {"A saves, A creates", kA, kA},
      {"A saves, B creates", kA, kB},
      {"B saves, B creates", kB, kB},
      {"B saves, A creates", kB, kA},
      {"B saves, the sighting news told inside its gathering", kB, kB, false},
  };
  const char* only = std::getenv("DZ_SAVE_RELOAD_CASE");  // one case by its number, for a look
  for (const Case& c : cases) {
    if (only && std::atoi(only) != &c - cases) continue;
    SCOPED_TRACE(c.name);
    dz::test::TempDir dirs[2];
    const FirstSession first = PlayAndSave(c.saver, c.sightedBefore, dirs);
    EXPECT_EQ(first.errors, "");
    ASSERT_EQ(first.gathered, GatherResult::Done);
    ASSERT_EQ(first.written, 0);
    // The save holds the world-running machine's action queue.
    EXPECT_EQ(first.saved.queue, first.masterQueue);

    const SecondSession second = LoadAndPlay(c.creator, c.saver, dirs);
    EXPECT_EQ(second.errors, "");
    const int other = 1 - c.creator;
    for (int me : {kA, kB}) {
      SCOPED_TRACE(kNames[me]);
      const Loaded& l = second.side[me];
      ASSERT_EQ(l.result, 0);
      EXPECT_EQ(l.localRecord, me == c.creator ? 1 : 2);
      EXPECT_EQ(l.ownArmy, me + 1) << "each corps on its own army";
      EXPECT_EQ(l.partnerArmy, 2 - me);
      EXPECT_EQ(l.setupFlags, 63);
      // Record 1 is the creator's corps on its army, record 2 the other's.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.recordName[0])), kNames[c.creator]);
      EXPECT_EQ(l.recordArmy[0], c.creator + 1);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.recordName[1])), kNames[other]);
      EXPECT_EQ(l.recordArmy[1], other + 1);
      EXPECT_EQ(l.commander[c.creator + 1], 1);
      EXPECT_EQ(l.commander[other + 1], 2);
      // The saved world, on both machines.
      EXPECT_EQ(l.world.units, first.saved.units);
      EXPECT_EQ(l.world.terrain, first.saved.terrain);
      EXPECT_EQ(l.world.cities, first.saved.cities);
      EXPECT_EQ(ArmiesBesideCommanders(l.world.armies), ArmiesBesideCommanders(first.saved.armies));
      EXPECT_EQ(l.world.hours, kSavedHours);
      EXPECT_EQ(l.world.minute, kSavedMinute);
    }
    EXPECT_EQ(second.side[c.creator].world.queue, first.masterQueue);
    // Play went on from the saved clock with both worlds equal.
    EXPECT_GE(second.minutes, kPlayMinutes);
    EXPECT_GE(second.firstMinute, kSavedHours * 60 + kSavedMinute);
    EXPECT_LE(second.firstMinute, kSavedHours * 60 + kSavedMinute + 2);
    EXPECT_EQ(second.differing, 0) << second.first << " (" << second.compared << " compared)";
    EXPECT_EQ(second.compared, second.minutes) << "each clock frame compared";
    EXPECT_EQ(second.refused[kA], 0);
    EXPECT_EQ(second.refused[kB], 0);
  }
}

// In the loaded game the replaying player disbands a loaded carrier: the
// master's world loses the carrier and what it carried, and both stay
// equal.
TEST(SaveReloadTwin, AReplayingPlayersDisbandOfALoadedCarrierTakesItsCargoOnTheMasterToo) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  dz::test::TempDir dirs[2];
  const FirstSession first = PlayAndSave(kA, true, dirs);
  ASSERT_EQ(first.written, 0);
  const SecondSession second = LoadAndPlay(kA, kA, dirs, true);
  EXPECT_EQ(second.errors, "");
  ASSERT_EQ(second.disbanded.size(), 3u);
  EXPECT_EQ(second.gone[kA], 3) << "on the master";
  EXPECT_EQ(second.gone[kB], 3);
  EXPECT_GE(second.minutes, kPlayMinutes);
  EXPECT_EQ(second.differing, 0) << second.first << " (" << second.compared << " compared)";
  EXPECT_EQ(second.refused[kA], 0);
  EXPECT_EQ(second.refused[kB], 0);
}

}  // namespace
}  // namespace dz::link
