#include "platform/game_state.h"

#include <cstdio>
#include <cstdlib>

namespace dz {

namespace {
// The one pointer to the running game's state.
const StateParts* g_current = nullptr;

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

PlatformParts& PlatformPart() {
  const StateParts& p = CurrentParts();
  if (!p.platform) NoGame("platform");
  return *p.platform;
}
RecordsParts& RecordsPart() {
  const StateParts& p = CurrentParts();
  if (!p.records) NoGame("records");
  return *p.records;
}
ShellParts& ShellPart() {
  const StateParts& p = CurrentParts();
  if (!p.shell) NoGame("shell");
  return *p.shell;
}
ScreenParts& ScreenPart() {
  const StateParts& p = CurrentParts();
  if (!p.screen) NoGame("screen");
  return *p.screen;
}
WorldParts& WorldPart() {
  const StateParts& p = CurrentParts();
  if (!p.world) NoGame("world");
  return *p.world;
}
GameParts& GamePart() {
  const StateParts& p = CurrentParts();
  if (!p.game) NoGame("game");
  return *p.game;
}

}  // namespace dz
