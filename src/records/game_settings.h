// The two shared records of the rules engine reached through the shared
// block's table directory: the game settings and the four army records.
// Army records travel in map and game files, so both are byte layouts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/le.h"
#include "records/army_record.h"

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

// ArmyRecord, ArmyStatus and the army record check: records/army_record.h.

// The game's link mode, GameSettings byte 22: 0 standard, 1 network host,
// 2 network guest, 3 modem caller, 4 modem answerer. The settings record
// of the core tables is its only copy.
int LinkMode();
void SetLinkMode(int mode);

}  // namespace dz
