#include "game/game.h"
#include "game/prep_scene.h"
#include "game/result_scene.h"
#include "game/play_end.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform_parts.h"
#include "platform/stage_trace.h"
#include "engine/game_clock.h"
#include "records/game_settings.h"
#include "records/records_parts.h"
#include "screen/command_routing.h"
#include "screen/font.h"
#include "screen/message_box.h"
#include "screen/raster.h"
#include "screen/screen_parts.h"
#include "screens/help_viewer.h"
#include "screens/screens_parts.h"
#include "link/line/line.h"
#include "shell/res_strings.h"
#include "shell/settings.h"
#include "shell/shell_parts.h"
#include "link/setup/unit_record_messages.h"
#include "world/mapview.h"
#include "world/sight.h"
#include "world/validate.h"
#include "world/world_parts.h"

namespace dz {

// ---- stage marks of the preparation
// Each arrival that the two-process script waits for leaves a mark once it
// has been taken: the map or game image, a camp message, a unit record.
namespace {

void TraceSetupArrivals(link::SetupCodeActions& a) {
  a.receiveMap = [take = std::move(a.receiveMap)](link::GameLink& l, int slot) {
    const bool ok = take && take(l, slot);
    if (ok) TraceStage("map-received");
    return ok;
  };
  a.receiveCampMessage = [take = std::move(a.receiveCampMessage)](link::GameLink& l, int slot) {
    if (take) take(l, slot);
    TraceStage("camp-message");
  };
  a.receiveUnitRecord = [take = std::move(a.receiveUnitRecord)](link::GameLink& l, int slot) {
    const bool ok = take && take(l, slot);
    if (ok) TraceStage("unit-record-received");
    return ok;
  };
}

}  // namespace

Game::Game()
    : platform_(std::make_unique<PlatformParts>()),
      records_(std::make_unique<RecordsParts>()),
      shell_(std::make_unique<ShellParts>()),
      screen_(std::make_unique<ScreenParts>()),
      world_(std::make_unique<WorldParts>()),
      screens_(std::make_unique<ScreensParts>()),
      game_(std::make_unique<GameParts>()) {
  parts_.platform = platform_.get();
  parts_.records = records_.get();
  parts_.shell = shell_.get();
  parts_.screen = screen_.get();
  parts_.world = world_.get();
  parts_.screens = screens_.get();
  parts_.game = game_.get();
  previous_ = SetCurrentParts(&parts_);
  shell_->fontCreator = &CreateFreeTypeGameFonts;
  shell_->upcalls = &game_->upcalls;
  screen_->upcalls = &game_->upcalls;
  world_->upcalls = &game_->upcalls;
  game_->engine.decisions = &game_->combat;
  game_->gameLink.SetGameSide(&game_->linkSide);
  shell_->link = &game_->linkSession;
  game_->linkSession.SetImageTransfer(&game_->imageTransfer);
  // Set-up link codes: every area fills its actions here, one line each
  // (see link/setup_codes.h), e.g. InstallSetupChatActions(setupActions).
  link::SetupCodeActions& setupActions = game_->linkSession.SetupActions();
  (void)setupActions;
  // Map and game image, set-up records.
  setupActions.receiveMap = [](link::GameLink&, int) { return GameTables(), link::ReceiveMapFromPeer(GamePart().imageTransfer) == 0; };
  setupActions.receiveSetupRecord = [](link::GameLink&, int) { GameTables(), link::ReceiveSetupRecord(GamePart().imageTransfer); };
  setupActions.sendRequestedSetupRecord = [](link::GameLink&, int) { GameTables(), link::SendRequestedSetupRecord(GamePart().imageTransfer); };
  game_->gameMode.Handshake().fullStates = &game_->imageTransfer.fullStatesAccepted;
  game_->imageTransfer.drawLamp = [](int on) { if (auto& lamp = GamePart().linkSession.SetupActions().drawLamp) lamp(on); };
  InstallPrepSceneLinkActions(setupActions);  // preparation scene
  // Set-up chat: the text after mC, its answers kC and eC.
  setupActions.receiveChat = [this](link::GameLink&, int) { game_->chat.ReceiveChatSetup(); };
  setupActions.chatDelivered = [this](link::GameLink&, int) { game_->chat.ChatDelivered(); };
  setupActions.resendChat = [this](link::GameLink&, int) { game_->chat.ResendChat(); };
  // Country claims, alliances and set-up unit records.
  game_->linkSession.SetSetupTables([] { return &Prep().ctx; });
  game_->linkSession.InstallCampUnitActions(setupActions);
  // The modem modes: the line the settings name, opened when first used.
  game_->modemLine.SetLineSource([] { return link::MakeLineFromSettings(GetIniPath()); });
  game_->modemLine.SetState(&game_->modem);
  game_->gameMode.SetModem(&game_->modemLine);
  auto userDirectory = [](link::ModemState& s) {
    if (!s.userDirectory.empty()) return;
    s.userDirectory = Shell().userDirectory;
    if (!s.userDirectory.empty() && s.userDirectory.back() != '/') s.userDirectory += '/';
  };
  game_->modemLine.loadState = [userDirectory](link::ModemState& s) {
    userDirectory(s);
    if (!s.loaded) link::LoadModemState(s);
  };
  game_->modemLine.loadPhoneBook = [this, userDirectory](link::PhoneBook& book) {
    userDirectory(game_->modem);
    return link::LoadPhoneBook(game_->modem.userDirectory, book) == link::CommFileResult::kOk;
  };
  game_->modemLine.pickPhoneEntry = [](const link::PhoneBook& book) { return link::PickPhoneBookEntry(book); };
  // In-game frames.
  game_->linkSession.SetPlayLink(&game_->playLink);
  // The end of a two-player game, its chat and the network save.
  InstallPlayEndLink(*game_);
  // Stage marks of the preparation for whole-process runs (DODIZO_TRACE).
  TraceSetupArrivals(setupActions);
}

Game::~Game() {
  // The parts go while this game is still current (their destructors may
  // reach other parts), then the game that was current before comes back.
  if (shell_->link == &game_->linkSession) shell_->link = nullptr;
  game_.reset();
  screens_.reset();
  world_.reset();
  screen_.reset();
  shell_.reset();
  records_.reset();
  platform_.reset();
  SetCurrentParts(previous_);
}

// ---------------------------------------------------------------- link

bool LinkSideOfGame::OwnCorpsIdentity(uint8_t out[link::kCorpsIdentityBytes]) {
  const TableBinding* b = GamePart().tables.get();
  const UserCorpsHeader* h = b ? b->files.live.corps : nullptr;
  if (!h || !h->corpsName[0]) return false;
  std::memcpy(out, h->corpsName, 16);
  std::memcpy(out + 16, h->creationStamp, 6);
  return true;
}

void LinkSideOfGame::ShowMessage(int stringId) { ShowMessageBox(LoadResString(stringId).c_str()); }

void LinkSideOfGame::OnPlayerRecord(int slot, const link::LinkMessage& m) {
  // A network save that gathers takes the partner's record.
  if (GamePart().netSave.TakePlayerRecord(slot, m)) return;
  if (m.bodyLength == sizeof(LinkPlayerRecord)) link::StorePlayerRecord(GamePart().gameMode.Handshake(), m.body, slot);
}

void LinkSideOfGame::OnArmyUnits(int slot, const link::LinkMessage& m) {
  // In play the army's units replace the records the frames before them
  // left: the replaying machine takes them in that order.
  if (GamePart().play.running && m.body && m.bodyLength > 0) {
    std::vector<uint8_t> body(m.body, m.body + m.bodyLength);
    link::LinkMessage kept = m;
    GamePart().playLink.AfterEarlierFrames([this, slot, kept, body = std::move(body)]() mutable {
      kept.body = body.data();
      TakeArmyUnits(slot, kept);
    });
    return;
  }
  TakeArmyUnits(slot, m);
}

void LinkSideOfGame::TakeArmyUnits(int, const link::LinkMessage& m) {
  TableBinding* b = GamePart().tables.get();
  UnitTable* live = b ? b->files.live.units : nullptr;
  if (!live || m.army < 1 || m.army > kArmyCount) return;
  constexpr int kPerArmy = static_cast<int>(link::kArmyUnitBytes / sizeof(UnitRecord));
  auto staged = std::make_unique<UnitTable>(*live);
  UnitRecord* block = &staged->units[kPerArmy * (m.army - 1)];
  std::memcpy(block, m.body + 1, link::kArmyUnitBytes);
  for (int i = 0; i < kPerArmy; ++i)
    if (block[i].InUse() && block[i].army != m.army) return;
  if (ValidateUnitTable(*staged, b->files.WeaponCount()) != RecordFault::None) return;
  // The army's marks on the map follow its units.
  if (live == &b->world->units) {
    link::MoveArmyMarks(b->world->map, *live, *staged, m.army);
    TheMapView().PlayFlags() |= kPlaySightChanged;
  }
  *live = *staged;
  // On the preparation screen the armies' deployed counts follow.
  SetupContext& c = Prep().ctx;
  if (!GamePart().play.running && c.world == b->world && c.files) RecountArmyUnits(c);
  TraceStage("army-units-received");  // stage mark of the preparation
}

// ---- set-up codes 138, 140, 141
void LinkSideOfGame::OnNewsBlock(int slot, const link::LinkMessage& m) {
  // A network save that gathers takes the partner's blocks.
  if (GamePart().netSave.TakeNewsBlock(slot, m)) return;
  if (GamePart().tables) link::TakeNewsBlock(GamePart().imageTransfer, GamePart().gameLink.SlotArmy(slot), m);
}

void LinkSideOfGame::OnFullState(int, const link::LinkMessage& m) {
  if (GamePart().tables) link::TakeFullState(GamePart().imageTransfer, m);
}

void LinkSideOfGame::OnArmyDone(int slot, const link::LinkMessage& m) {
  if (TableBinding* b = GamePart().tables.get()) link::TakeArmyDone(b->files, GamePart().gameLink.SlotArmy(slot), m);
}

int LocalRecordOfTables() {
  const TableBinding* b = GamePart().tables.get();
  return b ? b->side.localRecordNumber : 1;
}

// ---------------------------------------------------------------- upcalls

int GameUpcalls::CurrentZoomLevel() {
  return GamePart().zoomShown ? SanitizeZoom(TheMapView().zoom) : -1;
}

int GameUpcalls::CurrentNewsFilter() {
  return GamePart().tables ? GamePart().tables->side.gameDispNews : -1;
}

// Until the tables are bound the binding takes the shell's copy.
void GameUpcalls::SetNewsFilter(int filter) {
  if (GamePart().tables) GamePart().tables->side.gameDispNews = static_cast<uint16_t>(filter);
}

void GameUpcalls::OnCommand(int id) { OnMenuCommand(id); }

MenuUpdate GameUpcalls::QueryMenuUpdate(int id) { return ::dz::QueryMenuUpdate(id); }

void GameUpcalls::DropPendingCommands() { DropPendingMenuCommands(); }

void GameUpcalls::InstallBoxServices() { GamePart().boxesReady = true; }

bool GameUpcalls::ShowFileMessage(int stringId, bool mapSide) {
  // Once the view is gone (at exit) the host's box is used again.
  if (!GamePart().boxesReady || !Shell().viewExists || !WorkAreas().backingStoreArea) return false;
  if (mapSide) MapShowMessageBox(stringId);
  else ShowMessageBox(LoadResString(stringId).c_str());
  return true;
}

void GameUpcalls::RunGame() {
  // The world tables into the shared block's directory; scene 1 is the
  // title stage and scene 2 the preparation screen, the play scene follows
  // and scenes 4 and 5 show the result. Scenes registered before this are
  // kept.
  GameTables();
  if (!HasScene(kSceneTitle)) {
    RegisterInterimPlayScenes();
    // DODIZO_QUICK_PLAY=1 starts the play scene straight on the first map
    // as a standard game for army 1 (for measurements and development).
    const char* quick = std::getenv("DODIZO_QUICK_PLAY");
    if (!quick || std::string(quick) != "1") {
      RegisterTitleScene();
      RegisterPrepScene();
      RegisterResultScenes();
    }
  }
  RunSceneLoop();
}

void GameUpcalls::UpdateMapCursor() { ::dz::UpdateMapCursor(); }

int GameUpcalls::GameCommandDisabled(int index) {
  if (index < 0 || index >= kGameCommandCount) return 0;
  return GameCommandAllowed(kGameCommandTable[index][0], kGameCommandTable[index][1]) != 0 ? 1 : 0;
}

int GameUpcalls::SetupCommandDisabled(int index) {
  int menu = 0, item = 0;
  if (!SetupCommandPair(index, menu, item)) return 0;
  return SetupCommandAllowed(menu, item) != 0 ? 1 : 0;
}

GameTickResult GameUpcalls::GameTick() {
  GameTickResult r;
  if (!RunsGameTick()) return r;
  const int served = ::dz::GameTick(GameWorld(), GameEngine());
  ++PlayScene().ticks;
  r.servedFocusUnit = served >= 0 && served == PlayScene().commandPanelUnit;
  return r;
}

bool GameUpcalls::RunsGameTick() { return GamePart().play.running; }

bool GameUpcalls::MonochromeDisplay() { return (GameWorld().settings->options & kOptionAltColours) != 0; }

bool GameUpcalls::NightColours() { return GameWorld().game.night; }

int GameUpcalls::FindUnitAtHex(int x, int y) { return ::dz::FindUnitAtHex(GameWorld(), x, y); }

void GameUpcalls::OpenMenuHelp() { ShowMenuHelp(); }

// ---------------------------------------------------------------- state

EngineState& GameEngine() {
  GameTables();  // the engine's tables are bound with the world's
  return GamePart().engine;
}

void ResetGameState() {
  WorkAreaPointers& w = WorkAreas();
  if (w.largeWorkArea) std::memset(w.largeWorkArea, 0, kLargeWorkAreaSize);
  if (w.backingStoreArea) std::memset(w.backingStoreArea, 0, kBackingStoreAreaSize);
  SetLinkMode(0);
  if (GamePart().tables) ResetBoundState(*GamePart().tables);
  // Chat: no message waits for its answer.
  GamePart().chat.ResetChatOutbox();
}

void ResetGameStateKeepingSettings() {
  GameSettings& g = *GameTables().settings();
  const GameSettings kept = g;
  ResetGameState();
  g = kept;
  ResetBackingStore();
}

std::string DirectoryWithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace dz
