/*
 * Finishes a map or game whose raw tables are already in memory. A pass over the terrain layer
 * marks the cells that need join pieces, judging each by its own code and a count over its six
 * neighbours. A separate pass fills the unit records of whichever tables it is handed from type
 * rows and weapon records, and ties units off the map to the unit that holds them. The preparation
 * step works on the live tables and runs the terrain pass before the redraw and the link transfer,
 * so both get the marks.
 */
#include "corps/mapsetup.h"

#include "world/hex.h"

namespace dz {

int CountNeighboursOfClass(const MapGrid& map, int x, int y, int code) {
  int n = 0;
  for (int k = 0; k < 6; ++k) {
    const HexOffset& o = kHexNeighbourTable[y & 1][k];
    // The cast turns -1 into 255 while 64 stays 64, so the one 0xC0 test catches a step over
    // either edge before CellIndex is used.
    const uint8_t nx = static_cast<uint8_t>(x + o.dx);
    const uint8_t ny = static_cast<uint8_t>(y + o.dy);
    if ((nx & 0xC0) || (ny & 0xC0)) {
      // Off the map matches whatever code is asked for, so the border alone gives a code 5 or 6
      // cell no join.
      ++n;
      continue;
    }
    if ((map.terrain[CellIndex(nx, ny)] & kTerrainCodeMask) == code) ++n;
  }
  return n;
}

void ComputeNeighbourTerrainFlags(MapGrid& map) {
  for (int y = 0; y < kMapHeight; ++y) {
    for (int x = 0; x < kMapWidth; ++x) {
      uint8_t& cell = map.terrain[CellIndex(x, y)];
      // Without this a cell that no longer joins would keep its old mark; bit 6 stays as loaded.
      cell &= 0x7F;
      const int code = cell & kTerrainCodeMask;
      bool join = false;
      switch (code) {
        case 1: case 2: case 3: case 10: case 11: case 30: case 38:
          join = CountNeighboursOfClass(map, x, y, 7) != 0;
          break;
        case 4:
          join = true;
          // The change is made in place: cells visited later count this one as code 5, earlier
          // ones counted it as 4. It keeps the join set above even with six code 5 neighbours.
          if (CountNeighboursOfClass(map, x, y, 4) + CountNeighboursOfClass(map, x, y, 5) >= 5)
            cell = static_cast<uint8_t>((cell & 0xC0) | 5);
          break;
        case 5:
          join = CountNeighboursOfClass(map, x, y, 5) != 6;
          break;
        case 6:
          join = CountNeighboursOfClass(map, x, y, 6) != 6;
          break;
        case 14: case 15:
          join = CountNeighboursOfClass(map, x, y, 1) + CountNeighboursOfClass(map, x, y, 2) +
                     CountNeighboursOfClass(map, x, y, 3) + CountNeighboursOfClass(map, x, y, 7) !=
                 0;
          break;
        case 16:
          join = CountNeighboursOfClass(map, x, y, 4) != 6 || CountNeighboursOfClass(map, x, y, 7) != 0;
          break;
        default:
          break;
      }
      if (join) cell |= 0x80;
    }
  }
}

int InitUnitsAfterMapLoad(const GameFileContext& ctx, const GameFileTables& t) {
  if (!ctx.unitTypes) return -1;
  WeaponRecord w{};
  for (int i = 0; i < kUnitCount; ++i) {
    UnitRecord& u = t.units->units[i];
    if (u.members == 0) continue;
    // Loaders validate first; these guards keep the pass safe on its own.
    if (u.typeIndex >= kUnitTypeCount || u.pack >= kWeaponPackCount) return -1;
    const UnitTypeRecord& T = ctx.unitTypes->rows[u.typeIndex];
    if (!ctx.services->LoadWeapon(u.weaponId, w)) return -1;

    u.unitFlags = (T.classLetter == 'D' && T.secondLetter != 'Q') ? 0 : kUnitAutomatic;
    u.moveBits = static_cast<uint8_t>(T.moveBits);
    u.orderKind = 0;
    u.destKind = 0;
    u.target = 255;
    u.destUnit = 255;
    if (u.x < kMapWidth && u.y < kMapHeight) {
      if (u.moveBits & 0x03) u.unitFlags |= kUnitAirborne;
      t.map->flags[CellIndex(u.x, u.y)] |= ArmyBit(u.army);
      u.decideWait = 1;
    }
    u.altWeaponId = w.transformId.get();
    u.sightDay = w.sightDay;
    u.sightNight = w.sightNight;
    u.strength = u.maxStrength = static_cast<uint8_t>(w.members * w.memberStrength);
    const WeaponPack& p = w.packs[u.pack];
    u.fuel = p.fuel.get();
    u.maxFuel = p.fuel.get();
    unsigned sum = 0;
    for (int j = 0; j < kWeaponSlotsPerUnit; ++j) {
      u.ammo[j] = p.ammo[j];
      u.reload[j] = 0;
      if (!(w.slotFlags[j] & kSlotAmmoUncounted)) sum += p.ammo[j];
    }
    // The total is capped to fit its byte: slots of 200 and 100 give 250, not 300 cut to 44.
    u.ammoSum = static_cast<uint8_t>(sum > 250 ? 250 : sum);
    const uint8_t m = T.modeBits;
    // Each mode is a two-bit number with its low bit in the low half of modeBits and its high bit
    // four places up. For 0x92 the supply mode is 2, combat 1 and capture 2.
    u.supplyMode = static_cast<uint8_t>((m & 0x01 ? 1 : 0) + (m & 0x10 ? 2 : 0));
    u.combatMode = static_cast<uint8_t>((m & 0x02 ? 1 : 0) + (m & 0x20 ? 2 : 0));
    u.captureMode = static_cast<uint8_t>((m & 0x08 ? 1 : 0) + (m & 0x80 ? 2 : 0));

    if ((u.x & 0xC0) && (u.moveBits & 0x33)) {
      const uint8_t ref = UnitRefOf(i);
      for (int v = 0; v < kUnitCount; ++v) {
        const UnitRecord& V = t.units->units[v];
        if (V.members == 0 || V.x == kOffMap || V.army != u.army) continue;
        bool holds = false;
        for (uint8_t c : V.cargo) holds = holds || c == ref;
        if (!holds) continue;
        u.carrier = UnitRefOf(v);
        u.target = UnitRefOf(v);
        u.targetX = V.x;
        u.targetY = V.y;
        u.orderKind = 2;
        u.action = kActionDisembark;
        // Both waits share one draw, so the decision comes due 5 later than the action: r = 12
        // gives 17 and 22.
        const int r = ctx.services->Random() % 30;
        u.actionWait = static_cast<uint8_t>(r + 5);
        u.decideWait = static_cast<uint8_t>(r + 10);
        break;
      }
    }
  }
  return 0;
}

int PrepareLoadedMap(GameFileContext& ctx) {
  const GameFileKind kind = ClassifyGameFileHeader(*ctx.live.header);
  if (kind == GameFileKind::kOther) return -1;
  ComputeNeighbourTerrainFlags(*ctx.live.map);
  ctx.services->RedrawMapAndOverview();
  if (SettingsRecord(ctx.live.settings).linkMode != 0) {
    if (ctx.services->SendMapToPeer() != 0) return -1;
  }
  // Set last, so a failed transfer leaves the old progress, though the terrain marks have already
  // changed.
  ctx.live.side->setupProgressFlags = kind == GameFileKind::kMap ? 7 : 63;
  return 0;
}

}  // namespace dz
