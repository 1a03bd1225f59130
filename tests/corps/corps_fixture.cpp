/*
 * Gives the corps tests a throwaway folder and builds map file images from a world's live tables.
 * The folder's path ends in a slash, so names are simply appended. An image is the header, the
 * army records, then the sections in order, each coded only where that makes it shorter.
 */
#include "corps/corps_fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "corps/rle.h"

namespace dz::testing {

TempDir::TempDir() {
  char tmpl[] = "/tmp/dzcorps-XXXXXX";
  path = std::string(::mkdtemp(tmpl)) + "/";
}

TempDir::~TempDir() {
  // rmdir removes only an empty folder, so the files go first.
  for (const std::string& n : List()) ::unlink((path + n).c_str());
  ::rmdir(path.c_str());
}

void TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::ofstream f(path + name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> TempDir::Read(const std::string& name) const {
  std::ifstream f(path + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
  }
  return out;
}

std::vector<uint8_t> BuildMapFile(const CorpsWorld& w, bool codedUnits, bool withUnits) {
  GameFileHeader h{};
  std::memcpy(h.magic, "RQ01MAP1", 8);
  std::memcpy(h.mapName, "FIXTURE", 7);
  std::vector<uint8_t> out(512);
  std::vector<uint8_t> buf(20000);
  auto section = [&](int i, const uint8_t* src, uint16_t n) {
    const uint16_t c = RunBlockCodec(kRunLengthCompressMode, n, n, src, buf.data());
    if (c < n) {
      h.sectionLength[i] = c;
      out.insert(out.end(), buf.begin(), buf.begin() + c);
    } else {
      // The section length stays 0 here, which marks a section stored raw.
      out.insert(out.end(), src, src + n);
    }
  };
  section(0, w.live->map.terrain, 4096);
  section(1, w.live->zones.cells, 4096);
  if (withUnits) {
    const auto* units = reinterpret_cast<const uint8_t*>(&w.live->units);
    if (codedUnits) {
      section(2, units, sizeof(UnitTable));
    } else {
      // Of each army's 50 units of 88 bytes (4400) only the first 40 (3520) are stored.
      for (int a = 0; a < 4; ++a) out.insert(out.end(), units + a * 4400, units + a * 4400 + 3520);
    }
  }
  // Written last, into the 512 bytes kept free, because the section lengths are known only after
  // coding.
  std::memcpy(out.data(), &h, 256);
  std::memcpy(out.data() + 256, w.live->armies, 256);
  return out;
}

}  // namespace dz::testing
