// Private-profile settings files: "[Section]" lines and "key=value" lines.
// Sections and keys match without regard to case, whole names only (a name
// holding a NUL byte matches no plain name); CRLF and LF line ends are both
// read; every other line (comments, blank lines, garbage) is kept as it
// stands when the file is written back. Integer values are written as "%d".
// Saving replaces the file atomically.
//
// The text is kept once; only section and key lines get an entry of their
// own, and each run of other lines is one entry, so a file of many blank
// lines costs little more than its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dz {

class FileSystem;

enum class IniLoadResult { Loaded, Missing, Unreadable, TooLarge };

class IniFile {
 public:
  // Reads path; a missing or unreadable file gives an empty profile and
  // false.
  bool Load(const std::string& path);
  // The same, refusing a file of more than maxBytes (not read beyond that;
  // the profile is then empty).
  IniLoadResult Load(const std::string& path, size_t maxBytes);
  void Parse(const std::string& text);
  // The whole file as text (the line end of the loaded file, LF for new).
  std::string Text() const;
  // Writes the text to path through a temporary file; false on failure
  // (the old file is then unchanged).
  bool Save(const std::string& path) const;
  bool Save(const std::string& path, FileSystem& fs) const;

  bool Has(const std::string& section, const std::string& key) const;
  // The value's text; def when the key is missing.
  std::string GetString(const std::string& section, const std::string& key, const std::string& def) const;
  // The value read as a decimal integer (leading blanks, an optional sign,
  // digits; reading stops at the first other character, no digits give 0,
  // out of range saturates); def when the key is missing.
  int GetInt(const std::string& section, const std::string& key, int def) const;
  // Replaces the value of an existing key in place, else adds the key at
  // the end of its section, else adds the section at the end.
  void SetString(const std::string& section, const std::string& key, const std::string& value);
  void SetInt(const std::string& section, const std::string& key, int value);

  // Entries kept (section lines, key lines, runs of other lines).
  size_t EntryCount() const { return entries_.size(); }
  // Bytes of text kept.
  size_t TextBytes() const { return store_.size(); }

 private:
  enum Kind : uint8_t { kOther = 0, kSection = 1, kKey = 2 };
  // Ranges in store_. A kOther entry is a run of whole lines, each ending
  // with '\n'; the others are one line without its line end.
  struct Entry {
    uint32_t rawOff = 0, rawLen = 0;
    uint32_t nameOff = 0, nameLen = 0;
    uint32_t valueOff = 0, valueLen = 0;
    Kind kind = kOther;
  };
  bool NameIs(const Entry& e, const std::string& name) const;
  Entry AddLine(const std::string& raw, Kind kind, const std::string& name, const std::string& value);
  int FindSection(const std::string& section) const;  // index of header or -1
  int FindKey(const std::string& section, const std::string& key) const;
  std::string store_;
  std::vector<Entry> entries_;
  bool crlf_ = false;
};

// Parses an integer the way profile reads do (see IniFile::GetInt).
int ParseProfileInt(const std::string& text);

// One-shot profile access: each call reads (and a write rewrites) the file.
int ReadProfileInt(const std::string& path, const std::string& section, const std::string& key, int def);
bool WriteProfileInt(const std::string& path, const std::string& section, const std::string& key, int value);
bool WriteProfileInt(const std::string& path, const std::string& section, const std::string& key, int value,
                     FileSystem& fs);

}  // namespace dz
