#include "corps/gamefile_io.h"

#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dz {

namespace {

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

std::string GameFileSystem::Resolve(const std::string& dir, const std::string& name) {
  return FindFileNoCase(dir + name);
}

bool GameFileSystem::ReadAll(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes) {
  out.clear();
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return false;
  uint8_t buf[16384];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > maxBytes) return false;
    out.insert(out.end(), buf, buf + n);
  }
  return true;
}

bool GameFileSystem::ReadPrefix(const std::string& path, size_t n, std::vector<uint8_t>& out) {
  out.assign(n, 0);
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) {
    out.clear();
    return false;
  }
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(f.fd, out.data() + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return false;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return true;
}

int64_t GameFileSystem::FreeBytes(const std::string& dir) { return dz::FreeBytes(dir.empty() ? "." : dir); }

int GameFileSystem::CreateTemp(const std::string& dir, std::string& tempPath) {
  std::string tmpl = (dir.empty() ? std::string("./") : dir) + ".dzsave-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd >= 0) tempPath = buf.data();
  return fd;
}

bool GameFileSystem::WriteAll(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool GameFileSystem::SyncFile(int fd) { return ::fsync(fd) == 0; }
bool GameFileSystem::CloseFile(int fd) { return ::close(fd) == 0; }
bool GameFileSystem::RenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}
void GameFileSystem::RemoveFile(const std::string& path) { ::unlink(path.c_str()); }
void GameFileSystem::SyncDir(const std::string& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

int GameFileSystem::ReplaceFile(const std::string& path, const uint8_t* data, size_t size) {
  const std::string dir = DirectoryOf(path);
  std::string temp;
  const int fd = CreateTemp(dir, temp);
  if (fd < 0) return -1;
  bool ok = WriteAll(fd, data, size);
  ok = ok && SyncFile(fd);
  const bool closed = CloseFile(fd);
  ok = ok && closed;
  if (ok) {
    // Keep the permissions an ordinary file of the folder would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temp.c_str(), 0666 & ~mask);
    ok = RenameFile(temp, path);
  }
  if (!ok) {
    RemoveFile(temp);
    return -2;
  }
  SyncDir(dir);
  return 0;
}

GameFileSystem& DefaultGameFileSystem() {
  static GameFileSystem fs;
  return fs;
}

}  // namespace dz
