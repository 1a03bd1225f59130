/*
 * Hand-built and builder-made byte messages go through ValidateLinkMessage, and the refusal it
 * reports is compared with the one expected. A LinkSender tells the validator how the receiver
 * stands to the sender: whether the master is known, whether the sender is it, and which army the
 * sender plays. Each refusal test keeps the other properties valid, so that just the rule under
 * test can refuse. The last test compares the builders' output with literal bytes and follows one
 * built message through validation.
 */
#include "link/session/link_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace dz::link {
namespace {

// Zero-fills up to length and cuts a head that is longer, so Bytes({code, army}, 1) is the code
// byte alone. That lets the length table use one call for one-byte and longer messages.
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> head, size_t length) {
  std::vector<uint8_t> v(length, 0);
  std::copy_n(head.begin(), std::min(head.size(), length), v.begin());
  return v;
}

LinkRefusal Check(const std::vector<uint8_t>& m, const LinkSender& s) {
  return ValidateLinkMessage(m.data(), m.size(), s).refusal;
}

// Every code's length: the exact one passes, one byte less or more is
// refused; stream messages carry 1 to 1024 bytes.
TEST(LinkMessages, EachCodeHasItsLength) {
  LinkSender guest;  // as a guest hears its master
  guest.fromId = 1;
  guest.masterKnown = guest.fromMaster = true;
  const struct {
    uint8_t code;
    size_t length;
  } codes[] = {{kCodePeerGone, 1},       {kCodeGameSpeed, 5},    {kCodeBusy, 5},           {kCodeHeartbeat, 1},
               {kCodeReady, 1},          {kCodeArmyUnits, 4402}, {kCodeNewsBlock, 8706},   {kCodePlayerRecord, 38},
               {kCodeFullState, 8965},   {kCodeArmyDone, 2},     {kCodeYourTurn, 1},       {kCodeCorpsIdentity, 1025},
               {kCodeDefeat, 9}};
  for (const auto& c : codes) {
    SCOPED_TRACE(int{c.code});
    // The news block's second byte counts from 0 to 3, while the army codes count from 1 to 4, so
    // 1 is needed to get past the field check of the unit block and the army-done message.
    const uint8_t army = c.code == kCodeNewsBlock ? 0 : 1;
    EXPECT_EQ(Check(Bytes({c.code, army}, c.length), guest), LinkRefusal::None);
    EXPECT_EQ(Check(Bytes({c.code, army}, c.length + 1), guest), LinkRefusal::Length);
    if (c.length > 1) {
      EXPECT_EQ(Check(Bytes({c.code, army}, c.length - 1), guest), LinkRefusal::Length);
    }
  }
  // Lengths here include the code byte, so a body of 1 to 1024 bytes means totals of 2 to 1025.
  EXPECT_EQ(Check(Bytes({kCodeStream}, 1), guest), LinkRefusal::Length);
  EXPECT_EQ(Check(Bytes({kCodeStream}, 2), guest), LinkRefusal::None);
  EXPECT_EQ(Check(Bytes({kCodeStream}, 1025), guest), LinkRefusal::None);
  EXPECT_EQ(Check(Bytes({kCodeStream}, 1026), guest), LinkRefusal::Length);
  // With no bytes there is no code to read, so the size has to be tested before the pointer is
  // used.
  EXPECT_EQ(ValidateLinkMessage(nullptr, 0, guest).refusal, LinkRefusal::Empty);
}

TEST(LinkMessages, CodesThatAreNeverSentAreDropped) {
  LinkSender s;
  s.fromMaster = s.masterKnown = true;
  // Nine bytes is just a filler length: an unknown code has no length of its own, so the code must
  // be judged first.
  for (int code : {0, 2, 3, 64, 128, 132, 145, 200, 255})
    EXPECT_EQ(Check(Bytes({static_cast<uint8_t>(code)}, 9), s), LinkRefusal::UnknownCode) << code;
  // The hand-over message gets its proper length and comes from the master, which leaves the code
  // itself as the reason for refusal.
  EXPECT_EQ(Check(Bytes({kCodeHandOver}, kHandOverLength), s), LinkRefusal::NeverSent);
}

TEST(LinkMessages, ArmiesIndicesAndKindsAreInRange) {
  LinkSender s;
  s.fromId = 1;
  s.fromMaster = s.masterKnown = true;
  // The limits are probed from both sides: 4 passes and 5 fails for a unit block, 3 passes and 4
  // fails for a news block. For defeat notices the second argument may reach 4 and the third 2,
  // and a first argument of 2 is refused.
  const struct {
    std::vector<uint8_t> message;
    LinkRefusal expect;
  } cases[] = {
      {Bytes({kCodeArmyUnits, 0}, 4402), LinkRefusal::Field},
      {Bytes({kCodeArmyUnits, 4}, 4402), LinkRefusal::None},
      {Bytes({kCodeArmyUnits, 5}, 4402), LinkRefusal::Field},
      {Bytes({kCodeNewsBlock, 3}, 8706), LinkRefusal::None},
      {Bytes({kCodeNewsBlock, 4}, 8706), LinkRefusal::Field},
      {Bytes({kCodeArmyDone, 0}, 2), LinkRefusal::Field},
      {Bytes({kCodeArmyDone, 5}, 2), LinkRefusal::Field},
      {MakeDefeatMessage(1, 4, 2), LinkRefusal::None},
      {MakeDefeatMessage(1, 5, 1), LinkRefusal::Field},
      {MakeDefeatMessage(1, 2, 3), LinkRefusal::Field},
      {MakeDefeatMessage(2, 2, 1), LinkRefusal::Field},
      {MakeDefeatMessage(0, 0, 0), LinkRefusal::None},
  };
  for (const auto& c : cases) EXPECT_EQ(Check(c.message, s), c.expect) << int{c.message[0]} << " " << int{c.message[1]};
  std::vector<uint8_t> record = Bytes({kCodePlayerRecord}, 38);
  // The 1 skips the code byte, so this is offset 22 of the record's body; 4 is its highest
  // accepted value.
  record[1 + 22] = 4;
  EXPECT_EQ(Check(record, s), LinkRefusal::None);
  record[1 + 22] = 5;
  EXPECT_EQ(Check(record, s), LinkRefusal::Field);
}

// Who may send what: start, full state and defeat notices come from the
// master; a guest's unit block is for its own army once that is known.
TEST(LinkMessages, SendersAreChecked) {
  LinkSender fromMaster;
  fromMaster.fromId = 1;
  fromMaster.masterKnown = fromMaster.fromMaster = true;
  LinkSender fromGuest;  // as the master hears its guest
  fromGuest.fromId = 2;
  fromGuest.selfIsMaster = true;
  fromGuest.masterKnown = true;
  LinkSender unknown;  // a guest before the start message
  unknown.fromId = 1;

  const uint8_t ids[4] = {1, 2, 0, 0};
  EXPECT_EQ(Check(MakeStartMessage(1, ids), fromMaster), LinkRefusal::None);
  EXPECT_EQ(Check(MakeStartMessage(1, ids), unknown), LinkRefusal::None);
  EXPECT_EQ(Check(MakeStartMessage(1, ids), fromGuest), LinkRefusal::Sender);
  // Once a master is known, a start message from another sender is refused, though the same bytes
  // pass while no master is known.
  LinkSender otherThanMaster = fromMaster;
  otherThanMaster.fromMaster = false;
  EXPECT_EQ(Check(MakeStartMessage(1, ids), otherThanMaster), LinkRefusal::Sender);
  // The sender has id 1, so a list starting with 2 is refused. The next two repeat an id and go
  // past 4. Zeros are empty places and may repeat, as the accepted list {1, 2, 0, 0} shows.
  const uint8_t notFirst[4] = {2, 1, 0, 0};
  const uint8_t twice[4] = {1, 2, 2, 0};
  const uint8_t outOfRange[4] = {1, 5, 0, 0};
  EXPECT_EQ(Check(MakeStartMessage(1, notFirst), fromMaster), LinkRefusal::Field);
  EXPECT_EQ(Check(MakeStartMessage(1, twice), fromMaster), LinkRefusal::Field);
  EXPECT_EQ(Check(MakeStartMessage(1, outOfRange), fromMaster), LinkRefusal::Field);
  EXPECT_EQ(Check(MakeStartMessage(2, ids), fromMaster), LinkRefusal::Field);

  for (const auto& m : {Bytes({kCodeFullState}, kFullStateLength), MakeDefeatMessage(1, 1, 1)}) {
    EXPECT_EQ(Check(m, fromMaster), LinkRefusal::None);
    EXPECT_EQ(Check(m, fromGuest), LinkRefusal::Sender);
    EXPECT_EQ(Check(m, unknown), LinkRefusal::Sender);
  }

  const uint8_t units[kArmyUnitBytes] = {};
  EXPECT_EQ(Check(MakeArmyUnitsMessage(3, units), fromGuest), LinkRefusal::None);  // army not known yet
  fromGuest.senderArmy = 2;
  EXPECT_EQ(Check(MakeArmyUnitsMessage(2, units), fromGuest), LinkRefusal::None);
  EXPECT_EQ(Check(MakeArmyUnitsMessage(3, units), fromGuest), LinkRefusal::Sender);
  // The own-army rule binds guests only: the master, playing army 1, may still send army 3's
  // block.
  fromMaster.senderArmy = 1;
  EXPECT_EQ(Check(MakeArmyUnitsMessage(3, units), fromMaster), LinkRefusal::None);
}

TEST(LinkMessages, BuildersWriteTheLayouts) {
  // Four different bytes make the order visible: numbers are written low byte first.
  EXPECT_EQ(MakeGameSpeedMessage(0x01020304), (std::vector<uint8_t>{130, 4, 3, 2, 1}));
  EXPECT_EQ(MakeBusyMessage(1), (std::vector<uint8_t>{131, 1, 0, 0, 0}));
  // Builders do not judge their input; this order is encoded as given, though the validator
  // refuses it from sender 1.
  const uint8_t ids[4] = {2, 1, 0, 0};
  EXPECT_EQ(MakeStartMessage(1, ids), (std::vector<uint8_t>{135, 1, 0, 0, 0, 2, 1, 0, 0}));
  // A four-byte number is followed by two two-byte ones: 1,0,0,0 then 3,0 then 2,0.
  EXPECT_EQ(MakeDefeatMessage(1, 3, 2), (std::vector<uint8_t>{144, 1, 0, 0, 0, 3, 0, 2, 0}));
  EXPECT_EQ(MakeArmyDoneMessage(4), (std::vector<uint8_t>{141, 4}));
  const uint8_t identity[kCorpsIdentityBytes] = {'X', 'Y'};
  const auto m = MakeCorpsIdentityMessage(identity);
  ASSERT_EQ(m.size(), kCorpsIdentityLength);
  EXPECT_EQ(m[1], 'X');
  EXPECT_EQ(m[23], 0);
  const LinkVerdict v = ValidateLinkMessage(m.data(), m.size(), {});
  ASSERT_TRUE(v.ok());
  // The verdict's body points into the caller's buffer, just past the code, and is no copy, so m
  // must outlive v.
  EXPECT_EQ(v.message.body, m.data() + 1);
  EXPECT_EQ(v.message.bodyLength, kCorpsIdentityLength - 1);
}

}  // namespace
}  // namespace dz::link
