// The tests' main: every test runs on a fresh game object, made before the
// test's fixture and destroyed after it, so no state carries over.
#include <gtest/gtest.h>

#include <memory>

#include "game/game.h"

namespace {

class FreshGamePerTest final : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override { game_ = std::make_unique<dz::Game>(); }
  void OnTestEnd(const testing::TestInfo&) override { game_.reset(); }

 private:
  std::unique_ptr<dz::Game> game_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshGamePerTest);
  return RUN_ALL_TESTS();
}
