/*
 * Keeps the host pointer in ShellPart() and answers nullptr while no game state exists.
 */
#include "shell/host.h"

#include "shell/shell_parts.h"

namespace dz {
Host* CurrentHost() { return GameStateExists() ? ShellPart().host : nullptr; }
void SetCurrentHost(Host* host) { ShellPart().host = host; }
}  // namespace dz
