// File access for game files: whole-file reads, free space, and replacement
// of a file only once its new contents are complete (temporary file in the
// same folder, flush, fsync, rename). Names are looked up without regard to
// case. The low-level steps are virtual so that tests can make any of them
// fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dz {

class GameFileSystem {
 public:
  virtual ~GameFileSystem() = default;

  // dir + name, with name matched against the folder without regard to
  // case; the plain concatenation when nothing matches.
  virtual std::string Resolve(const std::string& dir, const std::string& name);
  // The whole file, or false when it does not open or a read fails.
  virtual bool ReadAll(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes = 1u << 20);
  // Up to n bytes from the start; false when the file does not open.
  virtual bool ReadPrefix(const std::string& path, size_t n, std::vector<uint8_t>& out);
  // Free bytes for an unprivileged writer in the folder, or -1.
  virtual int64_t FreeBytes(const std::string& dir);

  // Replaces path with data: writes a temporary file next to it, flushes
  // and syncs it, then renames it over the old file. On any failure the
  // temporary file is removed and the old file is untouched. 0 on success,
  // -1 when the temporary file cannot be created, -2 when writing, syncing
  // or renaming fails.
  int ReplaceFile(const std::string& path, const uint8_t* data, size_t size);

 protected:
  // Steps of ReplaceFile. Handles are file descriptors (-1 invalid).
  virtual int CreateTemp(const std::string& dir, std::string& tempPath);
  virtual bool WriteAll(int fd, const uint8_t* data, size_t size);
  virtual bool SyncFile(int fd);
  virtual bool CloseFile(int fd);
  virtual bool RenameFile(const std::string& from, const std::string& to);
  virtual void RemoveFile(const std::string& path);
  virtual void SyncDir(const std::string& dir);
};

// The process-wide default (POSIX files).
GameFileSystem& DefaultGameFileSystem();

// Folder part of a path, with its trailing '/', or "./".
std::string DirectoryOf(const std::string& path);

}  // namespace dz
