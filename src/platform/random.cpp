/*
 * Serves game rolls from one replaceable generator, while identity bytes come from the kernel and
 * ignore the game's seed.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/platform_parts.h"

namespace dz {

GameRandom& GameRng() {
  PlatformParts& p = PlatformPart();
  return p.rng ? *p.rng : p.seededRng;
}
void SetGameRng(GameRandom* rng) { PlatformPart().rng = rng; }
void SeedGameRandom(uint32_t seed) { GameRng().Seed(seed); }

int RandomBelow(int n) {
  if (n <= 0) return 0;
  // For n = 6 a roll of 32767 gives 1.
  return GameRng().Next() % n;
}

bool RandomIdentity(void* buf, size_t size) {
  auto* p = static_cast<unsigned char*>(buf);
  while (size > 0) {
    ssize_t n = ::getrandom(p, size, 0);
    // An interrupted call wrote nothing, so the same span is requested again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace dz
