// Qt key events to the host's key identities.
#pragma once

#include <QtCore/qnamespace.h>

#include "shell/host.h"

namespace dz::qt {

// The host key of a Qt key code with its modifiers (the keypad modifier
// tells keypad keys apart). For other keys the unshifted character: the
// keyboard layout's (layoutChar, when the window system told it; letters
// are always lower case), else that of a US layout, or 0 when the key has
// none. shift and capsLock are the states when the key went down.
HostKeyEvent TranslateQtKey(int qtKey, Qt::KeyboardModifiers mods, bool capsLock, char layoutChar = 0);

// The unshifted US-layout character of a printable Qt key code, or 0.
char UnshiftedUsCharacter(int qtKey);

}  // namespace dz::qt
