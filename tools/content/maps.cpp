// Map files MAPnn.RQA from editable map sources (data/maps/mapNN.txt), and
// the generator that writes a fresh source from a seed.
//
// Source form:
//   name TEXT / comment TEXT
//   army N NAME ALLY FUNDS FUEL MATERIALS [BONUS]
//                                (BONUS: added to the funds a victorious
//                                 player's corps takes home, default 0)
//   terrain / roads / zones      each followed by 64 rows of 64 characters
//   city X Y TYPE OWNER          (type 0 capital 1 city 2 town 3 factory
//                                 4 fortress 5 airbase 6 port 7 depot)
//   unit ARMY X Y WEAPON
// Terrain characters: see kTerrainChars. Roads: '#' road, '.' none. Zones:
// '.' none, '1'-'4' unit zone of that army, 'a'-'d' its facility zone,
// 'A'-'D' both.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <queue>
#include <set>

#include "content.h"
#include "corps/gamefile.h"
#include "corps/rle.h"
#include "records/game_settings.h"

namespace dz::content {

namespace {

// Character of terrain codes 0 to 16.
constexpr char kTerrainChars[] = "0.\":,~o=fjwsrAhpM";
// ParseMap matches a city's TYPE column against these words, so a bare digit there is rejected as
// unknown. The index is the type number passed to CityCode, and the generator prints through the
// same table, so the order must stay fixed.
constexpr const char* kCityTypeNames[8] = {"capital", "city", "town", "factory", "fortress", "airbase", "port", "depot"};

// Indexed by row parity, then direction, clockwise from west; each entry is {dx, dy}. From (5,2)
// the upper neighbours are (4,1) and (5,1), but from (5,3) they are (5,2) and (6,2).
const int kNb[2][6][2] = {{{-1, 0}, {-1, -1}, {0, -1}, {1, 0}, {0, 1}, {-1, 1}},
                          {{-1, 0}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}}};

// Counts the steps between two hexes. From (5,3) to (6,2): q is 4 and 5, r is 3 and 2, so (1 + 1 +
// 0) / 2 = 1, in agreement with kNb.
int HexDist(int x1, int y1, int x2, int y2) {
  // Offset rows (odd rows shifted right) to cube coordinates.
  auto cube = [](int x, int y, int& q, int& r) {
    q = x - (y - (y & 1)) / 2;
    r = y;
  };
  int q1, r1, q2, r2;
  cube(x1, y1, q1, r1);
  cube(x2, y2, q2, r2);
  int dq = q1 - q2, dr = r1 - r2;
  return (std::abs(dq) + std::abs(dr) + std::abs(dq + dr)) / 2;
}

// One parsed source, before the checks that span several statements. Army arrays are indexed by
// army number minus 1, and the line numbers are kept so that CompileMap can point its errors at
// the right statement.
struct MapSource {
  std::string file;
  std::string name, comment;
  ArmyRecord armies[4]{};
  bool armyGiven[4]{};
  int armyLine[4]{};
  int zonesLine = 0;
  uint8_t terrain[kMapCells]{};
  bool road[kMapCells]{};
  uint8_t zones[kMapCells]{};
  struct City {
    int x, y, type, owner, line;
  };
  std::vector<City> cities;
  struct Unit {
    int army, x, y, weapon, line;
  };
  std::vector<Unit> units;
};

// Enters with i on the section's heading and leaves it on the last row, so the loop in ParseMap
// steps on to the next statement. Rows are taken raw: a road row starting with '#' is no comment
// here, and a blank line or stray trailing blank is a fault.
void ReadGrid(const std::vector<Line>& lines, size_t& i, const std::string& file, const std::string& what,
              const std::function<void(int, int, char, int)>& cell) {
  int header = lines[i].number;
  for (int y = 0; y < kMapHeight; ++y) {
    ++i;
    // The source has run out, so there is no row to name and the heading's line is reported.
    if (i >= lines.size()) throw SourceError(file, header, what + " needs 64 rows");
    const Line& l = lines[i];
    if (l.text.size() != kMapWidth)
      throw SourceError(file, l.number, what + " rows have 64 characters, this one " + std::to_string(l.text.size()));
    for (int x = 0; x < kMapWidth; ++x) cell(x, y, l.text[x], l.number);
  }
}

// Checks each statement by itself; whatever needs two statements, such as an owner that must be a
// declared army, waits for CompileMap because statements may come in any order.
MapSource ParseMap(const std::string& path) {
  MapSource m;
  m.file = path;
  std::vector<Line> lines = ReadLines(path);
  bool haveTerrain = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string t = Trim(lines[i].text);
    int ln = lines[i].number;
    if (t.empty() || t[0] == '#') continue;
    std::vector<std::string> w;
    {
      std::string cur;
      for (char c : t) {
        if (c == ' ' || c == '\t') {
          if (!cur.empty()) w.push_back(cur);
          cur.clear();
        } else {
          cur += c;
        }
      }
      if (!cur.empty()) w.push_back(cur);
    }
    // Reads word k of the statement, where word 0 is the keyword, and checks it against an
    // inclusive range before narrowing it to int. Braced lists call it from left to right, so the
    // first bad column is the one reported.
    auto num = [&](size_t k, long lo, long hi, const char* what) {
      if (k >= w.size()) throw SourceError(path, ln, std::string("missing ") + what);
      bool ok;
      long v = ParseInt(w[k], &ok);
      if (!ok || v < lo || v > hi)
        throw SourceError(path, ln, std::string(what) + " must be " + std::to_string(lo) + " to " + std::to_string(hi));
      return static_cast<int>(v);
    };
    if (w[0] == "name") {
      // Cuts the text out of the whole line rather than taking w[1], so a name may contain blanks.
      m.name = Trim(t.substr(4));
      // The picture chooser writes the name in the small font, which has
      // ASCII and half-width kana only.
      for (unsigned char b : ToSjis(m.name, path, ln))
        if (b < 32 || (b > 126 && b < 161) || b > 223)
          throw SourceError(path, ln, "a map name is ASCII and half-width kana (the small font has nothing else)");
    } else if (w[0] == "comment") {
      m.comment = Trim(t.substr(7));
    } else if (w[0] == "army") {
      int n = num(1, 1, 4, "army number");
      if (w.size() != 7 && w.size() != 8) throw SourceError(path, ln, "army N NAME ALLY FUNDS FUEL MATERIALS [BONUS]");
      ArmyRecord& a = m.armies[n - 1];
      // A second statement for the same army replaces the first entirely; without the clearing, a
      // bonus given only in the first would survive.
      std::memset(&a, 0, sizeof a);
      PutText(a.name, 16, w[2], path, ln);
      a.status = kArmyActive;
      a.ally = static_cast<uint8_t>(num(3, 0, 4, "ally"));
      if (a.ally == n) throw SourceError(path, ln, "an army cannot be its own ally");
      a.funds = num(4, 0, kArmyStockMax, "funds");
      a.fuel = num(5, 0, kArmyStockMax, "fuel");
      a.materials = num(6, 0, kArmyStockMax, "materials");
      if (w.size() == 8) a.bonus = num(7, 0, kArmyStockMax, "bonus");
      m.armyGiven[n - 1] = true;
      m.armyLine[n - 1] = ln;
    } else if (w[0] == "terrain") {
      ReadGrid(lines, i, path, "terrain", [&](int x, int y, char c, int l) {
        const char* p = std::strchr(kTerrainChars, c);
        // strchr also finds the terminating zero, so a zero character needs its own test or it
        // would pass as code 17. Otherwise the position is the code: '~' gives 5 and '=' gives 7.
        if (!p || c == 0) throw SourceError(path, l, std::string("unknown terrain character '") + c + "'");
        m.terrain[CellIndex(x, y)] = static_cast<uint8_t>(p - kTerrainChars);
      });
      haveTerrain = true;
    } else if (w[0] == "roads") {
      ReadGrid(lines, i, path, "roads", [&](int x, int y, char c, int l) {
        if (c != '#' && c != '.') throw SourceError(path, l, "road rows use '#' and '.'");
        m.road[CellIndex(x, y)] = c == '#';
      });
    } else if (w[0] == "zones") {
      m.zonesLine = ln;
      ReadGrid(lines, i, path, "zones", [&](int x, int y, char c, int l) {
        // A character names one army, so a hex gets bits of a single army: '2' sets its unit bit,
        // 'b' its facility bit and 'B' both.
        uint8_t z = 0;
        if (c >= '1' && c <= '4') z = DeployUnitZoneBit(c - '0');
        else if (c >= 'a' && c <= 'd') z = DeployFacilityZoneBit(c - 'a' + 1);
        else if (c >= 'A' && c <= 'D') z = DeployUnitZoneBit(c - 'A' + 1) | DeployFacilityZoneBit(c - 'A' + 1);
        else if (c != '.') throw SourceError(path, l, std::string("unknown zone character '") + c + "'");
        m.zones[CellIndex(x, y)] = z;
      });
    } else if (w[0] == "city") {
      MapSource::City c{num(1, 0, 63, "x"), num(2, 0, 63, "y"), 0, 0, ln};
      // w[3] is read below without going through num, so the word count must be checked first.
      if (w.size() < 5) throw SourceError(path, ln, "city X Y TYPE OWNER");
      c.type = -1;
      for (int k = 0; k < 8; ++k)
        if (w[3] == kCityTypeNames[k]) c.type = k;
      if (c.type < 0) throw SourceError(path, ln, "unknown city type \"" + w[3] + "\"");
      c.owner = num(4, 0, 4, "owner");
      m.cities.push_back(c);
    } else if (w[0] == "unit") {
      // The weapon range only bounds the number; whether the catalogue has such a weapon is looked
      // up in CompileMap.
      m.units.push_back({num(1, 1, 4, "army"), num(2, 0, 63, "x"), num(3, 0, 63, "y"), num(4, 1, 400, "weapon"), ln});
    } else {
      throw SourceError(path, ln, "unknown statement \"" + w[0] + "\"");
    }
  }
  // Roads may be left out, which gives a map without any. Missing zones pass here but fail in
  // CompileMap, where each declared army needs them.
  if (!haveTerrain) throw SourceError(path, 0, "the map has no terrain section");
  if (m.name.empty()) throw SourceError(path, 0, "the map has no name");
  return m;
}

// Returns the section's bytes and, through codedLength, how they are stored: the coded size, or 0
// for raw. The buffer capacity is handed over in 16 bits, so size * 2 + 16 must not exceed 65535,
// which limits size to 32759.
std::vector<uint8_t> Code(const uint8_t* data, uint16_t size, uint16_t* codedLength) {
  std::vector<uint8_t> out(size * 2 + 16);
  uint16_t n = RunBlockCodec(kRunLengthCompressMode, size, static_cast<uint16_t>(out.size()), data, out.data());
  // Coding that fails or saves nothing falls back to the raw bytes. Since a raw section is marked
  // by length 0, a coded one must not be empty.
  if (n == kRunLengthFail || n >= size) {
    *codedLength = 0;  // stored raw
    return std::vector<uint8_t>(data, data + size);
  }
  out.resize(n);
  *codedLength = n;
  return out;
}

// Checks the statements against each other and the catalogue, then assembles header, army table
// and the terrain, zone and unit sections. All checks come before WriteOut, so a faulty source
// does not produce a file.
void CompileMap(Context& ctx, const std::string& path, int number) {
  MapSource m = ParseMap(path);
  const Catalogue& cat = ctx.cat;
  uint8_t terrain[kMapCells];
  // City codes and road bits go into this copy. m.terrain keeps the natural ground, which the
  // water test for cities still needs.
  std::memcpy(terrain, m.terrain, sizeof terrain);
  std::set<int> cityCells;
  // Indexed by owner, with slot 0 for neutral cities.
  int owned[5] = {};
  for (const auto& c : m.cities) {
    int i = CellIndex(c.x, c.y);
    int under = m.terrain[i];
    // Codes 4 to 7 are the water codes, and ports are held to the same rule: they stand on land
    // beside the water, not in it.
    if (under == 0 || (under >= 4 && under <= 7))
      throw SourceError(path, c.line, "a city stands on land, not on water or the void");
    if (!cityCells.insert(i).second) throw SourceError(path, c.line, "two cities on one hex");
    if (c.owner && !m.armyGiven[c.owner - 1]) throw SourceError(path, c.line, "the owner army is not declared");
    terrain[i] = static_cast<uint8_t>(CityCode(c.owner, c.type));
    ++owned[c.owner];
  }
  if (cityCells.size() > kCityMax) throw SourceError(path, 0, "more than 384 cities");
  // Road bits must be added after the cities, because a city code overwrites its whole cell and
  // would wipe out a bit set earlier.
  for (int i = 0; i < kMapCells; ++i)
    if (m.road[i]) terrain[i] |= kTerrainRoad;
  // Units.
  UnitTable units{};
  // Serves both as the number of units placed and as the next free slot in the army's block.
  int perArmy[4] = {};
  std::set<int> occupied;
  bool hq[4] = {};
  for (const auto& u : m.units) {
    auto it = cat.weapons.find(u.weapon);
    if (it == cat.weapons.end()) throw SourceError(path, u.line, "no weapon " + std::to_string(u.weapon) + " in the catalogue");
    if (!m.armyGiven[u.army - 1]) throw SourceError(path, u.line, "the army is not declared");
    if (perArmy[u.army - 1] == kDeployedPerArmy) throw SourceError(path, u.line, "an army has at most 40 map units");
    int cell = CellIndex(u.x, u.y);
    if (!occupied.insert(cell).second) throw SourceError(path, u.line, "two units on one hex");
    const WeaponRecord& w = it->second.record;
    // The mask drops the road bit, so a road does not let a weapon stand on ground it could not
    // otherwise enter.
    int code = terrain[cell] & kTerrainCodeMask;
    // City codes also carry the owner; folding them to first code plus type lets cities of all
    // owners share one step cost per type.
    int costIndex = code >= kFirstCityCode ? kFirstCityCode + CityTypeOfCode(code) : code;
    bool staticUnit = true;
    // A step cost of 0 normally means the ground is barred. A weapon whose costs are all 0 cannot
    // move at all, so for it the zeros say nothing about where it may stand.
    for (uint8_t s : w.stepCost) staticUnit = staticUnit && s == 0;
    // The bound is tested first to keep the index inside stepCost. An immobile weapon is then
    // accepted anywhere except the void (0) and water (4 to 7).
    if (costIndex >= 32 || (w.stepCost[costIndex] == 0 && !(staticUnit && code != 0 && (code < 4 || code > 7))))
      throw SourceError(path, u.line, "the weapon cannot stand on this hex's terrain");
    // Each army fills its own block from the front, without gaps. The raw form of the unit section
    // relies on this when it copies only the start of each block.
    int index = ArmyFirstUnit(u.army) + perArmy[u.army - 1]++;
    UnitRecord& r = units.units[index];
    // The table starts zeroed, so fields not set here are written as 0. The name comes from the
    // unit type, not from the weapon.
    std::memcpy(r.name, cat.types.rows[w.typeIndex].name, 16);
    r.x = static_cast<uint8_t>(u.x);
    r.y = static_cast<uint8_t>(u.y);
    r.army = static_cast<uint8_t>(u.army);
    r.weaponId = static_cast<uint16_t>(u.weapon);
    r.members = w.members;
    r.typeIndex = w.typeIndex;
    r.target = kRefNothing;
    r.destUnit = kRefNothing;
    std::memset(r.RouteSteps, 255, sizeof r.RouteSteps);
    // A headquarters is recognised by type, so any weapon of that type satisfies the check below.
    if (w.typeIndex == kHeadquartersType) hq[u.army - 1] = true;
  }
  // Every army needs its zones, a city and a headquarters.
  for (int a = 1; a <= 4; ++a) {
    if (!m.armyGiven[a - 1]) continue;
    // Counts hexes for undeclared armies' rivals only in the sense of bits: each declared army
    // looks at its own two bits and ignores the rest.
    int unitZone = 0, facilityZone = 0;
    for (int i = 0; i < kMapCells; ++i) {
      unitZone += (m.zones[i] & DeployUnitZoneBit(a)) != 0;
      facilityZone += (m.zones[i] & DeployFacilityZoneBit(a)) != 0;
    }
    std::string who = "army " + std::to_string(a);
    if (facilityZone == 0) throw SourceError(path, m.zonesLine, who + " has no headquarters (facility) zone");
    if (unitZone < 10) throw SourceError(path, m.zonesLine, who + " has a unit zone of fewer than 10 hexes");
    if (owned[a] == 0) throw SourceError(path, m.armyLine[a - 1], who + " owns no city or base");
    if (!hq[a - 1]) throw SourceError(path, m.armyLine[a - 1], who + " has no headquarters unit (type 55)");
  }
  int armies = 0;
  // Army numbers need not be consecutive; declaring only armies 1 and 3 is enough.
  for (bool g : m.armyGiven) armies += g;
  if (armies < 2) throw SourceError(path, 0, "a map needs at least two armies");

  GameFileHeader h{};
  // Exactly eight characters are copied, without a terminating zero.
  std::memcpy(h.magic, "RQ01MAP1", 8);
  PutText(h.mapName, sizeof h.mapName, m.name, path, 0);
  PutText(h.comment, sizeof h.comment, m.comment, path, 0);
  // Header and army table have fixed places at the front; the three sections vary in length and
  // are appended in the order of h.sectionLength.
  std::vector<uint8_t> file(kGameFileHeaderSize + kArmyTableSize);
  uint16_t len[3];
  std::vector<uint8_t> s0 = Code(terrain, kMapCells, &len[0]);
  std::vector<uint8_t> s1 = Code(m.zones, kMapCells, &len[1]);
  std::vector<uint8_t> s2 = Code(reinterpret_cast<const uint8_t*>(&units), sizeof units, &len[2]);
  // For terrain and zones the raw copy from Code is used as it is. Raw units have a shorter layout
  // than the whole table, so that copy is dropped and rebuilt.
  if (len[2] == 0) {
    // Raw unit sections hold the first 40 records of each army.
    s2.clear();
    // All four armies are copied, declared or not, so the blocks keep fixed positions; an
    // undeclared army contributes zeroed records.
    for (int a = 1; a <= 4; ++a) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(&units.units[ArmyFirstUnit(a)]);
      s2.insert(s2.end(), p, p + kMapRawUnitBlock);
    }
  }
  for (int k = 0; k < 3; ++k) h.sectionLength[k] = len[k];
  std::memcpy(file.data(), &h, sizeof h);
  std::memcpy(file.data() + kGameFileHeaderSize, m.armies, sizeof m.armies);
  file.insert(file.end(), s0.begin(), s0.end());
  file.insert(file.end(), s1.begin(), s1.end());
  file.insert(file.end(), s2.begin(), s2.end());
  char name[32];
  // The number is always written with two digits, so map 7 becomes MAP07.RQA.
  std::snprintf(name, sizeof name, "MAP%d%d.RQA", number / 10, number % 10);
  WriteOut(ctx.out, name, file);
}

}  // namespace

// Gaps in the numbering are skipped. Maps are written one by one, so a fault in a later source
// leaves the earlier files in place, and the demand for map 1 is only checked at the end.
void BuildMaps(Context& ctx) {
  int made = 0;
  for (int n = 1; n <= 39; ++n) {
    char src[32];
    std::snprintf(src, sizeof src, "/maps/map%02d.txt", n);
    std::string path = ctx.data + src;
    if (!std::ifstream(path)) continue;
    CompileMap(ctx, path, n);
    ++made;
  }
  if (made == 0 || !std::ifstream(ctx.data + "/maps/map01.txt"))
    throw SourceError(ctx.data + "/maps/map01.txt", 0, "map 1 is required");
}

// ---------------------------------------------------------------------------
// The generator.

namespace {

// Smooth random surface: random values on a lattice of n + 1 by n + 1 points, blended in between.
// A larger n gives finer detail and draws more numbers from rng.
struct Noise {
  std::vector<double> grid;
  int n;
  Noise(Rng& rng, int size) : grid((size + 1) * (size + 1)), n(size) {
    for (double& g : grid) g = rng.Unit();
  }
  double At(double x, double y) const {  // x, y in 0..1
    double fx = x * n, fy = y * n;
    // At x = 1 the plain cell index would be n, one too far. Clamping to n - 1 gives tx = 1
    // instead, which lands on the last lattice column.
    int ix = std::min(n - 1, static_cast<int>(fx)), iy = std::min(n - 1, static_cast<int>(fy));
    double tx = fx - ix, ty = fy - iy;
    // Eases the blend so that its slope is 0 at the lattice lines, which avoids visible creases:
    // 0.25 becomes 0.15625, while 0, 0.5 and 1 stay put.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto g = [&](int a, int b) { return grid[b * (n + 1) + a]; };
    return (g(ix, iy) * (1 - tx) + g(ix + 1, iy) * tx) * (1 - ty) + (g(ix, iy + 1) * (1 - tx) + g(ix + 1, iy + 1) * tx) * ty;
  }
};

// Covers coast (4), sea (5), lake (6) and river (7).
bool IsWater(int code) { return code >= 4 && code <= 7; }

}  // namespace

// Builds heights, terrain, rivers, coast, cities, roads, zones and units, each step reading the
// results of those before, then prints them in the form ParseMap reads. One rng feeds every random
// choice, so adding, removing or reordering a draw changes the map a seed produces.
void GenerateMapSource(const Catalogue& cat, const std::string& path, unsigned seed, const std::string& name) {
  Rng rng(seed);
  // Broad, middle and fine height layers, and moisture independent of them. Their order here is
  // the order of their draws.
  Noise n1(rng, 4), n2(rng, 8), n3(rng, 16), moist(rng, 6);
  const int style = static_cast<int>(seed % 4);
  int t[kMapCells];
  double h[kMapCells];
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      double u = x / 63.0, v = y / 63.0;
      // The weights add up to 1, so the mix stays in the range of a single layer.
      double e = 0.55 * n1.At(u, v) + 0.3 * n2.At(u, v) + 0.15 * n3.At(u, v);
      double dx = u - 0.5, dy = v - 0.5;
      // Bias of the chosen style: high values lift land, low ones sink it. For the inland sea it
      // is 0.9 from a radius of 0.18 outwards and falls to 0.9 - 1.152 = -0.252 at the centre.
      double edge;
      switch (style) {
        case 0: edge = 1 - 2.2 * std::sqrt(dx * dx + dy * dy); break;          // one continent
        case 1: edge = 1 - 2.4 * std::fabs(dx) * std::fabs(dx) * 2; break;      // sea east and west
        case 2: edge = 0.9 - 1.6 * std::max(0.0, 0.18 - std::sqrt(dx * dx + dy * dy)) * 4; break;  // inland sea
        default: edge = 0.75 - 1.2 * std::fabs(dy) * std::fabs(dx) * 4; break;  // islands
      }
      h[CellIndex(x, y)] = e * 0.6 + edge * 0.5;
    }
  std::vector<double> sorted(h, h + kMapCells);
  std::sort(sorted.begin(), sorted.end());
  // Levels are taken from the map's own sorted heights, so the share of each kind of ground hardly
  // depends on the seed. With 4096 cells, pct(0.33) is entry 1351, leaving about a third of the
  // cells below sea level.
  auto pct = [&](double p) { return sorted[static_cast<size_t>(p * (kMapCells - 1))]; };
  const double seaLevel = pct(style == 3 ? 0.45 : 0.33), hills = pct(0.78), high = pct(0.86), mount = pct(0.92),
               peak = pct(0.975);
  for (int i = 0; i < kMapCells; ++i) {
    int x = i % 64, y = i / 64;
    double e = h[i], m = moist.At(x / 63.0, y / 63.0);
    int c;
    // The order matters: sea is split off first, then the highest bands from the top down, so each
    // test can rely on the earlier ones having failed. Moisture decides within a band: on low
    // ground 0.8 gives 9, 0.7 gives 8, 0.4 gives 1 and 0.1 gives 11, but very damp ground within
    // 0.03 of sea level becomes 2.
    if (e < seaLevel) c = 5;
    else if (e > peak) c = 13;
    else if (e > mount) c = 16;
    else if (e > high) c = m > 0.5 ? 15 : 12;
    else if (e > hills) c = m > 0.6 ? 8 : 14;
    else if (m > 0.66) c = e < seaLevel + 0.03 ? 2 : (m > 0.76 ? 9 : 8);
    else if (m < 0.3) c = m < 0.2 ? 11 : 10;
    else c = m > 0.48 ? 3 : 1;
    t[i] = c;
  }
  // Sets nx and ny even when they lie off the map, so callers must test the result before indexing
  // with them.
  auto nb = [&](int x, int y, int k, int& nx, int& ny) {
    nx = x + kNb[y & 1][k][0];
    ny = y + kNb[y & 1][k][1];
    return nx >= 0 && ny >= 0 && nx < 64 && ny < 64;
  };
  // Rivers: from high ground downhill to the sea.
  for (int r = 0; r < 3; ++r) {
    // Samples 200 random cells and keeps the highest one above the hill level but below the peaks.
    // Cells of earlier rivers are refused, so each river starts on a new hex.
    int best = -1;
    for (int tries = 0; tries < 200; ++tries) {
      int i = rng.Below(kMapCells);
      if (h[i] > hills && h[i] < peak && t[i] != 7 && (best < 0 || h[i] > h[best])) best = i;
    }
    if (best < 0) continue;
    int x = best % 64, y = best / 64;
    // The step limit bounds the walk over peaks, which are not marked as river and so would not
    // stop a course that returns to them.
    for (int steps = 0; steps < 80; ++steps) {
      int i = CellIndex(x, y);
      // Reaching the sea or any river ends the course. That includes its own bed, so a river that
      // turns back in a hollow stops there.
      if (t[i] == 5 || t[i] == 4 || (steps > 0 && t[i] == 7)) break;
      if (t[i] != 13) t[i] = 7;
      int bx = -1, by = -1;
      // Above any possible height, so the first neighbour on the map is accepted.
      double bh = 9;
      for (int k = 0; k < 6; ++k) {
        int nx, ny;
        if (!nb(x, y, k, nx, ny)) continue;
        int j = CellIndex(nx, ny);
                // The small random share varies the course where neighbours are nearly level. The
                // lowest neighbour is taken even if it lies higher than the current hex.
                double hh = h[j] + rng.Unit() * 0.02;
        if (hh < bh) {
          bh = hh;
          bx = nx;
          by = ny;
        }
      }
      if (bx < 0) {
        t[i] = 6;  // a lake where the river cannot go on
        break;
      }
      x = bx;
      y = by;
    }
  }
  // Coast: sea next to land.
  for (int i = 0; i < kMapCells; ++i) {
    // Runs after the rivers, whose hexes count as water and do not make a coast. Changing cells
    // during the scan is harmless, since 4 and 5 are both water to IsWater.
    if (t[i] != 5) continue;
    int x = i % 64, y = i / 64;
    for (int k = 0; k < 6; ++k) {
      int nx, ny;
      if (nb(x, y, k, nx, ny) && !IsWater(t[CellIndex(nx, ny)]) ) {
        t[i] = 4;
        break;
      }
    }
  }
  // Ground fit for cities and land units: besides water and the void it leaves out the two steep
  // codes 12 and 13.
  auto land = [&](int i) { return t[i] != 0 && !IsWater(t[i]) && t[i] != 13 && t[i] != 12; };
  // Lakes and rivers do not count, so a port found through this touches the sea.
  auto coastal = [&](int i) {
    int x = i % 64, y = i / 64;
    for (int k = 0; k < 6; ++k) {
      int nx, ny;
      if (nb(x, y, k, nx, ny) && (t[CellIndex(nx, ny)] == 4 || t[CellIndex(nx, ny)] == 5)) return true;
    }
    return false;
  };
  struct City {
    int x, y, type, owner;
  };
  std::vector<City> cities;
  auto taken = [&](int x, int y, int dmin) {
    for (const City& c : cities)
      if (HexDist(c.x, c.y, x, y) < dmin) return true;
    return false;
  };
  // Find a land hex near (cx, cy) that suits.
  auto place = [&](int cx, int cy, int radius, int type, int owner, bool needCoast) -> int {
    for (int r = 0; r <= radius; ++r)
      for (int tries = 0; tries < 60; ++tries) {
        // The draw gives an offset from -r to r; clamping to 1..62 keeps cities off the map's
        // border. Cities found here lie at least 3 hexes from earlier ones.
        int x = std::clamp(cx + rng.Below(2 * r + 1) - r, 1, 62), y = std::clamp(cy + rng.Below(2 * r + 1) - r, 1, 62);
        int i = CellIndex(x, y);
        if (!land(i) || t[i] == 7 || taken(x, y, 3)) continue;
        if (needCoast && !coastal(i)) continue;
        cities.push_back({x, y, type, owner});
        return i;
      }
    return -1;
  };
  // Centres of the four quadrants, for armies 1 to 4: upper left, upper right, lower left, lower
  // right.
  const int qx[4] = {14, 49, 14, 49}, qy[4] = {14, 14, 49, 49};
  int capital[4], port[4] = {-1, -1, -1, -1}, airbase[4];
  for (int a = 0; a < 4; ++a) {
    capital[a] = place(qx[a], qy[a], 12, 0, a + 1, false);
    // Later steps index with capital[a] untested, so it must not stay negative. Airbase and port
    // may be -1 and are tested where they are used.
    if (capital[a] < 0) {  // make room on the quadrant centre
      int i = CellIndex(qx[a], qy[a]);
      t[i] = 1;
      cities.push_back({qx[a], qy[a], 0, a + 1});
      capital[a] = i;
    }
    int cx = capital[a] % 64, cy = capital[a] / 64;
    // These sites are optional, so a failed search is passed over. Earlier calls take the space
    // first, and the port gets the widest search because it also needs a coast.
    place(cx, cy, 8, 1, a + 1, false);
    place(cx, cy, 8, 2, a + 1, false);
    place(cx, cy, 8, 3, a + 1, false);
    airbase[a] = place(cx, cy, 6, 5, a + 1, false);
    port[a] = place(cx, cy, 14, 6, a + 1, true);
    place(cx, cy, 7, 7, a + 1, false);
  }
  // Neutral sites: k = 0, 3, 6 and 9 try for a city, the other eight for a town.
  for (int k = 0; k < 12; ++k) place(8 + rng.Below(48), 8 + rng.Below(48), 6, k % 3 == 0 ? 1 : 2, 0, false);
  place(32, 32, 10, 4, 0, false);
  // Roads: cheapest land paths from each capital to its cities and to the next capital.
  bool road[kMapCells] = {};
  // Dijkstra's shortest path over the hexes; marks the path found in road, which makes it cheaper
  // for later calls.
  auto connect = [&](int from, int to) {
    std::vector<int> dist(kMapCells, 1 << 30), prev(kMapCells, -1);
    std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>, std::greater<>> q;
    dist[from] = 0;
    q.push({0, from});
    while (!q.empty()) {
      auto [d, i] = q.top();
      q.pop();
      // A cell is queued again whenever its distance drops, so outdated entries are recognised by
      // their larger distance and skipped.
      if (d != dist[i]) continue;
      if (i == to) break;
      int x = i % 64, y = i / 64;
      for (int k = 0; k < 6; ++k) {
        int nx, ny;
        if (!nb(x, y, k, nx, ny)) continue;
        int j = CellIndex(nx, ny);
        int c = t[j];
        // A river can be crossed at a high price; other water, peaks and the void are barred.
        // Existing roads cost 1, so a detour over three road hexes (3) beats two open ones (4) and
        // routes tend to merge.
        int cost = c == 7 ? 12 : (IsWater(c) || c == 13 || c == 0) ? -1 : (c == 16 || c == 12) ? 9 : (c == 8 || c == 9 || c == 2) ? 4 : 2;
        if (road[j]) cost = 1;
        if (cost < 0) continue;
        if (dist[i] + cost < dist[j]) {
          dist[j] = dist[i] + cost;
          prev[j] = i;
          q.push({dist[j], j});
        }
      }
    }
    // No land route, for instance between islands: nothing is marked and the map simply lacks that
    // road. Otherwise the walk back ends at from, whose prev is still -1.
    if (prev[to] < 0 && from != to) return;
    for (int i = to; i >= 0; i = prev[i]) road[i] = true;
  };
  for (size_t k = 0; k < cities.size(); ++k) {
    int i = CellIndex(cities[k].x, cities[k].y);
    int owner = cities[k].owner;
    int hub = owner ? capital[owner - 1] : -1;
    if (hub < 0) {  // neutral: to the nearest capital
      int best = 0;
      for (int a = 1; a < 4; ++a)
        if (HexDist(i % 64, i / 64, capital[a] % 64, capital[a] / 64) <
            HexDist(i % 64, i / 64, capital[best] % 64, capital[best] / 64))
          best = a;
      hub = capital[best];
    }
    if (i != hub) connect(hub, i);
  }
  // Joins the capitals in a ring without diagonals, after the local roads so that it can reuse
  // them.
  connect(capital[0], capital[1]);
  connect(capital[0], capital[2]);
  connect(capital[1], capital[3]);
  connect(capital[2], capital[3]);
  // Zones.
  uint8_t zone[kMapCells] = {};
  for (int a = 0; a < 4; ++a) {
    int cx = capital[a] % 64, cy = capital[a] / 64;
    for (int i = 0; i < kMapCells; ++i) {
      int x = i % 64, y = i / 64;
      int d = HexDist(cx, cy, x, y);
      // Must be read before the facility bit is set, or an army's own facility zone would shut out
      // its unit zone. It also leaves hexes already claimed to the army that came first.
      bool own = zone[i] == 0;
      if (d <= 2 && land(i)) zone[i] |= DeployFacilityZoneBit(a + 1);
      if (own && d <= 7) zone[i] |= DeployUnitZoneBit(a + 1);
      // Gives a port or airbase more than 7 hexes from the capital a unit zone of its own. Water
      // is included, as in the zone around the capital.
      for (int b : {port[a], airbase[a]})
        if (b >= 0 && HexDist(b % 64, b / 64, x, y) <= 2 && (zone[i] & 0x0F) == 0) zone[i] |= DeployUnitZoneBit(a + 1);
    }
  }
  // Map units of each army: a headquarters and a balanced force.
  struct U {
    int army, x, y, w;
  };
  std::vector<U> units;
  std::set<int> used;
  // Takes the first suitable hex, ring by ring from near outwards and in cell order within a ring,
  // without using rng. If no hex suits, the unit is left out. The army index a counts from 0.
  auto put = [&](int a, int near, int radius, int weapon, bool sea) {
    int cx = near % 64, cy = near / 64;
    for (int r = 0; r <= radius; ++r)
      for (int i = 0; i < kMapCells; ++i) {
        int x = i % 64, y = i / 64;
        if (HexDist(cx, cy, x, y) != r || used.count(i)) continue;
        // Ships are placed on coast or sea only, not on lakes or rivers.
        bool water = t[i] == 4 || t[i] == 5;
        if (sea != water) continue;
        if (!sea && (!land(i) || t[i] == 7)) continue;
        bool isCity = false;
        for (const City& c : cities) isCity = isCity || (c.x == x && c.y == y);
        // City hexes are kept free of land units except weapon 1, which may therefore take the
        // capital itself.
        if (!sea && isCity && weapon != 1) continue;
        // A weapon missing from the catalogue makes at() throw, which ends the generation before
        // the file is opened.
        const WeaponRecord& wr = cat.weapons.at(weapon).record;
        bool staticUnit = std::all_of(std::begin(wr.stepCost), std::end(wr.stepCost), [](uint8_t s) { return s == 0; });
        // Follows the rule CompileMap enforces: a step cost of 0 bars the hex unless the weapon is
        // immobile. Index 24 stands in for the terrain code on a city hex.
        if (!staticUnit && wr.stepCost[isCity ? 24 : t[i]] == 0) continue;
        used.insert(i);
        units.push_back({a + 1, x, y, weapon});
        return;
      }
  };
  for (int a = 0; a < 4; ++a) {
    // Goes first so that the capital's surroundings are still free. An army gets at most 1 + 14 +
    // 4 + 4 = 23 units, well within its limit of 40.
    put(a, capital[a], 2, 1, false);                           // headquarters
    for (int w : {33, 34, 37, 41, 43, 45, 47, 49, 51, 53, 53, 59, 61, 85}) put(a, capital[a], 6, w, false);
    if (airbase[a] >= 0)
      for (int w : {3, 9, 26, 28}) put(a, airbase[a], 3, w, false);
    if (port[a] >= 0)
      for (int w : {69, 72, 83, 82}) put(a, port[a], 3, w, true);
  }
  std::ofstream out(path);
  out << "# Map source: edit the grids and lists; rebuild to write the map file.\n";
  out << "name " << name << "\n";
  out << "comment 4ヶ国の戦い (種 " << seed << ")\n";
  // One word each, because ParseMap splits army lines at blanks and a second word would shift the
  // columns.
  const char* armyNames[4] = {"アルス共和国", "ベルク連邦", "カナン王国", "ドラン帝国"};
  for (int a = 0; a < 4; ++a)
    out << "army " << a + 1 << " " << armyNames[a] << " 0 12000 8000 8000\n";
  out << "terrain\n";
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) out << kTerrainChars[t[CellIndex(x, y)]];
    out << "\n";
  }
  out << "roads\n";
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) out << (road[CellIndex(x, y)] ? '#' : '.');
    out << "\n";
  }
  out << "zones\n";
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      uint8_t z = zone[CellIndex(x, y)];
      char c = '.';
      // A cell has room for one army only, so where bits of two armies meet, the higher number is
      // the one written.
      for (int a = 1; a <= 4; ++a) {
        bool u = z & DeployUnitZoneBit(a), f = z & DeployFacilityZoneBit(a);
        if (u && f) c = static_cast<char>('A' + a - 1);
        else if (u) c = static_cast<char>('0' + a);
        else if (f) c = static_cast<char>('a' + a - 1);
      }
      out << c;
    }
    out << "\n";
  }
  for (const City& c : cities) out << "city " << c.x << " " << c.y << " " << kCityTypeNames[c.type] << " " << c.owner << "\n";
  for (const U& u : units) out << "unit " << u.army << " " << u.x << " " << u.y << " " << u.w << "\n";
}

}  // namespace dz::content
