/*
 * Runs the rules engine for a number of game minutes without the play screen and reports the
 * outcome. RunHeadless loads a game into the current game's shared tables, optionally changes its
 * units, seeds the random numbers and lets RunHeadlessMinutes serve units until the minutes are
 * up, the game ends or a record check fails. The final tables are copied to bytes and hashed, so
 * two runs can be compared. Loading must come first, since the other steps work on the tables it
 * fills.
 */
#include "game/headless.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "corps/save.h"
#include "engine/engine_state.h"
#include "engine/game_clock.h"
#include "engine/service.h"
#include "game/game.h"
#include "game/play_scene.h"
#include "game/table_binding.h"
#include "platform/random.h"
#include "shell/shell_state.h"
#include "world/hex.h"
#include "world/unitops.h"
#include "world/validate.h"
#include "world/weapons.h"
#include "world/world_state.h"

namespace dz {

namespace {

// n counts bytes, not elements, so callers pass full sizes.
template <typename T>
void Append(std::vector<uint8_t>& out, const T* p, size_t n) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// Every live unit with no goal may get a move order to a random hex at most
// kOrderReach hexes away (as a player sends units across part of the map):
// the destination hex, the route to plan, and a decision at the next
// minute. Like a player, the runner sends a unit only onto land it can
// enter (a few tries; a unit with none this minute gets no order).
constexpr int kOrderReach = 8;
constexpr int kOrderTries = 6;
// How far from a carrier the units are that PutUnitsAboard puts into it.
constexpr int kAboardReach = 4;

// Whether a unit whose weapon has these step costs can enter terrain code
// t (city codes repeat every 8 above the first city code).
bool Enterable(const WeaponRecord& rec, int t) {
  while (t >= 32 && t - 8 >= kFirstCityCode) t -= 8;
  // Step costs are looked up for codes below 32, so higher city codes are folded down first: 45
  // becomes 37, then 29. A cost of 0 means the unit cannot enter.
  return t < 32 && rec.stepCost[t] != 0;
}

// About one in chance of the idle units gets an order; with 4, one in four. The tests before the
// draw decide how many random numbers are used, so reordering them changes the course of a seeded
// run.
void GiveRandomOrders(WorldState& w, int chance) {
  WeaponRecord rec{};
  for (int i = 0; i < kUnitCount; ++i) {
    UnitRecord& u = w.unit(i);
    if (u.members == 0 || u.army == 0 || !u.OnMap()) continue;
    if (u.destUnit != kRefNothing || u.target != kRefNothing) continue;
    if (RandomBelow(chance) != 0) continue;
    if (PeekWeaponRecord(w, u.weaponId, rec) != 0) continue;
    int x = -1, y = -1;
    for (int t = 0; t < kOrderTries; ++t) {
      // The draw of 0 to 16 less 8 gives an offset of -8 to 8, then the map edge limits it: from
      // column 3 an offset of -8 gives column 0. The unit's own hex can come up too.
      const int cx = std::clamp(u.x + RandomBelow(2 * kOrderReach + 1) - kOrderReach, 0, kMapWidth - 1);
      const int cy = std::clamp(u.y + RandomBelow(2 * kOrderReach + 1) - kOrderReach, 0, kMapHeight - 1);
      if (Enterable(rec, w.map.terrain[CellIndex(cx, cy)] & kTerrainCodeMask)) {
        x = cx;
        y = cy;
        break;
      }
    }
    // x is still -1 when no try found land the unit can enter.
    if (x < 0) continue;
    u.destKind = 0;
    u.destUnit = kRefHex;
    u.destX = static_cast<uint8_t>(x);
    u.destY = static_cast<uint8_t>(y);
    // No step of an earlier route may survive under the new destination.
    for (uint8_t& r : u.RouteSteps) r = 255;
    if (u.decideWait == 0 || u.decideWait > 1) u.decideWait = 1;
  }
}

// The first record that fails, as a message; empty when all pass.
std::string CheckRecords(const WorldState& w, const EngineState& e, HeadlessCheck check, int served,
                         UnitTableChecker& units) {
  RecordFault f = RecordFault::None;
  // Names the served unit unless one of the table checks below puts its own index here.
  int bad = served;
  const char* what = "unit";
  if (check == HeadlessCheck::Served) {
    // A negative number means no unit was served, so there is nothing to check.
    if (served >= 0) f = ValidateUnitInTable(w.units, served, w.weaponCount);
  } else if (check == HeadlessCheck::All) {
    f = units.Check(w.units, w.weaponCount, &bad);
    if (f == RecordFault::None) {
      f = ValidateUnitPlacement(w.units, w.map, &bad);
      // For a stray flag the index is a cell of the map, not a unit.
      if (f == RecordFault::StrayFlag) what = "cell";
    }
    if (f == RecordFault::None) {
      // The checks run in sequence and stop at the first fault, so the message names that one
      // alone.
      uint8_t status[kArmyCount + 1] = {};
      for (int a = 1; a <= kArmyCount; ++a) status[a] = e.Army(a)->status;
      f = ValidateUnitArmies(w.units, status, &bad);
    }
    if (f == RecordFault::None) {
      what = "city";
      f = ValidateCityTable(w.cities, &bad);
      if (f == RecordFault::None) f = ValidateCityCells(w.cities, w.map, &bad);
    }
    if (f == RecordFault::None) {
      for (int a = 1; a <= kArmyCount; ++a)
        if (!IsValidArmyRecord(*e.Army(a))) return "army record " + std::to_string(a) + " fails its check";
      if (!IsValidActionQueue(*reinterpret_cast<const uint8_t(*)[kActionQueuePlaces]>(e.queueUnit)))
        return "the action queue names a unit past the table";
    }
  }
  if (f == RecordFault::None) return {};
  return std::string(what) + " " + std::to_string(bad) + ": " + RecordFaultName(f);
}

}  // namespace

// The order and choice of the tables fix the hash; changing either makes hashes of earlier runs
// useless for comparison.
std::vector<uint8_t> SnapshotWorldTables() {
  const WorldState& w = GameWorld();
  const EngineState& e = GameEngine();
  std::vector<uint8_t> out;
  // Only a size hint: the vector grows if the tables need more.
  out.reserve(sizeof w.units + sizeof w.map + sizeof w.cities + 4 * sizeof(ArmyRecord) + 5 + 400);
  Append(out, &w.units, sizeof w.units);
  Append(out, &w.map, sizeof w.map);
  Append(out, &w.cities, sizeof w.cities);
  Append(out, e.armies, kArmyRecordCount * sizeof(ArmyRecord));
  Append(out, e.clock, sizeof(GameClock));
  Append(out, e.queueUnit, kActionQueuePlaces);
  Append(out, e.queueFlags, kActionQueuePlaces);
  return out;
}

// Each byte is mixed in by xor, then multiplied, so the order of bytes matters. The product wraps
// at 64 bits, as unsigned arithmetic defines. Empty input returns the start value.
uint64_t HashBytes(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

int LoadHeadlessGame(const HeadlessOptions& o, std::string& message) {
  Shell().dataDirectory = o.dataDirectory;
  if (!Shell().dataDirectory.empty() && Shell().dataDirectory.back() != '/') Shell().dataDirectory += '/';
  TableBinding& b = GameTables();
  // A named game file takes precedence over the map number.
  const int r = o.gameFile.empty() ? LoadInterimGame(b, o.mapNumber) : LoadInterimGameFile(b, o.gameFile);
  if (r != 0) {
    // A data file known to have failed is named first, as the more exact cause.
    message = !b.world->failedDataFile.empty() ? "cannot read " + b.world->failedDataFile
              : o.gameFile.empty()             ? "cannot read map " + std::to_string(o.mapNumber)
                                               : "cannot read " + o.gameFile;
    return -1;
  }
  EngineState& e = GameEngine();
  // The engine state is reset only after the load has succeeded, and the army masks are set up
  // after that.
  e.ResetGame();
  InitArmyMasks();
  return 0;
}

void MakeEveryArmyAutomatic() {
  WorldState& w = GameWorld();
  EngineState& e = GameEngine();
  // Commander 0 marks a computer army; the units need their own automatic flag as well, set below.
  for (int a = 1; a <= kArmyCount; ++a) e.Army(a)->commander = 0;
  for (int i = 0; i < kUnitCount; ++i) {
    UnitRecord& u = w.unit(i);
    if (u.members == 0 || u.army == 0) continue;
    u.unitFlags = static_cast<uint8_t>(u.unitFlags | kUnitAutomatic);
    u.aiModeSet = 0;
  }
}

void PutUnitsAboard() {
  WorldState& w = GameWorld();
  EngineState& e = GameEngine();
  WeaponRecord rec{};
  for (int k = 0; k < kUnitCount; ++k) {
    UnitRecord& ku = w.unit(k);
    if (ku.members == 0 || !ku.OnMap() || PeekWeaponRecord(w, ku.weaponId, rec) != 0) continue;
    if (rec.carryClasses == 0 || rec.cargoCapacity == 0) continue;
    ku.carryClasses = rec.carryClasses;
    // Limited to what a byte holds: 40 per member with 8 members is 320 and is stored as 255,
    // where a plain cast would leave 64.
    ku.freeCapacity = static_cast<uint8_t>(std::min(255, rec.cargoCapacity * ku.members));
    for (int p = 0; p < kUnitCount; ++p) {
      const UnitRecord& pu = w.unit(p);
      // Units whose carry classes are already set are passed over, which includes the carriers
      // this loop has handled.
      if (p == k || pu.members == 0 || pu.army != ku.army || !pu.OnMap() || pu.carryClasses != 0) continue;
      if (HexDistance(pu.x, pu.y, ku.x, ku.y) > kAboardReach) continue;
      // BoardCarrier is given only the carrier; the unit that boards is the acting unit, so it
      // must be set and its weapon data loaded first.
      e.actingUnit = static_cast<int16_t>(p);
      if (LoadUnitWeaponData(w, p, 0) != 0) continue;
      BoardCarrier(w, e, UnitRefOf(k));
    }
  }
  // No unit may stay marked as acting when the run begins.
  e.actingUnit = -1;
}

// Expects a loaded game. The random numbers are not seeded here, so the caller does that before.
HeadlessResult RunHeadlessMinutes(const HeadlessOptions& o) {
  HeadlessResult res;
  WorldState& w = GameWorld();
  EngineState& e = GameEngine();
  GameClock& c = *e.clock;
  // Unchanged records that passed are not checked twice.
  auto units = std::make_unique<UnitTableChecker>();
  while (res.minutes < o.minutes && !e.Ended()) {
    // Orders are given only at the start of a queue round. With orderEvery 10 they come at minutes
    // 0, 10, 20 and so on.
    if (!o.allAutomatic && o.orderEvery > 0 && o.orderChance > 0 && res.minutes % o.orderEvery == 0 && c.queuePos == 0)
      GiveRandomOrders(w, o.orderChance);
    const uint8_t minute = c.minute;
    const uint16_t hours = c.elapsedHours;
    // One minute: units served one by one until the queue is found empty.
    for (;;) {
      const int u = ServeNextUnit(w, e);
      if (u >= 0) {
        ++res.served;
        const UnitRecord& r = w.unit(u);
        // Compares the table with the engine's acting copy, so a served unit adds at most one move
        // however far it went.
        if (r.x != e.actingCopy.x || r.y != e.actingCopy.y) ++res.moves;
      }
      if (o.check != HeadlessCheck::None) {
        std::string fault = CheckRecords(w, e, o.check, u, *units);
        if (!fault.empty()) {
          res.status = 2;
          res.message = "minute " + std::to_string(res.minutes) + ": " + fault;
          // The tables are kept as they stood at the fault, so the state can be examined.
          res.tables = SnapshotWorldTables();
          res.hash = HashBytes(res.tables);
          return res;
        }
      }
      // An empty queue alone does not end the minute; the clock moving on or the game ending does.
      if (e.Ended() || c.minute != minute || c.elapsedHours != hours) break;
    }
    // The minute in which the game ends is counted too.
    ++res.minutes;
  }
  res.endCode = e.endCode;
  res.tables = SnapshotWorldTables();
  res.hash = HashBytes(res.tables);
  return res;
}

// Status 0 is a completed run, 1 a failed load or save, 2 a failed record check.
HeadlessResult RunHeadless(const HeadlessOptions& o) {
  HeadlessResult res;
  if (o.corps.slot != 0) {
    res = RunHeadlessCorps(o);
  } else {
    if (LoadHeadlessGame(o, res.message) != 0) {
      res.status = 1;
      return res;
    }
    if (o.allAutomatic) MakeEveryArmyAutomatic();
    if (o.aboard) PutUnitsAboard();
    // Seeding comes last before the run, so random numbers drawn during loading or boarding cannot
    // shift the sequence.
    SeedGameRandom(o.seed);
    res = RunHeadlessMinutes(o);
  }
  // A run that failed writes no save.
  if (res.status == 0 && !o.saveFile.empty()) {
    const std::filesystem::path path(o.saveFile);
    GameFileContext& ctx = GameTables().files;
    StampSaveHeader(ctx);
    // The writer takes directory and name apart: "out/a.sav" gives "out/" and "a.sav", a bare name
    // an empty directory.
    const std::string dir = path.has_parent_path() ? path.parent_path().string() + "/" : std::string();
    if (WriteGameSaveFile(ctx, dir, path.filename().string()) != 0) {
      res.status = 1;
      res.message = "cannot write " + o.saveFile;
    }
  }
  return res;
}

}  // namespace dz
