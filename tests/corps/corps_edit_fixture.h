// A small weapon catalogue and a corps file on it, for the corps screens.
//
// Catalogue: type names "TYPEA", "TYPEB" in the header record; weapons 1
// to 12, odd ones of unit type 3 (class 'D'), even ones of unit type 5
// (class 'm'); 10 members of durability 10 at 500 a member (weapon 1: 8
// members); pack 0 carries ammunition, pack 1 nothing, pack 2 two slots of
// 128 rounds, pack 3 only a tank; weapons 9 to 12 need development (2 to
// 5 thousand), weapons 1 to 8 are bought as they are. Every weapon is of
// type A (mask bit 0); weapon 12 also of type B.
//
// Corps "FIXCORPS": funds 20000, fuel 3000, materials 2000, last serial
// 17, purchasable 1 to 8; records 0 weapon 1 full (experience 120), 1
// weapon 3 with 6 of 10 members (experience 30), 2 weapon 5 with its
// strength down to 70, 3 weapon 2 deployed, 4 weapon 4 with a bad check
// byte; the rest empty.
#pragma once

#include <cstdio>
#include <cstring>
#include <vector>

#include "corps/corps_slots.h"
#include "world/tables.h"
#include "world/weapons.h"

namespace dz::test {

constexpr int kFixtureWeapons = 12;

inline WeaponRecord FixtureWeapon(int n) {
  WeaponRecord w{};
  std::snprintf(reinterpret_cast<char*>(w.name), sizeof w.name, "WEAPON-%02d", n);
  std::snprintf(reinterpret_cast<char*>(w.shortName), sizeof w.shortName, "W%02d", n);
  w.typeIndex = static_cast<uint8_t>(n % 2 ? 3 : 5);
  w.members = static_cast<uint8_t>(n == 1 ? 8 : 10);
  w.memberStrength = 10;
  w.price = 50;
  w.weaponTypeMask = static_cast<uint16_t>(n == 12 ? 0x03 : 0x01);
  w.developCost = static_cast<uint8_t>(n >= 9 ? n - 7 : 0);
  for (int j = 0; j < 5; ++j) w.packs[0].ammo[j] = static_cast<uint8_t>(10 + j);
  w.packs[0].fuel = static_cast<uint16_t>(300 + n);
  w.packs[1].fuel = 111;
  w.packs[2].ammo[0] = w.packs[2].ammo[1] = 128;
  w.packs[2].fuel = static_cast<uint16_t>(500 + n);
  w.packs[3].tankValue = 4;
  w.packs[3].fuel = static_cast<uint16_t>(700 + n);
  return w;
}

inline std::vector<uint8_t> FixtureCatalogue() {
  std::vector<uint8_t> cat((kFixtureWeapons + 1) * kWeaponRecordSize, 0);
  std::memcpy(cat.data(), "TYPEA", 5);
  std::memcpy(cat.data() + 16, "TYPEB", 5);
  for (int n = 1; n <= kFixtureWeapons; ++n) {
    const WeaponRecord w = FixtureWeapon(n);
    std::memcpy(cat.data() + WeaponRecordOffset(static_cast<uint32_t>(n)), &w, sizeof w);
  }
  return cat;
}

// Unit types 3 and 5 with names, class letters and icons.
inline void SetFixtureUnitTypes(UnitTypeTable& t) {
  for (auto& r : t.rows) r.classLetter = '-';
  t.rows[3].classLetter = 'D';
  t.rows[3].secondLetter = 'g';
  std::memcpy(t.rows[3].name, "GROUNDTYPE", 10);
  t.rows[5].classLetter = 'm';
  std::memcpy(t.rows[5].name, "AIRTYPE", 7);
  for (int i = 0; i < 32; ++i) {
    t.rows[3].icon[i] = static_cast<uint8_t>(i % 2 ? 0x0F : 0xF0);
    t.rows[5].icon[i] = static_cast<uint8_t>(i < 16 ? 0x18 : 0x7E);
  }
}

inline UserUnitRecord FixtureUnit(const char* name, int weapon, int members, int strength, int experience,
                                  int serial) {
  UserUnitRecord r{};
  std::memcpy(r.name, name, std::strlen(name));
  r.weaponId = static_cast<uint16_t>(weapon);
  r.members = static_cast<uint8_t>(members);
  r.strength = static_cast<uint8_t>(strength);
  r.fuel = 250;
  r.experience = static_cast<uint8_t>(experience);
  r.sorties = 3;
  r.serial = static_cast<uint16_t>(serial);
  SetUserUnitChecksum(r);
  return r;
}

inline UserCorpsFile FixtureCorps() {
  UserCorpsFile f{};
  UserCorpsHeader& h = f.header;
  std::memcpy(h.corpsName, "FIXCORPS", 8);
  std::memcpy(h.userName, "PLAYER", 6);
  const uint8_t stamp[6] = {26, 12, 19, 10, 5, 0};
  std::memcpy(h.creationStamp, stamp, 6);
  h.funds = 20000;
  h.fuel = 3000;
  h.materials = 2000;
  h.lastSerial = 17;
  std::memcpy(h.weaponTypeName, "TYPEA", 5);
  for (int i = 0; i < 8; ++i) h.purchasable[i] = static_cast<uint16_t>(i + 1);
  f.units[0] = FixtureUnit("FIRST", 1, 8, 80, 120, 1);
  f.units[1] = FixtureUnit("SECOND", 3, 6, 60, 30, 2);
  f.units[2] = FixtureUnit("THIRD", 5, 10, 70, 0, 3);
  f.units[3] = FixtureUnit("AWAY", 2, 10, 100, 0, 4);
  f.units[3].deployedRef = 5;
  SetUserUnitChecksum(f.units[3]);
  f.units[4] = FixtureUnit("BROKEN", 4, 10, 100, 0, 5);
  f.units[4].check = static_cast<uint8_t>(f.units[4].check + 1);
  return f;
}

}  // namespace dz::test
