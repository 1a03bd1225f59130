// Several whole games in one process, as the two machines of a link: each
// machine runs a body (scene code that pumps and waits) on a thread of its
// own, with its own game object, scripted host and fake audio device, all
// current on that thread. Exactly one thread runs at a time; the hand-over
// (a baton under one mutex and condition variable) orders everything one
// machine did before everything the next one does, so the machines may
// share plain in-memory objects (a network) without locks of their own.
//
// A machine hands the baton back where its host would block or sleep: a
// ProcessEvents that waits, a sleep of its clock, a repaint that costs time.
// The scheduler then runs the services that are due (a play service's
// turns, a network's deliveries) and passes the baton on: first to a
// machine whose wait a WakeUp ended, then, round robin by index, to a
// machine whose wait has run out. When every machine waits, the one shared
// virtual time moves to the earliest deadline: a machine's wait, a
// service's next due time. So a run depends on nothing but its inputs.
//
// A machine whose body throws (a quit, an exception of the test) or returns
// with a fatal test failure stops the run: every other machine's next wait
// throws MachinesStopped, which its scene code passes through. A run also
// stops when the virtual time would pass the limit, or when every machine
// waits with nothing due.
//
//   dz::test::TwinMachines twins;
//   twins.AddMachine([&](dz::test::Machine& m) { ... RunGameSetupScene() ... });
//   twins.AddMachine([&](dz::test::Machine& m) { ... });
//   twins.Run();
//   EXPECT_EQ(twins.Error(0), "");
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_fake.h"
#include "platform/clock.h"
#include "support/scripted_host.h"

namespace dz::test {

class TwinMachines;

// What a machine's body gets; host, audio and the current game are this
// machine's.
struct Machine {
  int index = 0;
  ScriptedHost& host;
  FakeAudioDevice& audio;
  TwinMachines& twins;
};

// Thrown out of a machine's waits once the run has stopped.
struct MachinesStopped : std::exception {
  const char* what() const noexcept override { return "the machines were stopped"; }
};

class TwinMachines {
 public:
  TwinMachines();
  ~TwinMachines();  // after Run; a run never started starts no thread
  TwinMachines(const TwinMachines&) = delete;
  TwinMachines& operator=(const TwinMachines&) = delete;

  // A machine (index 0, 1, ...), run by Run.
  int AddMachine(std::function<void(Machine&)> body);

  // A service the scheduler runs itself between machines: nextDueUs(nowUs)
  // the virtual time of its next turn (a value at or below now: due now;
  // kNever: nothing due), run(nowUs) one turn. Callable before Run and by a
  // machine or a service during it; returns an id for RemoveService.
  static constexpr int64_t kNever = INT64_MAX;
  int AddService(std::function<int64_t(int64_t nowUs)> nextDueUs, std::function<void(int64_t nowUs)> run);
  // Stops a service's turns (a machine that stops serving its side).
  void RemoveService(int id);

  // Runs every machine to its end; returns when all have ended.
  void Run();

  // The shared virtual time.
  VirtualClock& Time() { return time_; }
  int64_t NowMs() const { return time_.micros / 1000; }
  // The run stops once the virtual time would pass this.
  int64_t limitMs = 10 * 60 * 1000;

  // ---- after Run ----
  // What ended machine i: "" for a body that returned, else the message of
  // what it threw ("stopped" for MachinesStopped).
  const std::string& Error(int i) const;
  // Why the run stopped early ("" when every machine ended by itself).
  const std::string& StopReason() const { return stopReason_; }
  // Every virtual time the scheduler moved to, in order (microseconds).
  const std::vector<int64_t>& TimeSteps() const { return timeSteps_; }
  // The machines in the order they got the baton.
  const std::vector<int>& Turns() const { return turns_; }

 private:
  struct Slot;
  class MachineTime;
  struct Service {
    int id = 0;
    std::function<int64_t(int64_t)> nextDueUs;
    std::function<void(int64_t)> run;
  };

  void MachineMain(int i);
  void Schedule();
  // A machine's wait (on its own thread, holding the baton).
  void Block(int i, int64_t untilUs, bool wakeable);
  void Wake(int i);
  // The scheduler's part: services, the next machine, time.
  void RunDueServices();
  int NextMachine();
  int64_t NextDeadline() const;
  void Stop(const std::string& reason);
  void HandTo(int who, std::unique_lock<std::mutex>& lock);

  VirtualClock time_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<Service> services_;
  int nextServiceId_ = 1;
  int last_ = -1;
  bool stopping_ = false;
  std::string stopReason_;
  std::vector<int64_t> timeSteps_;
  std::vector<int> turns_;
  bool ran_ = false;

  // The baton: -1 the scheduler, else the machine that may run. The slots'
  // wait states are read and written under mutex_ as well.
  mutable std::mutex mutex_;
  std::condition_variable handed_;
  int baton_ = -1;
};

}  // namespace dz::test
