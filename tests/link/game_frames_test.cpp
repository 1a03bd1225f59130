// Frames, their check, the zero-run packing and the unit caches.
#include "link/play/game_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "screens/command_panel.h"

namespace dz::link {
namespace {

// Gives EncodeGameFrame a buffer of kFrameMax bytes, then cuts it to the returned length, so the
// tests can compare whole frames and read the frame size from the vector.
std::vector<uint8_t> Encode(const GameBuffer& b) {
  std::vector<uint8_t> out(kFrameMax);
  out.resize(EncodeGameFrame(b, out.data()));
  return out;
}

// Fixed input and output pairs pin the check's value, since both ends of a link must compute the
// same one. A single zero byte gives 0, so a payload of zeros is not told apart by a nonzero
// starting value.
TEST(FrameCheck, KnownValues) {
  const uint8_t abc[] = {'a', 'b', 'c'}, zero[] = {0}, one[] = {1};
  EXPECT_EQ(FrameCheck16(abc, 3), 0x9421);
  EXPECT_EQ(FrameCheck16(zero, 1), 0x0000);
  EXPECT_EQ(FrameCheck16(one, 1), 0x9021);
}

// The header is seven bytes: the start byte 0xFE, then kind and 16-bit length (low byte first),
// then kind and length again. A signal has no payload and no check behind it, so its frame ends
// there.
TEST(GameFrame, SignalAndClockFramesHaveTheirLayout) {
  GameBuffer b;
  MakeSignal(kMsgTurn, b);
  EXPECT_EQ(Encode(b), (std::vector<uint8_t>{0xFE, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00}));
  MakeClock(30, 5, 6, b);
  const auto f = Encode(b);
  // 7 header bytes, 4 payload bytes and 2 check bytes make 13. The payload starts at offset 7, so
  // the second argument of MakeClock lands in payload byte 2, at f[9].
  ASSERT_EQ(f.size(), 13u);
  EXPECT_EQ(f[7], 30);
  EXPECT_EQ(f[9], 5);
  // The check covers the payload alone, not the header, and travels low byte first. The header is
  // protected by its second copy instead.
  EXPECT_EQ(f[11] | f[12] << 8, FrameCheck16(f.data() + 7, 4));
}

TEST(GameFrame, DecoderWaitsForSplitBytesAndRefusesBadHeaders) {
  GameBuffer b;
  MakeCellChange(3, 4, 20, b);
  const auto f = Encode(b);
  // Every proper prefix, the empty one included, must ask for more bytes. Any other status would
  // make a receiver refuse a good frame just because it arrived in pieces.
  for (size_t cut = 0; cut < f.size(); ++cut)
    EXPECT_EQ(DecodeGameFrame(f.data(), cut).status, FrameStatus::NeedMore) << cut;
  const FrameDecode d = DecodeGameFrame(f.data(), f.size());
  ASSERT_EQ(d.status, FrameStatus::Frame);
  // consumed tells the caller how many bytes to drop before looking for the next frame, so it has
  // to cover header, payload and check.
  EXPECT_EQ(d.consumed, f.size());
  EXPECT_EQ(d.frame.kind, kMsgCellChange);
  EXPECT_EQ(d.frame.length, 4);

  // One corrupted byte per case: at is the offset in the encoded frame, and value is a mask that
  // is XORed in, not the byte to store.
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {{"second kind differs", 4, 15}, {"second length differs", 5, 5}, {"payload byte", 7, 5},
               {"check", 11, 0}};
  for (const Case& c : cases) {
    auto bad = f;
    // A mask of 0 is turned into 1 so that the byte really changes, as in the "check" case. For
    // "second length differs" the length 4 becomes 4 ^ 5 = 1, which no longer matches the first
    // copy; for "payload byte" the x of 3 becomes 6 while the check stays as it was.
    bad[c.at] = static_cast<uint8_t>(bad[c.at] ^ c.value ^ (c.value == 0 ? 1 : 0));
    EXPECT_EQ(DecodeGameFrame(bad.data(), bad.size()).status, FrameStatus::Resend) << c.what;
  }
  // A length above the 512-byte area is refused from the header alone.
  const uint8_t big[] = {0xFE, 11, 0x58, 0x02, 11, 0x58, 0x02};  // n = 600
  // The two header copies agree here (0x0258 = 600), so the length itself is the reason for the
  // refusal. With NeedMore the receiver would sit waiting for a payload it has no room for.
  EXPECT_EQ(DecodeGameFrame(big, sizeof big).status, FrameStatus::Resend);
  // Skipping the first byte leaves the kind in front. That is NoStart and not Resend, which lets a
  // caller tell noise before a frame from a damaged frame.
  EXPECT_EQ(DecodeGameFrame(f.data() + 1, f.size() - 1).status, FrameStatus::NoStart);
}

// A run of zeros is packed as a 0 followed by its count, and other bytes are copied. The 88 zeros
// become {0, 88}, and in {5, 0, 0, 0, 7} the three zeros become {0, 3} between the two literals.
TEST(ZeroRuns, PackVectors) {
  uint8_t out[400];
  const std::vector<uint8_t> zeros88(88, 0), zeros300(300, 0);
  ASSERT_EQ(PackZeroRuns(zeros88.data(), out, 88), 2u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0x58);
  const uint8_t mixed[] = {5, 0, 0, 0, 7};
  ASSERT_EQ(PackZeroRuns(mixed, out, 5), 4u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{5, 0, 3, 7}));
  // Written as a run, {0, 1} would need three bytes: 0, 1, 1. The expected result is the input's
  // own two bytes, so packing does not make this input longer.
  const uint8_t plain[] = {0, 1};
  ASSERT_EQ(PackZeroRuns(plain, out, 2), 2u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1);
  // A count is one byte and holds at most 255, so a longer run is split: 300 = 255 + 45, and 45 is
  // 0x2D.
  ASSERT_EQ(PackZeroRuns(zeros300.data(), out, 300), 4u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 0xFF, 0, 0x2D}));
}

// Success returns the number of bytes written, here exactly the 88 that fit. The refused inputs
// cover a literal after the output is full, a run of 255 that is larger than the output, and a
// zero mark at the end with no count behind it.
TEST(ZeroRuns, UnpackIsBoundedByItsOutput) {
  uint8_t out[88];
  const uint8_t ok[] = {0, 0x58};
  EXPECT_EQ(UnpackZeroRuns(ok, 2, out, 88), 88);
  const uint8_t past[] = {0, 0x58, 7};
  EXPECT_EQ(UnpackZeroRuns(past, 3, out, 88), -1);
  const uint8_t longRun[] = {0, 0xFF};
  EXPECT_EQ(UnpackZeroRuns(longRun, 2, out, 88), -1);
  const uint8_t openMark[] = {1, 0};
  EXPECT_EQ(UnpackZeroRuns(openMark, 2, out, 88), -1);
}

// A valid unit of army 1 that the tests change one field at a time. Members not set here are zero.
// The coordinates of 255 are off the map but still accepted: the unit-fields message with mask
// 0xFFFF below passes with them, while a targetX of 99 is refused.
UnitRecord SomeUnit() {
  UnitRecord u{};
  std::memcpy(u.name, "TANK", 4);
  u.x = 10;
  u.y = 12;
  u.army = 1;
  u.members = 4;
  u.typeIndex = 3;
  u.weaponId = 1;
  u.fuel = 50;
  u.target = u.targetX = u.targetY = 255;
  u.destUnit = u.destX = u.destY = 255;
  for (uint8_t& r : u.RouteSteps) r = 255;
  return u;
}

TEST(UnitCache, SkipRuleAndDeltasAgainstTheLastCopyOfThatUnit) {
  // cache stands for the sender's last copies and mirror for the receiver's. A delta can be turned
  // back into a record only while both hold the same copy of that unit.
  UnitCopies cache, mirror;
  GameBuffer b;
  // Units 5 and 6 differ in x, so a delta taken against the wrong unit's copy would not give back
  // the right record later in the test.
  UnitRecord a = SomeUnit(), c = SomeUnit();
  c.x = 30;
  ASSERT_TRUE(MakeUnitUpdate(cache, a, 5, kChangeChanged, b));
  EXPECT_EQ(b.length, kWholeUnitLength);
  ASSERT_TRUE(MakeUnitUpdate(cache, c, 6, kChangeChanged, b));
  EXPECT_EQ(b.length, kWholeUnitLength);  // first copy of unit 6

  // Only a countdown changed, fuel 50 unchanged: not sent; fuel 9: sent.
  a.moveWait = 7;
  EXPECT_FALSE(MakeUnitUpdate(cache, a, 5, kChangeChanged, b));
  // A cache of its own makes the first send of the low-fuel record a first copy. The second call
  // then differs in moveWait alone, the same change that was held back at fuel 50, and must be
  // sent.
  UnitRecord low = SomeUnit();
  low.fuel = 9;
  UnitCopies c2;
  ASSERT_TRUE(MakeUnitUpdate(c2, low, 5, kChangeChanged, b));
  low.moveWait = 3;
  EXPECT_TRUE(MakeUnitUpdate(c2, low, 5, kChangeChanged, b));

  // A change of unit 5 after unit 6 was sent travels as a delta against
  // unit 5's own last copy, and the mirror turns it back into the record.
  ASSERT_TRUE(MakeUnitUpdate(mirror, SomeUnit(), 5, kChangeChanged, b));  // the receiver's copy
  // a still carries the moveWait of 7 that was not sent, while the mirror's copy has 0. The
  // comparison below holds only if the skipped update left the cache's copy alone, so that this
  // delta carries moveWait as well as x.
  a.x = 11;
  ASSERT_TRUE(MakeUnitUpdate(cache, a, 5, kChangeMoved, b));
  // Payload byte 2 set to 1 marks a packed delta, which has to be shorter than the whole record.
  EXPECT_EQ(b.payload[2], 1);
  EXPECT_LT(b.length, kWholeUnitLength);
  // Reading takes two steps: ParseUnitMessage checks the form of the message without any copies,
  // and ResolveUnitMessage then applies it to the receiver's copy of that unit.
  UnitMessage m;
  ASSERT_EQ(ParseUnitMessage(b, m), FrameFault::None);
  UnitRecord out;
  ASSERT_EQ(ResolveUnitMessage(mirror, m, out), FrameFault::None);
  EXPECT_EQ(std::memcmp(&out, &a, sizeof out), 0);

  // A removal forgets the unit on both sides: the next copy is whole.
  ASSERT_TRUE(MakeUnitUpdate(cache, a, 5, kChangeRemoved, b));
  // A removal is just the unit and the change code; no record follows.
  EXPECT_EQ(b.length, 2);
  ASSERT_EQ(ParseUnitMessage(b, m), FrameFault::None);
  // The removal brings no record, so out still holds the one resolved before. What counts here is
  // that the commit clears held for unit 5.
  CommitUnitMessage(mirror, m, out);
  EXPECT_FALSE(mirror.held[5]);
  // Had the sender kept its old copy, it could send a delta here that the receiver has no base
  // for, which is the NoBase case of the next test.
  ASSERT_TRUE(MakeUnitUpdate(cache, a, 5, kChangePlaced, b));
  EXPECT_EQ(b.length, kWholeUnitLength);
}

TEST(UnitCache, DeltaWithoutBaseOrPastTheRecordIsRefused) {
  UnitCopies mirror;
  GameBuffer b;
  b.kind = kMsgUnitRecord;
  // Unit 4, change code 1, packed mark 1, then a run of 0x58 = 88 zeros. The bytes are written by
  // hand because the builder sends a whole record when it holds no copy of the unit.
  const uint8_t delta[] = {4, 1, 1, 0, 0x58};
  std::memcpy(b.payload, delta, sizeof delta);
  b.length = sizeof delta;
  UnitMessage m;
  ASSERT_EQ(ParseUnitMessage(b, m), FrameFault::None);
  UnitRecord out;
  // The message is well formed, so parsing accepts it; the missing copy shows only when it is
  // resolved against the empty mirror.
  EXPECT_EQ(ResolveUnitMessage(mirror, m, out), FrameFault::NoBase);
  // A second run of 0x20 = 32 zeros brings the total to 120 bytes, past the 88 that passed above.
  // This is found while parsing, before any copy is looked at.
  const uint8_t past[] = {4, 1, 1, 0, 0x58, 0, 0x20};
  std::memcpy(b.payload, past, sizeof past);
  b.length = sizeof past;
  EXPECT_EQ(ParseUnitMessage(b, m), FrameFault::Delta);
}

// Every kind: a payload its builder makes passes its validator and comes
// back through the encoder and decoder as it was.
TEST(GameFrame, EveryKindRoundTrips) {
  std::vector<GameBuffer> frames;
  GameBuffer b;
  for (uint8_t k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 18, 19, 20}) {
    MakeSignal(k, b);
    frames.push_back(b);
  }
  uint8_t army[64] = {};
  army[17] = 1;
  MakeArmyData(2, army, b);
  frames.push_back(b);
  // One cache serves the next messages so that they take different forms: the first copy of unit 7
  // goes whole, the move from x 10 to 11 goes as a delta against it, and the removal carries no
  // record. Changing the order would lose the delta case.
  UnitCopies cache;
  MakeUnitUpdate(cache, SomeUnit(), 7, kChangePlaced, b);
  frames.push_back(b);
  UnitRecord moved = SomeUnit();
  moved.x = 11;
  MakeUnitUpdate(cache, moved, 7, kChangeMoved, b);
  frames.push_back(b);
  MakeUnitRecord(cache, SomeUnit(), 7, kChangeRemoved, b);
  frames.push_back(b);
  uint8_t fight[80] = {};
  MakeBytes(kMsgCombat, fight, 80, b);
  frames.push_back(b);
  uint8_t area[292] = {};
  // Sets bytes 26, 64 and so on up to 254, one in each step of 38. The steps fill the message
  // exactly: 26 + 7 * 38 = 292.
  for (int t = 0; t < 7; ++t) area[26 + 38 * t] = 255;
  MakeBytes(kMsgAreaFire, area, sizeof area, b);
  frames.push_back(b);
  MakeCellChange(63, 0, 25, b);
  frames.push_back(b);
  MakeClock(1000, 59, 23, b);
  frames.push_back(b);
  const uint8_t text[] = "hello";
  // sizeof counts the closing zero, so the chat payload is six bytes.
  MakeChat(text, sizeof text, b);
  frames.push_back(b);
  // Byte 6 is the unit the news names, here 7; the bounds test below puts 200 there and expects a
  // refusal.
  const uint8_t news[14] = {3, 0, 0, 0, 5, 5, 7, 1, 0, 0, 255, 0, 0, 0};
  MakeBytes(kMsgNews, news, 14, b);
  frames.push_back(b);
  MakeTargetMoved(7, 1, 2, b);
  frames.push_back(b);
  MakeTargetGone(7, b);
  frames.push_back(b);
  MakeUnitFields(7, 0xFFFF, SomeUnit(), b);
  frames.push_back(b);
  uint8_t blocks[200] = {};
  MakeBytes(kMsgSaveBlocks, blocks, 200, b);
  frames.push_back(b);

  // The world-running machine is the sender because some of these kinds, such as cell changes, the
  // clock and packed deltas, are refused from the replaying one.
  FrameOrigin master{true, 1, false};
  for (const GameBuffer& f : frames) {
    SCOPED_TRACE(static_cast<int>(f.kind));
    EXPECT_EQ(ValidateGameMessage(f, master, 0), FrameFault::None);
    const auto bytes = Encode(f);
    const FrameDecode d = DecodeGameFrame(bytes.data(), bytes.size());
    ASSERT_EQ(d.status, FrameStatus::Frame);
    EXPECT_EQ(d.frame.kind, f.kind);
    // The lengths must agree before the bytes are compared. Only that many bytes are compared,
    // because b is reused and its payload area may hold leftovers of a longer message behind them.
    ASSERT_EQ(d.frame.length, f.length);
    EXPECT_EQ(std::memcmp(d.frame.payload, f.payload, f.length), 0);
  }
}

TEST(GameFrame, ValidatorsRefuseWhatTheSenderMayNotSend) {
  // The replaying machine plays army 2, whose units have slots 50 to 99. The world-running machine
  // may also send records of other armies.
  const FrameOrigin replayer{false, 2, false}, master{true, 1, false};
  GameBuffer b;
  // make is a plain function pointer, so the lambdas in this table cannot capture anything; each
  // builds its whole message from constants.
  struct Case {
    const char* what;
    FrameOrigin from;
    FrameFault want;
    void (*make)(GameBuffer&);
  } cases[] = {
      {"a cell change from the replaying machine", replayer, FrameFault::Sender,
       [](GameBuffer& x) { MakeCellChange(1, 1, 20, x); }},
      {"a clock from the replaying machine", replayer, FrameFault::Sender,
       [](GameBuffer& x) { MakeClock(1, 1, 1, x); }},
      {"a cell off the map", master, FrameFault::Coordinate, [](GameBuffer& x) { MakeCellChange(64, 1, 20, x); }},
      {"a target moved off the map", master, FrameFault::Coordinate,
       [](GameBuffer& x) { MakeTargetMoved(3, 1, 70, x); }},
      {"a target moved for unit 200", master, FrameFault::UnitIndex,
       [](GameBuffer& x) { MakeTargetMoved(200, 1, 1, x); }},
      {"the header mid-game", master, FrameFault::Sender,
       [](GameBuffer& x) {
         // The expected fault is Sender and not Length: army data of this length is a known form,
         // but it may not come at this point.
         x.kind = kMsgArmyData;
         x.length = kHeaderDataLength;
         std::memset(x.payload, 0, x.length);
       }},
      {"army 5", master, FrameFault::Army,
       [](GameBuffer& x) {
         uint8_t r[64] = {};
         MakeArmyData(5, r, x);
       }},
      {"a packed delta from the replaying machine", replayer, FrameFault::Sender,
       [](GameBuffer& x) {
         // Unit 4 is also outside the replaying machine's slots, which alone would give Army.
         // Expecting Sender fixes the order: the packed form is refused before the slot is looked
         // at.
         const uint8_t p[] = {4, 1, 1, 0, 0x58};
         MakeBytes(kMsgUnitRecord, p, sizeof p, x);
       }},
      {"a record of another army from the replaying machine", replayer, FrameFault::Army,
       [](GameBuffer& x) {
         // The empty cache makes this a whole record. A delta would be refused as Sender, and the
         // army would not be tested.
         UnitCopies c;
         MakeUnitRecord(c, SomeUnit(), 4, kChangeChanged, x);  // army 1
       }},
      {"a unit-fields message with a target off the map", replayer, FrameFault::Coordinate,
       [](GameBuffer& x) {
         // Unit 60 lies in the sender's slots and bit 6 of the mask selects targetX, so the 99 is
         // the one thing wrong with this message.
         UnitRecord s = SomeUnit();
         s.targetX = 99;
         MakeUnitFields(60, 1u << 6, s, x);
       }},
      {"unit fields for a unit outside the sender's slots", replayer, FrameFault::Army,
       [](GameBuffer& x) { MakeUnitFields(4, 0, SomeUnit(), x); }},
      {"a signal with a payload", master, FrameFault::Length,
       [](GameBuffer& x) {
         x.kind = kMsgTurn;
         x.length = 1;
       }},
      {"kind 25", master, FrameFault::UnknownKind, [](GameBuffer& x) { MakeSignal(25, x); }},
  };
  for (const Case& c : cases) {
    c.make(b);
    EXPECT_EQ(ValidateGameMessage(b, c.from, 0), c.want) << c.what;
  }
}

}  // namespace
}  // namespace dz::link

namespace dz::link {
namespace {

UnitRecord UnitOf(int army) {
  UnitRecord u = SomeUnit();
  u.army = static_cast<uint8_t>(army);
  return u;
}

// Builds with a fresh set of copies on each call, so the record goes whole and no case depends on
// what an earlier one sent.
void WholeRecord(int unit, uint8_t change, const UnitRecord& r, GameBuffer& b) {
  UnitCopies c;
  MakeUnitRecord(c, r, unit, change, b);
}

// Every index, count and coordinate a frame carries, on both sides of its
// bound: the last valid value passes, the first invalid one is refused.
TEST(GameFrame, EachFieldIsCheckedAtItsBound) {
  const FrameOrigin replayer{false, 2, false}, master{true, 1, false};
  // make is a std::function here because the helpers below return lambdas that capture their
  // values.
  struct Case {
    const char* what;
    FrameOrigin from;
    FrameFault want;
    std::function<void(GameBuffer&)> make;
  };
  // Builds a case from literal payload bytes. The vector is captured by value because the returned
  // lambda runs long after this call has ended.
  auto raw = [](uint8_t kind, std::vector<uint8_t> p) {
    return [kind, p](GameBuffer& x) { MakeBytes(kind, p.data(), p.size(), x); };
  };
  uint8_t armyRecord[64] = {};
  armyRecord[17] = 1;
  auto army = [armyRecord](uint8_t a) { return [a, armyRecord](GameBuffer& x) { MakeArmyData(a, armyRecord, x); }; };
  // Apart from the field under test a message should be valid, or the case may report another
  // fault. Where two faults apply, the expected one shows the order of the checks: unit 200 from
  // the replaying machine is outside its slots too, yet gives UnitIndex and not Army.
  const Case cases[] = {
      {"kind 0", master, FrameFault::UnknownKind, [](GameBuffer& x) { MakeSignal(0, x); }},
      {"kind 24 (the last)", master, FrameFault::None,
       [](GameBuffer& x) {
         uint8_t z[kSaveBlocksLength] = {};
         MakeBytes(kMsgSaveBlocks, z, sizeof z, x);
       }},
      {"kind 25", master, FrameFault::UnknownKind, [](GameBuffer& x) { MakeSignal(25, x); }},
      {"kind 255", master, FrameFault::UnknownKind, [](GameBuffer& x) { MakeSignal(255, x); }},
      // Unit records: index, change code, the sender's slots.
      {"record of unit 199", master, FrameFault::None,
       [](GameBuffer& x) { WholeRecord(199, kChangeChanged, UnitOf(4), x); }},
      {"record of unit 200", master, FrameFault::UnitIndex,
       [](GameBuffer& x) { WholeRecord(200, kChangeChanged, UnitOf(4), x); }},
      {"record of unit 250", master, FrameFault::UnitIndex,
       [](GameBuffer& x) { WholeRecord(250, kChangeChanged, UnitOf(4), x); }},
      {"removal of unit 199", master, FrameFault::None, raw(kMsgUnitRecord, {199, kChangeRemoved})},
      {"removal of unit 200", master, FrameFault::UnitIndex, raw(kMsgUnitRecord, {200, kChangeRemoved})},
      {"removal of unit 255", master, FrameFault::UnitIndex, raw(kMsgUnitRecord, {255, kChangeRemoved, 0})},
      {"change code 4", master, FrameFault::Change,
       [](GameBuffer& x) {
         // Built with a valid change code and patched afterwards, so that nothing but the code in
         // payload byte 1 is wrong.
         WholeRecord(7, kChangeChanged, UnitOf(1), x);
         x.payload[1] = 4;
       }},
      {"the replayer's first slot (50)", replayer, FrameFault::None,
       [](GameBuffer& x) { WholeRecord(50, kChangeChanged, UnitOf(2), x); }},
      {"the replayer's last slot (99)", replayer, FrameFault::None,
       [](GameBuffer& x) { WholeRecord(99, kChangeChanged, UnitOf(2), x); }},
      {"one below the replayer's slots (49)", replayer, FrameFault::Army,
       [](GameBuffer& x) { WholeRecord(49, kChangeChanged, UnitOf(2), x); }},
      {"one past the replayer's slots (100)", replayer, FrameFault::Army,
       [](GameBuffer& x) { WholeRecord(100, kChangeChanged, UnitOf(2), x); }},
      {"a removal in another army's slot", replayer, FrameFault::Army, raw(kMsgUnitRecord, {100, kChangeRemoved})},
      {"a record at x 63", master, FrameFault::None,
       [](GameBuffer& x) {
         // Both coordinates sit on their last valid value, so this one case covers the upper bound
         // of x and of y.
         UnitRecord r = UnitOf(1);
         r.x = 63;
         r.y = 63;
         WholeRecord(7, kChangeMoved, r, x);
       }},
      {"a record at y 64", master, FrameFault::Record,
       [](GameBuffer& x) {
         // A bad coordinate inside a whole record is reported as Record, while the messages that
         // carry a bare cell report Coordinate.
         UnitRecord r = UnitOf(1);
         r.y = 64;
         WholeRecord(7, kChangeMoved, r, x);
       }},
      // Army data: armies 1 to 4.
      {"army 0 in an army record", master, FrameFault::Army, army(0)},
      {"army 1", master, FrameFault::None, army(1)},
      {"army 4", master, FrameFault::None, army(4)},
      {"army 5", master, FrameFault::Army, army(5)},
      // Cell changes: the cell on the map, the code a land type.
      {"cell (63, 63)", master, FrameFault::None, raw(kMsgCellChange, {63, 63, 20, 0})},
      {"cell x 64", master, FrameFault::Coordinate, raw(kMsgCellChange, {64, 0, 20, 0})},
      {"cell y 64", master, FrameFault::Coordinate, raw(kMsgCellChange, {0, 64, 20, 0})},
      {"cell x 255", master, FrameFault::Coordinate, raw(kMsgCellChange, {255, 0, 20, 0})},
      {"land code 63", master, FrameFault::None, raw(kMsgCellChange, {1, 1, 63, 0})},
      {"land code 64", master, FrameFault::Record, raw(kMsgCellChange, {1, 1, 64, 0})},
      // The clock: minute 0 to 59, hour 0 to 23.
      {"23:59", master, FrameFault::None, [](GameBuffer& x) { MakeClock(5, 59, 23, x); }},
      {"minute 60", master, FrameFault::Record, [](GameBuffer& x) { MakeClock(5, 60, 23, x); }},
      {"hour 24", master, FrameFault::Record, [](GameBuffer& x) { MakeClock(5, 0, 24, x); }},
      {"minute 255", master, FrameFault::Record, [](GameBuffer& x) { MakeClock(5, 255, 0, x); }},
      // Followers of a unit: its index and its new cell.
      {"target moved: unit 199 to (63, 63)", master, FrameFault::None,
       [](GameBuffer& x) { MakeTargetMoved(199, 63, 63, x); }},
      {"target moved: unit 200", master, FrameFault::UnitIndex, [](GameBuffer& x) { MakeTargetMoved(200, 1, 1, x); }},
      {"target moved: unit 255", master, FrameFault::UnitIndex, [](GameBuffer& x) { MakeTargetMoved(255, 1, 1, x); }},
      {"target moved: x 64", master, FrameFault::Coordinate, [](GameBuffer& x) { MakeTargetMoved(7, 64, 1, x); }},
      {"target moved: y 64", master, FrameFault::Coordinate, [](GameBuffer& x) { MakeTargetMoved(7, 1, 64, x); }},
      {"target moved: x 255", master, FrameFault::Coordinate, [](GameBuffer& x) { MakeTargetMoved(7, 255, 1, x); }},
      {"target gone: unit 199", master, FrameFault::None, [](GameBuffer& x) { MakeTargetGone(199, x); }},
      {"target gone: unit 200", master, FrameFault::UnitIndex, [](GameBuffer& x) { MakeTargetGone(200, x); }},
      {"target gone: unit 250", master, FrameFault::UnitIndex, [](GameBuffer& x) { MakeTargetGone(250, x); }},
      // Staged orders: the sender's slots, the unit index, the coordinates.
      {"fields of unit 50", replayer, FrameFault::None, [](GameBuffer& x) { MakeUnitFields(50, 0, UnitOf(2), x); }},
      {"fields of unit 99", replayer, FrameFault::None, [](GameBuffer& x) { MakeUnitFields(99, 0, UnitOf(2), x); }},
      {"fields of unit 49", replayer, FrameFault::Army, [](GameBuffer& x) { MakeUnitFields(49, 0, UnitOf(2), x); }},
      {"fields of unit 100", replayer, FrameFault::Army, [](GameBuffer& x) { MakeUnitFields(100, 0, UnitOf(2), x); }},
      {"fields of unit 200", replayer, FrameFault::UnitIndex,
       [](GameBuffer& x) { MakeUnitFields(200, 0, UnitOf(2), x); }},
      {"fields of unit 255", replayer, FrameFault::UnitIndex,
       [](GameBuffer& x) { MakeUnitFields(255, 0, UnitOf(2), x); }},
      {"fields with a target at (63, 63)", replayer, FrameFault::None,
       [](GameBuffer& x) {
         // All four coordinates are at their limit and all four bits are in the mask, so each of
         // them is part of the message.
         UnitRecord s = UnitOf(2);
         s.targetX = s.targetY = 63;
         s.destX = s.destY = 63;
         MakeUnitFields(60, kStageTargetX | kStageTargetY | kStageDestX | kStageDestY, s, x);
       }},
      {"fields with a target x of 64", replayer, FrameFault::Coordinate,
       [](GameBuffer& x) {
         UnitRecord s = UnitOf(2);
         s.targetX = 64;
         MakeUnitFields(60, kStageTargetX, s, x);
       }},
      {"fields with a destination y of 64", replayer, FrameFault::Coordinate,
       [](GameBuffer& x) {
         UnitRecord s = UnitOf(2);
         s.destY = 64;
         MakeUnitFields(60, kStageDestY, s, x);
       }},
      {"fields naming unit 200 (reference 200)", replayer, FrameFault::None,
       [](GameBuffer& x) {
         // A target is a reference with a limit one higher than a unit index: 200 passes here,
         // although a message about unit 200 is refused with UnitIndex.
         UnitRecord s = UnitOf(2);
         s.target = 200;
         MakeUnitFields(60, kStageTarget, s, x);
       }},
      {"fields naming reference 201", replayer, FrameFault::Record,
       [](GameBuffer& x) {
         // The first reference past the limit gives Record, not UnitIndex, which is kept for the
         // unit a message is about.
         UnitRecord s = UnitOf(2);
         s.target = 201;
         MakeUnitFields(60, kStageTarget, s, x);
       }},
      // Fights: the units they name.
      {"a fight of units 199 and 0", master, FrameFault::None,
       [](GameBuffer& x) {
         // The first two bytes name the two units of the fight; the rest stays zero.
         uint8_t f[kCombatLength] = {199, 0};
         MakeBytes(kMsgCombat, f, sizeof f, x);
       }},
      {"a fight of unit 200", master, FrameFault::Record,
       [](GameBuffer& x) {
         // The bad index is in the second place, which shows that both units are checked and not
         // just the first.
         uint8_t f[kCombatLength] = {0, 200};
         MakeBytes(kMsgCombat, f, sizeof f, x);
       }},
      {"area fire at (64, 0)", master, FrameFault::Record,
       [](GameBuffer& x) {
         // Bytes 2 and 3 are the cell. The 255s are set as in the valid area fire message of the
         // round-trip test, which leaves x = 64 as the fault.
         uint8_t a[kAreaFireLength] = {0, 0, 64, 0};
         for (int t = 0; t < 7; ++t) a[26 + 38 * t] = 255;
         MakeBytes(kMsgAreaFire, a, sizeof a, x);
       }},
      {"news of unit 200", master, FrameFault::Record,
       raw(kMsgNews, {3, 0, 0, 0, 5, 5, 200, 1, 0, 0, 255, 0, 0, 0})},
  };
  GameBuffer b;
  for (const Case& c : cases) {
    // b is shared by the cases, so make has to set kind, length and the payload bytes in use;
    // otherwise a case would be judged on what the one before it left.
    c.make(b);
    EXPECT_EQ(ValidateGameMessage(b, c.from, 0), c.want) << c.what;
  }
}

}  // namespace
}  // namespace dz::link
