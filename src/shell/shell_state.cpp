/*
 * Resolves the shell's accessors to members of the object that ShellPart() returns, and picks the
 * default upcalls while none are installed.
 */
#include "shell/shell_state.h"

#include "shell/menu_defs.h"
#include "shell/shell_parts.h"

namespace dz {

ShellState& Shell() { return ShellPart().shell; }

int& InputWakeFlag() { return ShellPart().shell.inputWakeFlag; }

MenuUpdate ShellUpcalls::QueryMenuUpdate(int) { return MenuUpdate{}; }

ShellUpcalls& ShellUp() {
  ShellParts& p = ShellPart();
  return p.upcalls ? *p.upcalls : p.defaultUpcalls;
}

void SetShellUpcalls(ShellUpcalls* upcalls) { ShellPart().upcalls = upcalls; }

}  // namespace dz
