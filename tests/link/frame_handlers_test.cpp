// The in-game message handlers: what a hostile partner sends is refused
// with the world unchanged; the partner's orders wait for the end of the
// served unit on the machine that runs the world; the chat copy is bounded.
#include "link/play/frame_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/engine_state.h"
#include "engine/game_clock.h"
#include "screens/command_panel.h"
#include "world/world_state.h"

namespace dz::link {
namespace {

class FrameHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture plays a linked game in which army 1 belongs to the master and army 2 to the
    // partner. Slots below 50 hold army 1's units, and those from 50 on hold army 2's.
    w->settings->linkMode = 1;
    w->OwnArmy() = 1;
    w->PeerArmy() = 2;
    w->game.reportChanges = true;
    for (int a = 1; a <= 2; ++a) e->Army(a)->status = kArmyActive;
    Place(3, 1, 10, 10);    // the master's unit
    Place(60, 2, 20, 20);   // the partner's unit
    Place(61, 2, 21, 20);
    // The headquarters are copies of units placed above, so the Place calls must come first. The
    // copies get a cell of their own, but no army bit is set in the flag layer for it.
    w->unit(0) = w->unit(3);  // headquarters for both armies, so that none is eliminated
    w->unit(0).typeIndex = kHeadquartersType;
    w->unit(0).x = 1;
    w->unit(50) = w->unit(60);
    w->unit(50).typeIndex = kHeadquartersType;
    w->unit(50).x = 2;
  }
  void Place(int i, int army, int x, int y) {
    UnitRecord& u = w->unit(i);
    // The record is cleared first, so nothing of an earlier unit in this slot survives. The flag
    // layer is not cleaned: the bit at the old cell stays when a slot is placed again.
    u = UnitRecord{};
    u.army = static_cast<uint8_t>(army);
    u.members = 4;
    u.typeIndex = 3;
    u.weaponId = 1;
    u.x = static_cast<uint8_t>(x);
    u.y = static_cast<uint8_t>(y);
    u.fuel = 50;
    // 255 stands for no target and no destination, and it is the value the tests look for to see
    // that an order has not been applied.
    u.target = u.targetX = u.targetY = u.destUnit = u.destX = u.destY = 255;
    w->map.flags[u.CellIndex()] |= ArmyBit(army);
  }
  // The two flags are separate questions: who sent the frame, and whether the receiving machine
  // runs the world. The tests pass opposite values, since a frame from the master arrives at the
  // replaying machine and the other way round.
  FrameContext Context(bool fromMaster, bool runsWorld) {
    const FrameOrigin from{fromMaster, uint8_t(fromMaster ? 1 : 2), false};
    return FrameContext{*w, *e, display, state, from, runsWorld, nullptr, news.get()};
  }
  // The result is a flat byte image, so two snapshots can be compared in one go. state.refused is
  // left out on purpose of the comparison: a refused frame may raise that counter and nothing
  // else.
  std::vector<uint8_t> Snapshot() const {
    std::vector<uint8_t> s(sizeof w->units + sizeof w->map + sizeof w->cities + sizeof(ArmyRecord) * 4 + 5);
    uint8_t* p = s.data();
    // Also what the handlers keep besides the world: the fight records, the
    // news and chat logs, the mirror, the queued orders and the game scalars.
    auto add = [&s](const void* bytes, size_t n) {
      const auto* b = static_cast<const uint8_t*>(bytes);
      s.insert(s.end(), b, b + n);
    };
    add(&e->combat, sizeof e->combat);
    add(&e->areaFire, sizeof e->areaFire);
    add(news.get(), sizeof(NewsEvent) * kNewsLogEntries);
    add(state.chatLog, sizeof state.chatLog);
    add(&state.mirror, sizeof state.mirror);
    // Of the queued orders just their number goes in, not their contents, so a queue of the same
    // length compares as equal.
    const uint8_t scalars[] = {w->game.night, w->game.gameFlags, w->game.armyStatus[1], w->game.armyStatus[2],
                               w->game.armyStatus[3], w->game.armyStatus[4],
                               static_cast<uint8_t>(state.pendingOrders.size())};
    add(scalars, sizeof scalars);
    // The pointer has to be fetched again, because the inserts above may have moved the vector's
    // storage. The world tables then fill the space reserved at the front, and the clock takes its
    // last 5 bytes.
    p = s.data();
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
  std::unique_ptr<NewsEvent[]> news = std::make_unique<NewsEvent[]>(kNewsLogEntries);
  FrameDisplay display;
  FrameHandlerState state;
};

TEST_F(FrameHandlersTest, HostilePeerIsRefusedWithTheWorldUnchanged) {
  // fromMaster names the sender and thereby the receiving side too, since the loop below gives the
  // receiver the opposite role.
  struct Case {
    const char* what;
    bool fromMaster;
    std::function<void(GameBuffer&)> make;
  } cases[] = {
      {"a world change from the replaying machine", false, [](GameBuffer& b) { MakeCellChange(5, 5, 30, b); }},
      {"a clock from the replaying machine", false, [](GameBuffer& b) { MakeClock(9, 9, 9, b); }},
      {"unit fields for the master's own unit", false,
       [this](GameBuffer& b) {
         // The orders themselves lie on the map, so the frame can be refused just for the unit it
         // names: unit 3 is the master's and the sender is the partner.
         UnitRecord s = w->unit(3);
         s.destUnit = 0;
         s.destX = s.destY = 1;
         MakeUnitFields(3, kStageDestUnitKind | kStageDestX | kStageDestY, s, b);
       }},
      {"a record for the master's unit from the replaying machine", false,
       [this](GameBuffer& b) {
         UnitRecord r = w->unit(3);
         // The record names army 2, the sender's own, while slot 3 is the master's. The handler
         // must go by the unit it already has and not by what the frame claims.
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
         // Only kind and length are set by hand, so the length itself has to be the ground for
         // refusal, before the payload is used.
         b.length = 600;
       }},
      {"a delta that unpacks past 88 bytes", true,
       [](GameBuffer& b) {
         // The third byte marks a delta. Its two counts, 80 and 20, add up to 100, past the
         // record's 88 bytes.
         const uint8_t p[] = {60, kChangeChanged, 1, 0, 80, 0, 20};
         MakeBytes(kMsgUnitRecord, p, sizeof p, b);
       }},
      {"a delta with no copy to apply it to", true,
       [](GameBuffer& b) {
         // Here the count is exactly 88, so the size is right and the refusal comes from the
         // missing earlier copy.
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
         // Valid coordinates run from 0 to 63.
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
    // Without this step a frame that was queued instead of refused could go unnoticed. Applying
    // the queue would bring out its effect in the snapshot.
    ApplyPendingOrders(ctx);
    // Compared inside EXPECT_TRUE, so a failure reports the case and does not print two complete
    // images of the world.
    EXPECT_TRUE(Snapshot() == before);
  }
}

TEST_F(FrameHandlersTest, PartnerOrdersWaitForTheEndOfTheServedUnit) {
  // The staged frame starts from the live record, and the mask given to MakeUnitFields names the
  // fields that are to be sent.
  UnitRecord s = w->unit(60);
  s.destUnit = 0;
  s.destX = 25;
  s.destY = 26;
  GameBuffer b;
  MakeUnitFields(60, kStageDestUnitKind | kStageDestX | kStageDestY, s, b);
  FrameContext ctx = Context(false, true);
  // A frame that is taken returns its kind and a refused one returns -1. Taken does not mean
  // applied: on the machine that runs the world the order is now in the queue.
  ASSERT_EQ(DispatchGameMessage(ctx, b), kMsgUnitFields);
  EXPECT_EQ(w->unit(60).destX, 255) << "not in the middle of a rule";
  ApplyPendingOrders(ctx);
  EXPECT_EQ(w->unit(60).destX, 25);
  EXPECT_EQ(w->unit(60).destY, 26);
  EXPECT_TRUE(state.pendingOrders.empty());
}

TEST_F(FrameHandlersTest, MovedAndRemovedUnitsKeepTheFlagLayer) {
  FrameContext ctx = Context(true, false);
  // This is the sender's memory of what it sent last. The first update fills it, and the next can
  // then go out as a delta against it.
  UnitCopies cache;
  GameBuffer b;
  UnitRecord r = w->unit(60);
  MakeUnitUpdate(cache, r, 60, kChangeChanged, b);
  // The first record has to be dispatched too, although it changes nothing: the receiver needs its
  // own copy before it can unpack the delta that follows.
  ASSERT_EQ(DispatchGameMessage(ctx, b), kMsgUnitRecord);
  r.x = 22;
  r.y = 22;
  ASSERT_TRUE(MakeUnitUpdate(cache, r, 60, kChangeMoved, b));
  ASSERT_EQ(b.payload[2], 1) << "a delta";
  ASSERT_EQ(DispatchGameMessage(ctx, b), kMsgUnitRecord);
  EXPECT_EQ(w->unit(60).x, 22);
  // A move has two halves in the flag layer: the army bit leaves the old cell (20, 20) and appears
  // at the new one (22, 22). Without the first half a ghost would be left behind.
  EXPECT_EQ(w->map.flags[CellIndex(20, 20)] & kFlagArmyMask, 0);
  EXPECT_EQ(w->map.flags[CellIndex(22, 22)] & kFlagArmyMask, ArmyBit(2));
  ASSERT_TRUE(MakeUnitUpdate(cache, r, 60, kChangeRemoved, b));
  ASSERT_EQ(DispatchGameMessage(ctx, b), kMsgUnitRecord);
  EXPECT_EQ(w->unit(60).members, 0);
  EXPECT_EQ(w->map.flags[CellIndex(22, 22)] & kFlagArmyMask, 0);
  // A second removal of the gone unit leaves a new occupant of its cell alone.
  Place(61, 2, 22, 22);
  // b still holds the removal of unit 60. It is accepted again, but the unit has no members left,
  // so its last position must not be used to clear the flags: unit 61 stands there now.
  ASSERT_EQ(DispatchGameMessage(ctx, b), kMsgUnitRecord);
  EXPECT_EQ(w->map.flags[CellIndex(22, 22)] & kFlagArmyMask, ArmyBit(2));
}

TEST_F(FrameHandlersTest, ChatIsBoundedAndPushesTheOldestLineOut) {
  FrameContext ctx = Context(false, true);
  GameBuffer b;
  for (int i = 0; i < 11; ++i) {
    // Each message is 60 bytes of a single letter without a NUL, longer than a line can take. The
    // eleven letters run from 'a' to 'k', so a line's letter tells which message it holds.
    uint8_t text[60];
    std::memset(text, 'a' + i, sizeof text);
    MakeChat(text, sizeof text, b);
    ASSERT_EQ(DispatchGameMessage(ctx, b), kMsgChat);
  }
  EXPECT_EQ(state.chatLog[0], '<');
  EXPECT_EQ(state.chatLog[1], 'b') << "the first line went out";
  // Ten lines of 50 bytes put the last one at 450. Its byte 49 is the end of the text field and
  // holds a letter, as the copy fills the field without leaving room for a NUL.
  const uint8_t* last = state.chatLog + 450;
  EXPECT_EQ(last[49], 'k');
  // A full 49-byte payload stays inside its line.
  b.kind = kMsgChat;
  b.length = kChatLength;
  std::memset(b.payload, 'z', kChatLength);
  ASSERT_EQ(DispatchGameMessage(ctx, b), kMsgChat);
  // The new message moved the line of 'k' up by one, to bytes 400 to 449. Its last byte is still
  // 'k', so the line moved complete and the new one did not spill over its start.
  EXPECT_EQ(state.chatLog[449], 'k');
}

TEST_F(FrameHandlersTest, ResultIsKeptUntilThePlaySceneResetsIt) {
  // The display counts how often the victory is evaluated and returns whatever result the test has
  // set.
  struct Display : FrameDisplay {
    int evaluations = 0, result = 2, shown = 0;
    int EvaluateVictory() override { return ++evaluations, result; }
    void GameOver(int) override { ++shown; }
  } d;
  FrameContext ctx{*w, *e, d, state, FrameOrigin{true, 1, false}};
  GameBuffer b;
  MakeSignal(kMsgGameOver, b);
  DispatchGameMessage(ctx, b);
  // The evaluation would now give another answer, but the second frame must not ask for it: the
  // count stays at 1 and the stored result at 2.
  d.result = 1;
  DispatchGameMessage(ctx, b);
  EXPECT_EQ(d.evaluations, 1);
  EXPECT_EQ(state.gameOverResult, 2);
  // After the reset the same frame evaluates again and takes the result 1 that was passed over
  // before.
  ResetGameOverResult(state);
  DispatchGameMessage(ctx, b);
  EXPECT_EQ(state.gameOverResult, 1);
}

// Frames that decode and pass the frame check's length but name what cannot
// be: each is refused, whichever machine takes it, with every table as it
// was. Unit 61 belongs to an army that withdrew (army 0, members kept);
// unit 62 stands in the partner's slots but no longer belongs to its army.
TEST_F(FrameHandlersTest, FramesNamingTheImpossibleAreRefusedWithEveryTableUnchanged) {
  // The unit keeps its members, so a handler that checks for a living unit alone would still
  // accept orders for it.
  w->unit(61).army = 0;
  Place(62, 3, 22, 20);  // in the partner's slots, but now of army 3
  // Kind and payload are captured by value, because the returned function runs later in the loop,
  // when this call's parameters are gone.
  auto raw = [](uint8_t kind, std::vector<uint8_t> p) {
    return [kind, p](GameBuffer& x) { MakeBytes(kind, p.data(), p.size(), x); };
  };
  auto staged = [this](int unit) {
    return [this, unit](GameBuffer& x) {
      // The fields come from unit 60, for which they would be valid, and just the unit number
      // differs. The refusal therefore depends on the unit named.
      UnitRecord s = w->unit(60);
      s.destX = s.destY = 5;
      MakeUnitFields(static_cast<uint8_t>(unit), kStageDestX | kStageDestY, s, x);
    };
  };
  auto record = [this](int unit, int army) {
    return [this, unit, army](GameBuffer& x) {
      UnitRecord r = w->unit(60);
      r.army = static_cast<uint8_t>(army);
      // The cell (30, 20) is on the map and empty, so neither the position nor a collision can be
      // the reason for the refusal.
      r.x = 30;
      UnitCopies c;
      MakeUnitRecord(c, r, unit, kChangeMoved, x);
    };
  };
  // The three army data cases share this record and differ just in the army number.
  uint8_t armyRecord[64] = {};
  armyRecord[17] = kArmyActive;
  struct Case {
    const char* what;
    bool fromMaster;
    std::function<void(GameBuffer&)> make;
  };
  const Case cases[] = {
      {"kind 0", true, [](GameBuffer& x) { MakeSignal(0, x); }},
      {"kind 0 to the master", false, [](GameBuffer& x) { MakeSignal(0, x); }},
      {"kind 25", true, [](GameBuffer& x) { MakeSignal(25, x); }},
      {"kind 25 to the master", false, [](GameBuffer& x) { MakeSignal(25, x); }},
      {"kind 255", true, [](GameBuffer& x) { MakeSignal(255, x); }},
      {"kind 255 to the master", false, [](GameBuffer& x) { MakeSignal(255, x); }},
      {"a record of unit 250", true, record(250, 2)},
      {"a record of unit 255", true, record(255, 2)},
      {"a record of unit 200 to the master", false, record(200, 2)},
      {"a removal of unit 255", true, raw(kMsgUnitRecord, {255, kChangeRemoved})},
      {"a record in army 3's slots to the master", false, record(100, 2)},
      {"a record of the master's unit to the master", false, record(3, 2)},
      {"a record of a withdrawn army's unit to the master", false, record(61, 2)},
      {"staged orders for unit 250", false, staged(250)},
      {"staged orders for unit 255", false, staged(255)},
      {"staged orders for the master's unit", false, staged(3)},
      {"staged orders for army 3's slots", false, staged(100)},
      {"staged orders for a withdrawn army's unit", false, staged(61)},
      {"staged orders for a unit no longer of the sender's army", false, staged(62)},
      {"a record of a unit no longer of the sender's army", false, record(62, 2)},
      {"a target of unit 250 moved", true, [](GameBuffer& x) { MakeTargetMoved(250, 5, 5, x); }},
      {"a target moved to x 64", true, [](GameBuffer& x) { MakeTargetMoved(60, 64, 5, x); }},
      {"a target moved to y 255", true, [](GameBuffer& x) { MakeTargetMoved(60, 5, 255, x); }},
      {"a target of unit 255 gone", true, [](GameBuffer& x) { MakeTargetGone(255, x); }},
      {"a cell change at x 64", true, raw(kMsgCellChange, {64, 5, 20, 0})},
      {"a cell change at y 64", true, raw(kMsgCellChange, {5, 64, 20, 0})},
      {"a cell change to land code 64", true, raw(kMsgCellChange, {5, 5, 64, 0})},
      {"a fight of unit 250", true,
       [](GameBuffer& x) {
         // The bytes not listed are zero, so the first unit number, 250, is the one that cannot
         // exist.
         uint8_t f[kCombatLength] = {250, 60};
         MakeBytes(kMsgCombat, f, sizeof f, x);
       }},
      {"area fire at a target off the map", true,
       [](GameBuffer& x) {
         uint8_t a[kAreaFireLength] = {3, 4, 70, 5};
         for (int t = 0; t < 7; ++t) a[26 + 38 * t] = 255;
         MakeBytes(kMsgAreaFire, a, sizeof a, x);
       }},
      {"news of unit 250", true, raw(kMsgNews, {3, 0, 0, 0, 5, 5, 250, 1, 0, 0, 255, 0, 0, 0})},
      {"news off the map", true, raw(kMsgNews, {3, 0, 0, 0, 64, 5, 60, 1, 0, 0, 255, 0, 0, 0})},
      {"army data of army 0", true, [armyRecord](GameBuffer& x) { MakeArmyData(0, armyRecord, x); }},
      {"army data of army 5", true, [armyRecord](GameBuffer& x) { MakeArmyData(5, armyRecord, x); }},
      {"army data of army 255", true, [armyRecord](GameBuffer& x) { MakeArmyData(255, armyRecord, x); }},
      {"the clock at hour 24", true, [](GameBuffer& x) { MakeClock(30, 0, 24, x); }},
      {"the clock at minute 60", true, [](GameBuffer& x) { MakeClock(30, 60, 6, x); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = Snapshot();
    const uint32_t refused = state.refused;
    GameBuffer b;
    c.make(b);
    FrameContext ctx = Context(c.fromMaster, !c.fromMaster);
    EXPECT_EQ(DispatchGameMessage(ctx, b), -1);
    ApplyPendingOrders(ctx);
    // The count goes up by exactly one over both calls: the frame is refused when it is dispatched
    // and not a second time when the queue is applied.
    EXPECT_EQ(state.refused, refused + 1);
    EXPECT_TRUE(Snapshot() == before);
  }
}

// An order that was taken while its unit was the sender's is dropped when
// the unit left the sender's army before the order's turn came.
TEST_F(FrameHandlersTest, QueuedOrdersForAUnitThatLeftTheSendersArmyMeanwhileAreDropped) {
  FrameContext ctx = Context(false, true);
  UnitRecord s = w->unit(60);
  s.destX = s.destY = 5;
  GameBuffer fields;
  MakeUnitFields(60, kStageDestX | kStageDestY, s, fields);
  UnitRecord moved = w->unit(61);
  moved.x = 30;
  GameBuffer record;
  UnitCopies cache;
  MakeUnitRecord(cache, moved, 61, kChangeMoved, record);
  // Both frames are valid at this moment, since units 60 and 61 still belong to the sender's army,
  // so both go into the queue. Ownership has to be checked again when they are applied.
  ASSERT_EQ(DispatchGameMessage(ctx, fields), kMsgUnitFields);
  ASSERT_EQ(DispatchGameMessage(ctx, record), kMsgUnitRecord);
  w->unit(60).army = 3;  // no longer the sender's
  w->unit(61).army = 0;  // withdrawn
  // Taken with both orders still queued, so the image contains a queue length of 2.
  const auto before = Snapshot();
  ApplyPendingOrders(ctx);
  EXPECT_EQ(w->unit(60).destX, 255);
  EXPECT_EQ(w->unit(61).x, 21);
  EXPECT_TRUE(state.pendingOrders.empty());
  // Only the queue went.
  state.pendingOrders.push_back(fields);
  state.pendingOrders.push_back(record);
  EXPECT_TRUE(Snapshot() == before);
}

// A city that changes hands through a cell change spends its stock, as on
// the machine whose capture paid it out; any other change keeps it.
TEST_F(FrameHandlersTest, ACityCapturedByACellChangeSpendsItsStock) {
  // Stock starts at 7 in each case. It is spent when the new owner is an army other than the old
  // one, including an army that takes a neutral city, and kept when the owner stays the same or
  // becomes neutral.
  struct Case {
    const char* what;
    int ownerBefore, ownerAfter;
    int stockAfter;
  } cases[] = {
      {"army 1's city taken by army 2", 1, 2, 0},
      {"a neutral city taken by army 4", 0, 4, 0},
      {"army 2's city kept by army 2 (another type)", 2, 2, 7},
      {"army 3's city made neutral", 3, 0, 7},
  };
  FrameContext ctx = Context(true, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CityEntry& city = w->cities.entries[0];
    city = CityEntry{static_cast<uint8_t>(CityCode(c.ownerBefore, 1)), 30, 31, 7};
    // The terrain has to carry the same code as the city entry, since the frame is a change of the
    // map cell and the city is found from there.
    w->map.terrain[CellIndex(30, 31)] = city.code;
    // Where the owner stays, the type changes from 1 to 2, so the code in the frame still differs
    // from the old one and the cell really changes.
    const uint8_t after = static_cast<uint8_t>(CityCode(c.ownerAfter, c.ownerAfter == c.ownerBefore ? 2 : 1));
    GameBuffer b;
    MakeCellChange(30, 31, after, b);
    ASSERT_EQ(DispatchGameMessage(ctx, b), kMsgCellChange);
    EXPECT_EQ(city.code, after);
    EXPECT_EQ(city.stock, c.stockAfter);
    // The land code takes up the low six bits of the cell, so the upper bits are masked off before
    // comparing.
    EXPECT_EQ(w->map.terrain[CellIndex(30, 31)] & 63, after);
  }
}

// The clock frames of 6:00 and 18:00 switch day and night on the replaying
// machine; no other minute does.
TEST_F(FrameHandlersTest, TheClockFramesOfDayAndNightSetTheNightFlag) {
  struct Display : FrameDisplay {
    // The calls are recorded and not just the last value, so a call too many is noticed as well.
    std::vector<bool> switches;
    void ApplyDayNight(bool night) override { switches.push_back(night); }
  } d;
  struct Case {
    const char* what;
    bool nightBefore;
    int hour, minute;
    // switched is separate from nightAfter: at 18:00 by night the flag stays as it is, yet the
    // display is still told once.
    bool nightAfter, switched;
  } cases[] = {
      {"18:00 at day", false, 18, 0, true, true},   {"6:00 at night", true, 6, 0, false, true},
      {"18:00 at night", true, 18, 0, true, true},  {"6:00 at day", false, 6, 0, false, true},
      {"18:01 at day", false, 18, 1, false, false}, {"17:00 at day", false, 17, 0, false, false},
      {"5:00 at night", true, 5, 0, true, false},   {"7:00 at night", true, 7, 0, true, false},
  };
  FrameContext ctx{*w, *e, d, state, FrameOrigin{true, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w->game.night = c.nightBefore;
    d.switches.clear();
    GameBuffer b;
    // The minute comes before the hour in MakeClock.
    MakeClock(100, static_cast<uint8_t>(c.minute), static_cast<uint8_t>(c.hour), b);
    ASSERT_EQ(DispatchGameMessage(ctx, b), kMsgClock);
    EXPECT_EQ(w->game.night, c.nightAfter);
    // When the hour strikes, exactly one call with the new state is expected, and otherwise none.
    // The clock below is set in either case.
    EXPECT_EQ(d.switches, c.switched ? std::vector<bool>{c.nightAfter} : std::vector<bool>{});
    EXPECT_EQ(e->clock->hourOfDay, c.hour);
    EXPECT_EQ(e->clock->minute, c.minute);
  }
}

// The check every tenth frame takes out an active army without
// headquarters, and only that one: each of the four armies in turn.
TEST_F(FrameHandlersTest, TheEliminationCheckCountsTheHeadquartersOfEveryArmy) {
  // Both arrays are indexed by army number, so entry 0 is a filler. An army's slots begin at 50 *
  // (army - 1), and its headquarters here takes the first of them.
  const int hqSlot[] = {0, 0, 50, 100, 150}, unitSlot[] = {0, 3, 60, 110, 160};
  FrameContext ctx = Context(true, false);
  // Round 0 takes no army's headquarters away and shows that the check leaves complete armies
  // alone.
  for (int gone = 0; gone <= kArmyCount; ++gone) {
    SCOPED_TRACE(gone);
    // All four armies are set up anew in each round, because the round before has put one of them
    // out and removed its unit.
    for (int a = 1; a <= kArmyCount; ++a) {
      e->Army(a)->status = kArmyActive;
      w->game.armyStatus[a] = kArmyActive;
      Place(unitSlot[a], a, 10 + a, 40);
      if (a == gone) {
        // An empty record has no members, so the army is left with an ordinary unit and no
        // headquarters.
        w->unit(hqSlot[a]) = UnitRecord{};
      } else {
        Place(hqSlot[a], a, 10 + a, 42);
        w->unit(hqSlot[a]).typeIndex = kHeadquartersType;
      }
    }
    state.dispatchCount = 0;  // the check runs with this frame
    GameBuffer b;
    // The frame kind is not what matters here; the check is part of the dispatch.
    MakeSignal(kMsgHold, b);
    ASSERT_EQ(DispatchGameMessage(ctx, b), kMsgHold);
    // All four are examined in each round, so a check that hit the wrong army, or one more than it
    // should, is noticed. The status is kept in two places, and both must change together.
    for (int a = 1; a <= kArmyCount; ++a) {
      SCOPED_TRACE(a);
      const bool out = a == gone;
      EXPECT_EQ(e->Army(a)->status, out ? 2 : kArmyActive);
      EXPECT_EQ(w->game.armyStatus[a], out ? 2 : kArmyActive);
      EXPECT_EQ(w->unit(unitSlot[a]).members, out ? 0 : 4);
      EXPECT_EQ(w->map.flags[CellIndex(10 + a, 40)] & kFlagArmyMask, out ? 0 : ArmyBit(a));
    }
  }
}

// The hours field serves as a serial number by which the tests recognise an entry after it has
// moved. The other values are ones the handler accepts: a cell on the map, a unit number below
// kUnitCount and no second unit.
NewsEvent News(int i) {
  NewsEvent ev{};
  ev.kind = 3;
  ev.hours = static_cast<uint16_t>(i);
  ev.x = ev.y = 5;
  ev.unit = static_cast<uint8_t>(i % kUnitCount);
  ev.otherUnit = kNewsNoUnit;
  return ev;
}

// A news frame goes into the first free entry; at a full log the oldest
// entry goes and the others move down by one.
TEST_F(FrameHandlersTest, ANewsFrameAtAFullLogDropsTheOldestEntry) {
  struct Display : FrameDisplay {
    std::vector<int> popped;
    void PopUpNews(int index) override { popped.push_back(index); }
  } d;
  FrameContext ctx{*w, *e, d, state, FrameOrigin{true, 1, false}, false, nullptr, news.get()};
  // The fill levels are an empty log, a partly filled one, one with a single free entry and a full
  // one. The last two both end with the new entry in the last place, but just the full log drops
  // something.
  for (int used : {0, 3, kNewsLogEntries - 1, kNewsLogEntries}) {
    SCOPED_TRACE(used);
    // A free entry is one whose kind is 0, so the entries from used on are cleared again for each
    // fill level.
    for (int i = 0; i < kNewsLogEntries; ++i) news[i] = i < used ? News(i) : NewsEvent{};
    d.popped.clear();
    const NewsEvent ev = News(1000);
    GameBuffer b;
    // The event's own bytes are the payload, so NewsEvent must keep the layout that goes over the
    // wire.
    MakeBytes(kMsgNews, &ev, sizeof ev, b);
    ASSERT_EQ(DispatchGameMessage(ctx, b), kMsgNews);
    // With 3 entries in use the new one lands at index 3; at a full log it lands at the last
    // index, after the others have moved down.
    const int at = std::min(used, kNewsLogEntries - 1);
    EXPECT_EQ(d.popped, std::vector<int>{at});
    EXPECT_EQ(news[at].hours.get(), 1000);
    const int dropped = used == kNewsLogEntries ? 1 : 0;
    // Entry i holds serial i, or i + 1 once the oldest has been dropped. The entries behind the
    // new one must still be free.
    for (int i = 0; i < at; ++i) ASSERT_EQ(news[i].hours.get(), i + dropped) << i;
    for (int i = at + 1; i < kNewsLogEntries; ++i) ASSERT_EQ(news[i].kind, 0) << i;
  }
}

}  // namespace
}  // namespace dz::link
