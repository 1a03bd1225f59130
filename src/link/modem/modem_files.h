// The modem list "MODEM.RQA" and the phone book "ADDRESS.RQA" in the user
// folder: their byte records, the parsers (bytes to a typed result, no game
// state), the file routines that read, write, append and delete entries,
// and the modem line settings the screens keep.
//
// Both files start with a 48-byte header: bytes 32-41 the date of the last
// change ("YYYY-MM-DD"), 42-45 the line settings (modem list only, written
// when the settings screen closes, never read back), 46 the number of
// protected entries at the top of the modem list, 47 the number of modem
// entries. The modem list then holds that many 224-byte entries, the phone
// book always eight of 80 bytes. A file whose length disagrees with its
// count is refused.
//
// Every write builds the whole new file and replaces the old one
// atomically (the old file stays as it was when a write fails), with
// today's date stamped at offset 32.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace dz {
class FileSystem;
}

namespace dz::link {

constexpr const char* kModemFileName = "MODEM.RQA";
constexpr const char* kPhoneBookFileName = "ADDRESS.RQA";

constexpr size_t kCommHeaderSize = 48;
constexpr size_t kModemEntrySize = 224;
constexpr size_t kPhoneBookEntrySize = 80;
constexpr int kPhoneBookEntries = 8;
constexpr size_t kPhoneBookFileSize = kCommHeaderSize + kPhoneBookEntries * kPhoneBookEntrySize;  // 688
// The count byte is one byte: at most 255 modems.
constexpr int kMaxModemEntries = 255;

// Typed lengths (characters, Shift-JIS bytes for the names).
constexpr int kModemNameMax = 46;
constexpr int kModemCommandMax = 31;
constexpr int kPartnerNameMax = 30;
constexpr int kPhoneNumberMax = 31;

// Speeds 0 to 4: 300, 1200, 2400, 4800, 9600 bps.
constexpr int kModemSpeedCount = 5;
constexpr int kDefaultSpeedIndex = 2;
constexpr uint8_t kModemSpeedBits[kModemSpeedCount] = {0x01, 0x02, 0x04, 0x08, 0x10};
constexpr uint8_t kModemMnpBit = 0x80;
constexpr int kModemSpeedBps[kModemSpeedCount] = {300, 1200, 2400, 4800, 9600};
// Dial types: 0 tone, 1 pulse 10, 2 pulse 20.
constexpr int kDialTypeCount = 3;

// Messages of the file routines.
enum ModemFileStrings : int {
  kStrModemFileMissing = 11135,  // "NOT FOUND MODEM.RQA"
  kStrUserDiskMissing = 11150,   // "NOT FOUND USERDISK"
  kStrNoUserDisk = 11170,        // the line settings could not be written
};

// ---- byte records ----

struct CommFileHeader {
  uint8_t unused[32];       // 0
  char date[10];            // 32 "YYYY-MM-DD"
  uint8_t lineSettings[4];  // 42 modem index, speed index, dial type, MNP in use
  uint8_t protectedCount;   // 46
  uint8_t entryCount;       // 47
};
static_assert(sizeof(CommFileHeader) == kCommHeaderSize && std::is_trivially_copyable_v<CommFileHeader>);

struct ModemEntryRecord {
  char name[48];      // 0 zero-terminated
  char init[3][32];   // 48, 80, 112 initialisation commands 1-3
  char mnpOn[32];     // 144 initialisation used with MNP
  char mnpOff[32];    // 176 initialisation used without MNP
  char caps[6];       // 208 '1'/'0': speeds 300 .. 9600, MNP fitted
  uint8_t zero[10];   // 214
};
static_assert(sizeof(ModemEntryRecord) == kModemEntrySize && std::is_trivially_copyable_v<ModemEntryRecord>);

struct PhoneBookRecord {
  char name[32];      // 0 zero-terminated, zeros after
  char number[32];    // 32 zero-terminated, zeros after
  char mnp;           // 64 '1' or '0'
  char speed;         // 65 '0' .. '4'
  uint8_t zero[14];   // 66
};
static_assert(sizeof(PhoneBookRecord) == kPhoneBookEntrySize && std::is_trivially_copyable_v<PhoneBookRecord>);

// ---- in memory ----

struct ModemEntry {
  std::string name;                 // Shift-JIS, at most 46 bytes
  std::array<std::string, 3> init;  // ASCII, each at most 31
  std::string mnpOn, mnpOff;
  uint8_t caps = 0;                 // kModemSpeedBits | kModemMnpBit

  bool HasMnp() const { return (caps & kModemMnpBit) != 0; }
  bool HasSpeed(int index) const {
    return index >= 0 && index < kModemSpeedCount && (caps & kModemSpeedBits[index]) != 0;
  }
  bool HasAnySpeed() const { return (caps & 0x1F) != 0; }
  bool operator==(const ModemEntry&) const = default;
};

struct PhoneBookEntry {
  std::string name;    // Shift-JIS, at most 30 bytes
  std::string number;  // ASCII, at most 31
  uint8_t flags = 0;   // bit 7 MNP, low four bits the speed index (0-4)

  int SpeedIndex() const { return flags & 0x0F; }
  bool UsesMnp() const { return (flags & kModemMnpBit) != 0; }
  bool operator==(const PhoneBookEntry&) const = default;
};

using PhoneBook = std::array<PhoneBookEntry, kPhoneBookEntries>;

struct ModemFile {
  CommFileHeader header{};  // as read (dates and line settings kept)
  int protectedCount = 0;   // never more than entries.size()
  std::vector<ModemEntry> entries;
};

struct PhoneBookFile {
  CommFileHeader header{};
  PhoneBook entries{};
};

// The line settings and the screens' state; the modem procedures read it.
struct ModemState {
  std::string userDirectory;  // ends with '/'; LoadModemState fills an empty one from the shell's
  ModemEntry selected;        // the selected modem's record
  int selectedIndex = 0;      // its entry, counted from 0
  int protectedCount = 0;
  int speedIndex = kDefaultSpeedIndex;
  int dialType = 0;
  int mnpInUse = 0;
  PhoneBookEntry phone;       // the entry chosen to dial
  int phoneIndex = -1;        // its index, -1 none chosen
  bool loaded = false;        // the selected modem has been read once
};

// ---- parsers and images (bytes in, typed result out) ----

// Null when the length is not 48 + 224 x count, the protected count is
// above the count, or an entry is malformed (capability characters other
// than '0'/'1').
std::optional<ModemFile> ParseModemFile(std::span<const uint8_t> bytes);
// Null when the file is not 688 bytes or an entry's MNP or speed character
// is out of range.
std::optional<PhoneBookFile> ParsePhoneBookFile(std::span<const uint8_t> bytes);

ModemEntryRecord ModemEntryToRecord(const ModemEntry& e);
ModemEntry ModemEntryFromRecord(const ModemEntryRecord& r);
PhoneBookRecord PhoneBookEntryToRecord(const PhoneBookEntry& e);
PhoneBookEntry PhoneBookEntryFromRecord(const PhoneBookRecord& r);

// The whole file image; the count byte is set from entries.
std::vector<uint8_t> ModemFileImage(const ModemFile& f);
std::vector<uint8_t> PhoneBookFileImage(const PhoneBookFile& f);

// "YYYY-MM-DD" of the local date now.
std::string TodayDateText();

// ---- file routines ----

enum class CommFileResult {
  kOk,
  kMissing,      // the file cannot be opened or read
  kDamaged,      // the file was refused by its parser
  kBadIndex,     // no such entry
  kProtected,    // a protected entry cannot be changed
  kFull,         // no room for another entry
  kWriteFailed,  // the replacement could not be written (old file kept)
};

// The routines on the files in one user folder. fs (may be null: the real
// file system) and today (may be empty: TodayDateText) let tests fail a
// write or fix the date.
class ModemFiles {
 public:
  explicit ModemFiles(std::string userDirectory, FileSystem* fs = nullptr,
                      std::function<std::string()> today = {});

  CommFileResult ReadModemFile(ModemFile& out) const;
  CommFileResult ReadPhoneBookFile(PhoneBookFile& out) const;

  // Byte 46 of the modem list.
  CommFileResult ReadProtectedModemCount(int& out) const;
  // Entry n (from 0).
  CommFileResult ReadModemEntry(int n, ModemEntry& out) const;
  // Writes e as entry k (counted from 1) or, for k 0, appends it.
  CommFileResult WriteModemEntry(int k, const ModemEntry& e) const;
  // Removes entry n (from 0); the later ones move down.
  CommFileResult DeleteModemEntry(int n) const;
  // Entries 0 to 7 of the phone book.
  CommFileResult ReadPhoneBookEntry(int n, PhoneBookEntry& out) const;
  CommFileResult WritePhoneBookEntry(int n, const PhoneBookEntry& e) const;
  // which 1: byte 47 of the modem list, which 0: of the phone book.
  CommFileResult ReadCommFileCount(int which, int& out) const;
  // The four line settings at offset 42 of the modem list.
  CommFileResult WriteLinkSettings(const ModemState& s) const;

  std::string ModemPath() const;
  std::string PhoneBookPath() const;

 private:
  CommFileResult Replace(const std::string& path, std::vector<uint8_t> image) const;
  std::string dir_;
  FileSystem* fs_;
  std::function<std::string()> today_;
};

// A modem without MNP switches MNP use off; when the modem lacks the speed
// index, its highest supported speed becomes the index.
void ApplySelectedModemRules(ModemState& s);
// Reads the protected count and entry s.selectedIndex (entry 0 when that
// is gone) into s; the capability rules applied. Creates the two files
// first when the folder has none (EnsureCommFiles).
CommFileResult LoadModemState(ModemState& s);
// All eight phone book entries (the files created first when missing).
CommFileResult LoadPhoneBook(const std::string& userDirectory, PhoneBook& out);

// The files a user folder gets when it has none: three modems, the first
// two protected, and an empty phone book.
ModemFile DefaultModemFile();
PhoneBookFile DefaultPhoneBookFile();
// Writes the default files for those of the two that the folder lacks
// (an existing file, damaged or not, is left alone); false when a write
// failed. fs may be null.
bool EnsureCommFiles(const std::string& userDirectory, FileSystem* fs = nullptr);

// ---- screens the modem procedures use (defined in modem_screens.cpp) ----

// The box of the eight partner names at (23, 40), 34 columns, 9 rows, the
// heading row not highlighted; ClosePhoneBookNames removes it.
void ShowPhoneBookNames(const PhoneBook& book);
void ClosePhoneBookNames();
// Shows the names, lets the player pick one (an entry without a name
// cannot be picked) and closes the box: the entry's index 0-7, or -1 for
// Esc or a right click.
int PickPhoneBookEntry(const PhoneBook& book);

}  // namespace dz::link
