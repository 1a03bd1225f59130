// File access for game files: whole-file reads, free space, and replacement
// of a file only once its new contents are complete (the file layer's
// FileSystem::ReplaceFile). Names are looked up without regard to case. The
// steps are virtual so that tests can make any of them fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace dz {

class GameFileSystem : public FileSystem {
 public:
  // dir + name, with name matched against the folder without regard to
  // case; the plain concatenation when nothing matches.
  virtual std::string Resolve(const std::string& dir, const std::string& name);
  // The whole file, or false when it does not open, a read fails or it
  // holds more than maxBytes.
  virtual bool ReadAll(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes = 1u << 20);
  // Up to n bytes from the start; false when the file does not open.
  virtual bool ReadPrefix(const std::string& path, size_t n, std::vector<uint8_t>& out);
  // Free bytes for an unprivileged writer in the folder, or -1.
  int64_t FreeBytes(const std::string& dir) override;
};

// The process-wide default (POSIX files).
GameFileSystem& DefaultGameFileSystem();

}  // namespace dz
