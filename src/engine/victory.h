// Victory and defeat. An army is beaten when no headquarters unit (unit
// type 55 with members) of it is left. The evaluation after every served
// unit keeps each army's count of live deployed units, destroys every
// active army that lost its headquarters (its units removed, its cities
// made neutral) and tells whether the local player has lost or won.
#pragma once

namespace dz {

struct WorldState;
struct EngineState;

// Per-army counts of one evaluation (index 0 unused).
struct ArmyCounts {
  int live[5] = {};          // units with members in slots 0 to 39 of the army
  int headquarters[5] = {};  // units of type 55 with members
};
ArmyCounts CountArmies(const WorldState& w);

// The master's evaluation of a two-player game: the kind of end notice
// (0 none, 1 the game is over). Two human armies alone: over when either
// has no headquarters. Two human armies with one or two computer armies:
// over when neither active human army has an active army left that is not
// its ally.
int LinkEndKind(const EngineState& e, const ArmyCounts& n);

// 0 the game goes on, 1 the local player has lost, 2 won (VictoryResult).
// The master of a connected two-player game turns the outcome into notices
// for the armies instead and gets 0.
int EvaluateVictory(WorldState& w, EngineState& e);

// A beaten army: status 2, its units removed from the map with no members
// and no army, its cities neutral.
void DestroyArmy(WorldState& w, EngineState& e, int army);

// An army that leaves a two-player game: status 2, live count 0; its units
// leave the map and belong to no army (a computer army's also lose their
// members); its cities turn neutral; the map is revealed again to the
// inactive armies.
void WithdrawArmy(WorldState& w, EngineState& e, int army);

// Every city of army in the city table made neutral (terrain 24 + type, the
// road and composition bits kept, the cell marked for redrawing). Returns
// the code of the last city changed, or 0.
int NeutraliseCities(WorldState& w, EngineState& e, int army);

// The end of a standard game after an outcome of 1 or 2: the end texts,
// then the game ends with code 4 (lost) or 5 (won).
void EndStandardGame(WorldState& w, EngineState& e, int outcome);

// The partner machine's notice ended the game: kind 1 the game is over,
// other kinds the time limit.
void HandlePeerGameEnd(WorldState& w, EngineState& e, int kind);

}  // namespace dz
