// Automatic deployment of the corps onto the loaded map: the headquarters
// first on the army's facility zone, then every other record by the class
// letter of its unit type, widening the choice over up to five rounds.
#include <cstdio>
#include <cstring>
#include <string>

#include "corps/corps_slots.h"
#include "platform/random.h"
#include "screen/input_wait.h"
#include "screen/list_window.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/zones.h"
#include "world/mapview.h"
#include "screen/message_box.h"
#include "screens/setup_steps.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "world/hex.h"
#include "world/weapons.h"

namespace dz {

namespace {

// Stands in the type table of PlaceCorpsAutomatically for a record that may not be placed or has
// been placed already.
constexpr uint8_t kIneligible = 255;
// Rounds are numbered 0 to 4; FindCell compares the number with its thresholds to admit further
// kinds of hexes.
constexpr int kRounds = 5;

// Placement classes of the terrain codes (bit n: class n).
uint8_t PlacementClasses(int code) {
  // Codes below 24 are looked up directly, higher ones go by city type. Type 6, for example, gives
  // 8, which is bit 3 alone, so ByClass accepts that hex for class 3 and for no other.
  constexpr uint8_t kNatural[24] = {0, 7, 7, 7, 3, 3, 11, 9, 6, 6, 7, 3, 1, 1, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0};
  if (code < 24) return kNatural[code];
  const int type = CityTypeOfCode(code);
  return type == 5 ? 1 : type == 6 ? 8 : 6;
}

// Gives 0 to n - 1 and needs n above 0. The callers turn it into odds: RandomBelow(4) >= 2 holds
// for two values of four.
int RandomBelow(int n) { return GameRand() % n; }

// Carries what one deployment run works on: the context, the world, the army, and the weapon of
// the record in hand. Cost, Usable, FindCell, MarkCells and InitUnit depend on that weapon, so
// LoadWeapon has to succeed for a record before they are used for it.
struct Deployer {
  SetupContext& c;
  WorldState& w;
  int army;
  WeaponRecord weapon{};  // the record being placed

  uint8_t UnitZoneBit() const { return DeployUnitZoneBit(army); }
  uint8_t FacilityZoneBit() const { return DeployFacilityZoneBit(army); }
  // A hex counts as free when no army's bit is set in its flags; PlaceOnCell sets the bit and
  // TakeBack clears it.
  bool Free(int cell) const { return (w.map.flags[cell] & kFlagArmyMask) == 0; }
  bool ZoneCell(int cell) const { return Free(cell) && (w.deployZones.cells[cell] & UnitZoneBit()); }
  // The low six bits of a terrain byte are its code. City codes share one cost per city type: type
  // 5 reads stepCost[29]. Usable takes a cost of 0 as a hex the weapon cannot enter.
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
    // The chance is drawn after a neighbour has proved usable. Even with free neighbours the
    // result can be false, and then ox and oy are left alone; a later round may succeed on the
    // same hex.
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

  // Takes the first facility in table order that fits the mode and lies on a usable hex. Modes 0
  // and 5 look for one exact code, 5 wanting a hex beside the facility instead of on it; mode 4
  // looks for facilities whose owner is not the given army. Since Usable asks for the army's own
  // unit zone, such a facility must still lie inside it.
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
          // Matches the codes eight apart: with code 0 these are 24, 32, 40, 48 and 56.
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
      // When chance or lack of room rejects the neighbours of one facility, the search goes on
      // with the next entry.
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

  // Scans the map from cell 0 and takes each fitting hex with a chance of one half, so early cells
  // are favoured: the first fitting one is taken in 1/2 of the cases, the second in 1/4, the third
  // in 1/8. The cell number is then split into column and row by the map width.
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

  // Looks for a hex beside one of the army's own units of the given type. Lost units and those off
  // the map, such as cargo, are passed over. Units placed earlier in the same run count too, so a
  // later round can find neighbours an earlier one lacked.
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
      // The shift binds tighter than the &, so this tests bit cls of the class mask. The chance is
      // again two in four per fitting hex.
      if (ZoneCell(cell) && (PlacementClasses(w.map.terrain[cell] & 63) >> cls & 1) && RandomBelow(4) < 2) {
        ox = cell % kMapWidth;
        oy = cell / kMapWidth;
        return true;
      }
    }
    return false;
  }

  // Works on the facility zone and does not look at the weapon, so it can be called before
  // LoadWeapon, as is done for the headquarters. A fitting hex is taken three times in four, so
  // false does not prove that no hex is free.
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
    // Each chain of || runs from the preferred place to the less suitable ones and stops at the
    // first success; the tests on r keep the later ones out of early rounds. A 'C' record tries
    // the OwnCode(5) facility from round 0, a hex beside it from round 1, a hex beside a unit of
    // type 40 from round 2 and class 0 terrain from round 3. x and y are meaningful when the
    // result is true.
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
        // Standing next to a unit of type 41, 35 or 36, tried in that order, is open to types with
        // ability flag 0x20.
        if (r >= 1 && (t.abilityFlags & 0x20))
          for (int type : {41, 35, 36})
            if (NextToUnit(type, x, y)) return true;
        return r >= 2 && RandomBelow(10) < 8 && ByClass(1, x, y);
      case 'I':
        return AtFacility(4, army, x, y) || (r >= 3 && RandomBelow(10) < 5 && ByClass(2, x, y));
      case 'D':
        return RandomFacilityCell(x, y);
      case 'm':
        // No hex is offered in rounds 0 to 2, so these records wait until the others have had
        // their pick.
        return r >= 3 && ByClass(2, x, y);
      default:
        return ByTerrain(OwnCode(0), OwnCode(4), x, y) || ByTerrain(8, 11, x, y) ||
               (r >= 3 && RandomBelow(10) < 5 && ByClass(2, x, y));
    }
  }

  // Fills a slot from the corps record and the loaded weapon, which must be the one of r. The
  // position or the carrier is left to the caller. It also raises the army's counts, which
  // TakeBack does not lower, so RecountArmyUnits has to follow a removal.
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
    // The maximum comes from the weapon's full member count while strength comes from the record,
    // so an understrength unit starts below its maximum.
    u.maxStrength = static_cast<uint8_t>(weapon.members * weapon.memberStrength);
    // The mask keeps the index within 0 to 3 even if the record holds a larger pack number.
    const WeaponPack& pack = weapon.packs[r.pack & 3];
    u.fuel = pack.fuel.get();
    u.maxFuel = pack.fuel.get();
    u.experience = r.experience;
    u.sorties = r.sorties;
    u.serial = r.serial.get();
    u.carryClasses = weapon.carryClasses;
    // Room depends on the members present: 3 members with a cargoCapacity of 2 give 6.
    u.freeCapacity = static_cast<uint8_t>(weapon.cargoCapacity * r.members);
    int sum = 0;
    for (int k = 0; k < kWeaponSlotsPerUnit; ++k) {
      u.ammo[k] = pack.ammo[k];
      // Ammunition in slots with flag 4 is loaded like the rest but left out of the sum.
      if (!(weapon.slotFlags[k] & 4)) sum += pack.ammo[k];
    }
    // The sum is capped at 250 before it is narrowed to a byte, where a larger one could wrap
    // round to a small number.
    u.ammoSum = static_cast<uint8_t>(sum > 250 ? 250 : sum);
    u.target = kRefNothing;
    u.destUnit = kRefNothing;
    u.decideWait = 1;
    // Joins two separate bits of modeBits into a value from 0 to 3, lo counting 1 and hi counting
    // 2. With bit 4 set and bit 0 clear, supplyMode becomes 2.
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
    // Tested before InitUnit, so that an occupied hex leaves the slot and the army's counts
    // untouched.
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

  // Loads the weapon that the other methods read. On false the member may already hold a record
  // with a type index beyond the table, so the caller has to drop the record and not go on with
  // it.
  bool LoadWeapon(int id) {
    if (PeekWeaponRecord(w, id, weapon) != 0) return false;
    return weapon.typeIndex < kUnitTypeCount;
  }
};

void Say(int id) { ShowMessageBox(LoadResString(id).c_str()); }

bool WriteWorkingCorps(SetupContext& c, const UserCorpsFile& f) {
  // A context without a file system of its own gets this plain one for the length of the call.
  FileSystem plain;
  return WriteCorpsFile(c.userDirectory, kWorkingCorpsFile, f, c.fileSystem ? *c.fileSystem : plain);
}

// Takes a unit just placed off the map or out of its carrier again.
void TakeBack(Deployer& d, int slot) {
  WorldState& w = d.w;
  UnitRecord& u = w.unit(slot);
  // carrier is a reference counted from 1, with 0 for none, so unit index 0 is carrier 1.
  if (u.carrier != 0 && u.carrier <= kUnitCount) {
    UnitRecord& v = w.unit(u.carrier - 1);
    // The size added back is that of the weapon now loaded in d. For a unit in a carrier this must
    // therefore run before LoadWeapon is called for another record; units placed by the automatic
    // deployment stand on the map and do not use it.
    v.freeCapacity = static_cast<uint8_t>(v.freeCapacity + d.weapon.size);
    for (uint8_t& ref : v.cargo)
      if (ref == UnitRefOf(slot)) ref = 0;
  } else if (u.OnMap()) {
    uint8_t& f = w.map.flags[u.CellIndex()];
    f = static_cast<uint8_t>((f & ~(ArmyBit(d.army) | kFlagShown)) | kFlagRedraw);
  }
  // Wiping comes last because the carrier and the position are read above. Zero members make the
  // slot free again for FindFreeUnitSlot.
  std::memset(&u, 0, sizeof u);
}

}  // namespace

// Gives the army's lowest slot without members among its first kDeployedPerArmy, or -1 when they
// are taken or the army number is out of range. The slot is not reserved: it counts as free until
// InitUnit fills it.
int FindFreeUnitSlot(const WorldState& w, int army) {
  if (army < 1 || army > kArmyCount) return -1;
  for (int i = 0; i < kDeployedPerArmy; ++i)
    if (w.unit(ArmyFirstUnit(army) + i).members == 0) return ArmyFirstUnit(army) + i;
  return -1;
}

// Sets both counts afresh from the units themselves, which also puts right what InitUnit added for
// units taken back since.
void RecountArmyUnits(SetupContext& c) {
  for (int a = 1; a <= kArmyCount; ++a) {
    const int n = CountArmyUnits(*c.world, a);
    c.Armies()[a - 1].liveUnits = static_cast<uint8_t>(n);
    c.Armies()[a - 1].startUnits = static_cast<uint8_t>(n);
  }
}

// Sorts out the eligible records, places the headquarters, runs the rounds and then writes the
// corps file once. Until that write the marks exist in f alone, so each way out after placing that
// does not write the file has to take the units off the map. A result with placed 0 and message 0
// means that the partner ended it.
AutoDeployResult PlaceCorpsAutomatically(SetupContext& c) {
  AutoDeployResult res;
  WorldState& w = *c.world;
  const int army = w.OwnArmy();
  if (army < 1 || army > kArmyCount) {
    res.message = kStrChooseCountry;
    return res;
  }
  UserCorpsFile f;
  if (ReadCorpsFile(c.userDirectory, kWorkingCorpsFile, f, w.weaponCount) != CorpsFileStatus::kOk) {
    res.message = kStrNoCorpsFile;
    return res;
  }
  Deployer d{c, w, army};
  uint8_t type[kUserUnitCount];
  for (int n = 0; n < kUserUnitCount; ++n) {
    const UserUnitRecord& r = f.units[n];
    type[n] = kIneligible;
    // Empty, already deployed and damaged records stay ineligible, as do those whose weapon cannot
    // be loaded.
    if (r.weaponId.get() == 0 || r.members == 0 || r.deployedRef != 0 || UserUnitChecksumBad(r)) continue;
    if (d.LoadWeapon(r.weaponId.get())) type[n] = d.weapon.typeIndex;
  }
  int placed = 0;
  int placedSlots[kUserUnitCount];
  // Called after a successful placement. It notes the slot for a later TakeBack, keeps the record
  // out of further rounds, and renews the checksum because deployedRef has changed.
  auto mark = [&](int n, int slot) {
    placedSlots[placed] = slot;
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
    // Looks in the type table, so a headquarters record that is damaged or already marked as
    // deployed does not count as found.
    int n = 0;
    while (n < kUserUnitCount && type[n] != kHeadquartersType) ++n;
    if (n == kUserUnitCount) {
      res.message = kStrNoHqRecord;
      return res;
    }
    int x = 0, y = 0;
    bool found = false;
    // A scan can miss by chance, so it is repeated. With a single free hex one scan fails one time
    // in four, and ten in a row about once in a million.
    for (int k = 0; k < 10 && !found; ++k) found = d.RandomFacilityCell(x, y);
    if (!found) {
      res.message = kStrNoHqCell;
      return res;
    }
    const int slot = FindFreeUnitSlot(w, army);
    if (slot < 0) {
      res.message = kStrNoHqSlot;
      return res;
    }
    // The loop over the records left another weapon in d, so the headquarters' own is loaded again
    // before InitUnit reads it.
    d.LoadWeapon(f.units[n].weaponId.get());
    if (d.PlaceOnCell(slot, f.units[n], x, y) == 0) mark(n, slot);
  }

  // Counted after the headquarters stands, so its hex is not included. Each placement in the
  // rounds takes one off, and at 0 the loops stop.
  int free = 0;
  for (int cell = 0; cell < kMapCells; ++cell) free += d.ZoneCell(cell) ? 1 : 0;
  LinkSession& link = Link();
  const bool linked = link.IsLinkGame();
  // A record that finds no hex keeps its type and is tried again with the wider choice of the next
  // round. The abort chord is looked at between rounds; units placed by then stay and are written
  // below.
  for (int r = 0; r < kRounds && free != 0 && IsAbortChordHeld() != 0; ++r) {
    for (int n = 0; n < kUserUnitCount && free != 0; ++n) {
      if (linked) {
        ServeSetupLinkTurn(link);
        // The partner's reset took the map away: nothing placed stays.
        if (!(c.Flags() & kSetupMap)) {
          for (int i = 0; i < placed; ++i) TakeBack(d, placedSlots[i]);
          RecountArmyUnits(c);
          c.PlayFlags() |= kPlaySightChanged;
          res.message = 0;
          return res;
        }
      }
      if (type[n] == kIneligible) continue;
      const UserUnitRecord& rec = f.units[n];
      // Loaded anew for each record, since FindCell and InitUnit work with the weapon in d.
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
    res.message = kStrNothingDeployed;
    return res;
  }
  if (!WriteWorkingCorps(c, f)) {
    // Units whose records are not marked in the file could be placed a
    // second time: they come off again.
    for (int i = 0; i < placed; ++i) TakeBack(d, placedSlots[i]);
    RecountArmyUnits(c);
    c.PlayFlags() |= kPlaySightChanged;
    res.message = kStrCorpsWriteFailed;
    return res;
  }
  // Set after the write has succeeded, so the flag stands for units that the file knows about too.
  c.Flags() |= kSetupDeployed;
  c.PlayFlags() |= kPlaySightChanged;
  RecountArmyUnits(c);
  res.placed = placed;
  res.message = kStrAutoDeployed;
  return res;
}

int AutoDeployCorps(SetupContext& c) {
  WorldState& w = *c.world;
  const int army = w.OwnArmy();
  // Remembers which slots were in use, so that the units added by this run can be told apart and
  // sent to the partner. It stays false throughout when the army number is out of range.
  bool before[kUnitsPerArmy] = {};
  if (army >= 1 && army <= kArmyCount)
    for (int i = 0; i < kUnitsPerArmy; ++i) before[i] = w.unit(ArmyFirstUnit(army) + i).InUse();
  const AutoDeployResult r = PlaceCorpsAutomatically(c);
  LinkSession& link = Link();
  if (link.IsLinkGame() && army >= 1 && army <= kArmyCount) {
    // Each new unit appears on the partner's map, then the whole army
    // follows, which stands for the records: no answer is awaited (a
    // datagram lost on the way costs seconds until it is sent again, for
    // each record), and the screens that follow do not hold their input
    // for one.
    for (int i = 0; i < kUnitsPerArmy && r.placed > 0; ++i) {
      const int slot = ArmyFirstUnit(army) + i;
      if (before[i] || !w.unit(slot).InUse()) continue;
      link.BroadcastSetupUnitRecord(slot, kUnitKindPlaced);
    }
    // Sent in a link game even when nothing was placed, so the partner's copy follows the army as
    // it now stands.
    link.SendArmyUnits(army);
    link.ForgetUnitTransfer();
  }
  if (r.placed == 0) {
    // Message 0 comes from the partner's reset and ends this without a box.
    if (r.message == 0) return -1;
    Say(r.message);
    if (r.message == kStrNoHqRecord) Say(kStrBuyHeadquartersHint);
    return -1;
  }
  DrawSetupStatusPanel(c, 1);
  ShowMessageBoxTimed(LoadResString(kStrAutoDeployed).c_str(), 2, 5);
  return 0;
}

// ---------------------------------------------------------------- by hand

namespace {

constexpr int kListColumn = 6, kListTop = 40, kListWidth = 56, kListRows = 15;
constexpr int kListLastFirst = kUserUnitCount - kListRows;  // 85

std::string Padded(const uint8_t* p, int n) {
  std::string s(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
  // Zero bytes become spaces because the text is drawn through c_str(), which would end at the
  // first of them; the padded name covers its full width.
  for (char& ch : s)
    if (ch == 0) ch = ' ';
  return s;
}

// Expects first between 0 and 85, as it does not test the record index itself; RunManualDeployment
// clamps to that range.
void DrawCorpsListRows(const UserCorpsFile& f, WorldState& w, int first) {
  for (int i = 0; i < kListRows; ++i) {
    const int y = kListTop + 27 + 20 * i;
    const int n = first + i;
    FillRectCells(9, y - 1, 51, 18, 0, kDrawSet);
    char num[16];
    std::snprintf(num, sizeof num, "%3d", n + 1);
    DrawTextAt(9, y, num, kTextPlain, 15);
    const UserUnitRecord& r = f.units[n];
    if (r.members == 0 || r.weaponId.get() == 0) {
      DrawTextAt(13, y, LoadResString(kStrCorpsRowEmpty).c_str(), kTextPlain, 1);
      continue;
    }
    const bool bad = UserUnitChecksumBad(r);
    // Damage outranks deployment: a record that is both is drawn in colour 2.
    const int colour = bad ? 2 : r.deployedRef != 0 ? 1 : 15;
    WeaponRecord rec{};
    // Without a known weapon the icon and short name are left out, while the name, members and
    // grade from the record are still drawn.
    const bool known = PeekWeaponRecord(w, r.weaponId.get(), rec) == 0 && rec.typeIndex < kUnitTypeCount;
    if (known) DrawFramedUnitIcon(13, y, w.unitTypes.rows[rec.typeIndex].icon, colour);
    if (known) DrawTextN(16, y, reinterpret_cast<const char*>(rec.shortName), 8, kTextPlain, colour);
    DrawTextAt(25, y, Padded(r.name, 16).c_str(), kTextAsTyped, colour);
    DrawNumber(42, y, r.members, 2, kTextPlain, colour);
    DrawGradeLetter(45, y, r.experience, colour);
    if (r.deployedRef == 0) {
      DrawTextAt(48, y, LoadResString(kStrCorpsRowNotPlaced).c_str(), kTextPlain, colour);
      continue;
    }
    // deployedRef counts units from 1, so a value of 1 leads to unit 0.
    const UnitRecord& u = w.unit(r.deployedRef - 1);
    DrawNumber(48, y, u.x, 2, kTextPlain, colour);
    DrawNumber(51, y, u.y, 2, kTextPlain, colour);
    // One character per cargo slot, a dash for an empty one. A carrier with an 'I' unit in its
    // first slot shows I----.
    char cargo[6] = "-----";
    for (int k = 0; k < kCargoSlots; ++k) {
      const int ref = u.cargo[k];
      if (ref == 0 || ref > kUnitCount) continue;
      const UnitRecord& v = w.unit(ref - 1);
      if (v.typeIndex < kUnitTypeCount) cargo[k] = static_cast<char>(w.unitTypes.rows[v.typeIndex].classLetter);
    }
    DrawTextAt(54, y, cargo, kTextPlain, colour);
  }
  RequestRedraw();
}

void DrawCorpsListPage(const UserCorpsFile& f, WorldState& w, int first) {
  OpenListBox(kListColumn, kListTop, kListWidth, kListRows);
  DrawTextAt(9, kListTop + 6, LoadResString(kStrCorpsListHead).c_str(), kTextBold, 15);
  DrawCorpsListRows(f, w, first);
  DrawScrollThumb(first, kUserUnitCount, kListRows, ClickZones().ClickZoneBase + kListZoneBar);
}

void CloseCorpsList() { CloseListBox(kListColumn, kListTop, kListWidth, kListRows); }

// Highlights the free cells of the own zone (unit zone, or the facility zone
// for class 'D') the weapon can enter, and the own carriers with room.
int MarkCells(Deployer& d, bool facility) {
  // The highlights stay in the map flags until ClearHighlights runs. A return of 0 means that none
  // was set, so the caller can go back to the list without clearing.
  WorldState& w = d.w;
  int n = 0;
  for (int cell = 0; cell < kMapCells; ++cell) {
    const uint8_t bit = facility ? d.FacilityZoneBit() : d.UnitZoneBit();
    if (!d.Free(cell) || !(w.deployZones.cells[cell] & bit)) continue;
    ++n;
    // For class 'D' the step cost does not matter, in line with RandomFacilityCell.
    if (d.Cost(cell) > 0 || facility) w.map.flags[cell] |= kFlagHighlight;
  }
  // A weapon without boarding classes or without a size cannot be carried, so the carriers are not
  // searched for it.
  if (facility || d.weapon.boardClasses == 0 || d.weapon.size == 0) return n;
  for (int i = 0; i < kDeployedPerArmy; ++i) {
    const UnitRecord& u = w.unit(ArmyFirstUnit(d.army) + i);
    if (u.members == 0 || !u.OnMap() || u.freeCapacity < d.weapon.size || u.cargo[4] != 0) continue;
    if (!(u.carryClasses & d.weapon.boardClasses)) continue;
    w.map.flags[u.CellIndex()] |= kFlagHighlight;
    ++n;
  }
  return n;
}

int LoadIntoCarrier(Deployer& d, int slot, const UserUnitRecord& r, int carrier) {
  WorldState& w = d.w;
  UnitRecord& v = w.unit(carrier);
  WeaponRecord carrierWeapon{};
  // The chosen unit is tested again here, because the pick on the map may name a unit that
  // MarkCells did not highlight. The classes come from the carrier's weapon record.
  if (v.army != d.army || PeekWeaponRecord(w, v.weaponId.get(), carrierWeapon) != 0 ||
      v.freeCapacity < d.weapon.size || !(carrierWeapon.carryClasses & d.weapon.boardClasses)) {
    Say(kStrCannotBoard);
    return -1;
  }
  int free = -1;
  // Runs downwards so that the lowest empty slot is the one kept: with slots 0 and 1 taken it ends
  // on 2.
  for (int k = kCargoSlots - 1; k >= 0; --k)
    if (v.cargo[k] == 0) free = k;
  if (free < 0) {
    Say(kStrCarrierFull);
    return -1;
  }
  // Asked before InitUnit, so that a refusal changes neither the carrier nor the slot.
  if (ConfirmBox(LoadResString(kStrBoardQuestion).c_str(), 30, 180) != 0) return -1;
  d.InitUnit(slot, r);
  UnitRecord& u = w.unit(slot);
  // InitUnit may have set this flag from the type's move bits; a unit in a carrier goes without
  // it.
  u.unitFlags &= static_cast<uint8_t>(~1);
  u.x = u.y = kOffMap;
  // Carrier and cargo refer to each other, and the room shrinks by the weapon's size: 6 free and
  // size 2 leave 4. TakeBack undoes these entries, so a change here needs its match there.
  v.freeCapacity = static_cast<uint8_t>(v.freeCapacity - d.weapon.size);
  v.cargo[free] = UnitRefOf(slot);
  u.carrier = UnitRefOf(carrier);
  return 0;
}

void ClearHighlights(WorldState& w) {
  MarkVisibleReachable();
  for (uint8_t& f : w.map.flags) f &= static_cast<uint8_t>(~kFlagHighlight);
  RefreshMapView();
}

}  // namespace

// Alternates between the corps list and a pick on the map until the player cancels, the abort
// chord is held or the link calls for it to end. Unlike the automatic deployment, each placement
// is written to the file before the next one starts. Returns 0 when at least one unit was placed.
int RunManualDeployment(SetupContext& c) {
  WorldState& w = *c.world;
  const int army = w.OwnArmy();
  if (army < 1 || army > kArmyCount) {
    Say(kStrChooseCountry);
    return -1;
  }
  UserCorpsFile f;
  if (ReadCorpsFile(c.userDirectory, kWorkingCorpsFile, f, w.weaponCount) != CorpsFileStatus::kOk) return -1;
  Deployer d{c, w, army};
  int first = 0, hovered = -1, placed = 0;
  LinkSession& link = Link();
  const bool linked = link.IsLinkGame();
  if (linked) link.BroadcastSetupPing();
  DrawCorpsListPage(f, w, first);
  for (int heldTurns = 0;;) {
    if (IsAbortChordHeld() == 0) break;
    if (linked) {
      // A code left for the preparation screen, or the partner's reset
      // took the country: the list closes.
      if (!ServeSetupLinkTurn(link) || !(c.Flags() & kSetupCountry)) break;
      // No pick while the partner's ping or a sent unit is unanswered.
      if (link.SetupInputHeld()) {
        if (++heldTurns > kSetupPingRepeatTurns) {
          link.BroadcastSetupPing();
          heldTurns = 0;
        }
        // Messages are pumped while input is held, so that the awaited answer can come in.
        PumpMessages(1);
        continue;
      }
      heldTurns = 0;
    }
    const int nav = RunPagedListNav(hovered);
    if (nav == kListCancel) break;
    int wanted = first;
    if (nav == kListZoneUp) wanted = first - 1;
    else if (nav == kListZoneDown) wanted = first + 1;
    else if (nav == kListPageUp) wanted = first - kListRows;
    else if (nav == kListPageDown) wanted = first + kListRows;
    else if (nav == kListZoneBar) {
      // The drag leaves its thumb drawn at the new place; the old place's
      // thumb is put back so that the move below takes it off.
      const int to = DragScrollThumb(first, kUserUnitCount, kListRows, kListZoneBar);
      if (to < 0) {
        AlertPause(1);
      } else if (to != first) {
        DrawScrollThumb(to, kUserUnitCount, kListRows, ClickZones().ClickZoneBase + kListZoneBar);
        DrawScrollThumb(first, kUserUnitCount, kListRows, ClickZones().ClickZoneBase + kListZoneBar);
        wanted = to;
      }
    }
    if (nav < kListZoneFirstRow) {
      hovered = -1;
      // Steps and pages may overshoot and are pulled back here: a page up from 5 gives -10 and
      // then 0, a page down from 80 gives 95 and then 85.
      if (wanted < 0) wanted = 0;
      if (wanted > kListLastFirst) wanted = kListLastFirst;
      if (wanted != first) {
        DrawScrollThumb(first, kUserUnitCount, kListRows, ClickZones().ClickZoneBase + kListZoneBar);
        first = wanted;
        DrawScrollThumb(first, kUserUnitCount, kListRows, ClickZones().ClickZoneBase + kListZoneBar);
        DrawCorpsListRows(f, w, first);
      }
      continue;
    }
    // The picked row stays highlighted (and hovered) while the list stays;
    // only a pick that closes the list starts the next one from none.
    hovered = nav;
    const int n = first + nav - kListZoneFirstRow;
    if (n < 0 || n >= kUserUnitCount) continue;
    // A copy, not a reference: it keeps the record as it was before marking and is put back if the
    // write fails.
    const UserUnitRecord rec = f.units[n];
    if (rec.weaponId.get() == 0 || rec.members == 0) continue;
    AlertPause(0);
    const int slot = FindFreeUnitSlot(w, army);
    if (slot < 0) {
      Say(kStrNoFreeSlot);
      continue;
    }
    if (UserUnitChecksumBad(rec)) {
      Say(kStrRecordDamaged);
      continue;
    }
    if (rec.deployedRef != 0) {
      Say(kStrRecordPlaced);
      continue;
    }
    if (!d.LoadWeapon(rec.weaponId.get())) continue;
    const bool facility = w.unitTypes.rows[d.weapon.typeIndex].classLetter == 'D';
    if (MarkCells(d, facility) == 0) {
      Say(kStrNoPlace);
      continue;
    }
    CloseCorpsList();
    hovered = -1;
    MarkVisibleReachable();
    RefreshMapView();
    // The answer is 0 for the hex under the map cursor, a unit number counted from 1 for a
    // carrier, and negative when the pick was given up.
    const int pick = PickMapHex(LoadResString(kStrPickPlace).c_str());
    int result = -1;
    const MapView& v = TheMapView();
    int carrier = -1;
    if (linked && !(c.Flags() & kSetupCountry)) {
      // The country went meanwhile: nothing is placed.
    } else if (pick == 0 && OnMapXY(v.cursorX, v.cursorY)) {
      result = d.PlaceOnCell(slot, rec, v.cursorX, v.cursorY);
    } else if (pick > 0) {
      result = LoadIntoCarrier(d, slot, rec, pick - 1);
      carrier = pick - 1;
    } else {
      AlertPause(1);
    }
    // The unit is on the map or in its carrier by now; the record is marked next and the file
    // written, so that both agree before the partner hears of the unit.
    if (result == 0) {
      f.units[n].deployedRef = UnitRefOf(slot);
      SetUserUnitChecksum(f.units[n]);
      if (WriteWorkingCorps(c, f)) {
        ++placed;
        c.Flags() |= kSetupDeployed;
        AlertPause(0);
        if (linked) {
          // The new unit (and the carrier that took it) on the partner's map.
          link.BroadcastSetupUnitRecord(slot, kUnitKindPlaced);
          link.WaitUnitTransfer();
          if (carrier >= 0) {
            link.BroadcastSetupUnitRecord(carrier, kUnitKindChanged);
            link.WaitUnitTransfer();
          }
        }
      } else {
        // A unit whose record is not marked in the file could be placed
        // a second time: it comes off again.
        f.units[n] = rec;
        TakeBack(d, slot);
        Say(kStrCorpsWriteFailed);
      }
    }
    // Reached after each pick on the map, whether it placed a unit or not, since MarkCells had set
    // highlights before it.
    ClearHighlights(w);
    DrawSetupStatusPanel(c, 1);
    DrawCorpsListPage(f, w, first);
    // The click that ended the map pick must be released, or it could pick a row of the list just
    // redrawn.
    WaitButtonsReleased();
  }
  if (linked) link.SendArmyUnits(army);
  CloseCorpsList();
  // A unit taken back after a failed write is still in the counts raised by InitUnit, so they are
  // set afresh on leaving.
  RecountArmyUnits(c);
  c.PlayFlags() |= kPlaySightChanged;
  return placed > 0 ? 0 : -1;
}

}  // namespace dz
