/*
 * Holds a settings file as one growing text buffer, store_, and an ordered list of entries that
 * mark ranges in it. Parsing fills both, and lookups walk the entries from the top. An edit
 * appends new text to the buffer and then repoints or inserts an entry, so the order of the
 * entries, not that of the buffer, is the order of the file. Writing out follows the entries and
 * therefore leaves replaced text behind. The one-shot functions at the end load, look up or
 * change, and save in a single call.
 */
#include "platform/ini.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <climits>
#include <cstdio>

#include "platform/files.h"
#include "platform/game_state.h"

namespace dz {

namespace {

// [b, e) of s with blanks and tabs cut at both ends.
void TrimRange(const char* s, size_t& b, size_t& e) {
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
}

// Whole names, every byte (a NUL inside a name is a byte like any other).
bool SameNameNoCase(const char* a, size_t an, const std::string& b) {
  // The length test comes first because std::equal reads as many bytes from b as from a. The casts
  // keep bytes above 0x7F from reaching tolower as negative values, which it does not accept.
  return an == b.size() && std::equal(a, a + an, b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

int ParseProfileInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool neg = false;
  // Only one sign is taken, so "--5" stops at the second '-' and gives 0.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    v = v * 10 + (text[i] - '0');
    // Holding v at 2147483648 keeps the next multiplication within long long however many digits
    // follow. It is one more than INT_MAX so that "-2147483648" still comes out exactly; without a
    // minus the final clamp brings it down to 2147483647.
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (neg) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<int>(v);
}

bool IniFile::Load(const std::string& path) { return Load(path, kNoReadLimit) == IniLoadResult::Loaded; }

IniLoadResult IniFile::Load(const std::string& path, size_t maxBytes) {
  std::string text;
  bool tooLarge = false;
  const bool ok = ReadWholeFile(path, text, maxBytes, &tooLarge);
  // Parse runs on failure too, with empty text, so entries from an earlier load never survive a
  // failed one.
  Parse(ok ? text : std::string());
  if (ok) return IniLoadResult::Loaded;
  if (tooLarge) return IniLoadResult::TooLarge;
  return PathExists(path) ? IniLoadResult::Unreadable : IniLoadResult::Missing;
}

void IniFile::Parse(const std::string& text) {
  entries_.clear();
  store_.clear();
  // The one extra byte is for a last line without a line end, which gets a '\n' if it joins a run
  // of other lines.
  store_.reserve(text.size() + 1);
  // One CRLF anywhere makes Text() end every line with CRLF, so a file with mixed line ends is
  // written back uniform.
  crlf_ = text.find("\r\n") != std::string::npos;
  size_t pos = 0;
  bool inRun = false;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    const size_t next = nl == std::string::npos ? text.size() : nl + 1;
    if (end > pos && text[end - 1] == '\r') --end;
    // The line goes into the store as it stands, then is classified there.
    const uint32_t off = static_cast<uint32_t>(store_.size());
    store_.append(text, pos, end - pos);
    // Taken after the append, which may move the buffer, and not used again once a '\n' is added
    // below.
    const char* s = store_.data();
    size_t b = off, e = store_.size();
    TrimRange(s, b, e);
    Entry entry;
    entry.rawOff = off;
    if (b < e && s[b] == '[') {
      // The first ']' ends the name, and anything after it stays in the raw line only. Without a
      // ']' the line remains kOther.
      const void* close = std::memchr(s + b, ']', e - b);
      if (close) {
        size_t nb = b + 1, ne = static_cast<size_t>(static_cast<const char*>(close) - s);
        TrimRange(s, nb, ne);
        entry.kind = kSection;
        entry.nameOff = static_cast<uint32_t>(nb);
        entry.nameLen = static_cast<uint32_t>(ne - nb);
      }
    } else if (b < e && s[b] != ';') {
      const void* eq = std::memchr(s + b, '=', e - b);
      // A line that starts with '=' has no name and stays kOther. The first '=' splits the line,
      // so "a=b=c" is key "a" with value "b=c"; a ';' further along is part of the value.
      if (eq && eq != s + b) {
        const size_t at = static_cast<size_t>(static_cast<const char*>(eq) - s);
        size_t nb = b, ne = at, vb = at + 1, ve = e;
        TrimRange(s, nb, ne);
        TrimRange(s, vb, ve);
        entry.kind = kKey;
        entry.nameOff = static_cast<uint32_t>(nb);
        entry.nameLen = static_cast<uint32_t>(ne - nb);
        entry.valueOff = static_cast<uint32_t>(vb);
        entry.valueLen = static_cast<uint32_t>(ve - vb);
      }
    }
    entry.rawLen = static_cast<uint32_t>(store_.size() - off);
    if (entry.kind == kOther) {
      store_ += '\n';
      if (inRun) {
        // Neighbouring other lines are also neighbours in store_, so lengthening the last entry is
        // enough to take in this one. For a blank line followed by ";x" the run grows from 1 byte
        // to 1 + 2 + 1 = 4.
        entries_.back().rawLen += entry.rawLen + 1;
      } else {
        entry.rawLen += 1;
        entries_.push_back(entry);
        inRun = true;
      }
    } else {
      entries_.push_back(entry);
      inRun = false;
    }
    pos = next;
  }
  store_.shrink_to_fit();
}

std::string IniFile::Text() const {
  std::string out;
  out.reserve(store_.size() + entries_.size() * 2);
  const char* eol = crlf_ ? "\r\n" : "\n";
  for (const Entry& e : entries_) {
    if (e.kind != kOther) {
      out.append(store_, e.rawOff, e.rawLen);
      out += eol;
    } else if (!crlf_) {
      out.append(store_, e.rawOff, e.rawLen);
    } else {
      // Runs are stored with bare '\n', so each one gets its '\r' back here.
      for (uint32_t i = e.rawOff; i < e.rawOff + e.rawLen; ++i) {
        if (store_[i] == '\n') out += '\r';
        out += store_[i];
      }
    }
  }
  return out;
}

bool IniFile::Save(const std::string& path) const {
  // A thread with no current game writes through a plain FileSystem made for this one call.
  if (GameStateExists()) return Save(path, CurrentFileSystem());
  FileSystem fs;
  return Save(path, fs);
}

bool IniFile::Save(const std::string& path, FileSystem& fs) const {
  std::string text = Text();
  return WriteFileAtomically(path, text.data(), text.size(), fs);
}

bool IniFile::NameIs(const Entry& e, const std::string& name) const {
  return SameNameNoCase(store_.data() + e.nameOff, e.nameLen, name);
}

int IniFile::FindSection(const std::string& section) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].kind == kSection && NameIs(entries_[i], section)) return static_cast<int>(i);
  return -1;
}

int IniFile::FindKey(const std::string& section, const std::string& key) const {
  // Keys of every section of that name count (the first match wins), as a
  // hand-edited file may repeat a section.
  bool in = false;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    // Each header switches the match on or off again. Keys above the first header are never found,
    // as the flag starts false.
    if (e.kind == kSection) in = NameIs(e, section);
    else if (in && e.kind == kKey && NameIs(e, key)) return static_cast<int>(i);
  }
  return -1;
}

bool IniFile::Has(const std::string& section, const std::string& key) const { return FindKey(section, key) >= 0; }

std::string IniFile::GetString(const std::string& section, const std::string& key, const std::string& def) const {
  int i = FindKey(section, key);
  return i < 0 ? def : store_.substr(entries_[i].valueOff, entries_[i].valueLen);
}

int IniFile::GetInt(const std::string& section, const std::string& key, int def) const {
  int i = FindKey(section, key);
  return i < 0 ? def : ParseProfileInt(store_.substr(entries_[i].valueOff, entries_[i].valueLen));
}

// Only appends the text; the caller must place the returned entry in entries_. Entries hold
// offsets rather than pointers, so they stay valid when store_ grows. With 20 bytes stored,
// "Vol=7" gets rawOff and nameOff 20, nameLen 3, valueOff 24 and valueLen 1, while "[A]" would get
// nameOff 21 to step over the bracket.
IniFile::Entry IniFile::AddLine(const std::string& raw, Kind kind, const std::string& name,
                                const std::string& value) {
  // raw is name + one separator + value, or "[" + name + "]".
  Entry e;
  e.kind = kind;
  e.rawOff = static_cast<uint32_t>(store_.size());
  e.rawLen = static_cast<uint32_t>(raw.size());
  store_ += raw;
  e.nameOff = e.rawOff + (kind == kSection ? 1 : 0);
  e.nameLen = static_cast<uint32_t>(name.size());
  e.valueOff = static_cast<uint32_t>(e.rawOff + name.size() + 1);
  e.valueLen = kind == kKey ? static_cast<uint32_t>(value.size()) : 0;
  return e;
}

void IniFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
  int i = FindKey(section, key);
  if (i >= 0) {
    // Keep the spelling found in the file.
    const std::string name = store_.substr(entries_[i].nameOff, entries_[i].nameLen);
    // The line is rebuilt without blanks around '=': setting "Volume" to 7 turns "volume = 3" into
    // "volume=7". The old bytes stay in store_ until the next Parse, so TextBytes() grows with
    // each change.
    entries_[i] = AddLine(name + "=" + value, kKey, name, value);
    return;
  }
  const Entry kv = AddLine(key + "=" + value, kKey, key, value);
  int s = FindSection(section);
  if (s < 0) {
    // A run of other lines before it has no line end missing: each of its
    // lines already ends with one.
    entries_.push_back(AddLine("[" + section + "]", kSection, section, ""));
    entries_.push_back(kv);
    return;
  }
  // After the last key line of the section (blank lines and comments after
  // it stay below the new key).
  size_t at = static_cast<size_t>(s) + 1;
  // The scan runs to the next header and remembers the slot after the last key seen. With the
  // header at entry 4, a key at 5, comments at 6 and the next header at 7, the new key goes in at
  // 6. A section without keys gets it right below its header.
  for (size_t j = at; j < entries_.size() && entries_[j].kind != kSection; ++j)
    if (entries_[j].kind == kKey) at = j + 1;
  entries_.insert(entries_.begin() + static_cast<long>(at), kv);
}

void IniFile::SetInt(const std::string& section, const std::string& key, int value) {
  // The longest value, "-2147483648", needs 12 bytes with its NUL.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", value);
  SetString(section, key, buf);
}

int ReadProfileInt(const std::string& path, const std::string& section, const std::string& key, int def) {
  IniFile f;
  // The result can be ignored: a failed load leaves an empty profile, so the lookup returns def.
  f.Load(path);
  return f.GetInt(section, key, def);
}

bool WriteProfileInt(const std::string& path, const std::string& section, const std::string& key, int value) {
  if (GameStateExists()) return WriteProfileInt(path, section, key, value, CurrentFileSystem());
  FileSystem fs;
  return WriteProfileInt(path, section, key, value, fs);
}

bool WriteProfileInt(const std::string& path, const std::string& section, const std::string& key, int value,
                     FileSystem& fs) {
  IniFile f;
  // A file that exists but cannot be read is never replaced by a new one.
  if (!f.Load(path) && PathExists(path)) return false;
  // When the file is missing the profile is empty, so this builds a new one holding just the
  // section line and the key line.
  f.SetInt(section, key, value);
  return f.Save(path, fs);
}

}  // namespace dz
