/*
 * Turns in-game messages into checked byte frames and back, and refuses received messages whose
 * lengths, sender or fields do not fit. Going out, a Make function fills a GameBuffer and
 * EncodeGameFrame wraps it; coming in, DecodeGameFrame yields the buffer and ValidateGameMessage
 * judges it. A unit message then goes through ParseUnitMessage, ResolveUnitMessage and
 * CommitUnitMessage, in that order. The state shared between calls is the UnitCopies: sender and
 * receiver must step through the same sequence of records, because a delta is an XOR against the
 * previous one.
 */
#include "link/play/game_frames.h"

#include <cstring>

#include "corps/gamefile.h"
#include "corps/gamefile_validate.h"
#include "records/army_record.h"
#include "records/combat_record.h"
#include "records/news_event.h"
#include "world/validate.h"

namespace dz::link {

namespace {

// Each army's units live in 50 slots of their own.
constexpr int kArmyUnitSlots = kUnitCount / kArmyRecordCount;

// Low byte first, whatever the host's own byte order: 0x34 0x12 reads as 0x1234.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool Coord(uint8_t c) { return c < kMapWidth || c == 255; }
bool OnMap(uint8_t x, uint8_t y) { return x < kMapWidth && y < kMapHeight; }
// A unit reference: 0 a hex, 1 to 200 a unit, 255 nothing.
bool Ref(uint8_t r) { return r <= kUnitCount || r == kRefNothing; }

// Bytes the skip rule leaves out: seenBy, fuel (compared on its own) and
// the three countdowns.
bool SkipByte(size_t i) { return i == 28 || i == 32 || i == 33 || (i >= 40 && i <= 42); }

// Works on raw bytes so that SkipByte can name the exceptions by offset; a change to the layout of
// UnitRecord must be matched there. True does not yet mean the unit stays unsent, since
// MakeUnitUpdate still looks at the fuel.
bool SameButUnsent(const UnitRecord& a, const UnitRecord& b) {
  const auto* pa = reinterpret_cast<const uint8_t*>(&a);
  const auto* pb = reinterpret_cast<const uint8_t*>(&b);
  for (size_t i = 0; i < kUnitBytes; ++i)
    if (!SkipByte(i) && pa[i] != pb[i]) return false;
  return true;
}

// ValidateGameMessage settles these kinds by their empty payload before it reaches its switch. A
// new signal has to be added here, or it ends as an unknown kind; a new kind with a payload needs
// its own case there instead.
bool SignalKind(uint8_t k) {
  switch (k) {
    case kMsgTurn: case kMsgGameStart: case kMsgGameOver: case kMsgAborted: case kMsgLinkEnded:
    case kMsgSaving: case kMsgSaveDone: case kMsgHold: case kMsgRelease: case kMsgSync:
    case kMsgCountdowns: case kMsgMinuteFuel:
      return true;
    default:
      return false;
  }
}

// Kinds only the world-running machine sends: the world's changes and the
// signals of its tick.
bool WorldRunnerOnly(uint8_t k) {
  switch (k) {
    case kMsgTurn: case kMsgGameStart: case kMsgArmyData: case kMsgCombat: case kMsgAreaFire:
    case kMsgCellChange: case kMsgClock: case kMsgNews: case kMsgSync: case kMsgCountdowns:
    case kMsgMinuteFuel: case kMsgTargetMoved: case kMsgTargetGone:
      return true;
    default:
      return false;
  }
}

// Each mask bit marks one staged part of the record, and a field is looked at only when its bit is
// set, so unstaged fields may hold anything. A mask of 0x0030 checks orderKind and target and
// nothing else. The first bad field decides the fault returned.
FrameFault CheckStagedFields(uint16_t m, const UnitRecord& s) {
  // Bits as the command panel stages them.
  if ((m & (1u << 4)) && s.orderKind > 7) return FrameFault::Record;
  if ((m & (1u << 5)) && !Ref(s.target)) return FrameFault::Record;
  if ((m & (1u << 6)) && !Coord(s.targetX)) return FrameFault::Coordinate;
  if ((m & (1u << 7)) && !Coord(s.targetY)) return FrameFault::Coordinate;
  if ((m & (1u << 9)) && !Coord(s.RouteSteps[0])) return FrameFault::Coordinate;
  // One bit covers the destination unit and its kind together, so both must pass.
  if ((m & (1u << 10)) && (!Ref(s.destUnit) || s.destKind > 18)) return FrameFault::Record;
  if ((m & (1u << 11)) && !Coord(s.destX)) return FrameFault::Coordinate;
  if ((m & (1u << 12)) && !Coord(s.destY)) return FrameFault::Coordinate;
  if ((m & (1u << 13)) && s.supplyMode > 3) return FrameFault::Record;
  if ((m & (1u << 14)) && s.combatMode > 3) return FrameFault::Record;
  if ((m & (1u << 15)) && s.captureMode > 3) return FrameFault::Record;
  return FrameFault::None;
}

}  // namespace

// Both ends must compute this the same way, step for step. Only the low byte of the running value
// carries over to the next input byte; a round with the top bit set XORs without shifting. The
// single byte 0x01 becomes 0x0100, reaches 0x8000 after seven shifts, and the eighth round gives
// 0x9021.
uint16_t FrameCheck16(const uint8_t* bytes, size_t n) {
  uint16_t s = 0;
  for (size_t i = 0; i < n; ++i) {
    s = static_cast<uint16_t>(((s & 0xFF) ^ bytes[i]) << 8);
    for (int r = 0; r < 8; ++r) {
      if (s & 0x8000)
        s = static_cast<uint16_t>(s ^ 0x1021);
      else
        s = static_cast<uint16_t>(s << 1);
    }
  }
  return s;
}

// Kind and length are written twice because the check covers the payload alone; the second copy is
// what guards the header. A payload of 3 bytes makes a frame of 7 + 3 + 2 = 12.
size_t EncodeGameFrame(const GameBuffer& b, uint8_t* out) {
  if (b.length > kFramePayloadMax) return 0;
  const uint8_t lo = static_cast<uint8_t>(b.length), hi = static_cast<uint8_t>(b.length >> 8);
  out[0] = kFrameStart;
  out[1] = b.kind;
  out[2] = lo;
  out[3] = hi;
  out[4] = b.kind;
  out[5] = lo;
  out[6] = hi;
  if (b.length == 0) return kFrameHeaderBytes;
  std::memcpy(out + kFrameHeaderBytes, b.payload, b.length);
  const uint16_t c = FrameCheck16(b.payload, b.length);
  out[kFrameHeaderBytes + b.length] = static_cast<uint8_t>(c);
  out[kFrameHeaderBytes + b.length + 1] = static_cast<uint8_t>(c >> 8);
  return kFrameHeaderBytes + b.length + 2;
}

FrameDecode DecodeGameFrame(const uint8_t* bytes, size_t n) {
  FrameDecode d;
  d.consumed = 1;
  if (n == 0) return d;  // NeedMore
  if (bytes[0] != kFrameStart) {
    d.status = FrameStatus::NoStart;
    return d;
  }
  // The header fields below may be read only once all seven bytes are there.
  if (n < kFrameHeaderBytes) return d;
  const uint16_t len = U16(bytes + 2);
  // Tested before waiting for the payload: a damaged length could otherwise make the receiver wait
  // for bytes that are never sent.
  if (bytes[1] != bytes[4] || len != U16(bytes + 5) || len > kFramePayloadMax) {
    d.status = FrameStatus::Resend;
    return d;
  }
  const size_t whole = len == 0 ? kFrameHeaderBytes : kFrameHeaderBytes + len + 2;
  if (n < whole) return d;
  // The whole frame is present by now, so the payload and the two check bytes behind it can be
  // read.
  if (len != 0 && FrameCheck16(bytes + kFrameHeaderBytes, len) != U16(bytes + kFrameHeaderBytes + len)) {
    d.status = FrameStatus::Resend;
    return d;
  }
  d.status = FrameStatus::Frame;
  d.consumed = whole;
  d.frame.kind = bytes[1];
  d.frame.length = len;
  std::memcpy(d.frame.payload, bytes + kFrameHeaderBytes, len);
  return d;
}

// Packs into dst but gives up as soon as the result would not be shorter than n. The return value
// is thus also the flag: below n means packed, n means a plain copy. The bytes 5 0 0 0 7 become 5
// 0 3 7 and return 4; 88 zeros become 0 88 and return 2. The buffers must not overlap, since
// giving up copies src again from its start.
size_t PackZeroRuns(const uint8_t* src, uint8_t* dst, size_t n) {
  size_t out = 0;
  bool fail = false;
  auto put = [&](uint8_t b) {
    // Stops at n - 1 bytes, so a packed result can never have length n and be mistaken for the
    // plain copy.
    if (out + 1 >= n) {
      fail = true;
      return;
    }
    dst[out++] = b;
  };
  bool open = false;
  unsigned count = 0;
  for (size_t i = 0; i < n && !fail; ++i) {
    if (src[i] != 0) {
      if (open) {
        put(static_cast<uint8_t>(count));
        open = false;
      }
      put(src[i]);
    } else if (!open) {
      put(0);
      open = true;
      count = 1;
      // A lone zero in the last place has no later byte to close its run, so its count of 1 is
      // written at once.
      if (i + 1 == n) {
        put(static_cast<uint8_t>(count));
        open = false;
      }
    } else {
      ++count;
      // The count must fit one byte, so a run is closed at 255 and a further zero opens a new one:
      // 300 zeros inside a longer input pack as 0 255 0 45.
      if (count == 255 || i + 1 == n) {
        put(static_cast<uint8_t>(count));
        open = false;
      }
    }
  }
  if (!fail && open) put(static_cast<uint8_t>(count));
  if (fail) {
    std::memcpy(dst, src, n);
    return n;
  }
  return out;
}

// Reads input that may come from the partner, so each write is checked against cap first. On -1,
// dst may already be partly written.
int UnpackZeroRuns(const uint8_t* src, size_t n, uint8_t* dst, size_t cap) {
  size_t out = 0;
  bool mark = false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = src[i];
    if (b == 0) {
      mark = true;
    } else if (mark) {
      if (out + b > cap) return -1;
      std::memset(dst + out, 0, b);
      out += b;
      mark = false;
    } else {
      if (out + 1 > cap) return -1;
      dst[out++] = b;
    }
  }
  // The input ended after a zero with its count still missing.
  if (mark) return -1;
  return static_cast<int>(out);
}

const char* FrameFaultName(FrameFault f) {
  switch (f) {
    case FrameFault::None: return "none";
    case FrameFault::UnknownKind: return "unknown kind";
    case FrameFault::Length: return "length";
    case FrameFault::Sender: return "sender";
    case FrameFault::UnitIndex: return "unit index";
    case FrameFault::Change: return "change code";
    case FrameFault::Army: return "army";
    case FrameFault::Coordinate: return "coordinate";
    case FrameFault::Record: return "record";
    case FrameFault::Delta: return "delta";
    case FrameFault::NoBase: return "no base";
  }
  return "?";
}

// Takes the message apart without looking at any cache, so a delta comes out expanded but not yet
// applied. hasRecord is set only at the very end; after a fault m may be partly filled and is not
// to be used.
FrameFault ParseUnitMessage(const GameBuffer& b, UnitMessage& m) {
  m = UnitMessage{};
  // The minimum of 2 has to hold before the unit and change bytes are read.
  if (b.kind != kMsgUnitRecord || b.length < 2 || b.length > kWholeUnitLength) return FrameFault::Length;
  m.unit = b.payload[0];
  m.change = b.payload[1];
  if (m.unit >= kUnitCount) return FrameFault::UnitIndex;
  if (m.change > kChangeRemoved) return FrameFault::Change;
  // Two forms of removal are accepted: the 2 bytes MakeUnitUpdate builds and the 3 bytes with a
  // zero flag from MakeUnitRecord.
  if (b.length == 2 || (b.length == 3 && b.payload[2] == 0)) {
    // The removals carry no record.
    return m.change == kChangeRemoved ? FrameFault::None : FrameFault::Length;
  }
  if (m.change == kChangeRemoved) return FrameFault::Length;
  // Byte 2 tells the form of the record: 0 is a whole one, 1 a packed delta.
  if (b.payload[2] == 0) {
    if (b.length != kWholeUnitLength) return FrameFault::Length;
    std::memcpy(m.data, b.payload + 3, kUnitBytes);
  } else if (b.payload[2] == 1) {
    // A packed delta is shorter than the record by construction, so a message of full length
    // cannot be one.
    if (b.length >= kWholeUnitLength) return FrameFault::Length;
    if (UnpackZeroRuns(b.payload + 3, b.length - 3u, m.data, kUnitBytes) != static_cast<int>(kUnitBytes))
      return FrameFault::Delta;
    m.packed = true;
  } else {
    return FrameFault::Length;
  }
  m.hasRecord = true;
  return FrameFault::None;
}

FrameFault ValidateGameMessage(const GameBuffer& b, const FrameOrigin& from, uint16_t weaponCount) {
  const uint8_t k = b.kind;
  if (k < 1 || k > kMsgKindMax) return FrameFault::UnknownKind;
  if (b.length > kFramePayloadMax) return FrameFault::Length;
  // Comes before the signal test, because several signals are also reserved for the machine that
  // runs the world.
  if (WorldRunnerOnly(k) && !from.fromWorldRunner) return FrameFault::Sender;
  if (SignalKind(k)) return b.length == 0 ? FrameFault::None : FrameFault::Length;
  const uint8_t* p = b.payload;
  switch (k) {
    case kMsgArmyData:
      // This kind has two forms told apart by length: one army's record with its number, or the
      // whole game file header with army 0.
      if (b.length == kArmyDataLength) {
        if (p[0] < 1 || p[0] > kArmyRecordCount) return FrameFault::Army;
        ArmyRecord r;
        std::memcpy(&r, p + 1, sizeof r);
        return IsValidArmyRecord(r) ? FrameFault::None : FrameFault::Record;
      }
      if (b.length == kHeaderDataLength) {
        if (p[0] != 0) return FrameFault::Army;
        if (!from.headerExpected) return FrameFault::Sender;
        GameFileHeader h;
        std::memcpy(&h, p + 1, sizeof h);
        if (!ValidateGameFileHeader(h, GameFileKind::kGame, false) &&
            !ValidateGameFileHeader(h, GameFileKind::kMap, false))
          return FrameFault::Record;
        return FrameFault::None;
      }
      return FrameFault::Length;
    case kMsgUnitRecord: {
      UnitMessage m;
      const FrameFault f = ParseUnitMessage(b, m);
      if (f != FrameFault::None) return f;
      if (!from.fromWorldRunner) {
        // The replaying machine sends whole records of its own army's units.
        if (m.packed) return FrameFault::Sender;
        // The slot number gives the army: unit 120 is in slots 100 to 149, and 120 / 50 + 1 is
        // army 3.
        if (m.unit / kArmyUnitSlots + 1 != from.senderArmy) return FrameFault::Army;
        if (m.hasRecord && m.data[offsetof(UnitRecord, army)] != from.senderArmy) return FrameFault::Army;
      }
      // A delta holds XOR differences and not field values, so the record check fits whole records
      // only. The full record of a delta first exists after ResolveUnitMessage.
      if (m.hasRecord && !m.packed) {
        UnitRecord r;
        std::memcpy(&r, m.data, kUnitBytes);
        if (ValidateUnitRecord(r, weaponCount) != RecordFault::None) return FrameFault::Record;
      }
      return FrameFault::None;
    }
    case kMsgCombat: {
      if (b.length != kCombatLength) return FrameFault::Length;
      CombatRecord r;
      std::memcpy(&r, p, sizeof r);
      return IsValidCombatRecord(r) ? FrameFault::None : FrameFault::Record;
    }
    case kMsgAreaFire: {
      if (b.length != kAreaFireLength) return FrameFault::Length;
      AreaFireRecord r;
      std::memcpy(&r, p, sizeof r);
      return IsValidAreaFireRecord(r) ? FrameFault::None : FrameFault::Record;
    }
    case kMsgCellChange:
      if (b.length != kCellChangeLength) return FrameFault::Length;
      if (!OnMap(p[0], p[1])) return FrameFault::Coordinate;
      return p[2] < kLandTypeCount ? FrameFault::None : FrameFault::Record;
    case kMsgClock:
      if (b.length != kClockLength) return FrameFault::Length;
      // Bytes 0 and 1 are the elapsed hours, of which any value is accepted.
      return p[2] < 60 && p[3] < 24 ? FrameFault::None : FrameFault::Record;
    case kMsgChat:
      return b.length == kChatLength ? FrameFault::None : FrameFault::Length;
    case kMsgNews: {
      if (b.length != kNewsLength) return FrameFault::Length;
      NewsEvent e;
      std::memcpy(&e, p, sizeof e);
      return IsValidNewsEvent(e) ? FrameFault::None : FrameFault::Record;
    }
    case kMsgTargetMoved:
      if (b.length != kTargetMovedLength) return FrameFault::Length;
      if (p[0] >= kUnitCount) return FrameFault::UnitIndex;
      return OnMap(p[1], p[2]) ? FrameFault::None : FrameFault::Coordinate;
    case kMsgTargetGone:
      if (b.length != kTargetGoneLength) return FrameFault::Length;
      return p[0] < kUnitCount ? FrameFault::None : FrameFault::UnitIndex;
    case kMsgUnitFields: {
      if (b.length != kUnitFieldsLength) return FrameFault::Length;
      if (p[0] >= kUnitCount) return FrameFault::UnitIndex;
      if (from.senderArmy < 1 || from.senderArmy > kArmyRecordCount) return FrameFault::Army;
      // A machine may stage orders only for units in its own army's slots.
      if (p[0] / kArmyUnitSlots + 1 != from.senderArmy) return FrameFault::Army;
      UnitRecord s;
      std::memcpy(&s, p + 3, kUnitBytes);
      return CheckStagedFields(U16(p + 1), s);
    }
    case kMsgSaveBlocks:
      return b.length == kSaveBlocksLength ? FrameFault::None : FrameFault::Length;
    default:
      return FrameFault::UnknownKind;
  }
}

// With nothing held, the next update of each unit goes out as a whole record. The two sides have
// to start over together, or a delta would meet a different base.
void UnitCopies::Clear() {
  std::memset(held, 0, sizeof held);
  std::memset(static_cast<void*>(copy), 0, sizeof copy);
}

// Picks the shortest form that serves: nothing, a removal, a packed delta, or the whole record.
// The cache is updated here and not when the frame is sent, so a buffer that was built must reach
// the partner, in the order built, or later deltas rest on a copy it does not have.
bool MakeUnitUpdate(UnitCopies& cache, const UnitRecord& current, int unit, uint8_t change, GameBuffer& b) {
  if (unit < 0 || unit >= kUnitCount) return false;
  UnitRecord& last = cache.copy[unit];
  // Fuel below 10 defeats the skip: an unchanged unit with fuel 9 is sent again on each call, one
  // with fuel 12 is not. Such a repeat is cheap, as its delta of 88 zeros packs into 2 bytes.
  if (change != kChangeRemoved && cache.held[unit] && SameButUnsent(current, last) && current.fuel == last.fuel &&
      current.fuel >= 10)
    return false;
  b.kind = kMsgUnitRecord;
  b.payload[0] = static_cast<uint8_t>(unit);
  b.payload[1] = change;
  if (change == kChangeRemoved) {
    b.length = 2;
    // Forgetting the unit makes its next update a whole record, matching the receiver, which drops
    // its copy on removal.
    cache.held[unit] = false;
    return true;
  }
  // Starts at the full size, so a unit without a held copy falls through to the whole record
  // below.
  size_t packed = kUnitBytes;
  if (cache.held[unit]) {
    uint8_t delta[kUnitBytes];
    const auto* a = reinterpret_cast<const uint8_t*>(&last);
    const auto* c = reinterpret_cast<const uint8_t*>(&current);
    // XOR leaves zeros wherever nothing changed, which is what the packing shortens.
    for (size_t i = 0; i < kUnitBytes; ++i) delta[i] = static_cast<uint8_t>(a[i] ^ c[i]);
    packed = PackZeroRuns(delta, b.payload + 3, kUnitBytes);
  }
  if (packed < kUnitBytes) {
    b.payload[2] = 1;
    b.length = static_cast<uint16_t>(packed + 3);
  } else {
    b.payload[2] = 0;
    std::memcpy(b.payload + 3, &current, kUnitBytes);
    b.length = kWholeUnitLength;
  }
  // The full record is kept, including the bytes the skip rule ignores, since the receiver
  // rebuilds those as well.
  last = current;
  cache.held[unit] = true;
  return true;
}

// Has no skip rule and needs no earlier copy, so it can bring both sides back to a common base;
// the next MakeUnitUpdate takes its delta against this record.
void MakeUnitRecord(UnitCopies& cache, const UnitRecord& current, int unit, uint8_t change, GameBuffer& b) {
  b.kind = kMsgUnitRecord;
  b.payload[0] = static_cast<uint8_t>(unit);
  b.payload[1] = change;
  b.payload[2] = 0;
  if (unit < 0 || unit >= kUnitCount) unit = 0;
  if (change == kChangeRemoved) {
    b.length = 3;
    cache.held[unit] = false;
    return;
  }
  std::memcpy(b.payload + 3, &current, kUnitBytes);
  b.length = kWholeUnitLength;
  cache.copy[unit] = current;
  cache.held[unit] = true;
}

// Expects a message that ParseUnitMessage accepted, which keeps the unit index in range. Without a
// record, out is left untouched. The mirror is only read, so the caller can still judge the result
// before committing it.
FrameFault ResolveUnitMessage(const UnitCopies& mirror, const UnitMessage& m, UnitRecord& out) {
  if (!m.hasRecord) return FrameFault::None;
  if (!m.packed) {
    std::memcpy(&out, m.data, kUnitBytes);
    return FrameFault::None;
  }
  if (!mirror.held[m.unit]) return FrameFault::NoBase;
  const auto* base = reinterpret_cast<const uint8_t*>(&mirror.copy[m.unit]);
  auto* o = reinterpret_cast<uint8_t*>(&out);
  // The same XOR undoes the sender's: base 12 and new value 10 travel as 6, and 12 ^ 6 is 10
  // again.
  for (size_t i = 0; i < kUnitBytes; ++i) o[i] = static_cast<uint8_t>(base[i] ^ m.data[i]);
  return FrameFault::None;
}

// The result must be the record ResolveUnitMessage gave, unaltered, because the sender's next
// delta is taken against exactly those bytes.
void CommitUnitMessage(UnitCopies& mirror, const UnitMessage& m, const UnitRecord& result) {
  if (!m.hasRecord) {
    mirror.held[m.unit] = false;
    return;
  }
  mirror.copy[m.unit] = result;
  mirror.held[m.unit] = true;
}

// Old payload bytes stay in the buffer but do not go out, as the encoder copies by length.
void MakeSignal(uint8_t kind, GameBuffer& b) {
  b.kind = kind;
  b.length = 0;
}

void MakeBytes(uint8_t kind, const void* bytes, size_t n, GameBuffer& b) {
  // Anything past the payload size is cut off without a report, so callers must keep within it.
  if (n > kFramePayloadMax) n = kFramePayloadMax;
  b.kind = kind;
  b.length = static_cast<uint16_t>(n);
  // A signal comes with no bytes at all (null): nothing to copy.
  if (n != 0) std::memcpy(b.payload, bytes, n);
}

// record64 must point to at least 64 readable bytes; the length is fixed and not passed in.
void MakeArmyData(uint8_t army, const void* record64, GameBuffer& b) {
  b.kind = kMsgArmyData;
  b.length = kArmyDataLength;
  b.payload[0] = army;
  std::memcpy(b.payload + 1, record64, kArmyDataLength - 1);
}

void MakeCellChange(uint8_t x, uint8_t y, uint8_t code, GameBuffer& b) {
  // The fourth byte is a zero filler: the validator insists on a length of 4 but reads only the
  // first three.
  const uint8_t p[4] = {x, y, code, 0};
  MakeBytes(kMsgCellChange, p, 4, b);
}

void MakeClock(uint16_t hours, uint8_t minute, uint8_t hourOfDay, GameBuffer& b) {
  // Hours go low byte first: 300 is sent as 44, 1.
  const uint8_t p[4] = {static_cast<uint8_t>(hours), static_cast<uint8_t>(hours >> 8), minute, hourOfDay};
  MakeBytes(kMsgClock, p, 4, b);
}

void MakeTargetMoved(uint8_t unit, uint8_t x, uint8_t y, GameBuffer& b) {
  const uint8_t p[3] = {unit, x, y};
  MakeBytes(kMsgTargetMoved, p, 3, b);
}

void MakeTargetGone(uint8_t unit, GameBuffer& b) { MakeBytes(kMsgTargetGone, &unit, 1, b); }

// The whole staged record travels even when the mask names a single field; the mask tells the
// receiver which fields count.
void MakeUnitFields(uint8_t unit, uint16_t mask, const UnitRecord& staged, GameBuffer& b) {
  b.kind = kMsgUnitFields;
  b.length = kUnitFieldsLength;
  b.payload[0] = unit;
  b.payload[1] = static_cast<uint8_t>(mask);
  b.payload[2] = static_cast<uint8_t>(mask >> 8);
  std::memcpy(b.payload + 3, &staged, kUnitBytes);
}

void MakeChat(const uint8_t* text, size_t n, GameBuffer& b) {
  b.kind = kMsgChat;
  b.length = kChatLength;
  // Clears what an earlier message left in the buffer, since all 49 bytes are sent.
  std::memset(b.payload, 0, kChatLength);
  // The index is tested before the text is read, so text needs no NUL within n. A text of 49 bytes
  // or more fills the payload and leaves no terminating NUL.
  for (size_t i = 0; i < n && i < kChatLength && text[i] != 0; ++i) b.payload[i] = text[i];
}

}  // namespace dz::link
