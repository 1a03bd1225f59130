// The game object: the owner of all mutable state of a running game. The
// program makes one for its run and every test one for itself; while it
// lives, it is the current game that every layer's accessors reach. It
// also installs the top layer's answers to the lower layers' upcalls and
// the start-up wiring (the scenes, the scene loop).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/ai.h"
#include "engine/engine_state.h"
#include "game/map_viewer_scene.h"
#include "game/play_scene.h"
#include "game/scene_loop.h"
#include "game/prep_scene.h"
#include "game/title_scene.h"
#include "game/table_binding.h"
#include "link/setup/chat.h"
#include "link/play/defeat_notices.h"
#include "link/play/net_save.h"
#include "link/session/game_link.h"
#include "link/front/game_mode.h"
#include "link/play/game_play.h"
#include "link/modem/modem_files.h"
#include "link/setup/image_transfer.h"
#include "link/front/link_session.h"
#include "link/modem/modem.h"
#include "link/session/net_play_owner.h"
#include "platform/game_state.h"
#include "screen/upcalls.h"
#include "shell/upcalls.h"
#include "world/map_input.h"

namespace dz {

// The top layer's answers to the lower layers.
class GameUpcalls final : public ShellUpcalls, public ScreenUpcalls, public WorldUpcalls {
 public:
  // Shell
  int CurrentZoomLevel() override;
  int CurrentNewsFilter() override;
  void SetNewsFilter(int filter) override;
  void OnCommand(int id) override;
  MenuUpdate QueryMenuUpdate(int id) override;
  void DropPendingCommands() override;
  void InstallViewServices() override {}
  void InstallBoxServices() override;
  bool ShowFileMessage(int stringId, bool mapSide) override;
  void RunGame() override;
  // Screen
  void UpdateMapCursor() override;
  // The Windows menu's enable rule of the game screen's commands.
  int GameCommandDisabled(int index) override;
  int SetupCommandDisabled(int index) override;
  // World: the engine's tick while the play scene runs.
  GameTickResult GameTick() override;
  bool RunsGameTick() override;
  // The colour set: monochrome while the display setting says so, else
  // the play scene's night flag.
  bool MonochromeDisplay() override;
  bool NightColours() override;
  int FindUnitAtHex(int x, int y) override;
  // The help key of the hex-picking prompt.
  void OpenMenuHelp() override;
};

// The game's answers to the link session.
class LinkSideOfGame final : public link::LinkGameSide {
 public:
  bool OwnCorpsIdentity(uint8_t out[link::kCorpsIdentityBytes]) override;
  void ShowMessage(int stringId) override;
  // Player records go into the live table of the opening handshake.
  void OnPlayerRecord(int slot, const link::LinkMessage& m) override;
  // The army's 50 unit records replace those of the unit table when every
  // record in use is of that army and the whole table passes its check.
  void OnArmyUnits(int slot, const link::LinkMessage& m) override;
  // The partner's news and chat copies (while a network save gathers: into
  // the save's blocks), a full state for this machine, a finished army;
  // each through its check.
  void OnNewsBlock(int slot, const link::LinkMessage& m) override;
  void OnFullState(int slot, const link::LinkMessage& m) override;
  void OnArmyDone(int slot, const link::LinkMessage& m) override;
  // Defeat notices.
  void OnDefeatNotice(int slot, const link::LinkMessage& m) override;
  void OnLinkClosed() override;

 private:
  void TakeArmyUnits(int slot, const link::LinkMessage& m);
};

// The local side's record number as the bound tables keep it (1 unbound).
int LocalRecordOfTables();

// The top layer's part of the game state.
struct GameParts {
  std::function<int()> scenes[6];
  MapViewerState viewer;
  TitleState title;
  PrepState prep;
  // The map view's zoom is the one to save at exit (a map screen ran).
  bool zoomShown = false;
  // The game's boxes can show the file routines' messages.
  bool boxesReady = false;
  WorldState world;
  // The rules engine's state; its tables are bound to the shared ones
  // together with the world's (GameTables).
  EngineState engine;
  EngineServicesOfGame engineServices;
  // The combat rules and the computer player the engine's unit steps call.
  AiDecisions combat;
  PlaySceneState play;
  std::unique_ptr<TableBinding> tables;  // bound on first use
  GameUpcalls upcalls;
  // The link session (on a play service while a network game runs) and the
  // shell's view of it, installed for this game.
  LinkSideOfGame linkSide;
  link::GameLink gameLink;
  link::GameLinkSession linkSession{gameLink, &LocalRecordOfTables};
  // The application's one play service, and the game-mode choice that
  // starts a network game on it.
  link::NetPlayOwner netPlay{gameLink};
  link::NetworkGameMode gameMode{gameLink, netPlay};
  // The modem line settings and the selected modem (modem screens).
  link::ModemState modem;
  // Chat: the outboxes, the undelivered count and the set-up exchanges.
  link::SetupChat chat{gameLink};
  // Map and game image transfer and set-up records on the bound tables.
  link::ImageTransfer imageTransfer;
  // The modem modes: the procedures on the line the settings name.
  link::Modem modemLine{gameLink};
  // In-game frames: the running two-player game's frame side (game_play.h).
  link::GamePlayLink playLink{gameLink};
  FrameDisplayOfGame frameDisplay;
  // The end of a two-player game: the defeat notices, the network save's
  // exchange and tables.
  link::DefeatNotices defeat{gameLink};
  link::NetSave netSave{gameLink};
};

struct PlatformParts;
struct RecordsParts;
struct ShellParts;
struct ScreenParts;
struct WorldParts;
struct ScreensParts;

class Game {
 public:
  Game();
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

 private:
  std::unique_ptr<PlatformParts> platform_;
  std::unique_ptr<RecordsParts> records_;
  std::unique_ptr<ShellParts> shell_;
  std::unique_ptr<ScreenParts> screen_;
  std::unique_ptr<WorldParts> world_;
  std::unique_ptr<ScreensParts> screens_;
  std::unique_ptr<GameParts> game_;
  StateParts parts_;
  const StateParts* previous_ = nullptr;
};

// The engine context of the current game, bound to the shared tables.
EngineState& GameEngine();

// Clears the game's state before a scene binds: the large work area, the
// backing store area, the link mode and the bound tables' working state.
void ResetGameState();
// The same for the preparation and result scenes: the bound settings (the
// viewing army, the devices, the set-up progress) are kept over the reset,
// and the backing store is emptied.
void ResetGameStateKeepingSettings();

// A directory name ending in '/' (an empty one stays empty).
std::string DirectoryWithSlash(std::string dir);

}  // namespace dz
