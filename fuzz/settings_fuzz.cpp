// The settings file (DODIZO.INI) on hostile input: the profile parser, a
// value set and read back through the written text, and a whole start and
// exit of the application on the file (its settings read, clamped and
// written back). The settings the start read must be the ones it writes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "game/game.h"
#include "platform/ini.h"
#include "shell/app.h"
#include "shell/fonts.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "support/scripted_host.h"
#include "support/test_upcalls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dz;
  if (size > 100000) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);

  IniFile ini;
  ini.Parse(text);
  const int speed = ini.GetInt("Environ", "GameSpeed", 1);
  ini.SetInt("Windows", "PlacementLeft", speed);
  IniFile again;
  again.Parse(ini.Text());
  if (again.GetInt("Windows", "PlacementLeft", speed + 1) != speed) std::abort();
  if (again.GetInt("Environ", "GameSpeed", 1) != speed) std::abort();

  // A whole start and exit on the file, in a game folder of its own.
  const std::string& dir = fuzz::TempFolder();
  static const bool laidOut = [&] {
    for (const char* name : kRequiredFileTable) fuzz::WriteFileOrDie(dir + name, reinterpret_cast<const uint8_t*>("x"), 1);
    return true;
  }();
  (void)laidOut;
  fuzz::WriteFileOrDie(dir + "DODIZO.INI", data, size);
  Game game;
  SetFontCreator([] { return true; });
  test::ScriptedHost host;
  test::TestUpcalls upcalls;
  AppOptions options;
  options.programDirectory = dir;
  options.lockPath = dir + "lock";
  options.socketsAvailable = [] { return true; };
  ShellState seen;
  options.runGame = [&seen] { seen = Shell(); };
  {
    CZlkwApp app(host, options);
    app.InitInstance();
    app.ExitInstance();
  }
  if (seen.gameSpeed < 1 || seen.gameMapMode > 2) std::abort();
  return 0;
}
