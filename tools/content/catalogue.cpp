// The catalogues: unit types (MARK.RQA), land types (LANDTYPE.RQA) and the
// weapon catalogue with its header record (UNIT.RQA).
#include <algorithm>
#include <cstring>
#include <set>

#include "content.h"

namespace dz::content {

namespace {

// A weapon id in this closed range must belong to a unit type of class 'm', and an id outside it
// must not. BuildWeapons also demands that all five exist.
constexpr int kLaunchedFirst = 380;
constexpr int kLaunchedLast = 384;
// The header record gives each type 16 name bytes, so 14 types fill bytes 0 to 223 and end right
// where the availability bytes begin at 224.
constexpr int kMaxCorpsTypes = 14;
constexpr int kPurchaseListMax = 80;

// One row of armaments.tsv, needed only while weapons are built. A weapon that names the row's key
// gets its own copy of the values in a slot, except ammo, which goes into the packs.
struct Armament {
  std::string name;
  int kind, flags;
  int attack[8];
  int power, shots, reload, range, ammo;
};

// Insists on exactly n integers in lo..hi, so callers may index the result up to n - 1 without
// checking. An empty part is not a number: "1,,3" with n = 3 has the right count but fails at its
// second value.
std::vector<int> IntList(const Row& r, size_t i, char sep, size_t n, long lo, long hi, const char* what) {
  std::vector<std::string> parts = Split(r.at(i), sep);
  if (parts.size() != n) r.Fail(std::string(what) + ": expected " + std::to_string(n) + " values");
  std::vector<int> v;
  for (const auto& p : parts) {
    bool ok;
    long x = ParseInt(p, &ok);
    if (!ok || x < lo || x > hi)
      r.Fail(std::string(what) + ": bad value \"" + p + "\" (" + std::to_string(lo) + ".." + std::to_string(hi) + ")");
    v.push_back(static_cast<int>(x));
  }
  return v;
}

// A letter's place in letters is its bit number: with "APTHahts", "PT" gives 2 + 4 = 6 and "a"
// gives 16. Case matters, the order within the field does not. The alphabet can have at most eight
// letters to fit the byte, and reordering it changes the bits written to the file.
uint8_t Letters(const Row& r, size_t i, const char* letters, const char* what) {
  const std::string& s = r.at(i);
  if (s == "-") return 0;
  uint8_t bits = 0;
  for (char c : s) {
    const char* p = std::strchr(letters, c);
    // strchr also finds the closing zero of letters, so a zero byte in the text needs its own
    // test.
    if (!p || c == 0) r.Fail(std::string(what) + ": unknown letter '" + std::string(1, c) + "' (use " + letters + ")");
    bits |= static_cast<uint8_t>(1u << (p - letters));
  }
  return bits;
}

// Reads blocks of one 'icon NAME' line and exactly 16 picture rows into 32 bytes per icon, two
// bytes a row, top row first. Comments and blank lines may stand between icons but not inside a
// picture, where a leading '#' is a pixel. A name used twice keeps the last picture.
std::map<std::string, std::vector<uint8_t>> ReadIcons(const std::string& path) {
  std::map<std::string, std::vector<uint8_t>> icons;
  std::vector<Line> lines = ReadLines(path);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string t = Trim(lines[i].text);
    if (t.empty() || t[0] == '#') continue;
    if (t.rfind("icon ", 0) != 0) throw SourceError(path, lines[i].number, "expected 'icon NAME'");
    std::string name = Trim(t.substr(5));
    std::vector<uint8_t> bits(32, 0);
    for (int y = 0; y < 16; ++y) {
      // The file may end in mid-picture. The error points at the icon's heading, because the
      // absent row has no line number.
      if (i + 1 + y >= lines.size()) throw SourceError(path, lines[i].number, "icon " + name + " has fewer than 16 rows");
      const Line& row = lines[i + 1 + y];
      if (row.text.size() != 16) throw SourceError(path, row.number, "an icon row has 16 characters");
      for (int x = 0; x < 16; ++x) {
        char c = row.text[x];
        if (c != '#' && c != '.') throw SourceError(path, row.number, "icon rows use '#' and '.'");
        // The leftmost pixel is the highest bit: x = 10, y = 3 sets 0x80 >> 2 = 0x20 in byte 3 * 2
        // + 1 = 7.
        if (c == '#') bits[y * 2 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
    icons[name] = bits;
    // Steps over the 16 rows just read; the loop's own increment then passes the heading.
    i += 16;
  }
  return icons;
}

// Fills ctx.cat.types and writes it as one raw image. Rows may come in any order, since the first
// field picks the slot.
void BuildUnitTypes(Context& ctx) {
  const std::string dir = ctx.data;
  auto icons = ReadIcons(dir + "/icons.txt");
  std::vector<Row> rows = ReadTable(dir + "/unittypes.tsv", 11);
  std::set<int> seen;
  for (const Row& r : rows) {
    int n = static_cast<int>(r.Int(0, 0, kUnitTypeCount - 1, "unit type row"));
    if (!seen.insert(n).second) r.Fail("unit type row " + std::to_string(n) + " given twice");
    UnitTypeRecord& t = ctx.cat.types.rows[n];
    std::memset(&t, 0, sizeof t);
    // Both fields must be one byte long before their [0] is taken. In the second, "-" means none
    // and is stored as 0.
    if (r.at(1).size() != 1 || r.at(2).size() != 1) r.Fail("class letters are single characters");
    t.classLetter = static_cast<uint8_t>(r.at(1)[0]);
    t.secondLetter = r.at(2) == "-" ? 0 : static_cast<uint8_t>(r.at(2)[0]);
    t.targetClass = static_cast<uint8_t>(r.Int(3, 0, 7, "target class"));
    t.silhouette = static_cast<uint8_t>(r.Int(4, 0, 19, "small picture"));
    t.moveBits = static_cast<int8_t>(r.Int(5, -128, 127, "move bits"));
    t.abilityFlags = static_cast<uint8_t>(r.Int(6, 0, 255, "abilities"));
    t.aiBits = static_cast<uint8_t>(r.Int(7, 0, 255, "ai bits"));
    t.modeBits = static_cast<uint8_t>(r.Int(8, 0, 255, "mode bits"));
    auto it = icons.find(r.at(9));
    if (it == icons.end()) r.Fail("no icon named \"" + r.at(9) + "\" in icons.txt");
    std::memcpy(t.icon, it->second.data(), 32);
    PutText(t.name, sizeof t.name, r.at(10), r.file, r.line);
    bool unused = t.classLetter == '-';
    // The class '-' and negative move bits have to agree, so that later checks can tell an unused
    // row by its class letter alone.
    if (unused != (t.moveBits < 0)) r.Fail("an unused row has class '-' and negative move bits, a used row neither");
    if (!unused && t.silhouette == 0) r.Fail("a used unit type needs a small picture (1..19)");
  }
  // The numbers are in range and distinct, so a full count proves that no row is missing.
  if (seen.size() != kUnitTypeCount) throw SourceError(dir + "/unittypes.tsv", 0, "all 60 unit type rows are needed");
  // Rows the rules name by number.
  auto need = [&](int n, char cls, char second, const char* what) {
    const UnitTypeRecord& t = ctx.cat.types.rows[n];
    // Passing 0 as second leaves the second letter unchecked.
    if (t.classLetter != cls || (second && t.secondLetter != second))
      throw SourceError(dir + "/unittypes.tsv", 0, std::string("row ") + std::to_string(n) + " must be " + what);
  };
  need(kHeadquartersType, 'D', 'Q', "the headquarters (class D, second letter Q)");
  for (int n : {12, 31, 44})
    if (ctx.cat.types.rows[n].classLetter == '-')
      throw SourceError(dir + "/unittypes.tsv", 0, "row " + std::to_string(n) + " is a supplier and must be used");
  // Written only after the checks, so a faulty table leaves an earlier MARK.RQA as it was.
  WriteOut(ctx.out, "MARK.RQA", BytesOf(ctx.cat.types));
}

// Takes two kinds of row that share fields 1 to 6: a plain terrain code, stored once, and 'city
// N', stored once per owner. The record is therefore filled before the key is looked at.
void BuildLandTypes(Context& ctx) {
  std::vector<Row> rows = ReadTable(ctx.data + "/landtypes.tsv", 7);
  LandTypeTable& lt = ctx.cat.lands;
  std::memset(&lt, 0, sizeof lt);
  std::set<int> natural, cities;
  for (const Row& r : rows) {
    LandTypeRecord rec{};
    PutText(rec.name, sizeof rec.name, r.at(1), r.file, r.line);
    rec.baseBits = static_cast<uint8_t>(r.Int(2, 0, 15, "base bits"));
    rec.supplyClasses = static_cast<uint8_t>(r.Int(3, 0, 255, "supply classes"));
    rec.captureResources = static_cast<uint8_t>(r.Int(4, 0, 7, "capture resources"));
    rec.camouflageLimit = static_cast<uint8_t>(r.Int(5, 0, 15, "camouflage limit"));
    rec.defencePercent = static_cast<uint8_t>(r.Int(6, 0, 90, "defence percent"));
    const std::string& key = r.at(0);
    if (key.rfind("city ", 0) == 0) {
      bool ok;
      long type = ParseInt(Trim(key.substr(5)), &ok);
      if (!ok || type < 0 || type > 7) r.Fail("city rows are 'city 0' to 'city 7'");
      if (!cities.insert(static_cast<int>(type)).second) r.Fail("city type given twice");
      // The properties do not depend on the owner, so the same record goes to the codes for owners
      // 0 to 4; the 8 city rows lead to 40 stores.
      for (int owner = 0; owner <= 4; ++owner) lt.rows[CityCode(owner, static_cast<int>(type))] = rec;
    } else {
      int code = static_cast<int>(r.Int(0, 0, 23, "terrain code"));
      if (!natural.insert(code).second) r.Fail("terrain code given twice");
      lt.rows[code] = rec;
    }
  }
  // Both sets hold distinct values within their limits, so sizes 24 and 8 mean full coverage.
  // Entries that no row maps to keep the zeros from the memset.
  if (natural.size() != 24 || cities.size() != 8)
    throw SourceError(ctx.data + "/landtypes.tsv", 0, "codes 0 to 23 and city types 0 to 7 are all needed");
  WriteOut(ctx.out, "LANDTYPE.RQA", BytesOf(lt));
}

// Derives a weapon's packs from its basic ammunition and fuel. With std set all four are filled;
// otherwise only pack 0 is, and the rest keep the zeros the caller put there. ammo has one entry
// per weapon slot in use, and slots beyond it are not touched.
void FillPacks(WeaponRecord& w, const std::vector<int>& ammo, int fuel, bool std, bool guardedAir) {
  // Integer division could round a small load to nothing, so an armed slot keeps at least 1: 1 * 1
  // / 2 is 0 and becomes 1. Zero stays zero, and 200 * 3 / 2 = 300 is cut to 250, which fits the
  // byte.
  auto scaled = [](int a, int num, int den) { return a == 0 ? 0 : std::clamp(a * num / den, 1, 250); };
  struct Form {
    int num, den, fuelNum, fuelDen, addend, tank, ecm;
  };
  // In turn: the basic load, half ammunition with 3/2 fuel, 3/2 ammunition with 3/4 fuel, and 3/4
  // ammunition with full fuel and an ecm value. From 10 rounds and 100 fuel these make 10/100,
  // 5/150, 15/75 and 7/100.
  const Form forms[4] = {{1, 1, 1, 1, 0, 1, 0}, {1, 2, 3, 2, 1, 2, 0}, {3, 2, 3, 4, 2, 1, 0},
                         {3, 4, 1, 1, 1, 1, guardedAir ? 30 : 15}};
  for (int p = 0; p < (std ? 4 : 1); ++p) {
    WeaponPack& k = w.packs[p];
    for (size_t s = 0; s < ammo.size(); ++s) k.ammo[s] = static_cast<uint8_t>(scaled(ammo[s], forms[p].num, forms[p].den));
    // The 3/2 factor can pass 16 bits, as 50000 gives 75000, so fuel is held at 65535 instead of
    // wrapping.
    k.fuel = static_cast<uint16_t>(std::min(65535, fuel * forms[p].fuelNum / forms[p].fuelDen));
    k.moveCostAddend = static_cast<uint8_t>(forms[p].addend);
    k.tankValue = static_cast<uint8_t>(forms[p].tank);
    k.ecm = static_cast<uint8_t>(forms[p].ecm);
  }
}

// Loads armaments, movement and corps first, because unit rows refer to them; then checks each
// unit row and turns it into a record; then makes the checks that need all records together. The
// file is written last, so a fault in any of these tables throws before it is touched.
void BuildWeapons(Context& ctx) {
  const std::string dir = ctx.data;
  std::map<std::string, Armament> arms;
  for (const Row& r : ReadTable(dir + "/armaments.tsv", 10)) {
    Armament a;
    std::string key = r.at(0);
    a.name = r.at(1);
    uint8_t probe[8];
    // The bytes are thrown away. The call is made for its failure when the name exceeds the 8
    // bytes of a slot name, so that the error points at this row and not at a unit row using it.
    PutText(probe, 8, a.name, r.file, r.line);
    // The unit panels draw slot names in the 8 x 8 small font, which has
    // ASCII and half-width kana only: one byte a character.
    for (unsigned char c : ToSjis(a.name, r.file, r.line))
      if (c < 32 || c == 127 || (c > 127 && c < 161) || c > 223)
        r.Fail("armament name \"" + a.name + "\" must be ASCII or half-width kana (the small font has no other glyphs)");
    a.kind = static_cast<int>(r.Int(2, 1, 63, "kind"));
    a.flags = static_cast<int>(r.Int(3, 0, 255, "flags"));
    std::vector<int> at = IntList(r, 4, ',', 8, 0, 255, "attack values");
    std::copy(at.begin(), at.end(), a.attack);
    a.power = static_cast<int>(r.Int(5, 1, 255, "power"));
    a.shots = static_cast<int>(r.Int(6, 1, 255, "shots"));
    a.reload = static_cast<int>(r.Int(7, 0, 255, "reload"));
    a.range = static_cast<int>(r.Int(8, 1, 63, "range"));
    a.ammo = static_cast<int>(r.Int(9, 0, 250, "ammunition"));
    if (!arms.emplace(key, a).second) r.Fail("armament \"" + key + "\" given twice");
  }
  std::map<std::string, std::pair<int, std::vector<int>>> moves;
  for (const Row& r : ReadTable(dir + "/movement.tsv", 3)) {
    int road = static_cast<int>(r.Int(1, 0, 255, "road cost"));
    // Exactly 32 costs are demanded because the copy into stepCost reads that many.
    moves[r.at(0)] = {road, IntList(r, 2, ',', 32, 0, 255, "step costs")};
  }
  std::vector<Row> corpsRows = ReadTable(dir + "/corps.tsv", 4);
  // Becomes record 0 of the file, which is why weapon ids start at 1.
  std::vector<uint8_t> header(kWeaponRecordSize, 0);
  std::set<int> availableCorps;
  for (const Row& r : corpsRows) {
    int k = static_cast<int>(r.Int(0, 0, kMaxCorpsTypes - 1, "corps type"));
    int avail = static_cast<int>(r.Int(1, 0, 1, "availability"));
    header[224 + k] = static_cast<uint8_t>(avail);
    header[240 + k] = static_cast<uint8_t>(r.Int(2, 0, 255, "portrait code"));
    PutText(header.data() + 16 * k, 16, r.at(3), r.file, r.line);
    if (avail) {
      if (k > 12) r.Fail("only corps types 0 to 12 can be offered");
      // Only types collected here may stand in a unit's corps field, and each of them must later
      // be able to buy a headquarters.
      availableCorps.insert(k);
    }
  }
  if (availableCorps.empty()) throw SourceError(dir + "/corps.tsv", 0, "no corps type is available");

  const std::string unitsPath = dir + "/units.tsv";
  std::vector<Row> rows = ReadTable(unitsPath, 27);
  std::set<int> smallUsed;
  // Map a picture number to the shape text that first claimed it. The two sizes are kept apart
  // because their number ranges overlap.
  std::map<int, std::string> shapeOfMedium, shapeOfLarge;
  // Points into rows, so rows must not grow or be reordered while later checks use it to report
  // the right line.
  std::map<int, const Row*> rowOf;
  int maxId = 0;
  for (const Row& r : rows) {
    WeaponInfo info;
    info.file = r.file;
    info.line = r.line;
    int id = static_cast<int>(r.Int(0, 1, 400, "weapon id"));
    if (ctx.cat.weapons.count(id)) r.Fail("weapon id " + std::to_string(id) + " given twice");
    info.id = id;
    WeaponRecord& w = info.record;
    // Slots and packs that the row does not fill must read as zero.
    std::memset(&w, 0, sizeof w);
    PutText(w.name, sizeof w.name, r.at(1), r.file, r.line);
    if (w.name[0] == 0) r.Fail("a weapon needs a name");
    PutText(w.shortName, sizeof w.shortName, r.at(2), r.file, r.line);
    int type = static_cast<int>(r.Int(3, 0, kUnitTypeCount - 1, "unit type"));
    const UnitTypeRecord& t = ctx.cat.types.rows[type];
    if (t.classLetter == '-') r.Fail("unit type " + std::to_string(type) + " is an unused row");
    bool launched = id >= kLaunchedFirst && id <= kLaunchedLast;
    // Id range and class letter imply each other: id 381 with another class fails, and so does id
    // 200 with class 'm'.
    if (launched != (t.classLetter == 'm'))
      r.Fail("weapons 380 to 384 and only they are launched units (unit type class 'm')");
    w.typeIndex = static_cast<uint8_t>(type);
    info.type = type;
    info.pictureMedium = static_cast<int>(r.Int(4, 1, 130, "medium picture"));
    info.pictureLarge = static_cast<int>(r.Int(5, 1, 151, "large picture"));
    w.silhouetteMedium = static_cast<uint8_t>(info.pictureMedium);
    w.silhouetteLarge = static_cast<uint16_t>(info.pictureLarge);
    w.altitudeClass = static_cast<uint8_t>(r.Int(6, 1, 4, "altitude class"));
    std::vector<int> def = IntList(r, 7, '/', 4, 0, 90, "defence");
    for (int i = 0; i < 4; ++i) w.defence[i] = static_cast<uint8_t>(def[i]);
    std::vector<int> ammo;
    if (r.at(8) != "-") {
      std::vector<std::string> slots = Split(r.at(8), ',');
      if (slots.size() > 5) r.Fail("a weapon has at most 5 weapon slots");
      for (size_t s = 0; s < slots.size(); ++s) {
        auto it = arms.find(slots[s]);
        if (it == arms.end()) r.Fail("no armament \"" + slots[s] + "\" in armaments.tsv");
        const Armament& a = it->second;
        PutText(w.slotName[s], 8, a.name, r.file, r.line);
        w.slotKind[s] = static_cast<uint8_t>(a.kind);
        w.slotFlags[s] = static_cast<uint8_t>(a.flags);
        for (int c = 0; c < 8; ++c) w.attack[s][c] = static_cast<uint8_t>(a.attack[c]);
        w.power[s] = static_cast<uint8_t>(a.power);
        w.shots[s] = static_cast<uint8_t>(a.shots);
        w.reloadTime[s] = static_cast<uint8_t>(a.reload);
        w.range[s] = static_cast<uint8_t>(a.range);
        // Kept in slot order, because FillPacks uses the index as the slot number.
        ammo.push_back(a.ammo);
      }
    }
    int members = static_cast<int>(r.Int(9, 1, 255, "members"));
    if (members > kWeaponMaxMembers)
      r.Fail("a unit has at most 16 members, this weapon has " + std::to_string(members));
    int strength = static_cast<int>(r.Int(10, 1, 255, "strength per member"));
    // The full unit's strength must fit a byte: 16 members of 15 make 240 and pass, 16 of 16 make
    // 256 and fail.
    if (members * strength > 255) r.Fail("members x strength per member must stay below 256");
    w.members = static_cast<uint8_t>(members);
    w.memberStrength = static_cast<uint8_t>(strength);
    w.price = static_cast<uint16_t>(r.Int(11, 0, 65535, "price"));
    info.move = r.at(12);
    auto mv = moves.find(info.move);
    if (mv == moves.end()) r.Fail("no movement profile \"" + info.move + "\" in movement.tsv");
    w.roadCost = static_cast<uint8_t>(mv->second.first);
    for (int c = 0; c < 32; ++c) w.stepCost[c] = static_cast<uint8_t>(mv->second.second[c]);
    w.minutesPerHex = static_cast<uint8_t>(r.Int(13, 1, 255, "minutes per hex"));
    int fuel = static_cast<int>(r.Int(14, 0, 65535, "fuel"));
    std::vector<int> sight = IntList(r, 15, '/', 2, 0, 15, "sight");
    w.sightDay = static_cast<uint8_t>(sight[0]);
    w.sightNight = static_cast<uint8_t>(sight[1]);
    w.fuelPrice = static_cast<uint8_t>(r.Int(16, 1, 255, "fuel price"));
    w.supplySources = Letters(r, 17, "APTHahts", "supply");
    w.carryClasses = Letters(r, 18, "cvhmigpb", "carry classes");
    w.boardClasses = Letters(r, 19, "cvhmigpb", "board classes");
    w.cargoCapacity = static_cast<uint8_t>(r.Int(20, 0, 255, "cargo capacity"));
    w.size = static_cast<uint8_t>(r.Int(21, 0, 255, "size"));
    if (w.boardClasses && w.size == 0) r.Fail("a weapon that boards carriers needs a size");
    // Compares the two as yes or no: classes without room and room without classes are both
    // refused.
    if ((w.carryClasses != 0) != (w.cargoCapacity != 0)) r.Fail("carry classes and cargo capacity go together");
    if (w.cargoCapacity * members > 255) r.Fail("cargo capacity x members must stay below 256");
    // Each digit names a corps type and sets that bit: "03" gives 1 + 8 = 9. With "-" the mask
    // stays 0 and the weapon counts as buyable for no corps.
    uint16_t mask = 0;
    if (r.at(22) != "-")
      for (char c : r.at(22)) {
        if (c < '0' || c > '9' || !availableCorps.count(c - '0'))
          r.Fail(std::string("corps type '") + c + "' is not an available type of corps.tsv");
        mask |= static_cast<uint16_t>(1u << (c - '0'));
      }
    w.weaponTypeMask = mask;
    w.developCost = static_cast<uint8_t>(r.Int(23, 0, 255, "development cost"));
    w.transformId = static_cast<uint16_t>(r.Int(24, 0, 400, "transform"));
    const std::string& packs = r.at(25);
    if (packs != "std" && packs != "one") r.Fail("packs are 'std' or 'one'");
    // Needs altitudeClass to be set already: classes 1 and 4 get the higher ecm value in the
    // fourth pack.
    FillPacks(w, ammo, fuel, packs == "std", w.altitudeClass == 1 || w.altitudeClass == 4);
    std::string shape = r.at(26);
    size_t dot = shape.find('.');
    info.shape = shape.substr(0, dot);
    // The number after the dot is the variant: "tank.2" gives shape "tank" and variant 2, plain
    // "tank" gives variant 0.
    info.variant = dot == std::string::npos ? 0 : std::atoi(shape.c_str() + dot + 1);
    // The first weapon to use a picture number fixes its shape text; later ones may share the
    // number only with the same text, variant included. emplace leaves an existing entry alone and
    // returns it, so one call both looks up and claims.
    auto checkPic = [&](std::map<int, std::string>& used, int pic, const char* what) {
      auto [it, fresh] = used.emplace(pic, shape);
      if (!fresh && it->second != shape)
        r.Fail(std::string(what) + " picture " + std::to_string(pic) + " is already drawn as " + it->second);
    };
    checkPic(shapeOfMedium, info.pictureMedium, "medium");
    checkPic(shapeOfLarge, info.pictureLarge, "large");
    for (int s = 0; s < 5; ++s) {
      // Slots not in use hold kind 0 and pass; kinds 35 to 63 are refused for a launched unit.
      int k = w.slotKind[s] & 63;
      if (k >= 35 && launched) r.Fail("a launched unit cannot launch further units");
    }
    maxId = std::max(maxId, id);
    rowOf[id] = &r;
    ctx.cat.weapons[id] = info;
  }
  // Cross-checks over the whole catalogue.
  for (int id = kLaunchedFirst; id <= kLaunchedLast; ++id)
    if (!ctx.cat.weapons.count(id))
      throw SourceError(unitsPath, 0, "launched weapon " + std::to_string(id) + " is missing");
  // Waits for the finished map, because a weapon may name a partner that stands further down the
  // table.
  for (auto& [id, info] : ctx.cat.weapons) {
    const Row& r = *rowOf[id];
    int x = info.record.transformId;
    if (x) {
      auto it = ctx.cat.weapons.find(x);
      if (it == ctx.cat.weapons.end()) r.Fail("transforms into weapon " + std::to_string(x) + ", which does not exist");
      // The link must run both ways: if 12 names 40, then 40 must name 12. A transformId of 0
      // means no partner.
      if (it->second.record.transformId != id) r.Fail("weapon " + std::to_string(x) + " does not transform back");
    }
  }
  // Every corps must be able to buy a headquarters, and its list must fit.
  for (int k : availableCorps) {
    int buyable = 0;
    bool hq = false;
    for (int id = 1; id <= 400; ++id) {
      auto it = ctx.cat.weapons.find(id);
      if (it == ctx.cat.weapons.end()) continue;
      const WeaponRecord& w = it->second.record;
      // Only weapons with this corps's bit and a development cost of 0 count, both towards the
      // limit and as a headquarters.
      if (!(w.weaponTypeMask & (1u << k)) || w.developCost != 0) continue;
      ++buyable;
      const UnitTypeRecord& t = ctx.cat.types.rows[w.typeIndex];
      if (buyable <= kPurchaseListMax && t.classLetter == 'D' && t.secondLetter == 'Q') hq = true;
    }
    if (buyable > kPurchaseListMax)
      throw SourceError(unitsPath, 0, "corps type " + std::to_string(k) + " can buy " + std::to_string(buyable) +
                                          " weapons, the purchase list holds 80");
    if (!hq) throw SourceError(unitsPath, 0, "corps type " + std::to_string(k) + " can buy no headquarters");
  }
  // Weapons 1.. up to the first gap are listed by the browser; keep them contiguous below 380.
  for (int id = 1; id < kLaunchedFirst; ++id) {
    if (ctx.cat.weapons.count(id)) continue;
    // id is the first number without a weapon. A weapon after it and below 380 is reported at its
    // own row: with 1, 2 and 4, the row of 4 says that 3 is missing. If none follows, the list has
    // simply ended.
    for (int j = id + 1; j < kLaunchedFirst; ++j)
      if (ctx.cat.weapons.count(j))
        rowOf[j]->Fail("weapon ids below 380 run without gaps; " + std::to_string(id) + " is missing");
    break;
  }
  // One more than the highest id, to make room for the header. Ids without a weapon stay as zero
  // records, so a record's place in the file equals its id.
  ctx.cat.weaponRecords = maxId + 1;
  std::vector<uint8_t> file(static_cast<size_t>(ctx.cat.weaponRecords) * kWeaponRecordSize, 0);
  std::memcpy(file.data(), header.data(), kWeaponRecordSize);
  for (auto& [id, info] : ctx.cat.weapons)
    std::memcpy(file.data() + static_cast<size_t>(id) * kWeaponRecordSize, &info.record, kWeaponRecordSize);
  WriteOut(ctx.out, kWeaponFileName, file);
}

}  // namespace

// BuildWeapons looks up unit types that BuildUnitTypes has put in ctx, so that order must stay.
// Each step writes its own file at its end: a fault in units.tsv stops the run with MARK.RQA and
// LANDTYPE.RQA already replaced.
void BuildCatalogue(Context& ctx) {
  BuildUnitTypes(ctx);
  BuildLandTypes(ctx);
  BuildWeapons(ctx);
}

}  // namespace dz::content
