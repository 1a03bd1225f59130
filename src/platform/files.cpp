/*
 * Finds, reads and replaces files through POSIX calls. Reads resolve the name without regard to
 * case and then share one loop that enforces a byte limit. Writes go through ReplaceFile, which
 * runs the overridable FileSystem steps in a fixed order and renames a finished temporary file
 * over the target. The first error of a failed replacement is classified and, when a game state
 * exists, kept there for LastWriteFault. RemoveStaleTempFiles relies on the same name prefix that
 * CreateTemp uses, so the two must change together.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "platform/game_state.h"
#include "platform/platform_parts.h"

namespace dz {

namespace {

// The name of the entry of dir matching name without regard to case, or
// empty. An exact name that exists wins over other spellings.
std::string MatchInFolder(const std::string& dir, const std::string& name) {
  struct stat st {};
  const std::string direct = dir.empty() ? name : WithTrailingSlash(dir) + name;
  if (name.empty()) return {};
  // The exact spelling is tried first, which also finds a file in a folder that can be searched
  // but not listed.
  if (::stat(direct.c_str(), &st) == 0) return name;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// Owns a descriptor and closes it on every return path. Copying is disabled because two owners
// would close the same number twice; a negative value is accepted, so the result of open can be
// wrapped before it is checked.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Reads from fd into out until the end, at most limit bytes; -1 on a read
// failure, 1 when the file holds more than limit bytes, else 0.
template <typename Buffer>
int ReadUntilEnd(int fd, Buffer& out, size_t limit) {
  char buf[65536];
  for (;;) {
    // With limit 10, the first pass asks for 11 bytes. A 10-byte file gives 10, then 0 on the next
    // pass, and the result is 0; an 11-byte file gives 11, of which 10 are kept, and the result is
    // 1. out must not hold more than limit on entry, or the subtraction wraps.
    const size_t room = limit - out.size();
    // One byte beyond the limit tells a file that is too long.
    const size_t want = room < sizeof buf ? room + 1 : sizeof buf;
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 0;
    const size_t keep = static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
    out.insert(out.end(), buf, buf + keep);
    if (static_cast<size_t>(n) > room) return 1;
  }
}

template <typename Buffer>
bool ReadWhole(const std::string& path, Buffer& out, size_t maxBytes, bool* tooLarge) {
  out.clear();
  if (tooLarge) *tooLarge = false;
  Fd f(::open(FindFileNoCase(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return false;
  struct stat st {};
  // The size allows an early refusal and a single allocation, but it is only a first check: a file
  // can grow after fstat, and a pipe or device has no usable size, so the loop below applies the
  // limit again.
  if (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
      if (tooLarge) *tooLarge = true;
      return false;
    }
    out.reserve(static_cast<size_t>(st.st_size));
  }
  const int r = ReadUntilEnd(f.fd, out, maxBytes);
  if (r == 1 && tooLarge) *tooLarge = true;
  if (r != 0) {
    // The loop may already have appended data, and a failed read must not leave part of a file
    // with the caller.
    out.clear();
    return false;
  }
  return true;
}

}  // namespace

std::string FindFileNoCase(const std::string& path) {
  if (path.empty()) return path;
  const size_t slash = path.rfind('/');
  // A slash at index 0 needs its own case: the substring before it is empty, which MatchInFolder
  // takes as the current folder instead of the root.
  const std::string dir = slash == std::string::npos ? "" : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string found = MatchInFolder(dir, name);
  if (found.empty() || found == name) return path;
  // Only the last component is corrected: "data/SAVE.DAT" becomes "data/save.dat" if that entry
  // exists, while "data" must already be spelled right.
  return slash == std::string::npos ? found : path.substr(0, slash + 1) + found;
}

std::string FindFileNoCase(const std::string& directory, const std::string& name) {
  const std::string found = MatchInFolder(directory, name);
  if (found.empty()) return {};
  return directory.empty() ? found : WithTrailingSlash(directory) + found;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(FindFileNoCase(path).c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  // Takes the path as written, unlike PathExists, which ignores the case of the last component.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes, bool* tooLarge) {
  return ReadWhole(path, out, maxBytes, tooLarge);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes, bool* tooLarge) {
  return ReadWhole(path, out, maxBytes, tooLarge);
}

bool ReadFilePrefix(const std::string& path, size_t n, std::vector<uint8_t>& out) {
  out.clear();
  Fd f(::open(FindFileNoCase(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return false;
  out.reserve(n);
  // A result of 1 only means that the file goes on past n bytes, which is success here; out then
  // holds exactly the first n.
  if (ReadUntilEnd(f.fd, out, n) < 0) {
    out.clear();
    return false;
  }
  return true;
}

bool ReadFromFd(int fd, void* buffer, size_t count, size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(buffer);
  while (got < count) {
    const ssize_t n = ::read(fd, p + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // The end of the file is not a failure, so a caller that needs all count bytes must compare
    // got with count.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Replacement

int FileSystem::CreateUniqueFile(const std::string& pattern, std::string& path) {
  // mkostemp overwrites the X characters in place, so it needs a writable, terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd >= 0) path = buf.data();
  return fd;
}

namespace {
constexpr char kTempPrefix[] = ".dztmp-";
constexpr size_t kTempPrefixLength = sizeof kTempPrefix - 1;

bool IsTempFileName(const char* name) {
  if (std::strncmp(name, kTempPrefix, kTempPrefixLength) != 0) return false;
  const char* tail = name + kTempPrefixLength;
  if (std::strlen(tail) != 6) return false;
  for (const char* c = tail; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
  return true;
}
}  // namespace

int FileSystem::CreateTemp(const std::string& dir, std::string& tempPath) {
  return CreateUniqueFile((dir.empty() ? std::string("./") : dir) + kTempPrefix + "XXXXXX", tempPath);
}

int RemoveStaleTempFiles(const std::string& dir, int minAgeSeconds) {
  const std::string folder = dir.empty() ? std::string("./") : WithTrailingSlash(dir);
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  const time_t now = ::time(nullptr);
  int removed = 0;
  while (dirent* e = ::readdir(d)) {
    if (!IsTempFileName(e->d_name)) continue;
    const std::string path = folder + e->d_name;
    struct stat st {};
    // lstat examines the entry itself, so a symbolic link with a matching name is skipped, not
    // judged by its target.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // With the default of 60, a file changed 50 seconds ago stays. One dated in the future gives a
    // negative age and stays too.
    if (now - st.st_mtime < minAgeSeconds) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

bool FileSystem::WriteAll(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part of the data, and the loop goes on from there; a return of 0
    // counts as failure, since retrying could loop forever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool FileSystem::SetMode(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)) == 0; }
bool FileSystem::SyncFile(int fd) { return ::fsync(fd) == 0; }
bool FileSystem::CloseFile(int fd) { return ::close(fd) == 0; }
bool FileSystem::RenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}
void FileSystem::RemoveFile(const std::string& path) { ::unlink(path.c_str()); }
void FileSystem::SyncDir(const std::string& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

int FileSystem::ReplaceFile(const std::string& path, const void* data, size_t size) {
  const std::string target = FindFileNoCase(path);
  // The temporary file goes into the target's own folder because rename cannot cross file systems.
  const std::string dir = DirectoryOf(target);
  // The old file's permissions, else those an ordinary new file gets.
  struct stat st {};
  mode_t mode;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // umask can only be read by setting it, so the old value is put back at once. A mask of 022
    // gives a new file mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // The error of the first step that failed names the cause.
  int err = 0;
  // errno is cleared first so that an old value is not blamed; a step that fails without setting
  // it counts as EIO. Later failures, such as a close after a full disk, do not replace the first
  // error.
  auto step = [&err](auto&& run) {
    errno = 0;
    const bool ok = run();
    if (!ok && err == 0) err = errno != 0 ? errno : EIO;
    return ok;
  };
  auto fail = [&](int code) {
    NoteWriteFault(WriteFaultOf(err));
    // Set last because RemoveFile and other calls in between may have changed errno.
    errno = err;
    return code;
  };
  std::string temp;
  int fd = -1;
  if (!step([&] { return (fd = CreateTemp(dir, temp)) >= 0; })) return fail(-1);
  bool ok = step([&] { return WriteAll(fd, static_cast<const uint8_t*>(data), size); });
  // Mode and contents are settled before the rename, so the target name never shows a half-written
  // file or the private mode mkostemp gives.
  ok = ok && step([&] { return SetMode(fd, mode); });
  ok = ok && step([&] { return SyncFile(fd); });
  // Runs even after a failed step, or the descriptor would leak; a close error also prevents the
  // rename.
  const bool closed = step([&] { return CloseFile(fd); });
  ok = ok && closed && step([&] { return RenameFile(temp, target); });
  if (!ok) {
    RemoveFile(temp);
    return fail(-2);
  }
  // The rename itself is stored in the folder, hence this sync. The new file is already in place,
  // so the outcome is not reported.
  SyncDir(dir);
  NoteWriteFault(WriteFault::kNone);
  return 0;
}

// The dz:: prefix selects the free function; without it the member would be found.
int64_t FileSystem::FreeBytes(const std::string& dir) { return dz::FreeBytes(dir.empty() ? "." : dir); }

void FileSystem::NoteWriteFault(WriteFault f) {
  if (GameStateExists()) PlatformPart().lastWriteFault = f;
}

WriteFault WriteFaultOf(int err) {
  switch (err) {
    case 0: return WriteFault::kNone;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return WriteFault::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return WriteFault::kNotWritable;
    case ENOENT:
    case ENOTDIR: return WriteFault::kFolderGone;
    default: return WriteFault::kOther;
  }
}

FileSystem& CurrentFileSystem() {
  PlatformParts& p = PlatformPart();
  return p.files ? *p.files : p.realFiles;
}

void SetCurrentFileSystem(FileSystem* fs) { PlatformPart().files = fs; }

WriteFault LastWriteFault() { return GameStateExists() ? PlatformPart().lastWriteFault : WriteFault::kOther; }

bool WriteFileAtomically(const std::string& path, const void* data, size_t size) {
  if (GameStateExists()) return CurrentFileSystem().ReplaceFile(path, data, size) == 0;
  // Without a game state there is nowhere to look up an installed layer, so a local one does the
  // work and the fault is not recorded.
  FileSystem fs;
  return fs.ReplaceFile(path, data, size) == 0;
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, FileSystem& fs) {
  return fs.ReplaceFile(path, data, size) == 0;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  // The slash is kept: "saves/a.dat" gives "saves/" and "/a.dat" gives "/", so a name can be
  // appended directly.
  return path.substr(0, slash + 1);
}

int64_t FreeBytes(const std::string& path) {
  struct statvfs s {};
  if (::statvfs(path.empty() ? "." : path.c_str(), &s) != 0) return -1;
  return static_cast<int64_t>(s.f_bavail) * static_cast<int64_t>(s.f_frsize);
}

std::string ExecutableDirectory() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  // readlink does not terminate its result, so the length must come from n.
  std::string p(buf, static_cast<size_t>(n));
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "./" : p.substr(0, slash + 1);
}

std::string WithTrailingSlash(const std::string& dir) {
  // Adding a slash to an empty string would turn the current folder into the root.
  if (dir.empty() || dir.back() == '/') return dir;
  return dir + "/";
}

}  // namespace dz
