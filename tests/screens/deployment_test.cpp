// Automatic deployment on every shipped map, for every army: the
// headquarters first, every placed unit inside the army's zones on a free
// hex, the records marked with the units they became; and the refusals
// (no country, no headquarters record, a corps of only its headquarters).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "corps/corps_slots.h"
#include "corps/gamefile_load.h"
#include "game/game.h"
#include "game/table_binding.h"
#include "platform/files.h"
#include "records/game_settings.h"
#include "screen/message_box.h"
#include "screen/raster.h"
#include "screens/setup_steps.h"
#include "shell/app.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"
#include "support/game_window.h"
#include "support/overview_drag.h"
#include "support/scripted_host.h"
#include "support/setup_fixture.h"
#include "support/shipped_game.h"
#include "support/temp_dir.h"
#include "world/mapview.h"
#include "world/renderer.h"
#include "world/weapons.h"

namespace dz {
namespace {

class DeploymentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = test::ShippedGameDir();
    if (!test::ShippedGameHas({"UNIT.RQA", "MAP01.RQA"}))
      GTEST_SKIP() << "no shipped game folder in " << game;
    test::OpenGameWindow(host);
    host.quitAfterPolls = 200000;
    ASSERT_TRUE(test::BindSetupContext(c, game, dir.path()));
  }
  // A corps of the headquarters and then up to n records of the first
  // type's purchasable list.
  UserCorpsFile MakeCorps(int n, bool withHq = true) {
    std::vector<uint8_t> cat;
    EXPECT_TRUE(ReadWholeFile(FindFileNoCase(game, "UNIT.RQA"), cat));
    const uint8_t stamp[6] = {26, 1, 2, 3, 4, 0};
    UserCorpsHeader h;
    BuildNewCorpsHeader(h, "C", "U", stamp, false, false, cat, ReadWeaponTypeOffers(cat)[0].k);
    UserUnitRecord hq;
    EXPECT_TRUE(MakeFirstUnit(h, cat, GameWorld().unitTypes, hq));
    UserCorpsFile f;
    BuildNewCorpsFile(f, h, withHq ? &hq : nullptr);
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
    EXPECT_TRUE(WriteCorpsFile(dir.path(), kWorkingCorpsFile, f));
    return f;
  }
  // Rewrites record n of the working corps file after edit.
  void EditRecord(int n, const std::function<void(UserUnitRecord&)>& edit) {
    UserCorpsFile f;
    ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
    edit(f.units[n]);
    ASSERT_TRUE(WriteCorpsFile(dir.path(), kWorkingCorpsFile, f));
  }
  static void BreakCheckByte(UserUnitRecord& r) { r.check = static_cast<uint8_t>(r.check + 1); }
  static std::vector<uint8_t> Page() {
    std::vector<uint8_t> v(kPageWidth * kPageHeight);
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x) v[static_cast<size_t>(y) * kPageWidth + x] = static_cast<uint8_t>(ReadPixel(x, y));
    return v;
  }
  // The distinct pages shown while act runs, from a cleared page.
  std::vector<std::vector<uint8_t>> BoxesOf(const std::function<void()>& act) {
    FillDrawPage(0);
    const std::vector<uint8_t> base = Page();
    std::vector<std::vector<uint8_t>> shown;
    host.eachPass = [&] {
      std::vector<uint8_t> p = Page();
      if (p != base && (shown.empty() || shown.back() != p)) shown.push_back(std::move(p));
    };
    act();
    host.eachPass = nullptr;
    return shown;
  }
  // The boxes of the texts shown one by one.
  std::vector<std::vector<uint8_t>> BoxesOfTexts(const std::vector<std::string>& texts) {
    return BoxesOf([&] {
      for (const std::string& t : texts) ShowMessageBox(t.c_str());
    });
  }

  // A free cell of army 1's facility zone, the view centred on it; its
  // place on the screen in (sx, sy).
  int FacilityCellInView(int& sx, int& sy) {
    const WorldState& w = GameWorld();
    int inside = -1;
    for (int cell = 0; cell < kMapCells && inside < 0; ++cell)
      if ((w.map.flags[cell] & kFlagArmyMask) == 0 && (w.deployZones.cells[cell] & DeployFacilityZoneBit(1)))
        inside = cell;
    if (inside < 0) return -1;
    CentreViewOnCell(inside % kMapWidth, inside / kMapWidth);
    TheMapView().shownX = TheMapView().wantedX;
    TheMapView().shownY = TheMapView().wantedY;
    return CellToScreen(inside % kMapWidth, inside / kMapWidth, sx, sy) == 0 ? inside : -1;
  }

  // Loads map number and takes army as the own country (its own units off).
  void LoadAs(int number, int army) {
    ASSERT_EQ(LoadMapOrGameFile(*c.files, game, number), 0) << number;
    GameWorld().OwnArmy() = static_cast<uint8_t>(army);
    ClearArmyUnits(c, army - 1);
  }

  std::string game;
  test::TempDir dir;
  test::ScriptedHost host;
  SetupContext c;
};

TEST_F(DeploymentTest, EveryShippedMapPlacesTheHeadquartersFirstAndEveryUnitInsideTheZones) {
  int maps = 0;
  for (int number = 1; number <= 50; ++number) {
    if (FindFileNoCase(game, FormatMapFileName("", number)).empty()) continue;
    ++maps;
    for (int army = 1; army <= kArmyCount; ++army) {
      LoadAs(number, army);
      if (c.Armies()[army - 1].status != kArmyActive) continue;
      const std::set<int> before = [&] {
        std::set<int> cells;
        for (const UnitRecord& u : GameWorld().units.units)
          if (u.members && u.OnMap()) cells.insert(u.CellIndex());
        return cells;
      }();
      MakeCorps(30);
      ASSERT_EQ(AutoDeployCorps(c), 0) << "map " << number << " army " << army;
      const WorldState& w = GameWorld();
      const UnitRecord& hq = w.unit(ArmyFirstUnit(army));
      EXPECT_EQ(hq.typeIndex, kHeadquartersType) << number << "/" << army;
      EXPECT_NE(w.deployZones.cells[hq.CellIndex()] & DeployFacilityZoneBit(army), 0);
      std::set<int> cells;
      int placed = 0;
      for (int i = 0; i < kDeployedPerArmy; ++i) {
        const UnitRecord& u = w.unit(ArmyFirstUnit(army) + i);
        if (u.members == 0) continue;
        ++placed;
        ASSERT_TRUE(u.OnMap());
        const uint8_t z = w.deployZones.cells[u.CellIndex()];
        EXPECT_NE(z & (DeployUnitZoneBit(army) | DeployFacilityZoneBit(army)), 0) << number << "/" << army;
        EXPECT_TRUE(cells.insert(u.CellIndex()).second) << "one unit a hex";
        EXPECT_EQ(before.count(u.CellIndex()), 0u) << "never on another army's unit";
      }
      EXPECT_GE(placed, 10) << "map " << number << " army " << army;
      UserCorpsFile f;
      ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, w.weaponCount), CorpsFileStatus::kOk);
      int marked = 0;
      for (const UserUnitRecord& r : f.units) {
        if (r.deployedRef == 0) continue;
        ++marked;
        EXPECT_FALSE(UserUnitChecksumBad(r));
        const UnitRecord& u = w.unit(r.deployedRef - 1);
        EXPECT_EQ(u.weaponId.get(), r.weaponId.get());
        EXPECT_EQ(u.army, army);
      }
      EXPECT_EQ(marked, placed);
      EXPECT_NE(c.Flags() & kSetupDeployed, 0);
      EXPECT_EQ(c.Armies()[army - 1].liveUnits, placed);
      // A second run places only what the first left; no record twice.
      AutoDeployCorps(c);
      ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, w.weaponCount), CorpsFileStatus::kOk);
      int again = 0;
      for (const UserUnitRecord& r : f.units) again += r.deployedRef != 0;
      EXPECT_EQ(again, CountArmyUnits(w, army));
    }
  }
  EXPECT_GE(maps, 1);
}

TEST_F(DeploymentTest, RefusalsAndTheCorpsOfOnlyItsHeadquarters) {
  LoadAs(1, 1);
  GameWorld().OwnArmy() = 0;
  MakeCorps(3);
  EXPECT_EQ(AutoDeployCorps(c), -1) << "no country";
  GameWorld().OwnArmy() = 1;
  MakeCorps(3, false);
  EXPECT_EQ(AutoDeployCorps(c), -1) << "no headquarters record";
  EXPECT_EQ(CountArmyUnits(GameWorld(), 1), 0) << "nothing placed before the refusal";

  MakeCorps(0);
  c.Flags() = 0x0F;
  ASSERT_EQ(AutoDeployCorps(c), 0) << "the headquarters alone counts";
  EXPECT_EQ(CountArmyUnits(GameWorld(), 1), 1);
  UserCorpsFile f;
  ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
  EXPECT_EQ(f.units[0].deployedRef, ArmyFirstUnit(1) + 1);
  EXPECT_NE(c.Flags() & kSetupDeployed, 0);
}

// A placed unit is made from its record and its weapon: the record's
// members, strength, experience, sorties and serial; the pack's fuel (not
// the record's) and ammunition; the weapon's full strength, room for its
// members' cargo and carry classes; the type's move bits and order modes;
// no goal, and a decision due at once.
TEST_F(DeploymentTest, APlacedUnitIsMadeFromItsRecordAndItsWeapon) {
  LoadAs(1, 1);
  MakeCorps(3);
  // Records 4 on: weapons whose members carry cargo, and weapons whose
  // type's capture modes differ from its other mode bits (bits 2 and 3).
  WorldState& w = GameWorld();
  std::vector<int> picks;
  int carriers = 0, capturers = 0;
  for (int id = 1; id <= w.weaponCount && picks.size() < 8; ++id) {
    WeaponRecord rec{};
    if (PeekWeaponRecord(w, id, rec) != 0 || rec.typeIndex >= kUnitTypeCount || rec.typeIndex == kHeadquartersType ||
        rec.members < 2)
      continue;
    const UnitTypeRecord& t = w.unitTypes.rows[rec.typeIndex];
    if (t.classLetter == 'D' || t.moveBits < 0) continue;
    const bool carries = rec.cargoCapacity > 0 && carriers < 4;
    const bool captures = ((t.modeBits >> 2) & 1) != ((t.modeBits >> 3) & 1) && capturers < 4;
    if (!carries && !captures) continue;
    carriers += carries;
    capturers += captures;
    picks.push_back(id);
  }
  const int records = 4 + static_cast<int>(picks.size());
  for (size_t k = 0; k < picks.size(); ++k)
    EditRecord(4 + static_cast<int>(k), [&](UserUnitRecord& r) {
      WeaponRecord rec{};
      PeekWeaponRecord(w, picks[k], rec);
      r.weaponId = static_cast<uint16_t>(picks[k]);
      r.members = rec.members;
      SetUserUnitChecksum(r);
    });
  for (int n = 1; n < records; ++n)
    EditRecord(n, [n](UserUnitRecord& r) {
      r.members = static_cast<uint8_t>(r.members > 1 ? r.members - 1 : 1);
      r.strength = static_cast<uint8_t>(3 * r.members + n);
      r.fuel = 7;
      r.experience = static_cast<uint8_t>(60 + n);
      r.sorties = static_cast<uint8_t>(n);
      r.serial = static_cast<uint16_t>(0x1200 + n);
      r.pack = static_cast<uint8_t>(n % 2);
      SetUserUnitChecksum(r);
    });
  c.Flags() = 0x0F;
  ASSERT_EQ(AutoDeployCorps(c), 0);
  // The records automatic deployment found no cell for: by hand, each onto
  // the first hex offered in the view.
  {
    UserCorpsFile left;
    ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, left, 0), CorpsFileStatus::kOk);
    BindRendererToTables(GameTables());
    for (int cell = 0; cell < kMapCells; ++cell)
      if ((w.deployZones.cells[cell] & DeployUnitZoneBit(1)) && !(w.map.flags[cell] & kFlagArmyMask)) {
        CentreViewOnCell(cell % kMapWidth, cell / kMapWidth);
        TheMapView().shownX = TheMapView().wantedX;
        TheMapView().shownY = TheMapView().wantedY;
        break;
      }
    for (int n = 4; n < records && n < 15; ++n) {
      if (left.units[n].deployedRef != 0) continue;
      bool clicked = false;
      host.eachPass = [&] {
        if (clicked) return;
        for (int cell = 0; cell < kMapCells; ++cell) {
          int sx = 0, sy = 0;
          if (!(w.map.flags[cell] & kFlagHighlight) || (w.map.flags[cell] & kFlagArmyMask) ||
              CellToScreen(cell % kMapWidth, cell / kMapWidth, sx, sy) != 0 || sy < 30)
            continue;
          clicked = true;
          host.Now().MoveTo(sx + 1, sy + 1);
          host.AtMs(host.NowMs() + 300).Click(0, sx + 1, sy + 1);
          host.AtMs(host.NowMs() + 3000).Key(HostKey::Escape);  // leaves the list
          return;
        }
      };
      const int rowY = 67 + 20 * n + 8;
      const int64_t t0 = host.NowMs();
      host.AtMs(t0 + 1000).MoveTo(201, rowY);
      host.AtMs(t0 + 1300).Click(0, 201, rowY);
      RunManualDeployment(c);
      host.eachPass = nullptr;
      EXPECT_TRUE(clicked) << "record " << n << " was offered a hex";
    }
  }
  UserCorpsFile f;
  ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
  int checked = 0, carrying = 0, capturing = 0;
  for (int n = 0; n < records; ++n) {
    SCOPED_TRACE(n);
    const UserUnitRecord& r = f.units[n];
    if (n >= 4 && r.deployedRef == 0) continue;  // no cell for its kind on this map
    ASSERT_NE(r.deployedRef, 0);
    const UnitRecord& u = w.unit(r.deployedRef - 1);
    WeaponRecord rec{};
    ASSERT_EQ(PeekWeaponRecord(w, r.weaponId.get(), rec), 0);
    const UnitTypeRecord& t = w.unitTypes.rows[rec.typeIndex];
    const WeaponPack& pack = rec.packs[r.pack & 3];
    EXPECT_EQ(u.army, 1);
    EXPECT_EQ(std::memcmp(u.name, r.name, 16), 0);
    EXPECT_EQ(u.weaponId.get(), r.weaponId.get());
    EXPECT_EQ(u.typeIndex, rec.typeIndex);
    EXPECT_EQ(u.members, r.members);
    EXPECT_EQ(u.strength, r.strength);
    EXPECT_EQ(u.maxStrength, static_cast<uint8_t>(rec.members * rec.memberStrength));
    EXPECT_EQ(u.experience, r.experience);
    EXPECT_EQ(u.sorties, r.sorties);
    EXPECT_EQ(u.serial, r.serial.get());
    EXPECT_EQ(u.pack, r.pack);
    EXPECT_EQ(u.fuel, pack.fuel.get());
    EXPECT_EQ(u.maxFuel, pack.fuel.get());
    int sum = 0;
    for (int k = 0; k < kWeaponSlotsPerUnit; ++k) {
      EXPECT_EQ(u.ammo[k], pack.ammo[k]) << "slot " << k;
      if (!(rec.slotFlags[k] & 4)) sum += pack.ammo[k];
    }
    EXPECT_EQ(u.ammoSum, std::min(sum, 250));
    EXPECT_EQ(u.carryClasses, rec.carryClasses);
    EXPECT_EQ(u.freeCapacity, static_cast<uint8_t>(rec.cargoCapacity * r.members));
    EXPECT_EQ(u.moveBits, static_cast<uint8_t>(t.moveBits));
    EXPECT_EQ(u.sightDay, rec.sightDay);
    EXPECT_EQ(u.sightNight, rec.sightNight);
    EXPECT_EQ(u.supplyMode, ((t.modeBits >> 0) & 1) + 2 * ((t.modeBits >> 4) & 1));
    EXPECT_EQ(u.combatMode, ((t.modeBits >> 1) & 1) + 2 * ((t.modeBits >> 5) & 1));
    EXPECT_EQ(u.captureMode, ((t.modeBits >> 3) & 1) + 2 * ((t.modeBits >> 7) & 1));
    EXPECT_EQ(u.target, kRefNothing);
    EXPECT_EQ(u.destUnit, kRefNothing);
    EXPECT_EQ(u.decideWait, 1);
    for (uint8_t ref : u.cargo) EXPECT_EQ(ref, 0);
    ++checked;
    carrying += rec.cargoCapacity > 0 && r.members > 1;
    capturing += ((t.modeBits >> 2) & 1) != ((t.modeBits >> 3) & 1);
  }
  EXPECT_GT(carrying, 0) << "a unit whose members carry cargo was placed";
  EXPECT_GT(capturing, 0) << "a unit whose capture modes differ was placed";
  EXPECT_EQ(c.Armies()[0].startUnits, checked);
}

// Automatically, a record whose check byte is wrong is never placed; the
// others are, and the damaged record is left as it was.
TEST_F(DeploymentTest, AutomaticDeploymentLeavesADamagedRecord) {
  LoadAs(1, 1);
  MakeCorps(3);
  EditRecord(2, BreakCheckByte);
  c.Flags() = 0x0F;
  ASSERT_EQ(AutoDeployCorps(c), 0);
  const WorldState& w = GameWorld();
  EXPECT_EQ(CountArmyUnits(w, 1), 3);
  UserCorpsFile f;
  ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
  for (int n : {0, 1, 3}) EXPECT_NE(f.units[n].deployedRef, 0) << n;
  EXPECT_EQ(f.units[2].deployedRef, 0);
  EXPECT_TRUE(UserUnitChecksumBad(f.units[2]));
}

// Automatically, with the headquarters on the map and no free cell left in
// the army's zones, nothing is placed and the player is told so.
TEST_F(DeploymentTest, AutomaticDeploymentIntoAZoneWithoutAFreeCellPlacesNothing) {
  LoadAs(1, 1);
  MakeCorps(0);
  c.Flags() = 0x0F;
  ASSERT_EQ(AutoDeployCorps(c), 0);
  WorldState& w = GameWorld();
  ASSERT_EQ(CountArmyUnits(w, 1), 1);
  MakeCorps(3);
  EditRecord(0, [](UserUnitRecord& r) {
    r.deployedRef = ArmyFirstUnit(1) + 1;
    SetUserUnitChecksum(r);
  });
  int zone = 0;
  for (int cell = 0; cell < kMapCells; ++cell) {
    if (!(w.deployZones.cells[cell] & (DeployUnitZoneBit(1) | DeployFacilityZoneBit(1)))) continue;
    ++zone;
    if (!(w.map.flags[cell] & kFlagArmyMask)) w.map.flags[cell] |= ArmyBit(3);
  }
  ASSERT_GT(zone, 1);
  const auto expected = BoxesOfTexts({LoadResString(kStrNothingDeployed)});
  ASSERT_EQ(expected.size(), 1u);
  const auto shown = BoxesOf([&] { EXPECT_EQ(AutoDeployCorps(c), -1); });
  EXPECT_TRUE(shown == expected) << shown.size() << " boxes";
  EXPECT_EQ(CountArmyUnits(w, 1), 1);
  UserCorpsFile f;
  ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(f.units[n].deployedRef, 0) << n;
}

// A unit placed by either way takes the army's first free slot of the 40
// deployed ones; the launch slots behind them are never given.
TEST(DeploymentSlots, TheFirstFreeOfTheFortyDeployedSlots) {
  auto w = std::make_unique<WorldState>();
  const int first = ArmyFirstUnit(2);
  EXPECT_EQ(FindFreeUnitSlot(*w, 2), first);
  for (int i = 0; i < kDeployedPerArmy - 1; ++i) w->unit(first + i).members = 1;
  EXPECT_EQ(FindFreeUnitSlot(*w, 2), first + kDeployedPerArmy - 1) << "the last of the forty";
  w->unit(first + kDeployedPerArmy - 1).members = 1;
  EXPECT_EQ(FindFreeUnitSlot(*w, 2), -1) << "the launch slots are not for deployment";
  w->unit(first + 7).members = 0;
  EXPECT_EQ(FindFreeUnitSlot(*w, 2), first + 7);
  EXPECT_EQ(FindFreeUnitSlot(*w, 0), -1);
  EXPECT_EQ(FindFreeUnitSlot(*w, kArmyCount + 1), -1);
}

// A corps whose army has no headquarters on the map is told what to do
// after the refusal: buy one when the corps has none, deploy it when it
// has one. Each case's boxes are the boxes of its texts shown one by one.
TEST_F(DeploymentTest, ACorpsWithoutAHeadquartersIsToldWhatToDo) {
  const std::string noHq = LoadResString(kStrArmyColour1) + LoadResString(kStrNoHeadquarters);
  struct Case {
    const char* what;
    bool hqRecord;
    bool start;  // the start check, else automatic deployment
    std::vector<std::string> texts;
    std::function<void(UserUnitRecord&)> hqEdit = nullptr;  // then done to the headquarters record
  };
  const Case cases[] = {
      {"deployment, no headquarters record", false, false,
       {LoadResString(kStrNoHqRecord), LoadResString(kStrBuyHeadquartersHint)}},
      {"start, a headquarters record not deployed", true, true,
       {noHq, LoadResString(kStrDeployHeadquartersHint)}},
      {"start, no headquarters record", false, true, {noHq, LoadResString(kStrBuyHeadquartersHint)}},
      // A damaged record or one marked placed is no headquarters to place.
      {"deployment, the headquarters record damaged", true, false,
       {LoadResString(kStrNoHqRecord), LoadResString(kStrBuyHeadquartersHint)}, BreakCheckByte},
      {"start, the headquarters record damaged", true, true, {noHq, LoadResString(kStrBuyHeadquartersHint)},
       BreakCheckByte},
      {"start, the headquarters record marked placed", true, true,
       {noHq, LoadResString(kStrBuyHeadquartersHint)},
       [](UserUnitRecord& r) {
         r.deployedRef = ArmyFirstUnit(1) + 1;
         SetUserUnitChecksum(r);
       }},
  };
  for (const Case& k : cases) {
    LoadAs(1, 1);
    c.Armies()[0].status = kArmyActive;
    MakeCorps(2, k.hqRecord);
    if (k.hqEdit) EditRecord(0, k.hqEdit);
    const auto expected = BoxesOfTexts(k.texts);
    ASSERT_EQ(expected.size(), k.texts.size()) << k.what;
    const auto shown = BoxesOf([&] {
      if (k.start) EXPECT_EQ(CheckStartConditions(c), -1) << k.what;
      else EXPECT_EQ(AutoDeployCorps(c), -1) << k.what;
    });
    EXPECT_TRUE(shown == expected) << k.what << ": " << shown.size() << " boxes";
  }
}

// The start's enemy check on the four-army map: allied armies that are all
// in play still face each other's alliance, so the start goes ahead; an
// army whose only partner is out of play counts as no enemy, and the start
// is refused with its message.
TEST_F(DeploymentTest, TheStartCountsAlliedArmiesInPlayAsEnemies) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> alliances;  // (army, ally), both from 1
    std::vector<int> inPlay;
    bool noEnemy;
  };
  const Case cases[] = {
      {"four armies, no alliance", {}, {1, 2, 3, 4}, false},
      {"two alliances, 1+2 and 3+4", {{1, 2}, {3, 4}}, {1, 2, 3, 4}, false},
      {"one alliance and two armies alone", {{2, 3}}, {1, 2, 3, 4}, false},
      {"army 1 alone in play, its ally out of play", {{1, 2}}, {1}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(LoadMapOrGameFile(*c.files, game, 4), 0);
    GameWorld().OwnArmy() = 1;
    for (int a = 1; a <= kArmyCount; ++a) {
      ASSERT_EQ(c.Armies()[a - 1].ally, 0) << "the shipped map has no alliance";
      const bool in = std::find(k.inPlay.begin(), k.inPlay.end(), a) != k.inPlay.end();
      c.Armies()[a - 1].status = in ? kArmyActive : 0;
    }
    for (const auto& [army, ally] : k.alliances) ChangeAlliance(c, army - 1, ally);
    for (const auto& [army, ally] : k.alliances) ASSERT_EQ(c.Armies()[ally - 1].ally, army);
    const StartFault f = FindStartFault(c);
    for (int a = 1; a <= kArmyCount; ++a) ASSERT_FALSE(f.noHeadquarters[a]) << "army " << a;
    EXPECT_EQ(f.noEnemy, k.noEnemy);
    const auto expected = BoxesOfTexts(k.noEnemy ? std::vector<std::string>{LoadResString(kStrNoEnemy)}
                                                 : std::vector<std::string>{});
    int result = 1;
    const auto shown = BoxesOf([&] { result = CheckStartConditions(c); });
    EXPECT_EQ(result, k.noEnemy ? -1 : 0);
    EXPECT_TRUE(shown == expected) << shown.size() << " boxes";
  }
}

// By hand: the headquarters from the list's first row onto a hex of the
// facility zone; a click outside the highlighted hexes places nothing.
TEST_F(DeploymentTest, ByHandTheListRowGoesOntoAHighlightedHexOnly) {
  LoadAs(1, 1);
  MakeCorps(3);
  BindRendererToTables(GameTables());
  WorldState& w = GameWorld();
  int inside = -1, outside = -1;
  for (int cell = 0; cell < kMapCells; ++cell) {
    const bool free = (w.map.flags[cell] & kFlagArmyMask) == 0;
    if (inside < 0 && free && (w.deployZones.cells[cell] & DeployFacilityZoneBit(1))) inside = cell;
  }
  ASSERT_GE(inside, 0);
  CentreViewOnCell(inside % kMapWidth, inside / kMapWidth);
  TheMapView().shownX = TheMapView().wantedX;
  TheMapView().shownY = TheMapView().wantedY;
  int ix = 0, iy = 0;
  ASSERT_EQ(CellToScreen(inside % kMapWidth, inside / kMapWidth, ix, iy), 0);
  // A hex of the view outside every zone of army 1.
  int ox = 0, oy = 0;
  for (int y = 0; y < kMapHeight && outside < 0; ++y)
    for (int x = 0; x < kMapWidth && outside < 0; ++x)
      if (!(w.deployZones.cells[CellIndex(x, y)] & 0x11) && CellToScreen(x, y, ox, oy) == 0 && oy > 30)
        outside = CellIndex(x, y);
  ASSERT_GE(outside, 0);
  auto click = [&](int64_t ms, int x, int y) {
    host.AtMs(ms).MoveTo(x + 1, y + 1);
    host.AtMs(ms + 300).Click(0, x + 1, y + 1);
  };
  click(1000, 200, 74);      // the list's first row: the headquarters
  click(3000, ox, oy);       // outside: nothing
  host.AtMs(5000).Key(HostKey::Escape);  // leaves the pick
  click(7000, 200, 74);      // the headquarters again
  click(9000, ix, iy);       // inside the facility zone
  host.AtMs(12000).Key(HostKey::Escape);  // leaves the list
  host.AtMs(30000).Quit();
  c.Flags() = 0x0F;
  ASSERT_EQ(RunManualDeployment(c), 0);
  EXPECT_EQ(CountArmyUnits(w, 1), 1);
  const UnitRecord& hq = w.unit(ArmyFirstUnit(1));
  EXPECT_EQ(hq.typeIndex, kHeadquartersType);
  EXPECT_EQ(hq.CellIndex(), inside);
  EXPECT_NE(c.Flags() & kSetupDeployed, 0);
  UserCorpsFile f;
  ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
  EXPECT_EQ(f.units[0].deployedRef, ArmyFirstUnit(1) + 1);
  EXPECT_FALSE(UserUnitChecksumBad(f.units[0]));
  for (uint8_t flag : w.map.flags) ASSERT_EQ(flag & kFlagHighlight, 0) << "highlights cleared";
}

// By hand, a record whose check byte is wrong, or one already marked
// placed, is refused with its message when its row is picked: no hex is
// offered and nothing is placed.
TEST_F(DeploymentTest, ByHandADamagedOrPlacedRecordIsRefused) {
  struct Case {
    const char* what;
    std::function<void(UserUnitRecord&)> edit;
  };
  const Case cases[] = {
      {"damaged", BreakCheckByte},
      {"marked placed",
       [](UserUnitRecord& r) {
         r.deployedRef = ArmyFirstUnit(1) + 1;
         SetUserUnitChecksum(r);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    LoadAs(1, 1);
    MakeCorps(3);
    EditRecord(0, k.edit);
    UserUnitRecord before;
    {
      UserCorpsFile f;
      ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
      before = f.units[0];
    }
    BindRendererToTables(GameTables());
    WorldState& w = GameWorld();
    int ix = 0, iy = 0;
    const int inside = FacilityCellInView(ix, iy);
    ASSERT_GE(inside, 0);
    bool highlighted = false;
    host.eachPass = [&] {
      for (uint8_t flag : w.map.flags) highlighted = highlighted || (flag & kFlagHighlight);
    };
    const int64_t t = host.NowMs();
    host.AtMs(t + 1000).MoveTo(201, 75);
    host.AtMs(t + 1300).Click(0, 201, 75);  // the headquarters; the message times out
    host.AtMs(t + 4000).MoveTo(ix + 1, iy + 1);
    host.AtMs(t + 4300).Click(0, ix + 1, iy + 1);
    host.AtMs(t + 6000).Key(HostKey::Escape);  // leaves the list
    c.Flags() = 0x0F;
    EXPECT_EQ(RunManualDeployment(c), -1);
    host.eachPass = nullptr;
    EXPECT_FALSE(highlighted) << "no hex offered";
    EXPECT_EQ(CountArmyUnits(w, 1), 0);
    EXPECT_EQ(w.map.flags[inside] & ArmyBit(1), 0);
    UserCorpsFile f;
    ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
    EXPECT_EQ(std::memcmp(&f.units[0], &before, sizeof before), 0) << "the record as it was";
  }
}

// By hand into a carrier: the row's unit goes into an own carrier whose hex
// is picked, after the question; a refusal, a carrier weapon that carries
// none of the unit's classes and a carrier whose five places filled while
// the pick was open place nothing; a carrier with exactly the room the
// unit needs takes it, one with less is not offered.
TEST_F(DeploymentTest, ByHandIntoACarrierAfterTheQuestion) {
  LoadAs(1, 1);
  WorldState& w = GameWorld();
  // A carrier weapon and a weapon that boards it, from the catalogue.
  int carrierId = 0, passengerId = 0, otherId = 0;
  WeaponRecord carrierRec{}, passengerRec{};
  for (int id = 1; id <= w.weaponCount && passengerId == 0; ++id) {
    WeaponRecord c{};
    if (PeekWeaponRecord(w, id, c) != 0 || c.cargoCapacity == 0 || c.carryClasses == 0) continue;
    for (int pid = 1; pid <= w.weaponCount; ++pid) {
      WeaponRecord p{};
      if (PeekWeaponRecord(w, pid, p) != 0 || !(p.boardClasses & c.carryClasses) || p.size == 0 ||
          p.typeIndex >= kUnitTypeCount || w.unitTypes.rows[p.typeIndex].classLetter == 'D' ||
          p.typeIndex == kHeadquartersType)
        continue;
      carrierId = id, passengerId = pid, carrierRec = c, passengerRec = p;
      break;
    }
  }
  ASSERT_NE(passengerId, 0) << "the catalogue has a carrier and a unit that boards it";
  for (int id = 1; id <= w.weaponCount && otherId == 0; ++id) {
    WeaponRecord o{};
    if (PeekWeaponRecord(w, id, o) == 0 && !(o.carryClasses & passengerRec.boardClasses)) otherId = id;
  }
  ASSERT_NE(otherId, 0);
  const int size = passengerRec.size;
  BindRendererToTables(GameTables());
  int cx = 0, cy = 0;
  const int cell = FacilityCellInView(cx, cy);
  ASSERT_GE(cell, 0);
  const int carrier = ArmyFirstUnit(1) + 5;
  const int rowY = 67 + 20 * 1 + 8;  // record 2: the passenger
  const std::pair<int, int> yes{256 + 17, 180 + 37};  // the question's button

  struct Case {
    const char* what;
    int room;
    int weapon;  // of the carrier unit; 0: the carrier weapon
    bool answerYes;
    bool fillMeanwhile;
    bool loaded;
  } cases[] = {
      {"exactly the room", size, 0, true, false, true},
      {"more room", size + 3, 0, true, false, true},
      {"the question refused", size, 0, false, false, false},
      {"a weapon that carries none of its classes", size, -1, true, false, false},
      {"five places filled meanwhile", size, 0, true, true, false},
      {"too little room: not offered", size - 1, 0, true, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    LoadAs(1, 1);
    MakeCorps(0);
    EditRecord(1, [&](UserUnitRecord& r) {
      r.weaponId = static_cast<uint16_t>(passengerId);
      r.members = passengerRec.members;
      r.strength = static_cast<uint8_t>(passengerRec.members * passengerRec.memberStrength);
      SetUserUnitChecksum(r);
    });
    ASSERT_EQ(FacilityCellInView(cx, cy), cell);
    UnitRecord& v = w.unit(carrier);
    v = UnitRecord{};
    v.army = 1;
    v.members = carrierRec.members;
    v.weaponId = static_cast<uint16_t>(k.weapon == 0 ? carrierId : otherId);
    v.typeIndex = carrierRec.typeIndex;
    v.carryClasses = carrierRec.carryClasses;
    v.freeCapacity = static_cast<uint8_t>(k.room);
    v.x = static_cast<uint8_t>(cell % kMapWidth);
    v.y = static_cast<uint8_t>(cell / kMapWidth);
    v.target = v.destUnit = v.targetX = v.targetY = v.destX = v.destY = kRefNothing;
    w.map.flags[cell] = static_cast<uint8_t>((w.map.flags[cell] & ~kFlagFog) | ArmyBit(1));
    bool offered = false, filled = false;
    host.eachPass = [&] {
      if (!(w.map.flags[cell] & kFlagHighlight)) return;
      offered = true;
      if (k.fillMeanwhile && !filled) {
        filled = true;
        for (int j = 0; j < kCargoSlots; ++j) v.cargo[j] = static_cast<uint8_t>(UnitRefOf(ArmyFirstUnit(1) + 30 + j));
      }
    };
    const int64_t t = host.NowMs();
    host.AtMs(t + 1000).MoveTo(201, rowY);
    host.AtMs(t + 1300).Click(0, 201, rowY);  // the passenger's row
    host.AtMs(t + 3000).MoveTo(cx + 1, cy + 1);
    host.AtMs(t + 3300).Click(0, cx + 1, cy + 1);  // the carrier's hex
    host.AtMs(t + 5000).MoveTo(yes.first, yes.second);
    host.AtMs(t + 5300).Click(k.answerYes ? 0 : 1, yes.first, yes.second);
    if (k.room < size) host.AtMs(t + 8000).Key(HostKey::Escape);  // leaves the pick
    host.AtMs(t + 10000).Key(HostKey::Escape);  // leaves the list
    c.Flags() = 0x0F;
    const uint8_t roomBefore = v.freeCapacity;
    RunManualDeployment(c);
    host.eachPass = nullptr;
    EXPECT_EQ(offered, k.room >= size) << "the carrier's hex highlighted";
    UserCorpsFile f;
    ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
    const int slot = f.units[1].deployedRef - 1;
    EXPECT_EQ(slot >= 0, k.loaded);
    if (k.loaded) {
      ASSERT_GE(slot, 0);
      const UnitRecord& u = w.unit(slot);
      EXPECT_EQ(u.weaponId.get(), passengerId);
      EXPECT_EQ(u.carrier, UnitRefOf(carrier));
      EXPECT_FALSE(u.OnMap());
      EXPECT_EQ(v.cargo[0], UnitRefOf(slot));
      EXPECT_EQ(v.freeCapacity, k.room - size);
    } else {
      EXPECT_EQ(CountArmyUnits(w, 1), 1) << "only the carrier";
      EXPECT_EQ(v.freeCapacity, roomBefore);
      if (!k.fillMeanwhile) {
        EXPECT_EQ(v.cargo[0], 0);
      }
    }
  }
}

// By hand, while a hex is picked, the overview drag follows the preparation
// screen's rule: a release outside the box moves the view as one inside.
TEST_F(DeploymentTest, ByHandThePicksOverviewDragCountsAReleaseOutsideAsInside) {
  LoadAs(1, 1);
  MakeCorps(3);
  BindRendererToTables(GameTables());
  int ix = 0, iy = 0;
  ASSERT_GE(FacilityCellInView(ix, iy), 0);
  const MapView& v = TheMapView();
  ASSERT_EQ(v.zoom, 0);
  const int vx = v.shownX, vy = v.shownY;
  const int px = 502 + 2 * vx + 10, py = 24 + 2 * vy + 10;  // inside the frame
  host.AtMs(1000).MoveTo(201, 75);
  host.AtMs(1300).Click(0, 201, 75);  // the headquarters: the pick opens
  host.AtMs(3000).MoveTo(px + 1, py + 1);
  host.AtMs(3300).Button(0, true);
  // 4 hexes right and 4 rows down, then out of the box; then Esc leaves the
  // pick and the list.
  test::OverviewDragOutside drag{host, px + 9, py + 9, [&] {
                                   host.Now().Key(HostKey::Escape);
                                   host.AtMs(host.NowMs() + 2000).Key(HostKey::Escape);
                                 }};
  host.eachPass = [&] { drag.Pass(); };
  c.Flags() = 0x0F;
  EXPECT_EQ(RunManualDeployment(c), -1);
  host.eachPass = nullptr;
  ASSERT_TRUE(drag.Done()) << "the drag ran";
  EXPECT_EQ(drag.x, std::min(vx + 4, 49));
  EXPECT_EQ(drag.y, std::min(vy + 4, 50));
}

// A drag of the list's thumb to the bottom shows the list as paging down to
// its last page does: the rows and one thumb, at the new place.
TEST_F(DeploymentTest, ByHandAThumbDragLeavesTheListAsPagingThere) {
  LoadAs(1, 1);
  MakeCorps(3);
  BindRendererToTables(GameTables());
  c.Flags() = 0x0F;
  auto listAfter = [&](const std::function<void(int64_t)>& act) {
    const int64_t t0 = host.NowMs() + 500;
    act(t0);
    std::vector<uint8_t> shown;
    bool taken = false;
    host.eachPass = [&] {
      if (taken || host.NowMs() < t0 + 4000) return;
      taken = true;
      const ScreenPage& pg = Pages().DrawPage();
      for (int y = 40; y < 370; ++y) shown.insert(shown.end(), pg.Row(y) + 48, pg.Row(y) + 48 + 8 * 56);
    };
    host.AtMs(t0 + 4500).Key(HostKey::Escape);
    RunManualDeployment(c);  // nothing placed: Esc gives -1
    host.eachPass = nullptr;
    return shown;
  };
  const auto dragged = listAfter([&](int64_t t) {
    host.AtMs(t).MoveTo(57, 100);
    host.AtMs(t + 300).Button(0, true);
    host.AtMs(t + 600).MoveTo(57, 200);
    host.AtMs(t + 900).MoveTo(57, 320);
    host.AtMs(t + 1200).Button(0, false);
    host.AtMs(t + 1500).MoveTo(600, 390);
  });
  const auto paged = listAfter([&](int64_t t) {
    host.AtMs(t).MoveTo(600, 390);
    for (int i = 0; i < 7; ++i) host.AtMs(t + 300 + 300 * i).Key(HostKey::PageDown);
  });
  ASSERT_FALSE(dragged.empty());
  EXPECT_TRUE(dragged == paged);
}

// Automatically, when the working file cannot be written every unit placed
// comes off again and the records stay free.
TEST_F(DeploymentTest, AFailedWriteTakesTheAutomaticallyPlacedUnitsBack) {
  class NoRename final : public FileSystem {
   protected:
    bool RenameFile(const std::string&, const std::string&) override { return false; }
  } fs;
  LoadAs(1, 1);
  MakeCorps(5);
  c.Flags() = 0x0F;
  c.fileSystem = &fs;
  host.AtMs(1000).Key(HostKey::Return);  // the message
  host.AtMs(30000).Quit();
  EXPECT_EQ(AutoDeployCorps(c), -1);
  c.fileSystem = nullptr;
  const WorldState& w = GameWorld();
  EXPECT_EQ(CountArmyUnits(w, 1), 0);
  EXPECT_EQ(c.Armies()[0].liveUnits, 0);
  for (uint8_t flag : w.map.flags) ASSERT_EQ(flag & ArmyBit(1), 0);
  EXPECT_EQ(c.Flags() & kSetupDeployed, 0);
  UserCorpsFile f;
  ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
  for (const UserUnitRecord& r : f.units) EXPECT_EQ(r.deployedRef, 0);
}

// By hand, when the working file cannot be written the placed unit comes
// off again: its record stays free in the file, so it could not be placed
// twice.
TEST_F(DeploymentTest, ByHandAFailedWriteTakesTheUnitBack) {
  LoadAs(1, 1);
  MakeCorps(3);
  BindRendererToTables(GameTables());
  WorldState& w = GameWorld();
  int ix = 0, iy = 0;
  const int inside = FacilityCellInView(ix, iy);
  ASSERT_GE(inside, 0);
  // Once the list is open the working file's name is taken by a folder.
  const std::string file = dir.File(kWorkingCorpsFile), kept = file + ".kept";
  bool swapped = false;
  host.eachPass = [&] {
    if (swapped || host.NowMs() < 500) return;
    swapped = true;
    std::filesystem::rename(file, kept);
    std::filesystem::create_directory(file);
  };
  host.AtMs(1000).MoveTo(201, 75);
  host.AtMs(1300).Click(0, 201, 75);  // the headquarters
  host.AtMs(3000).MoveTo(ix + 1, iy + 1);
  host.AtMs(3300).Click(0, ix + 1, iy + 1);
  host.AtMs(6000).Key(HostKey::Return);  // the message
  host.AtMs(9000).Key(HostKey::Escape);  // leaves the list
  host.AtMs(30000).Quit();
  c.Flags() = 0x0F;
  const int result = RunManualDeployment(c);
  host.eachPass = nullptr;
  std::filesystem::remove(file);
  std::filesystem::rename(kept, file);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(CountArmyUnits(w, 1), 0);
  EXPECT_EQ(w.map.flags[inside] & (ArmyBit(1) | kFlagShown), 0);
  EXPECT_EQ(c.Flags() & kSetupDeployed, 0);
  UserCorpsFile f;
  ASSERT_EQ(ReadCorpsFile(dir.path(), kWorkingCorpsFile, f, 0), CorpsFileStatus::kOk);
  EXPECT_EQ(f.units[0].deployedRef, 0);
}

// A click on a list row that holds no unit leaves the list as it was: once
// the pointer has gone, no row stays highlighted.
TEST_F(DeploymentTest, ByHandAClickOnAnEmptyRowLeavesNoHighlight) {
  LoadAs(1, 1);
  MakeCorps(3);
  BindRendererToTables(GameTables());
  c.Flags() = 0x0F;
  const int rowY = 67 + 20 * 6 + 5;  // record 7: empty
  auto listAfter = [&](bool clickRow) {
    const int64_t t0 = host.NowMs() + 500;
    host.AtMs(t0).MoveTo(200, rowY);
    if (clickRow) host.AtMs(t0 + 300).Click(0, 200, rowY);
    host.AtMs(t0 + 1500).MoveTo(600, 390);
    std::vector<uint8_t> shown;
    bool taken = false;
    host.eachPass = [&] {
      if (taken || host.NowMs() < t0 + 3000) return;
      taken = true;
      const ScreenPage& pg = Pages().DrawPage();
      for (int y = 40; y < 370; ++y) shown.insert(shown.end(), pg.Row(y) + 48, pg.Row(y) + 48 + 8 * 56);
    };
    host.AtMs(t0 + 3500).Key(HostKey::Escape);
    EXPECT_EQ(RunManualDeployment(c), -1);
    host.eachPass = nullptr;
    return shown;
  };
  const auto clicked = listAfter(true);
  const auto passed = listAfter(false);
  ASSERT_FALSE(clicked.empty());
  EXPECT_TRUE(clicked == passed);
  EXPECT_EQ(CountArmyUnits(GameWorld(), 1), 0);
}

}  // namespace
}  // namespace dz
