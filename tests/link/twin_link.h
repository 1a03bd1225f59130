// The in-memory network of twin machines (support/twin_machines.h) and the
// machines' play services on it: the scheduler turns every served service
// when one is due, a datagram was sent or a held-back one is due, as the
// worker of each would wake; a machine's service waits inside its
// operations by pumping its own host.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "link/transport/datagram.h"
#include "link/session/game_link.h"
#include "link/transport/mem_network.h"
#include "link/service/net_play.h"
#include "link/session/net_play_owner.h"
#include "shell/host.h"
#include "support/twin_machines.h"

namespace dz::link::test {

class TwinNet {
 public:
  explicit TwinNet(dz::test::TwinMachines& twins, uint64_t seed = 1)
      : twins_(twins), net_([&twins] { return twins.Time().TickCount(); }, seed) {
    twins.AddService([this](int64_t now) { return NextDueUs(now); }, [this](int64_t now) { Turn(now); });
    net_.SetTap([this](const NetAddress& from, const NetAddress& to, const uint8_t* data, size_t length) {
      sent_ = true;
      if (onSend) onSend(from, to, data, length);
    });
  }

  MemNetwork& Net() { return net_; }
  // Sees every datagram sent (with the network's lock held: it must not
  // call into the network).
  MemNetwork::Tap onSend;

  // Deletes a service, served until it is gone (its close waits for the
  // partner's acknowledgements); the game's link session lets go of it
  // first, as the game's owner of the service does.
  struct Forget {
    TwinNet* net;
    void operator()(NetPlay* p) const {
      GameLink& link = GamePart().gameLink;
      if (link.Service() == p) {
        link.CloseLink();
        link.AttachService(nullptr);
      }
      delete p;
      net->Serve(p, false);
    }
  };
  using Play = std::unique_ptr<NetPlay, Forget>;

  // What a service of the running machine on the named node needs: waits
  // inside its operations pump host (keeping the window painted, as the
  // game's do); its wake-up is the host's.
  NetPlayEnv Env(const std::string& node, Host& host) {
    NetPlayEnv env;
    env.tick = [this] { return twins_.Time().TickCount(); };
    env.sleep = [this, &host](int ms) {
      const int64_t end = twins_.Time().micros + int64_t{std::max(ms, 0)} * 1000;
      while (twins_.Time().micros < end) host.ProcessEvents(static_cast<int>((end - twins_.Time().micros + 999) / 1000));
    };
    env.wake = [&host] { host.WakeUp(); };
    env.createProvider = [this, node](int index) -> std::unique_ptr<DatagramProvider> {
      return index == 0 ? net_.MakeProvider(node) : nullptr;
    };
    return env;
  }

  // A served service of the running machine, its connection open.
  Play Make(const std::string& node, Host& host) {
    Play p(new NetPlay(Env(node, host)), Forget{this});
    p->InitializeConnection(ProviderGuid());
    Serve(p.get(), true);
    return p;
  }

  // The running machine's game makes its services on this network, and
  // the scheduler turns whichever it holds, for the handle's lifetime; the
  // handle's end deletes the game's service (its session closed).
  class GameServices {
   public:
    GameServices(TwinNet& net, NetPlayOwner& owner) : net_(net), owner_(owner) { net_.owners_.push_back(&owner_); }
    ~GameServices() {
      owner_.DeleteNetPlay();
      std::erase(net_.owners_, &owner_);
    }
    GameServices(const GameServices&) = delete;
    GameServices& operator=(const GameServices&) = delete;

   private:
    TwinNet& net_;
    NetPlayOwner& owner_;
  };
  std::unique_ptr<GameServices> ServeGame(NetPlayOwner& owner, const std::string& node, Host& host) {
    owner.SetMaker([this, node, &host] { return std::make_unique<NetPlay>(Env(node, host)); }, false);
    return std::make_unique<GameServices>(*this, owner);
  }

  // A machine that stops serving its service (its partner then hears
  // nothing more from it) or starts again.
  void Serve(NetPlay* p, bool on) {
    std::erase(served_, p);
    if (on) served_.push_back(p);
  }

 private:
  int64_t NextDueUs(int64_t nowUs) {
    const uint32_t tick = static_cast<uint32_t>(nowUs / 1000);
    const int64_t base = nowUs / 1000 * 1000;
    if (sent_) return nowUs;
    int64_t due = dz::test::TwinMachines::kNever;
    if (auto d = net_.NextDeliveryDue()) due = base + int64_t{static_cast<int32_t>(*d - tick)} * 1000;
    for (NetPlay* p : Served()) due = std::min(due, base + int64_t{p->MsUntilDue(tick)} * 1000);
    return due;
  }
  // The due datagrams delivered, then every served service's turn, again
  // while a turn sent something (a real worker wakes on its arrival).
  void Turn(int64_t nowUs) {
    const uint32_t tick = static_cast<uint32_t>(nowUs / 1000);
    net_.DeliverDue();
    for (int pass = 0; pass < 16; ++pass) {
      sent_ = false;
      for (NetPlay* p : Served()) p->RunTurn(tick);
      if (!sent_) return;
    }
  }

  // The services turned now: the machines' own, then their games'.
  std::vector<NetPlay*> Served() const {
    std::vector<NetPlay*> v = served_;
    for (NetPlayOwner* o : owners_)
      if (NetPlay* p = o->GetNetPlay()) v.push_back(p);
    return v;
  }

  dz::test::TwinMachines& twins_;
  MemNetwork net_;
  std::vector<NetPlay*> served_;
  std::vector<NetPlayOwner*> owners_;
  bool sent_ = false;  // a datagram went out since the last turns
};

}  // namespace dz::link::test
