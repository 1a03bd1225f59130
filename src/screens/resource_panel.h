// The resource panel on the right of the game screen: the map name, the
// own army's fuel and materials and its count of live units.
#pragma once

namespace dz {

// Rows of DrawArmyResourcePanel; 0 draws the whole panel.
enum ResourcePanelRows : int {
  kPanelAll = 0,
  kPanelFuel = 1,
  kPanelMaterials = 2,
  kPanelUnitCount = 4,
};

// Draws the rows (nothing while a unit command panel is open).
void DrawArmyResourcePanel(int rows);
// The own army's live units: slots 0 to 39 of its block with members.
int CountOwnLiveUnits();

}  // namespace dz
