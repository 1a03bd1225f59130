// Unit autonomy and the computer player.
//
// Every unit, the player's too, takes the decisions of its three command
// panel settings by itself: it seeks supply when it runs low (supplyMode),
// heads for an enemy city within its capture range (captureMode) and picks
// a second target when it is aggressive (combatMode > 1). Units with the
// automatic bit are in addition commanded by the computer player: every game
// hour it builds target lists for each army, and in each decision step an
// automatic unit runs the routine of its behaviour mode (aiMode), which sets
// a target hex or a destination.
//
// Every routine works on the acting unit (EngineState::actingUnit) with its
// weapon in work slot 0. Random choices are RandomBelow draws in a fixed
// order, so a seeded game repeats. The state lives in EngineState::ai.
//
// Conventions: the routines return 0 when they set an order or found what
// they looked for and -1 otherwise; a picker that succeeds has set the
// unit's target hex (target 0, the route to plan).
#pragma once

#include <cstdint>

#include "engine/ai_state.h"
#include "engine/combat.h"

namespace dz {

struct WorldState;
struct EngineState;
struct UnitRecord;

// Behaviour modes (UnitRecord::aiMode).
enum AiMode : uint8_t {
  kAiModeIdle = 0,
  kAiModeAssault = 2,
  kAiModeStrike = 4,
  kAiModeTransform = 5,
  kAiModeCarrier = 6,
  kAiModeSeekCarrier = 8,
  kAiModeSeekCarrierStrike = 9,
  kAiModeFrontier = 16,
  kAiModeDefend = 20,
};

// Unit-type byte 38 (aiBits) and the headquarters list's army status.
enum AiTypeBits : uint8_t {
  kAiBitsStrike = 0x09,
  kAiBitsStrikeSteady = 0x08,
  kAiBitsFrontier = 0x06,
  kAiBitsCarrier = 0x20,
  kAiBitsDefend = 0x40,
};

// Distances of the target lists.
constexpr int kAiListSpacing = 5;        // an entry this close to another is not added
constexpr int kAiNearOwnCity = 7;        // enemy city near an own city, frontier
constexpr int kAiFarFromHq = 10;         // enemy cities at least this far from the headquarters
constexpr int kAiThreatRadius = 10;      // threats below this distance from it
constexpr int kAiNoFillRange = 14;       // a limited route fill serves ranges up to this
constexpr uint16_t kAiCostCeiling = 30000;  // enemy-city list: cheaper than this

// ---------------------------------------------------------------------------
// Settings-driven decisions of every unit.

// The supply, capture and second-target decisions of the acting unit when
// it has no action: 0 when one set an order, -1 otherwise.
int ChooseOrderBySettings(WorldState& w, EngineState& e);
// Sends the acting unit to the best supply point within range for the need
// bits (ServiceBits): an own city or base that serves it, a carrier that
// takes it, a supply unit. occupiedOk 0 also accepts a city held by a unit
// without move bit 3. 0, or -1 when none.
int ChooseSupplyDestination(WorldState& w, EngineState& e, int range, int needs, int occupiedOk);
// The nearest deployed unit of the acting unit's army of unit type type
// (not at distance 0; one that already has a destination unit counts 3
// hexes farther): its index and that distance, or -1.
int NearestSupplyUnit(WorldState& w, EngineState& e, int type, int& distance);
// A city of neither the acting unit's army nor its ally within range of
// (x, y), reached, free and nobody's capture destination yet, as its
// capture destination. 0 or -1.
int ChooseEnemyCityInRange(WorldState& w, EngineState& e, int x, int y, int range);
// 0 when a city of neither the acting unit's army nor its ally lies within
// range hexes of it, else -1.
int EnemyCityWithin(const WorldState& w, const EngineState& e, int range);
// The most valuable seen enemy unit within reach of a ready weapon as the
// acting unit's attack destination, when worth its combat mode. 0 or -1.
int PickSecondTarget(WorldState& w, EngineState& e);
// A patrol goal 2 to 4 hexes from the acting unit's target.
void PickGoalNearTarget(WorldState& w, EngineState& e);
// Up to 40 random picks around (x, y); the first at distance 2 to 4
// becomes the destination (kind 6). 0, or -1 when none (or a pick the
// unit cannot reach came first).
int RandomGoalNear(WorldState& w, EngineState& e, int x, int y);

// ---------------------------------------------------------------------------
// The computer player.

// Hourly: every army's four target lists anew, then each army's weak enemy.
void AiBuildTargetLists(WorldState& w, EngineState& e);
// An army with three times the units of another goes for that army's first
// headquarters first (entry 0 of its enemy-city list).
void AiPickWeakEnemyHq(WorldState& w, EngineState& e, int army);
// The computer's step of the acting unit: its mode chosen, then run.
void AiUnitStep(WorldState& w, EngineState& e);
// After a move step: targets near enough are dropped.
void AiCheckArrival(WorldState& w, EngineState& e);
void AiSetMode(WorldState& w, EngineState& e);
void AiRunMode(WorldState& w, EngineState& e);

void AiModeIdle(WorldState& w, EngineState& e);
void AiModeAssault(WorldState& w, EngineState& e);
void AiModeStrike(WorldState& w, EngineState& e);
void AiModeTransform(WorldState& w, EngineState& e);
void AiModeCarrier(WorldState& w, EngineState& e);
void AiModeSeekCarrier(WorldState& w, EngineState& e);
void AiModeFrontier(WorldState& w, EngineState& e);
void AiModeDefend(WorldState& w, EngineState& e);

// Pickers over the acting unit's army's lists and the city table.
int AiPickThreat(WorldState& w, EngineState& e);
int AiPickEnemyCityNearOwn(WorldState& w, EngineState& e);
int AiPickFrontierCity(WorldState& w, EngineState& e);
int AiPickFrontierCityRandom(WorldState& w, EngineState& e);
int AiPickNearestEnemyCity(WorldState& w, EngineState& e);
// kind 1: an air base, 2: a sea base (land-type byte 8 bits 3 or 12).
int AiPickEnemyPortCity(WorldState& w, EngineState& e, int kind);
int AiPickOwnBase(WorldState& w, EngineState& e, int kind);
// The first idle automatic carrier of the army that takes the acting unit:
// 1 an air unit, 2 another, -1 none.
int AiFindIdleCarrier(WorldState& w, EngineState& e, int army);
// 0 when a unit of the army is boarding a carrier, else -1.
int AiHasBoardingUnit(const WorldState& w, int army);

// The decisions of the engine: the combat rules and the computer player.
class AiDecisions : public CombatDecisions {
 public:
  void PlanHour(WorldState& w, EngineState& e) override;
  void AiUnitStep(WorldState& w, EngineState& e) override;
  void ChooseOrderBySettings(WorldState& w, EngineState& e) override;
  void AiCheckArrival(WorldState& w, EngineState& e) override;
  void PickGoalNearTarget(WorldState& w, EngineState& e) override;
  // The decision step's resupply: free supply points only.
  int ChooseSupplyDestination(WorldState& w, EngineState& e, int needs, int limit) override;
  void PickSecondTarget(WorldState& w, EngineState& e) override;
};

}  // namespace dz
