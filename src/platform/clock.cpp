/*
 * Reads and sleeps on the system's monotonic clock, with tick and counter both derived from one
 * nanosecond reading. CurrentClock chooses between the installed clock and the real one at each
 * call.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>

#include "platform/platform_parts.h"

namespace dz {

namespace {
int64_t MonotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}
}  // namespace

uint32_t RealClock::TickCount() { return static_cast<uint32_t>(static_cast<uint64_t>(MonotonicNanos() / 1000000)); }

int64_t RealClock::PerfCounter() { return MonotonicNanos(); }

void RealClock::SleepMs(int ms) {
  if (ms <= 0) return;
  timespec req{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // A signal ends nanosleep early; continuing with the remainder keeps the full duration.
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

Clock& CurrentClock() {
  PlatformParts& p = PlatformPart();
  return p.clock ? *p.clock : p.realClock;
}

void SetCurrentClock(Clock* clock) { PlatformPart().clock = clock; }

}  // namespace dz
