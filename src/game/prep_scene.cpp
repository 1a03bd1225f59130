#include "game/prep_scene.h"

#include <cstdio>
#include <cstring>

#include "game/game.h"
#include "game/scene_loop.h"
#include "corps/corps_slots.h"
#include "corps/gamefile_load.h"
#include "corps/mapsetup.h"
#include "game/table_binding.h"
#include "link/setup/chat_screens.h"
#include "link/session/link_bytes.h"
#include "link/setup/setup_codes.h"
#include "platform/clock.h"
#include "platform/stage_trace.h"
#include "records/game_settings.h"
#include "shell/app.h"
#include "records/shared_block.h"
#include "screen/command_routing.h"
#include "screens/recall.h"
#include "screen/input.h"
#include "screen/input_wait.h"
#include "screen/message_box.h"
#include "screen/picture.h"
#include "screen/portrait.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/zones.h"
#include "screens/budget.h"
#include "screens/corps_unit_screen.h"
#include "screens/help_viewer.h"
#include "screens/purchase.h"
#include "screens/weapon_browser.h"
#include "screens/weapon_card.h"
#include "link/modem/modem_screens.h"
#include "shell/link_iface.h"
#include "screens/reference_tables.h"
#include "screens/situation_screen.h"
#include "shell/pages.h"
#include "shell/pump.h"
#include "shell/res_strings.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/sound.h"
#include "shell/wait_scope.h"
#include "screens/command_panel.h"
#include "screens/command_panel_display.h"
#include "screens/setup_steps.h"
#include "screens/unit_info_panel.h"
#include "world/map_input.h"
#include "world/mapview.h"
#include "world/overview.h"
#include "world/renderer.h"
#include "world/sight.h"
#include "world/tilesheet.h"
#include "world/weapons.h"

namespace dz {

namespace {

constexpr int kStrPrepTitle = 62300;

constexpr int kSetupPairs[kSetupCommandCount][2] = {
    {1, 0}, {1, 1}, {1, 2}, {7, 3}, {6, 0}, {6, 1}, {6, 2}, {6, 3}, {6, 4}, {3, 1},
    {3, 2}, {3, 3}, {4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {2, 2}, {2, 1}, {7, 0},
    {7, 1}, {7, 2}, {5, 0}, {5, 1}, {5, 2}, {5, 3}, {3, 4}, {3, 5}, {3, 6}, {3, 7},
    {8, 4}, {0, 0}, {0, 1}, {0, 2}, {2, 6}, {10, 0}, {10, 1},
    // Modem settings and phone book.
    {9, 0}, {9, 1},
};

// The cursor keys scroll by the zoom level's big step.
constexpr int kScrollUp = 6, kScrollDown = 7, kScrollLeft = 8, kScrollRight = 9;
// Developer boxes: the portrait test and the link version.
constexpr int kStrTestMessage1 = 10019, kStrTestMessage2 = 10020;
constexpr int kStrLinkTitle = 10021, kStrLinkVersion = 10022;

// The map as the own army sees it: the cells' army bits from the units,
// sight, fog and the shown units. Before a country is chosen the whole
// map lies open and no unit is shown.
void RefreshSight(WorldState& w) {
  w.game.night = false;
  BuildDetectionTables(w);
  for (uint8_t& f : w.map.flags) f &= static_cast<uint8_t>(~(kFlagArmyMask | kFlagShown | kFlagFog));
  for (UnitRecord& u : w.units.units) {
    if (u.army > kArmyCount) u.army = 0;
    if (u.members == 0 || u.army == 0 || !u.OnMap()) continue;
    w.map.flags[u.CellIndex()] |= ArmyBit(u.army);
  }
  if (w.OwnArmy() == 0) {
    for (uint8_t& f : w.map.flags) f |= kFlagRedraw;
    return;
  }
  RecomputeAllSighting(w, false);
  RecomputeViewerFog(w, w.OwnArmy());
  DetectEnemyUnits(w, false);
  UpdateUnitShownBits(w, w.OwnArmy(), w.AllyArmy());
  for (uint8_t& f : w.map.flags) f |= kFlagRedraw;
}

void DrawTopStrip() {
  FillRectCells(0, 0, 80, 20, 1, kDrawSet);
  DrawTextAt(1, 2, LoadResString(kStrPrepTitle).c_str(), kTextBold, 15);
}

// Recovery of the link-lost point while the scene runs.
struct LinkRestartArmed {
  int was;
  LinkRestartArmed() : was(Shell().linkRestartArmed) { Shell().linkRestartArmed = 1; }
  ~LinkRestartArmed() { Shell().linkRestartArmed = was; }
};

// Keeps the scene's working values back in the settings however it ends.
void StoreSetupState() {
  TableBinding& b = GameTables();
  GameSettings& g = *b.settings();
  const MapView& v = TheMapView();
  g.mapZoom = static_cast<uint8_t>(SanitizeZoom(v.zoom));
  g.viewOriginColumn = static_cast<uint8_t>(v.wantedX);
  g.viewOriginRow = static_cast<uint8_t>(v.wantedY);
  g.setupProgress = b.side.setupProgressFlags;
}

void RunStep(int step) {
  PrepState& p = Prep();
  ClickZones().ClickZoneBase = 20;
  MenuRouting().MenuCommandPending = 1;
  struct Restore {
    ~Restore() {
      ClickZones().ClickZoneBase = 0;
      MenuRouting().MenuCommandPending = 0;
    }
  } restore;
  SetCursorKind(0);
  const uint8_t before = p.ctx.Flags();
  const int r = RunSetupStep(p.ctx, step);
  if (r != -1) p.hovered = -1;
  // A country just chosen: the view goes to its headquarters zone, where
  // the corps will stand.
  const WorldState& w = *p.ctx.world;
  if (!(before & kSetupCountry) && (p.ctx.Flags() & kSetupCountry) && w.OwnArmy() >= 1) {
    for (int cell = 0; cell < kMapCells; ++cell) {
      if (w.deployZones.cells[cell] & DeployFacilityZoneBit(w.OwnArmy())) {
        CentreViewOnCell(cell % kMapWidth, cell / kMapWidth);
        break;
      }
    }
  }
}

void AfterChange() {
  // A list or box that took the press of a click leaves the button down:
  // the release must not reach the map as a click of its own.
  WaitButtonsReleased();
  PrepState& p = Prep();
  TableBinding& b = GameTables();
  RefreshSight(*b.world);
  p.ctx.PlayFlags() &= static_cast<uint8_t>(~kPlaySightChanged);
  DrawSetupScreen();
}

// The unit command panel's services on the preparation screen.
class PanelServicesOfSetup final : public CommandPanelServices {
 public:
  const HexTileSheet* TerrainTiles() override { return GameTables().tiles; }
  void DrawSetupStatusPanel() override { ::dz::DrawSetupStatusPanel(Prep().ctx, 1); }
  bool LinkGame() override { return LinkMode() > 0; }
  bool OwnArmyCommanded() override { return (Prep().ctx.Flags() & kSetupCountry) != 0; }
  void ShowInformationPanel(int unit) override { ShowUnitInfoPanel(*Prep().ctx.world, PanelSide::kSetup, unit); }
  int ChooseCarriedUnit(int unit) override {
    return ::dz::ChooseCarriedUnit(*Prep().ctx.world, PanelSide::kSetup, unit);
  }
  void ShowWeaponCard(int unit) override { ShowWeaponCardOfUnit(*Prep().ctx.world, unit); }
  void ShowIconLegend(int column, int row) override { ::dz::ShowIconLegend(PanelSide::kSetup, column, row); }
  // A unit changed or disbanded on the set-up map: its record to every
  // partner, answered before the panel goes on.
  void SendWholeUnitRecord(int unit) override { SendSetupUnit(unit, kUnitKindChanged); }
  void SendUnitRemoved(int unit) override { SendSetupUnit(unit, kUnitKindRemoved); }

 private:
  static void SendSetupUnit(int unit, int kind) {
    Link().BroadcastSetupUnitRecord(unit, kind);
    Link().WaitUnitTransfer();
  }
};

// Shift and Tab: the portrait box at each of its nine frame positions by
// the keypad; Backspace steps the commander's portrait. The corps keeps
// the portrait it had: the test only shows the others.
void TestMessageWindow() {
  UserCorpsHeader* corps = Prep().ctx.files->live.corps;
  // The commander comes back however the test ends, a quit included.
  struct KeepCommander {
    UserCorpsHeader* corps;
    uint8_t kept;
    ~KeepCommander() {
      if (corps) corps->weaponType = kept;
    }
  } keep{corps, corps ? corps->weaponType : uint8_t{0}};
  TalkPortraitMenu(0, LoadResString(kStrTestMessage1).c_str());
  static constexpr struct {
    ScanKeyCode key;
    int frame;
  } kPad[] = {{kKeyPad1, 1}, {kKeyPad2, 2}, {kKeyPad3, 3}, {kKeyPad4, 4}, {kKeyPad5, 5},
              {kKeyPad6, 6}, {kKeyPad7, 7}, {kKeyPad8, 8}, {kKeyPad9, 9}, {kKeyPad0, 9}};
  {
    WaitScope scope;
    for (;;) {
      const int code = PollInputKeysFirst();
      if (code == 0) continue;
      if (code == kPollRightClick || code == kKeyEsc) break;
      if (code == kKeyBackspace) {
        ClosePortraitBox();
        if (corps) corps->weaponType = static_cast<uint8_t>((corps->weaponType & 3) >= 2 ? 0 : (corps->weaponType & 3) + 1);
        TalkPortraitMenu(0, LoadResString(kStrTestMessage2).c_str());
        continue;
      }
      for (const auto& k : kPad)
        if ((code & 0xFF00) == k.key) SetPortraitFrame(k.frame);
    }
  }
  ClosePortraitBox();
}

// Shift and Help: the link version box until a click or a key.
void ShowLinkVersionBox() {
  WaitButtonsReleased();
  SaveScreenRect(20, 100, 30, 100);
  DrawFrameBox(20, 100, 28, 77, 1);
  DrawTextAt(30, 112, LoadResString(kStrLinkTitle).c_str(), 10, 15);
  DrawTextAt(28, 136, LoadResString(kStrLinkVersion).c_str(), 9, 15);
  RequestRedraw();
  WaitClickOrTimeoutPlain(0);
  RestoreScreenRect(20, 100, 30, 100);
  RequestRedraw();
}

// Keyboard and edge scrolling go at most one step per 350 ms: true when
// this repeat comes too soon.
bool KeyRepeatThrottle() {
  PrepState& p = Prep();
  const uint32_t now = CurrentClock().TickCount();
  if (p.repeatTaken && now - p.repeatTick < 350) return true;
  p.repeatTaken = true;
  p.repeatTick = now;
  return false;
}

// A click on the map with no zone hovered: the unit under the pointer gets
// its command panel.
void OpenPanelAtPointer() {
  PanelServicesOfSetup services;
  int16_t unit = -1;
  OpenUnitCommandPanel(*Prep().ctx.world, services, unit);
  WaitButtonsReleased();
}

void HandleCode(int code) {
  PrepState& p = Prep();
  const int scan = (code >> 8) & 0xFF;
  const HostPoint at = Input().polledPointer;
  const bool shift = (ReadModifierKeys() & kModShift) != 0;
  if (scan == 0x0F) {
    if (shift) TestMessageWindow();
    return;
  }
  if (scan == 0x3F) {
    if (shift)
      ShowLinkVersionBox();
    else
      ShowMenuHelp();
    return;
  }
  if (code == kPollLeftClick) {
    if (p.hovered >= 0) {
      if (HitTestZones(at.x, at.y) == p.hovered && p.hovered >= kStatusZoneFirst &&
          p.hovered < kStatusZoneFirst + 5) {
        const int zone = p.hovered;
        HighlightZoneChecked(zone);
        p.hovered = -1;
        RunStep(zone - kStatusZoneFirst);
        AfterChange();
      }
      return;
    }
    const int kind = UpdateSetupCursorShape();
    if (kind == 1 || kind == 11) {
      OpenPanelAtPointer();
    } else if (kind >= 2 && kind <= 9) {
      if (!KeyRepeatThrottle()) ScrollMapByCode(kind);
    } else if (kind == kCursorOverview) {
      DragOverviewViewportSetup();
    }
    return;
  }
  if (scan >= 0x3A && scan <= 0x3D && KeyRepeatThrottle()) return;
  switch (scan) {
    case 0x34:
      if (p.hovered >= 0) HighlightZoneChecked(p.hovered);
      p.hovered = -1;
      RunStep(-1);
      AfterChange();
      return;
    case 0x3A:
      ScrollMapByCode(kScrollUp);
      return;
    case 0x3B:
      ScrollMapByCode(kScrollLeft);
      return;
    case 0x3C:
      ScrollMapByCode(kScrollRight);
      return;
    case 0x3D:
      ScrollMapByCode(kScrollDown);
      return;
    default:
      return;
  }
}

// ---- the preparation screen's link turns

constexpr int kStrLinkLampActive = 2826, kStrLinkLampWaiting = 2828;
constexpr int kStrPartnerReady = 11023, kStrPartnerRestarted = 11024, kStrPartnerReset = 11025;

bool LinkTurnsRun() { return LinkMode() != 0 && GamePart().gameLink.IsLinkConnected(); }

// The messages of the partners taken and the master's heartbeats sent, as
// every turn of the screen's loop does.
void PumpSetupLink() {
  link::GameLink& gl = GamePart().gameLink;
  if (!gl.Service()) return;
  gl.PumpLinkMessages();
  gl.SendHeartbeats();
}

// A waiting set-up code handled as the main loop does (nothing deferred),
// else the partners scanned for one.
void ServeSetupCodes() {
  LinkSession& link = Link();
  if (link.LinkCodePending())
    link.HandleLinkCode(0);
  else
    link.PollLinkCodes();
}

// One pump pass that sleeps at most ms; an arrival from a partner ends it
// early, and a lost link throws out of it.
void LinkWaitPass(int ms) {
  Clock& clock = CurrentClock();
  WaitScope scope(clock.PerfCounter() + clock.PerfFrequency() * ms / 1000);
  PumpMessages(1);
}

// Both screens say that they run (oP) and wait for the other's word, so
// that neither sends set-up codes into a screen that does not read them.
// Shift and Ctrl held end the wait.
void WaitForPartnerScreen() {
  link::GameLink& gl = GamePart().gameLink;
  uint8_t& flags = TheMapView().PlayFlags();
  flags |= kPlayHeld;
  DrawLinkStatusLamp(0);
  link::BroadcastLinkCode(gl, link::kCodeWaitOver);
  while ((flags & kPlayHeld) && LinkTurnsRun() && IsAbortChordHeld() != 0) {
    ServeSetupCodes();
    PumpSetupLink();
    LinkWaitPass(100);
  }
  flags &= static_cast<uint8_t>(~kPlayHeld);
  link::BroadcastLinkCode(gl, link::kCodeWaitOver);
  DrawLinkStatusLamp(0);
}

// The partner pressed start: with this side's start confirmed both start
// as soon as every partner is ready; else the player is told.
void PartnerStarts(link::GameLink& gl) {
  SetupContext& c = Prep().ctx;
  if (!(c.Flags() & kSetupConfirmed)) {
    ShowMessageBox(LoadResString(kStrPartnerReady).c_str());
    return;
  }
  // A side already in its own start wait has told its start and sent its
  // ready; telling them again would leave stray bytes on the stream of a
  // partner that is already in the play scene.
  if (!(c.Flags() & kSetupWaiting)) {
    link::BroadcastStage(gl, link::kStageStart);
    gl.SendReady();
  }
  link::SetupLinkCodes& codes = GamePart().linkSession.SetupCodes();
  while (gl.IsLinkConnected() && !gl.AllPlayersReady()) {
    // A further start of the partner's is already answered.
    if (codes.pending == link::PendingOf(link::kCodeStage)) codes.pending = 0;
    ServeSetupCodes();
    // The partner reset its set-up meanwhile: no start.
    if (!(c.Flags() & kSetupConfirmed)) return;
    PumpSetupLink();
    LinkWaitPass(100);
  }
  // A lost link never starts the game alone: the pump's check takes it.
  if (!gl.IsLinkConnected() || LinkMode() == 0) {
    PumpMessages(1);
    return;
  }
  throw LeaveSetupScene(kScenePlay);
}

// The partner started its set-up afresh or reset it: the commander says
// so and this side's set-up goes back to its first two steps (after a
// restart, the corps comes back from its sortie).
void PartnerRestarts(bool sortieEnds) {
  SetupContext& c = Prep().ctx;
  TalkPortraitMenu(0, LoadResString(sortieEnds ? kStrPartnerRestarted : kStrPartnerReset).c_str());
  WaitClickOrTimeoutPlain(10);
  if (sortieEnds)
    ReturnSortiedUnits(c.userDirectory, c.Corps(), c.Flags(), kReturnPortraitOpen);
  else
    ClosePortraitBox();
  c.Flags() &= kSetupCorps | kSetupMode;
  DrawSetupStatusPanel(c, 0);
}

void OnPartnerStage(link::GameLink& gl, int /*slot*/, uint8_t stage) {
  if (!Prep().ctx.world) return;  // no preparation scene bound
  switch (stage) {
    case link::kStageStart: PartnerStarts(gl); break;
    case link::kStageRestart: PartnerRestarts(true); break;
    case link::kStageReset: PartnerRestarts(false); break;
    default: break;
  }
}

// A map or game from the partner was taken over.
void OnMapTaken() {
  // A new map from the partner: chat waiting for its answer is dropped.
  GamePart().chat.ResetChatOutbox();
  if (!Prep().ctx.world) return;  // no preparation scene bound
  // The join marks of the terrain came with the image, as the sender
  // computed them: computing them again here would not give the same
  // marks (the pass turns some cells into others and marks by what it
  // finds), and the two machines would draw the map differently.
  RedrawMapAndOverview();
  DrawSetupStatusPanel(Prep().ctx, 0);
}

[[noreturn]] void RunSetupMainLoop() {
  PrepState& p = Prep();
  MenuRoutingState& r = MenuRouting();
  ClickZones().ZoneHighlightColour = 7;
  RestartBgm(4);
  r.SetupCommandIndex = -1;
  if ((GameTables().settings()->options & kOptionHexFrames) && GameTables().tiles) {
    DrawHexFramesIntoTiles(*GameTables().tiles);
    RedrawMapView();
  }
  bool linked = LinkTurnsRun();
  if (linked) WaitForPartnerScreen();
  TraceStage("preparation");
  WaitScope scope;
  for (;;) {
    // A link made from this screen (the game-mode step) starts with the
    // same handshake as a screen entered linked.
    if (LinkTurnsRun()) {
      if (!linked) WaitForPartnerScreen();
      linked = true;
      PumpSetupLink();
    } else {
      linked = false;
    }
    const int code = PollInputKeysFirst();
    if (r.SetupCommandIndex >= 0) {
      SetCursorKind(0);
      if (p.hovered >= 0) HighlightZoneChecked(p.hovered);
      p.hovered = -1;
      ExecuteSetupCommand(r.SetupCommandIndex);
      AfterChange();
      r.SetupCommandIndex = -1;
      r.MenuCommandPending = 0;
      continue;
    }
    const HostPoint at = Input().polledPointer;
    UpdateSetupCursorShape();
    if (code == 0) {
      if (p.ctx.PlayFlags() & kPlaySightChanged) {
        RefreshMapView();
        p.ctx.PlayFlags() &= static_cast<uint8_t>(~kPlaySightChanged);
      }
      int zone = HitTestZones(at.x, at.y);
      if (zone >= 0 && zone < kStatusZoneFirst) zone = -1;
      if (zone != p.hovered) {
        if (p.hovered >= 0) HighlightZoneChecked(p.hovered);
        if (zone >= 0) HighlightZoneChecked(zone);
        p.hovered = zone;
      }
      if (LinkTurnsRun()) ServeSetupCodes();
      continue;
    }
    HandleCode(code);
    ClickZones().ZoneHighlightColour = 7;
  }
}

// The slot chooser: four buttons, the line under them telling whether the
// current slot holds a corps. A used slot becomes the working corps file;
// the working file first goes back to the slot it came from, so nothing
// bought, repaired or renamed since is lost.
void SelectCorpsSlot() {
  TitleState& t = Title();
  SetupContext& c = Prep().ctx;
  const std::string& dir = c.userDirectory;
  ScanCorpsSlots(dir, t.slots, c.world->weaponCount);
  SaveScreenRect(21, 150, 19, 106);
  FillRectPixels(170, 150, 318, 255, 15, kDrawSet);
  FillRectPixels(173, 153, 315, 252, 14, kDrawSet);
  FillRectPixels(175, 155, 313, 250, 1, kDrawSet);
  DrawTextAt(24, 166, LoadResString(kStrSlotChoose).c_str(), kTextBold, 15);
  const int base = ClickZones().ClickZoneBase;
  ClearClickZones(base);
  for (int i = 0; i < kCorpsSlotCount; ++i) {
    SetClickZone(base + i, 185 + 32 * i, 195, 185 + 32 * i + 24, 215);
    const char digit[2] = {static_cast<char>('1' + i), 0};
    DrawTextAt(24 + 4 * i, 198, digit, kTextBold, 15);
  }
  int current = t.activeSlot >= 1 ? t.activeSlot - 1 : 0;
  auto showLine = [&] {
    FillRectPixels(185, 226, 313, 244, 1, kDrawSet);
    char line[64];
    const int id = CorpsHeaderHasName(t.slots.header[current]) ? kStrSlotUsed
                   : t.slots.refused[current]                   ? kStrSlotUnusable
                                                                : kStrSlotFree;
    std::snprintf(line, sizeof line, LoadResString(id).c_str(), current + 1);
    DrawTextAt(25, 226, line, kTextBold, 15);
    RequestRedraw();
  };
  HighlightZoneChecked(current);
  showLine();
  int chosen = -1;
  {
    WaitScope scope;
    for (;;) {
      const int code = PollInputKeysFirst();
      const HostPoint at = Input().polledPointer;
      const int zone = HitTestZones(at.x, at.y);
      if (zone >= 0 && zone < kCorpsSlotCount && zone != current) {
        HighlightZoneChecked(current);
        current = zone;
        HighlightZoneChecked(current);
        showLine();
      }
      if (code == 0) continue;
      if (code == kPollRightClick || code == kKeyEsc) break;
      if (code == kPollLeftClick && CorpsHeaderHasName(t.slots.header[current]) &&
          (zone == current || zone < 0)) {
        chosen = current + 1;
        break;
      }
    }
  }
  HighlightZoneChecked(current);
  RestoreScreenRect(21, 150, 19, 106);
  WaitButtonsReleased();
  if (chosen < 0) return;
  if (t.activeSlot >= 1) WriteWorkingBackToSlot(dir, t.activeSlot, c.world->weaponCount);
  if (CopySlotToWorking(dir, chosen, c.world->weaponCount, &c.Corps()) != 0) return;
  t.activeSlot = chosen;
  WriteEnvironInt("GameForces", chosen);
  c.Flags() |= kSetupCorps;
  // A connected partner learns the new corps identity.
  if (Link().IsConnected()) {
    uint8_t identity[22];
    std::memcpy(identity, c.Corps().corpsName, 16);
    std::memcpy(identity + 16, c.Corps().creationStamp, 6);
    Link().SendCorpsIdentity(identity);
  }
}

}  // namespace

PrepState& Prep() { return GamePart().prep; }

bool SetupCommandPair(int index, int& menu, int& item) {
  if (index < 0 || index >= kSetupCommandCount) return false;
  menu = kSetupPairs[index][0];
  item = kSetupPairs[index][1];
  return true;
}

void DrawSetupScreen() {
  TableBinding& b = GameTables();
  SetDrawAndShowPage(0);
  DrawTopStrip();
  FillRectPixels(497, 21, 640, 158, 15, kDrawSet);
  FillRectPixels(501, 23, 635, 155, 0, kDrawSet);
  PaintOverviewMapStaggered(63, 25, b.world->map.terrain, 31);
  FillRectPixels(497, 159, 640, 400, 15, kDrawSet);
  RedrawMapView();
  DrawViewRectOnOverview();
  LayOutSetupZones();
  DrawSetupStatusPanel(Prep().ctx, 1);
  if (LinkMode() != 0) DrawLinkStatusLamp(0);
}

void DrawLinkStatusLamp(int active) {
  const bool waiting = (TheMapView().PlayFlags() & kPlayHeld) != 0;
  const int fill = active ? 2 : waiting ? 5 : 15;
  FillRectPixels(582, 380, 635, 399, fill, kDrawSet);
  if (active)
    DrawTextAt(73, 381, LoadResString(kStrLinkLampActive).c_str(), 1, 15);
  else if (waiting)
    DrawTextAt(73, 381, LoadResString(kStrLinkLampWaiting).c_str(), 1, 0);
}

void InstallPrepSceneLinkActions(link::SetupCodeActions& a) {
  a.stage = &OnPartnerStage;
  a.mapTaken = &OnMapTaken;
  a.drawLamp = [](int active) {
    if (MenuRouting().ActiveScreenKind == kScreenKindSetup) DrawLinkStatusLamp(active);
  };
}

int SetupCommandAllowed(const SetupCommandFacts& f, int menu, int item) {
  const uint8_t p = f.progress;
  const bool country = (p & kSetupCountry) != 0;
  const bool starting = (p & (kSetupStarted | kSetupConfirmed)) != 0;
  bool ok = true;
  switch (10 * menu + item) {
    case 0: case 1: ok = !country; break;
    case 21: ok = f.sortied; break;
    case 22: case 53: ok = p != 0; break;
    case 26: ok = !f.sortied; break;
    case 31: case 32: case 33: ok = p != 0 && !f.sortied; break;
    case 40: ok = f.zoom <= 1 && country && !starting; break;
    case 41: case 44: ok = country && !starting; break;
    case 42: case 43: ok = (p & kSetupDeployed) && !starting; break;
    case 50: case 51: case 52: ok = f.linkMode != 0; break;
    case 63: case 64: ok = (p & kSetupMap) != 0; break;
    case 84: ok = f.linkMode == 0 && f.sortied; break;
    default: break;
  }
  return ok ? 0 : -1;
}

int SetupCommandAllowed(int menu, int item) {
  SetupCommandFacts f;
  const SetupContext& c = Prep().ctx;
  f.progress = GameTables().side.setupProgressFlags;
  const UserCorpsHeader* corps = c.files ? c.files->live.corps : GameTables().files.live.corps;
  f.sortied = corps && corps->sortieArmy != 0;
  f.zoom = SanitizeZoom(TheMapView().zoom);
  f.linkMode = LinkMode();
  return SetupCommandAllowed(f, menu, item);
}
namespace {

// What the information screens of the preparation side read.
InfoTables SetupInfoTables(SetupContext& c) {
  InfoTables t;
  t.world = c.world;
  t.armies = c.Armies();
  t.tiles = GameTables().tiles;
  t.setupFlags = c.Flags();
  t.loadedDataIsGame = LoadedDataIsGame(*c.files) == 1;
  return t;
}

}  // namespace

bool ExecuteSetupCommand(int index) {
  int menu = 0, item = 0;
  if (!SetupCommandPair(index, menu, item)) return false;
  // A refused command is never delivered; one queued before its state
  // changed is dropped here.
  if (SetupCommandAllowed(menu, item) != 0) return true;
  SetupContext& c = Prep().ctx;
  if (menu == 2 && item == 1) {
    // The player confirms first; the partners call their corps back too.
    // The map shown is the sortie's own when its name and start stamp are
    // the corps' (also after a game, when the set-up steps start again).
    const UserCorpsHeader& corps = c.Corps();
    const int army = corps.sortieArmy;
    const bool sortieMapShown = army >= 1 && army <= kArmyCount &&
                                std::memcmp(c.Header().mapName, corps.sortieMapName, 16) == 0 &&
                                std::memcmp(c.Header().startStamp, corps.sortieStamp, 4) == 0;
    if (ReturnSortiedUnits(c.userDirectory, c.Corps(), c.Flags(), kReturnAsk) != 0) return true;
    // The corps file has its units back: those on the sortie's map leave it
    // (the screen is drawn again after every command).
    if (sortieMapShown) ClearArmyUnits(c, army - 1);
    if (Link().IsLinkGame()) Link().SendSetupRestart();
    return true;
  }
  if (menu == 8 && item == 4) {
    if (Link().IsLinkGame()) return true;
    if (QuickLoad(*c.files, c.dataDirectory) != 0) return true;
    StorePlayerInHeader(c);
    MenuRouting().MenuCommandPending = 0;
    throw LeaveSetupScene(kScenePlay);
  }
  if (menu == 1) {
    SetMapZoom(item);
    return true;
  }
  if (menu == 7 && item == 3) {
    // Hex frames: drawn into the tiles, or the plain tiles read again.
    GameSettings& g = *GameTables().settings();
    g.options = static_cast<uint8_t>(g.options ^ kOptionHexFrames);
    if (HexTileSheet* tiles = GameTables().tiles) {
      if (g.options & kOptionHexFrames)
        DrawHexFramesIntoTiles(*tiles);
      else
        LoadHexTiles(*tiles, c.dataDirectory);
    }
    RedrawMapView();
    return true;
  }
  if (menu == 4 && item == 0) {
    RunManualDeployment(c);
    return true;
  }
  if (menu == 4 && item == 1) {
    if (AutoDeployCorps(c) == 0) c.Flags() |= kSetupDeployed;
    return true;
  }
  if (menu == 4 && item == 4) {
    ShowDeploymentAreas(SetupInfoTables(c));
    return true;
  }
  if (menu == 6 && item >= 1 && item <= 4) {
    // The income and the situation need a loaded map.
    if (item >= 3 && !(c.Flags() & kSetupMap)) return true;
    const InfoTables t = SetupInfoTables(c);
    if (item == 1) ShowUnitTypeTable(t);
    if (item == 2) ShowLandTypeTable(t);
    if (item == 3) ShowMapIncome(t);
    if (item == 4) ShowSituationScreen(t);
    return true;
  }
  // Recall: not once the start is under way or confirmed.
  if (menu == 4 && (item == 2 || item == 3)) {
    if (c.Flags() & (kSetupStarted | kSetupConfirmed)) return true;
    if (item == 2) RecallSelectedCorps(c);
    else RecallAllCorps(c);
    return true;
  }
  if (menu == 6 && item == 0) {
    RunWeaponDataBrowser(*c.world);
    return true;
  }
  if (menu == 10 && (item == 0 || item == 1)) {
    if (item == 0)
      ShowMenuHelp();
    else
      ShowGameHelp();
    return true;
  }
  if (menu == 5 && item >= 0 && item <= 3) {
    // Chat: the log, a typed message, a canned one, the canned messages' editor.
    link::SetupChat& chat = GamePart().chat;
    if (item == 0) link::ShowChatLogSetup(chat, 0);
    if (item == 1) link::EnterChatMessageSetup(chat, c.dataDirectory);
    if (item == 2) link::SendCannedMessageSetup(chat, c.dataDirectory);
    if (item == 3) link::EditCannedMessagesSetup(chat, c.dataDirectory);
    return true;
  }
  if (menu == 2 && item == 6) {
    SelectCorpsSlot();
    return true;
  }
  // Modem settings and phone book.
  if (menu == 9 && (item == 0 || item == 1)) {
    link::ModemState& modem = GamePart().modem;
    modem.userDirectory = c.userDirectory.empty() ? Shell().userDirectory : c.userDirectory;
    if (item == 0)
      link::RunModemSettings(modem);
    else
      link::PhoneBookScreen(modem.userDirectory);
    return true;
  }
  if (menu == 2 && item == 2) {
    // The partner's corps as the opening handshake stored it.
    ShowUserCorpsInfo(c, Title().activeSlot, LinkMode() != 0 ? GameTables().settings()->partnerCorpsName : nullptr);
    return true;
  }
  // Buying, developing and the budget need a chosen corps that waits.
  const bool corpsWaits = c.Flags() != 0 && c.Corps().sortieArmy == 0;
  if (menu == 3 && item >= 4 && item <= 7) {
    RunCorpsUnitScreen(c, item - 4);
    return true;
  }
  if (menu == 3 && item == 1) {
    if (corpsWaits) RunCorpsUnitScreen(c, kCorpsModePurchase);
    return true;
  }
  if (menu == 3 && item == 2) {
    if (corpsWaits) RunWeaponDevelopment(c);
    return true;
  }
  if (menu == 3 && item == 3) {
    if (corpsWaits) RunBudgetScreen(c);
    return true;
  }
  if (menu == 0 && item == 1) {
    if (c.Flags() & kSetupCountry) return true;
    if (RefuseMapChoiceOnJoiningSide(c) != 0) return true;
    if (ChooseMapByPicture(c) == 0) PrepareLoadedMap(*c.files);
    return true;
  }
  if (menu == 0 && (item == 0 || item == 2)) {
    if (item == 0 && (c.Flags() & kSetupCountry)) return true;
    if (RefuseMapChoiceOnJoiningSide(c) != 0) return true;
    if (LoadMapOrGameFromList(c, item == 0 ? 0 : 1) == 0) PrepareLoadedMap(*c.files);
    return true;
  }
  return false;
}

int RunGameSetupScene() {
  TableBinding& b = GameTables();
  GameSettings& g = *b.settings();
  // The working values survive the reset of the bound state.
  ResetGameStateKeepingSettings();
  PrepState& p = Prep();
  p.Reset();
  std::memset(b.world->deployZones.cells, 0, sizeof b.world->deployZones.cells);
  SetDrawAndShowPage(0);

  LinkRestartArmed armed;
  // A shared block without its tag is not this program's: quit.
  const uint8_t* block = WorkAreas().sharedGameBlock;
  if (block && !HasBlockTag(block)) return kSceneEnd;
  try {
    SetupContext& c = p.ctx;
    c.world = b.world;
    c.files = &b.files;
    c.gameMode = &GamePart().gameMode;
    c.dataDirectory = DirectoryWithSlash(Shell().dataDirectory);
    c.userDirectory = DirectoryWithSlash(Shell().userDirectory);
    b.world->dataDirectory = c.dataDirectory;
    c.Flags() = g.setupProgress;
    // The joining and the answering side keep player record 2.
    b.side.localRecordNumber = (g.linkMode == 2 || g.linkMode == 4) ? 2 : 1;
    c.PlayFlags() = kPlayHeld;
    GamePart().linkSession.SetupCodes().Clear();
    GamePart().linkSession.Transfer().Clear();
    BindRendererToTables(b);
    if (g.devices & 2) LoadGamePalette();
    FillDrawPage(0);
    ApplyMouseSpeedPreset(g.pointerSpeed);
    ResetWeaponSlotsMenu(*b.world);
    if (!(c.Flags() & kSetupDeployed) && b.files.live.newsLog)
      std::memset(b.files.live.newsLog, 0, 7168);

    MapView& v = TheMapView();
    v.zoom = SanitizeZoom(g.mapZoom);
    int x = g.viewOriginColumn, y = g.viewOriginRow;
    ClampOrigin(v.zoom, x, y);
    v.wantedX = v.shownX = static_cast<int16_t>(x);
    v.wantedY = v.shownY = static_cast<int16_t>(y);
    GamePart().zoomShown = true;
    RefreshSight(*b.world);
    ClearPageTo14();
    if (!(c.Flags() & kSetupCorps)) ShowMessageBox(LoadResString(kStrNoUserFile).c_str());
    DrawSetupScreen();
    MenuRouting().ActiveScreenKind = kScreenKindSetup;
    RunSetupMainLoop();
  } catch (const LeaveSetupScene& leave) {
    StoreSetupState();
    StopPaletteAnimation();
    if (leave.code == kSceneEnd) StopBgm();
    WaitButtonsReleased();
    return leave.code;
  } catch (const LinkLostException&) {
    StoreSetupState();
    return kScenePreparation;
  } catch (...) {
    StoreSetupState();
    throw;
  }
}

void RegisterPrepScene() { RegisterScene(kScenePreparation, [] { return RunGameSetupScene(); }); }

// ---- the unit command panel on the preparation map
std::unique_ptr<CommandPanelServices> MakeSetupPanelServices() { return std::make_unique<PanelServicesOfSetup>(); }

}  // namespace dz
