#include "shell/settings.h"

#include "platform/files.h"
#include "platform/ini.h"
#include "shell/shell_state.h"

namespace dz {

std::string GetIniPath() { return FindFileNoCase(Shell().programDirectory + "DODIZO.INI"); }

int ReadIniInt(const std::string& section, const std::string& key, int def) {
  return ReadProfileInt(GetIniPath(), section, key, def);
}

bool WriteIniInt(const std::string& section, const std::string& key, int value) {
  return WriteProfileInt(GetIniPath(), section, key, value);
}

int ReadEnvironInt(const std::string& key, int def) { return ReadIniInt("Environ", key, def); }
bool WriteEnvironInt(const std::string& key, int value) { return WriteIniInt("Environ", key, value); }
int ReadWindowsInt(const std::string& key, int def) { return ReadIniInt("Windows", key, def); }
bool WriteWindowsInt(const std::string& key, int value) { return WriteIniInt("Windows", key, value); }

}  // namespace dz
