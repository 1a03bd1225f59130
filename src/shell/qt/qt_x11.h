// The few X11 queries Qt has no API for (kept apart from the Qt headers).
#pragma once

namespace dz::qt {

// Caps Lock's locked state from the X server of display (an X11 Display*).
// False when it cannot be asked; *on is then untouched.
bool X11CapsLockState(void* display, bool* on);

// The character of X key code keycode without any modifier in the current
// layout and group (ASCII; the yen sign counts as a backslash). False when
// it cannot be asked; *out is 0 when the key has no such character.
bool X11UnshiftedCharacter(void* display, unsigned keycode, char* out);

}  // namespace dz::qt
