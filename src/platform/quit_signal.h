// Termination signals as quit requests: SIGTERM, SIGINT and SIGHUP (the
// terminal closed) only set a flag and write a byte to a wake-up pipe. The
// host's event processing takes the flag and turns it into the normal quit
// (the pump's quit path, the settings written as on a close); the pipe
// (and the main loop's wake-up, platform/wake.h) wake the toolkit's event loop, also inside a modal box.
#pragma once

namespace dz {

// Installs the handlers for SIGTERM, SIGINT and SIGHUP. False when one of
// them could not be installed.
bool InstallQuitSignalHandlers();
// True once after a handled signal has arrived (the flag is cleared).
bool TakeQuitSignal();
// Whether a signal has arrived and was not taken yet.
bool QuitSignalPending();
// Sets the flag as the handler does (for tests).
void RaiseQuitSignalFlag();
// The read end of the wake-up pipe (non-blocking; created on first use, by
// whichever thread comes first),
// readable once a signal has arrived; -1 when no pipe could be made.
int QuitSignalWakeFd();
// Empties the wake-up pipe (the flag is left as it is).
void DrainQuitSignalWake();

}  // namespace dz
