// The application's one play service and its worker: made afresh before
// every link start (CreateNetPlay), destroyed before the next one and at
// exit. The link session is detached from the old service before it goes,
// so no pointer to a destroyed service is ever left behind.
#pragma once

#include <functional>
#include <memory>

#include "link/service/net_play.h"

namespace dz::link {

class GameLink;

class NetPlayOwner {
 public:
  // Makes a service; null when it cannot be made.
  using Maker = std::function<std::unique_ptr<NetPlay>()>;

  // The game's service (UDP provider, real clock, the current host's
  // wake-up) unless a maker is set.
  explicit NetPlayOwner(GameLink& link);
  ~NetPlayOwner();
  NetPlayOwner(const NetPlayOwner&) = delete;
  NetPlayOwner& operator=(const NetPlayOwner&) = delete;

  // Tests: their own services (in-memory network, virtual clock), with or
  // without the worker thread (without: the test turns the service).
  void SetMaker(Maker maker, bool runWorker);

  // 1 when a new service was made (any old one is destroyed first), 0 not.
  int CreateNetPlay();
  void DeleteNetPlay();
  NetPlay* GetNetPlay() const { return play_.get(); }
  // Starts the worker for the current service once its connection is
  // open (nothing when the maker said so, or it already runs).
  void StartWorker();

 private:
  GameLink& link_;
  Maker maker_;
  bool runWorker_ = true;
  std::unique_ptr<NetPlay> play_;
  std::unique_ptr<NetWorker> worker_;
};

// The environment of the game's service: a real clock of its own (the
// worker never reads the game's clock), waits that keep the window painted
// and run no queued commands, the host's wake-up, and the UDP provider
// with the settings file's base port and broadcast hosts.
NetPlayEnv GameNetPlayEnv();

}  // namespace dz::link
