/*
 * Carries country claims and alliances between the machines of a link game during setup. A
 * received message is voted out of its tripled bytes, checked for range and sender, handed on to
 * the other partners when this machine is the master, and then applied. Applying changes the army
 * table first and then brings the world state, the header's player entries and the step flags into
 * line with it. Army indexes in messages count from 0, while stored army numbers count from 1 with
 * 0 for none.
 */
#include "link/setup/camp_messages.h"

#include "link/session/game_link.h"
#include "link/session/link_bytes.h"
#include "link/setup/setup_codes.h"
#include "link/setup/setup_partners.h"
#include "records/game_settings.h"
#include "screen/message_box.h"
#include "screens/setup_steps.h"
#include "shell/res_strings.h"

namespace dz::link {

namespace {

constexpr int kStrClaimLost = 11285;
constexpr int kStrAllianceSet = 11286;
constexpr int kStrAllianceChanged = 11287;
constexpr int kStrAllianceBroken = 11288;

// The first copy when it equals the second or the third, else the second
// when it equals the third; false when no two agree.
bool Vote(const uint8_t* t, uint8_t& out) {
  if (t[0] == t[1] || t[0] == t[2]) out = t[0];
  else if (t[1] == t[2]) out = t[1];
  else return false;
  return true;
}

void Show(int id) { ShowMessageBox(LoadResString(id).c_str()); }

// This machine's player loses the claimed country: the country step and
// the later ones are open again, so that another country can be claimed.
void LoseOwnCountry(SetupContext& c) {
  // The army's commander entry is not touched here; the callers overwrite or clear it themselves.
  WorldState& w = *c.world;
  w.OwnArmy() = 0;
  w.AllyArmy() = 0;
  c.Header().player[0].army = 0;
  c.Header().player[0].allyArmy = 0;
  c.Flags() &= static_cast<uint8_t>(kSetupCorps | kSetupMode | kSetupMap);
  Show(kStrClaimLost);
}

}  // namespace

std::array<uint8_t, kCampMessageBytes> EncodeCampMessage(const CampMessage& m) {
  // The closing zero takes no part in the vote.
  return {m.kind, m.kind, m.kind, m.army, m.army, m.army, m.value, m.value, m.value, 0};
}

CampVerdict ParseCampMessage(const uint8_t bytes[kCampMessageBytes], const bool readable[kCampMessageBytes]) {
  CampVerdict v;
  uint8_t b[kCampMessageBytes];
  int unread = 0;
  for (size_t i = 0; i < kCampMessageBytes; ++i) {
    // An unread byte enters the vote as 0. With one copy of a field missing, as in 3, 0, 3, the
    // other two still carry it.
    b[i] = readable[i] ? bytes[i] : 0;
    if (!readable[i]) ++unread;
  }
  if (unread > 2) {
    v.refusal = CampRefusal::Unreadable;
    return v;
  }
  CampMessage& m = v.message;
  if (!Vote(b, m.kind) || !Vote(b + 3, m.army) || !Vote(b + 6, m.value)) {
    v.refusal = CampRefusal::NoVote;
    return v;
  }
  // The kind is checked first because it decides what the value means: a player record for a claim
  // (0 refuses it), an army number for an alliance (0 ends it). Army index 1 with alliance value 2
  // would be allied with itself and is refused.
  if (m.kind != kCampClaim && m.kind != kCampAlliance) v.refusal = CampRefusal::Kind;
  else if (m.army >= kArmyCount) v.refusal = CampRefusal::Army;
  else if (m.kind == kCampClaim && m.value > 2) v.refusal = CampRefusal::Value;
  else if (m.kind == kCampAlliance && (m.value > kArmyCount || m.value == m.army + 1)) v.refusal = CampRefusal::Value;
  return v;
}

CampVerdict ParseCampMessage(const uint8_t bytes[kCampMessageBytes]) {
  bool all[kCampMessageBytes];
  for (bool& r : all) r = true;
  return ParseCampMessage(bytes, all);
}

CampRefusal CheckCampSender(const CampMessage& m, int senderRecord) {
  // A claim carries the claimant's record number, so a player can claim only for itself. Refusals
  // and alliances pass from either side.
  if (m.kind == kCampClaim && m.value != 0 && m.value != senderRecord) return CampRefusal::Sender;
  return CampRefusal::None;
}

int SendCampMessage(GameLink& link, const CampMessage& m) {
  if (LinkMode() == 0) return 0;  // nothing is sent outside a link game
  // The code goes ahead of the body; if it cannot be sent, the body is not sent either.
  if (SendLinkCode(link, kCodeCamp) != 0) return 1;
  const auto bytes = EncodeCampMessage(m);
  return link.LinkWrite(bytes.data(), bytes.size()) ? 0 : 1;
}

int BroadcastCampMessage(GameLink& link, const CampMessage& m) {
  int down = 0;
  // The results are or-ed together, so a later success does not hide an earlier failure.
  ForEachOpenPartner(link, -1, [&] { down |= SendCampMessage(link, m); });
  return down;
}

void DropStaleAlliances(SetupContext& c) {
  ArmyRecord* armies = c.Armies();
  for (int j = 1; j <= kArmyCount; ++j) {
    const int a = armies[j - 1].ally;
    if (a == 0) continue;
    // An alliance must be mutual. If 1 and 2 are allied and 3 then joins 2, the entries read 1 to
    // 2, 2 to 3 and 3 to 2; the pass clears only army 1.
    if (a > kArmyCount || armies[a - 1].ally != j) armies[j - 1].ally = 0;
  }
}

CampOutcome ApplyCampMessage(SetupContext& c, const CampMessage& m, bool fromMaster, int localRecord,
                             GameLink* link) {
  CampOutcome out;
  WorldState& w = *c.world;
  ArmyRecord* armies = c.Armies();
  // Both numbers index the army table without a further check, so the message must have passed
  // ParseCampMessage.
  const int i = m.army, v = m.value;
  auto answer = [&](const CampMessage& a) {
    if (link) SendCampMessage(*link, a);
    // This is set even when link is null and nothing is sent.
    out.answered = true;
  };
  if (m.kind == kCampClaim) {
    ArmyRecord& r = armies[i];
    // A refusal is the same claim sent back with value 0, which the claimant handles in the branch
    // for v equal to 0 below.
    if (v != 0 && r.status != kArmyActive) {
      // Only an active country can be led.
      answer({kCampClaim, m.army, 0});
      DrawSetupStatusPanel(c, 0);
      return out;
    }
    if (v != 0) {
      if (r.commander != 0 && r.commander != v) {
        // Both players claimed this country at once: the master's claim
        // stands on both machines. A claim that comes second anywhere else
        // is refused.
        if (!(fromMaster && r.commander == localRecord)) {
          // Say both players claim one country. The guest holds commander 2, receives the master's
          // 1 and gives way; the master holds 1, receives 2 and refuses here. That refusal then
          // changes nothing on the guest, whose entry already says 1.
          answer({kCampClaim, m.army, 0});
          DrawSetupStatusPanel(c, 0);
          return out;
        }
        if (w.OwnArmy() == i + 1) {
          LoseOwnCountry(c);
          out.shown = kStrClaimLost;
        }
      }
      r.commander = static_cast<uint8_t>(v);
      if (v != localRecord) {
        w.PeerArmy() = static_cast<uint8_t>(i + 1);
        c.Header().player[1].army = static_cast<uint8_t>(i + 1);
        ClearArmyUnits(c, i);
      }
    } else if (r.commander == localRecord) {
      // The partner refused this machine's claim.
      r.commander = 0;
      // The country step opens again only if the refused country is still the one this player
      // holds.
      if (w.OwnArmy() == i + 1) {
        LoseOwnCountry(c);
        out.shown = kStrClaimLost;
      }
    }
    out.applied = true;
  } else {
    // Both ends are written before the stale entries are dropped. Ending the alliance of armies 1
    // and 2 writes 0 for army 1 only, and DropStaleAlliances then clears army 2.
    armies[i].ally = static_cast<uint8_t>(v);
    if (v != 0) armies[v - 1].ally = static_cast<uint8_t>(i + 1);
    DropStaleAlliances(c);
    const int own = w.OwnArmy();
    // AllyArmy still holds the ally known before this message, so alliances between other armies
    // and repeated messages show nothing. This also keeps the answer to a broken alliance from
    // being answered again once both sides hold 0.
    if (own >= 1 && own <= kArmyCount && armies[own - 1].ally != w.AllyArmy()) {
      const int now = armies[own - 1].ally;
      // The new ally cannot be 0 here, since it differs from the old one.
      if (w.AllyArmy() == 0) {
        ShowMessageBoxTimed(LoadResString(kStrAllianceSet).c_str(), 5, 4);
        out.shown = kStrAllianceSet;
        c.Flags() |= kSetupCountry;
      } else if (now != 0) {
        ShowMessageBoxTimed(LoadResString(kStrAllianceChanged).c_str(), 5, 6);
        out.shown = kStrAllianceChanged;
        c.Flags() |= kSetupCountry;
      } else {
        ShowMessageBoxTimed(LoadResString(kStrAllianceBroken).c_str(), 5, 2);
        out.shown = kStrAllianceBroken;
        c.Flags() &= static_cast<uint8_t>(~kSetupCountry);
        answer({kCampAlliance, static_cast<uint8_t>(own - 1), 0});
      }
      // This is stored only after the branches above, which need the old value to tell a new, a
      // changed and a broken alliance apart.
      w.AllyArmy() = static_cast<uint8_t>(now);
      c.Header().player[0].allyArmy = static_cast<uint8_t>(now);
      const int peer = w.PeerArmy();
      c.Header().player[1].allyArmy = peer >= 1 && peer <= kArmyCount ? armies[peer - 1].ally : 0;
    }
    out.applied = true;
  }
  DrawSetupStatusPanel(c, 0);
  return out;
}

CampOutcome ReceiveCampMessage(GameLink& link, SetupContext& c) {
  uint8_t bytes[kCampMessageBytes] = {};
  bool readable[kCampMessageBytes] = {};
  for (size_t k = 0; k < kCampMessageBytes; ++k) {
    const int b = LinkReceiveByte(link);
    // A failed read is marked and the loop goes on; the parser decides whether enough bytes
    // arrived.
    readable[k] = b >= 0;
    if (b >= 0) bytes[k] = static_cast<uint8_t>(b);
  }
  CampVerdict v = ParseCampMessage(bytes, readable);
  // A machine that is not the master takes its messages as coming from the master, whose record
  // number is 1.
  const bool fromMaster = !link.IsLinkMaster();
  if (v.ok()) v.refusal = CheckCampSender(v.message, fromMaster ? 1 : 2);
  if (!v.ok()) {
    CampOutcome out;
    out.refusal = v.refusal;
    return out;
  }
  // The sender's slot is kept so that the message is not handed back to it.
  const int origin = link.PartnerSlot();
  // The master hands the message on to its other partners.
  if (link.IsLinkMaster()) ForEachOpenPartner(link, origin, [&] { SendCampMessage(link, v.message); });
  return ApplyCampMessage(c, v.message, fromMaster, link.IsLinkMaster() ? 1 : 2, &link);
}

}  // namespace dz::link
