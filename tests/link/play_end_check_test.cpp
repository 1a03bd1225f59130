// The end of a two-player game as the world-running machine decides it:
// two human armies alone, or with computer armies, where allies left in
// the field do not keep the game going.
#include <gtest/gtest.h>

#include <memory>

#include "engine/engine_state.h"
#include "engine/victory.h"
#include "records/army_record.h"

namespace dz {
namespace {

// Runs the end decision over a table of four-army positions, each in a fresh engine state. A row
// is split in two: status, commander and ally go into the army records, headquarters into the
// separate counts, and LinkEndKind judges both together. An active army without headquarters can
// therefore already count as beaten.
struct Army {
  uint8_t status;  // 0 not deployed, 1 active, 2 destroyed
  // 1 or 2 for the human players, 0 for a computer army or an empty place.
  uint8_t commander;
  // The number of the allied army, 0 for none. An army naming itself has no ally by it.
  uint8_t ally;
  int headquarters;
};

TEST(PlayEndCheck, TheGameEndsWhenNoHumanArmyHasAnEnemyLeft) {
  struct Case {
    const char* what;
    Army armies[4];
    // 0 while the game goes on, 1 once it is over.
    int kind;
  } cases[] = {
      {"two humans, both standing", {{1, 1, 0, 1}, {1, 2, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0},
      {"two humans, the first without headquarters", {{1, 1, 0, 0}, {1, 2, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 1},
      {"two humans, the second without headquarters", {{0, 0, 0, 0}, {1, 1, 0, 1}, {0, 0, 0, 0}, {1, 2, 0, 0}}, 1},
      {"allied humans and an active computer enemy", {{1, 1, 2, 1}, {1, 2, 1, 1}, {1, 0, 0, 1}, {0, 0, 0, 0}}, 0},
      {"allied humans, the computer army beaten", {{1, 1, 2, 1}, {1, 2, 1, 1}, {2, 0, 0, 0}, {0, 0, 0, 0}}, 1},
      {"enemy humans, the computer army beaten", {{1, 1, 0, 1}, {1, 2, 0, 1}, {2, 0, 0, 0}, {0, 0, 0, 0}}, 0},
      {"each human allied with a computer army, the other human beaten",
       {{1, 1, 3, 1}, {2, 2, 4, 0}, {1, 0, 1, 1}, {1, 0, 2, 1}},
       0},
      {"a human and its computer ally left, the other human and its ally beaten",
       {{1, 1, 3, 1}, {2, 2, 4, 0}, {1, 0, 1, 1}, {2, 0, 2, 0}},
       1},
      {"a human allied with the computer army, the other human beaten",
       {{1, 1, 3, 1}, {2, 2, 0, 0}, {1, 0, 1, 1}, {0, 0, 0, 0}},
       1},
      {"allied humans, one computer army of two still active",
       {{1, 1, 2, 1}, {1, 2, 1, 1}, {2, 0, 0, 0}, {1, 0, 0, 1}},
       0},
      {"allied humans, both computer armies beaten", {{2, 0, 0, 0}, {1, 1, 4, 1}, {2, 0, 0, 0}, {1, 2, 2, 1}}, 1},
      {"the ally byte names the army itself, not the enemy", {{1, 1, 1, 1}, {1, 2, 2, 1}, {2, 0, 0, 0}, {0, 0, 0, 0}},
       0},
      {"one human only", {{1, 1, 0, 1}, {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto e = std::make_unique<EngineState>();
    ArmyCounts n;
    for (int a = 1; a <= 4; ++a) {
      // Armies count from 1 and the table from 0: army 3 is armies[2].
      const Army& k = c.armies[a - 1];
      ArmyRecord* r = e->Army(a);
      r->status = k.status;
      r->commander = k.commander;
      r->ally = k.ally;
      n.headquarters[a] = k.headquarters;
    }
    // With armies 1 and 2 allied, an active army 3 gives 0; the same row with army 3 destroyed
    // gives 1.
    EXPECT_EQ(LinkEndKind(*e, n), c.kind);
  }
}

}  // namespace
}  // namespace dz
