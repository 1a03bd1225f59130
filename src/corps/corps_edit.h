// Changes to the working corps file made between games: the unit list's
// weapon exchange, replenishment and repair, disposal, renaming and
// purchase, weapon development and the budget.
//
// Every change goes through one commit: the file is read again and must
// still be the live corps' file (same length, sound fields, same identity),
// then header and record are written together with the atomic replace,
// and only then does the live header take the new values. A file changed
// on disk meanwhile is refused and nothing is written over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corps/corps_slots.h"
#include "records/corps_file.h"
#include "world/tables.h"
#include "world/weapons.h"

namespace dz {

enum class CorpsCheck {
  kOk,
  kMissing,     // no working file
  kShort,       // not 3456 bytes
  kForeign,     // a field out of range: not a corps file of this game
  kOtherCorps,  // another corps' identity (name and creation stamp)
  kWriteFailed, // the replace failed; the file is as it was
};

// The message a refusal shows: 11342 for a missing file, the cause of a
// failed write (else 63326), 11343 otherwise.
int CorpsCheckMessage(CorpsCheck c);

// Reads the working file and checks it belongs to the live corps.
CorpsCheck ReadWorkingCorpsChecked(const std::string& dir, const UserCorpsHeader& live, int weaponCount,
                                   UserCorpsFile& out);

// Writes header, and record index when record is given, over the working
// file after the check above; live becomes header only when the write
// succeeded. file (when given) receives the file as written.
CorpsCheck CommitCorpsChange(const std::string& dir, UserCorpsHeader& live, const UserCorpsHeader& header,
                             int index, const UserUnitRecord* record, int weaponCount,
                             UserCorpsFile* file = nullptr);

// Orders the 100 records by weapon number, empty records (0, or 999 and
// above) last; records of equal numbers keep their order. Check bytes
// stay.
void SortCorpsRecords(UserCorpsFile& f);
// The same on the working file, checked as a commit.
CorpsCheck CommitCorpsSort(const std::string& dir, UserCorpsHeader& live, int weaponCount);

// The text entry on the record's 16-byte name; true when the name
// changed (zero-padded).
bool EnterUnitName(UserUnitRecord& r);

// ---- replenishment and repair ----

// Price of one member: 10 x the catalogue's u16 at byte 153.
inline int32_t MemberPrice(const WeaponRecord& w) { return 10 * static_cast<int32_t>(w.price.get()); }
// The full strength a record can hold: members x durability, kept to the
// byte the record stores it in.
int FullStrength(const UserUnitRecord& r, const WeaponRecord& w);

enum class ReplenishKind {
  kRepair,   // points of strength for cost
  kCut,      // strength above full: cut back at no cost
  kBuy,      // members can be bought, at most `most`
  kFull,     // members already complete
  kNoFunds,  // nothing affordable
};
struct ReplenishPlan {
  ReplenishKind kind = ReplenishKind::kFull;
  int points = 0;       // repair points
  int32_t cost = 0;     // repair cost
  int most = 0;         // members buyable now (1 to 16)
  int32_t price = 0;    // one member
  int missingStrength = 0;
};
// What replenishment offers. A price or cost per point of 0 makes the
// points or members free; it never divides.
ReplenishPlan PlanReplenish(const UserUnitRecord& r, const WeaponRecord& w, int32_t funds);
// Applies a plan's repair, or the cut, to record and funds.
void ApplyRepair(UserUnitRecord& r, const WeaponRecord& w, const ReplenishPlan& plan, int32_t& funds);
// Buys count members (1 to plan.most) when the funds cover them.
bool ApplyMembers(UserUnitRecord& r, const WeaponRecord& w, int count, int32_t& funds);

// ---- weapon exchange ----

// A pack with any ammunition or a tank value can be carried.
bool PackUsable(const WeaponPack& p);
// Pack p becomes the record's, with that pack's fuel; false (nothing
// changed) for a pack that cannot be carried.
bool ApplyPack(UserUnitRecord& r, const WeaponRecord& w, int p);

// ---- purchase ----

inline int32_t PurchasePrice(const WeaponRecord& w) { return static_cast<int32_t>(w.members) * MemberPrice(w); }

enum class PurchaseCheck { kOk, kOtherClass, kSameWeapon, kNoFunds, kUnknown };
// Whether weapon number offered (record w) can be bought into r: a record
// with members keeps its unit-type class and needs another weapon.
PurchaseCheck CheckPurchase(const UserUnitRecord& r, int offered, const WeaponRecord& w,
                            const WeaponRecord* current, const UnitTypeTable& types, int32_t funds);
// Fills the record for a bought weapon: a record with members keeps its
// sorties, serial and deployed reference and loses 50 experience; a new
// one starts from nothing with serial.
void FillUserUnitFromWeapon(UserUnitRecord& r, int weaponNumber, const WeaponRecord& w, const UnitTypeTable& types,
                            uint16_t serial);
// The whole purchase on header and record (after CheckPurchase gave kOk):
// the price off the funds, the serial used stored as the last serial.
void BuyIntoRecord(UserCorpsHeader& h, UserUnitRecord& r, int weaponNumber, const WeaponRecord& w,
                   const UnitTypeTable& types);

// ---- development ----

// Index of the first purchasable entry equal to number (0: the first free
// entry), or -1.
int FindPurchasableWeapon(const UserCorpsHeader& h, int number);
// Weapon type 1 to 14: the header's type name among the first fourteen
// 16-byte names of the catalogue; 0 when it is not there.
int FindCorpsWeaponType(const UserCorpsHeader& h, const std::vector<uint8_t>& catalogue);
// Records 1 to 400 of type (mask bit type - 1) that need development and
// are not yet purchasable, in record order, at most 80.
std::vector<int> BuildDevelopmentList(const UserCorpsHeader& h, const std::vector<uint8_t>& catalogue, int type);
// Development cost of a weapon in funds.
inline int32_t DevelopmentCost(const WeaponRecord& w) { return 1000 * static_cast<int32_t>(w.developCost); }
// Orders the purchasable list ascending, free entries last.
void SortPurchasableList(UserCorpsHeader& h);
// Puts number on the list and takes cost off the funds; false (nothing
// changed) when the list is full, the number is listed or funds are short.
bool AddDevelopedWeapon(UserCorpsHeader& h, int number, int32_t cost);

// ---- budget ----

// The most a stock may be raised to: current + funds, at most 999999.
int32_t BudgetMaximum(int32_t current, int32_t funds);
// Raises stock to value, taking the difference from funds; false (nothing
// changed) for a value not above the stock or beyond the maximum.
bool RaiseStock(i32le& stock, i32le& funds, int32_t value);

// The six-digit field of the budget: the value is always the number the
// digits show.
struct DigitField {
  static constexpr int kMaxDigits = 9;
  int count = 6;
  uint8_t d[kMaxDigits] = {};
  static DigitField Of(int32_t value, int digits);
  int32_t Value() const;
  void Type(int digit);  // shifts left, digit last
  void Delete();         // shifts right, 0 in front
  void Raise(int i);     // 9 becomes 0
  void Lower(int i);     // 0 becomes 9
};

}  // namespace dz
