// The shared world hash two machines trace once a game hour: it sees every
// byte the frames carry and none of each machine's own.
#include "link/play/world_hash.h"

#include <gtest/gtest.h>

#include <memory>

namespace dz::link::test {
namespace {

// Two fresh instances must hash alike, so that a single change to one of them is the only possible
// cause of a difference. Unit 7 is the one given members; unit 9 is left as constructed and serves
// the cases as the removed unit.
struct Worlds {
  std::unique_ptr<WorldState> w = std::make_unique<WorldState>();
  std::unique_ptr<EngineState> e = std::make_unique<EngineState>();
  Worlds() {
    UnitRecord& u = w->unit(7);
    u.army = 2;
    u.members = 4;
    u.x = 10;
    u.y = 11;
  }
  uint64_t Hash() const { return SharedWorldHash(*w, *e); }
};

TEST(SharedWorldHash, SeesWhatTheFramesCarryAndNothingElse) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(Worlds&);
    bool differs;
  };
  // The byte numbers are offsets into UnitRecord, so a change to its layout has to be carried over
  // here. Bytes 39, 43, 62 and 68 border the two skipped ranges, 40 to 42 and 63 to 67. An XOR
  // with a nonzero mask changes the byte whatever it held.
  const Case cases[] = {
      {"a unit's sent byte (its hex)", [](Worlds& t) { ++t.w->unit(7).x; }, true},
      {"a unit's last byte", [](Worlds& t) { reinterpret_cast<uint8_t*>(&t.w->unit(7))[sizeof(UnitRecord) - 1] ^= 1; }, true},
      {"unit byte 28", [](Worlds& t) { reinterpret_cast<uint8_t*>(&t.w->unit(7))[28] ^= 0xFF; }, false},
      {"unit bytes 40 to 42", [](Worlds& t) { for (int k = 40; k <= 42; ++k) reinterpret_cast<uint8_t*>(&t.w->unit(7))[k] ^= 0xFF; }, false},
      {"unit bytes 63 to 67", [](Worlds& t) { for (int k = 63; k <= 67; ++k) reinterpret_cast<uint8_t*>(&t.w->unit(7))[k] ^= 0xFF; }, false},
      {"unit bytes 39, 43, 62 and 68", [](Worlds& t) { for (int k : {39, 43, 62, 68}) reinterpret_cast<uint8_t*>(&t.w->unit(7))[k] ^= 1; }, true},
      {"what a removed unit left behind", [](Worlds& t) { t.w->unit(9).x = 33; }, false},
      {"a removed unit's army", [](Worlds& t) { t.w->unit(9).army = 3; }, true},
      {"terrain", [](Worlds& t) { t.w->map.terrain[100] ^= 1; }, true},
      {"a cell's army bits", [](Worlds& t) { t.w->map.flags[100] ^= 0x02; }, true},
      {"a cell's own view bits", [](Worlds& t) { t.w->map.flags[100] ^= 0xF0; }, false},
      {"a city", [](Worlds& t) { t.w->cities.entries[0].stock ^= 1; }, true},
      {"night", [](Worlds& t) { t.w->game.night = true; }, true},
      {"the cell-refresh bits of the game flags", [](Worlds& t) { t.w->game.gameFlags ^= 0x14; }, false},
  };
  for (const Case& c : cases) {
    // A new pair for each case keeps one case's change out of the next.
    Worlds a, b;
    c.change(b);
    EXPECT_EQ(a.Hash() != b.Hash(), c.differs) << c.what;
  }
}

TEST(SharedWorldHash, SeesTheClock) {
  Worlds a, b;
  GameClock ka{}, kb{};
  a.e->clock = &ka;
  b.e->clock = &kb;
  // The two worlds point at different clock objects, so equal hashes here show that the clock's
  // contents count and not its address. The minute set next is then the only difference.
  EXPECT_EQ(a.Hash(), b.Hash());
  kb.minute = 1;
  EXPECT_NE(a.Hash(), b.Hash());
}

}  // namespace
}  // namespace dz::link::test
