// Country claims, alliances and set-up unit records: the votes and checks
// of both messages, what a message from the partner does to the set-up's
// tables (the claim race included), and a hostile partner on the stream
// whose messages are all refused with the tables as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "game/game.h"
#include "game/table_binding.h"
#include "link/setup/camp_messages.h"
#include "link/session/game_link.h"
#include "link/session/link_bytes.h"
#include "link/setup/setup_codes.h"
#include "link/setup/unit_record_messages.h"
#include "records/game_settings.h"
#include "screens/setup_steps.h"
#include "support/game_window.h"
#include "support/scripted_host.h"
#include "two_links.h"

namespace dz::link::test {
namespace {

// A unit of army standing at (x, y).
UnitRecord Unit(int army, int x = 5, int y = 6) {
  UnitRecord u{};
  u.members = 4;
  u.weaponId = 1;
  u.army = static_cast<uint8_t>(army);
  u.x = static_cast<uint8_t>(x);
  u.y = static_cast<uint8_t>(y);
  u.target = u.destUnit = 255;
  return u;
}

// The bound tables as the preparation screen sees them, with the status
// panel held back (an overlay is open) so that nothing needs drawing.
SetupContext BoundContext() {
  TableBinding& b = GameTables();
  SetupContext c;
  c.world = b.world;
  c.files = &b.files;
  c.PlayFlags() |= kPlayOverlay;
  return c;
}

struct Snapshot {
  std::unique_ptr<UnitTable> units;
  std::vector<uint8_t> flags;
  std::vector<uint8_t> armies;
  uint8_t own, ally, peer, progress;
  explicit Snapshot(SetupContext& c)
      : units(std::make_unique<UnitTable>(c.world->units)),
        flags(c.world->map.flags, c.world->map.flags + kMapCells),
        armies(reinterpret_cast<uint8_t*>(c.Armies()), reinterpret_cast<uint8_t*>(c.Armies()) + 4 * 64),
        own(c.world->OwnArmy()),
        ally(c.world->AllyArmy()),
        peer(c.world->PeerArmy()),
        progress(c.Flags()) {}
  bool Same(SetupContext& c) const {
    return std::memcmp(units.get(), &c.world->units, sizeof(UnitTable)) == 0 &&
           std::memcmp(flags.data(), c.world->map.flags, kMapCells) == 0 &&
           std::memcmp(armies.data(), c.Armies(), armies.size()) == 0 && own == c.world->OwnArmy() &&
           ally == c.world->AllyArmy() && peer == c.world->PeerArmy() && progress == c.Flags();
  }
};

TEST(CampMessage, EachFieldIsVotedFromItsThreeCopiesAndChecked) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<int> unread;
    CampRefusal refusal;
    CampMessage m;
  };
  const Case cases[] = {
      {"a claim", {1, 1, 1, 2, 2, 2, 1, 1, 1, 0}, {}, CampRefusal::None, {1, 2, 1}},
      {"kind bytes 1, 2, 1", {1, 2, 1, 0, 0, 0, 2, 2, 2, 0}, {}, CampRefusal::None, {1, 0, 2}},
      {"the second and third agree", {7, 2, 2, 3, 1, 1, 4, 0, 4, 0}, {}, CampRefusal::None, {2, 1, 4}},
      {"kind bytes 1, 2, 3", {1, 2, 3, 0, 0, 0, 1, 1, 1, 0}, {}, CampRefusal::NoVote, {}},
      {"two bytes unread", {1, 1, 1, 2, 2, 2, 1, 1, 1, 0}, {0, 4}, CampRefusal::None, {1, 2, 1}},
      {"three bytes unread", {1, 1, 1, 2, 2, 2, 1, 1, 1, 0}, {0, 4, 9}, CampRefusal::Unreadable, {}},
      {"a claim for army 9", {1, 1, 1, 9, 9, 9, 1, 1, 1, 0}, {}, CampRefusal::Army, {}},
      {"an unknown kind", {5, 5, 5, 0, 0, 0, 1, 1, 1, 0}, {}, CampRefusal::Kind, {}},
      {"kind 0", {0, 0, 0, 0, 0, 0, 1, 1, 1, 0}, {}, CampRefusal::Kind, {}},
      {"a claim by record 3", {1, 1, 1, 0, 0, 0, 3, 3, 3, 0}, {}, CampRefusal::Value, {}},
      {"an ally 5", {2, 2, 2, 0, 0, 0, 5, 5, 5, 0}, {}, CampRefusal::Value, {}},
      {"an army allied with itself", {2, 2, 2, 1, 1, 1, 2, 2, 2, 0}, {}, CampRefusal::Value, {}},
      // Each field at its bound.
      {"a claim for the last army", {1, 1, 1, 3, 3, 3, 2, 2, 2, 0}, {}, CampRefusal::None, {1, 3, 2}},
      {"a claim for army index 4", {1, 1, 1, 4, 4, 4, 1, 1, 1, 0}, {}, CampRefusal::Army, {}},
      {"an ally 4", {2, 2, 2, 0, 0, 0, 4, 4, 4, 0}, {}, CampRefusal::None, {2, 0, 4}},
      {"the last army allied with itself", {2, 2, 2, 3, 3, 3, 4, 4, 4, 0}, {}, CampRefusal::Value, {}},
      {"kind 3", {3, 3, 3, 0, 0, 0, 1, 1, 1, 0}, {}, CampRefusal::Kind, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    bool readable[kCampMessageBytes];
    for (bool& r : readable) r = true;
    for (int i : k.unread) readable[i] = false;
    const CampVerdict v = ParseCampMessage(k.bytes.data(), readable);
    EXPECT_EQ(v.refusal, k.refusal);
    if (v.ok()) {
      EXPECT_EQ(v.message.kind, k.m.kind);
      EXPECT_EQ(v.message.army, k.m.army);
      EXPECT_EQ(v.message.value, k.m.value);
    }
  }
  const auto bytes = EncodeCampMessage({2, 3, 1});
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), (std::vector<uint8_t>{2, 2, 2, 3, 3, 3, 1, 1, 1, 0}));
  // A claim is made only in the sender's own name.
  EXPECT_EQ(CheckCampSender({1, 0, 1}, 2), CampRefusal::Sender);
  EXPECT_EQ(CheckCampSender({1, 0, 2}, 2), CampRefusal::None);
  EXPECT_EQ(CheckCampSender({1, 0, 0}, 2), CampRefusal::None);
}

TEST(UnitRecordMessage, OnlyAWholeRecordOfTheSendersOwnArmyPasses) {
  // A removal is eight bytes.
  EXPECT_EQ(BuildUnitRecordMessage(57, kUnitRemoved, UnitRecord{}),
            (std::vector<uint8_t>{57, 57, 3, 3, 0, 0, '0', '0'}));
  const UnitRecord good = Unit(2);
  const std::vector<uint8_t> placed = BuildUnitRecordMessage(57, kUnitPlaced, good);
  ASSERT_EQ(placed.size(), kUnitRecordMessageBytes);
  {
    const UnitRecordVerdict v = ParseUnitRecordMessage(placed.data(), placed.size(), 2, 0);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v.header.unit, 57);
    EXPECT_EQ(std::memcmp(&v.record, &good, sizeof good), 0);
  }

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    UnitRecordRefusal refusal;
  };
  auto with = [&](auto change) {
    std::vector<uint8_t> m = placed;
    change(m);
    return m;
  };
  UnitRecord wrongArmy = Unit(3);
  UnitRecord farY = Unit(2, 5, 70);
  UnitRecord foreignCarrier = Unit(2, kOffMap, kOffMap);
  foreignCarrier.carrier = 3;  // unit 2, army 1
  UnitRecord nextArmyCarrier = Unit(2, kOffMap, kOffMap);
  nextArmyCarrier.carrier = UnitRefOf(100);  // army 3's first slot
  UnitRecord foreignCargo = Unit(2);
  foreignCargo.cargo[0] = UnitRefOf(60);
  foreignCargo.cargo[1] = UnitRefOf(100);  // army 3's
  UnitRecord cargoBelow = Unit(2);
  cargoBelow.cargo[0] = UnitRefOf(49);  // army 1's last slot
  const Case cases[] = {
      {"another army's unit", BuildUnitRecordMessage(7, kUnitPlaced, Unit(2)), UnitRecordRefusal::Army},
      {"a removal of another army's unit", BuildUnitRecordMessage(7, kUnitRemoved, UnitRecord{}),
       UnitRecordRefusal::Army},
      {"a record of another army in the sender's slot", BuildUnitRecordMessage(57, kUnitChanged, wrongArmy),
       UnitRecordRefusal::Army},
      {"a length pair of 200/200", with([](auto& m) { m[4] = m[5] = 200; }), UnitRecordRefusal::Length},
      {"a length pair of 40/40", with([](auto& m) { m[4] = m[5] = 40; }), UnitRecordRefusal::Length},
      {"a removal with a record", with([](auto& m) { m[2] = m[3] = kUnitRemoved; }), UnitRecordRefusal::Length},
      {"length copies that differ", with([](auto& m) { m[5] = 87; }), UnitRecordRefusal::Pair},
      {"unit 250", with([](auto& m) { m[0] = m[1] = 250; }), UnitRecordRefusal::Unit},
      {"kind 4", with([](auto& m) { m[2] = m[3] = 4; }), UnitRecordRefusal::Kind},
      {"a wrong sum", with([](auto& m) { m[94] ^= 1; }), UnitRecordRefusal::Check},
      {"y off the map", BuildUnitRecordMessage(57, kUnitMoved, farY), UnitRecordRefusal::Record},
      {"a carrier of another army", BuildUnitRecordMessage(57, kUnitPlaced, foreignCarrier),
       UnitRecordRefusal::Record},
      {"a carrier in the next army's slots", BuildUnitRecordMessage(57, kUnitPlaced, nextArmyCarrier),
       UnitRecordRefusal::Record},
      {"cargo of the next army", BuildUnitRecordMessage(57, kUnitPlaced, foreignCargo), UnitRecordRefusal::Record},
      {"cargo of the army before", BuildUnitRecordMessage(57, kUnitChanged, cargoBelow), UnitRecordRefusal::Record},
      {"cut short", std::vector<uint8_t>(placed.begin(), placed.begin() + 50), UnitRecordRefusal::Short},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(ParseUnitRecordMessage(k.bytes.data(), k.bytes.size(), 2, 0).refusal, k.refusal);
  }
  // A loaded carrier of the sender's own army and its cargo pass, at both
  // ends of the army's slots.
  {
    UnitRecord carrier = Unit(2);
    carrier.cargo[0] = UnitRefOf(50);
    carrier.cargo[1] = UnitRefOf(99);
    UnitRecord aboard = Unit(2, kOffMap, kOffMap);
    aboard.carrier = UnitRefOf(99);
    for (const auto& [unit, r] : {std::pair{57, carrier}, std::pair{50, aboard}}) {
      const std::vector<uint8_t> m = BuildUnitRecordMessage(unit, kUnitPlaced, r);
      const UnitRecordVerdict v = ParseUnitRecordMessage(m.data(), m.size(), 2, 0);
      EXPECT_TRUE(v.ok()) << unit;
    }
  }
  // The unit index and the sender's slots at their bounds.
  {
    const struct {
      int unit, sender;
      UnitRecordRefusal refusal;
    } bounds[] = {
        {50, 2, UnitRecordRefusal::None}, {99, 2, UnitRecordRefusal::None}, {49, 2, UnitRecordRefusal::Army},
        {100, 2, UnitRecordRefusal::Army}, {199, 4, UnitRecordRefusal::None}, {200, 4, UnitRecordRefusal::Unit},
        {0, 1, UnitRecordRefusal::None},
    };
    for (const auto& k : bounds) {
      UnitRecord r = Unit(k.sender);
      const std::vector<uint8_t> m = BuildUnitRecordMessage(k.unit, kUnitChanged, r);
      EXPECT_EQ(ParseUnitRecordMessage(m.data(), m.size(), k.sender, 0).refusal, k.refusal) << k.unit;
    }
  }
  // A transfer that no answer ends is given up after its limit.
  UnitTransfer t;
  t.pendingUnit = 58;
  t.sentAt = 0xFFFFFF00u;  // the tick wraps meanwhile
  EXPECT_TRUE(t.PendingAt(t.sentAt + kUnitTransferLimitMs - 1));
  EXPECT_FALSE(t.PendingAt(t.sentAt + kUnitTransferLimitMs));
  // Without a known partner army nothing is taken.
  EXPECT_EQ(ParseUnitRecordMessage(placed.data(), placed.size(), 0, 0).refusal, UnitRecordRefusal::Army);
}

// The set-up's tables on a game window whose boxes can be shown.
class CampApply : public ::testing::Test {
 protected:
  void SetUp() override {
    dz::test::OpenGameWindow(host);
    c = BoundContext();
  }
  dz::test::ScriptedHost host;
  SetupContext c;
};

TEST_F(CampApply, ASameCountryClaimedFromBothSidesEndsWithTheMastersClaimOnBoth) {
  ArmyRecord* armies = c.Armies();
  for (int i = 0; i < kArmyCount; ++i) armies[i].status = kArmyActive;
  c.Flags() = 0x0F;

  // The other player's machine claimed army index 1 for itself (record 2)
  // while the master's claim of the same army crossed it.
  armies[1].commander = 2;
  c.world->OwnArmy() = 2;
  CampOutcome got = ApplyCampMessage(c, {kCampClaim, 1, 1}, true, 2, nullptr);
  EXPECT_EQ(got.shown, 11285);
  EXPECT_FALSE(got.answered);
  EXPECT_EQ(armies[1].commander, 1);
  EXPECT_EQ(c.world->OwnArmy(), 0);
  EXPECT_EQ(c.world->PeerArmy(), 2);
  EXPECT_EQ(c.Flags() & kSetupCountry, 0);
  EXPECT_EQ(c.Flags() & kSetupMap, kSetupMap);
  // The master's refusal of that claim then takes nothing from the master.
  got = ApplyCampMessage(c, {kCampClaim, 1, 0}, true, 2, nullptr);
  EXPECT_EQ(got.shown, 0);
  EXPECT_EQ(armies[1].commander, 1);

  // On the master the other claim, coming second, is refused and the
  // master keeps its country.
  armies[1].commander = 1;
  c.world->OwnArmy() = 2;
  c.world->PeerArmy() = 0;
  c.Flags() = 0x0F;
  got = ApplyCampMessage(c, {kCampClaim, 1, 2}, false, 1, nullptr);
  EXPECT_TRUE(got.answered);
  EXPECT_EQ(armies[1].commander, 1);
  EXPECT_EQ(c.world->OwnArmy(), 2);
  EXPECT_EQ(c.world->PeerArmy(), 0);

  // A claim of a free country is taken: the partner leads it, its units
  // here are cleared.
  c.world->unit(ArmyFirstUnit(3)) = Unit(3, 9, 9);
  c.world->map.flags[9 * 64 + 9] = ArmyBit(3);
  got = ApplyCampMessage(c, {kCampClaim, 2, 2}, false, 1, nullptr);
  EXPECT_FALSE(got.answered);
  EXPECT_EQ(armies[2].commander, 2);
  EXPECT_EQ(c.world->PeerArmy(), 3);
  EXPECT_FALSE(c.world->unit(ArmyFirstUnit(3)).InUse());
  EXPECT_EQ(c.world->map.flags[9 * 64 + 9] & kFlagArmyMask, 0);

  // A country that is not active cannot be led.
  armies[3].status = 0;
  got = ApplyCampMessage(c, {kCampClaim, 3, 2}, false, 1, nullptr);
  EXPECT_TRUE(got.answered);
  EXPECT_EQ(armies[3].commander, 0);
}

TEST_F(CampApply, AlliancesAreSetChangedAndBrokenWithTheirMessages) {
  ArmyRecord* armies = c.Armies();
  c.world->OwnArmy() = 1;
  c.world->PeerArmy() = 2;
  c.Flags() = 0x07;
  struct Step {
    const char* name;
    CampMessage m;
    int shown;
    bool answered;
    int ally;  // the own army's ally after it
    bool country;
  };
  const Step steps[] = {
      {"set", {kCampAlliance, 1, 1}, 11286, false, 2, true},
      {"another army's alliance", {kCampAlliance, 2, 4}, 0, false, 2, true},
      {"changed", {kCampAlliance, 2, 1}, 11287, false, 3, true},
      {"broken", {kCampAlliance, 2, 0}, 11288, true, 0, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const CampOutcome got = ApplyCampMessage(c, s.m, true, 2, nullptr);
    EXPECT_EQ(got.shown, s.shown);
    EXPECT_EQ(got.answered, s.answered);
    EXPECT_EQ(armies[0].ally, s.ally);
    EXPECT_EQ(c.world->AllyArmy(), s.ally);
    EXPECT_EQ((c.Flags() & kSetupCountry) != 0, s.country);
    // Every alliance left is mutual.
    for (int j = 0; j < kArmyCount; ++j)
      if (armies[j].ally) {
        EXPECT_EQ(armies[armies[j].ally - 1].ally, j + 1);
      }
  }
}

// What each kind of record does to the map's flag layer: the old cell
// keeps fog and highlight (a move) or every bit above the army bits (a
// removal), the new cell gets the army's bit; each changed cell is to be
// redrawn.
TEST_F(CampApply, EachKindOfRecordMarksTheMapAsItSays) {
  struct Case {
    const char* name;
    int kind;
    bool to;            // the new record stands at (20, 21)
    uint8_t oldAfter;   // the old cell (10, 11), which held 0x70 | army 2
    uint8_t newAfter;   // the new cell, which held 0x10
  };
  const Case cases[] = {
      {"placed", kUnitPlaced, true, 0x30 | kFlagRedraw, 0x10 | 0x02 | kFlagRedraw},
      {"changed", kUnitChanged, true, 0x72, 0x10},
      {"moved", kUnitMoved, true, 0x30 | kFlagRedraw, 0x10 | 0x02 | kFlagRedraw},
      {"moved aboard", kUnitMoved, false, 0x30 | kFlagRedraw, 0x10},
      {"removed", kUnitRemoved, false, 0x70 | kFlagRedraw, 0x10},
  };
  const int oldCell = 11 * 64 + 10, newCell = 21 * 64 + 20;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c.world->unit(60) = Unit(2, 10, 11);
    c.world->map.flags[oldCell] = 0x72;
    c.world->map.flags[newCell] = 0x10;
    const UnitRecord next = k.to ? Unit(2, 20, 21) : Unit(2, kOffMap, kOffMap);
    ApplyUnitRecord(c, {60, static_cast<uint8_t>(k.kind), 88}, next);
    EXPECT_EQ(c.world->map.flags[oldCell], k.oldAfter);
    EXPECT_EQ(c.world->map.flags[newCell], k.newAfter);
    EXPECT_EQ(c.world->unit(60).InUse(), k.kind != kUnitRemoved);
  }
}

// The partner (the master here) sends on the stream; this machine's
// receivers refuse what is hostile and leave every table as it was.
class CampUnitsStream : public TwoLinks {
 protected:
  void SetUp() override {
    TwoLinks::SetUp();
    dz::test::OpenGameWindow(host);
    SetLinkMode(2);
    c = BoundContext();
    c.world->OwnArmy() = 1;
    c.world->PeerArmy() = 2;
    c.Armies()[1].status = kArmyActive;
  }
  void Send(const std::vector<uint8_t>& bytes) { ASSERT_EQ(master.LinkWrite(bytes.data(), bytes.size()), 1); }
  SetupContext c;
  UnitTransfer transfer;
};

TEST_F(CampUnitsStream, AHostilePartnersMessagesAreRefusedWithNothingChanged) {
  const Snapshot before(c);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool camp;
  };
  auto placed = BuildUnitRecordMessage(57, kUnitPlaced, Unit(2));
  auto bigLength = placed;
  bigLength[4] = bigLength[5] = 200;
  const auto claim9 = EncodeCampMessage({kCampClaim, 9, 1});
  const auto unknown = EncodeCampMessage({7, 0, 1});
  const auto claimInOurName = EncodeCampMessage({kCampClaim, 0, 2});
  const Case cases[] = {
      {"a unit record for another army's unit", BuildUnitRecordMessage(3, kUnitPlaced, Unit(1)), false},
      {"a length pair of 200/200", bigLength, false},
      {"a camp claim for army 9", {claim9.begin(), claim9.end()}, true},
      {"an unknown kind", {unknown.begin(), unknown.end()}, true},
      {"a claim in the other player's name", {claimInOurName.begin(), claimInOurName.end()}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Send(k.bytes);
    if (k.camp) {
      EXPECT_FALSE(ReceiveCampMessage(partner, c).applied);
      // A refused camp message is not answered.
      EXPECT_EQ(LinkBytesWaiting(master), 0);
    } else {
      // Dropped, and answered so that a second try does not follow.
      EXPECT_EQ(ReceiveSetupUnitRecord(partner, transfer, c), 1);
      EXPECT_EQ(ReadAll(master, 4), (std::vector<uint8_t>{'0', 0xFE, 'k', 'U'}));
    }
    EXPECT_TRUE(before.Same(c));
    // What the refused message left on the stream goes.
    for (size_t n = 0; LinkBytesWaiting(partner) > 0 && n < 200; ++n) LinkReceiveByte(partner);
  }
}

TEST_F(CampUnitsStream, AGarbledRecordIsTakenWhenSentAgainAndAnsweredKU) {
  UnitRecord u = Unit(2, 12, 13);
  // The sender's side: its transfer waits; the first copy is damaged on
  // the way, the resend is whole.
  UnitTable sent{};
  sent.units[57] = u;
  UnitTransfer pending;
  pending.pendingUnit = 58;
  pending.pendingKind = kUnitPlaced;
  auto damaged = BuildUnitRecordMessage(57, kUnitPlaced, u);
  damaged[20] ^= 0x40;
  Send(damaged);
  const Snapshot before(c);
  EXPECT_EQ(ReceiveSetupUnitRecord(partner, transfer, c), -1);
  EXPECT_TRUE(before.Same(c));
  for (size_t n = 0; LinkBytesWaiting(partner) > 0 && n < 200; ++n) LinkReceiveByte(partner);

  ASSERT_EQ(ResendSetupUnitRecord(master, pending, sent), 0);
  // The resend starts with its code.
  const std::vector<uint8_t> code = ReadAll(partner, 4);
  EXPECT_EQ(code, (std::vector<uint8_t>{'0', 0xFE, 'p', 'U'}));
  EXPECT_EQ(ReceiveSetupUnitRecord(partner, transfer, c), 0);
  EXPECT_EQ(std::memcmp(&c.world->unit(57), &u, sizeof u), 0);
  EXPECT_EQ(c.world->map.flags[13 * 64 + 12] & kFlagArmyMask, ArmyBit(2));
  EXPECT_EQ(c.Armies()[1].liveUnits, 1);
  EXPECT_EQ(ReadAll(partner, 2), (std::vector<uint8_t>{'0', '0'}));
  EXPECT_EQ(ReadAll(master, 4), (std::vector<uint8_t>{'0', 0xFE, 'k', 'U'}));

  // Moved, then removed: the marks follow.
  u.x = 20;
  Send(BuildUnitRecordMessage(57, kUnitMoved, u));
  EXPECT_EQ(ReceiveSetupUnitRecord(partner, transfer, c), 0);
  EXPECT_EQ(c.world->map.flags[13 * 64 + 12] & kFlagArmyMask, 0);
  EXPECT_EQ(c.world->map.flags[13 * 64 + 20] & kFlagArmyMask, ArmyBit(2));
  Send(BuildUnitRecordMessage(57, kUnitRemoved, u));
  ReadAll(partner, 2);
  EXPECT_EQ(ReceiveSetupUnitRecord(partner, transfer, c), 0);
  EXPECT_FALSE(c.world->unit(57).InUse());
  EXPECT_EQ(c.world->map.flags[13 * 64 + 20] & kFlagArmyMask, 0);
  EXPECT_EQ(c.Armies()[1].liveUnits, 0);
}

// A recall's unit block (137) sent closely behind unit records that the
// scanner has not read yet: it comes into force after them, so the records
// never bring back a unit the block took away.
TEST_F(CampUnitsStream, AnArmysUnitBlockTakesEffectAfterTheRecordsSentBeforeIt) {
  LinkSideOfGame side;
  partner.SetGameSide(&side);
  SetupLinkCodes codes;
  codes.actions.receiveUnitRecord = [&](GameLink& l, int) { return ReceiveSetupUnitRecord(l, transfer, c) >= 0; };
  const int first = ArmyFirstUnit(2);
  std::memset(&c.world->unit(first), 0, sizeof(UnitRecord) * kUnitsPerArmy);

  // Deployed automatically (two records), then recalled: the block keeps
  // only a unit elsewhere.
  UnitTransfer sent;
  ASSERT_EQ(SendSetupUnitRecord(master, sent, Unit(2, 12, 13), first + 7, kUnitPlaced), 0);
  ASSERT_EQ(SendSetupUnitRecord(master, sent, Unit(2, 14, 13), first + 8, kUnitPlaced), 0);
  std::vector<uint8_t> block(kArmyUnitBytes, 0);
  const UnitRecord kept = Unit(2, 30, 31);
  std::memcpy(&block[sizeof(UnitRecord) * 1], &kept, sizeof kept);
  ASSERT_EQ(master.SendArmyUnits(2, block.data()), 1);
  Step(300);
  partner.PumpLinkMessages();  // the block is in before anything was read
  EXPECT_FALSE(c.world->unit(first + 1).InUse());

  for (int i = 0; i < 20; ++i) {
    PollLinkCodes(partner, codes);
    HandleLinkCode(partner, codes, 0);
    Step(10);
  }
  EXPECT_FALSE(c.world->unit(first + 7).InUse());
  EXPECT_FALSE(c.world->unit(first + 8).InUse());
  EXPECT_EQ(std::memcmp(&c.world->unit(first + 1), &kept, sizeof kept), 0);
  EXPECT_EQ(c.world->map.flags[13 * 64 + 12] & kFlagArmyMask, 0);
  EXPECT_EQ(c.world->map.flags[13 * 64 + 14] & kFlagArmyMask, 0);
  EXPECT_EQ(c.world->map.flags[31 * 64 + 30] & kFlagArmyMask, ArmyBit(2));
  // Both records were answered.
  EXPECT_EQ(ReadAll(master, 8), (std::vector<uint8_t>{'0', 0xFE, 'k', 'U', '0', 0xFE, 'k', 'U'}));
  partner.SetGameSide(nullptr);
}

}  // namespace
}  // namespace dz::link::test
