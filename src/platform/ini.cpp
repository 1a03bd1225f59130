#include "platform/ini.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <strings.h>

#include "platform/files.h"

namespace dz {

namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

int ParseProfileInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (neg) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<int>(v);
}

bool IniFile::Load(const std::string& path) {
  std::string text;
  bool ok = ReadWholeFile(path, text);
  Parse(ok ? text : std::string());
  return ok;
}

void IniFile::Parse(const std::string& text) {
  lines_.clear();
  crlf_ = text.find("\r\n") != std::string::npos;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string raw = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    Line line;
    line.raw = raw;
    std::string t = Trim(raw);
    if (!t.empty() && t[0] == '[') {
      size_t close = t.find(']');
      if (close != std::string::npos) {
        line.kind = 1;
        line.name = Trim(t.substr(1, close - 1));
      }
    } else if (!t.empty() && t[0] != ';') {
      size_t eq = t.find('=');
      if (eq != std::string::npos && eq > 0) {
        line.kind = 2;
        line.name = Trim(t.substr(0, eq));
        line.value = Trim(t.substr(eq + 1));
      }
    }
    lines_.push_back(std::move(line));
  }
}

std::string IniFile::Text() const {
  std::string out;
  const char* eol = crlf_ ? "\r\n" : "\n";
  for (const Line& l : lines_) {
    out += l.raw;
    out += eol;
  }
  return out;
}

bool IniFile::Save(const std::string& path) const {
  std::string text = Text();
  return WriteFileAtomically(path, text.data(), text.size());
}

int IniFile::FindSection(const std::string& section) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == 1 && SameName(lines_[i].name, section)) return static_cast<int>(i);
  return -1;
}

int IniFile::FindKey(const std::string& section, const std::string& key) const {
  // Keys of every section of that name count (the first match wins), as a
  // hand-edited file may repeat a section.
  bool in = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& l = lines_[i];
    if (l.kind == 1) in = SameName(l.name, section);
    else if (in && l.kind == 2 && SameName(l.name, key)) return static_cast<int>(i);
  }
  return -1;
}

bool IniFile::Has(const std::string& section, const std::string& key) const { return FindKey(section, key) >= 0; }

std::string IniFile::GetString(const std::string& section, const std::string& key, const std::string& def) const {
  int i = FindKey(section, key);
  return i < 0 ? def : lines_[i].value;
}

int IniFile::GetInt(const std::string& section, const std::string& key, int def) const {
  int i = FindKey(section, key);
  return i < 0 ? def : ParseProfileInt(lines_[i].value);
}

void IniFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
  Line kv;
  kv.kind = 2;
  kv.name = key;
  kv.value = value;
  int i = FindKey(section, key);
  if (i >= 0) {
    kv.name = lines_[i].name;  // keep the spelling found in the file
    kv.raw = kv.name + "=" + value;
    lines_[i] = kv;
    return;
  }
  kv.raw = key + "=" + value;
  int s = FindSection(section);
  if (s < 0) {
    Line header;
    header.kind = 1;
    header.name = section;
    header.raw = "[" + section + "]";
    lines_.push_back(header);
    lines_.push_back(kv);
    return;
  }
  // After the last key line of the section (blank lines and comments after
  // it stay below the new key).
  size_t at = static_cast<size_t>(s) + 1;
  for (size_t j = at; j < lines_.size() && lines_[j].kind != 1; ++j)
    if (lines_[j].kind == 2) at = j + 1;
  lines_.insert(lines_.begin() + static_cast<long>(at), kv);
}

void IniFile::SetInt(const std::string& section, const std::string& key, int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", value);
  SetString(section, key, buf);
}

int ReadProfileInt(const std::string& path, const std::string& section, const std::string& key, int def) {
  IniFile f;
  f.Load(path);
  return f.GetInt(section, key, def);
}

bool WriteProfileInt(const std::string& path, const std::string& section, const std::string& key, int value) {
  IniFile f;
  // A file that exists but cannot be read is never replaced by a new one.
  if (!f.Load(path) && PathExists(path)) return false;
  f.SetInt(section, key, value);
  return f.Save(path);
}

}  // namespace dz
