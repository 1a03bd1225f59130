// The computer player's own state: the hourly target lists of each army,
// the air and sea base each army last chose for its carriers, and whether
// the first hourly planning has run. It lives in EngineState::ai and is
// cleared with the rest of the engine's state for a new game.
#pragma once

#include <cstdint>

namespace dz {

constexpr int kAiListEntries = 20;
constexpr uint8_t kAiEmpty = 255;  // x of an empty entry, of a base not chosen

struct AiHex {
  uint8_t x = kAiEmpty;
  uint8_t y = kAiEmpty;
  bool Empty() const { return x == kAiEmpty; }
};

// The four lists of one army.
enum AiListKind : int {
  kAiListHeadquarters = 0,
  kAiListEnemyCities = 1,
  kAiListFrontier = 2,
  kAiListThreats = 3,
  kAiListKinds = 4,
};

struct AiTargetLists {
  AiHex list[kAiListKinds][kAiListEntries];
};

struct AiState {
  // Army n at index n - 1 (AiTargetTable).
  AiTargetLists armies[4];
  // The base cities the carriers of each army return to.
  AiHex airBase[4];
  AiHex seaBase[4];
  // Set by the first hourly planning; until then no automatic unit runs its
  // mode (AiPlanReady).
  bool planReady = false;
};

}  // namespace dz
