// The in-game message handlers: what a hostile partner sends is refused
// with the world unchanged; the partner's orders wait for the end of the
// served unit on the machine that runs the world; the chat copy is bounded.
#include "link/frame_handlers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/engine_state.h"
#include "screens/command_panel.h"
#include "world/world_state.h"

namespace dz::link {
namespace {

class FrameHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w->settings->linkMode = 1;
    w->OwnArmy() = 1;
    w->PeerArmy() = 2;
    w->game.reportChanges = true;
    for (int a = 1; a <= 2; ++a) e->Army(a)->status = kArmyActive;
    Place(3, 1, 10, 10);    // the master's unit
    Place(60, 2, 20, 20);   // the partner's unit
    Place(61, 2, 21, 20);
    w->unit(0) = w->unit(3);  // headquarters for both armies, so that none is eliminated
    w->unit(0).typeIndex = kHeadquartersType;
    w->unit(0).x = 1;
    w->unit(50) = w->unit(60);
    w->unit(50).typeIndex = kHeadquartersType;
    w->unit(50).x = 2;
  }
  void Place(int i, int army, int x, int y) {
    UnitRecord& u = w->unit(i);
    u = UnitRecord{};
    u.army = static_cast<uint8_t>(army);
    u.members = 4;
    u.typeIndex = 3;
    u.weaponId = 1;
    u.x = static_cast<uint8_t>(x);
    u.y = static_cast<uint8_t>(y);
    u.fuel = 50;
    u.target = u.targetX = u.targetY = u.destUnit = u.destX = u.destY = 255;
    w->map.flags[u.CellIndex()] |= ArmyBit(army);
  }
  FrameContext Context(bool fromMaster, bool runsWorld) {
    return FrameContext{*w, *e, display, state, FrameOrigin{fromMaster, uint8_t(fromMaster ? 1 : 2), false},
                        runsWorld};
  }
  std::vector<uint8_t> Snapshot() const {
    std::vector<uint8_t> s(sizeof w->units + sizeof w->map + sizeof w->cities + sizeof(ArmyRecord) * 4 + 5);
    uint8_t* p = s.data();
    std::memcpy(p, &w->units, sizeof w->units);
    p += sizeof w->units;
    std::memcpy(p, &w->map, sizeof w->map);
    p += sizeof w->map;
    std::memcpy(p, &w->cities, sizeof w->cities);
    p += sizeof w->cities;
    std::memcpy(p, e->armies, sizeof(ArmyRecord) * 4);
    p += sizeof(ArmyRecord) * 4;
    std::memcpy(p, e->clock, 5);
    return s;
  }

  std::unique_ptr<WorldState> w = std::make_unique<WorldState>();
  std::unique_ptr<EngineState> e = std::make_unique<EngineState>();
  FrameDisplay display;
  FrameHandlerState state;
};

TEST_F(FrameHandlersTest, HostilePeerIsRefusedWithTheWorldUnchanged) {
  struct Case {
    const char* what;
    bool fromMaster;
    std::function<void(GameBuffer&)> make;
  } cases[] = {
      {"a world change from the replaying machine", false, [](GameBuffer& b) { MakeCellChange(5, 5, 30, b); }},
      {"a clock from the replaying machine", false, [](GameBuffer& b) { MakeClock(9, 9, 9, b); }},
      {"unit fields for the master's own unit", false,
       [this](GameBuffer& b) {
         UnitRecord s = w->unit(3);
         s.destUnit = 0;
         s.destX = s.destY = 1;
         MakeUnitFields(3, kStageDestUnitKind | kStageDestX | kStageDestY, s, b);
       }},
      {"a record for the master's unit from the replaying machine", false,
       [this](GameBuffer& b) {
         UnitRecord r = w->unit(3);
         r.army = 2;  // claims it for its own army
         UnitCopies c;
         MakeUnitRecord(c, r, 3, kChangeChanged, b);
       }},
      {"a removal of the master's unit from the replaying machine", false,
       [](GameBuffer& b) {
         const uint8_t p[] = {3, kChangeRemoved, 0};
         MakeBytes(kMsgUnitRecord, p, 3, b);
       }},
      {"the partner's unit onto another unit's cell", false,
       [this](GameBuffer& b) {
         UnitRecord r = w->unit(60);
         r.x = 10;
         r.y = 10;  // where the master's unit 3 stands
         UnitCopies c;
         MakeUnitRecord(c, r, 60, kChangeMoved, b);
       }},
      {"n = 600", true,
       [](GameBuffer& b) {
         b.kind = kMsgUnitRecord;
         b.length = 600;
       }},
      {"a delta that unpacks past 88 bytes", true,
       [](GameBuffer& b) {
         const uint8_t p[] = {60, kChangeChanged, 1, 0, 80, 0, 20};
         MakeBytes(kMsgUnitRecord, p, sizeof p, b);
       }},
      {"a delta with no copy to apply it to", true,
       [](GameBuffer& b) {
         const uint8_t p[] = {60, kChangeChanged, 1, 0, 88};
         MakeBytes(kMsgUnitRecord, p, sizeof p, b);
       }},
      {"kind 10 with army 0 mid-game", true,
       [](GameBuffer& b) {
         b.kind = kMsgArmyData;
         b.length = kHeaderDataLength;
         std::memset(b.payload, 0, b.length);
       }},
      {"a record off the map", true,
       [this](GameBuffer& b) {
         UnitRecord r = w->unit(60);
         r.x = 70;
         UnitCopies c;
         MakeUnitRecord(c, r, 60, kChangeMoved, b);
       }},
      {"a target moved off the map", true, [](GameBuffer& b) { MakeTargetMoved(60, 64, 3, b); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = Snapshot();
    GameBuffer b;
    c.make(b);
    FrameContext ctx = Context(c.fromMaster, !c.fromMaster);
    EXPECT_EQ(DispatchGameMessage(ctx, b), -1);
    ApplyPendingOrders(ctx);
    EXPECT_TRUE(Snapshot() == before);
  }
}

TEST_F(FrameHandlersTest, PartnerOrdersWaitForTheEndOfTheServedUnit) {
  UnitRecord s = w->unit(60);
  s.destUnit = 0;
  s.destX = 25;
  s.destY = 26;
  GameBuffer b;
  MakeUnitFields(60, kStageDestUnitKind | kStageDestX | kStageDestY, s, b);
  FrameContext ctx = Context(false, true);
  ASSERT_EQ(DispatchGameMessage(ctx, b), kMsgUnitFields);
  EXPECT_EQ(w->unit(60).destX, 255) << "not in the middle of a rule";
  ApplyPendingOrders(ctx);
  EXPECT_EQ(w->unit(60).destX, 25);
  EXPECT_EQ(w->unit(60).destY, 26);
  EXPECT_TRUE(state.pendingOrders.empty());
}

TEST_F(FrameHandlersTest, MovedAndRemovedUnitsKeepTheFlagLayer) {
  FrameContext ctx = Context(true, false);
  UnitCopies cache;
  GameBuffer b;
  UnitRecord r = w->unit(60);
  MakeUnitUpdate(cache, r, 60, kChangeChanged, b);
  ASSERT_EQ(DispatchGameMessage(ctx, b), kMsgUnitRecord);
  r.x = 22;
  r.y = 22;
  ASSERT_TRUE(MakeUnitUpdate(cache, r, 60, kChangeMoved, b));
  ASSERT_EQ(b.payload[2], 1) << "a delta";
  ASSERT_EQ(DispatchGameMessage(ctx, b), kMsgUnitRecord);
  EXPECT_EQ(w->unit(60).x, 22);
  EXPECT_EQ(w->map.flags[CellIndex(20, 20)] & kFlagArmyMask, 0);
  EXPECT_EQ(w->map.flags[CellIndex(22, 22)] & kFlagArmyMask, ArmyBit(2));
  ASSERT_TRUE(MakeUnitUpdate(cache, r, 60, kChangeRemoved, b));
  ASSERT_EQ(DispatchGameMessage(ctx, b), kMsgUnitRecord);
  EXPECT_EQ(w->unit(60).members, 0);
  EXPECT_EQ(w->map.flags[CellIndex(22, 22)] & kFlagArmyMask, 0);
  // A second removal of the gone unit leaves a new occupant of its cell alone.
  Place(61, 2, 22, 22);
  ASSERT_EQ(DispatchGameMessage(ctx, b), kMsgUnitRecord);
  EXPECT_EQ(w->map.flags[CellIndex(22, 22)] & kFlagArmyMask, ArmyBit(2));
}

TEST_F(FrameHandlersTest, ChatIsBoundedAndPushesTheOldestLineOut) {
  FrameContext ctx = Context(false, true);
  GameBuffer b;
  for (int i = 0; i < 11; ++i) {
    uint8_t text[60];
    std::memset(text, 'a' + i, sizeof text);
    MakeChat(text, sizeof text, b);
    ASSERT_EQ(DispatchGameMessage(ctx, b), kMsgChat);
  }
  EXPECT_EQ(state.chatLog[0], '<');
  EXPECT_EQ(state.chatLog[1], 'b') << "the first line went out";
  const uint8_t* last = state.chatLog + 450;
  EXPECT_EQ(last[49], 'k');
  // A full 49-byte payload stays inside its line.
  b.kind = kMsgChat;
  b.length = kChatLength;
  std::memset(b.payload, 'z', kChatLength);
  ASSERT_EQ(DispatchGameMessage(ctx, b), kMsgChat);
  EXPECT_EQ(state.chatLog[449], 'k');
}

TEST_F(FrameHandlersTest, ResultIsKeptUntilThePlaySceneResetsIt) {
  struct Display : FrameDisplay {
    int evaluations = 0, result = 2, shown = 0;
    int EvaluateVictory() override { return ++evaluations, result; }
    void GameOver(int) override { ++shown; }
  } d;
  FrameContext ctx{*w, *e, d, state, FrameOrigin{true, 1, false}};
  GameBuffer b;
  MakeSignal(kMsgGameOver, b);
  DispatchGameMessage(ctx, b);
  d.result = 1;
  DispatchGameMessage(ctx, b);
  EXPECT_EQ(d.evaluations, 1);
  EXPECT_EQ(state.gameOverResult, 2);
  ResetGameOverResult(state);
  DispatchGameMessage(ctx, b);
  EXPECT_EQ(state.gameOverResult, 1);
}

}  // namespace
}  // namespace dz::link
