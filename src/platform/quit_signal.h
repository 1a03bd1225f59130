// Termination signals as quit requests: SIGTERM, SIGINT and SIGHUP only set
// a flag and wake the main loop (platform/wake.h); the host's event
// processing takes the flag and turns it into the normal quit (the pump's
// quit path, the settings written as on a close).
#pragma once

namespace dz {

// Installs the handlers for SIGTERM, SIGINT and SIGHUP. False when one of them could
// not be installed.
bool InstallQuitSignalHandlers();
// True once after a handled signal has arrived (the flag is cleared).
bool TakeQuitSignal();
// Sets the flag as the handler does (for tests).
void RaiseQuitSignalFlag();

}  // namespace dz
