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

namespace dz {

enum class HeadlessCheck : uint8_t {
  None,    // no checks
  Served,  // the served unit's record after it was served
  All,     // every record after every served unit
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

// Load, seed and run.
HeadlessResult RunHeadless(const HeadlessOptions& o);

// The world's tables in a fixed order: units, map layers, cities, army
// records, the clock and the action queue with its flags.
std::vector<uint8_t> SnapshotWorldTables();
// 64-bit FNV-1a.
uint64_t HashBytes(const std::vector<uint8_t>& bytes);

}  // namespace dz
