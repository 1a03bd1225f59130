// The world's global state in one context: the world tables, the weapon
// slots and cache, the cost grid and route state, the sighting state, the
// few game globals the world rules read and write, and the hooks through
// which the world reaches the screens, the news log and the link.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "records/game_settings.h"
#include "world/routes.h"
#include "world/sight.h"
#include "world/tables.h"
#include "world/weapons.h"

namespace dz {

// Game flag bits the world uses.
enum GameFlagBits : uint8_t {
  kGameFlagMapRefresh = 0x04,   // bit 2: the flag layer or sight changed
  kGameFlagHoldRefresh = 0x10,  // bit 4: no immediate map view refresh
};

// Sides of the weapon loaders and of the message boxes.
enum class WorldSide : uint8_t { Game = 0, Menu = 1 };

// Notices to the link partner about a unit record (the link decides the
// form it sends, host or guest).
enum class UnitNotice : uint8_t {
  Changed,        // the unit record changed (transform, cargo destroyed)
  Released,       // cargo record freed at set-up: loss notice code 3
  Destroyed,      // DestroyUnit: the loss
  LostNews,       // news kind 8 of a unit of the partner's army
  LostRecord,     // the record with result 3 (PostUnitLostNews)
};

constexpr int kNewsUnitLost = 8;

// Scalars shared with the scene binders and the engine.
struct WorldGame {
  bool night = false;
  uint8_t gameFlags = 0;       // GameFlagBits
  uint16_t stockChangeCounter = 0;  // army stocks change counter
  uint8_t armyStatus[5] = {};  // ArmyRecord byte 17 per army (1 = active)
  // Link games: this machine runs the world and reports its changes to the
  // partner. The replaying machine clears it, so that the rules its
  // message handlers run report nothing back.
  bool reportChanges = true;

};

// What the world rules ask of the rest of the game: the boxes, the tile
// sheet, the map view and palette, the news log and the link. The defaults
// do nothing (a world on its own in tests and tools); the game installs its
// own.
class WorldServices {
 public:
  virtual ~WorldServices() = default;
  // The side's timed message box with a string-table text.
  virtual void ShowMessage(WorldSide /*side*/, int /*stringId*/) {}
  // Loads the hex tile sheet; 0 or -1.
  virtual int LoadHexTiles() { return 0; }
  virtual void RefreshMapView() {}  // map view refresh in game
  virtual void SetDayNightPalette(bool /*night*/) {}
  // News event: kind, unit index, x, y, members.
  virtual void AddNews(int /*kind*/, int /*unit*/, int /*x*/, int /*y*/, int /*members*/) {}
  virtual void SendUnit(UnitNotice /*notice*/, int /*unit*/) {}
  virtual void StopPaletteAnimation() {}
  virtual void StartPaletteAnimation() {}
};

// A data file read: the whole byte range [offset, offset + count) or failure.
// The default reads from the data directory with case-blind name lookup.
using WorldFileReader =
    std::function<bool(const std::string& dir, const std::string& name, uint32_t offset,
                       void* buffer, uint32_t count)>;

struct WorldState {
  // World tables.
  UnitTable units;
  MapGrid map;
  UnitTypeTable unitTypes;
  LandTypeTable landTypes;
  CityTable cities;
  DeployZoneTable deployZones;
  ArmyFriendMasks friendMasks;

  // Weapons: the shared slots, each side's current ids, the cache, the
  // catalogue size (ids 1..weaponCount; 0 = not known yet).
  WeaponWorkSlots slots;
  WeaponSlotIds gameSlotIds;
  WeaponSlotIds menuSlotIds;
  WeaponRecordCache cache;
  uint16_t weaponCount = 0;

  RouteState routes;
  SightState sight;
  WorldGame game;
  WorldServices* services = &noServices;
  WorldServices noServices;

  std::string dataDirectory;
  WorldFileReader readFile;  // empty: ReadDataFileRange
  // The data file that made the last catalogue load fail ("" after a
  // load that succeeded).
  std::string failedDataFile;

  // The game settings record the world reads its own, allied and partner
  // army and the link mode from: the core tables' record once the tables
  // are bound, else this world's own (a world on its own in tests and tools).
  GameSettings* settings = &unboundSettings;
  GameSettings unboundSettings{};

  uint8_t& OwnArmy() { return settings->ownArmy; }
  uint8_t& AllyArmy() { return settings->alliedArmy; }
  uint8_t& PeerArmy() { return settings->partnerArmy; }
  uint8_t OwnArmy() const { return settings->ownArmy; }
  uint8_t AllyArmy() const { return settings->alliedArmy; }
  uint8_t PeerArmy() const { return settings->partnerArmy; }
  bool Networked() const { return settings->linkMode != 0; }
  // World changes go to the link partner: a link game, on the machine that
  // runs the world.
  bool ReportsChanges() const { return Networked() && game.reportChanges; }
  uint8_t ViewMask() const { return static_cast<uint8_t>(ArmyBit(OwnArmy()) | ArmyBit(AllyArmy())); }
  bool IsViewingArmy(int army) const { return army != 0 && (army == OwnArmy() || army == AllyArmy()); }

  WorldState();
  WorldState(const WorldState&) = delete;
  WorldState& operator=(const WorldState&) = delete;
  // A fresh world: everything cleared, the weapon cache free, services kept.
  void Reset();
  // The game reset: units, map, cities, deployment zones, masks, cost and
  // sight state; the catalogues, the weapon cache and the services stay.
  void ResetGame();

  UnitRecord& unit(int i) { return units.units[i]; }
  const UnitRecord& unit(int i) const { return units.units[i]; }
  bool ReadFile(const std::string& name, uint32_t offset, void* buffer, uint32_t count);
};

// Reads exactly count bytes at offset of dir/name (name matched without
// regard to case; opened once, no message). False when the file is missing
// or shorter.
bool ReadDataFileRange(const std::string& dir, const std::string& name, uint32_t offset,
                       void* buffer, uint32_t count);
// Length of dir/name, or -1 when it does not open.
long long DataFileLength(const std::string& dir, const std::string& name);

inline constexpr const char kUnitTypeFileName[] = "MARK.RQA";
inline constexpr const char kLandTypeFileName[] = "LANDTYPE.RQA";
inline constexpr const char kHexSheetFileName[] = "HEXDATA.BMP";

// Loads MARK.RQA, the hex tile sheet and LANDTYPE.RQA. 0, or -1 when a file
// does not open, is short or holds a record that fails its check, or the
// tile sheet fails; on -1 both catalogue tables are as they were and
// failedDataFile names the file.
int LoadMapGraphicsData(WorldState& w);

}  // namespace dz
