// In-game message frames: the frame layout and its check, the encoder and
// decoder, one validator per message kind, the zero-run packing of unit
// deltas, and the unit caches that the deltas are taken against.
//
// Everything in this file is a pure function of bytes and of the caches it
// is handed (no game state), so that the decoder and the validators can be
// fuzzed on their own. The stream side (sending with replies, receiving,
// the sync handshake) is FrameLink in frame_link.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/tables.h"

namespace dz::link {

enum GameMessageKind : uint8_t {
  kMsgTurn = 1,
  kMsgGameStart = 2,
  kMsgGameOver = 3,
  kMsgAborted = 4,
  kMsgLinkEnded = 5,
  kMsgSaving = 6,
  kMsgSaveDone = 7,
  kMsgHold = 8,
  kMsgRelease = 9,
  kMsgArmyData = 10,
  kMsgUnitRecord = 11,
  kMsgCombat = 12,
  kMsgAreaFire = 13,
  kMsgCellChange = 14,
  kMsgClock = 15,
  kMsgChat = 16,
  kMsgNews = 17,
  kMsgSync = 18,
  kMsgCountdowns = 19,
  kMsgMinuteFuel = 20,
  kMsgTargetMoved = 21,
  kMsgTargetGone = 22,
  kMsgUnitFields = 23,
  kMsgSaveBlocks = 24,
};
constexpr uint8_t kMsgKindMax = kMsgSaveBlocks;

constexpr uint8_t kFrameStart = 0xFE;
constexpr size_t kFrameHeaderBytes = 7;
constexpr size_t kFramePayloadMax = 512;
constexpr size_t kFrameMax = kFrameHeaderBytes + kFramePayloadMax + 2;

// Reply bytes: taken; taken and the receiver wants to send; not taken.
constexpr uint8_t kReplyTaken = '1';
constexpr uint8_t kReplySyncRequest = '4';
constexpr uint8_t kReplyResend = '3';

// Unit record change codes (kind 11 byte 1).
enum UnitChange : uint8_t { kChangePlaced = 0, kChangeChanged = 1, kChangeMoved = 2, kChangeRemoved = 3 };

// Payload sizes.
constexpr size_t kUnitBytes = sizeof(UnitRecord);  // 88
constexpr size_t kArmyDataLength = 65;
constexpr size_t kHeaderDataLength = 257;
constexpr size_t kWholeUnitLength = 3 + kUnitBytes;  // 91
constexpr size_t kCombatLength = 80;
constexpr size_t kAreaFireLength = 292;
constexpr size_t kCellChangeLength = 4;
constexpr size_t kClockLength = 4;
constexpr size_t kChatLength = 49;
constexpr size_t kNewsLength = 14;
constexpr size_t kTargetMovedLength = 3;
constexpr size_t kTargetGoneLength = 1;
constexpr size_t kUnitFieldsLength = 3 + kUnitBytes;  // 91
constexpr size_t kSaveBlocksLength = 200;

// The 515-byte buffer form of the game's send and receive buffers.
struct GameBuffer {
  uint8_t kind = 0;
  uint16_t length = 0;
  uint8_t payload[kFramePayloadMax] = {};
};

// The frame's check: a 16-bit value of its own (not a standard CRC).
uint16_t FrameCheck16(const uint8_t* bytes, size_t n);

// The whole frame of a buffer into out (at least kFrameMax bytes): 7 bytes
// without payload, else length + 9. 0 when the length exceeds 512.
size_t EncodeGameFrame(const GameBuffer& b, uint8_t* out);

// Decoding bytes that start at a start byte.
enum class FrameStatus : uint8_t {
  NoStart,   // the first byte is not a start byte (skip it)
  NeedMore,  // a frame may follow; more bytes are needed
  Frame,     // a good frame
  Resend,    // a bad header or check: reply '3' and scan on past the start byte
};
struct FrameDecode {
  FrameStatus status = FrameStatus::NeedMore;
  size_t consumed = 0;  // bytes the frame took (Frame), 1 otherwise
  GameBuffer frame;
};
// The header copies must agree, the length be at most 512 and the check
// match. Pure: bytes to a result.
FrameDecode DecodeGameFrame(const uint8_t* bytes, size_t n);

// ---- zero runs ----
// A zero byte and a count k (1 to 255) stand for k zero bytes. Returns the
// packed length below n, or n after a plain copy.
size_t PackZeroRuns(const uint8_t* src, uint8_t* dst, size_t n);
// Expands src into dst, writing at most cap bytes; the bytes written, or
// -1 when the expansion would pass cap or ends inside a run mark.
int UnpackZeroRuns(const uint8_t* src, size_t n, uint8_t* dst, size_t cap);

// ---- validators ----
// What the receiver knows of the sender.
struct FrameOrigin {
  bool fromWorldRunner = false;  // the sender runs the world (record 1)
  uint8_t senderArmy = 0;        // the sender's own army (1 to 4)
  // The whole game file header (kind 10, army 0) is taken only where the
  // receiver expects one; never during play.
  bool headerExpected = false;
};

enum class FrameFault : uint8_t {
  None,
  UnknownKind,
  Length,
  Sender,      // the kind may not come from this machine
  UnitIndex,
  Change,
  Army,
  Coordinate,
  Record,      // an embedded record fails its own check
  Delta,       // a packed delta that does not expand to exactly 88 bytes
  NoBase,      // a delta for a unit of which no copy was received
};
const char* FrameFaultName(FrameFault f);

// A kind-11 message taken apart.
struct UnitMessage {
  uint8_t unit = 0;
  uint8_t change = 0;
  bool hasRecord = false;  // a whole record or a delta follows
  bool packed = false;
  uint8_t data[kUnitBytes] = {};  // the whole record, or the expanded delta
};
FrameFault ParseUnitMessage(const GameBuffer& b, UnitMessage& out);

// The checks of a message that need no world: kind, length for its kind,
// sender, unit indices, change codes, armies, coordinates and the embedded
// records' own checks (kinds 10, 12, 13, 17). weaponCount as in
// ValidateUnitRecord (0 skips the weapon check).
FrameFault ValidateGameMessage(const GameBuffer& b, const FrameOrigin& from, uint16_t weaponCount);

// ---- unit caches ----
// The last copy of each unit sent in one direction (the sender's cache), or
// received from it (the receiver's mirror). A delta is always taken against
// and applied to this copy, so both sides agree on its base.
struct UnitCopies {
  bool held[kUnitCount] = {};
  UnitRecord copy[kUnitCount] = {};
  void Clear();
};

// SendUnitUpdate's payload of unit u into b, against the sender's cache:
// false when the skip rule leaves it unsent (only seenBy, the three
// countdowns or an unchanged fuel of at least 10 differ). Change 3 sends
// the short removal and forgets the unit.
bool MakeUnitUpdate(UnitCopies& cache, const UnitRecord& current, int unit, uint8_t change, GameBuffer& b);
// SendUnitRecord's payload: always the whole record (or the 3-byte
// removal); the cache takes the copy (or forgets the unit).
void MakeUnitRecord(UnitCopies& cache, const UnitRecord& current, int unit, uint8_t change, GameBuffer& b);
// The record a parsed kind-11 message gives for its unit against the
// receiver's mirror (NoBase for a delta without a base); nothing changes.
FrameFault ResolveUnitMessage(const UnitCopies& mirror, const UnitMessage& m, UnitRecord& out);
// Once the result is taken: the mirror holds it (change 3 forgets the unit).
void CommitUnitMessage(UnitCopies& mirror, const UnitMessage& m, const UnitRecord& result);

// Builders of the other payloads.
void MakeSignal(uint8_t kind, GameBuffer& b);
void MakeBytes(uint8_t kind, const void* bytes, size_t n, GameBuffer& b);  // n at most 512
void MakeArmyData(uint8_t army, const void* record64, GameBuffer& b);
void MakeCellChange(uint8_t x, uint8_t y, uint8_t code, GameBuffer& b);
void MakeClock(uint16_t hours, uint8_t minute, uint8_t hourOfDay, GameBuffer& b);
void MakeTargetMoved(uint8_t unit, uint8_t x, uint8_t y, GameBuffer& b);
void MakeTargetGone(uint8_t unit, GameBuffer& b);
void MakeUnitFields(uint8_t unit, uint16_t mask, const UnitRecord& staged, GameBuffer& b);
// The chat text: at most 49 bytes, cut at its first NUL, zero-padded.
void MakeChat(const uint8_t* text, size_t n, GameBuffer& b);

}  // namespace dz::link
