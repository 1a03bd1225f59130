// The computer player: the hourly target lists of each army, the behaviour
// modes of automatic units and the pickers that turn a list or the city
// table into a target hex.
#include <cassert>

#include "engine/ai.h"
#include "engine/ai_util.h"
#include "engine/engine_state.h"
#include "engine/movement.h"
#include "engine/service.h"
#include "platform/random.h"
#include "world/hex.h"
#include "world/routes.h"
#include "world/unitops.h"
#include "world/weapons.h"
#include "world/world_state.h"

namespace dz {

namespace {

constexpr int kAltActionMinutes = 20;  // the alternate's byte 222 of 0
// These numbers go into orderKind, which the unit keeps along with its target until it arrives. 5
// is read back in AiCheckArrival, and 0 there means a plain target that is dropped on arrival.
constexpr int kOrderTransformOnArrival = 5;
constexpr int kOrderUnloadAtTarget = 3;
constexpr int kOrderBoardAtTarget = 4;
// The alternate weapon record is loaded into its own slot, so slot 0, which holds the acting
// unit's current record, is not overwritten while the alternate is examined.
constexpr int kAltSlot = 3;

// Armies count from 1 while the array counts from 0. Army 0 or a number past the last gives a null
// pointer, which callers must test before use.
AiTargetLists* ListsOf(EngineState& e, int army) {
  return army >= 1 && army <= kArmyCount ? &e.ai.armies[army - 1] : nullptr;
}

// Adds (x, y) unless the list is full or an entry lies closer than the
// spacing.
void AddSpaced(AiHex (&list)[kAiListEntries], int x, int y) {
  // Entries are packed from the front, so the first empty one ends the list and is also where the
  // new hex goes. Earlier entries win: a later hex closer than the spacing to an accepted one is
  // dropped, so the order in which a caller scans decides what the list holds.
  int n = 0;
  for (; n < kAiListEntries && !list[n].Empty(); ++n)
    if (HexDistance(list[n].x, list[n].y, x, y) < kAiListSpacing) return;
  // With no empty entry left n equals the list size, and writing list[n] would run past the array.
  if (n == kAiListEntries) return;
  list[n].x = static_cast<uint8_t>(x);
  list[n].y = static_cast<uint8_t>(y);
}

// The acting unit's target becomes the hex (x, y), its route to plan.
int SetTargetHex(UnitRecord& u, int x, int y) {
  // The kRefHex marker says that the coordinates are the target, not a unit reference. The old
  // route no longer fits once they change, hence PlanAgain. The constant 0 result lets a picker
  // return this call directly as its success.
  u.target = kRefHex;
  u.targetX = static_cast<uint8_t>(x);
  u.targetY = static_cast<uint8_t>(y);
  PlanAgain(u);
  return 0;
}

bool IsOwnHex(const UnitRecord& u, int x, int y) { return u.x == x && u.y == y; }

uint16_t CostAt(const WorldState& w, int x, int y) { return w.routes.CostGrid[CellIndex(x, y)]; }

// The random branch of a picker: a random entry of the list. 0 it set the
// target, -1 it failed, 1 the entry was empty (the other branch follows).
int RandomEntry(WorldState& w, EngineState& e, UnitRecord& u, const AiHex (&list)[kAiListEntries]) {
  // An empty entry gives 1 before the grid is filled, so the caller can go on to its ordinary
  // search. The unit's own hex or an unreached one gives -1, and the callers return that as the
  // final result without trying the other entries.
  const AiHex& h = list[RandomBelow(kAiListEntries)];
  if (h.Empty()) return 1;
  if (IsOwnHex(u, h.x, h.y)) return -1;
  FillGridFull(w, e);
  if (!Reached(w, h.x, h.y)) return -1;
  return SetTargetHex(u, h.x, h.y);
}

// Whether the list holds an entry other than the unit's own hex (the grid
// is filled only when there is one to look up).
bool HasCandidate(const UnitRecord& u, const AiHex (&list)[kAiListEntries]) {
  // Filling the grid is the costly part, so this test comes first. A list that is empty, or that
  // holds just the unit's own hex, ends the picker early.
  for (const AiHex& h : list)
    if (!h.Empty() && !IsOwnHex(u, h.x, h.y)) return true;
  return false;
}

// The reached entry of lowest grid value below ceiling (first on ties).
int CheapestEntry(WorldState& w, EngineState& e, UnitRecord& u, const AiHex (&list)[kAiListEntries],
                  uint32_t ceiling) {
  if (!HasCandidate(u, list)) return -1;
  FillGridFull(w, e);
  int best = -1;
  // The ceiling is exclusive: with a ceiling of 100 an entry costing 99 qualifies and one costing
  // 100 does not. After the first hit the same variable holds the best cost so far.
  uint32_t bestCost = ceiling;
  for (int i = 0; i < kAiListEntries; ++i) {
    const AiHex& h = list[i];
    if (h.Empty() || !OnMapXY(h.x, h.y) || IsOwnHex(u, h.x, h.y)) continue;
    const uint16_t c = CostAt(w, h.x, h.y);
    // Unreached is tested by itself because the ceiling is the caller's choice and need not lie
    // below that marker. The >= keeps the earlier entry when two cost the same.
    if (c == kCostUnreached || c >= bestCost) continue;
    best = i;
    bestCost = c;
  }
  return best < 0 ? -1 : SetTargetHex(u, list[best].x, list[best].y);
}

// The cheapest reached city for which accept(code) holds (first on ties).
template <typename Accept>
int CheapestCity(WorldState& w, EngineState& e, UnitRecord& u, Accept accept) {
  // The result is an index into the city table, or -1; the caller sets the target. Costs come from
  // the acting unit's grid, so "cheapest" means cheapest to travel to, not closest in hexes.
  FillGridFull(w, e);
  int best = -1;
  uint16_t bestCost = kCostUnreached;
  for (int c = 0; c < kCityMax; ++c) {
    const CityEntry& city = w.cities.entries[c];
    // A code of 0 marks the end of the city table, so entries behind it are not looked at.
    if (city.code == 0) break;
    if (!OnMapXY(city.x, city.y) || IsOwnHex(u, city.x, city.y) || !accept(city.code)) continue;
    const uint16_t cost = CostAt(w, city.x, city.y);
    // bestCost starts at the unreached marker and can just fall, so this one test also rejects
    // unreached cities.
    if (cost >= bestCost) continue;
    best = c;
    bestCost = cost;
  }
  return best;
}

// Kind 1 is air and the other kind is sea, as the base fields in AiPickOwnBase show. The result
// masks a land type's baseBits: bits 0 and 1 for air, bits 2 and 3 for sea.
uint8_t BaseBitsOfKind(int kind) { return kind == 1 ? 0x03 : 0x0C; }

bool IsAirUnit(const UnitRecord& u) { return (u.moveBits & 0x03) != 0; }

// The common start of the modes 2, 4, 5, 16 and 20: false when the unit is
// busy (its mode is chosen again) or already has a target; otherwise the
// grid holds the unit's full-fuel range, which the settings decisions after
// the mode reuse too (not a shorter route fill of this serve).
bool ReadyForNewTarget(WorldState& w, const EngineState& e, UnitRecord& u) {
  // Clearing aiModeSet makes AiSetMode pick the mode afresh on the next step, which also undoes a
  // temporary mode such as kAiModeSeekCarrier.
  if (u.action != kActionNone || u.destUnit != kRefNothing) {
    u.aiModeSet = 0;
    return false;
  }
  // A unit still heading for a target keeps both its target and its mode, so the pickers do not
  // change its mind at every step.
  if (u.target != kRefNothing) return false;
  FillGridFull(w, e);
  return true;
}

// The pickers run from the most urgent goal to the most general, and the first that sets a target
// ends the chain. Since the first two have a random branch that may fail outright, a later picker
// can be reached even when their lists hold usable entries.
int ThreatCityOrNearest(WorldState& w, EngineState& e) {
  if (AiPickThreat(w, e) == 0) return 0;
  if (AiPickEnemyCityNearOwn(w, e) == 0) return 0;
  return AiPickNearestEnemyCity(w, e);
}

// Differs from ThreatCityOrNearest in its middle step, which heads for own frontier cities instead
// of listed enemy ones. AiModeTransform runs it up to twice, once on the grid of each form.
int TransformPickers(WorldState& w, EngineState& e) {
  if (AiPickThreat(w, e) == 0) return 0;
  if (AiPickFrontierCity(w, e) == 0) return 0;
  return AiPickNearestEnemyCity(w, e);
}

// The grid filled with the alternate form's costs (no pack addend), its road
// cost and the unit's fuel; it counts as a full fill while the pickers run
// on it (the caller clears the state afterwards, as the grid is not the
// current form's).
bool FillWithAlternate(WorldState& w, EngineState& e, UnitRecord& u) {
  // The state is cleared before anything can fail, so an early return leaves no grid that passes
  // for a valid one.
  w.routes.CostGridState = 0;
  int x = 0, y = 0;
  if (!UnitMapPosition(w, e.actingUnit, x, y) || LoadWeaponRecord(w, u.altWeaponId, kAltSlot) != 0) return false;
  const WeaponRecord& alt = w.slots.slot[kAltSlot];
  SetMoveCostTable(w.routes, alt.stepCost, 0);
  w.services->StopPaletteAnimation();
  ComputeMoveRange(w, x, y, u.fuel, alt.roadCost, 0);
  w.services->StartPaletteAnimation();
  // Marking the grid as a full fill keeps FillGridFull in the pickers from replacing it with the
  // current form's costs. The mark is false for the current form, so it must not outlive the
  // pickers.
  w.routes.CostGridState = kCostGridFullFuel;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Hourly planning.

void AiPickWeakEnemyHq(WorldState&, EngineState& e, int army) {
  AiTargetLists* lists = ListsOf(e, army);
  if (!lists) return;
  int v[kArmyCount + 1] = {};
  for (int a = 1; a <= kArmyCount; ++a) v[a] = e.Army(a)->liveUnits;
  const int ally = e.Army(army)->ally;
  // The high count lifts the ally above the one-third limit below, so its headquarters is not
  // chosen.
  if (ally >= 1 && ally <= kArmyCount) v[ally] = 999;
  for (int a = 1; a <= kArmyCount; ++a) {
    // Integer division sets the limit: with 30 live units an enemy of 10 qualifies and one of 11
    // does not. With fewer than 3 live units the limit is 0, so no army qualifies. An army with no
    // units left is skipped as well.
    if (a == army || v[a] <= 0 || v[a] > v[army] / 3) continue;
    // An army without a headquarters entry offers no target; its list entry
    // would only erase a real one.
    const AiHex hq = e.ai.armies[a - 1].list[kAiListHeadquarters][0];
    if (hq.Empty()) continue;
    // This overwrites the first enemy city entry, and the lowest-numbered army that qualifies
    // wins. It has to run after the city lists are built, as AiBuildTargetLists does, or the hex
    // would be treated as an ordinary entry by AddSpaced.
    lists->list[kAiListEnemyCities][0] = hq;
    return;
  }
}

void AiBuildTargetLists(WorldState& w, EngineState& e) {
  // AiUnitStep does nothing until this flag is set, so no mode runs on lists that were never
  // filled. The lists below are rebuilt from nothing; airBase and seaBase are kept from hour to
  // hour and therefore checked.
  e.ai.planReady = true;
  for (AiTargetLists& l : e.ai.armies) l = AiTargetLists{};
  // Bases that are no longer the army's own are forgotten.
  for (int a = 1; a <= kArmyCount; ++a) {
    for (AiHex* base : {&e.ai.airBase[a - 1], &e.ai.seaBase[a - 1]}) {
      if (base->Empty()) continue;
      const int c = OnMapXY(base->x, base->y) ? FindCity(w.cities, base->x, base->y) : -1;
      // A base counts as lost when its hex is off the map, holds no city, or holds a city with
      // another owner. Carriers would otherwise go on gathering there.
      if (c < 0 || CityOwnerOfCode(w.cities.entries[c].code) != a) *base = AiHex{};
    }
  }

  // Headquarters, in slot order, of the active armies.
  for (int a = 1; a <= kArmyCount; ++a) {
    // Armies that are not active get no headquarters entry, and through that no threat list
    // either, since the next pass skips an army whose first entry is empty.
    if (e.Army(a)->status != kArmyActive) continue;
    auto& list = e.ai.armies[a - 1].list[kAiListHeadquarters];
    const int first = ArmyFirstUnit(a);
    for (int i = first; i < first + kDeployedPerArmy; ++i) {
      const UnitRecord& u = w.unit(i);
      if (u.members != 0 && u.army == a && u.typeIndex == kHeadquartersType && u.OnMap()) AddSpaced(list, u.x, u.y);
    }
  }

  // Threats: enemy units near the first headquarters, in unit order.
  for (int a = 1; a <= kArmyCount; ++a) {
    const AiHex hq = e.ai.armies[a - 1].list[kAiListHeadquarters][0];
    if (hq.Empty()) continue;
    auto& list = e.ai.armies[a - 1].list[kAiListThreats];
    for (int i = 0; i < kUnitCount; ++i) {
      const UnitRecord& u = w.unit(i);
      if (u.members == 0 || !u.OnMap() || u.army == 0 || u.army == a || IsFriendArmy(w, a, u.army)) continue;
      // Distance is measured from the first headquarters alone. AddSpaced then thins out clusters,
      // so one entry can stand for several enemy units close together.
      if (HexDistance(hq.x, hq.y, u.x, u.y) < kAiThreatRadius) AddSpaced(list, u.x, u.y);
    }
  }

  // The city table once, then the enemy cities near own ones and the own
  // cities near enemy ones.
  struct CityPos {
    uint8_t x, y, owner;
  };
  // The owner is decoded once here because the loops below compare pairs of cities for each army.
  // Cities off the map are left out, so n may be smaller than the table.
  CityPos cities[kCityMax];
  int n = 0;
  for (int c = 0; c < kCityMax; ++c) {
    const CityEntry& city = w.cities.entries[c];
    if (city.code == 0) break;
    if (!OnMapXY(city.x, city.y)) continue;
    cities[n++] = {city.x, city.y, static_cast<uint8_t>(CityOwnerOfCode(city.code))};
  }
  for (int a = 1; a <= kArmyCount; ++a) {
    AiTargetLists& lists = e.ai.armies[a - 1];
    const AiHex hq = lists.list[kAiListHeadquarters][0];
    // A city counts as enemy when its owner is neither the army nor a friend of it. The frontier
    // loop uses the same test, so both lists agree on who the enemy is.
    auto enemy = [&](const CityPos& c) { return c.owner != a && !IsFriendArmy(w, a, c.owner); };
    for (int i = 0; i < n; ++i) {
      const CityPos& c = cities[i];
      if (!enemy(c)) continue;
      // Enemy cities closer to the headquarters than kAiFarFromHq are left out of this list. An
      // army without a headquarters entry skips the test and keeps them as candidates.
      if (!hq.Empty() && HexDistance(hq.x, hq.y, c.x, c.y) < kAiFarFromHq) continue;
      for (int j = 0; j < n; ++j) {
        // One own city within kAiNearOwnCity is enough, hence the break. The limit is inclusive
        // here, unlike the spacing and threat radius tests.
        if (cities[j].owner == a && HexDistance(cities[j].x, cities[j].y, c.x, c.y) <= kAiNearOwnCity) {
          AddSpaced(lists.list[kAiListEnemyCities], c.x, c.y);
          break;
        }
      }
    }
    // The mirror image of the loop above: it collects own cities that have an enemy city close by.
    // The distance to the headquarters plays no part here.
    for (int i = 0; i < n; ++i) {
      const CityPos& c = cities[i];
      if (c.owner != a) continue;
      for (int j = 0; j < n; ++j) {
        if (enemy(cities[j]) && HexDistance(cities[j].x, cities[j].y, c.x, c.y) <= kAiNearOwnCity) {
          AddSpaced(lists.list[kAiListFrontier], c.x, c.y);
          break;
        }
      }
    }
  }
  for (int a = 1; a <= kArmyCount; ++a) AiPickWeakEnemyHq(w, e, a);
}

// ---------------------------------------------------------------------------
// Pickers.

int AiPickThreat(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  AiTargetLists* lists = ListsOf(e, u.army);
  if (!lists) return -1;
  const auto& list = lists->list[kAiListThreats];
  // In 5 of 100 calls a random threat is tried instead of the nearest. A result of 1 means that
  // the drawn entry was empty, and the ordinary search follows.
  if (RandomBelow(100) < 5) {
    const int r = RandomEntry(w, e, u, list);
    if (r != 1) return r;
  }
  int ux = 0, uy = 0;
  if (!HasCandidate(u, list) || !UnitMapPosition(w, e.actingUnit, ux, uy)) return -1;
  FillGridFull(w, e);
  int best = -1, bestD = 0;
  for (int i = 0; i < kAiListEntries; ++i) {
    const AiHex& h = list[i];
    // The grid just decides whether a threat can be reached at all. The choice among those left
    // goes by hex distance, not by travel cost as in the city pickers.
    if (h.Empty() || IsOwnHex(u, h.x, h.y) || !Reached(w, h.x, h.y)) continue;
    const int d = HexDistance(ux, uy, h.x, h.y);
    if (best < 0 || d < bestD) {
      best = i;
      bestD = d;
    }
  }
  return best < 0 ? -1 : SetTargetHex(u, list[best].x, list[best].y);
}

int AiPickEnemyCityNearOwn(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  AiTargetLists* lists = ListsOf(e, u.army);
  if (!lists) return -1;
  const auto& list = lists->list[kAiListEnemyCities];
  // The random branch is taken in 30 of 100 calls and ignores kAiCostCeiling, so it can send a
  // unit farther than the ordinary search below would.
  if (RandomBelow(100) < 30) {
    const int r = RandomEntry(w, e, u, list);
    if (r != 1) return r;
  }
  return CheapestEntry(w, e, u, list, kAiCostCeiling);
}

int AiPickFrontierCity(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  AiTargetLists* lists = ListsOf(e, u.army);
  if (!lists) return -1;
  const auto& list = lists->list[kAiListFrontier];
  if (RandomBelow(100) < 30) {
    const int r = RandomEntry(w, e, u, list);
    if (r != 1) return r;
  }
  // With the unreached marker as the ceiling, a frontier city of whatever reachable cost below
  // that marker qualifies, in contrast to AiPickEnemyCityNearOwn.
  return CheapestEntry(w, e, u, list, kCostUnreached);
}

int AiPickFrontierCityRandom(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  AiTargetLists* lists = ListsOf(e, u.army);
  if (!lists) return -1;
  // 70 of 100 calls give up here, so a unit that depends on this picker often stays without a
  // target for a step.
  if (RandomBelow(100) < 70) return -1;
  const AiHex& h = lists->list[kAiListFrontier][RandomBelow(kAiListEntries)];
  if (h.Empty() || !OnMapXY(h.x, h.y) || IsOwnHex(u, h.x, h.y)) return -1;
  FillGridFull(w, e);
  if (Reached(w, h.x, h.y)) return SetTargetHex(u, h.x, h.y);
  // The city itself cannot be reached, so a hex near it that the grid does cover is taken instead.
  // The result is a packed position and is negative when there is none, so the sign must be tested
  // before the cast to 16 bits.
  const int near = FindNearestLowCostHex(w.routes, h.x, h.y);
  if (near < 0) return -1;
  const uint16_t p = static_cast<uint16_t>(near);
  if (PackedOffMap(p) || IsOwnHex(u, PackedX(p), PackedY(p))) return -1;
  return SetTargetHex(u, PackedX(p), PackedY(p));
}

int AiPickNearestEnemyCity(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  // Goes through the whole city table rather than an hourly list, which makes it the fallback when
  // the lists give nothing. Nearest here means lowest travel cost.
  const int c = CheapestCity(w, e, u, [&](int code) { return IsEnemyCityOf(w, u.army, code); });
  return c < 0 ? -1 : SetTargetHex(u, w.cities.entries[c].x, w.cities.entries[c].y);
}

int AiPickEnemyPortCity(WorldState& w, EngineState& e, int kind) {
  UnitRecord& u = ActingUnit(w, e);
  const uint8_t bits = BaseBitsOfKind(kind);
  const int c = CheapestCity(w, e, u, [&](int code) {
    return IsEnemyCityOf(w, u.army, code) && (w.landTypes.rows[code & kTerrainCodeMask].baseBits & bits);
  });
  if (c < 0) return -1;
  // Set after the search has succeeded, so a failed search leaves the unit's earlier order alone.
  u.orderKind = kOrderUnloadAtTarget;
  return SetTargetHex(u, w.cities.entries[c].x, w.cities.entries[c].y);
}

int AiPickOwnBase(WorldState& w, EngineState& e, int kind) {
  UnitRecord& u = ActingUnit(w, e);
  if (u.army < 1 || u.army > kArmyCount) return -1;
  const uint8_t bits = BaseBitsOfKind(kind);
  // Cities owned by the army itself whose land type has a base of the wanted kind. The land type
  // comes from the low part of the city code, the owner from the whole code.
  const int c = CheapestCity(w, e, u, [&](int code) {
    return CityOwnerOfCode(code) == u.army && (w.landTypes.rows[code & kTerrainCodeMask].baseBits & bits);
  });
  if (c < 0) return -1;
  const CityEntry& city = w.cities.entries[c];
  int nx = 0, ny = 0;
  // The unit waits on a random neighbour, which leaves the base hex itself free for the carrier
  // that AiModeCarrier sends there. If that one neighbour is off the map, unreached or occupied
  // the call fails; other sides are not tried.
  HexNeighbour(city.x, city.y, RandomBelow(6), nx, ny);
  if (!OnMapXY(nx, ny) || !Reached(w, nx, ny) || UnitOnCell(w, nx, ny) != 0) return -1;
  SetTargetHex(u, nx, ny);
  u.orderKind = kOrderBoardAtTarget;
  // Recording the city tells the army's empty carriers of this kind where to go. It is written
  // last, so a failed pick does not redirect them.
  AiHex& base = kind == 1 ? e.ai.airBase[u.army - 1] : e.ai.seaBase[u.army - 1];
  base.x = city.x;
  base.y = city.y;
  return 0;
}

int AiFindIdleCarrier(WorldState& w, EngineState& e, int army) {
  if (army < 1 || army > kArmyCount) return -1;
  // Slot 0 must already hold the acting unit's weapon record; AiModeSeekCarrier loads it before
  // calling.
  const uint8_t classes = w.slots.slot[0].boardClasses;
  const int first = ArmyFirstUnit(army);
  for (int i = first; i < first + kDeployedPerArmy; ++i) {
    if (i == e.actingUnit) continue;
    const UnitRecord& k = w.unit(i);
    if (k.members == 0 || !k.OnMap() || k.typeIndex >= kUnitTypeCount) continue;
    if (!(w.unitTypes.rows[k.typeIndex].aiBits & kAiBitsCarrier) || !(k.carryClasses & classes)) continue;
    // Idle means automatic, with no action under way and no target. The carrier is not reserved,
    // and the result gives its kind (1 air, 2 otherwise), not its index.
    if (!(k.unitFlags & kUnitAutomatic) || k.action != kActionNone || k.target != kRefNothing) continue;
    return IsAirUnit(k) ? 1 : 2;
  }
  return -1;
}

int AiHasBoardingUnit(const WorldState& w, int army) {
  if (army < 1 || army > kArmyCount) return -1;
  const int first = ArmyFirstUnit(army);
  for (int i = first; i < first + kDeployedPerArmy; ++i) {
    const UnitRecord& u = w.unit(i);
    // Success is 0 here, as with the pickers, so callers must compare with 0 rather than treat the
    // result as a truth value.
    if (u.members != 0 && u.OnMap() && u.action == kActionBoard) return 0;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Modes.

void AiSetMode(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  if (u.army < 1 || u.army > kArmyCount) return;
  if (!(u.unitFlags & kUnitAutomatic)) {
    u.aiModeSet = 0;
    return;
  }
  // A mode holds until something clears aiModeSet, which lets a mode function switch the unit to
  // another mode that survives into the next step.
  if (u.aiModeSet != 0) return;
  u.aiModeSet = 1;
  if (u.typeIndex >= kUnitTypeCount) {
    u.aiMode = kAiModeIdle;
    return;
  }
  const UnitTypeRecord& t = w.unitTypes.rows[u.typeIndex];
  const uint8_t b = t.aiBits;
  // The order of these tests is the priority. A type that captures gets the assault mode even if
  // it also has an alternate weapon, and a unit with an alternate weapon gets the transform mode
  // whatever its aiBits say. Branches that do not set combatMode, captureMode or supplyMode leave
  // the old values standing.
  if (t.abilityFlags & kTypeCaptures) {
    u.aiMode = kAiModeAssault;
    u.captureMode = 2;
    u.supplyMode = 3;
  } else if (u.altWeaponId != 0) {
    u.aiMode = kAiModeTransform;
  } else if (b & kAiBitsStrike) {
    u.aiMode = kAiModeStrike;
    u.combatMode = (b & kAiBitsStrikeSteady) ? 1 : 2;
    u.supplyMode = 3;
  } else if (b & kAiBitsFrontier) {
    u.aiMode = kAiModeFrontier;
    u.combatMode = 1;
    u.supplyMode = 3;
  } else if (b & kAiBitsCarrier) {
    u.aiMode = kAiModeCarrier;
    u.combatMode = 0;
    u.captureMode = 0;
    u.supplyMode = 3;
  } else if (b & kAiBitsDefend) {
    u.aiMode = kAiModeDefend;
  } else {
    u.aiMode = kAiModeIdle;
  }
}

void AiModeIdle(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  // An idle unit that has been given something to do gets its mode chosen again. This is also the
  // way back for a unit that AiModeSeekCarrier set idle after giving it a target: the next run
  // clears aiModeSet and the one after that picks the normal mode.
  if (u.action != kActionNone || u.target != kRefNothing || u.destUnit != kRefNothing) u.aiModeSet = 0;
}

void AiModeAssault(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  if (!ReadyForNewTarget(w, e, u)) return;
  // The new mode takes effect on the unit's next step, because aiModeSet stays 1 and AiSetMode
  // leaves it alone.
  if (ThreatCityOrNearest(w, e) != 0) u.aiMode = kAiModeSeekCarrier;
}

void AiModeStrike(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  if (!ReadyForNewTarget(w, e, u)) return;
  // Units with either of these move bits do not look for a carrier when the pick fails; they stay
  // in this mode and try again later.
  if (u.moveBits & 0x30) {
    AiPickFrontierCityRandom(w, e);
    return;
  }
  if (ThreatCityOrNearest(w, e) != 0) u.aiMode = kAiModeSeekCarrierStrike;
}

void AiModeTransform(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  if (!ReadyForNewTarget(w, e, u)) return;
  // The order is set before the pickers run, so a target found in the current form already carries
  // the change on arrival. An order that is already there is kept.
  if (u.orderKind == 0 && u.altWeaponId != 0) u.orderKind = kOrderTransformOnArrival;
  if (TransformPickers(w, e) == 0 || u.altWeaponId == 0) return;
  // Second attempt: the same pickers run on the alternate form's grid. Success means that the unit
  // could get somewhere if it changed first, so it changes now instead of on arrival.
  const bool filled = FillWithAlternate(w, e, u);
  // Copied before LoadActingUnitWeapon below. If the fill failed the value is not used, because
  // found is then false.
  const int minutes = w.slots.slot[kAltSlot].minutesPerHex;
  const bool found = filled && TransformPickers(w, e) == 0;
  // Back to the current form's costs; the grid is no fill of this form.
  w.routes.CostGridState = 0;
  // FillWithAlternate left the alternate's step costs in the shared cost table, and later route
  // work for this unit needs its own, so the reload comes before both ways out.
  LoadActingUnitWeapon(w, e);
  if (!found) {
    // No target exists for either form, so the order set above is withdrawn.
    if (u.orderKind == kOrderTransformOnArrival) u.orderKind = 0;
    return;
  }
  u.action = kActionTransform;
  u.actionWait = static_cast<uint8_t>(minutes != 0 ? minutes : kAltActionMinutes);
}

void AiModeCarrier(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  if (u.action != kActionNone || u.destUnit != kRefNothing) {
    u.aiModeSet = 0;
    return;
  }
  if (u.target != kRefNothing) return;
  if (AiHasBoardingUnit(w, u.army) != 0) {
    u.aiModeSet = 0;
    return;
  }
  const int kind = IsAirUnit(u) ? 1 : 2;
  // A loaded carrier heads for an enemy city with a base of its own kind; an empty one goes to the
  // gathering base that a waiting unit recorded through AiPickOwnBase.
  if (u.cargo[0] != 0) {
    AiPickEnemyPortCity(w, e, kind);
    return;
  }
  const AiHex base = kind == 1 ? e.ai.airBase[u.army - 1] : e.ai.seaBase[u.army - 1];
  if (!base.Empty() && OnMapXY(base.x, base.y) && !IsOwnHex(u, base.x, base.y)) SetTargetHex(u, base.x, base.y);
}

void AiModeSeekCarrier(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  if (u.action != kActionNone || u.destUnit != kRefNothing || u.target != kRefNothing) return;
  if (LoadActingUnitWeapon(w, e) != 0) return;
  int kind = -1;
  // The class test comes first, so the carrier search is skipped for a unit that cannot board.
  // With no carrier to hope for the unit goes idle.
  if (w.slots.slot[0].boardClasses == 0 || (kind = AiFindIdleCarrier(w, e, u.army)) < 0) {
    u.aiMode = kAiModeIdle;
    return;
  }
  if (AiPickOwnBase(w, e, kind) == 0) {
    u.aiMode = kAiModeIdle;
  } else {
    // A carrier exists but no waiting hex was found, so the unit returns to its normal mode and
    // may come back here after another failed pick.
    u.aiModeSet = 0;
  }
}

void AiModeFrontier(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  if (!ReadyForNewTarget(w, e, u)) return;
  if (u.moveBits & 0x30) {
    AiPickFrontierCityRandom(w, e);
  } else {
    AiPickFrontierCity(w, e);
  }
}

void AiModeDefend(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  if (!ReadyForNewTarget(w, e, u)) return;
  AiPickFrontierCity(w, e);
}

void AiRunMode(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  if (u.army < 1 || u.army > kArmyCount || !(u.unitFlags & kUnitAutomatic)) return;
  // Both carrier-seeking modes share one function. Values without a case fall to idle, which at
  // most clears aiModeSet.
  switch (u.aiMode) {
    case kAiModeAssault: AiModeAssault(w, e); break;
    case kAiModeStrike: AiModeStrike(w, e); break;
    case kAiModeTransform: AiModeTransform(w, e); break;
    case kAiModeCarrier: AiModeCarrier(w, e); break;
    case kAiModeSeekCarrier:
    case kAiModeSeekCarrierStrike: AiModeSeekCarrier(w, e); break;
    case kAiModeFrontier: AiModeFrontier(w, e); break;
    case kAiModeDefend: AiModeDefend(w, e); break;
    default: AiModeIdle(w, e); break;
  }
}

void AiUnitStep(WorldState& w, EngineState& e) {
  if (!e.ai.planReady) return;
  // The mode must be chosen before it runs, because a mode function may have cleared aiModeSet on
  // the step before.
  AiSetMode(w, e);
  AiRunMode(w, e);
}

void AiCheckArrival(WorldState& w, EngineState& e) {
  UnitRecord& u = ActingUnit(w, e);
  if (u.army < 1 || u.army > kArmyCount) return;
  if (!(u.unitFlags & kUnitAutomatic)) {
    u.aiModeSet = 0;
    return;
  }
  if (u.aiModeSet != 1 || u.destUnit != kRefNothing) return;
  // Within 2 hexes the target is moved to where the unit stands, so it stops there to transform.
  // The order is left in place. A negative distance means that none could be measured and is
  // ignored.
  if (u.orderKind == kOrderTransformOnArrival) {
    const int d = DistanceToTarget(w, u);
    if (d >= 0 && d <= 2) {
      u.target = kRefHex;
      u.targetX = u.x;
      u.targetY = u.y;
      PlanAgain(u);
    }
  }
  // A plain target counts as reached within 2 hexes and is cleared, which lets ReadyForNewTarget
  // pass on a later step. Carriers are exempt and keep their target.
  if (u.orderKind == 0 && u.aiMode != kAiModeCarrier) {
    const int d = DistanceToTarget(w, u);
    if (d >= 0 && d <= 2) u.target = u.targetX = u.targetY = kRefNothing;
  }
}

// ---------------------------------------------------------------------------
// The engine's decisions.

void AiDecisions::PlanHour(WorldState& w, EngineState& e) { ::dz::AiBuildTargetLists(w, e); }
// The ::dz:: prefix is needed: inside the member function the bare name finds the member itself,
// and the call would recurse without end.
void AiDecisions::AiUnitStep(WorldState& w, EngineState& e) { ::dz::AiUnitStep(w, e); }
void AiDecisions::ChooseOrderBySettings(WorldState& w, EngineState& e) { ::dz::ChooseOrderBySettings(w, e); }
void AiDecisions::AiCheckArrival(WorldState& w, EngineState& e) { ::dz::AiCheckArrival(w, e); }
void AiDecisions::PickGoalNearTarget(WorldState& w, EngineState& e) { ::dz::PickGoalNearTarget(w, e); }
void AiDecisions::PickSecondTarget(WorldState& w, EngineState& e) { ::dz::PickSecondTarget(w, e); }
int AiDecisions::ChooseSupplyDestination(WorldState& w, EngineState& e, int needs, int limit) {
  // The free function takes the range before the needs, the reverse of this interface. Both are
  // int, so a mix-up would compile. The final 1 rejects a city cell held by any unit.
  return ::dz::ChooseSupplyDestination(w, e, limit, needs, 1);
}

}  // namespace dz
