// Automatic deployment of the corps onto the loaded map: the headquarters
// first on the army's facility zone, then every other record by the class
// letter of its unit type, widening the choice over up to five rounds.
#include <cstring>

#include "corps/corps_slots.h"
#include "platform/random.h"
#include "screen/input_wait.h"
#include "screen/message_box.h"
#include "screens/setup_steps.h"
#include "shell/res_strings.h"
#include "world/hex.h"
#include "world/weapons.h"

namespace dz {

namespace {

constexpr uint8_t kIneligible = 255;
constexpr int kRounds = 5;

// Placement classes of the terrain codes (bit n: class n).
uint8_t PlacementClasses(int code) {
  constexpr uint8_t kNatural[24] = {0, 7, 7, 7, 3, 3, 11, 9, 6, 6, 7, 3, 1, 1, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0};
  if (code < 24) return kNatural[code];
  const int type = CityTypeOfCode(code);
  return type == 5 ? 1 : type == 6 ? 8 : 6;
}

int RandomBelow(int n) { return GameRand() % n; }

struct Deployer {
  SetupContext& c;
  WorldState& w;
  int army;
  WeaponRecord weapon{};  // the record being placed

  uint8_t UnitZoneBit() const { return DeployUnitZoneBit(army); }
  uint8_t FacilityZoneBit() const { return DeployFacilityZoneBit(army); }
  bool Free(int cell) const { return (w.map.flags[cell] & kFlagArmyMask) == 0; }
  bool ZoneCell(int cell) const { return Free(cell) && (w.deployZones.cells[cell] & UnitZoneBit()); }
  int Cost(int cell) const {
    const int code = w.map.terrain[cell] & 63;
    return code < 24 ? weapon.stepCost[code] : weapon.stepCost[24 + CityTypeOfCode(code)];
  }
  bool Usable(int x, int y) const {
    if (!OnMapXY(x, y)) return false;
    const int cell = CellIndex(x, y);
    return ZoneCell(cell) && Cost(cell) > 0;
  }
  int OwnCode(int k) const { return CityCode(army, k); }

  // A neighbour of (x, y) in the order W, NW, NE, E, SE, SW, accepted by
  // chance.
  bool NeighbourOf(int x, int y, int& ox, int& oy) const {
    for (int n = 0; n < 6; ++n) {
      int nx = 0, ny = 0;
      HexNeighbour(x, y, n, nx, ny);
      if (Usable(nx, ny) && RandomBelow(4) >= 2) {
        ox = nx;
        oy = ny;
        return true;
      }
    }
    return false;
  }

  bool AtFacility(int mode, int code, int& ox, int& oy) const {
    for (const CityEntry& e : w.cities.entries) {
      if (e.code < kFirstCityCode) continue;
      bool match = false;
      switch (mode) {
        case 0:
        case 5:
          match = e.code == code;
          break;
        case 1:
          match = e.code == code || e.code == code + 1;
          break;
        case 2:
          for (int k = 24; k <= 56; k += 8) match = match || e.code == code + k;
          break;
        case 3:
          match = CityOwnerOfCode(e.code) == code;
          break;
        case 4:
          match = CityOwnerOfCode(e.code) != code;
          break;
      }
      if (!match) continue;
      if (mode == 5) {
        if (NeighbourOf(e.x, e.y, ox, oy)) return true;
        continue;
      }
      if (Usable(e.x, e.y)) {
        ox = e.x;
        oy = e.y;
        return true;
      }
    }
    return false;
  }

  bool ByTerrain(int lo, int hi, int& ox, int& oy) const {
    for (int cell = 0; cell < kMapCells; ++cell) {
      const int code = w.map.terrain[cell] & 63;
      if (ZoneCell(cell) && code >= lo && code <= hi && RandomBelow(4) >= 2) {
        ox = cell % kMapWidth;
        oy = cell / kMapWidth;
        return true;
      }
    }
    return false;
  }

  bool NextToUnit(int type, int& ox, int& oy) const {
    for (int i = 0; i < kDeployedPerArmy; ++i) {
      const UnitRecord& u = w.unit(ArmyFirstUnit(army) + i);
      if (u.members == 0 || !u.OnMap() || u.typeIndex != type) continue;
      if (NeighbourOf(u.x, u.y, ox, oy)) return true;
    }
    return false;
  }

  bool ByClass(int cls, int& ox, int& oy) const {
    for (int cell = 0; cell < kMapCells; ++cell) {
      if (ZoneCell(cell) && (PlacementClasses(w.map.terrain[cell] & 63) >> cls & 1) && RandomBelow(4) < 2) {
        ox = cell % kMapWidth;
        oy = cell / kMapWidth;
        return true;
      }
    }
    return false;
  }

  bool RandomFacilityCell(int& ox, int& oy) const {
    for (int cell = 0; cell < kMapCells; ++cell) {
      if (Free(cell) && (w.deployZones.cells[cell] & FacilityZoneBit()) && RandomBelow(4) < 3) {
        ox = cell % kMapWidth;
        oy = cell / kMapWidth;
        return true;
      }
    }
    return false;
  }

  // The hex for a record of unit type t in round r.
  bool FindCell(const UnitTypeRecord& t, int r, int& x, int& y) const {
    switch (t.classLetter) {
      case 'B':
      case 'M':
        return AtFacility(0, OwnCode(6), x, y) || AtFacility(5, OwnCode(6), x, y) ||
               (r >= 3 && RandomBelow(10) < 5 && ByClass(3, x, y));
      case 'S':
        return AtFacility(5, OwnCode(6), x, y) || (r >= 3 && RandomBelow(10) < 5 && ByClass(3, x, y));
      case 'C':
      case 'F':
      case 'V':
        return AtFacility(0, OwnCode(5), x, y) || (r >= 1 && AtFacility(5, OwnCode(5), x, y)) ||
               (r >= 2 && NextToUnit(40, x, y)) || (r >= 3 && RandomBelow(10) < 5 && ByClass(0, x, y));
      case 'H':
        if (AtFacility(2, 0, x, y)) return true;
        if (r >= 1 && (t.abilityFlags & 0x20))
          for (int type : {41, 35, 36})
            if (NextToUnit(type, x, y)) return true;
        return r >= 2 && RandomBelow(10) < 8 && ByClass(1, x, y);
      case 'I':
        return AtFacility(4, army, x, y) || (r >= 3 && RandomBelow(10) < 5 && ByClass(2, x, y));
      case 'D':
        return RandomFacilityCell(x, y);
      case 'm':
        return r >= 3 && ByClass(2, x, y);
      default:
        return ByTerrain(OwnCode(0), OwnCode(4), x, y) || ByTerrain(8, 11, x, y) ||
               (r >= 3 && RandomBelow(10) < 5 && ByClass(2, x, y));
    }
  }

  void InitUnit(int slot, const UserUnitRecord& r) {
    UnitRecord& u = w.unit(slot);
    std::memset(&u, 0, sizeof u);
    const UnitTypeRecord& t = w.unitTypes.rows[weapon.typeIndex];
    std::memcpy(u.name, r.name, sizeof u.name);
    u.army = static_cast<uint8_t>(army);
    u.weaponId = r.weaponId.get();
    u.members = r.members;
    u.typeIndex = weapon.typeIndex;
    u.pack = r.pack;
    u.altWeaponId = weapon.transformId.get();
    u.moveBits = static_cast<uint8_t>(t.moveBits);
    if (t.moveBits & 3) u.unitFlags |= 1;
    u.sightDay = weapon.sightDay;
    u.sightNight = weapon.sightNight;
    u.strength = r.strength;
    u.maxStrength = static_cast<uint8_t>(weapon.members * weapon.memberStrength);
    const WeaponPack& pack = weapon.packs[r.pack & 3];
    u.fuel = pack.fuel.get();
    u.maxFuel = pack.fuel.get();
    u.experience = r.experience;
    u.sorties = r.sorties;
    u.serial = r.serial.get();
    u.carryClasses = weapon.carryClasses;
    u.freeCapacity = static_cast<uint8_t>(weapon.cargoCapacity * r.members);
    int sum = 0;
    for (int k = 0; k < kWeaponSlotsPerUnit; ++k) {
      u.ammo[k] = pack.ammo[k];
      if (!(weapon.slotFlags[k] & 4)) sum += pack.ammo[k];
    }
    u.ammoSum = static_cast<uint8_t>(sum > 250 ? 250 : sum);
    u.target = kRefNothing;
    u.destUnit = kRefNothing;
    u.decideWait = 1;
    auto mode = [&](int lo, int hi) {
      return static_cast<uint8_t>(((t.modeBits >> lo) & 1) + 2 * ((t.modeBits >> hi) & 1));
    };
    u.supplyMode = mode(0, 4);
    u.combatMode = mode(1, 5);
    u.captureMode = mode(3, 7);
    ArmyRecord& ar = c.Armies()[army - 1];
    ++ar.liveUnits;
    ++ar.startUnits;
  }

  // 0 placed, -1 the hex holds a unit (after the message).
  int PlaceOnCell(int slot, const UserUnitRecord& r, int x, int y) {
    const int cell = CellIndex(x, y);
    if (!Free(cell)) {
      ShowMessageBox(LoadResString(kStrPlaceOccupied).c_str());
      return -1;
    }
    InitUnit(slot, r);
    UnitRecord& u = w.unit(slot);
    u.x = static_cast<uint8_t>(x);
    u.y = static_cast<uint8_t>(y);
    w.map.flags[cell] |= static_cast<uint8_t>(ArmyBit(army) | kFlagShown | kFlagRedraw);
    return 0;
  }

  bool LoadWeapon(int id) {
    if (PeekWeaponRecord(w, id, weapon) != 0) return false;
    return weapon.typeIndex < kUnitTypeCount;
  }
};

void Say(int id) { ShowMessageBox(LoadResString(id).c_str()); }

}  // namespace

int FindFreeUnitSlot(const WorldState& w, int army) {
  if (army < 1 || army > kArmyCount) return -1;
  for (int i = 0; i < kDeployedPerArmy; ++i)
    if (w.unit(ArmyFirstUnit(army) + i).members == 0) return ArmyFirstUnit(army) + i;
  return -1;
}

void RecountArmyUnits(SetupContext& c) {
  for (int a = 1; a <= kArmyCount; ++a) {
    const int n = CountArmyUnits(*c.world, a);
    c.Armies()[a - 1].liveUnits = static_cast<uint8_t>(n);
    c.Armies()[a - 1].startUnits = static_cast<uint8_t>(n);
  }
}

int AutoDeployCorps(SetupContext& c) {
  WorldState& w = *c.world;
  const int army = w.OwnArmy();
  if (army < 1 || army > kArmyCount) {
    Say(kStrChooseCountry);
    return -1;
  }
  UserCorpsFile f;
  if (ReadCorpsFile(c.userDirectory, kWorkingCorpsFile, f, w.weaponCount) != CorpsFileStatus::kOk) {
    Say(kStrNoCorpsFile);
    return -1;
  }
  Deployer d{c, w, army};
  uint8_t type[kUserUnitCount];
  for (int n = 0; n < kUserUnitCount; ++n) {
    const UserUnitRecord& r = f.units[n];
    type[n] = kIneligible;
    if (r.weaponId.get() == 0 || r.members == 0 || r.deployedRef != 0 || UserUnitChecksumBad(r)) continue;
    if (d.LoadWeapon(r.weaponId.get())) type[n] = d.weapon.typeIndex;
  }
  int placed = 0;
  auto mark = [&](int n, int slot) {
    type[n] = kIneligible;
    f.units[n].deployedRef = UnitRefOf(slot);
    SetUserUnitChecksum(f.units[n]);
    ++placed;
  };

  // The headquarters first, unless the army has one on the map.
  bool haveHq = false;
  for (int i = 0; i < kUnitsPerArmy; ++i) {
    const UnitRecord& u = w.unit(ArmyFirstUnit(army) + i);
    haveHq = haveHq || (u.members != 0 && u.army == army && u.typeIndex == kHeadquartersType);
  }
  if (!haveHq) {
    int n = 0;
    while (n < kUserUnitCount && type[n] != kHeadquartersType) ++n;
    if (n == kUserUnitCount) {
      Say(kStrNoHqRecord);
      return -1;
    }
    int x = 0, y = 0;
    bool found = false;
    for (int k = 0; k < 10 && !found; ++k) found = d.RandomFacilityCell(x, y);
    if (!found) {
      Say(kStrNoHqCell);
      return -1;
    }
    const int slot = FindFreeUnitSlot(w, army);
    if (slot < 0) {
      Say(kStrNoHqSlot);
      return -1;
    }
    d.LoadWeapon(f.units[n].weaponId.get());
    if (d.PlaceOnCell(slot, f.units[n], x, y) == 0) mark(n, slot);
  }

  int free = 0;
  for (int cell = 0; cell < kMapCells; ++cell) free += d.ZoneCell(cell) ? 1 : 0;
  for (int r = 0; r < kRounds && free != 0 && IsAbortChordHeld() != 0; ++r) {
    for (int n = 0; n < kUserUnitCount && free != 0; ++n) {
      if (type[n] == kIneligible) continue;
      const UserUnitRecord& rec = f.units[n];
      if (!d.LoadWeapon(rec.weaponId.get())) continue;
      int x = 0, y = 0;
      if (!d.FindCell(w.unitTypes.rows[d.weapon.typeIndex], r, x, y)) continue;
      const int slot = FindFreeUnitSlot(w, army);
      if (slot < 0) break;
      if (d.PlaceOnCell(slot, rec, x, y) != 0) continue;
      mark(n, slot);
      --free;
    }
  }
  if (placed == 0) {
    Say(kStrNothingDeployed);
    return -1;
  }
  WriteCorpsFile(c.userDirectory, kWorkingCorpsFile, f);
  c.Flags() |= kSetupDeployed;
  c.PlayFlags() |= kPlaySightChanged;
  DrawSetupStatusPanel(c, 1);
  ShowMessageBoxTimed(LoadResString(kStrAutoDeployed).c_str(), 2, 5);
  RecountArmyUnits(c);
  return 0;
}

}  // namespace dz
