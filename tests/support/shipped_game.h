// The game folder the build writes (its catalogues, maps and pictures), for
// tests that run on the shipped content. Header-only: the folder's name is
// compiled into each test target.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "platform/files.h"

namespace dz::test {

// DZ_GAME_DIR (the environment's when set, else the build's), ending in '/'.
inline std::string ShippedGameDir() {
  const char* env = std::getenv("DZ_GAME_DIR");
  std::string game = env ? env : DZ_GAME_DIR;
  if (!game.empty() && game.back() != '/') game += '/';
  return game;
}

// Whether the shipped folder holds every named file (any letter case); a
// test skips without them.
inline bool ShippedGameHas(std::initializer_list<const char*> names) {
  const std::string game = ShippedGameDir();
  for (const char* n : names)
    if (FindFileNoCase(game, n).empty()) return false;
  return true;
}

// Copies the files of the shipped folder (not its subfolders) into dir
// (ending in '/'), so a test may write beside them.
inline void CopyShippedGame(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(ShippedGameDir()))
    if (e.is_regular_file()) std::filesystem::copy_file(e.path(), dir + e.path().filename().string());
}

}  // namespace dz::test
