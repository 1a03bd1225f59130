/*
 * Plays a fight between two units, or area fire on a hex and its neighbours, as an animated
 * picture. Both scenes save the weapon work slots, mark the hexes on the map, build the close-up
 * and information lines on page 1, and then switch palette and page. Losses are read from the
 * before and after strengths in the record; no unit is changed here. Members that lost strength
 * get an explosion in the scene's own sprite list, which RunAnimation plays out before the map
 * returns. Drawing overwrites weapon work slots 0 and 1, so weapon records needed later are copied
 * first.
 */
#include "screens/battle_scene.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "records/combat_record.h"
#include "records/game_settings.h"
#include "screen/input_wait.h"
#include "screen/picture.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/sound.h"
#include "world/hex.h"
#include "world/mapview.h"
#include "world/overview.h"
#include "world/sight.h"
#include "world/weapons.h"
#include "world/world_state.h"

namespace dz {

namespace {

// Per position: base column and row, then the column and row offsets of
// members 0-7.
struct SlotRow {
  int column, row;
  int dc[8], dr[8];
};
constexpr SlotRow kBattleSlotTable[kBattlePositions] = {
    {20, 78, {6, 12, 18, 24, 30, 13, 19, 26}, {47, 47, 47, 47, 47, 71, 71, 71}},
    {0, 49, {2, 6, 10, 14, 18, 4, 8, 12}, {24, 24, 24, 24, 24, 42, 42, 42}},
    {47, 49, {8, 12, 16, 20, 24, 14, 18, 22}, {24, 24, 24, 24, 24, 42, 42, 42}},
    {26, 28, {4, 8, 12, 16, 20, 6, 10, 14}, {1, 1, 1, 1, 1, 17, 17, 17}},
    {11, 13, {3, 6, 9, 12, 15, 4, 7, 10}, {6, 6, 6, 6, 6, 18, 18, 18}},
    {45, 13, {4, 7, 10, 13, 16, 8, 11, 14}, {6, 6, 6, 6, 6, 18, 18, 18}},
    {30, 0, {3, 6, 9, 12, 15, 4, 7, 10}, {0, 0, 0, 0, 0, 9, 9, 9}},
};
// Members 8-15 stand this many columns right of members 0-7.
constexpr int kSecondRankShift[kBattlePositions] = {3, 2, 2, 2, 1, 1, 1};

// The middle strips at rows 40, 20 and 0 stack without a gap because a strip is 20 rows high. The
// side strips start at columns 2 and 54, clear of the middle one, which covers columns 28-52.
constexpr BattlePlace kBattleStripTable[kBattlePositions] = {{28, 40}, {2, 30},  {54, 30}, {28, 20},
                                                             {2, 10},  {54, 10}, {28, 0}};
constexpr int kStripColumns = 25, kStripRows = 20;
// Moves the strips to the bottom of the page when an enemy attacks. The lowest then starts at row
// 40 + 339 = 379 and ends at 399.
constexpr int kEnemyStripShift = 339;

// Direction of each position from the facing.
constexpr int kPositionTurn[kBattlePositions] = {0, 1, -1, 0, 2, -2, 3};

// Seven points for six edges: the last repeats the first, so joining point k to k + 1 closes the
// outline. Values are pixels from the position's base.
constexpr int kHexOutlineX[kBattlePositions][7] = {
    {56, 2, 96, 222, 316, 262, 56}, {3, 3, 108, 214, 255, 160, 3}, {102, 7, 48, 154, 259, 259, 102},
    {48, 5, 68, 155, 217, 173, 48}, {20, 5, 72, 151, 184, 122, 20}, {68, 6, 39, 118, 185, 170, 68},
    {33, 0, 46, 112, 158, 125, 33}};
constexpr int kHexOutlineY[kBattlePositions][7] = {
    {113, 43, 0, 0, 43, 113, 113}, {72, 28, 0, 0, 28, 72, 72}, {72, 28, 0, 0, 28, 72, 72}, {49, 20, 0, 0, 20, 49, 49},
    {35, 16, 0, 0, 15, 35, 35},    {35, 15, 0, 0, 16, 35, 35}, {27, 12, 0, 0, 12, 27, 27}};

// Indexed by facing, then position. Entry 0 is the target hex, so column 3 holds 0 throughout; the
// others equal BattlePositionDirection(d, p) + 1. For facing 1, position 5 lies in direction 5 and
// the table gives 6.
constexpr int kAreaFireOrder[6][kBattlePositions] = {{1, 2, 6, 0, 3, 5, 4}, {2, 3, 1, 0, 4, 6, 5},
                                                     {3, 4, 2, 0, 5, 1, 6}, {4, 5, 3, 0, 6, 2, 1},
                                                     {5, 6, 4, 0, 1, 3, 2}, {6, 1, 5, 0, 2, 4, 3}};

// Red, green, blue, 4 bits each.
constexpr Rgb4 kBattlePalette[16] = {{0, 0, 0},   {5, 0, 0},   {0, 0, 12},  {0, 0, 8},  {0, 13, 0},  {0, 9, 0},
                                     {0, 5, 0},   {15, 0, 0},  {15, 13, 6}, {11, 8, 0}, {10, 12, 12}, {8, 6, 0},
                                     {8, 10, 10}, {5, 7, 7},   {2, 4, 4},   {14, 14, 14}};

// Colours of the scenes.
constexpr int kBlack = 0, kStripFill = 2, kCounterFill = 7, kLine = 15, kText = 15;
constexpr int kOutlineColour = 7;
constexpr int kMarkerAttacker = 15, kMarkerTarget = 6;

// Explosion first frames.
constexpr int kHitLand = 36, kHitAir = 6, kHitSea = 66;
constexpr int kFireLand = 31, kFireAir = 1, kFireSea = 61;
// This and the other shifts are multiples of 5, so a shifted first frame still starts a group: 36
// becomes 51, which runs to 55.
constexpr int kDestroyedShift = 15;
constexpr int kNearFireShift = 5;
// Counted in steps. The first frame stays for 11 steps and the four after it for 6 each, so an
// explosion takes 35 steps, about 700 ms at 20 ms a step.
constexpr int kFirstCountdown = 10, kFrameCountdown = 5;

constexpr int kMaxAttackerShots = 16, kMaxDefenderShots = 8, kMaxMissPlaces = 8;

const char* Str(int id) { return LoadResString(id).c_str(); }

bool OwnSide(const WorldState& w, int army) { return w.IsViewingArmy(army); }

bool FullScreenViewerOpen() { return (TheMapView().PlayFlags() & kPlayViewerOpen) != 0; }

// The attacker's own hex is moved away from the others in the near layouts: position 0 goes 50
// rows further down for the own side, position 6 stays 30 rows higher for an enemy.
int LayoutRowShift(int t, int p) {
  switch (t) {
    case kBattleLayoutOwnFar: return 100;
    case kBattleLayoutOwnNear: return p == 0 ? 150 : 100;
    case kBattleLayoutEnemyFar: return 120;
    default: return p == 6 ? 80 : 110;
  }
}

// The set and number within it of a picture number 1-900.
const char* MappedSet(int& n) {
  // Changes n in place to the number within the set. Picture 750 becomes 150 of "shiletb", 450
  // becomes 150 of "shiletf", and 150 stays as it is in "shilet".
  if (n > 600) {
    n -= 600;
    return "shiletb";
  }
  if (n > 300) {
    n -= 300;
    return "shiletf";
  }
  return "shilet";
}

void Put(int column, int row, int n) {
  // Numbers outside 1-900 are dropped here, so callers may pass 0 for a missing picture.
  if (n < 1 || n > 900) return;
  const char* set = MappedSet(n);
  int16_t c = static_cast<int16_t>(column), r = static_cast<int16_t>(row);
  PutPicture(c, r, n, set, kPictureMasked, 0);
}

// Width in columns and height in rows; false when the picture is missing.
bool PictureSize(int n, int& columns, int& rows) {
  if (n < 1 || n > 900) return false;
  const char* set = MappedSet(n);
  int16_t c = 0, r = 0;
  // With 1 as the last argument PutPicture reports the size through c and r. The outputs stay
  // untouched when it fails, so callers must test the result before using them.
  if (PutPicture(c, r, n, set, kPictureMasked, 1) != 0) return false;
  columns = c;
  rows = r;
  return true;
}

// Frame 36 is picture 135. The frames the scenes use stay well below 201, so the number never runs
// into the mirrored silhouette sets above 300.
void DrawExplosionFrame(const BattleSprite& s) { Put(s.column, s.row, s.frame + kExplosionPictureBase); }

int MembersLiving(const uint8_t* strength, int members, int& total) {
  int living = 0;
  total = 0;
  for (int i = 0; i < members; ++i) {
    living += strength[i] != 0;
    total += strength[i];
  }
  return living;
}

int HitFrame(uint8_t moveBits, int land, int air, int sea) {
  // Air is tested before sea, so a unit with bits of both kinds gets the air explosion.
  if (moveBits & 0x03) return air;
  if (moveBits & 0x30) return sea;
  return land;
}

// Refills a strip's counters: living members at column, strength 4 columns
// on.
void DrawCounters(int column, int row, int living, int strength) {
  // The old digits are filled over first because the counts change while the scene runs. The
  // 4-column gap matches the counts text, where the strength starts two columns after the
  // two-digit member count.
  FillRectCells(column, row, 2, 17, kCounterFill, kDrawSet);
  FillRectCells(column + 4, row, 3, 17, kCounterFill, kDrawSet);
  DrawNumber(column, row, living, 2, kTextPlain, kText);
  DrawNumber(column + 4, row, strength, 3, kTextPlain, kText);
}

void DrawShotsText(int column, int row, int textId, int hit, int power, int shots) {
  char text[81];
  FillNumberTemplate(text, Str(textId), hit, power, shots, 0);
  DrawTextAt(column, row, text, kTextPlain, kText);
}

void DrawDistanceBox(int row, int textId, int distance) {
  FillRectCells(0, row, 9, kStripRows, kStripFill, kDrawSet);
  DrawBoxOutline(0, row, 72, row + kStripRows, kLine, kDrawSet);
  DrawTextAt(1, row + 2, Str(textId), kTextPlain, kText);
  DrawWideNumber(5, row + 2, distance, 2, kTextPlain, kText);
}

// The unit record's members, at most the member places of a fight.
int MembersOf(const UnitRecord& u) { return std::min<int>(u.members, kFightMembers); }

// What a scene keeps from the map and restores: the weapon work slots and
// the hex markers on page 0.
class SceneFrame {
 public:
  explicit SceneFrame(WorldState& w) : w_(w), slots_(w.slots), ids_(w.gameSlotIds) {}
  // Runs on every way out of a scene, including early returns after the frame was made. It must be
  // created before the first weapon is loaded, or the saved slots would already be overwritten.
  ~SceneFrame() {
    w_.slots = slots_;
    w_.gameSlotIds = ids_;
  }
  // A copy would restore the slots a second time, at the wrong moment.
  SceneFrame(const SceneFrame&) = delete;
  SceneFrame& operator=(const SceneFrame&) = delete;

  // Brings both hexes into view when either is shown and marks those
  // shown. An attacker off the map (carried) counts as standing on the
  // target.
  void Mark(int ax, int ay, bool attacker, int tx, int ty, bool target) {
    if (FullScreenViewerOpen() || !(attacker || target)) return;
    // Done before the visible range is chosen, since an off-map place cannot be brought into view.
    if (!OnMapXY(ax, ay)) ax = tx, ay = ty;
    EnsureHexRangeVisibleInGame(ax, ay, tx, ty);
    // The flag records a marker that was really drawn, so Finish does not take off one that
    // failed.
    if (attacker) attackerMarked_ = DrawHexMarkerInGame(ax, ay, kMarkerAttacker) == 0;
    if (target) targetMarked_ = DrawHexMarkerInGame(tx, ty, kMarkerTarget) == 0;
    ax_ = ax, ay_ = ay, tx_ = tx, ty_ = ty;
  }
  // The end of a scene: the map page with its colours, markers taken off
  // in the reverse order of their saves.
  void Finish(int pause) {
    // The finished scene stays up for the pause. The colours and page 0 come back before the
    // markers are removed, because the markers were drawn on page 0 and drawing still goes to page
    // 1 until then.
    WaitMessagePause(pause);
    SetDayNightPalette();
    SetDrawAndShowPage(0);
    StartPaletteAnimation();
    if (FullScreenViewerOpen()) return;
    if (targetMarked_) DrawHexMarkerInGame(tx_, ty_, 0);
    if (attackerMarked_) DrawHexMarkerInGame(ax_, ay_, 0);
  }

 private:
  WorldState& w_;
  WeaponWorkSlots slots_;
  WeaponSlotIds ids_;
  bool attackerMarked_ = false, targetMarked_ = false;
  int ax_ = 0, ay_ = 0, tx_ = 0, ty_ = 0;
};

// The finishing animation: 20 ms a step, all remaining steps at once after
// a click, Return, a right click or Esc.
void RunAnimation(BattleSpriteList& list) {
  while (StepBattleSprites(list) != 0) {
    const int code = PollInput();
    const int high = (code >> 8) & 0xFF;
    if (high == 0xFF || high == 0x1C) {
      // The remaining steps still draw their frames, just without waiting. The loop ends because a
      // step either lowers a countdown, moves on a frame or frees the entry.
      while (StepBattleSprites(list) != 0) {
      }
      break;
    }
    WaitMilliseconds(20);
  }
}

// Explosions at member places first..n-1 of a position: the misses, each
// after a step of the running ones, or the shots into an empty hex, all at
// once.
void AddMisses(BattleSpriteList& list, int t, int p, int first, int n, int frame, bool stepFirst = true) {
  // Places below first belong to members handled by the caller, so misses fall beside the unit.
  // With first 5 and n 8, places 5, 6 and 7 are hit.
  for (int m = first; m < n && m < kFightMembers; ++m) {
    if (stepFirst) StepBattleSprites(list);
    AddBattleSprite(list, t, p, m, frame, 0);
  }
}

// Turns the loader's 0 for success into true. A later load into the same slot replaces the record
// there, so a reference to a slot holds good only until then.
bool LoadWeapon(WorldState& w, int id, int slot) { return LoadWeaponRecord(w, id, slot) == 0; }

}  // namespace

int BattleSpriteList::Used() const {
  int n = 0;
  for (const BattleSprite& s : entry) n += s.frame != 0;
  return n;
}

// Layout 0, position 3, member 10: the base is column 26, row 28 + 100 = 128. Member 10 uses
// offsets 2 (12 columns, 1 row) and shifts 2 more columns as second rank, giving column 40, row
// 129. A bad position gives 0, 0.
BattlePlace BattleSlotPosition(int t, int p, int member) {
  if (p < 0 || p >= kBattlePositions) return {};
  const SlotRow& s = kBattleSlotTable[p];
  BattlePlace place{s.column, s.row + LayoutRowShift(t, p)};
  if (member < 0) return place;
  const int m = member & 15;
  place.column += s.dc[m & 7] + (m >= 8 ? kSecondRankShift[p] : 0);
  place.row += s.dr[m & 7];
  return place;
}

BattlePlace BattleStripPosition(int t, int p) {
  if (p < 0 || p >= kBattlePositions) return {};
  BattlePlace place = kBattleStripTable[p];
  if (t >= kBattleLayoutEnemyFar) place.row += kEnemyStripShift;
  return place;
}

int BattlePositionDirection(int d, int p) {
  if (p == kBattleTargetPosition || p < 0 || p >= kBattlePositions) return -1;
  // The sum can be negative, and % keeps the sign in C++, so 6 is added before the second
  // remainder. Facing 0 at position 5 gives -2, then 4.
  return ((d + kPositionTurn[p]) % 6 + 6) % 6;
}

int AreaFireEntryAt(int d, int p) {
  // Out-of-range arguments return 0, which is also the target hex's entry, so the result cannot be
  // used to detect a bad call.
  if (d < 0 || d > 5 || p < 0 || p >= kBattlePositions) return 0;
  return kAreaFireOrder[d][p];
}

// Codes that look alike share a group from 0 to 18. Codes 17-23 fall back to group 0.
int TerrainPictureGroup(int code) {
  code &= kTerrainCodeMask;
  if (code <= 4) return code;
  if (code <= 7) return 5;
  if (code <= 9) return 6;
  if (code <= 11) return 7;
  if (code <= 13) return 8;
  if (code == 14) return 9;
  if (code == 15) return 10;
  if (code == 16) return 11;
  if (code <= 23) return 0;
  // From code 24 the types repeat in blocks of eight: code 26 is type 2 and gives group 14, while
  // type 7, as in code 31, has no group of its own.
  const int type = (code - 24) & 7;
  return type == 7 ? 0 : 12 + type;
}

bool RoadOverlayAllowed(int code) {
  switch (code & kTerrainCodeMask) {
    case 1: case 2: case 4: case 5: case 6: case 7: case 16: return true;
    default: return false;
  }
}

// Each group holds seven pictures, one per position: position 3 of group 5 is 3 + 35 + 1 = 39. The
// highest, 133, stays below the road pictures that start at 141.
int CloseUpPicture(int p, int code) { return p + 7 * TerrainPictureGroup(code) + 1; }

int SilhouetteScale(int p) { return p == 0 ? 2 : p <= 3 ? 1 : 0; }

int ExplosionScale(int p) { return p == 0 ? 10 : p <= 3 ? 5 : 0; }

// Large silhouettes start at 150 in their set and medium ones at 20; the small one comes from the
// unit type's row, not the weapon. A large value of 3 gives 152, then 752 for the own side or 452
// for the other.
int SilhouettePicture(const WorldState& w, const WeaponRecord& weapon, int scale, bool ownSide) {
  int n = 0;
  if (scale >= 2) {
    const int v = weapon.silhouetteLarge.get();
    n = v == 0 ? 0 : v + 149;
  } else if (scale == 1) {
    n = weapon.silhouetteMedium == 0 ? 0 : weapon.silhouetteMedium + 19;
  } else if (weapon.typeIndex < kUnitTypeCount) {
    n = w.unitTypes.rows[weapon.typeIndex].silhouette;
  }
  // A number past its set would draw from the next one.
  if (n == 0 || n > 300) return 0;
  return n + (ownSide ? 600 : 300);
}

std::vector<int> BattleExplosionFrames() {
  std::set<int> first;
  for (int b : {kHitLand, kHitAir, kHitSea}) first.insert(b);
  // The shifts 0, 5 and 10 cover both ExplosionScale and the nearer return fire. Some results
  // repeat, such as 31 + 5 = 36, and the set merges them.
  for (int b : {kFireLand, kFireAir, kFireSea})
    for (int shift : {0, kNearFireShift, 2 * kNearFireShift}) first.insert(b + shift);
  std::set<int> frames;
  // Each start and its destroyed variant is followed to the end of its group. The test k == g lets
  // the start through although it leaves remainder 1; from 36 the loop adds 36-40 and stops at 41.
  for (int f : first)
    for (int g : {f, f + kDestroyedShift})
      for (int k = g; k == g || k % 5 != 1; ++k) frames.insert(k);
  return {frames.begin(), frames.end()};
}

// Expects f to be nonzero, since 0 marks a free entry. The step counts for the two attacker rows
// only; elsewhere the place comes from the slot table with a small shift by position.
void AddBattleSprite(BattleSpriteList& list, int t, int p, int m, int f, int step) {
  BattlePlace place;
  if (p == kBattleRowBottom) {
    // A step of 40 means a single attacker, whose explosion goes to the middle at column 38. With
    // five members the step is 8, so member 2 is hit at 8 * 2 + 20 = 36.
    place = {step == 40 ? 38 : step * m + 20, 330};
  } else if (p == kBattleRowTop) {
    place = {step == 20 ? 39 : step * m + 30, 30};
  } else {
    place = BattleSlotPosition(t, p, m);
    if (p == 0) {
      place.column += 1;
      place.row -= 8;
    } else if (p <= 2) {
      place.row -= 4;
    } else {
      place.column -= 1;
      place.row -= 4;
    }
  }
  for (BattleSprite& s : list.entry) {
    if (s.frame != 0) continue;
    s.frame = static_cast<uint8_t>(f);
    // Clamped before narrowing, so a place outside the range sticks to the edge instead of
    // wrapping round.
    s.column = static_cast<uint8_t>(std::clamp(place.column, 0, 255));
    s.row = static_cast<uint16_t>(std::clamp(place.row, 0, 0xFFFF));
    s.countdown = kFirstCountdown;
    DrawExplosionFrame(s);
    return;
  }
}

// A freed entry is not counted, so 0 means the list is empty. The last frame's picture stays on
// the page, as nothing here redraws the ground behind it.
int StepBattleSprites(BattleSpriteList& list) {
  int active = 0;
  for (BattleSprite& s : list.entry) {
    if (s.frame == 0) continue;
    if (s.countdown != 0) {
      --s.countdown;
      ++active;
    } else if (s.frame % 5 == 0) {
      s.frame = 0;
    } else {
      ++s.frame;
      DrawExplosionFrame(s);
      s.countdown = kFrameCountdown;
      ++active;
    }
  }
  return active;
}

void SetBattlePalette() {
  // The table keeps red first, but the call passes green, red, blue. Keep this order when changing
  // either.
  for (int i = 0; i < 16; ++i) SetPaletteEntry(i, kBattlePalette[i].g, kBattlePalette[i].r, kBattlePalette[i].b);
}

void DrawBattleUnitIcon(const WorldState& w, int column, int row, int unitType, int army) {
  int colour = 15;
  switch (army) {
    case 0: colour = 0; break;
    case 1: colour = 2; break;
    case 2: colour = 7; break;
    case 3: colour = 4; break;
    case 4: colour = 8; break;
    default: break;
  }
  const int x = ColumnToPixel(column);
  DrawBoxOutline(x - 1, row - 1, x + 16, row + 16, kLine, kDrawSet);
  // An unknown unit type leaves the frame empty rather than reading past the type table.
  if (unitType >= 0 && unitType < kUnitTypeCount) DrawUnitTypeIcon(column, row, w.unitTypes.rows[unitType].icon, colour);
}

void DrawBattleCloseUp(WorldState& w, int x, int y, int d, int a, int t, int e) {
  // The map's colour animation would otherwise keep changing palette entries under the scene.
  // SceneFrame::Finish starts it again.
  StopPaletteAnimation();
  const bool outlines = (w.settings->displayOptions & kDisplayBattleTerrain) != 0;
  // Drawn from the farthest position to the nearest, so that nearer pictures and silhouettes cover
  // those behind them.
  for (int p = kBattlePositions - 1; p >= 0; --p) {
    int hx = x, hy = y;
    const int dir = BattlePositionDirection(d, p);
    // The target position has direction -1 and keeps x, y. Neighbours may lie off the map, which
    // is why the terrain and flags are read only after the check below.
    if (dir >= 0) HexNeighbour(x, y, DirectionToNeighbour(dir), hx, hy);
    const bool onMap = OnMapXY(hx, hy);
    const uint8_t terrain = onMap ? w.map.terrain[CellIndex(hx, hy)] : 0;
    const BattlePlace base = BattleSlotPosition(t, p, -1);
    if (outlines) {
      const int bx = ColumnToPixel(base.column);
      for (int k = 0; k < 6; ++k)
        DrawLine(bx + kHexOutlineX[p][k], base.row + kHexOutlineY[p][k], bx + kHexOutlineX[p][k + 1],
                 base.row + kHexOutlineY[p][k + 1], kOutlineColour, kDrawSet);
    } else {
      int16_t c = static_cast<int16_t>(base.column), r = static_cast<int16_t>(base.row);
      PutPicture(c, r, CloseUpPicture(p, terrain), "meghex", kPictureMasked, 0);
      if (RoadOverlayAllowed(terrain) && (terrain & kTerrainRoad)) {
        // Set again because PutPicture can write to these arguments, as PictureSize relies on.
        c = static_cast<int16_t>(base.column), r = static_cast<int16_t>(base.row);
        PutPicture(c, r, CloseUpRoadPicture(p), "meghex", kPictureMasked, 0);
      }
    }
    const BattlePlace strip = BattleStripPosition(t, p);
    const int sx = ColumnToPixel(strip.column);
    DrawBoxOutline(sx - 2, strip.row, sx + 200, strip.row + kStripRows, kLine, kDrawSet);
    // The ground and an empty strip frame are already drawn here, so a hex that is off the map or
    // not shown gives away no unit.
    if (!onMap || !(w.map.flags[CellIndex(hx, hy)] & kFlagShown)) continue;
    // FindUnitAtHex counts units from 1 with 0 for none, so an empty hex becomes -1.
    const int u = FindUnitAtHex(w, hx, hy) - 1;
    if (u < 0 || u == e) continue;
    const UnitRecord& unit = w.unit(u);
    if (!LoadWeapon(w, unit.weaponId.get(), 1)) continue;
    const WeaponRecord& weapon = w.slots.slot[1];
    // An adjacent attacker is described in the scene's own line, so its strip is left empty. Its
    // silhouettes are still drawn below, since no separate attacker row exists at distance 1.
    const bool attackerInside = (t == kBattleLayoutOwnNear && p == 0) || (t == kBattleLayoutEnemyNear && p == 6);
    if (!attackerInside) {
      FillRectCells(strip.column, strip.row, kStripColumns, kStripRows, kStripFill, kDrawSet);
      // The fill has painted over part of the frame drawn earlier.
      DrawBoxOutline(sx - 2, strip.row, sx + 200, strip.row + kStripRows, kLine, kDrawSet);
      const int row = strip.row + 2;
      DrawBattleUnitIcon(w, strip.column, row, unit.typeIndex, unit.army);
      DrawTextN(strip.column + 3, row, reinterpret_cast<const char*>(weapon.shortName), 8, kTextPlain, kText);
      DrawTextAt(strip.column + 11, row, Str(kStrBattleCounts), kTextPlain, kText);
      DrawNumber(strip.column + 11, row, unit.members, 2, kTextPlain, kText);
      DrawNumber(strip.column + 15, row, unit.strength, 3, kTextPlain, kText);
      MapDrawGradeLetter(strip.column + 19, row, unit.experience);
    }
    const int picture = SilhouettePicture(w, weapon, SilhouetteScale(p), OwnSide(w, unit.army));
    if (picture == 0) continue;
    for (int m = 0; m < MembersOf(unit); ++m) {
      const BattlePlace place = BattleSlotPosition(t, p, m);
      Put(place.column, place.row, picture);
    }
  }
  if (a < 0 || a >= kUnitCount) return;
  const UnitRecord& attacker = w.unit(a);
  const int members = MembersOf(attacker);
  // Leaving on zero members also protects the divisions by members below.
  if (members == 0 || !LoadWeapon(w, attacker.weaponId.get(), 0)) return;
  const WeaponRecord& weapon = w.slots.slot[0];
  const bool enemy = t >= kBattleLayoutEnemyFar;
  const int picture = SilhouettePicture(w, weapon, enemy ? 0 : 2, !enemy);
  int width = 0, height = 0;
  if (picture == 0 || !PictureSize(picture, width, height)) return;
  int step, column, row;
  if (enemy) {
    step = 20 / members;
    column = width < step ? 30 + (step - width) / 2 : 30;
    row = 40;
  } else {
    step = 40 / members;
    // Centres narrow pictures in their share of 40 columns. Four members have step 10; a width of
    // 6 starts them at column 22, then 32, 42 and 52.
    column = width < step ? 20 + (step - width) / 2 : 20;
    // Tall pictures move up so that they end at row 399: a height of 80 starts at 319.
    row = height > 69 ? 399 - height : 330;
  }
  for (int m = 0; m < members; ++m, column += step) Put(column, row, picture);
}

void DrawBattleSpriteRow(WorldState& w, int unit, int side) {
  if (unit < 0 || unit >= kUnitCount) return;
  const UnitRecord& s = w.unit(unit);
  const int members = MembersOf(s);
  if (members == 0 || !LoadWeapon(w, s.weaponId.get(), 1)) return;
  const WeaponRecord& weapon = w.slots.slot[1];
  // Modes 0 and 1 are the own side's attacker and defender support, 2 and 3 the enemy's defender
  // and attacker support. An enemy attacker's supporter has side 0 and so mode 3, small and near
  // the top.
  const int mode = OwnSide(w, s.army) ? side : 3 - side;
  const int picture = SilhouettePicture(w, weapon, mode <= 1 ? 2 : 0, mode <= 1);
  int width = 0, height = 0;
  if (picture != 0 && PictureSize(picture, width, height)) {
    int row = 0;
    switch (mode) {
      case 0: row = 330 + height > 399 ? 399 - height : 330; break;
      case 1: row = 300 + height > 339 ? 339 - height : 300; break;
      case 2: row = 100; break;
      default: row = 40; break;
    }
    // Members share 15 columns from column 65: five members stand 3 apart. At least one column
    // keeps large units from piling up on one place.
    const int step = std::max(1, 15 / members);
    for (int m = 0, column = 65; m < members; ++m, column += step) Put(column, row, picture);
  }
  constexpr int kLabelRow[4] = {379, 328, 80, 0};
  const int row = kLabelRow[mode & 3];
  FillRectCells(70, row, 10, kStripRows, kStripFill, kDrawSet);
  DrawBoxOutline(560, row, 639, row + kStripRows, kLine, kDrawSet);
  DrawTextN(71, row + 2, reinterpret_cast<const char*>(weapon.shortName), 8, kTextBoldShadow, kText);
}

void PlayBattleScene(WorldState& w, const CombatRecord& r) {
  // Must come before the unit lookups, which use indexes from the record.
  if (!IsValidCombatRecord(r)) return;
  const UnitRecord& A = w.unit(r.attacker);
  const UnitRecord& D = w.unit(r.defender);
  if (!OnMapXY(D.x, D.y)) return;
  SceneFrame frame(w);
  BattleSpriteList list;
  list.Clear();
  const bool attackerOnMap = OnMapXY(A.x, A.y);
  const bool attackerShown = attackerOnMap && (w.map.flags[CellIndex(A.x, A.y)] & kFlagShown);
  const bool defenderShown = (w.map.flags[CellIndex(D.x, D.y)] & kFlagShown) != 0;
  frame.Mark(attackerOnMap ? A.x : D.x, attackerOnMap ? A.y : D.y, attackerShown, D.x, D.y, defenderShown);

  SetDrawPage(1);
  FillDrawPage(kBlack);
  const bool own = OwnSide(w, A.army);
  int t = own ? kBattleLayoutOwnFar : kBattleLayoutEnemyFar;
  int d = -1;
  // The facing puts the attacker's side at the bottom for an own attack and at the top for an
  // enemy one: position 0 has turn 0 and position 6 has turn 3. A carried attacker has no
  // direction and falls back to 0.
  if (attackerOnMap) d = own ? HexDirection(D.x, D.y, A.x, A.y) : HexDirection(A.x, A.y, D.x, D.y);
  if (d < 0) d = 0;
  int a = r.attacker;
  if (r.distance == 1) {
    // Each near layout is its far layout plus 1. The attacker then stands in one of the seven
    // hexes and is drawn as the unit there, so no separate row is asked for.
    ++t;
    a = -1;
  }
  DrawBattleCloseUp(w, D.x, D.y, d, a, t, -1);

  // The attacker's weapon as shown: a launched unit's strike shows the
  // launcher's weapon.
  WeaponRecord shown{};
  WeaponRecord attackerWeapon{};
  const bool haveAttacker = LoadWeapon(w, A.weaponId.get(), 0);
  // Copied, because the close-up's slots are reused by the loads below and by the supporters'
  // rows.
  if (haveAttacker) attackerWeapon = w.slots.slot[0];
  shown = attackerWeapon;
  if (r.launcherWeapon.get() != 0 && LoadWeapon(w, r.launcherWeapon.get(), 1)) shown = w.slots.slot[1];
  WeaponRecord defenderWeapon{};
  if (LoadWeapon(w, D.weaponId.get(), 1)) defenderWeapon = w.slots.slot[1];
  // Set after the page is complete and just before it is shown, so the map is not seen in battle
  // colours for long.
  SetBattlePalette();
  SetShowPage(1);

  const bool enemyLayout = t >= kBattleLayoutEnemyFar;
  const int wd = r.defenderWeapon;
  int defenderShots = 0;
  // A negative weapon number means the defender does not fire: no box is drawn and the return fire
  // is skipped. Otherwise 2 shots from each of 5 members make 10, shown as 8.
  if (wd >= 0) {
    defenderShots = std::min(kMaxDefenderShots, defenderWeapon.shots[wd] * r.defenderMembers);
    const int row = enemyLayout ? 319 : 60;
    DrawBoxOutline(224, row, 424, row + kStripRows, kLine, kDrawSet);
    DrawTextN(29, row + 2, reinterpret_cast<const char*>(defenderWeapon.slotName[wd]), 8, kTextPlain, kText);
    DrawShotsText(38, row + 2, kStrBattleDefenderShots, r.defenderHit, defenderWeapon.power[wd], defenderShots);
  }

  const int wa = r.attackerWeapon;
  const int attackerShots = wa >= 0 ? std::min(kMaxAttackerShots, shown.shots[wa] * r.attackerMembers) : 0;
  int attackerStrength = 0;
  // Counted from the record's strengths before the fight, so that the changes applied below bring
  // the counters to the strengths after it.
  int attackerLiving = MembersLiving(r.attackerBefore, r.attackerMembers, attackerStrength);
  {
    const int row = enemyLayout ? 0 : 379;
    if (r.distance > 1) DrawDistanceBox(row, kStrBattleDistance, r.distance);
    FillRectCells(10, row, 60, kStripRows, kStripFill, kDrawSet);
    DrawBoxOutline(78, row, 560, row + kStripRows, kLine, kDrawSet);
    DrawBattleUnitIcon(w, 10, row + 2, A.typeIndex, A.army);
    DrawTextN(13, row + 2, reinterpret_cast<const char*>(attackerWeapon.name), 24, kTextPlain, kText);
    DrawTextAt(37, row + 2, Str(kStrBattleCounts), kTextPlain, kText);
    DrawNumber(37, row + 2, attackerLiving, 2, kTextPlain, kText);
    DrawNumber(41, row + 2, attackerStrength, 3, kTextPlain, kText);
    MapDrawGradeLetter(45, row + 2, A.experience);
    if (wa >= 0) {
      DrawTextN(48, row + 2, reinterpret_cast<const char*>(shown.slotName[wa]), 8, kTextPlain, kText);
      DrawShotsText(57, row + 2, kStrBattleAttackerShots, r.attackerHit, shown.power[wa], attackerShots);
    }
  }
  // Supporters are stored as unit number plus 1, with 0 for none.
  if (r.attackerSupport != 0) DrawBattleSpriteRow(w, r.attackerSupport - 1, 0);
  if (r.defenderSupport != 0) DrawBattleSpriteRow(w, r.defenderSupport - 1, 1);
  WaitMessagePause(3);

  // The defender's losses at the target hex.
  const int b = HitFrame(D.moveBits, kHitLand, kHitAir, kHitSea);
  PlaySoundEffect(kBattleSound);
  int defenderStrength = 0;
  int defenderLiving = MembersLiving(r.defenderBefore, r.defenderMembers, defenderStrength);
  // The same place as the counts in the target's strip: its row 20 plus 2, or 359 plus 2 when
  // strips are at the bottom; column 39 is 28 + 11.
  const int defenderCounterRow = enemyLayout ? 361 : 22;
  for (int m = 0; m < r.defenderMembers; ++m) {
    if (r.defenderAfter[m] == r.defenderBefore[m]) continue;
    AlertPause(2);
    int f = b;
    if (r.defenderAfter[m] == 0) {
      f += kDestroyedShift;
      --defenderLiving;
    }
    // The difference is negative for a loss: from 10 to 4 it takes 6 off the total.
    defenderStrength += r.defenderAfter[m] - r.defenderBefore[m];
    StepBattleSprites(list);
    AddBattleSprite(list, t, kBattleTargetPosition, m, f, 0);
    DrawCounters(39, defenderCounterRow, defenderLiving, defenderStrength);
  }
  int misses = attackerShots;
  // Without this cap, shots beyond place 7 would land in the second rank of a small unit. For 12
  // shots at 5 members, places 5-7 show misses; for 10 members the count stays 12 and places 10
  // and 11 do.
  if (misses > kMaxMissPlaces && r.defenderMembers <= kMaxMissPlaces) misses = kMaxMissPlaces;
  AddMisses(list, t, kBattleTargetPosition, r.defenderMembers, misses, b);

  // Return fire on the attacker.
  if (wd >= 0 && defenderShots > 0) {
    int f0 = HitFrame(A.moveBits, kFireLand, kFireAir, kFireSea);
    int position = kBattleTargetPosition, step = 0;
    const int members = std::max<int>(r.attackerMembers, 1);
    switch (t) {
      // Uses the same spacing as the attacker's row in DrawBattleCloseUp, so explosions fall on
      // the figures. The near layouts need no step because the attacker stands at a slot position.
      case kBattleLayoutOwnFar: position = kBattleRowBottom, step = std::max(2, 40 / members); break;
      case kBattleLayoutOwnNear: position = 0; break;
      case kBattleLayoutEnemyFar: position = kBattleRowTop, step = std::max(1, 20 / members); break;
      default: position = 6; break;
    }
    int counterRow = 2;
    if (t < kBattleLayoutEnemyFar) {
      // An own attacker is drawn larger, so its explosions start one group later: 31 becomes 36.
      f0 += kNearFireShift;
      counterRow = 381;
    }
    for (int m = 0; m < r.attackerMembers; ++m) {
      if (r.attackerAfter[m] == r.attackerBefore[m]) continue;
      AlertPause(2);
      int f = f0;
      if (r.attackerAfter[m] == 0) {
        f += kDestroyedShift;
        --attackerLiving;
      }
      attackerStrength += r.attackerAfter[m] - r.attackerBefore[m];
      StepBattleSprites(list);
      AddBattleSprite(list, t, position, m, f, step);
      DrawCounters(37, counterRow, attackerLiving, attackerStrength);
    }
  }
  RunAnimation(list);
  frame.Finish(10);
}

void PlayAreaFireScene(WorldState& w, const AreaFireRecord& fight) {
  if (!IsValidAreaFireRecord(fight)) return;
  if (!OnMapXY(fight.targetX, fight.targetY)) return;
  const AreaFireRecord& r = fight;
  SceneFrame frame(w);
  BattleSpriteList list;
  list.Clear();
  // Area fire may have no attacking unit. A is then null, the enemy layout is used, and no
  // attacker line or row is drawn.
  const bool haveAttacker = r.attacker != kAreaNoUnit;
  const UnitRecord* A = haveAttacker ? &w.unit(r.attacker) : nullptr;
  WeaponRecord attackerWeapon{};
  if (A && LoadWeapon(w, A->weaponId.get(), 0)) attackerWeapon = w.slots.slot[0];
  const bool attackerOnMap = A && OnMapXY(A->x, A->y);
  frame.Mark(attackerOnMap ? A->x : r.targetX, attackerOnMap ? A->y : r.targetY, attackerOnMap, r.targetX, r.targetY, true);

  SetDrawPage(1);
  FillDrawPage(kBlack);
  const bool own = A && OwnSide(w, A->army);
  const int t = own ? kBattleLayoutOwnFar : kBattleLayoutEnemyFar;
  // Keeps the hex in r.direction on the attacker's side of the picture. For direction 1 an own
  // attack has it at position 0; an enemy one uses facing 4, where position 6 is (4 + 3) % 6 = 1.
  const int d = own ? r.direction : (r.direction + 3) % 6;
  const int a = haveAttacker ? r.attacker : -1;
  // The attacker is passed twice: to be drawn in its own row, and to be left out if it stands in
  // one of the seven hexes.
  DrawBattleCloseUp(w, r.targetX, r.targetY, d, a, t, a);
  SetBattlePalette();
  SetShowPage(1);

  {
    const int row = t == kBattleLayoutEnemyFar ? 0 : 379;
    DrawDistanceBox(row, kStrAreaFireDistance, r.distance);
    FillRectCells(10, row, 60, kStripRows, kStripFill, kDrawSet);
    DrawBoxOutline(80, row, 560, row + kStripRows, kLine, kDrawSet);
    if (A) {
      int strength = 0;
      const int living = MembersLiving(r.attackerStrength, r.attackerMembers, strength);
      DrawBattleUnitIcon(w, 11, row + 2, A->typeIndex, A->army);
      DrawTextN(13, row + 2, reinterpret_cast<const char*>(attackerWeapon.name), 24, kTextPlain, kText);
      DrawTextAt(37, row + 2, Str(kStrAreaFireCounts), kTextPlain, kText);
      DrawNumber(37, row + 2, living, 2, kTextPlain, kText);
      DrawNumber(41, row + 2, strength, 3, kTextPlain, kText);
      MapDrawGradeLetter(45, row + 2, A->experience);
    }
  }
  for (int p = kBattlePositions - 1; p >= 0; --p) {
    const AreaFireTarget& e = r.targets[AreaFireEntryAt(d, p)];
    // No chance is written for an empty hex or a unit that cannot be hit.
    if (e.unit == kAreaNoUnit || e.hitChance == 0) continue;
    const BattlePlace strip = BattleStripPosition(t, p);
    // Columns 20-23 of the strip are free: the close-up's grade letter stands in column 19.
    DrawNumber(strip.column + 20, strip.row + 2, e.hitChance, 3, kTextPlain, kText);
    DrawTextAt(strip.column + 23, strip.row + 2, Str(kStrBattlePercent), kTextPlain, kText);
  }
  WaitMessagePause(3);
  const int shots = std::min<int>(r.shots, kMaxAttackerShots);
  PlaySoundEffect(kAreaFireSound);

  for (int p = kBattlePositions - 1; p >= 0; --p) {
    const AreaFireTarget& e = r.targets[AreaFireEntryAt(d, p)];
    if (e.unit == kAreaNoUnit) {
      // Nothing can be lost in an empty hex, so the shots appear together from place 0, at most 8
      // of them, always as land explosions sized for the position.
      AddMisses(list, t, p, 0, std::min(shots, kMaxMissPlaces), kFireLand + ExplosionScale(p), false);
      continue;
    }
    if (e.hitChance == 0) continue;
    // The explosion follows the target's kind and its distance: a land unit at position 0 starts
    // at 31 + 10 = 41, one at position 3 at 36.
    const int b = HitFrame(w.unit(e.unit).moveBits, kFireLand, kFireAir, kFireSea) + ExplosionScale(p);
    const BattlePlace strip = BattleStripPosition(t, p);
    int strength = 0;
    int living = MembersLiving(e.before, e.members, strength);
    for (int m = 0; m < e.members; ++m) {
      if (e.after[m] == e.before[m]) continue;
      AlertPause(2);
      int f = b;
      if (e.after[m] == 0) {
        f += kDestroyedShift;
        --living;
      }
      strength += e.after[m] - e.before[m];
      StepBattleSprites(list);
      AddBattleSprite(list, t, p, m, f, 0);
      // Written over the counts of this unit's own strip, which start 11 columns in.
      DrawCounters(strip.column + 11, strip.row + 2, living, strength);
    }
    int misses = shots;
    if (misses > kMaxMissPlaces && e.members <= kMaxMissPlaces) misses = kMaxMissPlaces;
    AddMisses(list, t, p, e.members, misses, b);
  }
  RunAnimation(list);
  frame.Finish(20);
}

}  // namespace dz
