#include "platform/game_state.h"

#include <cstdio>
#include <cstdlib>

namespace dz {

namespace {
// The running game's state on this thread: each thread has its own current
// game, so two games can run side by side on two threads (two machines of
// a link in one test process).
thread_local const StateParts* g_current = nullptr;

[[noreturn]] void NoGame(const char* part) {
  std::fprintf(stderr, "dodizo: no game state (%s) exists\n", part);
  std::abort();
}
}  // namespace

const StateParts& CurrentParts() {
  if (!g_current) NoGame("parts");
  return *g_current;
}

bool GameStateExists() { return g_current != nullptr; }

const StateParts* SetCurrentParts(const StateParts* parts) {
  const StateParts* old = g_current;
  g_current = parts;
  return old;
}

namespace {
// The part of the current game at member, or the end of the program.
template <class Part>
Part& PartOf(Part* StateParts::*member, const char* name) {
  Part* part = CurrentParts().*member;
  if (!part) NoGame(name);
  return *part;
}
}  // namespace

PlatformParts& PlatformPart() { return PartOf(&StateParts::platform, "platform"); }
RecordsParts& RecordsPart() { return PartOf(&StateParts::records, "records"); }
ShellParts& ShellPart() { return PartOf(&StateParts::shell, "shell"); }
ScreenParts& ScreenPart() { return PartOf(&StateParts::screen, "screen"); }
WorldParts& WorldPart() { return PartOf(&StateParts::world, "world"); }
ScreensParts& ScreensPart() { return PartOf(&StateParts::screens, "screens"); }
GameParts& GamePart() { return PartOf(&StateParts::game, "game"); }

}  // namespace dz
