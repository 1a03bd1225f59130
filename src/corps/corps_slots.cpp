/*
 * Keeps corps files on disk and builds the contents of new ones. Reading goes through
 * ReadCorpsFile, which hands out a file only when its length and fields pass, so the copying and
 * header functions build on checked data. A corps is copied from its slot to the working file,
 * changed there and copied back by WriteWorkingBackToSlot. ReturnSortiedUnits ends a sortie in the
 * working file while it talks to the player. For a new corps BuildNewCorpsHeader comes first,
 * since MakeFirstUnit picks from its purchasable list, and BuildNewCorpsFile joins the two.
 */
#include "corps/corps_slots.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/files.h"
#include "screen/input_wait.h"
#include "screen/message_box.h"
#include "screen/portrait.h"
#include "shell/file_access.h"
#include "shell/pages.h"
#include "shell/res_strings.h"
#include "world/weapons.h"

namespace dz {

namespace {

// Both tables hold one byte per weapon type and share the index k with the 16-byte names at the
// start of the catalogue. For k = 2 the name begins at byte 32, the availability is byte 226 and
// the type code byte 242.
constexpr int kOffsetAvailability = 224;
constexpr int kOffsetTypeCodes = 240;

enum : int {
  kStrOtherCorpsFile = 11343,
  kStrReturnUnits = 11344,
  kStrReturnStart = 11345,
  kStrReturnBusy = 11346,
  kStrReturnDone = 11347,
  kStrReturnUnwritten = 11348,   // the sortie could not be ended
  kStrReturnAdvice = 11349,      // still on the sortie; free space or a writable folder, then again
  kStrWriteError = 11352,        // the cause when it is none of the three
};

// How long the write failure box stands without a click (half seconds).
constexpr int kWriteFailureWait = 20;

// The name on disk wins over the one asked for, so a file spelled in another case is replaced and
// not joined by a second one.
std::string PathIn(const std::string& dir, const std::string& name) {
  std::string path = FindFileNoCase(dir, name);
  return path.empty() ? dir + name : path;
}

bool InStock(int32_t v) { return v >= 0 && v <= kRichCorpsStock; }

// A weaponCount of 0 or less means the caller does not know the count; only the fixed catalogue
// limit then applies.
bool WeaponInCatalogue(int id, int weaponCount) {
  if (id < 1 || id > kCatalogueRecords) return false;
  return weaponCount <= 0 || id <= weaponCount;
}

// Catalogue record n as a weapon record (false past the file's end).
bool CatalogueRecord(const std::vector<uint8_t>& cat, int n, WeaponRecord& out) {
  const size_t at = static_cast<size_t>(WeaponRecordOffset(static_cast<uint32_t>(n)));
  if (at + sizeof(WeaponRecord) > cat.size()) return false;
  std::memcpy(&out, cat.data() + at, sizeof out);
  return true;
}

// Text of n bytes or more fills the field with no zero at its end, so readers must go by the
// field's length.
void CopyField(uint8_t* dst, size_t n, const std::string& s) {
  std::memset(dst, 0, n);
  std::memcpy(dst, s.data(), s.size() < n ? s.size() : n);
}

}  // namespace

std::string CorpsSlotFileName(int slot) {
  char name[32];
  std::snprintf(name, sizeof name, "USR_UNT%d.RQA", slot);
  return name;
}

CorpsFileStatus ValidateCorpsHeader(const UserCorpsHeader& h, int weaponCount) {
  if (!InStock(h.funds.get()) || !InStock(h.fuel.get()) || !InStock(h.materials.get()))
    return CorpsFileStatus::kBadHeader;
  if (h.sortieArmy > kArmyCount || h.weaponType > 3) return CorpsFileStatus::kBadHeader;
  for (const u16le& w : h.purchasable) {
    const int id = w.get();
    if (id != 0 && !WeaponInCatalogue(id, weaponCount)) return CorpsFileStatus::kBadHeader;
  }
  return CorpsFileStatus::kOk;
}

CorpsFileStatus ValidateCorpsFile(const UserCorpsFile& f, int weaponCount) {
  const CorpsFileStatus h = ValidateCorpsHeader(f.header, weaponCount);
  if (h != CorpsFileStatus::kOk) return h;
  // A deployed unit belongs to one record: two records naming it would
  // both take it back at the result booking.
  bool deployed[kUnitCount + 1] = {};
  for (const UserUnitRecord& r : f.units) {
    const int id = r.weaponId.get();
    // A record without a weapon is empty, and whatever its other fields hold does not get the file
    // refused.
    if (id == 0) continue;
    if (!WeaponInCatalogue(id, weaponCount) || r.members > kWeaponMaxMembers || r.pack > 3 || r.experience > 250 ||
        r.deployedRef > kUnitCount)
      return CorpsFileStatus::kBadRecord;
    // exchange returns the earlier mark: the first record naming unit 12 gets false and sets it, a
    // second gets true and the file is refused. The range test above keeps the index inside the
    // array.
    if (r.deployedRef != 0 && std::exchange(deployed[r.deployedRef], true)) return CorpsFileStatus::kBadRecord;
  }
  return CorpsFileStatus::kOk;
}

CorpsFileStatus ReadCorpsFile(const std::string& dir, const std::string& name, UserCorpsFile& out,
                              int weaponCount) {
  const std::string path = FindFileNoCase(dir, name);
  if (path.empty()) return CorpsFileStatus::kMissing;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, kUserCorpsFileSize + 1)) return CorpsFileStatus::kMissing;
  // kShort stands for any wrong length, too long as well as too short.
  if (bytes.size() != kUserCorpsFileSize) return CorpsFileStatus::kShort;
  UserCorpsFile f;
  std::memcpy(&f, bytes.data(), sizeof f);
  const CorpsFileStatus s = ValidateCorpsFile(f, weaponCount);
  // out changes only for a file that passed, so callers keep their old contents on every other
  // status.
  if (s == CorpsFileStatus::kOk) out = f;
  return s;
}

bool WriteCorpsFile(const std::string& dir, const std::string& name, const UserCorpsFile& f) {
  return WriteFileAtomically(PathIn(dir, name), &f, sizeof f);
}

bool WriteCorpsFile(const std::string& dir, const std::string& name, const UserCorpsFile& f, FileSystem& fs) {
  return fs.ReplaceFile(PathIn(dir, name), &f, sizeof f) == 0;
}

void ScanCorpsSlots(const std::string& dir, CorpsSlotTable& table, int weaponCount) {
  // Reset first, so a slot whose file is missing ends up with a blank header and no refused mark.
  table = CorpsSlotTable{};
  for (int s = 1; s <= kCorpsSlotCount; ++s) {
    UserCorpsFile f;
    const CorpsFileStatus st = ReadCorpsFile(dir, CorpsSlotFileName(s), f, weaponCount);
    if (st == CorpsFileStatus::kOk) table.header[s - 1] = f.header;
    else table.refused[s - 1] = st != CorpsFileStatus::kMissing;
  }
}

// Returns -1 when the slot gives no usable file and -2 when the working file could not be written.
// header is filled only after the write, so it never describes a corps that is not in the working
// file.
int CopySlotToWorking(const std::string& dir, int slot, int weaponCount, UserCorpsHeader* header) {
  if (slot < 1 || slot > kCorpsSlotCount) return -1;
  UserCorpsFile f;
  if (ReadCorpsFile(dir, CorpsSlotFileName(slot), f, weaponCount) != CorpsFileStatus::kOk) return -1;
  if (!WriteCorpsFile(dir, kWorkingCorpsFile, f)) return -2;
  if (header) *header = f.header;
  return 0;
}

// Returns 1 when there is nothing fit to write back, 0 when the slot holds the working corps
// afterwards, and -1 when the write failed.
int WriteWorkingBackToSlot(const std::string& dir, int slot, int weaponCount) {
  if (slot < 1 || slot > kCorpsSlotCount) return 1;
  UserCorpsFile work, old;
  if (ReadCorpsFile(dir, kWorkingCorpsFile, work, weaponCount) != CorpsFileStatus::kOk) return 1;
  if (ReadCorpsFile(dir, CorpsSlotFileName(slot), old, weaponCount) != CorpsFileStatus::kOk) return 1;
  // The slot may hold a different corps than the one being played; without this test that corps
  // would be overwritten.
  if (!SameCorpsIdentity(old.header, work.header.corpsName, work.header.creationStamp)) return 1;
  // Equal files need no write, so this case succeeds even where the folder cannot be written.
  if (std::memcmp(&old, &work, sizeof work) == 0) return 0;
  return WriteCorpsFile(dir, CorpsSlotFileName(slot), work) ? 0 : -1;
}

int ReadWorkingCorpsHeader(const std::string& dir, UserCorpsHeader& out, int weaponCount) {
  UserCorpsFile f;
  if (ReadCorpsFile(dir, kWorkingCorpsFile, f, weaponCount) != CorpsFileStatus::kOk) return -1;
  out = f.header;
  return 0;
}

// Only the header is exchanged; the unit records are those of the file. Returns -1 when the file
// is unusable or belongs to another corps, -2 when the write failed.
int WriteWorkingCorpsHeader(const std::string& dir, const UserCorpsHeader& h) {
  UserCorpsFile f;
  if (ReadCorpsFile(dir, kWorkingCorpsFile, f, 0) != CorpsFileStatus::kOk) return -1;
  if (!SameCorpsIdentity(f.header, h.corpsName, h.creationStamp)) return -1;
  f.header = h;
  return WriteCorpsFile(dir, kWorkingCorpsFile, f) ? 0 : -2;
}

std::string CorpsWriteFailureText(int whatText, int adviceText) {
  return LoadResString(whatText) + "|" + LoadResString(WriteFaultText(kStrWriteError)) + "|" +
         LoadResString(adviceText);
}

void ShowCorpsWriteFailure(int whatText, int adviceText) {
  ShowMultiLineBox(CorpsWriteFailureText(whatText, adviceText).c_str());
  RequestRedraw();
  WaitClickOrTimeoutPlain(kWriteFailureWait);
  CloseMultiLineBox();
}

int ReturnSortiedUnits(const std::string& userDir, UserCorpsHeader& live, uint8_t& setupFlags, int flags) {
  const bool portraitOpen = (flags & kReturnPortraitOpen) != 0;
  // Closes the portrait only when one is open at that point, which each caller has to state.
  auto nothing = [&](bool closePortrait) {
    if (closePortrait) ClosePortraitBox();
    return -1;
  };
  if (setupFlags == 0 || live.sortieArmy == 0) return nothing(portraitOpen);
  UserCorpsFile f;
  if (ReadCorpsFile(userDir, kWorkingCorpsFile, f, 0) != CorpsFileStatus::kOk) return nothing(portraitOpen);
  if (!SameCorpsIdentity(f.header, live.corpsName, live.creationStamp)) {
    ShowMessageBox(LoadResString(kStrOtherCorpsFile).c_str());
    return nothing(portraitOpen);
  }
  if (!portraitOpen) TalkPortraitMenu(0, LoadResString(kStrReturnUnits).c_str());
  if (flags & kReturnAsk) {
    // The portrait is open by now, whether the caller or the line above opened it, so a refusal
    // always closes it.
    if (ConfirmBox(LoadResString(kStrReturnStart).c_str(), 14, 40) != 0) return nothing(true);
  } else {
    WaitClickOrTimeoutPlain(1);
  }
  TypePortraitTextMenu(0, LoadResString(kStrReturnBusy).c_str());
  UserCorpsHeader& h = f.header;
  std::memset(h.sortieMapName, 0, sizeof h.sortieMapName);
  std::memset(h.sortieStamp, 0, sizeof h.sortieStamp);
  h.sortieArmy = 0;
  for (UserUnitRecord& r : f.units) {
    // Only records with a changed reference need a new check byte; the rest keep their bytes.
    if (r.members == 0 || r.deployedRef == 0) continue;
    r.deployedRef = 0;
    SetUserUnitChecksum(r);
  }
  // live and setupFlags are still unchanged here, so after a failure the sortie stands in memory
  // as it does on disk and the call can be made again.
  if (!WriteCorpsFile(userDir, kWorkingCorpsFile, f)) {
    ClosePortraitBox();
    ShowCorpsWriteFailure(kStrReturnUnwritten, kStrReturnAdvice);
    return -1;
  }
  live = h;
  // Keeps the two lowest bits and drops the others: 0x07 becomes 0x03.
  setupFlags &= 0x03;
  TypePortraitTextMenu(7, LoadResString(kStrReturnDone).c_str());
  WaitClickOrTimeoutPlain(5);
  ClosePortraitBox();
  return 0;
}

std::vector<WeaponTypeOffer> ReadWeaponTypeOffers(const std::vector<uint8_t>& cat) {
  std::vector<WeaponTypeOffer> out;
  if (cat.size() < kWeaponRecordSize) return out;
  for (int k = 0; k < kWeaponTypeMax; ++k) {
    if (cat[kOffsetAvailability + k] != 1) continue;
    // A code past the four types would give a corps every read refuses.
    if (cat[kOffsetTypeCodes + k] > 3) continue;
    WeaponTypeOffer o;
    // The position in the catalogue, not in the returned list: when type 1 is skipped, the second
    // offer carries k = 2. BuildNewCorpsHeader expects this number.
    o.k = k;
    std::memcpy(o.name, cat.data() + 16 * k, 16);
    out.push_back(o);
  }
  return out;
}

void BuildNewCorpsHeader(UserCorpsHeader& h, const std::string& corpsName, const std::string& userName,
                         const uint8_t stamp[6], bool rich, bool richStocks,
                         const std::vector<uint8_t>& cat, int k) {
  std::memset(&h, 0, sizeof h);
  CopyField(h.corpsName, sizeof h.corpsName, corpsName);
  CopyField(h.userName, sizeof h.userName, userName);
  std::memcpy(h.creationStamp, stamp, 6);
  // Only five bytes of the given stamp survive; the sixth is always zero.
  h.creationStamp[5] = 0;
  h.funds = rich ? kRichCorpsStock : kNewCorpsFunds;
  // rich alone raises just the funds; fuel and materials need richStocks as well.
  h.fuel = rich && richStocks ? kRichCorpsStock : kNewCorpsFuel;
  h.materials = rich && richStocks ? kRichCorpsStock : kNewCorpsMaterials;
  h.lastSerial = 0;
  // Without a usable type the header keeps its names, stamp and stocks but has an empty
  // purchasable list, and MakeFirstUnit then finds nothing.
  if (k < 0 || k >= kWeaponTypeMax || cat.size() < kWeaponRecordSize) return;
  h.weaponType = cat[kOffsetTypeCodes + k];
  std::memcpy(h.weaponTypeName, cat.data() + 16 * k, 16);
  int n = 0;
  for (int id = 1; id <= kCatalogueRecords && n < kPurchasableWeapons; ++id) {
    WeaponRecord rec;
    if (!CatalogueRecord(cat, id, rec)) break;
    // Takes weapons of this type that need no development. Ids are visited in rising order, so the
    // list comes out sorted with its free places last.
    if ((rec.weaponTypeMask.get() >> k) & 1 && rec.developCost == 0) h.purchasable[n++] = static_cast<uint16_t>(id);
  }
}

bool MakeFirstUnit(const UserCorpsHeader& h, const std::vector<uint8_t>& cat, const UnitTypeTable& types,
                   UserUnitRecord& out) {
  // Entries are tried in list order and the first match wins. Free entries and numbers past the
  // catalogue's end are passed over.
  for (const u16le& entry : h.purchasable) {
    const int w = entry.get();
    WeaponRecord rec;
    if (w == 0 || !CatalogueRecord(cat, w, rec)) continue;
    if (rec.typeIndex >= kUnitTypeCount) continue;
    const UnitTypeRecord& t = types.rows[rec.typeIndex];
    if (t.classLetter != 'D' || t.secondLetter != 'Q') continue;
    // Cleared only once a weapon fits, so a false result leaves out untouched.
    std::memset(&out, 0, sizeof out);
    std::memcpy(out.name, t.name, sizeof out.name);
    out.weaponId = static_cast<uint16_t>(w);
    out.members = rec.members;
    out.strength = static_cast<uint8_t>(rec.members * rec.memberStrength);
    out.fuel = rec.packs[0].fuel.get();
    // Takes the last serial as it stands, without counting it up; a header from
    // BuildNewCorpsHeader has 0 there.
    out.serial = h.lastSerial.get();
    SetUserUnitChecksum(out);
    return true;
  }
  return false;
}

void BuildNewCorpsFile(UserCorpsFile& f, const UserCorpsHeader& h, const UserUnitRecord* firstUnit) {
  // Zeroed records have weapon number 0 and so count as empty. Without a first unit the corps
  // starts with no units at all.
  std::memset(&f, 0, sizeof f);
  f.header = h;
  if (firstUnit) f.units[0] = *firstUnit;
}

std::string UserDiskLabel() {
  std::string label = "TARNEVALDIS 4 USER DISK";
  // Pads the label with spaces to its fixed length.
  label.resize(kUserDiskLabelBytes, ' ');
  return label;
}

}  // namespace dz
