// Headless runs of the world: a shipped map or a saved game loaded into the
// current game's tables, the generator seeded, a number of game minutes run
// as fast as the machine allows with no display and no host, every record
// checked with the validators after every served unit, and the final
// tables (or their hash) as the result. Scripted move orders, drawn from
// the seeded generator, keep units travelling. The same seed and input give
// byte-identical tables. With allAutomatic every army is the computer's
// (computer against computer): every unit automatic, no scripted orders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corps/corps_slots.h"
#include "world/world_state.h"

namespace dz {

enum class HeadlessCheck : uint8_t {
  None,    // no checks
  Served,  // the served unit's record after it was served
  All,     // every record after every served unit
};

// A corps played as the player's army (RunHeadlessCorps): the slot file
// USR_UNTn.RQA of a user folder, the army it claims on the map, and what
// happens to it before the game.
struct HeadlessCorps {
  std::string userDirectory;  // holds the slot file and the working file
  int slot = 0;               // 1 to 4; 0: no corps (RunHeadless)
  int army = 1;               // the country claimed, 1 to 4
  // A fresh corps of catalogue weapon type newCorpsType (0 to 12) is
  // written into the slot first, with the creation's defaults.
  bool newCorps = false;
  int newCorpsType = 0;
  // Spend the funds by the buy rule (BuyForSortie) before the sortie; funds
  // below reserve are kept.
  bool buy = false;
  int32_t reserve = 0;
};

struct HeadlessOptions {
  std::string dataDirectory;  // the game folder
  int mapNumber = 1;          // MAPnn.RQA when gameFile is empty
  std::string gameFile;       // a map or saved game file (path)
  uint32_t seed = 1;
  int minutes = 60;
  // Every orderEvery minutes each live unit with no goal gets a move order
  // to a random hex with chance 1 in orderChance (0: no orders).
  int orderEvery = 10;
  int orderChance = 4;
  HeadlessCheck check = HeadlessCheck::All;
  // Every army commanded by the computer and every unit automatic; the
  // scripted orders are off.
  bool allAutomatic = false;
  // Before the run, carriers take their carry classes and capacity from
  // their weapons (as deployment gives them to corps units) and the units of
  // their army around them board as far as the boarding rules let them.
  bool aboard = false;
  // When set, the game as it stands at the end of the run is written to
  // this path as a saved game (which --game can load to go on with it).
  std::string saveFile;
  HeadlessCorps corps;
};

// The corps' side of a run.
struct HeadlessCorpsReport {
  int32_t fundsBefore = 0;  // at the start, before buying
  int32_t fundsSortie = 0;  // what it sortied with (after buying)
  int32_t fundsAfter = 0;   // after the result was booked
  int bought = 0;           // units bought
  int placed = 0;           // units deployed
  int survived = 0, destroyed = 0;
  bool won = false;
  bool booked = false;      // the result went into the corps files
};

struct HeadlessResult {
  int status = 0;  // 0 done, 1 the input could not be loaded, 2 a record failed
  std::string message;
  int minutes = 0;        // game minutes run
  long long served = 0;   // units served
  long long moves = 0;    // served units that changed their hex
  int endCode = -1;       // the game's end code, -1 when it went on
  std::vector<uint8_t> tables;  // SnapshotWorldTables at the end
  uint64_t hash = 0;            // HashBytes of tables
  HeadlessCorpsReport corps;
};

// Loads the input into the current game's tables as a standard game for
// army 1 (every army with units active, the others computer-commanded).
// 0, or -1 with a message.
int LoadHeadlessGame(const HeadlessOptions& o, std::string& message);

// Hands every army to the computer player: commander 0, every live unit
// automatic with its behaviour mode to choose.
void MakeEveryArmyAutomatic();
// What HeadlessOptions::aboard asks for, on the loaded game.
void PutUnitsAboard();

// Runs o.minutes game minutes on the loaded game (or until it ends).
HeadlessResult RunHeadlessMinutes(const HeadlessOptions& o);

// Load, seed and run; with a corps slot, RunHeadlessCorps.
HeadlessResult RunHeadless(const HeadlessOptions& o);

// A corps as the player's army, through the game's own steps: the slot
// file copied to the working file (a fresh corps written first when asked),
// purchases by the buy rule, the country claimed and the sortie entered,
// automatic deployment, the start check, every corps unit automatic so
// that the computer player commands it, the game run until it ends or the
// minutes are up, and the result booked into the working and slot files by
// the result rules (a game still going at the end is withdrawn: a defeat).
// Status 3: the corps could not sortie (message says why; the corps file
// keeps what was bought).
HeadlessResult RunHeadlessCorps(const HeadlessOptions& o);

// The buy rule: first every unit of the corps is repaired and replenished
// as far as the funds go (record order); a corps without a headquarters
// buys the first one of its purchase list; then the purchase list is
// walked in order again and again, buying one unit of each weapon that is
// not a facility, a launched weapon or a transport (unit type class 'D' or
// 'm', or the computer player's carrier bit) while the funds above reserve
// cover it, until a walk buys nothing or the corps has 40 units (what an
// army can deploy). The records are sorted as the purchase screen leaves them.
// Returns the units bought.
int BuyForSortie(UserCorpsFile& f, WorldState& w, int32_t reserve);

// The world's tables in a fixed order: units, map layers, cities, army
// records, the clock and the action queue with its flags.
std::vector<uint8_t> SnapshotWorldTables();
// 64-bit FNV-1a.
uint64_t HashBytes(const std::vector<uint8_t>& bytes);

}  // namespace dz
