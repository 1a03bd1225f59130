#include "platform/wake.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace dz {

namespace {
// A signal handler can reach nothing but a lock-free global.
std::atomic<int> g_wakeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free descriptor");
}  // namespace

void SetMainLoopWakeFd(int fd) { g_wakeFd.store(fd, std::memory_order_release); }

void WakeMainLoop() {
  const int fd = g_wakeFd.load(std::memory_order_acquire);
  if (fd < 0) return;
  const uint64_t one = 1;
  ssize_t n = write(fd, &one, sizeof one);
  (void)n;  // a full counter already wakes the loop
}

}  // namespace dz
