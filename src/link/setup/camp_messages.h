// Country claims and alliances between the machines of a link game during
// the set-up: the ten-byte camp message that follows the set-up code mD
// (kind, army index and value, each sent three times and voted), its
// parser and validator (functions of bytes, no game state), the senders,
// and the receiver that applies a message to the preparation screen's
// tables.
//
// Claims race when both players pick the same country at once: the
// master's claim wins on both machines; the other player loses the country
// with string 11285 and may claim another.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dz {
struct SetupContext;
}

namespace dz::link {

class GameLink;

constexpr size_t kCampMessageBytes = 10;

enum CampKind : uint8_t {
  kCampClaim = 1,     // value: the claimant's record number 1 or 2; 0 refused
  kCampAlliance = 2,  // value: the ally's army number 1 to 4; 0 none
};

struct CampMessage {
  uint8_t kind = 0;
  uint8_t army = 0;  // army index 0 to 3
  uint8_t value = 0;
};

enum class CampRefusal : uint8_t {
  None,
  Unreadable,  // more than two bytes could not be read
  NoVote,      // a triple in which no two bytes agree
  Kind,        // not a claim or an alliance
  Army,        // army index above 3
  Value,       // a record number above 2, an ally above 4 or the army itself
  Sender,      // a claim in another player's name
};

struct CampVerdict {
  CampRefusal refusal = CampRefusal::None;
  CampMessage message;
  bool ok() const { return refusal == CampRefusal::None; }
};

std::array<uint8_t, kCampMessageBytes> EncodeCampMessage(const CampMessage& m);

// Votes the three copies of each field and checks the ranges. readable[i]
// false marks byte i as unread (taken as 0); more than two unread bytes
// refuse the message.
CampVerdict ParseCampMessage(const uint8_t bytes[kCampMessageBytes], const bool readable[kCampMessageBytes]);
// The same for ten bytes all read.
CampVerdict ParseCampMessage(const uint8_t bytes[kCampMessageBytes]);
// A claim from a partner is made in that partner's own name:
// senderRecord is 1 for the master, 2 for the other player.
CampRefusal CheckCampSender(const CampMessage& m, int senderRecord);

// ---- on the stream ----
// Set-up code mD and the message to the current peer; 0, or 1 when the
// link went down.
int SendCampMessage(GameLink& link, const CampMessage& m);
// To every open partner (once to the master on the other machine); the
// partner selection is kept.
int BroadcastCampMessage(GameLink& link, const CampMessage& m);

// What a received message did (for the tests and the code handler).
struct CampOutcome {
  CampRefusal refusal = CampRefusal::None;
  bool applied = false;
  bool answered = false;  // a refusal or a broken alliance went back
  int shown = 0;          // the string shown, 0 none
};

// The action of code mD: reads the ten bytes from the current peer (the
// code's origin), checks them and applies them to the set-up's tables;
// the master hands the message on to its other partners. A refused
// message leaves every table as it was and is not answered.
CampOutcome ReceiveCampMessage(GameLink& link, SetupContext& c);
// Applies a checked message from the partner; answers through link when
// it is not null. fromMaster: the message came from the master. A claim
// of a country that is not active, or that another player leads already,
// is answered with a refusal (the master's claim wins over this machine's
// own).
CampOutcome ApplyCampMessage(SetupContext& c, const CampMessage& m, bool fromMaster, int localRecord,
                             GameLink* link);

// Clears every alliance that is not mutual.
void DropStaleAlliances(SetupContext& c);

}  // namespace dz::link
