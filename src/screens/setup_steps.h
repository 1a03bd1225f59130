// The preparation screen's set-up: the status panel at the right of the
// screen, the five set-up steps (game mode, map, country, deployment,
// start) with the check that earlier steps are done, the country choice,
// the start checks, automatic deployment of the corps and the list of maps
// and saved games to load from.
//
// Everything works on an explicit SetupContext that the preparation scene
// binds to the live tables.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "corps/gamefile_tables.h"
#include "platform/files.h"
#include "records/army_record.h"
#include "world/map_input.h"
#include "world/mapview.h"
#include "world/world_state.h"

namespace dz {

// SetupProgressFlags.
enum SetupProgressBits : uint8_t {
  kSetupCorps = 0x01,
  kSetupMode = 0x02,
  kSetupMap = 0x04,
  kSetupCountry = 0x08,
  kSetupDeployed = 0x10,
  kSetupStarted = 0x20,
  kSetupConfirmed = 0x40,
  kSetupWaiting = 0x80,
};

// PlayStateFlags bits of the preparation screen (the others: map_input.h).
constexpr uint8_t kPlayHeld = 0x01;
constexpr uint8_t kPlayOverlay = kPlayViewerOpenFlag;

struct SetupContext;

// The game-mode choice with the network modes, provided by the link
// subsystem and installed by the top layer: the link mode chosen (0, 1 or
// 2) or -1 when nothing changed or the start failed.
class GameModeChooser {
 public:
  virtual ~GameModeChooser() = default;
  virtual int ChooseGameMode(SetupContext& c) = 0;
};

struct SetupContext {
  WorldState* world = nullptr;
  GameFileContext* files = nullptr;
  std::string dataDirectory;  // ends with '/'
  std::string userDirectory;  // ends with '/'
  int lastCountry = -1;  // the country menu starts at the last choice
  // Where the working corps file is written (null: the plain file system).
  FileSystem* fileSystem = nullptr;
  // The game-mode choice (null: a game box offering the standard game).
  GameModeChooser* gameMode = nullptr;

  uint8_t& PlayFlags() { return TheMapView().PlayFlags(); }
  uint8_t& Flags() { return files->live.side->setupProgressFlags; }
  ArmyRecord* Armies() { return reinterpret_cast<ArmyRecord*>(files->live.armies); }
  UserCorpsHeader& Corps() { return *files->live.corps; }
  GameFileHeader& Header() { return *files->live.header; }
};

// Thrown to leave the preparation scene from any depth; the scene catches
// it and returns code as the next scene state.
struct LeaveSetupScene : std::exception {
  explicit LeaveSetupScene(int c) : code(c) {}
  const char* what() const noexcept override { return "leave the preparation scene"; }
  int code;
};

enum SetupStrings : int {
  kStrNoUserFile = 10023,
  kStrBrowserUp = 11035,
  kStrBrowserDown = 11036,
  kStrBrowserTitle = 11037,
  kStrBrowserHeadNo = 11039,
  kStrBrowserHeadComment = 11040,
  kStrBrowserHeadDate = 11041,
  kStrBrowserDate = 11042,
  kStrBrowserMap = 11043,
  kStrBrowserGame = 11044,
  kStrBrowserNon = 11045,
  kStrNoFreeSlot = 11046,
  kStrNoPlace = 11047,
  kStrPickPlace = 11048,
  kStrCorpsListHead = 11049,
  kStrCorpsRowEmpty = 11050,
  kStrCorpsRowNotPlaced = 11051,
  kStrCannotBoard = 11052,
  kStrCarrierFull = 11053,
  kStrBoardQuestion = 11054,
  kStrRecordDamaged = 11063,
  kStrRecordPlaced = 11064,
  kStrPlaceOccupied = 11055,
  kStrChooseCountry = 11056,
  kStrNoCorpsFile = 11057,
  kStrNoHqRecord = 11058,
  kStrNoHqCell = 11059,
  kStrNoHqSlot = 11060,
  kStrAutoDeployed = 11061,
  kStrNothingDeployed = 11062,
  kStrUnitCount = 11077,
  kStrStartDone = 11078,
  kStrNoAlly = 11079,
  kStrSetupCaption = 11080,
  kStrStandardGame = 11081,
  kStrRowMode = 11086,
  kStrFirstStepPrompt = 11093,
  kStrNoMapFiles = 11105,
  kStrCancelSortie = 11106,
  kStrLoadFailed = 11107,
  kStrNoMapFilesOnly = 11108,
  kStrPictureLoadFailed = 11109,
  kStrNoHeadquarters = 11313,
  kStrNoEnemy = 11314,
  kStrArmyColour1 = 11315,
  kStrCountryFinal = 11284,
  kStrResetQuestion = 11420,
  kStrStartQuestion = 11421,
  kStrMapByHost = 61207,
  kStrCorpsWriteFailed = 10010,
  kStrSortieUnwritten = 11350,  // the sortie could not be written
  kStrSortieAdvice = 11351,     // no country yet; free space or a writable folder, then again
  // Why a greyed saved game of the list does not load, and what the sortie
  // does to the purchase commands.
  kStrSavedSortieOver = 62310,
  kStrSavedSortieElsewhere = 62311,
  kStrSavedOtherCorps = 62312,
  kStrSavedOtherMode = 62313,
  kStrPurchasesWhileSortied = 62314,
  // What a corps without a headquarters on the map can do about it.
  kStrBuyHeadquartersHint = 62315,
  kStrDeployHeadquartersHint = 62316,
  // First-game hint: buy units before the country is chosen.
  kStrBuyBeforeCountry = 62340,
};

constexpr int kStatusRowCount = 7;
constexpr int kStatusZoneFirst = 11;  // zones 11..15: the first five rows
int StatusRowTop(int row);

// Units 0..39 of army with members left; 0 for an army outside 1..4.
int CountArmyUnits(const WorldState& w, int army);
// Draws the seven rows; with redraw 0 nothing while an overlay is open.
// With no own unit on the map the bits above 0x0F are cleared first.
void DrawSetupStatusPanel(SetupContext& c, int redraw);
// Lays out the zones of the status rows (the others unused).
void LayOutSetupZones();
// 0 when bits 0 to n-1 are set (only the six with a prompt count), else
// the first missing one's prompt and -1.
int CheckSetupSteps(SetupContext& c, int n);
// Step 0..4, or -1 for the first unfinished one; 0 done, -1 refused.
int RunSetupStep(SetupContext& c, int step);
// The start checks: every active army has a headquarters, and there is an
// enemy. 0, or -1 after the messages (for the player's own army also what
// to do: deploy the corps' headquarters, or buy one).
int CheckStartConditions(SetupContext& c);
// The same checks without messages.
struct StartFault {
  bool noHeadquarters[kArmyCount + 1] = {};  // by army number
  bool noEnemy = false;
};
StartFault FindStartFault(SetupContext& c);
// The country menu at (column, y): the army index chosen (and claimed), or
// -1.
int ClaimCountry(SetupContext& c, int column, int y);
// Army index a becomes the player's: commander, own and allied army, the
// player record, the army's map units cleared.
void ClaimArmy(SetupContext& c, int a);
// The corps goes on its sortie with the claimed army: the working file's
// header takes the game's stamp, map name and army, then the live header
// does and the army takes the corps' funds, fuel and materials; the
// set-up has its first four steps. 0; -1 when the working file is not the
// live corps' sound file, -2 when its write failed (nothing changed).
int EnterCorpsSortie(SetupContext& c);
// Army index a allies with army number ally (0: none); alliances that are
// no longer mutual are dropped, the player's ally follows, and in a link
// game the change goes to the partner.
void ChangeAlliance(SetupContext& c, int a, int ally);
// The kinds of the link's camp messages.
constexpr int kCampKindClaim = 1;
constexpr int kCampKindAlliance = 2;
// The kinds of the link's set-up unit records.
constexpr int kUnitKindPlaced = 0;
constexpr int kUnitKindChanged = 1;
constexpr int kUnitKindMoved = 2;
constexpr int kUnitKindRemoved = 3;
// Empties army index a's slots (and their map cells).
void ClearArmyUnits(SetupContext& c, int a);
// On the joining side of a network game the map comes from the other
// side: -1 after the stop box, else 0.
int RefuseMapChoiceOnJoiningSide(SetupContext& c);
// The own player record of the game header.
void StorePlayerInHeader(SetupContext& c);

// ---- deployment ----
// Automatic deployment of the working corps file: 0 when a unit was
// placed, -1 otherwise (after its message; a corps without a
// headquarters is also told how to get one).
int AutoDeployCorps(SetupContext& c);
// Its placement without any message or drawing: the units placed and the
// message the screen shows (kStrAutoDeployed when any was placed, else
// the refusal's).
struct AutoDeployResult {
  int placed = 0;
  int message = 0;
};
AutoDeployResult PlaceCorpsAutomatically(SetupContext& c);
// The corps list by hand: a record picked from the list goes onto a
// highlighted hex of the own zone or into an own carrier. 0 when a unit
// was placed, -1 otherwise.
int RunManualDeployment(SetupContext& c);
// The first free slot of the army's 40 (absolute index), or -1.
int FindFreeUnitSlot(const WorldState& w, int army);
// Live and start counts of each army's deployed units.
void RecountArmyUnits(SetupContext& c);

// ---- loading ----
// The ten-row browser of maps and saved games; 0 after a load.
int LoadMapOrGameFromList(SetupContext& c, int kindFilter);
// The chooser of up to 32 maps by their overview pictures; 0 after a load.
int ChooseMapByPicture(SetupContext& c);

// A zero-padded Shift-JIS field without its trailing blanks.
std::string TrimmedField(const uint8_t* p, int n);

// First-game hint: a standalone game's corps of nothing but its
// headquarters, whose funds buy at least its cheapest other weapon, is
// told once per game, as the country step is asked for, to buy units
// first (the purchases close with the country). True when it was told;
// the step then waits for the next request.
bool TellBuyBeforeCountry(SetupContext& c);
// How long a first-game hint stays without a click or Return (half seconds).
constexpr int kFirstGameHintHalfSeconds = 16;

}  // namespace dz
