// Time sources: the 32-bit millisecond tick (wraps after about 49.7 days),
// the high-resolution performance counter and sleeping. Game code reads
// time only through CurrentClock(), so a test can install a VirtualClock and
// step time by hand.
#pragma once

#include <cstdint>

namespace dz {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start, modulo 2^32.
  virtual uint32_t TickCount() = 0;
  // A monotonic counter and its rate in counts per second.
  virtual int64_t PerfCounter() = 0;
  virtual int64_t PerfFrequency() = 0;
  virtual void SleepMs(int ms) = 0;
};

// The operating system's monotonic clock; frequency 1e9 (nanoseconds).
class RealClock final : public Clock {
 public:
  uint32_t TickCount() override;
  int64_t PerfCounter() override;
  int64_t PerfFrequency() override { return 1000000000; }
  void SleepMs(int ms) override;
};

// Time that moves only when told to. The performance counter counts
// microseconds (frequency 1e6); the tick is the counter in milliseconds
// plus tickBase, so a test can put the tick close to its wrap.
class VirtualClock final : public Clock {
 public:
  uint32_t TickCount() override {
    return static_cast<uint32_t>(tickBase + static_cast<uint64_t>(micros / 1000));
  }
  int64_t PerfCounter() override { return micros; }
  int64_t PerfFrequency() override { return 1000000; }
  // Sleeping advances virtual time by the amount slept.
  void SleepMs(int ms) override {
    if (ms > 0) micros += int64_t{ms} * 1000;
    ++sleeps;
  }

  void AdvanceMs(int64_t ms) { micros += ms * 1000; }
  void AdvanceMicros(int64_t us) { micros += us; }
  // Sets the counter directly (may move it backwards, like a counter jump).
  void SetMicros(int64_t us) { micros = us; }

  int64_t micros = 0;
  uint32_t tickBase = 0;
  int sleeps = 0;
};

// The clock of this process: a RealClock unless a test installed another.
Clock& CurrentClock();
// Installs a clock (nullptr restores the real one). Not owned.
void SetCurrentClock(Clock* clock);

// Milliseconds of the performance counter (rounded toward zero).
inline int64_t PerfToMs(int64_t counts, int64_t frequency) {
  return frequency > 0 ? counts * 1000 / frequency : 0;
}

}  // namespace dz
