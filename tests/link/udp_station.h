// One machine's play service over loopback UDP with its real worker, for
// tests that run link sessions over real sockets: the worker calls wake on
// its own thread when a datagram arrives (a host whose WakeUp may be called
// from another thread, or nothing).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "link/service/net_play.h"
#include "link/udp_ports.h"
#include "platform/clock.h"
#include "shell/host.h"

namespace dz::link::test {

struct UdpStation {
  UdpStation(uint16_t base, std::function<void()> wake) {
    NetPlayEnv env;
    env.tick = [] { return RealClock().TickCount(); };
    env.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    env.wake = std::move(wake);
    env.createProvider = [base](int index) { return CreateProvider(index, Loopback(base)); };
    play = std::make_unique<NetPlay>(std::move(env));
    ok = play->InitializeConnection(ProviderGuid()) == kOk;
    worker = std::make_unique<NetWorker>(*play);
  }
  UdpStation(uint16_t base, Host& host) : UdpStation(base, [&host] { host.WakeUp(); }) {}
  ~UdpStation() {
    play->CloseSessionNow();
    worker.reset();
  }
  UdpStation(const UdpStation&) = delete;
  UdpStation& operator=(const UdpStation&) = delete;

  std::unique_ptr<NetPlay> play;
  std::unique_ptr<NetWorker> worker;
  uint8_t id = 0;
  bool ok = false;
};

}  // namespace dz::link::test
