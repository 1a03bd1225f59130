// Maps, saved games and quick saves on hostile input through the game's own
// loader: the process's table binding with the shipped catalogues, as the
// load screens use it. The first byte chooses the form: 0 the input as a
// map or game file, 1 as a quick save, 2 to 5 a shipped map, 6 a saved
// game and 7 a quick save made from the first map, each edited by the rest
// of the input. A refused file must leave the live tables as they were;
// an accepted one must save and read back as a saved game.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corps/gamefile_load.h"
#include "corps/mapsetup.h"
#include "corps/save.h"
#include "fuzz_support.h"
#include "game/game.h"
#include "game/play_scene.h"
#include "game/table_binding.h"
#include "shell/host.h"
#include "shell/shell_state.h"
#include "support/scripted_host.h"

namespace {

struct Live {
  std::vector<uint8_t> bytes;
  void Take(const dz::GameFileTables& t) {
    bytes.clear();
    Add(t.header, sizeof *t.header);
    Add(t.armies, dz::kArmyTableSize);
    Add(t.map, sizeof *t.map);
    Add(t.units, sizeof *t.units);
    Add(t.cities, dz::kCityTableBytes);
  }
  void Add(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
};

// The game's services without the message boxes: a refused file's box
// waits for a click or its time, which costs a fuzz run seconds and tells
// the loader nothing.
class QuietServices final : public dz::GameFileServices {
 public:
  explicit QuietServices(dz::GameFileServices& real) : real_(real) {}
  bool LoadWeapon(int id, dz::WeaponRecord& out) override { return real_.LoadWeapon(id, out); }
  int Random() override { return real_.Random(); }
  void LocalTime(uint8_t out[6]) override { real_.LocalTime(out); }
  void RedrawMapAndOverview() override { real_.RedrawMapAndOverview(); }

 private:
  dz::GameFileServices& real_;
};

struct Setup {
  dz::Game game;
  dz::test::ScriptedHost host;
  std::vector<uint8_t> seeds[6];  // maps 1 to 4, a saved game, a quick save
  Setup() {
    dz::SetCurrentHost(&host);
    host.client = {0, 0, 640, 400};
    const std::string dir = dz::fuzz::GameFolder();
    dz::Shell().dataDirectory = dz::Shell().gameDirectory = dz::Shell().userDirectory = dir;
    for (int m = 0; m < 4; ++m) seeds[m] = dz::fuzz::ShippedFile("MAP0" + std::to_string(m + 1) + ".RQA");
    dz::TableBinding& b = dz::GameTables();
    if (dz::LoadInterimGame(b, 1) != 0) std::abort();
    dz::StampSaveHeader(b.files);
    seeds[4].resize(dz::BuildGameSaveImage(b.files, seeds[4]));
    dz::BuildQuickSaveImage(b.files, seeds[5]);
    quiet = std::make_unique<QuietServices>(b.fileServices);
    b.files.services = quiet.get();
  }
  std::unique_ptr<QuietServices> quiet;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dz;
  if (size < 1 || size > 200000) return 0;
  static Setup s;
  TableBinding& b = GameTables();
  const int mode = data[0] % 8;
  const std::vector<uint8_t> file =
      mode < 2 ? std::vector<uint8_t>(data + 1, data + size) : fuzz::Edited(s.seeds[mode - 2], data + 1, size - 1);
  const bool quick = mode == 1 || mode == 7;

  Live before, after;
  before.Take(b.files.live);
  const int r = quick ? ReadQuickSaveBytes(b.files, file.data(), file.size())
                      : ReadMapOrGameFile(b.files, file.data(), file.size());
  after.Take(b.files.live);
  if (r != 0) {
    if (before.bytes != after.bytes) std::abort();
    return 0;
  }
  if (!quick) PrepareLoadedMap(b.files);
  // What was read saves, and the save reads back.
  std::vector<uint8_t> image;
  StampSaveHeader(b.files);
  image.resize(BuildGameSaveImage(b.files, image));
  if (ReadMapOrGameFile(b.files, image.data(), image.size()) != 0) std::abort();
  // A quick save is read back only into the game it was made of (its
  // player and start date); building it must hold for any loaded state.
  BuildQuickSaveImage(b.files, image);
  return 0;
}
