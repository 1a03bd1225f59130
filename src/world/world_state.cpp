#include "world/world_state.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <strings.h>

namespace dz {

namespace {

// dir/name, or the entry of dir whose name matches without regard to case.
std::filesystem::path FindDataFile(const std::string& dir, const std::string& name) {
  namespace fs = std::filesystem;
  fs::path base = dir.empty() ? fs::path(".") : fs::path(dir);
  fs::path direct = base / name;
  std::error_code ec;
  if (fs::is_regular_file(direct, ec)) return direct;
  for (const auto& entry : fs::directory_iterator(base, ec)) {
    if (strcasecmp(entry.path().filename().c_str(), name.c_str()) == 0 &&
        entry.is_regular_file(ec)) {
      return entry.path();
    }
  }
  return {};
}

}  // namespace

bool ReadDataFileRange(const std::string& dir, const std::string& name, uint32_t offset,
                       void* buffer, uint32_t count) {
  std::filesystem::path p = FindDataFile(dir, name);
  if (p.empty()) return false;
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in) return false;
  in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
  return in.gcount() == static_cast<std::streamsize>(count);
}

long long DataFileLength(const std::string& dir, const std::string& name) {
  std::filesystem::path p = FindDataFile(dir, name);
  if (p.empty()) return -1;
  std::error_code ec;
  auto n = std::filesystem::file_size(p, ec);
  return ec ? -1 : static_cast<long long>(n);
}

WorldState::WorldState() { Reset(); }

void WorldState::Reset() {
  std::memset(&unitTypes, 0, sizeof unitTypes);
  std::memset(&landTypes, 0, sizeof landTypes);
  std::memset(&slots, 0, sizeof slots);
  ResetWeaponSlots(*this);
  ResetWeaponSlotsMenu(*this);
  cache.Clear();
  weaponCount = 0;
  game = WorldGame{};
  ResetGame();
}

void WorldState::ResetGame() {
  std::memset(&units, 0, sizeof units);
  std::memset(&map, 0, sizeof map);
  std::memset(&cities, 0, sizeof cities);
  std::memset(&deployZones, 0, sizeof deployZones);
  std::memset(&friendMasks, 0, sizeof friendMasks);
  routes.Reset();
  sight.Reset();
}

bool WorldState::ReadFile(const std::string& name, uint32_t offset, void* buffer,
                          uint32_t count) {
  if (readFile) return readFile(dataDirectory, name, offset, buffer, count);
  return ReadDataFileRange(dataDirectory, name, offset, buffer, count);
}

int LoadMapGraphicsData(WorldState& w) {
  // Both catalogues are read in full before either table changes.
  UnitTypeTable types;
  if (!w.ReadFile("MARK.RQA", 0, &types, sizeof types)) return -1;
  if (w.hooks.loadHexTiles && w.hooks.loadHexTiles() != 0) return -1;
  LandTypeTable lands;
  if (!w.ReadFile("LANDTYPE.RQA", 0, &lands, sizeof lands)) return -1;
  w.unitTypes = types;
  w.landTypes = lands;
  return 0;
}

}  // namespace dz
