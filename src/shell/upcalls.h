// What the shell asks of the layers above it. The top layer installs its
// implementation when the game starts; every method has the standalone
// behaviour as its default, so the shell runs alone in tests.
#pragma once

namespace dz {

struct MenuUpdate;

class ShellUpcalls {
 public:
  virtual ~ShellUpcalls() = default;

  // The map view's zoom level (0 to 2) and the news filter, written to the
  // settings at exit; -1 keeps the value read at start.
  virtual int CurrentZoomLevel() { return -1; }
  virtual int CurrentNewsFilter() { return -1; }
  // Hands GameDispNews to the news log at start.
  virtual void SetNewsFilter(int /*filter*/) {}
  // A command from the menu, toolbar or palette (run from the pump).
  virtual void OnCommand(int /*id*/) {}
  // The update handler of a menu command or submenu: enabled and checked.
  // Default: everything greyed.
  virtual MenuUpdate QueryMenuUpdate(int id);
  // Drops the pending menu command of both screens (after a lost link).
  virtual void DropPendingCommands() {}
  // Start-up: once the view exists (its menu command handlers), and once
  // pages and fonts exist (the game's own message boxes).
  virtual void InstallViewServices() {}
  virtual void InstallBoxServices() {}
  // Shows a file routine's timed message in the game's box; false when
  // the game's boxes are not available (the host's box is used).
  virtual bool ShowFileMessage(int /*stringId*/, bool /*mapSide*/) { return false; }
  // Runs the game (start-up step 11).
  virtual void RunGame() {}
};

// The installed upcalls (the defaults when none is installed).
ShellUpcalls& ShellUp();
// Installs upcalls (nullptr restores the defaults). Not owned.
void SetShellUpcalls(ShellUpcalls* upcalls);

}  // namespace dz
