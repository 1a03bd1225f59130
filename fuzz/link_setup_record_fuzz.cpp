// The set-up records and the full state as a partner could send them: any
// kind, length, check and sender give a verdict, and a record that passes
// is of its kind's size, has its check and comes from a sender that may
// send it; a full state passes only for this machine's corps.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "link/setup/image_transfer.h"
#include "link/session/link_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dz;
  using namespace dz::link;
  if (size < 4) return 0;
  const int kind = data[0];
  const bool fromMaster = data[1] & 1;
  const int ownArmy = (data[1] >> 1) % 5;
  const uint8_t* record = data + 2;
  const size_t n = size - 4;
  const uint16_t check = static_cast<uint16_t>(data[size - 2] | data[size - 1] << 8);
  const SetupRecordVerdict v = CheckSetupRecord(kind, record, n, check, fromMaster, ownArmy);
  if (v.ok()) {
    if (kind < 0 || kind >= kSetupRecordKinds || n != SetupRecordSize(kind)) std::abort();
    if (BlockCheck(record, n) != check) std::abort();
    if (!fromMaster && (kind == 0 || kind == 5 || kind == ownArmy)) std::abort();
  }
  uint8_t identity[22] = {};
  std::memcpy(identity, data, size < 22 ? size : 22);
  const FullStateRefusal f = CheckFullState(data, size, identity, 400);
  if (f == FullStateRefusal::None) {
    if (size != kFullStateBlockBytes) std::abort();
    const auto* h = reinterpret_cast<const GameFileHeader*>(data);
    if (std::memcmp(h->player[1].corpsName, identity, 16) != 0) std::abort();
  }
  return 0;
}
