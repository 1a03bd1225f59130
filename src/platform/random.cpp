#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace dz {

namespace {
SeededRandom& DefaultRng() {
  static SeededRandom rng;
  return rng;
}
GameRandom* g_rng = nullptr;
}  // namespace

GameRandom& GameRng() { return g_rng ? *g_rng : DefaultRng(); }
void SetGameRng(GameRandom* rng) { g_rng = rng; }
void SeedGameRandom(uint32_t seed) { GameRng().Seed(seed); }

int RandomBelow(int n) {
  if (n <= 0) return 0;
  return GameRng().Next() % n;
}

bool RandomIdentity(void* buf, size_t size) {
  auto* p = static_cast<unsigned char*>(buf);
  while (size > 0) {
    ssize_t n = ::getrandom(p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace dz
