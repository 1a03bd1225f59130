// A new corps with its headquarters for the set-up tests, written as the
// working corps file: waiting, or on a sortie of army 2 of "OLDMAP" with
// the headquarters deployed as unit 41.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "corps/corps_slots.h"
#include "platform/files.h"
#include "world/tables.h"

namespace dz::test {

// The catalogue "UNIT.RQA" is read from catalogueDir, the file written to
// userDir; false when either fails. out receives the file.
inline bool WriteTestCorps(const std::string& catalogueDir, const std::string& userDir, const UnitTypeTable& types,
                           bool sortied, UserCorpsFile& out) {
  std::vector<uint8_t> cat;
  if (!ReadWholeFile(FindFileNoCase(catalogueDir, "UNIT.RQA"), cat)) return false;
  const std::vector<WeaponTypeOffer> offers = ReadWeaponTypeOffers(cat);
  if (offers.empty()) return false;
  const uint8_t stamp[6] = {26, 12, 19, 9, 30, 0};
  UserCorpsHeader h;
  BuildNewCorpsHeader(h, "CORPS", "USER", stamp, false, false, cat, offers[0].k);
  UserUnitRecord hq;
  if (!MakeFirstUnit(h, cat, types, hq)) return false;
  if (sortied) {
    std::memcpy(h.sortieMapName, "OLDMAP", 6);
    const uint8_t game[4] = {1, 2, 3, 4};
    std::memcpy(h.sortieStamp, game, 4);
    h.sortieArmy = 2;
    hq.deployedRef = 41;
    SetUserUnitChecksum(hq);
  }
  BuildNewCorpsFile(out, h, &hq);
  return WriteCorpsFile(userDir, kWorkingCorpsFile, out);
}

}  // namespace dz::test
