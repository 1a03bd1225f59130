// The link's control-message validators: any bytes from any kind of sender
// give a verdict without reading outside the message, and what passes has
// its code's length (a stream message carries at least one byte) and
// fields in range.
#include <cstdint>
#include <cstdlib>

#include "link/session/link_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dz::link;
  if (size < 2) return 0;
  LinkSender s;
  s.fromId = data[0] & 7;
  s.fromMaster = data[0] & 8;
  s.selfIsMaster = data[0] & 16;
  s.masterKnown = data[0] & 32;
  s.senderArmy = data[1] % 6;
  const uint8_t* m = data + 2;
  const size_t n = size - 2;
  const LinkVerdict v = ValidateLinkMessage(m, n, s);
  if (!v.ok()) return 0;
  const LinkMessage& msg = v.message;
  if (msg.body != m + 1 || msg.bodyLength + 1 != n) std::abort();
  // Every byte the handler may read lies inside the message.
  unsigned sum = 0;
  for (size_t i = 0; i < msg.bodyLength; ++i) sum += msg.body[i];
  volatile unsigned sink = sum;
  (void)sink;
  size_t want = 0;
  switch (msg.code) {
    case kCodeStream:
      if (n < 2 || n > kStreamMessageMax) std::abort();
      return 0;
    case kCodePeerGone: want = 1; break;
    case kCodeGameSpeed: want = kGameSpeedLength; break;
    case kCodeBusy: want = kBusyLength; break;
    case kCodeHeartbeat: want = kHeartbeatLength; break;
    case kCodeStart:
      want = kStartLength;
      if (s.selfIsMaster || msg.value > 1 || msg.ids[0] != s.fromId) std::abort();
      break;
    case kCodeReady: want = kReadyLength; break;
    case kCodeArmyUnits:
      want = kArmyUnitsLength;
      if (msg.army < 1 || msg.army > 4) std::abort();
      if (!s.fromMaster && s.senderArmy && msg.army != s.senderArmy) std::abort();
      break;
    case kCodeNewsBlock: want = kNewsBlockLength; if (msg.army > 3) std::abort(); break;
    case kCodePlayerRecord: want = kPlayerRecordLength; if (msg.army > 4) std::abort(); break;
    case kCodeFullState: want = kFullStateLength; if (!s.fromMaster || s.selfIsMaster) std::abort(); break;
    case kCodeArmyDone: want = kArmyDoneLength; if (msg.army < 1 || msg.army > 4) std::abort(); break;
    case kCodeYourTurn: want = kYourTurnLength; break;
    case kCodeCorpsIdentity: want = kCorpsIdentityLength; break;
    case kCodeDefeat:
      want = kDefeatLength;
      if (!s.fromMaster || s.selfIsMaster || msg.value > 1 || msg.army > 4 || msg.endKind > 2) std::abort();
      break;
    default: std::abort();  // 134 and the unknown codes never pass
  }
  if (n != want) std::abort();
  return 0;
}
