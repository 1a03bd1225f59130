// File-system helpers: case-insensitive name lookup, whole-file reads,
// atomic replacement, free space and the program's own folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dz {

// path when it exists as written; else the same folder with the first entry
// whose name matches the last component without regard to ASCII case; else
// path unchanged.
std::string FindFileNoCase(const std::string& path);

bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);

// The whole file (looked up without regard to case); false when it cannot
// be opened or read completely.
bool ReadWholeFile(const std::string& path, std::string& out);

// Writes a temporary file in the same folder, flushes it to the disk and
// renames it over path (an existing file of that name in another case is
// replaced). On failure the old file is unchanged and no temporary stays.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);

// Free bytes for an unprivileged user on the file system holding path;
// -1 when it cannot be queried.
int64_t FreeBytes(const std::string& path);

// The folder of the running program file, ending with '/'.
std::string ExecutableDirectory();

// dir with a trailing '/' added when missing (empty stays empty).
std::string WithTrailingSlash(const std::string& dir);

}  // namespace dz
