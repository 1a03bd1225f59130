// Unit records between the machines of a link game during the set-up: a
// unit placed, changed, moved or removed on one preparation map is sent
// after the set-up code pU and answered kU (taken) or eU (send it again).
//
// The message: unit index, kind and record length, each twice; then the
// 88-byte record and its 16-bit additive sum (absent for a removal); then
// '0' '0', which the code scanner skips. 98 bytes, or 8 for a removal.
//
// The parser and validator are functions of bytes; a record is taken only
// for a unit of the sender's own army, in range and whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine_state.h"
#include "world/tables.h"

namespace dz {
struct SetupContext;
}

namespace dz::link {

class GameLink;

constexpr size_t kUnitRecordHeaderBytes = 6;
constexpr size_t kUnitRecordMessageBytes = 98;
constexpr size_t kUnitRemovalMessageBytes = 8;

// A record's kind is the change code of the engine's unit reports
// (kUnitPlaced, kUnitChanged, kUnitMoved, kUnitRemoved).

enum class UnitRecordRefusal : uint8_t {
  None,
  Pair,    // the two copies of a header field differ
  Unit,    // unit index above 199
  Kind,    // kind above 3
  Length,  // not 88 (0 for a removal)
  Short,   // fewer bytes than the header announces
  Check,   // the record's sum differs
  Record,  // a field out of range (position, army, weapon, references)
  Army,    // not a unit of the sender's army
};

struct UnitRecordHeader {
  uint8_t unit = 0;
  uint8_t kind = 0;
  uint8_t length = 0;
};

struct UnitRecordVerdict {
  UnitRecordRefusal refusal = UnitRecordRefusal::None;
  UnitRecordHeader header;
  UnitRecord record{};  // all zero for a removal
  bool ok() const { return refusal == UnitRecordRefusal::None; }
};

// The whole message for unit's record (ignored for a removal).
std::vector<uint8_t> BuildUnitRecordMessage(int unit, int kind, const UnitRecord& record);
// The six header bytes: pairs equal, index, kind and length in range.
UnitRecordRefusal ParseUnitRecordHeader(const uint8_t bytes[kUnitRecordHeaderBytes], UnitRecordHeader& out);
// The record against its header and the sender: senderArmy (1 to 4) must
// own the unit's slot, and a record that is not a removal must be that
// army's and pass the unit record check (weaponCount 0 skips the weapon).
UnitRecordRefusal CheckUnitRecordBody(const UnitRecordHeader& h, const UnitRecord& record, int senderArmy,
                                      uint16_t weaponCount);
// A whole message (header, record, sum; the trailing '0' '0' optional).
UnitRecordVerdict ParseUnitRecordMessage(const uint8_t* data, size_t length, int senderArmy,
                                         uint16_t weaponCount);

// The unit record that waits for its kU (unit + 1, 0 none) and its kind.
// A transfer that no answer ends is given up after kUnitTransferLimitMs.
constexpr uint32_t kUnitTransferLimitMs = 30000;
struct UnitTransfer {
  uint8_t pendingUnit = 0;
  uint8_t pendingKind = 0;
  uint32_t sentAt = 0;  // clock tick of the send
  bool Pending() const { return pendingUnit != 0; }
  void Clear() { pendingUnit = pendingKind = 0; }
  // Still waiting at tick now; a transfer past its limit is given up.
  bool PendingAt(uint32_t now) {
    if (Pending() && now - sentAt >= kUnitTransferLimitMs) Clear();
    return Pending();
  }
};

// Set-up code pU and the message to the current peer, marked pending; 0,
// or 1 when the link went down.
int SendSetupUnitRecord(GameLink& link, UnitTransfer& t, const UnitRecord& record, int unit, int kind);
// The action of code eU: the pending unit's current record again, under
// the stored kind; nothing when none is pending. 0, or 1 when it could not
// be sent (string 11321 shown).
int ResendSetupUnitRecord(GameLink& link, const UnitTransfer& t, const UnitTable& units);
// The action of code pU from the current peer: reads, checks and applies
// the record and answers kU (0). A record that a second try cannot mend
// (out of range, or not of the sender's army) is dropped and answered kU
// as well (1); -1 when it was garbled on the way (copies or sum differ,
// or the link went down): the caller shows 11019 and answers eU. The
// tables are unchanged unless 0. The master hands a taken record on to
// its other partners.
int ReceiveSetupUnitRecord(GameLink& link, UnitTransfer& t, SetupContext& c);
// Applies a checked record to the set-up's unit table and map.
void ApplyUnitRecord(SetupContext& c, const UnitRecordHeader& h, const UnitRecord& record);

// An army's units replaced by a whole block (code 137): the cells of its
// units before lose the army's bit, those of its units after get it; each
// changed cell is marked for redraw.
void MoveArmyMarks(MapGrid& map, const UnitTable& before, const UnitTable& after, int army);

// The set-up's answer codes.
int SendUnitRecordTaken(GameLink& link);   // kU
int SendUnitRecordAgain(GameLink& link);   // eU

}  // namespace dz::link
