// Operations on whole unit records: weapon data with movement costs, the
// acting unit's move range, transformation, removal and destruction with
// cargo, loss news.
#pragma once

#include <cstdint>

#include "world/tables.h"
#include "world/weapons.h"

namespace dz {

struct WorldState;

constexpr int kStringCannotTransform = 2360;
constexpr int kStringTransformNoBoarding = 2361;
constexpr int kStringTransformBoardingDiffers = 2362;
constexpr int kStringTransformSizeDiffers = 2363;
constexpr int kStringTransformCapacityDiffers = 2364;

// Game side: the unit's weapon into slot, then MoveCostTable from it with
// the unit's pack addend. 0 or -1 (the weapon could not be loaded).
int LoadUnitWeaponData(WorldState& w, int unit, int slot);
// Preparation-side twin.
int LoadUnitWeaponAndCosts(WorldState& w, int unit, int slot);
// Move range of the acting unit (from the first carrier on the map when it
// is carried) with its fuel as the limit; sets CostGridState bit 1.
// 0, or -1 when the weapon does not load or no position is on the map
// (the grid then holds no reached cell).
int FillActingUnitRange(WorldState& w, int unit);

// The cell the unit occupies or, when carried, the cell of the first carrier
// up its chain that stands on the map. False when there is none.
bool UnitMapPosition(const WorldState& w, int unit, int& x, int& y);

int CanTransformUnit(WorldState& w, int unit);
int CheckTransformWithMessage(WorldState& w, int unit);
int TransformUnit(WorldState& w, int unit);

void TakeUnitOffMap(WorldState& w, int unit);
void FreeCargoRecords(WorldState& w, int unit);
void DestroyUnit(WorldState& w, int unit);
void PostUnitLostNews(WorldState& w, int unit);
void DestroyCarriedUnits(WorldState& w, int unit);

// Sum of a pack's starting ammunition over the weapon slots that count
// ammunition, capped at 250.
uint8_t PackAmmoSum(const WeaponRecord& rec, int pack);

}  // namespace dz
