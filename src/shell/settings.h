// DODIZO.INI in the program directory: integer keys of the sections
// "Environ" and "Windows". The file is read once per run, at the first use;
// every later read takes the same profile. Reads give the default when the
// key is missing; writes store "%d" and replace the file atomically (false
// on failure).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ini.h"

namespace dz {

// A settings file above this size is no settings file: it is not read (the
// defaults apply, with a message) and never written this run.
constexpr size_t kMaxSettingsFileBytes = 1u << 20;

// The settings file's full path (an existing file of that name in another
// case is used).
std::string GetIniPath();
// The profile of this run (read at the first call).
IniFile& SettingsProfile();
IniLoadResult SettingsProfileResult();
// Whether the file may be replaced: it was read, or there was none.
bool SettingsFileWritable();
int ReadIniInt(const std::string& section, const std::string& key, int def);
bool WriteIniInt(const std::string& section, const std::string& key, int value);
// The option bits (GameSettings byte 27) the exit writes as GameEnvP. A
// sound switch whose device this run lacked was greyed, so the player could
// not change it: it keeps the value read at start (gameEnvP), and on a
// first start (65535, the start-up stage's defaults) it is on, as a start
// with the device begins. Every other bit is the run's own. devices:
// GameSettings byte 26.
uint16_t OptionBitsToKeep(uint8_t options, uint8_t devices, uint16_t gameEnvP);
int ReadEnvironInt(const std::string& key, int def);
bool WriteEnvironInt(const std::string& key, int value);
int ReadWindowsInt(const std::string& key, int def);
bool WriteWindowsInt(const std::string& key, int value);

}  // namespace dz
