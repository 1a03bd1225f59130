// The live tables that map files, saved games and the quick save fill, the
// local-side globals the loaders set, and the services they call. The
// tables themselves live elsewhere (shared block, world state); the loaders
// reach them through GameFileTables so that a load can run against staging
// copies and commit only once everything has been read and checked.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <functional>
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

// The two-player link as the game files see it. Every member may be empty:
// no link.
struct GameFileLink {
  std::function<bool()> isConnected;
  std::function<bool()> isMaster;
  std::function<int()> countPresentPlayers;
  // The live link player table (4 x 37 bytes) and the per-army areas the
  // save screen's exchange fills (4 x 8192 news blocks, 4 x 512 chat logs).
  uint8_t* linkTable = nullptr;
  uint8_t* armyNewsBlocks = nullptr;
  uint8_t* armyChatLogs = nullptr;
  // Full game state for one player after loading a network save.
  std::function<void(const GameFileHeader& header, const uint8_t* newsBlock, const uint8_t* chatLog)>
      sendFullState;
  // The freshly prepared map to the partner; 0 or -1.
  std::function<int()> sendMapToPeer;

  bool Connected() const { return isConnected && isConnected(); }
  bool Master() const { return isMaster && isMaster(); }
};

struct GameFileHooks {
  // The game's own message box with a string-table text.
  std::function<void(int stringId)> showMessage;
  // A native stop box with a string-table text; arg fills a %d (or -1).
  std::function<void(int stringId, int arg)> showStopBox;
  // A weapon record of UNIT.RQA into out; false when it cannot be read.
  std::function<bool(int weaponId, WeaponRecord& out)> loadWeapon;
  // The game generator: 0..32767.
  std::function<int()> random;
  // Local time: year%100, month, day, hour, minute, second.
  std::function<void(uint8_t out[6])> localTime;
  std::function<void()> redrawMapAndOverview;
};

struct GameFileContext {
  GameFileTables live;
  GameFileLink link;
  GameFileHooks hooks;
  const UnitTypeTable* unitTypes = nullptr;
  // The catalogue size of the world (ids 1..count exist; 0 = not known).
  const uint16_t* weaponCount = nullptr;
  uint16_t WeaponCount() const { return weaponCount ? *weaponCount : 0; }

  void Message(int id) const {
    if (hooks.showMessage) hooks.showMessage(id);
  }
  void StopBox(int id, int arg) const {
    if (hooks.showStopBox) hooks.showStopBox(id, arg);
  }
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

// Default local time (system clock) and default generator.
void SystemLocalTime(uint8_t out[6]);

// The game settings record of a set of tables (48 bytes, alignment 1).
inline GameSettings& SettingsRecord(uint8_t* bytes) { return *reinterpret_cast<GameSettings*>(bytes); }
inline const GameSettings& SettingsRecord(const uint8_t* bytes) {
  return *reinterpret_cast<const GameSettings*>(bytes);
}

}  // namespace dz
