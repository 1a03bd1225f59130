// The state of the running game. Each layer keeps its mutable state in one
// struct of its own (PlatformParts, ShellParts, ...); the game object of the
// top layer owns all of them and makes itself current for its lifetime, so
// a program run and every test start from fresh state by constructing one.
// The layers reach their part through the accessors below. The current game
// is per thread: a game is current on the thread that made it, and another
// thread sees its own game or none.
#pragma once

namespace dz {

struct PlatformParts;
struct RecordsParts;
struct ShellParts;
struct ScreenParts;
struct WorldParts;
struct ScreensParts;
struct GameParts;

struct StateParts {
  PlatformParts* platform = nullptr;
  RecordsParts* records = nullptr;
  ShellParts* shell = nullptr;
  ScreenParts* screen = nullptr;
  WorldParts* world = nullptr;
  ScreensParts* screens = nullptr;
  GameParts* game = nullptr;
};

// The current game's parts (this thread's). Ends the program with a message when no game
// object exists (a programming error).
const StateParts& CurrentParts();
// Whether a game object exists on this thread.
bool GameStateExists();
// Makes parts current on this thread (nullptr: none); returns the previous
// ones. Only the game object calls this.
const StateParts* SetCurrentParts(const StateParts* parts);

PlatformParts& PlatformPart();
RecordsParts& RecordsPart();
ShellParts& ShellPart();
ScreenParts& ScreenPart();
WorldParts& WorldPart();
ScreensParts& ScreensPart();
GameParts& GamePart();

}  // namespace dz
