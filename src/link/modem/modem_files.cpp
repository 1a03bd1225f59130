/*
 * Converts the modem list and the phone book between their byte records and typed entries, and
 * carries out the edits on both files. Reading runs from the whole file through a parser, which
 * refuses a malformed file outright, to the FromRecord converters; writing runs back through the
 * ToRecord converters and an image builder to Replace. ModemFiles caches no file contents: an edit
 * reads the file again, changes it in memory and replaces it whole, so it stops before writing
 * when the file is missing or damaged. LoadModemState and LoadPhoneBook create absent files before
 * they read.
 */
#include "link/modem/modem_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/files.h"
#include "shell/shell_state.h"

namespace dz::link {

namespace {

// The text of a zero-terminated field; false when the field holds no
// terminator.
bool FieldText(const char* field, size_t size, std::string& out) {
  // The search stops at size, so a field without a terminator is not read past its end. On false,
  // out is untouched and the caller decides what to do.
  const void* end = std::memchr(field, 0, size);
  if (!end) return false;
  out.assign(field, static_cast<const char*>(end) - field);
  return true;
}

// Writes s into a field, zero-terminated, zeros after it.
void PutField(char* field, size_t size, const std::string& s) {
  // Clearing the field first and copying at most size - 1 bytes guarantees the terminator that
  // FieldText looks for: 40 bytes put into a 32-byte field keep the first 31.
  std::memset(field, 0, size);
  std::memcpy(field, s.data(), std::min(s.size(), size - 1));
}

bool ValidFlagChar(char c) { return c == '0' || c == '1'; }

// An existing file keeps its own spelling, so a write replaces that file instead of adding a
// second one that differs only in case. The fallback joins the two parts directly, so dir must end
// with a slash.
std::string PathIn(const std::string& dir, const char* name) {
  std::string path = FindFileNoCase(dir, name);
  return path.empty() ? dir + name : path;
}

// Needs at least 48 bytes; both parsers check the length before calling it.
CommFileHeader HeaderOf(std::span<const uint8_t> bytes) {
  CommFileHeader h;
  std::memcpy(&h, bytes.data(), sizeof h);
  return h;
}

// The date field has no terminator: ten characters fill it completely. A shorter text is padded
// with zeros, a longer one is cut.
void StampDate(CommFileHeader& h, const std::string& date) {
  std::memset(h.date, 0, sizeof h.date);
  std::memcpy(h.date, date.data(), std::min(date.size(), sizeof h.date));
}

}  // namespace

// ---- records ----

ModemEntryRecord ModemEntryToRecord(const ModemEntry& e) {
  // Value-initialising the record also zeroes its unused tail, so no stray memory reaches the
  // file.
  ModemEntryRecord r{};
  PutField(r.name, sizeof r.name, e.name);
  for (size_t i = 0; i < e.init.size(); ++i) PutField(r.init[i], sizeof r.init[i], e.init[i]);
  PutField(r.mnpOn, sizeof r.mnpOn, e.mnpOn);
  PutField(r.mnpOff, sizeof r.mnpOff, e.mnpOff);
  // Bits become characters in speed order, then MNP: caps 0x87 (speeds 0 to 2 and MNP) is written
  // as "111001".
  for (int s = 0; s < kModemSpeedCount; ++s) r.caps[s] = (e.caps & kModemSpeedBits[s]) ? '1' : '0';
  r.caps[5] = e.HasMnp() ? '1' : '0';
  return r;
}

ModemEntry ModemEntryFromRecord(const ModemEntryRecord& r) {
  // A field without its terminator is cut at the last byte.
  auto text = [](const char* f, size_t n) {
    // ParseModemFile has already refused records with an unterminated field, so the cut matters
    // only when this converter is called on a record directly.
    std::string s;
    if (!FieldText(f, n, s)) s.assign(f, n - 1);
    return s;
  };
  ModemEntry e;
  e.name = text(r.name, sizeof r.name);
  for (size_t i = 0; i < e.init.size(); ++i) e.init[i] = text(r.init[i], sizeof r.init[i]);
  e.mnpOn = text(r.mnpOn, sizeof r.mnpOn);
  e.mnpOff = text(r.mnpOff, sizeof r.mnpOff);
  for (int s = 0; s < kModemSpeedCount; ++s)
    if (r.caps[s] == '1') e.caps |= kModemSpeedBits[s];
  if (r.caps[5] == '1') e.caps |= kModemMnpBit;
  return e;
}

PhoneBookRecord PhoneBookEntryToRecord(const PhoneBookEntry& e) {
  PhoneBookRecord r{};
  PutField(r.name, sizeof r.name, e.name);
  PutField(r.number, sizeof r.number, e.number);
  r.mnp = e.UsesMnp() ? '1' : '0';
  // The low four bits of flags can hold up to 15, but the parser accepts only '0' to '4'. Clamping
  // keeps the file readable: flags 0x84 gives speed '4' with MNP '1', and an index of 15 also
  // becomes '4'.
  r.speed = static_cast<char>('0' + std::clamp(e.SpeedIndex(), 0, kModemSpeedCount - 1));
  return r;
}

PhoneBookEntry PhoneBookEntryFromRecord(const PhoneBookRecord& r) {
  PhoneBookEntry e;
  if (!FieldText(r.name, sizeof r.name, e.name)) e.name.assign(r.name, sizeof r.name - 1);
  if (!FieldText(r.number, sizeof r.number, e.number)) e.number.assign(r.number, sizeof r.number - 1);
  // The zero byte of an entry never written becomes speed index 0, not kDefaultSpeedIndex.
  const int speed = (r.speed >= '0' && r.speed <= '4') ? r.speed - '0' : 0;
  e.flags = static_cast<uint8_t>(speed | (r.mnp == '1' ? kModemMnpBit : 0));
  return e;
}

// ---- parsers ----

std::optional<ModemFile> ParseModemFile(std::span<const uint8_t> bytes) {
  // This must come before HeaderOf, which copies 48 bytes without looking at the length.
  if (bytes.size() < kCommHeaderSize) return std::nullopt;
  ModemFile f;
  f.header = HeaderOf(bytes);
  const size_t count = f.header.entryCount;
  // An exact match is required, so trailing bytes are refused as well as a short file: three
  // entries need 48 + 3 x 224 = 720 bytes. It also keeps the copies in the loop below within
  // bounds.
  if (bytes.size() != kCommHeaderSize + count * kModemEntrySize) return std::nullopt;
  // The write and delete routines rely on this to treat the first protectedCount entries as
  // existing ones.
  if (f.header.protectedCount > count) return std::nullopt;
  f.protectedCount = f.header.protectedCount;
  f.entries.reserve(count);
  for (size_t n = 0; n < count; ++n) {
    ModemEntryRecord r;
    std::memcpy(&r, bytes.data() + kCommHeaderSize + n * kModemEntrySize, sizeof r);
    // Only receives the text while terminators are tested; the values kept come from the converter
    // below.
    std::string probe;
    if (!FieldText(r.name, sizeof r.name, probe)) return std::nullopt;
    for (const auto& c : r.init)
      if (!FieldText(c, sizeof c, probe)) return std::nullopt;
    if (!FieldText(r.mnpOn, sizeof r.mnpOn, probe) || !FieldText(r.mnpOff, sizeof r.mnpOff, probe))
      return std::nullopt;
    if (!std::all_of(std::begin(r.caps), std::end(r.caps), ValidFlagChar)) return std::nullopt;
    f.entries.push_back(ModemEntryFromRecord(r));
  }
  return f;
}

std::optional<PhoneBookFile> ParsePhoneBookFile(std::span<const uint8_t> bytes) {
  // The length is fixed, so the header's count byte plays no part in reading the eight entries.
  if (bytes.size() != kPhoneBookFileSize) return std::nullopt;
  PhoneBookFile f;
  f.header = HeaderOf(bytes);
  for (int n = 0; n < kPhoneBookEntries; ++n) {
    PhoneBookRecord r;
    std::memcpy(&r, bytes.data() + kCommHeaderSize + n * kPhoneBookEntrySize, sizeof r);
    std::string probe;
    if (!FieldText(r.name, sizeof r.name, probe) || !FieldText(r.number, sizeof r.number, probe))
      return std::nullopt;
    // An entry never written may hold zeros for both characters.
    if (!(ValidFlagChar(r.mnp) || r.mnp == 0)) return std::nullopt;
    if (!((r.speed >= '0' && r.speed <= '4') || r.speed == 0)) return std::nullopt;
    f.entries[n] = PhoneBookEntryFromRecord(r);
  }
  return f;
}

std::vector<uint8_t> ModemFileImage(const ModemFile& f) {
  // The count must fit the header's single byte, so entries past the 255th are left out of the
  // image.
  const size_t count = std::min<size_t>(f.entries.size(), kMaxModemEntries);
  std::vector<uint8_t> out(kCommHeaderSize + count * kModemEntrySize, 0);
  CommFileHeader h = f.header;
  h.entryCount = static_cast<uint8_t>(count);
  // The negative case is removed before the cast to size_t; otherwise -1 would turn into a huge
  // value and clamp to count, protecting the whole list. The value comes from f.protectedCount,
  // not from the copy in the header.
  h.protectedCount = static_cast<uint8_t>(std::clamp<size_t>(static_cast<size_t>(std::max(f.protectedCount, 0)), 0, count));
  std::memcpy(out.data(), &h, sizeof h);
  for (size_t n = 0; n < count; ++n) {
    const ModemEntryRecord r = ModemEntryToRecord(f.entries[n]);
    std::memcpy(out.data() + kCommHeaderSize + n * kModemEntrySize, &r, sizeof r);
  }
  return out;
}

std::vector<uint8_t> PhoneBookFileImage(const PhoneBookFile& f) {
  std::vector<uint8_t> out(kPhoneBookFileSize, 0);
  // Unlike in the modem list, the header goes out unchanged, count byte included.
  std::memcpy(out.data(), &f.header, sizeof f.header);
  for (int n = 0; n < kPhoneBookEntries; ++n) {
    const PhoneBookRecord r = PhoneBookEntryToRecord(f.entries[n]);
    std::memcpy(out.data() + kCommHeaderSize + n * kPhoneBookEntrySize, &r, sizeof r);
  }
  return out;
}

std::string TodayDateText() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[40];
  // tm_year counts from 1900 and tm_mon from 0. The remainder holds the year to four digits, so
  // the text has the ten characters StampDate has room for.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", (t.tm_year + 1900) % 10000, t.tm_mon + 1, t.tm_mday);
  return text;
}

// ---- file routines ----

ModemFiles::ModemFiles(std::string userDirectory, FileSystem* fs, std::function<std::string()> today)
    : dir_(WithTrailingSlash(std::move(userDirectory))), fs_(fs), today_(std::move(today)) {}

// The path is looked up on each call, so a file created after this object is still found under its
// actual spelling.
std::string ModemFiles::ModemPath() const { return PathIn(dir_, kModemFileName); }
std::string ModemFiles::PhoneBookPath() const { return PathIn(dir_, kPhoneBookFileName); }

CommFileResult ModemFiles::ReadModemFile(ModemFile& out) const {
  std::vector<uint8_t> bytes;
  bool tooLarge = false;
  // 48 + 255 x 224 = 57168 bytes, the largest list the count byte can describe. A longer file
  // exists but cannot be valid, so it counts as damaged, not missing.
  const size_t limit = kCommHeaderSize + kMaxModemEntries * kModemEntrySize;
  if (!ReadWholeFile(ModemPath(), bytes, limit, &tooLarge)) return tooLarge ? CommFileResult::kDamaged : CommFileResult::kMissing;
  std::optional<ModemFile> f = ParseModemFile(bytes);
  if (!f) return CommFileResult::kDamaged;
  out = std::move(*f);
  return CommFileResult::kOk;
}

CommFileResult ModemFiles::ReadPhoneBookFile(PhoneBookFile& out) const {
  std::vector<uint8_t> bytes;
  bool tooLarge = false;
  if (!ReadWholeFile(PhoneBookPath(), bytes, kPhoneBookFileSize, &tooLarge))
    return tooLarge ? CommFileResult::kDamaged : CommFileResult::kMissing;
  std::optional<PhoneBookFile> f = ParsePhoneBookFile(bytes);
  if (!f) return CommFileResult::kDamaged;
  out = *f;
  return CommFileResult::kOk;
}

CommFileResult ModemFiles::Replace(const std::string& path, std::vector<uint8_t> image) const {
  // Stands in when no file system was given to the constructor.
  FileSystem plain;
  FileSystem& fs = fs_ ? *fs_ : plain;
  return fs.ReplaceFile(path, image.data(), image.size()) == 0 ? CommFileResult::kOk : CommFileResult::kWriteFailed;
}

CommFileResult ModemFiles::ReadProtectedModemCount(int& out) const {
  ModemFile f;
  const CommFileResult r = ReadModemFile(f);
  if (r == CommFileResult::kOk) out = f.protectedCount;
  return r;
}

CommFileResult ModemFiles::ReadModemEntry(int n, ModemEntry& out) const {
  ModemFile f;
  const CommFileResult r = ReadModemFile(f);
  if (r != CommFileResult::kOk) return r;
  // The valid range depends on the count in the file, so the index can only be checked after the
  // read.
  if (n < 0 || static_cast<size_t>(n) >= f.entries.size()) return CommFileResult::kBadIndex;
  out = f.entries[static_cast<size_t>(n)];
  return CommFileResult::kOk;
}

CommFileResult ModemFiles::WriteModemEntry(int k, const ModemEntry& e) const {
  ModemFile f;
  const CommFileResult r = ReadModemFile(f);
  if (r != CommFileResult::kOk) return r;
  if (k == 0) {
    if (f.entries.size() >= static_cast<size_t>(kMaxModemEntries)) return CommFileResult::kFull;
    f.entries.push_back(e);
  } else {
    if (k < 1 || static_cast<size_t>(k) > f.entries.size()) return CommFileResult::kBadIndex;
    // k counts from 1 here, hence <=: with two protected entries, k 1 and 2 are refused and 3 is
    // the first that can be changed. Appending skips this test because it alters no existing
    // entry.
    if (k <= f.protectedCount) return CommFileResult::kProtected;
    f.entries[static_cast<size_t>(k - 1)] = e;
  }
  StampDate(f.header, today_ ? today_() : TodayDateText());
  return Replace(ModemPath(), ModemFileImage(f));
}

CommFileResult ModemFiles::DeleteModemEntry(int n) const {
  ModemFile f;
  const CommFileResult r = ReadModemFile(f);
  if (r != CommFileResult::kOk) return r;
  if (n < 0 || static_cast<size_t>(n) >= f.entries.size()) return CommFileResult::kBadIndex;
  // n counts from 0 here, hence <: with two protected entries, n 0 and 1 are refused. An erased
  // entry therefore lies after the protected ones, and protectedCount stays right without
  // adjustment.
  if (n < f.protectedCount) return CommFileResult::kProtected;
  f.entries.erase(f.entries.begin() + n);
  StampDate(f.header, today_ ? today_() : TodayDateText());
  return Replace(ModemPath(), ModemFileImage(f));
}

CommFileResult ModemFiles::ReadPhoneBookEntry(int n, PhoneBookEntry& out) const {
  // The phone book has a fixed size, so a bad index is reported before the file is touched, even
  // if the file is missing.
  if (n < 0 || n >= kPhoneBookEntries) return CommFileResult::kBadIndex;
  PhoneBookFile f;
  const CommFileResult r = ReadPhoneBookFile(f);
  if (r == CommFileResult::kOk) out = f.entries[static_cast<size_t>(n)];
  return r;
}

CommFileResult ModemFiles::WritePhoneBookEntry(int n, const PhoneBookEntry& e) const {
  if (n < 0 || n >= kPhoneBookEntries) return CommFileResult::kBadIndex;
  PhoneBookFile f;
  const CommFileResult r = ReadPhoneBookFile(f);
  if (r != CommFileResult::kOk) return r;
  f.entries[static_cast<size_t>(n)] = e;
  StampDate(f.header, today_ ? today_() : TodayDateText());
  return Replace(PhoneBookPath(), PhoneBookFileImage(f));
}

CommFileResult ModemFiles::ReadCommFileCount(int which, int& out) const {
  if (which == 1) {
    ModemFile f;
    const CommFileResult r = ReadModemFile(f);
    if (r == CommFileResult::kOk) out = static_cast<int>(f.entries.size());
    return r;
  }
  // Any value of which other than 1 ends up here.
  PhoneBookFile f;
  const CommFileResult r = ReadPhoneBookFile(f);
  if (r == CommFileResult::kOk) out = f.header.entryCount;
  return r;
}

CommFileResult ModemFiles::WriteLinkSettings(const ModemState& s) const {
  ModemFile f;
  const CommFileResult r = ReadModemFile(f);
  if (r != CommFileResult::kOk) return r;
  // The order is that of the lineSettings bytes in the header. Each value is clamped to a byte, so
  // -1 is stored as 0. The date is not stamped here; the entries are written back as read.
  const int values[4] = {s.selectedIndex, s.speedIndex, s.dialType, s.mnpInUse};
  for (int i = 0; i < 4; ++i) f.header.lineSettings[i] = static_cast<uint8_t>(std::clamp(values[i], 0, 255));
  return Replace(ModemPath(), ModemFileImage(f));
}

// ---- state ----

void ApplySelectedModemRules(ModemState& s) {
  if (!s.selected.HasMnp()) s.mnpInUse = 0;
  if (!s.selected.HasSpeed(s.speedIndex)) {
    // Searches from the fastest speed down: with caps 0x07 and index 4, the index becomes 2. A
    // modem with no speed bits leaves the index as it was.
    for (int i = kModemSpeedCount - 1; i >= 0; --i)
      if (s.selected.HasSpeed(i)) {
        s.speedIndex = i;
        break;
      }
  }
}

CommFileResult LoadModemState(ModemState& s) {
  if (s.userDirectory.empty()) s.userDirectory = WithTrailingSlash(Shell().userDirectory);
  // The result needs no test for the modem list: if it could not be created, the read below fails
  // and its result is returned.
  EnsureCommFiles(s.userDirectory);
  const ModemFiles files(s.userDirectory);
  ModemFile f;
  const CommFileResult r = files.ReadModemFile(f);
  if (r != CommFileResult::kOk) return r;
  s.protectedCount = f.protectedCount;
  s.loaded = true;
  // The remembered index may lie past the end once entries have been deleted. With an empty list
  // the selection becomes a blank entry, for which the rules below turn MNP off and keep the speed
  // index.
  if (s.selectedIndex < 0 || static_cast<size_t>(s.selectedIndex) >= f.entries.size()) s.selectedIndex = 0;
  s.selected = f.entries.empty() ? ModemEntry{} : f.entries[static_cast<size_t>(s.selectedIndex)];
  ApplySelectedModemRules(s);
  return CommFileResult::kOk;
}

CommFileResult LoadPhoneBook(const std::string& userDirectory, PhoneBook& out) {
  EnsureCommFiles(userDirectory);
  PhoneBookFile f;
  const CommFileResult r = ModemFiles(userDirectory).ReadPhoneBookFile(f);
  // On failure out keeps its former contents.
  if (r == CommFileResult::kOk) out = f.entries;
  return r;
}

// ---- the files a new user folder gets ----

ModemFile DefaultModemFile() {
  // Only the protected count and the date are set here; ModemFileImage derives the count byte from
  // the entries. In the caps values, 0x9F is all five speeds with MNP, 0x07 the three slowest, and
  // 0x1F all five without MNP.
  ModemFile f;
  auto modem = [](const char* name, const char* i1, const char* i2, const char* i3, const char* on,
                  const char* off, uint8_t caps) {
    ModemEntry e;
    e.name = name;
    e.init = {i1, i2, i3};
    e.mnpOn = on;
    e.mnpOff = off;
    e.caps = caps;
    return e;
  };
  // Names are Shift-JIS: plain ASCII here.
  f.entries.push_back(modem("Standard AT modem 9600", "E0V1Q0", "X4", "", "\\N3", "\\N0", 0x9F));
  f.entries.push_back(modem("Standard AT modem 2400", "E0V1Q0", "", "", "", "", 0x07));
  f.entries.push_back(modem("TCP line", "E0V1", "", "", "", "", 0x1F));
  f.protectedCount = 2;
  StampDate(f.header, TodayDateText());
  return f;
}

PhoneBookFile DefaultPhoneBookFile() {
  PhoneBookFile f;
  // Gives each blank entry speed index 2 with MNP off, so its record holds '2' and '0' instead of
  // zero bytes.
  for (PhoneBookEntry& e : f.entries) e.flags = kDefaultSpeedIndex;
  StampDate(f.header, TodayDateText());
  return f;
}

bool EnsureCommFiles(const std::string& userDirectory, FileSystem* fs) {
  const std::string dir = WithTrailingSlash(userDirectory);
  FileSystem plain;
  FileSystem& use = fs ? *fs : plain;
  bool ok = true;
  // Only the presence of the file is tested, in any letter case, and its contents are not parsed.
  if (FindFileNoCase(dir, kModemFileName).empty()) {
    const std::vector<uint8_t> image = ModemFileImage(DefaultModemFile());
    ok = use.ReplaceFile(dir + kModemFileName, image.data(), image.size()) == 0 && ok;
  }
  if (FindFileNoCase(dir, kPhoneBookFileName).empty()) {
    const std::vector<uint8_t> image = PhoneBookFileImage(DefaultPhoneBookFile());
    // The write stands to the left of && ok, so the phone book is still attempted after the modem
    // list failed, and the earlier failure is still returned.
    ok = use.ReplaceFile(dir + kPhoneBookFileName, image.data(), image.size()) == 0 && ok;
  }
  return ok;
}

}  // namespace dz::link
