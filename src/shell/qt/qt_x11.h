// The few X11 queries Qt has no API for (kept apart from the Qt headers).
#pragma once

namespace dz::qt {

// Caps Lock's locked state from the X server of display (an X11 Display*).
// False when it cannot be asked; *on is then untouched.
bool X11CapsLockState(void* display, bool* on);

}  // namespace dz::qt
