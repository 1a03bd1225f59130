/*
 * Holds at most one play service with the worker that runs it, and builds the environment for the
 * game's own service. CreateNetPlay tears down the old pair before making a service; StartWorker
 * is a separate, later call that does nothing without a service. The worker is built on a
 * reference to the service, so teardown detaches the session, ends the worker and only then frees
 * the service.
 */
#include "link/session/net_play_owner.h"

#include "link/transport/datagram.h"
#include "link/session/game_link.h"
#include "platform/clock.h"
#include "shell/host.h"
#include "shell/pump.h"
#include "shell/settings.h"

namespace dz::link {

NetPlayOwner::NetPlayOwner(GameLink& link) : link_(link) {}

NetPlayOwner::~NetPlayOwner() { DeleteNetPlay(); }

void NetPlayOwner::SetMaker(Maker maker, bool runWorker) {
  maker_ = std::move(maker);
  runWorker_ = runWorker;
}

void NetPlayOwner::DeleteNetPlay() {
  // A session attached to some other service is left alone. The link is closed while its service
  // is still attached.
  if (play_ && link_.Service() == play_.get()) {
    link_.CloseLink();
    link_.AttachService(nullptr);
  }
  worker_.reset();  // stopped and joined before its service goes
  play_.reset();
}

int NetPlayOwner::CreateNetPlay() {
  DeleteNetPlay();
  // The old service is already gone here, so a maker that gives null leaves no service at all.
  play_ = maker_ ? maker_() : std::make_unique<NetPlay>(GameNetPlayEnv());
  return play_ ? 1 : 0;
}

void NetPlayOwner::StartWorker() {
  if (!play_ || !runWorker_ || worker_) return;
  worker_ = std::make_unique<NetWorker>(*play_);
}

NetPlayEnv GameNetPlayEnv() {
  NetPlayEnv env;
  auto clock = std::make_shared<RealClock>();
  env.tick = [clock] { return clock->TickCount(); };
  // Waits inside the service's operations run on the game thread: the
  // window stays painted, but no queued command runs.
  env.sleep = [clock](int ms) {
    Host* host = CurrentHost();
    const uint32_t start = clock->TickCount();
    for (;;) {
      // The unsigned difference survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 gives
      // 32. A negative ms counts as 0 and ends the wait at once.
      const uint32_t gone = clock->TickCount() - start;
      if (gone >= static_cast<uint32_t>(ms < 0 ? 0 : ms)) break;
      if (!host) {
        clock->SleepMs(static_cast<int>(static_cast<uint32_t>(ms) - gone));
        break;
      }
      host->ProcessEvents(static_cast<int>(static_cast<uint32_t>(ms) - gone));
    }
  };
  Host* host = CurrentHost();
  // This host is fixed when the environment is made, while sleep looks up the current one at each
  // call.
  env.wake = [host] {
    if (host) host->WakeUp();
  };
  const UdpSettings settings = ReadUdpSettings(GetIniPath());
  env.createProvider = [settings](int index) { return CreateProvider(index, settings); };
  return env;
}

}  // namespace dz::link
