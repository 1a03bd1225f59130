/*
 * Runs one game from start to end and hands a result code back to the scene loop. RunGame resets
 * the session, binds the loaded tables and enters GameMain, which loops on WaitMapInput and treats
 * each result as a key, a click or a menu command. Commands travel as a table index that is turned
 * into a (menu, item) pair, checked against the game's state and then executed. The loop is left
 * by exception: EndGame stores the view and throws GameEndException, which RunGame catches. The
 * small service methods let the engine and the link's frame handlers reach the same panels, battle
 * scenes and news log.
 */
#include "game/play_scene.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "corps/gamefile.h"
#include "corps/gamefile_io.h"
#include "corps/gamefile_load.h"
#include "corps/mapsetup.h"
#include "corps/save.h"
#include "corps/gamefile_tables.h"
#include "engine/game_clock.h"
#include "engine/victory.h"
#include "game/game.h"
#include "game/map_viewer_scene.h"
#include "game/play_end.h"
#include "game/scene_loop.h"
#include "game/table_binding.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "platform/stage_trace.h"
#include "records/shared_block.h"
#include "screens/battle_panels.h"
#include "screens/battle_scene.h"
#include "screens/news_log.h"
#include "screens/resource_panel.h"
#include "screens/save_screen.h"
#include "screens/screens_parts.h"
#include "screens/setup_steps.h"
#include "screen/command_routing.h"
#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/message_box.h"
#include "screen/picture.h"
#include "screen/portrait.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/zones.h"
#include "screens/command_panel.h"
#include "screens/news_viewers.h"
#include "screens/reference_tables.h"
#include "screens/situation_screen.h"
#include "screens/unit_tables.h"
#include "screens/command_panel_display.h"
#include "screens/unit_info_panel.h"
#include "screens/help_viewer.h"
#include "screens/weapon_browser.h"
#include "screens/weapon_card.h"
#include "shell/app.h"
#include "shell/wait_scope.h"
#include "shell/frame.h"
#include "shell/host.h"
#include "shell/link_iface.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"
#include "shell/sound.h"
#include "world/map_input.h"
#include "world/mapview.h"
#include "world/overview.h"
#include "world/sight.h"
#include "world/weapons.h"
#include "world/tilesheet.h"

namespace dz {

namespace {

constexpr int kPageFillColour = 14;
constexpr int kZoneHighlightPlay = 7;
constexpr uint8_t kScanLeftClick = 28;  // left click or Return
constexpr uint8_t kScanHome = 62;
constexpr uint8_t kScanHelp = 63;

// The game settings record of the bound tables (the world's own when none
// is bound).
GameSettings& Settings() { return *GameWorld().settings; }

// Writes n as digits at places [at, at + width) of s.
void PutDigits(std::string& s, size_t at, int width, int n) {
  // Fills from the right, so short numbers get leading zeros and digits beyond width are dropped:
  // 7 in width 3 gives 007. Places past the end of s are skipped, so a short template is never
  // written outside its text. n must not be negative.
  for (int i = width - 1; i >= 0; --i, n /= 10)
    if (at + i < s.size()) s[at + i] = static_cast<char>('0' + n % 10);
}

// The game screen's zones: 0 to 10 no position hits, 11 the map area, 12
// the overview.
void LayOutPlayZones() {
  ClearClickZones(0);
  for (int i = 0; i <= 10; ++i) SetClickZone(i, 0, -2, 0, -2);
  // The no-highlight mark travels inside the left coordinate, so it is added to the real left
  // edge, here 0. The right edge 496 ends just before the frame that DrawPlayFrame starts at 497.
  SetClickZone(kZoneMapArea, 0 + kZoneNoHighlight, 20, 496, 399);
  SetClickZone(kZoneOverview, kOverviewLeft + kZoneNoHighlight, kOverviewTop, kOverviewRight, kOverviewBottom);
  ClickZones().ClickZoneBase = 0;
}

// The order matters: the box in colour 0 is laid inside the one in colour 15 and leaves a border
// of it standing. The last rectangle is the ground of the side panel below.
void DrawPlayFrame() {
  FillRectCells(0, 0, 80, 20, 1, kDrawSet);  // the top strip: a plain bar
  FillRectPixels(497, 21, 640, 158, 15, kDrawSet);
  FillRectPixels(501, 23, 635, 155, 0, kDrawSet);
  FillRectPixels(497, 159, 640, 400, 15, kDrawSet);
}

// Holds PlayStateFlags 0x10 (a screen over the map) for its lifetime.
struct ViewerOpenScope {
  // The flag is a single bit and not a count: if two of these scopes were nested, the end of the
  // inner one would clear it for the outer one too.
  ViewerOpenScope() { GameWorld().game.gameFlags |= kPlayViewerOpenFlag; }
  ~ViewerOpenScope() { GameWorld().game.gameFlags &= static_cast<uint8_t>(~kPlayViewerOpenFlag); }
};

// While the scene runs: the map waits run the tick, the engine reaches the
// game's screens.
struct PlayRunningScope {
  PlayRunningScope() {
    PlayScene().running = true;
    GameEngine().services = &GamePart().engineServices;
  }
  // The engine gets its own do-nothing services back instead of a null pointer, so engine code run
  // after the scene still has an object to call. Being a destructor, this also happens when the
  // game ends by exception.
  ~PlayRunningScope() {
    PlayScene().running = false;
    GamePart().playLink.End();  // in-game frames
    EngineState& e = GamePart().engine;
    e.services = &e.noServices;
  }
};

// The unit command panel's services on the play screen.
class PanelServicesOfGame final : public CommandPanelServices {
 public:
  const HexTileSheet* TerrainTiles() override { return GameTables().tiles; }
  void DrawClockPanel() override { ::dz::DrawClockPanel(); }
  void DrawArmyResourcePanel() override { ::dz::DrawArmyResourcePanel(0); }
  bool LinkGame() override { return Link().IsLinkGame(); }
  // In-game frames: the staged change and a disband to the partner (the
  // world-running machine's disband goes out through the world's report).
  void SendUnitFields(int unit, uint16_t mask, const UnitRecord& staged) override {
    GamePart().playLink.SendUnitFields(unit, mask, staged);
  }
  void SendUnitRemoved(int unit) override {
    link::GamePlayLink& play = GamePart().playLink;
    if (play.Active() && !play.RunsWorld()) play.SendUnitRecord(unit, link::kChangeRemoved);
  }
  void ShowInformationPanel(int unit) override { ShowUnitInfoPanel(GameWorld(), PanelSide::kGame, unit); }
  int ChooseCarriedUnit(int unit) override { return ::dz::ChooseCarriedUnit(GameWorld(), PanelSide::kGame, unit); }
  // The weapon card covers the whole page: the floating palette goes away
  // while it is shown, or it would hide the card's heading.
  void ShowWeaponCard(int unit) override {
    HidePalette();
    ShowWeaponCardOfUnitInGame(GameWorld(), unit);
    ShowPalette();
  }
  void ShowIconLegend(int column, int row) override { ::dz::ShowIconLegend(PanelSide::kGame, column, row); }
  // The floating palette mirrors the panel's eight icons; a press on it
  // chooses the icon position.
  void SetPaletteButton(int i, int icon, bool enabled) override { ::dz::SetPaletteButton(i, icon, enabled); }
  // Reading the choice clears it, so one press on the palette is acted on once; 0 means nothing
  // was pressed.
  int TakePaletteChoice() override {
    const int choice = Frame().paletteChoice;
    Frame().paletteChoice = 0;
    return choice;
  }
  const uint8_t* CommandIcons() override {
    PlaySceneState& p = PlayScene();
    // The icons are read from the data directory into the scene's own buffer and kept there once a
    // read has succeeded. After a failed read the built-in images are returned, and the next call
    // tries the file again.
    if (!p.commandIconsRead)
      p.commandIconsRead = ReadDataFileRange(GameWorld().dataDirectory, "CMDICON.BIN", 0, p.commandIcons,
                                             sizeof p.commandIcons);
    return p.commandIconsRead ? p.commandIcons : CommandIconImages();
  }
  void ShowPalette() override { ShowCommandPalette(kPaletteLeft, kPaletteTop); }
  void HidePalette() override { HideCommandPalette(); }
  bool PointInPalette(int x, int y) override { return PointInCommandPalette(x, y) != 0; }

 private:
  // Where the palette floats: over the top right of the map area.
  static constexpr int kPaletteLeft = 360, kPaletteTop = 24;
};

// Opens the unit command panel for the unit at the cursor hex (x, y).
void OpenCommandPanelAt(int, int) {
  // The panel is opened with commandPanelUnit, which both callers' paths set back to -1 once it
  // has closed. The zones are laid out again at the end so that the map and the overview answer
  // clicks whatever the panel did with the zone table.
  DrawCursorCoordinates();
  PanelServicesOfGame services;
  OpenUnitCommandPanelInGame(GameWorld(), services, PlayScene().commandPanelUnit);
  LayOutPlayZones();
}

}  // namespace

// Makes the present number of live units both the live and the starting strength of each army,
// then marks the cells where units stand. The bits are added with OR, so what a cell already
// carries stays.
void CountDeployedUnits(WorldState& w, EngineState& e) {
  const ArmyCounts n = CountArmies(w);
  for (int a = 1; a <= kArmyCount; ++a) {
    ArmyRecord& r = *e.Army(a);
    r.liveUnits = r.startUnits = static_cast<uint8_t>(n.live[a]);
  }
  // A record with no members is an empty place. The army range is tested before ArmyBit and OnMap
  // before CellIndex, because the flag array is indexed with the result.
  for (const UnitRecord& u : w.units.units)
    if (u.members != 0 && u.army >= 1 && u.army <= kArmyCount && u.OnMap())
      w.map.flags[u.CellIndex()] |= static_cast<uint8_t>(ArmyBit(u.army) | kFlagShown | kFlagRedraw);
}

PlaySceneState& PlayScene() { return GamePart().play; }

// ---------------------------------------------------------------- clock panel

std::string ClockPanelText(const GameClock& clock, bool night) {
  // Overwrites digits in a copy of the template: day at places 0 to 2, hour at 6 and 7, minute at
  // 9 and 10. The day counts from 1 and stops at 999. With 49 elapsed hours and minute 5 the day
  // is 49 / 24 + 1 = 003, the hour 49 % 24 = 01 and the minute 05.
  std::string s = LoadResString(kStrClockTemplate);
  const int hours = clock.elapsedHours;
  PutDigits(s, 0, 3, std::min(hours / 24 + 1, 999));
  PutDigits(s, 6, 2, hours % 24);
  PutDigits(s, 9, 2, clock.minute % 60);
  const std::string& word = LoadResString(night ? kStrClockNight : kStrClockDay);
  // std::string::replace throws when its start lies beyond the end, so a template shorter than 12
  // characters is padded first. The day or night word then replaces everything from place 12 on.
  if (s.size() < 12) s.resize(12, ' ');
  s.replace(12, std::string::npos, word);
  return s;
}

// The panel is cleared before the text is drawn, so nothing of the previous time shows through.
void DrawClockPanel() {
  FillRectCells(kClockPanelColumn, kClockPanelRow, kClockPanelColumns, kClockPanelHeight, 0, kDrawSet);
  const std::string text = ClockPanelText(*GameEngine().clock, GameWorld().game.night);
  DrawTextAt(kClockPanelColumn, kClockPanelRow + 1, text.c_str(), kTextBold, 15);
  RequestRedraw();
}

// ---------------------------------------------------------------- services

void EngineServicesOfGame::DrawClockPanel() { ::dz::DrawClockPanel(); }

void EngineServicesOfGame::RedrawResourcePanel() { DrawArmyResourcePanel(0); }

// An event for this machine goes into its own log and pops up if its kind calls for it; an event
// for the partner is only sent, and the local log is left alone.
void EngineServicesOfGame::PostNewsEvent(const NewsEvent& ev, bool partner) {
  if (!partner) AddNewsEvent(ev, NewsEventPopsUp(ev));
  else GamePart().playLink.SendNews(ev);
}

void EngineServicesOfGame::ApplyDayNight(bool) { RefreshMapViewInGame(); }

void EngineServicesOfGame::ShowPortrait(int portrait, int stringId) {
  // With a portrait box already open the text is typed into it; otherwise a new box is opened.
  // Several calls in a row therefore share one box until ClosePortrait.
  const char* text = LoadResString(stringId).c_str();
  if (Portrait().openDepth > 0) TypePortraitText(portrait, text);
  else TalkPortraitInGame(portrait, text);
}

void EngineServicesOfGame::ClosePortrait() { ClosePortraitBox(); }

void EngineServicesOfGame::WaitClickOrTimeout(int units) { ::dz::WaitClickOrTimeout(units); }

void EngineServicesOfGame::EndGame(int code) { ::dz::EndGame(code); }

bool EngineServicesOfGame::OwnArmyDoneOnMaster() {
  // Only a connected master can answer yes; a standalone game, the other machine, a missing table
  // or an own army outside the table all give false.
  LinkSession& link = Link();
  if (!link.IsConnected() || !link.IsMaster()) return false;
  const uint8_t* table = GameTables().files.link.linkTable;
  const int own = GameWorld().OwnArmy();
  if (!table || own < 1 || own > kLinkPlayerRecords) return false;
  LinkPlayerRecord r;
  // The link table is plain bytes, so the record is copied out rather than read through a cast
  // pointer. Armies count from 1 and records from 0, hence own - 1.
  std::memcpy(&r, table + (own - 1) * sizeof(LinkPlayerRecord), sizeof r);
  return r.armyDone.get() != 0;
}

void EngineServicesOfGame::ShowPartnerFinishWait(bool show) { ShowHqLostWait(show); }

// Lengthens the countdown that is already running instead of replacing it. The sum is held at
// 0xFFFF because the field has 16 bits: 0xFFF0 + 0x20 would otherwise wrap to 0x10 and bring the
// tick forward.
void EngineServicesOfGame::PostponeTick(int polls) {
  uint16_t& c = MapInput().idlePollCountdown;
  c = static_cast<uint16_t>(std::min(0xFFFF, c + polls));
}

void EngineServicesOfGame::PlaySoundEffect(const char* name) { ::dz::PlaySoundEffect(name); }

void EngineServicesOfGame::ShowBattle(const CombatRecord& fight, bool summary) {
  if (summary) ShowBattleSummary(GameWorld(), fight);
  else PlayBattleScene(GameWorld(), fight);
}

void EngineServicesOfGame::ShowAreaFire(const AreaFireRecord& fight, bool summary) {
  if (summary) ShowAreaFireSummary(GameWorld(), fight);
  else PlayAreaFireScene(GameWorld(), fight);
}

// ---------------------------------------------------------------- in-game frames

void EngineServicesOfGame::Report(EngineChange change, int value, int detail) {
  GamePart().playLink.Report(change, value, detail);
}

void EngineServicesOfGame::UnitServed() { GamePart().playLink.UnitServed(); }

void EngineServicesOfGame::SendBattle(const CombatRecord& fight) { GamePart().playLink.SendBattle(fight); }

void EngineServicesOfGame::SendAreaFire(const AreaFireRecord& fight) { GamePart().playLink.SendAreaFire(fight); }

void FrameDisplayOfGame::DrawClockPanel() { ::dz::DrawClockPanel(); }

void FrameDisplayOfGame::ApplyDayNight(bool) { RefreshMapViewInGame(); }

void FrameDisplayOfGame::RedrawResourcePanel() { DrawArmyResourcePanel(0); }

void FrameDisplayOfGame::ShowBattle(const CombatRecord& r, bool shown, bool summary) {
  // A fight marked as not shown draws nothing. Shown ones go through the engine's services, so
  // fights received over the link look the same as those fought on this machine.
  if (!shown) return;
  GamePart().engineServices.ShowBattle(r, summary);
}

void FrameDisplayOfGame::ShowAreaFire(const AreaFireRecord& r, bool shown, bool summary) {
  if (!shown) return;
  GamePart().engineServices.ShowAreaFire(r, summary);
}

void FrameDisplayOfGame::PopUpNews(int index) {
  // The index comes in from outside, so it is checked against the log's size before use; without a
  // bound log nothing is shown. The pop-up test is the same one PostNewsEvent applies.
  const NewsTables& t = TheNews().t;
  if (t.log && index >= 0 && index < kNewsLogEvents && NewsEventPopsUp(t.log->events[index])) PopUpNewsEvent(index);
}

void FrameDisplayOfGame::AlertPause() { ::dz::AlertPause(0); }

int FrameDisplayOfGame::CommandPanelUnit() { return PlayScene().commandPanelUnit; }

namespace {

constexpr int kStrLinkMark = 11007;  // "通"
constexpr int kLinkMarkColumn = 78, kLinkMarkRow = 381;

// StartLinkPlay installs this as the frame link's mark callback. The cleared colour only paints
// over the place; any other colour also gets the sign drawn on top.
void DrawCommunicationMark(int colour) {
  FillRectCells(kLinkMarkColumn, kLinkMarkRow, 2, kClockPanelHeight, colour, kDrawSet);
  if (colour != link::FrameLink::kMarkCleared)
    DrawTextAt(kLinkMarkColumn, kLinkMarkRow, LoadResString(kStrLinkMark).c_str(), kTextBold, 15);
  RequestRedraw();
}

}  // namespace

// Prefers the partner army the world already knows and otherwise takes the first link record with
// a valid army that is not our own. If we are army 2 and the records hold armies 2 and 3, the
// answer is 3. It returns 0 when there is no table or no such record.
int PartnerArmyOfGame() {
  WorldState& w = GameWorld();
  if (w.PeerArmy() >= 1 && w.PeerArmy() <= kArmyCount) return w.PeerArmy();
  const uint8_t* table = GameTables().files.link.linkTable;
  if (!table) return 0;
  for (int i = 0; i < kLinkPlayerRecords; ++i) {
    LinkPlayerRecord r;
    std::memcpy(&r, table + i * sizeof(LinkPlayerRecord), sizeof r);
    if (r.army >= 1 && r.army <= kArmyCount && r.army != w.OwnArmy()) return r.army;
  }
  return 0;
}

// Needs the portrait box that GameMain has opened, since the waiting text is typed into it. In a
// standalone game it only ends the play link, so that none stays active from an earlier game.
void StartLinkPlay() {
  link::GamePlayLink& play = GamePart().playLink;
  LinkSession& link = Link();
  if (!link.IsLinkGame()) {
    play.End();
    return;
  }
  link::GamePlayLink::Setup s;
  s.world = &GameWorld();
  s.engine = &GameEngine();
  // Exactly one side must run the world: the machine with record 1 does, and the other replays
  // what it is sent.
  s.runsWorld = link.LocalRecordNumber() == 1;
  s.partnerArmy = static_cast<uint8_t>(PartnerArmyOfGame());
  s.header = GameTables().files.live.header;
  s.newsLog = TheNews().t.log ? TheNews().t.log->events : nullptr;
  play.SetDisplay(&GamePart().frameDisplay);
  play.Begin(s);
  play.Frames().mark = &DrawCommunicationMark;
  if (!s.runsWorld) play.DrainLinkInput();
  TypePortraitText(0, LoadResString(kStrWaitPartnerStart).c_str());
  // A link that goes down meanwhile ends the game through the lost-link
  // check of the waits.
  play.ExchangeGameStart();
}

// ---------------------------------------------------------------- the scene

void ResetSessionGlobals() {
  // The game state's reset without the bound tables' working state: the
  // action queue and the own, allied and partner army are the handed-over
  // values themselves here (one copy each), which the binder takes over.
  WorkAreaPointers& wa = WorkAreas();
  if (wa.largeWorkArea) std::memset(wa.largeWorkArea, 0, kLargeWorkAreaSize);
  if (wa.backingStoreArea) std::memset(wa.backingStoreArea, 0, kBackingStoreAreaSize);
  ClearClickZones(0);
  ClickZones().ClickZoneBase = 0;
  MapView& v = TheMapView();
  // -1 stands for no hex under the cursor.
  v.cursorX = v.cursorY = -1;
  PlayScene().Reset();
  GameEngine().ResetGame();
  GameWorld().friendMasks = ArmyFriendMasks{};
  GameWorld().game.night = false;
}

// Copies each army's status into the world and builds the friend masks from the ally fields. It
// takes the army records as they are now, so it has to run after they are loaded.
void InitArmyMasks() {
  EngineState& e = GameEngine();
  WorldState& w = GameWorld();
  // Place 0 stays zero because armies count from 1. The five places are enough only while
  // kArmyCount is at most 4.
  uint8_t allyOf[5] = {};
  for (int a = 1; a <= kArmyCount; ++a) {
    allyOf[a] = e.Army(a)->ally;
    w.game.armyStatus[a] = e.Army(a)->status;
  }
  BuildArmyFriendMasks(w.friendMasks, allyOf);
}

// Counterpart of the view set-up in BindGameBlock, which reads these three fields back. The
// settings fields are bytes, so a negative origin is raised to 0 first; -1 would otherwise be
// stored as 255.
void StoreViewSettings() {
  const MapView& v = TheMapView();
  GameSettings& s = Settings();
  s.mapZoom = static_cast<uint8_t>(SanitizeZoom(v.zoom));
  s.viewOriginColumn = static_cast<uint8_t>(std::max<int>(v.wantedX, 0));
  s.viewOriginRow = static_cast<uint8_t>(std::max<int>(v.wantedY, 0));
}

int BindGameBlock() {
  const uint8_t* block = WorkAreas().sharedGameBlock;
  // A missing block is accepted; a block that is present but lacks its tag is refused, and RunGame
  // then returns to the preparation scene without starting.
  if (block && !HasBlockTag(block)) return -1;
  TableBinding& b = GameTables();
  WorldState& w = GameWorld();
  EngineState& e = GameEngine();
  Shell().saveDirectory = Shell().userDirectory;
  w.game.gameFlags = 0;
  PlayScene().jumpToUnitRequest = 0;
  e.actingUnit = 0;

  const GameSettings& s = Settings();
  MapView& v = TheMapView();
  v.zoom = SanitizeZoom(s.mapZoom);
  int x = s.viewOriginColumn, y = s.viewOriginRow;
  // The stored origin may not fit the zoom, so it is clamped before use. Wanted and shown origin
  // start out equal, which leaves no scroll pending.
  ClampOrigin(v.zoom, x, y);
  v.wantedX = v.shownX = static_cast<int16_t>(x);
  v.wantedY = v.shownY = static_cast<int16_t>(y);
  GamePart().zoomShown = true;
  // Link modes 2 and 4 belong to the second machine; every other mode, standalone play included,
  // takes record 1.
  b.side.localRecordNumber = (s.linkMode == 2 || s.linkMode == 4) ? 2 : 1;

  ResetBackingStore();
  // Night is worked out from the loaded clock, because ResetSessionGlobals has just set it to
  // false.
  w.game.night = IsNightHour(e.clock->hourOfDay);
  ApplyMouseSpeedPreset(s.pointerSpeed);
  ResetWeaponSlots(w);
  e.slotUnit[0] = e.slotUnit[1] = -1;
  InitArmyMasks();
  BuildDetectionTables(w);
  FillDrawPage(kPageFillColour);
  e.redrawResourcePanel = true;
  return 0;
}

// Expects a successful BindGameBlock. The loop has no exit of its own: it is left by the
// exceptions of EndGame or of a lost link.
void GameMain() {
  TableBinding& b = GameTables();
  WorldState& w = GameWorld();
  EngineState& e = GameEngine();
  MenuRoutingState& r = MenuRouting();

  StartPaletteAnimation();
  SeedGameRandom(CurrentClock().TickCount());
  BindRendererToTables(b);
  SetDrawAndShowPage(0);
  DrawPlayFrame();
  r.GameCommandIndex = -1;
  // Opened empty on purpose: StartLinkPlay and the game-start text below type into this one box,
  // and it stays up until the map is drawn.
  TalkPortraitInGame(0, "");
  ClickZones().ZoneHighlightColour = kZoneHighlightPlay;
  StartLinkPlay();  // in-game frames
  // Only a fresh map is counted. In a saved game this would overwrite the starting strengths with
  // whatever is still alive.
  if (b.files.live.header && ClassifyGameFileHeader(*b.files.live.header) == GameFileKind::kMap)
    CountDeployedUnits(w, e);

  TraceStage("play-start");  // stage mark for whole-process runs
  TypePortraitText(0, LoadResString(kStrGameStarts).c_str());
  RefreshDayNightView(w);
  {
    ViewerOpenScope viewer;
    UpdateEnemyDetection(w);
  }
  // Marks the whole map as changed so that the first redraw paints all cells and not just those
  // touched during loading.
  for (uint8_t& f : w.map.flags) f |= kFlagRedraw;
  RedrawMapAndOverview();
  LayOutPlayZones();
  DrawClockPanel();
  ClickZones().ZoneHighlightColour = kZoneHighlightPlay;
  RestartBgm(kPlayTune);
  ClosePortraitBox();
  TellManualUnits();  // first-game hint

  PlaySceneState& p = PlayScene();
  for (;;) {
    int zone = -1;
    const int code = WaitMapInput(zone);
    // A chosen menu command takes precedence over the key in code. Otherwise the scan code is
    // taken from bits 8 to 15: 0x1C00 >> 8 is 28, the left click.
    if (r.GameCommandIndex < 0) {
      switch ((code >> 8) & 0xFF) {
        case kScanLeftClick:
          DispatchMapClick(zone, 0);
          p.commandPanelUnit = -1;
          break;
        case kScanHome:
          FillDrawPage(kPageFillColour);
          break;
        case kScanHelp: {
          ViewerOpenScope overlay;
          ShowGameHelp();
          break;
        }
        default:
          break;
      }
    } else {
      // The cached kind and the visible cursor are reset together, so the command starts with the
      // plain cursor. UpdateMapCursor below picks the right one for the map again.
      Input().cachedCursorKind = 0;
      SetCursorKind(0);
      RunGameCommandIndex(r.GameCommandIndex);
      LayOutPlayZones();
      // The index is cleared after the command has run; left as it was, the same command would run
      // again on the next pass. When a command ends the game this line is not reached, and the
      // next GameMain starts by setting it to -1.
      r.GameCommandIndex = -1;
      r.MenuCommandPending = 0;
      UpdateMapCursor();
    }
    // Served after either branch, because a unit picked in one of the unit tables is left behind
    // as a request while the command runs.
    ServeJumpRequest();
  }
}

void ServeJumpRequest() {
  PlaySceneState& p = PlayScene();
  if (p.jumpToUnitRequest == 0) return;
  // The request holds the unit number plus one, so that 0 can mean no request: a request of 1 is
  // unit 0.
  const int unit = p.jumpToUnitRequest - 1;
  WorldState& w = GameWorld();
  // The unit may be gone by now, so the number is checked and a record without members is ignored.
  if (unit >= 0 && unit < kUnitCount && w.unit(unit).members != 0) {
    const UnitRecord& u = w.unit(unit);
    MapView& v = TheMapView();
    // The cursor is set before the panel opens, because OpenCommandPanelAt hands no hex on. A unit
    // that is off the map moves the cursor but opens no panel.
    v.cursorX = u.x;
    v.cursorY = u.y;
    if (u.OnMap()) {
      CentreViewOnCell(u.x, u.y);
      OpenCommandPanelAt(u.x, u.y);
      MenuRouting().MenuCommandPending = 0;
    }
  }
  p.commandPanelUnit = -1;
  // Cleared even when nothing could be shown; otherwise the main loop would try the same request
  // again on each pass.
  p.jumpToUnitRequest = 0;
}

// Acts only if the pointer still lies in the zone that was reported. A nonzero status is passed
// back untouched, a pointer that has moved elsewhere gives the zone it is in now, and 0 means the
// click was dealt with.
int DispatchMapClick(int zone, int status) {
  if (status != 0) return status;
  const HostPoint pt = Input().polledPointer;
  const int now = MapHitTestZones(pt.x, pt.y);
  if (now != zone) return now;
  switch (zone) {
    case kZoneMapArea: {
      // The cursor's shape decides what a click on the map does: kinds 1 and 11 open the command
      // panel, kinds 2 to 9 serve directly as scroll codes, and other kinds do nothing.
      const int kind = Input().cachedCursorKind;
      if (kind == 1 || kind == 11) {
        const MapView& v = TheMapView();
        OpenCommandPanelAt(v.cursorX, v.cursorY);
        MenuRouting().MenuCommandPending = 0;
      } else if (kind >= 2 && kind <= 9) {
        ScrollMapByCodeInGame(kind);
      }
      break;
    }
    case kZoneOverview:
      DragOverviewFrame();
      break;
    default:
      break;
  }
  return 0;
}

// ---------------------------------------------------------------- commands

namespace {

// The two buttons of the quit question: 0 OK, 1 Cancel.
constexpr int kQuitButtonLeft[2] = {206, 302};
constexpr int kQuitButtonRight[2] = {290, 386};
constexpr int kQuitButtonColumn[2] = {26, 38};

// Gives the button under the point, edges included, or -1. At y 150, x 250 is button 0, x 302 is
// button 1, and x 295 falls in the gap between them.
int QuitButtonAt(int x, int y) {
  if (y < 145 || y > 170) return -1;
  for (int i = 0; i < 2; ++i)
    if (x >= kQuitButtonLeft[i] && x <= kQuitButtonRight[i]) return i;
  return -1;
}

void DrawQuitButton(int i, int fill) {
  // The fill starts one pixel inside the left and top edges to spare the outline, and it covers
  // the label, which is why the text is drawn again each time. The two labels must have
  // consecutive string ids.
  FillRectPixels(kQuitButtonLeft[i] + 1, 146, kQuitButtonRight[i], 170, fill, kDrawSet);
  DrawTextAt(kQuitButtonColumn[i], 150, LoadResString(kStrQuitOk + i).c_str(), kQuitTextAttr, 15);
}

}  // namespace

// Returns 1 for OK and 0 for Cancel, the reverse of the button numbers. The area saved here is
// larger than the box, and the restore at the end must name the same rectangle.
int ConfirmQuitBox() {
  SaveScreenRect(20, 90, 34, 90);
  DrawFrameBox(20, 90, 32, 67, 1);
  DrawTextAt(22, 100, LoadResString(kStrQuickSaveDone).c_str(), kQuitTextAttr, 15);
  DrawTextAt(22, 120, LoadResString(kStrQuitQuestion).c_str(), kQuitTextAttr, 15);
  for (int i = 0; i < 2; ++i) {
    DrawBoxOutline(kQuitButtonLeft[i], 145, kQuitButtonRight[i], 170, 15, kDrawSet);
    DrawQuitButton(i, 1);
  }
  RequestRedraw();
  int hover = -1, chosen = -1;
  {
    // Limited to the polling loop, so the wait has ended before the screen is restored.
    WaitScope wait;
    while (chosen < 0) {
      int x = 0, y = 0;
      const int buttons = ReadMouse(x, y);
      const int now = QuitButtonAt(x, y);
      // Buttons are repainted only when the pointer enters or leaves one, not on each poll.
      if (now != hover) {
        if (hover >= 0) DrawQuitButton(hover, 1);
        if (now >= 0) DrawQuitButton(now, 7);
        hover = now;
        RequestRedraw();
      }
      if ((buttons & 1) && now >= 0) chosen = now;
    }
  }
  // Waits for the button to come up, so that the press that answered the question is not taken as
  // a click by whatever reads the mouse next.
  WaitMouseRelease();
  RestoreScreenRect(20, 90, 34, 90);
  RequestRedraw();
  return chosen == 0 ? 1 : 0;
}

// Maps a command index to its (menu, item) pair; index 3, for example, is (6, 3), the hex lines.
// The pairs (0, 3) and (7, 1) occur twice, so a pair does not lead back to one index. The order is
// the meaning of the index and must not change by itself.
const int32_t kGameCommandTable[34][2] = {
    {1, 0}, {1, 1}, {1, 2}, {6, 3}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {4, 0}, {4, 1}, {4, 2}, {4, 3},
    {5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {2, 0}, {2, 1}, {2, 2}, {6, 0}, {6, 1}, {0, 3}, {3, 0},
    {3, 1}, {3, 2}, {3, 3}, {7, 1}, {7, 3}, {7, 2}, {7, 1}, {7, 0}, {10, 0}, {10, 1},
};

// Returns 0 when the command may run and -1 when it may not. The pair is folded into one number,
// so (7, 3) becomes 73 and (10, 1) becomes 101; this stays unambiguous while items are below 10.
// Pairs without a case are allowed.
int GameCommandAllowed(const GameCommandFacts& f, int menu, int item) {
  const bool link = f.linkMode != 0;
  switch (10 * menu + item) {
    case 30: case 31: case 32:
      return link ? 0 : -1;
    case 40: case 41: case 42: case 43:
      return !link || f.ownStatus <= 1 ? 0 : -1;
    case 70: case 73:
      return link ? -1 : 0;
    case 72: {
      if (!link) return 0;
      // In a link game saving needs at least two armies that have status 1 and a commander. With
      // armies 1 and 2 both so, players is 2 and the save is allowed; once one of them drops out
      // the count is 1 and it is refused.
      int players = 0;
      for (int a = 1; a <= 4; ++a)
        if (f.status[a] == 1 && f.commander[a] != 0) ++players;
      return players >= 2 ? 0 : -1;
    }
    default:
      return 0;
  }
}

// Gathers the facts from the settings and the army records and leaves the decision to the other
// overload. A missing army record or an own army out of range keeps the default values.
int GameCommandAllowed(int menu, int item) {
  GameCommandFacts f;
  const GameSettings& s = Settings();
  f.linkMode = s.linkMode;
  EngineState& e = GameEngine();
  for (int a = 1; a <= kArmyCount; ++a) {
    if (const ArmyRecord* r = e.Army(a)) {
      f.status[a] = r->status;
      f.commander[a] = r->commander;
    }
  }
  if (s.ownArmy >= 1 && s.ownArmy <= kArmyCount) f.ownStatus = f.status[s.ownArmy];
  return GameCommandAllowed(f, menu, item);
}

namespace {

// What the information screens of the game side read.
InfoTables GameInfoTables() {
  InfoTables t;
  t.world = &GameWorld();
  t.armies = GameEngine().armies;
  t.tiles = GameTables().tiles;
  return t;
}

}  // namespace

// Makes no check of its own whether the command is allowed; RunGameCommandIndex does that first.
// Pairs without a case do nothing, and the commands that end the game leave by exception instead
// of returning.
int ExecuteGameCommand(int menu, int item) {
  GameSettings& s = Settings();
  TableBinding& b = GameTables();
  switch (10 * menu + item) {
    case 0: case 1: case 2:
      // Each item flips its own bit: item 2 toggles 1 << 2 = 4.
      s.displayOptions = static_cast<uint8_t>(s.displayOptions ^ (1u << item));
      return 0;
    case 10: case 11: case 12:
      SetMapZoom(item);
      RedrawMapAndOverview();
      return 0;
    case 63:
      s.options = static_cast<uint8_t>(s.options ^ kOptionHexFrames);
      // The hex lines are painted into the tile pictures themselves, so they cannot simply be left
      // out again: switching them off means loading the tiles afresh from the data directory.
      if (b.tiles) {
        if (s.options & kOptionHexFrames)
          DrawHexFramesIntoTiles(*b.tiles);
        else
          LoadHexTiles(*b.tiles, GameWorld().dataDirectory);
      }
      RedrawMapViewInGame();
      return 0;
    case 70:
      RetreatCommand();
      return 0;
    case 71:
      BackToPreparationCommand();
      return 0;
    case 72:
      SaveGameToSlot(b.files, Shell().dataDirectory);
      return 0;
    case 73:
      // Quitting depends on the quick save: if it fails, the game goes on and the question is not
      // even asked.
      if (QuickSaveGame(b.files, Shell().dataDirectory) != 0) return 0;
      if (ConfirmQuitBox() != 1) return 0;
      // The exit writes the window's place as it is now.
      if (Host* h = CurrentHost()) {
        HostRect r;
        if (h->MainWindowRect(r)) Shell().savedPlacement = r;
      }
      // Must come before EndGame, which takes the link mode down and does not return; after it the
      // partner could no longer be told.
      AnnounceQuit();
      EndGame(kGameEndQuit);
      return 0;
    case 20:
      RunNewsLogViewer();
      return 0;
    case 21:
      RunUnitNewsViewer();
      return 0;
    case 22:
      RunNewsFilterChooser();
      return 0;
    case 50:
      RunWeaponDataBrowserInGame(GameWorld());
      return 0;
    case 100: case 101: {
      ViewerOpenScope overlay;
      if (item == 0)
        ShowMenuHelp();
      else
        ShowGameHelp();
      return 0;
    }
    case 40: case 41:
      // A nonzero result is a unit number plus one. It is only noted here, and ServeJumpRequest
      // opens the unit after the command is over.
      if (const int ref = RunUnitTable(GameInfoTables(), item)) PlayScene().jumpToUnitRequest = static_cast<uint16_t>(ref);
      return 0;
    case 42:
      ShowVisibleUnitsOverview(GameInfoTables());
      return 0;
    case 43:
      ShowUnitCallouts(GameInfoTables());
      return 0;
    case 51:
      ShowUnitTypeTableInGame(GameInfoTables());
      return 0;
    case 52:
      ShowLandTypeTableInGame(GameInfoTables());
      return 0;
    case 53:
      ShowMapIncomeInGame(GameInfoTables());
      return 0;
    case 54:
      ShowSituationScreenInGame(GameInfoTables());
      return 0;
    case 30: case 31: case 32: case 33:  // chat
      ChatCommand(item);
      return 0;
    default:
      return 0;
  }
}

// An index outside the table or a command that is not allowed is dropped without a message.
void RunGameCommandIndex(int index) {
  if (index < 0 || index >= kGameCommandCount) return;
  const int menu = kGameCommandTable[index][0], item = kGameCommandTable[index][1];
  if (GameCommandAllowed(menu, item) != 0) return;
  ExecuteGameCommand(menu, item);
}

// Never returns. Link mode, set-up progress and view are written to the settings before the throw,
// since nothing after the call runs. Only quitting stops the music and resets the palette; the
// other ends leave both to the next scene.
void EndGame(int code) {
  GameSettings& s = Settings();
  if (s.setupProgress > 1) s.setupProgress = 1;
  SetLinkMode(0);
  s.linkMode = 0;
  StoreViewSettings();
  StopPaletteAnimation();
  if (code == kGameEndQuit) {
    StopBgm();
    ResetPalette16();
  }
  // Drops pending input so that keys and clicks meant for the game do not reach the next scene.
  FlushInput();
  throw GameEndException(code);
}

int RunGame() {
  ResetSessionGlobals();
  StartPlayEnd();  // defeat notices, chat, the network save
  // Stands outside the try blocks, so the game's services and the play link are still in place
  // while an ending is handled, and are taken down on each way out from here on.
  PlayRunningScope running;
  // Two nested blocks are needed because EndGame is called from the inner handler: the exception
  // it throws there can be caught only by an outer try.
  try {
    LinkRestartGuard restart;
    try {
      if (BindGameBlock() != 0) return kGameEndPreparation;
      MenuRouting().MenuCommandPending = 0;
      MenuRouting().ActiveScreenKind = kScreenKindGame;
      GameMain();
    } catch (const LinkLostException&) {
      // The restart is disarmed before the lost link is turned into an ordinary end of the game
      // that leads back to preparation.
      DisarmLinkRestart();
      EndGame(kGameEndPreparation);
    }
  } catch (const GameEndException& end) {
    return end.code;
  }
  return kGameEndPreparation;
}

// ---------------------------------------------------------------- interim

namespace {

// A loaded map or game as a standard game for the viewer's army.
void SetUpInterimGame(TableBinding& b) {
  GameSettings& s = *b.world->settings;
  s.linkMode = 0;
  s.partnerArmy = 0;
  s.alliedArmy = 0;
  EngineState& e = GameEngine();
  const ArmyCounts n = CountArmies(*b.world);
  for (int a = 1; a <= kArmyCount; ++a) {
    ArmyRecord& r = *e.Army(a);
    // An army marked as not deployed becomes active if it has a live unit or a headquarters on
    // hand; other statuses are kept. Just the viewer's army gets a commander, and alliances are
    // removed.
    if (r.status == kArmyNotDeployed && (n.live[a] > 0 || n.headquarters[a] > 0)) r.status = kArmyActive;
    r.commander = a == kViewerArmy ? 1 : 0;
    r.ally = 0;
  }
  // Comes last so that the map is shown with the statuses and alliances set above.
  ShowMapToArmy(b, kViewerArmy);
}

}  // namespace

// Stops at the first failure with -1, which can leave the tables partly filled; the reset at the
// start makes a new attempt possible. The data directory is set after the reset and before
// anything is read from it.
int LoadInterimGame(TableBinding& b, int mapNumber) {
  ResetGameState();
  b.world->dataDirectory = Shell().dataDirectory;
  if (LoadCatalogues(b) != 0) return -1;
  if (LoadViewerMap(b, b.world->dataDirectory, mapNumber) != 0) return -1;
  SetUpInterimGame(b);
  return 0;
}

int LoadInterimGameFile(TableBinding& b, const std::string& file) {
  ResetGameState();
  b.world->dataDirectory = Shell().dataDirectory;
  if (LoadCatalogues(b) != 0) return -1;
  std::vector<uint8_t> bytes;
  if (!DefaultGameFileSystem().ReadAll(file, bytes)) return -1;
  // The second step runs only if the file was read successfully, so a refused file is never
  // prepared for drawing.
  if (ReadMapOrGameFile(b.files, bytes.data(), bytes.size()) != 0 || PrepareLoadedMap(b.files) != 0) return -1;
  SetUpInterimGame(b);
  return 0;
}

void RegisterInterimPlayScenes() {
  // Without a title stage the scenes form a ring: title leads to preparation, preparation loads
  // the map and leads to play, and defeat and victory lead back to preparation, which loads the
  // map anew.
  RegisterScene(kSceneTitle, [] { return static_cast<int>(kScenePreparation); });
  RegisterScene(kScenePreparation, [] {
    TableBinding& b = GameTables();
    ResetBackingStore();
    BindRendererToTables(b);
    if (LoadInterimGame(b, kViewerMapNumber) != 0) return RunMapViewerScene();  // shows what failed
    return static_cast<int>(kScenePlay);
  });
  RegisterScene(kScenePlay, [] { return RunGame(); });
  for (int s : {kSceneDefeat, kSceneVictory}) RegisterScene(s, [] { return static_cast<int>(kScenePreparation); });
}

// ---- first-game hint: manual units ----

void TellManualUnits() {
  // The hint is shown at most once while this flag stays set, and not in link games.
  bool& told = ScreensPart().manualUnitsTold;
  if (told || Link().IsLinkGame()) return;
  const WorldState& w = GameWorld();
  const int own = w.OwnArmy();
  bool any = false;
  for (const UnitRecord& u : w.units.units) {
    if (u.members == 0 || u.army != own) continue;
    // A single automatic unit of our own makes the hint pointless. The flag is not set in that
    // case, nor when the army has no units, so a later game can still show it.
    if (u.unitFlags & kUnitAutomatic) return;
    any = true;
  }
  if (!any) return;
  told = true;
  TraceStage("hint-manual");
  ShowMessageBoxTimed(LoadResString(kStrManualUnitsWait).c_str(), kFirstGameHintHalfSeconds, 2);
}

}  // namespace dz
