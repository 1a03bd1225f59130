// The application's shared state: directories, settings read at start,
// game speed and step timer, activation, busy state and the recovery-point
// flags. One instance per process (Shell()); Reset() gives a test a fresh
// start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "shell/host.h"

namespace dz {

class WaitScope;

struct ShellState {
  // Directories, each ending with '/'. programDirectory is the game folder;
  // the four working directories start equal to it.
  std::string programDirectory;
  std::string gameDirectory;
  std::string dataDirectory;
  std::string saveDirectory;
  std::string userDirectory;

  // Settings read at start (see the settings file) and written at exit.
  int gameSpeed = 10;
  uint16_t gameEnvG = 65535;
  uint16_t gameEnvP = 65535;
  uint16_t gameMapMode = 0;
  uint16_t gameDispNews = 0;
  HostRect savedPlacement{};
  // The settings file as read once per run (settings.h): the profile and
  // how its read went (0 not read yet, else 1 + IniLoadResult).
  IniFile settingsProfile;
  int settingsProfileRead = 0;
  int networkAvailable = 0;
  int settingsLocked = 0;

  // Step timer (performance-counter values).
  int64_t perfFrequency = 0;
  int64_t stepDeadline = 0;

  // Activation and the busy state of a two-player game.
  bool active = false;
  // A menu is open (the host reported it): no step is due, and the time it
  // stays open is added to the step deadline when it closes.
  bool menuHeld = false;
  int64_t menuHeldSince = 0;
  int busyCounter = 0;
  bool localBusy = false;
  bool busyLogic = false;
  // Partners reported busy, one bit per partner slot.
  uint32_t remoteBusyBits = 0;

  // Set by the host's quit message; the pump turns it into QuitException.
  bool quitRequested = false;
  // The quit came from a termination signal (the way out shows no box).
  bool quitBySignal = false;
  // True while the running game (scene loop) can take a QuitException
  // (a QuitPointGuard is alive).
  bool quitPointSet = false;
  // The link restart point is armed (a LinkRestartGuard is alive).
  int linkRestartArmed = 0;

  // A view exists (the main window was created): repaints may happen.
  bool viewExists = false;

  // The 48-byte GameSettings record once the scene loop has written the
  // table directory, else null.
  const uint8_t* gameSettingsRecord = nullptr;
  // The start-up stage has filled the record's bytes 27 and 28 from
  // GameEnvP and GameEnvG: only then are they written back at exit.
  bool gameSettingsFilled = false;

  // String language: 0 Japanese, 1 English where an English text exists.
  int language = 0;

  // Raised so that an idling input wait returns at once.
  int inputWakeFlag = 0;
  // Menu, toolbar and palette commands as the host delivered them; the pump
  // runs them once the host's event processing has returned, one at a time
  // (a command's own waits do not start the next).
  std::vector<int> queuedCommands;
  bool runningCommand = false;
  // Nesting depth of pump passes, the innermost wait scope and the count of
  // passes that found something to do (wait_scope.h).
  int pumpDepth = 0;
  WaitScope* waitScope = nullptr;
  uint64_t pumpActions = 0;

  void Reset() { *this = ShellState{}; }
};

// Raises a nesting depth (a pump pass inside another: ShellState::pumpDepth)
// for as long as it lives.
struct DepthGuard {
  explicit DepthGuard(int& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  int& depth;
};

ShellState& Shell();

// Arms the start-up quit point for its lifetime.
class QuitPointGuard {
 public:
  QuitPointGuard() : was_(Shell().quitPointSet) { Shell().quitPointSet = true; }
  ~QuitPointGuard() { Shell().quitPointSet = was_; }
  QuitPointGuard(const QuitPointGuard&) = delete;
  QuitPointGuard& operator=(const QuitPointGuard&) = delete;

 private:
  bool was_;
};

// InputWakeFlag: raised by the storing command handlers and the frame so
// that an idling input wait returns at once; the wait that sees it clears it.
int& InputWakeFlag();

}  // namespace dz
