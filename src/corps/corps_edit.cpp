/*
 * Edits units, weapon lists and stocks of a corps in memory and, as a separate step, puts them
 * into the working file. The planning and applying functions touch only the records, headers and
 * funds passed to them, so a caller can work on copies and hand the finished header and record to
 * CommitCorpsChange. Both commit functions start with ReadWorkingCorpsChecked, which gives out a
 * file only when its identity matches the live header. Replenishment takes PlanReplenish first,
 * then ApplyRepair with that plan or ApplyMembers with a count; a purchase takes CheckPurchase,
 * then BuyIntoRecord.
 */
#include "corps/corps_edit.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/files.h"
#include "shell/dialogs.h"
#include "shell/file_access.h"

namespace dz {

namespace {

constexpr int kStrNoCorpsFile = 11342;
constexpr int kStrOtherCorpsFile = 11343;
constexpr int kStrCorpsFileUnwritten = 63326;  // the user file cannot be written; it is as it was
constexpr int kMostMembersAtOnce = 16;
constexpr int kEmptyWeaponNumber = 999;  // numbers from here count as empty
constexpr int kCatalogueTypeNames = 14;

bool Empty(int weapon) { return weapon == 0 || weapon >= kEmptyWeaponNumber; }

// Copies the record out of the byte buffer, which need not be aligned for it. False means the
// catalogue ends before record n does, and out is then untouched.
bool CatalogueWeapon(const std::vector<uint8_t>& cat, int n, WeaponRecord& out) {
  const size_t at = static_cast<size_t>(WeaponRecordOffset(static_cast<uint32_t>(n)));
  if (at + sizeof(WeaponRecord) > cat.size()) return false;
  std::memcpy(&out, cat.data() + at, sizeof out);
  return true;
}

}  // namespace

int CorpsCheckMessage(CorpsCheck c) {
  switch (c) {
    case CorpsCheck::kMissing: return kStrNoCorpsFile;
    // A failed write is no other corps' file: the cause, or that the file
    // could not be written and is as it was.
    case CorpsCheck::kWriteFailed: return WriteFaultText(kStrCorpsFileUnwritten);
    default: return kStrOtherCorpsFile;
  }
}

CorpsCheck ReadWorkingCorpsChecked(const std::string& dir, const UserCorpsHeader& live, int weaponCount,
                                   UserCorpsFile& out) {
  UserCorpsFile f;
  switch (ReadCorpsFile(dir, kWorkingCorpsFile, f, weaponCount)) {
    case CorpsFileStatus::kOk:
      break;
    case CorpsFileStatus::kMissing:
      return CorpsCheck::kMissing;
    case CorpsFileStatus::kShort:
      return CorpsCheck::kShort;
    default:
      return CorpsCheck::kForeign;
  }
  if (!SameCorpsIdentity(f.header, live.corpsName, live.creationStamp)) return CorpsCheck::kOtherCorps;
  // Assigned only after every check has passed, so a refused file leaves the caller's copy as it
  // was.
  out = f;
  return CorpsCheck::kOk;
}

CorpsCheck CommitCorpsChange(const std::string& dir, UserCorpsHeader& live, const UserCorpsHeader& header,
                             int index, const UserUnitRecord* record, int weaponCount, UserCorpsFile* file) {
  UserCorpsFile f;
  const CorpsCheck c = ReadWorkingCorpsChecked(dir, live, weaponCount, f);
  if (c != CorpsCheck::kOk) return c;
  // The caller's header replaces the file's whole header, so it must carry every field and not
  // just the changed ones. The records stay as just read, except the one at index.
  f.header = header;
  // A null record or an index outside the list is no error: the header is then written alone and
  // the result is still kOk.
  if (record && index >= 0 && index < kUserUnitCount) f.units[index] = *record;
  if (!WriteCorpsFile(dir, kWorkingCorpsFile, f)) return CorpsCheck::kWriteFailed;
  live = header;
  if (file) *file = f;
  return CorpsCheck::kOk;
}

void SortCorpsRecords(UserCorpsFile& f) {
  // Stable, so records of one weapon keep their order (a swapping
  // selection sort would not).
  auto key = [](const UserUnitRecord& r) {
    // All empty numbers share the key 999, so they tie and keep their order behind weapon 998.
    // Numbers 0, 12, 1200, 5 become 5, 12, 0, 1200.
    const int w = r.weaponId.get();
    return Empty(w) ? kEmptyWeaponNumber : w;
  };
  std::stable_sort(std::begin(f.units), std::end(f.units),
                   [&](const UserUnitRecord& a, const UserUnitRecord& b) { return key(a) < key(b); });
}

// The header goes back as it was read; live serves only for the identity check and is not changed.
CorpsCheck CommitCorpsSort(const std::string& dir, UserCorpsHeader& live, int weaponCount) {
  UserCorpsFile f;
  const CorpsCheck c = ReadWorkingCorpsChecked(dir, live, weaponCount, f);
  if (c != CorpsCheck::kOk) return c;
  SortCorpsRecords(f);
  return WriteCorpsFile(dir, kWorkingCorpsFile, f) ? CorpsCheck::kOk : CorpsCheck::kWriteFailed;
}

bool EnterUnitName(UserUnitRecord& r) {
  // A name may fill all 16 bytes with no zero after it; the seventeenth byte ends the string for
  // strcmp and strlen.
  char buffer[17] = {};
  std::memcpy(buffer, r.name, 16);
  char before[17];
  std::memcpy(before, buffer, sizeof before);
  EnterTextLine(buffer, 16);
  buffer[16] = 0;
  if (std::strcmp(before, buffer) == 0) return false;
  // Cleared first, so a shorter name leaves no tail of the old one behind it.
  std::memset(r.name, 0, sizeof r.name);
  std::memcpy(r.name, buffer, std::strlen(buffer));
  return true;
}

// Ten members of strength 30 would make 300, which is held to 255.
int FullStrength(const UserUnitRecord& r, const WeaponRecord& w) {
  return std::min(255, static_cast<int>(r.members) * w.memberStrength);
}

// The cases are tried in a fixed order: repair below full strength, the cut above it, and members
// only when strength is exactly full. A damaged record must therefore be repaired before it can
// grow.
ReplenishPlan PlanReplenish(const UserUnitRecord& r, const WeaponRecord& w, int32_t funds) {
  ReplenishPlan p;
  p.price = MemberPrice(w);
  const int d = w.memberStrength;
  const int full = FullStrength(r, w);
  if (funds < 0) funds = 0;
  if (r.strength < full) {
    p.missingStrength = full - r.strength;
    // The division rounds down. A price of 250 over a member strength of 30 gives 8 per point;
    // with 40 points missing and funds of 100, 12 points are offered for 96.
    const int32_t perPoint = d == 0 ? 0 : p.price / d;
    int points = p.missingStrength;
    if (perPoint > 0 && funds / perPoint < points) points = static_cast<int>(funds / perPoint);
    if (points <= 0) {
      p.kind = ReplenishKind::kNoFunds;
      return p;
    }
    p.kind = ReplenishKind::kRepair;
    p.points = points;
    p.cost = perPoint * points;
    return p;
  }
  if (r.strength > full) {
    p.kind = ReplenishKind::kCut;
    return p;
  }
  if (r.members >= w.members) {
    p.kind = ReplenishKind::kFull;
    return p;
  }
  // Room, the limit of 16 and the funds each cap the offer. With 2 of 20 members the room is 18,
  // cut to 16; funds of 1000 at a price of 150 bring it down to 6.
  int most = std::min(static_cast<int>(w.members) - r.members, kMostMembersAtOnce);
  if (p.price > 0 && funds / p.price < most) most = static_cast<int>(funds / p.price);
  p.kind = most > 0 ? ReplenishKind::kBuy : ReplenishKind::kNoFunds;
  p.most = std::max(most, 0);
  return p;
}

void ApplyRepair(UserUnitRecord& r, const WeaponRecord& w, const ReplenishPlan& plan, int32_t& funds) {
  if (plan.kind == ReplenishKind::kCut) {
    r.strength = static_cast<uint8_t>(FullStrength(r, w));
    return;
  }
  // The cost is compared with the funds again, because the plan was made from a value passed in
  // earlier. Plans of the other kinds change nothing here.
  if (plan.kind != ReplenishKind::kRepair || plan.cost > funds) return;
  funds -= plan.cost;
  r.strength = static_cast<uint8_t>(std::min(255, r.strength + plan.points));
  r.fuel = w.packs[0].fuel.get();
}

bool ApplyMembers(UserUnitRecord& r, const WeaponRecord& w, int count, int32_t& funds) {
  const int32_t cost = MemberPrice(w) * count;
  // Every test comes before the first change, so false leaves both record and funds as they were.
  if (count < 1 || r.members + count > w.members || cost > funds) return false;
  funds -= cost;
  r.members = static_cast<uint8_t>(r.members + count);
  // New members arrive at full strength: a record at 50 that gains 2 members of strength 20 goes
  // to 90.
  r.strength = static_cast<uint8_t>(std::min(255, r.strength + w.memberStrength * count));
  r.fuel = w.packs[0].fuel.get();
  return true;
}

bool PackUsable(const WeaponPack& p) {
  for (uint8_t a : p.ammo)
    if (a != 0) return true;
  return p.tankValue != 0;
}

bool ApplyPack(UserUnitRecord& r, const WeaponRecord& w, int p) {
  if (p < 0 || p >= kWeaponPackCount || !PackUsable(w.packs[p])) return false;
  r.pack = static_cast<uint8_t>(p);
  r.fuel = w.packs[p].fuel.get();
  return true;
}

PurchaseCheck CheckPurchase(const UserUnitRecord& r, int offered, const WeaponRecord& w,
                            const WeaponRecord* current, const UnitTypeTable& types, int32_t funds) {
  // The type index comes from catalogue data and must be in range before it selects a row of
  // types; the same holds for current below.
  if (offered <= 0 || w.typeIndex >= kUnitTypeCount) return PurchaseCheck::kUnknown;
  // A record without members skips the class and same-weapon tests, so current may be null for it.
  if (r.members != 0) {
    if (!current || current->typeIndex >= kUnitTypeCount) return PurchaseCheck::kUnknown;
    if (types.rows[current->typeIndex].classLetter != types.rows[w.typeIndex].classLetter)
      return PurchaseCheck::kOtherClass;
    if (r.weaponId.get() == offered) return PurchaseCheck::kSameWeapon;
  }
  if (funds < PurchasePrice(w)) return PurchaseCheck::kNoFunds;
  return PurchaseCheck::kOk;
}

void FillUserUnitFromWeapon(UserUnitRecord& r, int weaponNumber, const WeaponRecord& w, const UnitTypeTable& types,
                            uint16_t serial) {
  // Built apart from r, whose old values are still read below. Fields not set here start at zero.
  UserUnitRecord n{};
  if (r.members != 0) {
    n.sorties = r.sorties;
    n.serial = r.serial;
    n.deployedRef = r.deployedRef;
    // The floor at 0 keeps the byte from wrapping: 70 becomes 20, while 30 becomes 0.
    n.experience = static_cast<uint8_t>(r.experience > 50 ? r.experience - 50 : 0);
  } else {
    n.serial = serial;
  }
  if (w.typeIndex < kUnitTypeCount) std::memcpy(n.name, types.rows[w.typeIndex].name, sizeof n.name);
  n.weaponId = static_cast<uint16_t>(weaponNumber);
  n.members = w.members;
  n.strength = static_cast<uint8_t>(w.members * w.memberStrength);
  n.fuel = w.packs[0].fuel.get();
  n.pack = 0;
  // Set last, when every other field has its final value.
  SetUserUnitChecksum(n);
  r = n;
}

void BuyIntoRecord(UserCorpsHeader& h, UserUnitRecord& r, int weaponNumber, const WeaponRecord& w,
                   const UnitTypeTable& types) {
  const uint16_t serial = r.members != 0 ? r.serial.get() : static_cast<uint16_t>(h.lastSerial.get() + 1);
  h.funds = h.funds.get() - PurchasePrice(w);
  FillUserUnitFromWeapon(r, weaponNumber, w, types, serial);
  h.lastSerial = r.serial.get();
}

int FindPurchasableWeapon(const UserCorpsHeader& h, int number) {
  for (int i = 0; i < kPurchasableWeapons; ++i)
    if (h.purchasable[i].get() == number) return i;
  return -1;
}

int FindCorpsWeaponType(const UserCorpsHeader& h, const std::vector<uint8_t>& cat) {
  // The names stand at the start of the catalogue, 14 x 16 = 224 bytes; a shorter buffer is turned
  // away before memcmp could read past its end.
  if (cat.size() < 16 * kCatalogueTypeNames) return 0;
  for (int k = 0; k < kCatalogueTypeNames; ++k)
    if (std::memcmp(cat.data() + 16 * k, h.weaponTypeName, 16) == 0) return k + 1;
  return 0;
}

std::vector<int> BuildDevelopmentList(const UserCorpsHeader& h, const std::vector<uint8_t>& cat, int type) {
  std::vector<int> out;
  if (type < 1 || type > 16) return out;
  for (int id = 1; id <= kCatalogueRecords && static_cast<int>(out.size()) < kPurchasableWeapons; ++id) {
    WeaponRecord w;
    if (!CatalogueWeapon(cat, id, w)) break;
    // Type 3 tests bit 2 of the mask. Weapons with no development cost are left out here;
    // BuildNewCorpsHeader puts those on the purchasable list from the start.
    if (!((w.weaponTypeMask.get() >> (type - 1)) & 1) || w.developCost == 0) continue;
    if (FindPurchasableWeapon(h, id) >= 0) continue;
    out.push_back(id);
  }
  return out;
}

void SortPurchasableList(UserCorpsHeader& h) {
  // Zero-filled, so the places behind the used entries are written back as free. Entries 40, 0,
  // 12, 999 become 12, 40, 0, 0.
  uint16_t sorted[kPurchasableWeapons] = {};
  int n = 0;
  for (const u16le& e : h.purchasable)
    if (!Empty(e.get())) sorted[n++] = e.get();
  std::stable_sort(sorted, sorted + n);
  for (int i = 0; i < kPurchasableWeapons; ++i) h.purchasable[i] = sorted[i];
}

bool AddDevelopedWeapon(UserCorpsHeader& h, int number, int32_t cost) {
  // Searching for 0 finds the first free entry. The index holds only until the sort below, which
  // may move the new weapon elsewhere.
  const int free = FindPurchasableWeapon(h, 0);
  if (free < 0 || number <= 0 || FindPurchasableWeapon(h, number) >= 0 || h.funds.get() < cost) return false;
  h.purchasable[free] = static_cast<uint16_t>(number);
  h.funds = h.funds.get() - cost;
  SortPurchasableList(h);
  return true;
}

int32_t BudgetMaximum(int32_t current, int32_t funds) {
  // Summed in 64 bits, since two large 32-bit values could overflow. A stock of 600000 with funds
  // of 500000 gives 1100000, held to 999999.
  const int64_t m = static_cast<int64_t>(std::max(current, 0)) + std::max(funds, 0);
  return static_cast<int32_t>(std::min<int64_t>(m, kRichCorpsStock));
}

bool RaiseStock(i32le& stock, i32le& funds, int32_t value) {
  const int32_t current = stock.get();
  if (value <= current || value > BudgetMaximum(current, funds.get())) return false;
  // Only the difference is paid: raising 5000 to 8000 takes 3000 from the funds.
  funds = funds.get() - (value - current);
  stock = value;
  return true;
}

// Digits are filled from the last place forward, so a value too long for the field loses its
// leading digits: 1234567 in six places shows 234567. A negative value shows as 0.
DigitField DigitField::Of(int32_t value, int digits) {
  DigitField f;
  f.count = std::clamp(digits, 1, kMaxDigits);
  if (value < 0) value = 0;
  for (int i = f.count - 1; i >= 0; --i) {
    f.d[i] = static_cast<uint8_t>(value % 10);
    value /= 10;
  }
  return f;
}

int32_t DigitField::Value() const {
  int32_t v = 0;
  for (int i = 0; i < count; ++i) v = v * 10 + d[i];
  return v;
}

// The leading digit drops out: typing 7 on 001234 gives 012347.
void DigitField::Type(int digit) {
  for (int i = 0; i + 1 < count; ++i) d[i] = d[i + 1];
  d[count - 1] = static_cast<uint8_t>(digit % 10);
}

// The reverse of Type: 012347 becomes 001234.
void DigitField::Delete() {
  for (int i = count - 1; i > 0; --i) d[i] = d[i - 1];
  d[0] = 0;
}

void DigitField::Raise(int i) {
  if (i >= 0 && i < count) d[i] = static_cast<uint8_t>((d[i] + 1) % 10);
}

void DigitField::Lower(int i) {
  // Adding 9 and taking the remainder steps down by one without going below zero: 5 gives 14, then
  // 4.
  if (i >= 0 && i < count) d[i] = static_cast<uint8_t>((d[i] + 9) % 10);
}

}  // namespace dz
