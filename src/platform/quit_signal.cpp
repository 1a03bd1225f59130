#include "platform/quit_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#include "platform/wake.h"

namespace dz {

namespace {

// What the handler may touch: lock-free atomics only. The pipe is made once
// per process and never closed, so the handler never sees a stale end.
struct QuitSignalState {
  std::atomic<bool> raised{false};
  std::atomic<int> readFd{-1};
  std::atomic<int> writeFd{-1};
};
QuitSignalState g_signals;
// Callers on several threads make one pipe between them.
std::mutex g_pipeMaking;
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free descriptor");

// Async-signal-safe: atomic stores and one write(2); errno is kept.
extern "C" void OnQuitSignal(int) {
  g_signals.raised.store(true, std::memory_order_relaxed);
  const int saved = errno;
  const int fd = g_signals.writeFd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);  // a full pipe is awake already
  }
  WakeMainLoop();
  errno = saved;
}

}  // namespace

int QuitSignalWakeFd() {
  int fd = g_signals.readFd.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  std::lock_guard<std::mutex> lock(g_pipeMaking);
  fd = g_signals.readFd.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
  g_signals.writeFd.store(ends[1], std::memory_order_release);
  g_signals.readFd.store(ends[0], std::memory_order_release);
  return ends[0];
}

void DrainQuitSignalWake() {
  const int fd = g_signals.readFd.load(std::memory_order_acquire);
  if (fd < 0) return;
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

bool InstallQuitSignalHandlers() {
  QuitSignalWakeFd();
  struct sigaction sa {};
  sa.sa_handler = &OnQuitSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  bool ok = true;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ok = sigaction(sig, &sa, nullptr) == 0 && ok;
  return ok;
}

bool TakeQuitSignal() { return g_signals.raised.exchange(false, std::memory_order_relaxed); }

bool QuitSignalPending() { return g_signals.raised.load(std::memory_order_relaxed); }

void RaiseQuitSignalFlag() { OnQuitSignal(0); }

}  // namespace dz
