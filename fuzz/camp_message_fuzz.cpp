// The camp message parser: any ten bytes, with any of them unread, from
// either kind of sender give a verdict; what passes is a claim of army 0 to
// 3 in the sender's name (or a refusal) or an alliance with another army.
#include <cstdint>
#include <cstdlib>

#include "link/setup/camp_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dz::link;
  if (size < kCampMessageBytes + 2) return 0;
  bool readable[kCampMessageBytes];
  const unsigned mask = data[0] | data[1] << 8;
  for (size_t i = 0; i < kCampMessageBytes; ++i) readable[i] = !(mask >> i & 1);
  const int sender = (mask >> 10 & 1) ? 1 : 2;
  CampVerdict v = ParseCampMessage(data + 2, readable);
  if (v.ok()) v.refusal = CheckCampSender(v.message, sender);
  if (!v.ok()) return 0;
  const CampMessage& m = v.message;
  if (m.army > 3) std::abort();
  if (m.kind == kCampClaim) {
    if (m.value != 0 && m.value != sender) std::abort();
  } else if (m.kind == kCampAlliance) {
    if (m.value > 4 || m.value == m.army + 1) std::abort();
  } else {
    std::abort();
  }
  return 0;
}
