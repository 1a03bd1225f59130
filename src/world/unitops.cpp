/*
 * Changes unit records and keeps what depends on them in step: cargo lists, cell flags, move costs
 * and the notices sent about changes. A record with members 0 counts as unused, and a carried unit
 * is linked twice, by its own carrier field and by an entry in the carrier's cargo list. The
 * weapon functions leave their records in shared working slots, which later steps read.
 * PostUnitLostNews has to run before DestroyUnit, because it reads the army and member count that
 * DestroyUnit clears.
 */
#include "world/unitops.h"

#include <cstring>

#include "world/routes.h"
#include "world/sight.h"
#include "world/world_state.h"

namespace dz {

namespace {

void Notify(WorldState& w, UnitNotice n, int unit) {
  if (w.ReportsChanges()) w.services->SendUnit(n, unit);
}

// An index out of range yields an all-zero row, so callers can read fields without a check; being
// static, the row outlives the call.
const UnitTypeRecord& TypeRow(const WorldState& w, int typeIndex) {
  static const UnitTypeRecord kBlank{};
  return typeIndex >= 0 && typeIndex < kUnitTypeCount ? w.unitTypes.rows[typeIndex] : kBlank;
}

bool HasCargo(const UnitRecord& u) {
  for (uint8_t c : u.cargo) {
    if (c != 0) return true;
  }
  return false;
}

// Removes passenger p from its carrier's cargo list (kept without gaps) and
// gives its size back to the carrier.
void DetachFromCarrier(WorldState& w, int p) {
  UnitRecord& pu = w.unit(p);
  // This relies on the passenger's carrier field, so callers must clear that field afterwards, not
  // before.
  const int ci = UnitIndexOfRef(pu.carrier);
  if (ci < 0 || ci == p) return;
  UnitRecord& carrier = w.unit(ci);
  const uint8_t ref = UnitRefOf(p);
  bool found = false;
  int n = 0;
  // Compacts in place: n never passes i, so no unread entry is overwritten. Removing 9 from 5, 9,
  // 7 leaves 5, 7, 0. Just the first matching entry is dropped.
  for (int i = 0; i < kCargoSlots; ++i) {
    if (carrier.cargo[i] == ref && !found) {
      found = true;
      continue;
    }
    if (carrier.cargo[i] != 0) carrier.cargo[n++] = carrier.cargo[i];
  }
  for (int i = n; i < kCargoSlots; ++i) carrier.cargo[i] = 0;
  // A passenger missing from the list returns no space, so a second call cannot raise the capacity
  // twice.
  if (!found) return;
  WeaponRecord rec;
  if (carrier.members != 0 && PeekWeaponRecord(w, pu.weaponId, rec) == 0) {
    const int cap = carrier.freeCapacity + rec.size;
    carrier.freeCapacity = static_cast<uint8_t>(cap > 255 ? 255 : cap);
  }
}

int LoadUnitWeaponForSide(WorldState& w, WorldSide side, int unit, int slot) {
  if (unit < 0 || unit >= kUnitCount || slot < 0 || slot >= kWeaponWorkSlotCount) return -1;
  const UnitRecord& u = w.unit(unit);
  if (LoadWeaponRecordForSide(w, side, u.weaponId, slot) != 0) return -1;
  const WeaponRecord& rec = w.slots.slot[slot];
  // Loading also replaces the shared move cost table, using the unit's current pack. On a failed
  // load the old table stays.
  SetMoveCostTable(w.routes, rec.stepCost, rec.packs[u.pack & 3].moveCostAddend);
  return 0;
}

}  // namespace

// Sums in an int and caps at 250, so the result fits the byte it is returned in: counts of 200 and
// 100 give 250.
uint8_t PackAmmoSum(const WeaponRecord& rec, int pack) {
  int sum = 0;
  const WeaponPack& p = rec.packs[pack & 3];
  for (int s = 0; s < kWeaponSlotsPerUnit; ++s) {
    if (!(rec.slotFlags[s] & kSlotAmmoUncounted)) sum += p.ammo[s];
  }
  return static_cast<uint8_t>(sum > 250 ? 250 : sum);
}

int LoadUnitWeaponData(WorldState& w, int unit, int slot) {
  return LoadUnitWeaponForSide(w, WorldSide::Game, unit, slot);
}

// Does the same work as LoadUnitWeaponData, move costs included; the two differ in the side passed
// on.
int LoadUnitWeaponAndCosts(WorldState& w, int unit, int slot) {
  return LoadUnitWeaponForSide(w, WorldSide::Menu, unit, slot);
}

bool UnitMapPosition(const WorldState& w, int unit, int& x, int& y) {
  int i = unit;
  // Climbs from carrier to carrier until one stands on the map. The depth limit ends the walk if
  // carrier references form a loop. On failure x and y are left as the caller set them.
  for (int depth = 0; depth <= kUnitCount && i >= 0 && i < kUnitCount; ++depth) {
    const UnitRecord& u = w.unit(i);
    if (u.OnMap()) {
      x = u.x;
      y = u.y;
      return true;
    }
    i = UnitIndexOfRef(u.carrier);
  }
  return false;
}

int FillActingUnitRange(WorldState& w, int unit) {
  w.services->StopPaletteAnimation();
  int result = -1;
  int x = kOffMap, y = kOffMap;
  // The weapon must load first, since the range uses its road cost and the cost table set along
  // with it. A carried unit starts from its carrier's hex but with its own fuel.
  if (LoadUnitWeaponData(w, unit, 0) == 0 && UnitMapPosition(w, unit, x, y)) {
    ComputeMoveRange(w, x, y, w.unit(unit).fuel, w.slots.slot[0].roadCost, 0);
    w.routes.CostGridState |= kCostGridFullFuel;
    result = 0;
  } else {
    ComputeMoveRange(w, kOffMap, kOffMap, 0, 0, 0);  // leaves no reached cell
  }
  w.services->StartPaletteAnimation();
  return result;
}

// Leaves the current weapon in slot 0 and the alternative in slot 1; TransformUnit depends on
// both.
int CanTransformUnit(WorldState& w, int unit) {
  if (unit < 0 || unit >= kUnitCount) return -1;
  UnitRecord& u = w.unit(unit);
  if (u.altWeaponId == 0) return -1;
  if (LoadWeaponRecord(w, u.weaponId, 0) != 0) return -1;
  if (LoadWeaponRecord(w, u.altWeaponId, 1) != 0) return -1;
  const WeaponRecord& cur = w.slots.slot[0];
  const WeaponRecord& alt = w.slots.slot[1];
  // A unit aboard a carrier must keep its size, because DetachFromCarrier later gives back the
  // size of whatever weapon the unit then has.
  if (!u.OnMap()) {
    if (alt.boardClasses == 0 || alt.boardClasses != cur.boardClasses) return -1;
    if (alt.size != cur.size) return -1;
  }
  if (HasCargo(u) && alt.cargoCapacity != cur.cargoCapacity) return -1;
  return 0;
}

int CheckTransformWithMessage(WorldState& w, int unit) {
  if (unit < 0 || unit >= kUnitCount) return -1;
  UnitRecord& u = w.unit(unit);
  auto fail = [&](int id) {
    w.services->ShowMessage(WorldSide::Game, id);
    return -1;
  };
  if (u.altWeaponId == 0) return fail(kStringCannotTransform);
  if (LoadWeaponRecord(w, u.altWeaponId, 3) != 0) return -1;
  // Slot 2 is not loaded here: the caller must already have put the unit's current weapon there.
  const WeaponRecord& cur = w.slots.slot[2];
  const WeaponRecord& alt = w.slots.slot[3];
  if (!u.OnMap()) {
    if (alt.boardClasses == 0) return fail(kStringTransformNoBoarding);
    if (alt.boardClasses != cur.boardClasses) return fail(kStringTransformBoardingDiffers);
    if (alt.size != cur.size) return fail(kStringTransformSizeDiffers);
  }
  if (HasCargo(u) && alt.cargoCapacity != cur.cargoCapacity) {
    return fail(kStringTransformCapacityDiffers);
  }
  return 0;
}

int TransformUnit(WorldState& w, int unit) {
  if (CanTransformUnit(w, unit) != 0) return -1;
  UnitRecord& u = w.unit(unit);
  // These are copies because slot 0 is loaded again before the function ends.
  const WeaponRecord old = w.slots.slot[0];
  const WeaponRecord nw = w.slots.slot[1];

  // The order matters: the alternative becomes current first, and its own transformId then names
  // the form to change to next.
  u.weaponId = u.altWeaponId.get();
  u.altWeaponId = nw.transformId.get();

  u.typeIndex = nw.typeIndex;
  const UnitTypeRecord& type = TypeRow(w, nw.typeIndex);
  u.moveBits = static_cast<uint8_t>(type.moveBits);
  SetDefaultOrderModes(u, type);

  u.sightDay = nw.sightDay;
  u.sightNight = nw.sightNight;
  u.maxStrength = static_cast<uint8_t>(nw.members * nw.memberStrength);
  u.maxFuel = nw.packs[0].fuel.get();
  u.carryClasses = nw.carryClasses;
  // Free capacity stays consistent with the cargo aboard: with cargo the two
  // forms have the same capacity, so the free space is unchanged.
  if (!HasCargo(u)) {
    // Capacity counts per member and is held in one byte: 60 for each of 5 members is 300, stored
    // as 255.
    const int cap = nw.cargoCapacity * u.members;
    u.freeCapacity = static_cast<uint8_t>(cap > 255 ? 255 : cap);
  }
  u.pack = 0;
  u.ammoSum = PackAmmoSum(old, 0);

  if (u.OnMap()) {
    w.map.flags[u.CellIndex()] |= kFlagRedraw;
    w.game.gameFlags |= kGameFlagMapRefresh;
  }
  // Slot 0 still holds the old form from the check, so it and the move costs are loaded anew.
  LoadUnitWeaponData(w, unit, 0);
  Notify(w, UnitNotice::Changed, unit);
  return 0;
}

void TakeUnitOffMap(WorldState& w, int unit) {
  if (unit < 0 || unit >= kUnitCount) return;
  // Detaching comes before the carrier field is cleared, and the cell is updated before the
  // coordinates are, since each step needs the old value.
  DetachFromCarrier(w, unit);
  UnitRecord& u = w.unit(unit);
  u.members = 0;
  u.army = 0;
  u.carrier = 0;
  if (u.OnMap()) {
    uint8_t& f = w.map.flags[u.CellIndex()];
    f = static_cast<uint8_t>((f & ~kFlagArmyMask) | kFlagRedraw);
  }
  u.x = kOffMap;
  u.y = kOffMap;
}

void FreeCargoRecords(WorldState& w, int unit) {
  if (unit < 0 || unit >= kUnitCount) return;
  // Frees every level of cargo below the unit (each record once).
  bool queued[kUnitCount] = {};
  // The queued marks let a unit onto the stack once at most, so kUnitCount entries are enough even
  // if cargo references repeat or form a loop.
  int stack[kUnitCount];
  int top = 0;
  queued[unit] = true;
  stack[top++] = unit;
  while (top > 0) {
    UnitRecord& c = w.unit(stack[--top]);
    for (uint8_t& ref : c.cargo) {
      const int p = UnitIndexOfRef(ref);
      ref = 0;
      if (p < 0 || queued[p]) continue;
      queued[p] = true;
      UnitRecord& pu = w.unit(p);
      pu.members = 0;
      pu.army = 0;
      pu.carrier = 0;
      Notify(w, UnitNotice::Released, p);
      stack[top++] = p;
    }
  }
  UnitRecord& u = w.unit(unit);
  // The unit itself survives, now empty, so its free capacity goes back to the full value for its
  // members.
  if (u.members != 0) {
    WeaponRecord rec;
    if (PeekWeaponRecord(w, u.weaponId, rec) == 0) {
      const int cap = rec.cargoCapacity * u.members;
      u.freeCapacity = static_cast<uint8_t>(cap > 255 ? 255 : cap);
    }
  }
}

void DestroyUnit(WorldState& w, int unit) {
  if (unit < 0 || unit >= kUnitCount) return;
  DetachFromCarrier(w, unit);
  UnitRecord& u = w.unit(unit);
  // Saved before the field is cleared, because the sighting of the former army is recomputed
  // below.
  const int oldArmy = u.army;
  u.members = 0;
  u.army = 0;
  if (u.OnMap()) {
    const int cell = u.CellIndex();
    uint8_t& f = w.map.flags[cell];
    f = static_cast<uint8_t>((f & (kFlagFog | kFlagHighlight)) | kFlagRedraw);
    RecomputeArmySighting(w, oldArmy, w.game.night);
    RecomputeViewerFog(w, w.OwnArmy());
    // Set again so that the redraw request stands whatever the two recomputations did to the
    // cell's flags.
    w.map.flags[cell] |= kFlagRedraw;
  }
  const uint8_t ref = UnitRefOf(unit);
  // Live units that target this one or head for it lose that order, so a later unit in the same
  // record does not inherit it.
  for (UnitRecord& o : w.units.units) {
    if (o.members == 0) continue;
    if (o.target == ref) o.target = o.targetX = o.targetY = kRefNothing;
    if (o.destUnit == ref) o.destUnit = o.destX = o.destY = kRefNothing;
  }
  Notify(w, UnitNotice::Destroyed, unit);
  ++w.game.stockChangeCounter;
}

void PostUnitLostNews(WorldState& w, int unit) {
  if (unit < 0 || unit >= kUnitCount) return;
  const UnitRecord& u = w.unit(unit);
  if (TypeRow(w, u.typeIndex).targetClass == 7) return;
  if (w.IsViewingArmy(u.army)) {
    // A carried unit's news stands at its carrier's hex.
    int x = u.x, y = u.y;
    // The result can be ignored: if no carrier is on the map, x and y keep the unit's own
    // coordinates.
    UnitMapPosition(w, unit, x, y);
    w.services->AddNews(kNewsUnitLost, unit, x, y, u.members);
  } else if (u.army != 0 && u.army == w.PeerArmy()) {
    Notify(w, UnitNotice::LostNews, unit);
  }
  Notify(w, UnitNotice::LostRecord, unit);
}

void DestroyCarriedUnits(WorldState& w, int unit) {
  if (unit < 0 || unit >= kUnitCount) return;
  ++w.game.stockChangeCounter;
  UnitRecord& u = w.unit(unit);
  // Deeper cargo is handled by the scan below, which is skipped when no direct passenger carries
  // anything.
  bool nested = false;
  for (uint8_t& ref : u.cargo) {
    const int p = UnitIndexOfRef(ref);
    ref = 0;
    if (p < 0 || p == unit) continue;
    UnitRecord& pu = w.unit(p);
    pu.members = 0;
    pu.army = 0;
    Notify(w, UnitNotice::Changed, p);
    if (HasCargo(pu)) nested = true;
  }
  if (!nested) return;
  bool changed = true;
  // Each pass clears one live unit whose carrier has no members and then starts over, as that may
  // strand units aboard it. Every pass reduces the live units by one, so the loop ends. The scan
  // goes by carrier fields and covers the whole unit table.
  while (changed) {
    changed = false;
    for (int i = 0; i < kUnitCount; ++i) {
      UnitRecord& c = w.unit(i);
      if (c.members == 0) continue;
      const int ci = UnitIndexOfRef(c.carrier);
      if (ci < 0 || w.unit(ci).members != 0) continue;
      c.x = kOffMap;
      c.y = kOffMap;
      c.army = 0;
      c.members = 0;
      Notify(w, UnitNotice::Changed, i);
      changed = true;
      break;
    }
  }
}

}  // namespace dz
