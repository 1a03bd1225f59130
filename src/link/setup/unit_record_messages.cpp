/*
 * Builds, checks, sends and applies the message that carries one unit's record between machines
 * while a game is set up. A sender announces the message with a set-up code and notes it in a
 * UnitTransfer, from which a resend finds the unit again. The receiver takes the header, then the
 * record, checks both against the sender's army, and only then changes the unit table and map
 * flags. On the master a taken record is passed on to the other open partners. Header and body
 * checks touch no link, so a message held in memory and one read from the stream obey the same
 * rules.
 */
#include "link/setup/unit_record_messages.h"

#include <cstring>

#include "link/setup/camp_messages.h"
#include "link/session/game_link.h"
#include "link/session/link_bytes.h"
#include "link/setup/setup_codes.h"
#include "link/setup/setup_partners.h"
#include "platform/clock.h"
#include "records/game_settings.h"
#include "screen/message_box.h"
#include "screens/setup_steps.h"
#include "shell/res_strings.h"
#include "world/validate.h"

namespace dz::link {

namespace {

// The length travels as a single byte in the header, so the record's size must stay below 256.
constexpr uint8_t kRecordLength = sizeof(UnitRecord);
constexpr int kStrUnitSendFailed = 11321;

// Any kind but a removal yields the full record length, even an unknown one, so a received kind
// needs its own range check first.
uint8_t LengthOf(int kind) { return kind == kUnitRemoved ? 0 : kRecordLength; }

// The army whose units the current peer may send: the partner's claimed
// army, else the army of its player record.
int SenderArmy(GameLink& link, const SetupContext& c) {
  const int peer = c.world->PeerArmy();
  if (peer >= 1 && peer <= kArmyCount) return peer;
  return link.SlotArmy(link.PartnerSlot());
}

}  // namespace

// A removal of unit 7 becomes 7, 7, the kind twice, 0, 0, '0', '0'. Other kinds fill 6 + 88 + 2 +
// 2 = 98 bytes.
std::vector<uint8_t> BuildUnitRecordMessage(int unit, int kind, const UnitRecord& record) {
  const uint8_t u = static_cast<uint8_t>(unit), k = static_cast<uint8_t>(kind), n = LengthOf(kind);
  std::vector<uint8_t> m(n != 0 ? kUnitRecordMessageBytes : kUnitRemovalMessageBytes);
  const uint8_t head[kUnitRecordHeaderBytes] = {u, u, k, k, n, n};
  std::memcpy(m.data(), head, sizeof head);
  size_t at = sizeof head;
  if (n != 0) {
    std::memcpy(m.data() + at, &record, n);
    // The sum covers the record bytes alone and goes low byte first: 0x1234 is stored as 0x34,
    // 0x12, the order in which the parser joins them.
    const uint16_t sum = BlockCheck(m.data() + at, n);
    at += n;
    m[at++] = static_cast<uint8_t>(sum);
    m[at++] = static_cast<uint8_t>(sum >> 8);
  }
  m[at++] = '0';
  m[at] = '0';
  return m;
}

UnitRecordRefusal ParseUnitRecordHeader(const uint8_t b[kUnitRecordHeaderBytes], UnitRecordHeader& out) {
  if (b[0] != b[1] || b[2] != b[3] || b[4] != b[5]) return UnitRecordRefusal::Pair;
  // Filled before the range checks, so a refusal for unit, kind or length still leaves the
  // received values in out; differing pairs leave out untouched.
  out = {b[0], b[2], b[4]};
  if (out.unit >= kUnitCount) return UnitRecordRefusal::Unit;
  if (out.kind > kUnitRemoved) return UnitRecordRefusal::Kind;
  if (out.length != LengthOf(out.kind)) return UnitRecordRefusal::Length;
  return UnitRecordRefusal::None;
}

UnitRecordRefusal CheckUnitRecordBody(const UnitRecordHeader& h, const UnitRecord& r, int senderArmy,
                                      uint16_t weaponCount) {
  // Unit slots are grouped by army and armies count from 1: the first kUnitsPerArmy indexes give
  // 1, the next group 2.
  const int slotArmy = h.unit / kUnitsPerArmy + 1;
  if (senderArmy < 1 || senderArmy > kArmyCount || slotArmy != senderArmy) return UnitRecordRefusal::Army;
  if (h.kind == kUnitRemoved) return UnitRecordRefusal::None;
  if (r.army != senderArmy) return UnitRecordRefusal::Army;
  if (ValidateUnitRecord(r, weaponCount) != RecordFault::None) return UnitRecordRefusal::Record;
  // Anything the record names lies in the sender's own slots.
  auto own = [&](uint8_t ref) {
    // A negative index means the reference names no unit, which passes.
    const int i = UnitIndexOfRef(ref);
    return i < 0 || i / kUnitsPerArmy + 1 == senderArmy;
  };
  if (!own(r.carrier)) return UnitRecordRefusal::Record;
  for (uint8_t ref : r.cargo)
    if (!own(ref)) return UnitRecordRefusal::Record;
  return UnitRecordRefusal::None;
}

UnitRecordVerdict ParseUnitRecordMessage(const uint8_t* data, size_t length, int senderArmy,
                                         uint16_t weaponCount) {
  UnitRecordVerdict v;
  if (length < kUnitRecordHeaderBytes) {
    v.refusal = UnitRecordRefusal::Short;
    return v;
  }
  v.refusal = ParseUnitRecordHeader(data, v.header);
  if (!v.ok()) return v;
  const size_t n = v.header.length;
  if (n != 0) {
    // At least 6 + 88 + 2 = 96 bytes are needed, which also keeps the two sum bytes below inside
    // the data.
    if (length < kUnitRecordHeaderBytes + n + 2) {
      v.refusal = UnitRecordRefusal::Short;
      return v;
    }
    const uint8_t* body = data + kUnitRecordHeaderBytes;
    const uint16_t sum = static_cast<uint16_t>(body[n] | body[n + 1] << 8);
    if (sum != BlockCheck(body, n)) {
      v.refusal = UnitRecordRefusal::Check;
      return v;
    }
    std::memcpy(&v.record, body, sizeof v.record);
  }
  v.refusal = CheckUnitRecordBody(v.header, v.record, senderArmy, weaponCount);
  return v;
}

int SendUnitRecordTaken(GameLink& link) { return SendLinkCode(link, kCodeUnitTaken); }

int SendUnitRecordAgain(GameLink& link) { return SendLinkCode(link, kCodeUnitResend); }

// The transfer is marked before the message is written, so it stays pending if that write fails; a
// failed code leaves t as it was. One UnitTransfer holds one unit, and each send replaces the
// last.
int SendSetupUnitRecord(GameLink& link, UnitTransfer& t, const UnitRecord& record, int unit, int kind) {
  if (LinkMode() == 0) return 0;  // nothing is sent outside a link game
  if (SendLinkCode(link, kCodeUnitRecord) != 0) return 1;
  const std::vector<uint8_t> m = BuildUnitRecordMessage(unit, kind, record);
  t.pendingUnit = static_cast<uint8_t>(unit + 1);
  t.pendingKind = static_cast<uint8_t>(kind);
  t.sentAt = CurrentClock().TickCount();
  return link.LinkWrite(m.data(), m.size()) ? 0 : 1;
}

// Takes the record from the table as it is now, not as first sent. The send time is left alone, so
// the time limit still runs from the first send.
int ResendSetupUnitRecord(GameLink& link, const UnitTransfer& t, const UnitTable& units) {
  if (LinkMode() == 0) return 0;  // nothing is sent outside a link game
  if (!t.Pending() || t.pendingUnit > kUnitCount) return 0;
  const int unit = t.pendingUnit - 1;
  const uint8_t n = LengthOf(t.pendingKind);
  if (SendLinkCode(link, kCodeUnitRecord) != 0) return 1;
  if (LinkSendFill(link, static_cast<uint8_t>(unit), 2) || LinkSendFill(link, t.pendingKind, 2) ||
      LinkSendFill(link, n, 2))
    return 1;
  if (n != 0 && LinkSendBlock(link, reinterpret_cast<const uint8_t*>(&units.units[unit]), n) != 0) {
    ShowMessageBox(LoadResString(kStrUnitSendFailed).c_str());
    return 1;
  }
  return LinkSendFill(link, '0', 2);
}

void ApplyUnitRecord(SetupContext& c, const UnitRecordHeader& h, const UnitRecord& record) {
  WorldState& w = *c.world;
  UnitRecord& u = w.unit(h.unit);
  // Read before the record is overwritten, since afterwards the old position is gone.
  const int oldCell = u.OnMap() ? u.CellIndex() : -1;
  if (h.kind == kUnitRemoved) std::memset(&u, 0, sizeof u);
  else u = record;
  uint8_t* flags = w.map.flags;
  // Works on the table entry after the update, so it marks the new cell with the new record's
  // army.
  auto markNew = [&] {
    if (u.OnMap()) flags[u.CellIndex()] |= static_cast<uint8_t>(ArmyBit(u.army) | kFlagRedraw);
  };
  switch (h.kind) {
    case kUnitPlaced:
      // A unit placed where it stood elsewhere leaves no mark behind.
      if (oldCell >= 0 && (!u.OnMap() || u.CellIndex() != oldCell))
        flags[oldCell] = static_cast<uint8_t>((flags[oldCell] & 0x30) | kFlagRedraw);
      markNew();
      c.PlayFlags() |= kPlaySightChanged;
      RecountArmyUnits(c);
      break;
    case kUnitChanged:
      break;
    case kUnitMoved:
      // The old cell is cleared before the new one is marked; if both are the same cell, the
      // reverse order would erase the fresh mark.
      if (oldCell >= 0) flags[oldCell] = static_cast<uint8_t>((flags[oldCell] & 0x30) | kFlagRedraw);
      markNew();
      c.PlayFlags() |= kPlaySightChanged;
      break;
    case kUnitRemoved:
      // Keeps the upper four bits where a move keeps only 0x30: 0xB5 becomes 0xB0 here but 0x30
      // there, before the redraw flag is added.
      if (oldCell >= 0) flags[oldCell] = static_cast<uint8_t>((flags[oldCell] & 0xF0) | kFlagRedraw);
      c.PlayFlags() |= kPlaySightChanged;
      RecountArmyUnits(c);
      break;
  }
}

int ReceiveSetupUnitRecord(GameLink& link, UnitTransfer& t, SetupContext& c) {
  uint8_t head[kUnitRecordHeaderBytes];
  for (uint8_t& b : head) {
    const int got = LinkReceiveByte(link);
    if (got < 0) return -1;
    b = static_cast<uint8_t>(got);
  }
  UnitRecordHeader h;
  const UnitRecordRefusal header = ParseUnitRecordHeader(head, h);
  // Copies that differ were garbled on the way: the sender tries again.
  if (header == UnitRecordRefusal::Pair) return -1;
  UnitRecord record{};
  // An accepted header's length is 0 or exactly the record's size, so the read cannot run past
  // record.
  if (header == UnitRecordRefusal::None && h.length != 0) {
    const int got = LinkReceiveBlock(link, reinterpret_cast<uint8_t*>(&record), h.length);
    if (got != 0) return -1;
  }
  // A record that no second try can mend (out of range, or not the
  // sender's to send) is dropped; the answer ends the sender's wait.
  if (header != UnitRecordRefusal::None ||
      CheckUnitRecordBody(h, record, SenderArmy(link, c), c.world->weaponCount) != UnitRecordRefusal::None) {
    SendUnitRecordTaken(link);
    return 1;
  }
  ApplyUnitRecord(c, h, record);
  SendUnitRecordTaken(link);
  if (link.IsLinkMaster()) {
    const UnitRecord& now = c.world->unit(h.unit);
    // The sender's slot is left out so its own record does not come back to it. After a removal
    // the entry is zeroed, but the message then carries no record.
    ForEachOpenPartner(link, link.PartnerSlot(), [&] { SendSetupUnitRecord(link, t, now, h.unit, h.kind); });
  }
  return 0;
}

// Clearing runs over the whole army before any bit is set. If one unit goes from cell 10 to 11
// while another goes from 11 to 12, a single pass could clear cell 11 after it was marked. Other
// armies' bits stay.
void MoveArmyMarks(MapGrid& map, const UnitTable& before, const UnitTable& after, int army) {
  if (army < 1 || army > kArmyCount) return;
  const uint8_t bit = ArmyBit(army);
  for (int i = ArmyFirstUnit(army); i < ArmyFirstUnit(army) + kUnitsPerArmy; ++i) {
    const UnitRecord& u = before.units[i];
    if (u.InUse() && u.army == army && u.OnMap())
      map.flags[u.CellIndex()] = static_cast<uint8_t>((map.flags[u.CellIndex()] & ~bit) | kFlagRedraw);
  }
  for (int i = ArmyFirstUnit(army); i < ArmyFirstUnit(army) + kUnitsPerArmy; ++i) {
    const UnitRecord& u = after.units[i];
    if (u.InUse() && u.army == army && u.OnMap()) map.flags[u.CellIndex()] |= static_cast<uint8_t>(bit | kFlagRedraw);
  }
}

}  // namespace dz::link
