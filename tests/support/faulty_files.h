// A file layer that fails the way a real folder does: the disk fills while
// a file is written, the folder is write-protected, or the folder is gone.
// Installed as the game's file layer for its lifetime, so every writer of
// the game meets the fault. And a plain layer whose disk fills after a
// number of writes.
#pragma once

#include <cerrno>
#include <string>

#include "corps/gamefile_io.h"
#include "platform/files.h"

namespace dz::test {

enum class FileFault { kNone, kDiskFull, kReadOnly, kFolderGone, kIoError };

class FaultyFiles : public GameFileSystem {
 public:
  explicit FaultyFiles(FileFault f = FileFault::kNone) : fault(f) { SetCurrentFileSystem(this); }
  ~FaultyFiles() override { SetCurrentFileSystem(nullptr); }
  FaultyFiles(const FaultyFiles&) = delete;
  FaultyFiles& operator=(const FaultyFiles&) = delete;
  FileFault fault;

 protected:
  int CreateTemp(const std::string& dir, std::string& temp) override {
    if (fault == FileFault::kReadOnly || fault == FileFault::kFolderGone) {
      errno = fault == FileFault::kReadOnly ? EACCES : ENOENT;
      return -1;
    }
    return GameFileSystem::CreateTemp(dir, temp);
  }
  bool WriteAll(int fd, const uint8_t* data, size_t size) override {
    if (fault == FileFault::kDiskFull || fault == FileFault::kIoError) {
      GameFileSystem::WriteAll(fd, data, size / 3);
      errno = fault == FileFault::kDiskFull ? ENOSPC : EIO;
      return false;
    }
    return GameFileSystem::WriteAll(fd, data, size);
  }
};

// A file layer that is not installed: it fails every write of file data
// from the (okWrites + 1)th on as a full disk does.
class DiskFullAfter : public FileSystem {
 public:
  explicit DiskFullAfter(int okWrites) : ok_(okWrites) {}
  bool WriteAll(int fd, const uint8_t* data, size_t size) override {
    if (ok_-- <= 0) {
      errno = ENOSPC;
      return false;
    }
    return FileSystem::WriteAll(fd, data, size);
  }

 private:
  int ok_;
};

// The text each fault is reported with (the writer's own text otherwise).
inline int FaultText(FileFault f, int other) {
  switch (f) {
    case FileFault::kDiskFull: return 2582;     // the disk is full
    case FileFault::kReadOnly: return 11032;    // write-protected
    case FileFault::kFolderGone: return 2612;   // the folder is gone
    default: return other;
  }
}

}  // namespace dz::test
