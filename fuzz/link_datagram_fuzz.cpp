// The play service's datagram parsers on any bytes: a datagram is taken
// only when its length field is its size, and whatever a parser gives is
// inside its bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "link/service/net_wire.h"

// Feeds the same bytes to CheckDatagram and then to the parsers, and aborts when a result
// contradicts the type found or breaks a bound.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dz::link;
  const uint8_t type = CheckDatagram(data, size);
  // The size test precedes the reads of data[1] and data[2]. The length is low byte first: 04 01
  // means 260.
  if (type && (size > kLargestDatagram || size < 3 || static_cast<size_t>(data[1] | data[2] << 8) != size)) std::abort();
  const bool enumReq = ParseEnumRequest(data, size).has_value();
  const bool closed = ParseSessionClosed(data, size).has_value();
  const bool refused = ParseCreateRefused(data, size).has_value();
  // Compared both ways, so a wrong refusal aborts as well as a wrong acceptance.
  if (enumReq != (type == kEnumRequest) || closed != (type == kSessionClosed) || refused != (type == kCreateRefused))
    std::abort();
  if (auto r = ParseSessionReply(data, size)) {
    if (type != kSessionReply || r->name.size() > 255 || r->name.find('\0') != std::string::npos) std::abort();
  }
  if (auto t = ParsePlayerTable(data, size)) {
    // strnlen gives the whole array size when there is no NUL, so the terminator must lie inside
    // the field.
    for (const PlayerEntryInfo& e : t->entries)
      if (strnlen(e.name, sizeof e.name) >= sizeof e.name) std::abort();
  }
  if (auto q = ParseCreateRequest(data, size)) {
    if (strnlen(q->name, sizeof q->name) >= sizeof q->name) std::abort();
  }
  if (auto d = ParseDataDatagram(data, size)) {
    if (d->sender < 1 || d->sender > 4 || d->receiver < 1 || d->receiver > 4) std::abort();
    if (d->payloadLength > kFragmentPayload || d->payload + d->payloadLength != data + size) std::abort();
    // Being volatile, the sink keeps the payload reads from being optimised away.
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < d->payloadLength; ++i) sink = sink ^ d->payload[i];
  }
  return 0;
}
