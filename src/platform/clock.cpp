#include "platform/clock.h"

#include <time.h>

#include <cerrno>

namespace dz {

namespace {
int64_t MonotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

RealClock& TheRealClock() {
  static RealClock clock;
  return clock;
}

Clock* g_clock = nullptr;
}  // namespace

uint32_t RealClock::TickCount() { return static_cast<uint32_t>(static_cast<uint64_t>(MonotonicNanos() / 1000000)); }

int64_t RealClock::PerfCounter() { return MonotonicNanos(); }

void RealClock::SleepMs(int ms) {
  if (ms <= 0) return;
  timespec req{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

Clock& CurrentClock() { return g_clock ? *g_clock : TheRealClock(); }

void SetCurrentClock(Clock* clock) { g_clock = clock; }

}  // namespace dz
