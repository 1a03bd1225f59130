// Picture sets (an index file and its bitmap) and the whole-page pictures
// (title pictures, ending pictures) on hostile input, drawn into the page.
// The first byte chooses: 0 a set's index file, 1 its bitmap, 2 a page
// picture, 3 an ending picture; bit 7 takes the input itself, else the
// shipped file edited by the rest of the input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "game/game.h"
#include "game/title_scene.h"
#include "screen/picture.h"
#include "screens/result_screen.h"
#include "shell/shell_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dz;
  if (size < 1 || size > 300000) return 0;
  static Game game;
  static const std::vector<uint8_t> shipped[4] = {fuzz::ShippedFile("SHILET.IDX"), fuzz::ShippedFile("SHILET.BMP"),
                                                  fuzz::ShippedFile("OPENNING.BMP"), fuzz::ShippedFile("RQEND1.BMP")};
  static const char* const names[4] = {"SHILET.IDX", "SHILET.BMP", "OPENNING.BMP", "RQEND1.BMP"};
  const std::string& dir = fuzz::TempFolder();
  static const bool laidOut = [&] {
    for (int i = 0; i < 4; ++i) fuzz::WriteFileOrDie(dir + names[i], shipped[i]);
    Shell().dataDirectory = dir;
    SetPictureDirectory(dir);
    return true;
  }();
  (void)laidOut;
  const int which = data[0] & 3;
  const bool raw = (data[0] & 0x80) != 0;
  const std::vector<uint8_t> file = raw ? std::vector<uint8_t>(data + 1, data + size)
                                        : fuzz::Edited(shipped[which], data + 1, size - 1);
  fuzz::WriteFileOrDie(dir + names[which], file);
  if (which < 2) {
    const int records = static_cast<int>((which == 0 ? file.size() : shipped[0].size()) / sizeof(PictureIndexRecord));
    for (int n = 1; n <= records + 1 && n <= 64; ++n) {
      int16_t column = static_cast<int16_t>(n % 80), row = static_cast<int16_t>((n * 37) % 400);
      PutPicture(column, row, n, "shilet", n & 1 ? kPictureMasked : kPictureOpaque, 0);
      int16_t w = 0, h = 0;
      PutPicture(w, h, n, "shilet", kPictureMasked, 1);
    }
  } else if (which == 2) {
    LoadPagePicture(names[2]);
  } else {
    DrawEndingPicture(dir, false);
  }
  fuzz::WriteFileOrDie(dir + names[which], shipped[which]);
  return 0;
}
