#include "screens/recall.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "screen/input_wait.h"
#include "screen/message_box.h"
#include "shell/file_access.h"
#include "shell/link_iface.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "world/mapview.h"
#include "world/weapons.h"

namespace dz {

namespace {

void Say(int id) { ShowMessageBox(LoadResString(id).c_str()); }

// The first record with members deployed as unit u.
int RecordOfUnit(const UserCorpsFile& f, int u) {
  for (int n = 0; n < kUserUnitCount; ++n) {
    const UserUnitRecord& r = f.units[n];
    if (r.members != 0 && UnitIndexOfRef(r.deployedRef) == u) return n;
  }
  return -1;
}

// The unit standing on hex (x, y), an own one first; -1 for none.
int UnitOnHex(const WorldState& w, int army, int x, int y) {
  if (!OnMapXY(x, y)) return -1;
  int other = -1;
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = w.unit(i);
    if (u.members == 0 || u.x != x || u.y != y) continue;
    if (u.army == army) return i;
    if (other < 0) other = i;
  }
  return other;
}

bool CarriesAUnit(const WorldState& w, const UnitRecord& u) {
  for (uint8_t ref : u.cargo) {
    const int i = UnitIndexOfRef(ref);
    if (i >= 0 && w.unit(i).members != 0) return true;
  }
  return false;
}

// Takes unit u out of its carrier's cargo list (the list keeps no gaps)
// and gives the carrier the room back.
void LeaveCarrier(WorldState& w, int u) {
  const int ci = UnitIndexOfRef(w.unit(u).carrier);
  if (ci < 0 || ci == u) return;
  UnitRecord& carrier = w.unit(ci);
  int at = -1;
  for (int k = 0; k < kCargoSlots && at < 0; ++k)
    if (UnitIndexOfRef(carrier.cargo[k]) == u) at = k;
  if (at < 0) return;
  for (int k = at; k + 1 < kCargoSlots; ++k) carrier.cargo[k] = carrier.cargo[k + 1];
  carrier.cargo[kCargoSlots - 1] = kRefNone;
  WeaponRecord rec{};
  if (PeekWeaponRecord(w, w.unit(u).weaponId.get(), rec) == 0)
    carrier.freeCapacity = static_cast<uint8_t>(std::min(255, carrier.freeCapacity + rec.size));
}

// What a recall may have to put back when the file cannot be written.
struct RecallSnapshot {
  explicit RecallSnapshot(const WorldState& w) : units(std::make_unique<UnitTable>(w.units)) {
    std::memcpy(flags, w.map.flags, sizeof flags);
  }
  void Restore(WorldState& w) const {
    w.units = *units;
    std::memcpy(w.map.flags, flags, sizeof flags);
    for (uint8_t& f : w.map.flags) f |= kFlagRedraw;
  }
  std::unique_ptr<UnitTable> units;
  uint8_t flags[kMapCells];
};

// Writes the recall out; on failure the map and units are put back.
bool WriteRecall(SetupContext& c, const UserCorpsFile& f, const RecallSnapshot& before) {
  if (WriteCorpsFile(c.userDirectory, kWorkingCorpsFile, f)) return true;
  before.Restore(*c.world);
  c.PlayFlags() |= kPlaySightChanged;
  Say(WriteFaultText(kStrRecallWriteFailed));
  return false;
}

}  // namespace

int OpenCorpsFileForRecall(SetupContext& c, UserCorpsFile& f) {
  if (!(c.Flags() & kSetupDeployed)) {
    Say(kStrRecallNothingDeployed);
    return -1;
  }
  if (ReadCorpsFile(c.userDirectory, kWorkingCorpsFile, f, c.world->weaponCount) != CorpsFileStatus::kOk)
    return -1;
  const UserCorpsHeader& live = c.Corps();
  if (!SameCorpsIdentity(f.header, live.corpsName, live.creationStamp)) {
    Say(kStrRecallOtherFile);
    return -1;
  }
  return 0;
}

int RecallCorpsUnit(SetupContext& c, UserCorpsFile& f, int u) {
  if (u < 0 || u >= kUnitCount) return -1;
  WorldState& w = *c.world;
  const int n = RecordOfUnit(f, u);
  if (n < 0) return -1;
  UserUnitRecord& r = f.units[n];
  UnitRecord& unit = w.unit(u);
  if (r.serial.get() != unit.serial.get()) {
    Say(kStrRecallSerialDiffers);
    return -1;
  }
  if (CarriesAUnit(w, unit)) return -1;
  LeaveCarrier(w, u);
  if (unit.OnMap()) {
    uint8_t& cell = w.map.flags[unit.CellIndex()];
    cell = static_cast<uint8_t>((cell & (kFlagFog | kFlagShown | kFlagRedraw)) | kFlagRedraw);
  }
  c.PlayFlags() |= kPlaySightChanged;
  std::memset(&unit, 0, sizeof unit);
  r.deployedRef = 0;
  SetUserUnitChecksum(r);
  return 0;
}

int RecallCorpsWithCargo(SetupContext& c, UserCorpsFile& f, int u) {
  if (u < 0 || u >= kUnitCount) return 1;
  const WorldState& w = *c.world;
  // Every carrier comes before what it carries; references that name no
  // unit, units seen before and what does not fit are left out.
  int queue[kRecallQueueSize];
  int count = 0;
  queue[count++] = u;
  for (int at = 0; at < count; ++at) {
    for (uint8_t ref : w.unit(queue[at]).cargo) {
      const int i = UnitIndexOfRef(ref);
      if (i < 0 || w.unit(i).members == 0) continue;
      bool seen = false;
      for (int k = 0; k < count && !seen; ++k) seen = queue[k] == i;
      if (!seen && count < kRecallQueueSize) queue[count++] = i;
    }
  }
  int failures = 0;
  for (int at = count - 1; at >= 0; --at)
    if (RecallCorpsUnit(c, f, queue[at]) != 0) ++failures;
  return failures;
}

void RecallAllCorps(SetupContext& c) {
  UserCorpsFile f;
  if (OpenCorpsFileForRecall(c, f) != 0) return;
  WorldState& w = *c.world;
  const int army = w.OwnArmy();
  const RecallSnapshot before(w);
  int failures = 0;
  // Each unit that no own unit carries, with its cargo; carried units come
  // with their carriers.
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = w.unit(i);
    if (u.members == 0 || u.army != army) continue;
    const int ci = UnitIndexOfRef(u.carrier);
    if (ci >= 0 && ci != i && w.unit(ci).members != 0 && w.unit(ci).army == army) continue;
    failures += RecallCorpsWithCargo(c, f, i);
  }
  WriteRecall(c, f, before);
  // The army block goes only once the partner took every unit record sent
  // before it, so that no older record puts a recalled unit back.
  Link().WaitUnitTransfer();
  Link().SendArmyUnits(army);
  if (failures > 0) Say(kStrRecallSomeLeft);
  RecountArmyUnits(c);
  DrawSetupStatusPanel(c, 1);
}

void RecallSelectedCorps(SetupContext& c) {
  UserCorpsFile f;
  if (OpenCorpsFileForRecall(c, f) != 0) return;
  WorldState& w = *c.world;
  const int army = w.OwnArmy();
  int candidates = 0;
  for (const UnitRecord& u : w.units.units) {
    if (u.members == 0 || u.army != army) continue;
    ++candidates;
    if (u.OnMap()) w.map.flags[u.CellIndex()] |= kFlagRedraw | kFlagHighlight;
  }
  if (candidates == 0) {
    Say(kStrRecallNone);
    return;
  }
  LinkSession& link = Link();
  const bool linked = link.IsLinkGame();
  if (linked) link.BroadcastSetupPing();
  int heldTurns = 0;
  for (;;) {
    if (IsAbortChordHeld() == 0) break;
    if (linked) {
      if (!ServeSetupLinkTurn(link)) break;
      // No pick while the partner's ping or a sent unit is unanswered.
      if (HoldSetupInputTurn(link, heldTurns)) continue;
    }
    RefreshMapView();
    const int pick = PickMapHex(LoadResString(kStrRecallPick).c_str());
    if (pick < 0) break;
    const MapView& v = TheMapView();
    const int r = pick > 0 ? pick - 1 : UnitOnHex(w, army, v.cursorX, v.cursorY);
    if (r < 0) continue;
    if (r >= kUnitCount || w.unit(r).army != army) {
      Say(kStrRecallNotOwn);
      continue;
    }
    const RecallSnapshot before(w);
    UserCorpsFile was = f;
    const int failures = RecallCorpsWithCargo(c, f, r);
    if (!WriteRecall(c, f, before)) f = was;
    else if (failures > 0) Say(kStrRecallCargoLeft);
    DrawSetupStatusPanel(c, 1);
  }
  if (linked) {
    link.WaitUnitTransfer();
    link.SendArmyUnits(army);
  }
  MarkVisibleReachable();
  for (uint8_t& flag : w.map.flags) flag &= static_cast<uint8_t>(~kFlagHighlight);
  RefreshMapView();
  RecountArmyUnits(c);
}

}  // namespace dz
