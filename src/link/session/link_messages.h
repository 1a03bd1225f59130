// The link session's messages: the first byte of every player message is a
// control code; the layouts, their builders and one validator per code.
// Everything here is a pure function of bytes (no game state), so that the
// validators can be fuzzed on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dz::link {

enum LinkCode : uint8_t {
  kCodePeerGone = 1,        // made by the play service when the connection is lost
  kCodeStream = 129,        // stream data to the current peer
  kCodeGameSpeed = 130,     // u32 speed
  kCodeBusy = 131,          // u32 busy value
  kCodeHeartbeat = 133,     // master to one slot
  kCodeHandOver = 134,      // never sent by this game; dropped on arrival
  kCodeStart = 135,         // u32 start (1) or disconnect (0), the four-byte id list
  kCodeReady = 136,
  kCodeArmyUnits = 137,     // u8 army 1-4, 50 unit records
  kCodeNewsBlock = 138,     // u8 army index 0-3, news area, chat buffer
  kCodePlayerRecord = 139,  // the 37-byte link player record
  kCodeFullState = 140,     // game file header, news area, chat buffer, 4 reserved
  kCodeArmyDone = 141,      // u8 army 1-4
  kCodeYourTurn = 142,
  kCodeCorpsIdentity = 143, // corps name 16 + stamp 6, 1002 reserved
  kCodeDefeat = 144,        // u32 notice (1) or done (0), u16 army, u16 end kind
};

// Whole message lengths, code byte included.
constexpr size_t kMaxStreamData = 1024;
constexpr size_t kStreamMessageMax = 1 + kMaxStreamData;
constexpr size_t kGameSpeedLength = 5;
constexpr size_t kBusyLength = 5;
constexpr size_t kHeartbeatLength = 1;
constexpr size_t kHandOverLength = 401;
constexpr size_t kStartLength = 9;
constexpr size_t kReadyLength = 1;
constexpr size_t kArmyUnitsLength = 4402;
constexpr size_t kNewsBlockLength = 8706;
constexpr size_t kPlayerRecordLength = 38;
constexpr size_t kFullStateLength = 8965;
constexpr size_t kArmyDoneLength = 2;
constexpr size_t kYourTurnLength = 1;
constexpr size_t kCorpsIdentityLength = 1025;
constexpr size_t kDefeatLength = 9;
// The longest message the session sends or accepts.
constexpr size_t kLongestLinkMessage = kFullStateLength;

constexpr size_t kArmyUnitBytes = 4400;      // 50 unit records of 88 bytes
constexpr size_t kNewsAreaBytes = 8192;
constexpr size_t kChatBufferBytes = 512;
constexpr size_t kFullStateBlockBytes = 8964;  // header 256, news 8192, chat 512, 4 reserved
constexpr size_t kCorpsIdentityBytes = 22;     // corps name 16, creation stamp 6
constexpr size_t kPlayerRecordBytes = 37;

// What the receiver knows of the sender of a message.
struct LinkSender {
  uint8_t fromId = 0;         // the sender's player id
  bool fromMaster = false;    // the sender is the known master
  bool selfIsMaster = false;  // this machine is the master
  bool masterKnown = false;   // a master id is known on this machine
  int senderArmy = 0;         // the sender's army when known (1-4), else 0
};

enum class LinkRefusal : uint8_t {
  None,
  Empty,        // no code byte
  UnknownCode,  // codes 2-128, 132 and above 144
  NeverSent,    // code 134
  Length,       // not the code's length (or too long a stream message)
  Field,        // an army, index, kind or id out of range
  Sender,       // a sender that may not send this code
};

// A message that passed its validator, with the fields its handler uses.
struct LinkMessage {
  uint8_t code = 0;
  const uint8_t* body = nullptr;  // the bytes after the code byte (into the input)
  size_t bodyLength = 0;
  uint32_t value = 0;    // 130 speed, 131 busy value, 135 start value, 144 notice flag
  uint8_t army = 0;      // 137 and 141 army, 138 army index, 139 record army, 144 army
  uint16_t endKind = 0;  // 144
  uint8_t ids[4] = {};   // 135 id list
};

struct LinkVerdict {
  LinkRefusal refusal = LinkRefusal::None;
  LinkMessage message;
  bool ok() const { return refusal == LinkRefusal::None; }
};

// Checks one received message: its code, its length, its fields and its
// sender. The message's fields point into data.
LinkVerdict ValidateLinkMessage(const uint8_t* data, size_t length, const LinkSender& sender);

// Builders of the fixed-layout messages.
std::vector<uint8_t> MakeGameSpeedMessage(uint32_t speed);
std::vector<uint8_t> MakeBusyMessage(uint32_t value);
std::vector<uint8_t> MakeStartMessage(uint32_t value, const uint8_t ids[4]);
std::vector<uint8_t> MakeArmyUnitsMessage(uint8_t army, const uint8_t units[kArmyUnitBytes]);
std::vector<uint8_t> MakeNewsBlockMessage(uint8_t armyIndex, const uint8_t news[kNewsAreaBytes],
                                          const uint8_t chat[kChatBufferBytes]);
std::vector<uint8_t> MakePlayerRecordMessage(const uint8_t record[kPlayerRecordBytes]);
std::vector<uint8_t> MakeFullStateMessage(const uint8_t block[kFullStateBlockBytes]);
std::vector<uint8_t> MakeArmyDoneMessage(uint8_t army);
std::vector<uint8_t> MakeCorpsIdentityMessage(const uint8_t identity[kCorpsIdentityBytes]);
std::vector<uint8_t> MakeDefeatMessage(uint32_t notice, uint16_t army, uint16_t endKind);

}  // namespace dz::link
