// Byte layouts of map files, saved games and the quick save, and of the rows
// of the map and saved-game list. Every record here is a plain byte record
// (alignment 1, sizeof == byte layout); multi-byte numbers are little-endian
// and texts are Shift-JIS padded with zero bytes.
#pragma once

#include "records/action_queue.h"
#include "records/army_record.h"
#include "records/link_player.h"
#include "records/news_event.h"
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/le.h"

namespace dz {

// ---------------------------------------------------------------- game clock
// Five bytes inside the header: elapsed game hours, minute, queue position
// (0 rebuild at next tick, else last served unit + 1, 201 queue empty) and
// hour of day.
struct GameClock {
  u16le elapsedHours;
  uint8_t minute;
  uint8_t queuePos;
  uint8_t hourOfDay;
};
static_assert(sizeof(GameClock) == 5 && alignof(GameClock) == 1);
static_assert(offsetof(GameClock, minute) == 2 && offsetof(GameClock, hourOfDay) == 4);

// ------------------------------------------------------------- player record
constexpr int kCorpsNameSize = 16;
constexpr int kCorpsStampSize = 6;
constexpr int kCorpsIdentitySize = kCorpsNameSize + kCorpsStampSize;  // 22

// One per human player of a game (48 bytes). Bytes 0..21 are the player's
// corps identity: corps name and creation stamp.
struct GamePlayerRecord {
  uint8_t corpsName[16];
  uint8_t corpsStamp[6];
  uint8_t army;          // 1..4
  uint8_t allyArmy;      // 0 none
  uint8_t optionBits;    // settings byte 27
  uint8_t combatDisplay; // settings byte 28
  u16le hiddenNews;      // hidden news kinds
  uint8_t unused[20];
};
static_assert(std::is_standard_layout_v<GamePlayerRecord> && std::is_trivially_copyable_v<GamePlayerRecord>);
static_assert(sizeof(GamePlayerRecord) == 48 && alignof(GamePlayerRecord) == 1);
static_assert(offsetof(GamePlayerRecord, corpsStamp) == 16);
static_assert(offsetof(GamePlayerRecord, army) == 22);
static_assert(offsetof(GamePlayerRecord, allyArmy) == 23);
static_assert(offsetof(GamePlayerRecord, optionBits) == 24);
static_assert(offsetof(GamePlayerRecord, combatDisplay) == 25);
static_assert(offsetof(GamePlayerRecord, hiddenNews) == 26);
static_assert(offsetof(GamePlayerRecord, unused) == 28);

// ------------------------------------------------------------------- header
constexpr int kGameFileSections = 5;

// 256-byte header of map files, saved games and the quick save; also the
// live game-state record of the running game and the link image's header.
struct GameFileHeader {
  uint8_t magic[8];          // "RQa-GAME" save, byte 2 'b' network save,
                             // "RQq-GAME" quick save, "RQ??M?P?" map
  uint8_t mapName[16];
  uint8_t comment[32];
  uint8_t saveDate[7];       // year%100, month, day, hour, minute, 0, 0
  uint8_t linkMode;          // link mode at save time; 0 standalone
  GameClock clock;           // bytes 64..68
  uint8_t unused69[71];      // kept as read
  uint8_t startStamp[4];     // day, hour, minute, second of the map load
  u16le sectionLength[kGameFileSections];  // coded lengths; 0 = stored raw
  uint8_t zero154[6];
  GamePlayerRecord player[2];
};
static_assert(std::is_standard_layout_v<GameFileHeader> && std::is_trivially_copyable_v<GameFileHeader>);
static_assert(sizeof(GameFileHeader) == 256 && alignof(GameFileHeader) == 1);
static_assert(offsetof(GameFileHeader, mapName) == 8);
static_assert(offsetof(GameFileHeader, comment) == 24);
static_assert(offsetof(GameFileHeader, saveDate) == 56);
static_assert(offsetof(GameFileHeader, linkMode) == 63);
static_assert(offsetof(GameFileHeader, clock) == 64);
static_assert(offsetof(GameFileHeader, unused69) == 69);
static_assert(offsetof(GameFileHeader, startStamp) == 140);
static_assert(offsetof(GameFileHeader, sectionLength) == 144);
static_assert(offsetof(GameFileHeader, zero154) == 154);
static_assert(offsetof(GameFileHeader, player) == 160);
static_assert(offsetof(GameFileHeader, player) + sizeof(GamePlayerRecord) == 208);

// File kind by bytes 4 and 6 of the magic (the only bytes readers examine,
// after "RQ" for the list).
enum class GameFileKind { kOther, kMap, kGame };
inline GameFileKind ClassifyGameFileHeader(const GameFileHeader& h) {
  if (h.magic[4] == 'M' && h.magic[6] == 'P') return GameFileKind::kMap;
  if (h.magic[4] == 'G' && h.magic[6] == 'M') return GameFileKind::kGame;
  return GameFileKind::kOther;
}

constexpr char kSaveMagic[9] = "RQa-GAME";
constexpr char kQuickSaveMagic[9] = "RQq-GAME";
constexpr uint8_t kNetworkSaveMagicByte2 = 'b';

// ------------------------------------------------------------- file layouts
constexpr uint32_t kGameFileHeaderSize = 256;
constexpr uint32_t kArmyTableSize = 4 * sizeof(ArmyRecord);  // 256
constexpr uint32_t kFirstSectionOffset = 512;

// Raw section sizes of a saved game (section 1 of a map is the deployment
// zone table, also 4096 bytes).
constexpr uint16_t kSectionRawSize[kGameFileSections] = {4096, 4096, 17600, 1936, 7680};
constexpr uint32_t kMapRawUnitBlock = 3520;       // 40 records of one army
constexpr uint32_t kMapRawUnitSection = 4 * kMapRawUnitBlock;  // 14080

// Section 3 of a save: city table, action queue, queue flags.
constexpr uint32_t kCityTableBytes = 1536;
constexpr uint32_t kActionQueueBytes = kActionQueuePlaces;
constexpr uint32_t kSection3Size = kCityTableBytes + 2 * kActionQueueBytes;  // 1936
// Section 4 of a standalone save: news log and chat log.
constexpr uint32_t kNewsLogBytes = sizeof(NewsLogRecords);  // 7168
constexpr uint32_t kChatLogBytes = 512;
constexpr uint32_t kSection4Size = kNewsLogBytes + kChatLogBytes;  // 7680

// Raw tail of a network save.
constexpr uint32_t kArmyNewsBlockBytes = 8192;    // news log, chat, corps header, 256 zero
constexpr uint32_t kNetTailNewsBytes = 4 * kArmyNewsBlockBytes;  // 32768
constexpr uint32_t kNetTailChatBytes = 4 * kChatLogBytes;        // 2048
constexpr uint32_t kLinkPlayerRecordBytes = sizeof(LinkPlayerRecord);  // 37
constexpr uint32_t kNetTailLinkBytes = 4 * kLinkPlayerRecordBytes;  // 148
constexpr uint32_t kNetTailBytes = kNetTailNewsBytes + kNetTailChatBytes + kNetTailLinkBytes;  // 34964
static_assert(kNetTailBytes == 34964);

// Quick save "TMPGAME.RQA": fixed layout, nothing coded.
constexpr uint32_t kQuickOffArmies = 256;
constexpr uint32_t kQuickOffQueue = 512;
constexpr uint32_t kQuickOffQueueFlags = 712;
constexpr uint32_t kQuickOffCities = 912;
constexpr uint32_t kQuickOffMapGrid = 2448;
constexpr uint32_t kQuickOffUnits = 14736;
constexpr uint32_t kQuickOffCorpsHeader = 32336;
constexpr uint32_t kQuickOffNewsLog = 32592;
constexpr uint32_t kQuickOffChatLog = 39760;
constexpr uint32_t kQuickSaveSize = 40272;
static_assert(kQuickOffChatLog + kChatLogBytes == kQuickSaveSize);
static_assert(kQuickOffNewsLog + kNewsLogBytes == kQuickOffChatLog);
static_assert(kQuickOffCorpsHeader + 256 == kQuickOffNewsLog);
static_assert(kQuickOffUnits + 17600 == kQuickOffCorpsHeader);
static_assert(kQuickOffMapGrid + 12288 == kQuickOffUnits);
static_assert(kQuickOffCities + kCityTableBytes == kQuickOffMapGrid);

constexpr char kQuickSaveFileName[] = "TMPGAME.RQA";
constexpr int kFirstMapNumber = 1;
constexpr int kLastMapNumber = 50;
constexpr int kFirstSaveSlot = 40;
constexpr int kLastSaveSlot = 49;

// -------------------------------------------------------- directory entries
constexpr uint8_t kDirKindMap = 1;
constexpr uint8_t kDirKindGame = 2;
constexpr uint8_t kDirKindNetwork = 4;
constexpr uint8_t kDirKindNotLoadable = 8;
constexpr int kMapDirectoryRows = 50;

// One row of the list of maps and saved games (56 bytes; kind 0 ends the list).
struct MapDirectoryEntry {
  uint8_t kind;
  uint8_t number;       // file number 1..50
  uint8_t saveDate[6];  // header bytes 56..61
  uint8_t mapName[16];  // header bytes 8..23
  uint8_t comment[32];  // header bytes 24..55
};
static_assert(std::is_standard_layout_v<MapDirectoryEntry> && std::is_trivially_copyable_v<MapDirectoryEntry>);
static_assert(sizeof(MapDirectoryEntry) == 56 && alignof(MapDirectoryEntry) == 1);
static_assert(offsetof(MapDirectoryEntry, number) == 1);
static_assert(offsetof(MapDirectoryEntry, saveDate) == 2);
static_assert(offsetof(MapDirectoryEntry, mapName) == 8);
static_assert(offsetof(MapDirectoryEntry, comment) == 24);

}  // namespace dz
