#include <gtest/gtest.h>

#include "corps/corps_fixture.h"
#include "corps/mapsetup.h"
#include "world/hex.h"

namespace dz {
namespace {

using testing::CorpsWorld;

void Fill(MapGrid& m, uint8_t code) { std::memset(m.terrain, code, sizeof m.terrain); }
uint8_t& At(MapGrid& m, int x, int y) { return m.terrain[CellIndex(x, y)]; }

TEST(CountNeighboursOfClass, CountsMatchesAndOffMapNeighbours) {
  MapGrid m{};
  Fill(m, 9);
  EXPECT_EQ(CountNeighboursOfClass(m, 10, 10, 9), 6);
  EXPECT_EQ(CountNeighboursOfClass(m, 10, 10, 2), 0);
  EXPECT_EQ(CountNeighboursOfClass(m, 0, 0, 2), 4);    // W, NW, NE, SW off the map at the corner
  EXPECT_EQ(CountNeighboursOfClass(m, 63, 1, 2), 3);   // odd row at the east edge: NE, E, SE off
  EXPECT_EQ(CountNeighboursOfClass(m, 0, 1, 2), 1);    // odd row at the west edge: only W off
  // Even row neighbours of (10,10): W(9,10) NW(9,9) NE(10,9) E(11,10) SE(10,11) SW(9,11).
  At(m, 9, 9) = 0x40 | 2;  // road bit does not hide the code
  At(m, 9, 11) = 2;
  At(m, 11, 11) = 2;       // not a neighbour of an even row cell
  EXPECT_EQ(CountNeighboursOfClass(m, 10, 10, 2), 2);
  // Odd row neighbours of (10,11): W(9,11) NW(10,10) NE(11,10) E(11,11) SE(11,12) SW(10,12).
  At(m, 11, 10) = 2;
  EXPECT_EQ(CountNeighboursOfClass(m, 10, 11, 2), 3);
  At(m, 9, 12) = 2;  // not a neighbour of an odd row cell
  EXPECT_EQ(CountNeighboursOfClass(m, 10, 11, 2), 3);
}

TEST(ComputeNeighbourTerrainFlags, MarksJoinsAndTurnsCode4IntoCode5) {
  struct Case {
    const char* name;
    uint8_t fill;
    uint8_t centre;
    int neighbour;   // code of the E neighbour of (20,20) (visited after it), -1 none
    uint8_t expect;  // centre after the pass
    int ring = -1;   // code of all six neighbours, -1 none
    int west = -1;   // code of the W neighbour (set after the ring), -1 none
  } cases[] = {
      {"code 4 among code 4 becomes 5 with join", 4, 4, -1, 0x80 | 5},
      {"code 4 among other terrain keeps its code, joined", 9, 4, -1, 0x80 | 4},
      {"code 4 with exactly five code-4 neighbours becomes 5", 9, 4, 9, 0x80 | 5, 4},
      {"code 4 with five code-5 neighbours becomes 5", 9, 4, 9, 0x80 | 5, 5},
      {"code 4 with four code-4 neighbours keeps its code", 9, 4, 9, 0x80 | 4, 4, 9},
      {"code 5 among code 5 has no join", 5, 5, -1, 5},
      {"code 5 with one code-4 neighbour joins", 5, 5, 4, 0x80 | 5},
      {"code 6 among code 6 has no join", 6, 6, -1, 6},
      {"code 1 next to deep water joins", 9, 1, 7, 0x80 | 1},
      {"code 38 next to deep water joins", 9, 38, 7, 0x80 | 38},
      {"code 1 away from deep water", 9, 1, -1, 1},
      {"code 14 next to code 2 joins", 9, 14, 2, 0x80 | 14},
      {"code 16 ringed by code 4 has no join", 9, 16, -1, 16, 4},
      {"code 16 with five code-4 neighbours joins", 9, 16, 9, 0x80 | 16, 4},
      {"code 16 next to deep water joins", 4, 16, 7, 0x80 | 16},
      {"other codes never join", 7, 20, 4, 20},
      {"an old join bit is cleared", 9, 0x80 | 20, -1, 20},
  };
  for (const auto& c : cases) {
    MapGrid m{};
    Fill(m, c.fill);
    At(m, 20, 20) = c.centre;
    if (c.ring >= 0) {
      for (int k = 0; k < 6; ++k) {
        const HexOffset& o = kHexNeighbourTable[0][k];
        At(m, 20 + o.dx, 20 + o.dy) = static_cast<uint8_t>(c.ring);
      }
    }
    if (c.neighbour >= 0) At(m, 21, 20) = static_cast<uint8_t>(c.neighbour);
    if (c.west >= 0) At(m, 19, 20) = static_cast<uint8_t>(c.west);
    ComputeNeighbourTerrainFlags(m);
    EXPECT_EQ(At(m, 20, 20), c.expect) << c.name;
  }
}

TEST(ComputeNeighbourTerrainFlags, KeepsTheRoadBitAndWorksInPlace) {
  MapGrid m{};
  Fill(m, 9);
  // Corner cell of code 4: three neighbours off the map count for code 4
  // and for code 5, so it always becomes code 5.
  At(m, 0, 0) = 0x40 | 4;
  ComputeNeighbourTerrainFlags(m);
  EXPECT_EQ(At(m, 0, 0), 0x80 | 0x40 | 5);

  // In place: (1,0) turns to 5 before (2,0) is visited, so (2,0) sees
  // 4 + 5 neighbours where it would otherwise see fewer.
  Fill(m, 4);
  ComputeNeighbourTerrainFlags(m);
  for (int i = 0; i < kMapCells; ++i) ASSERT_EQ(m.terrain[i], 0x80 | 5) << i;
}

TEST(InitUnitsAfterMapLoad, FillsUnitsFromTypesAndWeapons) {
  CorpsWorld w;
  // Unit 0: weapon 3 (type 3, ground 'D''g': manual), pack 2, on the map.
  UnitRecord& g = w.PlaceUnit(0, 3, 10, 12);
  g.pack = 2;
  // Unit 51: weapon 4 (type 5, 'D''Q': automatic, airborne).
  w.PlaceUnit(51, 4, 30, 31);
  ASSERT_EQ(InitUnitsAfterMapLoad(w.ctx, w.ctx.live), 0);
  const UnitRecord& a = w.Unit(0);
  EXPECT_EQ(a.unitFlags, 0);
  EXPECT_EQ(a.moveBits, 0x04);
  EXPECT_EQ(a.target, 255);
  EXPECT_EQ(a.destUnit, 255);
  EXPECT_EQ(a.decideWait, 1);
  EXPECT_EQ(a.strength, static_cast<uint8_t>(10 * 23));  // 230 fits
  EXPECT_EQ(a.maxStrength, a.strength);
  EXPECT_EQ(a.fuel.get(), 303);
  EXPECT_EQ(a.maxFuel.get(), 303);
  EXPECT_EQ(a.ammo[0], 30);
  EXPECT_EQ(a.ammo[4], 34);
  EXPECT_EQ(a.ammoSum, 30 + 31 + 32 + 33);  // slot 4 is not counted
  EXPECT_EQ(a.supplyMode, 3);
  EXPECT_EQ(a.combatMode, 1);
  EXPECT_EQ(a.captureMode, 0);
  EXPECT_EQ(w.live->map.flags[CellIndex(10, 12)] & 0x0F, 0x01);
  const UnitRecord& b = w.Unit(51);
  EXPECT_EQ(b.unitFlags, kUnitAutomatic | kUnitAirborne);
  EXPECT_EQ(b.altWeaponId.get(), 5);
  EXPECT_EQ(b.strength, static_cast<uint8_t>(10 * 24 % 256));
  EXPECT_EQ(b.captureMode, 3);
  EXPECT_EQ(w.live->map.flags[CellIndex(30, 31)] & 0x0F, 0x02);
}

TEST(InitUnitsAfterMapLoad, CarriedUnitsFindTheirCarrier) {
  CorpsWorld w;
  w.PlaceUnit(0, 1, 5, 6).cargo[1] = 3;         // carries unit 2 (ref 3)
  w.PlaceUnit(1, 4, 255, 255);                   // type 5: moveBits 1, nobody carries it
  w.PlaceUnit(2, 2, 255, 255);                   // type 5, carried by unit 0
  w.PlaceUnit(4, 1, 255, 255);                   // type 3: moveBits 4 only... carried?
  w.Unit(0).cargo[2] = 5;
  ASSERT_EQ(InitUnitsAfterMapLoad(w.ctx, w.ctx.live), 0);
  const UnitRecord& c = w.Unit(2);
  EXPECT_EQ(c.carrier, 1);
  EXPECT_EQ(c.target, 1);
  EXPECT_EQ(c.targetX, 5);
  EXPECT_EQ(c.targetY, 6);
  EXPECT_EQ(c.orderKind, 2);
  EXPECT_EQ(c.action, kActionDisembark);
  EXPECT_GE(c.actionWait, 5);
  EXPECT_LE(c.actionWait, 34);
  EXPECT_EQ(c.actionWait, 12);  // scripted roll 7
  EXPECT_EQ(c.decideWait, 17);
  EXPECT_EQ(w.Unit(1).carrier, 0);
  EXPECT_EQ(w.Unit(1).orderKind, 0);
  // moveBits 0x04 has none of bits 0, 1, 4, 5: orders stay empty.
  EXPECT_EQ(w.Unit(4).action, 0);
  EXPECT_EQ(w.Unit(4).orderKind, 0);
  EXPECT_EQ(w.Unit(4).carrier, 0);
}

TEST(InitUnitsAfterMapLoad, FailsWhenAWeaponIsMissing) {
  CorpsWorld w;
  w.PlaceUnit(0, 3, 1, 1);
  w.weapons.erase(3);
  EXPECT_EQ(InitUnitsAfterMapLoad(w.ctx, w.ctx.live), -1);
}

TEST(PrepareLoadedMap, SetsProgressByKindAndNeedsTheLinkOnALink) {
  CorpsWorld w;
  int redraws = 0, sends = 0;
  w.services.redrawMapAndOverview = [&] { ++redraws; };
  w.services.sendMapToPeer = [&] { return ++sends == 1 ? 0 : -1; };
  std::memcpy(w.live->header.magic, "RQ00M0P0", 8);
  Fill(w.live->map, 4);
  EXPECT_EQ(PrepareLoadedMap(w.ctx), 0);
  EXPECT_EQ(w.live->side.setupProgressFlags, 7);
  EXPECT_EQ(w.live->map.terrain[0], 0x80 | 5);
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(sends, 0);  // standalone: nothing sent

  std::memcpy(w.live->header.magic, kSaveMagic, 8);
  w.live->side.setupProgressFlags = 3;
  EXPECT_EQ(PrepareLoadedMap(w.ctx), 0);
  EXPECT_EQ(w.live->side.setupProgressFlags, 63);

  SettingsRecord(w.live->settings).linkMode = 1;
  EXPECT_EQ(PrepareLoadedMap(w.ctx), 0);  // first send succeeds
  w.live->side.setupProgressFlags = 0;
  EXPECT_EQ(PrepareLoadedMap(w.ctx), -1);
  EXPECT_EQ(w.live->side.setupProgressFlags, 0);

  std::memcpy(w.live->header.magic, "RQa-GAxx", 8);
  EXPECT_EQ(PrepareLoadedMap(w.ctx), -1);
}

}  // namespace
}  // namespace dz
