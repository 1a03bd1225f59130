// Waking the main thread's event wait from another thread or from a signal
// handler. The window host registers a descriptor (an eventfd it watches);
// WakeMainLoop writes to it.
#pragma once

namespace dz {

// The eventfd to write to; -1 for none.
void SetMainLoopWakeFd(int fd);
// Async-signal-safe and callable from any thread; nothing without a
// registered descriptor.
void WakeMainLoop();

}  // namespace dz
