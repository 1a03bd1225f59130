// dz_content: compiles the game's content sources into its data files.
//
//   dz_content DATA_DIR GAME_DIR          compile everything
//   dz_content --only PART DATA_DIR GAME_DIR   one part (catalogue, maps, ...)
//   dz_content --new-map DATA_DIR TMP_DIR SEED NAME FILE   write a generated map source
#include <cstdio>
#include <cstring>
#include <string>

#include "content.h"

using namespace dz::content;

int main(int argc, char** argv) {
  try {
    if (argc == 7 && std::strcmp(argv[1], "--new-map") == 0) {
      Context ctx;
      ctx.data = argv[2];
      ctx.out = argv[3];
      BuildCatalogue(ctx);
      GenerateMapSource(ctx.cat, argv[6], static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)), argv[5]);
      return 0;
    }
    std::string only;
    int a = 1;
    if (argc == 5 && std::strcmp(argv[1], "--only") == 0) {
      only = argv[2];
      a = 3;
    } else if (argc != 3) {
      std::fprintf(stderr, "usage: dz_content [--only PART] DATA_DIR GAME_DIR\n");
      return 2;
    }
    Context ctx;
    ctx.data = argv[a];
    ctx.out = argv[a + 1];
    // Music, sounds and texts are written by the audio and text compiler
    // (tools/content_av).
    auto want = [&](const char* p) { return only.empty() || only == p; };
    // The catalogue comes first: maps and pictures check against it.
    BuildCatalogue(ctx);
    if (want("maps")) BuildMaps(ctx);
    if (want("tiles")) BuildTiles(ctx);
    if (want("pictures")) BuildPictures(ctx);
    if (want("screens")) BuildScreens(ctx);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dz_content: %s\n", e.what());
    return 1;
  }
}
