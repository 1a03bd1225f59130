// Three small displays the unit command panel opens: the information panel
// of a unit that the player does not command (another army's, or a type
// that takes no commands), the chooser between a carrier and the units it
// carries, and the legend of the panel's icons. Each serves both screens;
// PanelSide picks the waits, the selection loop and the cargo layout.
#pragma once

#include "screens/command_panel.h"

namespace dz {

struct WorldState;

// Panel rows of the information panel.
constexpr int kInfoNameY = 163;
constexpr int kInfoTypeY = 184;
constexpr int kInfoStarsY = 202;
constexpr int kInfoMembersY = 220;
constexpr int kInfoFuelY = 238;
constexpr int kInfoSightY = 256;
constexpr int kInfoWeaponHeaderY = 275;
constexpr int kInfoCargoY = 330;
constexpr int kInfoStateY = 350;
constexpr int kInfoCargoColumn = 68;

// String ids (both sides).
enum InfoPanelString : int {
  kInfoStrLegendTitle = 1800,
  kInfoStrLegendModes = 1801,    // supply, combat, capture: 1801 to 1803
  kInfoStrLegendEntries = 1804,  // automatic, manual, disband, weapon data, legend
  kInfoStrSightLabel = 2560,
  kInfoStrMembersTemplate = 2561,
  kInfoStrFuelTemplate = 2562,
  kInfoStrDetect = 2563,
  kInfoStrDetectGround = 2564,
  kInfoStrDetectSub = 2565,
  kInfoStrCargo = 2566,
  kInfoStrNoCargo = 2567,
  kInfoStrAirborne = 2568,
  kInfoStrChooserResupply = 2569,
  kInfoStrChooserDisembark = 63900,
  kInfoStrChooserWaiting = 63901,
};

// Where the cargo icons of the information panel go: a text column for each
// carried unit in slot order, and the column of its member count (-1 when
// the row is packed and shows no counts). Nothing reaches past column 79:
// a row that would is packed tighter.
struct CargoIconPlaces {
  int count = 0;
  int iconColumn[5] = {};
  int countColumn[5] = {};
  int endColumn = kInfoCargoColumn;  // the first column after the row
};
CargoIconPlaces LayOutCargoIcons(const UnitRecord& u, PanelSide side);

// The panel for the unit, in the right-hand panel area; waits for a key or
// a click and clears the area again. A unit on the map gets a hex marker
// meanwhile.
void DrawUnitInfoPanel(WorldState& w, PanelSide side, int unit);
void ShowUnitInfoPanel(WorldState& w, PanelSide side, int unit);

// The unit to command: the carrier itself when it carries nothing, else the
// player's pick among the carrier and its cargo, or -1 when cancelled.
int ChooseCarriedUnit(WorldState& w, PanelSide side, int unit);
// One chooser row: icon, weapon short name and members.
void DrawCarriedUnitRow(WorldState& w, PanelSide side, int unit, int column, int row);

// The legend box with its top-left corner at (column, row); waits for a
// key or a click and puts back what lay under it.
void DrawIconLegend(int column, int row);
void ShowIconLegend(PanelSide side, int column, int row);

}  // namespace dz
