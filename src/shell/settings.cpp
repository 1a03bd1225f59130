/*
 * Reads and writes integer settings through one profile held in the shell state. Each access goes
 * through SettingsProfile, which loads the file on first use and records the result; writing
 * depends on that result, so a file that could not be read properly is not replaced.
 * OptionBitsToKeep stands apart and merges sound options with their earlier values.
 */
#include "shell/settings.h"

#include "platform/files.h"
#include "records/game_settings.h"
#include "shell/host.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"

namespace dz {

namespace {

constexpr int kStrSettingsTooLarge = 61293;

}  // namespace

std::string GetIniPath() { return FindFileNoCase(Shell().programDirectory + "DODIZO.INI"); }

IniFile& SettingsProfile() {
  ShellState& s = Shell();
  // 0 means not read yet; otherwise the value is the load result plus 1.
  if (s.settingsProfileRead == 0) {
    const std::string path = GetIniPath();
    const IniLoadResult r = s.settingsProfile.Load(path, kMaxSettingsFileBytes);
    // Set before the message, so a settings read while the box is open does not load again.
    s.settingsProfileRead = 1 + static_cast<int>(r);
    if (r == IniLoadResult::TooLarge) {
      if (Host* h = CurrentHost()) {
        std::string text = LoadResStringUtf8(kStrSettingsTooLarge);
        const size_t at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, path);
        h->MessageBox(text, "", MessageIcon::Warning, false);
      }
    }
  }
  return s.settingsProfile;
}

IniLoadResult SettingsProfileResult() {
  // Forces the load, so the stored value is at least 1 before 1 is subtracted.
  SettingsProfile();
  return static_cast<IniLoadResult>(Shell().settingsProfileRead - 1);
}

bool SettingsFileWritable() {
  const IniLoadResult r = SettingsProfileResult();
  return r == IniLoadResult::Loaded || r == IniLoadResult::Missing;
}

int ReadIniInt(const std::string& section, const std::string& key, int def) {
  return SettingsProfile().GetInt(section, key, def);
}

bool WriteIniInt(const std::string& section, const std::string& key, int value) {
  IniFile& ini = SettingsProfile();
  // Checked before SetInt, so a refused write leaves the profile in memory unchanged too.
  if (!SettingsFileWritable()) return false;
  ini.SetInt(section, key, value);
  return ini.Save(GetIniPath());
}

uint16_t OptionBitsToKeep(uint8_t options, uint8_t devices, uint16_t gameEnvP) {
  // GameSettings byte 26: bit 0 a MIDI device, bit 2 a wave device.
  const struct {
    uint8_t device, option;
  } switches[] = {{0x04, kOptionSoundEffects}, {0x01, kOptionMusic}};
  for (const auto& sw : switches) {
    // With devices 0x01 the music bit stays as the run left it, and the sound effects bit is taken
    // from gameEnvP.
    if (devices & sw.device) continue;
    const bool on = gameEnvP == 65535 || (gameEnvP & sw.option) != 0;
    options = on ? static_cast<uint8_t>(options | sw.option) : static_cast<uint8_t>(options & ~sw.option);
  }
  // At most 255, so a saved value cannot be mistaken for the 65535 of a first start.
  return options;
}

int ReadEnvironInt(const std::string& key, int def) { return ReadIniInt("Environ", key, def); }
bool WriteEnvironInt(const std::string& key, int value) { return WriteIniInt("Environ", key, value); }
int ReadWindowsInt(const std::string& key, int def) { return ReadIniInt("Windows", key, def); }
bool WriteWindowsInt(const std::string& key, int value) { return WriteIniInt("Windows", key, value); }

}  // namespace dz
