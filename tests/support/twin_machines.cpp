#include "support/twin_machines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "game/game.h"
#include "shell/sound.h"

namespace dz::test {

namespace {
// Virtual time the machines still get after a stop, to unwind and close
// what they hold (a session's goodbye); past it the run is wedged.
constexpr int64_t kUnwindUs = int64_t{120} * 1000 * 1000;
// Turns of the services at one instant before the instant counts as spent.
constexpr int kPassesPerInstant = 64;
}  // namespace

struct TwinMachines::Slot {
  enum class State { Ready, Running, Waiting, Done };
  std::function<void(Machine&)> body;
  std::unique_ptr<MachineTime> time;
  std::thread thread;
  State state = State::Ready;
  int64_t untilUs = 0;
  bool wakeable = false;
  bool woken = false;          // a WakeUp ended the wait
  bool stopDelivered = false;  // resumed once after the stop
  bool teardown = false;       // the body is over; waits no longer throw
  std::string error;
};

// A machine's view of the shared time: the clock its game reads and the
// waits of its host.
class TwinMachines::MachineTime final : public SharedTime, public Clock {
 public:
  MachineTime(TwinMachines& twins, int index) : twins_(twins), index_(index) {}

  VirtualClock& Time() override { return twins_.time_; }
  Clock& MachineClock() override { return *this; }
  void Block(int64_t untilUs, bool wakeable) override { twins_.Block(index_, untilUs, wakeable); }
  void Woken() override { twins_.Wake(index_); }

  uint32_t TickCount() override { return twins_.time_.TickCount(); }
  int64_t PerfCounter() override { return twins_.time_.PerfCounter(); }
  int64_t PerfFrequency() override { return twins_.time_.PerfFrequency(); }
  void SleepMs(int ms) override { twins_.Block(index_, twins_.time_.micros + int64_t{std::max(ms, 0)} * 1000, false); }

 private:
  TwinMachines& twins_;
  int index_;
};

TwinMachines::TwinMachines() = default;

TwinMachines::~TwinMachines() {
  for (auto& s : slots_)
    if (s->thread.joinable()) s->thread.join();
}

int TwinMachines::AddMachine(std::function<void(Machine&)> body) {
  auto slot = std::make_unique<Slot>();
  slot->body = std::move(body);
  slot->time = std::make_unique<MachineTime>(*this, static_cast<int>(slots_.size()));
  slots_.push_back(std::move(slot));
  return static_cast<int>(slots_.size()) - 1;
}

int TwinMachines::AddService(std::function<int64_t(int64_t)> nextDueUs, std::function<void(int64_t)> run) {
  services_.push_back({nextServiceId_, std::move(nextDueUs), std::move(run)});
  return nextServiceId_++;
}

void TwinMachines::RemoveService(int id) {
  std::erase_if(services_, [id](const Service& s) { return s.id == id; });
}

const std::string& TwinMachines::Error(int i) const { return slots_.at(static_cast<size_t>(i))->error; }

// ---------------------------------------------------------------- machines

void TwinMachines::MachineMain(int i) {
  Slot& slot = *slots_[static_cast<size_t>(i)];
  {
    std::unique_lock<std::mutex> lock(mutex_);
    handed_.wait(lock, [&] { return baton_ == i; });
  }
  std::string error;
  try {
    FakeAudioDevice audio;  // outlives the game, whose player may still use it
    Game game;
    Sound().device = &audio;
    ScriptedHost host(*slot.time);
    Machine m{i, host, audio, *this};
    try {
      slot.body(m);
      if (::testing::Test::HasFatalFailure()) error = "a fatal test failure";
    } catch (const MachinesStopped&) {
      error = "stopped";
    } catch (const std::exception& e) {
      error = e.what();
      if (error.empty()) error = "an exception";
    } catch (...) {
      error = "an unknown exception";
    }
    slot.teardown = true;
    if (!error.empty() && error != "stopped") Stop("machine " + std::to_string(i) + ": " + error);
  } catch (const std::exception& e) {
    // The game or the host could not be made, or their clean-up threw.
    error = std::string("machine set-up: ") + e.what();
    Stop("machine " + std::to_string(i) + ": " + error);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  slot.error = error;
  slot.state = Slot::State::Done;
  baton_ = -1;
  handed_.notify_all();
}

void TwinMachines::Block(int i, int64_t untilUs, bool wakeable) {
  Slot& slot = *slots_[static_cast<size_t>(i)];
  // A stopped run ends the body's waits; unwinding and clean-up still wait.
  const bool mayThrow = !slot.teardown && std::uncaught_exceptions() == 0;
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_ && mayThrow) throw MachinesStopped();
  slot.state = Slot::State::Waiting;
  slot.untilUs = untilUs;
  slot.wakeable = wakeable;
  slot.woken = false;
  baton_ = -1;
  handed_.notify_all();
  handed_.wait(lock, [&] { return baton_ == i; });
  slot.state = Slot::State::Running;
  if (stopping_ && mayThrow) throw MachinesStopped();
}

void TwinMachines::Wake(int i) {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& slot = *slots_[static_cast<size_t>(i)];
  if (slot.state == Slot::State::Waiting && slot.wakeable) {
    slot.state = Slot::State::Ready;
    slot.woken = true;
  }
}

void TwinMachines::Stop(const std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;
  stopping_ = true;
  stopReason_ = reason;
}

// ---------------------------------------------------------------- scheduler

void TwinMachines::Run() {
  if (ran_) return;
  ran_ = true;
  for (size_t i = 0; i < slots_.size(); ++i) slots_[i]->thread = std::thread(&TwinMachines::MachineMain, this, static_cast<int>(i));
  // The scheduler has a thread of its own with no game on it, so a service
  // that reached for game state would end the program.
  std::thread scheduler(&TwinMachines::Schedule, this);
  scheduler.join();
  for (auto& s : slots_) s->thread.join();
}

void TwinMachines::Schedule() {
  for (;;) {
    RunDueServices();
    std::unique_lock<std::mutex> lock(mutex_);
    if (std::all_of(slots_.begin(), slots_.end(), [](const auto& s) { return s->state == Slot::State::Done; })) return;
    const int next = NextMachine();
    if (next >= 0) {
      HandTo(next, lock);
      continue;
    }
    const bool stopping = stopping_;
    lock.unlock();
    const int64_t t = NextDeadline();
    if (t > limitMs * 1000) {
      if (!stopping) {
        Stop("the virtual time limit of " + std::to_string(limitMs) + " ms");
        continue;  // every waiting machine sees the stop first
      }
      if (t > limitMs * 1000 + kUnwindUs) {
        std::fprintf(stderr, "twin machines: still waiting %lld ms past the limit (%s)\n",
                     static_cast<long long>(kUnwindUs / 1000), stopReason_.c_str());
        std::abort();
      }
    }
    time_.SetMicros(t);
    timeSteps_.push_back(t);
  }
}

void TwinMachines::HandTo(int who, std::unique_lock<std::mutex>& lock) {
  Slot& slot = *slots_[static_cast<size_t>(who)];
  last_ = who;
  turns_.push_back(who);
  if (stopping_) slot.stopDelivered = true;
  slot.state = Slot::State::Running;
  baton_ = who;
  handed_.notify_all();
  handed_.wait(lock, [&] { return baton_ == -1; });
}

// Under mutex_. A woken machine first, then one that is ready or whose wait
// has run out (after a stop: every waiting machine once), round robin.
int TwinMachines::NextMachine() {
  const int n = static_cast<int>(slots_.size());
  const int64_t now = time_.micros;
  for (int k = 1; k <= n; ++k) {
    const int i = (last_ + k) % n;
    const Slot& s = *slots_[static_cast<size_t>(i)];
    if (s.state == Slot::State::Ready && s.woken) return i;
  }
  for (int k = 1; k <= n; ++k) {
    const int i = (last_ + k) % n;
    const Slot& s = *slots_[static_cast<size_t>(i)];
    if (s.state == Slot::State::Ready) return i;
    if (s.state == Slot::State::Waiting && (s.untilUs <= now || (stopping_ && !s.stopDelivered))) return i;
  }
  return -1;
}

// The earliest wait end or service turn after now.
int64_t TwinMachines::NextDeadline() const {
  const int64_t now = time_.micros;
  int64_t t = kNever;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& s : slots_)
      if (s->state == Slot::State::Waiting) t = std::min(t, s->untilUs);
  }
  for (const Service& s : services_) {
    const int64_t due = s.nextDueUs(now);
    // Still due after this instant's turns: the next millisecond.
    t = std::min(t, due <= now ? now + 1000 : due);
  }
  return t;
}

void TwinMachines::RunDueServices() {
  for (int pass = 0; pass < kPassesPerInstant; ++pass) {
    bool ran = false;
    std::vector<int> ids;
    for (const Service& s : services_) ids.push_back(s.id);
    for (int id : ids) {
      auto it = std::find_if(services_.begin(), services_.end(), [id](const Service& s) { return s.id == id; });
      if (it == services_.end()) continue;
      const Service service = *it;  // a turn may add or remove services
      const int64_t now = time_.micros;
      if (service.nextDueUs(now) > now) continue;
      try {
        service.run(now);
      } catch (const std::exception& e) {
        Stop(std::string("a service threw: ") + e.what());
        RemoveService(id);
      }
      ran = true;
    }
    if (!ran) return;
  }
}

}  // namespace dz::test
