/*
 * Appends timestamped marks to a file named by the environment, opening and closing it for each
 * mark so that finished marks outlive a crash.
 */
#include "platform/stage_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace dz {

bool TraceEnabled() {
  const char* path = std::getenv("DODIZO_TRACE");
  // An empty value counts as unset, as in TraceStage.
  return path && *path;
}

void TraceStage(const char* stage) {
  const char* path = std::getenv("DODIZO_TRACE");
  if (!path || !*path) return;
  std::FILE* f = std::fopen(path, "a");
  if (!f) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::fprintf(f, "%lld %s\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()), stage);
  std::fclose(f);
}

}  // namespace dz
