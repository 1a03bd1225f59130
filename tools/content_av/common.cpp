// Shared pieces of the audio and text compiler.
#include "platform/text_convert.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "av.h"

namespace dz::av {

std::vector<Line> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SourceError(path, 0, "cannot open the source");
  std::vector<Line> lines;
  std::string s;
  int n = 0;
  while (std::getline(in, s)) {
    ++n;
    // Binary mode leaves the CR of a CRLF line end in the text.
    if (!s.empty() && s.back() == '\r') s.pop_back();
    if (n == 1 && s.rfind("\xEF\xBB\xBF", 0) == 0) s.erase(0, 3);  // a UTF-8 byte order mark
    lines.push_back({n, s});
  }
  return lines;
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> w;
  std::istringstream in(s);
  std::string t;
  while (in >> t) w.push_back(t);
  return w;
}

// Strips blanks and tabs only; "  ab " gives a = 2 and b = 3, so two characters from index 2.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

long Number(const std::string& s, long lo, long hi, const std::string& file, int line, const char* what) {
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so a stale value would reject a good
  // number.
  errno = 0;
  long v = s.empty() ? 0 : std::strtol(s.c_str(), &end, 10);
  // The empty test must come first, since end is still null then. For "12x" end stops at the x,
  // which fails the text.
  if (s.empty() || *end != 0 || errno != 0 || v < lo || v > hi)
    throw SourceError(file, line,
                      std::string(what) + " must be a number from " + std::to_string(lo) + " to " +
                          std::to_string(hi) + ", not \"" + s + "\"");
  return v;
}

double Real(const std::string& s, double lo, double hi, const std::string& file, int line, const char* what) {
  char* end = nullptr;
  double v = s.empty() ? 0 : std::strtod(s.c_str(), &end);
  // The negated range test also rejects NaN, which strtod accepts and which fails every
  // comparison.
  if (s.empty() || *end != 0 || !(v >= lo && v <= hi)) {
    std::ostringstream m;
    m << what << " must be a number from " << lo << " to " << hi << ", not \"" << s << "\"";
    throw SourceError(file, line, m.str());
  }
  return v;
}

std::string ToCp932(const std::string& utf8, const std::string& file, int line) {
  std::string out;
  size_t at = 0;
  if (!Utf8ToCp932(utf8, &out, &at)) {
    // Name the character that has no Shift-JIS form.
    size_t n = 1;
    while (at + n < utf8.size() && (static_cast<unsigned char>(utf8[at + n]) & 0xC0) == 0x80) ++n;
    throw SourceError(file, line,
                      "\"" + utf8.substr(at, n) + "\" (byte " + std::to_string(at + 1) +
                          ") has no CP932 (Shift-JIS) form");
  }
  return out;
}

void WriteOut(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + name;
  const std::string tmp = path + ".av-tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing first lets the test below see errors from buffered data.
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + tmp);
  }
  // The block above has closed the stream by now. A failed write throws before this line, leaving
  // any earlier file at path untouched.
  std::filesystem::rename(tmp, path);
}

}  // namespace dz::av
