// Service actions of the acting unit that run over several game minutes:
// resupply (fuel, ammunition, repair, replenishment, paid from its army's
// fuel and materials), boarding a carrier, unloading a carrier,
// disembarking from one, and capturing a city or base.
//
// Work slot 0 holds the acting unit's weapon and its costs are in the
// MoveCostTable when these run (the action step loads them first).
#pragma once

#include <cstdint>

namespace dz {

struct WorldState;
struct EngineState;
struct WeaponRecord;

// Service bits.
enum ServiceBits : int {
  kServiceFuel = 1,
  kServiceAmmo = 2,
  kServiceRepair = 4,
  kServiceReplenish = 8,
};

// Unit types that supply their neighbours.
constexpr int kFuelSupplierType = 12;
constexpr int kSupplierType = 31;
constexpr int kSupplierType2 = 44;

constexpr uint8_t kResupplyMinutes = 10;
constexpr uint8_t kCaptureMinutes = 60;
constexpr uint8_t kExperienceMax = 250;

// Services unit can receive now; rec is the unit's weapon. With pay, each
// supplying neighbour gains experience and waits at least 12 minutes.
int FindSupplySources(WorldState& w, EngineState& e, int unit, const WeaponRecord& rec, bool pay);
// Starts action 1 when some service is available; 0, or -1 when none.
int StartResupply(WorldState& w, EngineState& e);
// One resupply pass; 0, or -1 when no service is available (action 0).
int ResupplyStep(WorldState& w, EngineState& e);

// The acting unit boards the carrier of reference ref: 0, or -1 refused.
int BoardCarrier(WorldState& w, EngineState& e, uint8_t ref);
// Boards the first neighbouring carrier that takes it: its index, or -1.
int BoardAdjacentCarrier(WorldState& w, EngineState& e);
// The acting carrier sets its passengers down around it: 0 all that could
// left, 1 some left and one was blocked, 2 none left and one was blocked,
// 3 none could leave.
int UnloadCargo(WorldState& w, EngineState& e);
// The carried acting unit leaves its carrier for the free neighbour
// nearest its goal: 0, or -1.
int DisembarkUnit(WorldState& w, EngineState& e);
// Moves the non-zero cargo entries to the front in their order.
void CompactCargoList(WorldState& w, int unit);
// News 11 of the acting unit that boarded carrier.
void PostBoardedNews(WorldState& w, EngineState& e, int carrier);

// Starts a capture when the acting unit stands on a city or base of an
// army other than its own and its ally's (a neutral one included).
int StartCityCapture(WorldState& w, EngineState& e);
// The capture, 60 minutes later: 0, or -1 when the cell is no longer a
// city or already the unit's army's.
int CaptureCity(WorldState& w, EngineState& e);

}  // namespace dz
