/*
 * Wraps POSIX file descriptors in the game's own file calls and adds folder checks and a data-file
 * open that report trouble in message boxes. FileOpen turns the flag bits into an open mode; the
 * block routines then work on the descriptor it returns and share its file position, so each
 * transfer starts where the last call left off. The folder checks try a real file creation,
 * through the game's FileSystem when game state exists and through a temporary one otherwise.
 */
#include "shell/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "platform/game_state.h"
#include "shell/host.h"
#include "shell/res_strings.h"
#include "shell/shell_state.h"
#include "shell/upcalls.h"

namespace dz {

namespace {

// The game's boxes get the message first; the host's box takes over when they answer false. With
// no host either, nothing is shown.
void ShowFileMessage(int id, bool mapSide) {
  if (ShellUp().ShowFileMessage(id, mapSide)) return;
  if (Host* h = CurrentHost()) h->MessageBox(LoadResStringUtf8(id), "", MessageIcon::Warning, false);
}

// got lets the caller tell a short read from a full one; only a failed read gives -1.
int ReadAll(FileHandle h, void* buffer, size_t count, size_t& got) {
  return ReadFromFd(h, buffer, count, got) ? 0 : -1;
}

}  // namespace

FileHandle FileOpen(const std::string& name, int flags) {
  int access;
  bool canWrite;
  if (flags & kFileReadWrite) {
    access = O_RDWR;
    canWrite = true;
  } else {
    // The data-file modes show the mapping: 0x22 opens read-only, 0x30 for reading and writing
    // (through the test above), 0x29 write-only with O_TRUNC, and 0x2D write-only with O_CREAT and
    // O_TRUNC.
    switch (flags & 3) {
      case 1: access = O_WRONLY; canWrite = true; break;
      case 3: access = O_RDWR; canWrite = true; break;
      default: access = O_RDONLY; canWrite = false; break;
    }
  }
  int create = 0;
  switch (flags & 0x0C) {
    case 0x0C: create = O_CREAT | O_TRUNC; break;
    case 0x08: create = O_TRUNC; break;
    case 0x04: create = O_CREAT | O_EXCL; break;
    default: break;
  }
  // Cutting a file needs write access.
  if ((create & O_TRUNC) && !canWrite) return kInvalidFileHandle;
  std::string path = FindFileNoCase(name);
  // open() accepts a directory when it is asked for reading only, so directories are turned away
  // here.
  if (IsDirectory(path)) return kInvalidFileHandle;
  int fd = ::open(path.c_str(), access | create | O_CLOEXEC, 0644);
  return fd < 0 ? kInvalidFileHandle : fd;
}

int FileClose(FileHandle h) {
  if (h < 0) return -1;
  return ::close(h) == 0 ? 0 : -1;
}

int ReadFileBlock(FileHandle h, void* buffer, uint32_t count) {
  if (h < 0) return -1;
  size_t got = 0;
  // Only the low 16 bits of count are used: 70000 reads 4464 bytes and 65536 reads none. got is
  // dropped, so the caller does not learn of a short read.
  return ReadAll(h, buffer, count & 0xFFFF, got);
}

int FileRead(FileHandle h, void* buffer, uint32_t count) { return ReadFileBlock(h, buffer, count); }

int ReadFileExact(FileHandle h, void* buffer, uint32_t count) {
  if (h < 0) return -1;
  size_t got = 0;
  if (ReadAll(h, buffer, count, got) != 0) return -1;
  return got == count ? 0 : -1;
}

int WriteFileBlock(FileHandle h, const void* buffer, uint32_t count) {
  if (h < 0) return -1;
  size_t n = count & 0xFFFF;
  auto* p = static_cast<const char*>(buffer);
  size_t done = 0;
  // write() may take fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // from done. A result of 0 ends it with -1, since repeating it might never finish.
  while (done < n) {
    ssize_t w = ::write(h, p + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    done += static_cast<size_t>(w);
  }
  return 0;
}

int FileWrite(FileHandle h, const void* buffer, uint32_t count) { return WriteFileBlock(h, buffer, count); }

uint32_t FileSize(FileHandle h) {
  struct stat st {};
  if (h < 0 || ::fstat(h, &st) != 0) return 0;
  // A file of 5 GiB reports 1 GiB here. An empty file and a failed query both give 0.
  return static_cast<uint32_t>(static_cast<uint64_t>(st.st_size));
}

uint32_t FileSeek(FileHandle h, int32_t distance, int how) {
  // Bit 0 is tested first, so how = 3 moves from the current position.
  int whence = (how & 1) ? SEEK_CUR : ((how & 2) ? SEEK_END : SEEK_SET);
  off_t pos = ::lseek(h, static_cast<off_t>(distance), whence);
  if (pos < 0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(static_cast<uint64_t>(pos));
}

int IsFileAtEnd(FileHandle h) {
  struct stat st {};
  if (h < 0 || ::fstat(h, &st) != 0) return 0;
  off_t pos = ::lseek(h, 0, SEEK_CUR);
  // Compares for equality, so a position beyond the end gives 0, as does a handle that cannot
  // seek.
  return pos >= 0 && pos == st.st_size ? 1 : 0;
}

int TruncateFileAt(FileHandle h, uint32_t position) {
  if (h < 0) return -1;
  // ftruncate() leaves the file position alone, so the seek is what puts the next write at the
  // cut. A position past the end lengthens the file with zero bytes.
  if (::lseek(h, static_cast<off_t>(position), SEEK_SET) < 0) return -1;
  return ::ftruncate(h, static_cast<off_t>(position)) == 0 ? 0 : -1;
}

int32_t DiskFreeBytes(const std::string& path) {
  std::string p = path;
  // The file system of the path's folder (the file itself may not exist).
  if (!p.empty() && !PathExists(p)) {
    size_t slash = p.rfind('/');
    p = slash == std::string::npos ? "." : p.substr(0, slash + 1);
  }
  int64_t n = FreeBytes(p);
  if (n < 0) return 0;
  return n > 2147483647 ? 2147483647 : static_cast<int32_t>(n);
}

int TestDirectoryWritable(const std::string& directory) {
  if (GameStateExists()) return TestDirectoryWritable(directory, CurrentFileSystem());
  FileSystem fs;
  return TestDirectoryWritable(directory, fs);
}

int TestDirectoryWritable(const std::string& directory, FileSystem& fs) {
  std::string dir = directory.empty() ? std::string("./") : WithTrailingSlash(directory);
  // Only search permission is asked for here; whether files can be created is left to the attempt
  // below, which has its own result.
  if (!IsDirectory(dir) || ::access(dir.c_str(), X_OK) != 0) return 1;
  std::string name;
  // name receives the path actually created, which the removal needs.
  int fd = fs.CreateUniqueFile(dir + "rusXXXXXX", name);
  if (fd < 0) return 2;
  fs.CloseFile(fd);
  fs.RemoveFile(name);
  return 0;
}

int WriteFaultText(int otherText) { return WriteFaultText(LastWriteFault(), otherText); }

int WriteFaultText(WriteFault fault, int otherText) {
  switch (fault) {
    case WriteFault::kDiskFull: return 2582;
    case WriteFault::kNotWritable: return 11032;
    case WriteFault::kFolderGone: return 2612;
    default: return otherText;
  }
}

int CheckDiskReady(const std::string& directory, int checkWrite) {
  if (GameStateExists()) return CheckDiskReady(directory, checkWrite, CurrentFileSystem());
  FileSystem fs;
  return CheckDiskReady(directory, checkWrite, fs);
}

int CheckDiskReady(const std::string& directory, int checkWrite, FileSystem& fs) {
  int r = TestDirectoryWritable(directory, fs);
  if (r == 1) {
    ShowFileMessage(11031, false);
    return -1;
  }
  // With checkWrite 0 a folder that takes no new files still passes, without a message.
  if (r == 2 && checkWrite) {
    ShowFileMessage(11032, false);
    return -1;
  }
  return 0;
}

// The first argument has no effect, and the result is 1 whatever the directory string holds.
int GetDataDirectory(int, std::string& out) {
  out = Shell().dataDirectory;
  return 1;
}

int GetDataDirectoryAlt(int ignored, std::string& out) { return GetDataDirectory(ignored, out); }

FileHandle OpenDataFile(const std::string& directory, const std::string& name, int mode) {
  if (mode < 0 || mode > 3) return kInvalidFileHandle;
  // No slash is added, so directory must already end in one unless it is empty.
  std::string path = directory + name;
  // The message follows every failure, the seventh included. The loop has no delay of its own: the
  // next attempt starts as soon as ShowFileMessage returns.
  for (int failures = 0; failures < 7;) {
    FileHandle h = FileOpen(path, kDataFileModeFlags[mode]);
    if (h != kInvalidFileHandle) return h;
    ShowFileMessage(mode == 0 ? 10009 : 10010, true);
    ++failures;
  }
  return kInvalidFileHandle;
}

int DataFileExists(const std::string& directory, const std::string& name) {
  FileHandle h = FileOpen(directory + name, kDataFileModeFlags[0]);
  if (h == kInvalidFileHandle) return -1;
  FileClose(h);
  return 0;
}

}  // namespace dz
