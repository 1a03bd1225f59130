/*
 * Shows the outcome of a fight on page 1 and returns to page 0 when the waits are over. Both Show
 * functions check the record, bring the hexes into view, copy the map page, draw lines from the
 * hexes towards the panel, draw the panel and then mark the losses from the before and after
 * strengths. The view must move before the page is copied, or the copy would show the old map
 * section. With the viewer open, the view stays put and the lines are left out.
 */
#include "screens/battle_panels.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "screen/input_wait.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "world/mapview.h"
#include "world/weapons.h"
#include "world/world_state.h"

namespace dz {

namespace {

constexpr TextAttr kCardNameAttr = kTextBoldShadow;  // 9
constexpr TextAttr kCardWeaponAttr = kTextShadowBit;  // 8
constexpr TextAttr kLabelAttr = 10;
constexpr int kBattleLinesAttackerY = 60, kBattleLinesDefenderY = 220;
constexpr int kAreaLinesAttackerY = 30, kAreaLinesTargetY = 190;
constexpr int kSupportRowY = 204;
constexpr int kAttackerSupportColumn = 55, kVersusColumn = 59, kDistanceColumn = 71, kDefenderSupportColumn = 76;
constexpr int kAreaDistanceLabelColumn = 57, kAreaDistanceColumn = 63, kAreaDistanceY = 174;
constexpr int kLossWaitMs = 10;
constexpr char kWidePercent[] = "\x81\x93";  // "％"

// Rows of two, three and two cells, 60 rows apart like the cell height. The outer rows start at
// column 59 against 55, half a cell further in, so the seven cells lie like the hexes they show.
constexpr AreaCellPlace kAreaCells[kAreaFireEntries] = {
    {59, 196, 3}, {67, 196, 4}, {55, 256, 2}, {63, 256, 0}, {71, 256, 5}, {59, 316, 1}, {67, 316, 6},
};

bool ValidWeaponSlot(int s) { return s >= 0 && s < 5; }

// Length of a fixed-size name field: up to its first zero byte.
int FieldLength(const uint8_t* field, int size) {
  int n = 0;
  while (n < size && field[n] != 0) ++n;
  return n;
}

const char* Chars(const uint8_t* p) { return reinterpret_cast<const char*>(p); }

const uint8_t* TypeIcon(const WorldState& w, const UnitRecord& u) {
  return u.typeIndex < kUnitTypeCount ? w.unitTypes.rows[u.typeIndex].icon : nullptr;
}

// The unit's weapon record copied through the cache; a blank record when
// it cannot be read (the card then shows empty names).
WeaponRecord PeekUnitWeapon(WorldState& w, int unit) {
  WeaponRecord rec{};
  // A nonzero result counts as failure. The record is blanked again so that nothing half filled
  // reaches the card.
  if (unit >= 0 && unit < kUnitCount && PeekWeaponRecord(w, w.unit(unit).weaponId.get(), rec) != 0) rec = {};
  return rec;
}

// Whether the unit's hex shows a unit on the map (flag layer bit 6).
bool ShownOnMap(const WorldState& w, const UnitRecord& u) {
  return u.OnMap() && (w.map.flags[u.CellIndex()] & kFlagShown) != 0;
}

bool ViewerOpen() { return (TheMapView().PlayFlags() & kPlayViewerOpen) != 0; }

// Moves the view to show both hexes; a hex off the map stands in for
// neither (the other is shown alone), and nothing moves without either.
void EnsureBothVisible(int x1, int y1, int x2, int y2) {
  // Both tests are taken before either pair is overwritten. With only the second hex on the map,
  // the range shrinks to x2, y2 twice.
  const bool first = OnMapXY(x1, y1), second = OnMapXY(x2, y2);
  if (!first && !second) return;
  if (!first) x1 = x2, y1 = y2;
  if (!second) x2 = x1, y2 = y1;
  EnsureHexRangeVisibleInGame(x1, y1, x2, y2);
}

// A template with numbers written at byte places (two digits each); the
// template keeps its length when it is shorter than a place.
std::string FillTemplate(int id, std::initializer_list<std::pair<int, int>> places) {
  std::string s = LoadResString(id);
  for (const auto& [at, value] : places) {
    // Two digits at byte 8 need a string of at least 10 bytes; a shorter one skips that number
    // instead of being written past its end.
    if (at + 2 <= static_cast<int>(s.size())) FormatNumberPadded(s.data() + at, 2, value);
  }
  return s;
}

// Supporter reference (index + 1, 0 none): its framed icon.
void DrawSupporter(const WorldState& w, int ref, int column) {
  // Reference 1 is unit 0, so kUnitCount itself is still a valid reference.
  if (ref < 1 || ref > kUnitCount) return;
  const UnitRecord& s = w.unit(ref - 1);
  if (const uint8_t* icon = TypeIcon(w, s)) DrawFramedUnitIcon(column, kSupportRowY, icon, ArmyIconColour(s.army));
}

// Marks the members of a card whose strength changed, one by one.
void AnimateLosses(int cardY, int members, const uint8_t before[kFightMembers], const uint8_t after[kFightMembers]) {
  for (int i = 0; i < std::min(members, kFightMembers); ++i) {
    if (after[i] == before[i]) continue;
    AlertPause(1);
    // Member 5 on the defender's card (y 224) lands at column 55 + 2 + 6 = 63 and row 224 + 74 +
    // 18 = 316, on top of the number the card drew.
    DrawLossCell(MemberNumberColumn(kBattleCardColumn, i), MemberRow(cardY, i), after[i]);
    WaitMilliseconds(kLossWaitMs);
  }
}

// Members destroyed and strength lost by the survivors of a target.
struct TargetLoss {
  int destroyed = 0;
  int damage = 0;
};

TargetLoss LossOf(const AreaFireTarget& t) {
  TargetLoss l;
  for (int i = 0; i < kFightMembers; ++i) {
    // Strengths 10, 10, 10 going to 0, 7, 10 give destroyed 1 and damage 3: the points of a
    // destroyed member are not added to damage, and a gain short of that counts as neither.
    if (t.after[i] == t.before[i]) continue;
    if (t.after[i] == 0) ++l.destroyed;
    else if (t.before[i] > t.after[i]) l.damage += t.before[i] - t.after[i];
  }
  return l;
}

void DrawAreaCell(WorldState& w, const AreaCellPlace& c, const AreaFireTarget& t) {
  DrawBoxOutline(ColumnToPixel(c.column), c.y, ColumnToPixel(c.column) + 64, c.y + kAreaCellHeight,
                 kAreaCellOutlineColour, kDrawSet);
  if (!ValidFightUnit(t.unit)) return;
  const UnitRecord& u = w.unit(t.unit);
  const WeaponRecord rec = PeekUnitWeapon(w, t.unit);
  DrawTextN(c.column, c.y + 2, Chars(rec.shortName), FieldLength(rec.shortName, 8), kCardWeaponAttr, 15);
  if (const uint8_t* icon = TypeIcon(w, u)) DrawFramedUnitIcon(c.column + 1, c.y + 21, icon, ArmyIconColour(u.army));
  DrawNumber(c.column + 3, c.y + 22, t.members, 2, kCardWeaponAttr, 15);
  // DrawAreaFireCellResult later clears rows y + 40 to y + 58 and writes over this line, so the
  // two must be moved together.
  DrawWideNumber(c.column + 1, c.y + 41, t.hitChance, 2, kCardWeaponAttr, 15);
  DrawTextAt(c.column + 5, c.y + 41, kWidePercent, kCardWeaponAttr, 15);
}

}  // namespace

AreaCellPlace AreaFireCellPlace(int k) { return kAreaCells[std::clamp(k, 0, kAreaFireEntries - 1)]; }

void DrawBevelFrame(int column, int y, int width, int height) {
  FillRectCells(column, y, width, height, 1, kDrawSet);
  int x0 = ColumnToPixel(column), y0 = y;
  // The outer outline stops one pixel short of the fill at the right and bottom: with y 50 and
  // height 330 the fill covers rows 50 to 379 and the outline ends at 378.
  int x1 = ColumnToPixel(column + width) - 2, y1 = y + height - 2;
  for (int colour : {0, 15, 15, 0}) {
    DrawBoxOutline(x0, y0, x1, y1, colour, kDrawSet);
    ++x0, ++y0, --x1, --y1;
  }
}

void DrawBattleCard(const WorldState& w, BattleCardValue kind, int unit, const WeaponRecord& rec, int column, int y,
                    int weapon, int value, int members, uint8_t strengths[kFightMembers]) {
  // Cleared before the unit check, so the caller gets zeros even when no card is drawn.
  std::memset(strengths, 0, kFightMembers);
  if (unit < 0 || unit >= kUnitCount) return;
  const UnitRecord& u = w.unit(unit);
  DrawTextCentredInWidth(column, y, Chars(u.name), FieldLength(u.name, 16), 24, kCardNameAttr | kTextAsTyped, 15);
  DrawTextCentredInWidth(column, y + 18, Chars(rec.name), FieldLength(rec.name, 24), 24, kCardNameAttr, 15);
  if (ValidWeaponSlot(weapon)) {
    DrawTextN(column, y + 36, Chars(rec.slotName[weapon]), FieldLength(rec.slotName[weapon], 8), kCardWeaponAttr,
              15);
    const std::string line = BattleWeaponLine(kind, rec, weapon, value);
    DrawTextAt(column + 9, y + 36, line.c_str(), kCardWeaponAttr, 15);
  }
  // The unit's strength dealt one point at a time over its members.
  const int m = std::clamp(members, 0, kFightMembers);
  // Strength 10 over 4 members gives 3, 3, 2, 2. The test on m keeps i % m from dividing by zero.
  // The strength is the unit's present one, not taken from the fight record.
  if (m > 0)
    for (int i = 0; i < u.strength; ++i) ++strengths[i % m];
  const uint8_t* icon = TypeIcon(w, u);
  for (int i = 0; i < m; ++i) {
    const int cx = column + kBattleMemberDx * (i % kBattleMembersPerRow);
    const int cy = MemberRow(y, i);
    if (icon) DrawArmyUnitIcon(cx, cy, icon, u.army);
    DrawNumber(cx + 2, cy, strengths[i], 3, kTextPlain, 15);
  }
}

std::string BattleWeaponLine(BattleCardValue kind, const WeaponRecord& rec, int weapon, int value) {
  if (!ValidWeaponSlot(weapon)) return {};
  int first = value;
  int templ = kStrBattleWeaponLine;
  if (kind == BattleCardValue::kAttackValue) {
    // Here value is a class that selects an entry of the weapon's attack row; outside 0 to 7 the
    // line shows 0.
    first = value >= 0 && value < 8 ? rec.attack[weapon][value] : 0;
    templ = kStrAreaWeaponLine;
  }
  return FillTemplate(templ, {{0, first}, {4, rec.power[weapon]}, {8, rec.shots[weapon]}});
}

void DrawLossCell(int column, int y, int strength) {
  FillRectCells(column, y, kLossCellColumns, kLossCellHeight, strength != 0 ? kLossColourDamaged : kLossColourDestroyed,
                kDrawSet);
  DrawNumber(column, y, strength, 3, kTextPlain, 15);
}

bool DrawBattleConnectingLines(int x, int y, int y0) {
  int px = 0, py = 0;
  // A hex outside the view has no marker point: no lines.
  if (CellToScreen(x, y, px, py) != 0 || px >= kBattleLineEndX) return false;
  // Sixteen lines from one point spread into a wedge, which ends at rows 60 to 75 for the
  // direct-fire attacker.
  for (int i = 0; i < 16; ++i) DrawLine(px, py, kBattleLineEndX, y0 + i, 15, kDrawSet);
  return true;
}

bool DrawBattleSummaryPanel(WorldState& w, const CombatRecord& r) {
  if (!IsValidCombatRecord(r)) return false;
  const WeaponRecord attacker = PeekUnitWeapon(w, r.attacker);
  const WeaponRecord defender = PeekUnitWeapon(w, r.defender);
  uint8_t scratch[kFightMembers];
  DrawBevelFrame(kBattleFrameColumn, kBattleFrameY, kBattleFrameColumns, kBattleFrameHeight);
  DrawBattleUnitPanel(w, r.attacker, attacker, kBattleCardColumn, kBattleAttackerCardY, r.attackerWeapon,
                      r.attackerHit, r.attackerMembers, scratch);
  DrawSupporter(w, r.attackerSupport, kAttackerSupportColumn);
  DrawTextAt(kVersusColumn, kSupportRowY, LoadResString(kStrBattleVersus).c_str(), kLabelAttr, 15);
  DrawWideNumber(kDistanceColumn, kSupportRowY, r.distance, 2, kLabelAttr, 15);
  DrawSupporter(w, r.defenderSupport, kDefenderSupportColumn);
  DrawBattleUnitPanel(w, r.defender, defender, kBattleCardColumn, kBattleDefenderCardY, r.defenderWeapon,
                      r.defenderHit, r.defenderMembers, scratch);
  return true;
}

// The colour doubles as a verdict: DrawAreaFireCellResult compares it with 15 to tell whether the
// target was hurt, so a new colour for no damage must be changed there too.
std::string AreaFireResultText(const AreaFireTarget& t, int& colour) {
  const TargetLoss l = LossOf(t);
  if (l.destroyed == 0 && l.damage == 0) {
    colour = 15;
    return LoadResString(kStrAreaNoDamage);
  }
  if (l.destroyed == 0) {
    colour = kLossColourDamaged;
    return FillTemplate(kStrAreaDamage, {{5, l.damage}});
  }
  colour = kLossColourDestroyed;
  if (l.damage == 0) return FillTemplate(kStrAreaDestroyed, {{5, l.destroyed}});
  return FillTemplate(kStrAreaBoth, {{2, l.destroyed}, {6, l.damage}});
}

bool DrawAreaFireCellResult(int column, int y, const AreaFireTarget& t) {
  // Wipes the hit chance line first, two pixels inside the cell's side borders, so the outline
  // survives.
  FillRectPixels(ColumnToPixel(column) + 2, y + 40, ColumnToPixel(column) + 62, y + 58, 1, kDrawSet);
  int colour = 15;
  const std::string text = AreaFireResultText(t, colour);
  DrawTextAt(column, y + 41, text.c_str(), kCardWeaponAttr, colour);
  return colour != 15;
}

bool DrawAreaFireSummaryPanel(WorldState& w, const AreaFireRecord& r) {
  if (!IsValidAreaFireRecord(r)) return false;
  uint8_t scratch[kFightMembers];
  DrawAreaFireFrame(kBattleFrameColumn, kAreaFrameY, kBattleFrameColumns, kAreaFrameHeight);
  // Without a valid attacker the card is left out, but the distance and the target cells are still
  // drawn.
  if (ValidFightUnit(r.attacker)) {
    const WeaponRecord rec = PeekUnitWeapon(w, r.attacker);
    DrawAreaFireUnitCard(w, r.attacker, rec, kBattleCardColumn, kAreaAttackerCardY, r.weapon, r.six,
                         r.attackerMembers, scratch);
  }
  DrawTextAt(kAreaDistanceLabelColumn, kAreaDistanceY, LoadResString(kStrAreaDistance).c_str(), kLabelAttr, 15);
  DrawWideNumber(kAreaDistanceColumn, kAreaDistanceY, r.distance, 2, kLabelAttr, 15);
  for (const AreaCellPlace& c : kAreaCells) DrawAreaCell(w, c, r.targets[c.entry]);
  return true;
}

void ShowBattleSummary(WorldState& w, const CombatRecord& r) {
  if (!IsValidCombatRecord(r)) return;
  const UnitRecord& A = w.unit(r.attacker);
  const UnitRecord& D = w.unit(r.defender);
  const bool attackerShown = ShownOnMap(w, A), defenderShown = ShownOnMap(w, D);
  const bool viewer = ViewerOpen();
  // Needs at least one of the two units shown on the map, so a fight between unseen units does not
  // move the view.
  if (!viewer && (attackerShown || defenderShown)) EnsureBothVisible(A.x, A.y, D.x, D.y);
  // The copy gives page 1 the map as its background; the drawing that follows leaves page 0 alone.
  CopyPageToOther(0);
  SetDrawAndShowPage(1);
  if (!viewer) {
    if (attackerShown) DrawBattleConnectingLines(A.x, A.y, kBattleLinesAttackerY);
    if (defenderShown) DrawBattleConnectingLines(D.x, D.y, kBattleLinesDefenderY);
  }
  DrawBattleSummaryPanel(w, r);
  RequestRedraw();
  WaitMessagePause(2);
  // Each loss cell overwrites a number the panel has drawn, so this has to follow
  // DrawBattleSummaryPanel.
  AnimateLosses(kBattleDefenderCardY, r.defenderMembers, r.defenderBefore, r.defenderAfter);
  // A defender that could not fire back did no harm.
  if (r.defenderWeapon != -1) AnimateLosses(kBattleAttackerCardY, r.attackerMembers, r.attackerBefore, r.attackerAfter);
  WaitMessagePause(5);
  SetDrawAndShowPage(0);
}

void ShowAreaFireSummary(WorldState& w, const AreaFireRecord& r) {
  if (!IsValidAreaFireRecord(r)) return;
  const bool viewer = ViewerOpen();
  const bool hasAttacker = ValidFightUnit(r.attacker);
  const bool attackerShown = hasAttacker && ShownOnMap(w, w.unit(r.attacker));
  const bool targetOnMap = OnMapXY(r.targetX, r.targetY);
  if (!viewer) {
    // Unlike direct fire, this moves the view without asking whether the attacker is shown; that
    // flag only decides about its lines.
    if (hasAttacker) EnsureBothVisible(w.unit(r.attacker).x, w.unit(r.attacker).y, r.targetX, r.targetY);
    else EnsureBothVisible(r.targetX, r.targetY, r.targetX, r.targetY);
  }
  CopyPageToOther(0);
  SetDrawAndShowPage(1);
  if (!viewer) {
    if (attackerShown) DrawBattleConnectingLines(w.unit(r.attacker).x, w.unit(r.attacker).y, kAreaLinesAttackerY);
    if (targetOnMap) DrawBattleConnectingLines(r.targetX, r.targetY, kAreaLinesTargetY);
  }
  DrawAreaFireSummaryPanel(w, r);
  RequestRedraw();
  WaitMessagePause(4);
  for (const AreaCellPlace& c : kAreaCells) {
    const AreaFireTarget& t = r.targets[c.entry];
    if (!ValidFightUnit(t.unit)) continue;
    const TargetLoss l = LossOf(t);
    // Only a target that lost strength gets the alert; an unhurt one still has its no-damage text
    // drawn.
    if (l.destroyed != 0 || l.damage != 0) AlertPause(0);
    DrawAreaFireCellResult(c.column, c.y, t);
    RequestRedraw();
  }
  WaitMessagePause(6);
  SetDrawAndShowPage(0);
}

}  // namespace dz
