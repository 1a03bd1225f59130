/*
 * Derives friend masks, the city list and default order modes from other tables, and finds a city
 * by its cell.
 */
#include "world/tables.h"

#include <cstring>

namespace dz {

void BuildArmyFriendMasks(ArmyFriendMasks& out, const uint8_t allyOf[5]) {
  out.mask[0] = 0;
  for (int n = 1; n <= kArmyCount; ++n) {
    // Army 1 allied with 3 gets 1 | 4 = 5.
    out.mask[n] = static_cast<uint8_t>(ArmyBit(n) | ArmyBit(allyOf[n]));
  }
}

void BuildFacilityList(CityTable& cities, const MapGrid& map) {
  // Zeroed codes end the list wherever filling stops; FindCity relies on that.
  std::memset(&cities, 0, sizeof cities);
  int n = 0;
  for (int i = 0; i < kMapCells && n < kCityMax; ++i) {
    int code = map.terrain[i] & kTerrainCodeMask;
    if (code < kFirstCityCode) continue;
    CityEntry& e = cities.entries[n++];
    e.code = static_cast<uint8_t>(code);
    e.x = static_cast<uint8_t>(i % kMapWidth);
    e.y = static_cast<uint8_t>(i / kMapWidth);
    // Code 41, for example, is type 1 and gets stock 50, whatever its owner.
    e.stock = CityStockForType(CityTypeOfCode(code));
  }
}

int FindCity(const CityTable& cities, int x, int y) {
  for (int i = 0; i < kCityMax; ++i) {
    const CityEntry& e = cities.entries[i];
    if (e.code == 0) break;
    if (e.x == x && e.y == y) return i;
  }
  return -1;
}

void SetDefaultOrderModes(UnitRecord& unit, const UnitTypeRecord& type) {
  const uint8_t b = type.modeBits;
  // The high-nibble bit counts 2, the low one 1: 0x10 gives mode 2, 0x11 gives 3.
  unit.supplyMode = static_cast<uint8_t>(((b & 0x10) ? 2 : 0) + ((b & 0x01) ? 1 : 0));
  unit.combatMode = static_cast<uint8_t>(((b & 0x20) ? 2 : 0) + ((b & 0x02) ? 1 : 0));
  unit.captureMode = static_cast<uint8_t>(((b & 0x80) ? 2 : 0) + ((b & 0x08) ? 1 : 0));
}

}  // namespace dz
