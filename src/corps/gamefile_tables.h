// The live tables that map files, saved games and the quick save fill, the
// local-side globals the loaders set, and the services they call. The
// tables themselves live elsewhere (shared block, world state); the loaders
// reach them through GameFileTables so that a load can run against staging
// copies and commit only once everything has been read and checked.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string>

#include "records/game_settings.h"
#include "records/corps_file.h"
#include "corps/gamefile.h"
#include "records/action_queue.h"
#include "records/army_record.h"
#include "records/link_player.h"
#include "records/news_event.h"
#include "world/tables.h"
#include "world/weapons.h"

namespace dz {

constexpr uint32_t kGameSettingsBytes = 48;
constexpr uint32_t kArmyRecordBytes = sizeof(ArmyRecord);
constexpr uint32_t kNewsEventBytes = sizeof(NewsEvent);

// Field places of the records, for code that addresses a byte image.
constexpr int kArmyStatusByte = offsetof(ArmyRecord, status);
constexpr int kArmyCommanderByte = offsetof(ArmyRecord, commander);
constexpr int kArmyAllyByte = offsetof(ArmyRecord, ally);
// GameSettings bytes the game files look at.
constexpr int kSettingsPeerIdentity = 0;  // 22 bytes: peer corps name + stamp
constexpr int kSettingsOptionBits = 27;
constexpr int kSettingsCombatDisplay = 28;

constexpr int kLinkRecName = offsetof(LinkPlayerRecord, corpsName);
constexpr int kLinkRecStamp = offsetof(LinkPlayerRecord, corpsStamp);
constexpr int kLinkRecPlayerId = offsetof(LinkPlayerRecord, playerId);
constexpr int kLinkRecArmyDone = offsetof(LinkPlayerRecord, armyDone);
constexpr int kLinkRecGameStamp = offsetof(LinkPlayerRecord, gameStamp);

// Scalars of the local side, set by the loaders.
// The own, allied and partner army and the link mode live in the game
// settings record (GameFileTables::settings), their only copy.
struct GameFileSide {
  uint8_t localRecordNumber = 1;  // 1 or 2
  uint8_t setupProgressFlags = 0;
  uint16_t gameDispNews = 0;       // hidden news kinds
};

// Pointers to the live tables; every one must be set.
struct GameFileTables {
  GameFileHeader* header = nullptr;
  uint8_t* armies = nullptr;        // 4 x 64
  MapGrid* map = nullptr;
  DeployZoneTable* zones = nullptr;
  UnitTable* units = nullptr;
  CityTable* cities = nullptr;
  uint8_t* actionQueue = nullptr;   // 200
  uint8_t* queueFlags = nullptr;    // 200
  uint8_t* newsLog = nullptr;       // 512 x 14
  uint8_t* chatLog = nullptr;       // 512
  UserCorpsHeader* corps = nullptr; // live corps header
  uint8_t* settings = nullptr;      // GameSettings, 48
  GameFileSide* side = nullptr;
};

// The system clock's local time: year%100, month, day, hour, minute, second.
void SystemLocalTime(uint8_t out[6]);

// What the game files ask of the rest of the game: the boxes, the weapon
// records, the generator and the clock, the map redraw, and the two-player
// link. The defaults are those of a standard game with nothing installed:
// no boxes, no weapons, rolls of 0, the system clock, no link.
class GameFileServices {
 public:
  virtual ~GameFileServices() = default;
  // The game's own message box with a string-table text.
  virtual void ShowMessage(int /*stringId*/) {}
  // A native stop box with a string-table text; arg fills a %d (or -1).
  virtual void ShowStopBox(int /*stringId*/, int /*arg*/) {}
  // A weapon record of UNIT.RQA into out; false when it cannot be read.
  virtual bool LoadWeapon(int /*weaponId*/, WeaponRecord& /*out*/) { return false; }
  // The game generator: 0..32767.
  virtual int Random() { return 0; }
  // Local time: year%100, month, day, hour, minute, second.
  virtual void LocalTime(uint8_t out[6]) { SystemLocalTime(out); }
  virtual void RedrawMapAndOverview() {}
  // The link: connected, this machine the master, the players present.
  virtual bool IsConnected() { return false; }
  virtual bool IsMaster() { return false; }
  virtual int CountPresentPlayers() { return 0; }
  // Full game state for one player after loading a network save.
  virtual void SendFullState(const GameFileHeader& /*header*/, const uint8_t* /*newsBlock*/,
                             const uint8_t* /*chatLog*/) {}
  // The freshly prepared map to the partner; 0 or -1.
  virtual int SendMapToPeer() { return -1; }
};

// The live link tables the game files read and fill: the link player table
// (4 x 37 bytes) and the per-army areas the save screen's exchange fills
// (4 x 8192 news blocks, 4 x 512 chat logs).
struct GameFileLink {
  uint8_t* linkTable = nullptr;
  uint8_t* armyNewsBlocks = nullptr;
  uint8_t* armyChatLogs = nullptr;
};

struct GameFileContext {
  GameFileTables live;
  GameFileLink link;
  GameFileServices* services = &noServices;
  GameFileServices noServices;
  const UnitTypeTable* unitTypes = nullptr;
  // The catalogue size of the world (ids 1..count exist; 0 = not known).
  const uint16_t* weaponCount = nullptr;
  uint16_t WeaponCount() const { return weaponCount ? *weaponCount : 0; }

  GameFileContext() = default;
  GameFileContext(const GameFileContext&) = delete;
  GameFileContext& operator=(const GameFileContext&) = delete;

  void Message(int id) const { services->ShowMessage(id); }
  void StopBox(int id, int arg) const { services->ShowStopBox(id, arg); }
};

// Owned storage for one complete set of tables: the loaders' staging area,
// and the live tables of tests, tools and benchmarks.
struct GameFileStorage {
  GameFileHeader header{};
  uint8_t armies[4 * kArmyRecordBytes] = {};
  MapGrid map{};
  DeployZoneTable zones{};
  UnitTable units{};
  CityTable cities{};
  uint8_t actionQueue[200] = {};
  uint8_t queueFlags[200] = {};
  uint8_t newsLog[kNewsLogBytes] = {};
  uint8_t chatLog[kChatLogBytes] = {};
  UserCorpsHeader corps{};
  uint8_t settings[kGameSettingsBytes] = {};
  GameFileSide side{};

  GameFileTables Bind();
  // Copies every table from / to a set of live tables.
  void CopyFrom(const GameFileTables& t);
  void CopyTo(const GameFileTables& t) const;
};


// The game settings record of a set of tables (48 bytes, alignment 1).
inline GameSettings& SettingsRecord(uint8_t* bytes) { return *reinterpret_cast<GameSettings*>(bytes); }
inline const GameSettings& SettingsRecord(const uint8_t* bytes) {
  return *reinterpret_cast<const GameSettings*>(bytes);
}

}  // namespace dz
