// The platform layer's part of the game state.
#pragma once

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/game_state.h"
#include "platform/random.h"

namespace dz {

struct PlatformParts {
  Clock* clock = nullptr;        // installed clock (tests), else the real one
  RealClock realClock;
  GameRandom* rng = nullptr;     // installed generator (tests), else seeded
  SeededRandom seededRng;
  FileSystem* files = nullptr;   // installed file layer (tests), else the real one
  FileSystem realFiles;
  WriteFault lastWriteFault = WriteFault::kNone;
};

}  // namespace dz
