// The catalogues on hostile input: UNIT.RQA, LANDTYPE.RQA and MARK.RQA as
// the start-up and the corps creation read them. The first byte chooses the
// file that is damaged (the others stay the shipped ones) and whether it is
// the input itself or the shipped file edited by the rest of the input.
// A refused catalogue must leave the tables as they were; an accepted one
// must give records that pass their checks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "corps/corps_slots.h"
#include "fuzz_support.h"
#include "world/validate.h"
#include "world/weapons.h"
#include "world/world_state.h"

namespace {

const char* const kFiles[] = {dz::kWeaponFileName, dz::kLandTypeFileName, dz::kUnitTypeFileName};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dz;
  if (size < 1 || size > 300000) return 0;
  static const std::map<std::string, std::vector<uint8_t>> shipped = [] {
    std::map<std::string, std::vector<uint8_t>> m;
    for (const char* f : kFiles) m[f] = fuzz::ShippedFile(f);
    return m;
  }();
  const int which = data[0] % 3;
  const bool raw = (data[0] & 0x80) != 0;
  std::map<std::string, std::vector<uint8_t>> files = shipped;
  files[kFiles[which]] = raw ? std::vector<uint8_t>(data + 1, data + size)
                             : fuzz::Edited(shipped.at(kFiles[which]), data + 1, size - 1);

  static WorldState w;
  w.readFile = [&files](const std::string&, const std::string& name, uint32_t offset, void* out, uint32_t count) {
    auto it = files.find(name);
    if (it == files.end() || offset > it->second.size() || it->second.size() - offset < count) return false;
    std::memcpy(out, it->second.data() + offset, count);
    return true;
  };
  w.unitTypes = UnitTypeTable{};
  w.landTypes = LandTypeTable{};
  w.weaponCount = 0;
  w.cache.Clear();

  const UnitTypeTable typesBefore = w.unitTypes;
  if (LoadMapGraphicsData(w) != 0) {
    if (std::memcmp(&typesBefore, &w.unitTypes, sizeof typesBefore) != 0) std::abort();
    if (w.failedDataFile.empty()) std::abort();
  } else if (ValidateUnitTypeTable(w.unitTypes) != RecordFault::None) {
    std::abort();
  }
  if (ProbeWeaponCatalogue(w) > 0 && CheckWeaponCatalogue(w) == 0) {
    if (w.weaponCount < kLaunchedWeaponLast) std::abort();
    for (int id = 1; id <= w.weaponCount; ++id) {
      WeaponRecord r;
      if (PeekWeaponRecord(w, id, r) != 0 || ValidateWeaponRecord(r, w.weaponCount) != RecordFault::None)
        std::abort();
    }
  } else if (w.weaponCount != 0 || w.failedDataFile != kWeaponFileName) {
    std::abort();
  }

  // The corps creation reads the catalogue's bytes and the unit types.
  const std::vector<uint8_t>& cat = files[kWeaponFileName];
  for (const WeaponTypeOffer& o : ReadWeaponTypeOffers(cat)) {
    UserCorpsHeader h{};
    const uint8_t stamp[6] = {26, 12, 24, 17, 0, 0};
    BuildNewCorpsHeader(h, "CORPS", "USER", stamp, (o.k & 1) != 0, (o.k & 2) != 0, cat, o.k);
    if (ValidateCorpsHeader(h, w.weaponCount) != CorpsFileStatus::kOk) std::abort();
    UserUnitRecord first;
    if (MakeFirstUnit(h, cat, w.unitTypes, first)) {
      UserCorpsFile f;
      BuildNewCorpsFile(f, h, &first);
    }
  }
  return 0;
}
