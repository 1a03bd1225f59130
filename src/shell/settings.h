// DODIZO.INI in the program directory: integer keys of the sections
// "Environ" and "Windows". Reads give the default when the key is missing;
// writes store "%d" and replace the file atomically (false on failure).
#pragma once

#include <string>

namespace dz {

// The settings file's full path (an existing file of that name in another
// case is used).
std::string GetIniPath();
int ReadIniInt(const std::string& section, const std::string& key, int def);
bool WriteIniInt(const std::string& section, const std::string& key, int value);
int ReadEnvironInt(const std::string& key, int def);
bool WriteEnvironInt(const std::string& key, int value);
int ReadWindowsInt(const std::string& key, int def);
bool WriteWindowsInt(const std::string& key, int value);

}  // namespace dz
