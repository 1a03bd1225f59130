// The map viewer: what scene 1 runs until the title stage exists. It loads
// the first map file of the data directory into the bound tables, shows it
// on the game screen's frame (map view, overview with the view frame, a
// side panel) and lets the player look around: the cursor keys and clicks
// at the map's edges scroll, the menu's size items switch the zoom and the
// hex-line item draws or removes the hex lines, a drag on the overview moves
// the view, and a click on a hex shows what lies there. Closing the window
// ends it (the pump's quit); Esc does nothing.
#pragma once

#include <string>

#include "game/table_binding.h"

namespace dz {

constexpr int kViewerMapNumber = 1;  // MAP01.RQA
constexpr int kViewerArmy = 1;       // the map is shown as this army sees it

// String ids of the viewer.
enum ViewerStrings : int {
  kStrViewerTitle = 62100,      // top strip title
  kStrViewerNoMap = 62101,      // the map file cannot be read
  kStrViewerNoCatalogue = 62102,  // the catalogues cannot be read
  kStrViewerZoom0 = 62103,      // "15 x 15", "30 x 30", "60 x 60"
  kStrViewerHex = 62106,        // heading of the picked hex
  kStrViewerNoUnit = 62107,     // no unit on the picked hex
  kStrViewerHelp1 = 62108,      // four help lines
  kStrViewerFileUnreadable = 62112,  // "%s": the data file that failed
  kStrViewerMapUnreadable = 62113,   // "%s": the map file
  kStrViewerBadFile = 62114,         // panel line "%s" bad
};

struct MapViewerState {
  bool mapLoaded = false;
  int pickedX = -1, pickedY = -1;  // the hex of the last click on the map

  void Reset() { *this = MapViewerState{}; }
};
MapViewerState& MapViewer();

// The (menu, item) pair of a game-screen command index, false outside the
// table.
bool GameCommandPair(int index, int& menu, int& item);

// Reads map number from dir (looked up without regard to case) into the
// bound tables and completes it for drawing. 0, or -1 when the file does not
// open or the reader refuses it (its message has been shown then).
int LoadViewerMap(TableBinding& b, const std::string& dir, int number);

// Makes the loaded map look as army's player sees it in a standard game by
// day (no ally): the game side, the detection tables, each unit cell's army
// bits from the units standing there, the sight of every army, the fog of
// the viewer and which units it sees (the unit-shown bits the renderer
// draws markers for).
void ShowMapToArmy(TableBinding& b, int army);

// Draws the whole screen: top strip, map view, overview box with the map and
// the view frame, and the side panel.
void DrawMapViewerScreen(TableBinding& b);
// Redraws the side panel (map name, zoom, picked hex, help lines); the
// picked hex names its unit only when that unit is shown.
void DrawViewerPanel(TableBinding& b);

// Runs a game-screen command index from the menu: the size items (1, item)
// switch the zoom, (6, 3) toggles the hex lines. False for every other
// command (nothing happens).
bool RunViewerCommand(TableBinding& b, int index);
// Handles one result of WaitMapInput: cursor keys scroll, a left click on
// the map scrolls at the edges or picks the hex, a press on the overview
// drags the view frame.
void HandleViewerInput(TableBinding& b, int code, int zone);

// The scene: binds, loads, draws and runs the input loop. It returns only
// through the pump's quit (an exception); the result is never reached.
int RunMapViewerScene();

// Registers the map viewer as scene 1. A title stage registered later
// replaces it.
void RegisterInterimScenes();

}  // namespace dz
