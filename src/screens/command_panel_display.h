// Drawing of the unit command panel: its click zones, the eight icons of a
// page (mirrored on the floating palette), the status block (redrawn part by
// part on the game side when a value changed), the two order rows, the hex
// markers shown while a target is cleared, and the movement range.
#pragma once

#include "screens/command_panel.h"

namespace dz {
struct WeaponRecord;
}

namespace dz {

// Layout.
constexpr int kPanelColumn = 63;
constexpr int kPanelTop = 162;
constexpr int kPanelLeftPx = 500, kPanelRightPx = 639, kPanelBottomPx = 399;
constexpr int kTargetRowY = 207;
constexpr int kActionRowY = 228;
constexpr int kUnitNameY = 250;
constexpr int kUnitTypeY = 270;
constexpr int kExperienceY = 288;
constexpr int kFuelY = 306;
constexpr int kWeaponListY = 324;

// String ids of the panel (game side; the preparation side's ids follow
// from PanelString).
enum PanelString : int {
  kPanelStrDisbandQuestion = 2510,
  kPanelStrClearTarget = 2511,
  kPanelStrStarEmpty = 2512,
  kPanelStrStarFull = 2513,
  kPanelStrStarOver = 2514,
  kPanelStrHp = 2515,
  kPanelStrFuelTemplate = 2516,
  kPanelStrTargetLabel = 2517,
  kPanelStrCarriedOn = 2518,
  kPanelStrActionLabel = 2519,
  kPanelStrNone = 2520,
  kPanelStrClearAction = 2521,
  kPanelStrClearDestination = 2522,
  kPanelStrWeaponHeader = 2523,
  kPanelStrCoordinates = 2524,
  kPanelStrWeaponNone = 2526,
  kPanelStrWeaponWait = 2527,
  kPanelStrWeaponOk = 2528,
  kPanelStrNotYetAvailable = 2529,
  kPanelStrOrderNames = 2530,   // 17 entries
  kPanelStrActionNames = 2550,  // actions 1 to 7 at 2551 to 2557
};

// Top-left pixel of icon position i.
inline int IconX(int i) { return 504 + 32 * (i % 4); }
inline int IconY(int i) { return kPanelTop + 22 * (i / 4); }

// Registers the click zones (from the panel's base) and draws the unit
// name; the game side adds the top strip, the map and the overview zones.
void DrawCommandPanelFrames(CommandPanel& p);
// Fills the icon array for the page, draws the eight positions and sets
// the palette buttons.
void DrawCommandIcons(CommandPanel& p, int page);
// Shared with the information panel: the five experience stars from
// column, and the small-font weapon header at pixel row headerY with the
// five weapon lines under it.
void DrawExperienceStars(PanelSide side, int column, int y, int experience);
void DrawWeaponLines(PanelSide side, const UnitRecord& u, const WeaponRecord& r, int headerY);
// Hover highlight of the zone under the pointer; returns it (or -1).
int HighlightCommandIcon(CommandPanel& p, int previous);
// Order row 0 (target) or 1 (action or destination).
void DrawUnitOrderRow(CommandPanel& p, int column, int row, int which);
// Redraws the status parts whose values differ from the cache.
void UpdateUnitStatusPanel(CommandPanel& p);
// The whole status block at once (the preparation side's form).
void DrawWholeStatusBlock(CommandPanel& p);
// Markers on the unit's hex (colour 15) and the target hex (colour 6); the
// hide restores the page under them, last drawn first, and the view.
struct TargetMarkers {
  int16_t savedX = 0, savedY = 0;
  bool unitShown = false, targetShown = false;
};
void ShowTargetLine(CommandPanel& p, TargetMarkers& m, int x, int y, int tx, int ty);
void HideTargetLine(CommandPanel& p, TargetMarkers& m, int x, int y, int tx, int ty);
// Movement range of the unit: the reached hexes highlighted on the map.
void ShowUnitMoveRange(CommandPanel& p);
void HideUnitMoveRange(CommandPanel& p);

}  // namespace dz
