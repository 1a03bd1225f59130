// The user corps files: the four slot files USR_UNT1.RQA to USR_UNT4.RQA,
// the working file USR_UNIT.RQA that every corps screen works on, and the
// making of a new corps from the weapon catalogue.
//
// A corps file is outside input: every read checks its length and every
// field that is later used as an index or a count, and a file that fails is
// refused as a whole. Every write replaces the old file only once the new
// one is complete, so a failed write loses nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "records/corps_file.h"
#include "world/tables.h"

namespace dz {

constexpr int kCorpsSlotCount = 4;
constexpr const char* kWorkingCorpsFile = "USR_UNIT.RQA";
constexpr const char* kUserDiskMarker = "RQUSER.DSK";
constexpr const char* kGameDiskMarker = "RQGAME.DSK";
constexpr int kUserDiskLabelBytes = 30;
constexpr int kCatalogueRecords = 400;  // weapon records 1..400 of UNIT.RQA
constexpr int kWeaponTypeMax = 13;      // type names in the catalogue's header record

// Defaults of a new corps.
constexpr int32_t kNewCorpsFunds = 10000;
constexpr int32_t kNewCorpsFuel = 5000;
constexpr int32_t kNewCorpsMaterials = 5000;
constexpr int32_t kRichCorpsStock = 999999;

// "USR_UNT%d.RQA" for slot 1 to 4.
std::string CorpsSlotFileName(int slot);

struct UserCorpsFile {
  UserCorpsHeader header;
  UserUnitRecord units[kUserUnitCount];
};
static_assert(sizeof(UserCorpsFile) == kUserCorpsFileSize);

enum class CorpsFileStatus {
  kOk,
  kMissing,    // no such file
  kShort,      // not exactly 3456 bytes
  kBadHeader,  // a header field out of range
  kBadRecord,  // a unit record field out of range
};

// Checks what later code indexes with: the header's stocks (0 to 999999),
// sortie army (0 to 4), weapon type (0 to 3) and purchasable weapons (0 or a
// record of the catalogue); each used record's weapon (a catalogue record),
// members (at most 16, what a unit record holds), pack (0 to 3), experience
// (at most 250) and deployed reference (0 to 200, and no unit named by two
// records).
// weaponCount 0 skips the catalogue bounds (no catalogue read yet) but
// keeps the limit of 400 records. A record whose check byte is wrong is
// not refused here: it is damaged, shown, and never placed.
CorpsFileStatus ValidateCorpsFile(const UserCorpsFile& f, int weaponCount);
CorpsFileStatus ValidateCorpsHeader(const UserCorpsHeader& h, int weaponCount);

// dir + name (looked up without regard to case), read whole and checked.
CorpsFileStatus ReadCorpsFile(const std::string& dir, const std::string& name, UserCorpsFile& out,
                              int weaponCount);
// Writes dir + name with the atomic replace; false when it failed (the old
// file is then as it was).
bool WriteCorpsFile(const std::string& dir, const std::string& name, const UserCorpsFile& f);
// The same through a given file layer (tests make its steps fail).
bool WriteCorpsFile(const std::string& dir, const std::string& name, const UserCorpsFile& f, FileSystem& fs);

// A used header: a user name (slot list) ...
inline bool CorpsHeaderHasUser(const UserCorpsHeader& h) { return h.userName[0] != 0; }
// ... and a corps name (slot chooser of the preparation screen).
inline bool CorpsHeaderHasName(const UserCorpsHeader& h) { return h.corpsName[0] != 0; }

// The slot table of the title stage: the headers of the four slot files
// (zero for a missing or refused file) and whether each file was refused.
struct CorpsSlotTable {
  UserCorpsHeader header[kCorpsSlotCount] = {};
  bool refused[kCorpsSlotCount] = {};
  bool Used(int slot) const {
    return slot >= 1 && slot <= kCorpsSlotCount && CorpsHeaderHasUser(header[slot - 1]);
  }
  bool AnyUsed() const {
    for (int s = 1; s <= kCorpsSlotCount; ++s)
      if (Used(s)) return true;
    return false;
  }
};
// Reads the four slot files of dir into the table.
void ScanCorpsSlots(const std::string& dir, CorpsSlotTable& table, int weaponCount);

// Copies slot's file over the working file. The slot file is read and
// checked first; 0, -1 when it is missing or refused (nothing written), -2
// when the working file could not be written (it is as it was).
int CopySlotToWorking(const std::string& dir, int slot, int weaponCount, UserCorpsHeader* header = nullptr);
// Writes the working file back over slot's file, when it holds that slot's
// corps (same identity): what was bought, repaired or renamed since the
// copy is kept. 0 written (or the slot already held the same bytes), 1
// nothing to write (no working file or another corps), -1 the write failed.
// Every writer replaces the working file first and the slot after it, so
// the working file is never the older of the two: the start-up calls this
// for the active slot to mend a pair that a kill between the two writes of
// a result booking left apart.
int WriteWorkingBackToSlot(const std::string& dir, int slot, int weaponCount);

// The working file's header, checked; 0 or -1.
int ReadWorkingCorpsHeader(const std::string& dir, UserCorpsHeader& out, int weaponCount);

// Writes h over the working file's header when the file holds the same
// corps (same identity); 0, -1 when the file is missing, unsound or of
// another corps, -2 when the write failed (nothing written either way).
int WriteWorkingCorpsHeader(const std::string& dir, const UserCorpsHeader& h);

// A corps file write failed: a box of several lines with what failed
// (whatText), why (the cause of the game's last failed replacement: a full
// disk, a write-protected folder, a folder gone, else an error while
// writing) and what became of it and what the player can do (adviceText).
// Both texts may hold '|' line breaks. The box stays until a click or key,
// or until its time runs out.
std::string CorpsWriteFailureText(int whatText, int adviceText);
void ShowCorpsWriteFailure(int whatText, int adviceText);

// Ends a sortie of the corps: the working file's header loses the sortie
// map, game stamp and army (and the live header becomes that header), every
// deployed record with members loses its unit reference, and the set-up
// keeps only its first two steps (corps file, game mode). The commander
// says what happens in the portrait box. With kReturnAsk the player
// confirms first; with kReturnPortraitOpen the caller already shows the
// portrait box (it is closed here either way). 0 done; -1 nothing done (no
// corps chosen, a waiting corps, a missing working file or one of another
// corps, a refusal, a failed write: the write failure box says why).
constexpr int kReturnAsk = 0x01;
constexpr int kReturnPortraitOpen = 0x02;
int ReturnSortiedUnits(const std::string& userDir, UserCorpsHeader& live, uint8_t& setupFlags, int flags);

// ---- a new corps ----

// The weapon types the catalogue offers (header record 0 of UNIT.RQA:
// availability bytes at 224, names of 16 bytes at 16 k, type codes at 240 + k);
// a type whose code is not 0 to 3 is left out.
struct WeaponTypeOffer {
  int k = 0;  // 0 to 12
  uint8_t name[16] = {};
};
std::vector<WeaponTypeOffer> ReadWeaponTypeOffers(const std::vector<uint8_t>& catalogue);

// The header of a new corps: names, stamp, the stocks (funds 999999 when
// rich, fuel and materials too when also richStocks), weapon type k of the
// catalogue (its code, its name) and the purchasable list: records 1 to
// 400 whose weapon type mask has bit k and whose development cost is 0, at
// most 80, in record order.
void BuildNewCorpsHeader(UserCorpsHeader& h, const std::string& corpsName, const std::string& userName,
                         const uint8_t stamp[6], bool rich, bool richStocks,
                         const std::vector<uint8_t>& catalogue, int k);

// The headquarters as first unit: the first purchasable weapon whose unit
// type has the class letters 'D' and 'Q'. False when there is none.
bool MakeFirstUnit(const UserCorpsHeader& h, const std::vector<uint8_t>& catalogue,
                   const UnitTypeTable& types, UserUnitRecord& out);

// A whole slot file: header, the first unit when there is one, 99 (or 100)
// empty records.
void BuildNewCorpsFile(UserCorpsFile& f, const UserCorpsHeader& h, const UserUnitRecord* firstUnit);

// The 30-byte label of the user disk marker.
std::string UserDiskLabel();

}  // namespace dz
