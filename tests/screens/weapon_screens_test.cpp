// The weapon data browser and the weapon card on both sides, over the play
// screen of the shipped first map with fixture catalogues: the weapon count
// of catalogues with and without a zero record, paging through 1, 14, 15,
// 16 and 400 weapons, the card of a weapon that transforms and then the
// card of its target, the unit's card with its cargo, and the command
// panel's card icon. Each screen gives back the page under it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "game/prep_scene.h"
#include "screen/list_window.h"
#include "screens/help_viewer.h"
#include "screens/command_panel_fixture.h"
#include "screens/weapon_browser.h"
#include "screens/weapon_card.h"
#include "support/temp_dir.h"
#include "world/weapons.h"

namespace dz {
namespace {

constexpr PanelSide kSides[] = {PanelSide::kGame, PanelSide::kSetup};
const char* SideName(PanelSide s) { return s == PanelSide::kGame ? "game" : "setup"; }

std::vector<uint8_t> Area(int x0, int y0, int x1, int y1) {
  std::vector<uint8_t> px;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) px.push_back(static_cast<uint8_t>(ReadPixel(x, y)));
  return px;
}
std::vector<uint8_t> WholePage() { return Area(0, 0, 639, 399); }
// The parts of the browser's lines that the lines draw (not the rules
// between them).
std::vector<uint8_t> ListLines() {
  std::vector<uint8_t> px;
  for (int k = 0; k < kWeaponBrowserLines; ++k) {
    const std::vector<uint8_t> line = Area(72, 77 + 21 * k, 431, 94 + 21 * k);
    px.insert(px.end(), line.begin(), line.end());
  }
  return px;
}
// The card header's box (column 40, row 10, 38 columns by 162 rows).
std::vector<uint8_t> HeaderBox() { return Area(320, 10, 623, 171); }

// Counts the messages of failed weapon loads.
class CountingServices final : public WorldServices {
 public:
  void ShowMessage(WorldSide, int) override { ++messages; }
  int messages = 0;
};

class WeaponScreensTest : public CommandPanelPiecesTest {
 protected:
  void SetUp() override {
    CommandPanelPiecesTest::SetUp();
    ASSERT_TRUE(ReadWholeFile(GameFolder() + kWeaponFileName, shipped));
    ASSERT_GE(shipped.size(), 3 * kWeaponRecordSize);
    LoadGamePalette();
    WorldState& w = GameWorld();
    oldServices = w.services;
    w.services = &services;
  }
  void TearDown() override {
    GameWorld().services = oldServices;
    CommandPanelPiecesTest::TearDown();
  }
  // Record i of the fixture: a shipped weapon (its records in turn) named
  // after i, transforming into nothing.
  WeaponRecord FixtureRecord(int i) const {
    const int shippedCount = static_cast<int>(shipped.size() / kWeaponRecordSize) - 1;
    WeaponRecord r;
    std::memcpy(&r, shipped.data() + kWeaponRecordSize * (1 + (i - 1) % shippedCount), sizeof r);
    if (r.name[0] == 0) r.name[0] = 'W';
    char name[32];
    std::snprintf(name, sizeof name, "Weapon %d", i);
    std::memset(r.name, 0, sizeof r.name);
    std::memcpy(r.name, name, std::strlen(name));
    std::snprintf(name, sizeof name, "W%03d    ", i % 1000);
    std::memcpy(r.shortName, name, 8);
    r.transformId = 0;
    return r;
  }
  // A catalogue of n weapons, with a zero record after them or not, and
  // further records after the zero record.
  void UseCatalogue(int n, bool terminated, int after = 0, int transformsFrom = 0, int transformsTo = 0) {
    std::string file(shipped.begin(), shipped.begin() + kWeaponRecordSize);
    for (int i = 1; i <= n + (terminated ? 1 + after : 0); ++i) {
      WeaponRecord r = i == n + 1 && terminated ? WeaponRecord{} : FixtureRecord(i);
      if (i == transformsFrom) r.transformId = static_cast<uint16_t>(transformsTo);
      file.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    ASSERT_TRUE(dir.Write(kWeaponFileName, file));
    WorldState& w = GameWorld();
    w.dataDirectory = dir.path();
    w.weaponCount = static_cast<uint16_t>(file.size() / kWeaponRecordSize - 1);
    w.cache.Clear();
    ResetWeaponSlots(w);
    ResetWeaponSlotsMenu(w);
    TheWeaponBrowser() = WeaponBrowserState{};
  }
  void WritePagePng(const std::string& name) {
    if (const char* d = std::getenv("DZ_WRITE_PNG")) {
      std::filesystem::create_directories(d);
      test::WritePagePng(Pages().DrawPage(), Pages().colourTable, std::string(d) + "/" + name);
    }
  }

  std::vector<uint8_t> shipped;
  test::TempDir dir;
  CountingServices services;
  WorldServices* oldServices = nullptr;
};

// ----------------------------------------------------------------- counting

TEST_F(WeaponScreensTest, TheWeaponCountIsEveryRecordBeforeAZeroRecordOrTheEnd) {
  struct Case {
    const char* what;
    int records;
    bool terminated;
    int after;
    int count;
  } const cases[] = {
      {"one weapon", 1, true, 0, 1},
      {"fourteen", 14, true, 0, 14},
      {"fifteen", 15, true, 0, 15},
      {"sixteen", 16, true, 0, 16},
      {"records after the zero record", 3, true, 5, 3},
      {"no zero record", 16, false, 0, 16},
      {"all 400 records", 400, false, 0, 400},
      {"400 records and a zero record", 400, true, 0, 400},
      {"more than 400", 405, false, 0, 400},
      {"only the header", 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseCatalogue(c.records, c.terminated, c.after);
    EXPECT_EQ(CountCatalogueWeapons(GameWorld()), c.count);
  }
}

// -------------------------------------------------------------- navigation

TEST(WeaponList, PagingStaysInsideTheCatalogue) {
  struct Case {
    int count, first, nav, wanted;
  } const cases[] = {
      {100, 80, kListPageDown, 85}, {100, 85, kListPageDown, 85}, {100, 7, kListPageUp, 0},
      {100, 20, kListPageUp, 5},    {100, 0, kListZoneUp, 0},     {100, 85, kListZoneDown, 85},
      {100, 84, kListZoneDown, 85}, {1, 0, kListPageDown, 0},     {1, 0, kListZoneDown, 0},
      {14, 0, kListPageDown, 0},    {15, 0, kListPageDown, 0},    {15, 0, kListZoneDown, 0},
      {16, 0, kListPageDown, 1},    {16, 1, kListZoneDown, 1},    {16, 1, kListPageUp, 0},
      {400, 0, kListPageDown, 15},  {400, 384, kListPageDown, 385}, {400, 385, kListZoneDown, 385},
      {0, 0, kListPageDown, 0},     {0, 0, kListPageUp, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WeaponListFirstAfter(c.nav, c.first, c.count), c.wanted)
        << "count " << c.count << " first " << c.first << " nav " << c.nav;
}

// Two roll-downs and a line down, then Esc: the lines shown are those of
// the first line the limits allow, no record below 1 or past the count is
// loaded, and the page comes back.
TEST_F(WeaponScreensTest, TheBrowserPagesThroughCataloguesOfEverySize) {
  struct Case {
    int count;
    int firsts[3];  // after each step
  } const cases[] = {
      {1, {0, 0, 0}}, {14, {0, 0, 0}}, {15, {0, 0, 0}}, {16, {1, 1, 1}}, {400, {15, 30, 31}},
  };
  for (PanelSide side : kSides)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(SideName(side)) + " " + std::to_string(c.count));
      UseCatalogue(c.count, true);
      services.messages = 0;
      const std::vector<uint8_t> before = WholePage();
      std::vector<std::vector<uint8_t>> shots;
      const int64_t t0 = host.NowMs();
      const int64_t shotAt[] = {t0 + 400, t0 + 900, t0 + 1400};
      host.eachPass = [&] {
        if (shots.size() < 3 && host.NowMs() >= shotAt[shots.size()]) {
          shots.push_back(ListLines());
          if (c.count == 400 && shots.size() == 1)
            WritePagePng(std::string("weapon_browser_") + SideName(side) + ".png");
        }
      };
      host.AtMs(t0 + 50).MoveTo(600, 10);
      host.AtMs(t0 + 100).Key(HostKey::PageDown);
      host.AtMs(t0 + 400).MoveTo(601, 10);
      host.AtMs(t0 + 500).Key(HostKey::PageDown);
      host.AtMs(t0 + 900).MoveTo(600, 10);
      host.AtMs(t0 + 1000).Key(HostKey::Down);
      host.AtMs(t0 + 1400).MoveTo(601, 10);
      host.AtMs(t0 + 1500).Key(HostKey::Escape);
      RunWeaponDataBrowserFor(GameWorld(), side);
      host.eachPass = nullptr;
      EXPECT_EQ(TheWeaponBrowser().Count(side), c.count);
      EXPECT_EQ(services.messages, 0) << "a record outside the catalogue was loaded";
      EXPECT_TRUE(WholePage() == before);
      ASSERT_EQ(shots.size(), 3u);
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        DrawWeaponListRows(GameWorld(), side, 9, 78, c.firsts[i], kWeaponBrowserLines, c.count);
        EXPECT_TRUE(shots[i] == ListLines()) << "first line " << c.firsts[i] + 1;
      }
      EXPECT_EQ(services.messages, 0);
      // The last page's lines past the count are empty.
      const std::vector<uint8_t> empty = Area(72, 77 + 21 * 14, 431, 94 + 21 * 14);
      EXPECT_EQ(empty == std::vector<uint8_t>(empty.size(), 0), c.count < 15);
      for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) WritePixel(x, y, before[640 * y + x]);
    }
}

// Dragging the scroll-bar thumb moves the list: the lines shown are those
// of the first line the thumb stands for, and the thumb is drawn once.
TEST_F(WeaponScreensTest, DraggingTheThumbMovesTheList) {
  constexpr int kBarX = 57, kBarTop = 98, kBarBottom = 346;
  for (PanelSide side : kSides) {
    SCOPED_TRACE(SideName(side));
    UseCatalogue(400, true);
    const std::vector<uint8_t> before = WholePage();
    std::vector<uint8_t> lines;
    std::vector<int> thumbRows;
    const int64_t t0 = host.NowMs();
    host.eachPass = [&] {
      if (lines.empty() && host.NowMs() >= t0 + 1400) {
        lines = ListLines();
        for (int y = kBarTop; y < kBarBottom; ++y)
          if (ReadPixel(kBarX, y) == 6) thumbRows.push_back(y);
      }
    };
    host.AtMs(t0 + 300).MoveTo(kBarX, 110);
    host.AtMs(t0 + 400).Button(0, true);
    host.AtMs(t0 + 600).MoveTo(kBarX, 200);
    host.AtMs(t0 + 800).MoveTo(kBarX, 220);
    host.AtMs(t0 + 1000).Button(0, false);
    host.AtMs(t0 + 1400).MoveTo(600, 10);
    host.AtMs(t0 + 1600).Key(HostKey::Escape);
    RunWeaponDataBrowserFor(GameWorld(), side);
    host.eachPass = nullptr;
    EXPECT_TRUE(WholePage() == before);
    ASSERT_FALSE(lines.empty());
    // The first line the drawn lines belong to.
    int shown = -1;
    for (int f = 0; f <= LastWeaponListFirst(400) && shown < 0; ++f) {
      DrawWeaponListRows(GameWorld(), side, 9, 78, f, kWeaponBrowserLines, 400);
      if (ListLines() == lines) shown = f;
    }
    EXPECT_GT(shown, 0) << "the list moved";
    ASSERT_FALSE(thumbRows.empty());
    EXPECT_EQ(thumbRows.back() - thumbRows.front() + 1, static_cast<int>(thumbRows.size())) << "one thumb";
    const int span = kBarBottom - kBarTop;
    EXPECT_EQ(thumbRows.front(), kBarTop + shown * span / 400) << "the thumb stands at the first line shown";
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x) WritePixel(x, y, before[640 * y + x]);
  }
}

// ------------------------------------------------------------------- cards

// Weapon 1 transforms into weapon 2: a click on its card shows weapon 2's
// card; Esc leaves after the first. Page 0 is shown again after.
TEST_F(WeaponScreensTest, TheCardOfATransformingWeaponIsFollowedByItsTargetsCard) {
  struct Case {
    HostKey leave;
    bool second;
  } const cases[] = {{HostKey::Return, true}, {HostKey::Escape, false}};
  for (PanelSide side : kSides)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(SideName(side)) + (c.second ? " two cards" : " one card"));
      UseCatalogue(3, true, 0, 1, 2);
      const std::vector<uint8_t> before = WholePage();
      std::vector<std::vector<uint8_t>> headers;
      std::vector<int> shownPages;
      const int64_t t0 = host.NowMs();
      const int64_t shotAt[] = {t0 + 400, t0 + 1100};
      host.eachPass = [&] {
        if (headers.size() < 2 && host.NowMs() >= shotAt[headers.size()]) {
          headers.push_back(HeaderBox());
          shownPages.push_back(Pages().shownPageIndex);
          if (headers.size() == 1 && c.second)
            WritePagePng(std::string("weapon_card_") + SideName(side) + ".png");
        }
      };
      host.AtMs(t0 + 400).MoveTo(600, 10);
      host.AtMs(t0 + 700).Key(c.leave);
      if (c.second) {
        host.AtMs(t0 + 1100).MoveTo(601, 10);
        host.AtMs(t0 + 1300).Key(HostKey::Return);
      }
      ShowCatalogueWeaponCard(GameWorld(), side, 1);
      host.eachPass = nullptr;
      EXPECT_EQ(Pages().shownPageIndex, 0);
      EXPECT_EQ(Pages().drawPageIndex, 0);
      EXPECT_TRUE(WholePage() == before);
      ASSERT_EQ(headers.size(), c.second ? 2u : 1u);
      EXPECT_EQ(shownPages[0], 1) << "the card is on the other page";
      // What each header should show.
      SetDrawPage(1);
      const WeaponRecord first = FixtureRecord(1);
      WeaponRecord target = FixtureRecord(2);
      WeaponRecord transforming = first;
      transforming.transformId = 2;
      DrawWeaponCardHeader(GameWorld(), side, transforming, 40, 10);
      EXPECT_TRUE(headers[0] == HeaderBox()) << "weapon 1 with its change line";
      if (c.second) {
        DrawWeaponCardHeader(GameWorld(), side, target, 40, 10);
        EXPECT_TRUE(headers[1] == HeaderBox()) << "weapon 2";
        EXPECT_TRUE(headers[1] != headers[0]);
      }
      SetDrawPage(0);
    }
}

// A line of the browser opens its weapon's card, and the target's card
// after it; the list comes back under the cards.
TEST_F(WeaponScreensTest, ALineOfTheBrowserOpensItsWeaponsCards) {
  for (PanelSide side : kSides) {
    SCOPED_TRACE(SideName(side));
    UseCatalogue(20, true, 0, 3, 4);
    const std::vector<uint8_t> before = WholePage();
    std::vector<std::vector<uint8_t>> headers;
    std::vector<uint8_t> listBefore, listAfter;
    const int64_t t0 = host.NowMs();
    const int64_t shotAt[] = {t0 + 1400, t0+ 2400};
    host.eachPass = [&] {
      const int64_t t = host.NowMs();
      if (listBefore.empty() && t >= t0 + 400) listBefore = ListLines();
      if (headers.size() < 2 && t >= shotAt[headers.size()] && Pages().shownPageIndex == 1) {
        headers.push_back(HeaderBox());
        if (headers.size() == 2) WritePagePng(std::string("weapon_card_second_") + SideName(side) + ".png");
      }
      if (listAfter.empty() && t >= t0 + 3400) listAfter = ListLines();
    };
    // Line 3 (record 3) lies at row 78 + 2 * 21.
    host.AtMs(t0 + 400).MoveTo(200, 78 + 2 * 21 + 8);
    ClickAt(host, t0 + 1000, 200, 78 + 2 * 21 + 8);
    host.AtMs(t0 + 1400).MoveTo(201, 78 + 2 * 21 + 8);
    ClickAt(host, t0 + 2000, 201, 78 + 2 * 21 + 8);
    host.AtMs(t0 + 2400).MoveTo(202, 78 + 2 * 21 + 8);
    ClickAt(host, t0 + 3000, 202, 78 + 2 * 21 + 8);
    host.AtMs(t0 + 3400).MoveTo(600, 10);
    host.AtMs(t0 + 3800).Key(HostKey::Escape);
    RunWeaponDataBrowserFor(GameWorld(), side);
    host.eachPass = nullptr;
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_TRUE(WholePage() == before);
    SetDrawPage(1);
    WeaponRecord third = FixtureRecord(3);
    third.transformId = 4;
    DrawWeaponCardHeader(GameWorld(), side, third, 40, 10);
    EXPECT_TRUE(headers[0] == HeaderBox()) << "weapon 3";
    DrawWeaponCardHeader(GameWorld(), side, FixtureRecord(4), 40, 10);
    EXPECT_TRUE(headers[1] == HeaderBox()) << "weapon 4";
    SetDrawPage(0);
    EXPECT_FALSE(listBefore.empty());
    EXPECT_FALSE(listAfter.empty());
  }
}

// Carrying units or having room shows the cargo box, with a line per
// carried unit; neither shows none.
TEST_F(WeaponScreensTest, TheUnitCardShowsItsCargoInPlaceOfThePicture) {
  WorldState& w = GameWorld();
  UnitRecord& carrier = w.unit(unit);
  const UnitRecord kept = carrier;
  std::vector<int> others;
  for (int i = 0; i < kUnitCount && others.size() < 2; ++i)
    if (i != unit && w.unit(i).members != 0) others.push_back(i);
  ASSERT_EQ(others.size(), 2u);
  struct Case {
    const char* what;
    int carried;
    uint8_t freeCapacity;
    bool box;
  } const cases[] = {
      {"two carried units", 2, 0, true}, {"room only", 0, 4, true}, {"nothing", 0, 0, false}};
  for (PanelSide side : kSides)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(SideName(side)) + " " + c.what);
      carrier = kept;
      std::memset(carrier.cargo, 0, sizeof carrier.cargo);
      for (int k = 0; k < c.carried; ++k) carrier.cargo[k] = static_cast<uint8_t>(others[k] + 1);
      carrier.freeCapacity = c.freeCapacity;
      FillDrawPage(14);
      DrawCarriedUnitsPanel(w, side, unit, 1, 124);
      if (c.carried == 2) WritePagePng(std::string("weapon_card_cargo_") + SideName(side) + ".png");
      const std::vector<uint8_t> box = Area(8, 124, 215, 247);
      EXPECT_EQ(box != std::vector<uint8_t>(box.size(), 14), c.box);
      if (!c.box) continue;
      // Line k: a carried unit's reference in white; an empty slot's
      // template is dim.
      for (int k = 0; k < 5; ++k) {
        bool white = false;
        for (uint8_t p : Area(48, 124 + 46 + 18 * k, 71, 124 + 46 + 18 * k + 15)) white = white || p == 15;
        EXPECT_EQ(white, k < c.carried) << "line " << k;
      }
    }
  carrier = kept;
}

// The card icon of the command panel shows the unit's card on page 1 until
// a click; the play screen is shown again after.
TEST_F(CommandPanelTest, TheCardIconOpensTheUnitsCard) {
  const int unit = PickUnit();
  ASSERT_GE(unit, 0);
  const Point at = PixelOf(GameWorld().unit(unit).x, GameWorld().unit(unit).y);
  ASSERT_GE(at.x, 0);
  LoadGamePalette();
  bool cardShown = false, backAfter = false;
  std::vector<uint8_t> header;
  host.eachPass = [&] {
    const int64_t t = host.NowMs();
    if (t >= 3000 && t < 3400 && Pages().shownPageIndex == 1 && header.empty()) {
      cardShown = true;
      header = HeaderBox();
      if (const char* d = std::getenv("DZ_WRITE_PNG")) {
        std::filesystem::create_directories(d);
        test::WritePagePng(Pages().DrawPage(), Pages().colourTable, std::string(d) + "/weapon_card_unit.png");
      }
    }
    if (t >= 4200) backAfter = backAfter || Pages().shownPageIndex == 0;
  };
  ClickAt(host, 1500, at.x, at.y);  // opens the panel
  ClickIcon(host, 2500, 6);         // the card
  host.AtMs(3000).MoveTo(600, 10);
  ClickAt(host, 3800, 600, 10);     // closes the card
  host.AtMs(4300).MoveTo(601, 10);
  host.AtMs(5000).Quit();
  EXPECT_THROW(RunGame(), QuitException);
  EXPECT_TRUE(cardShown);
  EXPECT_TRUE(backAfter);
  // The header names the unit's weapon.
  WeaponRecord r{};
  ASSERT_EQ(PeekWeaponRecord(GameWorld(), GameWorld().unit(unit).weaponId.get(), r), 0);
  SetDrawPage(1);
  DrawWeaponCardHeader(GameWorld(), PanelSide::kGame, r, 40, 10);
  EXPECT_TRUE(header == HeaderBox());
  SetDrawPage(0);
}

// The unit's card on either side: shown on page 1 until a click, page 0
// given back as it was.
TEST_F(WeaponScreensTest, TheUnitCardShowsOnBothSidesAndGivesThePageBack) {
  WorldState& w = GameWorld();
  for (PanelSide side : kSides) {
    SCOPED_TRACE(SideName(side));
    const std::vector<uint8_t> before = WholePage();
    std::vector<uint8_t> header;
    const int64_t t0 = host.NowMs();
    host.eachPass = [&] {
      if (header.empty() && host.NowMs() >= t0 + 300 && Pages().shownPageIndex == 1) header = HeaderBox();
    };
    host.AtMs(t0 + 300).MoveTo(600, 10);
    ClickAt(host, t0 + 600, 600, 10);
    ShowWeaponCardOfUnitFor(w, side, unit);
    host.eachPass = nullptr;
    EXPECT_EQ(Pages().shownPageIndex, 0);
    EXPECT_TRUE(WholePage() == before);
    WeaponRecord r{};
    ASSERT_EQ(PeekWeaponRecord(w, w.unit(unit).weaponId.get(), r), 0);
    SetDrawPage(1);
    DrawWeaponCardHeader(w, side, r, 40, 10);
    EXPECT_TRUE(header == HeaderBox());
    SetDrawPage(0);
  }
}

// The weapons table dims an unused weapon, the capacity box dims the
// classes the weapon cannot carry and is left out without any, and a
// picture missing from its set leaves its place as it was.
TEST_F(WeaponScreensTest, CardPartsShowWhatTheRecordHolds) {
  WeaponRecord r = FixtureRecord(1);
  for (PanelSide side : kSides) {
    SCOPED_TRACE(SideName(side));
    auto has = [](const std::vector<uint8_t>& px, int colour) {
      for (uint8_t p : px)
        if (p == colour) return true;
      return false;
    };
    // Weapon 0 in use, weapon 4 all zero.
    r.power[0] = 5;
    r.power[4] = 0;
    std::memset(r.attack[4], 0, 8);
    FillDrawPage(14);
    DrawWeaponsTable(side, r, 1, 270);
    EXPECT_TRUE(has(Area(16, 298, 360, 313), 15)) << "weapon 0";
    EXPECT_FALSE(has(Area(16, 370, 360, 385), 15)) << "weapon 4";
    // Classes 0 and 2 carried.
    r.carryClasses = 0x05;
    r.cargoCapacity = 3;
    FillDrawPage(14);
    DrawCarryCapacity(side, r, 49, 176);
    WritePagePng(std::string("weapon_card_capacity_") + SideName(side) + ".png");
    for (int k = 0; k < 8; ++k) {
      const int x = 8 * (50 + 3 * k);
      EXPECT_EQ(has(Area(x, 204, x + 15, 275), 15), k == 0 || k == 2) << "class " << k;
    }
    r.carryClasses = 0;
    r.cargoCapacity = 0;
    FillDrawPage(14);
    DrawCarryCapacity(side, r, 49, 176);
    EXPECT_TRUE(WholePage() == std::vector<uint8_t>(640 * 400, 14)) << "no capacity box";
    // Picture 299 of the back set does not exist.
    r.silhouetteLarge = 450;
    FillDrawPage(14);
    DrawWeaponSilhouette(r, 1, 124);
    EXPECT_TRUE(WholePage() == std::vector<uint8_t>(640 * 400, 14)) << "no picture";
  }
}

// The weapon data items of both screens open the browser of their side.
TEST_F(WeaponScreensTest, TheWeaponDataItemsOfBothScreensOpenTheBrowser) {
  UseCatalogue(20, true);
  Prep().ctx.world = &GameWorld();
  struct Case {
    const char* what;
    void (*run)();
    PanelSide side;
  } const cases[] = {
      {"game screen", [] { ExecuteGameCommand(5, 0); }, PanelSide::kGame},
      {"preparation screen", [] { ExecuteSetupCommand(4); }, PanelSide::kSetup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TheWeaponBrowser() = WeaponBrowserState{};
    const std::vector<uint8_t> before = WholePage();
    std::vector<uint8_t> lines;
    const int64_t t0 = host.NowMs();
    host.eachPass = [&] {
      if (lines.empty() && host.NowMs() >= t0 + 300) lines = ListLines();
    };
    host.AtMs(t0 + 300).MoveTo(600, 10);
    host.AtMs(t0 + 500).Key(HostKey::Escape);
    c.run();
    host.eachPass = nullptr;
    EXPECT_EQ(TheWeaponBrowser().Count(c.side), 20);
    EXPECT_EQ(TheWeaponBrowser().Count(c.side == PanelSide::kGame ? PanelSide::kSetup : PanelSide::kGame), 0);
    EXPECT_TRUE(WholePage() == before);
    DrawWeaponListRows(GameWorld(), c.side, 9, 78, 0, kWeaponBrowserLines, 20);
    EXPECT_TRUE(lines == ListLines());
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x) WritePixel(x, y, before[640 * y + x]);
  }
}

// The help key of the game screen opens the game help with the overlay
// bit set; Esc closes it and the game goes on.
TEST_F(CommandPanelTest, TheHelpKeyOfTheGameScreenOpensTheGameHelp) {
  bool open = false, overlay = false, closed = false;
  host.eachPass = [&] {
    const int64_t t = host.NowMs();
    const bool window = ReadPixel(kHelpButtonX0 + kHelpButtonStep + 9, 331) != ReadPixel(kHelpButtonX0 + 9, 331);
    if (t >= 2000 && t < 2400 && window) {
      if (!open) WritePng("help_shipped_game.png");
      open = true;
      overlay = (GameWorld().game.gameFlags & kPlayViewerOpenFlag) != 0;
    }
    if (t >= 3000) closed = (GameWorld().game.gameFlags & kPlayViewerOpenFlag) == 0;
  };
  host.AtMs(1500).Key(HostKey::Help);
  host.AtMs(2000).MoveTo(600, 10);
  host.AtMs(2500).Key(HostKey::Escape);
  host.AtMs(3000).MoveTo(601, 10);
  host.AtMs(3500).Quit();
  EXPECT_THROW(RunGame(), QuitException);
  EXPECT_TRUE(open);
  EXPECT_TRUE(overlay);
  EXPECT_TRUE(closed);
}

// ---------------------------------------------------------------- pictures

TEST(WeaponCardPicture, PictureNumbersMapToTheirSets) {
  struct Case {
    uint16_t n;
    const char* set;  // nullptr: no picture
    int number;
  } const cases[] = {
      {0, nullptr, 0},          {1, "shiletf", 150},      {151, "shiletf", 300},   {152, "shiletb", 1},
      {451, "shiletb", 300},    {452, nullptr, 0},        {65535, "shiletf", 148}, {65087, nullptr, 0},
      {65088, "shilet", 1},     {65387, "shilet", 300},   {32767, nullptr, 0},     {32000, nullptr, 0},
  };
  for (const Case& c : cases) {
    CardPicture p{};
    const bool found = SilhouetteOf(c.n, p);
    EXPECT_EQ(found, c.set != nullptr) << c.n;
    if (found && c.set) {
      EXPECT_STREQ(p.set, c.set) << c.n;
      EXPECT_EQ(p.number, c.number) << c.n;
    }
  }
}

}  // namespace
}  // namespace dz
