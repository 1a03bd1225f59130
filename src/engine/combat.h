// The combat rules: the strike of the acting unit in its four forms (direct
// fire at a unit, area fire on a hex and its six neighbours, the launch of
// a missile or drone unit, a shot into an empty or friendly cell), the
// strike of a launched unit on arrival, hit chances, damage, ammunition,
// reloads, experience and wrecked facilities. Every chance is a
// RandomBelow draw, in a fixed order, so a seeded fight repeats.
//
// The fight is kept in EngineState::combat or EngineState::areaFire; it is
// shown, posted as news and sent to the link through EngineServices.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "world/weapons.h"
#include "records/combat_record.h"

namespace dz {

struct WorldState;
struct WeaponRecord;

// Target class of a hex without a unit.
constexpr int kClassEmptyHex = 6;
// Kinds (low six bits) of area fire and the first launching kind.
constexpr int kKindAreaWide = 16;
constexpr int kKindAreaA = 19;
constexpr int kKindAreaB = 32;
constexpr int kKindFirstLaunch = 35;
// Weapons launched by whole kind byte 36..39; any other launching kind 380.
constexpr int kLaunchedWeaponDefault = kLaunchedWeaponFirst;
static_assert(kLaunchedWeaponDefault + (39 - 35) == kLaunchedWeaponLast, "the catalogue check covers every launched weapon");
constexpr int kLaunchKindHexOnly = 39;  // always strikes the hex
constexpr int kLaunchSlotFirst = 40;    // launch slots 40..49 of an army
constexpr int kLaunchSlotEnd = 50;
constexpr int kExperienceCap = 250;
constexpr int kAttackTickDelay = 100;  // idle polls each attack adds
// Movement masks of the targets of area fire and of a launched area strike.
constexpr uint8_t kAreaFireMask = 12;
constexpr uint8_t kAreaStrikeMask = 14;

// Whether the kind's low six bits are guided: the target's pack protection
// and supporters lower the hit chance.
bool IsProtectedKind(int kind);
// Target class 0..7 of a unit (its type's class; 0 for a type past the
// table).
int UnitTargetClass(const WorldState& w, const UnitRecord& u);
// Experience bonus of a unit: (experience / 50) x factor (5, 10 in a
// launched unit's strike).
int ExperienceBonus(const UnitRecord& u, int factor = 5);
// Member strengths: strength dealt one point at a time over the members
// (at most 16 places).
void SpreadStrengthOverMembers(const UnitRecord& u, uint8_t out[kFightMembers]);
// experience + n, capped at 250.
void AddUnitExperience(WorldState& w, int unit, int n);

// The best weapon slot of unit against target reference ref (0: a hex,
// class 6) with the record in work slot, at distance d, whose attack x
// shots is at least minimum; -1 none. value receives its value.
// ammo > 0 and no reload time are needed, unless anyReload is set.
int BestWeaponAgainst(WorldState& w, int unit, int ref, int slot, int d, int minimum, int* value = nullptr,
                      bool anyReload = false);
// The same for a chosen goal: the target must be seen by the unit's army,
// and the reload time does not count.
int BestWeaponAgainstUnit(WorldState& w, int unit, int ref, int slot, int d, int minimum);
// Index + 1 of the best supporter of unit (same army, support flag,
// within 5 hexes; highest pack protection) and its percent; 0, 0 none.
// Loads the candidates' records into work slot 1.
int FindSupportUnit(WorldState& w, EngineState& e, int unit, int& percent);

// The acting unit fires weapon slot at target reference ref or the hex
// (x, y). 0, or -1 when no fight, area fire or launch took place. Adds the
// attack delay to the running input wait in every case.
int StrikeAtCell(WorldState& w, EngineState& e, int weapon, int ref, int x, int y);
// Direct fire of the acting unit at defender: 0, -1 no fight.
int ExecuteCombat(WorldState& w, EngineState& e, int defender);
int ResolveCombat(WorldState& w, EngineState& e, int defender, int distance);
void ApplyCombatAftermath(WorldState& w, EngineState& e);

// The attack values of one weapon slot.
struct AttackRow {
  uint8_t attack[8];
  uint8_t kind;
  uint8_t power;
  uint8_t shots;
  uint8_t reload;
};
AttackRow AttackRowOf(const WeaponRecord& rec, int weapon);

int ExecuteAreaFire(WorldState& w, EngineState& e, int weapon, int x, int y);
// Number of attacked targets.
int ResolveAreaFire(WorldState& w, EngineState& e, int attacker, int weapon, const AttackRow& row, int dir, int x,
                    int y, uint8_t mask);
void ApplyAreaFireLosses(WorldState& w, EngineState& e);

// A new unit in one of the launcher's army's launch slots: its index, or -1.
int LaunchUnitFromWeapon(WorldState& w, EngineState& e, int launcher, int weapon, int ref, int tx, int ty);
// The strike of the acting unit (a launched unit) at its goal; 0 or -1.
int AttackAtCell(WorldState& w, EngineState& e, int x, int y);
int ResolveStrike(WorldState& w, EngineState& e, int target, int weapon, const WeaponRecord& launcher);

void DamageTerrainAt(WorldState& w, EngineState& e, int x, int y, int chance, int tries);
void DestroyFacility(WorldState& w, EngineState& e, int x, int y);

// The news of the fight in the records (kinds 3 and 4 of the own army).
void PostBattleNews(WorldState& w, EngineState& e);
void PostAreaFireNews(WorldState& w, EngineState& e);

// The strike and weapon rules as the engine's decisions; the computer
// player's decisions stay those of EngineDecisions.
class CombatDecisions : public EngineDecisions {
 public:
  int FirstReadyWeapon(WorldState& w, EngineState& e) override;
  int MaxReadyWeaponRange(WorldState& w, EngineState& e) override;
  int MaxWeaponRangeOf(WorldState& w, EngineState& e, int weaponId) override;
  int BestWeaponAgainst(WorldState& w, EngineState& e, int attacker, int target, int slot, int distance,
                        int limit) override;
  int BestWeaponAgainstUnit(WorldState& w, EngineState& e, int attacker, int targetRef, int slot, int distance,
                            int limit) override;
  int StrikeAtCell(WorldState& w, EngineState& e, int weapon, int targetRef, int x, int y) override;
  int AttackAtCell(WorldState& w, EngineState& e, int x, int y) override;
};

}  // namespace dz
