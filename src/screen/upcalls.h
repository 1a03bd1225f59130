// What the screen services ask of the layers above them. The top layer
// installs its implementation; every method has the standalone behaviour
// as its default.
#pragma once

namespace dz {

class ScreenUpcalls {
 public:
  virtual ~ScreenUpcalls() = default;
  // The map-side timed waits keep the pointer shape over the map.
  virtual void UpdateMapCursor() {}
  // The screens' enable rules: 0 when the command of that table index may
  // run on the game screen (IsMenuCommandDisabled) or the preparation
  // screen (WindowsCommandAllowedInSetup). Default: every index is allowed.
  virtual int GameCommandDisabled(int /*index*/) { return 0; }
  virtual int SetupCommandDisabled(int /*index*/) { return 0; }
};

ScreenUpcalls& ScreenUp();
// Installs upcalls (nullptr restores the defaults). Not owned.
void SetScreenUpcalls(ScreenUpcalls* upcalls);

}  // namespace dz
