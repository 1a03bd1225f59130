// The shipped map tables of the build's game folder for the benchmarks: the
// unit types (MARK.RQA) and the weapon catalogue held in memory, as the
// weapon cache would hold them, in a game-file world ready to load a map.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "corps/corps_fixture.h"
#include "corps/gamefile_load.h"
#include "world/world_state.h"

namespace dz::bench {

struct ShippedCatalogue {
  testing::CorpsWorld w;
  std::vector<uint8_t> weapons;
  std::string dir = std::string(DZ_GAME_DIR) + "/";
  bool ok = false;

  ShippedCatalogue() {
    ok = ReadDataFileRange(dir, "MARK.RQA", 0, &w.types, sizeof w.types) &&
         DefaultGameFileSystem().ReadAll(DefaultGameFileSystem().Resolve(dir, kWeaponFileName), weapons);
    if (!ok) return;
    w.weaponCount = static_cast<uint16_t>(weapons.size() / 256 ? weapons.size() / 256 - 1 : 0);
    w.ctx.weaponCount = &w.weaponCount;
    w.services.loadWeapon = [this](int id, WeaponRecord& out) {
      if ((id + 1) * 256u > weapons.size()) return false;
      std::memcpy(&out, weapons.data() + id * 256, 256);
      return true;
    };
  }
  ShippedCatalogue(const ShippedCatalogue&) = delete;
  ShippedCatalogue& operator=(const ShippedCatalogue&) = delete;
};

}  // namespace dz::bench
