// The unit command panel: the right-hand panel (pixels 500-639, 162-399) in
// which the player gives one of the own army's units its supply, combat and
// capture settings, its order kind and its target hex, while the map stays
// live on the left. The panel is built once for both screens that open it;
// PanelSide picks the game-side or the preparation-side behaviour (zone
// base, how changes are written, strings).
//
// On the game side every change goes through StagedUnitChanges: the live
// record is copied, the new values are written into the copy with their
// mask bits, and ApplyStagedUnitChanges copies exactly the marked fields
// back (the engine may have changed other fields between two choices).
#pragma once

#include <cstdint>

#include "resources/command_icons.h"
#include "world/tables.h"

namespace dz {

struct WorldState;
struct HexTileSheet;

enum class PanelSide : uint8_t { kGame, kSetup };

// Pages of the panel.
enum PanelPage : int {
  kPanelMain = 0,
  kPanelSupply = 1,
  kPanelCombat = 2,
  kPanelCapture = 3,
  kPanelOrders = 4,
};
constexpr int kPanelIcons = 8;
constexpr uint8_t kIconEmpty = 255;

// CommandIconTable numbers.
enum CommandIcon : uint8_t {
  kIconDisband = 0,
  kIconWeaponCard = 1,
  kIconLegend = 3,
  kIconSupply0 = 4,
  kIconCombat0 = 8,
  kIconCapture0 = 12,
  kIconOrder0 = 16,
  kIconRam = 24,
  kIconBlank = 25,
  kIconAuto = 26,
  kIconManual = 27,
};

// StagedUnitChanges mask bits (their layout travels to the link partner).
enum StagedField : uint16_t {
  kStageAction = 1u << 0,
  kStageActionWait = 1u << 1,
  kStageMoveWait = 1u << 2,
  kStageDecideWait = 1u << 3,
  kStageOrderKind = 1u << 4,
  kStageTarget = 1u << 5,
  kStageTargetX = 1u << 6,
  kStageTargetY = 1u << 7,
  kStageUnitFlags = 1u << 8,
  kStageRouteStart = 1u << 9,
  kStageDestUnitKind = 1u << 10,
  kStageDestX = 1u << 11,
  kStageDestY = 1u << 12,
  kStageSupplyMode = 1u << 13,
  kStageCombatMode = 1u << 14,
  kStageCaptureMode = 1u << 15,
};

struct StagedUnitChanges {
  uint16_t mask = 0;
  UnitRecord staged{};
};
// Copies the fields marked in mask from staged into live, in bit order.
void CopyStagedFields(const StagedUnitChanges& s, UnitRecord& live);

// Fixed name tables (Shift-JIS from the panel's string table).
constexpr int kOrderNameCount = 17;
const char* OrderName(int index);        // "" past the table
const char* ActionStateName(int action);  // "" for 0 and past the table

// What the panel asks of the screens above it. The defaults do nothing.
class CommandPanelServices {
 public:
  virtual ~CommandPanelServices() = default;
  // Redraws of what the panel covers when it closes: the clock and
  // resource panels (game side), the status panel (preparation side).
  virtual void DrawClockPanel() {}
  virtual void DrawArmyResourcePanel() {}
  virtual void DrawSetupStatusPanel() {}
  // The link notice of a staged change (game side, link game only).
  virtual void SendUnitFields(int /*unit*/, uint16_t /*mask*/, const UnitRecord& /*staged*/) {}
  // The whole record after a change (preparation side, link game only).
  virtual void SendWholeUnitRecord(int /*unit*/) {}
  // A removal told to the partner (both sides, link game only).
  virtual void SendUnitRemoved(int /*unit*/) {}
  // The information panel of a unit that cannot be commanded.
  virtual void ShowInformationPanel(int /*unit*/) {}
  // The chooser among a carrier and its cargo: the unit to command, or -1
  // when cancelled. The default commands the unit itself.
  virtual int ChooseCarriedUnit(int unit) { return unit; }
  virtual void ShowWeaponCard(int /*unit*/) {}
  virtual void ShowIconLegend(int /*column*/, int /*row*/) {}
  // Whether this is a two-player game (the world is then never held).
  virtual bool LinkGame() { return false; }
  // Whether the own army's units on the map are the player's to command.
  // On the preparation screen they are only once a country is chosen:
  // before that (or after a sortie was called off) the own army number is
  // left from an earlier game and its units are the map's.
  virtual bool OwnArmyCommanded() { return true; }
  // Palette button i shows icon with the enabled state.
  virtual void SetPaletteButton(int /*i*/, int /*icon*/, bool /*enabled*/) {}
  // PaletteChoice: 1 to 8 after a press on the floating palette, else 0;
  // reading it clears it.
  virtual int TakePaletteChoice() { return 0; }
  // The 28 command icon images the panel draws (88 bytes each); the
  // default is the built-in set.
  virtual const uint8_t* CommandIcons() { return CommandIconImages(); }
  // The small terrain tiles a target hex is shown with (none: a plain box).
  virtual const HexTileSheet* TerrainTiles() { return nullptr; }
  virtual void ShowPalette() {}
  virtual void HidePalette() {}
  // Whether the page point lies over the visible palette.
  virtual bool PointInPalette(int /*x*/, int /*y*/) { return false; }
};

// Results of ExecuteCommandIcon.
enum PanelResult : int {
  kPanelNothing = -1,
  kPanelChanged = 0,
  kPanelUnitGone = 1,
  kPanelRowsChanged = 2,
  kPanelTargetSet = 3,
};

// Status cache of the game side: what the status block last drew.
struct PanelStatusCache {
  uint8_t typeIndex, members, experience, strength, fuelPercent, ammoSum, targetX, targetY, destX,
      destY, action;
  uint8_t spare[5];
  void Invalidate();
};
static_assert(sizeof(PanelStatusCache) == 16);

// One run of the panel.
struct CommandPanel {
  WorldState* world = nullptr;
  CommandPanelServices* services = nullptr;
  PanelSide side = PanelSide::kGame;
  int unit = -1;
  int page = kPanelMain;
  uint8_t icons[kPanelIcons] = {};
  int hover = -1;
  StagedUnitChanges staged;
  PanelStatusCache cache{};
  // Cost tables of the current and the alternate form (terrain code ->
  // minutes, 0 impassable) and their road costs.
  uint8_t formCost[32] = {};
  uint8_t altCost[32] = {};
  uint8_t formRoadCost = 0, altRoadCost = 0;
  bool hasAltForm = false;
  bool closed = false;
  // A result that changed the unit's record (0, 2 or 3) since the
  // preparation side last sent it to the partner.
  bool recordChanged = false;
  // Drawn parts of the status block since the last reset (for tests and
  // the benchmark of the partial redraw).
  int statusPartsDrawn = 0;

  UnitRecord& Unit() const;
  int ZoneBase() const { return side == PanelSide::kGame ? 14 : 20; }
};

// Click zones of the panel (counted from its base).
constexpr int kPanelZoneTargetRow = 8;
constexpr int kPanelZoneActionRow = 9;
constexpr int kPanelZoneTopStrip = 10;
constexpr int kPanelZoneMap = 11;
constexpr int kPanelZoneOverview = 12;

// ---- the game-side entry points ----

// Opens the right panel for the unit at the map cursor hex; commandPanelUnit
// is set to the unit the panel works on. In a standard game the world is
// held while the panel runs. Returns the unit commanded, or -1 (none, or
// the information panel was shown).
int OpenUnitCommandPanelInGame(WorldState& w, CommandPanelServices& s, int16_t& commandPanelUnit);
// Runs the panel for unit until it closes.
void RunUnitCommandPanelInGame(WorldState& w, CommandPanelServices& s, int unit);
// ---- the preparation-side entry points ----

// The same opener on the preparation screen: the panel writes the record
// at once and the menu stays disabled while it runs.
int OpenUnitCommandPanel(WorldState& w, CommandPanelServices& s, int16_t& commandPanelUnit);
// The pointer shape of the preparation screen at the polled pointer (10 on
// the overview panel, the map area's shape, else 0), shown and returned.
int UpdateSetupCursorShape();
// The preparation side's run, from the clicked hex (x, y).
void RunUnitCommandPanel(WorldState& w, CommandPanelServices& s, int unit, int x, int y);

// ---- the pieces, for both sides ----

void BeginCommandPanel(CommandPanel& p, WorldState& w, CommandPanelServices& s, PanelSide side,
                       int unit);
void FillCommandIcons(const CommandPanel& p, int page, uint8_t icons[kPanelIcons]);
// Position 0-7 or order row 8 / 9 on the panel's current page.
int ExecuteCommandIcon(CommandPanel& p, int position);
// A map target at hex (x, y). Game side: any hex on the map; result 3 or
// -1 off the map.
int SetMapTarget(CommandPanel& p, int x, int y);
// Game side: live record into the staged copy (before each change).
void StageFromLive(CommandPanel& p);
void ApplyStagedUnitChanges(CommandPanel& p);
// Drops targets and destinations whose unit is out of the army's sight.
void DropStaleTargets(CommandPanel& p);
// 0 when the unit carries any unit, else -1.
int SelectedUnitCarriesUnits(const CommandPanel& p);
// Handles one input code of the wait (as the run does); returns whether
// the panel stays open.
bool HandlePanelInput(CommandPanel& p, int code);
// Closes: zone base back to 0, the panel area cleared, the range taken off.
void EndCommandPanel(CommandPanel& p);

}  // namespace dz
