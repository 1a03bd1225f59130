/*
 * Forwards the virtual file steps of GameFileSystem to the file layer's free functions.
 */
#include "corps/gamefile_io.h"

namespace dz {

std::string GameFileSystem::Resolve(const std::string& dir, const std::string& name) {
  return FindFileNoCase(dir + name);
}

bool GameFileSystem::ReadAll(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes) {
  return ReadWholeFile(path, out, maxBytes);
}

bool GameFileSystem::ReadPrefix(const std::string& path, size_t n, std::vector<uint8_t>& out) {
  return ReadFilePrefix(path, n, out);
}

// An empty dir stands for the current folder. The dz:: is needed, because the unqualified name
// would find this member and recurse.
int64_t GameFileSystem::FreeBytes(const std::string& dir) { return dz::FreeBytes(dir.empty() ? "." : dir); }

GameFileSystem& DefaultGameFileSystem() {
  static GameFileSystem fs;
  return fs;
}

}  // namespace dz
