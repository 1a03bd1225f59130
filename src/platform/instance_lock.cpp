#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace dz {

std::string InstanceLock::DefaultPath() {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (run && *run) return std::string(run) + "/dodizo.lock";
  std::string dir = "/tmp/dodizo-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);
  return dir + "/dodizo.lock";
}

std::string InstanceLock::OtherCopyText() const {
  return "dodizo: another copy of the game is running (lock " + path_ +
         "); to run two, give each its own lock folder (XDG_RUNTIME_DIR) and game folder (DODIZO_GAME_DIR), "
         "or set Double=1 under [Windows] in DODIZO.INI";
}

InstanceLock::InstanceLock(std::string path) : path_(path.empty() ? DefaultPath() : std::move(path)) {}

InstanceLock::~InstanceLock() { Release(); }

void InstanceLock::Release() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  fd_ = -1;
  held_ = false;
}

bool InstanceLock::OtherInstanceRunning(bool allowDouble) {
  if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return false;
  if (!allowDouble) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  }
  // Hold (or turn the exclusive lock into) the shared lock. Another copy
  // holds an exclusive lock only for a moment while it checks, so retry.
  for (int i = 0; i < 200; ++i) {
    if (::flock(fd_, LOCK_SH | LOCK_NB) == 0) {
      held_ = true;
      return false;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    ::usleep(5000);
  }
  return false;
}

}  // namespace dz
