// The per-user lock that tells whether another copy of the game runs.
// Every running copy holds a shared lock on one file; a copy that does not
// allow a second instance first tries an exclusive lock, which fails while
// any other copy runs.
#pragma once

#include <string>

namespace dz {

class InstanceLock {
 public:
  // path: the lock file; empty: DefaultPath().
  explicit InstanceLock(std::string path = {});
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when another copy holds the lock and allowDouble is false; else
  // this copy now holds its shared lock and the result is false. A lock
  // file that cannot be opened counts as no other copy.
  bool OtherInstanceRunning(bool allowDouble);
  void Release();
  bool held() const { return held_; }
  const std::string& path() const { return path_; }

  // $XDG_RUNTIME_DIR/dodizo.lock, else /tmp/dodizo-<uid>/dodizo.lock.
  static std::string DefaultPath();

  // The one line for the standard error when another copy holds the lock:
  // what stopped this start and the two ways to run two copies.
  std::string OtherCopyText() const;

 private:
  std::string path_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace dz
