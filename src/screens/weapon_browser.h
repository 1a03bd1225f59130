// The weapon data browser: the catalogue UNIT.RQA listed fifteen weapons to
// a page in a titled list window; a chosen line shows that weapon's card.
// Both screens have it (PanelSide picks the widgets, loader and strings);
// each side counts the catalogue's weapons once and keeps the count.
#pragma once

#include <cstdint>

#include "screens/command_panel.h"

namespace dz {

struct WorldState;

constexpr int kWeaponBrowserLines = 15;
constexpr int kWeaponCatalogueMax = 400;

// The weapon count of each side, 0 until its browser first opens.
struct WeaponBrowserState {
  uint16_t count[2] = {0, 0};
  uint16_t& Count(PanelSide side) { return count[side == PanelSide::kGame ? 0 : 1]; }
};
WeaponBrowserState& TheWeaponBrowser();

// The weapons of UNIT.RQA: records 1 on up to the first whose first byte is
// 0 or the end of the file, at most 400. -1 when the file does not open.
int CountCatalogueWeapons(WorldState& w);

// The largest first line for count weapons (never below 0).
inline int LastWeaponListFirst(int count) {
  return count > kWeaponBrowserLines ? count - kWeaponBrowserLines : 0;
}
// The first line after a navigation result of the list (up, down, roll up,
// roll down; the others leave it).
int WeaponListFirstAfter(int nav, int first, int count);

// lines list lines from (column, row), 21 rows apart, for records first + 1
// onwards; lines past the count stay empty.
void DrawWeaponListRows(WorldState& w, PanelSide side, int column, int row, int first, int lines, int count);

// The window with the first page of count weapons (the screen under it
// saved); the window closed again, the screen put back.
void OpenWeaponBrowserWindow(WorldState& w, PanelSide side, int count);
void CloseWeaponBrowserWindow();
// The list moved from first line from to first line to: thumb and lines.
void ScrollWeaponList(WorldState& w, PanelSide side, int from, int to, int count);

void RunWeaponDataBrowserFor(WorldState& w, PanelSide side);
void RunWeaponDataBrowserInGame(WorldState& w);
void RunWeaponDataBrowser(WorldState& w);

}  // namespace dz
