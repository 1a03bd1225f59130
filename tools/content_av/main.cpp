// dz_content_av: compiles the game's music, sound effects and texts.
//
//   dz_content_av SRC_DIR GAME_DIR               everything
//   dz_content_av --only PART SRC_DIR GAME_DIR   one part: music, sounds,
//                                                help, comms or markers
// SRC_DIR is data/av. A fault in a source ends the run with status 1 and a
// message "file:line: what is wrong".
#include <cstdio>
#include <cstring>
#include <string>

#include "av.h"

int main(int argc, char** argv) {
  std::string only;
  int a = 1;
  if (argc == 5 && std::strcmp(argv[1], "--only") == 0) {
    only = argv[2];
    a = 3;
  } else if (argc != 3) {
    std::fprintf(stderr, "usage: dz_content_av [--only PART] SRC_DIR GAME_DIR\n");
    return 2;
  }
  const std::string src = argv[a], out = argv[a + 1];
  struct Step {
    const char* name;
    void (*run)(const std::string&, const std::string&);
  };
  static const Step steps[] = {{"music", dz::av::BuildMusic},
                               {"sounds", dz::av::BuildSounds},
                               {"help", dz::av::BuildHelp},
                               {"comms", dz::av::BuildComms},
                               {"markers", dz::av::BuildMarkers}};
  bool ran = false;
  try {
    for (const Step& s : steps) {
      if (!only.empty() && only != s.name) continue;
      s.run(src, out);
      ran = true;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dz_content_av: %s\n", e.what());
    return 1;
  }
  if (!ran) {
    std::fprintf(stderr, "dz_content_av: no part named \"%s\"\n", only.c_str());
    return 2;
  }
  return 0;
}
