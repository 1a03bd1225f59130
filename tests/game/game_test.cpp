// The game object owns every piece of state: a game made after another one
// starts from fresh state, and the game that was current before comes back.
// The current game is per thread, so two games run side by side.
#include "game/game.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/random.h"
#include "records/game_settings.h"
#include "records/shared_block.h"
#include "screen/raster.h"
#include "screen/command_routing.h"
#include "screen/input.h"
#include "screen/zones.h"
#include "shell/pages.h"
#include "shell/shell_state.h"
#include "shell/view.h"
#include "world/mapview.h"

namespace dz {
namespace {

// Changes a value in every part of the state.
void Dirty() {
  Shell().gameSpeed = 3;
  Shell().queuedCommands.push_back(32784);
  Pages().DrawPage().At(10, 10) = 99;
  View().keyCount = 2;
  Input().cachedCursorKind = 7;
  SetClickZone(3, 1, 2, 3, 4);
  MenuRouting().GameCommandIndex = 5;
  TheMapView().zoom = 2;
  SetLinkMode(2);
  GameTables().actionQueue[0] = 1;
  GameWorld().units.units[0].members = 5;
  SeedGameRandom(77);
}

TEST(GameState, EachGameStartsFreshAndTheEarlierOneComesBack) {
  Dirty();
  const int rollOuter = GameRand();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Game game;
    EXPECT_EQ(Shell().gameSpeed, 10);
    EXPECT_TRUE(Shell().queuedCommands.empty());
    EXPECT_EQ(Pages().DrawPage().At(10, 10), 0);
    EXPECT_EQ(View().keyCount, 0);
    EXPECT_EQ(Input().cachedCursorKind, 0);
    EXPECT_EQ(ClickZones().ClickZoneTable[3].x0, -1);
    EXPECT_EQ(MenuRouting().GameCommandIndex, -1);
    EXPECT_EQ(TheMapView().zoom, 0);
    EXPECT_EQ(LinkMode(), 0);
    EXPECT_EQ(GameTables().actionQueue[0], 0);
    EXPECT_EQ(GameWorld().units.units[0].members, 0);
    Dirty();  // the next round's game must not see this either
  }
  // The outer game's state is as it was left.
  EXPECT_EQ(Shell().gameSpeed, 3);
  EXPECT_EQ(MenuRouting().GameCommandIndex, 5);
  EXPECT_EQ(LinkMode(), 2);
  EXPECT_EQ(GameWorld().units.units[0].members, 5);
  SeedGameRandom(77);
  EXPECT_EQ(GameRand(), rollOuter);
}

TEST(GameState, AGameOnAnotherThreadIsCurrentOnlyThere) {
  Dirty();
  const uint8_t* ownArea = BackingStore().area;
  bool hadGame = true, fresh = false;
  const uint8_t* otherArea = nullptr;
  std::thread other([&] {
    hadGame = GameStateExists();
    Game game;
    fresh = Shell().gameSpeed == 10 && LinkMode() == 0 && GameWorld().units.units[0].members == 0;
    Shell().gameSpeed = 7;
    SetLinkMode(1);
    otherArea = BackingStore().area;
  });
  other.join();
  EXPECT_FALSE(hadGame);
  EXPECT_TRUE(fresh);
  EXPECT_EQ(Shell().gameSpeed, 3);
  EXPECT_EQ(LinkMode(), 2);
  EXPECT_NE(otherArea, ownArea) << "each game saves page rectangles in an area of its own";
}

TEST(GameStateDeathTest, StateWithoutAGameIsAProgrammingError) {
  EXPECT_DEATH(
      {
        SetCurrentParts(nullptr);
        Shell().gameSpeed = 1;
      },
      "no game state");
}

}  // namespace
}  // namespace dz
