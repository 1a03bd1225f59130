// Two whole games prepare a two-player game together over the in-memory
// network with loss, duplication and reordering, all through the
// preparation screen: the master chooses MAP01 from the map list (the
// partner gets it by the map transfer), both claim a country, deploy
// automatically and press start. Right after each machine has left the
// preparation for the play scene, its tables are taken; both machines'
// header, armies, cities, map layers, deployment zones and unit tables
// must be equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corps/corps_slots.h"
#include "corps/gamefile_load.h"
#include "game/game.h"
#include "game/prep_scene.h"
#include "game/scene_loop.h"
#include "game/table_binding.h"
#include "link/session/game_link.h"
#include "link/session/link_dialogs.h"
#include "link/twin_link.h"
#include "platform/files.h"
#include "records/corps_file.h"
#include "records/game_settings.h"
#include "screens/setup_steps.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "support/twin_machines.h"
#include "world/weapons.h"

namespace dz::link {
namespace {

constexpr int kHost = 0, kGuest = 1;
constexpr uint8_t kHostStamp[6] = {26, 12, 19, 8, 0, 0};
constexpr uint8_t kGuestStamp[6] = {26, 12, 20, 9, 30, 0};

struct Tables {
  std::vector<uint8_t> header, armyOfRecord, armies, cities, terrain, flags, zones, units;
};

// The tables of this machine, with what is plainly its own view left out:
// the flag layer's fog, highlight, shown and redraw bits (only the army
// bits are shared), a unit's seenBy (each machine's own sight pass), and
// the army and ally bytes of the header's player records, which during the
// preparation hold this machine's player first and the partner second;
// those come into armyOfRecord in record order (master first).
Tables Snapshot(bool guest) {
  const GameFileTables& t = GameTables().files.live;
  auto bytes = [](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
  };
  Tables s;
  GameFileHeader h = *t.header;
  for (int r = 0; r < 2; ++r) {
    const GamePlayerRecord& p = h.player[guest ? 1 - r : r];
    s.armyOfRecord.push_back(p.army);
    s.armyOfRecord.push_back(p.allyArmy);
  }
  for (GamePlayerRecord& p : h.player) p.army = p.allyArmy = 0;
  s.header = bytes(&h, sizeof h);
  s.armies = bytes(t.armies, kArmyTableSize);
  s.cities = bytes(t.cities, sizeof *t.cities);
  s.terrain = bytes(t.map->terrain, kMapCells);
  s.flags = bytes(t.map->flags, kMapCells);
  for (uint8_t& f : s.flags) f &= kFlagArmyMask;
  s.zones = bytes(t.zones, sizeof *t.zones);
  s.units = bytes(t.units, sizeof *t.units);
  for (size_t i = offsetof(UnitRecord, seenBy); i < s.units.size(); i += sizeof(UnitRecord)) s.units[i] = 0;
  return s;
}

// Where two byte tables first differ, "" when equal; units and armies by
// record and byte.
std::string FirstDifference(const char* what, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                            size_t record) {
  if (a.size() != b.size()) return std::string(what) + ": sizes";
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i])
      return std::string(what) + " " + std::to_string(i / record) + " byte " + std::to_string(i % record) + ": " +
             std::to_string(a[i]) + " vs " + std::to_string(b[i]);
  return "";
}

// DZ_TWIN_PREP_TRACE=1: every differing byte position of a table, with its
// count over the records.
void TraceDifferences(const char* what, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t record) {
  if (!std::getenv("DZ_TWIN_PREP_TRACE")) return;
  std::vector<int> count(record);
  std::vector<int> first(record, -1);
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i] && count[i % record]++ == 0) first[i % record] = static_cast<int>(i / record);
  for (size_t k = 0; k < record; ++k)
    if (count[k])
      std::printf("%s byte %zu: %d records differ, first %d (%d vs %d)\n", what, k, count[k], first[k],
                  a[first[k] * record + k], b[first[k] * record + k]);
}

struct Shared {
  int64_t connected[2] = {-1, -1};
  int64_t hasMap[2] = {-1, -1};
  int64_t deployed[2] = {-1, -1};
  bool left[2] = {};
  int result[2] = {-100, -100};
  Tables end[2];
  std::string error[2];
  int flags[2] = {};
  int retries[2] = {};
};

void RunMachine(dz::test::Machine& m, test::TwinNet& tnet, bool host, Shared& shared) {
  const int me = host ? kHost : kGuest;
  dz::test::TempDir dir;
  dz::test::CopyShippedGame(dir.path());
  dz::test::OpenGameWindow(m.host);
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
  BuildNewCorpsHeader(h, host ? "HOSTCORPS" : "GUESTCORPS", "PLAYER", host ? kHostStamp : kGuestStamp, false, false,
                      cat, offers[0].k);
  UserUnitRecord hq;
  ASSERT_TRUE(MakeFirstUnit(h, cat, b.world->unitTypes, hq));
  UserCorpsFile f;
  BuildNewCorpsFile(f, h, &hq);
  // Five more units of the first weapon type's list besides the
  // headquarters, so that the deployment sends whole armies.
  for (int i = 0, at = 1; i < kPurchasableWeapons && at <= 5; ++i) {
    const int id = h.purchasable[i].get();
    WeaponRecord rec;
    if (id == 0 || PeekWeaponRecord(GameWorld(), id, rec) != 0 || rec.typeIndex == kHeadquartersType) continue;
    UserUnitRecord& r = f.units[at++];
    r.weaponId = static_cast<uint16_t>(id);
    r.members = rec.members;
    r.strength = static_cast<uint8_t>(rec.members * rec.memberStrength);
    SetUserUnitChecksum(r);
  }
  ASSERT_TRUE(WriteCorpsFile(dir.path(), CorpsSlotFileName(1), f));
  ASSERT_TRUE(WriteCorpsFile(dir.path(), kWorkingCorpsFile, f));
  *b.files.live.corps = h;
  b.settings()->setupProgress = kSetupCorps;
  b.settings()->devices = 2;
  const auto served = tnet.ServeGame(GamePart().netPlay, host ? "host" : "guest", m.host);

  // The connection dialogs: the host makes the room, the guest joins it.
  m.host.AtMs(1000).Key(HostKey::Space);
  m.host.QueuePopupAnswer(host ? 33001 : 33002);
  if (host) m.host.DialogType(kCreateGameDialog, kDialogNameEdit, "Room").DialogButton(kCreateGameDialog, kDialogOk);
  auto clickAt = [&m](int64_t ms, int x, int y) {
    m.host.AtMs(ms).MoveTo(x + 1, y + 1);
    m.host.AtMs(ms + 300).Click(0, x + 1, y + 1);
  };
  // Once both hold the map: a country each, automatic deployment.
  auto scriptSteps = [&m, &clickAt, host](int64_t t) {
    m.host.AtMs(t + 3000).Key(HostKey::Space);
    clickAt(t + 4500, 560, host ? 220 : 240);
    m.host.AtMs(t + 5500).MoveTo(561, 361);
    m.host.AtMs(t + 8000).Key(HostKey::Space);
    m.host.AtMs(t + 9500).Key(HostKey::Return);
  };
  // Once both have deployed: start (the host first).
  auto scriptStart = [&m, &clickAt, host](int64_t t) {
    const int64_t startAt = t + (host ? 8000 : 18000);
    m.host.AtMs(startAt).Key(HostKey::Space);
    clickAt(startAt + 1500, 560, 280);
  };
  bool answered = false, mapChosen = false, scripted = false, starting = false;
  int64_t retryAt = -1;
  m.host.eachPass = [&] {
    if (!answered) {
      if (host) {
        dz::test::RecordedDialog* d = m.host.OpenDialogOf(kHostWaitDialog);
        if (d && d->Control(kDialogStart)->enabled) {
          d->events.push_back({DialogEventKind::Button, kDialogStart});
          answered = true;
        }
      } else if (dz::test::RecordedDialog* d = m.host.OpenDialogOf(kJoinGameDialog)) {
        DialogControl* list = d->Control(kDialogSessionList);
        const auto row = std::find(list->rows.begin(), list->rows.end(), "Room");
        if (row != list->rows.end()) {
          list->selection = static_cast<int>(row - list->rows.begin());
          d->events.push_back({DialogEventKind::Enter, 0});
          answered = true;
        }
      }
      return;
    }
    const uint8_t flags = b.side.setupProgressFlags;
    shared.flags[me] = flags;
    if (shared.connected[me] < 0 && LinkMode() != 0 && (flags & kSetupMode)) shared.connected[me] = m.host.NowMs();
    // The master's map step: the map list, its first row (MAP01).
    if (host && !mapChosen && shared.connected[kHost] >= 0 && shared.connected[kGuest] >= 0) {
      mapChosen = true;
      const int64_t t = m.host.NowMs();
      m.host.AtMs(t + 2000).Key(HostKey::Space);
      clickAt(t + 3500, 200, 57 + 7);
    }
    if (shared.hasMap[me] < 0 && (flags & kSetupMap)) shared.hasMap[me] = m.host.NowMs();
    if (!scripted && shared.hasMap[kHost] >= 0 && shared.hasMap[kGuest] >= 0) {
      scripted = true;
      scriptSteps(std::max(shared.hasMap[kHost], shared.hasMap[kGuest]));
    }
    if (shared.deployed[me] < 0 && (flags & kSetupDeployed)) shared.deployed[me] = m.host.NowMs();
    if (!starting && shared.deployed[kHost] >= 0 && shared.deployed[kGuest] >= 0) {
      starting = true;
      scriptStart(std::max(shared.deployed[kHost], shared.deployed[kGuest]));
      retryAt = m.host.NowMs() + (host ? 20000 : 30000);
    }
    // A start that did not take (a key that went to a box of the partner's
    // start, a step still busy): pressed again.
    if (starting && retryAt >= 0 && m.host.NowMs() >= retryAt && !(flags & kSetupConfirmed)) {
      scriptStart(m.host.NowMs() - (host ? 8000 : 18000));
      retryAt = m.host.NowMs() + 20000;
      ++shared.retries[me];
    }
  };
  try {
    shared.result[me] = RunGameSetupScene();
    shared.end[me] = Snapshot(!host);
    shared.left[me] = true;
    // The link stays served until the other machine has left as well (its
    // last replies may still need this side).
    const int64_t until = m.host.NowMs() + 120000;
    while (!shared.left[1 - me] && m.host.NowMs() < until) GamePart().gameLink.WaitPass();
  } catch (const QuitException&) {
  } catch (const dz::test::MachinesStopped&) {
  } catch (const std::exception& e) {
    shared.error[me] = e.what();
  }
  if (!shared.left[me]) shared.end[me] = Snapshot(!host);
  m.host.eachPass = {};
}

TEST(TwinPrepEqual, BothMachinesHoldTheSameTablesWhenThePlayStarts) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"})) GTEST_SKIP() << "no shipped game folder";
  Shared shared;
  dz::test::TwinMachines twins;
  twins.limitMs = 30LL * 60 * 1000;
  test::TwinNet tnet(twins, 5);
  MemFaults faults;
  faults.loss = 0.10;
  faults.duplicate = 0.10;
  faults.reorder = 0.10;
  tnet.Net().SetFaults(faults);
  twins.AddMachine([&](dz::test::Machine& m) { RunMachine(m, tnet, true, shared); });
  twins.AddMachine([&](dz::test::Machine& m) { RunMachine(m, tnet, false, shared); });
  twins.Run();
  EXPECT_EQ(shared.error[kHost], "");
  EXPECT_EQ(shared.error[kGuest], "");
  EXPECT_EQ(shared.result[kHost], kScenePlay) << twins.StopReason() << "; map " << shared.hasMap[kHost] << "/"
                                             << shared.hasMap[kGuest] << " at " << twins.NowMs() << ", set-up flags "
                                             << shared.flags[kHost] << "/" << shared.flags[kGuest];
  EXPECT_EQ(shared.result[kGuest], kScenePlay) << twins.StopReason();
  const Tables& a = shared.end[kHost];
  const Tables& g = shared.end[kGuest];
  TraceDifferences("header", a.header, g.header, a.header.size());
  TraceDifferences("army", a.armies, g.armies, 64);
  TraceDifferences("terrain", a.terrain, g.terrain, 1);
  TraceDifferences("flags", a.flags, g.flags, 1);
  TraceDifferences("unit", a.units, g.units, sizeof(UnitRecord));
  EXPECT_EQ(FirstDifference("header", a.header, g.header, 1), "");
  EXPECT_EQ(FirstDifference("player records' army and ally", a.armyOfRecord, g.armyOfRecord, 2), "");
  EXPECT_EQ(FirstDifference("army", a.armies, g.armies, 64), "");
  EXPECT_EQ(FirstDifference("cities", a.cities, g.cities, 1), "");
  EXPECT_EQ(FirstDifference("terrain", a.terrain, g.terrain, kMapWidth), "");
  EXPECT_EQ(FirstDifference("flags", a.flags, g.flags, kMapWidth), "");
  EXPECT_EQ(FirstDifference("zones", a.zones, g.zones, 1), "");
  EXPECT_EQ(FirstDifference("unit", a.units, g.units, sizeof(UnitRecord)), "");
  int hostUnits = 0, guestUnits = 0;
  for (size_t i = 0; i + sizeof(UnitRecord) <= a.units.size(); i += sizeof(UnitRecord)) {
    UnitRecord u;
    std::memcpy(&u, a.units.data() + i, sizeof u);
    if (u.members == 0 || !u.OnMap()) continue;
    hostUnits += u.army == 1;
    guestUnits += u.army == 2;
  }
  std::printf("start pressed again: %d / %d times\n", shared.retries[kHost], shared.retries[kGuest]);
  std::printf("on the map at the start: %d units of army 1, %d of army 2\n", hostUnits, guestUnits);
  EXPECT_GT(hostUnits, 1);
  EXPECT_GT(guestUnits, 1);
}

}  // namespace
}  // namespace dz::link
