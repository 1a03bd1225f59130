// Small builders for world tests: a fresh world, an in-memory data folder,
// weapon records and units placed on the map.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "world/tables.h"
#include "world/weapons.h"
#include "world/world_state.h"

namespace dz::test {

// Files held in memory, served through WorldState::readFile; counts reads.
struct MemoryFiles {
  std::map<std::string, std::vector<uint8_t>> files;
  int reads = 0;

  void Install(WorldState& w) {
    w.readFile = [this](const std::string&, const std::string& name, uint32_t offset, void* buf,
                        uint32_t count) {
      ++reads;
      auto it = files.find(name);
      if (it == files.end()) return false;
      if (uint64_t(offset) + count > it->second.size()) return false;
      std::memcpy(buf, it->second.data() + offset, count);
      return true;
    };
  }
};

inline WeaponRecord BlankWeapon(uint8_t tag = 0) {
  WeaponRecord r{};
  r.name[0] = tag;
  r.members = 4;
  r.memberStrength = 10;
  return r;
}

// UNIT.RQA image: record 0 blank, then the given records as ids 1..n.
inline std::vector<uint8_t> WeaponFile(const std::vector<WeaponRecord>& recs) {
  std::vector<uint8_t> out((recs.size() + 1) * sizeof(WeaponRecord), 0);
  for (size_t i = 0; i < recs.size(); ++i) {
    std::memcpy(out.data() + (i + 1) * sizeof(WeaponRecord), &recs[i], sizeof(WeaponRecord));
  }
  return out;
}

inline std::unique_ptr<WorldState> NewWorld() {
  auto w = std::make_unique<WorldState>();
  return w;
}

// Places unit index i of army on (x, y) with its army bit on the cell.
inline UnitRecord& PlaceUnit(WorldState& w, int i, int army, int x, int y, int weapon = 1) {
  UnitRecord& u = w.unit(i);
  std::memset(&u, 0, sizeof u);
  u.army = static_cast<uint8_t>(army);
  u.members = 4;
  u.strength = 40;
  u.weaponId = static_cast<uint16_t>(weapon);
  u.x = static_cast<uint8_t>(x);
  u.y = static_cast<uint8_t>(y);
  u.target = 255;
  u.destUnit = 255;
  if (OnMapXY(x, y)) w.map.flags[CellIndex(x, y)] |= ArmyBit(army);
  return u;
}

// Puts passenger p aboard carrier c (cargo list and carrier reference).
inline void Board(WorldState& w, int c, int p) {
  UnitRecord& cu = w.unit(c);
  UnitRecord& pu = w.unit(p);
  if (pu.x != kOffMap) w.map.flags[pu.CellIndex()] &= ~kFlagArmyMask;
  pu.x = pu.y = kOffMap;
  pu.carrier = UnitRefOf(c);
  for (auto& s : cu.cargo) {
    if (s == 0) {
      s = UnitRefOf(p);
      break;
    }
  }
}

}  // namespace dz::test
