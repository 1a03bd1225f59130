// Helpers shared by the fuzz targets: a private temporary folder, the files
// of the build's game folder as seeds, and the seed-and-edit scheme that
// turns an input into a damaged copy of a valid file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"

namespace dz::fuzz {

// A folder of this process's own, removed at exit; ends with '/'. In
// memory (/dev/shm) where there is one, so that the game's synced writes
// cost nothing; $DZ_FUZZ_TMPDIR chooses another place.
inline const std::string& TempFolder() {
  static const std::string dir = [] {
    const char* base = std::getenv("DZ_FUZZ_TMPDIR");
    if (!base || !*base) base = IsDirectory("/dev/shm") ? "/dev/shm" : std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/dz-fuzz-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) std::abort();
    static std::string made = buf.data();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    return made + "/";
  }();
  return dir;
}

// Writes the whole file (plainly: the fuzz folder is the target's own).
inline void WriteFileOrDie(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  const bool ok = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !ok) std::abort();
}
inline void WriteFileOrDie(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteFileOrDie(path, bytes.data(), bytes.size());
}

// The build's game folder (DZ_GAME_DIR of the environment, else the build's),
// ending with '/'.
inline std::string GameFolder() {
  const char* env = std::getenv("DZ_GAME_DIR");
  std::string dir = env && *env ? env : DZ_GAME_DIR;
  return WithTrailingSlash(dir);
}

// A shipped file's bytes; aborts when it is missing (the build writes it).
inline std::vector<uint8_t> ShippedFile(const std::string& name) {
  std::vector<uint8_t> bytes;
  const std::string path = FindFileNoCase(GameFolder(), name);
  if (path.empty() || !ReadWholeFile(path, bytes)) std::abort();
  return bytes;
}

// seed changed by data: two bytes of a length to cut to (0xFFFF keeps it),
// then offset and value triples (a 17-bit offset; the value's low bit
// chooses between setting the byte and XOR-ing it).
inline std::vector<uint8_t> Edited(const std::vector<uint8_t>& seed, const uint8_t* data, size_t size) {
  std::vector<uint8_t> file = seed;
  size_t i = 0;
  if (i + 2 <= size) {
    const size_t cut = data[i] | data[i + 1] << 8;
    if (cut != 0xFFFF && cut < file.size()) file.resize(cut);
    i += 2;
  }
  for (; i + 3 <= size && !file.empty(); i += 3) {
    const size_t at = (data[i] | data[i + 1] << 8 | (data[i + 2] & 0x01) << 16) % file.size();
    file[at] = data[i + 2] & 0x01 ? data[i + 2] : static_cast<uint8_t>(file[at] ^ data[i + 2]);
  }
  return file;
}

}  // namespace dz::fuzz
