/*
 * Carries out supply, transport and capture for the acting unit by editing its record, its
 * carrier, its army's stocks and the map. The Start functions test the conditions and set an
 * action with a countdown; the function that later does the work tests again, because the
 * situation may have changed meanwhile. Work slot 0 and the MoveCostTable must describe the acting
 * unit on entry, and unloading borrows slot 1 and the table for its passengers. Being aboard is
 * held in three places, the passenger's carrier, the carrier's cargo list and its freeCapacity, so
 * boarding and leaving have to change all three together.
 */
#include "engine/service.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/movement.h"
#include "world/hex.h"
#include "world/routes.h"
#include "world/sight.h"
#include "world/unitops.h"
#include "world/weapons.h"
#include "world/world_state.h"

namespace dz {

namespace {

UnitRecord& Acting(WorldState& w, const EngineState& e) {
  assert(e.actingUnit >= 0 && e.actingUnit < kUnitCount);
  return w.unit(e.actingUnit);
}

void ClearAirborne(UnitRecord& u) { u.unitFlags &= static_cast<uint8_t>(~kUnitAirborne); }

// The sum is formed in int and capped before it goes back into the byte, so 249 + 2 stores 250.
void GainExperience(UnitRecord& u, int n) {
  u.experience = static_cast<uint8_t>(std::min<int>(kExperienceMax, u.experience + n));
}

// Gives a leaving passenger's size back to the carrier. The cap stops the byte from wrapping: 250
// + 10 stores 255, not 4.
void AddCapacity(UnitRecord& k, int size) { k.freeCapacity = static_cast<uint8_t>(std::min(255, k.freeCapacity + size)); }

// The 64-bit sum keeps a large stock from overflowing before the cap is applied.
int32_t AddStock(int32_t have, int add) {
  const int64_t v = static_cast<int64_t>(have) + add;
  return static_cast<int32_t>(std::min<int64_t>(v, kArmyStockMax));
}

// A cell off the map reports no base, which makes CarrierCellRefusesBaseUnit refuse for a sea or
// flying carrier.
uint8_t BaseBitsAt(const WorldState& w, int x, int y) {
  if (!OnMapXY(x, y)) return 0;
  return w.landTypes.rows[w.map.terrain[CellIndex(x, y)] & kTerrainCodeMask].baseBits;
}

// A passenger that needs a base (move bit 2) boards or leaves a carrier
// that moves by sea (bit 4) only on a sea base, one that flies (bit 0,
// without bit 4) only on an air base.
bool CarrierCellRefusesBaseUnit(const UnitRecord& k, uint8_t baseBits) {
  if (k.moveBits & 0x10) return !(baseBits & 0x04);
  if (k.moveBits & 0x01) return !(baseBits & 0x01);
  // A carrier with neither move bit takes such a passenger on any cell, base or not.
  return false;
}

// Places unit p on the free cell (x, y).
void PutOnCell(WorldState& w, UnitRecord& p, int x, int y) {
  p.x = static_cast<uint8_t>(x);
  p.y = static_cast<uint8_t>(y);
  // The army bit is added without clearing other army bits, so the cell has to be free beforehand.
  // The caller still clears the passenger's carrier and its cargo entry.
  w.map.flags[CellIndex(x, y)] |= static_cast<uint8_t>(ArmyBit(p.army) | kFlagRedraw);
}

// Removes the reference of unit p from carrier k's cargo list; false when
// it was not there.
bool RemoveFromCargo(WorldState& w, int k, int p) {
  UnitRecord& ku = w.unit(k);
  for (uint8_t& c : ku.cargo) {
    if (c == UnitRefOf(p)) {
      c = 0;
      // Compacting rewrites the array this loop walks, so the function has to return straight
      // after it.
      CompactCargoList(w, k);
      return true;
    }
  }
  return false;
}

}  // namespace

// Gathers services from the land under the unit and from the six neighbours. With pay set only the
// supplying neighbours change; the army's stocks are charged by ResupplyStep. StartResupply passes
// false, so asking alone leaves no trace.
int FindSupplySources(WorldState& w, EngineState& e, int unit, const WeaponRecord& rec, bool pay) {
  UnitRecord& u = w.unit(unit);
  // A carried unit has no cell to search around. Its carrier gives everything except
  // replenishment, whatever the carrier's type; a unit off the map without a carrier gets nothing.
  if (!u.OnMap()) return UnitIndexOfRef(u.carrier) >= 0 ? kServiceFuel | kServiceAmmo | kServiceRepair : 0;
  int services = 0;
  const int code = w.map.terrain[u.CellIndex()] & kTerrainCodeMask;
  // Only a city of the unit's own army serves it; an ally's does not.
  if (code >= kFirstCityCode && CityOwnerOfCode(code) == u.army) {
    const int s = rec.supplySources & 0x0F;
    const int b = w.landTypes.rows[code].supplyClasses;
    if (s & b & 0x0F) services |= kServiceFuel | kServiceAmmo;
    // The low half of supplyClasses grants fuel and ammunition, the high half all four services.
    // With s = 2 and b = 0x21 the low half gives 2 & 1 = 0, but the high half gives 2 & 2, so
    // everything is available.
    if (s & (b >> 4)) services |= kServiceFuel | kServiceAmmo | kServiceRepair | kServiceReplenish;
  }
  for (int n = 0; n < 6; ++n) {
    int nx, ny;
    HexNeighbour(u.x, u.y, n, nx, ny);
    if (!OnMapXY(nx, ny)) continue;  // never touch the flags of a cell off the map
    const int ref = FindUnitAtHex(w, nx, ny);
    if (ref == 0) continue;
    UnitRecord& s = w.unit(ref - 1);
    if (s.army != u.army) continue;
    int add = 0;
    if (s.typeIndex == kFuelSupplierType && (rec.supplySources & 0x10)) add |= kServiceFuel;
    if (s.typeIndex == kSupplierType && (rec.supplySources & 0x40)) add |= kServiceFuel | kServiceAmmo;
    if (s.typeIndex == kSupplierType2 && (rec.supplySources & 0x80)) add |= kServiceFuel | kServiceAmmo;
    if (add == 0) continue;
    services |= add;
    if (pay) {
      GainExperience(s, 1);
      // Only a running countdown is stretched: 5 becomes 12, 20 stays 20, and 0 stays 0, so a
      // supplier without a move countdown is not given one.
      if (s.moveWait != 0 && s.moveWait < 12) s.moveWait = 12;
      ReportUnitChange(w, e, ref - 1, kUnitChanged);
    }
  }
  return services;
}

int StartResupply(WorldState& w, EngineState& e) {
  UnitRecord& u = Acting(w, e);
  if (FindSupplySources(w, e, e.actingUnit, w.slots.slot[0], false) == 0) return -1;
  u.action = kActionResupply;
  // With decideWait and moveWait at 0, actionWait is the one countdown left to bring the unit
  // back, and it leads to ResupplyStep.
  u.decideWait = 0;
  ClearAirborne(u);
  u.moveWait = 0;
  u.actionWait = kResupplyMinutes;
  return 0;
}

// Fuel, ammunition, repair and replenishment are tried in this order, the last three drawing on
// the same materials. done records whether a stage made progress that counts, and decides at the
// end between another pass and the end of the action.
int ResupplyStep(WorldState& w, EngineState& e) {
  UnitRecord& u = Acting(w, e);
  const WeaponRecord& rec = w.slots.slot[0];
  ArmyRecord* army = e.Army(u.army);
  // Sources are looked up afresh, since a supplier may have moved or a city changed hands. Paying
  // happens here, before it is known whether the pass will deliver anything.
  const int s = army ? FindSupplySources(w, e, e.actingUnit, rec, true) : 0;
  if (s == 0) {
    u.action = kActionNone;
    return -1;
  }
  bool done = false;
  // The army's record before the pass: a payment that empties a stock
  // does not count as done, yet it changed the record, which is reported.
  const ArmyRecord before = *army;

  // Fuel: as much as 500 / price buys, paid price / 10 a unit. Fuel that
  // empties the army's stock is still kept; the pass does not count it.
  if ((s & kServiceFuel) && army->fuel > 0 && u.fuel < u.maxFuel) {
    const int r = rec.fuelPrice;
    // The room left in the tank limits the amount too. At price 20 a pass adds at most 500 / 20 =
    // 25 units and costs 20 * 25 / 10 = 50. Price 0 gives one unit without charge and avoids the
    // division.
    const int add = std::min<int>(u.maxFuel - u.fuel, r != 0 ? 500 / r : 1);
    u.fuel = static_cast<uint16_t>(u.fuel + add);
    army->fuel = army->fuel - r * add / 10;
    if (army->fuel <= 0) {
      army->fuel = 0;
    } else {
      done = true;
    }
  }

  // Ammunition: one volley's worth a weapon; the army pays the weapon's
  // whole starting amount whatever was added.
  if ((s & kServiceAmmo) && army->materials > 0) {
    const WeaponPack& pack = rec.packs[u.pack & 3];
    for (int i = 0; i < kWeaponSlotsPerUnit; ++i) {
      const int t = pack.ammo[i];
      // t is the full load of this weapon in the unit's pack; a weapon with no load, or already
      // full, costs nothing.
      if (t == 0 || u.ammo[i] >= t) continue;
      int step = rec.shots[i] != 0 ? rec.shots[i] : 1;
      const int power = rec.power[i];
      // Cuts the volley to what the army can afford: with 25 materials, power 10 and step 4, 40
      // exceeds 25 and step becomes 2. With power 0 the test is false, as materials never drops
      // below 0 here, so the division is not reached.
      if (army->materials < step * power) step = std::min<int>(step, army->materials / power);
      if (step == 0) continue;
      // With t = 12, 10 rounds left and step 4, only 2 rounds are added, yet 12 materials are
      // paid. Unlike fuel, a payment that empties the stock still counts as done.
      u.ammo[i] = static_cast<uint8_t>(u.ammo[i] + std::min(step, t - u.ammo[i]));
      army->materials = std::max<int32_t>(0, army->materials - t);
      done = true;
    }
  }

  // Repair: one point of strength.
  if ((s & kServiceRepair) && army->materials > 0 && rec.memberStrength != 0 &&
      u.strength < u.members * rec.memberStrength && u.strength < 255) {
    u.strength = static_cast<uint8_t>(u.strength + 1);
    // At price 30 and memberStrength 10 one point costs 10 * 30 / 10 = 30 materials. The test for
    // memberStrength above also protects this division.
    army->materials = army->materials - 10 * rec.price.get() / rec.memberStrength;
    if (army->materials <= 0) {
      army->materials = 0;
    } else {
      done = true;
    }
  }

  // Replenishment: new members, only in a pass that needed nothing else.
  if ((s & kServiceReplenish) && !done && army->materials >= 2 && u.members < rec.members) {
    const int full = rec.members;
    // The batch grows with the full size of the unit: 5 members or fewer gain 1, up to 10 gain 2,
    // larger ones 3. A unit of 12 that has 11 gains only 1.
    int n = full <= 5 ? 1 : full <= 10 ? 2 : 3;
    n = std::min(n, full - u.members);
    int cost = n * rec.price.get() * 10;
    // When the batch is too dear, a single member is tried: at price 5 three cost 150, so a stock
    // of 100 buys one for 50.
    if (army->materials < cost) {
      n = 1;
      cost = rec.price.get() * 10;
    }
    if (army->materials >= cost) {
      u.members = static_cast<uint8_t>(u.members + n);
      // New members come with their full memberStrength, limited by what the byte can hold.
      u.strength = static_cast<uint8_t>(std::min(255, u.strength + n * rec.memberStrength));
      army->materials = std::max<int32_t>(0, army->materials - cost);
      done = true;
    }
  }

  if (done || std::memcmp(army, &before, sizeof before) != 0) {
    ++w.game.stockChangeCounter;
    ReportChange(w, e, EngineChange::ArmyRecord, u.army);
  }
  // Each pass that counts orders another one, so the action runs until a pass gets nothing done.
  if (done) {
    u.actionWait = kResupplyMinutes;
  } else {
    u.action = kActionNone;
    u.decideWait = kIdleDecideWait;
    // A carried unit with move bit 0 or 1 leaves by itself once it is supplied, if it is automatic
    // or has order 2; other passengers stay aboard.
    if (!u.OnMap() && (u.moveBits & 0x03) && ((u.unitFlags & kUnitAutomatic) || u.orderKind == 2)) {
      u.action = kActionDisembark;
      u.actionWait = kResupplyMinutes;
    }
  }
  return 0;
}

// All refusals come before the first write, so -1 leaves both units unchanged. The passenger's
// size and classes are read from slot 0. Armies are not compared here; BoardAdjacentCarrier does
// that before it calls.
int BoardCarrier(WorldState& w, EngineState& e, uint8_t ref) {
  const int p = e.actingUnit;
  const int k = UnitIndexOfRef(ref);
  if (k < 0 || k == p) return -1;
  UnitRecord& pu = w.unit(p);
  UnitRecord& ku = w.unit(k);
  const WeaponRecord& rec = w.slots.slot[0];
  if (ku.members == 0 || !ku.OnMap() || UnitIndexOfRef(pu.carrier) >= 0) return -1;
  if ((pu.moveBits & 0x04) && CarrierCellRefusesBaseUnit(ku, BaseBitsAt(w, ku.x, ku.y))) return -1;
  if (!(rec.boardClasses & ku.carryClasses)) return -1;
  if (ku.freeCapacity < rec.size) return -1;
  // Relies on the list being packed to the front: an entry in the last slot then means that no
  // slot is free.
  if (ku.cargo[kCargoSlots - 1] != 0) return -1;

  CompactCargoList(w, k);
  for (uint8_t& c : ku.cargo) {
    if (c == 0) {
      c = UnitRefOf(p);
      break;
    }
  }
  pu.carrier = ref;
  ku.freeCapacity = static_cast<uint8_t>(ku.freeCapacity - rec.size);
  pu.actionWait = 1;
  pu.decideWait = 0;
  pu.action = kActionResupply;  // it resupplies inside
  ClearAirborne(pu);
  // The old cell has to be read before x and y are overwritten, because its army bits are cleared
  // further down.
  const bool wasOnMap = pu.OnMap();
  const int oldCell = wasOnMap ? pu.CellIndex() : 0;
  pu.x = pu.y = kOffMap;
  ClearUnitRoute(pu);
  if (pu.orderKind == 4) pu.orderKind = 0;
  ReportUnitChange(w, e, p, kUnitChanged);  // aboard: off the map
  ReportUnitChange(w, e, k, kUnitChanged);
  if (wasOnMap) {
    uint8_t& f = w.map.flags[oldCell];
    f = static_cast<uint8_t>((f & ~kFlagArmyMask) | kFlagRedraw);
  }
  RecomputeArmySighting(w, pu.army, w.game.night);
  RecomputeViewerFog(w, w.OwnArmy());
  return 0;
}

// Tries the neighbours in direction order and boards the first that accepts, not the best. A
// weapon without boarding classes ends the action; the other failures keep it, so RunUnitAction
// tries again later.
int BoardAdjacentCarrier(WorldState& w, EngineState& e) {
  UnitRecord& u = Acting(w, e);
  const WeaponRecord& rec = w.slots.slot[0];
  if (rec.boardClasses == 0) {
    u.action = kActionNone;
    return -1;
  }
  if (!u.OnMap()) return -1;
  const int x = u.x, y = u.y;
  for (int n = 0; n < 6; ++n) {
    int nx, ny;
    HexNeighbour(x, y, n, nx, ny);
    if (!OnMapXY(nx, ny)) continue;
    const int cell = CellIndex(nx, ny);
    if (!(w.map.flags[cell] & kFlagArmyMask)) continue;
    // A cost of 0 means the passenger cannot enter that terrain, so a carrier standing there is
    // passed over.
    if (w.routes.MoveCostTable[w.map.terrain[cell] & kTerrainCodeMask] == 0) continue;
    const int ref = FindUnitAtHex(w, nx, ny);
    if (ref == 0) continue;
    const UnitRecord& k = w.unit(ref - 1);
    if (k.army != u.army || k.freeCapacity < rec.size || !(k.carryClasses & rec.boardClasses)) continue;
    if (BoardCarrier(w, e, static_cast<uint8_t>(ref)) == 0) return ref - 1;
  }
  return -1;
}

// Each passenger goes to the first free neighbour it can enter. Its weapon is loaded into slot 1
// and its costs into the MoveCostTable, so the carrier's own costs are gone until they are
// restored after the loop.
int UnloadCargo(WorldState& w, EngineState& e) {
  const int k = e.actingUnit;
  UnitRecord& ku = w.unit(k);
  int unloaded = 0;
  bool blocked = false;
  if (ku.OnMap()) {
    const uint8_t kTerrain = w.map.terrain[ku.CellIndex()] & kTerrainCodeMask;
    const uint8_t baseBits = BaseBitsAt(w, ku.x, ku.y);
    for (int i = 0; i < kCargoSlots; ++i) {
      const int p = UnitIndexOfRef(ku.cargo[i]);
      if (p < 0 || p == k) continue;
      UnitRecord& pu = w.unit(p);
      if (pu.members == 0 || (pu.moveBits & 0x03)) continue;  // air passengers stay aboard
      if ((pu.moveBits & 0x04) && CarrierCellRefusesBaseUnit(ku, baseBits)) continue;
      if (LoadWeaponRecord(w, pu.weaponId, 1) != 0) continue;
      e.slotUnit[1] = static_cast<int16_t>(p);
      SetMoveCostTable(w.routes, w.slots.slot[1].stepCost, 0);
      // The passenger must also be able to enter the terrain its carrier stands on, not just the
      // cell it steps to.
      if (w.routes.MoveCostTable[kTerrain] == 0) continue;
      bool sawTaken = false;
      bool placed = false;
      for (int n = 0; n < 6 && !placed; ++n) {
        int nx, ny;
        HexNeighbour(ku.x, ku.y, n, nx, ny);
        if (!OnMapXY(nx, ny)) continue;
        if (w.routes.MoveCostTable[w.map.terrain[CellIndex(nx, ny)] & kTerrainCodeMask] == 0) continue;
        if (UnitOnCell(w, nx, ny) != 0) {
          // Only an occupied cell counts as blocking, since it may become free later. A passenger
          // shut in by impassable terrain or the map's edge does not make the caller wait.
          sawTaken = true;
          continue;
        }
        PutOnCell(w, pu, nx, ny);
        AddCapacity(ku, w.slots.slot[1].size);
        pu.carrier = 0;
        // The entry is only zeroed here. Compacting inside the loop would shift the next passenger
        // into slot i, and the loop would skip it.
        ku.cargo[i] = 0;
        ClearAirborne(pu);
        ReportUnitChange(w, e, p, kUnitMoved);  // unloaded onto a cell
        ++unloaded;
        placed = true;
      }
      if (!placed && sawTaken) blocked = true;
    }
  }
  if (LoadWeaponRecord(w, ku.weaponId, 0) == 0) SetMoveCostTable(w.routes, w.slots.slot[0].stepCost, 0);
  if (unloaded == 0) return blocked ? 2 : 3;
  // One point for the whole unloading, however many passengers left.
  GainExperience(ku, 1);
  CompactCargoList(w, k);
  w.game.gameFlags |= kGameFlagMapRefresh;
  return blocked ? 1 : 0;
}

// Slot 0 and the MoveCostTable describe the passenger here, not the carrier. Nothing is written
// until a cell is found, so a failed attempt can simply be repeated.
int DisembarkUnit(WorldState& w, EngineState& e) {
  const int p = e.actingUnit;
  UnitRecord& pu = w.unit(p);
  const int k = UnitIndexOfRef(pu.carrier);
  if (k < 0 || k == p) return -1;
  UnitRecord& ku = w.unit(k);
  bool listed = false;
  // The passenger's carrier field alone is not enough: the carrier must list it as well.
  for (uint8_t c : ku.cargo) listed = listed || c == UnitRefOf(p);
  if (!listed || !ku.OnMap()) return -1;
  // The destination is the goal when there is one, otherwise the target.
  const bool toTarget = pu.destUnit == kRefNothing;
  const int gx = toTarget ? pu.targetX : pu.destX;
  const int gy = toTarget ? pu.targetY : pu.destY;
  const bool goalOnMap = OnMapXY(gx, gy);
  int best = -1, bestX = 0, bestY = 0, bestD = 1 << 30;
  for (int n = 0; n < 6; ++n) {
    int nx, ny;
    HexNeighbour(ku.x, ku.y, n, nx, ny);
    if (!OnMapXY(nx, ny)) continue;
    if (w.routes.MoveCostTable[w.map.terrain[CellIndex(nx, ny)] & kTerrainCodeMask] == 0) continue;
    if (UnitOnCell(w, nx, ny) != 0) continue;
    const int d = goalOnMap ? HexDistance(nx, ny, gx, gy) : 0;
    // The strict comparison keeps the first direction on a tie. Without a goal on the map every
    // distance is 0, so the first free neighbour wins.
    if (d < bestD) {
      best = n;
      bestD = d;
      bestX = nx;
      bestY = ny;
    }
  }
  if (best < 0) return -1;
  PutOnCell(w, pu, bestX, bestY);
  w.game.gameFlags |= kGameFlagMapRefresh;
  AddCapacity(ku, w.slots.slot[0].size);
  pu.action = kActionNone;
  pu.carrier = 0;
  RemoveFromCargo(w, k, p);
  UpdateAirborneFlag(pu);
  ReportUnitChange(w, e, k, kUnitChanged);
  return 0;
}

void CompactCargoList(WorldState& w, int unit) {
  UnitRecord& u = w.unit(unit);
  int n = 0;
  for (int i = 0; i < kCargoSlots; ++i) {
    // Safe in place because n never passes i: 5, 0, 7 becomes 5, 7, 7, and the loop below clears
    // the tail to give 5, 7, 0.
    if (u.cargo[i] != 0) u.cargo[n++] = u.cargo[i];
  }
  for (int i = n; i < kCargoSlots; ++i) u.cargo[i] = 0;
}

void PostBoardedNews(WorldState& w, EngineState& e, int carrier) {
  if (carrier < 0 || carrier >= kUnitCount) return;
  const UnitRecord& u = Acting(w, e);
  PostUnitNews(w, e, kNewsBoarded, e.actingUnit, u.army, u.members, 0, carrier, w.unit(carrier).members);
}

int StartCityCapture(WorldState& w, EngineState& e) {
  UnitRecord& u = Acting(w, e);
  if (!u.OnMap()) return -1;
  const int code = w.map.terrain[u.CellIndex()] & kTerrainCodeMask;
  if (code < kFirstCityCode || IsFriendArmy(w, u.army, CityOwnerOfCode(code))) return -1;
  u.action = kActionCapture;
  u.decideWait = 0;
  ClearAirborne(u);
  u.moveWait = 0;
  u.actionWait = kCaptureMinutes;
  return 0;
}

// The old code and owner are read before the terrain is overwritten, because the payout and the
// news still need them.
int CaptureCity(WorldState& w, EngineState& e) {
  const int a = e.actingUnit;
  UnitRecord& u = Acting(w, e);
  if (!u.OnMap() || u.army < 1 || u.army > kArmyCount) return -1;
  const int cell = u.CellIndex();
  const int oldCode = w.map.terrain[cell] & kTerrainCodeMask;
  const int oldOwner = CityOwnerOfCode(oldCode);
  if (oldCode < kFirstCityCode || oldOwner == u.army) return -1;

  // The city keeps its type and only the owner in its code changes.
  const int newCode = CityCode(u.army, CityTypeOfCode(oldCode));
  w.map.terrain[cell] = static_cast<uint8_t>((w.map.terrain[cell] & ~kTerrainCodeMask) | newCode);
  w.map.flags[cell] |= kFlagRedraw;
  w.game.gameFlags |= kGameFlagMapRefresh;

  // The stock the city held before the capture is paid out once.
  int paidStock = 0;
  const int ci = FindCity(w.cities, u.x, u.y);
  // The city entry repeats the code, so both copies change together. A cell without an entry still
  // changes hands, but pays nothing.
  if (ci >= 0) {
    CityEntry& city = w.cities.entries[ci];
    city.code = static_cast<uint8_t>(newCode);
    const int stock = city.stock;
    const int resources = w.landTypes.rows[oldCode].captureResources & 7;
    ArmyRecord* army = e.Army(u.army);
    if (stock != 0) {
      // The stock is emptied even when the city's type yields no resource; nobody receives it
      // then.
      city.stock = 0;
      if (army && resources != 0) {
        // Each marked resource gets the full amount, not a share: stock 20 with bits 1 and 2 gives
        // 200 funds and 200 fuel.
        if (resources & 1) army->funds = AddStock(army->funds, stock * 10);
        if (resources & 2) army->fuel = AddStock(army->fuel, stock * 10);
        if (resources & 4) army->materials = AddStock(army->materials, stock * 10);
        ++w.game.stockChangeCounter;
        paidStock = stock;
      }
    }
  }

  RecomputeAllSighting(w, w.game.night);
  RecomputeViewerFog(w, w.OwnArmy());
  ReportChange(w, e, EngineChange::MapCell, cell);
  if (paidStock != 0) ReportChange(w, e, EngineChange::ArmyRecord, u.army);
  GainExperience(u, 2);
  // The news: the stock paid out, then the city's terrain before.
  if (oldOwner != 0) PostUnitNews(w, e, kNewsCityLost, a, oldOwner, paidStock, oldCode);
  // Owner 0 gets no news of the loss, so a neutral city posts only this one.
  PostUnitNews(w, e, kNewsCityTaken, a, u.army, paidStock, oldCode);
  u.action = kActionNone;
  u.decideWait = kIdleDecideWait;
  return 0;
}

}  // namespace dz
