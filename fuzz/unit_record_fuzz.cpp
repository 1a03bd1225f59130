// The set-up unit record parser: any bytes from a sender of any army give a
// verdict without reading outside them; what passes is a unit of the
// sender's own army slots, whole (its sum right), on the map or off it, and
// naming only units of that army.
#include <cstdint>
#include <cstdlib>

#include "link/session/link_bytes.h"
#include "link/setup/unit_record_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dz;
  using namespace dz::link;
  if (size < 1) return 0;
  const int senderArmy = data[0] % 6;
  const UnitRecordVerdict v = ParseUnitRecordMessage(data + 1, size - 1, senderArmy, 0);
  if (!v.ok()) return 0;
  const UnitRecordHeader& h = v.header;
  if (h.unit >= kUnitCount || h.kind > kUnitRemoved) std::abort();
  if (senderArmy < 1 || senderArmy > 4 || h.unit / kUnitsPerArmy + 1 != senderArmy) std::abort();
  if (h.kind == kUnitRemoved) {
    if (h.length != 0) std::abort();
    return 0;
  }
  if (h.length != sizeof(UnitRecord) || size - 1 < kUnitRecordMessageBytes - 2) std::abort();
  const UnitRecord& r = v.record;
  if (r.army != senderArmy) std::abort();
  if (!((r.x < 64 && r.y < 64) || (r.x == 255 && r.y == 255))) std::abort();
  if (BlockCheck(data + 1 + kUnitRecordHeaderBytes, h.length) !=
      (data[1 + kUnitRecordHeaderBytes + h.length] | data[2 + kUnitRecordHeaderBytes + h.length] << 8))
    std::abort();
  auto own = [&](uint8_t ref) {
    const int i = UnitIndexOfRef(ref);
    return i < 0 || i / kUnitsPerArmy + 1 == senderArmy;
  };
  if (!own(r.carrier)) std::abort();
  for (uint8_t ref : r.cargo)
    if (!own(ref)) std::abort();
  return 0;
}
