// News events as saves bring them: the quick-save loader runs the one check
// of news events and refuses a log with an event that would index past a
// table, leaving the live tables as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "corps/corps_fixture.h"
#include "corps/gamefile.h"
#include "corps/gamefile_load.h"
#include "corps/save.h"

namespace dz {
namespace {

TEST(NewsFromSaves, TheQuickSaveLoaderRefusesBadNewsEvents) {
  struct Case {
    const char* what;
    int byte;  // inside event 3 (kind 4: a unit attacked, second unit set)
    uint8_t value;
    bool loads;
  } cases[] = {
      {"as saved", 0, 4, true},
      {"kind 14", 0, 14, false},
      {"unit 200", 6, 200, false},
      {"unit type 60", 7, 60, false},
      {"second unit 230", 10, 230, false},
      {"second type 99", 11, 99, false},
      {"x 64", 4, 64, false},
      {"y -2", 5, 0xFE, false},
      {"order 17 of an arrival", 9, 17, false},  // with kind 1, below
  };
  for (const Case& c : cases) {
    testing::CorpsWorld w;
    w.FillGame();
    uint8_t* ev = w.live->newsLog + 3 * kNewsEventBytes;
    ev[0] = 4;
    ev[10] = 1;
    std::vector<uint8_t> image;
    BuildQuickSaveImage(w.ctx, image);
    uint8_t* saved = image.data() + kQuickOffNewsLog + 3 * kNewsEventBytes;
    if (std::strcmp(c.what, "order 17 of an arrival") == 0) saved[0] = 1;
    saved[c.byte] = c.value;

    testing::CorpsWorld v;
    v.live->corps = w.live->corps;
    const GameFileStorage before = *v.live;
    EXPECT_EQ(ReadQuickSaveBytes(v.ctx, image.data(), image.size()), c.loads ? 0 : -1) << c.what;
    if (c.loads) {
      EXPECT_EQ(std::memcmp(v.live->newsLog, w.live->newsLog, kNewsLogBytes), 0) << c.what;
    } else {
      EXPECT_EQ(std::memcmp(v.live.get(), &before, sizeof before), 0) << c.what;
    }
  }
}

}  // namespace
}  // namespace dz
