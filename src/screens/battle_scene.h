// The animated battle scenes: a perspective close-up of the target hex and
// its six neighbours on page 1, silhouettes for every member of the units
// in them, information strips whose counters count down, and explosions
// played as a list of small animations, 20 ms a step. A click or Return
// finishes the remaining steps at once. Afterwards the map page is shown
// again with the day or night colours.
//
// Page places: columns are text columns (8 pixels), rows pixel rows.
#pragma once

#include <cstdint>
#include <vector>

namespace dz {

struct WorldState;
struct WeaponRecord;
struct CombatRecord;
struct AreaFireRecord;

// Layout types: the own side attacks from afar (0) or from next door (1),
// an enemy attacks from afar (2) or from next door (3).
constexpr int kBattleLayoutOwnFar = 0;
constexpr int kBattleLayoutOwnNear = 1;
constexpr int kBattleLayoutEnemyFar = 2;
constexpr int kBattleLayoutEnemyNear = 3;

// Close-up positions: 0 nearest the viewer, 3 the target hex, 6 farthest.
// Positions 10 and 11 are the attacker's rows at the bottom and at the top.
constexpr int kBattlePositions = 7;
constexpr int kBattleTargetPosition = 3;
constexpr int kBattleRowBottom = 10;
constexpr int kBattleRowTop = 11;

// Text ids.
constexpr int kStrBattleDefenderShots = 2085;  // "00% 00Px00回"
constexpr int kStrBattleDistance = 2086;       // "距離"
constexpr int kStrBattleCounts = 2087;         // "  u(   )"
constexpr int kStrBattleAttackerShots = 2088;  // "00% 00Px00回"
constexpr int kStrAreaFireDistance = 2351;     // "距離"
constexpr int kStrAreaFireCounts = 2352;       // "  u(   )"
constexpr int kStrBattlePercent = 63200;       // "%"

// Sound effects of a scene.
constexpr const char kBattleSound[] = "expl";
constexpr const char kAreaFireSound[] = "expl_m";

// Explosion pictures: frame f is "shilet" picture f + 99.
constexpr int kExplosionPictureBase = 99;
constexpr int kBattleSpriteCapacity = 64;

struct BattleSprite {
  uint8_t frame = 0;  // 0: free
  uint8_t column = 0;
  uint16_t row = 0;
  uint8_t countdown = 0;
};

// The explosions of one scene. It lives only while the scene runs.
struct BattleSpriteList {
  BattleSprite entry[kBattleSpriteCapacity];
  void Clear() { *this = BattleSpriteList{}; }
  int Used() const;
};

struct BattlePlace {
  int column = 0;
  int row = 0;
};

// The place of member 0-15 (or -1: the position's base) at close-up
// position p 0-6 in layout t.
BattlePlace BattleSlotPosition(int t, int p, int member);
// The strip of position p: 25 columns x 20 rows.
BattlePlace BattleStripPosition(int t, int p);
// Close-up position p: the direction from the target hex toward the hex
// there, for facing d; -1 for the target hex itself.
int BattlePositionDirection(int d, int p);
// The area-fire record's target entry shown at position p for facing d.
int AreaFireEntryAt(int d, int p);

// Terrain close-ups ("meghex"): the group of a terrain code, whether it
// takes the road overlay, and the picture of position p for a code.
int TerrainPictureGroup(int code);
bool RoadOverlayAllowed(int code);
int CloseUpPicture(int p, int code);
constexpr int CloseUpRoadPicture(int p) { return p + 141; }

// Silhouette sizes by position: 2 large, 1 medium, 0 small.
int SilhouetteScale(int p);
// The picture number 1-900 of a weapon's silhouette of a size, seen from
// behind (own side) or from the front; 0 when it has none.
int SilhouettePicture(const WorldState& w, const WeaponRecord& weapon, int scale, bool ownSide);
// Added to an explosion's first frame at position p.
int ExplosionScale(int p);
// Every explosion frame the scenes may show (first frames and the frames
// they grow through), in ascending order.
std::vector<int> BattleExplosionFrames();

// Starts an explosion at the place of member m of position p (or of the
// attacker's rows 10 and 11 with the column step) with first frame f and
// draws it. Nothing when all 64 entries are in use.
void AddBattleSprite(BattleSpriteList& list, int t, int p, int m, int f, int step);
// One step of every explosion; returns the entries still active.
int StepBattleSprites(BattleSpriteList& list);

// The scene colours.
void SetBattlePalette();
// The unit type's icon in the army's battle colour, framed in colour 15.
void DrawBattleUnitIcon(const WorldState& w, int column, int row, int unitType, int army);
// The close-up of hex (x, y) for facing d in layout t, the strips of the
// units in it (not unit e) and the row of attacker a (-1 none). Uses
// weapon work slots 0 and 1.
void DrawBattleCloseUp(WorldState& w, int x, int y, int d, int a, int t, int e);
// The silhouettes and label of a supporting unit: side 0 the attacker's,
// 1 the defender's.
void DrawBattleSpriteRow(WorldState& w, int unit, int side);

// The scenes of a fight. A record that fails its check shows nothing. Both
// leave the weapon work slots and the map page as they found them.
void PlayBattleScene(WorldState& w, const CombatRecord& fight);
void PlayAreaFireScene(WorldState& w, const AreaFireRecord& fight);

}  // namespace dz
