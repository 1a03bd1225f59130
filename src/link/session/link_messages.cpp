/*
 * Checks received link messages and builds the ones to send. A message is one code byte followed
 * by a body with little-endian numbers. ValidateLinkMessage splits the two, picks the validator
 * for the code and returns the decoded fields with a refusal reason. The Make functions write the
 * same layouts, so a change to one side needs the same change in the matching validator. Ranges
 * are tested on receipt only; the builders write what they are given.
 */
#include "link/session/link_messages.h"

#include <cstring>

#include "platform/le.h"

namespace dz::link {

namespace {

uint32_t U32At(const uint8_t* p) { return ReadField<u32le>(p); }
uint16_t U16At(const uint8_t* p) { return ReadField<u16le>(p); }
// Copies through a little-endian field because the numbers start at odd offsets in a message, such
// as byte 1, where a direct 32-bit store could be misaligned. 0x01020304 is written as 04 03 02
// 01.
void PutU32(uint8_t* p, uint32_t v) {
  u32le f;
  f = v;
  std::memcpy(p, &f, sizeof f);
}
void PutU16(uint8_t* p, uint16_t v) {
  u16le f;
  f = v;
  std::memcpy(p, &f, sizeof f);
}

using Validator = LinkRefusal (*)(LinkMessage& m, const LinkSender& s);

// The length constants count the code byte and bodyLength does not, so a body of 8 bytes fits a
// length of 9.
LinkRefusal Exact(const LinkMessage& m, size_t length) {
  return m.bodyLength + 1 == length ? LinkRefusal::None : LinkRefusal::Length;
}

LinkRefusal CheckPeerGone(LinkMessage& m, const LinkSender&) { return Exact(m, 1); }

// A stream message carries 1 to 1024 bytes. One with none would sit at the
// head of its slot's queue, where the readers, who ask how many bytes wait
// before they read, would see none and never take it: everything the
// partner sends behind it would wait for ever.
LinkRefusal CheckStream(LinkMessage& m, const LinkSender&) {
  return m.bodyLength >= 1 && m.bodyLength <= kMaxStreamData ? LinkRefusal::None : LinkRefusal::Length;
}

LinkRefusal CheckGameSpeed(LinkMessage& m, const LinkSender&) {
  // The length comes first here and in the other validators that read fields, since the reads
  // below rely on the body being long enough.
  if (Exact(m, kGameSpeedLength) != LinkRefusal::None) return LinkRefusal::Length;
  m.value = U32At(m.body);
  return LinkRefusal::None;
}

LinkRefusal CheckBusy(LinkMessage& m, const LinkSender&) {
  if (Exact(m, kBusyLength) != LinkRefusal::None) return LinkRefusal::Length;
  m.value = U32At(m.body);
  return LinkRefusal::None;
}

LinkRefusal CheckEmpty(LinkMessage& m, const LinkSender&) { return Exact(m, 1); }

// Refused whatever its length or sender.
LinkRefusal CheckHandOver(LinkMessage&, const LinkSender&) { return LinkRefusal::NeverSent; }

// The start message comes from the master only: a master takes none, and a
// guest that knows its master takes it from that id alone. The id list
// names the master first and has no id twice.
LinkRefusal CheckStart(LinkMessage& m, const LinkSender& s) {
  if (Exact(m, kStartLength) != LinkRefusal::None) return LinkRefusal::Length;
  // A guest that does not know its master yet accepts the message from whoever sent it; the test
  // of ids[0] below still ties the list to that sender.
  if (s.selfIsMaster || (s.masterKnown && !s.fromMaster)) return LinkRefusal::Sender;
  m.value = U32At(m.body);
  std::memcpy(m.ids, m.body + 4, 4);
  if (m.value > 1) return LinkRefusal::Field;
  if (m.ids[0] != s.fromId) return LinkRefusal::Field;
  // From sender 1, the ids 1, 2, 0, 0 pass, while 1, 2, 2, 0 repeats a player and 2, 1, 0, 0 does
  // not begin with the sender. Zeros are empty slots and may repeat.
  for (int i = 0; i < 4; ++i) {
    if (m.ids[i] > 4) return LinkRefusal::Field;
    for (int j = 0; j < i; ++j)
      if (m.ids[i] != 0 && m.ids[i] == m.ids[j]) return LinkRefusal::Field;
  }
  return LinkRefusal::None;
}

// The master may send units for each army from 1 to 4. For a guest the army must match senderArmy,
// unless that is 0, which skips the comparison.
LinkRefusal CheckArmyUnits(LinkMessage& m, const LinkSender& s) {
  if (Exact(m, kArmyUnitsLength) != LinkRefusal::None) return LinkRefusal::Length;
  m.army = m.body[0];
  if (m.army < 1 || m.army > 4) return LinkRefusal::Field;
  // A guest sends only its own army's units.
  if (!s.fromMaster && s.senderArmy != 0 && m.army != s.senderArmy) return LinkRefusal::Sender;
  return LinkRefusal::None;
}

LinkRefusal CheckNewsBlock(LinkMessage& m, const LinkSender&) {
  if (Exact(m, kNewsBlockLength) != LinkRefusal::None) return LinkRefusal::Length;
  // This army is an index from 0 to 3, unlike the 1 to 4 of the units and army-done messages.
  m.army = m.body[0];
  return m.army <= 3 ? LinkRefusal::None : LinkRefusal::Field;
}

LinkRefusal CheckPlayerRecord(LinkMessage& m, const LinkSender&) {
  if (Exact(m, kPlayerRecordLength) != LinkRefusal::None) return LinkRefusal::Length;
  // Byte 22 of the record itself, as the record fills the body from its start. Here 0 is accepted
  // as well as 1 to 4.
  m.army = m.body[22];
  return m.army <= 4 ? LinkRefusal::None : LinkRefusal::Field;
}

LinkRefusal CheckFullState(LinkMessage& m, const LinkSender& s) {
  if (Exact(m, kFullStateLength) != LinkRefusal::None) return LinkRefusal::Length;
  // The full state flows one way, from the master to a guest, so a master refuses it.
  return s.fromMaster && !s.selfIsMaster ? LinkRefusal::None : LinkRefusal::Sender;
}

LinkRefusal CheckArmyDone(LinkMessage& m, const LinkSender&) {
  if (Exact(m, kArmyDoneLength) != LinkRefusal::None) return LinkRefusal::Length;
  m.army = m.body[0];
  return m.army >= 1 && m.army <= 4 ? LinkRefusal::None : LinkRefusal::Field;
}

LinkRefusal CheckCorpsIdentity(LinkMessage& m, const LinkSender&) {
  return Exact(m, kCorpsIdentityLength);
}

// Notices (1) carry a beaten army 1-4 or 0 for a general one and an end
// kind 0-2; an acknowledgement (0) carries zeros.
LinkRefusal CheckDefeat(LinkMessage& m, const LinkSender& s) {
  if (Exact(m, kDefeatLength) != LinkRefusal::None) return LinkRefusal::Length;
  if (!s.fromMaster || s.selfIsMaster) return LinkRefusal::Sender;
  m.value = U32At(m.body);
  const uint16_t army = U16At(m.body + 4);
  m.endKind = U16At(m.body + 6);
  // The army is compared at its full 16 bits before it is narrowed; cut to a byte first, 0x0101
  // would pass as army 1.
  if (m.value > 1 || army > 4 || m.endKind > 2) return LinkRefusal::Field;
  m.army = static_cast<uint8_t>(army);
  return LinkRefusal::None;
}

// A code without a case here is refused as unknown, so a new message needs an entry as well as its
// validator.
Validator ValidatorOf(uint8_t code) {
  switch (code) {
    case kCodePeerGone: return CheckPeerGone;
    case kCodeStream: return CheckStream;
    case kCodeGameSpeed: return CheckGameSpeed;
    case kCodeBusy: return CheckBusy;
    case kCodeHeartbeat: return CheckEmpty;
    case kCodeHandOver: return CheckHandOver;
    case kCodeStart: return CheckStart;
    case kCodeReady: return CheckEmpty;
    case kCodeArmyUnits: return CheckArmyUnits;
    case kCodeNewsBlock: return CheckNewsBlock;
    case kCodePlayerRecord: return CheckPlayerRecord;
    case kCodeFullState: return CheckFullState;
    case kCodeArmyDone: return CheckArmyDone;
    case kCodeYourTurn: return CheckEmpty;
    case kCodeCorpsIdentity: return CheckCorpsIdentity;
    case kCodeDefeat: return CheckDefeat;
    default: return nullptr;
  }
}

// length is the whole message with its code byte and must be at least 1. The rest starts as zeros.
std::vector<uint8_t> Message(uint8_t code, size_t length) {
  std::vector<uint8_t> m(length, 0);
  m[0] = code;
  return m;
}

}  // namespace

// The message's body points into data and is not copied, so data must outlive the verdict. When a
// message is refused, some decoded fields may already be filled in; use them only if the refusal
// is None.
LinkVerdict ValidateLinkMessage(const uint8_t* data, size_t length, const LinkSender& sender) {
  LinkVerdict v;
  if (!data || length == 0) {
    v.refusal = LinkRefusal::Empty;
    return v;
  }
  v.message.code = data[0];
  v.message.body = data + 1;
  v.message.bodyLength = length - 1;
  Validator check = ValidatorOf(data[0]);
  v.refusal = check ? check(v.message, sender) : LinkRefusal::UnknownCode;
  return v;
}

std::vector<uint8_t> MakeGameSpeedMessage(uint32_t speed) {
  auto m = Message(kCodeGameSpeed, kGameSpeedLength);
  PutU32(&m[1], speed);
  return m;
}

std::vector<uint8_t> MakeBusyMessage(uint32_t value) {
  auto m = Message(kCodeBusy, kBusyLength);
  PutU32(&m[1], value);
  return m;
}

// Value 1 with ids 1, 2, 0, 0 becomes the code, then 1 0 0 0, then 1 2 0 0. CheckStart finds the
// ids at body + 4, which is byte 5 here. ids must have four readable bytes, unused slots included.
std::vector<uint8_t> MakeStartMessage(uint32_t value, const uint8_t ids[4]) {
  auto m = Message(kCodeStart, kStartLength);
  PutU32(&m[1], value);
  std::memcpy(&m[5], ids, 4);
  return m;
}

std::vector<uint8_t> MakeArmyUnitsMessage(uint8_t army, const uint8_t units[kArmyUnitBytes]) {
  auto m = Message(kCodeArmyUnits, kArmyUnitsLength);
  m[1] = army;
  std::memcpy(&m[2], units, kArmyUnitBytes);
  return m;
}

// The chat bytes follow straight after the news area, so their offset moves with kNewsAreaBytes.
std::vector<uint8_t> MakeNewsBlockMessage(uint8_t armyIndex, const uint8_t news[kNewsAreaBytes],
                                          const uint8_t chat[kChatBufferBytes]) {
  auto m = Message(kCodeNewsBlock, kNewsBlockLength);
  m[1] = armyIndex;
  std::memcpy(&m[2], news, kNewsAreaBytes);
  std::memcpy(&m[2 + kNewsAreaBytes], chat, kChatBufferBytes);
  return m;
}

// The record starts at byte 1, which puts its army byte at 23 in the message and at 22 in the
// body, where CheckPlayerRecord reads it.
std::vector<uint8_t> MakePlayerRecordMessage(const uint8_t record[kPlayerRecordBytes]) {
  auto m = Message(kCodePlayerRecord, kPlayerRecordLength);
  std::memcpy(&m[1], record, kPlayerRecordBytes);
  return m;
}

// The array size in the parameter is not enforced by the language, so the caller must supply a
// full kFullStateBlockBytes.
std::vector<uint8_t> MakeFullStateMessage(const uint8_t block[kFullStateBlockBytes]) {
  auto m = Message(kCodeFullState, kFullStateLength);
  std::memcpy(&m[1], block, kFullStateBlockBytes);
  return m;
}

std::vector<uint8_t> MakeArmyDoneMessage(uint8_t army) {
  auto m = Message(kCodeArmyDone, kArmyDoneLength);
  m[1] = army;
  return m;
}

std::vector<uint8_t> MakeCorpsIdentityMessage(const uint8_t identity[kCorpsIdentityBytes]) {
  auto m = Message(kCodeCorpsIdentity, kCorpsIdentityLength);
  std::memcpy(&m[1], identity, kCorpsIdentityBytes);
  return m;
}

// The notice takes bytes 1 to 4, the army 5 and 6, the end kind 7 and 8; CheckDefeat reads them at
// body offsets 0, 4 and 6.
std::vector<uint8_t> MakeDefeatMessage(uint32_t notice, uint16_t army, uint16_t endKind) {
  auto m = Message(kCodeDefeat, kDefeatLength);
  PutU32(&m[1], notice);
  PutU16(&m[5], army);
  PutU16(&m[7], endKind);
  return m;
}

}  // namespace dz::link
