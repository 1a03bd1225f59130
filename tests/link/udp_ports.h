// Ports for tests over real UDP on loopback.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <random>

#include "link/transport/datagram.h"

namespace dz::link::test {

// A first port whose ten ports are free right now (the range is probed, so
// tests that run side by side move on to other ranges).
inline uint16_t FreePortRange() {
  std::random_device rd;
  for (int attempt = 0; attempt < 200; ++attempt) {
    const uint16_t base = static_cast<uint16_t>(40000 + (rd() % 2000) * 10);
    int fds[kSocketNumberCount];
    int held = 0;
    for (; held < kSocketNumberCount; ++held) {
      fds[held] = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(static_cast<uint16_t>(base + held));
      if (::bind(fds[held], reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fds[held]);
        break;
      }
    }
    for (int i = 0; i < held; ++i) ::close(fds[i]);
    if (held == kSocketNumberCount) return base;
  }
  return 0;
}

// Broadcasts to 127.0.0.1 only.
inline UdpSettings Loopback(uint16_t base) {
  UdpSettings s;
  s.firstPort = base;
  s.broadcastTargets = {INADDR_LOOPBACK};
  return s;
}

}  // namespace dz::link::test
