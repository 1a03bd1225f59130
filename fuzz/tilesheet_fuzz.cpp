// The tile sheet (HEXDATA.BMP) on hostile input: the file reader (headers
// first, then only the rows the format holds) and the loader from bytes.
// The first byte chooses the input itself or the shipped sheet edited by
// the rest. A refused file leaves the sheet as it was (the reader) or
// cleared (the loader from bytes).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "world/tilesheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dz;
  if (size < 1 || size > 200000) return 0;
  static const std::vector<uint8_t> shipped = fuzz::ShippedFile(kHexTileFileName);
  const std::vector<uint8_t> file = (data[0] & 1) ? std::vector<uint8_t>(data + 1, data + size)
                                                  : fuzz::Edited(shipped, data + 1, size - 1);
  static HexTileSheet sheet, before;
  const std::string& dir = fuzz::TempFolder();
  fuzz::WriteFileOrDie(dir + kHexTileFileName, file);
  std::memset(&sheet, 0x5A, sizeof sheet);
  before = sheet;
  const bool headers = HexBitmapHeaderMatches(file.data(), file.size());
  if (LoadHexTiles(sheet, dir) != 0) {
    if (std::memcmp(&sheet, &before, sizeof sheet) != 0) std::abort();
  } else if (!headers) {
    std::abort();
  }
  HexTileSheet fromBytes;
  LoadHexTilesFromBytes(fromBytes, file.data(), file.size());
  return 0;
}
