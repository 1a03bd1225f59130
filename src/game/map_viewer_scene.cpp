/*
 * Shows one map as a scrollable view with an overview and a side panel, seen through the eyes of a
 * fixed army. RunMapViewerScene resets and binds the shared game tables, loads the catalogues and
 * then the map, works out what that army sees, draws the screen and serves input in a loop. Menu
 * commands arrive as an index and go to RunViewerCommand, while keys and clicks go to
 * HandleViewerInput. A picked hex is kept in the shared viewer state, from which DrawViewerPanel
 * repaints. If loading fails, mapLoaded stays false, and both input paths then do nothing.
 */
#include "game/map_viewer_scene.h"

#include <cstdio>
#include <vector>

#include "corps/gamefile_io.h"
#include "corps/gamefile_load.h"
#include "corps/mapsetup.h"
#include "game/game.h"
#include "game/scene_loop.h"
#include "screen/input.h"
#include "screen/message_box.h"
#include "screen/raster.h"
#include "screen/text.h"
#include "screen/zones.h"
#include "screen/command_routing.h"
#include "shell/pages.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"
#include "world/hex.h"
#include "world/map_input.h"
#include "world/mapview.h"
#include "world/overview.h"
#include "world/renderer.h"
#include "world/sight.h"
#include "world/weapons.h"

namespace dz {

namespace {

// The game screen's command table: (menu, item) by command index.
constexpr int kCommandPairs[kGameCommandCount][2] = {
    {1, 0},  {1, 1},  {1, 2},  {6, 3},  {0, 0},  {0, 1},  {0, 2},  {0, 3},  {4, 0},  {4, 1},
    {4, 2},  {4, 3},  {5, 0},  {5, 1},  {5, 2},  {5, 3},  {5, 4},  {2, 0},  {2, 1},  {2, 2},
    {6, 0},  {6, 1},  {0, 3},  {3, 0},  {3, 1},  {3, 2},  {3, 3},  {7, 1},  {7, 3},  {7, 2},
    {7, 1},  {7, 0},  {10, 0}, {10, 1},
};

// Screen frame (pixels): the map area left of x 496, the overview box and
// the side panel right of it.
constexpr int kPanelLeft = 497;
constexpr int kPanelTop = 159;
// Columns 63 to 79, the last 17 of the 80 that the top strip spans. Moving the first column means
// changing the count as well.
constexpr int kPanelColumn = 63;  // first text column inside the panel
constexpr int kPanelColumns = 17;
constexpr int kPanelInk = 0;
constexpr int kPanelPaper = 15;

// These codes share their numbering with cursor kinds 2 to 9, which HandleViewerInput passes
// unchanged to the same scroll routine.
constexpr int kScrollUp = 2, kScrollDown = 3, kScrollLeft = 4, kScrollRight = 5;
constexpr int kScrollBigUp = 6, kScrollBigDown = 7;

// A zero-padded Shift-JIS field as a string of at most maxBytes bytes, never
// cut inside a double-byte character.
std::string FieldText(const uint8_t* p, int n, int maxBytes) {
  std::string s;
  for (int i = 0; i < n && p[i] != 0;) {
    const int len = IsSjisLeadByte(p[i]) ? 2 : 1;
    // The whole character must fit both the field and the limit. With maxBytes 17 and 16 bytes
    // taken, a double-byte character would make 18, so the text ends at 16. This test also keeps
    // the read of p[i + 1] below inside the field.
    if (i + len > n || static_cast<int>(s.size()) + len > maxBytes) break;
    if (len == 2 && p[i + 1] == 0) break;
    s.append(reinterpret_cast<const char*>(p + i), static_cast<size_t>(len));
    i += len;
  }
  return s;
}

void PanelLine(int y, const std::string& text) {
  DrawTextAt(kPanelColumn, y, text.c_str(), kTextPlain, kPanelInk);
}

// The game screen's zones: 0 to 10 no position hits, 11 the map area, 12
// the overview, neither highlighted.
void LayOutZones() {
  ClearClickZones(0);
  for (int i = 0; i <= 10; ++i) SetClickZone(i, 0, -2, 0, -2);
  // The no-highlight mark travels inside the left coordinate, which is why it is added to 0 here
  // and to kOverviewLeft for the overview.
  SetClickZone(kZoneMapArea, 0 + kZoneNoHighlight, 20, 496, 399);
  SetClickZone(kZoneOverview, kOverviewLeft + kZoneNoHighlight, kOverviewTop, kOverviewRight, kOverviewBottom);
  ClickZones().ClickZoneBase = 0;
}

void DrawTopStrip() {
  FillRectCells(0, 0, 80, 20, 1, kDrawSet);
  DrawTextAt(1, 2, LoadResString(kStrViewerTitle).c_str(), kTextBold, 15);
  DrawCursorCoordinates();
}

void DrawOverviewBox() {
  FillRectPixels(kPanelLeft, 21, 640, 158, 15, kDrawSet);
  FillRectPixels(501, 23, 635, 155, 0, kDrawSet);
}

void PickHex(TableBinding& b, int x, int y) {
  MapViewerState& s = MapViewer();
  // The pick is stored before drawing because DrawViewerPanel takes the hex from the shared state,
  // not from arguments.
  s.pickedX = x;
  s.pickedY = y;
  DrawCursorCoordinates();
  DrawViewerPanel(b);
}

}  // namespace

MapViewerState& MapViewer() { return GamePart().viewer; }

// An index outside the table returns false and leaves menu and item untouched. Index 2 gives menu
// 1, item 2, a zoom level; index 3 gives menu 6, item 3, the hex frames.
bool GameCommandPair(int index, int& menu, int& item) {
  if (index < 0 || index >= kGameCommandCount) return false;
  menu = kCommandPairs[index][0];
  item = kCommandPairs[index][1];
  return true;
}

int LoadViewerMap(TableBinding& b, const std::string& dir, int number) {
  const std::string wanted = FormatMapFileName("", number);
  std::string path = FindFileNoCase(dir, wanted);
  // When the search finds nothing, the plain name is tried, so a missing map fails in ReadAll with
  // -1 like an unreadable one. dir is joined directly to the name and must end with a separator.
  if (path.empty()) path = dir + wanted;
  std::vector<uint8_t> bytes;
  if (!DefaultGameFileSystem().ReadAll(path, bytes)) return -1;
  if (ReadMapOrGameFile(b.files, bytes.data(), bytes.size()) != 0) return -1;
  return PrepareLoadedMap(b.files);
}

void ShowMapToArmy(TableBinding& b, int army) {
  WorldState& w = *b.world;
  w.OwnArmy() = static_cast<uint8_t>(army);
  w.AllyArmy() = 0;
  w.PeerArmy() = 0;
  w.settings->linkMode = 0;
  w.game.night = false;
  BuildDetectionTables(w);
  // A cell's army bits name the armies standing there; the file's own bits
  // may be stale, the unit records decide.
  for (uint8_t& f : w.map.flags) f &= static_cast<uint8_t>(~(kFlagArmyMask | kFlagShown | kFlagFog | kFlagHighlight));
  for (UnitRecord& u : w.units.units) {
    if (u.army > 4) u.army = 0;  // outside input: only armies 1 to 4 stand on the map
    if (u.members == 0 || u.army == 0 || !u.OnMap()) continue;
    // The bits are rebuilt from live units standing on the map only. An army number above 4 has
    // been set to 0 by now, so ArmyBit sees 1 to 4.
    w.map.flags[u.CellIndex()] |= ArmyBit(u.army);
    u.seenBy = 0;
  }
  // The sighting passes need the army bits rebuilt above and the detection tables built before
  // them. The unit shown bits come last, after detection has run for the chosen army.
  RecomputeAllSighting(w, w.game.night);
  RecomputeViewerFog(w, w.OwnArmy());
  DetectEnemyUnits(w, w.game.night);
  UpdateUnitShownBits(w, w.OwnArmy(), w.AllyArmy());
  for (uint8_t& f : w.map.flags) f |= kFlagRedraw;
}

// Repaints the whole panel from current state, so callers need not clear anything first. It can
// run with no map loaded, and then names the failed data file or says that there is no map.
void DrawViewerPanel(TableBinding& b) {
  const MapViewerState& s = MapViewer();
  FillRectPixels(kPanelLeft, kPanelTop, 640, 400, kPanelPaper, kDrawSet);
  const int maxBytes = kPanelColumns;
  int y = kPanelTop + 6;
  if (s.mapLoaded && b.files.live.header) {
    const GameFileHeader& h = *b.files.live.header;
    PanelLine(y, FieldText(h.mapName, sizeof h.mapName, maxBytes));
  } else if (b.world && !b.world->failedDataFile.empty()) {
    // A data file failed before the map was tried: name it, not the map.
    std::string t = LoadResString(kStrViewerBadFile);
    // The resource text must contain %s: without it find returns npos and replace throws
    // std::out_of_range.
    t.replace(t.find("%s"), 2, b.world->failedDataFile);
    PanelLine(y, t);
  } else {
    PanelLine(y, LoadResString(kStrViewerNoMap));
  }
  y += 22;
  const int zoom = SanitizeZoom(TheMapView().zoom);
  // The zoom texts must have consecutive ids in zoom order, since the level is added to the first
  // id. The four help lines at the bottom rely on the same layout.
  PanelLine(y, LoadResString(kStrViewerZoom0 + zoom));
  y += 28;

  PanelLine(y, LoadResString(kStrViewerHex));
  y += 20;
  WorldState* w = b.world;
  if (w && s.pickedX >= 0 && s.pickedY >= 0 && OnMapXY(s.pickedX, s.pickedY)) {
    char pos[16];
    std::snprintf(pos, sizeof pos, "X%2d,Y%2d", s.pickedX, s.pickedY);
    PanelLine(y, pos);
    y += 18;
    // Only the low six bits are the land type, giving 0 to 63; a stored 69 reads as type 5. The
    // bits above must be masked off before the table is indexed.
    const int code = w->map.terrain[CellIndex(s.pickedX, s.pickedY)] & 63;
    const LandTypeRecord& land = w->landTypes.rows[code];
    PanelLine(y, FieldText(land.name, sizeof land.name, maxBytes));
    y += 18;
    int unit = -1;
    // Units are looked up only where the shown bit is set, so a unit the viewing army cannot see
    // reads as no unit. If several live records share the hex, the first in record order is shown.
    const bool shown = (w->map.flags[CellIndex(s.pickedX, s.pickedY)] & kFlagShown) != 0;
    for (int i = 0; shown && i < kUnitCount; ++i) {
      const UnitRecord& u = w->unit(i);
      if (u.members != 0 && u.x == s.pickedX && u.y == s.pickedY) {
        unit = i;
        break;
      }
    }
    if (unit < 0) {
      PanelLine(y, LoadResString(kStrViewerNoUnit));
      y += 18;
    } else {
      const UnitRecord& u = w->unit(unit);
      WeaponRecord rec{};
      if (PeekWeaponRecord(*w, u.weaponId, rec) == 0) PanelLine(y, FieldText(rec.name, sizeof rec.name, maxBytes));
      // The line is used up even when the weapon record cannot be read, so the army name keeps its
      // place.
      y += 18;
      const uint8_t* armies = b.files.live.armies;
      if (armies && u.army >= 1 && u.army <= 4) {
        const uint8_t* name = armies + (u.army - 1) * kArmyRecordBytes;
        PanelLine(y, FieldText(name, 17, maxBytes));
      }
      y += 18;
    }
  }
  // Counted up from the bottom edge: 400 - 72 - 6 = 322, so the four lines start at 322, 340, 358
  // and 376.
  int help = 400 - 4 * 18 - 6;
  for (int i = 0; i < 4; ++i, help += 18) PanelLine(help, LoadResString(kStrViewerHelp1 + i));
  RequestRedraw();
}

void DrawMapViewerScreen(TableBinding& b) {
  SetDrawAndShowPage(0);
  FillDrawPage(0);
  DrawTopStrip();
  DrawOverviewBox();
  MapView& v = TheMapView();
  if (MapViewer().mapLoaded) {
    RedrawMapAndOverview();
  } else {
    FillRectPixels(0, 21, 496, 400, 7, kDrawSet);
    // With no map to draw, the shown origin is set to the wanted one so that the two do not
    // differ.
    v.shownX = v.wantedX;
    v.shownY = v.wantedY;
  }
  DrawViewerPanel(b);
  LayOutZones();
}

bool RunViewerCommand(TableBinding& b, int index) {
  int menu = 0, item = 0;
  if (!GameCommandPair(index, menu, item) || !MapViewer().mapLoaded) return false;
  if (menu == 1) {
    SetMapZoom(item);
    DrawViewerPanel(b);
    return true;
  }
  if (menu == 6 && item == 3) {
    GameSettings* settings = b.settings();
    if (!settings || !b.tiles || !b.world) return false;
    // The option is flipped first and its new value decides the work. Turning frames on draws them
    // into the loaded tiles; turning them off has to load the tiles again, because the drawing
    // replaced their pixels.
    settings->options ^= kOptionHexFrames;
    if (settings->options & kOptionHexFrames)
      DrawHexFramesIntoTiles(*b.tiles);
    else if (LoadHexTiles(*b.tiles, b.world->dataDirectory) != 0)
      return false;
    RedrawMapViewInGame();
    return true;
  }
  return false;
}

void HandleViewerInput(TableBinding& b, int code, int /*zone*/) {
  switch (code) {
    case kKeyUp:
    case kKeyPad8:
      ScrollMapByCodeInGame(kScrollUp);
      return;
    case kKeyDown:
    case kKeyPad2:
      ScrollMapByCodeInGame(kScrollDown);
      return;
    case kKeyLeft:
    case kKeyPad4:
      ScrollMapByCodeInGame(kScrollLeft);
      return;
    case kKeyRight:
    case kKeyPad6:
      ScrollMapByCodeInGame(kScrollRight);
      return;
    case kKeyRollUp:
      ScrollMapByCodeInGame(kScrollBigUp);
      return;
    case kKeyRollDown:
      ScrollMapByCodeInGame(kScrollBigDown);
      return;
    case kPollLeftClick:
      break;
    default:
      return;  // Esc, the right button and the other keys do nothing here
  }
  // The position comes from the polled pointer, since the click code carries none. The zone
  // argument is not used.
  const HostPoint p = Input().polledPointer;
  const int at = MapHitTestZones(p.x, p.y);
  if (at == kZoneOverview) {
    DragOverviewFrame();
    return;
  }
  if (at != kZoneMapArea) return;
  // Over the map area the cursor kind decides what a click does: 2 to 9 scroll, 1 and 11 pick the
  // hex, and others do nothing. A negative cursor coordinate is never picked.
  const int kind = Input().cachedCursorKind;
  if (kind >= 2 && kind <= 9) {
    ScrollMapByCodeInGame(kind);
    return;
  }
  const MapView& v = TheMapView();
  if ((kind == 1 || kind == 11) && v.cursorX >= 0 && v.cursorY >= 0) PickHex(b, v.cursorX, v.cursorY);
}

int RunMapViewerScene() {
  TableBinding& b = GameTables();
  ResetGameState();
  ResetBackingStore();
  b.world->dataDirectory = Shell().dataDirectory;
  BindRendererToTables(b);
  MapViewer().Reset();

  // The view as the settings left it.
  MapView& v = TheMapView();
  const GameSettings* settings = b.settings();
  v.zoom = SanitizeZoom(settings ? settings->mapZoom : 0);
  int x = settings ? settings->viewOriginColumn : 0, y = settings ? settings->viewOriginRow : 0;
  // The zoom must be set before this, because the origin is clamped for that zoom level. Without
  // settings, zoom and origin start from 0.
  ClampOrigin(v.zoom, x, y);
  v.wantedX = v.shownX = static_cast<int16_t>(x);
  v.wantedY = v.shownY = static_cast<int16_t>(y);
  GamePart().zoomShown = true;

  MenuRoutingState& r = MenuRouting();
  r.MenuCommandPending = 0;
  r.GameCommandIndex = -1;
  r.ActiveScreenKind = kScreenKindGame;

  LoadColourSet(kDayColourSet);
  SetDrawAndShowPage(0);
  FillDrawPage(0);
  const bool catalogues = LoadCatalogues(b) == 0;
  // The map is not tried when a catalogue failed, so the message and the panel can name the data
  // file as the cause.
  MapViewer().mapLoaded = catalogues && LoadViewerMap(b, b.world->dataDirectory, kViewerMapNumber) == 0;
  // Runs before the first drawing, since the panel reads the shown bits that this sets.
  if (MapViewer().mapLoaded) ShowMapToArmy(b, kViewerArmy);
  DrawMapViewerScreen(b);
  if (!catalogues || !MapViewer().mapLoaded) {
    // The file that failed: a data file, or else the map.
    std::string t = LoadResString(catalogues ? kStrViewerMapUnreadable : kStrViewerFileUnreadable);
    t.replace(t.find("%s"), 2, catalogues ? FormatMapFileName("", kViewerMapNumber) : b.world->failedDataFile);
    ShowMessageBox(t.c_str());
  }

  for (;;) {
    int zone = -1;
    const int code = WaitMapInput(zone);
    // A pending command takes precedence, and the code returned by the same wait is dropped. The
    // index goes back to -1 afterwards, or the command would run again on the next pass.
    if (r.GameCommandIndex >= 0) {
      Input().cachedCursorKind = 0;
      SetCursorKind(0);
      RunViewerCommand(b, r.GameCommandIndex);
      LayOutZones();
      r.GameCommandIndex = -1;
      r.MenuCommandPending = 0;
      UpdateMapCursor();
      continue;
    }
    if (MapViewer().mapLoaded) HandleViewerInput(b, code, zone);
  }
}

void RegisterInterimScenes() { RegisterScene(kSceneTitle, [] { return RunMapViewerScene(); }); }

}  // namespace dz
