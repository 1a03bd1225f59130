// Private-profile settings files: "[Section]" lines and "key=value" lines.
// Sections and keys match without regard to case; CRLF and LF line ends
// are both read; every other line (comments, blank lines, garbage) is kept
// as it stands when the file is written back. Integer values are written
// as "%d". Saving replaces the file atomically.
#pragma once

#include <string>
#include <vector>

namespace dz {

class IniFile {
 public:
  // Reads path; a missing or unreadable file gives an empty profile and
  // false.
  bool Load(const std::string& path);
  void Parse(const std::string& text);
  // The whole file as text (the line end of the loaded file, LF for new).
  std::string Text() const;
  // Writes the text to path through a temporary file; false on failure
  // (the old file is then unchanged).
  bool Save(const std::string& path) const;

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

 private:
  struct Line {
    std::string raw;      // the line as read (without its line end)
    int kind = 0;         // 0 other, 1 section header, 2 key=value
    std::string name;     // section name or key, trimmed
    std::string value;    // value, trimmed
  };
  int FindSection(const std::string& section) const;  // index of header or -1
  int FindKey(const std::string& section, const std::string& key) const;
  std::vector<Line> lines_;
  bool crlf_ = false;
};

// Parses an integer the way profile reads do (see IniFile::GetInt).
int ParseProfileInt(const std::string& text);

// One-shot profile access: each call reads (and a write rewrites) the file.
int ReadProfileInt(const std::string& path, const std::string& section, const std::string& key, int def);
bool WriteProfileInt(const std::string& path, const std::string& section, const std::string& key, int value);

}  // namespace dz
