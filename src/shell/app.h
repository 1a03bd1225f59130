// The application: start-up checks, settings file, work areas, window
// placement, running the game and the exit. The host (Qt for play, the
// scripted host in tests) supplies the window system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/host.h"

namespace dz {

class InstanceLock;

// The files that must be present in the data directory, in the order they
// are checked.
constexpr int kRequiredFileCount = 34;
extern const char* const kRequiredFileTable[kRequiredFileCount];

// Sizes of the four work areas, allocated once at start.
constexpr size_t kSharedGameBlockSize = 0x80000;
constexpr size_t kLargeWorkAreaSize = 0x40000;
constexpr size_t kBackingStoreAreaSize = 0x30000;
constexpr size_t kStartupWorkAreaSize = 140000;

struct WorkAreaPointers {
  uint8_t* sharedGameBlock = nullptr;
  uint8_t* largeWorkArea = nullptr;
  uint8_t* backingStoreArea = nullptr;
  uint8_t* startupWorkArea = nullptr;
};
// The work areas of this process (all null before start-up and after exit).
WorkAreaPointers& WorkAreas();

struct AppOptions {
  // The game folder; empty: $DODIZO_GAME_DIR, else the program file's folder.
  std::string programDirectory;
  // The single-instance lock file; empty: the per-user default.
  std::string lockPath;
  // Allocates a zeroed work area; null result fails start-up. Empty: calloc.
  std::function<void*(size_t)> allocate;
  // Runs the game; empty: RunSceneLoop. Called once placement is done.
  std::function<void()> runGame;
  // Tells whether the socket library works; empty: a UDP socket test.
  std::function<bool()> socketsAvailable;
};

class CZlkwApp {
 public:
  explicit CZlkwApp(Host& host, AppOptions options = {});
  ~CZlkwApp();
  CZlkwApp(const CZlkwApp&) = delete;
  CZlkwApp& operator=(const CZlkwApp&) = delete;

  // Runs the start-up sequence and then the whole game. Always returns 0
  // (false): the toolkit's own event loop is never started.
  int InitInstance();
  // Closes the link, writes the settings (unless locked) and frees the
  // work areas. Returns the exit code (ExitCode()).
  int ExitInstance();
  // The process's exit status: 0 after a game that ran (ended or quit),
  // 1 when start-up failed.
  int ExitCode() const;

  Host& host() { return host_; }
  // The path of DODIZO.INI in the program directory.
  const std::string& IniPath() const { return iniPath_; }
  // How start-up ended (for the shell and tests).
  enum class StartResult {
    NotRun, SecondInstance, FolderMissing, FolderNotWritable, MissingFile, TooFewColours,
    WindowFailed, DisplayResourcesFailed, WorkAreasFailed, Quit, GameEnded,
  };
  StartResult startResult() const { return startResult_; }
  // The file named in the missing-file message.
  const std::string& missingFile() const { return missingFile_; }

  // Stores the window rectangle to be written at exit (the frame calls it
  // when the user confirms closing).
  void SetSavedPlacement(const HostRect& r);

  // Individual steps, public for the shell and tests.
  bool CheckRequiredFiles();
  bool CheckDisplayColours();
  bool AllocateWorkAreas();
  void FreeWorkAreas();
  void SaveSettingsAndRelease();

 private:
  void FindProgramDirectory();
  void ReadEnvironSettings();
  void PlaceWindow();
  bool SecondInstanceRunning(bool allowDouble);

  Host& host_;
  AppOptions options_;
  std::string iniPath_;
  std::unique_ptr<InstanceLock> lock_;
  StartResult startResult_ = StartResult::NotRun;
  std::string missingFile_;
  bool exited_ = false;
};

// The application object of this process, or null.
CZlkwApp* TheApp();

// The application's receiver of host events.
class AppEvents final : public HostEvents {
 public:
  void OnKey(const HostKeyEvent& e) override;
  void OnMouseButton(int button, bool down) override;
  void OnMouseMove() override;
  void OnActivate(bool active) override;
  void OnQuitRequested() override;
  void OnQuitSignal() override;
  void OnMenuHold(bool open) override;
  void OnCommand(int id) override;
  void OnSoundNotify(int device, bool successful) override;
};

// The process's event sink for the host (keys to the view, quit to the
// pump, activation, commands through the hooks).
HostEvents& AppEventSink();

}  // namespace dz
