/*
 * Turns text sources into checked rows and puts binary results on disk. A table is read whole, cut
 * into numbered lines and split into trimmed fields; each Row keeps its path and line, so a bad
 * value found much later is still reported where it stands. Text is converted from UTF-8 on its
 * way into fixed-size fields. Faults in the input are thrown as SourceError; only ParseInt reports
 * through a flag.
 */
#include "common.h"

#include "platform/text_convert.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dz::content {

// Fail throws, so the return is reached only with a valid index. The message counts fields from 1,
// the index from 0.
const std::string& Row::at(size_t i) const {
  if (i >= f.size()) Fail("missing field " + std::to_string(i + 1));
  return f[i];
}

// Accepts a number only if it uses up the whole text, so "12a" fails. Base 0 lets the prefix
// choose: 0x1F is 31, and a leading zero means octal, so 010 is 8. On failure the result is 0 and
// only ok tells it from a real zero.
long ParseInt(const std::string& s, bool* ok) {
  *ok = false;
  if (s.empty()) return 0;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old value would look like a
  // failure.
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 0);
  if (errno != 0 || end == s.c_str() || *end != '\0') return 0;
  *ok = true;
  return v;
}

long Row::Int(size_t i, long lo, long hi, const char* what) const {
  bool ok;
  long v = ParseInt(at(i), &ok);
  if (!ok) Fail(std::string(what) + ": not a number: \"" + at(i) + "\"");
  if (v < lo || v > hi)
    Fail(std::string(what) + " " + std::to_string(v) + " outside " + std::to_string(lo) + ".." +
         std::to_string(hi));
  return v;
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
  return s.substr(a, b - a);
}

// Keeps empty parts, so positions hold: "a,,b" gives three parts, "a," two, and an empty text one
// empty part.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(Trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(Trim(cur));
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SourceError(path, 0, "cannot be opened");
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<Line> ReadLines(const std::string& path) {
  std::string all = ReadFile(path);
  std::vector<Line> out;
  int n = 1;
  std::string cur;
  for (char c : all) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      out.push_back({n++, cur});
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Keeps a last line that has no newline; a file ending in a newline gets no extra empty line.
  if (!cur.empty()) out.push_back({n, cur});
  return out;
}

std::vector<Row> ReadTable(const std::string& path, size_t minFields) {
  std::vector<Row> rows;
  for (const Line& l : ReadLines(path)) {
    std::string t = Trim(l.text);
    if (t.empty() || t[0] == '#') continue;
    Row r;
    r.file = path;
    r.line = l.number;
    // Splits the untrimmed line: trimming would eat leading tabs and shift the columns after an
    // empty first field.
    r.f = Split(l.text, '\t');
    // Drop empty trailing fields left by trailing tabs.
    while (!r.f.empty() && r.f.back().empty()) r.f.pop_back();
    if (r.f.size() < minFields)
      r.Fail("expected at least " + std::to_string(minFields) + " tab-separated fields, found " +
             std::to_string(r.f.size()));
    rows.push_back(std::move(r));
  }
  return rows;
}

std::string ToSjis(const std::string& utf8, const std::string& file, int line) {
  std::string out;
  if (!Utf8ToCp932(utf8, &out))
    throw SourceError(file, line, "text cannot be written in Shift-JIS: \"" + utf8 + "\"");
  return out;
}

void PutText(uint8_t* field, size_t size, const std::string& utf8, const std::string& file, int line) {
  std::string s = ToSjis(utf8, file, line);
  // Measured in converted bytes, not characters. A text that fills the field exactly is accepted
  // and leaves no closing zero, so readers must go by the field size.
  if (s.size() > size)
    throw SourceError(file, line,
                      "text \"" + utf8 + "\" takes " + std::to_string(s.size()) + " bytes, at most " +
                          std::to_string(size) + " fit");
  std::memset(field, 0, size);
  std::memcpy(field, s.data(), s.size());
}

void WriteOut(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(dir);
  std::string path = dir + "/" + name;
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Also catches a failed open, which leaves the stream in a failed state. The block closes the
    // stream before the rename.
    if (!out) throw std::runtime_error(tmp + ": write failed");
  }
  std::filesystem::rename(tmp, path);
}

void WriteOut(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  WriteOut(dir, name, std::string(bytes.begin(), bytes.end()));
}

}  // namespace dz::content
