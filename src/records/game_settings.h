// The two shared records of the rules engine reached through the shared
// block's table directory: the game settings and the four army records.
// Army records travel in map and game files, so both are byte layouts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/le.h"

namespace dz {

// GameSettings: one 48-byte record, filled by the start-up stage.
struct GameSettings {
  uint8_t partnerCorpsName[16];   // 0: two-player games
  uint8_t partnerCorpsStamp[6];   // 16
  uint8_t linkMode;               // 22: 0 standard, 1 host, 2 guest, 3 caller, 4 answerer
  uint8_t mapZoom;                // 23: 0 to 2 (saved as GameMapMode)
  uint8_t viewOriginColumn;       // 24
  uint8_t viewOriginRow;          // 25
  uint8_t devices;                // 26: bit 0 MIDI out, bit 1 always, bit 2 wave out
  uint8_t options;                // 27: saved as GameEnvP (GameOptionBits)
  uint8_t displayOptions;         // 28: saved as GameEnvG (GameDisplayBits)
  uint8_t ownArmy;                // 29: 1 to 4
  uint8_t alliedArmy;             // 30: 0 none
  uint8_t partnerArmy;            // 31
  uint8_t setupProgress;          // 32
  uint8_t pointerSpeed;           // 33
  uint8_t reserved[14];           // 34
};
static_assert(sizeof(GameSettings) == 48 && alignof(GameSettings) == 1);
static_assert(offsetof(GameSettings, partnerCorpsStamp) == 16);
static_assert(offsetof(GameSettings, linkMode) == 22);
static_assert(offsetof(GameSettings, mapZoom) == 23);
static_assert(offsetof(GameSettings, devices) == 26);
static_assert(offsetof(GameSettings, options) == 27);
static_assert(offsetof(GameSettings, displayOptions) == 28);
static_assert(offsetof(GameSettings, ownArmy) == 29);
static_assert(offsetof(GameSettings, setupProgress) == 32);
static_assert(offsetof(GameSettings, pointerSpeed) == 33);
static_assert(offsetof(GameSettings, reserved) == 34);

// GameSettings byte 27.
enum GameOptionBits : uint8_t {
  kOptionOperationSounds = 0x01,
  kOptionMusic = 0x02,
  kOptionHexFrames = 0x04,
  kOptionAltColours = 0x08,
  kOptionSoundEffects = 0x10,
};

// GameSettings byte 28.
enum GameDisplayBits : uint8_t {
  kDisplayViewFixed = 0x01,
  kDisplaySimpleBattles = 0x02,
  kDisplayOtherBattles = 0x04,
  kDisplayBattleTerrain = 0x08,
  kDisplayFastMessages = 0x10,
};

// Army status (ArmyRecord byte 17), shown with strings 1890 to 1894.
enum ArmyStatus : uint8_t {
  kArmyNotDeployed = 0,
  kArmyActive = 1,
  kArmyDestroyed = 2,
  kArmyWithdrawn = 3,
  kArmySurrendered = 4,
};

// ArmyRecord: 64 bytes, army n at index n - 1; stored as they stand in map
// and game files.
struct ArmyRecord {
  uint8_t name[17];        // 0: Shift-JIS, zero-terminated
  uint8_t status;          // 17: ArmyStatus
  uint8_t commander;       // 18: 0 computer, 1 player 1, 2 player 2
  uint8_t ally;            // 19: 1 to 4, 0 none
  uint8_t reserved20[2];   // 20
  uint8_t liveUnits;       // 22: live deployed units (slots 0 to 39)
  uint8_t startUnits;      // 23: that number at the start of the game
  i32le funds;             // 24: at most 999999
  i32le fuel;              // 28
  i32le materials;         // 32
  i32le bonus;             // 36: added to the funds when the result is booked
  uint8_t reserved40[24];  // 40
};
static_assert(sizeof(ArmyRecord) == 64 && alignof(ArmyRecord) == 1);
static_assert(offsetof(ArmyRecord, status) == 17);
static_assert(offsetof(ArmyRecord, commander) == 18);
static_assert(offsetof(ArmyRecord, ally) == 19);
static_assert(offsetof(ArmyRecord, liveUnits) == 22);
static_assert(offsetof(ArmyRecord, startUnits) == 23);
static_assert(offsetof(ArmyRecord, funds) == 24);
static_assert(offsetof(ArmyRecord, fuel) == 28);
static_assert(offsetof(ArmyRecord, materials) == 32);
static_assert(offsetof(ArmyRecord, bonus) == 36);
static_assert(offsetof(ArmyRecord, reserved40) == 40);

constexpr int32_t kArmyStockMax = 999999;

// The game's link mode, GameSettings byte 22: 0 standard, 1 network host,
// 2 network guest, 3 modem caller, 4 modem answerer. The settings record
// of the core tables is its only copy.
int LinkMode();
void SetLinkMode(int mode);

// Whether an army record read from a file is usable: status 0 to 4,
// commander 0 to 2, ally 0 to 4 and a zero-terminated name. army (1 to 4)
// names the record's place, for callers that report it.
bool IsValidArmyRecord(const ArmyRecord& r, int army);

}  // namespace dz
