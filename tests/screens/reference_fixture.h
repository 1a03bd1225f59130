// What the tests of the information screens share: the shipped first map
// loaded as a standard game for army 1 (catalogues, tile sheet, units and
// army records), the tables each side's screens read, and a run of a
// screen that keeps the page it showed just before the click or key that
// ended it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "game/game.h"
#include "game/play_scene.h"
#include "game/table_binding.h"
#include "screen/raster.h"
#include "screens/reference_tables.h"
#include "screens/setup_steps.h"
#include "shell/app.h"
#include "shell/pages.h"
#include "shell/shell_state.h"
#include "shell/view.h"
#include "screens/news_fixture.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "world/mapview.h"
#include "world/overview.h"
#include "world/world_state.h"

namespace dz::test {

// The page a screen showed, in game colours.
struct ShownPage {
  std::vector<uint8_t> colour = std::vector<uint8_t>(kPageWidth * kPageHeight, 0);
  ScreenPage raw{};
  bool captured = false;
  int At(int x, int y) const { return colour[static_cast<size_t>(y) * kPageWidth + x]; }
  // Pixels of the rectangle (far edges included) that are not colour.
  int CountOther(int x0, int y0, int x1, int y1, int c) const {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += At(x, y) != c;
    return n;
  }
  int Count(int x0, int y0, int x1, int y1, int c) const {
    return (x1 - x0 + 1) * (y1 - y0 + 1) - CountOther(x0, y0, x1, y1, c);
  }
};

// The drawing page in game colours.
inline std::vector<uint8_t> DrawPageColours() {
  std::vector<uint8_t> v(kPageWidth * kPageHeight);
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) v[static_cast<size_t>(y) * kPageWidth + x] = static_cast<uint8_t>(ReadPixel(x, y));
  return v;
}

class InfoScreenTest : public ::testing::Test {
 protected:
  static constexpr int kBackdrop = 14;

  void SetUp() override {
    Shell().active = true;
    Shell().viewExists = true;
    Shell().dataDirectory = std::string(DZ_GAME_DIR) + "/";
    Pages().paletteOffset = 13;
    host.client = {0, 0, 640, 400};
    host.SetEventSink(&AppEventSink());
    host.quitAfterPolls = 200000;
    std::memset(GameTableStorage().settings(), 0, sizeof(GameSettings));
    ASSERT_EQ(LoadInterimGame(GameTables(), 1), 0);
    ASSERT_NE(GameTables().tiles, nullptr);
    host.eachPass = [this] {
      if (capturePoll > 0 && host.polls >= capturePoll && !shown.captured) {
        shown.raw = host.LastPage();
        for (int y = 0; y < kPageHeight; ++y)
          for (int x = 0; x < kPageWidth; ++x)
            shown.colour[static_cast<size_t>(y) * kPageWidth + x] = static_cast<uint8_t>(host.LastGameColour(x, y));
        shown.captured = true;
      }
    };
    SetDrawAndShowPage(0);
    FillDrawPage(kBackdrop);
  }
  void TearDown() override { TheMapView().Reset(); }

  WorldState& World() { return GameWorld(); }
  ArmyRecord* Armies() { return GameEngine().armies; }

  InfoTables Tables() {
    InfoTables t;
    t.world = &GameWorld();
    t.armies = GameEngine().armies;
    t.tiles = GameTables().tiles;
    t.setupFlags = setupFlags;
    t.loadedDataIsGame = loadedIsGame;
    return t;
  }

  // Runs screen with the page kept at the poll before the ending input: a
  // left click at page point (x, y), a right click, or the Escape key.
  enum class End { kClick, kRightClick, kEscape, kNothing };
  template <class F>
  const ShownPage& Run(F&& screen, End end = End::kClick, int x = 620, int y = 390, int afterPolls = 40) {
    shown = ShownPage{};
    capturePoll = host.polls + afterPolls - 1;
    const int at = host.polls + afterPolls;
    if (end == End::kClick) host.AtPoll(at).Click(0, x, y);
    if (end == End::kRightClick) host.AtPoll(at).Click(1, x, y);
    if (end == End::kEscape) host.AtPoll(at).Key(HostKey::Escape);
    screen();
    capturePoll = 0;
    return shown;
  }

  void Png(const ShownPage& p, const std::string& name) {
    const char* dir = std::getenv("DZ_WRITE_PNG");
    if (!dir || !*dir || !p.captured) return;
    std::filesystem::create_directories(dir);
    const std::vector<uint32_t> colours = DayColourTable();
    EXPECT_TRUE(WritePagePng(p.raw, colours.data(), std::string(dir) + "/" + name));
  }

  ScriptedHost host;
  ShownPage shown;
  int capturePoll = 0;
  uint8_t setupFlags = kSetupMode | kSetupMap | kSetupCountry;
  bool loadedIsGame = false;
};

inline const char* SideName(InfoSide side) { return side == InfoSide::kGame ? "game side" : "preparation side"; }
constexpr InfoSide kBothSides[2] = {InfoSide::kGame, InfoSide::kSetup};

}  // namespace dz::test
