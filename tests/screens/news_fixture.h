// What the news tests share: the game's bound tables with the game folder's
// catalogues (unit icons, tile sheet), a few units of each army, the own
// army's stocks, a host that keeps every page it shows, and page helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/table_binding.h"
#include "records/news_event.h"
#include "screen/raster.h"
#include "screen/zones.h"
#include "screens/news_log.h"
#include "shell/app.h"
#include "shell/pages.h"
#include "shell/shell_state.h"
#include "shell/view.h"
#include "support/page_png.h"
#include "support/scripted_host.h"
#include "world/mapview.h"
#include "world/overview.h"
#include "world/world_state.h"

namespace dz::test {

// A scripted host that keeps a copy of every page it was shown.
class KeepingHost : public ScriptedHost {
 public:
  void PresentPage(const uint8_t* pixels, const uint32_t* colours) override {
    ScriptedHost::PresentPage(pixels, colours);
    if (keep) shown.push_back(LastPage());
  }
  // The game colour at (x, y) of a kept page.
  int ColourAt(const ScreenPage& p, int x, int y) const {
    return PaletteToGameColour(p.pixels[static_cast<size_t>(399 - y) * 640 + x]);
  }
  bool keep = true;
  std::vector<ScreenPage> shown;
};

// Day colours as 0x00RRGGBB in the page's palette places (for pictures).
inline std::vector<uint32_t> DayColourTable() {
  std::vector<uint32_t> c(256, 0);
  for (int i = 0; i < 16; ++i) {
    const Rgb4& k = kDayColourSet[i];
    c[static_cast<size_t>(GameColourToPalette(i))] =
        static_cast<uint32_t>(k.r * 17) << 16 | static_cast<uint32_t>(k.g * 17) << 8 | (k.b * 17u);
  }
  return c;
}

// Writes the page into the folder named by DZ_WRITE_PNG (nothing when it is
// not set).
inline void MaybeWritePng(const ScreenPage& page, const std::string& name) {
  const char* dir = std::getenv("DZ_WRITE_PNG");
  if (!dir || !*dir) return;
  std::filesystem::create_directories(dir);
  const std::vector<uint32_t> colours = DayColourTable();
  EXPECT_TRUE(WritePagePng(page, colours.data(), std::string(dir) + "/" + name));
}

inline std::vector<int> DrawPageSnapshot() {
  std::vector<int> v(640 * 400);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) v[static_cast<size_t>(y) * 640 + x] = ReadPixel(x, y);
  return v;
}

// Game colours in a rectangle of the draw page (far edges excluded).
inline std::set<int> ColoursIn(int x0, int y0, int x1, int y1) {
  std::set<int> seen;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) seen.insert(ReadPixel(x, y));
  return seen;
}

inline int CountColour(int x0, int y0, int x1, int y1, int colour) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += ReadPixel(x, y) == colour;
  return n;
}

class NewsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Shell().active = true;
    Shell().viewExists = true;
    host.client = {0, 0, 640, 400};
    host.SetEventSink(&AppEventSink());
    host.quitAfterPolls = 50000;
    TableBinding& b = GameTables();
    const char* game = std::getenv("DZ_GAME_DIR");
    if (game) {
      std::string dir = game;
      if (dir.back() != '/') dir += '/';
      b.world->dataDirectory = dir;
      Shell().dataDirectory = dir;
      catalogues = LoadCatalogues(b) == 0;
    }
    WorldState& w = *b.world;
    w.OwnArmy() = 1;
    log()->events[0] = NewsEvent{};
    std::memset(log(), 0, sizeof(NewsLogRecords));
    // Units 3 (army 1), 57 (army 2), 120 (army 3), 160 (army 4).
    for (int u : {3, 4, 57, 120, 160}) {
      UnitRecord& r = w.unit(u);
      r.army = static_cast<uint8_t>(u / kUnitsPerArmy + 1);
      r.members = 12;
      r.typeIndex = static_cast<uint8_t>(1 + u % 7);
      r.x = 10;
      r.y = 10;
    }
    header().clock.elapsedHours = 49;
    header().clock.minute = 5;
    std::memcpy(header().mapName, "TEST MAP", 8);
    armies()[0].fuel = 1234;
    armies()[0].materials = 56789;
    for (int i = 0; i < kMapCells; ++i) w.map.terrain[i] = static_cast<uint8_t>((i / 64 + i % 64) % 24);
    Pages().drawPageIndex = 0;
    Pages().shownPageIndex = 0;
    TheMapView().cursorX = TheMapView().cursorY = -1;
  }

  NewsLogRecords* log() { return TheNews().t.log; }
  GameFileHeader& header() { return *GameTables().files.live.header; }
  ArmyRecord* armies() { return reinterpret_cast<ArmyRecord*>(GameTables().files.live.armies); }
  uint16_t& filter() { return GameTables().side.gameDispNews; }
  WorldState& world() { return GameWorld(); }

  // An event of kind at (x, y) about unit 3 (and unit 57 where a kind
  // names a second unit), stored without a pop-up.
  static NewsEvent EventOf(int kind, int x = 7, int y = 12) {
    NewsEvent e{};
    e.kind = static_cast<uint8_t>(kind);
    e.hours = 49;
    e.minute = 5;
    e.x = static_cast<int8_t>(x);
    e.y = static_cast<int8_t>(y);
    e.unit = 3;
    e.unitType = 4;
    e.valueA = 9;
    e.valueB = 12;
    e.otherUnit = kNewsNoUnit;
    if (kind == 3 || kind == 4 || kind == 11) {
      e.otherUnit = 57;
      e.otherType = 2;
      e.otherValueA = 5;
      e.otherValueB = 8;
    }
    if (kind == 1) e.valueB = 4;  // 占領
    if (kind == 2) e.valueA = 12;
    return e;
  }

  KeepingHost host;
  bool catalogues = false;
};

}  // namespace dz::test
