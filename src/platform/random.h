// The game's one random generator (values 0 to 32767, seedable) behind an
// interface so that tests can script the rolls, and random identities from
// the operating system for the link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace dz {

constexpr int kGameRandMax = 32767;

class GameRandom {
 public:
  virtual ~GameRandom() = default;
  virtual int Next() = 0;  // 0 to 32767
  virtual void Seed(uint32_t seed) = 0;
};

// The classic linear congruential generator of the C run-time library
// (state = state * 1103515245 + 12345, value = bits 16 to 30), seed 1 at
// start.
class SeededRandom final : public GameRandom {
 public:
  int Next() override {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }
  void Seed(uint32_t seed) override { state_ = seed; }

 private:
  uint32_t state_ = 1;
};

// Gives the queued rolls in order (each reduced to 0..32767), then falls
// back to a SeededRandom.
class ScriptedRandom final : public GameRandom {
 public:
  void Push(int v) { rolls_.push_back(v); }
  int Next() override {
    ++drawn;
    if (rolls_.empty()) return fallback_.Next();
    int v = rolls_.front();
    rolls_.pop_front();
    return v & 0x7FFF;
  }
  void Seed(uint32_t seed) override { fallback_.Seed(seed); }
  size_t Remaining() const { return rolls_.size(); }
  int drawn = 0;

 private:
  std::deque<int> rolls_;
  SeededRandom fallback_;
};

// The generator of this process (a SeededRandom unless a test installed
// another).
GameRandom& GameRng();
void SetGameRng(GameRandom* rng);  // nullptr restores the default; not owned
inline int GameRand() { return GameRng().Next(); }
void SeedGameRandom(uint32_t seed);

// A game random value modulo n; 0 when n is 0 or less.
int RandomBelow(int n);

// Fills buf with bytes from the operating system's random source; false
// when it cannot.
bool RandomIdentity(void* buf, size_t size);

}  // namespace dz
