// The modem list and phone book readers: any bytes give a verdict; what
// passes has its counts within the file and writes back to the same bytes
// apart from the parts the reader does not keep (bytes after a field's
// terminator, the entry tails).
#include <cstdint>
#include <cstdlib>
#include <span>

#include "link/modem/modem_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dz::link;
  const std::span<const uint8_t> bytes(data, size);
  if (std::optional<ModemFile> f = ParseModemFile(bytes)) {
    if (size != kCommHeaderSize + f->entries.size() * kModemEntrySize) std::abort();
    if (f->protectedCount < 0 || static_cast<size_t>(f->protectedCount) > f->entries.size()) std::abort();
    for (const ModemEntry& e : f->entries)
      if (e.name.size() > 47 || e.mnpOn.size() > 31 || e.mnpOff.size() > 31) std::abort();
    const std::vector<uint8_t> image = ModemFileImage(*f);
    if (image.size() != size) std::abort();
    std::optional<ModemFile> again = ParseModemFile(image);
    if (!again || again->entries != f->entries || again->protectedCount != f->protectedCount) std::abort();
  }
  if (std::optional<PhoneBookFile> p = ParsePhoneBookFile(bytes)) {
    if (size != kPhoneBookFileSize) std::abort();
    for (const PhoneBookEntry& e : p->entries)
      if (e.name.size() > 31 || e.number.size() > 31 || e.SpeedIndex() > 4) std::abort();
    std::optional<PhoneBookFile> again = ParsePhoneBookFile(PhoneBookFileImage(*p));
    if (!again || again->entries != p->entries) std::abort();
  }
  return 0;
}
