// The simple battle display: a summary panel drawn over a copy of the map
// on page 1 after a fight, direct fire (ShowBattleSummary) or area fire on
// a hex and its six neighbours (ShowAreaFireSummary). Unit cards list every
// member's strength under its icon; the members hit are then marked one by
// one (colour 6 damaged, colour 2 destroyed). At the end page 0 is shown
// again: it still holds the map, so nothing is redrawn.
//
// The panels read the records and the units and change neither; the
// weapon records they show are copied through the cache, so the weapon
// work slots the rules engine keeps are left as they were. A record that
// fails its validator (it may come from the link partner) is not shown.
// The battle news is the rules engine's (PostBattleNews, PostAreaFireNews):
// the panels post nothing.
#pragma once

#include <cstdint>
#include <string>

#include "records/combat_record.h"

namespace dz {

struct WorldState;
struct WeaponRecord;

// String ids.
enum BattlePanelStrings : int {
  kStrBattleVersus = 2080,      // "ｖｓ　距離"
  kStrBattleWeaponLine = 2081,  // "00% 00p*00": hit chance, power, shots at bytes 0, 4, 8
  kStrAreaDistance = 2340,      // "距離"
  kStrAreaNoDamage = 2341,      // "被害なし"
  kStrAreaDamage = 2342,        // " 損害 0": damage at byte 5
  kStrAreaDestroyed = 2343,     // " 破壊 0": members destroyed at byte 5
  kStrAreaBoth = 2344,          // "破 0損 0": destroyed at byte 2, damage at byte 6
  kStrAreaWeaponLine = 2345,    // "00% 00p*00": attack value, power, shots
};

// Layout of the panels (text columns, pixel rows).
constexpr int kBattleFrameColumn = 54;
constexpr int kBattleFrameColumns = 26;
constexpr int kBattleFrameY = 50, kBattleFrameHeight = 330;
constexpr int kAreaFrameY = 20, kAreaFrameHeight = 370;
constexpr int kBattleCardColumn = 55;
constexpr int kBattleAttackerCardY = 54, kBattleDefenderCardY = 224;
constexpr int kAreaAttackerCardY = 24;
constexpr int kBattleLineEndX = 430;  // the connecting lines end here
constexpr int kBattleCardMembersDy = 74;  // first member row below the card's top
constexpr int kBattleMemberDx = 6, kBattleMemberDy = 18, kBattleMembersPerRow = 4;
// Loss cell of a member: 3 columns x 17 rows at the number of its card.
constexpr int kLossCellColumns = 3, kLossCellHeight = 17;
constexpr int kLossColourDamaged = 6, kLossColourDestroyed = 2;
// The seven target cells of area fire: 8 columns x 60 rows each.
constexpr int kAreaCellColumns = 8, kAreaCellHeight = 60;
constexpr int kAreaCellOutlineColour = 7;

// Column and row of a member's number (and loss cell) on a card at
// (column, y).
constexpr int MemberNumberColumn(int column, int i) { return column + 2 + kBattleMemberDx * (i % kBattleMembersPerRow); }
constexpr int MemberRow(int y, int i) { return y + kBattleCardMembersDy + kBattleMemberDy * (i / kBattleMembersPerRow); }

// Where the flower of target cells puts cell k (reading order, 0..6) and
// which target entry it shows (3, 4, 2, 0, 5, 1, 6: the centre hex is the
// middle of the second row).
struct AreaCellPlace {
  int column;
  int y;
  int entry;
};
AreaCellPlace AreaFireCellPlace(int k);

// A panel background: columns column..column+width-1, rows y..y+height-1
// filled with colour 1 inside four outlines, each one pixel further in
// (colours 0, 15, 15, 0). The area-fire frame is the same.
void DrawBevelFrame(int column, int y, int width, int height);
inline void DrawAreaFireFrame(int column, int y, int width, int height) { DrawBevelFrame(column, y, width, height); }

// What a unit card's weapon line starts with.
enum class BattleCardValue : uint8_t {
  kHitChance,    // the given hit chance (direct fire)
  kAttackValue,  // the weapon's attack value against class value (area fire)
};

// A unit card at (column, y): the unit's name and its weapon type's name,
// the weapon line of weapon slot weapon of rec (none for -1), then the
// unit's strength dealt over members places (at most 16) into strengths,
// each member's icon in its army's colour with its strength, four a row.
void DrawBattleCard(const WorldState& w, BattleCardValue kind, int unit, const WeaponRecord& rec, int column, int y,
                    int weapon, int value, int members, uint8_t strengths[kFightMembers]);
inline void DrawBattleUnitPanel(const WorldState& w, int unit, const WeaponRecord& rec, int column, int y,
                                int weapon, int hitChance, int members, uint8_t strengths[kFightMembers]) {
  DrawBattleCard(w, BattleCardValue::kHitChance, unit, rec, column, y, weapon, hitChance, members, strengths);
}
inline void DrawAreaFireUnitCard(const WorldState& w, int unit, const WeaponRecord& rec, int column, int y,
                                 int weapon, int targetClass, int members, uint8_t strengths[kFightMembers]) {
  DrawBattleCard(w, BattleCardValue::kAttackValue, unit, rec, column, y, weapon, targetClass, members, strengths);
}

// The weapon line of weapon slot weapon (0..4) of rec: the first value
// (see BattleCardValue), power and shots written two digits each at bytes
// 0, 4 and 8 of its template.
std::string BattleWeaponLine(BattleCardValue kind, const WeaponRecord& rec, int weapon, int value);

// A member's loss cell at (column, y): colour 6 (2 when strength is 0)
// with the new strength in colour 15.
void DrawLossCell(int column, int y, int strength);

// The panels on the drawing page without their waits and without the
// losses: the frame, the cards (and the flower of target cells). False,
// drawing nothing, for a record its validator refuses.
bool DrawBattleSummaryPanel(WorldState& w, const CombatRecord& r);
bool DrawAreaFireSummaryPanel(WorldState& w, const AreaFireRecord& r);
// The result text of a target (the strength lost by survivors and the
// members destroyed written into its template) and its colour: 15 no
// damage, 6 damage only, 2 members destroyed.
std::string AreaFireResultText(const AreaFireTarget& t, int& colour);
// The result text of one target cell at (column, y) (no alert, no wait).
// True when the target lost strength.
bool DrawAreaFireCellResult(int column, int y, const AreaFireTarget& t);

// The connecting lines of a hex to (430, y0 + i), i = 0..15, colour 15:
// from its marker point when it lies in the view and left of x = 430;
// nothing for a hex outside the view. True when lines were drawn.
bool DrawBattleConnectingLines(int x, int y, int y0);

// The whole display of a fight, modal while it waits; page 0 is shown
// again at its end. Nothing for a record its validator refuses.
void ShowBattleSummary(WorldState& w, const CombatRecord& r);
void ShowAreaFireSummary(WorldState& w, const AreaFireRecord& r);

}  // namespace dz
