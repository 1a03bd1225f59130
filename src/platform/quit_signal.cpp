#include "platform/quit_signal.h"

#include <atomic>
#include <csignal>

#include "platform/wake.h"

namespace dz {

namespace {

std::atomic<bool> g_quitSignal{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// Async-signal-safe: a lock-free atomic store and a write to the wake
// descriptor.
extern "C" void OnQuitSignal(int) {
  g_quitSignal.store(true, std::memory_order_relaxed);
  WakeMainLoop();
}

}  // namespace

bool InstallQuitSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = &OnQuitSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  bool ok = sigaction(SIGTERM, &sa, nullptr) == 0;
  ok = sigaction(SIGINT, &sa, nullptr) == 0 && ok;
  ok = sigaction(SIGHUP, &sa, nullptr) == 0 && ok;
  return ok;
}

bool TakeQuitSignal() { return g_quitSignal.exchange(false, std::memory_order_relaxed); }

void RaiseQuitSignalFlag() {
  g_quitSignal.store(true, std::memory_order_relaxed);
  WakeMainLoop();
}

}  // namespace dz
