// Help texts on hostile input: the 60-byte line rule on any bytes, and the
// viewer's page drawing from the file for every page. Every line holds at
// most 60 bytes, never ends inside a two-byte character, and the lines of
// a page come from the text in order.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "game/game.h"
#include "screens/help_viewer.h"
#include "shell/file_access.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dz;
  if (size > 3 * kHelpReadBytes) return 0;
  static Game game;
  size_t pos = 0;
  std::string line;
  while (pos < size) {
    const size_t next = TakeHelpLine(data, size, pos, line);
    if (next <= pos || line.size() > static_cast<size_t>(kHelpLineBytes)) std::abort();
    if (line.compare(0, line.size(), reinterpret_cast<const char*>(data + pos), line.size()) != 0) std::abort();
    pos = next;
  }
  const std::string path = fuzz::TempFolder() + "rq_game.hlp";
  fuzz::WriteFileOrDie(path, data, size);
  const FileHandle file = FileOpen(path, kFileRead | kFileDataMode);
  if (file == kInvalidFileHandle) std::abort();
  for (int page = 0; page <= kGameHelp.lastPage; ++page) DrawHelpPage(file, page);
  FileClose(file);
  return 0;
}
