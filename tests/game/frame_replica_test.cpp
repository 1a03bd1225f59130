// The engine runs headless as the master of a link game on the first map;
// every change it reports goes through the frame builders, the encoder, the
// decoder and a replica's handlers, and the replica is compared with the
// master every game minute, leaving out the fields the protocol does not
// send (seenBy, the three countdowns, the reload times) and the local view
// bits of the flag layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/engine_state.h"
#include "engine/victory.h"
#include "game/game.h"
#include "game/headless.h"
#include "link/play/frame_handlers.h"
#include "link/play/frame_reports.h"
#include "link/play/game_frames.h"
#include "link/masked_world.h"
#include "link/play/world_hash.h"
#include "platform/random.h"
#include "screens/command_panel.h"
#include "support/shipped_game.h"
#include "world/world_state.h"

namespace dz {
namespace {

using namespace link;


// The master's reports turned into frames and handed to the replica.
class ReportsToReplica : public EngineServices, public WorldServices {
 public:
  ReportsToReplica(WorldState& master, EngineState& masterEngine, FrameContext& replica)
      : w_(master), e_(masterEngine), replica_(replica) {}

  void Report(EngineChange change, int value, int detail) override {
    GameBuffer b;
    if (!frames_.Report(change, value, detail, b)) return;
    Note(b, change == EngineChange::UnitRecord ? value : -1);
    Deliver(b);
  }
  void SendBattle(const CombatRecord& r) override {
    GameBuffer b;
    frames_.BattleFrame(r, b);
    Deliver(b);
  }
  void SendAreaFire(const AreaFireRecord& r) override {
    GameBuffer b;
    frames_.AreaFireFrame(r, b);
    Deliver(b);
  }
  void PostNewsEvent(const NewsEvent& ev, bool partner) override {
    if (!partner) return;
    GameBuffer b;
    frames_.NewsFrame(ev, b);
    ++news;
    Deliver(b);
  }
  // The replaying player's orders, queued on the master, take effect
  // between two served units.
  void UnitServed() override {
    if (master) ApplyPendingOrders(*master);
    newServe_ = true;
  }
  void SendUnit(UnitNotice n, int unit) override {
    GameBuffer b;
    if (!frames_.UnitNoticeFrame(n, unit, b)) return;
    Note(b, unit);
    Deliver(b);
  }

  // Through the encoder and the decoder to a machine's dispatch.
  static void DeliverTo(FrameContext& to, const GameBuffer& b, long long* count = nullptr) {
    uint8_t wire[kFrameMax];
    const size_t n = EncodeGameFrame(b, wire);
    ASSERT_NE(n, 0u);
    const FrameDecode d = DecodeGameFrame(wire, n);
    ASSERT_EQ(d.status, FrameStatus::Frame);
    if (count) ++*count;
    ASSERT_EQ(DispatchGameMessage(to, d.frame), b.kind)
        << "kind " << int(b.kind) << ": " << FrameFaultName(to.state.lastFault);
  }

  FrameContext* master = nullptr;
  long long news = 0;
  long long frames = 0, bytes = 0, unitFrames = 0, deltas = 0;

 private:
  void Note(const GameBuffer& b, int unit) {
    if (b.kind != kMsgUnitRecord) return;
    ++unitFrames;
    if (b.length > 3 && b.payload[2] == 1) ++deltas;
    PartDelta(unit, b.payload[1], w_.unit(unit));
  }
  void Deliver(const GameBuffer& b) {
    uint8_t wire[kFrameMax];
    ++frames;
    bytes += static_cast<long long>(EncodeGameFrame(b, wire));
    DeliverTo(replica_, b);
  }

  // For comparison: the same sends with deltas against one reference unit
  // (the acting unit's copy from before its steps, then the last unit
  // sent), XORed into a plain copy of the unit table.
  void PartDelta(int u, int code, const UnitRecord& r) {
    if (newServe_ && e_.actingUnit >= 0) {
      refUnit_ = e_.actingUnit;
      refCopy_ = e_.actingCopy;
      newServe_ = false;
    }
    UnitRecord& t = partTable.units[u];
    if (code == ::dz::kUnitRemoved) {
      t.members = 0;
      t.army = 0;
    } else if (u == refUnit_) {
      const auto* a = reinterpret_cast<const uint8_t*>(&refCopy_);
      const auto* c = reinterpret_cast<const uint8_t*>(&r);
      auto* o = reinterpret_cast<uint8_t*>(&t);
      for (size_t i = 0; i < sizeof t; ++i) o[i] = static_cast<uint8_t>(o[i] ^ a[i] ^ c[i]);
    } else {
      t = r;
    }
    refUnit_ = u;
    refCopy_ = r;
  }

 public:
  UnitTable partTable{};

 private:
  bool newServe_ = true;
  int refUnit_ = -1;
  UnitRecord refCopy_{};
  WorldState& w_;
  EngineState& e_;
  FrameContext& replica_;
  FrameReporter frames_{w_, e_};
};

// Differences of the replica from the master; the first in *what.
int Differences(const WorldState& m, const EngineState& me, const WorldState& r, const EngineState& re,
                std::string* what) {
  int n = 0;
  auto note = [&](const std::string& s) {
    if (n++ == 0 && what) *what = s;
  };
  for (int i = 0; i < kUnitCount; ++i) {
    const UnitRecord &a = m.unit(i), &b = r.unit(i);
    if (a.members == 0 || b.members == 0) {
      if (a.members != b.members || a.army != b.army) note("unit " + std::to_string(i) + " in use on one side: members " + std::to_string(a.members) + "/" +
                                                  std::to_string(b.members) + " army " + std::to_string(a.army) +
                                                  "/" + std::to_string(b.army) + " x " + std::to_string(a.x) + "/" +
                                                  std::to_string(b.x) + " type " + std::to_string(a.typeIndex));
      continue;
    }
    const auto* pa = reinterpret_cast<const uint8_t*>(&a);
    const auto* pb = reinterpret_cast<const uint8_t*>(&b);
    for (size_t k = 0; k < sizeof(UnitRecord); ++k) {
      if (!UnitByteUnsent(k) && pa[k] != pb[k]) {
        note("unit " + std::to_string(i) + " byte " + std::to_string(k) + ": " + std::to_string(pa[k]) + " vs " +
             std::to_string(pb[k]));
        break;
      }
    }
  }
  for (int c = 0; c < kMapCells; ++c) {
    if (m.map.terrain[c] != r.map.terrain[c]) note("terrain of cell " + std::to_string(c));
    if ((m.map.flags[c] & kFlagArmyMask) != (r.map.flags[c] & kFlagArmyMask)) note("flags of cell " + std::to_string(c));
  }
  if (std::memcmp(&m.cities, &r.cities, sizeof m.cities) != 0) note("cities");
  {
    const auto* pa = reinterpret_cast<const uint8_t*>(me.armies);
    const auto* pb = reinterpret_cast<const uint8_t*>(re.armies);
    for (size_t k = 0; k < sizeof(ArmyRecord) * kArmyRecordCount; ++k)
      if (pa[k] != pb[k]) {
        note("army " + std::to_string(k / 64 + 1) + " byte " + std::to_string(k % 64));
        break;
      }
  }
  if (me.clock->elapsedHours != re.clock->elapsedHours || me.clock->minute != re.clock->minute ||
      me.clock->hourOfDay != re.clock->hourOfDay)
    note("clock");
  return n;
}

TEST(FrameReplica, ReplicaFollowsTheMasterOnTheFirstMap) {
  if (!dz::test::ShippedGameHas({"UNIT.RQA", "MARK.RQA", "MAP01.RQA"}))
    GTEST_SKIP() << "no shipped game folder in " << dz::test::ShippedGameDir();
  Game g;
  HeadlessOptions o;
  o.dataDirectory = dz::test::ShippedGameDir();
  o.check = HeadlessCheck::None;
  o.seed = getenv("DZ_REPLICA_SEED") ? static_cast<uint32_t>(atoi(getenv("DZ_REPLICA_SEED"))) : 1;
  o.minutes = 1;
  o.allAutomatic = true;
  std::string message;
  ASSERT_EQ(LoadHeadlessGame(o, message), 0) << message;
  MakeEveryArmyAutomatic();
  SeedGameRandom(o.seed);

  WorldState& w = GameWorld();
  EngineState& e = GameEngine();
  // The armies' derived counts as the first served unit leaves them (a
  // link game starts from a transfer that carries them).
  ASSERT_EQ(EvaluateVictory(w, e), kVictoryNone);
  w.settings->linkMode = 1;
  w.OwnArmy() = 1;
  w.PeerArmy() = 2;

  // The replica starts from the same tables, viewing the partner's army.
  auto rw = std::make_unique<WorldState>();
  auto re = std::make_unique<EngineState>();
  rw->units = w.units;
  rw->map = w.map;
  rw->unitTypes = w.unitTypes;
  rw->landTypes = w.landTypes;
  rw->cities = w.cities;
  rw->deployZones = w.deployZones;
  rw->friendMasks = w.friendMasks;
  rw->weaponCount = w.weaponCount;
  rw->dataDirectory = w.dataDirectory;
  rw->readFile = w.readFile;
  rw->sight = w.sight;
  rw->game = w.game;
  rw->game.reportChanges = false;
  rw->unboundSettings = *w.settings;
  rw->OwnArmy() = 2;
  rw->PeerArmy() = 1;
  std::memcpy(re->armies, e.armies, sizeof(ArmyRecord) * kArmyRecordCount);
  *re->clock = *e.clock;
  ASSERT_EQ(Differences(w, e, *rw, *re, nullptr), 0);

  FrameDisplay display;
  FrameHandlerState state;
  FrameContext replica{*rw, *re, display, state, FrameOrigin{true, 1, false}};
  ReportsToReplica reports(w, e, replica);
  FrameHandlerState masterState;
  FrameContext master{w, e, display, masterState, FrameOrigin{false, 2, false}, true};
  reports.partTable = w.units;
  long long partDiffering = 0, unitMinutes = 0;
  reports.master = &master;
  long long orders = 0;
  uint32_t lcg = 12345;
  e.services = &reports;
  w.services = &reports;

  constexpr int kMinutes = 6 * 60;
  int differing = 0, minutes = 0;
  std::string first;
  for (int m = 0; m < kMinutes && !e.Ended() && !link::test::ArmyWithoutHeadquarters(w, e); ++m, ++minutes) {
    if (m % 10 == 5) {
      // The replaying player sends a few of its units somewhere: its own
      // record changes at once, the master's when the order is applied.
      for (int i = 50; i < 100; ++i) {
        UnitRecord& u = rw->unit(i);
        lcg = lcg * 1103515245u + 12345u;
        if (u.members == 0 || u.army != 2 || !u.OnMap() || (lcg >> 16) % 4 != 0) continue;
        StagedUnitChanges st;
        st.staged = u;
        st.staged.destKind = 0;
        st.staged.destUnit = kRefHex;
        st.staged.destX = static_cast<uint8_t>(std::min(63, u.x + 2));
        st.staged.destY = u.y;
        st.staged.RouteSteps[0] = kOffMap;
        st.mask = kStageDestUnitKind | kStageDestX | kStageDestY | kStageRouteStart;
        CopyStagedFields(st, u);
        GameBuffer b;
        MakeUnitFields(static_cast<uint8_t>(i), st.mask, st.staged, b);
        ReportsToReplica::DeliverTo(master, b, &orders);
        if (HasFatalFailure()) return;
      }
    }
    const HeadlessResult r = RunHeadlessMinutes(o);
    ASSERT_EQ(r.status, 0) << r.message;
    if (HasFatalFailure()) return;
    if (link::test::ArmyWithoutHeadquarters(w, e)) break;
    for (int i = 0; i < kUnitCount; ++i) {
      const UnitRecord &a = w.unit(i), &b = reports.partTable.units[i];
      if (a.members == 0) continue;
      ++unitMinutes;
      const auto* pa = reinterpret_cast<const uint8_t*>(&a);
      const auto* pb = reinterpret_cast<const uint8_t*>(&b);
      for (size_t k = 0; k < sizeof a; ++k)
        if (!UnitByteUnsent(k) && k != 32 && k != 33 && pa[k] != pb[k]) {
          ++partDiffering;
          break;
        }
    }
    std::string what;
    if (Differences(w, e, *rw, *re, &what) != 0) {
      if (differing++ == 0) first = "minute " + std::to_string(m) + ": " + what;
      if (getenv("DZ_REPLICA_TRACE")) std::printf("minute %d: %s\n", m, what.c_str());
    }
  }
  e.services = &e.noServices;
  w.services = &w.noServices;
  EXPECT_EQ(differing, 0) << "first: " << first;
  EXPECT_GE(minutes, 120) << "the game was decided early";
  EXPECT_EQ(state.refused, 0u);
  EXPECT_GT(orders, 0);
  EXPECT_TRUE(masterState.pendingOrders.empty());
  EXPECT_GT(reports.deltas, 0);
  std::printf("one reference unit instead: %lld of %lld unit-minutes differ\n", partDiffering, unitMinutes);
  std::printf("frames %lld (%lld unit, %lld deltas), %lld bytes in %d minutes\n", reports.frames, reports.unitFrames,
              reports.deltas, reports.bytes, minutes);
}

}  // namespace
}  // namespace dz
