// Recall of deployed corps units on the first shipped map: a carrier that
// carries a carrier that carries a unit, a unit whose serial does not
// match its record, a unit placed without a record, cargo lists holding
// references that name no unit, a chain longer than the recall queue, and
// the two commands (all at once, and by hand on the map).
#include "screens/recall.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "corps/gamefile_load.h"
#include "game/game.h"
#include "game/prep_scene.h"
#include "game/table_binding.h"
#include "platform/files.h"
#include "screen/raster.h"
#include "shell/app.h"
#include "shell/link_iface.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "support/test_upcalls.h"
#include "support/setup_fixture.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "world/hex.h"
#include "world/mapview.h"
#include "world/renderer.h"
#include "world/weapons.h"

namespace dz {
namespace {

constexpr int kOwn = 1, kEnemy = 2;

class RecallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = test::ShippedGameDir();
    if (!test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"}))
      GTEST_SKIP() << "no shipped game folder in " << game;
    test::OpenGameWindow(host);
    LoadGamePalette();
    host.quitAfterPolls = 200000;
    ASSERT_TRUE(test::BindSetupContext(c, game, dir.path()));
    ASSERT_EQ(LoadMapOrGameFile(*c.files, game, 1), 0);
    WorldState& w = GameWorld();
    w.OwnArmy() = kOwn;
    ClearArmyUnits(c, kOwn - 1);
    for (int id = 1; id <= w.weaponCount && carrierWeapon == 0; ++id) {
      WeaponRecord rec;
      if (PeekWeaponRecord(w, id, rec) == 0 && rec.size > 0) {
        carrierWeapon = id;
        weaponSize = rec.size;
      }
    }
    ASSERT_NE(carrierWeapon, 0);
    std::memset(&file, 0, sizeof file);
    std::memcpy(file.header.corpsName, "RECALL", 6);
    file.header.creationStamp[0] = 26;
    c.Corps() = file.header;
    c.Flags() = 0x1F;
  }

  // A free own-zone cell of the map, the nth found.
  int FreeCell(int nth) {
    const WorldState& w = GameWorld();
    for (int cell = 0; cell < kMapCells; ++cell)
      if ((w.map.flags[cell] & kFlagArmyMask) == 0 && (w.deployZones.cells[cell] & DeployUnitZoneBit(kOwn)) &&
          nth-- == 0)
        return cell;
    return -1;
  }
  // Own unit i at cell (or carried when cell < 0), with record n when n >= 0.
  UnitRecord& Unit(int i, int cell, int n, int army = kOwn) {
    WorldState& w = GameWorld();
    UnitRecord& u = w.unit(i);
    u = UnitRecord{};
    u.army = static_cast<uint8_t>(army);
    u.members = 3;
    u.weaponId = static_cast<uint16_t>(carrierWeapon);
    u.serial = static_cast<uint16_t>(500 + i);
    u.freeCapacity = 10;
    u.target = u.destUnit = kRefNothing;
    if (cell >= 0) {
      u.x = static_cast<uint8_t>(cell % kMapWidth);
      u.y = static_cast<uint8_t>(cell / kMapWidth);
      w.map.flags[cell] = static_cast<uint8_t>((w.map.flags[cell] & kFlagFog) | ArmyBit(army) | kFlagShown |
                                                kFlagHighlight);
    } else {
      u.x = u.y = kOffMap;
    }
    if (n >= 0) {
      UserUnitRecord& r = file.units[n];
      std::snprintf(reinterpret_cast<char*>(r.name), sizeof r.name, "R%d", n);
      r.weaponId = static_cast<uint16_t>(carrierWeapon);
      r.members = 3;
      r.serial = u.serial.get();
      r.experience = 60;
      r.deployedRef = UnitRefOf(i);
      SetUserUnitChecksum(r);
    }
    return u;
  }
  void Carry(int carrier, int cargo) {
    UnitRecord& v = GameWorld().unit(carrier);
    int k = 0;
    while (v.cargo[k] != 0) ++k;
    v.cargo[k] = UnitRefOf(cargo);
    v.freeCapacity = static_cast<uint8_t>(v.freeCapacity - weaponSize);
    GameWorld().unit(cargo).carrier = UnitRefOf(carrier);
  }
  // Carrier 0 carries carrier 1, which carries unit 2; unit 3's record has
  // another serial; unit 4 has no record; unit 5 lists cargo references
  // that name no unit; unit 60 belongs to the enemy.
  void MakeSortie() {
    cells[0] = FreeCell(0);
    cells[3] = FreeCell(3);
    cells[4] = FreeCell(6);
    cells[5] = FreeCell(9);
    cells[6] = FreeCell(12);
    ASSERT_GE(cells[6], 0);
    Unit(0, cells[0], 0);
    Unit(1, -1, 1);
    Unit(2, -1, 2);
    Carry(0, 1);
    Carry(1, 2);
    Unit(3, cells[3], 3);
    file.units[3].serial = 9;
    SetUserUnitChecksum(file.units[3]);
    Unit(4, cells[4], -1);
    UnitRecord& odd = Unit(5, cells[5], 5);
    odd.cargo[0] = 255;
    odd.cargo[1] = 250;
    odd.cargo[2] = 0;
    odd.cargo[3] = 201;
    Unit(60, cells[6], -1, kEnemy);
    ASSERT_TRUE(WriteCorpsFile(dir.path(), kWorkingCorpsFile, file));
  }
  // The cell's redraw bit is still set unless the map view has drawn it.
  void ExpectRecalled(const UserCorpsFile& f, int n, int unit, int cell, bool drawn = false) {
    SCOPED_TRACE(n);
    UserUnitRecord want = file.units[n];
    want.deployedRef = 0;
    SetUserUnitChecksum(want);
    EXPECT_EQ(std::memcmp(&f.units[n], &want, sizeof want), 0) << "only the reference and check byte change";
    EXPECT_EQ(GameWorld().unit(unit).members, 0);
    EXPECT_EQ(GameWorld().unit(unit).army, 0);
    if (cell >= 0) {
      EXPECT_EQ(GameWorld().map.flags[cell] & (kFlagArmyMask | kFlagHighlight), 0);
      if (!drawn) {
        EXPECT_NE(GameWorld().map.flags[cell] & kFlagRedraw, 0);
      }
    }
  }

  std::string game;
  test::TempDir dir;
  test::ScriptedHost host;
  SetupContext c;
  UserCorpsFile file;
  int carrierWeapon = 0, weaponSize = 0;
  int cells[7] = {};
};

TEST_F(RecallTest, ACarrierComesBackWithItsCargoAndTheCargosCargo) {
  MakeSortie();
  UserCorpsFile f;
  ASSERT_EQ(OpenCorpsFileForRecall(c, f), 0);
  EXPECT_EQ(RecallCorpsUnit(c, f, 1), -1) << "a carrier with cargo never goes alone";
  EXPECT_EQ(RecallCorpsWithCargo(c, f, 0), 0);
  for (int i : {0, 1, 2}) ExpectRecalled(f, i, i, i == 0 ? cells[0] : -1);
  EXPECT_NE(c.PlayFlags() & kPlaySightChanged, 0);
}

TEST_F(RecallTest, ACarriedUnitLeavesItsCarrierWhichGetsTheRoomBack) {
  MakeSortie();
  UserCorpsFile f;
  ASSERT_EQ(OpenCorpsFileForRecall(c, f), 0);
  const int room = GameWorld().unit(1).freeCapacity;
  EXPECT_EQ(RecallCorpsUnit(c, f, 2), 0);
  ExpectRecalled(f, 2, 2, -1);
  const UnitRecord& carrier = GameWorld().unit(1);
  for (uint8_t ref : carrier.cargo) EXPECT_EQ(ref, 0);
  EXPECT_EQ(carrier.freeCapacity, room + weaponSize);
  EXPECT_EQ(RecallCorpsUnit(c, f, 1), 0) << "now empty, it may go";
  EXPECT_EQ(GameWorld().unit(0).cargo[0], 0);
}

// A unit recalled from the middle of its carrier's list leaves no gap: the
// units after it move up, and the carrier gets its room back.
TEST_F(RecallTest, ACarriedUnitLeavesNoGapInItsCarriersList) {
  MakeSortie();
  Unit(7, -1, 7);
  Unit(8, -1, 8);
  GameWorld().unit(0).freeCapacity = static_cast<uint8_t>(2 * weaponSize + 1);
  Carry(0, 7);
  Carry(0, 8);
  ASSERT_TRUE(WriteCorpsFile(dir.path(), kWorkingCorpsFile, file));
  UserCorpsFile f;
  ASSERT_EQ(OpenCorpsFileForRecall(c, f), 0);
  const UnitRecord& carrier = GameWorld().unit(0);
  const int room = carrier.freeCapacity;
  ASSERT_EQ(carrier.cargo[1], UnitRefOf(7));
  EXPECT_EQ(RecallCorpsUnit(c, f, 7), 0);
  ExpectRecalled(f, 7, 7, -1);
  const uint8_t want[kCargoSlots] = {UnitRefOf(1), UnitRefOf(8), 0, 0, 0};
  EXPECT_EQ(std::memcmp(carrier.cargo, want, kCargoSlots), 0);
  EXPECT_EQ(carrier.freeCapacity, room + weaponSize);
}

TEST_F(RecallTest, ReferencesThatNameNoUnitAndMismatchedRecordsAreLeftAlone) {
  MakeSortie();
  UserCorpsFile f;
  ASSERT_EQ(OpenCorpsFileForRecall(c, f), 0);
  const UnitTable units = GameWorld().units;
  EXPECT_EQ(RecallCorpsWithCargo(c, f, 5), 0) << "0, 201, 250 and 255 are no cargo";
  ExpectRecalled(f, 5, 5, cells[5]);
  for (int i = 0; i < kUnitCount; ++i) {
    if (i == 5) continue;
    EXPECT_EQ(std::memcmp(&GameWorld().unit(i), &units.units[i], sizeof(UnitRecord)), 0) << i;
  }
  EXPECT_EQ(RecallCorpsWithCargo(c, f, 3), 1) << "the serial differs";
  EXPECT_EQ(GameWorld().unit(3).members, 3);
  EXPECT_EQ(f.units[3].deployedRef, 4);
  EXPECT_EQ(RecallCorpsWithCargo(c, f, 4), 1) << "no record";
  EXPECT_EQ(RecallCorpsUnit(c, f, -1), -1);
  EXPECT_EQ(RecallCorpsUnit(c, f, kUnitCount), -1);
}

TEST_F(RecallTest, AChainLongerThanTheQueueStopsAtItsEndAndACycleEnds) {
  // Units 0..59 of the own and the enemy's slots, each carrying the next,
  // the last one carrying the first again.
  constexpr int kChain = 60;
  for (int i = 0; i < kChain; ++i) Unit(i, i == 0 ? FreeCell(0) : -1, i < kUserUnitCount ? i : -1);
  for (int i = 0; i < kChain; ++i) {
    GameWorld().unit(i).cargo[0] = UnitRefOf((i + 1) % kChain);
    GameWorld().unit((i + 1) % kChain).carrier = UnitRefOf(i);
  }
  ASSERT_TRUE(WriteCorpsFile(dir.path(), kWorkingCorpsFile, file));
  UserCorpsFile f;
  ASSERT_EQ(OpenCorpsFileForRecall(c, f), 0);
  EXPECT_EQ(RecallCorpsWithCargo(c, f, 0), kRecallQueueSize) << "the queue's units stay with what they carry";
  for (int i = 0; i < kChain; ++i) EXPECT_EQ(GameWorld().unit(i).members, 3) << i;
}

TEST_F(RecallTest, RecallAllTakesEveryOwnUnitWithARecordAndLeavesTheRest) {
  MakeSortie();
  host.AtMs(1000).Click(0, 320, 200);  // the summary message
  RecallAllCorps(c);
  UserCorpsFile f;
  ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
  for (int i : {0, 1, 2, 5}) ExpectRecalled(f, i, i, i == 0 ? cells[0] : i == 5 ? cells[5] : -1);
  const WorldState& w = GameWorld();
  EXPECT_EQ(w.unit(3).members, 3) << "serial differs";
  EXPECT_EQ(f.units[3].deployedRef, 4);
  EXPECT_EQ(w.unit(4).members, 3) << "no record";
  EXPECT_EQ(w.unit(60).members, 3) << "the enemy's";
  EXPECT_EQ(c.Armies()[kOwn - 1].liveUnits, 2);
}

TEST_F(RecallTest, NothingDeployedOrAnotherCorpsRecallsNothing) {
  MakeSortie();
  const std::string bytes = dir.Read(kWorkingCorpsFile);
  const UnitTable units = GameWorld().units;
  c.Flags() = 0x0F;
  host.AtMs(500).Click(0, 320, 200);
  RecallAllCorps(c);
  c.Flags() = 0x1F;
  c.Corps().creationStamp[0] = 99;
  host.AtMs(2000).Click(0, 320, 200);
  RecallAllCorps(c);
  EXPECT_EQ(dir.Read(kWorkingCorpsFile), bytes);
  EXPECT_EQ(std::memcmp(&GameWorld().units, &units, sizeof units), 0);
}

// The preparation menu's 自動回収 (command index 15, pair (4,3)) runs the
// recall, except once the start is confirmed.
TEST_F(RecallTest, ThePreparationCommandRecallsAllButNotOnceTheStartIsConfirmed) {
  MakeSortie();
  int menu = 0, item = 0;
  ASSERT_TRUE(SetupCommandPair(15, menu, item));
  ASSERT_EQ(menu * 10 + item, 43);
  host.AtMs(1000).Click(0, 320, 200);
  Prep().ctx = c;
  Prep().ctx.Flags() = 0x5F;
  EXPECT_TRUE(ExecuteSetupCommand(15));
  EXPECT_EQ(GameWorld().unit(0).members, 3) << "confirmed: nothing recalled";
  Prep().ctx.Flags() = 0x1F;
  EXPECT_TRUE(ExecuteSetupCommand(15));
  EXPECT_EQ(GameWorld().unit(0).members, 0);
  EXPECT_EQ(GameWorld().unit(2).members, 0);
}

// By hand: the own carrier picked on the map comes back with its cargo; a
// click on the enemy's unit (not highlighted) picks nothing and the pick
// goes on; Esc ends.
TEST_F(RecallTest, ByHandThePickedOwnUnitComesBackAndAnEnemyClickPicksNothing) {
  MakeSortie();
  BindRendererToTables(GameTables());
  WorldState& w = GameWorld();
  CentreViewOnCell(cells[0] % kMapWidth, cells[0] / kMapWidth);
  MapView& v = TheMapView();
  v.shownX = v.wantedX;
  v.shownY = v.wantedY;
  int ox = 0, oy = 0, ex = 0, ey = 0;
  ASSERT_EQ(CellToScreen(cells[0] % kMapWidth, cells[0] / kMapWidth, ox, oy), 0);
  // The enemy unit moves next to the carrier so that both are in view.
  const int enemyCell = [&] {
    for (int n = 0; n < 6; ++n) {
      int nx = 0, ny = 0;
      HexNeighbour(cells[0] % kMapWidth, cells[0] / kMapWidth, n, nx, ny);
      if (OnMapXY(nx, ny) && (w.map.flags[CellIndex(nx, ny)] & kFlagArmyMask) == 0) return CellIndex(nx, ny);
    }
    return -1;
  }();
  ASSERT_GE(enemyCell, 0);
  w.map.flags[cells[6]] &= static_cast<uint8_t>(~kFlagArmyMask);
  UnitRecord& enemy = w.unit(60);
  enemy.x = static_cast<uint8_t>(enemyCell % kMapWidth);
  enemy.y = static_cast<uint8_t>(enemyCell / kMapWidth);
  w.map.flags[enemyCell] |= static_cast<uint8_t>(ArmyBit(kEnemy) | kFlagShown);
  ASSERT_EQ(CellToScreen(enemy.x, enemy.y, ex, ey), 0);
  host.AtMs(1000).MoveTo(ex + 1, ey + 1);
  host.AtMs(1300).Click(0, ex + 1, ey + 1);  // the enemy: no pick
  host.AtMs(5000).MoveTo(ox + 1, oy + 1);
  host.AtMs(5300).Click(0, ox + 1, oy + 1);  // the own carrier
  host.AtMs(8000).Key(HostKey::Escape);
  host.AtMs(30000).Quit();
  bool shot = false;
  host.eachPass = [&] {
    if (shot || host.NowMs() < 4000) return;
    shot = true;
    if (const char* png = std::getenv("DZ_WRITE_PNG"))
      test::WritePagePng(host.LastPage(), host.LastColours(), std::string(png) + "/recall_candidates.png");
  };
  RedrawMapView();
  RecallSelectedCorps(c);
  host.eachPass = nullptr;
  if (const char* png = std::getenv("DZ_WRITE_PNG"))
    test::WritePagePng(host.LastPage(), host.LastColours(), std::string(png) + "/recall_by_hand.png");
  UserCorpsFile f;
  ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
  for (int i : {0, 1, 2}) ExpectRecalled(f, i, i, i == 0 ? cells[0] : -1, true);
  EXPECT_EQ(w.unit(60).members, 3);
  EXPECT_EQ(w.unit(5).members, 3) << "only what was picked";
  EXPECT_EQ(f.units[5].deployedRef, 6);
  for (uint8_t flag : w.map.flags) ASSERT_EQ(flag & kFlagHighlight, 0) << "highlights cleared";
}

// A highlighted hex that an enemy's unit shares with an own one, the
// enemy's first in the table: the pick names the enemy's unit, which is
// refused (not own) though a record of the file, left from an earlier
// game, names it with its serial; nothing is recalled.
TEST_F(RecallTest, ByHandAPickedUnitOfAnotherArmyIsRefused) {
  MakeSortie();
  BindRendererToTables(GameTables());
  WorldState& w = GameWorld();
  const int cell = cells[6];
  Unit(60, cell, 9, kEnemy);
  Unit(70, cell, 10);  // the own unit: the hex is highlighted as own
  ASSERT_TRUE(WriteCorpsFile(dir.path(), kWorkingCorpsFile, file));
  CentreViewOnCell(cell % kMapWidth, cell / kMapWidth);
  MapView& v = TheMapView();
  v.shownX = v.wantedX;
  v.shownY = v.wantedY;
  int x = 0, y = 0;
  ASSERT_EQ(CellToScreen(cell % kMapWidth, cell / kMapWidth, x, y), 0);
  host.AtMs(1000).MoveTo(x + 1, y + 1);
  host.AtMs(1300).Click(0, x + 1, y + 1);
  host.AtMs(6000).Key(HostKey::Escape);
  host.AtMs(30000).Quit();
  RedrawMapView();
  RecallSelectedCorps(c);
  UserCorpsFile f;
  ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
  EXPECT_EQ(w.unit(60).members, 3) << "the enemy's unit stays";
  EXPECT_EQ(w.unit(60).army, kEnemy);
  EXPECT_EQ(f.units[9].deployedRef, UnitRefOf(60));
  EXPECT_EQ(w.unit(70).members, 3);
  EXPECT_EQ(f.units[10].deployedRef, UnitRefOf(70));
}

// A link game's partner: the pick waits while the partner's ping is
// unanswered (the ping goes out again after a long wait), a set-up code
// left pending ends the pick, and every recall sends the army's units.
TEST_F(RecallTest, InALinkGameThePickWaitsForThePartnerAndEachRecallSendsTheArmy) {
  MakeSortie();
  test::SetupHoldLink link;
  link.heldTurns = 70000;
  link.onRelease = [&] { host.Now().Key(HostKey::Escape); };
  RecallSelectedCorps(c);
  EXPECT_EQ(link.heldTurns, 0);
  EXPECT_EQ(link.pings, 2) << "on opening, and once more after 65280 turns of waiting";
  EXPECT_EQ(link.sent, std::vector<int>{kOwn});

  link.stuck = true;
  RecallSelectedCorps(c);
  EXPECT_EQ(link.handled, 1) << "the pending code ends the pick";
  EXPECT_EQ(GameWorld().unit(0).members, 3);

  link.stuck = false;
  host.AtMs(host.NowMs() + 1000).Click(0, 320, 200);  // the summary message
  RecallAllCorps(c);
  EXPECT_EQ(GameWorld().unit(0).members, 0);
  EXPECT_EQ(link.sent, (std::vector<int>{kOwn, kOwn, kOwn}));
}

}  // namespace
}  // namespace dz
