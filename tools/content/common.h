// Shared pieces of the content compiler: source errors with file and line,
// a tab-separated table reader, Shift-JIS conversion, file output, and a
// seedable random generator so that generated artwork is reproducible.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace dz::content {

// A fault in a source file; what() reads "file:line: message".
class SourceError : public std::runtime_error {
 public:
  SourceError(const std::string& file, int line, const std::string& msg)
      : std::runtime_error(file + ":" + std::to_string(line) + ": " + msg) {}
};

// One table row: its fields and where it came from.
struct Row {
  std::string file;
  int line = 0;
  std::vector<std::string> f;

  size_t size() const { return f.size(); }
  const std::string& at(size_t i) const;
  [[noreturn]] void Fail(const std::string& msg) const { throw SourceError(file, line, msg); }
  // Field i as an integer in [lo, hi] (decimal, or 0x hex).
  long Int(size_t i, long lo, long hi, const char* what) const;
};

// Reads a tab-separated file: '#' starts a comment line, empty lines are
// skipped, fields are trimmed. Rows with fewer than minFields fail.
std::vector<Row> ReadTable(const std::string& path, size_t minFields);
// The lines of a text file with their numbers (no trailing CR/LF).
struct Line {
  int number;
  std::string text;
};
std::vector<Line> ReadLines(const std::string& path);
std::string ReadFile(const std::string& path);

long ParseInt(const std::string& s, bool* ok);
std::vector<std::string> Split(const std::string& s, char sep);
std::string Trim(const std::string& s);

// UTF-8 to CP932; a text that cannot be converted fails at file:line.
std::string ToSjis(const std::string& utf8, const std::string& file, int line);
// Copies a Shift-JIS text into a zero-padded field; too long fails.
void PutText(uint8_t* field, size_t size, const std::string& utf8, const std::string& file, int line);

// Writes bytes to dir/name through a temporary file and a rename.
void WriteOut(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes);
void WriteOut(const std::string& dir, const std::string& name, const std::string& bytes);

// Small deterministic generator (xorshift).
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 2654435761u + 88172645463325252ull) {}
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 16);
  }
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<uint32_t>(n)); }
  double Unit() { return (Next() & 0xFFFFFF) / double(0x1000000); }
};

template <typename T>
std::vector<uint8_t> BytesOf(const T& v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  return std::vector<uint8_t>(p, p + sizeof(T));
}

}  // namespace dz::content
