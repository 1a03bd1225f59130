// The battle summary panels drawn over the map of the shipped first map:
// loss cells, the connecting lines, the flower of area-fire cells, refused
// records, the map page given back, and the battle news the fight posts.
#include "screens/battle_panels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/combat.h"
#include "screens/command_panel_fixture.h"
#include "screens/news_log.h"
#include "shell/res_strings.h"
#include "support/page_png.h"
#include "world/overview.h"
#include "world/weapons.h"

namespace dz {
namespace {

// A page as game colours, top row first.
std::vector<int> PageColours(int page) {
  const ScreenPage& p = Pages().page[page];
  std::vector<int> v(kPageBytes);
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) v[static_cast<size_t>(y) * kPageWidth + x] = PaletteToGameColour(p.At(x, y));
  return v;
}

int ColourAt(const std::vector<int>& page, int x, int y) { return page[static_cast<size_t>(y) * kPageWidth + x]; }

int CountIn(const std::vector<int>& page, int x0, int y0, int x1, int y1, int colour) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += ColourAt(page, x, y) == colour;
  return n;
}

// Pixel rectangle of a member's loss cell on a card at row cardY.
struct Cell {
  int x0, y0, x1, y1;
  bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
Cell LossCell(int cardY, int i) {
  const int x = 8 * MemberNumberColumn(kBattleCardColumn, i), y = MemberRow(cardY, i);
  return {x, y, x + 8 * kLossCellColumns, y + kLossCellHeight};
}

class BattlePanelsTest : public CommandPanelPiecesTest {
 protected:
  void SetUp() override {
    CommandPanelPiecesTest::SetUp();
    if (HasFatalFailure()) return;
    WorldState& w = GameWorld();
    attacker = unit;
    for (int i = 0; i < kUnitCount && defender < 0; ++i) {
      const UnitRecord& u = w.unit(i);
      if (u.members != 0 && u.army != 0 && u.army != w.OwnArmy() && u.typeIndex < kUnitTypeCount) defender = i;
    }
    ASSERT_GE(defender, 0);
    const UnitRecord& A = w.unit(attacker);
    PlaceDefender(A.x + 2, A.y);
    Shape(attacker, 8);
    Shape(defender, 8);
  }

  void PlaceDefender(int x, int y) {
    UnitRecord& D = GameWorld().unit(defender);
    D.x = static_cast<uint8_t>(x);
    D.y = static_cast<uint8_t>(y);
    Mark(attacker);
    Mark(defender);
  }
  void Mark(int u) { GameWorld().map.flags[GameWorld().unit(u).CellIndex()] |= kFlagShown; }
  void Shape(int u, int members) {
    UnitRecord& r = GameWorld().unit(u);
    r.members = static_cast<uint8_t>(members);
    r.strength = static_cast<uint8_t>(members * 10);
  }

  // A fight of the two units with nothing lost yet.
  CombatRecord Fight() const {
    const WorldState& w = GameWorld();
    CombatRecord r{};
    r.attacker = static_cast<uint8_t>(attacker);
    r.defender = static_cast<uint8_t>(defender);
    r.attackerMembers = w.unit(attacker).members;
    r.defenderMembers = w.unit(defender).members;
    r.attackerWeapon = 0;
    r.defenderWeapon = 0;
    r.attackerHit = 55;
    r.defenderHit = 30;
    r.distance = 2;
    SpreadStrengthOverMembers(w.unit(attacker), r.attackerBefore);
    SpreadStrengthOverMembers(w.unit(defender), r.defenderBefore);
    std::memcpy(r.attackerAfter, r.attackerBefore, kFightMembers);
    std::memcpy(r.defenderAfter, r.defenderBefore, kFightMembers);
    return r;
  }

  // Area fire of the attacker on the defender's hex; only the centre entry
  // holds a unit (the defender).
  AreaFireRecord AreaFire() const {
    const WorldState& w = GameWorld();
    const UnitRecord& D = w.unit(defender);
    AreaFireRecord r{};
    r.attacker = static_cast<uint8_t>(attacker);
    r.attackerMembers = w.unit(attacker).members;
    r.targetX = D.x;
    r.targetY = D.y;
    r.weapon = 0;
    r.six = 6;
    r.distance = 2;
    SpreadStrengthOverMembers(w.unit(attacker), r.attackerStrength);
    for (AreaFireTarget& t : r.targets) {
      t.unit = kAreaNoUnit;
      t.x = t.y = kAreaOffMap;
    }
    r.targets[0] = TargetOf(defender, 40);
    return r;
  }
  AreaFireTarget TargetOf(int u, int hit) const {
    const UnitRecord& U = GameWorld().unit(u);
    AreaFireTarget t{};
    t.unit = static_cast<uint8_t>(u);
    t.members = U.members;
    t.x = U.x;
    t.y = U.y;
    t.hitChance = static_cast<uint8_t>(hit);
    SpreadStrengthOverMembers(U, t.before);
    std::memcpy(t.after, t.before, kFightMembers);
    return t;
  }

  // Page 1 in the day colours, into the folder DZ_WRITE_PNG names.
  void WritePanelPng(const char* name) {
    const char* dir = std::getenv("DZ_WRITE_PNG");
    if (!dir || !*dir) return;
    std::filesystem::create_directories(dir);
    std::vector<uint32_t> colours(256, 0);
    for (int i = 0; i < 16; ++i) {
      const Rgb4& k = kDayColourSet[i];
      colours[GameColourToPalette(i)] = static_cast<uint32_t>(k.r * 17) << 16 | static_cast<uint32_t>(k.g * 17) << 8 |
                                        static_cast<uint32_t>(k.b * 17);
    }
    EXPECT_TRUE(test::WritePagePng(Pages().page[1], colours.data(), std::string(dir) + "/" + name));
  }

  int attacker = -1, defender = -1;
};

TEST_F(BattlePanelsTest, OnlyTheMembersHitGetLossCellsInTheirColours) {
  // The reference: the same fight with nothing lost.
  ShowBattleSummary(GameWorld(), Fight());
  const std::vector<int> unchanged = PageColours(1);
  ASSERT_EQ(CountIn(unchanged, 432, 50, 640, 380, 1) > 0, true) << "the panel is drawn on page 1";

  const struct {
    const char* name;
    int defenderMembers;
    bool firesBack;
    std::vector<std::pair<int, int>> defenderLoss;  // member, strength after
    std::vector<std::pair<int, int>> attackerLoss;
  } cases[] = {
      {"damaged and destroyed", 8, true, {{1, 4}, {5, 0}}, {{2, 7}}},
      {"no return fire: the attacker is never marked", 8, false, {{0, 0}}, {{2, 7}, {3, 0}}},
      {"sixteen members: the fourth row and its last place", 16, true, {{4, 0}, {12, 3}, {15, 0}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shape(defender, c.defenderMembers);
    CombatRecord r = Fight();
    if (!c.firesBack) {
      r.defenderWeapon = -1;
      r.defenderHit = 0;
    }
    ShowBattleSummary(GameWorld(), r);
    const std::vector<int> base = PageColours(1);
    for (const auto& [i, s] : c.defenderLoss) r.defenderAfter[i] = static_cast<uint8_t>(s);
    for (const auto& [i, s] : c.attackerLoss) r.attackerAfter[i] = static_cast<uint8_t>(s);
    ShowBattleSummary(GameWorld(), r);
    const std::vector<int> hit = PageColours(1);
    if (c.defenderMembers == 16) WritePanelPng("battle_summary_16.png");
    else if (c.firesBack) WritePanelPng("battle_summary.png");

    std::vector<std::pair<Cell, int>> marked;
    for (const auto& [i, s] : c.defenderLoss)
      marked.push_back({LossCell(kBattleDefenderCardY, i), s ? kLossColourDamaged : kLossColourDestroyed});
    if (c.firesBack)
      for (const auto& [i, s] : c.attackerLoss)
        marked.push_back({LossCell(kBattleAttackerCardY, i), s ? kLossColourDamaged : kLossColourDestroyed});
    for (const auto& [cell, colour] : marked) {
      const int area = (cell.x1 - cell.x0) * (cell.y1 - cell.y0);
      EXPECT_GT(CountIn(hit, cell.x0, cell.y0, cell.x1, cell.y1, colour), area / 2)
          << "cell at " << cell.x0 << "," << cell.y0;
      EXPECT_GT(CountIn(hit, cell.x0, cell.y0, cell.x1, cell.y1, 15), 0) << "the new strength is written";
      EXPECT_LE(cell.y1, kBattleFrameY + kBattleFrameHeight) << "inside the frame";
    }
    // Every other pixel is as the fight without losses drew it.
    int strays = 0;
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x) {
        bool inMarked = false;
        for (const auto& m : marked) inMarked |= m.first.Holds(x, y);
        if (!inMarked) strays += ColourAt(hit, x, y) != ColourAt(base, x, y);
      }
    EXPECT_EQ(strays, 0);
  }
}

TEST_F(BattlePanelsTest, TheCardsShowEveryMemberAndAWeaponLineOnlyForAWeapon) {
  Shape(defender, 16);
  for (const bool firesBack : {true, false}) {
    SCOPED_TRACE(firesBack);
    CombatRecord r = Fight();
    if (!firesBack) r.defenderWeapon = -1;
    ShowBattleSummary(GameWorld(), r);
    const std::vector<int> p = PageColours(1);
    const int lineY = kBattleDefenderCardY + 36;
    EXPECT_EQ(CountIn(p, 8 * kBattleCardColumn, lineY, 8 * 79, lineY + 16, 15) > 0, firesBack);
    // The white frames of the sixteen member icons, four to a row.
    for (int i = 0; i < 16; ++i) {
      const int x = 8 * (kBattleCardColumn + kBattleMemberDx * (i % 4)) - 1, y = MemberRow(kBattleDefenderCardY, i) - 1;
      EXPECT_EQ(ColourAt(p, x, y), 15) << "member " << i;
    }
    // Past the last member row the card is empty.
    EXPECT_EQ(CountIn(p, 8 * kBattleCardColumn, MemberRow(kBattleDefenderCardY, 16), 8 * 79,
                      kBattleFrameY + kBattleFrameHeight - 4, 15),
              0);
  }
}

TEST_F(BattlePanelsTest, TheFrameHasFourInsetOutlines) {
  ShowBattleSummary(GameWorld(), Fight());
  const std::vector<int> p = PageColours(1);
  const int x0 = 8 * kBattleFrameColumn, y0 = kBattleFrameY;
  const int x1 = 8 * (kBattleFrameColumn + kBattleFrameColumns) - 2, y1 = kBattleFrameY + kBattleFrameHeight - 2;
  const int colours[] = {0, 15, 15, 0};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(ColourAt(p, x0 + k, y0 + 100), colours[k]) << k;
    EXPECT_EQ(ColourAt(p, x1 - k, y0 + 100), colours[k]) << k;
    EXPECT_EQ(ColourAt(p, x0 + 40, y0 + k), colours[k]) << k;
    EXPECT_EQ(ColourAt(p, x0 + 40, y1 - k), colours[k]) << k;
  }
  EXPECT_EQ(ColourAt(p, x0 + 5, y0 + 100), 1);
  EXPECT_EQ(ColourAt(p, x1 + 1, y0 + 100), 1) << "the last pixel column is filled, not outlined";
}

TEST_F(BattlePanelsTest, LinesComeOnlyFromHexesInTheViewAndNotUnderAViewer) {
  // The lines end at (430, 60..75) for the attacker, (430, 220..235) for
  // the defender; each end pixel differs from the map copy when drawn.
  auto linesDrawn = [](int y0) {
    const std::vector<int> panel = PageColours(1), map = PageColours(0);
    int n = 0;
    for (int i = 0; i < 16; ++i) n += ColourAt(panel, kBattleLineEndX, y0 + i) == 15;
    int changed = 0;
    for (int i = 0; i < 16; ++i)
      for (int x = kBattleLineEndX - 6; x <= kBattleLineEndX; ++x)
        changed += ColourAt(panel, x, y0 + i) != ColourAt(map, x, y0 + i);
    return n == 16 && changed > 0;
  };
  const UnitRecord& A = GameWorld().unit(attacker);
  const int ax = A.x, ay = A.y;

  ShowBattleSummary(GameWorld(), Fight());
  EXPECT_TRUE(linesDrawn(60));
  EXPECT_TRUE(linesDrawn(220));

  // Too far apart for one view: the view goes to the defender and the
  // attacker's hex has no marker point, so it draws no line.
  PlaceDefender(ax < 32 ? ax + 26 : ax - 26, ay);
  CombatRecord far = Fight();
  far.distance = 26;
  ShowBattleSummary(GameWorld(), far);
  int px = 0, py = 0;
  ASSERT_EQ(CellToScreen(ax, ay, px, py), -1);
  EXPECT_FALSE(linesDrawn(60));
  EXPECT_TRUE(linesDrawn(220));
  EXPECT_FALSE(DrawBattleConnectingLines(ax, ay, 60));

  // A full-screen viewer: the view stays and nothing connects.
  PlaceDefender(ax + 2, ay);
  TheMapView().PlayFlags() |= kPlayViewerOpen;
  const int shownX = TheMapView().shownX, shownY = TheMapView().shownY;
  ShowBattleSummary(GameWorld(), Fight());
  EXPECT_EQ(TheMapView().shownX, shownX);
  EXPECT_EQ(TheMapView().shownY, shownY);
  EXPECT_FALSE(linesDrawn(60));
  EXPECT_FALSE(linesDrawn(220));
  TheMapView().PlayFlags() &= static_cast<uint8_t>(~kPlayViewerOpen);
}

TEST_F(BattlePanelsTest, ThePageUnderThePanelIsGivenBackAsItWas) {
  const std::vector<int> map = PageColours(0);
  CombatRecord r = Fight();
  r.defenderAfter[0] = 0;
  ShowBattleSummary(GameWorld(), r);
  EXPECT_EQ(Pages().drawPageIndex, 0);
  EXPECT_EQ(Pages().shownPageIndex, 0);
  EXPECT_TRUE(PageColours(0) == map);
  AreaFireRecord a = AreaFire();
  a.targets[0].after[1] = 2;
  ShowAreaFireSummary(GameWorld(), a);
  EXPECT_EQ(Pages().drawPageIndex, 0);
  EXPECT_EQ(Pages().shownPageIndex, 0);
  EXPECT_TRUE(PageColours(0) == map);
}

TEST_F(BattlePanelsTest, RecordsTheValidatorsRefuseAreNotDrawn) {
  const std::vector<int> map = PageColours(0);
  auto refused = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(PageColours(1) == std::vector<int>(kPageBytes, 9)) << "page 1 untouched";
    EXPECT_TRUE(PageColours(0) == map);
    EXPECT_EQ(Pages().shownPageIndex, 0);
  };
  const struct {
    const char* what;
    void (*spoil)(CombatRecord&);
  } fights[] = {
      {"attacker 200", [](CombatRecord& r) { r.attacker = 200; }},
      {"defender 255", [](CombatRecord& r) { r.defender = 255; }},
      {"17 members", [](CombatRecord& r) { r.defenderMembers = 17; }},
      {"weapon slot 5", [](CombatRecord& r) { r.attackerWeapon = 5; }},
      {"weapon slot -2", [](CombatRecord& r) { r.defenderWeapon = -2; }},
      {"supporter 201", [](CombatRecord& r) { r.attackerSupport = 201; }},
  };
  for (const auto& f : fights) {
    SetDrawPage(1);
    FillDrawPage(9);
    SetDrawPage(0);
    CombatRecord r = Fight();
    f.spoil(r);
    ShowBattleSummary(GameWorld(), r);
    refused(f.what);
  }
  const struct {
    const char* what;
    void (*spoil)(AreaFireRecord&);
  } areas[] = {
      {"attacker 230", [](AreaFireRecord& r) { r.attacker = 230; }},
      {"direction 6", [](AreaFireRecord& r) { r.direction = 6; }},
      {"target members 17", [](AreaFireRecord& r) { r.targets[3].members = 17; }},
      {"target unit 200", [](AreaFireRecord& r) { r.targets[5].unit = 200; }},
      {"target x 64", [](AreaFireRecord& r) { r.targets[2].x = 64; }},
      {"weapon slot 9", [](AreaFireRecord& r) { r.weapon = 9; }},
  };
  for (const auto& a : areas) {
    SetDrawPage(1);
    FillDrawPage(9);
    SetDrawPage(0);
    AreaFireRecord r = AreaFire();
    a.spoil(r);
    ShowAreaFireSummary(GameWorld(), r);
    refused(a.what);
  }
}

TEST_F(BattlePanelsTest, TheAreaFireFlowerPutsEachEntryInItsCell) {
  // Reading order of the cells: row 1 (y 196) columns 59, 67; row 2 (y 256)
  // columns 55, 63, 71; row 3 (y 316) columns 59, 67.
  const struct {
    int entry, column, y;
  } cells[] = {{3, 59, 196}, {4, 67, 196}, {2, 55, 256}, {0, 63, 256}, {5, 71, 256}, {1, 59, 316}, {6, 67, 316}};
  const int colour = ArmyIconColour(GameWorld().unit(defender).army);
  for (const auto& c : cells) {
    SCOPED_TRACE(c.entry);
    AreaFireRecord r = AreaFire();
    const AreaFireTarget t = r.targets[0];
    r.targets[0].unit = kAreaNoUnit;
    r.targets[c.entry] = t;
    ShowAreaFireSummary(GameWorld(), r);
    const std::vector<int> p = PageColours(1);
    for (const auto& other : cells) {
      const int x = 8 * other.column;
      // Every cell is outlined in colour 7.
      EXPECT_EQ(ColourAt(p, x + 30, other.y), kAreaCellOutlineColour);
      EXPECT_EQ(ColourAt(p, x + 30, other.y + kAreaCellHeight), kAreaCellOutlineColour);
      // Only the entry's cell holds the framed icon (its top-left corner).
      const bool icon = ColourAt(p, x + 8 - 1, other.y + 21 - 1) == colour;
      EXPECT_EQ(icon, other.entry == c.entry) << "cell of entry " << other.entry;
    }
  }
  // Every cell occupied, each with another result (a picture to look at).
  AreaFireRecord r = AreaFire();
  for (int k = 1; k < kAreaFireEntries; ++k) r.targets[k] = r.targets[0];
  for (int k = 0; k < kAreaFireEntries; ++k)
    for (int i = 0; i < k; ++i) r.targets[k].after[i] = static_cast<uint8_t>(i % 2 ? 0 : 3);
  ShowAreaFireSummary(GameWorld(), r);
  WritePanelPng("area_fire_flower.png");
}

TEST_F(BattlePanelsTest, EachAreaResultHasItsTextAndColour) {
  const struct {
    const char* what;
    std::vector<std::pair<int, int>> after;  // member, strength after (before: 10 each)
    int colour;
  } cases[] = {
      {"unhurt", {}, 15},
      {"damaged survivors", {{0, 4}, {3, 9}}, kLossColourDamaged},
      {"destroyed only", {{1, 0}, {2, 0}}, kLossColourDestroyed},
      {"destroyed and damaged", {{1, 0}, {5, 8}}, kLossColourDestroyed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AreaFireRecord r = AreaFire();
    for (const auto& [i, s] : c.after) r.targets[0].after[i] = static_cast<uint8_t>(s);
    ShowAreaFireSummary(GameWorld(), r);
    const std::vector<int> p = PageColours(1);
    const AreaCellPlace cell = AreaFireCellPlace(3);
    ASSERT_EQ(cell.entry, 0);
    const int x = 8 * cell.column;
    EXPECT_GT(CountIn(p, x + 2, cell.y + 40, x + 62, cell.y + 58, c.colour), 0);
    for (int other : {15, kLossColourDamaged, kLossColourDestroyed})
      if (other != c.colour) {
        EXPECT_EQ(CountIn(p, x + 2, cell.y + 40, x + 62, cell.y + 58, other), 0) << other;
      }
    if (c.colour == kLossColourDestroyed && c.after.size() == 2 && c.after[1].second == 8)
      WritePanelPng("area_fire_summary.png");
  }
}

TEST(BattlePanelTexts, NumbersLandAtTheirBytePlaces) {
  const struct {
    int before[3], after[3];
    int id;
    std::vector<std::pair<int, std::string>> digits;  // byte place, two characters
  } cases[] = {
      {{10, 10, 10}, {4, 9, 10}, kStrAreaDamage, {{5, " 7"}}},
      {{30, 30, 30}, {0, 0, 1}, kStrAreaBoth, {{2, " 2"}, {6, "29"}}},
      {{10, 10, 10}, {0, 0, 0}, kStrAreaDestroyed, {{5, " 3"}}},
      {{10, 10, 10}, {10, 10, 10}, kStrAreaNoDamage, {}},
  };
  for (const auto& c : cases) {
    AreaFireTarget t{};
    t.unit = 3;
    t.members = 3;
    for (int i = 0; i < 3; ++i) t.before[i] = static_cast<uint8_t>(c.before[i]), t.after[i] = static_cast<uint8_t>(c.after[i]);
    int colour = 0;
    const std::string text = AreaFireResultText(t, colour);
    std::string expected = LoadResString(c.id);
    for (const auto& [at, two] : c.digits) expected.replace(static_cast<size_t>(at), 2, two);
    EXPECT_EQ(text, expected) << c.id;
  }
  WeaponRecord rec{};
  rec.power[2] = 7;
  rec.shots[2] = 12;
  rec.attack[2][6] = 45;
  EXPECT_EQ(BattleWeaponLine(BattleCardValue::kHitChance, rec, 2, 83), "83%  7p*12");
  EXPECT_EQ(BattleWeaponLine(BattleCardValue::kAttackValue, rec, 2, 6), "45%  7p*12");
  EXPECT_EQ(BattleWeaponLine(BattleCardValue::kHitChance, rec, 2, 5), " 5%  7p*12");
}

// Only a target that lost strength is announced by the alert before its
// result (operation sounds on: the alert is a 25 ms pause).
TEST_F(BattlePanelsTest, OnlyATargetWithLossesIsAnnouncedByTheAlert) {
  GameSettings settings{};
  settings.options = kOptionOperationSounds;
  settings.displayOptions = kDisplayFastMessages;
  const uint8_t* before = Shell().gameSettingsRecord;
  Shell().gameSettingsRecord = reinterpret_cast<const uint8_t*>(&settings);
  auto duration = [&](const AreaFireRecord& r) {
    const int64_t start = host.NowMs();
    ShowAreaFireSummary(GameWorld(), r);
    return host.NowMs() - start;
  };
  AreaFireRecord empty = AreaFire();
  empty.targets[0].unit = kAreaNoUnit;
  AreaFireRecord unhurt = AreaFire();
  AreaFireRecord hit = AreaFire();
  hit.targets[0].after[0] = 3;
  const int64_t base = duration(empty);
  EXPECT_EQ(duration(unhurt), base) << "no alert for the no-damage text";
  EXPECT_GE(duration(hit), base + 25);
  Shell().gameSettingsRecord = before;
}

// An adjacent fight has the same panel: only the distance differs.
TEST_F(BattlePanelsTest, AnAdjacentFightHasTheSameLayout) {
  TheMapView().PlayFlags() |= kPlayViewerOpen;  // no lines: they follow the hexes
  ShowBattleSummary(GameWorld(), Fight());
  const std::vector<int> away = PageColours(1);
  const UnitRecord& A = GameWorld().unit(attacker);
  PlaceDefender(A.x + 1, A.y);
  CombatRecord r = Fight();
  r.distance = 1;
  ShowBattleSummary(GameWorld(), r);
  const std::vector<int> adjacent = PageColours(1);
  TheMapView().PlayFlags() &= static_cast<uint8_t>(~kPlayViewerOpen);
  int outside = 0, inside = 0;
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) {
      const bool differs = ColourAt(away, x, y) != ColourAt(adjacent, x, y);
      // The distance: two full-width digits at column 71, row 204.
      const bool distanceBox = x >= 8 * 71 && x < 8 * 75 + 2 && y >= 204 && y < 204 + 18;
      (distanceBox ? inside : outside) += differs;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 0);
}

// The battle news goes from the rules engine through the game's services
// to the news log, logged without the pop-up strip; other news pops up.
TEST_F(BattlePanelsTest, TheFightNewsIsLoggedWithoutItsStrip) {
  ASSERT_TRUE(NewsTablesBound());
  EngineServicesOfGame services;
  EngineState& e = GameEngine();
  e.services = &services;
  WorldState& w = GameWorld();
  std::memset(TheNews().t.log, 0, sizeof(NewsLogRecords));
  CombatRecord r = Fight();
  r.defenderAfter[0] = 0;
  r.defenderAfter[1] = 0;
  r.attackerAfter[2] = 0;
  const UnitRecord& A = w.unit(attacker);
  const UnitRecord& D = w.unit(defender);

  const struct {
    const char* what;
    int own;
    int kind;  // 0: no news
  } cases[] = {{"own attacker", A.army, kNewsAttacked}, {"own defender", D.army, kNewsWasAttacked}, {"neither", 0, 0}};
  const int ownBefore = w.OwnArmy();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(TheNews().t.log, 0, sizeof(NewsLogRecords));
    w.OwnArmy() = static_cast<uint8_t>(c.own == 0 ? 4 : c.own);
    if (c.own == 0) {
      ASSERT_TRUE(A.army != 4 && D.army != 4);
    }
    e.combat = r;
    const int64_t start = host.NowMs();
    PostBattleNews(w, e);
    EXPECT_LT(host.NowMs() - start, 500) << "no strip, no message pause";
    if (c.kind == 0) {
      EXPECT_EQ(NewsEventCount(), 0);
      continue;
    }
    ASSERT_EQ(NewsEventCount(), 1);
    const NewsEvent& ev = TheNews().t.log->events[0];
    EXPECT_EQ(ev.kind, c.kind);
    const bool own = c.kind == kNewsAttacked;
    EXPECT_EQ(ev.unit, own ? attacker : defender);
    EXPECT_EQ(ev.otherUnit, own ? defender : attacker);
    EXPECT_EQ(static_cast<int>(ev.x), static_cast<int>(own ? D.x : A.x));
    EXPECT_EQ(ev.valueB, 8);
    EXPECT_EQ(ev.otherValueB, 8);
    EXPECT_EQ(ev.valueA, own ? 7 : 6);
    EXPECT_EQ(ev.otherValueA, own ? 6 : 7);
  }
  // Area fire: one event per changed target.
  std::memset(TheNews().t.log, 0, sizeof(NewsLogRecords));
  w.OwnArmy() = A.army;
  e.areaFire = AreaFire();
  e.areaFire.targets[0].after[0] = 0;
  PostAreaFireNews(w, e);
  ASSERT_EQ(NewsEventCount(), 1);
  EXPECT_EQ(TheNews().t.log->events[0].kind, kNewsAttacked);
  EXPECT_EQ(TheNews().t.log->events[0].otherValueA, 7);

  // Another kind through the same path still pops up.
  NewsEvent lost{};
  lost.kind = kNewsLost;
  lost.unit = static_cast<uint8_t>(attacker);
  lost.x = static_cast<int8_t>(A.x);
  lost.y = static_cast<int8_t>(A.y);
  lost.otherUnit = kNewsNoUnit;
  const int64_t start = host.NowMs();
  services.PostNewsEvent(lost, false);
  EXPECT_GE(host.NowMs() - start, 1000);
  w.OwnArmy() = static_cast<uint8_t>(ownBefore);
  e.services = &e.noServices;
}

// A fight of the rules engine with the simple display set: the panel of
// its record is shown over the map and the news logged without a strip.
TEST_F(BattlePanelsTest, AFightOfTheRulesIsShownAsItsPanelAndLogged) {
  ASSERT_TRUE(NewsTablesBound());
  WorldState& w = GameWorld();
  EngineState& e = GameEngine();
  EngineServicesOfGame services;
  e.services = &services;
  w.settings->displayOptions = static_cast<uint8_t>(kDisplaySimpleBattles | kDisplayFastMessages);
  std::memset(TheNews().t.log, 0, sizeof(NewsLogRecords));
  SetDrawPage(1);
  FillDrawPage(9);
  SetDrawPage(0);
  // Adjacent, so that the attacker's weapons reach.
  PlaceDefender(w.unit(attacker).x + 1, w.unit(attacker).y);
  e.actingUnit = static_cast<int16_t>(attacker);
  const int presents = host.presents;
  ASSERT_EQ(ExecuteCombat(w, e, defender), 0);
  const CombatRecord& r = e.combat;
  EXPECT_EQ(r.attacker, attacker);
  EXPECT_GT(CountIn(PageColours(1), 432, 50, 640, 380, 1), 1000) << "the panel was drawn";
  EXPECT_GT(host.presents, presents);
  EXPECT_EQ(Pages().shownPageIndex, 0);
  ASSERT_EQ(NewsEventCount(), 1);
  EXPECT_EQ(TheNews().t.log->events[0].kind, kNewsAttacked);
  e.services = &e.noServices;
  e.actingUnit = -1;
}

// A fight of an allied army against an enemy is shown only when the other
// battles are asked for, and is never logged: only the own army's fights
// are news.
TEST_F(BattlePanelsTest, AFightOfOtherArmiesIsShownOnlyWhenAskedForAndNeverLogged) {
  ASSERT_TRUE(NewsTablesBound());
  WorldState& w = GameWorld();
  EngineState& e = GameEngine();
  EngineServicesOfGame services;
  e.services = &services;
  const int armyA = w.unit(attacker).army, armyD = w.unit(defender).army;
  int third = 1;
  while (third == armyA || third == armyD) ++third;
  w.AllyArmy() = static_cast<uint8_t>(armyA);
  w.OwnArmy() = static_cast<uint8_t>(third);
  PlaceDefender(w.unit(attacker).x + 1, w.unit(attacker).y);
  const UnitRecord keepA = w.unit(attacker), keepD = w.unit(defender);
  for (const bool others : {false, true}) {
    SCOPED_TRACE(others ? "other battles shown" : "other battles not shown");
    w.unit(attacker) = keepA;
    w.unit(defender) = keepD;
    w.settings->displayOptions =
        static_cast<uint8_t>(kDisplaySimpleBattles | kDisplayFastMessages | (others ? kDisplayOtherBattles : 0));
    std::memset(TheNews().t.log, 0, sizeof(NewsLogRecords));
    SetDrawPage(1);
    FillDrawPage(9);
    SetDrawPage(0);
    e.actingUnit = static_cast<int16_t>(attacker);
    ASSERT_EQ(ExecuteCombat(w, e, defender), 0);
    const int panel = CountIn(PageColours(1), 432, 50, 640, 380, 1);
    if (others) EXPECT_GT(panel, 1000);
    else EXPECT_EQ(panel, 0) << "no panel";
    EXPECT_EQ(NewsEventCount(), 0);
  }
  e.services = &e.noServices;
  e.actingUnit = -1;
}

// The game shows the summary panel when the display setting asks for it.
TEST_F(BattlePanelsTest, TheGameShowsThePanelForASummaryFight) {
  EngineServicesOfGame services;
  SetDrawPage(1);
  FillDrawPage(9);
  SetDrawPage(0);
  services.ShowBattle(Fight(), true);
  EXPECT_GT(CountIn(PageColours(1), 432, 50, 640, 380, 1), 1000);
  SetDrawPage(1);
  FillDrawPage(9);
  SetDrawPage(0);
  services.ShowAreaFire(AreaFire(), true);
  EXPECT_GT(CountIn(PageColours(1), 432, 20, 640, 390, 1), 1000);
}

}  // namespace
}  // namespace dz
