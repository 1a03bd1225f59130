/*
 * Resolves fights between units and writes their effects into the world. StrikeAtCell sorts a
 * weapon of the acting unit by its kind into area fire, a launch that puts a new unit on the map,
 * or direct fire; AttackAtCell later carries out the strike of such a launched unit. The Resolve
 * functions load weapon records into work slots 0 and 1, roll the outcome into e.combat or
 * e.areaFire, and charge ammo and experience at once. Strength and members change afterwards, when
 * the Apply functions copy the record back. Display and news run between these two steps, so they
 * see the units as they stood before the losses.
 */
#include "engine/combat.h"

#include <algorithm>
#include <cstring>

#include "engine/movement.h"
#include "platform/random.h"
#include "world/hex.h"
#include "world/sight.h"
#include "world/unitops.h"
#include "world/weapons.h"
#include "world/world_state.h"

namespace dz {

namespace {

// Weapon kinds whose hit chance is lowered by the target's pack protection and by a supporting
// unit. The numbers are compared after the kind byte is masked to its low six bits.
constexpr uint8_t kProtectedKinds[] = {1, 2, 3, 14, 15, 30, 31, 35, 36, 37, 38};
// In hexes, measured from the unit under fire to its supporter.
constexpr int kSupportRange = 5;
constexpr int kLaunchMaxShots = 8;
constexpr int kResultSurvived = 1;
constexpr int kResultDestroyed = 3;
constexpr int kNewsAttacked = 3;
constexpr int kNewsWasAttacked = 4;

bool ValidUnit(int u) { return u >= 0 && u < kUnitCount; }
bool ValidSlot(int s) { return s >= 0 && s < kWeaponSlotsPerUnit; }

// Null when the type index lies outside the table, so callers must test the result before using
// it.
const UnitTypeRecord* TypeOf(const WorldState& w, const UnitRecord& u) {
  return u.typeIndex < kUnitTypeCount ? &w.unitTypes.rows[u.typeIndex] : nullptr;
}

// Members a fight counts: at most the 16 places of the records.
int FightMembers(int members) { return std::min(members, kFightMembers); }

// A member counts as alive while its place holds strength: places 3, 0, 2 and the rest zero give
// 2.
int Survivors(const uint8_t s[kFightMembers]) {
  int n = 0;
  for (int i = 0; i < kFightMembers; ++i) n += s[i] != 0;
  return n;
}

int SumOf(const uint8_t s[kFightMembers]) {
  int n = 0;
  for (int i = 0; i < kFightMembers; ++i) n += s[i];
  return n;
}

bool Changed(const uint8_t a[kFightMembers], const uint8_t b[kFightMembers]) {
  return std::memcmp(a, b, kFightMembers) != 0;
}

// H lowered by p percent (integer arithmetic); nothing for p = 0.
int Lower(int h, int p) { return p != 0 ? (100 - p) * h / 100 : h; }

// Defence percent of a unit's weapon record by its altitude class (classes
// 1 to 4; none for 0 and for classes the record holds no value for).
int AltitudeDefence(const WeaponRecord& rec) {
  const int v = rec.altitudeClass;
  return v >= 1 && v <= 4 ? rec.defence[v - 1] : 0;
}

// A pack number outside the record gives no protection instead of reading past the array.
int PackProtection(const WeaponRecord& rec, const UnitRecord& u) {
  return u.pack < kWeaponPackCount ? rec.packs[u.pack].ecm : 0;
}

// A unit that is not on the map has no cell to read, so it gets no cover. The terrain byte carries
// other bits beside the code, hence the mask.
int CellDefence(const WorldState& w, const UnitRecord& u) {
  if (!u.OnMap()) return 0;
  return w.landTypes.rows[w.map.terrain[u.CellIndex()] & kTerrainCodeMask].defencePercent;
}

// Saturates where a plain cast would wrap: 300 becomes 255 and -5 becomes 0. It shapes values for
// the byte fields of the records; the rolls go on using the full integers.
uint8_t ClampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Ammo stops at zero: 2 rounds less 3 shots leaves 0, where byte arithmetic would wrap to 255.
void SpendAmmo(UnitRecord& u, int slot, int shots, int reload) {
  u.ammo[slot] = static_cast<uint8_t>(std::max(0, u.ammo[slot] - shots));
  u.reload[slot] = static_cast<uint8_t>(reload);
}

// Hit chance of a side's weapon against the other side (direct fire).
// firerRec: the firer's record values; targetRec: the target's weapon
// record. A protected kind lowers the chance by the target's pack
// protection and then by its best supporter's, which is recorded.
struct HitInput {
  // The firer's attack value for the target class of the unit it shoots at.
  int attack;
  int firerBonus;
  int targetBonus;
  // The weapon's kind byte, still unmasked; IsProtectedKind takes the low six bits.
  int kind;
};

// The percentages apply one after another, each to the already lowered and truncated value. Attack
// 60, target bonus 10 and firer bonus 20 give 70; altitude defence 20 makes it 56, and cell
// defence 25 then makes it 42. searched tells the caller that the support search ran and that work
// slot 1 no longer holds the record it held before.
int DirectHitChance(WorldState& w, EngineState& e, const HitInput& in, int target, const WeaponRecord& targetRec,
                    uint8_t& supporter, bool& searched) {
  const UnitRecord& t = w.unit(target);
  int h = std::max(1, in.attack - in.targetBonus + in.firerBonus);
  h = Lower(h, AltitudeDefence(targetRec));
  const int cls = UnitTargetClass(w, t);
  // Terrain cover counts for these target classes alone; other classes take the full chance
  // wherever they stand.
  if (cls == 2 || cls == 3 || cls == kClassEmptyHex) h = Lower(h, CellDefence(w, t));
  if (IsProtectedKind(in.kind)) {
    // Must come before the support search: targetRec may refer to slot 1, which the search
    // overwrites.
    h = Lower(h, PackProtection(targetRec, t));
    int p = 0;
    const int s = FindSupportUnit(w, e, target, p);
    searched = true;
    // s is a unit index plus one, with 0 for none, and is stored in that form. A supporter found
    // with 0 percent changes nothing and is not recorded.
    if (s != 0 && p > 0) {
      supporter = static_cast<uint8_t>(s);
      h = Lower(h, p);
    }
  }
  // However strong the defence, a chance of 1 remains, so direct fire can still hit on a roll of
  // 0.
  return std::max(1, h);
}

// shots shots of a firer at the target's members in turn; each hit removes
// random(power) + 1. The number of hits.
int FireAt(int shots, int hitChance, int power, int targetMembers, uint8_t after[kFightMembers]) {
  const int m = FightMembers(targetMembers);
  if (m <= 0) return 0;
  int hits = 0;
  int k = 0;
  // The shots go round the members, including those already at zero. With 3 members, 8 shots fall
  // on places 0, 1, 2, 0, 1, 2, 0, 1. A hit on a place at zero still counts as a hit, though it
  // removes nothing, which matters to ResolveStrike because it pays experience by hits.
  for (int i = 0; i < shots; ++i) {
    if (RandomBelow(101) < hitChance) {
      const int dmg = RandomBelow(power) + 1;
      after[k] = static_cast<uint8_t>(std::max(0, after[k] - dmg));
      ++hits;
    }
    if (++k >= m) k = 0;
  }
  return hits;
}

// A fight is shown when the other battles are asked for, otherwise only
// when the own army takes part (an allied army's fights are not its own).
bool OwnFight(const WorldState& w, int army) { return army != 0 && army == w.OwnArmy(); }

bool ShowsFight(const WorldState& w, int armyA, int armyB) {
  return (w.settings->displayOptions & kDisplayOtherBattles) || OwnFight(w, armyA) || OwnFight(w, armyB);
}

bool SimpleDisplay(const WorldState& w) { return (w.settings->displayOptions & kDisplaySimpleBattles) != 0; }

void ReportUnit(WorldState& w, EngineState& e, int unit, int result) {
  // The fight's result is the change: survived (changed) or destroyed.
  ReportUnitChange(w, e, unit, result == kResultDestroyed ? kUnitRemoved : kUnitChanged);
}

// unit is the own army's side and other its opponent, and (x, y) is the opponent's hex. The values
// ending in B are members before the fight, those ending in A after it; note that B comes first in
// the parameters. The types are read from the live units, so callers post the news before they
// apply the losses.
void PostFightNews(WorldState& w, EngineState& e, int kind, int unit, int other, int x, int y, int valueB,
                   int valueA, int otherB, int otherA) {
  NewsEvent ev{};
  ev.kind = static_cast<uint8_t>(kind);
  ev.hours = e.clock->elapsedHours.get();
  ev.minute = e.clock->minute;
  ev.x = static_cast<int8_t>(x);
  ev.y = static_cast<int8_t>(y);
  ev.unit = static_cast<uint8_t>(unit);
  ev.unitType = w.unit(unit).typeIndex;
  ev.valueA = static_cast<uint8_t>(valueA);
  ev.valueB = static_cast<uint8_t>(valueB);
  ev.otherUnit = static_cast<uint8_t>(other);
  ev.otherType = w.unit(other).typeIndex;
  ev.otherValueA = static_cast<uint8_t>(otherA);
  ev.otherValueB = static_cast<uint8_t>(otherB);
  e.services->PostNewsEvent(ev, false);
}

// slotUnit names the unit whose record sits in slot 0 or 1. It is cleared before the load and set
// after success, so a failed load never leaves a slot marked with a unit whose record is not
// there. Code that loads a record by weapon id instead of by unit sets the mark to -1 itself.
bool LoadSlot(WorldState& w, EngineState& e, int unit, int slot) {
  if (slot <= 1) e.slotUnit[slot] = -1;
  if (LoadWeaponRecord(w, w.unit(unit).weaponId, slot) != 0) return false;
  if (slot <= 1) e.slotUnit[slot] = static_cast<int16_t>(unit);
  return true;
}

// A unit with members stands at (x, y): index or -1 (no table change).
int UnitStandingAt(const WorldState& w, int x, int y) {
  // A record with no members is a free place and does not block the hex. The result is a plain
  // index, unlike that of FindUnitAtHex, from which the callers here subtract 1.
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord& u = w.unit(i);
    if (u.members != 0 && u.x == x && u.y == y) return i;
  }
  return -1;
}

void Postpone(EngineState& e) { e.services->PostponeTick(kAttackTickDelay); }

}  // namespace

bool IsProtectedKind(int kind) {
  // The upper two bits of the byte are not part of the kind: 65 is treated as kind 1 and so is
  // protected.
  const int k = kind & 63;
  return std::find(std::begin(kProtectedKinds), std::end(kProtectedKinds), k) != std::end(kProtectedKinds);
}

// The result is 0 to 7 and serves directly as the column of a weapon's attack table. A unit of
// unknown type falls into class 0.
int UnitTargetClass(const WorldState& w, const UnitRecord& u) {
  const UnitTypeRecord* t = TypeOf(w, u);
  return t ? (t->targetClass & 7) : 0;
}

// Grows in whole steps of 50 experience: 149 points with factor 5 give 2 * 5 = 10.
int ExperienceBonus(const UnitRecord& u, int factor) { return (u.experience / 50) * factor; }

// Deals the strength out one point at a time, so the places differ by at most one: strength 10
// over 4 members gives 3, 3, 2, 2. With less strength than members the last places stay at zero
// and do not count as survivors. Members beyond the 16 places are folded into them, and a unit
// without members gives all zeros.
void SpreadStrengthOverMembers(const UnitRecord& u, uint8_t out[kFightMembers]) {
  std::memset(out, 0, kFightMembers);
  const int m = FightMembers(u.members);
  if (m == 0) return;
  for (int i = 0; i < u.strength; ++i) ++out[i % m];
}

// The sum is formed as an int and capped before it goes back into the byte, so experience cannot
// wrap.
void AddUnitExperience(WorldState& w, int unit, int n) {
  if (!ValidUnit(unit)) return;
  UnitRecord& u = w.unit(unit);
  u.experience = static_cast<uint8_t>(std::min(kExperienceCap, u.experience + n));
}

// Returns the weapon slot with the highest score, or -1 if none qualifies. The caller must already
// have loaded the unit's weapon record into the given work slot, since this function reads that
// slot without checking whose it is. With kRefHex the attack value against an empty hex is used.
int BestWeaponAgainst(WorldState& w, int unit, int ref, int slot, int d, int minimum, int* value, bool anyReload) {
  if (value) *value = 0;
  if (!ValidUnit(unit) || slot < 0 || slot >= kWeaponWorkSlotCount) return -1;
  int t = kClassEmptyHex;
  if (ref != kRefHex) {
    const int ti = UnitIndexOfRef(static_cast<uint8_t>(ref));
    if (ti < 0 || w.unit(ti).members == 0) return -1;
    t = UnitTargetClass(w, w.unit(ti));
  }
  const UnitRecord& u = w.unit(unit);
  const WeaponRecord& r = w.slots.slot[slot];
  int best = -1, bestValue = -1;
  for (int i = 0; i < kWeaponSlotsPerUnit; ++i) {
    // Without anyReload a weapon that is still reloading is passed over; one without ammo is
    // passed over in both cases.
    if (u.ammo[i] == 0 || (!anyReload && u.reload[i] != 0)) continue;
    const int a = r.attack[i][t];
    // A zero attack value means the weapon cannot engage this class. Some weapons are also barred
    // from firing at the adjacent hex, distance 1.
    if (a == 0 || r.range[i] < d || (d == 1 && (r.slotFlags[i] & kSlotNoCloseFire))) continue;
    // The minimum is held against attack times shots, not against the score computed below.
    if (a * r.shots[i] < minimum) continue;
    // Attack 40 with 3 shots of power 5 scores 40 * 15 / 10 = 60; a kind above 34 would halve that
    // to 30, so such weapons are chosen only when clearly stronger.
    int v = a * (r.shots[i] * r.power[i]) / 10;
    if ((r.slotKind[i] & 63) > 34) v /= 2;
    // The strict comparison leaves a tie with the lower slot. As bestValue starts at -1, a weapon
    // that scores 0 can still be chosen.
    if (v > bestValue) {
      best = i;
      bestValue = v;
    }
  }
  if (value && best >= 0) *value = bestValue;
  return best;
}

// Adds a sighting test to BestWeaponAgainst: a target the unit's army does not currently see
// yields -1. Weapons still reloading do count here.
int BestWeaponAgainstUnit(WorldState& w, int unit, int ref, int slot, int d, int minimum) {
  if (!ValidUnit(unit)) return -1;
  if (ref != kRefHex) {
    const int ti = UnitIndexOfRef(static_cast<uint8_t>(ref));
    if (ti < 0 || !(w.unit(ti).seenBy & ArmyBit(w.unit(unit).army))) return -1;
  }
  return BestWeaponAgainst(w, unit, ref, slot, d, minimum, nullptr, true);
}

// Returns the index plus one of the unit with the strongest pack protection that may support the
// given unit, or 0. Supporters must be of the same army, not merely allied, and a tie goes to the
// lower index. A result with percent 0 is possible, so the caller tests both values.
int FindSupportUnit(WorldState& w, EngineState& e, int unit, int& percent) {
  percent = 0;
  if (!ValidUnit(unit)) return 0;
  const UnitRecord& u = w.unit(unit);
  int best = 0, bestP = -1;
  for (int i = 0; i < kUnitCount; ++i) {
    if (i == unit) continue;
    const UnitRecord& o = w.unit(i);
    if (o.members == 0 || o.army != u.army || !o.OnMap()) continue;
    const UnitTypeRecord* t = TypeOf(w, o);
    if (!t || !(t->abilityFlags & kTypeSupportFire)) continue;
    if (!u.OnMap() || HexDistance(u.x, u.y, o.x, o.y) > kSupportRange) continue;
    // Each candidate's record passes through slot 1 and the last one stays there. Callers that
    // still need the slot must load their own record again.
    if (!LoadSlot(w, e, i, 1)) continue;
    const int p = PackProtection(w.slots.slot[1], o);
    if (p > bestP) {
      best = i + 1;
      bestP = p;
    }
  }
  if (best != 0) percent = bestP;
  return best;
}

// ------------------------------------------------------------ direct fire

int ResolveCombat(WorldState& w, EngineState& e, int defender, int distance) {
  // Returns 0 when a fight took place and -1 when none did. The losses exist only in e.combat
  // until ApplyCombatAftermath runs; ammo, reload and experience are changed here.
  const int a = e.actingUnit;
  if (!ValidUnit(a) || !ValidUnit(defender) || a == defender) return -1;
  UnitRecord& A = w.unit(a);
  UnitRecord& D = w.unit(defender);
  if (!LoadSlot(w, e, a, 0) || !LoadSlot(w, e, defender, 1)) return -1;
  CombatRecord& r = e.combat;
  r = CombatRecord{};
  r.attacker = static_cast<uint8_t>(a);
  r.defender = static_cast<uint8_t>(defender);
  r.attackerMembers = A.members;
  r.defenderMembers = D.members;
  r.distance = ClampByte(distance);
  const int wa = BestWeaponAgainst(w, a, UnitRefOf(defender), 0, distance, 0);
  // -1 here means the defender cannot answer; the fight still goes on, with only the attacker
  // firing.
  const int wd = BestWeaponAgainst(w, defender, UnitRefOf(a), 1, distance, 0);
  r.attackerWeapon = static_cast<int8_t>(wa);
  r.defenderWeapon = static_cast<int8_t>(wd);
  const int ba = ExperienceBonus(A), bd = ExperienceBonus(D);
  r.attackerBonus = ClampByte(ba);
  r.defenderBonus = ClampByte(bd);
  SpreadStrengthOverMembers(A, r.attackerBefore);
  SpreadStrengthOverMembers(D, r.defenderBefore);
  // An attacker with no weapon that reaches the defender makes no fight.
  if (wa < 0) return -1;

  const WeaponRecord& ra = w.slots.slot[0];
  bool searched = false;
  const int ha = DirectHitChance(w, e, {ra.attack[wa][UnitTargetClass(w, D)], ba, bd, ra.slotKind[wa]}, defender,
                                 w.slots.slot[1], r.defenderSupport, searched);
  // The support search left another unit's record in slot 1, and the defender's weapon is needed
  // below. The attacker's record in slot 0 is untouched, so ra stays valid.
  if (searched && !LoadSlot(w, e, defender, 1)) return -1;
  r.attackerHit = ClampByte(ha);
  int hd = 0;
  if (wd >= 0) {
    const WeaponRecord& rd = w.slots.slot[1];
    searched = false;
    // The values taken from rd are copied into the HitInput before the search starts, so
    // overwriting slot 1 during the call does not disturb them.
    hd = DirectHitChance(w, e, {rd.attack[wd][UnitTargetClass(w, A)], bd, ba, rd.slotKind[wd]}, a, ra,
                         r.attackerSupport, searched);
    if (searched && !LoadSlot(w, e, defender, 1)) return -1;
    r.defenderHit = ClampByte(hd);
  }
  std::memcpy(r.attackerAfter, r.attackerBefore, kFightMembers);
  std::memcpy(r.defenderAfter, r.defenderBefore, kFightMembers);

  const WeaponRecord& rd = w.slots.slot[1];
  // Ammo is charged per weapon, not per member: 10 members with a weapon of 3 shots make 30 rolls
  // below, but use 3 rounds.
  SpendAmmo(A, wa, ra.shots[wa], ra.reloadTime[wa]);
  if (wd >= 0) SpendAmmo(D, wd, rd.shots[wd], rd.reloadTime[wd]);

  FireAt(ra.shots[wa] * r.attackerMembers, ha, ra.power[wa], r.defenderMembers, r.defenderAfter);
  // Both sides fire with the members they had before the fight, so losses the defender has just
  // taken do not weaken its answer.
  if (wd >= 0) FireAt(rd.shots[wd] * r.defenderMembers, hd, rd.power[wd], r.attackerMembers, r.attackerAfter);

  const bool dHit = Changed(r.defenderBefore, r.defenderAfter);
  const bool aHit = Changed(r.attackerBefore, r.attackerAfter);
  // The attacker gains 1 for firing, or 2 if the defender lost strength, plus one per 50
  // experience of a defender that was wiped out: destroying a unit with 120 experience earns 2 + 2
  // = 4.
  AddUnitExperience(w, a, (dHit ? 2 : 1) + (Survivors(r.defenderAfter) == 0 ? D.experience / 50 : 0));
  // The defender earns nothing unless it did damage. If the attacker was wiped out, its experience
  // is read after the gain above, so a step of 50 it has just reached counts.
  AddUnitExperience(w, defender, (aHit ? 1 : 0) + (Survivors(r.attackerAfter) == 0 ? A.experience / 50 : 0));
  if (w.ReportsChanges()) e.services->SendBattle(r);
  return 0;
}

// Copies the outcome from e.combat as absolute values, so the record must still be that of this
// fight and no other fight may be resolved in between.
void ApplyCombatAftermath(WorldState& w, EngineState& e) {
  const CombatRecord& r = e.combat;
  if (!ValidUnit(r.attacker) || !ValidUnit(r.defender)) return;
  UnitRecord& A = w.unit(r.attacker);
  A.strength = static_cast<uint8_t>(SumOf(r.attackerAfter));
  A.members = static_cast<uint8_t>(Survivors(r.attackerAfter));
  UnitRecord& D = w.unit(r.defender);
  D.strength = static_cast<uint8_t>(SumOf(r.defenderAfter));
  D.members = static_cast<uint8_t>(Survivors(r.defenderAfter));
  if (D.members == 0) {
    DestroyUnit(w, r.defender);
    // Units aboard do not outlive the unit that carried them.
    DestroyCarriedUnits(w, r.defender);
  }
  ReportUnit(w, e, r.defender, D.members != 0 ? kResultSurvived : kResultDestroyed);
}

void PostBattleNews(WorldState& w, EngineState& e) {
  const CombatRecord& r = e.combat;
  if (!ValidUnit(r.attacker) || !ValidUnit(r.defender)) return;
  const UnitRecord& A = w.unit(r.attacker);
  const UnitRecord& D = w.unit(r.defender);
  // Survivors come from the record because the members fields still hold the numbers from before
  // the fight.
  const int sa = Survivors(r.attackerAfter), sd = Survivors(r.defenderAfter);
  const int own = w.OwnArmy();
  // At most one message is posted per fight. A fight of an allied army alone makes none, and
  // neither does a viewer without an army.
  if (own != 0 && A.army == own) {
    PostFightNews(w, e, kNewsAttacked, r.attacker, r.defender, D.x, D.y, r.attackerMembers, sa, r.defenderMembers,
                  sd);
  } else if (own != 0 && D.army == own) {
    PostFightNews(w, e, kNewsWasAttacked, r.defender, r.attacker, A.x, A.y, r.defenderMembers, sd,
                  r.attackerMembers, sa);
  }
}

int ExecuteCombat(WorldState& w, EngineState& e, int defender) {
  // Runs a whole direct fight of the acting unit. Both sides must be on the map, because their
  // distance decides which weapons can be used.
  const int a = e.actingUnit;
  if (!ValidUnit(a) || !ValidUnit(defender)) return -1;
  const UnitRecord& A = w.unit(a);
  const UnitRecord& D = w.unit(defender);
  if (!A.OnMap() || !D.OnMap()) return -1;
  const int d = HexDistance(A.x, A.y, D.x, D.y);
  if (ResolveCombat(w, e, defender, d) != 0) return -1;
  if (ShowsFight(w, A.army, D.army)) e.services->ShowBattle(e.combat, SimpleDisplay(w));
  // The news takes position and type from the units themselves, so it has to precede the
  // aftermath, which may destroy the defender.
  PostBattleNews(w, e);
  ApplyCombatAftermath(w, e);
  return 0;
}

// ------------------------------------------------------------ area fire

AttackRow AttackRowOf(const WeaponRecord& rec, int weapon) {
  // Copies the values out of the record, so the row stays valid when the work slot it came from is
  // loaded with another unit. The eight attack values match the eight target classes.
  AttackRow row{};
  std::memcpy(row.attack, rec.attack[weapon], 8);
  row.kind = rec.slotKind[weapon];
  row.power = rec.power[weapon];
  row.shots = rec.shots[weapon];
  row.reload = rec.reloadTime[weapon];
  return row;
}

// Rolls fire on the hex (x, y) and its neighbours and returns how many units were attacked. A
// negative weapon marks the strike of a launched unit: experience bonuses then use factor 10
// instead of 5, and the ammo is charged to slot 0. mask picks the targets by their moveBits.
// Nobody shoots back, so the attacker takes no losses from an answer.
int ResolveAreaFire(WorldState& w, EngineState& e, int attacker, int weapon, const AttackRow& row, int dir, int x,
                    int y, uint8_t mask) {
  if (!ValidUnit(attacker) || weapon >= kWeaponSlotsPerUnit || dir < 0 || dir > 5) return 0;
  UnitRecord& A = w.unit(attacker);
  const int factor = weapon < 0 ? 10 : 5;
  AreaFireRecord& r = e.areaFire;
  r = AreaFireRecord{};
  r.attacker = static_cast<uint8_t>(attacker);
  r.attackerMembers = A.members;
  r.targetX = ClampByte(x);
  r.targetY = ClampByte(y);
  r.weapon = static_cast<int8_t>(weapon);
  r.six = 6;
  const int ba = ExperienceBonus(A, factor);
  r.attackerBonus = ClampByte(ba);
  r.distance = A.OnMap() && OnMapXY(x, y) ? ClampByte(HexDistance(A.x, A.y, x, y)) : 0;
  r.direction = static_cast<uint8_t>(dir);
  SpreadStrengthOverMembers(A, r.attackerStrength);

  // A weapon listed with no shots still fires one, just as power 0 is raised to 1 further down.
  const int u = row.shots != 0 ? row.shots : 1;
  SpendAmmo(A, weapon < 0 ? 0 : weapon, u, row.reload);
  int shots = u * A.members;
  const int k = row.kind & 63;
  // 3 shots of 14 members make 42; kinds A and B bring that to 31, the wide kind to 7. This number
  // is fired in full at every unit attacked, not divided among them.
  if (k == kKindAreaA || k == kKindAreaB) shots = shots * 5 / 7 + 1;
  else if (k == kKindAreaWide) shots = shots / 7 + 1;
  r.shots = ClampByte(shots);
  const int damage = row.power != 0 ? row.power : 1;

  int attacked = 0, gain = 0;
  for (int n = 0; n < kAreaFireEntries; ++n) {
    AreaFireTarget& t = r.targets[n];
    // Marked empty first, so a hex off the map or without a unit leaves an entry that the later
    // steps skip.
    t.unit = kAreaNoUnit;
    t.x = t.y = kAreaOffMap;
    int hx = x, hy = y;
    // Entry 0 is the aimed hex itself; the following ones are its neighbours.
    if (n > 0) HexNeighbour(x, y, DirectionToNeighbour(n - 1), hx, hy);
    if (!OnMapXY(hx, hy)) continue;
    t.x = static_cast<uint8_t>(hx);
    t.y = static_cast<uint8_t>(hy);
    const int ti = FindUnitAtHex(w, hx, hy) - 1;
    if (ti < 0) continue;
    const UnitRecord& T = w.unit(ti);
    t.unit = static_cast<uint8_t>(ti);
    t.members = T.members;
    const int bt = ExperienceBonus(T, factor);
    t.bonus = ClampByte(bt);
    SpreadStrengthOverMembers(T, t.before);
    std::memcpy(t.after, t.before, kFightMembers);
    // The unit is already in the record at this point, with after equal to before, so it can be
    // displayed although it is not attacked. Army is not tested: units of the attacker's own side
    // in the area are hit as well.
    if (!(T.moveBits & mask) || ti == attacker) continue;
    if (!LoadSlot(w, e, ti, 1)) continue;
    const int cls = UnitTargetClass(w, T);
    const int E = row.attack[cls];
    // Where the weapon has no value against this class, the empty-hex value supplies the recorded
    // chance. The unit then counts as attacked, but the test of E in the loop keeps it from
    // damage.
    const int F = E != 0 ? E : row.attack[kClassEmptyHex];
    int h = ba + F - bt;
    // Unlike direct fire there is no lowest chance of 1: a target with a large enough bonus is not
    // attacked at all.
    if (h <= 0) continue;
    h = Lower(h, CellDefence(w, T));
    t.hitChance = ClampByte(h);
    ++attacked;
    // Shots cycle over the members of a full unit of the target's weapon.
    const int cycle = std::clamp<int>(w.slots.slot[1].members, 1, kFightMembers);
    // Shots that fall on places already at zero are lost. If the full unit has 10 members and 4
    // are left, 6 of every 10 shots find nobody, so thinned units suffer less.
    int m = 0;
    for (int s = 0; s < shots; ++s) {
      if (t.after[m] != 0 && RandomBelow(101) < h && E != 0) {
        // Removes 0 up to the power, so a hit may do nothing, whereas a direct hit removes at
        // least 1.
        t.after[m] = static_cast<uint8_t>(std::max(0, t.after[m] - RandomBelow(damage + 1)));
      }
      if (++m >= cycle) m = 0;
    }
    // One point per target that lost strength, plus one per 50 experience of a target wiped out.
    if (Changed(t.before, t.after)) ++gain;
    if (Survivors(t.after) == 0) gain += T.experience / 50;
  }
  AddUnitExperience(w, attacker, gain);
  return attacked;
}

// Writes the rolled outcome into the units, destroys those left without members and reports those
// that changed.
void ApplyAreaFireLosses(WorldState& w, EngineState& e) {
  const AreaFireRecord& r = e.areaFire;
  for (const AreaFireTarget& t : r.targets) {
    if (!ValidUnit(t.unit)) continue;
    UnitRecord& T = w.unit(t.unit);
    if (T.members == 0) continue;
    // Also a target that took no hit can change: a unit of more members
    // than a fight has places, or with less strength than members, keeps
    // only the survivors of its spread strength.
    const uint8_t membersBefore = T.members, strengthBefore = T.strength;
    const int sum = SumOf(t.after);
    if (sum < T.strength) T.strength = static_cast<uint8_t>(sum);
    T.members = static_cast<uint8_t>(Survivors(t.after));
    // Determined before the unit is destroyed, while its fields still hold the values just
    // assigned.
    const bool changed = Changed(t.before, t.after) || T.members != membersBefore || T.strength != strengthBefore;
    if (T.members == 0) {
      DestroyUnit(w, t.unit);
      DestroyCarriedUnits(w, t.unit);
    }
    if (changed) ReportUnit(w, e, t.unit, T.members != 0 ? kResultSurvived : kResultDestroyed);
  }
}

// Posts one message per unit that lost strength. The attacker's members are passed as both before
// and after, since area fire does not reduce them.
void PostAreaFireNews(WorldState& w, EngineState& e) {
  const AreaFireRecord& r = e.areaFire;
  if (!ValidUnit(r.attacker)) return;
  const UnitRecord& A = w.unit(r.attacker);
  const int own = w.OwnArmy();
  if (own == 0) return;
  for (const AreaFireTarget& t : r.targets) {
    if (!ValidUnit(t.unit) || t.unit == r.attacker || !Changed(t.before, t.after)) continue;
    const int s = Survivors(t.after);
    const UnitRecord& T = w.unit(t.unit);
    if (A.army == own) {
      PostFightNews(w, e, kNewsAttacked, r.attacker, t.unit, t.x, t.y, r.attackerMembers, r.attackerMembers,
                    t.members, s);
    } else if (T.army == own) {
      PostFightNews(w, e, kNewsWasAttacked, t.unit, r.attacker, A.x, A.y, t.members, s, r.attackerMembers,
                    r.attackerMembers);
    }
  }
}

namespace {

// Link, display, news and losses of the area fire in the record.
void FinishAreaFire(WorldState& w, EngineState& e) {
  const AreaFireRecord& r = e.areaFire;
  if (w.ReportsChanges()) e.services->SendAreaFire(r);
  bool show = (w.settings->displayOptions & kDisplayOtherBattles) || OwnFight(w, w.unit(r.attacker).army);
  for (const AreaFireTarget& t : r.targets) {
    // A unit of the own army anywhere in the area is enough to show the fire, even if it took no
    // hit.
    if (ValidUnit(t.unit) && OwnFight(w, w.unit(t.unit).army)) show = true;
  }
  if (show) e.services->ShowAreaFire(r, SimpleDisplay(w));
  PostAreaFireNews(w, e);
  // Last, because the display and the news above still look up the units' army, type and place.
  ApplyAreaFireLosses(w, e);
}

}  // namespace

int ExecuteAreaFire(WorldState& w, EngineState& e, int weapon, int x, int y) {
  const int a = e.actingUnit;
  if (!ValidUnit(a) || !ValidSlot(weapon) || !OnMapXY(x, y)) return -1;
  const UnitRecord& A = w.unit(a);
  if (!A.OnMap()) return -1;
  // The direction runs from the target hex towards the firer. A negative one refuses the fire
  // here, while AttackAtCell replaces it with 0.
  const int dir = HexDirection(x, y, A.x, A.y);
  if (dir < 0) return -1;
  if (!LoadSlot(w, e, a, 0)) return -1;
  const AttackRow row = AttackRowOf(w.slots.slot[0], weapon);
  // -1 means that no unit was attacked; the ammo and reload have been charged by then all the
  // same.
  if (ResolveAreaFire(w, e, a, weapon, row, dir, x, y, kAreaFireMask) == 0) return -1;
  FinishAreaFire(w, e);
  return 0;
}

// ------------------------------------------------------------ launches

int LaunchUnitFromWeapon(WorldState& w, EngineState& e, int launcher, int weapon, int ref, int tx, int ty) {
  // Returns the index of the unit placed on the map, or -1.
  if (!ValidUnit(launcher) || !ValidSlot(weapon)) return -1;
  UnitRecord& L = w.unit(launcher);
  if (L.army < 1 || L.army > kArmyCount) return -1;
  int slot = -1;
  // Launched units live in a fixed range of places within their army's block. When these are all
  // taken, no further launch is possible until one of them loses its members.
  for (int i = kLaunchSlotFirst; i < kLaunchSlotEnd; ++i) {
    const int idx = ArmyFirstUnit(L.army) + i;
    if (w.unit(idx).members == 0) {
      slot = idx;
      break;
    }
  }
  if (slot < 0 || !L.OnMap()) return -1;
  int cx = -1, cy = -1, best = 0x7FFF;
  for (int n = 0; n < 6; ++n) {
    int nx, ny;
    HexNeighbour(L.x, L.y, n, nx, ny);
    // The new unit starts on a neighbouring hex that is on the map, free, and has a terrain byte
    // other than 0. Of these the one nearest the target wins, the first found on a tie.
    if (!OnMapXY(nx, ny) || UnitStandingAt(w, nx, ny) >= 0 || w.map.terrain[CellIndex(nx, ny)] == 0) continue;
    const int d = HexDistance(nx, ny, tx, ty);
    if (d < best) {
      best = d;
      cx = nx;
      cy = ny;
    }
  }
  if (cx < 0) return -1;
  if (!LoadSlot(w, e, launcher, 0)) return -1;
  const WeaponRecord& lr = w.slots.slot[0];
  const int kindByte = lr.slotKind[weapon];
  int id = kLaunchedWeaponDefault;
  // Kinds 36 to 39 have launched weapons of their own, 1 to 4 above the default id; other kinds
  // use the default.
  if (kindByte >= 36 && kindByte <= 39) id = kLaunchedWeaponDefault + (kindByte - 35);
  // The smallest of the three counts: a weapon of 4 shots with 3 rounds left launches 3.
  const int n = std::min({kLaunchMaxShots, static_cast<int>(lr.shots[weapon]), static_cast<int>(L.ammo[weapon])});
  // Nothing to launch: no unit without members in a launch slot.
  if (n <= 0) return -1;
  const int launcherRange = lr.range[weapon];
  const int launcherReload = lr.reloadTime[weapon];
  // The next load is by weapon id, so slot 1 belongs to no unit.
  e.slotUnit[1] = -1;
  if (LoadWeaponRecord(w, id, 1) != 0) return -1;
  if (kindByte == kLaunchKindHexOnly) {
    e.services->PlaySoundEffect("expl_a");
    // Such a weapon flies to the hex and does not follow a unit, so a unit reference passed in is
    // dropped.
    ref = kRefHex;
  }
  const WeaponRecord& mr = w.slots.slot[1];
  // The refusals all lie above this line, so a launch that fails costs neither ammo nor reload
  // time.
  L.ammo[weapon] = static_cast<uint8_t>(L.ammo[weapon] - n);
  L.reload[weapon] = static_cast<uint8_t>(launcherReload);
  // One member for each shot of each launcher member, up to the 16 places of a fight: 3 shots of 4
  // members give 12, 3 shots of 10 give 16.
  const int members = std::min(kFightMembers, n * L.members);
  AddUnitExperience(w, launcher, 3);

  UnitRecord& u = w.unit(slot);
  // Clears whatever the last unit in this place left behind, so fields not set below start at
  // their defaults.
  u = UnitRecord{};
  const UnitTypeRecord* type = mr.typeIndex < kUnitTypeCount ? &w.unitTypes.rows[mr.typeIndex] : nullptr;
  if (type) std::memcpy(u.name, type->name, sizeof u.name);
  u.typeIndex = mr.typeIndex;
  // For a launched unit these two fields hold the launcher's weapon slot and weapon id.
  // AttackAtCell reads them back to find the attack values, so the strike does not depend on the
  // launcher still existing.
  u.sorties = static_cast<uint8_t>(weapon);
  u.serial = L.weaponId.get();
  u.army = L.army;
  u.weaponId = static_cast<uint16_t>(id);
  u.altWeaponId = mr.transformId.get();
  u.moveBits = type ? static_cast<uint8_t>(type->moveBits) : 0;
  u.sightDay = mr.sightDay;
  u.sightNight = mr.sightNight;
  u.members = static_cast<uint8_t>(members);
  u.strength = u.maxStrength = static_cast<uint8_t>(members * mr.memberStrength);
  // Fuel follows the range of the launching weapon, not the launched unit's own record: 2 minutes
  // per hex and range 30 give 70.
  u.fuel = u.maxFuel = static_cast<uint16_t>(mr.minutesPerHex * launcherRange + 10);
  u.orderKind = 8;
  u.pack = 0;
  std::memcpy(u.ammo, mr.packs[0].ammo, sizeof u.ammo);
  u.ammoSum = PackAmmoSum(mr, 0);
  u.destUnit = u.destX = u.destY = kRefNothing;
  if (type) SetDefaultOrderModes(u, *type);
  u.target = static_cast<uint8_t>(ref);
  u.targetX = ClampByte(tx);
  u.targetY = ClampByte(ty);
  u.moveWait = 3;
  u.decideWait = 10;
  u.unitFlags = kUnitAirborne;
  for (uint8_t& s : u.RouteSteps) s = kRefNothing;
  u.seenBy = 0;
  u.x = static_cast<uint8_t>(cx);
  u.y = static_cast<uint8_t>(cy);
  const int cell = CellIndex(cx, cy);
  w.map.flags[cell] |= static_cast<uint8_t>(ArmyBit(u.army) | kFlagRedraw);
  // Reported once the record is complete, position included.
  ReportUnitChange(w, e, slot, kUnitPlaced);
  RecomputeArmySighting(w, u.army, w.game.night);
  RecomputeViewerFog(w, w.OwnArmy());
  w.map.flags[cell] |= kFlagRedraw;
  return slot;
}

// The fight of a launched unit against its target. Attack, shots and power come from the
// launcher's record lr, while the unit's own record in slot 0 supplies its defence against the
// answering fire. lr must not refer to slot 0 or 1, because both are loaded again here.
int ResolveStrike(WorldState& w, EngineState& e, int target, int weapon, const WeaponRecord& lr) {
  const int s = e.actingUnit;
  if (!ValidUnit(s) || !ValidUnit(target) || s == target || !ValidSlot(weapon)) return -1;
  UnitRecord& S = w.unit(s);
  UnitRecord& D = w.unit(target);
  if (D.members == 0) return -1;
  if (!LoadSlot(w, e, s, 0) || !LoadSlot(w, e, target, 1)) return -1;
  CombatRecord& r = e.combat;
  r = CombatRecord{};
  r.attacker = static_cast<uint8_t>(s);
  r.defender = static_cast<uint8_t>(target);
  r.attackerMembers = S.members;
  r.defenderMembers = D.members;
  // Treated as close fire, so the target can answer only with weapons allowed at distance 1.
  r.distance = 1;
  r.attackerWeapon = static_cast<int8_t>(weapon);
  const int wd = BestWeaponAgainst(w, target, UnitRefOf(s), 1, 1, 0);
  r.defenderWeapon = static_cast<int8_t>(wd);
  r.launcherWeapon = S.serial.get();
  const int bs = ExperienceBonus(S, 10), bd = ExperienceBonus(D, 10);
  r.attackerBonus = ClampByte(bs);
  r.defenderBonus = ClampByte(bd);
  SpreadStrengthOverMembers(S, r.attackerBefore);
  SpreadStrengthOverMembers(D, r.defenderBefore);

  bool searched = false;
  const int ha = DirectHitChance(w, e, {lr.attack[weapon][UnitTargetClass(w, D)], bs, bd, lr.slotKind[weapon]},
                                 target, w.slots.slot[1], r.defenderSupport, searched);
  if (searched && !LoadSlot(w, e, target, 1)) return -1;
  r.attackerHit = ClampByte(ha);
  int hd = 0;
  if (wd >= 0) {
    const WeaponRecord& rd = w.slots.slot[1];
    searched = false;
    hd = DirectHitChance(w, e, {rd.attack[wd][UnitTargetClass(w, S)], bd, bs, rd.slotKind[wd]}, s,
                         w.slots.slot[0], r.attackerSupport, searched);
    if (searched && !LoadSlot(w, e, target, 1)) return -1;
    r.defenderHit = ClampByte(hd);
  }
  std::memcpy(r.attackerAfter, r.attackerBefore, kFightMembers);
  std::memcpy(r.defenderAfter, r.defenderBefore, kFightMembers);
  const WeaponRecord& rd = w.slots.slot[1];
  // Only the target pays ammo; the launcher paid when it fired.
  if (wd >= 0) SpendAmmo(D, wd, rd.shots[wd], rd.reloadTime[wd]);
  const int hitsS = FireAt(lr.shots[weapon] * r.attackerMembers, ha, lr.power[weapon], r.defenderMembers,
                           r.defenderAfter);
  const int hitsD =
      wd >= 0 ? FireAt(rd.shots[wd] * r.defenderMembers, hd, rd.power[wd], r.attackerMembers, r.attackerAfter) : 0;
  // Two points per hit, not per fight as in ResolveCombat: 3 hits earn 6.
  AddUnitExperience(w, s, 2 * hitsS);
  AddUnitExperience(w, target, 2 * hitsD);
  if (w.ReportsChanges()) {
    e.services->SendBattle(r);
    // The losses are not applied yet, so this passes on the target's ammo and experience;
    // ApplyCombatAftermath reports its survival or destruction.
    ReportUnit(w, e, target, D.members != 0 ? kResultSurvived : kResultDestroyed);
  }
  return 0;
}

// Only units whose type has class letter m strike this way; others get -1. Once the launcher's
// record is loaded the result is 0, whether or not anything was hit.
int AttackAtCell(WorldState& w, EngineState& e, int x, int y) {
  const int s = e.actingUnit;
  if (!ValidUnit(s) || !OnMapXY(x, y)) return -1;
  UnitRecord& S = w.unit(s);
  const UnitTypeRecord* type = TypeOf(w, S);
  if (!type || type->classLetter != 'm') return -1;
  const int weapon = S.sorties & 7;
  if (!ValidSlot(weapon)) return -1;
  e.slotUnit[1] = -1;
  if (LoadWeaponRecord(w, S.serial, 1) != 0) return -1;
  // A copy, not a reference: resolving the strike loads other records into slot 1, and the
  // launcher's values are needed until the end.
  const WeaponRecord launcher = w.slots.slot[1];
  const AttackRow row = AttackRowOf(launcher, weapon);
  // The attack value against an empty hex doubles as the chance to knock out a city.
  const int q = launcher.attack[weapon][kClassEmptyHex];
  // Stays set for the duration of the strike. There is no return before it is cleared below; a new
  // one in between would have to clear it too.
  e.launchedStrike = true;
  if (type->secondLetter == 'g') {
    int dir = S.OnMap() ? HexDirection(x, y, S.x, S.y) : -1;
    // ResolveAreaFire rejects a negative direction, so a missing one becomes 0 to let the strike
    // go ahead.
    if (dir < 0) dir = 0;
    if (ResolveAreaFire(w, e, s, -1, row, dir, x, y, kAreaStrikeMask) > 0) FinishAreaFire(w, e);
    for (int n = 0; n < 6; ++n) {
      int nx, ny;
      HexNeighbour(x, y, n, nx, ny);
      if (!OnMapXY(nx, ny)) continue;
      // Each owned neighbouring city gets its own roll, whether or not units were attacked.
      if ((w.map.terrain[CellIndex(nx, ny)] & kTerrainCodeMask) >= kFirstOwnedCityCode && RandomBelow(101) < q)
        DestroyFacility(w, e, nx, ny);
    }
  } else {
    const int t = FindUnitAtHex(w, x, y) - 1;
    if (t >= 0 && t != s && ResolveStrike(w, e, t, weapon, launcher) == 0) {
      if (ShowsFight(w, S.army, w.unit(t).army)) e.services->ShowBattle(e.combat, SimpleDisplay(w));
      PostBattleNews(w, e);
      ApplyCombatAftermath(w, e);
    }
  }
  // The aimed hex is rolled for after either form of strike.
  if (q != 0 && (w.map.terrain[CellIndex(x, y)] & kTerrainCodeMask) >= kFirstOwnedCityCode &&
      RandomBelow(101) < q)
    DestroyFacility(w, e, x, y);
  e.launchedStrike = false;
  Postpone(e);
  return 0;
}

// ------------------------------------------------------------ facilities

void DamageTerrainAt(WorldState& w, EngineState& e, int x, int y, int chance, int tries) {
  // Rolls up to tries times and stops at the first success. A chance of 20 with 3 tries knocks the
  // city out in about 48 percent of cases.
  if (chance <= 0 || !OnMapXY(x, y)) return;
  if ((w.map.terrain[CellIndex(x, y)] & kTerrainCodeMask) < kFirstOwnedCityCode) return;
  for (int i = 0; i < tries; ++i) {
    if (RandomBelow(101) < chance) {
      DestroyFacility(w, e, x, y);
      return;
    }
  }
}

// Takes the city from its owner: it becomes the neutral city of the same type. Hexes without an
// owned city are left as they are, so a second call does nothing.
void DestroyFacility(WorldState& w, EngineState& e, int x, int y) {
  if (!OnMapXY(x, y)) return;
  const int cell = CellIndex(x, y);
  uint8_t& t = w.map.terrain[cell];
  const int code = t & kTerrainCodeMask;
  if (code < kFirstOwnedCityCode) return;
  const uint8_t neutral = static_cast<uint8_t>(kFirstCityCode + CityTypeOfCode(code));
  // Only the code is replaced; the remaining bits of the terrain byte are kept.
  t = static_cast<uint8_t>((t & ~kTerrainCodeMask) | neutral);
  w.map.flags[cell] |= kFlagRedraw;
  // The city list repeats the code of the map cell, and the two must agree. A code of 0 ends the
  // list.
  for (CityEntry& c : w.cities.entries) {
    if (c.code == 0) break;
    if (c.x == x && c.y == y) {
      c.code = neutral;
      break;
    }
  }
  ReportChange(w, e, EngineChange::MapCell, cell);
}

// ------------------------------------------------------------ the strike

int StrikeAtCell(WorldState& w, EngineState& e, int weapon, int ref, int x, int y) {
  // Returns 0 when the weapon was used and -1 when not. Past the first checks the next tick is
  // postponed in both cases.
  const int a = e.actingUnit;
  if (!ValidUnit(a) || !ValidSlot(weapon)) return -1;
  if (!LoadSlot(w, e, a, 0)) return -1;
  const WeaponRecord& rec = w.slots.slot[0];
  const int k = rec.slotKind[weapon] & 63;
  int result = -1;
  if (k == kKindAreaWide || k == kKindAreaA || k == kKindAreaB) {
    result = ExecuteAreaFire(w, e, weapon, x, y);
  } else if (k >= kKindFirstLaunch) {
    // The launch returns a unit index, which is reduced to 0 or -1 to match the other branches.
    result = LaunchUnitFromWeapon(w, e, a, weapon, ref, x, y) >= 0 ? 0 : -1;
  } else if (ref != kRefHex) {
    const int t = UnitIndexOfRef(static_cast<uint8_t>(ref));
    // ExecuteCombat chooses the weapon anew with BestWeaponAgainst, so the weapon passed in
    // decides the branch but not necessarily what is fired.
    if (t >= 0 && t != a) result = ExecuteCombat(w, e, t);
  } else {
    // Read out before the fight, which may load slot 0 again. The reload time also serves as the
    // number of tries against a city, so slow weapons get more rolls.
    const int chance = rec.attack[weapon][kClassEmptyHex];
    const int tries = rec.reloadTime[weapon];
    const int shots = rec.shots[weapon];
    const int t = FindUnitAtHex(w, x, y) - 1;
    UnitRecord& A = w.unit(a);
    // With no unit there, or one of the own army, the shot goes at the ground: ammo is spent here
    // because no fight will charge it.
    if (t < 0 || t == a || w.unit(t).army == A.army) {
      SpendAmmo(A, weapon, shots, tries);
      result = 0;
    } else {
      result = ExecuteCombat(w, e, t);
    }
    // Follows whatever came of the fight, so a city can fall even when its defender survives.
    DamageTerrainAt(w, e, x, y, chance, tries);
  }
  Postpone(e);
  return result;
}

// ------------------------------------------------------------ decisions

int CombatDecisions::FirstReadyWeapon(WorldState& w, EngineState& e) {
  // Takes the lowest slot that has ammo and is not reloading; the strength of the weapon plays no
  // part.
  if (!ValidUnit(e.actingUnit)) return -1;
  const UnitRecord& u = w.unit(e.actingUnit);
  for (int i = 0; i < kWeaponSlotsPerUnit; ++i)
    if (u.ammo[i] > 0 && u.reload[i] == 0) return i;
  return -1;
}

namespace {

// Longest range among weapons with ammo that can fire at an empty hex, or -1. Reload time is not
// considered.
int MaxRangeOver(const WeaponRecord& rec, const UnitRecord& u) {
  int best = -1;
  for (int i = 0; i < kWeaponSlotsPerUnit; ++i) {
    if (u.ammo[i] > 0 && rec.slotKind[i] != 0 && rec.attack[i][kClassEmptyHex] != 0)
      best = std::max(best, static_cast<int>(rec.range[i]));
  }
  return best;
}

}  // namespace

int CombatDecisions::MaxReadyWeaponRange(WorldState& w, EngineState& e) {
  if (!ValidUnit(e.actingUnit) || !LoadSlot(w, e, e.actingUnit, 0)) return -1;
  return MaxRangeOver(w.slots.slot[0], w.unit(e.actingUnit));
}

// Pairs another weapon record with the acting unit's present ammo, telling how far the unit would
// reach with that record. Slot 1 is overwritten and belongs to no unit afterwards.
int CombatDecisions::MaxWeaponRangeOf(WorldState& w, EngineState& e, int weaponId) {
  if (!ValidUnit(e.actingUnit) || weaponId == 0) return -1;
  e.slotUnit[1] = -1;
  if (LoadWeaponRecord(w, weaponId, 1) != 0) return -1;
  return MaxRangeOver(w.slots.slot[1], w.unit(e.actingUnit));
}

int CombatDecisions::BestWeaponAgainst(WorldState& w, EngineState&, int attacker, int target, int slot, int distance,
                                       int limit) {
  // The qualified name is needed: inside the class the plain name finds this member, not the free
  // function. The same holds for the members below.
  return ::dz::BestWeaponAgainst(w, attacker, target, slot, distance, limit);
}

int CombatDecisions::BestWeaponAgainstUnit(WorldState& w, EngineState&, int attacker, int targetRef, int slot,
                                           int distance, int limit) {
  return ::dz::BestWeaponAgainstUnit(w, attacker, targetRef, slot, distance, limit);
}

int CombatDecisions::StrikeAtCell(WorldState& w, EngineState& e, int weapon, int targetRef, int x, int y) {
  return ::dz::StrikeAtCell(w, e, weapon, targetRef, x, y);
}

int CombatDecisions::AttackAtCell(WorldState& w, EngineState& e, int x, int y) {
  return ::dz::AttackAtCell(w, e, x, y);
}

}  // namespace dz
