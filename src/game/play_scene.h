// The play scene (scene 3): binds the shared tables for the game side,
// draws the game screen and runs its main loop, in which the map waits run
// the engine's tick while the player does nothing. A game ends only through
// EndGame, which throws GameEndException up to the scene's recovery point;
// RunGame returns its code as the next scene state. A lost link ends the
// game with code 2 through the link restart point.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine_state.h"
#include "link/play/frame_handlers.h"

namespace dz {

struct TableBinding;

// The clock panel: string 11008 ("000日 00:00   ") with the day, hour and
// minute written at byte places 0-2, 6-7 and 9-10, and from place 12 the
// day word (11009 night, 11010 day).
constexpr int kStrClockTemplate = 11008;
constexpr int kStrClockNight = 11009;
constexpr int kStrClockDay = 11010;
constexpr int kClockPanelColumn = 63;
constexpr int kClockPanelRow = 381;
constexpr int kClockPanelColumns = 14;
constexpr int kClockPanelHeight = 18;

// The play screen's music.
constexpr int kPlayTune = 5;

struct PlaySceneState {
  // GameMain's loop runs: the map waits run the engine's tick.
  bool running = false;
  // A unit index + 1 another screen asks the play screen to jump to (0 none).
  uint16_t jumpToUnitRequest = 0;
  // The unit shown in the unit command panel (-1 none).
  int16_t commandPanelUnit = -1;
  // The command icon pictures of the game folder (CMDICON.BIN), when read.
  uint8_t commandIcons[28 * 88] = {};
  bool commandIconsRead = false;
  // Counters of the play screen.
  int ticks = 0;
  void Reset() { *this = PlaySceneState{}; }
};
PlaySceneState& PlayScene();

// The game's answers to the engine: the screens, the portrait box, sound,
// the end of the game. The link reports stay empty until the link exists.
class EngineServicesOfGame final : public EngineServices {
 public:
  void DrawClockPanel() override;
  void RedrawResourcePanel() override;
  // The viewing army's news goes to the news log and its strip; the
  // partner's waits for the link.
  void PostNewsEvent(const NewsEvent& ev, bool partner) override;
  // The map shows the new fog at once.
  void ApplyDayNight(bool night) override;
  void ShowPortrait(int portrait, int stringId) override;
  void ClosePortrait() override;
  void WaitClickOrTimeout(int units) override;
  void EndGame(int code) override;
  // The master's own army done (link player table entry own army - 1)
  // while the link is still connected; the wait box 1537.
  bool OwnArmyDoneOnMaster() override;
  void ShowPartnerFinishWait(bool show) override;
  // An attack adds to the idle-poll countdown of the running map wait.
  void PostponeTick(int polls) override;
  void PlaySoundEffect(const char* name) override;
  // A fight shown: the summary panel when summary is set, else the
  // animated scene.
  void ShowBattle(const CombatRecord& fight, bool summary) override;
  void ShowAreaFire(const AreaFireRecord& fight, bool summary) override;
  // In-game frames: the world changes to the partner (only the machine that
  // runs the world sends), the partner's orders applied at the end of each
  // served unit.
  void Report(EngineChange change, int value, int detail) override;
  void UnitServed() override;
  void SendBattle(const CombatRecord& fight) override;
  void SendAreaFire(const AreaFireRecord& fight) override;
  // Defeat notices of a two-player game (the master's victory rules).
  void NotifyLinkArmies(const int* hq, int kind) override;
};

// In-game frames: what the partner's frames show on the play screen. The
// end of the game, the partner's save and chat are other areas' overrides
// (each a block of its own).
class FrameDisplayOfGame : public link::FrameDisplay {
 public:
  void DrawClockPanel() override;
  void ApplyDayNight(bool night) override;
  void RedrawResourcePanel() override;
  void ShowBattle(const CombatRecord& r, bool shown, bool summary) override;
  void ShowAreaFire(const AreaFireRecord& r, bool shown, bool summary) override;
  void PopUpNews(int index) override;
  void AlertPause() override;
  int CommandPanelUnit() override;
  // The end of the game, the partner's save and chat (play_end.h).
  void ShowChat(const uint8_t* text) override;
  int EvaluateVictory() override;
  void GameOver(int result) override;
  void PartnerAborted() override;
  void PartnerEndedLink() override;
  void PartnerSaving() override;
};

// In-game frames: a two-player game's play scene starts on this machine:
// the frame side begins (the game-over result cleared), the replaying
// machine drops what waits on the stream, and both wait for each other with
// "相手側の起動を待っています" (kind 2). Nothing in a standalone game.
void StartLinkPlay();
// The partner's own army: the settings' partner army, else the other
// player's army in the link player table (0 none).
int PartnerArmyOfGame();

// The clock panel text for a clock and the night flag (14 bytes).
std::string ClockPanelText(const GameClock& clock, bool night);
void DrawClockPanel();

// Scene 3. Returns the GameEndCode.
int RunGame();
// 0, or -1 when the shared block has no tag.
int BindGameBlock();
// The start of the play screen, then its loop (never returns).
void GameMain();
// Ends the game with code (0, 2, 4, 5): the preparation progress, link mode
// and view settings kept; code 0 also stops the music and sets the default
// palette. Throws GameEndException.
[[noreturn]] void EndGame(int code);
// The army masks from each army's ally.
void InitArmyMasks();
// Counts each army's live deployed units of a freshly set-up map into its
// record and marks every live unit's cell with its army bit and 0xC0.
void CountDeployedUnits(WorldState& w, EngineState& e);
// Zoom and view origin back into the game settings.
void StoreViewSettings();
// A click on the map screen: zone as the wait reported it; status not 0 is
// returned unchanged; a zone that changed since the report is returned
// and nothing happens.
int DispatchMapClick(int zone, int status);
// The play scene's state for a new game.
void ResetSessionGlobals();
// Serves JumpToUnitRequest: centres the view on a unit that has members.
void ServeJumpRequest();

// ---- the game screen's commands ----

// GameCommandTable: the (menu, item) pair of each GameCommandIndex.
extern const int32_t kGameCommandTable[34][2];
// What the enable rule reads.
struct GameCommandFacts {
  int linkMode = 0;
  uint8_t ownStatus = 0;       // the own army's ArmyRecord status
  uint8_t status[5] = {};      // per army 1..4
  uint8_t commander[5] = {};
};
// 0 when the pair may run, -1 when not.
int GameCommandAllowed(const GameCommandFacts& f, int menu, int item);
// The same from the live tables.
int GameCommandAllowed(int menu, int item);
// Runs a command of the game screen (may end the game). Commands whose
// screens do not exist yet show the "not yet available" box.
int ExecuteGameCommand(int menu, int item);
// The command of a GameCommandIndex (nothing for an index out of range).
void RunGameCommandIndex(int index);
// The question after a good quick save: 1 OK (quit), 0 Cancel.
int ConfirmQuitBox();
constexpr int kStrQuickSaveDone = 2095;  // "クイックセーブが終了しました。"
constexpr int kStrQuitQuestion = 2096;   // "    ゲームを終了しますか？    "
constexpr int kStrQuitOk = 2097;         // then 2098 Cancel
constexpr int kQuitTextAttr = 10;
// The retreat and back-to-preparation questions.
constexpr int kStrRetreatQuestion = 2093;
constexpr int kStrBackToSetupQuestion = 2094;

// Until the preparation screen exists: scene 1 goes to scene 2, which
// loads map number MAP01 from the data directory into the tables as a
// standard game for army 1 (every army with units active, the others
// computer-commanded) and starts the play scene; the result screens go
// back to scene 2.
int LoadInterimGame(TableBinding& b, int mapNumber);
// The same for the map or saved game in file (a path).
int LoadInterimGameFile(TableBinding& b, const std::string& file);
void RegisterInterimPlayScenes();

// First-game hint: as a standalone game starts with every unit of the
// player's army manual, the player is told once per game that manual units
// wait for orders and where they are set to automatic.
constexpr int kStrManualUnitsWait = 62341;
void TellManualUnits();

}  // namespace dz
