// The parts of the content compiler and what they hand to each other.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "common.h"
#include "world/tables.h"
#include "world/weapons.h"

namespace dz::content {

// What the artwork and the maps need to know about a weapon.
struct WeaponInfo {
  int id = 0;
  std::string file;
  int line = 0;
  std::string shape;  // silhouette kind
  int variant = 0;
  int pictureMedium = 0;
  int pictureLarge = 0;
  int type = 0;
  std::string move;   // movement profile
  WeaponRecord record{};
};

struct Catalogue {
  std::map<int, WeaponInfo> weapons;
  UnitTypeTable types{};
  LandTypeTable lands{};
  std::array<std::string, kUnitTypeCount> typeShape{};  // small silhouette kind per type
  int weaponRecords = 0;  // records in UNIT.RQA, header included
};

struct Context {
  std::string data;  // the data/ source folder
  std::string out;   // the game folder
  Catalogue cat;
};

// Each part reads its sources under ctx.data and writes its files into
// ctx.out; a fault in a source throws SourceError.
void BuildCatalogue(Context& ctx);  // UNIT.RQA, MARK.RQA, LANDTYPE.RQA
void BuildMaps(Context& ctx);       // MAPnn.RQA
void BuildTiles(Context& ctx);      // HEXDATA.BMP
void BuildPictures(Context& ctx);   // picture sets
void BuildScreens(Context& ctx);    // opening, logo, end pictures, toolbar, palette, icon

// Writes a fresh editable map source from a seed (the map generator).
void GenerateMapSource(const Catalogue& cat, const std::string& path, unsigned seed, const std::string& name);

}  // namespace dz::content
