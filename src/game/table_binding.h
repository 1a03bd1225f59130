// Binding the world's tables to the shared block's table directory, and the
// game-file context that the loaders and writers work through. The scenes
// share one binding for the whole run: the directory names the world's own
// tables (unit types, land types, cities, units, map grid, weapon cache), the
// game files reach the same tables through the directory, and the map
// renderer draws from them.
#pragma once

#include <cstdint>
#include <string>

#include "corps/gamefile_tables.h"
#include "records/shared_block.h"
#include "world/tilesheet.h"
#include "world/world_state.h"

namespace dz {


// The game's answers to the game files and the world rules.
class GameFileServicesOfGame final : public GameFileServices {
 public:
  void ShowMessage(int stringId) override;
  void ShowStopBox(int stringId, int arg) override;
  bool LoadWeapon(int weaponId, WeaponRecord& out) override;
  int Random() override;
  void RedrawMapAndOverview() override;
  // The link: the game's session, the full state of a network save and
  // the loaded map or game to the partner.
  bool IsConnected() override;
  bool IsMaster() override;
  int CountPresentPlayers() override;
  void SendFullState(const GameFileHeader& header, const uint8_t* newsBlock, const uint8_t* chatLog) override;
  int SendMapToPeer() override;
  WorldState* world = nullptr;
};

class WorldServicesOfGame final : public WorldServices {
 public:
  int LoadHexTiles() override;
  void ShowMessage(WorldSide side, int stringId) override;
  void SetDayNightPalette(bool night) override;
  // The map view shows changed cells while the play scene runs (a world
  // run with no screen, as the headless runner's, draws nothing).
  void RefreshMapView() override;
  void StopPaletteAnimation() override;
  void StartPaletteAnimation() override;
  // Into the news log (kind 13 carries the new grade, the others the
  // members).
  void AddNews(int kind, int unit, int x, int y, int members) override;
  WorldState* world = nullptr;
  HexTileSheet* tiles = nullptr;
};

struct TableBinding {
  WorldState* world = nullptr;
  TableDirectory* directory = nullptr;
  HexTileSheet* tiles = nullptr;  // the storage of directory entry 2
  // The local-side scalars the loaders set, the live action queue with its
  // flag bytes: owned here until the scheduler keeps them itself.
  GameFileSide side;
  uint8_t actionQueue[kActionQueueBytes] = {};
  uint8_t queueFlags[kActionQueueBytes] = {};
  GameFileContext files;
  // The link tables' per-army areas that network saves carry and the save
  // screen's exchange fills (the link player table is the game mode's).
  uint8_t armyNewsBlocks[4 * 8192] = {};
  uint8_t armyChatLogs[4 * kChatLogBytes] = {};
  GameFileServicesOfGame fileServices;
  WorldServicesOfGame worldServices;

  GameSettings* settings() const { return directory ? directory->settings() : nullptr; }
};

// Points the directory entries of the unit types (3), land types (4), cities
// (5), unit records (7), map grid (12) and weapon cache index and data (13,
// 14) at w's tables. The other entries keep their own storage.
void PointDirectoryAtWorld(TableDirectory& dir, WorldState& w);

// The whole binding: the directory entries above; the game-file tables
// bound through the directory with the world's deployment zones and the
// binding's queue and side; the loaders' hooks (game message box, native
// stop box, weapon records through the world's cache, the game generator,
// the map and overview redraw) and the weapon count; the world's data
// directory and its hooks (tile sheet loader, message boxes, colour set);
// and the map renderer bound to the directory's tile sheet and the world.
void BindTables(TableBinding& b, WorldState& w, TableDirectory& dir, const std::string& dataDirectory);

// Binds the map renderer to the binding's tile sheet and world tables (the
// scenes do this again when they start).
void BindRendererToTables(const TableBinding& b);

// Reads the catalogues into the bound world: MARK.RQA, the hex tile sheet
// and LANDTYPE.RQA, then the weapon count from UNIT.RQA (also copied into
// the game-file context); the weapon cache starts empty. 0, or -1 when one
// of them cannot be read.
int LoadCatalogues(TableBinding& b);

// Clears what a binder fills before a scene binds again: the action queue
// and its flags, the local-side scalars, the world's game scalars and the
// map view's cursor and origin. The tables and their addresses stay.
void ResetBoundState(TableBinding& b);

// The process's binding: one world bound to GameTableStorage() with the
// shell's data directory, made on first use and registered with the game
// state reset. Call before the scene loop writes the directory.
TableBinding& GameTables();
WorldState& GameWorld();

}  // namespace dz
